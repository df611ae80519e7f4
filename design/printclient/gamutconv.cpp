// Gamut file conversion: a measured gamut (".gamut", samples only) becomes a
// ready-to-use one (".dcc") with its L*a*b* table, built by the colour
// library under a progress callback that can stop it. Keeps no state.
#include <cstdio>
#include <cstring>

#include "colorlib/colorlib.h"
#include "design/printclient/printwin.h"

int GC_TargetName(const char* name, char* out, size_t size) {
  if (size) out[0] = 0;
  const char* at = strstr(name, ".gamut");
  if (!at) return 0;
  const int n = snprintf(out, size, "%.*s.dcc", static_cast<int>(at - name), name);
  if (n < 0 || static_cast<size_t>(n) >= size) {
    if (size) out[0] = 0;
    return 0;
  }
  return 1;
}

int GC_Convert(const char* source, const char* target, CcsProgress progress) {
  const CcsHandle h = CCS_Load(source);
  if (!h) return -1;
  if (strcmp(CCS_GetDefaultExtension(h), ".icc") == 0) {  // a profile has no samples to build from
    CCS_Unload(h);
    return -1;
  }
  const int built = CCS_BuildLabTable(h, progress);
  int result = built < 0 ? 0 : -1;
  if (built > 0) result = CCS_Save(h, target) == 1 ? 1 : -2;
  CCS_Unload(h);
  return result;
}

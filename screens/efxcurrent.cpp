// The lookup of named screen files: the user's screens folder first, then the
// installation's. Shared by every program that loads screens by name (the
// design application's current screen, the output daemon's layer screens).
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "screens/efx.h"

EfxScreen* EFX_ReadNamed(const char* name) {
  // A name from a request, a stored design or a list becomes a path only
  // when it stays inside the folder.
  if (!name || !name[0] || std::strchr(name, '/') || std::strstr(name, "..")) return nullptr;
  char path[1200];
  std::snprintf(path, sizeof path, "%s/(Velmora)/Rasters/%s", OS_GetPathName(OS_PATH_DOCUMENTS), name);
  EfxScreen* screen = EFX_Read(path);
  if (!screen) {
    char folder[600];
    if (OS_SystemPath("/usr/lib/Velmora/.efx", folder, sizeof folder)) {
      std::snprintf(path, sizeof path, "%s/%s", folder, name);
      screen = EFX_Read(path);
    }
  }
  return screen;
}

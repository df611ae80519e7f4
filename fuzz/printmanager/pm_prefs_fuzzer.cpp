// The printer manager's preferences file, any bytes: the record read is
// always usable (texts ended inside their fields, copies and size mode in
// range, gaps and boxes within a byte).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "printmanager/printmanager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PrintManagerPrefsRec p;
  const int used = PM_ParsePrefs(std::span<const uint8_t>(data, size), &p);
  if (used != 0 && used != 1) abort();
  if (!memchr(p.caption, 0, sizeof p.caption) || !memchr(p.folder, 0, sizeof p.folder)) abort();
  if (p.copies < 1 || p.size_mode != 0) abort();
  for (int16_t v : {p.gap_x, p.gap_y, p.box_width, p.box_height})
    if (v < 0 || v > 255) abort();
  return 0;
}

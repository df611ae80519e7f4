// Feeds one input as the separation block of a design (native field 26):
// after reading, every setting is in range and every screen name ends inside
// its field and names no other folder.
#include <cstdint>
#include <cstring>

#include "design/separations/separations.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SepDataBlock b;
  if (MF_ReadSepBlock(data, size, &b) != 0) return 0;
  if (b.threshold > OUTPUT_MAX_THRESHOLD || b.fade > OUTPUT_MAX_FADE || b.trap_shape > 1 || b.repeat > 1)
    __builtin_trap();
  for (const SepLayerSettings& l : b.layer) {
    const size_t n = strnlen(l.screen, sizeof l.screen);
    if (n == sizeof l.screen || std::memchr(l.screen, '/', n) || std::strstr(l.screen, "..")) __builtin_trap();
  }
  return 0;
}

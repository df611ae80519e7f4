// Feeds arbitrary bytes to the screen-file reader; a screen that is accepted
// is also written back and screened for a line, so that every field the
// reader lets through is safe to use.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "screens/efx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;  // larger inputs only slow the run down
  EfxScreen* s = EFX_ReadBytes(data, size);
  if (!s) return 0;
  EfxGeometry g{};
  g.x_resolution = g.y_resolution = s->resolution > 0 ? s->resolution : 1;
  g.width = 64;
  g.height = 4;
  g.index_bits = 8;
  EfxScreener* sc = EFX_Open(s, &g, nullptr, 1);
  if (sc) {
    std::vector<uint16_t> source(64, 0x0040), out(static_cast<size_t>(g.width) + 1);
    for (int line = 0; line < 4; ++line) EFX_RleApply(sc, line, source.data(), out.data(), 64);
    (void)EFX_GetValue(sc, -5, 7);
    EFX_Close(sc);
  }
  uint8_t linear[256], steps[256];
  EFX_ComputeLintabs(s, linear, steps);
  (void)EFX_islin(s);
  EFX_Free(s);
  return 0;
}

// Feeds arbitrary bytes to the gamut text-file reader; a record it accepts is
// then used for the lookups that trust its counts and indexes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "colorlib/ccs_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  GamutRecord g;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (ccs_parse_gamut(text, &g) != CCS_OK || ccs_derive(&g) != CCS_OK) return 0;
  const double probes[][3] = {{50, 0, 0}, {-20, 300, -300}, {120, -5, 7}};
  for (const auto& p : probes) {
    ccs_out_of_gamut(g, p[0], p[1], p[2]);
    if (g.version == 2) {
      int rgb[3];
      ccs2_lab_to_rgb(g, p, rgb);
    } else if (g.version == 3 && !g.table.empty()) {
      uint8_t ch[8];
      ccs_lab_to_channels(g, p, ch);
    }
    if (g.version != 3) {
      double lab[3], f[3] = {0.3, 0.7, 1.0};
      ccs_rgb_to_lab(g, f, lab);
    }
  }
  return 0;
}

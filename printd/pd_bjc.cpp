// Canon BJC driver: a page in the Canon BJ raster language, four ink planes
// per line (cyan, magenta, yellow with a carriage return, then black and a
// raster skip to the next line).
#include <vector>

#include "printd/pd_driver_internal.h"
#include "printd/printd.h"

using pddrv::Planes;
using pddrv::Put;

int Canon_BJC(int op) {
  if (op == 1) {
    SetColorConversion(CV_CMYK, Profile.gamma, Profile.contrast, Profile.max_density);
    return 0;
  }
  if (op != 2) return 0;
  const int W = Page.width, L = (W + 7) / 8;
  // The margin command holds the paper size in units of 36 pixels in one
  // byte each: a paper that does not fit is refused, never wrapped.
  const int h = PR_Szy / 36, w = PR_Szx / 36;
  if (h < 0 || h > 255 || w < 0 || w > 255 || PR_Res <= 0 || PR_Res > 65535 || L + 1 > 65535)
    return pddrv::kDriverError;
  static const uint8_t kQuality[3] = {0x12, 0x10, 0x11};
  const uint8_t q = kQuality[Profile.quality >= 0 && Profile.quality <= 2 ? Profile.quality : 0];
  const uint8_t head[] = {0x1B, 0x5B, 0x4B, 0x02, 0x00, 0x00, 0x0F,                           // native mode
                          0x1B, 0x28, 0x64, 0x02, 0x00, static_cast<uint8_t>(PR_Res >> 8),
                          static_cast<uint8_t>(PR_Res & 255),                                 // resolution
                          0x1B, 0x28, 0x63, 0x03, 0x00, 0x10, q, 0x00,                        // print mode
                          0x1B, 0x28, 0x67, 0x03, 0x00, static_cast<uint8_t>(h), 0x01,
                          static_cast<uint8_t>(w),                                            // margins
                          0x1B, 0x28, 0x61, 0x01, 0x00, 0x01};                                // page mode
  if (Put(head, sizeof head)) return 4;
  Planes planes;
  for (int i = 0; i < 4; ++i) {
    planes.h[i] = Profile.halftone == 0 ? DT_CreateDitherMatrix() : DT_CreateErrorDiffusion(W, nullptr, 0);
    if (!planes.h[i]) return pddrv::kDriverError;
  }
  std::vector<uint8_t> bits(4 * static_cast<size_t>(L) + 1), line;
  uint8_t* c = bits.data();
  uint8_t* m = c + L;
  uint8_t* ye = m + L;
  uint8_t* k = ye + L;
  const uint8_t count[2] = {static_cast<uint8_t>((L + 1) & 255), static_cast<uint8_t>((L + 1) >> 8)};
  pddrv::LineReader reader;
  for (int y = 0; y < Page.lines; ++y) {
    const uint32_t* px = reader.Line(y);
    if (!px) break;
    uint8_t* const out[4] = {c, m, ye, k};
    DT_DitherPlanes(planes.h, y, reinterpret_cast<const uint8_t*>(px), W, out);
    pddrv::BlackRule(c, m, ye, k, L);
    line.clear();
    const char letters[4] = {'C', 'M', 'Y', 'K'};
    for (int p = 0; p < 4; ++p) {
      const uint8_t cmd[] = {0x1B, 0x28, 0x41, count[0], count[1], static_cast<uint8_t>(letters[p])};
      line.insert(line.end(), cmd, cmd + sizeof cmd);
      line.insert(line.end(), c + p * L, c + (p + 1) * L);
      if (p < 3) line.push_back(0x0D);
    }
    const uint8_t skip[] = {0x1B, 0x28, 0x65, 0x02, 0x00, 0x00, 0x01};
    line.insert(line.end(), skip, skip + sizeof skip);
    if (Put(line.data(), line.size())) return 4;
    PD_SetProgress(nullptr, y, Page.lines);
  }
  if (reader.failed) return 4;
  const uint8_t ff = 0x0C;
  return Put(&ff, 1) ? 4 : 0;
}

// HP PCL 5 driver: a page of PCL 5 raster graphics, one plane per line
// (monochrome) or three CMY planes with black made of all three inks.
#include <cstdio>
#include <vector>

#include "printd/pd_driver_internal.h"
#include "printd/printd.h"

using pddrv::AddRow;
using pddrv::PackRows;
using pddrv::Planes;
using pddrv::Put;
using pddrv::PutText;
using pddrv::Putf;

namespace {

// Halftone kinds of this driver's preset index: 0 square matrix, 1 plain
// error diffusion, 2 threshold file; index 3 has none.
HalftoneState* NewHalftoner(int index, int length) {
  switch (index) {
    case 0: return DT_CreateSquareMatrix();
    case 1: return DT_CreateErrorDiffusion(length, nullptr, 0);
    case 2: return DT_CreateDitherMatrix();
    default: return nullptr;
  }
}

}  // namespace

int HP_PCL5(int op) {
  const bool mono = pddrv::ModeIs("Mono");
  const int ht = Profile.halftone;
  if (op == 1) {
    LPR_DIRECT = 1;
    const int cv = mono ? CV_GRAY : ht == 0 ? CV_CMY : ht == 1 || ht == 2 ? CV_CMYK : -1;
    if (cv >= 0) SetColorConversion(cv, Profile.gamma, Profile.contrast, Profile.max_density);
    return 0;
  }
  if (op != 2) return 0;
  // No halftoner for this index: nothing could be printed, which is an
  // error rather than an empty page reported as printed.
  if (ht < 0 || ht > 2) return pddrv::kDriverError;
  const int W = Page.width, L = (W + 7) / 8, nplanes = mono ? 1 : 3;
  Planes planes;
  for (int i = 0; i < 4; ++i) {
    planes.h[i] = NewHalftoner(ht, W);
    if (!planes.h[i]) return pddrv::kDriverError;
  }
  const bool packed = PackRows();
  int e = PutText(packed ? "\x1b" "E\x1b*b2M" : "\x1b" "E\x1b*b0M") | PutText("\x1b&l2O");
  e |= PutText(mono ? "\x1b*r1U" : "\x1b*r-3U");
  e |= Putf("\x1b*r%dS", W) | Putf("\x1b*r%dT", Page.lines) | Putf("\x1b*t%dR", PR_Res);
  e |= PutText("\x1b*r1A");
  if (e) return 4;
  char hv[24];
  const int hl = snprintf(hv, sizeof hv, "\x1b*b%dV", L);  // an uncoded row's head
  const long long line_bytes = static_cast<long long>(nplanes) * (hl + L);
  if (LPR_Start(line_bytes * Page.lines + 6) != 0) return 3;
  std::vector<uint8_t> plane[4];
  for (auto& p : plane) p.resize(static_cast<size_t>(L) + 1);
  std::vector<uint8_t> line, scratch;
  line.reserve(static_cast<size_t>(line_bytes));
  // The square matrix prints no black plane.
  HalftoneState* const used[4] = {planes.h[0], planes.h[1], planes.h[2], ht != 0 ? planes.h[3] : nullptr};
  uint8_t* const out[4] = {plane[0].data(), plane[1].data(), plane[2].data(), ht != 0 ? plane[3].data() : nullptr};
  pddrv::LineReader reader;
  for (int y = 0; y < Page.lines; ++y) {
    const uint32_t* pixels = reader.Line(y);
    if (!pixels) break;
    const uint8_t* px = reinterpret_cast<const uint8_t*>(pixels);
    line.clear();
    if (mono) {
      DT_DitherLine(planes.h[0], y, px + 3, W, 4, plane[0].data());
      AddRow(&line, 'W', plane[0].data(), L, packed, &scratch);
    } else {
      DT_DitherPlanes(used, y, px, W, out);
      if (ht != 0) {  // black made of all three inks
        for (int c = 0; c < 3; ++c)
          for (int i = 0; i < L; ++i) plane[c][i] |= plane[3][i];
      }
      for (int c = 0; c < 3; ++c) AddRow(&line, c == 2 ? 'W' : 'V', plane[c].data(), L, packed, &scratch);
    }
    if (Put(line.data(), line.size())) return 4;
    PD_SetProgress(nullptr, y, Page.lines);
  }
  if (reader.failed) return 4;
  return PutText("\x1b*rC\x1b" "E") ? 4 : 0;
}

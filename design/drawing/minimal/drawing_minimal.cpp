// MINIMAL BODIES of the drawing calls whose parts are not built yet: the
// filter window of the filter write modes (never open, so it holds no pixels
// to re-encode or remap, and its span writer writes nothing), the noise
// filter state and the handle cursors. Remove each body when its part lands.
#include "design/drawing/drawing.h"

void conv_convertmask() {}
void conv_regen(const uint8_t*, const uint32_t*, uint32_t*) {}
void CNV_setline_alloc(int, int, int, int) {}
void CNV_setline_free() {}
void CNV_SetLine(int, int, int) {}
void R_noise() {}

// No handle cursors are made yet: every handle shows the system arrow.
int CS_CORNER[10] = {};

// Polygon fill: a plain even-odd scan of the pixel rows the polygon covers,
// each row's inside spans handed to the span callback (no progress, no
// gradient).
void FillPolygon(const char*, VertexRec* v, int count, int, DrawLineFunc span) {
  if (!v || count < 3 || !span) return;
  int top = v[0].y, bottom = v[0].y;
  for (int k = 1; k < count; ++k) {
    top = std::min(top, v[k].y);
    bottom = std::max(bottom, v[k].y);
  }
  std::vector<int> xs;
  for (int y = top; y <= bottom; ++y) {
    xs.clear();
    const double yc = y + 0.5;
    for (int k = 0; k < count; ++k) {
      const VertexRec& a = v[k];
      const VertexRec& b = v[(k + 1) % count];
      if ((a.y <= yc) == (b.y <= yc)) continue;
      const double x = a.x + (yc - a.y) * (b.x - a.x) / static_cast<double>(b.y - a.y);
      xs.push_back(static_cast<int>(std::floor(x + 0.5)));
    }
    std::sort(xs.begin(), xs.end());
    for (size_t k = 0; k + 1 < xs.size(); k += 2)
      if (xs[k + 1] > xs[k]) span(y, xs[k], xs[k + 1] - 1);
  }
}

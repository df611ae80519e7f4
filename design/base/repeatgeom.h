// Repeat geometry: folding a point of the endless repeat plane into its tile.
// The display, the cursor, the tools and the image store's repeat-view line
// access all fold through this one function (GetRepeatXY gives it the image's
// tile). Inline: the display folds once for every span it draws.
#pragma once

#include <cstdint>

namespace repeat_geom {
// Floor division and its non-negative remainder.
inline int FloorDiv(int a, int b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
inline int FloorMod(int a, int b) {
  const int r = a % b;
  return r < 0 ? r + b : r;
}
}  // namespace repeat_geom

// Folds (x, y) in place into the tile of width x height whose copies are
// shifted down by drop_shift at each tile step across (drop repeat) or, without
// a drop, across by brick_shift at each tile step down (brick repeat). A tile
// with no pixels leaves the point as it is.
inline void RepeatFold(int* x, int* y, int width, int height, int drop_shift, int brick_shift) {
  if (width <= 0 || height <= 0) return;
  const int w = width, h = height;
  // 64-bit intermediate: the shifted coordinate may pass the int range far
  // from the tile, and the remainder below brings it back.
  if (drop_shift != 0) {
    const int64_t q = repeat_geom::FloorDiv(*x, w);
    *y = static_cast<int>((static_cast<int64_t>(*y) + q * (h - drop_shift)) % h);
  } else if (brick_shift != 0) {
    const int64_t q = repeat_geom::FloorDiv(*y, h);
    *x = static_cast<int>((static_cast<int64_t>(*x) + q * (w - brick_shift)) % w);
  }
  *x = repeat_geom::FloorMod(*x, w);
  *y = repeat_geom::FloorMod(*y, h);
}

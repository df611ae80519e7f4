// Repeat folding of image coordinates: the one operation that the display,
// the cursor and the image store's repeat-view span access share.
#include "design/imagestore/imagestore.h"
#include "design/shell/shell.h"

namespace {

// Floor division and its non-negative remainder.
int floor_div(int a, int b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
int floor_mod(int a, int b) {
  const int r = a % b;
  return r < 0 ? r + b : r;
}

}  // namespace

void GetRepeatXY(int* x, int* y) {
  const ImageRec& im = Image;
  if (!im.repeat_view || im.width <= 0 || im.height <= 0) return;
  const int w = im.width, h = im.height;
  // 64-bit intermediate: the shifted coordinate may pass the int range far
  // from the tile, and the remainder below brings it back.
  if (im.drop_shift != 0) {
    const int64_t q = floor_div(*x, w);
    *y = static_cast<int>((static_cast<int64_t>(*y) + q * (h - im.drop_shift)) % h);
  } else if (im.brick_shift != 0) {
    const int64_t q = floor_div(*y, h);
    *x = static_cast<int>((static_cast<int64_t>(*x) + q * (w - im.brick_shift)) % w);
  }
  *x = floor_mod(*x, w);
  *y = floor_mod(*y, h);
}

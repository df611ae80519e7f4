// Repeat folding of the image's coordinates: the one operation that the
// display, the cursor and the image store's repeat-view span access share.
#include "design/base/repeatgeom.h"
#include "design/imagestore/imagestore.h"

void GetRepeatXY(int* x, int* y) {
  const ImageRec& im = Image;
  if (!im.repeat_view) return;
  RepeatFold(x, y, im.width, im.height, im.drop_shift, im.brick_shift);
}

// Cropping: the kept rectangle of the edited image written as a native file
// with every other field unchanged (the work file the image is reloaded from,
// or an area's), cropping to a drawn rectangle, trimming at a clicked point
// towards an anchor, and cropping to the unmasked pixels.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unistd.h>

#include "design/drawing/drawing.h"
#include "design/files/files.h"
#include "design/files/files_services.h"
#include "design/files/geom_internal.h"
#include "design/files/geomdialogs.h"
#include "design/imagestore/undo.h"
#include "design/shell/shell.h"
#include "design/shell/view.h"
#include "msgcat/msgcat.h"

// Cuts a kept rectangle out of the edited image. _CutRectangle writes it row by row to a native
// file, and the other functions differ in how they find it: a drawn window, a clicked point with a
// direction, or the bounds of the unmasked pixels. Cuts that replace the image follow one order:
// U_Start, the cut into FT_AREA, ReloadImage only if the cut returned 0, then unlink of FT_AREA
// whatever the result.
int _CutRectangle(const char* path, int r0, int c0, int rows, int cols) {
  const int w = Image.width, h = Image.height;
  if (!Image.repeat_view) {
    // The size shrinks by the part outside before the start moves to 0, so the order matters: r0 =
    // -3 with rows = 10 keeps rows 0 to 6, seven in all. In the repeat view nothing is clipped, as
    // positions outside the image wrap.
    if (r0 < 0) rows += r0, r0 = 0;
    if (c0 < 0) cols += c0, c0 = 0;
    rows = std::min(rows, h - r0);
    cols = std::min(cols, w - c0);
  }
  // An empty rectangle gives -1 with no file opened and no message. The test on w also guards the
  // division by w in the buffer size.
  if (rows < 1 || cols < 1 || w < 1 || h < 1) return -1;
  if (cols > imagestore::kMaxImageSide || rows > imagestore::kMaxImageSide) {
    errno = ZEF_ERR_LIMIT;
    Error(nullptr);
    return 1;
  }
  const ImageRec copy = geom::CutRecord(c0, r0, cols, rows);
  const int unit = geom::UnitBytes(geom::ClassOf(&Image));
  Progress(reinterpret_cast<intptr_t>(MSX[608]), rows);
  EXP_Cache(9);
  XpfFile* file = XPFOpen(path, "w");
  std::unique_ptr<uint8_t[]> buf;
  if (!file || XPFWriteFields(file, &copy) != 0) goto fail;
  // Each segment of a wrapped span may add a cut run at both ends.
  buf.reset(new (std::nothrow) uint8_t[geom::RowCapacity(cols) + 4 * (static_cast<size_t>(cols) / w + 2)]);
  if (!buf) {
    errno = 12;
    goto fail;
  }
  for (int i = 0; i < rows; ++i) {
    int units = 0;
    if (!Image.repeat_view) {
      units = RLE_GetLine(r0 + i, c0, cols, buf.get());
    } else {
      // A wrapped row is gathered in segments that end at the image's right edge. With w = 100,
      // cols = 250 and a first x of 80 after wrapping, they are 20, 100, 100 and 30 pixels. y is
      // set afresh for each segment because GetRepeatXY may change it too.
      for (int done = 0; done < cols;) {
        int x = c0 + done, y = r0 + i;
        GetRepeatXY(&x, &y);
        const int n = std::min(cols - done, w - x);
        units += RLE_GetLine(y, x, n, buf.get() + static_cast<size_t>(units) * unit);
        done += n;
      }
    }
    if (XPFWritePackedLine(file, buf.get(), units * unit) != 0) goto fail;
    if (geom::Stopped(i)) goto fail;
  }
  if (XPFClose(file) != 0) {
    // XPFClose has already had the file, so Abandon must not be given it again.
    file = nullptr;
    goto fail;
  }
  Progress(0, 0);
  return 0;
fail:
  geom::Abandon(file);
  Progress(0, 0);
  return 1;
}

int Cut_Rectangle(const char* title, int* x, int* y, VertexRec* vertices, int* count) {
  (void)title;
  VertexRec rect[2] = {};
  if (!GetWindow(rect)) return -1;
  // Clamped before the size is taken, so the origin handed back matches the one cut, in the repeat
  // view too. Both corners are inclusive: columns 10 to 19 give 10.
  rect[0].x = std::max(0, rect[0].x);
  rect[0].y = std::max(0, rect[0].y);
  if (_CutRectangle(FT_AREA, rect[0].y, rect[0].x, rect[1].y - rect[0].y + 1, rect[1].x - rect[0].x + 1) != 0) {
    unlink(FT_AREA);
    return -1;
  }
  if (x) *x = rect[0].x;
  if (y) *y = rect[0].y;
  if (vertices) std::memcpy(vertices, rect, sizeof rect);
  if (count) *count = 2;
  return 0;
}

void Cut_Image(int kind) {
  U_Start(U_IMAGE);
  const int r = kind == 0 ? Cut_Rectangle(MSX[608], nullptr, nullptr, nullptr, nullptr)
                          : Cut_Polygon(MSX[608], nullptr, nullptr, nullptr, nullptr);
  if (r == 0) ReloadImage(FT_AREA, 1);
  unlink(FT_AREA);
}

// The cell names the side that is trimmed off, and the clicked pixel stays. For a 100 x 80 image
// and point (30, 20), cell 1 keeps 70 x 60 from (30, 20) and cell 9 keeps 31 x 21 from (0, 0).
// Cell 5 has no direction and gives -1, as does a point that leaves no width or height.
int TrimRectangle(int cell, int px, int py, int W, int H, int* left, int* top, int* width, int* height) {
  int l = 0, t = 0, cw = W, ch = H;
  switch (cell) {
    case 1: l = px, t = py, cw = W - px, ch = H - py; break;
    case 2: t = py, ch = H - py; break;
    case 3: t = py, cw = px + 1, ch = H - py; break;
    case 4: l = px, cw = W - px; break;
    case 6: cw = px + 1; break;
    case 7: l = px, cw = W - px, ch = py + 1; break;
    case 8: ch = py + 1; break;
    case 9: cw = px + 1, ch = py + 1; break;
    default: return -1;
  }
  *left = l;
  *top = t;
  *width = cw;
  *height = ch;
  return cw >= 1 && ch >= 1 ? 0 : -1;
}

int Cut_TrimAt(int cell, int px, int py) {
  int l, t, cw, ch;
  if (TrimRectangle(cell, px, py, Image.width, Image.height, &l, &t, &cw, &ch) != 0) return -1;
  U_Start(U_IMAGE);
  const int r = _CutRectangle(FT_AREA, t, l, ch, cw);
  if (r == 0) ReloadImage(FT_AREA, 1);
  unlink(FT_AREA);
  return r;
}

int MaskBounds(int* left, int* top, int* right, int* bottom) {
  const int w = Image.width, h = Image.height;
  // The bounds start inside out, so the first unmasked pixel sets all four through min and max.
  int t = h - 1, l = w - 1, b = 0, r = 0;
  bool any = false;
  geom::Source src;
  if (geom::Open(&Image, &src) != 0) return -1;
  Progress(reinterpret_cast<intptr_t>(MSX[609]), -h);
  const uint32_t bit = src.cls->mask_bit;
  std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[geom::RowCapacity(w)]);
  std::unique_ptr<uint32_t[]> values(new (std::nothrow) uint32_t[static_cast<size_t>(w) + imagestore::kSubLineWidth]);
  if (!row || !values) {
    Progress(0, 0);
    errno = 12;
    return -1;
  }
  for (int y = 0; y < h; ++y) {
    if (src.cls->storage == RLE_STORE_RUNS) {
      // Runs are walked in their stored form; a run without mask bit counts.
      const int units = geom::Row(src, y, row.get());
      int x = 0;
      for (int k = 0; k < units && x < w; ++k) {
        const uint32_t word = ZEF_Load16(row.get() + 2 * k);
        // The run length less one sits above the low bits: with bits = 12, the word 0x3005 covers
        // 3 + 1 = 4 pixels.
        const int n = static_cast<int>(word >> src.cls->bits) + 1;
        if (!(word & bit)) {
          any = true;
          t = std::min(t, y), b = std::max(b, y);
          l = std::min(l, x), r = std::max(r, std::min(w - 1, x + n - 1));
        }
        x += n;
      }
    } else {
      geom::Values(src, y, values.get());
      for (int x = 0; x < w; ++x)
        if (!(values[x] & bit)) {
          any = true;
          t = std::min(t, y), b = std::max(b, y);
          l = std::min(l, x), r = std::max(r, x);
        }
    }
    Progress(2, y);
  }
  Progress(0, 0);
  geom::Close(&src);
  if (!any) return 1;
  *left = l, *top = t, *right = r, *bottom = b;
  return 0;
}

void Cut_Mask() {
  int l, t, r, b;
  if (MaskBounds(&l, &t, &r, &b) != 0) return;  // no unmasked pixel: nothing to keep
  U_Start(U_IMAGE);
  // The bounds are inclusive, hence the + 1; a single unmasked pixel gives a 1 x 1 cut.
  if (_CutRectangle(FT_AREA, t, l, b - t + 1, r - l + 1) == 0) ReloadImage(FT_AREA, 1);
  unlink(FT_AREA);
}

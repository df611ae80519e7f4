// Rotation of a whole image by any angle into the work file: nearest
// neighbour of the inverse rotation over the bounding box, uncovered pixels
// masked; exact quarter and half turns go to the quarter-turn writer. The
// edited image's rotation as one undo step.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

#include "design/files/files.h"
#include "design/files/files_services.h"
#include "design/files/geom_internal.h"
#include "design/imagestore/layers.h"
#include "design/imagestore/undo.h"
#include "design/shell/shell.h"
#include "msgcat/msgcat.h"

// Run cursor of one source row: the cached run (absolute columns, 32-bit so
// that rows of any width are addressed) and where its word lies.
struct RotCursor {
  // Both ends are inclusive, and first <= last holds in a loaded cursor.
  int32_t first, last;
  uint32_t value;
  int32_t word;     // index of the run word in its sub-line
  int32_t words;    // words in that sub-line
  int32_t sub;      // sub-line index
  // 0 until a search has filled the cursor; zero-initialised cursors therefore start with a
  // search.
  uint8_t valid;
};
// One cursor per source row, indexed by row. It points into a vector local to RotateImage, so it
// is set only while a run-length source is being rotated and is cleared before that function
// returns.
static RotCursor* ROT_data = nullptr;

namespace {

constexpr int kMaxNudges = 6284;  // 0.001 radian steps over a whole turn

const geom::Source* rot_src = nullptr;

// Walks the sub-line's words from its start, adding up run lengths until they pass the column, and
// leaves the cursor on the run found.
uint32_t FreshSearch(const geom::Source& src, RotCursor& c, int row, int col) {
  c.valid = 1;
  c.sub = col >> imagestore::kSubLineShift;
  int bytes;
  const uint8_t* d = geom::Sub(src, row, c.sub, &bytes);
  c.words = bytes / 2;
  // The mask gives the column within the sub-line only because the sub-line width is a power of
  // two.
  const int o = col & (imagestore::kSubLineWidth - 1);
  int sum = 0;
  for (int k = 0; k < c.words; ++k) {
    const uint32_t word = ZEF_Load16(d + 2 * k);
    // A length below 1 counts as 1, so the sum grows with each word and no cached run is empty.
    const int n = std::max(1, geom::RunLength(src, word));
    sum += n;
    // With runs of 5 and 3 and o = 6 the sums are 5, then 8: the second run is taken, covering
    // columns 5 to 7 of the sub-line.
    if (sum > o) {
      c.word = k;
      c.last = c.sub * imagestore::kSubLineWidth + sum - 1;
      c.first = c.last - n + 1;
      c.value = word & src.cls->value_mask;
      return c.value;
    }
  }
  c.valid = 0;  // the words do not reach the column: a damaged sub-line
  return 0;
}

// Loads word k of the cursor's sub-line (or of a neighbouring one) into c;
// false when there is none.
bool Step(const geom::Source& src, RotCursor& c, int row, int dir) {
  // The cursor is written only after the new word is known to exist, so a false return leaves it
  // as it was.
  int k = c.word + dir;
  int sub = c.sub;
  int bytes;
  const uint8_t* d = geom::Sub(src, row, sub, &bytes);
  int words = bytes / 2;
  if (k >= words) {
    if (sub + 1 >= src.rec->sublines) return false;
    ++sub;
    d = geom::Sub(src, row, sub, &bytes);
    words = bytes / 2;
    k = 0;
  } else if (k < 0) {
    if (sub == 0) return false;
    --sub;
    d = geom::Sub(src, row, sub, &bytes);
    words = bytes / 2;
    k = words - 1;
  }
  if (k < 0 || k >= words) return false;
  const uint32_t word = ZEF_Load16(d + 2 * k);
  const int n = std::max(1, geom::RunLength(src, word));
  // The new bounds follow from the old run's edge: after a run of columns 5 to 7, a next run of 4
  // covers 8 to 11. This also holds across a sub-line border, where a new run begins.
  if (dir > 0) {
    c.first = c.last + 1;
    c.last = c.first + n - 1;
  } else {
    c.last = c.first - 1;
    c.first = c.last - n + 1;
  }
  c.word = k;
  c.words = words;
  c.sub = sub;
  c.value = word & src.cls->value_mask;
  return true;
}

uint32_t GetRun(const geom::Source& src, int row, int col) {
  // Tries the cached run, then its neighbour on the side of col, then a full search. Neighbouring
  // output pixels map to nearby source columns, so the first two tries usually suffice. A step
  // that misses has already moved the cursor, which the search then overwrites.
  RotCursor& c = ROT_data[row];
  if (c.valid) {
    if (col >= c.first && col <= c.last) return c.value;
    if (col > c.last) {
      if (Step(src, c, row, 1) && col >= c.first && col <= c.last) return c.value;
    } else if (Step(src, c, row, -1) && col >= c.first && col <= c.last) {
      return c.value;
    }
  }
  return FreshSearch(src, c, row, col);
}

struct Pt {
  int x, y;
};

}  // namespace

uint16_t ROT_GetPixel(ImageRec* rec, int row, int col, const RleSizeClass*, int) {
  // Works only during a rotation of this very record from run-length rows; otherwise, and outside
  // the image, the result is 0.
  if (!rot_src || rot_src->rec != rec || !ROT_data || row < 0 || row >= rec->height || col < 0 ||
      col >= rec->width)
    return 0;
  return static_cast<uint16_t>(GetRun(*rot_src, row, col));
}

int FindTransparentColor(const ImageRec* rec) {
  if (ImageHasRows(rec) || rec->map_base) return static_cast<int>(Q_GetBackgroundColor(0));
  if (!rec->combinations || rec->n_layers <= 0) return 0;
  const int layers = rec->n_layers;
  // Looks for the colour whose entry has 1 in the first layer and 0 in the others, such as 1, 0, 0
  // with three layers. When there is none, colour 0 is returned.
  for (uint32_t i = 0; i < rec->ncolors; ++i) {
    const uint8_t* c = rec->combinations + static_cast<size_t>(i) * layers;
    bool ok = c[0] == 1;
    for (int l = 1; ok && l < layers; ++l) ok = c[l] == 0;
    if (ok) return static_cast<int>(i);
  }
  return 0;
}

int RotateImage(ImageRec* rec, double a) {
  const int w = rec->width, h = rec->height;
  XpfImageHeader head = geom::Header(rec);
  const RleSizeClass* out_cls = RLE_row(rec->rle_bits, 1);
  if (!out_cls || w < 1 || h < 1) {
    errno = ZEF_ERR_USAGE;
    Error(nullptr);
    return 1;
  }
  // Uncovered pixels get the class's mask bit if it fits in 24 bits, else a colour chosen by
  // FindTransparentColor.
  uint32_t fill = out_cls->mask_bit;
  if (fill > 0xFFFFFF) fill = static_cast<uint32_t>(FindTransparentColor(rec));

  Pt P[4];
  int iT = 0, iR = 0, iB = 0, iL = 0;
  for (int tries = 0;; ++tries) {
    if (tries > kMaxNudges) {  // a source one pixel wide or high past the last exact turn
      errno = ZEF_ERR_USAGE;
      Error(nullptr);
      return 1;
    }
    // Truncated to hundredths, so 157 takes angles from 1.57 up to 1.58, which includes a quarter
    // turn (1.5708). The test is inside the loop because a nudged angle can also reach such a
    // value.
    const int k = static_cast<int>(std::trunc(a * 100.0));
    if (k == 157 || k == -471) return RotateImage90(rec, 90);
    if (k == 314 || k == -314) return RotateImage90(rec, 180);
    if (k == -157 || k == 471) return RotateImage90(rec, 270);
    const double ca = std::cos(a), sa = std::sin(a);
    // The corners are (0, 0), (w, 0), (0, h) and (w, h), rotated about the origin and truncated.
    P[0] = {0, 0};
    P[1] = {static_cast<int>(std::trunc(w * ca)), static_cast<int>(std::trunc(w * sa))};
    P[2] = {static_cast<int>(std::trunc(-h * sa)), static_cast<int>(std::trunc(h * ca))};
    P[3] = {static_cast<int>(std::trunc(w * ca - h * sa)), static_cast<int>(std::trunc(w * sa + h * ca))};
    iT = iR = iB = iL = 0;
    for (int i = 1; i < 4; ++i) {
      if (P[i].y < P[iT].y) iT = i;
      if (P[i].x > P[iR].x) iR = i;
      if (P[i].y > P[iB].y) iB = i;
      if (P[i].x < P[iL].x) iL = i;
    }
    // Each side of the bounding box must be touched by a different corner; otherwise the angle
    // grows by 0.001 and the corners are computed again. A 100 x 100 image at angle 0 is thus
    // turned by 0.011, the first step at which w * sin(a) reaches 1.
    if (iT != iR && iT != iB && iT != iL && iR != iB && iR != iL && iB != iL) break;
    a += 0.001;
  }
  const double ca = std::cos(a), sa = std::sin(a);
  // For w = 100, h = 50 and 30 degrees the corners are (0, 0), (86, 50), (-25, 43) and (61, 93): W
  // = 86 + 25 = 111, H = 93, and offX = 25 moves the leftmost corner to column 0.
  const int minX = P[iL].x, minY = P[iT].y;
  const int W = P[iR].x - minX, H = P[iB].y - minY;
  const int offX = -minX, offY = -minY;
  const double cn = std::cos(-a), sn = std::sin(-a);

  head.width = W;
  head.height = H;
  head.mask_mode = 2;
  head.repeat_view = 0;
  const int px = head.pivot_x, py = head.pivot_y;
  int nx = 0, ny = 0;
  // A pivot at (0, 0) counts as none and stays there instead of moving with the image.
  if (px != 0 || py != 0) {
    nx = static_cast<int>(std::trunc(offX + (px * ca - py * sa)));
    ny = static_cast<int>(std::trunc(offY + (py * ca + px * sa)));
  }
  head.pivot_x = nx;
  head.pivot_y = ny;

  Progress(reinterpret_cast<intptr_t>(MSX[607]), H);
  geom::Source src;
  XpfFile* file = nullptr;
  int status = 1;
  std::vector<RotCursor> cursors;
  std::unique_ptr<uint32_t[]> row;
  if (W < 1 || H < 1 || W > imagestore::kMaxImageSide || H > imagestore::kMaxImageSide) {
    errno = ZEF_ERR_LIMIT;
    goto fail;
  }
  file = geom::OpenWork(FT_AREA, head);
  if (!file) goto fail;
  {
    // A source without outline is given its rectangle, once the rotation is
    // written.
    const int32_t box[10] = {0, 0, w, 0, w, h, 0, h, 0, 0};
    const bool own = rec->outline && rec->n_outline > 0;
    const int32_t* p = own ? geom::Outline(rec) : box;
    const int n = own ? rec->n_outline : 5;
    std::vector<int32_t> pts(static_cast<size_t>(n) * 2);
    for (int k = 0; k < n; ++k) {
      const double x = p[2 * k], y = p[2 * k + 1];
      pts[2 * k] = static_cast<int32_t>(std::trunc(offX + x * ca - y * sa));
      pts[2 * k + 1] = static_cast<int32_t>(std::trunc(offY + y * ca + x * sa));
    }
    if (XPFSetField(file, XPF_FIELD_OUTLINE, pts.data(), n) != 0) goto fail;
  }
  if (geom::Open(rec, &src) != 0) goto fail;
  row.reset(new (std::nothrow) uint32_t[static_cast<size_t>(W)]);
  if (!row) {
    errno = 12;
    goto fail;
  }
  if (src.cls->storage == RLE_STORE_RUNS) {
    cursors.assign(static_cast<size_t>(h), RotCursor{});
    ROT_data = cursors.data();
    rot_src = &src;
  }
  for (int Y = 0; Y < H; ++Y) {
    const double dy = Y - offY;
    for (int X = 0; X < W; ++X) {
      const double dx = X - offX;
      // Each output pixel is turned back into the source, so none is left unset, as could happen
      // if source pixels were sent forward.
      const double fx = dx * cn - dy * sn, fy = dy * cn + dx * sn;
      // Truncation toward zero: positions between -1 and 0 count as 0.
      if (fx <= -1.0 || fy <= -1.0 || fx >= w || fy >= h) {
        row[X] = fill;
        continue;
      }
      const int sx = static_cast<int>(fx), sy = static_cast<int>(fy);
      if (sx >= w || sy >= h) {
        row[X] = fill;
        continue;
      }
      if (src.cls->storage == RLE_STORE_RUNS) {
        row[X] = GetRun(src, sy, sx);
      } else {
        // Raw rows need no cursor: the pixel's place in its sub-line follows from its column.
        int bytes;
        const uint8_t* d = geom::Sub(src, sy, sx >> imagestore::kSubLineShift, &bytes);
        const int o = sx & (imagestore::kSubLineWidth - 1);
        row[X] = src.unit == 3 ? ZEF_Load24(d + 3 * o) : ZEF_Load16(d + 2 * o);
      }
    }
    if (XPFWriteLine(file, row.get()) != 0) goto fail;
    if (geom::Stopped(Y)) goto fail;
  }
  if (geom::CloseWork(&file) != 0) goto fail;
  if (!rec->outline || rec->n_outline <= 0) {
    // Done only after the file is closed, so a failed rotation leaves the record without an
    // outline. If this allocation fails the rotation still succeeds, just without the new outline.
    auto* box = static_cast<int32_t*>(std::malloc(10 * sizeof(int32_t)));
    if (box) {
      const int32_t pts[10] = {0, 0, w, 0, w, h, 0, h, 0, 0};
      std::memcpy(box, pts, sizeof pts);
      if (rec->outline) XPFFree(&rec->outline, XPF_FIELD_OUTLINE, rec->n_outline);
      rec->outline = reinterpret_cast<OutlinePoint*>(box);
      rec->n_outline = 5;
    }
  }
  geom::KeepPlace(rec, px, py, nx, ny, w, h, W, H);
  status = 0;
fail:
  if (status != 0) status = geom::AbandonStoppable(file);
  // Both point to locals of this function and must not outlive it; ROT_GetPixel returns 0 once
  // they are null.
  ROT_data = nullptr;
  rot_src = nullptr;
  geom::Close(&src);
  Progress(0, 0);
  return status;
}

int Rotate_Image(double radians) {
  U_Start(U_IMAGE);
  const int status = RotateImage(&Image, radians);
  // On failure the edited image is not reloaded, and the caller gets RotateImage's own status.
  if (status != 0) return status;
  ReloadImage(FT_AREA, 1);
  unlink(FT_AREA);
  return 0;
}

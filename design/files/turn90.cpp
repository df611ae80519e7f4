// Exact quarter and half turns of a whole image into the work file: raw
// pixels are copied byte for byte, run-length rows are read once with one run
// cursor per source row, half turns reverse the stored units.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "design/files/files.h"
#include "design/files/files_services.h"
#include "design/files/geom_internal.h"
#include "design/shell/shell.h"
#include "msgcat/msgcat.h"

namespace {

// Run cursor of one source row inside the current sub-line.
struct Cursor {
  // Points at what geom::Sub returned, not at a copy. The cursors of all rows are live together,
  // so this memory must last until the next sub-line starts.
  const uint8_t* words;
  int n;      // words in the sub-line
  int k;      // current word
  int left;   // pixels left in the current run
  uint32_t value;
};

void Load(const geom::Source& src, Cursor& c) {
  if (c.k < 0 || c.k >= c.n) {  // past the words of a damaged sub-line
    c.value = 0;
    // Longer than any sub-line, so value 0 holds until the next sub-line sets the cursor anew.
    c.left = 1 << 30;
    return;
  }
  const uint32_t word = ZEF_Load16(c.words + 2 * c.k);
  c.value = word & src.cls->value_mask;
  c.left = std::max(1, geom::RunLength(src, word));
}

}  // namespace

// Any angle but 90 and 180 is taken as 270. At 90, output row i is source column i read from the
// bottom row up, a clockwise turn; at 270 it is column w - 1 - i read from the top down.
int RotateImage90(ImageRec* rec, int degrees) {
  if (degrees != 90 && degrees != 180) degrees = 270;
  const int w = rec->width, h = rec->height;
  const bool quarter = degrees != 180;
  const int W = quarter ? h : w, H = quarter ? w : h;
  XpfImageHeader head = geom::Header(rec);
  const int px = head.pivot_x, py = head.pivot_y;
  int nx = px, ny = py;
  // A pivot of (0,0) stays as it is. Points turn as grid corners, h - y, while pixels use h - 1 -
  // y: in a 100 by 60 image (10,20) becomes (40,10), (90,40) or (20,90) for 90, 180 and 270.
  if (px != 0 || py != 0) {
    if (degrees == 90) nx = h - py, ny = px;
    else if (degrees == 180) nx = w - px, ny = h - py;
    else nx = py, ny = w - px;
  }
  head.pivot_x = nx;
  head.pivot_y = ny;
  head.width = W;
  head.height = H;
  if (quarter) {
    std::swap(head.repeat_width, head.repeat_height);
    // The two shifts change roles and count from the other side: with h 60 a drop of 20 becomes a
    // brick shift of 40. Zero stays zero and does not become a full side.
    head.brick_shift = rec->drop_shift ? h - rec->drop_shift : 0;
    head.drop_shift = rec->brick_shift ? w - rec->brick_shift : 0;
  }
  Progress(reinterpret_cast<intptr_t>(MSX[607]), H);
  geom::Source src;
  XpfFile* file = nullptr;
  // Holds failure until the last step. These variables are declared ahead of the first goto
  // because C++ forbids jumping past an initialisation.
  int status = 1;
  std::vector<Cursor> cur;
  std::vector<int32_t> turned;
  std::unique_ptr<uint8_t[]> buf;
  const int unit = geom::UnitBytes(geom::ClassOf(rec));
  if (w < 1 || h < 1) {
    errno = ZEF_ERR_USAGE;
    goto fail;
  }
  if (geom::Open(rec, &src) != 0) goto fail;
  buf.reset(new (std::nothrow) uint8_t[geom::RowCapacity(std::max(w, h))]);
  if (!buf) {
    errno = 12;
    goto fail;
  }
  file = geom::OpenWork(FT_AREA, head);
  if (!file) goto fail;
  if (rec->outline && rec->n_outline > 0) {
    const int32_t* p = geom::Outline(rec);
    turned.resize(static_cast<size_t>(rec->n_outline) * 2);
    for (int k = 0; k < rec->n_outline; ++k) {
      const int x = p[2 * k], y = p[2 * k + 1];
      int32_t* q = &turned[2 * static_cast<size_t>(k)];
      if (degrees == 90) q[0] = h - y, q[1] = x;
      else if (degrees == 180) q[0] = w - x, q[1] = h - y;
      else q[0] = y, q[1] = w - x;
    }
    if (XPFSetField(file, XPF_FIELD_OUTLINE, turned.data(), rec->n_outline) != 0) goto fail;
  }
  if (!quarter) {
    for (int i = 0; i < H; ++i) {
      // Reversing whole units serves raw pixels and run words alike, as a run word keeps its
      // length and value wherever it stands.
      const int units = geom::Row(src, h - 1 - i, buf.get());
      geom::Reverse(buf.get(), units, unit);
      if (XPFWritePackedLine(file, buf.get(), units * unit) != 0) goto fail;
      if (geom::Stopped(i)) goto fail;
    }
  } else if (src.cls->storage != RLE_STORE_RUNS) {
    for (int i = 0; i < H; ++i) {
      const int col = degrees == 90 ? i : w - 1 - i;
      const int s = col >> imagestore::kSubLineShift;
      const int o = (col & (imagestore::kSubLineWidth - 1)) * unit;
      for (int j = 0; j < W; ++j) {
        int bytes;
        const uint8_t* d = geom::Sub(src, degrees == 90 ? h - 1 - j : j, s, &bytes);
        std::memcpy(buf.get() + j * unit, d + o, static_cast<size_t>(unit));
      }
      if (XPFWritePackedLine(file, buf.get(), W * unit) != 0) goto fail;
      if (geom::Stopped(i)) goto fail;
    }
  } else {
    cur.resize(static_cast<size_t>(h));
    auto* out = reinterpret_cast<uint32_t*>(buf.get());
    for (int i = 0; i < H; ++i) {
      const int col = degrees == 90 ? i : w - 1 - i;
      const int s = col >> imagestore::kSubLineShift;
      const int o = col & (imagestore::kSubLineWidth - 1);
      // At 90 a sub-line is entered at its first column; at 270 at its last one, or at the image's
      // last column when the final sub-line is not full.
      const bool start = degrees == 90 ? o == 0 : (o == imagestore::kSubLineWidth - 1 || col == w - 1);
      for (int y = 0; y < h; ++y) {
        Cursor& c = cur[static_cast<size_t>(y)];
        if (start) {
          int bytes;
          c.words = geom::Sub(src, y, s, &bytes);
          c.n = bytes / 2;
          c.k = degrees == 90 ? 0 : c.n - 1;
          Load(src, c);
        } else if (--c.left <= 0) {
          // A run of 3 is loaded with left 3, lasts through two more columns as 2 and 1, and gives
          // way to the neighbouring word on the fourth.
          c.k += degrees == 90 ? 1 : -1;
          Load(src, c);
        }
      }
      for (int j = 0; j < W; ++j) out[j] = cur[static_cast<size_t>(degrees == 90 ? h - 1 - j : j)].value;
      if (XPFWriteLine(file, out) != 0) goto fail;
      if (geom::Stopped(i)) goto fail;
    }
  }
  if (geom::CloseWork(&file) != 0) goto fail;
  // The record's own outline is changed only once the work file is closed, so a stopped or failed
  // turn leaves it as it was.
  if (!turned.empty()) std::memcpy(geom::Outline(rec), turned.data(), turned.size() * sizeof(int32_t));
  geom::KeepPlace(rec, px, py, nx, ny, w, h, W, H);
  status = 0;
fail:
  // Success falls through to here as well; file is still null when the failure came before
  // OpenWork.
  if (status != 0) status = geom::AbandonStoppable(file);
  geom::Close(&src);
  Progress(0, 0);
  return status;
}

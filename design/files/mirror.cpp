// Flips and mirror tiles of a whole image into the work file: rows are copied
// in their stored form, reversed unit by unit where a copy is mirrored, and
// the edited image's mirror as one undo step.
#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>
#include <unistd.h>

#include "design/files/files.h"
#include "design/files/files_services.h"
#include "design/files/geom_internal.h"
#include "design/files/geomdialogs.h"
#include "design/imagestore/undo.h"
#include "design/shell/shell.h"
#include "msgcat/msgcat.h"

// Builds the flipped or tiled image row by row in the work file, which then replaces the edited
// image. MirrorModeOfBox gives a mode number, MirrorDecode splits it into reversal and doubling
// flags, and MirrorImage adjusts the header and copies the rows in their stored form. Mirror_Image
// wraps this in an undo step and loads the result. Unknown modes decode to no flags, and
// MirrorImage refuses them.
MirrorFlags MirrorDecode(int mode) {
  switch (mode) {
    case 1: case 3: case 7: case 9: return {true, true, false, false};
    case 2: case 8: return {true, false, false, false};
    case 4: case 6: return {false, true, false, false};
    case 11: return {false, true, true, true};
    case 12: return {false, false, true, false};
    case 13: return {false, false, true, true};
    case 14: return {false, true, false, true};
    case 16: return {false, false, false, true};
    case 17: return {true, true, true, true};
    case 18: return {true, false, true, false};
    case 19: return {true, false, true, true};
    default: return {false, false, false, false};
  }
}

int MirrorImage(ImageRec* rec, int mode) {
  const MirrorFlags f = MirrorDecode(mode);
  const int w = rec->width, h = rec->height;
  XpfImageHeader head = geom::Header(rec);
  // A pivot with either coordinate set moves with the flip: with h 100, pivot_y 30 becomes 70.
  // Tiling modes and an unset pivot end with 0, 0.
  if (mode < 10 && (head.pivot_x != 0 || head.pivot_y != 0)) {
    if (f.reverse_rows) head.pivot_y = h - head.pivot_y;
    if (f.reverse_columns) head.pivot_x = w - head.pivot_x;
  } else {
    head.pivot_x = head.pivot_y = 0;
  }
  const int H = f.double_height ? 2 * h : h, W = f.double_width ? 2 * w : w;
  head.width = W;
  head.height = H;
  if (head.repeat_view) {
    // A single mirror negates the repeat shift, while mirroring both ways leaves it as it was.
    // With H 100 a drop of 30 becomes 70, and the modulus keeps 0 at 0 instead of H.
    if (!(f.reverse_rows && f.reverse_columns) && H > 0 && W > 0) {
      head.drop_shift = (H - head.drop_shift) % H;
      head.brick_shift = (W - head.brick_shift) % W;
    }
    if (f.double_height || f.double_width) head.repeat_view = 0;
  }
  Progress(reinterpret_cast<intptr_t>(MSX[258]), H);
  // Everything the fail label uses is declared before the first goto, because C++ forbids jumping
  // over an initialisation.
  geom::Source src;
  XpfFile* file = nullptr;
  int status = -1;
  std::unique_ptr<uint8_t[]> buf;
  std::vector<int32_t> flipped;
  const size_t cap = geom::RowCapacity(w);
  if (mode <= 0 || mode == 5 || mode == 10 || mode == 15 || mode > 19 || w < 1 || h < 1 ||
      W > imagestore::kMaxImageSide || H > imagestore::kMaxImageSide) {
    errno = ZEF_ERR_USAGE;
    goto fail;
  }
  file = geom::OpenWork(FT_AREA, head);
  if (!file) goto fail;
  // Room for two rows, since a doubled width puts the second copy right behind the first.
  buf.reset(new (std::nothrow) uint8_t[2 * cap]);
  if (!buf) {
    errno = 12;
    goto fail;
  }
  if (geom::Open(rec, &src) != 0) goto fail;
  if (mode < 10 && rec->outline && rec->n_outline > 0) {
    const int32_t* p = geom::Outline(rec);
    flipped.assign(p, p + 2 * static_cast<size_t>(rec->n_outline));
    // The points are x, y pairs. The mirrored list goes to the file now but into the record only
    // after the work file has closed, so a failure leaves the record's outline alone.
    for (size_t k = 0; k < flipped.size(); k += 2) {
      if (f.reverse_rows) flipped[k + 1] = h - flipped[k + 1];
      if (f.reverse_columns) flipped[k] = w - flipped[k];
    }
    if (XPFSetField(file, XPF_FIELD_OUTLINE, flipped.data(), rec->n_outline) != 0) goto fail;
  }
  {
    const int unit = src.unit;
    bool rows_back = f.reverse_rows;
    int step = 0;
    for (int v = 0; v < (f.double_height ? 2 : 1); ++v) {
      for (int r = 0; r < h; ++r) {
        const int units = geom::Row(src, rows_back ? h - 1 - r : r, buf.get());
        int total = units;
        if (f.double_width) {
          std::copy_n(buf.get(), static_cast<size_t>(units) * unit, buf.get() + static_cast<size_t>(units) * unit);
          total = 2 * units;
        }
        // The first copy is reversed with the reverse-columns flag, the second
        // with its opposite.
        bool back = f.reverse_columns;
        for (int c = 0; c < (f.double_width ? 2 : 1); ++c, back = !back)
          if (back) geom::Reverse(buf.get() + static_cast<size_t>(c) * units * unit, units, unit);
        if (XPFWritePackedLine(file, buf.get(), total * unit) != 0) goto fail;
        // The step counts on through both vertical copies, matching the H announced to Progress.
        if (geom::Stopped(step++)) goto fail;
      }
      // The second vertical copy runs the rows the other way, which makes it the mirror of the
      // first.
      rows_back = !rows_back;
    }
  }
  if (geom::CloseWork(&file) != 0) goto fail;
  if (!flipped.empty()) std::copy(flipped.begin(), flipped.end(), geom::Outline(rec));
  status = 0;
fail:
  if (status != 0) {
    geom::Abandon(file);
    unlink(FT_AREA);
  }
  geom::Close(&src);
  Progress(0, 0);
  return status;
}

int Mirror_Image(int mode) {
  U_Start(U_IMAGE);
  const int status = MirrorImage(&Image, mode);
  if (status != 0) return status;
  // The reload reads the work file, so the file may be removed only afterwards.
  ReloadImage(FT_AREA, 1);
  unlink(FT_AREA);
  return 0;
}

// Mode 5 is skipped: box 4 gives 4, box 5 gives 6, and box 5 with duplicate gives 16. A box
// outside 1 to 8 gives 0, which MirrorImage refuses.
int MirrorModeOfBox(int box, int duplicate) {
  static constexpr int kRtab[9] = {0, 1, 2, 3, 4, 6, 7, 8, 9};
  if (box < 1 || box > 8) return 0;
  return kRtab[box] + (duplicate ? 10 : 0);
}

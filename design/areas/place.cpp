// Placing an area into the edited image: once at its position (the fast way
// splices packed rows, the slow way mixes expanded rows under spray and
// density masks) as one line undo step, or repeated as a tiled background
// as one whole-image undo step. Owns nothing past one placing: each opens the
// area file, builds its caches and frees them before it returns.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "design/areas/areas.h"
#include "design/areas/areas_internal.h"
#include "design/base/globals.h"
#include "design/base/shellui.h"
#include "design/colors/colors.h"
#include "design/drawing/drawing.h"
#include "design/imagestore/layers.h"
#include "design/imagestore/undo.h"
#include "design/shell/shell_services.h"
#include "msgcat/msgcat.h"

namespace {

// Bytes of a packed area row buffer: the widest stored form.
size_t RowBytes(const ImageRec* area) { return static_cast<size_t>(area->width) * 3 + 16; }

// Reads packed row r and checks it; the bytes, or -1 with errno set.
int ReadPacked(XpfFile* f, const ImageRec* area, int r, uint8_t* row) {
  // The row is checked before a caller can hand it to Place_line, and both kinds of failure come
  // back as -1.
  const int bytes = XPFReadPackedLine(f, r, row);
  if (bytes < 0) return -1;
  if (PL_CheckRow(area, row, bytes) != 0) return -1;
  return bytes;
}

// One row of the slow way: 0, or -1 with errno set.
int MixRow(const ImageRec* area, const uint32_t* src, int x, int y, int w, const uint8_t* sp,
           const uint8_t* dn, std::vector<uint32_t>& img) {
  const uint32_t value_mask = (1u << area->rle_bits) - 1;
  const uint32_t amask = 1u << (area->rle_bits - 1);
  for (int i = 0; i < w; ++i) {
    const uint32_t s = src[i];
    // The whole row is checked before the image is touched. The range test comes first, so
    // transparent[s] is indexed only by values that fit in rle_bits; with 9 bits that is up to
    // 0x1FF.
    if (s > value_mask || (!(s & amask) && (s & (amask - 1)) >= area->ncolors && !area->area.transparent[s])) {
      errno = ZEF_ERR_DAMAGED;
      return -1;
    }
  }
  // Mixing can add colours and so widen Image.rle_bits, which moves the mask bit and makes the
  // values already read stale. The pass is then dropped and the row read and mixed again; nothing
  // is written until a pass ends at the width it began with.
  for (;;) {
    Q_Compress(MAXCOLORSCRITICAL);
    const int b0 = Image.rle_bits;
    EXP_LineRead(img.data(), y, x, w);
    bool grew = false;
    for (int i = 0; i < w && !grew; ++i) {
      // Spray only decides whether a pixel is touched, while the density also goes to the mixer as
      // the blend weight.
      if (!sp[i] || !dn[i]) continue;
      const uint32_t v = img[i];
      if (PL_Protected(v) || area->area.transparent[src[i]]) continue;
      const uint32_t r = mix_index_op(area, v & RLE_size->index_mask, src[i], dn[i]);
      // The width is tested before r is used, since r belongs to the new layout while img still
      // holds the old one. Otherwise the image's own mask bit is kept.
      if (Image.rle_bits != b0) grew = true;
      else img[i] = r | (v & RLE_size->mask_bit);
    }
    if (!grew) break;
  }
  EXP_LineWrite(img.data(), y, x, w);
  return 0;
}

void EndPlacing() {
  // Both placers come here after failures and stops too, so rows already written are shown and the
  // caches do not outlive the placing.
  DisplayImage(0);
  Area_refresh(0);
  PL_FreeSubst();
  PL_setqcache(nullptr);
  Progress(0, 0);
}

}  // namespace

// Returns 0 when done or when there is nothing to place, -1 when the area file does not open, else
// an error code or ZEF_STOPPED. Rows placed before a failure stay in the image.
int Place_area(int n) {
  if (n < 0 || n >= Next_area) return 0;
  ImageRec* area = &A[n];
  const int x = area->area.pos_x, y = area->area.pos_y;
  const int w = area->width, h = area->height;
  const int ew = Gl.extent_width > 0 ? Gl.extent_width : Image.width;
  const int eh = Gl.extent_height > 0 ? Gl.extent_height : Image.height;
  if (static_cast<int64_t>(x) + w < 0 || x >= ew || y >= eh || w <= 0 || h <= 0 || !area->area.transparent) return 0;
  UpdateDisplay(1);
  // Opening comes before the cursor, cache and undo step are set up, so this return has nothing to
  // undo.
  XpfFile* f = XPFOpen(area->path, "r");
  if (!f) return -1;
  XPFStripMask(f, 0);
  ZK_SetCursor(1028);
  EXP_Cache(9);
  U_Start(U_LINES);
  Progress(reinterpret_cast<intptr_t>(MSX[262]), h);
  mix_init(area);
  int result = 0;
  // Failure is kept in result instead of returned, because the file, undo step and cursor still
  // need the common ending.
  if (area->area.subst_lists && !PL_AllocSubst()) result = ENOMEM;
  // Packed rows can be spliced only when no mask varies the pixels: hard edge, full density and no
  // spray.
  const bool fast = area->area.softness == 0 && area->area.density == 255 && area->area.spray == 255;
  if (result == 0 && fast) {
    if (Image.n_layers > 0 && area->area.place_op == 0) PL_setqcache(area);
    std::vector<uint8_t> row(RowBytes(area));
    for (int r = 0; r < h; ++r) {
      // Without repeat view, rows off the image are dropped: at y = -3 the first three are skipped
      // and r = 3 lands on image row 0.
      if (!Image.repeat_view) {
        if (y + r < 0) continue;
        if (y + r >= Image.height) break;
      }
      const int bytes = ReadPacked(f, area, r, row.data());
      if (bytes < 0) {
        result = errno ? errno : ZEF_ERR_DAMAGED;
        break;
      }
      Q_Compress(MAXCOLORSCRITICAL);
      Place_line(area, y + r, x, w, row.data(), bytes);
      if (Progress(2, r)) {
        result = ZEF_STOPPED;
        break;
      }
    }
    PL_setqcache(nullptr);
  } else if (result == 0) {
    AreaMasks masks;
    masks.Open(area, w, 1, 0);
    std::vector<uint32_t> src(static_cast<size_t>(w)), img(static_cast<size_t>(w));
    for (int r = 0; r < h; ++r) {
      if (!Image.repeat_view) {
        if (y + r < 0) continue;
        if (y + r >= Image.height) break;
      }
      if (XPFReadLine(f, r, src.data()) < 0) {
        result = errno ? errno : ZEF_ERR_DAMAGED;
        break;
      }
      const uint8_t *sp = nullptr, *dn = nullptr;
      // Called only for rows that are mixed, so the spray moves on by calls while the soft edge
      // follows r.
      masks.Row(area, r, 1, &sp, &dn);
      if (MixRow(area, src.data(), x, y + r, w, sp, dn, img) != 0) {
        result = errno;
        break;
      }
      if (Progress(2, r)) {
        result = ZEF_STOPPED;
        break;
      }
    }
    masks.Close();
  }
  XPFClose(f);
  EndPlacing();
  U_Stop();
  ZK_SetCursor(2048);
  Image.state = IMG_STATE_MODIFIED;
  return result;
}

int Place_background(int n) {
  if (n < 0 || n >= Next_area) return 0;
  ImageRec* area = &A[n];
  const int w = area->width, h = area->height;
  if (w <= 0 || h <= 0 || Image.width <= 0 || !area->area.transparent) return 0;
  int x = area->area.pos_x, y = area->area.pos_y;
  const uint8_t repeat_view = Image.repeat_view;
  // Repeat view stays off while the tiles are laid; the code below has no early return, so the
  // saved setting is always put back.
  Image.repeat_view = 0;
  UpdateDisplay(0);
  ZK_SetCursor(1028);
  EXP_Cache(9);
  U_Start(U_IMAGE);
  const int brick = area->brick_shift > 0 ? area->brick_shift % w : 0;
  // e is the brick shift seen from the other side: w = 100 and a shift of 130 give brick = 30 and
  // e = 70.
  const int e = brick > 0 ? w - brick : 0;
  const int drop = area->drop_shift > 0 ? area->drop_shift % h : 0;
  mix_init(area);
  if (Image.n_layers > 0 && area->area.place_op == 0) PL_setqcache(area);
  int result = 0;
  if (area->area.subst_lists && !PL_AllocSubst()) result = ENOMEM;
  // m + 1 copies cover the image even when the first starts almost a tile to the left: 250 pixels
  // at w = 100 give m = 3, so 400 pixels against at most 349 needed.
  const int m = Image.width / w + 1;
  Progress(reinterpret_cast<intptr_t>(MSX[263]), Image.height);
  const size_t one = RowBytes(area);
  std::vector<uint8_t> buffer;
  std::vector<uint8_t> row(one);
  XpfFile* f = nullptr;
  if (result == 0) {
    try {
      buffer.resize(one * static_cast<size_t>(m + 2));
    } catch (...) {
      result = ENOMEM;
    }
  }
  if (result == 0) {
    f = XPFOpen(area->path, "r");
    if (!f) result = errno ? errno : ENOENT;
    else XPFStripMask(f, 0);
  }
  // The remainder stays in 0 to b - 1 for negative a as well: mod(-3, 10) is 7.
  auto mod = [](int64_t a, int64_t b) { return static_cast<int>(((a % b) + b) % b); };
  if (result == 0 && drop == 0) {
    if (e != 0 && y >= 0) {
      // Moves x back to the tile row that crosses image row 0. With w = h = 100, brick = 30 and
      // the area at (10, 150), that is two tiles up, so x = 10 - 60 = -50.
      x = static_cast<int>(x - static_cast<int64_t>((y + h - 1) / h) * (w - e));
      if (x < 0) x = -((-x) % w);
    }
    // ry is the area row shown on image row 0, and rx, zero or negative, is where the first copy
    // starts: y = 150 with h = 100 gives ry = 50.
    const int ry = mod(y < 0 ? -y : h - y % h, h);
    int rx = -mod(x < 0 ? -x : w - x % w, w);
    for (int Y = 0; Y < Image.height; ++Y) {
      const int bytes = ReadPacked(f, area, mod(static_cast<int64_t>(Y) + ry, h), row.data());
      if (bytes <= 0) {
        result = errno ? errno : ZEF_ERR_DAMAGED;
        break;
      }
      for (int k = 0; k <= m; ++k) std::memcpy(buffer.data() + static_cast<size_t>(k) * bytes, row.data(), bytes);
      // Each new tile row moves right by the brick shift: with e = 70, rx goes from -50 to -20.
      // Row 0 is left out because rx already fits it.
      if (e > 0 && mod(static_cast<int64_t>(ry) + Y, h) == 0 && Y != 0) rx = -mod(-rx + e, w);
      Q_Compress(MAXCOLORSCRITICAL);
      const int width = Image.width - rx;
      Place_line(area, Y, rx, width, buffer.data(), bytes * (m + 1));
      // A stop ends the tiling with result still 0, and the rows laid so far remain.
      if (Progress(2, Y)) break;
    }
  } else if (result == 0) {
    if (x >= 0) {
      // The same step back for drop, by columns: with w = 100, h = 80, drop = 20 and the area at
      // (150, 10), two columns left give y = 10 - 40 = -30.
      y = static_cast<int>(y - static_cast<int64_t>((x + w - 1) / w) * drop);
      if (y < 0) y = -((-y) % h);
    }
    const int ry = mod(y < 0 ? -y : h - y % h, h);
    const int rx = -mod(x < 0 ? -x : w - x % w, w);
    for (int Y = 0; Y < Image.height && result == 0; ++Y) {
      size_t at = 0;
      for (int k = 0; k <= m; ++k) {
        // Each column to the right sits drop rows lower, so it shows an earlier area row: from ry
        // = 30, column 2 shows row (30 + 120) mod 80 = 70 on image row 0, and its tile starts at
        // row 10.
        const int r = mod(static_cast<int64_t>(Y) + ry + static_cast<int64_t>(k) * (h - drop), h);
        const int bytes = ReadPacked(f, area, r, buffer.data() + at);
        if (bytes <= 0) {
          result = errno ? errno : ZEF_ERR_DAMAGED;
          break;
        }
        // Packed rows differ in length, so each is appended where the last one ended.
        at += static_cast<size_t>(bytes);
      }
      // The break above leaves only the column loop; this keeps a half-built row from being
      // placed.
      if (result) break;
      Q_Compress(MAXCOLORSCRITICAL);
      Place_line(area, Y, rx, Image.width - rx, buffer.data(), static_cast<int>(at));
      if (Progress(2, Y)) break;
    }
  }
  if (f) XPFClose(f);
  EndPlacing();
  U_Stop();
  Image.repeat_view = repeat_view;
  Image.state = IMG_STATE_MODIFIED;
  ZK_SetCursor(2048);
  Area_ShowBound();
  return result;
}

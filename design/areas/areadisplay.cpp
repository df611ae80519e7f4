// The area display: floating areas shown over the edited image as they would
// look once placed. The active area is held at display scale in a display
// copy and composed into a preview block drawn over the canvas window (at
// every repeat copy in repeat view); the other areas are painted into the
// view's RGB canvas; every shown area gets a dashed outline.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "design/areas/areas.h"
#include "design/areas/areas_internal.h"
#include "design/base/globals.h"
#include "design/base/shellinput.h"
#include "design/base/shellui.h"
#include "design/shell/shell_services.h"
#include "design/drawing/drawing.h"
#include "design/shell/view.h"

// The display copy: cache_w values per row with no padding, cache_h rows, still raw area values
// rather than colours. Download_area fills it, and Compute_area refuses to run if it is smaller
// than the cache sizes say.
std::vector<uint32_t> Area_buffer;
// The composed preview, with rows SCRX apart whatever the block's width. An empty XArea is the
// signal that no area can be shown: Compute_area, Display_area and Clear_area then return at once.
std::vector<uint32_t> XArea;
// Position and size of the composed block in display pixels, counted after reduction but before
// magnification. A width of 0 means there is nothing to draw.
int New_display_x = 0, New_display_y = 0, New_display_w = 0, New_display_h = 0;
// The block as last drawn, which Move_area uses to work out what has to be erased.
int Old_display_x = 0, Old_display_y = 0, Old_display_w = 0, Old_display_h = 0;
int Area_div = 1, Area_mult = 1;

namespace {

// Both factors fall back to 1 because they are used as divisors throughout.
int R() { return Gl.reduction > 0 ? Gl.reduction : 1; }
int M() { return Gl.magnification > 0 ? Gl.magnification : 1; }

}  // namespace

// Takes one snapshot of the zoom and the limits derived from it. The origin may be negative, which
// means the image starts inside the window; vx0 and vy0 are then the first display column and row
// that hold image. With an origin of -60 and a reduction of 2, vx0 is 30.
AreaView AreaViewNow() {
  AreaView v{};
  v.r = R();
  v.m = M();
  v.ox = Gl.origin_x;
  v.oy = Gl.origin_y;
  const int64_t ex = static_cast<int64_t>(Gl.extent_width) - v.ox;
  const int64_t ey = static_cast<int64_t>(Gl.extent_height) - v.oy;
  v.vx0 = std::max(0, -v.ox) / v.r;
  v.vy0 = std::max(0, -v.oy) / v.r;
  // visW and visH ignore magnification, while visW1 and visH1 below also stop where the magnified
  // pixels leave the window: with SCRX 1000 and magnification 4, visW1 is at most 250.
  v.visW = static_cast<int>(std::min<int64_t>(ex, static_cast<int64_t>(SCRX) * v.r) / v.r);
  v.visH = static_cast<int>(std::min<int64_t>(ey, static_cast<int64_t>(SCRY) * v.r) / v.r);
  v.visW1 = std::min(v.visW, SCRX / v.m);
  v.visH1 = std::min(v.visH, SCRY / v.m);
  // imgW and imgH are the same extent in image pixels, for tests made before reduction.
  v.imgW = static_cast<int>(std::min<int64_t>(ex, static_cast<int64_t>(SCRX) * v.r / v.m));
  v.imgH = static_cast<int>(std::min<int64_t>(ey, static_cast<int64_t>(SCRY) * v.r / v.m));
  return v;
}

// Calls f with the offset of each repeat copy until f returns false. Set 0 gives offsets to add to
// an image position and runs over the repeat area; set 1 gives offsets relative to a copy already
// placed on screen, so it starts further back and ends at the visible image size.
void AreaRepeatCopies(int set, const AreaView& v, const std::function<bool(int dx, int dy)>& f) {
  const int W = Image.width, H = Image.height;
  if (W <= 0 || H <= 0) return;
  const int brick = Image.brick_shift, drop = Image.drop_shift;
  const int k = set == 0 ? 1 : 3;
  // Starting k cells and k shifts back keeps the unshifted copy in the grid. With W 100, brick 30,
  // no drop and set 0, x0 is -130; the second column is at -30, and the second row's shift of 30
  // brings it to 0.
  const int64_t x0 = -static_cast<int64_t>(k) * (W + brick), y0 = -static_cast<int64_t>(k) * (H + drop);
  const int64_t x1 = set == 0 ? Image.repeat_width : v.imgW;
  const int64_t y1 = set == 0 ? Image.repeat_height : v.imgH;
  int i = 0;
  for (int64_t tx = x0; tx < x1; tx += W, ++i) {
    int j = 0;
    for (int64_t ty = y0; ty < y1; ty += H, ++j) {
      // Each row moves by brick more than the one above, wrapped at the cell width: with W 100 and
      // brick 30, row 4 moves by 120 % 100 = 20.
      const int64_t dx = tx + (static_cast<int64_t>(j) * brick) % W;
      const int64_t dy = ty + (static_cast<int64_t>(i) * drop) % H;
      if (!f(static_cast<int>(dx), static_cast<int>(dy))) return;
    }
  }
}

// Picks every step-th pixel of a packed row, starting at column x0, and returns how many it wrote.
// This can be fewer than n when the row ends early, so the caller has to deal with the rest of
// out.
int ScaleLine_area(const ImageRec* area, int x0, int n, int step, const uint8_t* row, int bytes, uint32_t* out) {
  const int w = area->width;
  const uint32_t st = ZEF_StorageOf(area->rle_bits, area->mask_mode ? 1 : 0);
  step = std::max(step, 1);
  int k = 0;
  if (st == ZEF_STORE_RAW24 || st == ZEF_STORE_RAW16) {
    const int unit = st == ZEF_STORE_RAW24 ? 3 : 2;
    for (; k < n; ++k) {
      const int64_t x = x0 + static_cast<int64_t>(k) * step;
      // The whole pixel must lie within the bytes read: column 10 of a 3-byte row needs 33 bytes.
      if (x < 0 || x >= w || (x + 1) * unit > bytes) break;
      out[k] = unit == 3 ? ZEF_Load24(row + 3 * x) : ZEF_Load16(row + 2 * x);
    }
  } else {
    const int b = area->rle_bits;
    const uint32_t value_mask = (1u << b) - 1;
    int64_t p = 0, x = x0;
    ZEF_WalkRuns(row, bytes, b, value_mask, w, [&](uint32_t value, int run) {
      // p is the column just after the current run and x the next column wanted. With runs of 5
      // and 3 pixels, x0 1 and step 3, the first run supplies columns 1 and 4 and the second
      // supplies column 7.
      p += run;
      while (k < n && p > x) {
        out[k++] = value;
        x += step;
      }
    });
  }
  return k;
}

// Returns 1 and the screen position of the area if any part of it is in view, otherwise 0 with sx
// and sy untouched. In repeat view the first copy that meets the view is taken, not the one
// showing the largest part.
int find_area(const ImageRec* area, int* sx, int* sy) {
  const AreaView v = AreaViewNow();
  auto meets = [&](int64_t x, int64_t y) {
    return x < static_cast<int64_t>(v.ox) + v.imgW && y < static_cast<int64_t>(v.oy) + v.imgH &&
           x + area->width > v.ox && y + area->height > v.oy;
  };
  int found = 0;
  auto take = [&](int x, int y) {
    *sx = x;
    *sy = y;
    GetDisplayXY(sx, sy);
    found = 1;
  };
  if (!Image.repeat_view) {
    if (meets(area->area.pos_x, area->area.pos_y)) take(area->area.pos_x, area->area.pos_y);
    return found;
  }
  AreaRepeatCopies(0, v, [&](int dx, int dy) {
    const int64_t x = static_cast<int64_t>(dx) + area->area.pos_x, y = static_cast<int64_t>(dy) + area->area.pos_y;
    if (!meets(x, y)) return true;
    take(static_cast<int>(x), static_cast<int>(y));
    return false;
  });
  return found;
}

// Fetches the active area from its file at the current reduction. Returns 0 when the copy is ready
// and -1 otherwise. XArea is emptied first, so after any failure the drawing functions find
// nothing to show.
int Download_area() {
  XArea.clear();
  XArea.shrink_to_fit();
  if (Active_area < 0 || Active_area >= Next_area) return -1;
  ImageRec* a = &A[Active_area];
  int sx = 0, sy = 0;
  if (!find_area(a, &sx, &sy)) return -1;
  XpfFile* f = XPFOpen(a->path, "r");
  if (!f) return -1;
  XPFStripMask(f, 0);
  const AreaView v = AreaViewNow();
  const int r = v.r, m = v.m;
  const int64_t dw = a->width / r, dh = a->height / r;
  // A reduced area with more pixels than the window is fetched only from the window's edge
  // onwards. cache_x and cache_y are in image pixels but cache_w and cache_h in display pixels: sx
  // -400 at reduction 2 gives cache_x 800.
  if (dw * dh > static_cast<int64_t>(SCRX) * SCRY) {
    a->area.cache_y = sy < 0 ? static_cast<int>((-static_cast<int64_t>(sy) * r) / m) : 0;
    a->area.cache_x = sx < 0 ? static_cast<int>((-static_cast<int64_t>(sx) * r) / m) : 0;
    a->area.cache_w = std::min((a->width - a->area.cache_x) / r, sx >= 0 ? SCRX - sx : SCRX);
    a->area.cache_h = std::min((a->height - a->area.cache_y) / r, sy >= 0 ? SCRY - sy : SCRY);
  } else {
    a->area.cache_x = a->area.cache_y = 0;
    a->area.cache_w = static_cast<int>(dw);
    a->area.cache_h = static_cast<int>(dh);
  }
  // An area narrower than the reduction divides down to 0, for example 3 / 4, but still gets one
  // sample.
  a->area.cache_w = std::max(a->area.cache_w, 1);
  a->area.cache_h = std::max(a->area.cache_h, 1);
  const size_t cw = static_cast<size_t>(a->area.cache_w), ch = static_cast<size_t>(a->area.cache_h);
  // If either buffer cannot be allocated, both are left empty and the file is closed before giving
  // up.
  try {
    XArea.assign(static_cast<size_t>(SCRX) * static_cast<size_t>(SCRY), 0);
    Area_buffer.assign(cw * ch, 0);
  } catch (...) {
    XArea.clear();
    Area_buffer.clear();
    XPFClose(f);
    return -1;
  }
  // A row that cannot be read or ends early shows the image through: values
  // carrying the mask bit are transparent.
  const uint32_t masked = 1u << (a->rle_bits - 1);
  // Three bytes per pixel is the widest raw form that ScaleLine_area reads.
  std::vector<uint8_t> row(static_cast<size_t>(a->width) * 3 + 16);
  // While this is 0, Area_refresh does nothing and Area_update skips its drawing, so neither uses
  // a half-filled copy.
  Display_mode = 0;
  for (size_t j = 0; j < ch; ++j) {
    uint32_t* out = Area_buffer.data() + j * cw;
    const int y = a->area.cache_y + r * static_cast<int>(j);
    // Row j of the copy is every r-th area row from cache_y. A row past the area's end counts as
    // unreadable and is filled with the masked value below.
    const int bytes = y < a->height ? XPFReadPackedLine(f, y, row.data()) : -1;
    const int got = bytes > 0 ? ScaleLine_area(a, a->area.cache_x, static_cast<int>(cw), r, row.data(), bytes, out) : 0;
    std::fill(out + got, out + cw, masked);
  }
  Display_mode = 1;
  XPFClose(f);
  return 0;
}

namespace {

// The colour shown for area value s over image value g under the masks.
inline bool Shows(const ImageRec* a, uint32_t s, uint32_t g) {
  // Returns whether s is drawn, not a colour. The range test has to come before the table look-up
  // because s is the index; a protected image value g keeps its place whatever s is.
  const uint32_t values = 1u << a->rle_bits;
  if (s >= values || a->area.transparent[s]) return false;
  return !PL_Protected(g);
}

// The drag's colours: the display copy's colours as shown (shown[k] 0 where
// the image shows through), whether each copy row shows whole, and the copy
// and area they were mixed from.
struct DragColours {
  // Indexed like Area_buffer, j * cache_w + i, so one offset serves both.
  std::vector<uint32_t> colour;
  std::vector<uint8_t> shown;
  std::vector<uint8_t> whole_row;
  // Only compared with Area_buffer's current address, never read through.
  const uint32_t* from = nullptr;
  size_t size = 0;
  int area = -1;
  int place_op = -1;
  bool protection = false;  // some image colour is protected
};
DragColours Drag;

// The mixed colours are valid only for the buffer, area and place_op they were made from. If one
// of these differs, Compute_area goes back to mixing pixel by pixel.
bool DragColoursFit(const ImageRec* a) {
  return !Drag.colour.empty() && Drag.area == Active_area && Drag.from == Area_buffer.data() &&
         Drag.size == Area_buffer.size() && Drag.place_op == a->area.place_op;
}

}  // namespace

// A start of 0 just drops the mixed colours. Otherwise they are rebuilt from the current display
// copy, so Download_area must have run. Each early return leaves the table empty, which is valid:
// Compute_area then takes its slower path.
void AreaDragColours(int start) {
  Drag = DragColours{};
  if (!start || Active_area < 0 || Active_area >= Next_area) return;
  const ImageRec* a = &A[Active_area];
  const int cw = a->area.cache_w, ch = a->area.cache_h;
  if (cw < 1 || ch < 1 || Area_buffer.size() < static_cast<size_t>(cw) * ch) return;
  // The test below reads mix_rgb_op, so the mixer has to be set up for this area first.
  mix_init(a);
  // Only a mixer that takes its colour from the area alone, under masks
  // that are the same everywhere.
  if ((mix_rgb_op != d_mix_rgb && mix_rgb_op != b_mix_rgb) || a->area.spray != 255 || a->area.softness != 0) return;
  const size_t n = static_cast<size_t>(cw) * ch;
  try {
    Drag.colour.resize(n);
    Drag.shown.resize(n);
    Drag.whole_row.resize(static_cast<size_t>(ch));
  } catch (...) {
    Drag = DragColours{};
    return;
  }
  const uint32_t values = 1u << a->rle_bits;
  const int density = a->area.density;
  for (int j = 0; j < ch; ++j) {
    uint8_t whole = 1;
    for (int i = 0; i < cw; ++i) {
      const size_t k = static_cast<size_t>(j) * cw + i;
      const uint32_t s = Area_buffer[k];
      // The same test as in Shows but without the protection check, which depends on the image
      // below and so on where the area is dragged.
      const bool shows = density != 0 && s < values && !a->area.transparent[s];
      Drag.shown[k] = shows;
      // The image colour is passed as 0 because the mixers accepted above do not depend on it.
      Drag.colour[k] = shows ? mix_rgb_op(a, 0, s, density) : 0;
      // One see-through pixel anywhere in the copy's row, even one later clipped away, clears the
      // flag for the whole row.
      whole &= static_cast<uint8_t>(shows);
    }
    Drag.whole_row[static_cast<size_t>(j)] = whole;
  }
  // Protection does not change during a drag: a table without a protected
  // colour needs no look-up per pixel.
  if (const uint8_t* table = Image.extra ? Image.extra->protection : nullptr) {
    // With no table, or no entry equal to 1 in this range, protection stays false and Compute_area
    // leaves out its PL_Protected calls.
    const uint32_t entries = 2 * (RLE_size->mask_bit + imagestore::kColorSpare);
    Drag.protection = std::find(table, table + entries, uint8_t{1}) != table + entries;
  }
  Drag.from = Area_buffer.data();
  Drag.size = Area_buffer.size();
  Drag.area = Active_area;
  Drag.place_op = a->area.place_op;
}

// Composes the area, placed at image position (x, y), into XArea and sets the New_display
// rectangle; nothing reaches the window until Display_area. Returns 0 when nothing is visible or
// ready. In that case only the width is cleared, and the other New_display values stay as they
// were, which Move_area relies on.
int Compute_area(int x, int y) {
  New_display_w = 0;
  if (XArea.empty() || !BackGround || !Canvas[0] || Active_area < 0 || Active_area >= Next_area) return 0;
  const ImageRec* a = &A[Active_area];
  // The display copy must be the one fetched for these sizes.
  if (a->area.cache_w < 1 || a->area.cache_h < 1 ||
      Area_buffer.size() < static_cast<size_t>(a->area.cache_w) * static_cast<size_t>(a->area.cache_h))
    return 0;
  const AreaView v = AreaViewNow();
  const int r = v.r, m = v.m;
  // The display copy may begin inside the area, so its own offset is added to the position.
  int64_t X = static_cast<int64_t>(x) + a->area.cache_x, Y = static_cast<int64_t>(y) + a->area.cache_y;
  int cw = a->area.cache_w, ch = a->area.cache_h;
  // One block serves all repeat copies, so it is composed for the copy with the largest visible
  // part. Using a copy cut off at the window's edge would leave that cut in the others too. On a
  // tie the first copy found is kept.
  if (Image.repeat_view && Image.width > 0 && Image.height > 0) {
    int x0, y0, x1, y1;
    GetOnScreenRepeat(&x0, &y0, &x1, &y1);
    int64_t best = 0, bx = 0, by = 0;
    int i = 0;
    for (int64_t tx = x0; tx < x1; tx += Image.width, ++i) {
      int j = 0;
      for (int64_t ty = y0; ty < y1; ty += Image.height, ++j) {
        const int64_t cx = tx + (static_cast<int64_t>(j) * Image.brick_shift) % Image.width + X;
        const int64_t cy = ty + (static_cast<int64_t>(i) * Image.drop_shift) % Image.height + Y;
        const int64_t dx = (cx - v.ox) / r, dy = (cy - v.oy) / r;
        const int64_t w = std::min<int64_t>(dx + cw, v.visW - 1) - std::max<int64_t>(dx, v.vx0);
        const int64_t h = std::min<int64_t>(dy + ch, v.visH - 1) - std::max<int64_t>(dy, v.vy0);
        if (w > 0 && h > 0 && w * h > best) best = w * h, bx = cx, by = cy;
      }
    }
    if (best == 0) return 0;
    X = bx;
    Y = by;
  }
  int64_t sx = (X - v.ox) / r, sy = (Y - v.oy) / r;
  if (!(sx < v.visW && sy < v.visH && sx + cw >= v.vx0 && sy + ch >= v.vy0)) return 0;
  int skipRows = 0, skipCols = 0;
  // Parts before the image's visible start are skipped in the copy as well: sy -5 with vy0 0 and
  // 40 rows gives skipRows 5, 35 rows and sy 0. The bottom and right limits are checked after this
  // because they use the adjusted values.
  if (sy < v.vy0) skipRows = static_cast<int>(v.vy0 - sy), ch -= skipRows, sy = v.vy0;
  if (sy + ch >= v.visH) ch = static_cast<int>(v.visH - sy);
  if (sx < v.vx0) skipCols = static_cast<int>(v.vx0 - sx), cw -= skipCols, sx = v.vx0;
  if (sx + cw >= v.visW) cw = static_cast<int>(v.visW - sx);
  // Only whole magnified pixels are kept. With SCRX 1000, magnification 3, sx 330 and 10 columns,
  // the end would be 1020, so the width becomes (1000 - 990) / 3 = 3.
  if ((sx + cw) * m >= SCRX) {
    cw = static_cast<int>((SCRX - sx * m) / m);
    if (cw < 1) return 0;
  }
  if ((sy + ch) * m >= SCRY) {
    ch = static_cast<int>((SCRY - sy * m) / m);
    if (ch < 1) return 0;
  }
  if (cw < 1 || ch < 1) return 0;
  New_display_x = static_cast<int>(sx);
  New_display_y = static_cast<int>(sy);
  New_display_w = cw;
  New_display_h = ch;
  if (DragColoursFit(a)) {
    // The colours mixed at the drag's start: only the protected pixels of
    // the image below keep their own.
    const bool protection = Drag.protection;
    for (int k = 0; k < ch; ++k) {
      // The stride is the full cache_w, not the clipped cw.
      const size_t from = static_cast<size_t>(k + skipRows) * a->area.cache_w + skipCols;
      const uint32_t* colour = Drag.colour.data() + from;
      const uint8_t* shown = Drag.shown.data() + from;
      const uint32_t* bg = BackGround + static_cast<size_t>(sy + k) * SCRX + sx;
      // BackGround has one value per display pixel, while the canvas is already magnified, so only
      // the canvas offsets are multiplied by m.
      const uint32_t* canvas = Canvas[0] + static_cast<size_t>((sy + k) * m) * SCRX + static_cast<size_t>(sx) * m;
      uint32_t* out = XArea.data() + static_cast<size_t>(k) * m * SCRX;
      // A row with no see-through pixel and no protection to check can be copied in one go.
      if (m == 1 && !protection && Drag.whole_row[static_cast<size_t>(k + skipRows)]) {
        std::memcpy(out, colour, sizeof(uint32_t) * static_cast<size_t>(cw));
        continue;
      }
      for (int i = 0; i < cw; ++i) {
        const bool own = shown[i] && !(protection && PL_Protected(bg[i]));
        // Pixels the area does not cover take the canvas colour, so the block is opaque and can be
        // drawn as a plain rectangle.
        std::fill_n(out + static_cast<size_t>(i) * m, m, own ? colour[i] : canvas[static_cast<size_t>(i) * m]);
      }
      // Only the first line of each magnified row is composed; the others are copies of it,
      // limited so that they stay inside XArea.
      for (int d = 1; d < m && k * m + d < SCRY - 1; ++d)
        std::memcpy(out + static_cast<size_t>(d) * SCRX, out, sizeof(uint32_t) * static_cast<size_t>(cw) * m);
    }
    return 1;
  }
  mix_init(a);
  AreaMasks masks;
  // Open, one Row call per line and Close belong together. Row returns two mask lines: sp is
  // indexed from the first visible column, dn from the copy's left edge, hence the skipCols added
  // to its index.
  masks.Open(a, cw, r, skipCols);
  const uint32_t index_mask = RLE_size->index_mask;
  for (int k = 0; k < ch; ++k) {
    const uint8_t *sp = nullptr, *dn = nullptr;
    masks.Row(a, k + skipRows, r, &sp, &dn);
    const uint32_t* src = Area_buffer.data() + static_cast<size_t>(k + skipRows) * a->area.cache_w + skipCols;
    const uint32_t* bg = BackGround + static_cast<size_t>(sy + k) * SCRX + sx;
    const uint32_t* canvas = Canvas[0] + static_cast<size_t>((sy + k) * m) * SCRX + static_cast<size_t>(sx) * m;
    uint32_t* out = XArea.data() + static_cast<size_t>(k) * m * SCRX;
    for (int i = 0; i < cw; ++i) {
      const uint32_t col = canvas[static_cast<size_t>(i) * m];
      const uint32_t s = src[i], g = bg[i];
      uint32_t shown = col;
      // A zero in either mask leaves the canvas colour; otherwise the dn value is the strength
      // given to the mixer. Protection is tested on the full image value, while the mixer gets
      // only its index bits.
      if (sp[i] && dn[i + skipCols] && Shows(a, s, g)) shown = mix_rgb_op(a, g & index_mask, s, dn[i + skipCols]);
      std::fill_n(out + static_cast<size_t>(i) * m, m, shown);
    }
    for (int d = 1; d < m && k * m + d < SCRY - 1; ++d)
      std::memcpy(out + static_cast<size_t>(d) * SCRX, out, sizeof(uint32_t) * static_cast<size_t>(cw) * m);
  }
  masks.Close();
  return 1;
}

// Copies a block with rows SCRX apart into Canvas[1], at screen position (x, y), leaving out
// whatever falls outside the image or the window. With origin -30, reduction 1 and magnification 2
// the image starts at column 60, so a block at x 50 is copied from its column 10.
void StoreAreaIntoOverlay(int x, int y, int w, int h, const uint32_t* block) {
  uint32_t* ov = Canvas[1];
  if (!ov || !block) return;
  const AreaView v = AreaViewNow();
  const int x0 = Gl.origin_x < 0 ? (-Gl.origin_x / v.r) * v.m : 0;
  const int y0 = Gl.origin_y < 0 ? (-Gl.origin_y / v.r) * v.m : 0;
  const int x1 = static_cast<int>(std::min<int64_t>(SCRX, ((static_cast<int64_t>(Gl.extent_width) - Gl.origin_x) / v.r) * v.m));
  const int y1 = static_cast<int>(std::min<int64_t>(SCRY, ((static_cast<int64_t>(Gl.extent_height) - Gl.origin_y) / v.r) * v.m));
  for (int j = std::max(0, y0 - y); j < h && y + j < y1; ++j)
    for (int i = std::max(0, x0 - x); i < w && x + i < x1; ++i)
      ov[static_cast<size_t>(y + j) * SCRX + x + i] = block[static_cast<size_t>(j) * SCRX + i];
}

namespace {

// Draws the block at screen (x, y), w x h, clipped to the image on screen.
void PutClipped(int x, int y, int w, int h) {
  int cx, cy, cw, ch;
  GetImageClipWindow(&cx, &cy, &cw, &ch);
  const int l = std::max(x, cx), t = std::max(y, cy);
  const int rgt = std::min(x + w, cx + cw), btm = std::min(y + h, cy + ch);
  if (rgt <= l || btm <= t) return;
  // The source start moves by as much as was clipped: a block at x -20 clipped at 0 is read from
  // its column 20.
  ShowBlock(XArea.data() + static_cast<size_t>(t - y) * SCRX + (l - x), l, t, rgt - l, btm - t);
}

}  // namespace

// Draws the block left by the last Compute_area. With store set, the block is also written into
// Canvas[1]; Move_area passes 0, so a drag leaves that canvas alone.
void Display_area(int store) {
  if (XArea.empty() || New_display_w < 1 || New_display_h < 1) return;
  if (store) Overlay(6);
  const AreaView v = AreaViewNow();
  const int r = v.r, m = v.m;
  Area_div = r;
  Area_mult = m;
  bool drawn = false;
  const int w = New_display_w * m, h = New_display_h * m;
  if (!Image.repeat_view) {
    if (New_display_x < v.visW1 && New_display_y < v.visH1 && New_display_x + New_display_w >= 0 &&
        New_display_y + New_display_h >= 0) {
      const int x = New_display_x * m, y = New_display_y * m;
      if (store) StoreAreaIntoOverlay(x, y, w, h, XArea.data());
      PutClipped(x, y, w, h);
      drawn = true;
    }
  } else {
    const int64_t left = std::max(0, -Gl.origin_x), top = std::max(0, -Gl.origin_y);
    AreaRepeatCopies(1, v, [&](int dx, int dy) {
      // Offsets are in image pixels, so the block's position is scaled up by r, moved, and then
      // scaled to the screen: position 10 at reduction 2 with dx 300 gives 320, which is screen
      // column 160 at magnification 1.
      const int64_t px = static_cast<int64_t>(New_display_x) * r + dx, py = static_cast<int64_t>(New_display_y) * r + dy;
      if (px + static_cast<int64_t>(New_display_w) * r >= left && py + static_cast<int64_t>(New_display_h) * r >= top &&
          px < v.imgW && py < v.imgH) {
        const int x = static_cast<int>(px * m / r), y = static_cast<int>(py * m / r);
        if (store) StoreAreaIntoOverlay(x, y, w, h, XArea.data());
        PutClipped(x, y, w, h);
        drawn = true;
      }
      return true;
    });
  }
  ShellView_Get()->sync();
  // If no copy was drawn, the old rectangle is kept.
  if (drawn) {
    Old_display_x = New_display_x;
    Old_display_y = New_display_y;
    Old_display_w = New_display_w;
    Old_display_h = New_display_h;
  }
}

// Restores a screen rectangle from Canvas[0], which removes the active area's preview but keeps
// the other areas painted there. The rectangle is trimmed to the window: x -10 with w 50 becomes x
// 0 with w 40.
void _Clear_area(int x, int y, int w, int h) {
  if (x + w > SCRX) w = SCRX - x;
  if (y + h > SCRY) h = SCRY - y;
  if (w < 1 || h <= 0) return;
  if (x < 0) w += x, x = 0;
  if (y < 0) h += y, y = 0;
  if (w < 1 || h <= 0 || !Canvas[0]) return;
  ShowBlock(Canvas[0] + static_cast<size_t>(y) * SCRX + x, x, y, w, h);
}

// Takes display pixels, like the New_display values, and multiplies by m itself. In repeat view
// the same rectangle is restored at each visible copy.
void Clear_area(int x, int y, int w, int h) {
  if (XArea.empty() || w < 1 || h <= 0) return;
  const AreaView v = AreaViewNow();
  const int r = v.r, m = v.m;
  if (!Image.repeat_view) {
    if (x + w < 0 || y + h < 0 || x >= v.visW1 || y >= v.visH1) return;
    _Clear_area(x * m, y * m, w * m, h * m);
    return;
  }
  AreaRepeatCopies(1, v, [&](int dx, int dy) {
    const int X = dx / r + x, Y = dy / r + y;
    if (X + w >= 0 && Y + h >= 0 && X < v.visW1 && Y < v.visH1) _Clear_area(X * m, Y * m, w * m, h * m);
    return true;
  });
}

// One drag step: compose at the new place, restore the strips of the old block that the new one
// leaves free, then draw. Restoring only the strips avoids blanking the part that both blocks
// cover.
void Move_area(int x, int y) {
  Compute_area(x, y);
  const int dx = Old_display_x - New_display_x, dy = Old_display_y - New_display_y;
  const int dw = std::abs(New_display_w - Old_display_w), dh = std::abs(New_display_h - Old_display_h);
  if (std::abs(dx) <= Old_display_w && std::abs(dy) <= Old_display_h) {
    // Moving from 110 to 100 with width 50 frees 10 columns from 150. dw covers a block that
    // shrank at an edge: if the last drawn block was 50 wide and the new width is 0, dx is 0 and
    // dw 50, so the whole old block is restored.
    if (dx >= 0) Clear_area(New_display_x + New_display_w, Old_display_y, dx + dw, Old_display_h);
    else Clear_area(Old_display_x, Old_display_y, -dx, Old_display_h);
    if (dy >= 0) Clear_area(Old_display_x, New_display_y + New_display_h, Old_display_w, dy + dh);
    else Clear_area(Old_display_x, Old_display_y, Old_display_w, -dy);
  } else {
    // After a jump larger than the block, nothing overlaps and the old block is restored whole.
    Clear_area(Old_display_x, Old_display_y, Old_display_w, Old_display_h);
  }
  // The position is stored even when the area is out of view, so it can be dragged out and back.
  if (Active_area >= 0 && Active_area < Next_area) {
    A[Active_area].area.pos_x = x;
    A[Active_area].area.pos_y = y;
  }
  Gl.current_x = x;
  Gl.current_y = y;
  Display_area(0);
}

// Paints an area at image position (x, y) straight into Canvas[0], reading its rows from the file
// instead of keeping a display copy. Returns 0 when painted or out of view, and -1 when it cannot
// be painted.
int _Compute_inactive_area(const ImageRec* a, int x, int y) {
  const AreaView v = AreaViewNow();
  const int r = v.r, m = v.m;
  if (!Canvas[0] || !BackGround || !a->area.transparent) return -1;
  int dx = x, dy = y;
  GetDisplayXY(&dx, &dy);
  // The screen position is magnified, so dividing by m brings it to the display pixels used by the
  // limits.
  dx /= m;
  dy /= m;
  const int aw = a->width / r, ah = a->height / r;
  if (dx >= v.visW1 || dy >= v.visH1 || dx + aw < v.vx0 || dy + ah < v.vy0) return 0;
  const int skipCols = std::max(0, v.vx0 - dx), skipRows = std::max(0, v.vy0 - dy);
  const int x0 = std::max(dx, v.vx0), y0 = std::max(dy, v.vy0);
  const int cols = std::min({aw - skipCols, v.visW1 - 1, v.visW1 - x0});
  const int rows = std::min({ah - skipRows, v.visH1 - 1, v.visH1 - y0});
  if (cols < 1 || rows < 1) return -1;
  XpfFile* f = XPFOpen(a->path, "r");
  if (!f) return -1;
  XPFStripMask(f, 0);
  mix_init(a);
  AreaMasks masks;
  masks.Open(a, cols, r, skipCols);
  std::vector<uint8_t> row(static_cast<size_t>(a->width) * 3 + 16);
  std::vector<uint32_t> src(static_cast<size_t>(cols));
  const uint32_t index_mask = RLE_size->index_mask;
  for (int k = 0; k < rows; ++k) {
    const uint8_t *sp = nullptr, *dn = nullptr;
    masks.Row(a, k + skipRows, r, &sp, &dn);
    const int bytes = XPFReadPackedLine(f, skipRows * r + r * k, row.data());
    const int got = bytes > 0 ? ScaleLine_area(a, skipCols * r, cols, r, row.data(), bytes, src.data()) : 0;
    const uint32_t* bg = BackGround + static_cast<size_t>(y0 + k) * SCRX + x0;
    // src is reused for each row, so beyond got it may still hold values from an earlier row and
    // must not be painted.
    for (int i = 0; i < got; ++i) {
      if (!sp[i] || !dn[i + skipCols] || !Shows(a, src[i], bg[i])) continue;
      const uint32_t c = mix_rgb_op(a, bg[i] & index_mask, src[i], dn[i + skipCols]);
      uint32_t* out = Canvas[0] + static_cast<size_t>((y0 + k) * m) * SCRX + static_cast<size_t>(x0 + i) * m;
      // Each display pixel becomes an m by m square on the canvas.
      for (int d = 0; d < m; ++d) std::fill_n(out + static_cast<size_t>(d) * SCRX, m, c);
    }
  }
  masks.Close();
  XPFClose(f);
  return 0;
}

// Iconized areas are left out. The active area is not filtered here; Area_refresh does that, since
// the active area is composed separately.
void Compute_inactive_area(int index) {
  if (index < 0 || index >= Next_area || A[index].area.iconized) return;
  const ImageRec* a = &A[index];
  if (!Image.repeat_view) {
    _Compute_inactive_area(a, a->area.pos_x, a->area.pos_y);
    return;
  }
  AreaRepeatCopies(0, AreaViewNow(), [&](int dx, int dy) {
    _Compute_inactive_area(a, dx + a->area.pos_x, dy + a->area.pos_y);
    return true;
  });
}

// Outlines area i, moved by (dx, dy) image pixels for a repeat copy.
void Area_DrawBound(int dx, int dy, int i, int active) {
  if (i < 0 || i >= Next_area) return;
  const ImageRec* a = &A[i];
  const AreaView v = AreaViewNow();
  const int r = v.r, m = v.m;
  if (Image.repeat_view) {
    const int64_t w = a->width, h = a->height;
    // In repeat view, areas covering fewer than 256 screen pixels get no outline: 30 x 30 at
    // reduction 2 is 225 and is skipped, 32 x 32 is 256 and is drawn.
    if (w * h * m * m / (static_cast<int64_t>(r) * r) < 256) return;
    const int64_t left = ((static_cast<int64_t>(dx) - v.ox + a->area.pos_x) * m) / r, right = left + (w * m) / r;
    const int64_t top = ((static_cast<int64_t>(dy) - v.oy + a->area.pos_y) * m) / r, bottom = top + (h * m) / r;
    if (left > SCRX || top > SCRY || right < 0 || bottom < 0) return;
  }
  const int n = std::max<int>(a->n_outline, 0);
  if (n < 2) return;
  // Outline points are relative to the area's corner, so its position is added to each below.
  const auto* op = reinterpret_cast<const OutlinePoint*>(a->outline);
  std::vector<VertexRec> pts(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k)
    pts[static_cast<size_t>(k)] = VertexRec{dx + a->area.pos_x + op[k].x, dy + a->area.pos_y + op[k].y, 0, 0};
  DrawSelectionPolyLine(pts.data(), n, active ? 8 : 3);
}

void Area_ShowBound() {
  if (Next_area <= 0) return;
  if (Image.repeat_view) {
    AreaRepeatCopies(0, AreaViewNow(), [&](int dx, int dy) {
      for (int i = 0; i < Next_area; ++i)
        if (!A[i].area.iconized) Area_DrawBound(dx, dy, i, i == Active_area);
      return true;
    });
  } else {
    for (int i = 0; i < Next_area; ++i)
      if (!A[i].area.iconized) Area_DrawBound(0, 0, i, i == Active_area);
  }
  Overlay(5);
}

// Outlines are not erased one by one: the whole window is redrawn, and the caller has to draw the
// active area again afterwards.
void Area_HideBound() {
  if (SCRX > 0 && SCRY > 0) RedrawBackground(0, 0, SCRX, SCRY);
}

// Acts only on type 769 and returns the type unchanged in either case.
int Area_redraw(int type) {
  if (type != 769) return type;
  RedrawBackground(0, 0, SCRX, SCRY);
  Area_ShowBound();
  return type;
}

// Shows the active area again from the existing display copy. The outlines come last so that the
// preview does not cover them; the message is updated even when nothing is drawn.
void Area_update() {
  if (Display_mode == 1 && Active_area >= 0 && Active_area < Next_area) {
    Area_HideBound();
    Compute_area(A[Active_area].area.pos_x, A[Active_area].area.pos_y);
    Display_area(1);
    Area_ShowBound();
  }
  Area_message();
}

// Rebuilds the whole area display. The other areas must be painted first because Compute_area
// takes its see-through pixels from Canvas[0]. Pass download after a change of reduction, as the
// display copy is sampled at the old one; if the fetch fails, the active area gets only its
// outline.
void Area_refresh(int download) {
  if (Display_mode != 1 || Next_area <= 0) return;
  for (int i = 0; i < Next_area; ++i)
    if (i != Active_area) Compute_inactive_area(i);
  Overlay(6);
  if (SCRX > 0 && SCRY > 0) RedrawBackground(0, 0, SCRX, SCRY);
  if (Active_area >= 0 && Active_area < Next_area) {
    if (!download || Download_area() == 0) {
      Compute_area(A[Active_area].area.pos_x, A[Active_area].area.pos_y);
      Display_area(1);
    }
  }
  Area_ShowBound();
  if (Gl.overlay_level > 1 && Canvas[1] && Canvas[2]) {
    Overlay(12);
    // Canvas[2] receives the full window, including the active area that Display_area stored in
    // Canvas[1].
    std::memcpy(Canvas[2], Canvas[1], sizeof(uint32_t) * static_cast<size_t>(SCRX) * SCRY);
  }
}

void AreaDisplay_Reset() {
  Drag = DragColours{};
  // Swapping with an empty vector gives the memory back, which clear alone would not do.
  std::vector<uint32_t>().swap(Area_buffer);
  std::vector<uint32_t>().swap(XArea);
  New_display_x = New_display_y = New_display_w = New_display_h = 0;
  Old_display_x = Old_display_y = Old_display_w = Old_display_h = 0;
  Area_div = Area_mult = 1;
}

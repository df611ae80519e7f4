// Image display pipeline: the index canvas BackGround (pixel values of the
// shown image pixels) and the RGB canvases Canvas[0..overlay level]. Full
// redraws sample the store row by row into the index canvas and map it through
// the display colour map once per pixel (a large one in bands of rows shared
// among the worker pool); spans written by the tools and the
// loader refresh only their rows; scrolling moves where the canvases begin
// (they are rings, see AllocPixels) and rebuilds the uncovered strips. What changed is handed to the view's window table.
// Owns BackGround, Canvas and the canvas callbacks.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "design/imagestore/storefile.h"
#include "design/shell/shell_internal.h"
#include "design/charts/charts.h"
#include "design/imagestore/imagestore.h"
#include "design/separations/separations.h"
#include "design/shell/shell.h"
#include "design/shell/coords.h"
#include "platform/mt.h"
#include "platform/osring.h"
#include "design/shell/view.h"
#include "design/shell/view2.h"

uint32_t* BackGround = nullptr;
uint32_t* Canvas[view::kMaxOverlayLevels] = {};
CanvasCallbackFunc CB_CanvasRedraw[view::kMaxOverlayLevels] = {};
CanvasCallbackFunc CB_CanvasRefresh[view::kMaxOverlayLevels] = {};
ShownCount SH_Shown = {};
int64_t SH_Sampled = 0;
static bool show_shared = false;
bool SH_RowsShown = true;
bool SH_CanvasRing = true;

namespace {

int M() { return std::clamp<int>(Gl.magnification, 1, view::kMaxMagnification); }
int R() { return std::clamp<int>(Gl.reduction, 1, view::kMaxReduction); }
int Level() { return std::min<int>(Gl.overlay_level, view::kMaxOverlayLevels - 1); }
size_t Pixels() { return static_cast<size_t>(SCRX) * static_cast<size_t>(SCRY); }

// Redraws of at least this many canvas pixels are shared out in bands of rows.
constexpr int64_t kBandedArea = 1 << 16;

// --- the headless window side: counts what would be shown
void HeadlessShow(const uint32_t*, int, int, int w, int h) {
  SH_Shown.pixels += static_cast<int64_t>(w) * h;
  ++SH_Shown.calls;
}
void HeadlessClearWindow() {}
void HeadlessScroll(int bar, int minimum, int maximum, int step, int page, int value) {
  if (bar < 0 || bar > 1) return;
  int* s = SH_Shown.scroll[bar];
  s[0] = minimum;
  s[1] = maximum;
  s[2] = step;
  s[3] = page;
  s[4] = value;
}
void HeadlessRuler(int) {}
void HeadlessPlace(const LayoutResult&) {}
void HeadlessSync() {}
int HeadlessGrab() { return ShellUI_Get()->wait_event(); }
void HeadlessShowWindow(XwWindow*, int) {}
void HeadlessTimer(XwWindow*, int, int) {}
int HeadlessGrabbed() { return 0; }
void HeadlessCursor(int) {}
void HeadlessFullScreen(int) {}
void HeadlessDashedLines(const int16_t*, int n, int) {
  SH_Shown.lines += n > 1 ? n - 1 : 0;
}
void HeadlessPutBlock(const uint32_t*, int, int, int w, int h) {
  SH_Shown.pixels += static_cast<int64_t>(w) * h;
  ++SH_Shown.calls;
}

// Canvases are rings (platform/osring.h), so that SCRX x SCRY words read
// straight from any word of the first copy on wrap around into the block's
// start. A scroll then
// moves where a canvas begins instead of moving its words: every reader sees
// the moved canvas through the same pointer arithmetic as before. Where the
// system cannot map one (or SH_CanvasRing is off) a canvas is plain memory
// and a scroll moves its words.
struct Ring {
  uint8_t* map;  // 2 * bytes of address space, both halves the same pages
  size_t bytes;  // whole pages, at least the canvas
};
Ring rings[view::kMaxOverlayLevels + 2] = {};

Ring* RingOf(const uint32_t* pixels) {
  const auto* p = reinterpret_cast<const uint8_t*>(pixels);
  for (Ring& g : rings)
    if (g.map && p >= g.map && p < g.map + g.bytes) return &g;
  return nullptr;
}

uint32_t* AllocRing(size_t words) {
  Ring* free_slot = nullptr;
  for (Ring& g : rings)
    if (!g.map) free_slot = &g;
  if (!free_slot) return nullptr;
  size_t bytes = 0;
  uint8_t* map = OS_RingMap(words * sizeof(uint32_t), &bytes);
  if (!map) return nullptr;
  *free_slot = {map, bytes};
  return reinterpret_cast<uint32_t*>(map);
}

uint32_t* AllocPixels(int w, int h) {
  const size_t words = static_cast<size_t>(w) * static_cast<size_t>(h);
  if (SH_CanvasRing)
    if (uint32_t* ring = AllocRing(words)) return ring;
  void* block = nullptr;
  if (posix_memalign(&block, 64, words * sizeof(uint32_t)) != 0) return nullptr;
  return static_cast<uint32_t*>(block);
}
void FreePixels(uint32_t* pixels) {
  if (!pixels) return;
  if (Ring* g = RingOf(pixels)) {
    OS_RingFree(g->map, g->bytes);
    *g = {};
    return;
  }
  std::free(pixels);
}

const ShellViewOps kHeadlessView = {HeadlessShow,  HeadlessClearWindow, HeadlessScroll,
                                    HeadlessRuler, HeadlessPlace,       HeadlessSync,
                                    HeadlessGrab,  HeadlessShowWindow,  HeadlessTimer,
                                    HeadlessGrabbed, HeadlessCursor,     HeadlessFullScreen,
                                    HeadlessDashedLines, nullptr,        nullptr,
                                    nullptr,       HeadlessPutBlock,    nullptr};
const ShellViewOps* view_ops = &kHeadlessView;

// The colour map a value is looked up in, with its number of entries.
struct MapRef {
  const uint32_t* map;
  uint32_t entries;
};

MapRef MainMap() {
  const RleSizeClass* c = RLE_size;
  if (!Image.display_map || !c) return {nullptr, 0};
  return {Image.display_map, 2 * (c->capacity + 10)};
}

inline uint32_t Colour(const MapRef& m, uint32_t v) {
  return v < m.entries ? m.map[v] : view::kGrey;
}

// Writes n index values as colours into an RGB row at dst, m pixels each.
void MapRow(const MapRef& map, const uint32_t* src, int n, uint32_t mask, int m, uint32_t* dst) {
  if (!map.map) {
    std::fill_n(dst, static_cast<size_t>(n) * m, view::kGrey);
    return;
  }
  if (m == 1) {
    const uint32_t* mp = map.map;
    const uint32_t entries = map.entries;
    for (int i = 0; i < n; ++i) {
      const uint32_t v = src[i] & mask;
      dst[i] = v < entries ? mp[v] : view::kGrey;
    }
    return;
  }
  for (int i = 0; i < n; ++i) {
    const uint32_t c = Colour(map, src[i] & mask);
    std::fill_n(dst + static_cast<size_t>(i) * m, m, c);
  }
}

// Copies the first row of an m-row block (n pixels) into the m - 1 rows below.
void CopyDown(uint32_t* row, int n, int m) {
  for (int k = 1; k < m; ++k)
    std::memcpy(row + static_cast<size_t>(k) * SCRX, row, sizeof(uint32_t) * static_cast<size_t>(n));
}

// Maps n index-canvas entries at reduced (col, row) into canvas level dst.
void MapBlock(uint32_t* canvas, int row, int col, int n, uint32_t mask) {
  const int m = M();
  if (!canvas || n <= 0) return;
  const uint32_t* src = BackGround + static_cast<size_t>(row) * SCRX + col;
  uint32_t* dst = canvas + static_cast<size_t>(row) * m * SCRX + static_cast<size_t>(col) * m;
  MapRow(MainMap(), src, n, mask, m, dst);
  CopyDown(dst, n * m, m);
}

void Show(const uint32_t* pixels, int x, int y, int w, int h) {
  if (!pixels) return;
  x = std::max(0, x);
  y = std::max(0, y);
  w = std::min(w, SCRX - x);
  h = std::min(h, SCRY - y);
  if (w < 1 || h < 1) return;
  view_ops->show(pixels, x, y, w, h);
}

// The visible limits of the image in reduced pixels (WriteBackground).
struct Visible {
  int col_min, col_max, row_min, row_max;
};
Visible VisibleReduced() {
  const int m = M(), r = R();
  Visible v;
  v.col_max = std::min<int64_t>(SCRX / m, (static_cast<int64_t>(Gl.extent_width) - Gl.origin_x) / r);
  v.row_max = std::min<int64_t>(SCRY / m, (static_cast<int64_t>(Gl.extent_height) - Gl.origin_y) / r);
  v.col_min = std::max(0, -Gl.origin_x / r);
  v.row_min = std::max(0, -Gl.origin_y / r);
  return v;
}

// Refresh of one span (x0..x1 of row y) into the canvases: with the buffer
// path (_GetLine, show = 1) or straight into the index canvas (UpdateCanvas).
void SpanRefresh(int y, int x0, int x1, int show) {
  if (!BackGround || !Canvas[0] || Image.width <= 0 || Image.height <= 0) return;
  const int m = M(), r = R();
  const int64_t ox = Gl.origin_x, oy = Gl.origin_y;
  // The visible image range, upper bounds exclusive.
  const int64_t vx0 = std::max<int64_t>(0, ox);
  const int64_t vx1 = ox + std::min<int64_t>(Gl.extent_width - ox, static_cast<int64_t>(SCRX) * r / m);
  const int64_t vy0 = std::max<int64_t>(0, oy);
  const int64_t vy1 = oy + std::min<int64_t>(Gl.extent_height - oy, static_cast<int64_t>(SCRY) * r / m);
  std::vector<uint32_t> buffer;
  auto put = [&](int64_t yy, int64_t xs, int64_t xe) {
    // Columns xs..xe of plane row yy, where they are on the view.
    if (yy < vy0 || yy >= vy1 || (yy - oy) % r != 0) return;
    xs = std::max(xs, vx0);
    xe = std::min(xe, vx1 - 1);
    if (xe < xs) return;
    if ((xs - ox) % r != 0) xs += r - (xs - ox) % r;  // the first column the view samples
    if (xe < xs) return;
    const int count = static_cast<int>((xe - xs) / r + 1);
    const int row = static_cast<int>((yy - oy) / r);
    const int col = static_cast<int>((xs - ox) / r);
    int fx = static_cast<int>(xs), fy = static_cast<int>(yy);
    if (Image.repeat_view) GetRepeatXY(&fx, &fy);
    if (show) {
      buffer.resize(static_cast<size_t>(count));
      ScaleLineRepeat(fy, fx, count, r, buffer.data());
      SH_Sampled += count;
      WriteBackground(row, col, count, buffer.data());
    } else {
      const int n = std::min(count, SCRX / m - col);
      if (n <= 0) return;
      ScaleLineRepeat(fy, fx, n, r, BackGround + static_cast<size_t>(row) * SCRX + col);
      SH_Sampled += n;
      WriteCanvas(row, col, n);
    }
  };
  if (Image.repeat_view != 2) {
    put(y, x0, x1);
    return;
  }
  // Every copy of the span on screen: the tile origins of the widened view.
  int tx0, ty0, tx1, ty1;
  GetOnScreenRepeat(&tx0, &ty0, &tx1, &ty1);
  const int64_t W = Image.width, H = Image.height;
  const int64_t d = Image.drop_shift, b = Image.drop_shift ? 0 : Image.brick_shift;
  int fx = x0, fy = y;
  GetRepeatXY(&fx, &fy);
  int j = 0;
  for (int64_t ty = ty0; ty < ty1; ty += H, ++j) {
    int i = 0;
    for (int64_t tx = tx0; tx < tx1; tx += W, ++i) {
      // The copy of (fx, fy) in the tile at (tx, ty) of the plane.
      const int64_t yy = ty + (static_cast<int64_t>(i) * d) % H + fy;
      const int64_t xx = tx + (static_cast<int64_t>(j) * b) % W + fx;
      put(yy, xx, xx + (x1 - x0));
    }
  }
}

}  // namespace

const ShellViewOps* ShellView_Set(const ShellViewOps* ops) {
  SH_InstallHooks();
  const ShellViewOps* previous = view_ops;
  view_ops = ops ? ops : &kHeadlessView;
  return previous;
}
const ShellViewOps* ShellView_Headless() { return &kHeadlessView; }
const ShellViewOps* ShellView_Get() { return view_ops; }
bool SH_ShowShared() { return show_shared; }
void SH_ResetShown() {
  SH_Shown = {};
  SH_Sampled = 0;
}

uint32_t* SH_AllocCanvasLevel() { return SCRX > 0 && SCRY > 0 ? AllocPixels(SCRX, SCRY) : nullptr; }
void SH_FreeCanvasLevel(uint32_t* pixels) { FreePixels(pixels); }

int SH_AllocCanvases(int scrx, int scry) {
  SH_InstallHooks();
  const int levels = Level();
  FreePixels(BackGround);
  BackGround = nullptr;
  for (int l = 0; l < view::kMaxOverlayLevels; ++l) {
    FreePixels(Canvas[l]);
    Canvas[l] = nullptr;
  }
  SCRX = SCRY = 0;
  if (scrx < 1 || scry < 1) return -1;
  const size_t n = static_cast<size_t>(scrx) * static_cast<size_t>(scry);
  BackGround = AllocPixels(scrx, scry);
  bool ok = BackGround != nullptr;
  if (ok && !RingOf(BackGround)) std::memset(BackGround, 0, n * sizeof(uint32_t));  // a new ring is zero
  for (int l = 0; ok && l <= levels; ++l) {
    Canvas[l] = AllocPixels(scrx, scry);
    ok = Canvas[l] != nullptr;
    if (ok) std::fill_n(Canvas[l], n, view::kGrey);
  }
  if (!ok) {
    SH_AllocCanvases(0, 0);
    return -1;
  }
  SCRX = scrx;
  SCRY = scry;
  return 0;
}

namespace {
// True when a whole redraw draws over the canvas after its rows are made
// (the grid, the repeat frame, the pivot mark: ShowGrid, ShowDisplayOptions).
bool DrawsOverCanvas() {
  return GRID_Shown() || (Gl.repeat_frame_on && Image.repeat_view == 2) ||
         (Gl.pivot_mark_on && (Image.pivot_x != 0 || Image.pivot_y != 0));
}
}  // namespace

bool VIEW_SpanInView(ViewSpan* span) {
  ViewSpan& s = *span;
  s.m = M();
  s.r = R();
  s.ta = std::max<int>(1, Gl.tiles_across);
  s.td = std::max<int>(1, Gl.tiles_down);
  s.tw = (SCRX / s.ta) / s.m;
  s.th = (SCRY / s.td) / s.m;
  Gl.origin_x -= Gl.origin_x % s.r;
  Gl.origin_y -= Gl.origin_y % s.r;
  s.col0 = -Gl.origin_x / s.r;
  s.row0 = -Gl.origin_y / s.r;
  s.skip_x = s.skip_y = 0;
  if (s.col0 < 0) {
    s.skip_x = -s.col0;
    s.col0 = 0;
  }
  if (s.row0 < 0) {
    s.skip_y = -s.row0;
    s.row0 = 0;
  }
  s.n = Gl.extent_width / s.r - s.skip_x;
  if (s.col0 + s.n >= s.tw) s.n = s.tw - s.col0;
  s.rows = Gl.extent_height / s.r - s.skip_y;
  if (s.row0 + s.rows >= s.th) s.rows = s.th - s.row0;
  return s.n > 0 && s.rows > 0;
}

int SH_DisplayImage(int flags) {
  if (Gl.film_display) return ScreenBackground(flags);
  if (!BackGround || !Canvas[0]) return 0;
  ViewSpan span;
  if (!VIEW_SpanInView(&span)) return 0;
  const int m = span.m, r = span.r, col0 = span.col0, row0 = span.row0;
  const int skip_x = span.skip_x, skip_y = span.skip_y, n = span.n, rows = span.rows;
  const int ta = span.ta, td = span.td, tw = span.tw, th = span.th;
  StatusBar(5);
  UpdateScrollBars();
  Rulers(5);
  if (flags & 1) ClearCanvas(1);
  if (Loaded_lines) {
    for (uint32_t y = 0; y + 2 <= Loaded_lines; ++y) DisplayLine(static_cast<int>(y), nullptr);
    return 0;
  }
  const bool colorways = GetFunction() == 90;
  const int tiles = ta * td;
  const MapRef main_map = MainMap();
  // A large redraw is shared out in bands of rows among the worker pool.
  const int64_t area = static_cast<int64_t>(rows) * m * n * m * tiles;
  // One view drawn in bands with nothing drawn over it afterwards: each
  // canvas row goes to the window as soon as it is made, by the thread that
  // made it, not in a second pass over the canvas. The index canvas and the
  // canvas are written through the cache at every size: the window's copy
  // reads the row back from there, and the stores overlap the walk.
  const bool by_rows = SH_RowsShown && area >= kBandedArea && !colorways && tiles == 1 &&
                       Level() == 0 && !DrawsOverCanvas() && view_ops->begin_rows && view_ops->show_row &&
                       view_ops->end_rows && view_ops->begin_rows(SCRX, SCRY);
  auto show_rows = [&](int v) {
    const int first = (row0 + v) * m;
    for (int k = 0; k < m; ++k) view_ops->show_row(first + k, Canvas[0] + static_cast<size_t>(first + k) * SCRX);
  };
  // Rows v0 .. v1 - 1 of the redraw; each writes its own rows of the index
  // canvas and of the canvas, and only reads the store and the maps.
  auto draw_rows = [&](int v0, int v1) {
    for (int v = v0; v < v1; ++v) {
      const int y = (skip_y + v) * r;
      uint32_t* index = BackGround + static_cast<size_t>(row0 + v) * SCRX + col0;
      if (!(flags & 8) && !colorways && tiles == 1) {
        // One view: the runs go straight into the canvas as colours.
        uint32_t* row = Canvas[0] + (static_cast<size_t>(row0 + v) * SCRX + col0) * m;
        ScaleLineRepeatColours(y, skip_x * r, n, r, index, main_map.map, main_map.entries, 0xFFFFFFu, m, row);
        CopyDown(row, n * m, m);
        if (by_rows) show_rows(v);
        continue;
      }
      if (!(flags & 8)) ScaleLineRepeat(y, skip_x * r, n, r, index);
      MapRef map = main_map;
      uint32_t mask = 0xFFFFFFu;
      uint32_t* base = Canvas[0] + (static_cast<size_t>(row0 + v) * SCRX + col0) * m;
      for (int ty = 0; ty < td; ++ty) {
        for (int tx = 0; tx < ta; ++tx) {
          const int k = ty * ta + tx;
          if (colorways) {
            if ((flags & 8) && tiles > 1 && CW_Active != k && CW_Active != -1) continue;
            const uint32_t* tm = k < imagestore::kTileMaps ? Image.tile_maps[k] : nullptr;
            map = {tm, tm && RLE_size ? 2 * (RLE_size->capacity + 10) : 0};
            mask = RLE_size ? RLE_size->index_mask : 0xFFFFFFu;
          }
          uint32_t* block = base + (static_cast<size_t>(ty) * th * SCRX + static_cast<size_t>(tx) * tw) * m;
          MapRow(map, index, n, mask, m, block);
          CopyDown(block, n * m, m);
        }
      }
      if (by_rows) show_rows(v);
    }
    OS_StreamFence();  // the window's rows may have gone past the cache
  };
  const int grain = area < kBandedArea ? rows : std::max(1, rows / (4 * view::kDisplayWorkers));
  const int threads =
      MT_ForRange(rows, grain, view::kDisplayWorkers,
                  [](void* ctx, int lo, int hi) { (*static_cast<decltype(draw_rows)*>(ctx))(lo, hi); }, &draw_rows);
  if (!(flags & 8)) SH_Sampled += static_cast<int64_t>(n) * rows;
  if (by_rows) {
    // The canvas rows above and below the redrawn ones, as they are.
    view_ops->end_rows();
    const int top = row0 * m, bottom = (row0 + rows) * m;
    Show(Canvas[0], 0, 0, SCRX, top);
    Show(Canvas[0], 0, bottom, SCRX, SCRY - bottom);
    if (flags & 2) Orient(6);
    return 0;
  }
  ShowGrid(0, 0, SCRX, SCRY);
  for (int l = 1; l <= Level(); ++l)
    if (Canvas[l]) std::memcpy(Canvas[l], Canvas[0], Pixels() * sizeof(uint32_t));
  show_shared = threads > 1;
  ShowDisplayOptions();
  show_shared = false;
  if (flags & 2) Orient(6);
  return 0;
}

void SH_DisplayLine(int y, const uint32_t* values) {
  if (!BackGround || !Canvas[0] || y < 0) return;
  const int r = R();
  if (y % r != 0) return;
  const int n = Image.width / r;
  if (n <= 0) return;
  const int64_t row = (static_cast<int64_t>(y) - Gl.origin_y) / r;
  if (row >= SCRY || row < 0) return;
  std::vector<uint32_t> buffer(static_cast<size_t>(n));
  if (values) {
    for (int i = 0; i < n; ++i) buffer[static_cast<size_t>(i)] = values[static_cast<size_t>(i) * r];
  } else {
    ScaleLine(y, 0, n, r, buffer.data());
  }
  WriteBackground(static_cast<int>(row), -Gl.origin_x / r, n, buffer.data());
  if ((y / r) % 4 == 0) view_ops->sync();
}

void WriteBackground(int row, int col, int n, const uint32_t* values) {
  if (!BackGround || !Canvas[0] || !values) return;
  const int m = M();
  const Visible v = VisibleReduced();
  if (row < v.row_min || row >= v.row_max || col + n < v.col_min || col >= v.col_max) return;
  if (col < v.col_min) {
    values += v.col_min - col;
    n -= v.col_min - col;
    col = v.col_min;
  }
  n = std::min(n, v.col_max - col);
  if (n <= 0) return;
  std::memcpy(BackGround + static_cast<size_t>(row) * SCRX + col, values, sizeof(uint32_t) * static_cast<size_t>(n));
  MapBlock(Canvas[0], row, col, n, 0xFFFFFFFFu);
  if (Level() > 0) MapBlock(Canvas[1], row, col, n, 0xFFFFFFFFu);
  Show(Canvas[0], col * m, row * m, n * m, m);
}

void WriteCanvas(int row, int col, int n) {
  if (!BackGround || !Canvas[0]) return;
  const int m = M();
  if (row < 0 || row >= SCRY / m || col < 0) return;
  n = std::min(n, SCRX / m - col);
  if (n <= 0) return;
  MapBlock(Canvas[0], row, col, n, 0xFFFFFFFFu);
}

void UpdateCanvas(int y, int x0, int x1) { SpanRefresh(y, x0, x1, 0); }

void SH_GetLine(int y, int x0, int x1) { SpanRefresh(y, x0, x1, 1); }

void GetLine(int y, int x0, int x1) {
  if (y < 0 || y >= Image.height || x1 < 0 || x0 >= Image.width) return;
  _GetLine(y, std::max(0, x0), std::min(x1, Image.width - 1));
}

namespace {

// The grey borders around the image on the canvas: rows above top and from
// bottom on, columns left of left and from right on (the last canvas row and
// column are always border, and so are the canvas pixels past the last whole
// magnified cell, which no redraw draws).
struct Borders {
  int top, left, bottom, right;
};
Borders BorderLimits() {
  const int m = M(), r = R();
  const int64_t top = Gl.origin_y < 0 ? static_cast<int64_t>(-Gl.origin_y / r) * m : 0;
  const int64_t left = Gl.origin_x < 0 ? static_cast<int64_t>(-Gl.origin_x / r) * m : 0;
  const int64_t bottom = std::clamp<int64_t>((static_cast<int64_t>(Gl.extent_height) - Gl.origin_y) / r * m, 0,
                                             std::min(SCRY - 1, SCRY / m * m));
  const int64_t right = std::clamp<int64_t>((static_cast<int64_t>(Gl.extent_width) - Gl.origin_x) / r * m, 0,
                                            std::min(SCRX - 1, SCRX / m * m));
  return {static_cast<int>(std::min<int64_t>(top, SCRY)), static_cast<int>(std::min<int64_t>(left, SCRX)),
          static_cast<int>(bottom), static_cast<int>(right)};
}

// A rectangle of canvas pixels.
struct Rect {
  int x, y, w, h;
};

// Rebuilds the strip a move by (sx, sy) canvas pixels (one of them 0)
// uncovered; the canvas rectangle it wrote (empty when none).
Rect RebuildStrip(int sx, int sy) {
  if (!BackGround || !Canvas[0] || (sx == 0 && sy == 0)) return {};
  const int m = M(), r = R();
  uint32_t* canvas = Canvas[Level()] ? Canvas[Level()] : Canvas[0];
  Gl.origin_x -= Gl.origin_x % r;
  Gl.origin_y -= Gl.origin_y % r;
  // The strip in canvas pixels: at the start, or ending before the last
  // column (row) of the image on the canvas, which the borders keep grey and
  // which the move has carried into the picture.
  const int xr = static_cast<int>(std::clamp<int64_t>((static_cast<int64_t>(Gl.extent_width) - Gl.origin_x) / r * m, 0, SCRX - 1));
  const int yb = static_cast<int>(std::clamp<int64_t>((static_cast<int64_t>(Gl.extent_height) - Gl.origin_y) / r * m, 0, SCRY - 1));
  int x = 0, y = 0, w = SCRX, h = SCRY;
  if (sx != 0) {
    w = std::min(std::abs(sx), SCRX);
    x = sx > 0 ? 0 : std::max(0, xr - w);
  } else {
    h = std::min(std::abs(sy), SCRY);
    y = sy > 0 ? 0 : std::max(0, yb - h);
  }
  const int c0 = x / m, c1 = std::min((x + w + m - 1) / m, SCRX / m);
  const int v0 = y / m, v1 = std::min((y + h + m - 1) / m, SCRY / m);
  const int n = c1 - c0;
  if (n <= 0 || v1 <= v0) return {};
  const MapRef map = MainMap();
  for (int v = v0; v < v1; ++v) {
    const int64_t iy = static_cast<int64_t>(Gl.origin_y) + static_cast<int64_t>(v) * r;
    const int64_t ix = static_cast<int64_t>(Gl.origin_x) + static_cast<int64_t>(c0) * r;
    uint32_t* index = BackGround + static_cast<size_t>(v) * SCRX + c0;
    ScaleLineRepeat(static_cast<int>(iy), static_cast<int>(ix), n, r, index);
    SH_Sampled += n;
    uint32_t* dst = canvas + static_cast<size_t>(v) * m * SCRX + static_cast<size_t>(c0) * m;
    MapRow(map, index, n, 0xFFFFFFu, m, dst);
    CopyDown(dst, n * m, m);
  }
  return {c0 * m, v0 * m, n * m, (v1 - v0) * m};
}

// Moves count words of buf by shift words (positive: to higher addresses).
// A move by whole words along rows only (|shift| < row) is shared out by rows
// on the worker pool: each row moves inside itself, and the words a row would
// take from its neighbour are those of the uncovered strip, drawn anew.
void MoveWords(uint32_t* buf, size_t count, int64_t shift, int row, int rows) {
  if (shift == 0) return;
  const size_t moved = count - static_cast<size_t>(std::abs(shift));
  if (std::abs(shift) >= row || rows < 2 || count < static_cast<size_t>(kBandedArea)) {
    if (shift > 0) std::memmove(buf + shift, buf, moved * sizeof(uint32_t));
    else std::memmove(buf, buf - shift, moved * sizeof(uint32_t));
    return;
  }
  struct Job {
    uint32_t* buf;
    int64_t shift;
    int row;
  } job{buf, shift, row};
  MT_ForRange(
      rows, std::max(1, rows / (4 * view::kDisplayWorkers)), view::kDisplayWorkers,
      [](void* ctx, int lo, int hi) {
        const Job& j = *static_cast<const Job*>(ctx);
        const size_t n = static_cast<size_t>(j.row - std::abs(j.shift));
        for (int y = lo; y < hi; ++y) {
          uint32_t* line = j.buf + static_cast<size_t>(y) * j.row;
          if (j.shift > 0) std::memmove(line + j.shift, line, n * sizeof(uint32_t));
          else std::memmove(line, line - j.shift, n * sizeof(uint32_t));
        }
      },
      &job);
}

// Moves a canvas's words by shift (as MoveWords): a ring only moves where the
// canvas begins, so the word at i is then the word that was at i - shift.
void ShiftCanvas(uint32_t** pixels, size_t count, int64_t shift, int row, int rows) {
  if (shift == 0) return;
  if (Ring* g = RingOf(*pixels)) {
    const size_t at = OS_RingOffset(static_cast<size_t>(reinterpret_cast<uint8_t*>(*pixels) - g->map),
                                    -shift * static_cast<int64_t>(sizeof(uint32_t)), g->bytes);
    *pixels = reinterpret_cast<uint32_t*>(g->map + at);
    return;
  }
  MoveWords(*pixels, count, shift, row, rows);
}

}  // namespace

void RebuildRgbBackground(int sx, int sy) { RebuildStrip(sx, sy); }

void DisplayScroll(int dx, int dy) {
  if (!BackGround || !Canvas[0]) return;
  const int m = M(), r = R();
  const int64_t sx = static_cast<int64_t>(dx / r) * m, sy = static_cast<int64_t>(dy / r) * m;
  if (std::abs(sx) >= SCRX || std::abs(sy) >= SCRY) {
    DisplayImage(0);
    DrawBorders();
    RedrawBackground(0, 0, SCRX, SCRY);
    Rulers(5);
    return;
  }
  uint32_t** canvas = Canvas[Level()] ? &Canvas[Level()] : &Canvas[0];
  const size_t total = Pixels();
  ShiftCanvas(canvas, total, sy * SCRX + sx, SCRX, SCRY);
  // The index canvas moves along, so that a colours-only redraw and the
  // colour under the pointer stay right.
  ShiftCanvas(&BackGround, total, (sy / m) * SCRX + sx / m, SCRX, SCRY);
  Rect strips[2] = {};
  if (sx != 0) strips[0] = RebuildStrip(static_cast<int>(sx), 0);
  if (sy != 0) strips[1] = RebuildStrip(0, static_cast<int>(sy));
  DrawBorders();
  // The window moves its pixels as the canvas moved; then only what was
  // drawn anew goes to it: the strips and the grey borders around the image.
  if (view_ops->scroll && view_ops->scroll(static_cast<int>(sx), static_cast<int>(sy))) {
    for (const Rect& s : strips)
      if (s.w > 0 && s.h > 0) RedrawBackground(s.x, s.y, s.w, s.h);
    const Borders b = BorderLimits();
    if (b.top > 0) RedrawBackground(0, 0, SCRX, b.top);
    RedrawBackground(0, b.bottom, SCRX, SCRY - b.bottom);
    if (b.left > 0) RedrawBackground(0, 0, b.left, SCRY);
    RedrawBackground(b.right, 0, SCRX - b.right, SCRY);
  } else {
    RedrawBackground(0, 0, SCRX, SCRY);
  }
  Rulers(5);
}

void DrawBorders() {
  if (!Canvas[0]) return;
  const Borders b = BorderLimits();
  const int64_t top = b.top, left = b.left, bottom = b.bottom, right = b.right;
  for (int l = 0; l <= Level(); ++l) {
    uint32_t* c = Canvas[l];
    if (!c) continue;
    for (int64_t yy = 0; yy < SCRY; ++yy) {
      uint32_t* row = c + yy * SCRX;
      if (yy < top || yy >= bottom) {
        std::fill_n(row, SCRX, view::kGrey);
        continue;
      }
      std::fill_n(row, std::min<int64_t>(left, SCRX), view::kGrey);
      std::fill(row + right, row + SCRX, view::kGrey);
    }
  }
}

void ComputeRgbBackground() {
  if (!BackGround || !Canvas[0]) return;
  // Every entry a full redraw shows (the last canvas row and column too).
  const Visible v = VisibleReduced();
  for (int row = v.row_min; row < v.row_max; ++row)
    MapBlock(Canvas[0], row, v.col_min, v.col_max - v.col_min, 0xFFFFFFu);
}

void RedrawBackground(int x, int y, int w, int h) {
  const uint32_t* c = Canvas[Level()] ? Canvas[Level()] : Canvas[0];
  Show(c, x, y, w, h);
}

void SH_ClearCanvas(int flag) {
  if (BackGround) std::memset(BackGround, 0, Pixels() * sizeof(uint32_t));
  if (Canvas[0]) std::fill_n(Canvas[0], Pixels(), view::kGrey);
  if (flag == 1) view_ops->clear_window();
}

void ShowBlock(const uint32_t* block, int x, int y, int w, int h) {
  if (!block || !view_ops->put_block) return;
  int skip_x = 0, skip_y = 0;
  if (x < 0) skip_x = -x, w += x, x = 0;
  if (y < 0) skip_y = -y, h += y, y = 0;
  w = std::min(w, SCRX - x);
  h = std::min(h, SCRY - y);
  if (w < 1 || h < 1) return;
  view_ops->put_block(block + static_cast<size_t>(skip_y) * SCRX + skip_x, x, y, w, h);
}

void RefreshCanvas() {
  for (int l = 0; l < Level(); ++l)
    if (CB_CanvasRefresh[l]) CB_CanvasRefresh[l](0);
}

void CanvasCallback(CanvasCallbackFunc callback) { CB_CanvasRedraw[0] = callback; }

void GetImageClipWindow(int* x, int* y, int* w, int* h) {
  const int m = M(), r = R();
  const int x0 = std::max(0, -Gl.origin_x) / r * m;
  const int y0 = std::max(0, -Gl.origin_y) / r * m;
  const int64_t ex = (static_cast<int64_t>(Gl.extent_width) - Gl.origin_x) / r;
  const int64_t ey = (static_cast<int64_t>(Gl.extent_height) - Gl.origin_y) / r;
  const int x1 = ex >= SCRX / m ? SCRX / m * m : static_cast<int>(ex * m);
  const int y1 = ey >= SCRY / m ? SCRY / m * m : static_cast<int>(ey * m);
  *x = x0;
  *y = y0;
  *w = std::max(0, x1 - x0);
  *h = std::max(0, y1 - y0);
}

void ShowBasicFrame() {
  if (!Gl.repeat_frame_on || Image.repeat_view != 2 || !Canvas[0]) return;
  const int m = M(), r = R();
  const int64_t W = Image.width, H = Image.height;
  if (W <= 0 || H <= 0 || W * m / r < 10 || H * m / r < 10) return;
  int cx, cy, cw, ch;
  GetImageClipWindow(&cx, &cy, &cw, &ch);
  int tx0, ty0, tx1, ty1;
  GetOnScreenRepeat(&tx0, &ty0, &tx1, &ty1);
  const int64_t d = Image.drop_shift, b = Image.drop_shift ? 0 : Image.brick_shift;
  const int tw = static_cast<int>(W / r * m), th = static_cast<int>(H / r * m);
  int j = 0;
  for (int64_t ty = ty0; ty < ty1; ty += H, ++j) {
    int i = 0;
    for (int64_t tx = tx0; tx < tx1; tx += W, ++i) {
      int x = static_cast<int>(tx + (static_cast<int64_t>(j) * b) % W);
      int y = static_cast<int>(ty + (static_cast<int64_t>(i) * d) % H);
      GetDisplayXY(&x, &y);
      if (y >= cy && y < cy + ch) {  // top edge
        const int a = std::max(x, cx), e = std::min(x + tw, cx + cw);
        for (int k = a; k < e; ++k) Canvas[0][static_cast<size_t>(y) * SCRX + k] = 0x0000FF;
      }
      if (x >= cx && x < cx + cw) {  // left edge
        const int a = std::max(y, cy), e = std::min(y + th, cy + ch);
        for (int k = a; k < e; ++k) Canvas[0][static_cast<size_t>(k) * SCRX + x] = 0x0000FF;
      }
    }
  }
}

namespace {
// The pivot mark: 0 transparent, 1 white, 2 black.
constexpr const char* kPivot[15] = {
    "000000020000000", "000001222100000", "000012221210000", "000122221121000",
    "001222221112100", "012222221111210", "012222221111120", "222222222222222",
    "012111122222220", "012111122222210", "001211122222100", "000121122221000",
    "000012222210000", "000001121100000", "000000020000000",
};
}  // namespace

void ShowPivot() {
  if (!Gl.pivot_mark_on || (Image.pivot_x == 0 && Image.pivot_y == 0) || !Canvas[0]) return;
  int x = Image.pivot_x, y = Image.pivot_y;
  GetDisplayXY(&x, &y);
  const int m = M();
  x = x - 8 + m / 2;
  y = y - 8 + m / 2;
  for (int j = 0; j < 15; ++j)
    for (int i = 0; i < 15; ++i) {
      const char c = kPivot[j][i];
      const int px = x + i, py = y + j;
      if (c == '0' || px < 0 || py < 0 || px >= SCRX || py >= SCRY) continue;
      Canvas[0][static_cast<size_t>(py) * SCRX + px] = c == '1' ? 0xFFFFFFu : 0u;
    }
}

void ShowDisplayOptions() {
  ShowBasicFrame();
  ShowPivot();
  const int l = Level();
  if (l > 0 && Canvas[l] && Canvas[l - 1])
    std::memcpy(Canvas[l], Canvas[l - 1], Pixels() * sizeof(uint32_t));
  RedrawBackground(0, 0, SCRX, SCRY);
}

void MoveImage() {
  DisplayImage(7);
  SH_SetCursor(16384);
  if (Gl.second_view_on && SyncZoom) {
    Compute2ndDisplayOrigin(0);
    Display2ndImage();
  }
}

int MainWindow(int event) {
  if (event != XE_EXPOSE) return event;
  if (CB_CanvasRedraw[0]) {
    CB_CanvasRedraw[0](XE_EXPOSE);
  } else {
    RedrawBackground(SH_Inp->rect_x, SH_Inp->rect_y, SH_Inp->rect_w, SH_Inp->rect_h);
  }
  return 0;
}

void SH_UpdateScrollBars() {
  int s[2][5];
  SH_ScrollRanges(s);
  for (int bar = 0; bar < 2; ++bar) view_ops->scroll_range(bar, s[bar][0], s[bar][1], s[bar][2], s[bar][3], s[bar][4]);
}

int SH_Rulers(int code) {
  if (code == 5) {
    view_ops->draw_ruler(0);
    view_ops->draw_ruler(1);
  } else if (code == XE_EXPOSE && SH_Inp->detail == 0) {
    if (SH_Inp->window && SH_Inp->window == Gl.ruler_windows[0]) view_ops->draw_ruler(0);
    if (SH_Inp->window && SH_Inp->window == Gl.ruler_windows[1]) view_ops->draw_ruler(1);
  }
  return SH_Inp->type;
}

void VIEW_Reset() {
  SH_AllocCanvases(0, 0);
  for (int l = 0; l < view::kMaxOverlayLevels; ++l) CB_CanvasRedraw[l] = CB_CanvasRefresh[l] = nullptr;
  SH_Shown = {};
  SH_Sampled = 0;
  show_shared = false;
  SH_RowsShown = true;
  SH_CanvasRing = true;
}

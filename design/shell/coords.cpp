// Coordinates panel, typed coordinates, navigator and grid: their rules and
// the commands that hand over to their windows.
#include "design/shell/shell_internal.h"
#include "design/shell/coords.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "design/imagestore/imagestore.h"
#include "design/shell/shell.h"
#include "design/shell/view.h"

int CP_Unit = 0;
int CP_Mode = 0;
// The three window hooks stay null until something sets them; callers test them first, so the
// rules here also run without windows.
int (*SH_CoordsPanelWindow)(int op) = nullptr;
int (*SH_GetCoordsWindow)() = nullptr;
int (*SH_GridDialogWindow)() = nullptr;

void CP_Reset() { CP_Unit = CP_Mode = 0; }

// ---------------------------------------------------------------------------
// Coordinates panel

CoordsFigures CP_Figures(int x0, int y0, int x1, int y1) {
  CoordsFigures f{};
  // Differences are taken in 64 bits because two int coordinates can lie further apart than an int
  // holds.
  const int64_t dx = static_cast<int64_t>(x1) - x0;
  const int64_t dy = static_cast<int64_t>(y1) - y0;
  // Both end pixels count, so a point measured against itself is 1 by 1, and 100 to 109 is 10
  // wide.
  f.width = static_cast<int>(std::min<int64_t>(std::llabs(dx) + 1, INT32_MAX));
  f.height = static_cast<int>(std::min<int64_t>(std::llabs(dy) + 1, INT32_MAX));
  f.distance = static_cast<int>(std::sqrt(static_cast<double>(f.width) * f.width + static_cast<double>(f.height) * f.height));
  // The exact factor: a slightly larger one turns straight left into -180.
  double a = std::atan2(static_cast<double>(-dy), static_cast<double>(dx)) * (180.0 / M_PI) + 360.0;
  // Image y grows downwards, hence -dy above. The result lies above -180 and up to 180: straight
  // down gives -90 + 360 = 270, then -90, while straight left gives 540, then 180.
  a = std::fmod(a, 360.0);
  if (a > 180.0) a -= 360.0;
  f.angle = a;
  return f;
}

void CP_Labels(int mode, int out[4]) {
  out[0] = mode ? 572 : 2;
  out[1] = mode ? 573 : 570;
  out[2] = 67;
  out[3] = 571;
}

void CP_Texts(int unit, int pointer_outside, CoordsTexts* out) {
  *out = CoordsTexts{};
  strunit(out->text[0][0], Gl.reference_x, unit);
  strunit(out->text[0][1], Gl.reference_y, unit);
  // With the pointer outside, just the reference row is filled; the other rows keep their cleared
  // texts.
  if (pointer_outside) return;
  const CoordsFigures f = CP_Figures(Gl.reference_x, Gl.reference_y, Gl.pointer_x, Gl.pointer_y);
  strunit(out->text[1][0], Gl.pointer_x, unit);
  strunit(out->text[1][1], Gl.pointer_y, unit);
  strunit(out->text[2][0], f.width, unit);
  strunit(out->text[2][1], f.height, unit);
  strunit(out->text[3][0], f.distance, unit);
  std::snprintf(out->text[3][1], sizeof out->text[3][1], "%.2f%c", f.angle, CP_DEGREE);
}

// Settings change first, then the operation goes to the window hook, so the stored state is right
// even with no window installed.
int CoordsPanel(int op, int argument) {
  switch (op) {
    case 2:
      CP_Mode = argument ? 1 : 0;
      break;
    case 3:
      CP_Unit = set_default_unit(CP_Unit);
      Cfg.win_coords.open = 1;
      break;
    case 4:
      Cfg.win_coords.open = 0;
      break;
    case 7:
      // The toggle calls back in as a plain open or close, so the hook gets 3 or 4 and never 7.
      return CoordsPanel(Gl.coords_window ? 4 : 3, 0);
    default:
      break;
  }
  return SH_CoordsPanelWindow ? SH_CoordsPanelWindow(op) : 0;
}

// ---------------------------------------------------------------------------
// Typed coordinates

int GC_Typed(const char* text, int unit, int reference) {
  if (!text) return reference;
  const char* p = text;
  while (*p == ' ') ++p;
  int64_t v = strtopixel(p, unit);
  if (*p == '+' || *p == '-') {
    // A signed entry is a size that counts both end pixels, like the width in CP_Figures. With
    // reference 100, a parsed +10 gives 109 and -10 gives 91; +1 stays on the reference.
    if (v > 0) --v;
    else if (v < 0) ++v;
    return static_cast<int>(std::clamp<int64_t>(reference + v, INT32_MIN, INT32_MAX));
  }
  return static_cast<int>(v);
}

// For size 100, choice 1 gives 50 and choice 2 gives 99, the last valid pixel; an unknown choice
// falls back to the pivot.
int GC_Choice(int choice, int pivot, int size) {
  switch (choice) {
    case 0: return pivot;
    case 1: return size / 2;
    case 2: return size - 1;
    default: return pivot;
  }
}

int GetCoords() {
  // The current position starts at the pointer, so it is set before the window runs.
  Gl.current_x = Gl.pointer_x;
  Gl.current_y = Gl.pointer_y;
  const int result = SH_GetCoordsWindow ? SH_GetCoordsWindow() : 0;
  CoordsPanel(5, 0);
  if (SH_Inp) SH_Inp->type = 0;
  return result;
}

// ---------------------------------------------------------------------------
// Navigator

NavigatorGeometry NAV_Geometry(int image_w, int image_h, int repeat_view, int record_w, int record_h) {
  NavigatorGeometry g{};
  if (record_w <= 0) record_w = 400;
  if (record_h <= 0) record_h = 400;
  g.k = repeat_view == 2 ? 2 : 1;
  g.extent_w = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(image_w) * g.k, INT32_MAX));
  g.extent_h = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(image_h) * g.k, INT32_MAX));
  // An empty picture returns before any scale is worked out; NAV_ViewRect and NAV_Thumbnail each
  // check for that.
  if (g.extent_w <= 0 || g.extent_h <= 0) return g;
  // Rounded up so the thumbnail fits the record. A 1000 by 600 extent in 400 by 400 gives 3 and 2,
  // so f is 3 and the thumbnail 333 by 200. The minimum of 1 keeps small pictures from being
  // enlarged.
  const int64_t fx = (static_cast<int64_t>(g.extent_w) + record_w - 1) / record_w;
  const int64_t fy = (static_cast<int64_t>(g.extent_h) + record_h - 1) / record_h;
  g.f = static_cast<double>(std::max<int64_t>(std::max(fx, fy), 1));
  g.thumb_w = static_cast<int>(g.extent_w / g.f);
  g.thumb_h = static_cast<int>(g.extent_h / g.f);
  return g;
}

void NAV_Resize(NavigatorGeometry* g, int new_w, int new_h) {
  if (!g || new_w <= 0 || new_h <= 0 || g->extent_w <= 0) return;
  // Unlike in NAV_Geometry, f may be fractional or below 1, so the thumbnail can grow past the
  // picture's size. The larger ratio makes both sides fit.
  g->f = std::max(static_cast<double>(g->extent_w) / new_w, static_cast<double>(g->extent_h) / new_h);
  g->thumb_w = static_cast<int>(g->extent_w / g->f);
  g->thumb_h = static_cast<int>(g->extent_h / g->f);
}

// Fills x, y, width and height in thumbnail pixels. A screen 800 wide at reduction 2 covers 1600
// image pixels, which is 400 at f = 4.
void NAV_ViewRect(const NavigatorGeometry& g, int rect[4]) {
  const int m = std::max<int>(Gl.magnification, 1), r = std::max<int>(Gl.reduction, 1);
  const double f = g.f > 0 ? g.f : 1.0;
  rect[0] = static_cast<int>(Gl.origin_x / f);
  rect[1] = static_cast<int>(Gl.origin_y / f);
  rect[2] = static_cast<int>((static_cast<int64_t>(SCRX) * r / m) / f);
  rect[3] = static_cast<int>((static_cast<int64_t>(SCRY) * r / m) / f);
}

int NAV_ShowsPart() { return Gl.reduction < Gl.largest_reduction || Gl.magnification > 1; }

void NAV_Drop(const NavigatorGeometry& g, const int rect[4], int dx, int dy) {
  const int r = std::max<int>(Gl.reduction, 1);
  int x = std::max(0, static_cast<int>((static_cast<int64_t>(rect[0]) + dx) * g.f));
  int y = std::max(0, static_cast<int>((static_cast<int64_t>(rect[1]) + dy) * g.f));
  GetRepeatXY(&x, &y);
  // The origin is rounded down to a multiple of the reduction, 1003 becoming 1000 at reduction 4.
  // This comes after GetRepeatXY, which may change both values.
  Gl.origin_x = x / r * r;
  Gl.origin_y = y / r * r;
}

// The caller provides room for thumb_w * thumb_h pixels; on a 0 return they are untouched.
int NAV_Thumbnail(const NavigatorGeometry& g, uint32_t* pixels) {
  if (!pixels || g.thumb_w <= 0 || g.thumb_h <= 0 || !ImageHasRows(&Image)) return 0;
  // Bounds the display_map lookup below; with no map it is 0, so the whole thumbnail turns grey.
  const uint32_t entries = (Image.display_map && RLE_size) ? 2 * (RLE_size->capacity + 10) : 0;
  std::vector<uint32_t> row(static_cast<size_t>(g.thumb_w));
  for (int j = 0; j < g.thumb_h; ++j) {
    FloatScaleLineRepeat(static_cast<int>(j * g.f), 0, g.thumb_w, g.f, row.data());
    uint32_t* out = pixels + static_cast<size_t>(j) * g.thumb_w;
    for (int i = 0; i < g.thumb_w; ++i) {
      const uint32_t v = row[static_cast<size_t>(i)];
      out[i] = v < entries ? Image.display_map[v] : view::kGrey;
    }
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Grid

int GRID_Shown() {
  const ImageExtraRec* e = Image.extra;
  if (!e || !(e->grid_flags & 2) || e->grid_step_x <= 0 || e->grid_step_y <= 0) return 0;
  const int r = std::max<int>(Gl.reduction, 1);
  // Step 50 shows at reduction 5 (10 apart) but not at 6 (8 apart).
  return e->grid_step_x / r >= 10 && e->grid_step_y / r >= 10;
}

void ShowGrid(int x, int y, int width, int height) {
  if (!GRID_Shown() || !Canvas[0] || SCRX <= 0 || SCRY <= 0) return;
  const ImageExtraRec* e = Image.extra;
  const int m = std::max<int>(Gl.magnification, 1);
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int x1 = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(x) + width, SCRX));
  const int y1 = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(y) + height, SCRY));
  if (x0 >= x1 || y0 >= y1) return;
  uint32_t* canvas = Canvas[0];
  // Bars are clipped to the canvas, not to the rectangle, so a cross centred near its edge is
  // still drawn whole.
  auto block = [&](int bx, int by, int bw, int bh, uint32_t colour) {
    const int ax = std::max(bx, 0), ay = std::max(by, 0);
    const int ex = std::min(bx + bw, SCRX), ey = std::min(by + bh, SCRY);
    for (int yy = ay; yy < ey; ++yy)
      std::fill(canvas + static_cast<size_t>(yy) * SCRX + ax, canvas + static_cast<size_t>(yy) * SCRX + std::max(ax, ex), colour);
  };
  const int sx = e->grid_step_x, sy = e->grid_step_y;
  int ox = e->grid_x % sx, oy = e->grid_y % sy;
  // The remainder keeps the sign of grid_x: -7 with step 20 becomes 13.
  if (ox < 0) ox += sx;
  if (oy < 0) oy += sy;
  // Only the grid points whose crosses can reach the rectangle.
  const int r = std::max<int>(Gl.reduction, 1);
  // Finds the first grid point at or after from: offset 13, step 20 and from 50 give 53.
  auto first = [](int64_t from, int64_t offset, int64_t step) {
    if (from <= offset) return offset;
    return offset + (from - offset + step - 1) / step * step;
  };
  // Screen limits become image coordinates through r / m, widened by an arm of 3 * m and one
  // reduction step for rounding.
  const int64_t ix0 = Gl.origin_x + (static_cast<int64_t>(x0) - 3 * m) * r / m - r;
  const int64_t ix1 = std::min<int64_t>(Gl.extent_width, Gl.origin_x + (static_cast<int64_t>(x1) + 3 * m) * r / m + r);
  const int64_t iy0 = Gl.origin_y + (static_cast<int64_t>(y0) - 3 * m) * r / m - r;
  const int64_t iy1 = std::min<int64_t>(Gl.extent_height, Gl.origin_y + (static_cast<int64_t>(y1) + 3 * m) * r / m + r);
  for (int64_t gy = first(iy0, oy, sy); gy < iy1; gy += sy) {
    for (int64_t gx = first(ix0, ox, sx); gx < ix1; gx += sx) {
      int px = static_cast<int>(gx), py = static_cast<int>(gy);
      GetDisplayXY(&px, &py);
      if (px < x0 || px >= x1 || py < y0 || py >= y1) continue;  // the centre in the rectangle
      // The colour comes from the canvas itself, so the picture must be freshly painted: a second
      // pass would read the cross's own colour and flip it back.
      const uint32_t colour = canvas[static_cast<size_t>(py) * SCRX + px] ^ 0x858585u;
      block(px - 3 * m, py, 7 * m, m, colour);
      block(px, py - 3 * m, m, 7 * m, colour);
    }
  }
}

void GRID_Close() {
  ImageExtraRec* e = Image.extra;
  if (!e) return;
  // Clears the bit GRID_Shown tests, so a grid without usable steps is not left switched on.
  if (e->grid_step_x <= 0 || e->grid_step_y <= 0) e->grid_flags &= static_cast<uint8_t>(~3u);
}

void SetupGrid() {
  static int open = 0;
  // The static flag stops a second call while the grid window is still running.
  if (open || !ImageHasRows(&Image) || !Image.extra) return;
  open = 1;
  Menu(10);
  if (SH_GridDialogWindow) SH_GridDialogWindow();
  Menu(11);
  if (SH_Inp) SH_Inp->type = 0;
  GRID_Close();
  open = 0;
}

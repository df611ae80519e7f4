// View geometry: conversions between canvas and image coordinates, grid
// snapping, the largest reduction, the view keys with their clamp and the
// paging through the image, and the scroll-bar ranges. Owns the meaning of
// Gl's zoom, origin and extent fields; draws nothing (callers redraw).
#include <algorithm>
#include <cstdint>

#include "design/shell/shell_internal.h"
#include "design/imagestore/imagestore.h"
#include "design/shell/shell.h"
#include "design/shell/view.h"
#include "design/shell/view2.h"
#include "design/areas/areas.h"

// The view is an origin in image pixels with a magnification m and a reduction r; an image point
// lands on the canvas at (point - origin) * m / r. ComputeImageExtension sets the extent and the
// largest reduction from the image and the tile size, and ComputeDisplayOrigin then applies a key,
// clamps the origin and tells whether the view changed. The extent must be current before the
// origin is clamped. The scroll-bar ranges and ruler marks are worked out from the same fields in
// Gl, and the paging keys also use a view saved in Image.extra.
int32_t SCRX = 0, SCRY = 0, SCRX2 = 0, SCRY2 = 0;

namespace {

// The canvas may show several tiles side by side; zoom and clamp work on the size of one. SCRX
// 1000 with 3 tiles gives 333, and a tile count of 0 counts as 1.
int TileWidth() { return SCRX / std::max<int>(1, Gl.tiles_across); }
int TileHeight() { return SCRY / std::max<int>(1, Gl.tiles_down); }
// M and R bring the stored values into range at each read, so a 0 in Gl never becomes a divisor.
int M() { return std::clamp<int>(Gl.magnification, 1, view::kMaxMagnification); }
int R() { return std::clamp<int>(Gl.reduction, 1, view::kMaxReduction); }

// (v * a) / b in 64 bits, truncating toward zero, kept in the int range.
int MulDiv(int64_t v, int64_t a, int64_t b) {
  // Multiplying before dividing keeps the precision: 7 * 3 / 2 is 10, where 7 / 2 * 3 would be 9.
  // b must not be 0.
  const int64_t q = v * a / b;
  return static_cast<int>(std::clamp<int64_t>(q, INT32_MIN, INT32_MAX));
}

// Snaps one coordinate to the grid of step s at position g; a step of 0 or
// less leaves it.
int Snap(int x, int g, int s) {
  if (s <= 0) return x;
  const int off = g % s;
  // Half a step is added so that the cut below rounds to the nearest grid line. For x 37, grid
  // position 3 and step 10: off is 3, a is 39, cut to 30, and the result is 33; x 38 gives 43.
  int a = x + (s >> 1) - off;
  a -= a % s;
  return a + off;
}

ImageExtraRec* Extra() { return Image.extra; }

// Records the present view as the place the paging keys go on from. Without an image's extra
// record nothing is saved.
void SaveView() {
  ImageExtraRec* e = Extra();
  if (!e) return;
  e->view_saved = 1;
  e->origin_y = Gl.origin_y;
  e->origin_x = Gl.origin_x;
  e->reduction = Gl.reduction;
  e->magnification = Gl.magnification;
}

// The clamp after every view command (one axis).
int ClampAxis(int origin, int extent, int tile, int m, int r) {
  const int64_t e = static_cast<int64_t>(extent) * m / r;
  // An extent clearly smaller than the tile is centred, whatever the origin was: extent 400 in a
  // tile of 1000 at 1:1 gives origin -300, so the image begins at canvas pixel 300.
  if (e < tile - 100) return MulDiv((e - tile) / 2, r, m);
  const int64_t d = (static_cast<int64_t>(extent) - origin) * m / r;
  // d is the distance in canvas pixels from the tile's start to the image's end. If it is too
  // short, the origin is moved back until just the margin is left empty behind the image.
  if (d < tile - view::kMargin) return origin + MulDiv(d - (tile - view::kMargin), r, m);
  // The margin is fixed in canvas pixels, so in image pixels it grows with the reduction and
  // shrinks with the magnification.
  const int lowest = (-view::kMargin * r) / m;
  if (origin < lowest) return lowest;
  return origin;
}

void Clamp() {
  const int m = M(), r = R();
  Gl.origin_x = ClampAxis(Gl.origin_x, Gl.extent_width, TileWidth(), m, r);
  Gl.origin_y = ClampAxis(Gl.origin_y, Gl.extent_height, TileHeight(), m, r);
}

// The pointer reduced into the first tile (F9 and F10).
void PointerInTile(int* px, int* py) {
  *px = SH_Inp->x;
  *py = SH_Inp->y;
  if (Gl.tiles_across * Gl.tiles_down > 1) {
    // At least 1, because a canvas without a size would otherwise make the remainder below divide
    // by zero.
    const int tw = std::max(1, TileWidth()), th = std::max(1, TileHeight());
    *px %= tw;
    *py %= th;
  }
}

// Changes the zoom by one step and keeps the image point under the pointer in place. Pointer at
// 200, origin 0, reduction 4: the point is 800; at reduction 3 the origin becomes 800 - 200 * 3 =
// 200, which puts 800 at canvas pixel 200 again. With the grid on, the snapped point is the one
// held.
void Zoom(int in) {
  int px, py;
  PointerInTile(&px, &py);
  int x = px, y = py;
  GetRealXY(&x, &y);
  int m = M(), r = R();
  if (in) {
    if (m >= view::kMaxMagnification) return;
    if (x > Gl.extent_width || y > Gl.extent_height) return;
    if (r == 1) ++m;
    else --r;
  } else {
    // Going out first undoes the magnification, then raises the reduction, up to three steps
    // beyond the one at which the extent fits.
    if (m > 1) --m;
    else if (r >= std::min(Gl.largest_reduction + 3, view::kMaxReduction)) return;
    else ++r;
  }
  Gl.magnification = static_cast<uint8_t>(m);
  Gl.reduction = static_cast<uint8_t>(r);
  Gl.origin_x = x - MulDiv(px, r, m);
  Gl.origin_y = y - MulDiv(py, r, m);
}

// Page Up (forward 0) and Page Down (forward 1); 1 when the clamp is still
// to run, 0 when done.
int Page(int forward) {
  ImageExtraRec* e = Extra();
  if (!e) return 1;
  const int m = M(), r = R(), tw = TileWidth(), th = TileHeight();
  // With no view saved yet, the first page key only goes to the top left corner and saves it;
  // paging starts with the next press.
  if (!e->view_saved) {
    e->view_saved = 1;
    Gl.origin_x = Gl.origin_y = -view::kFar;
    Clamp();
    SaveView();
    Beep();
    return 1;
  }
  // Pages only while the view is exactly where it was last saved. After any move or zoom, the key
  // returns to the saved view instead, at the end of this function.
  if (e->magnification == m && e->reduction == r && e->origin_y == Gl.origin_y &&
      e->origin_x == Gl.origin_x) {
    const int fx = MulDiv(tw, r, m), fy = MulDiv(th, r, m);
    // A page is 15/16 of a tile, so neighbouring pages overlap: a tile of 1600 at reduction 2
    // covers 3200 image pixels and moves on by 3000.
    const int psx = MulDiv(tw / 16 * 15, r, m), psy = MulDiv(th / 16 * 15, r, m);
    if (forward) {
      if (static_cast<int64_t>(Gl.origin_x) + fx > Image.width) {
        if (static_cast<int64_t>(Gl.origin_y) + fy > Image.height) {
          Beep();
          return 1;
        }
        // Past the right edge, paging goes on at the left of the next row down. The far value is
        // only a request that Clamp turns into the leftmost origin allowed.
        Gl.origin_x = -view::kFar;
        Gl.origin_y += psy;
      } else {
        Gl.origin_x += psx;
      }
    } else {
      if (Gl.origin_x < 0) {
        if (Gl.origin_y < 0) {
          Beep();
          return 1;
        }
        Gl.origin_x = view::kFar;
        Gl.origin_y -= psy;
      } else {
        Gl.origin_x -= psx;
      }
    }
    Clamp();
    // Saved after the clamp, since the next press compares the origin for equality and would not
    // recognise an unclamped one.
    SaveView();
    return 1;
  }
  Gl.magnification = e->magnification ? e->magnification : 1;
  Gl.reduction = e->reduction ? e->reduction : 1;
  Gl.origin_x = e->origin_x;
  Gl.origin_y = e->origin_y;
  return 1;
}

}  // namespace

// Unlike in Clamp, m and r come straight from the caller and are used as divisors, so both must be
// at least 1.
int SH_ClampAxis(int origin, int extent, int tile, int m, int r) { return ClampAxis(origin, extent, tile, m, r); }

void GetDisplayXY(int* x, int* y) {
  const int m = M(), r = R();
  *x = MulDiv(static_cast<int64_t>(*x) - Gl.origin_x, m, r);
  *y = MulDiv(static_cast<int64_t>(*y) - Gl.origin_y, m, r);
}

// The inverse of GetDisplayXY without the grid. At reduction 4 and origin 0, image points 0 to 3
// share canvas pixel 0, which converts back to 0, so a round trip may lose the remainder.
void _GetRealXY(int* x, int* y) {
  const int m = M(), r = R();
  *x = MulDiv(*x, r, m) + Gl.origin_x;
  *y = MulDiv(*y, r, m) + Gl.origin_y;
}

void SnapToGrid(int* x, int* y) {
  const ImageExtraRec* e = Extra();
  if (!e || !(e->grid_flags & 1)) return;
  *x = Snap(*x, e->grid_x, e->grid_step_x);
  *y = Snap(*y, e->grid_y, e->grid_step_y);
}

void GetRealXY(int* x, int* y) {
  _GetRealXY(x, y);
  SnapToGrid(x, y);
}

// Takes the corners of the whole canvas in image pixels, widens them by one image size on each
// side, and then moves each corner by its offset from GetRepeatXY.
void GetOnScreenRepeat(int* x0, int* y0, int* x1, int* y1) {
  *x0 = 0;
  *y0 = 0;
  *x1 = SCRX;
  *y1 = SCRY;
  GetRealXY(x0, y0);
  GetRealXY(x1, y1);
  *x0 -= Image.width;
  *y0 -= Image.height;
  *x1 += Image.width;
  *y1 += Image.height;
  for (int* c : {x0, x1}) {
    int* other = c == x0 ? y0 : y1;
    // GetRepeatXY changes its arguments, so it works on copies and the corner itself is still
    // there to subtract from.
    int fx = *c, fy = *other;
    GetRepeatXY(&fx, &fy);
    *c -= fx;
    *other -= fy;
  }
}

int ComputeImageExtension() {
  if (Image.repeat_view < 2) {
    Gl.extent_width = Image.width;
    Gl.extent_height = Image.height;
  } else {
    Gl.extent_width = Image.repeat_width;
    Gl.extent_height = Image.repeat_height;
  }
  // A tile of 100 canvas pixels or less leaves no room for the margin: the
  // extent is then fitted to one pixel of room, the most reduction there is.
  const int a = std::max(1, TileWidth() - view::kFitMargin);
  const int b = std::max(1, TileHeight() - view::kFitMargin);
  // Rounded up, because a reduction rounded down would leave part of the extent outside: extent
  // 2500 in 900 pixels of room needs 3. The axis needing more decides.
  const int64_t lx = (static_cast<int64_t>(std::max(0, Gl.extent_width)) + a - 1) / a;
  const int64_t ly = (static_cast<int64_t>(std::max(0, Gl.extent_height)) + b - 1) / b;
  const int largest = static_cast<int>(std::clamp<int64_t>(std::max(lx, ly), 1, view::kMaxReduction));
  Gl.largest_reduction = static_cast<uint8_t>(largest);
  // Only the reduction is cut back here; the origin may now be out of range until
  // ComputeDisplayOrigin clamps it.
  if (Gl.reduction > largest) Gl.reduction = static_cast<uint8_t>(largest);
  return largest;
}

int ComputeDisplayOrigin(int key) {
  // Taken before the zoom is brought into range, so a stored 0 that becomes 1 counts as a change
  // too. Key 0 matches no case and just runs the clamp.
  const int ox = Gl.origin_x, oy = Gl.origin_y, om = Gl.magnification, orr = Gl.reduction;
  Gl.magnification = static_cast<uint8_t>(M());
  Gl.reduction = static_cast<uint8_t>(R());
  const int tw = TileWidth(), th = TileHeight();
  {
    const int m = M(), r = R();
    // The arrow keys move by about 15/16 of a tile. The division by 16 comes first and cuts off:
    // tile 1000 at reduction 2 gives 62 * 2 * 15 = 1860 image pixels.
    const int sx = MulDiv(tw / 16 * r, 1, m) * 15, sy = MulDiv(th / 16 * r, 1, m) * 15;
    switch (key) {
      case '+': {
        int px = SH_Inp->x, py = SH_Inp->y;
        if (Gl.tiles_across * Gl.tiles_down > 1 && tw > 0 && th > 0) {
          px %= tw;
          py = py % th + th * (Gl.tiles_down - 1);
        }
        GetRealXY(&px, &py);
        if (px <= Gl.extent_width && py <= Gl.extent_height) {
          Gl.origin_x = px - MulDiv(tw / 2, r, m);
          Gl.origin_y = py - MulDiv(th / 2, r, m);
        }
        break;
      }
      case XK_F1 + 7: {  // F8: fit the whole extent, then the zoom window
        const int largest = std::max<int>(1, Gl.largest_reduction);
        // When the view is already fitted, the key goes straight to the zoom window; otherwise the
        // fitted view is set and drawn first, so that the window opens over it.
        const bool fitted = r == largest && m == 1 && largest != 1;
        if (!fitted) {
          Gl.magnification = 1;
          Gl.reduction = static_cast<uint8_t>(largest);
          const int rr = Gl.reduction;
          // Centres the extent in the tile: extent 4000 at reduction 5 is 800 canvas pixels, so a
          // tile of 1000 gets origin -100 * 5 = -500.
          Gl.origin_x = ((Gl.extent_width / rr - tw) / 2) * rr;
          Gl.origin_y = ((Gl.extent_height / rr - th) / 2) * rr;
          // The extent fits without reduction, so there is nothing to pick in a zoom window.
          if (largest == 1) break;
          StatusBar(5);
          DisplayImage(3);
          SH_SetCursor(16384);
          Area_refresh(1);
        }
        if (!GetZoomWindow()) {
          Area_ShowBound();
          return 0;
        }
        break;
      }
      case XK_F1 + 8: Zoom(0); break;  // F9
      case XK_F1 + 9: Zoom(1); break;  // F10
      // Home and End, like the arrows, may set an origin out of range; the clamp after the switch
      // settles it.
      case XK_HOME: Gl.origin_x = Gl.origin_y = -view::kFar; break;
      case XK_END: Gl.origin_x = Gl.origin_y = view::kFar; break;
      case XK_PAGEUP: Page(0); break;
      case XK_PAGEDOWN: Page(1); break;
      case XK_UP: Gl.origin_y -= sy; break;
      case XK_LEFT: Gl.origin_x -= sx; break;
      case XK_DOWN: Gl.origin_y += sy; break;
      case XK_RIGHT: Gl.origin_x += sx; break;
      default: break;
    }
  }
  Clamp();
  // With Control held, the clamped view becomes the one the paging keys return to.
  if (SH_Inp->state & XS_CONTROL) {
    SaveView();
    Beep();
  }
  return Gl.origin_x != ox || Gl.origin_y != oy || Gl.reduction != orr || Gl.magnification != om;
}

// Each row holds minimum, maximum, step, page and value, in image pixels divided by the reduction.
// Origin 200 at reduction 4 gives value 50, which ScrollTrack multiplies back; changing the unit
// here means changing it there.
void SH_ScrollRanges(int out[2][5]) {
  const int m = M(), r = R();
  out[0][0] = -(view::kMargin / m);
  out[0][1] = Gl.extent_width / r + view::kMargin / m;
  out[0][2] = 15;
  out[0][3] = SCRX / m;
  out[0][4] = Gl.origin_x / r;
  out[1][0] = -(view::kMargin / m);
  out[1][1] = Gl.extent_height / r + view::kMargin / m;
  out[1][2] = 15;
  out[1][3] = SCRY / m;
  out[1][4] = Gl.origin_y / r;
}

int SH_RulerMarks(int vertical, int length, RulerMark* out, int max) {
  if (Image.state == IMG_STATE_NONE || length <= 0 || max <= 0) return 0;
  const int m = M(), r = R();
  double scale = Image.resolution * m / r;
  int modulus = 10;
  if (Cfg.units_system) {
    scale *= 2.54;
    modulus = 25;
  }
  // A resolution of nothing (or less than a mark per 100 pixels) shows no marks.
  if (!(scale >= 0.01)) return 0;
  // Units between marks, chosen so that they do not crowd: at 2 canvas pixels per unit a mark
  // comes every 5 units, 10 pixels apart.
  const int k = scale < 1.0 ? 10 : scale < 3.0 ? 5 : 1;
  const int count = static_cast<int>(length / scale);
  int64_t s = static_cast<int64_t>(vertical ? Gl.origin_y : Gl.origin_x) * m / r;
  int first = static_cast<int>(s / scale);
  if (10 * scale < 40) first -= first % modulus;
  // At least 2, since k * scale can fall below 1 and the remainder on the next line would then
  // divide by zero.
  const int w = std::max(2, static_cast<int>(k * scale));
  s %= w;
  const double label_at = vertical ? 35 : 25;
  int n = 0;
  auto add = [&](int pos, int off, int len, int label) {
    // Marks beyond the caller's array are dropped, so the count returned never exceeds max.
    if (n >= max) return;
    RulerMark& mk = out[n++];
    mk.pos = pos;
    mk.off = off;
    mk.len = len;
    mk.label = label;
    mk.label_x = vertical ? 4 : pos + 3;
    mk.label_y = vertical ? pos + 1 : 3;
  };
  for (int i = 0; i < count; i += k) {
    const int p = static_cast<int>(i * scale - static_cast<double>(s));
    if (p < 0) continue;
    const int v = i + first;
    if (k < 5) add(p, 18, 5, -1);
    if (k < 10 && v % 5 == 0) add(p, 13, 10, -1);
    // The three kinds of mark all end at offset 23, so a longer one covers the shorter ones at the
    // same place. Tens are numbered only where there is room: at scale 3 ten units span 30 pixels,
    // enough for the horizontal ruler (over 25) but not the vertical one (over 35).
    if (v % 10 == 0) add(p, 5, 18, 10 * scale > label_at ? v / 10 : -1);
  }
  return n;
}

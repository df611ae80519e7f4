// The rules of the interactive transforms of an area, free of any display:
// the box of the resize and repeat loop and its handles, the corners of the
// four-corner stretch, the angle of a rotating drag, and the previews' pixels
// (turned, scaled, tiled and stretched display copies) computed for the part
// of the preview that the screen shows.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "design/areas/loops_internal.h"
#include "design/files/stretch.h"

namespace {

// Indexed by the edge bits 1 left, 2 right, 4 top, 8 bottom: left and top make 5, which gives 7.
// Combinations without a handle give 0, and 15, the whole box, gives 5.
constexpr int kCursorOfMask[16] = {0, 4, 6, 0, 8, 7, 9, 0, 2, 1, 3, 0, 0, 0, 0, 5};

}  // namespace

// ---------------------------------------------------------------------------
// Box

int BoxHandleMask(const AreaBox& b, int px, int py, int m) {
  // More than m outside the box, the pointer touches nothing.
  if (px < b.x0 - m || px > b.x1 + m || py < b.y0 - m || py > b.y1 + m) return 0;
  int mask = 0;
  if (std::abs(px - b.x0) < m) mask |= 1;
  if (std::abs(px - b.x1) < m) mask |= 2;
  if (std::abs(py - b.y0) < m) mask |= 4;
  if (std::abs(py - b.y1) < m) mask |= 8;
  // Away from the edges the answer is all four bits, which makes BoxDragStep move the box without
  // resizing it.
  return mask ? mask : 15;
}

int BoxCursor(int mask) { return mask >= 0 && mask < 16 ? kCursorOfMask[mask] : 0; }

// Starts from the box saved when the drag began, so dx and dy are whole offsets since then and not
// steps. An edge moves only when its bit is set.
AreaBox BoxDragStep(const AreaBox& saved, int mask, int dx, int dy, int px, int py, int m, int shift, int w,
                    int h) {
  AreaBox b = saved;
  if (mask & 1) b.x0 = saved.x0 + dx;
  if (mask & 2) b.x1 = saved.x1 + dx;
  if (mask & 4) b.y0 = saved.y0 + dy;
  if (mask & 8) b.y1 = saved.y1 + dy;
  // The dragged edge stops at the least width m and the opposite one stays. With edges 0 and 50
  // and m = 10, dragging the left by 45 gives 45, then 40.
  if (b.x1 - b.x0 < m) {
    if (mask & 1) b.x0 = b.x1 - m;
    else b.x1 = b.x0 + m;
  }
  if (b.y1 - b.y0 < m) {
    if (mask & 4) b.y0 = b.y1 - m;
    else b.y1 = b.y0 + m;
  }
  if (shift && w > 0 && h > 0) {
    const int ex = std::min(std::abs(px - b.x0), std::abs(px - b.x1));
    const int ey = std::min(std::abs(py - b.y0), std::abs(py - b.y1));
    // The side with the edge nearer the pointer sets the scale, and the other follows the w to h
    // proportion. For 200 x 100 and a box 150 high, s is 1.5 and the box becomes 300 x 150.
    const double s = ex >= ey ? static_cast<double>(b.y1 - b.y0) / h : static_cast<double>(b.x1 - b.x0) / w;
    const int nw = static_cast<int>(std::trunc(w * s)), nh = static_cast<int>(std::trunc(h * s));
    // Grows from the edge opposite the dragged one, so that edge keeps its place.
    if (mask & 1) b.x0 = b.x1 - nw;
    else b.x1 = b.x0 + nw;
    if (mask & 4) b.y0 = b.y1 - nh;
    else b.y1 = b.y0 + nh;
  }
  return b;
}

void BoxOutline(const int32_t* points, int n, const AreaBox& b, int x, int y, int w, int h, int32_t* out) {
  // Guards the divisions below; out is then left untouched.
  if (w < 1 || h < 1) return;
  // Both edges count as part of the box, so 0 to 199 is 200 wide and point 50 of 100 lands at 100.
  // 64 bits keep the products from overflowing.
  const int64_t bw = static_cast<int64_t>(b.x1) - b.x0 + 1, bh = static_cast<int64_t>(b.y1) - b.y0 + 1;
  for (int k = 0; k < n; ++k) {
    out[2 * k] = static_cast<int32_t>((b.x0 - x) + points[2 * k] * bw / w);
    out[2 * k + 1] = static_cast<int32_t>((b.y0 - y) + points[2 * k + 1] * bh / h);
  }
}

// ---------------------------------------------------------------------------
// Stretch corners

void StretchStart(StretchState* s, int x, int y, int w, int h) {
  // The corners run top left, top right, bottom right, bottom left; StretchNearest returns an
  // index in this order.
  s->x[0] = x, s->y[0] = y;
  s->x[1] = x + w, s->y[1] = y;
  s->x[2] = x + w, s->y[2] = y + h;
  s->x[3] = x, s->y[3] = y + h;
  StretchCentre(s);
}

// Finds the centre of the corners' bounding box and stores each corner relative to it.
// StretchNearest and StretchMove read these offsets, so it must run again once a corner has been
// moved for good.
void StretchCentre(StretchState* s) {
  const int minx = *std::min_element(s->x, s->x + 4), miny = *std::min_element(s->y, s->y + 4);
  const int maxx = std::max(0, *std::max_element(s->x, s->x + 4));
  const int maxy = std::max(0, *std::max_element(s->y, s->y + 4));
  s->cx = minx + (maxx - minx + 1) / 2;
  s->cy = miny + (maxy - miny + 1) / 2;
  for (int i = 0; i < 4; ++i) s->rx[i] = s->x[i] - s->cx, s->ry[i] = s->y[i] - s->cy;
}

// The centre is passed in, so it can be in the pointer's coordinates instead of the state's own.
// On a tie the lower index wins, and corner 0 is the answer when none is nearer than 1000 pixels.
int StretchNearest(const StretchState& s, int cx, int cy, int px, int py) {
  int best = 1000000, found = 0;
  for (int i = 0; i < 4; ++i) {
    const int64_t dx = static_cast<int64_t>(px - cx) - s.rx[i], dy = static_cast<int64_t>(py - cy) - s.ry[i];
    const int64_t d = dx * dx + dy * dy;
    if (d < best) best = static_cast<int>(d), found = i;
  }
  return found;
}

// dx and dy count from the offsets last stored by StretchCentre, so repeated calls during a drag
// replace each other and do not add up.
void StretchMove(StretchState* s, int dx, int dy) {
  const int i = s->selected;
  s->x[i] = s->rx[i] + dx + s->cx;
  s->y[i] = s->ry[i] + dy + s->cy;
}

// ---------------------------------------------------------------------------
// Rotation

double RotateDragAngle(const ImageRec* area, int reduction, double committed, double a0, int cx, int cy, int px,
                       int py) {
  // Adds the turn since the drag began to the committed angle. a0 must be measured with the same
  // argument order, centre minus pointer, or the preview would jump at the first motion.
  const double a = committed + (a0 - std::atan2(cy - py, cx - px));
  return ValidateAngle(area, a, reduction);
}

// ---------------------------------------------------------------------------
// Previews

PreviewWindow PreviewWindowOf(int x, int y, int dw, int dh, const AreaView& v, int repeat_view) {
  PreviewWindow win{0, 0, std::max(dw, 0), std::max(dh, 0)};
  if (!repeat_view) {
    // Display position of the preview's corner; only what lies on the
    // visible part of the view is composed.
    const int64_t sx = (static_cast<int64_t>(x) - v.ox) / v.r, sy = (static_cast<int64_t>(y) - v.oy) / v.r;
    // The window is relative to the preview's corner. A preview 500 wide at display position -100,
    // on a view from 0 to 300, gives l = 100 and r = 400, so x = 100 and w = 300.
    const int64_t l = std::max<int64_t>(0, v.vx0 - sx), t = std::max<int64_t>(0, v.vy0 - sy);
    const int64_t r = std::min<int64_t>(dw, v.visW - sx), b = std::min<int64_t>(dh, v.visH - sy);
    win.x = static_cast<int>(std::min<int64_t>(l, dw));
    win.y = static_cast<int>(std::min<int64_t>(t, dh));
    // A preview wholly off the view would give a negative width; it becomes 0, and nothing is
    // composed.
    win.w = static_cast<int>(std::max<int64_t>(0, r - l));
    win.h = static_cast<int>(std::max<int64_t>(0, b - t));
  }
  // A copy never needs more than the screen holds.
  win.w = std::min(win.w, std::max(v.visW, 1));
  win.h = std::min(win.h, std::max(v.visH, 1));
  return win;
}

namespace {

// Calls value with the row first, in coordinates of the whole preview and not of the window. An
// empty window gives an empty vector.
template <class F>
std::vector<uint32_t> Compose(const PreviewWindow& win, F value) {
  std::vector<uint32_t> out;
  if (win.w < 1 || win.h < 1) return out;
  out.resize(static_cast<size_t>(win.w) * win.h);
  for (int j = 0; j < win.h; ++j) {
    uint32_t* o = out.data() + static_cast<size_t>(j) * win.w;
    for (int i = 0; i < win.w; ++i) o[i] = value(win.y + j, win.x + i);
  }
  return out;
}

}  // namespace

// Turns the four corners and takes their bounding box; ox and oy shift its smallest corner to 0. A
// 100 x 50 copy turned by a quarter gives 50 x 100 with ox = 50 and oy = 0.
void RotatePreviewSize(int cw, int ch, double t, int* nw, int* nh, int* ox, int* oy) {
  const double c = std::cos(t), s = std::sin(t);
  const int px[4] = {0, static_cast<int>(std::trunc(cw * c)), static_cast<int>(std::trunc(-ch * s)),
                     static_cast<int>(std::trunc(cw * c - ch * s))};
  const int py[4] = {0, static_cast<int>(std::trunc(cw * s)), static_cast<int>(std::trunc(ch * c)),
                     static_cast<int>(std::trunc(cw * s + ch * c))};
  const int minx = *std::min_element(px, px + 4), miny = *std::min_element(py, py + 4);
  *nw = *std::max_element(px, px + 4) - minx;
  *nh = *std::max_element(py, py + 4) - miny;
  *ox = -minx;
  *oy = -miny;
}

std::vector<uint32_t> RotatePreview(const uint32_t* src, int cw, int ch, double t, uint32_t fill, int ox, int oy,
                                    const PreviewWindow& win) {
  // The inverse of the turn RotatePreviewSize lays out: (x, y) of the copy
  // lands at (x cos t - y sin t, x sin t + y cos t) + (ox, oy).
  const double c = std::cos(t), s = std::sin(t);
  return Compose(win, [&](int y, int x) -> uint32_t {
    // Truncation goes towards zero, so a position between -1 and 0 still reads row 0. Anything
    // further out gets the fill colour.
    const int row = static_cast<int>(std::trunc((y - oy) * c - (x - ox) * s));
    const int col = static_cast<int>(std::trunc((x - ox) * c + (y - oy) * s));
    if (row < 0 || row >= ch || col < 0 || col >= cw) return fill;
    return src[static_cast<size_t>(row) * cw + col];
  });
}

std::vector<uint32_t> ResizePreview(const uint32_t* src, int cw, int ch, double sx, double sy,
                                    const PreviewWindow& win) {
  return Compose(win, [&](int i, int j) -> uint32_t {
    // At scale 2, row 5 reads source row 2. The limit repeats the last row where the preview
    // reaches past the copy.
    const int row = std::min(static_cast<int>(std::trunc(i / sy)), ch - 1);
    const int col = std::min(static_cast<int>(std::trunc(j / sx)), cw - 1);
    return src[static_cast<size_t>(row) * cw + col];
  });
}

std::vector<uint32_t> RepeatPreview(const uint32_t* src, int cw, int ch, int drop, int brick,
                                    const PreviewWindow& win) {
  // Row i starts brick x (i div ch) columns into the copy; each segment
  // reads the copy's row drop x (first column of the segment div cw) further
  // down, as the repeat writer lays the tiles.
  return Compose(win, [&](int i, int x) -> uint32_t {
    // With a 100 x 50 copy and brick 30, row 120 is in the third tile row, so its shift is 60.
    const int shift = static_cast<int>((static_cast<int64_t>(brick) * (i / ch)) % cw);
    int first, col;
    if (x < cw - shift) {
      first = 0;
      col = shift + x;
    } else {
      // Continuing with shift 60, the first segment is 40 wide. Column 150 gives k = 1, first =
      // 140 and col = 10.
      const int k = (x - (cw - shift)) / cw;
      first = cw - shift + k * cw;
      col = x - first;
    }
    // For that column first / cw is 1, so a drop of 10 reads row (120 + 10) % 50 = 30. Brick and
    // drop must not be negative, or the remainder could index before the copy.
    const int row = static_cast<int>((i + static_cast<int64_t>(drop) * (first / cw)) % ch);
    return src[static_cast<size_t>(row) * cw + col];
  });
}

std::vector<uint32_t> StretchPreview(const uint32_t* src, int cw, int ch, const double k[8], uint32_t fill,
                                     const PreviewWindow& win) {
  std::vector<uint32_t> out;
  if (win.w < 1 || win.h < 1) return out;
  // Filled beforehand, because pixels that map outside the copy are skipped below.
  out.assign(static_cast<size_t>(win.w) * win.h, fill);
  // Each mapped row starts at preview column 0, so it needs room for the columns left of the
  // window too, though only the last win.w are read.
  std::vector<int32_t> index(static_cast<size_t>(win.x) + win.w);
  for (int j = 0; j < win.h; ++j) {
    StretchMapRow(k, win.y + j, win.x + win.w, cw, ch, index.data());
    uint32_t* o = out.data() + static_cast<size_t>(j) * win.w;
    for (int i = 0; i < win.w; ++i) {
      const int32_t at = index[static_cast<size_t>(win.x) + i];
      if (at >= 0) o[i] = src[at];
    }
  }
  return out;
}

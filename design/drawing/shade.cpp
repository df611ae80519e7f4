// Gradient shading: the shade value of every pixel of a closed shape from
// the control objects by the gradient type, slope exponent and noise, and the
// new pixel from it through the pixel function (spray of the current colour
// on bilevel and indexed images, a grey index on grey images, new level
// combinations on layered images). The tool's rules live here too; its
// toolbar, loop and preview are the toolkit layer's.
#include "design/drawing/shade.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "design/colors/colors.h"
#include "design/drawing/spanwrite.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/imagestore/undo.h"
#include "design/shell/shell_services.h"
#include "design/shell/globals.h"
#include "design/shell/view.h"
#include "msgcat/msgcat.h"
#include "numeric/numeric.h"
#include "screens/efx.h"

using namespace imagestore;

// Turns control objects with tones into a gradient and paints it over a polygon. A use runs
// SHD_Begin, then edits to the objects in the shared state below, then SHD_PreviewDraw or
// SHD_Apply, then SHD_End. Both drawing paths first prepare the geometry and slope exponent, then
// let FillPolygon call a span function. For each unprotected pixel that function chains SHD_Value
// (position to shade), shade_noise (shade to integer) and a pixel function that combines shade and
// old value. Shades run from 0, full colour, to 255, none.
ShadeState Shd;
void (*DW_ShadingTool)() = nullptr;

// The operands are amounts of colour, 255 being full, so callers pass 255 minus the shade. ABS and
// RES both return the new amount here; they differ only on layered images, in ShadeCombination.
int SHD_f_ABS(int a, int) { return a; }
int SHD_f_RES(int a, int) { return a; }
int SHD_f_MIN(int a, int b) { return std::min(a, b); }
int SHD_f_MAX(int a, int b) { return std::max(a, b); }
int SHD_f_ADD(int a, int b) { return std::min(a + b, 255); }
int SHD_f_SUB(int a, int b) { return std::max(b - a, 0); }
int SHD_f_MUL(int a, int b) { return a * b / 255; }
// Multiplies what is left uncovered, so the result is never lighter than either operand: 100 and
// 100 leave 155 * 155 / 255 = 94, giving 161, where SHD_f_MUL gives 39.
int SHD_f_DIV(int a, int b) { return 255 - (255 - a) * (255 - b) / 255; }
// Func() indexes this table directly, so its order must stay that of the SHD_ABS .. SHD_DIV enum.
int (*const SHD_op_array[8])(int, int) = {SHD_f_ABS, SHD_f_RES, SHD_f_MIN, SHD_f_MAX,
                                          SHD_f_ADD, SHD_f_SUB, SHD_f_MUL, SHD_f_DIV};

namespace {

uint8_t* SHD_spray = nullptr;  // the current spray row of the applied shading
std::vector<uint32_t> SHD_buf;

bool Layered() { return Image.n_layers > 0 && Image.layers && Image.combinations; }
bool Dithered() { return Image.image_type == IMG_TYPE_BILEVEL || Image.image_type == IMG_TYPE_INDEXED; }
int Func() { return std::clamp(Shd.func, 0, 7); }

int64_t Sq(int64_t v) { return v * v; }

// Squared distance from (x, y) to an object: its point, or the nearest segment.
double ObjectDist2(const std::vector<VertexRec>& v, int x, int y) {
  // An object or outline without vertices counts as distance 0 from every point.
  if (v.empty()) return 0;
  if (v.size() == 1) return static_cast<double>(Sq(int64_t{x} - v[0].x) + Sq(int64_t{y} - v[0].y));
  int best = INT32_MAX;
  for (size_t i = 0; i + 1 < v.size(); ++i)
    best = std::min(best, dist_fm_segment(v[i].x, v[i].y, v[i + 1].x, v[i + 1].y, x, y));
  return best;
}

// The level of tone r on layer L: with noise the fraction decides at random.
int ToneLevel(int L, int r) {
  r = std::clamp(r, 0, 255);
  const int top = std::max(Image.layers[L].levels - 1, 0);
  if (Shd.noise == 0) return std::min<int>(q_int_tone[L][r], top);
  // With a table value of 2.25 the fraction 0.25 scales to 536870912; a random number below that
  // gives level 3, any other level 2. The clamp keeps the step up from passing the layer's top
  // level.
  const float f = q_float_tone[L][r];
  const int base = static_cast<int>(f);
  return std::clamp((f - base) * 2147483648.0 > EFX_random() ? base + 1 : base, 0, top);
}

// The layered rule: the new combination of old value old shaded by s.
void ShadeCombination(uint32_t old, int s, uint8_t* q) {
  // q must have room for one byte per layer. An old value outside the combination table is read as
  // combination 0. Layer 0 is set to level 0 and takes no part in the shading.
  const int n = Image.n_layers;
  if (old >= Image.ncolors) old = 0;
  std::memcpy(q, Image.combinations + static_cast<size_t>(old) * n, static_cast<size_t>(n));
  q[0] = 0;
  const int func = Func();
  for (int L = 1; L < n; ++L) {
    if (Dw.selected[L]) {
      const int b = Image.layers[L].position[q[L]];
      // ABS fades from the layer's tone in Dw.tones into the tone already there; the other
      // functions fade to nothing before they are combined with the old tone. With Dw.tones 255,
      // old tone 100 and s 128, ABS gives t = 77 and so 178, the others t = 128 and so 127.
      const int qq = 255 - Dw.tones[L];
      const int t = func == SHD_ABS ? (s * (255 - b) + (255 - s) * qq) / 255 : s + (255 - s) * qq / 255;
      q[L] = static_cast<uint8_t>(ToneLevel(L, SHD_op_array[func](255 - t, b)));
    } else if (func == SHD_RES) {
      // RES also empties the layers that are not selected; the other functions leave them as
      // copied from the old combination.
      q[L] = 0;
    }
  }
}

int GreyOf(uint32_t old) { return Image.colors ? Image.colors[old < Image.ncolors ? old : 0].r : 0; }

// The index the spray gives: the current colour on a dot, else the old pixel.
uint32_t SprayIndex(uint32_t old, int s, int column) {
  // The chance of starting a dot is divided by the dot's area, since a larger dot covers more
  // pixels. With s 55 and size 2 the limit is 200 / 4 = 50, so random values 0 to 50 out of 0 to
  // 255 start one.
  const int size = std::clamp(Shd.spray_size, 1, 4);
  const int r = EFX_random() & 255;
  if (r <= (255 - s) / (size * size)) {
    SetSprayBuffer(column, size);
    return Dw.color;
  }
  // A pixel that starts no dot still takes the colour where the spray row is already marked. The
  // double modulo brings negative columns into the row too: column -3 at width 100 reads entry 97.
  if (SHD_spray && Image.width > 0 && SHD_spray[((column % Image.width) + Image.width) % Image.width]) return Dw.color;
  return old;
}

// Saves the sub-lines that columns x .. x + n - 1 of row y reach (folded in
// repeat view) to the open undo step.
void SaveSpan(int y, int x, int n) {
  // In repeat view the span is cut where it meets the right image edge and folded again from
  // there. At width 100, 150 pixels starting at folded column 90 are saved as pieces of 10, 100
  // and 40. Each piece has at least one pixel, so the loop ends; outside repeat view one pass is
  // enough.
  while (n > 0) {
    int fx = x, fy = y;
    if (Image.repeat_view) GetRepeatXY(&fx, &fy);
    if (fx < 0 || fy < 0 || fy >= Image.height || fx >= Image.width) return;
    const int m = Image.repeat_view ? std::min(n, Image.width - fx) : std::min(n, Image.width - fx);
    for (int s = fx >> kSubLineShift; s <= (fx + m - 1) >> kSubLineShift; ++s) U_StoreImage(fy, s, 0);
    if (!Image.repeat_view) return;
    x += m;
    n -= m;
  }
}

}  // namespace

// Thins the shape to vertices more than 16 pixels from the last one kept (squared distance above
// 256), which shortens the segment search SHD_Value makes for each pixel. Null or empty input
// leaves the outline empty.
void store_bound(const VertexRec* v, int n) {
  auto& out = Shd.g.outline;
  out.clear();
  if (!v || n < 1) return;
  out.push_back(v[0]);
  for (int i = 1; i < n; ++i) {
    const VertexRec& last = out.back();
    if (Sq(int64_t{v[i].x} - last.x) + Sq(int64_t{v[i].y} - last.y) > 256) out.push_back(v[i]);
  }
  out.push_back(v[0]);
}

// Fills a parabola over the shade values, so noise is strongest in the middle tones and weakest at
// both ends. For n = 256 the divisor is 33 * 33 = 1089: entry 128 gets 16384 / 1089 + 3 = 18,
// entry 0 gets 3.
void setup_noise(int n) {
  const int m = std::max(n, 256), h = m / 2;
  Shd.xerr.assign(static_cast<size_t>(m), 0);
  for (int i = 0; i < m; ++i) Shd.xerr[i] = (h * h - (i - h) * (i - h)) / ((h / 4 + 1) * (h / 4 + 1)) + 3;
}

// A is the first object's first vertex, B the second's. Old tables are cleared before any return,
// so factors of another type or box cannot be reused. A dAB2 left at 0 tells SHD_Value to give the
// flat tone0.
void setup_linear_shade(ShadeGeometry& g, const VertexRec* v, int n, int type) {
  g.fx.clear();
  g.fy.clear();
  g.l_ypf.clear();
  g.dAB2 = 0;
  g.l_max_dist = 0;
  if (g.objects.size() < 2) return;
  const VertexRec A = g.objects[0].v[0], B = g.objects[1].v[0];
  g.ax = A.x;
  g.ay = A.y;
  g.dABx = static_cast<double>(B.x) - A.x;
  g.dABy = static_cast<double>(B.y) - A.y;
  g.dAB2 = g.dABx * g.dABx + g.dABy * g.dABy;
  // Set before the return below, because the flat shade still needs tone0.
  g.tone0 = g.objects[0].tone;
  g.tone1 = g.objects[1].tone;
  if (g.dAB2 <= 0) return;  // both at one point: a flat shade
  int x = 0, y = 0, w = 0, h = 0;
  if (v && n > 0) PolygonExtents(v, n, &x, &y, &w, &h);
  g.box_x = x;
  g.box_y = y;
  g.fx.resize(static_cast<size_t>(std::max(w, 0)));
  g.fy.resize(static_cast<size_t>(std::max(h, 0)));
  // Both formulas split into a column part and a row part, so a pixel costs one addition instead
  // of a division. Linear is the projection of the point on AB, radial the squared distance from
  // A, each over the squared length of AB. With A at (0, 0) and B at (100, 0), the point (50, 0)
  // gives 0.5 linear and 0.25 radial.
  const bool linear = type == SHD_LINEAR;
  for (int i = 0; i < w; ++i) {
    const double dx = static_cast<double>(x) + i - A.x;
    g.fx[i] = static_cast<float>((linear ? g.dABx * dx : dx * dx) / g.dAB2);
  }
  for (int j = 0; j < h; ++j) {
    const double dy = static_cast<double>(y) + j - A.y;
    g.fy[j] = static_cast<float>((linear ? g.dABy * dy : dy * dy) / g.dAB2);
  }
  if (!linear) return;
  g.l_max_dist = static_cast<int>(std::sqrt(g.dAB2));
  std::vector<CurvePoint> points;
  // Every object adds a point to the tone curve, the third and later ones included. Its place is
  // the straight distance from A, not the projection on AB; the cap keeps it within int32_t.
  for (const ShadeObject& o : g.objects) {
    const double d = std::sqrt(static_cast<double>(Sq(int64_t{o.v[0].x} - A.x) + Sq(int64_t{o.v[0].y} - A.y)));
    points.push_back({static_cast<int32_t>(std::min(d, 2e9)), static_cast<int32_t>(100000.0 * o.tone), 0});
  }
  // The last entry lies one past the end index given to Interpolate, so it takes its neighbour's
  // value below rather than the initial 0.
  g.l_ypf.assign(2 * (static_cast<size_t>(g.l_max_dist) + 1), 0);
  Interpolate(static_cast<int>(points.size()), points.data(), 2 * g.l_max_dist, g.l_ypf.data(), 0, 25500000);
  g.l_ypf.back() = g.l_ypf[g.l_ypf.size() - 2];
}

// Needs the outline from store_bound. After the swap tone0 belongs to whichever of the two objects
// lies nearer the outline, so the order in which they were placed does not matter. A max_dist of 0
// means a flat shade.
void setup_outline_shade(ShadeGeometry& g) {
  g.max_dist = 0;
  if (g.objects.size() < 2) return;
  const VertexRec A = g.objects[0].v[0], B = g.objects[1].v[0];
  g.max_dist = static_cast<double>(Sq(int64_t{B.x} - A.x) + Sq(int64_t{B.y} - A.y));
  g.tone0 = g.objects[0].tone;
  g.tone1 = g.objects[1].tone;
  if (ObjectDist2(g.outline, A.x, A.y) > ObjectDist2(g.outline, B.x, B.y)) std::swap(g.tone0, g.tone1);
}

double SHD_Value(const ShadeGeometry& g, int type, double slope, int x, int y) {
  if (type == SHD_LINEAR || type == SHD_RADIAL) {
    if (g.dAB2 <= 0) return g.tone0;
    const int i = x - g.box_x, j = y - g.box_y;
    double t;
    // The tables cover only the box of the prepared polygon; other points use the same formula
    // directly.
    if (i >= 0 && j >= 0 && i < static_cast<int>(g.fx.size()) && j < static_cast<int>(g.fy.size())) {
      t = static_cast<double>(g.fx[i]) + g.fy[j];
    } else {
      const double dx = x - g.ax, dy = y - g.ay;
      t = type == SHD_LINEAR ? (g.dABx * dx + g.dABy * dy) / g.dAB2 : (dx * dx + dy * dy) / g.dAB2;
    }
    // The clamp must come before the power, as a negative base with a fractional exponent is not a
    // number. It also gives points behind A the start of the gradient and points beyond B its end.
    // At t = 0.5 the 45 degree slope keeps 0.5, while 60 degrees gives about 0.30.
    t = std::pow(std::clamp(t, 0.0, 1.0), slope);
    if (type == SHD_RADIAL) return g.tone0 + t * (g.tone1 - g.tone0);
    if (g.l_ypf.empty()) return g.tone0;
    const size_t k = std::min(static_cast<size_t>(t * g.l_max_dist), g.l_ypf.size() - 1);
    return g.l_ypf[k] / 100000.0;
  }
  if (type == SHD_OUTLINE) {
    if (g.max_dist <= 0) return g.tone0;
    // Distances are squared here, as in max_dist. Points farther from the outline than A is from B
    // stay at tone1.
    const double d = std::min(ObjectDist2(g.outline, x, y) + 0.1, g.max_dist);
    const double t = std::pow(d / g.max_dist, slope);
    return t * g.tone1 + (1 - t) * g.tone0;
  }
  // Points and curves: an average of all tones weighted by inverse squared distance raised to the
  // slope exponent. The 0.1 keeps the weight finite on the object itself. At exponent 1, tones 0
  // and 255 at squared distances 100 and 300 give about 64.
  double sum = 0, weights = 0;
  for (const ShadeObject& o : g.objects) {
    const double w = std::pow(ObjectDist2(o.v, x, y) + 0.1, -slope);
    sum += w * o.tone;
    weights += w;
  }
  // Written as a negation so that a weight sum that is not a number is caught as well as zero; the
  // first object's tone then stands in, or 255 without objects.
  if (!(weights > 0) || !std::isfinite(sum / weights)) return g.objects.empty() ? 255 : g.objects[0].tone;
  return sum / weights;
}

// The result is never negative but can exceed 255 at settings 2 and up; compute_shade and
// preview_compute_shade clamp it.
int shade_noise(double v) {
  v = std::clamp(std::isfinite(v) ? v : 255.0, 0.0, 255.0);
  const int noise = std::clamp(Shd.noise, 0, SHD_NOISE_SETTINGS - 1);
  if (noise == 0) return static_cast<int>(v + 0.5);
  // Setting 1 rounds at random so that the average keeps the fraction and smooth gradients show
  // less banding: 100.25 becomes 101 about one time in four, otherwise 100.
  if (noise == 1) {
    const int n = static_cast<int>(v + 0.5);
    if (n >= v) return EFX_random() < 2147483647.0 * (n - v) ? n - 1 : n;
    return EFX_random() < 2147483647.0 * (v - n) ? n + 1 : n;
  }
  // Settings 2 to 4 scale the table's amplitude by 2, 4 or 6. At shade 128 the amplitude is 18, so
  // setting 2 moves the value by -36 to +34. The table is rebuilt if it is empty, as SHD_End
  // leaves it.
  if (noise <= 4) {
    const int a = 2 * (noise - 1);
    if (Shd.xerr.size() < 256) setup_noise(256);
    const int e = Shd.xerr[std::min(static_cast<size_t>(v), Shd.xerr.size() - 1)];
    return std::max(static_cast<int>(v + a * ((((EFX_random() & 255) * e + 1) >> 7) - e)), 0);
  }
  // Settings 5 to 9 ignore the table and add an even spread of -b to b, from 32 at setting 5 to 96
  // at setting 9.
  const int b = (noise - 3) * 16;
  return std::max(static_cast<int>(v + (((EFX_random() & 0x7fff) * (2 * b + 1)) >> 15) - b), 0);
}

uint32_t compute_shade(uint32_t old, int s, int column) {
  s = std::clamp(s, 0, 255);
  if (Layered()) {
    uint8_t q[kLayerMax];
    ShadeCombination(old, s, q);
    return Q_AddColor(q);
  }
  // The grey index counts colour, not light: shade 0 with ABS gives index 255, which the preview
  // shows as black.
  if (Image.image_type == IMG_TYPE_GREYS)
    return static_cast<uint32_t>(SHD_op_array[Func()](255 - s, 255 - GreyOf(old)));
  if (Dithered()) return SprayIndex(old, s, column);
  return old;
}

// Follows the same rules as compute_shade but never calls Q_AddColor, so previewing adds no
// combinations to the image.
uint32_t preview_compute_shade(uint32_t old, int s, int column) {
  s = std::clamp(s, 0, 255);
  if (Layered()) {
    uint8_t q[kLayerMax];
    ShadeCombination(old, s, q);
    // With the highlight on: the current layer's density as a grey when one
    // layer is shown, else the selected layers only.
    if (Gl.highlight && Dw.layer_view == 1) {
      const int L = std::clamp<int>(Dw.current_layer, 0, Image.n_layers - 1);
      const int g = 255 - Image.layers[L].density[q[L]];
      return Q_RGB(g, g, g);
    }
    int r = 0, g = 0, b = 0;
    Q_ComputeColor(q, Gl.highlight ? Dw.selected : Q_ALL_SELECTED, &r, &g, &b);
    return Q_RGB(r, g, b);
  }
  if (Image.image_type == IMG_TYPE_GREYS) {
    const int g = 255 - SHD_op_array[Func()](255 - s, 255 - GreyOf(old));
    return Q_RGB(g, g, g);
  }
  const uint32_t v = Dithered() ? SprayIndex(old, s, column) : old;
  if (Image.display_map && v < RLE_size->capacity) return Image.display_map[v];
  const ColorEntry& e = Image.colors[v < Image.ncolors ? v : 0];
  return Q_RGB(e.r, e.g, e.b);
}

// The spray row turns before any early return, so it advances for lines outside the image as well.
// Only repeat view accepts coordinates beyond the image.
void SHD_SetLine(int y, int x1, int x2) {
  if (Dithered()) SHD_spray = RotateSprayBuffer();
  if (!RLE_size || Image.width <= 0) return;
  if (!Image.repeat_view) {
    if (y < 0 || y >= Image.height) return;
    x1 = std::max(x1, 0);
    x2 = std::min(x2, Image.width - 1);
  }
  const int n = x2 - x1 + 1;
  if (n < 1) return;
  SHD_buf.resize(static_cast<size_t>(n));
  for (;;) {
    // Comes before the read, so the span is read with the combination table as this call leaves
    // it.
    if (Layered()) Q_Compress(MAXCOLORSCRITICAL);
    EXP_LineRead(SHD_buf.data(), y, x1, n);
    const RleSizeClass* cls = RLE_size;
    for (int i = 0; i < n; ++i) {
      const uint32_t v = SHD_buf[i];
      if (SL_Protected(v)) continue;
      const int s = shade_noise(SHD_Value(Shd.g, Shd.type, Shd.dist, x1 + i, y));
      // The pixel functions work on bare indices; the mask bit is taken off first and put back on
      // the result, so shading leaves the mask unchanged.
      const uint32_t nv = compute_shade(v & cls->index_mask, s, x1 + i);
      SHD_buf[i] = nv | (v & cls->mask_bit);
    }
    if (!RLE_CHANGED) break;
    RLE_CHANGED = 0;  // the class grew meanwhile: the span again in the new one
  }
  // The old pixels must reach the undo step before the write replaces them.
  SaveSpan(y, x1, n);
  EXP_LineWrite(SHD_buf.data(), y, x1, n);
  // Skipped in repeat view, where SHD_Apply refreshes the display once after the whole fill.
  if (!Image.repeat_view) GetLine(y, x1, x2);
}

// ---------------------------------------------------------------------------
// The preview: the shape's cells on the canvas, each shaded as the image
// point it shows would be, drawn into the current overlay level.

namespace {

int Mag() { return std::max<int>(Gl.magnification, 1); }

// An m x m block of the current overlay level.
void PreviewBlock(int x, int y, int m, uint32_t colour) {
  uint32_t* level = Canvas[std::clamp<int>(Gl.overlay_level, 0, view::kMaxOverlayLevels - 1)];
  if (!level) return;
  for (int r = std::max(y, 0); r < std::min(y + m, static_cast<int>(SCRY)); ++r)
    for (int c = std::max(x, 0); c < std::min(x + m, static_cast<int>(SCRX)); ++c) level[static_cast<size_t>(r) * SCRX + c] = colour;
}

// y, x1 and x2 count magnified cells, not canvas pixels: at magnification 4, cell 10 starts at
// canvas pixel 40. The gradient is evaluated at the unfolded image point, while the old pixel is
// read at the folded one, so in repeat view the gradient runs on across the copies.
void SHD_Preview(int y, int x1, int x2) {
  const int m = Mag();
  if (Dithered()) SHD_spray = RotateSprayBuffer();
  if (y < 0 || y >= SCRY / m) return;
  x1 = std::max(x1, 0);
  x2 = std::min(x2, SCRX / m - 1);
  if (x1 > x2) return;
  for (int x = x1; x <= x2; ++x) {
    int ix = x * m, iy = y * m;
    GetRealXY(&ix, &iy);
    int fx = ix, fy = iy;
    if (Image.repeat_view) GetRepeatXY(&fx, &fy);
    if (fx < 0 || fy < 0 || fx >= Image.width || fy >= Image.height) continue;
    const uint32_t v = RLE_GetPixel(&Image, fy, fx);
    if (SL_Protected(v)) continue;
    const int s = shade_noise(SHD_Value(Shd.g, Shd.type, Shd.dist, ix, iy));
    PreviewBlock(x * m, y * m, m, preview_compute_shade(v & RLE_size->index_mask, s, ix));
  }
}

}  // namespace

int SHD_PreviewDraw() {
  if (Shd.g.objects.size() < 2 || !Shd.preview || Shd.shape.size() < 3 || !RLE_size) return 0;
  ShadeGeometry& g = Shd.g;
  const int n = static_cast<int>(Shd.shape.size());
  // Prepared anew at each redraw, since objects may have been moved, added or given another tone
  // since the last one.
  if (Shd.type == SHD_LINEAR || Shd.type == SHD_RADIAL) setup_linear_shade(g, Shd.shape.data(), n, Shd.type);
  else if (Shd.type == SHD_OUTLINE) setup_outline_shade(g);
  Shd.dist = SHD_SlopeExponent(Shd.slope);
  EFX_srandom(1);  // the same noise at every redraw
  const int m = Mag();
  // A copy, because the conversion to display cells would otherwise spoil the image coordinates
  // that SHD_Apply needs.
  std::vector<VertexRec> cells(Shd.shape);
  for (VertexRec& c : cells) {
    GetDisplayXY(&c.x, &c.y);
    c.x /= m;
    c.y /= m;
  }
  FillPolygon(nullptr, cells.data(), n, 0, SHD_Preview);
  RedrawBackground(0, 0, SCRX, SCRY);
  return 1;
}

// Index 8 is 45 degrees and gives exponent 1; index 0 gives about 0.087 and index 16 about 11.4.
// The constant converts degrees to radians.
double SHD_SlopeExponent(int index) {
  const int i = std::clamp(index, 0, SHD_SLOPES - 1);
  return std::tan((5.0 * (i + 1)) / 57.2957795132);
}

int SHD_ToneToSlider(int percent) { return std::clamp(static_cast<int>(percent * 2.55 + 0.5), 0, 255); }

// ---------------------------------------------------------------------------
// The tool's rules

void SHD_Begin(const VertexRec* v, int n, int flags) {
  Shd.shape.assign(v, v + std::max(n, 0));
  Shd.shape_flags = flags | DW_POLY_FILLED;
  Shd.g = ShadeGeometry{};
  Shd.selected = -1;
  Shd.dist = SHD_SlopeExponent(Shd.slope);
  setup_noise(256);
  store_bound(v, n);
  Shd.active = 1;
}

// Swapping with empty vectors gives the memory back, which clear() need not do.
void SHD_End() {
  Shd.g = ShadeGeometry{};
  std::vector<VertexRec>().swap(Shd.shape);
  std::vector<int>().swap(Shd.xerr);
  std::vector<uint32_t>().swap(SHD_buf);
  Shd.selected = -1;
  Shd.active = 0;
}

// The selection is an index into the list, so it has to go with the objects.
void SHD_ClearObjects() {
  Shd.g.objects.clear();
  Shd.selected = -1;
}

void SHD_SetType(int type) {
  Shd.type = std::clamp(type, 0, static_cast<int>(SHD_OUTLINE));
  SHD_ClearObjects();
}

namespace {
// The toolbar counts colour and the stored tone counts its absence: 100 percent is stored as 0, 20
// percent as 204.
float NewTone() { return static_cast<float>((100 - std::clamp(Shd.tone, 0, 100)) * 2.55); }
}  // namespace

int SHD_AddPoint(int x, int y) {
  if (static_cast<int>(Shd.g.objects.size()) >= SHD_OBJECTS) return SHD_REFUSED;
  ShadeObject o;
  o.v.push_back({x, y, 0, 0});
  o.tone = NewTone();
  Shd.g.objects.push_back(std::move(o));
  return SHD_OK;
}

// Thinned by the same rule as store_bound, measured from the last vertex kept, so the curve's
// final vertex can be dropped. A drawing within 16 pixels of its start becomes a single point.
int SHD_AddCurve(const VertexRec* v, int n) {
  if (!v || n < 1 || n > SHD_CURVE_VERTICES || static_cast<int>(Shd.g.objects.size()) >= SHD_OBJECTS)
    return SHD_REFUSED;
  ShadeObject o;
  o.v.push_back(v[0]);
  for (int i = 1; i < n; ++i) {
    const VertexRec& last = o.v.back();
    if (Sq(int64_t{v[i].x} - last.x) + Sq(int64_t{v[i].y} - last.y) > 256) o.v.push_back(v[i]);
  }
  o.tone = NewTone();
  Shd.g.objects.push_back(std::move(o));
  return SHD_OK;
}

// Removing an entry shifts the later indices, so the selection is dropped even when another object
// was selected.
void SHD_DeleteObject(int k) {
  if (k < 0 || k >= static_cast<int>(Shd.g.objects.size())) return;
  Shd.g.objects.erase(Shd.g.objects.begin() + k);
  Shd.selected = -1;
}

// Where several objects qualify, the one placed first wins. The comparison is strict, so a radius
// of 0 hits nothing.
int SHD_Hit(int x, int y, double radius) {
  for (size_t k = 0; k < Shd.g.objects.size(); ++k) {
    const VertexRec& p = Shd.g.objects[k].v[0];
    if (static_cast<double>(Sq(int64_t{x} - p.x) + Sq(int64_t{y} - p.y)) < radius * radius) return static_cast<int>(k);
  }
  return -1;
}

void SHD_MoveObject(int k, int x, int y) {
  if (k < 0 || k >= static_cast<int>(Shd.g.objects.size())) return;
  auto& v = Shd.g.objects[k].v;
  // The offset is taken before the loop, which changes v[0] itself.
  const int dx = x - v[0].x, dy = y - v[0].y;
  for (VertexRec& p : v) {
    p.x += dx;
    p.y += dy;
  }
}

// Slider and stored tone run in opposite directions: slider 204 shows 80 percent and stores tone
// 51.
void SHD_SetSlider(int v) {
  v = std::clamp(v, 0, 255);
  Shd.tone = static_cast<int>(v / 2.55 + 0.5);
  if (Shd.selected >= 0 && Shd.selected < static_cast<int>(Shd.g.objects.size()))
    Shd.g.objects[Shd.selected].tone = static_cast<float>(255 - v);
}

int SHD_SliderPreview(int dragging) {
  return !dragging && Shd.selected >= 0 && Shd.selected < static_cast<int>(Shd.g.objects.size());
}

int SHD_TypedPoint() {
  if (Shd.type == SHD_CURVES || Shd.type == SHD_OUTLINE) return SHD_IGNORED;
  if (!Shd.g.objects.empty()) {
    Gl.reference_x = Shd.g.objects.back().v[0].x;
    Gl.reference_y = Shd.g.objects.back().v[0].y;
  }
  if (!GetCoords()) return SHD_IGNORED;
  return SHD_AddPoint(Gl.current_x, Gl.current_y);
}

// With nothing selected (-1) the first step lands on object 0; after the last object it wraps
// round. The toolbar takes over the object's tone, cut to a whole percent: tone 100 shows 60.
void SHD_SelectNext() {
  const int n = static_cast<int>(Shd.g.objects.size());
  if (n < 2) return;
  Shd.selected = (Shd.selected + 1) % n;
  Shd.tone = static_cast<int>(100 - Shd.g.objects[Shd.selected].tone / 2.55);
}

int SHD_Apply() {
  if (Shd.g.objects.size() < 2 || Shd.shape.size() < 3 || Image.state == IMG_STATE_NONE) return SHD_REFUSED;
  const int n = static_cast<int>(Shd.shape.size());
  if (Shd.type == SHD_LINEAR || Shd.type == SHD_RADIAL) setup_linear_shade(Shd.g, Shd.shape.data(), n, Shd.type);
  else if (Shd.type == SHD_OUTLINE) setup_outline_shade(Shd.g);
  Shd.dist = SHD_SlopeExponent(Shd.slope);
  // An indexed image needs an entry for the current colour before dots can refer to it. Checked
  // before U_Start, so a refusal leaves no undo step open and the objects remain.
  if (Image.image_type == IMG_TYPE_INDEXED && Dw.color >= Image.ncolors && !ConditionalAddColor()) return SHD_REFUSED;
  U_Start(U_LINES);
  DW_KeepPolygon(Shd.shape.data(), n, Shd.shape_flags);
  FillPolygon(MSX[338], Shd.shape.data(), n, Shd.shape_flags & DW_FILL_CONVEX, SHD_SetLine);
  U_Stop();
  if (Image.repeat_view) DisplayImage(8);
  SHD_ClearObjects();
  return SHD_OK;
}

// Returns at once while a shading is active, since a nested call would reset the shared state in
// use. The tool loop must be finished when it returns, because SHD_End then frees the shape and
// objects. On layered images the density is held at 255 meanwhile and the user's value is put back
// afterwards.
void ShadingSetup(VertexRec* vertices, int count, int flags) {
  if (!vertices || count < 3 || Image.state == IMG_STATE_NONE || Shd.active) return;
  const uint8_t density = Dw.settings.density;
  if (Layered()) {
    Dw.settings.density = 255;
    qselect();
  }
  SHD_Begin(vertices, count, flags);
  if (DW_ShadingTool) DW_ShadingTool();
  SHD_End();
  if (Layered()) {
    Dw.settings.density = density;
    qselect();
  }
}

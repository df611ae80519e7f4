// The curve editor's state and rules: the caller binds n input values and n
// output bytes; the output is the input plus the cut-off, curve, gamma and
// contrast corrections and the lightness, clamped, then smoothed in the
// smoothing modes. The window (curves_toolkit.cpp) only draws this state and
// turns pointer and control events into the calls below. Also the spline
// evaluator shared with the shading tool, and the smoothing passes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "design/colors/colors.h"
#include "design/colors/curves_internal.h"
#include "design/shell/shellui.h"
#include "msgcat/msgcat.h"

// Builds n output bytes from n input tones by adding per-element correction tables, and keeps the
// control points, sliders and limits that fill them. An edit changes a few fields or one table of
// the shared state CC, then CC_Compute rebuilds the whole output, so smoothing does not pile up
// from call to call. In the spline modes it first refills m_corr from the control points through
// DialASpline. The tables exist between CC_Main(3) and CC_Main(4), and the loops that index them
// check HasTables first. Drawing goes through CC_Ui, which may be null.
CurveEditorState CC;
const CurveEditorUi* CC_Ui = nullptr;

namespace {

int ClampInt(int64_t v, int lo, int hi) { return static_cast<int>(std::clamp<int64_t>(v, lo, hi)); }
int Sat32(int64_t v) { return ClampInt(v, INT32_MIN, INT32_MAX); }

// Without a bound input, element k counts as value k, a straight ramp. k is not checked and must
// lie in 0..n-1.
int InputY(int k) { return CC.input ? Sat32(CC.input[k].tone) : k; }

// Looks at m_corr alone because the four tables are sized and freed together. With n = 0 it is
// true even for empty tables, so code that touches an element outside a loop over n needs its own
// test of n.
bool HasTables() { return CC.n >= 0 && CC.m_corr.size() >= static_cast<size_t>(CC.n); }

void SetCutOffs() {
  if (!HasTables()) return;
  // The kept range is half open: limits 10 and 200 keep elements 10 to 199. The large negative
  // value makes the clamp in CC_Compute give 0, and CC_FreeHand reads its sign to skip cut
  // elements.
  for (int k = 0; k < CC.n; ++k) CC.lim_corr[k] = (k >= CC.lim_l && k < CC.lim_r) ? 0 : -1000000;
}

void Mirror(CurvePointRec& p) {
  p.gy = CC_S() - p.gy;
  p.vy = 255 - p.vy;
}

bool SplineMode() { return CC.func_interp >= 1 && CC.func_interp <= 3; }

void Redraw(int what) {
  if (CC.window && CC_Ui && CC_Ui->redraw) CC_Ui->redraw(what);
}

}  // namespace

// ---------------------------------------------------------------------------
// Mapping between values and graph pixels

int CC_GraphX(int vx) { return CC.n > 0 ? Sat32(int64_t{vx} * CC_S() / CC.n) : 0; }
int CC_GraphY(int vy) { return Sat32(static_cast<int64_t>((255.0 - vy) * CC_S() / 255.0)); }
int CC_ValueX(int gx) {
  if (CC.n <= 0) return 0;
  // The right edge gx = S would give n, one past the last element, hence the upper bound.
  return ClampInt(int64_t{gx} * CC.n / CC_S(), 0, CC.n - 1);
}
// Rounding makes the trip between value and pixel inexact: at S = 300, value 128 maps to pixel
// 149, which comes back as 129.
int CC_ValueY(int gy) { return 255 - ClampInt(int64_t{gy} * 255 / CC_S(), 0, 255); }

void CC_PointPlaces() {
  for (int i = 0; i < CC.cnt_interp; ++i) {
    CC.interp[i].gx = CC_GraphX(CC.interp[i].vx);
    CC.interp[i].gy = CC_GraphY(CC.interp[i].vy);
  }
}

// ---------------------------------------------------------------------------
// Tables and output

void CC_AllocTables() {
  const size_t size = static_cast<size_t>(std::max(CC.n, 0)) + 128;
  for (auto* t : {&CC.lim_corr, &CC.m_corr, &CC.g_corr, &CC.c_corr}) t->assign(size, 0);
  // Has to follow the sizing, which has just zeroed the cut-offs; without tables SetCutOffs does
  // nothing.
  SetCutOffs();
}

void CC_FreeTables() {
  for (auto* t : {&CC.lim_corr, &CC.m_corr, &CC.g_corr, &CC.c_corr}) {
    t->clear();
    t->shrink_to_fit();
  }
}

void CC_Compute() {
  if (!CC.output || CC.n <= 0 || !HasTables()) return;
  // The spline runs first because it writes the m_corr values that the sum below reads.
  if (SplineMode()) CC_Interp();
  for (int k = 0; k < CC.n; ++k) {
    const int64_t v = int64_t{InputY(k)} + CC.lim_corr[k] + CC.m_corr[k] + CC.g_corr[k] + CC.c_corr[k] +
                      CC.light;
    CC.output[k] = static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
  }
  // Modes 4 to 11 mean 1 to 8 passes over the clamped bytes, so the averaging also reaches across
  // the limits.
  if (CC.func_interp >= 4) CC_Smooth(CC.func_interp - 3);
}

void CC_ResetCorrections() {
  CC.light = 0;
  CC.contr = 0;
  CC.gammac = 50;
  std::fill(CC.m_corr.begin(), CC.m_corr.end(), 0);
  std::fill(CC.g_corr.begin(), CC.g_corr.end(), 0);
  std::fill(CC.c_corr.begin(), CC.c_corr.end(), 0);
}

// Puts one point on the input at the first and one at the last element. With n = 1 both share
// element 0, which lerp copes with. The caller runs CC_Compute afterwards.
void CC_ResetInterp() {
  if (CC.n <= 0) {
    CC.cnt_interp = 0;
    return;
  }
  CC.cnt_interp = 2;
  const int ends[2] = {0, CC.n - 1};
  for (int i = 0; i < 2; ++i) {
    CurvePointRec& p = CC.interp[i];
    p.vx = ends[i];
    p.vy = InputY(ends[i]);
    p.gx = CC_GraphX(p.vx);
    p.gy = CC_GraphY(p.vy);
    if (CC.display_inverted && SplineMode()) Mirror(p);
  }
}

void CC_SortPoints() {
  std::stable_sort(CC.interp, CC.interp + CC.cnt_interp,
                   [](const CurvePointRec& a, const CurvePointRec& b) { return a.vx < b.vx; });
}

// ---------------------------------------------------------------------------
// Spline evaluation and smoothing

void lerp(float t, float a0, float a1, const float* p, const float* q, int m, float* out) {
  // Two knots at one place (points dragged onto one element) weigh p alone
  // instead of dividing by zero.
  const float f = a1 != a0 ? (a1 - t) / (a1 - a0) : 1.0f;
  // f is not held to 0..1, so a t outside a0..a1 extends the line. Each component is read before
  // its own slot is written, so out may be p or q, as DialASpline needs.
  for (int i = m - 1; i >= 0; --i) out[i] = f * p[i] + (1 - f) * q[i];
}

// Evaluates at t a curve through the points, in two phases on a local copy. With d = 0
// neighbouring points are joined by straight lines; a larger d bends the curve. A refused call
// returns -1 and leaves out alone, but a t before the first knot also returns -1, with out filled.
int DialASpline(float t, const float* knots, const float (*points)[2], int m, int n, int d, float* out) {
  // The tables hold 64 entries: n points (at most 63) and the end mark.
  if (n <= 0 || n > CC_SPLINE_POINTS || m < 1 || m > 2) return -1;
  // Degree d needs d + 1 points, so two points allow at most degree 1.
  d = std::clamp(d, 0, n - 1);
  int k = 0;
  while (k < n && knots[k] < t) ++k;
  while (k < n && knots[k] == t) ++k;
  if (k > n) k = n;
  k -= 1;
  // The window of points that can affect t. Where it is cut at an end, extra takes away rounds of
  // the second phase: with d = 0 and t before the first knot, k is -1, extra becomes 1, q becomes
  // 0 and the first point comes out unchanged.
  int lo = k - d, hi = k + 1 + d, extra = 0;
  if (lo < 0) {
    lo = 0;
    extra += d - k;
    if (hi - lo < d) {
      extra += d - hi;
      hi = d;
    }
  }
  if (hi > n) {
    hi = n;
    extra += k + 1 + d - n;
    if (hi - lo < d) {
      extra += lo - (n - d);
      lo = n - d;
    }
  }
  float w[CC_SPLINE_POINTS + 1][2] = {};
  for (int i = lo; i <= hi; ++i) std::memcpy(w[i], points[i], sizeof w[i]);
  // Neville's scheme: after round r, w[i] is the value at t of the polynomial through points i to
  // i + r. i must ascend, since w[i + 1] is read before its own turn to be replaced.
  for (int r = 1; r <= d; ++r)
    for (int i = lo; i <= hi - r; ++i) lerp(t, knots[i], knots[i + r], w[i], w[i + 1], m, w[i]);
  const int q = d + 1 - extra;
  // De Boor's scheme blends those polynomials. i descends because a step writes w[i + 1] and the
  // next one still needs the old w[i].
  for (int r = 0; r < q; ++r) {
    const int s = d + 1 - r;
    for (int i = lo + q - 1; i >= lo + r; --i) {
      if (i < 0 || i + 1 > CC_SPLINE_POINTS || i + s > n) continue;
      lerp(t, knots[i], knots[i + s], w[i], w[i + 1], m, w[i + 1]);
    }
  }
  const int at = std::clamp(lo + q, 0, CC_SPLINE_POINTS);
  for (int i = 0; i < m; ++i) out[i] = w[at][i];
  return k;
}

namespace {
// Knot and point tables of n points sorted by x, with the end mark.
struct SplineTables {
  float knots[CC_SPLINE_POINTS + 1] = {};
  float points[CC_SPLINE_POINTS + 1][2] = {};
  int n = 0;
};

// Fills the tables from count points sorted by x, x_of/y_of reading point i,
// knots at x / length. More points than the tables hold keep the first ones
// and the last, so that the curve still reaches its end point.
template <class X, class Y>
void FillSpline(SplineTables& s, int count, int length, X x_of, Y y_of) {
  s.n = std::min(count, CC_SPLINE_POINTS);
  for (int i = 0; i < s.n; ++i) {
    const int from = (count > CC_SPLINE_POINTS && i == s.n - 1) ? count - 1 : i;
    s.points[i][0] = static_cast<float>(x_of(from));
    s.points[i][1] = static_cast<float>(y_of(from));
    s.knots[i] = static_cast<float>(static_cast<double>(x_of(from)) / length);
  }
  // The end mark lies so far beyond t that lerp gives the last point the weight 1. With degree 0
  // the curve therefore stays level after the last knot instead of moving towards the zero entry
  // stored there.
  s.knots[s.n] = CC_END_KNOT;
}
}  // namespace

// Stores curve minus input in m_corr, so that adding the input in CC_Compute gives the curve back.
// Earlier contents of m_corr, such as a free-hand drawing, are overwritten.
void CC_Interp() {
  if (!SplineMode() || CC.n <= 0 || !HasTables() || CC.cnt_interp <= 0) return;
  SplineTables s;
  FillSpline(s, CC.cnt_interp, CC.n, [](int i) { return CC.interp[i].vx; }, [](int i) { return CC.interp[i].vy; });
  const int degree = CC.func_interp - 1;
  // Keeps the work near 512 evaluations at most: 256 elements give a step of 1, 1024 a step of 3,
  // where three neighbours share the correction of the first.
  const int step = CC.n / 512 + 1;
  for (int e = 0; e < CC.n; e += step) {
    const float t = CC.n > 1 ? static_cast<float>(static_cast<double>(e) / (CC.n - 1)) : 0.0f;
    float out[2] = {0, 0};
    DialASpline(t, s.knots, s.points, 2, s.n, degree, out);
    const float diff = out[1] - static_cast<float>(InputY(e));
    // The cast of a NaN or an oversized float to an integer would be undefined, so neither reaches
    // it.
    const int corr = std::isfinite(diff) ? Sat32(static_cast<int64_t>(std::clamp(diff, -2e9f, 2e9f))) : 0;
    for (int p = e; p < e + step && p < CC.n; ++p) CC.m_corr[p] = corr;
  }
}

void CC_Smooth(int passes) {
  const int n = CC.n;
  if (passes <= 0 || n <= 0 || !CC.output) return;
  std::vector<int> w(n);
  for (int pass = 0; pass < passes; ++pass) {
    for (int k = 0; k < n; ++k) w[k] = CC.output[k];
    for (int k = 0; k < n; ++k) {
      // Later passes leave elements 0, 1 and n - 1 as the first pass made them.
      if (pass > 0 && (k < 2 || k > n - 2)) continue;
      // Neighbours missing on the left are dropped from the average, those missing on the right
      // are replaced by the element itself. A start of 0, 50, 100 gives its first element (0 + 50
      // + 100) / 3 = 50.
      int sum = w[k], count = 1;
      if (k >= 2) sum += w[k - 2], ++count;
      if (k >= 1) sum += w[k - 1], ++count;
      sum += k <= n - 2 ? w[k + 1] : w[k];
      ++count;
      sum += k <= n - 3 ? w[k + 2] : w[k];
      ++count;
      CC.output[k] = static_cast<uint8_t>(std::min(sum / count, 255));
    }
  }
}

// Sorts the caller's array in place. Degree 1 goes on past the end points along the curve, so the
// results are clamped to low..high; without points the whole output is low.
void Interpolate(int count, CurvePoint* points, int length, int32_t* out, int low, int high) {
  if (length <= 0 || !out) return;
  if (count <= 0 || !points) {
    std::fill(out, out + length, low);
    return;
  }
  std::stable_sort(points, points + count, [](const CurvePoint& a, const CurvePoint& b) { return a.x < b.x; });
  SplineTables s;
  FillSpline(s, count, length, [&](int i) { return points[i].x; }, [&](int i) { return points[i].y; });
  for (int e = 0; e < length; ++e) {
    const float t = length > 1 ? static_cast<float>(static_cast<double>(e) / (length - 1)) : 0.0f;
    float v[2] = {0, 0};
    DialASpline(t, s.knots, s.points, 2, s.n, 1, v);
    float y = v[1];
    if (!(y >= static_cast<float>(low))) y = static_cast<float>(low);  // NaN included
    if (y > static_cast<float>(high)) y = static_cast<float>(high);
    out[e] = static_cast<int32_t>(y);
  }
}

// ---------------------------------------------------------------------------
// Sliders, handle, limits and buttons

namespace {
// A slider's correction: each element's output without the slider's previous
// correction goes through the table T; then the output is recomputed.
void Retable(const int* T, std::vector<int32_t>& corr) {
  if (CC.output && HasTables())
    for (int k = 0; k < CC.n; ++k) {
      // With output 100 and an old correction of 20 the base is 80. A contrast table with T[80] =
      // 68 then stores -12, replacing the 20 rather than adding to it.
      const int base = ClampInt(int64_t{CC.output[k]} - corr[k], 0, 255);
      corr[k] = T[base] - base;
    }
  CC_Compute();
}
}  // namespace

void CC_SetGamma(int g) {
  CC.gammac = std::clamp(g, 0, 100);
  // Position 50 gives exponent 1, position 100 gives 16. Position 0 gives exponent 0 and a table
  // full of 255, as pow(0, 0) is 1.
  const double exponent = std::pow(CC.gammac / 50.0, 4);
  int T[256];
  for (int i = 0; i < 256; ++i) T[i] = static_cast<int>(255.0 * std::pow(i / 255.0, exponent));
  Retable(T, CC.g_corr);
}

void CC_SetContrast(int q) {
  CC.contr = std::clamp(q, 0, 100);
  const int d = CC.contr * 255 / 200;
  int T[256];
  // Position 20 gives d = 25, so 80 becomes 55 * 255 / 205 = 68. At position 100 d is 127, which
  // leaves a divisor of 1, not 0.
  for (int i = 0; i < 256; ++i) T[i] = i < d ? 0 : i > 255 - d ? 255 : (i - d) * 255 / (255 - 2 * d);
  Retable(T, CC.c_corr);
}

void CC_SetLight(int value) {
  CC.light = std::clamp(value, -120, 120);
  CC_Compute();
}

int CC_PickLimit(int e) {
  if (CC.lim_l != CC.lim_r) return std::abs(e - CC.lim_l) < std::abs(e - CC.lim_r) ? 0 : 1;
  // With both limits on one element the side of the press decides, so they can be pulled apart in
  // either direction.
  return e < CC.lim_l ? 0 : 1;
}

// The moved limit pushes the other one along when they would cross, which keeps lim_l <= lim_r. n
// itself is allowed, since the right limit is exclusive.
void CC_MoveLimit(int which, int e) {
  const int v = std::clamp(e, 0, std::max(CC.n, 0));
  if (which == 0) {
    CC.lim_l = v;
    if (CC.lim_l > CC.lim_r) CC.lim_r = CC.lim_l;
  } else {
    CC.lim_r = v;
    if (CC.lim_r < CC.lim_l) CC.lim_l = CC.lim_r;
  }
  SetCutOffs();
  CC_Compute();
}

void CC_ResetButton() {
  // Has to be tested before the corrections are cleared: the control points are reset only when
  // the sliders and the lightness were already neutral.
  if (CC.light == 0 && CC.contr == 0 && CC.gammac == 50) CC_ResetInterp();
  CC_ResetCorrections();
  CC_Compute();
}

void CC_Invert() {
  CC.display_inverted = !CC.display_inverted;
  if (SplineMode())
    for (int i = 0; i < CC.cnt_interp; ++i) Mirror(CC.interp[i]);
  CC_ResetCorrections();
  // Chosen so that input plus correction is 255 minus input: 200 gets -145 and ends at 55. In the
  // spline modes CC_Compute replaces this with the curve through the mirrored points.
  if (CC.display_inverted && HasTables())
    for (int k = 0; k < CC.n; ++k) CC.m_corr[k] = Sat32(255 - 2 * int64_t{InputY(k)});
  CC_Compute();
}

void CC_Expand() {
  CC.func_interp = 1;
  if (CC.n > 0) {
    CC.cnt_interp = 2;
    CC.interp[0] = {0, CC_S(), 0, 0};
    CC.interp[1] = {CC_S(), 0, CC.n - 1, 255};
    if (CC.display_inverted)
      for (int i = 0; i < 2; ++i) Mirror(CC.interp[i]);
  }
  CC_Compute();
}

void CC_SetMode(int mode) {
  CC.func_interp = std::clamp(mode, 0, 11);
  CC_Compute();
}

// ---------------------------------------------------------------------------
// Control points and free-hand drawing

namespace {
int FindPoint(int gx, int gy) {
  for (int i = 0; i < CC.cnt_interp; ++i)
    if (std::abs(CC.interp[i].gx - gx) <= 20 && std::abs(CC.interp[i].gy - gy) <= 20) return i;
  return -1;
}
}  // namespace

int CC_HitPoint(int gx, int gy) {
  int i = FindPoint(gx, gy);
  if (i >= 0) return i;
  // Only as many points as the spline can evaluate are added.
  if (CC.cnt_interp >= CC_SPLINE_POINTS || CC.n <= 0) return -1;
  CurvePointRec& p = CC.interp[CC.cnt_interp++];
  p.gx = std::clamp(gx, 0, CC_S());
  p.gy = std::clamp(gy, 0, CC_S());
  p.vx = CC_ValueX(p.gx);
  p.vy = CC_ValueY(p.gy);
  CC_SortPoints();
  // Sorting may have moved the new point, so its index is looked up again.
  return FindPoint(gx, gy);
}

int CC_RemovePoint(int i) {
  if (i <= 0 || i >= CC.cnt_interp - 1) return 0;
  std::memmove(CC.interp + i, CC.interp + i + 1, sizeof CC.interp[0] * (CC.cnt_interp - i - 1));
  --CC.cnt_interp;
  CC_Compute();
  return 1;
}

void CC_DragPoint(int i, int gx, int gy) {
  if (i < 0 || i >= CC.cnt_interp) return;
  CurvePointRec& p = CC.interp[i];
  gx = std::clamp(gx, 0, CC_S());
  gy = std::clamp(gy, 0, CC_S());
  // End points move only vertically. An inner point stays at least one pixel from its neighbours,
  // so no sorting is needed and the caller's index stays valid during a drag. With no pixel free
  // between them gx is kept, as std::clamp needs ordered bounds.
  if (i > 0 && i < CC.cnt_interp - 1) {
    const int left = CC.interp[i - 1].gx + 1, right = CC.interp[i + 1].gx - 1;
    p.gx = left <= right ? std::clamp(gx, left, right) : p.gx;
    p.vx = CC_ValueX(p.gx);
  }
  p.gy = gy;
  p.vy = CC_ValueY(gy);
  CC_Compute();
}

void CC_FreeHand(int e0, int a0, int e1, int a1, int first) {
  if (!HasTables() || CC.n <= 0) return;
  e0 = std::clamp(e0, 0, CC.n - 1);
  e1 = std::clamp(e1, 0, CC.n - 1);
  // What the element shows without m_corr and the cut-off; m_corr is set to the drawn level minus
  // this, so the drawn level comes out.
  auto rest = [](int k) {
    return int64_t{InputY(k)} + CC.g_corr[k] + CC.c_corr[k] + CC.light;
  };
  if (first || e0 == e1) {
    CC.m_corr[e1] = Sat32(a1 - rest(e1));
  } else {
    const double s = (a1 - a0) / ((e1 - e0) + 0.0001);
    const double b = std::trunc(a0 - s * e0);
    const int dir = e1 > e0 ? 1 : -1;
    for (int k = e0;; k += dir) {
      if (CC.lim_corr[k] >= 0) CC.m_corr[k] = Sat32(static_cast<int64_t>(b + s * k - static_cast<double>(rest(k))));
      if (k == e1) break;
    }
  }
  CC_Compute();
}

// ---------------------------------------------------------------------------
// The public calls

void CC_ResetLinear() {
  for (int i = 0; i < 256; ++i) CC.lintab[i] = static_cast<uint8_t>(i);
}

void CC_SetLinear(const uint8_t* table) {
  if (table) std::memcpy(CC.lintab, table, sizeof CC.lintab);
}

int CC_GetLinear(int i) { return CC.lintab[i & 255]; }

// Keeps the pointers, so both arrays must outlive the binding. While the editor is closed only the
// binding and the limits change; the tables follow in CC_Main(3).
void CC_SetData(const CurveInput* input, int count, uint8_t* output) {
  CC.input = input;
  CC.n = std::max(count, 0);
  CC.output = output;
  CC.lim_l = 0;
  CC.lim_r = CC.n;
  if (!CC.open) return;
  CC_AllocTables();
  CC_ResetInterp();
  CC_ResetCorrections();
  CC_Compute();
  if (CC.window) {
    Redraw(1);
    PostEvent(EVENT_CURVE_CHANGED);
  }
}

void CC_SetOptions(int options) { CC.options = static_cast<uint32_t>(options); }

void CC_SetTitle(const char* title) {
  std::snprintf(CC.title, sizeof CC.title, "%s", title ? title : "");
}

void CC_SetGeometry(int16_t x, int16_t y, uint8_t size_class) {
  CC.px = x;
  CC.py = y;
  CC.base_size = size_class;
}

void CC_GetGeometry(int16_t* x, int16_t* y, uint8_t* size_class) {
  if (!CC.open) return;
  if (x) *x = CC.px;
  if (y) *y = CC.py;
  if (size_class) *size_class = static_cast<uint8_t>(CC.base_size);
}

void CC_SetViewCurve(int k, const uint8_t* curve) {
  if (k < 0 || k > 2) return;
  CC.view_vector[k] = curve;
  if (!CC.open) return;
  CC_Compute();
  Redraw(0);
}

void CC_Update() {
  if (!CC.open) return;
  CC_Compute();
  Redraw(0);
}

void CC_Reset() {
  if (!CC.open) return;
  CC_ResetInterp();
  CC_ResetCorrections();
  CC_Compute();
  Redraw(0);
}

int CC_GetInterpMode() { return CC.func_interp; }

const char* CC_Title() { return CC.title[0] ? CC.title : MSX[313]; }

int CC_Main(int op) {
  if (op == 3) {
    if (CC.open) return CC.window;
    CC.open = 1;
    CC_AllocTables();
    CC.display_inverted = (CC.options & 0x200) != 0;
    // The top four bits choose the opening mode, so 0x40000000 opens in mode 4, one smoothing
    // pass; values above 11 are cut to 11.
    CC.func_interp = std::min<int>(CC.options >> 28, 11);
    CC.base_size = std::clamp<int16_t>(CC.base_size, 2, 8);
    // Needs the clamped base_size, since the pixel places depend on CC_S. The points outlive a
    // close, possibly at another size.
    CC_PointPlaces();
    if ((CC.options & 0x2000) || CC.func_interp == 0 || CC.cnt_interp < 2) CC_ResetInterp();
    CC_ResetCorrections();
    CC_Compute();
    // A failed or absent window gives 0 but leaves the editor open, with its tables in place until
    // CC_Main(4).
    CC.window = CC_Ui && CC_Ui->open && CC_Ui->open() ? 1 : 0;
    return CC.window;
  }
  if (!CC.open) return 0;
  if (op == 4) {
    if (CC.window && CC_Ui && CC_Ui->close) CC_Ui->close();
    CC.window = 0;
    CC.open = 0;
    CC_FreeTables();
    CC.title[0] = 0;
    for (auto& v : CC.view_vector) v = nullptr;
    CC.px = CC.py = -10000;
    CC.base_size = 3;
    CC.options = 0;
    return 0;
  }
  if (CC.window && CC_Ui && CC_Ui->command) return CC_Ui->command(op);
  return 0;
}

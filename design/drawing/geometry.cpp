// Geometry of the geometric drawing tools: regular polygons, stars, the
// circle walk, ellipse outlines, the circumcentre, the spline evaluator, the
// 15-degree snap and the segment helpers of the overlay. Pure functions of
// their arguments (the view size aside); nothing here draws.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "design/drawing/drawing_internal.h"
#include "design/drawing/shapes.h"
#include "design/shell/shell_services.h"
#include "numeric/numeric.h"

namespace {

// Hands a list out as a malloc block that the receiver must release with free. An empty list or a
// failed allocation gives null with a count of 0, so the count can be relied on either way.
VertexRec* CopyOut(const VertexList& list, int* count) {
  *count = 0;
  if (list.empty()) return nullptr;
  auto* v = static_cast<VertexRec*>(std::malloc(list.size() * sizeof(VertexRec)));
  if (!v) return nullptr;
  std::copy(list.begin(), list.end(), v);
  *count = static_cast<int>(list.size());
  return v;
}

// Coordinates are narrowed to 32 bits and the size to 16 without a check, so callers have to keep
// them in range.
VertexRec Vx(int64_t x, int64_t y, int size) {
  return VertexRec{static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int16_t>(size), 0};
}

// Radius, angle step and first angle of the corners of a regular shape about
// centre c with a corner at k.
struct Spokes {
  double r, step, a0;
};
// The angle is measured from the centre towards k, so spoke 0 falls back on the corner the user
// placed. The caller must make sure that n is at least 1, because the step divides by it.
Spokes SpokesOf(const VertexRec& c, const VertexRec& k, int n) {
  const double dx = double(c.x) - k.x, dy = double(c.y) - k.y;
  return Spokes{std::sqrt(dx * dx + dy * dy), 2 * M_PI / n, std::atan2(double(k.y) - c.y, double(k.x) - c.x)};
}

}  // namespace

// points must hold two entries, the centre and one corner. Centre (100, 100) with corner (110,
// 100) and n = 4 gives (110, 100), (100, 110), (90, 100), (100, 90) and then (110, 100) again.
VertexRec* ComputeRegPoly(const VertexRec* points, int* count, int n) {
  *count = 0;
  if (!points || n < 1) return nullptr;
  const VertexRec& c = points[0];
  const VertexRec& k = points[1];
  const Spokes sp = SpokesOf(c, k, n);
  const double r = sp.r, step = sp.step, a0 = sp.a0;
  VertexList out;
  out.reserve(static_cast<size_t>(n) + 1);
  for (int i = 0; i < n; ++i)
    out.push_back(Vx(static_cast<int64_t>(c.x + r * std::cos(step * i + a0) + 0.5),
                     static_cast<int64_t>(c.y + r * std::sin(step * i + a0) + 0.5), k.size));
  // Repeating the first corner closes the outline, so the count returned is n + 1.
  out.push_back(out[0]);
  return CopyOut(out, count);
}

VertexRec* ComputeStar(const VertexRec* points, int* count, int n) {
  *count = 0;
  if (!points || n < 1) return nullptr;
  const VertexRec& c = points[0];
  const VertexRec& k = points[1];
  const Spokes sp = SpokesOf(c, k, n);
  const double r = sp.r, step = sp.step, a0 = sp.a0;
  // The inner corners lie at 2/5 of the outer radius, halfway between two tips. With n = 5 and r =
  // 50, the tips are 72 degrees apart and each notch follows its tip by 36 degrees at radius 20.
  // Tips carry the corner's size and notches the centre's, so the line width can vary between
  // them.
  const double ri = r / 2.5;
  VertexList out;
  out.reserve(2 * static_cast<size_t>(n) + 1);
  for (int i = 0; i < n; ++i) {
    const double a = step * i + a0, b = a + step / 2;
    out.push_back(Vx(static_cast<int64_t>(c.x + r * std::cos(a)), static_cast<int64_t>(c.y + r * std::sin(a)), k.size));
    out.push_back(Vx(static_cast<int64_t>(c.x + ri * std::cos(b)), static_cast<int64_t>(c.y + ri * std::sin(b)), c.size));
  }
  out.push_back(out[0]);
  return CopyOut(out, count);
}

VertexList SHP_CircleWalk(int cx, int cy, int64_t r, int even) {
  VertexList out;
  if (r < 1 || r > SHP_MAX_RADIUS) return out;
  // One point is kept out of every s steps. Radii below 100 keep each step, a radius of 150 keeps
  // every second one, and above 2000 the spacing stays at 20.
  const int64_t s = r <= 2000 ? r / 100 + 1 : 20;
  std::vector<std::pair<int64_t, int64_t>> q;
  // d starts as 1 + (r - 1)^2 - r^2, the error of a first diagonal step, and its sign picks the
  // next move. For r = 5 it is -8, so the walk goes right to (1, 5), then diagonally to (2, 4),
  // where the limit of 4 stops it.
  int64_t x = 0, y = r, d = 2 * (1 - r);
  const int64_t limit = static_cast<int64_t>(double(r) * 0.7071067811865476) + 1;
  for (int64_t i = 0;; ) {
    // The point is stored before the stop test, so the start (0, r) is kept in any case and q is
    // never empty.
    if (i % s == 0) q.emplace_back(x, y);
    ++i;
    if (x >= limit || y <= limit) break;
    if (d < 0 && d + y < 0) {
      ++x;
      d += 2 * x + 1;
    } else if (d <= 0 || d - x <= 0) {
      ++x;
      --y;
      d += 2 * (x - y + 1);
    } else {
      --y;
      d -= 2 * y + 1;
    }
  }
  const size_t k = q.size();
  out.resize(8 * k);
  // For an even diameter the right and bottom halves move out by one pixel. With r = 5 the circle
  // then spans 12 pixels instead of 11.
  const int64_t e = even ? 1 : 0;
  for (size_t i = 0; i < k; ++i) {
    // Every second octant is read backwards through j. That makes the eight blocks follow one
    // another round the circle, from the bottom to the right, the top, the left and back, instead
    // of jumping at each join.
    const size_t j = k - 1 - i;
    const int64_t xi = q[i].first, yi = q[i].second, xj = q[j].first, yj = q[j].second;
    out[i] = Vx(cx + xi + e, cy + yi + e, 0);
    out[k + i] = Vx(cx + yj + e, cy + xj + e, 0);
    out[2 * k + i] = Vx(cx + yi + e, cy - xi, 0);
    out[3 * k + i] = Vx(cx + xj + e, cy - yj, 0);
    out[4 * k + i] = Vx(cx - xi, cy - yi, 0);
    out[5 * k + i] = Vx(cx - yj, cy - xj, 0);
    out[6 * k + i] = Vx(cx - yi, cy + xi + e, 0);
    out[7 * k + i] = Vx(cx - xj, cy + yj + e, 0);
  }
  return out;
}

// The outline of the ellipse in the box of two corners: one quarter by the
// midpoint method from the bottom towards the right, mirrored into a closed
// run. Null when the box is flat or larger than the store allows.
VertexRec* ComputeEllipseA(const VertexRec* points, int* count) {
  *count = 0;
  if (!points) return nullptr;
  // The corners may come in either order. Differences and sums are taken in 64 bits so that
  // distant corners do not overflow, and an odd box side loses its half: 0 to 9 gives a half-axis
  // of 4.
  const int64_t a = std::llabs(int64_t{points[1].x} - points[0].x) / 2;
  const int64_t b = std::llabs(int64_t{points[1].y} - points[0].y) / 2;
  if (a == 0 || b == 0 || a > SHP_MAX_RADIUS || b > SHP_MAX_RADIUS) return nullptr;
  const int64_t cx = (int64_t{points[0].x} + points[1].x) / 2, cy = (int64_t{points[0].y} + points[1].y) / 2;
  const double a2 = double(a) * double(a), b2 = double(b) * double(b);
  std::vector<std::pair<int64_t, int64_t>> q;
  double x = 0, y = double(b);
  q.emplace_back(cx, cy + b);
  // This is the ellipse equation at (1, b - 1/2), the midpoint between the two candidate pixels. A
  // negative value means the midpoint is inside, so y stays.
  double d1 = b2 - a2 * b + a2 / 4;
  while (a2 * y - a2 / 2 > b2 * (x + 1)) {
    if (d1 < 0) {
      // The updates of d1 use x and y from before the move, so they have to come before the
      // increments.
      d1 += b2 * (2 * x + 3);
      x += 1;
    } else {
      d1 += b2 * (2 * x + 3) + a2 * (2 - 2 * y);
      x += 1;
      y -= 1;
    }
    q.emplace_back(cx + static_cast<int64_t>(x), cy + static_cast<int64_t>(y));
  }
  // Past the point where the outline turns steeper than 45 degrees, y becomes the leading
  // coordinate. The decision value is therefore worked out afresh at (x + 1/2, y - 1).
  double d2 = b2 * x * x + b2 * x + b2 / 4 + a2 * (y - 1) * (y - 1) - a2 * b2;
  // Each turn lowers y by one, so the loop ends with the point on the horizontal axis.
  while (y > 0) {
    if (d2 < 0) {
      d2 += b2 * (2 * x + 2) + a2 * (3 - 2 * y);
      x += 1;
    } else {
      d2 += a2 * (2 - 2 * y);
    }
    y -= 1;
    q.emplace_back(cx + static_cast<int64_t>(x), cy + static_cast<int64_t>(y));
  }
  const size_t n = q.size();
  VertexList out;
  out.reserve(4 * n);
  for (size_t i = 0; i < n; ++i) out.push_back(Vx(q[i].first, q[i].second, 0));
  // The second and fourth quarters run backwards to keep the outline continuous. Neighbouring
  // quarters share their axis point, which therefore appears twice at each join, and the last
  // point equals the first.
  for (size_t i = 0; i < n; ++i) out.push_back(Vx(q[n - 1 - i].first, 2 * cy - q[n - 1 - i].second, 0));
  for (size_t i = 0; i < n; ++i) out.push_back(Vx(2 * cx - q[i].first, 2 * cy - q[i].second, 0));
  for (size_t i = 0; i < n; ++i) out.push_back(Vx(2 * cx - q[n - 1 - i].first, q[n - 1 - i].second, 0));
  return CopyOut(out, count);
}

// p2 is both input and output: on success, returned as 0, the centre replaces the second point. On
// 1 it is left untouched.
int Get_C_from_3P(const VertexRec* p1, VertexRec* p2, const VertexRec* p3) {
  const double x1 = p1->x, y1 = p1->y, x2 = p2->x, y2 = p2->y, x3 = p3->x, y3 = p3->y;
  if ((x1 == x2 && x2 == x3) || (y1 == y2 && y2 == y3)) return 1;
  double ax = x2 - x1, bx = x2 - x3, ay = y2 - y1, by = y2 - y3;
  // Nearly straight triples are refused as well, by comparing the two inverse slopes. The test
  // runs before the zeros are replaced: a level side then gives an infinite slope, which passes as
  // different from a finite one.
  if (std::fabs(ax / ay - bx / by) < 0.1) return 1;
  if (ax == 0) ax = 1e-6;
  if (bx == 0) bx = 1e-6;
  if (ay == 0) ay = 1e-6;
  if (by == 0) by = 1e-6;
  // t and the two lines below intersect the perpendicular bisectors of p1p2 and p2p3. For (0, 0),
  // (10, 0), (10, 10) the tiny substitutes barely matter, and the centre rounds to (5, 5).
  const double t = (y2 + y3) / 2 + (bx / by) * (x2 + x3) / 2 - (y1 + y2) / 2 - (ax / ay) * (x1 + x2) / 2;
  const double cx = t * (ay * by / (bx * ay - ax * by));
  const double cy = -(bx / by) * cx + (y2 + y3) / 2 + (bx / by) * (x2 + x3) / 2;
  const double rx = std::trunc(cx + 0.5), ry = std::trunc(cy + 0.5);
  // A centre that is no number or lies far off every image is no circle.
  if (!std::isfinite(rx) || !std::isfinite(ry) || std::fabs(rx) > SHP_MAX_COORD || std::fabs(ry) > SHP_MAX_COORD)
    return 1;
  p2->x = static_cast<int32_t>(rx);
  p2->y = static_cast<int32_t>(ry);
  return 0;
}

// The distance is the sum of the horizontal and vertical parts, not the straight line: (0, 0) to
// (3, 4) gives 7. It is capped at INT32_MAX.
int vdist(const VertexRec* a, const VertexRec* b) {
  const int64_t d = std::llabs(int64_t{a->x} - b->x) + std::llabs(int64_t{a->y} - b->y);
  return static_cast<int>(std::min<int64_t>(d, INT32_MAX));
}

// t = a yields p and t = b yields q; with a = 0, b = 4, t = 1 the weights are 0.75 and 0.25. The
// two knots must differ, or the division has no meaning.
SplineValue lerp(float t, float a, float b, const SplineValue& p, const SplineValue& q) {
  const float f = (b - t) / (b - a);
  SplineValue r;
  for (int i = 0; i < 3; ++i) r.v[i] = f * p.v[i] + (1 - f) * q.v[i];
  return r;
}

// knots, control and work are indexed from 0 to n, so each needs n + 1 entries, and the knots must
// ascend for the search to work. work is scratch space and gets overwritten. The result stays zero
// when n is below 1.
void gen_spline(float t, const float* knots, const SplineValue* control, int n, SplineValue* work, int g,
                int interpolating, SplineValue* result) {
  *result = SplineValue{};
  if (n < 1) return;
  g = std::min(g, n - 1);
  // i0 ends at the first knot not below t, i1 just past those equal to t, and j at the last knot
  // not above t. With knots 0, 1, 2, 3, t = 1 gives 1, 2, 1 and t = 1.5 gives 2, 2, 1.
  int i0 = 0;
  while (i0 < n && knots[i0] < t) ++i0;
  int i1 = i0;
  while (i1 < n && knots[i1] == t) ++i1;
  const int j = i1 - 1;
  int lo = j - g, hi = j + 1 + g;
  const int k = g + 1;
  int nb;
  if (interpolating) {
    int m = 0;
    if (lo < 0) {
      m = g - j;
      if (hi < g) {
        m += g - hi;
        hi = g;
      }
      lo = 0;
    }
    if (hi > n) {
      m += hi - n;
      hi = n;
      if (n - std::max(lo, 0) < g) {
        m += std::max(lo, 0) + g - n;
        lo = n - g;
      }
    }
    for (int i = lo; i <= hi; ++i) work[i] = control[i];
    // Each round raises the degree by one, until work[mm] holds the value at t of the curve
    // through controls mm to mm + g. Going upwards is required, as work[mm + 1] must still be the
    // previous round's value.
    for (int r = 1; r <= g; ++r)
      for (int mm = lo; mm <= hi - r; ++mm)
        work[mm] = lerp(t, knots[mm], knots[mm + r], work[mm], work[mm + 1]);
    nb = k - m;
  } else {
    // Each knot equal to t saves one round of blending. A window that starts before the table is
    // cut at 0 and loses as many rounds.
    nb = k - (i1 - i0);
    if (lo < 0) {
      nb += lo;
      lo = 0;
    }
    for (int i = lo; i <= lo + nb && i <= n; ++i) work[i] = control[i];
    nb = std::max(nb, 0);
  }
  // The knot and value tables hold n + 1 entries: a step that would reach
  // past them ends the blending.
  for (int r = 0; r < nb; ++r)
    for (int mm = nb - 1; mm >= r; --mm) {
      const int idx = lo + mm;
      if (idx < 0 || idx + 1 > n || idx + k - r > n) continue;
      // mm runs downwards because this writes idx + 1 while the next step still needs the old idx.
      // Without interpolation, knots 0 to 4, g = 1 and t = 1.5 end in work[2] with weights 1/8,
      // 3/4 and 1/8 for controls 0 to 2.
      work[idx + 1] = lerp(t, knots[idx], knots[idx + k - r], work[idx], work[idx + 1]);
    }
  const int at = lo + nb;
  if (at >= 0 && at <= n) *result = work[at];
}

void align_on_15deg(int x, int y, int fx, int fy, int* ax, int* ay) {
  const double dx = double(x) - fx, dy = double(y) - fy;
  double theta;
  if (dy == 0) theta = dx < 0 ? M_PI / 2 : -M_PI / 2;
  else theta = std::atan2(-dx, dy);
  // Adding 360 keeps the angle positive, so the remainder is never negative. From (0, 0) to (100,
  // 10) g is 275 and m is 5, which snaps to 270 and gives (100, 0). Remainders from 8 upwards go
  // to the next multiple, and the distance to the fixed point is kept.
  const int g = static_cast<int>(180 * theta / M_PI + 360);
  const int m = g % 15;
  const double phi = (m < 8 ? g - m : g + 15 - m) * M_PI / 180;
  const double rho = std::sqrt(dx * dx + dy * dy);
  *ay = static_cast<int>(fy + rho * std::cos(phi) + 0.5);
  *ax = static_cast<int>(fx - rho * std::sin(phi) + 0.5);
}

int segment_intersect(const VertexRec* p1, const VertexRec* p2, const VertexRec* p3, const VertexRec* p4, int* x,
                      int* y) {
  const int64_t x1 = p1->x, y1 = p1->y, x2 = p2->x, y2 = p2->y, x3 = p3->x, y3 = p3->y, x4 = p4->x, y4 = p4->y;
  auto same_sign = [](int64_t a, int64_t b) { return a != 0 && b != 0 && ((a > 0) == (b > 0)); };
  const int64_t a1 = y2 - y1, b1 = x1 - x2, c1 = x2 * y1 - x1 * y2;
  // Both ends of one segment strictly on the same side of the other's line rule out a crossing. A
  // zero counts as neither side, so segments that merely touch do meet.
  if (same_sign(a1 * x3 + b1 * y3 + c1, a1 * x4 + b1 * y4 + c1)) return 0;
  const int64_t a2 = y4 - y3, b2 = x3 - x4, c2 = x4 * y3 - x3 * y4;
  if (same_sign(a2 * x1 + b2 * y1 + c2, a2 * x2 + b2 * y2 + c2)) return 0;
  const int64_t denom = a1 * b2 - a2 * b1;
  // Parallel segments, including overlapping ones, report no crossing and leave x and y unset.
  if (denom == 0) return 0;
  // Half the divisor is added away from zero so that the truncating division rounds to the nearest
  // pixel. The diagonals of a square from 0 to 10 give -1000 / -200, computed as -1100 / -200,
  // which is 5.
  const int64_t offset = (denom < 0 ? -denom : denom) / 2;
  int64_t num = b1 * c2 - b2 * c1;
  *x = static_cast<int>((num < 0 ? num - offset : num + offset) / denom);
  num = a2 * c1 - a1 * c2;
  *y = static_cast<int>((num < 0 ? num - offset : num + offset) / denom);
  return 1;
}

int inside_screen(int x, int y) { return x >= 0 && y >= 0 && x < SCRX && y < SCRY; }

// Clips to the canvas 0 <= x < SCRX, 0 <= y < SCRY through the crossings with
// its edges, taken in the order top, right, bottom, left: 0 both ends inside,
// 1 the first end moved, 2 the second, 3 both, -1 nothing shows.
int segment_clip(int x0, int y0, int x1, int y1, int* cx0, int* cy0, int* cx1, int* cy1) {
  *cx0 = x0;
  *cy0 = y0;
  *cx1 = x1;
  *cy1 = y1;
  const bool in0 = inside_screen(x0, y0), in1 = inside_screen(x1, y1);
  if (in0 && in1) return 0;
  const int w = SCRX, h = SCRY;
  // This rejects only segments whose ends lie beyond the same side, and leaves the outputs equal
  // to the input. One that passes a corner outside gets through and is caught below when no
  // crossing is found.
  if ((x0 < 0 && x1 < 0) || (y0 < 0 && y1 < 0) || (x0 >= w && x1 >= w) || (y0 >= h && y1 >= h)) return -1;
  const VertexRec a{x0, y0, 0, 0}, b{x1, y1, 0, 0};
  // The edges run through the last visible pixels, w - 1 and h - 1, so a clipped end is itself
  // inside the canvas.
  const VertexRec corners[4] = {{0, 0, 0, 0}, {w - 1, 0, 0, 0}, {w - 1, h - 1, 0, 0}, {0, h - 1, 0, 0}};
  const int edges[4][2] = {{0, 1}, {1, 2}, {3, 2}, {0, 3}};
  // Crossings in edge order; those not found read as (0, 0).
  int px[4] = {}, py[4] = {}, found = 0;
  for (const auto& e : edges) {
    int x = 0, y = 0;
    if (segment_intersect(&a, &b, &corners[e[0]], &corners[e[1]], &x, &y)) {
      px[found] = x;
      py[found] = y;
      ++found;
    }
  }
  // The ends follow the edge order, not the direction of the segment. On a 100 x 100 canvas, (-10,
  // 50) to (200, 50) comes back as (99, 50) to (0, 50), since the right edge is tried before the
  // left.
  if (!in0 && !in1) {
    *cx0 = px[0];
    *cy0 = py[0];
    if (found == 0) {
      *cx1 = px[0];
      *cy1 = py[0];
      return -1;
    }
    *cx1 = px[1];
    *cy1 = py[1];
    return 3;
  }
  if (in0) {
    if (found) {
      *cx1 = px[0];
      *cy1 = py[0];
    }
    return 2;
  }
  if (found) {
    *cx0 = px[0];
    *cy0 = py[0];
  }
  return 1;
}

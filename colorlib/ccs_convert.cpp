// Conversion through a characterisation: trilinear interpolation in the
// measured grid, the Newton inversion, the ray trace and minimum-distance
// searches for colours outside a gamut, the out-of-gamut test and the table
// lookups of version-2 and version-3 gamuts. No state besides log_level.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "colorlib/ccs_internal.h"

namespace {

// ---------------------------------------------------------------------------
// 3-vectors

void ccs_v3_clear(double v[3]) { v[0] = v[1] = v[2] = 0; }
void ccs_v3_assign(double d[3], const double s[3]) { d[0] = s[0], d[1] = s[1], d[2] = s[2]; }
// d = b - a
void ccs_v3_sub(const double a[3], const double b[3], double d[3]) {
  d[0] = b[0] - a[0], d[1] = b[1] - a[1], d[2] = b[2] - a[2];
}
double ccs_v3_dot(const double a[3], const double b[3]) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
double ccs_v3_squared_length(const double v[3]) { return ccs_v3_dot(v, v); }
double ccs_v3_length(const double v[3]) { return std::sqrt(ccs_v3_squared_length(v)); }
double ccs_v3_length2(const double a[3], const double b[3]) {
  double d[3];
  ccs_v3_sub(a, b, d);
  return ccs_v3_length(d);
}
// A zero vector stays zero instead of turning into NaN; check_plane_dist relies on this to
// recognise a collapsed triangle.
void ccs_v3_normalize(double v[3]) {
  double len = ccs_v3_length(v);
  if (len == 0) return;
  v[0] /= len, v[1] /= len, v[2] /= len;
}
double ccs_lab_len_square(const double v[3]) { return ccs_v3_squared_length(v); }
double ccs_lab_len_square_2(const double a[3], const double b[3]) {
  double d[3];
  ccs_v3_sub(a, b, d);
  return ccs_lab_len_square(d);
}

bool log_at(int level) { return ccs_log_level() >= level; }

void sample_lab(const GamutSample& s, double lab[3]) { lab[0] = s.L, lab[1] = s.a, lab[2] = s.b; }

// Cell of a fraction through the byte index of the gamut.
int cell_at(const GamutRecord& g, double f) {
  // The fraction is cut to a byte, so 0.5 becomes 127.5 and then entry 127. Values below 0, and
  // NaN, take entry 0; values above 1 take entry 255. Only the cell is clamped here, not the
  // fraction itself.
  double v = f * 255.0;
  int byte = (v > 0) ? (v < 255 ? static_cast<int>(v) : 255) : 0;
  return g.cell[byte];
}

// Splits index = r * n2 + g * n + b into its grid steps and reads their axis fractions. With n =
// 9, index 300 gives steps 3, 6 and 3. The index must lie in the first cube, because index / n2 is
// used on the axis directly.
void grid_fractions(const GamutRecord& g, int index, double rgb[3]) {
  rgb[0] = g.axis[index / g.n2];
  rgb[1] = g.axis[(index / g.n) % g.n];
  rgb[2] = g.axis[index % g.n];
}

// ---------------------------------------------------------------------------
// Newton inversion

bool find_jacobian(const GamutRecord& g, const double rgb[3], const double lab[3],
                   double j[3][3]) {
  // Each column is a one-sided difference: one device channel is moved by 0.0001 and the change of
  // L*, a* and b* is divided by the step. lab must therefore be the colour that ccs_rgb_to_lab
  // gives for rgb, or the slopes are wrong.
  for (int c = 0; c < 3; ++c) {
    // Stepping toward the middle keeps the probe inside the cube: at 1.0 it goes to 0.9999, at 0.0
    // to 0.0001.
    double step = rgb[c] >= 0.5 ? -0.0001 : 0.0001;
    double probe[3], out[3];
    ccs_v3_assign(probe, rgb);
    probe[c] += step;
    ccs_rgb_to_lab(g, probe, out);
    for (int r = 0; r < 3; ++r) j[r][c] = (out[r] - lab[r]) / step;
  }
  return true;
}

// Solves j * delta = rhs by the adjugate; false when the determinant is below 1e-7.
bool newton(const double j[3][3], const double rhs[3], double delta[3]) {
  // Cofactors of the first row; they give the determinant and are reused as the first column of
  // the adjugate.
  const double c00 = j[1][1] * j[2][2] - j[1][2] * j[2][1];
  const double c01 = j[1][2] * j[2][0] - j[1][0] * j[2][2];
  const double c02 = j[1][0] * j[2][1] - j[1][1] * j[2][0];
  const double det = j[0][0] * c00 + j[0][1] * c01 + j[0][2] * c02;
  // Written as a negated comparison so that a NaN determinant is refused as well.
  if (!(std::fabs(det) >= 1e-7)) return false;
  const double inv[3][3] = {
      {c00, j[0][2] * j[2][1] - j[0][1] * j[2][2], j[0][1] * j[1][2] - j[0][2] * j[1][1]},
      {c01, j[0][0] * j[2][2] - j[0][2] * j[2][0], j[0][2] * j[1][0] - j[0][0] * j[1][2]},
      {c02, j[0][1] * j[2][0] - j[0][0] * j[2][1], j[0][0] * j[1][1] - j[0][1] * j[1][0]}};
  for (int r = 0; r < 3; ++r)
    delta[r] = (inv[r][0] * rhs[0] + inv[r][1] * rhs[1] + inv[r][2] * rhs[2]) / det;
  return true;
}

// Index of the sample nearest the target (first of equal distances).
int find_next_point(const GamutRecord& g, const double target[3]) {
  // Scans all samples, inner ones included, to find a starting point for the inversion. With no
  // samples it would return 0, so ccs_lab_to_rgb turns an empty gamut away before calling.
  int best = 0;
  double best_d = 1.7e300;
  for (int i = 0; i < g.sample_count; ++i) {
    const GamutSample& s = g.samples[i];
    double d = (s.L - target[0]) * (s.L - target[0]) + (s.a - target[1]) * (s.a - target[1]) +
               (s.b - target[2]) * (s.b - target[2]);
    if (d < best_d) best_d = d, best = i;
  }
  return best;
}

// ---------------------------------------------------------------------------
// Minimum-distance search

// Neighbour offsets per position class 9*b + 3*g + r of a grid point.
struct Offset {
  int8_t dr, dg, db;
};
// Only the first count offsets are meant. Their order matters: ccs_min_dist forms triangles from
// entries that follow each other, the last one joining up with the first.
struct NeighbourRow {
  int count;
  Offset offsets[6];
};
// The class digits are 0 for the low end, 1 for the high end and 2 for between. With n = 9, the
// point r = 0, g = 4, b = 8 has class 9*1 + 3*2 + 0 = 15, whose offsets go up in r, both ways in g
// and down in b, so none leaves the grid.
constexpr NeighbourRow s_tab[27] = {
    {3, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
    {3, {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
    {4, {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}}},
    {3, {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}}},
    {3, {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}},
    {4, {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {1, 0, 0}}},
    {4, {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {0, 1, 0}}},
    {4, {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {0, 1, 0}}},
    {4, {{-1, 0, 0}, {0, -1, 0}, {1, 0, 0}, {0, 1, 0}}},
    {3, {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}}},
    {3, {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}},
    {4, {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {1, 0, 0}}},
    {3, {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}},
    {3, {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}},
    {4, {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {1, 0, 0}}},
    {4, {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {0, 1, 0}}},
    {4, {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {0, 1, 0}}},
    {4, {{-1, 0, 0}, {0, -1, 0}, {1, 0, 0}, {0, 1, 0}}},
    {4, {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {0, 0, 1}}},
    {4, {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {0, 0, 1}}},
    {4, {{-1, 0, 0}, {0, 0, -1}, {1, 0, 0}, {0, 0, 1}}},
    {4, {{1, 0, 0}, {0, 0, -1}, {0, -1, 0}, {0, 0, 1}}},
    {4, {{-1, 0, 0}, {0, 0, -1}, {0, -1, 0}, {0, 0, 1}}},
    {4, {{-1, 0, 0}, {0, 0, -1}, {1, 0, 0}, {0, 0, 1}}},
    {4, {{0, 0, 1}, {0, -1, 0}, {0, 0, -1}, {0, 1, 0}}},
    {4, {{0, 0, 1}, {0, -1, 0}, {0, 0, -1}, {0, 1, 0}}},
    {6, {{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}}},
};

// The low end is tested first. With n = 9, step 0 gives 0, step 8 gives 1 and steps 1 to 7 give 2.
int position_class(int i, int n) { return i == 0 ? 0 : (i == n - 1 ? 1 : 2); }

void log_point(const GamutRecord& g, int idx) {
  const GamutSample& s = g.samples[idx];
  double f[3];
  grid_fractions(g, idx, f);
  std::printf("%4d > %4d%4d%4d Lab%8.2f%8.2f%8.2f Rgb%6.3f%6.3f%6.3f\n", idx, idx / g.n2,
              (idx / g.n) % g.n, idx % g.n, s.L, s.a, s.b, f[0], f[1], f[2]);
}

// The nearest sample on the surface of the RGB cube.
int find_next_surface_point(const GamutRecord& g, const double target[3]) {
  int best = -1;
  double best_d = 0;
  const int n = g.n;
  // Stops at the end of the first cube, and earlier when the gamut holds fewer samples than a
  // whole cube.
  for (int i = 0; i < g.n3 && i < g.sample_count; ++i) {
    int r = i / g.n2, gg = (i / n) % n, b = i % n;
    // A point is on the surface when at least one of its steps is at an end. With n = 9 this skips
    // the 343 inner points of 729 and leaves 386.
    if (r != 0 && r != n - 1 && gg != 0 && gg != n - 1 && b != 0 && b != n - 1) continue;
    double lab[3];
    sample_lab(g.samples[i], lab);
    double d = ccs_lab_len_square_2(lab, target);
    // The negative index lets the first surface point in whatever its distance; after that equal
    // distances keep the lower index. Squared distances are enough for ranking. A result of -1
    // means there were no samples, which ccs_min_dist tests for.
    if (best < 0 || d < best_d) best = i, best_d = d;
  }
  return best;
}

// A candidate point on the gamut's surface: its colour, the device fractions interpolated for it
// and its L*a*b* distance from the target. The check functions fill it only when they return true.
struct Hit {
  double lab[3];
  double rgb[3];
  double dist;
};

// Foot of the target on the line from p0 toward p1.
bool check_line_dist(const double p0[3], const double f0[3], const double p1[3],
                     const double f1[3], const double target[3], Hit* hit) {
  // Projects the target onto the edge. For p0 = (50, 0, 0), p1 = (50, 10, 0) and target (50, 4,
  // 3), t is 4 of a length of 10, so the foot is (50, 4, 0), the device values lie 0.4 of the way
  // from f0 to f1 and the distance is 3.
  double dir[3], to_target[3];
  ccs_v3_sub(p0, p1, dir);
  // The length has to be taken before dir is normalised; it bounds t and turns it into a share
  // further down.
  double len = ccs_v3_length(dir);
  if (len < 9.5e-7) {
    if (log_at(2)) std::printf("check_line_dist: failed, it's not a line\n");
    return false;
  }
  ccs_v3_normalize(dir);
  ccs_v3_sub(p0, target, to_target);
  double t = ccs_v3_dot(to_target, dir);
  // A foot beyond either end is no loss: the closest point of the edge is then one of its end
  // samples, and ccs_min_dist already starts from the nearest surface sample.
  if (t < 0 || t > len) {
    if (log_at(2)) std::printf("check_line_dist: failed, no actual intersection, t=%8.3f\n", t);
    return false;
  }
  const double share = t / len;
  for (int c = 0; c < 3; ++c) {
    hit->lab[c] = p0[c] + t * dir[c];
    hit->rgb[c] = f0[c] + (f1[c] - f0[c]) * share;
  }
  hit->dist = ccs_v3_length2(hit->lab, target);
  return true;
}

// A grid sample as a triangle corner, with the device fractions of its grid position rather than
// stored device bytes.
struct Vertex {
  double lab[3];
  double rgb[3];
};

// Foot of the target on the plane of a triangle, inside it (with a margin).
bool check_plane_dist(const Vertex v[3], const double target[3], Hit* hit) {
  // Drops a perpendicular from the target to the triangle's plane, then uses barycentric weights
  // both to test that the foot is inside and to interpolate the device values.
  double normal[3];
  ccs_v3_clear(normal);
  for (int i = 0; i < 3; ++i) {  // Newell's method
    const double* a = v[i].lab;
    const double* b = v[(i + 1) % 3].lab;
    normal[0] += (a[1] - b[1]) * (a[2] + b[2]);
    normal[1] += (a[2] - b[2]) * (a[0] + b[0]);
    normal[2] += (a[0] - b[0]) * (a[1] + b[1]);
  }
  ccs_v3_normalize(normal);
  // The plane is normal . x + d = 0. The order of the corners may flip the normal, which does not
  // matter, since the signed distance flips with it and the foot stays the same.
  const double d = -ccs_v3_dot(normal, v[0].lab);
  if (log_at(3))
    std::printf("plane.normal %8.3f%8.3f%8.3f plane.d %8.3f\n", normal[0], normal[1], normal[2], d);
  // Corners on one line leave a zero normal, and so a zero d, and are refused here.
  if (std::fabs(d) < 9.5e-7) {
    if (log_at(2)) std::printf("check_plane_dist: failed, it's not a tringle\n");
    return false;
  }
  const double signed_dist = ccs_v3_dot(normal, target) + d;
  double foot[3];
  for (int c = 0; c < 3; ++c) foot[c] = target[c] - signed_dist * normal[c];
  // Drop the dominant axis of the normal (the first of equal components).
  int drop = 0;
  // Leaving out the axis where the normal is largest gives the projection with the greatest area,
  // which keeps the division by area2 well conditioned.
  double m = std::fabs(normal[0]);
  if (std::fabs(normal[1]) > m) drop = 1, m = std::fabs(normal[1]);
  if (std::fabs(normal[2]) > m) drop = 2;
  // The two axes that remain, in ascending order: dropping 0 leaves 1 and 2, dropping 1 leaves 0
  // and 2, dropping 2 leaves 0 and 1.
  const int u = drop == 0 ? 1 : 0, w = drop == 2 ? 1 : 2;
  const double ax = v[0].lab[u], ay = v[0].lab[w], bx = v[1].lab[u], by = v[1].lab[w];
  const double cx = v[2].lab[u], cy = v[2].lab[w], px = foot[u], py = foot[w];
  if (log_at(3))
    std::printf("dominant: %c p1%8.3f%8.3f\t p2%8.3f%8.3f\t p3%8.3f%8.3f\n", "xyz"[drop], ax, ay,
                bx, by, cx, cy);
  // Twice the signed area of the projected triangle. The numerators of l0 and l1 carry the same
  // sign, so the winding cancels out in the weights.
  const double area2 = (bx - ax) * (cy - ay) - (cx - ax) * (by - ay);
  if (std::fabs(area2) < 9.5e-7) {
    if (log_at(2)) std::printf("check_plane_dist: failed, no denominator\n");
    return false;
  }
  // The weight of each corner is the area of the triangle formed by the foot and the other two
  // corners, as a share of the whole. The third follows from their sum being 1.
  const double l0 = ((bx - px) * (cy - py) - (cx - px) * (by - py)) / area2;
  const double l1 = ((cx - px) * (ay - py) - (ax - px) * (cy - py)) / area2;
  const double l2 = 1.0 - l0 - l1;
  // The margin keeps a foot on an edge shared by two triangles from being missed by both through
  // rounding. It also lets the blended device values leave 0..1 slightly, for example 1.01, which
  // is why ccs_min_dist clamps them.
  const double lo = -0.01, hi = 1.01;
  if (l0 < lo || l0 > hi || l1 < lo || l1 > hi || l2 < lo || l2 > hi) return false;
  for (int c = 0; c < 3; ++c) {
    hit->lab[c] = foot[c];
    hit->rgb[c] = l0 * v[0].rgb[c] + l1 * v[1].rgb[c] + l2 * v[2].rgb[c];
  }
  hit->dist = std::fabs(signed_dist);
  return true;
}

// Trilinear blend of the samples of one cube (offset base) at fractions f.
void blend(const GamutRecord& g, int base, const double f[3], double lab[3]) {
  // Each cell must have an upper neighbour on the axis, because the weights and the corners read
  // entry i + 1. The byte index g.cell has to guarantee that, also for a fraction of 1.
  const int i = cell_at(g, f[0]), j = cell_at(g, f[1]), k = cell_at(g, f[2]);
  // Position inside the cell: 0.3 between axis values 0.25 and 0.375 gives a weight of 0.4. The
  // fraction is not clamped here, so a value beyond the axis extends the last cell linearly.
  const double w[3] = {(f[0] - g.axis[i]) / (g.axis[i + 1] - g.axis[i]),
                       (f[1] - g.axis[j]) / (g.axis[j + 1] - g.axis[j]),
                       (f[2] - g.axis[k]) / (g.axis[k + 1] - g.axis[k])};
  double out[3] = {0, 0, 0};
  for (int di = 0; di < 2; ++di)
    for (int dj = 0; dj < 2; ++dj)
      for (int dk = 0; dk < 2; ++dk) {
        const double weight = (di ? w[0] : 1 - w[0]) * (dj ? w[1] : 1 - w[1]) *
                              (dk ? w[2] : 1 - w[2]);
        // base shifts all eight corners to the wanted cube; within it the first fraction's step is
        // the slowest and the third's the fastest, as in grid_fractions.
        const GamutSample& s = g.samples[base + (i + di) * g.n2 + (j + dj) * g.n + (k + dk)];
        out[0] += weight * s.L, out[1] += weight * s.a, out[2] += weight * s.b;
      }
  ccs_v3_assign(lab, out);
}

// Clamped table cell and weight along one axis of the L*a*b* table.
void table_cell(const GamutRecord& g, int axis, double v, int lo, int hi, int* cell, double* w) {
  // The clamp has to come before the cast below, since converting a NaN or a value outside the
  // range of int is undefined.
  if (!(v >= lo)) v = lo;  // also a NaN
  if (v > hi) v = hi;
  // The cast cuts toward zero: -3.5 with lo = -10 gives offset 7. rgb_axis does the same, so a
  // change to one must be made to the other.
  int offset = static_cast<int>(v) - lo;
  if (offset < 0) offset = 0;
  if (offset >= CCS_TABLE_SPAN) offset = CCS_TABLE_SPAN - 1;
  // The index must name a cell with an upper neighbour, as the weight reads ax[k + 1].
  const int k = g.tindex[axis][offset];
  const std::vector<double>& ax = g.taxis[axis];
  *cell = k;
  *w = (v - ax[k]) / (ax[k + 1] - ax[k]);
}

// The table cell and weights of a colour on all three axes.
void table_cells(const GamutRecord& g, const double lab[3], int* iL, int* ia, int* ib, double* wL,
                 double* wa, double* wb) {
  table_cell(g, 0, lab[0], g.tmin_L, g.tmax_L, iL, wL);
  table_cell(g, 1, lab[1], g.tmin_a, g.tmax_a, ia, wa);
  table_cell(g, 2, lab[2], g.tmin_b, g.tmax_b, ib, wb);
}

// At least two entries per axis are needed, because a lookup reads a cell and the one above it.
// The size check makes sure that every index computed from nL, na and nb falls inside the table;
// the cast makes the product size_t arithmetic rather than int.
bool has_table(const GamutRecord& g) {
  return !g.table.empty() && g.nL >= 2 && g.na >= 2 && g.nb >= 2 &&
         g.table.size() == static_cast<size_t>(g.nL) * g.na * g.nb;
}

// One axis of a version-2 lookup: the cell and weight of table_cell. The
// clamped value lies in [lo, hi] and lo is whole, so its offset is in
// [0, hi - lo], which ccs_derive_table keeps below CCS_TABLE_SPAN.
[[gnu::always_inline]] inline int rgb_axis(const int32_t* index, const double* ax, double v,
                                           int lo, int hi, double* w) {
  if (!(v >= lo)) v = lo;  // also a NaN
  if (v > hi) v = hi;
  const int k = index[static_cast<int>(v) - lo];
  *w = (v - ax[k]) / (ax[k + 1] - ax[k]);
  return k;
}

// Trilinear interpolation of a version-2 table's device values (g.table_rgb
// present). The weights and the sums are the same products and the same
// order of additions as one loop over the eight corners (L* slowest, b*
// fastest), each channel on its own; two channels share a vector (each lane
// rounds as a scalar would), so every colour keeps its bytes.
[[gnu::always_inline]] inline void rgb_lookup(const GamutRecord& g, double L, double a, double b,
                                              int rgb[3]) {
  double wL, wa, wb;
  const int iL = rgb_axis(g.tindex[0], g.taxis[0].data(), L, g.tmin_L, g.tmax_L, &wL);
  const int ia = rgb_axis(g.tindex[1], g.taxis[1].data(), a, g.tmin_a, g.tmax_a, &wa);
  const int ib = rgb_axis(g.tindex[2], g.taxis[2].data(), b, g.tmin_b, g.tmax_b, &wb);
  const double uL = 1 - wL, ua = 1 - wa, ub = 1 - wb;
  // Products for the four (L*, a*) corners, in the same order as corner[] below; the two lists
  // must be kept in step.
  const double pLa[4] = {uL * ua, uL * wa, wL * ua, wL * wa};
  const size_t stepA = static_cast<size_t>(g.nb), stepL = stepA * static_cast<size_t>(g.na);
  // The entry at the low corner. With na = 3, nb = 4 and cell (1, 2, 1) it is (1*3 + 2)*4 + 1 =
  // 21; the next a* row is 4 entries on and the next L* plane 12.
  const TableRGB* e = g.table_rgb.data() + (static_cast<size_t>(iL) * g.na + ia) * g.nb + ib;
  const TableRGB* corner[4] = {e, e + stepA, e + stepL, e + stepL + stepA};
  // R, G, B and the unused 0 as one vector of four doubles.
  using V4d = double __attribute__((vector_size(32)));
  using V4f = float __attribute__((vector_size(16)));
  V4d sum = {0, 0, 0, 0};
  auto add = [&](double w, const TableRGB* c) {
    V4f v;
    // Copies a whole entry of four floats, so TableRGB must be at least that large. memcpy places
    // no demand on the entry's alignment.
    std::memcpy(&v, c, sizeof v);
    const V4d wv = {w, w, w, w};
    sum += wv * __builtin_convertvector(v, V4d);
  };
#pragma GCC unroll 4
  // For each (L*, a*) pair the lower b* entry is added before the upper one. Reordering the
  // additions could change their rounding and so a byte of the result.
  for (int k = 0; k < 4; ++k) {
    add(pLa[k] * ub, corner[k]);
    add(pLa[k] * wb, corner[k] + 1);
  }
  // Cuts rather than rounds, so 127.9 becomes 127. Clamping to a byte is left to put_rgb.
  rgb[0] = static_cast<int>(sum[0]);
  rgb[1] = static_cast<int>(sum[1]);
  rgb[2] = static_cast<int>(sum[2]);
}

// Steps through channels 1 to channels - 1 and wraps back to 1; channel 0 is never returned. With
// 7 channels, 5 gives 6 and 6 gives 1.
int next_channel(int k, int channels) { return k + 1 >= channels ? 1 : k + 1; }

}  // namespace

// ---------------------------------------------------------------------------
// Internal operations

void ccs_rgb_to_lab(const GamutRecord& g, const double rgb[3], double lab[3]) {
  blend(g, 0, rgb, lab);
}

// Cubes are numbered from 1, one n3 block of samples after another: with n = 9, cube 2 starts at
// sample 729.
void ccs_cube_to_lab(const GamutRecord& g, int cube, const double f[3], double lab[3]) {
  blend(g, (cube - 1) * g.n3, f, lab);
}

int ccs_lab_to_rgb(const GamutRecord& g, const double target[3], double tolerance,
                   double rgb[3]) {
  // Starts at the nearest sample and repeats Newton steps on the interpolated grid. Returns 1 with
  // rgb filled when the colour is within tolerance, 0 when it lies outside the gamut's bounding
  // box or there are no samples, and -1 when the iteration gives up. rgb is untouched unless the
  // result is 1.
  if (log_at(2)) std::printf("--> NEWTON iteration\n");
  if (target[0] < g.min_L || target[0] > g.max_L || target[1] < g.min_a || target[1] > g.max_a ||
      target[2] < g.min_b || target[2] > g.max_b || g.sample_count == 0)
    return 0;
  const int start = find_next_point(g, target);
  double cur_rgb[3], cur_lab[3];
  grid_fractions(g, start, cur_rgb);
  sample_lab(g.samples[start], cur_lab);
  if (log_at(3)) {
    std::printf("    cur RGB: %8.2f %8.2f %8.2f\n", cur_rgb[0], cur_rgb[1], cur_rgb[2]);
    std::printf("    cur LAB: %8.2f %8.2f %8.2f\n\n", cur_lab[0], cur_lab[1], cur_lab[2]);
  }
  // Large enough that the test for a standstill cannot fire on the first pass.
  double previous = 1.7e300;
  for (int pass = 1;; ++pass) {
    double diff[3];
    // ccs_v3_sub subtracts its first argument from its second, so this is target minus current:
    // the change the next step should bring about.
    ccs_v3_sub(cur_lab, target, diff);
    const double d = ccs_v3_length(diff);
    if (log_at(3))
      std::printf("%d delta LAB: %8.2f %8.2f %8.2f d: %8.2f\n", pass, diff[0], diff[1], diff[2], d);
    if (d <= tolerance) {
      ccs_v3_assign(rgb, cur_rgb);
      return 1;
    }
    // A change of less than 0.001 in either direction counts as a standstill. This is a usual end
    // for a colour the cube cannot reach, where the clamp below holds the device values at the
    // surface.
    if (std::fabs(previous - d) < 0.001) {
      if (log_at(1)) std::printf("Newton interation aborted, MINIMAL_DELTA reached\n");
      return -1;
    }
    previous = d;
    double j[3][3], delta[3];
    find_jacobian(g, cur_rgb, cur_lab, j);
    if (!newton(j, diff, delta)) {
      if (log_at(1)) std::printf("Newton interation aborted, matrix not invertible\n");
      return -1;
    }
    // Clamping after every step keeps the next interpolation and Jacobian inside the measured
    // cube.
    for (int c = 0; c < 3; ++c) {
      cur_rgb[c] += delta[c];
      if (!(cur_rgb[c] >= 0)) cur_rgb[c] = 0;  // also catches a NaN step
      if (cur_rgb[c] > 1) cur_rgb[c] = 1;
    }
    ccs_rgb_to_lab(g, cur_rgb, cur_lab);
    if (log_at(3)) {
      std::printf("  delta RGB: %12.5f %12.5f %12.5f\n", delta[0], delta[1], delta[2]);
      std::printf("  cur   RGB: %12.5f %12.5f %12.5f\n", cur_rgb[0], cur_rgb[1], cur_rgb[2]);
      std::printf("  cur   LAB: %12.5f %12.5f %12.5f\n\n", cur_lab[0], cur_lab[1], cur_lab[2]);
    }
    // The bound on the iteration: the colour reached by step 26 is not measured against the target
    // any more.
    if (pass == 26) {
      if (log_at(1)) std::printf("Newton interation aborted, MAX_ITERATIONS reached\n");
      return -1;
    }
  }
}

int ccs_trace(const GamutRecord& g, const double target[3], const double start[3],
              double tolerance, double lab[3], double rgb[3], double* distance) {
  if (log_at(2)) std::printf("--> TRACE\n");
  // The sign of the tolerance is ignored, since both the inversion and the bisection compare it
  // with lengths.
  tolerance = std::fabs(tolerance);
  double start_rgb[3];
  // The start must itself be reproducible, because it is the end of the line known to be inside.
  // On failure the outputs are left alone, and callers test the result before using them.
  if (ccs_lab_to_rgb(g, start, tolerance, start_rgb) != 1) {
    if (log_at(1)) std::printf("TRACE error, target out of GAMUT_DATA\n");
    return 0;
  }
  // Points from the target to the start, so on this line offset 0 is the target and offset D the
  // start.
  double u[3];
  ccs_v3_sub(target, start, u);
  const double D = ccs_v3_length(u);
  ccs_v3_normalize(u);
  if (log_at(3)) {
    std::printf("\n Trace from %8.2f %8.2f %8.2f to %8.2f %8.2f %8.2f\n", start[0], start[1],
                start[2], target[0], target[1], target[2]);
    std::printf(" initial dist: %8.2f direction %8.2f %8.2f %8.2f \n", D, u[0], u[1], u[2]);
  }
  // The start is the answer until a probe nearer the target converts, so lab, rgb and high always
  // describe the same point.
  ccs_v3_assign(lab, start);
  ccs_v3_assign(rgb, start_rgb);
  if (tolerance >= D) {
    *distance = D;
    return 1;
  }
  // Bisection: high is the nearest offset known to convert, low the farthest one that failed, with
  // the target itself taken as failing. For D = 40 and a tolerance of 0.1 it takes nine halvings,
  // down to 0.078. It assumes that the line crosses the gamut's boundary once.
  double low = 0, high = D;
  while (high - low >= tolerance) {
    const double mid = (low + high) / 2;
    double probe[3], probe_rgb[3];
    for (int c = 0; c < 3; ++c) probe[c] = target[c] + mid * u[c];
    if (ccs_lab_to_rgb(g, probe, tolerance, probe_rgb) == 1) {
      ccs_v3_assign(lab, probe);
      ccs_v3_assign(rgb, probe_rgb);
      high = mid;
    } else {
      low = mid;
    }
  }
  *distance = high;
  if (log_at(3))
    std::printf(" Trace done, LAB: %8.2f %8.2f %8.2f   dist:%7.2f  \n\n", lab[0], lab[1], lab[2],
                high);
  return 1;
}

void ccs_min_dist(const GamutRecord& g, const double target[3], double lab[3], double rgb[3],
                  double* distance) {
  if (log_at(2)) std::printf("--> MIN_DIST function\n");
  // Refines in three stages: the nearest surface sample, the edges from it to its neighbours, then
  // the triangles beside the edges that improved the result. Only the surroundings of that one
  // sample are searched, so the answer is a local minimum.
  const int nearest = find_next_surface_point(g, target);
  if (nearest < 0) {
    // With no surface sample the outputs are zeroed and the distance is huge, so that any other
    // candidate wins a comparison.
    ccs_v3_clear(lab), ccs_v3_clear(rgb);
    *distance = 1e300;
    return;
  }
  const int n = g.n;
  const int ir = nearest / g.n2, ig = (nearest / n) % n, ib = nearest % n;
  Vertex near_v;
  sample_lab(g.samples[nearest], near_v.lab);
  grid_fractions(g, nearest, near_v.rgb);
  double best = ccs_v3_length2(near_v.lab, target);
  ccs_v3_assign(lab, near_v.lab);
  ccs_v3_assign(rgb, near_v.rgb);
  if (log_at(1))
    std::printf("\nMinimum at (ir,ig,ib) : %4d %4d %4d with d : %8.2f\n", ir, ig, ib, best * best);

  // The class order is b, g, r, with b weighted by 9, which is the reverse of the order in the
  // sample index.
  const NeighbourRow& row =
      s_tab[9 * position_class(ib, n) + 3 * position_class(ig, n) + position_class(ir, n)];
  int neighbours[6];
  Vertex nv[6];
  int count = 0;
  for (int i = 0; i < row.count; ++i) {
    const int r = ir + row.offsets[i].dr, gg = ig + row.offsets[i].dg, b = ib + row.offsets[i].db;
    // Skipped neighbours close the gap in nv and neighbours, so later steps count with count, not
    // row.count.
    if (r < 0 || r >= n || gg < 0 || gg >= n || b < 0 || b >= n) continue;
    neighbours[count] = r * g.n2 + gg * n + b;
    sample_lab(g.samples[neighbours[count]], nv[count].lab);
    grid_fractions(g, neighbours[count], nv[count].rgb);
    ++count;
  }
  if (log_at(3)) {
    std::printf(" nearest point: ");
    log_point(g, nearest);
    std::printf(" our %d neigbours: \n", count);
    for (int i = 0; i < count; ++i) log_point(g, neighbours[i]);
  }

  // Edges toward each neighbour; a new minimum lists its two triangles.
  struct Pair {
    // Positions in nv, not sample indices; the nearest sample is the third corner of each
    // triangle.
    int a, b;
  };
  // Six neighbours with two triangles each make twelve at most.
  Pair triangles[12];
  int tri_count = 0;
  auto add_triangle = [&](int a, int b) {
    // Neighbouring edges share a triangle and would list it twice, once as (a, b) and once as (b,
    // a).
    for (int t = 0; t < tri_count; ++t)
      if ((triangles[t].a == a && triangles[t].b == b) || (triangles[t].a == b && triangles[t].b == a))
        return;
    if (tri_count < 12) triangles[tri_count++] = Pair{a, b};
  };
  for (int i = 0; i < count; ++i) {
    Hit hit;
    if (!check_line_dist(near_v.lab, near_v.rgb, nv[i].lab, nv[i].rgb, target, &hit)) {
      if (log_at(3)) std::printf(" line %4d -%4d missed\n", nearest, neighbours[i]);
      continue;
    }
    if (hit.dist < best) {
      if (log_at(3)) std::printf(" line %4d -%4d NEW minimum\n", nearest, neighbours[i]);
      best = hit.dist;
      ccs_v3_assign(lab, hit.lab);
      ccs_v3_assign(rgb, hit.rgb);
      // The neighbours before and after this one, wrapping round: with four of them, edge 0 gives
      // the triangles (0, 3) and (0, 1). If no edge improves on the sample, no triangle is
      // checked.
      add_triangle(i, (i + count - 1) % count);
      add_triangle(i, (i + 1) % count);
    } else if (log_at(3)) {
      std::printf(" line %4d -%4d hit, but farer\n", nearest, neighbours[i]);
    }
  }
  for (int t = 0; t < tri_count; ++t) {
    if (triangles[t].a == triangles[t].b) continue;  // fewer than two neighbours
    const Vertex v[3] = {near_v, nv[triangles[t].a], nv[triangles[t].b]};
    if (log_at(3)) {
      std::printf(" check triangle %4d%4d%4d\n", nearest, neighbours[triangles[t].a],
                  neighbours[triangles[t].b]);
      for (int k = 0; k < 3; ++k)
        std::printf("   p%d:%8.2f%8.2f%8.2f Rgb%d:%6.3f%6.3f%6.3f\n", k + 1, v[k].lab[0],
                    v[k].lab[1], v[k].lab[2], k + 1, v[k].rgb[0], v[k].rgb[1], v[k].rgb[2]);
    }
    Hit hit;
    if (!check_plane_dist(v, target, &hit)) {
      if (log_at(3)) std::printf(" in this triangle:  missed\n");
      continue;
    }
    if (hit.dist < best) {
      if (log_at(3)) std::printf(" in this triangle:  NEW minimum\n");
      best = hit.dist;
      ccs_v3_assign(lab, hit.lab);
      // check_plane_dist accepts weights slightly outside the triangle, so the blended fractions
      // can pass 0 or 1 and are brought back here.
      for (int c = 0; c < 3; ++c) rgb[c] = std::fmin(1.0, std::fmax(0.0, hit.rgb[c]));
    } else if (log_at(3)) {
      std::printf(" in this triangle:  hit, but farer\n");
    }
  }
  *distance = best;
}

bool ccs_out_of_gamut(const GamutRecord& g, double L, double a, double b) {
  if (g.samples.empty()) return true;
  // The bounding box settles far colours without a pass over all the samples.
  if (L < g.min_L || L > g.max_L || a < g.min_a || a > g.max_a || b < g.min_b || b > g.max_b)
    return true;
  // Three slabs of samples within 6 of the colour in one coordinate; each must
  // hold samples on both sides of the colour in another coordinate. Samples
  // equal to the colour count on neither side.
  bool seen[3] = {false, false, false}, above[3] = {false, false, false},
       below[3] = {false, false, false};
  auto side = [&](int slab, double sample, double colour) {
    seen[slab] = true;
    if (sample > colour) above[slab] = true;
    if (sample < colour) below[slab] = true;
  };
  for (const GamutSample& s : g.samples) {
    // The slabs are fixed in a*, L* and b* and compare b*, a* and L* in turn, so each coordinate
    // is tested for samples on both sides once. One sample may count in several slabs.
    if (std::fabs(a - s.a) <= 6.0) side(0, s.b, b);
    if (std::fabs(L - s.L) <= 6.0) side(1, s.a, a);
    if (std::fabs(b - s.b) <= 6.0) side(2, s.L, L);
  }
  // A slab fails when it is empty or has samples on one side only. If all its samples equal the
  // colour in the compared coordinate, both flags are false and it passes.
  for (int c = 0; c < 3; ++c)
    if (!seen[c] || above[c] != below[c]) return true;
  return false;
}

void ccs2_lab_to_rgb(const GamutRecord& g, const double lab[3], int rgb[3]) {
  if (g.table_rgb.empty()) {  // no whole table: nothing to look up
    rgb[0] = rgb[1] = rgb[2] = 0;
    return;
  }
  rgb_lookup(g, lab[0], lab[1], lab[2], rgb);
}

void ccs_lab_to_channels(const GamutRecord& g, const double lab[3], uint8_t channels[8]) {
  int iL, ia, ib;
  double wL, wa, wb;
  // The caller must have checked the table with has_table; nothing here tests its size.
  table_cells(g, lab, &iL, &ia, &ib, &wL, &wa, &wb);
  auto entry = [&](int dL, int da, int db) -> const GamutSample& {
    return g.table[((iL + dL) * g.na + (ia + da)) * g.nb + (ib + db)];
  };
  auto to_byte = [](double v) -> uint8_t {
    // The negated comparison sends NaN to 0 too.
    if (!(v > 0)) return 0;
    return v >= 255 ? 255 : static_cast<uint8_t>(v);
  };
  // Interpolates along L*, then a*, then b*, cutting to a byte after each stage: 10 and 11 at
  // equal weight give 10, and the next stage goes on from 10. Doing it in one weighted sum, as
  // rgb_lookup does, would change results. Entries from g.channels upward are not written.
  for (int c = 0; c < g.channels && c < 8; ++c) {
    uint8_t alongL[2][2], alongA[2];
    for (int da = 0; da < 2; ++da)
      for (int db = 0; db < 2; ++db)
        alongL[da][db] = to_byte(entry(0, da, db).channel[c] * (1 - wL) + entry(1, da, db).channel[c] * wL);
    for (int db = 0; db < 2; ++db) alongA[db] = to_byte(alongL[0][db] * (1 - wa) + alongL[1][db] * wa);
    channels[c] = to_byte(alongA[0] * (1 - wb) + alongA[1] * wb);
  }
}

// ---------------------------------------------------------------------------
// Public conversions

int CCS_rgb_to_lab(CcsHandle h, int R, int G, int B, float* L, float* a, float* b) {
  // The zeros are what the caller gets for a handle that is neither a profile nor a gamut and for
  // a version-3 gamut; the result is 1 in these cases too.
  double lab[3] = {0, 0, 0};
  R = R < 0 ? 0 : (R > 255 ? 255 : R);
  G = G < 0 ? 0 : (G > 255 ? 255 : G);
  B = B < 0 ? 0 : (B > 255 ? 255 : B);
  if (ccs_is_profile(h)) {
    ccs_icc_rgb_to_lab(h, R, G, B, lab);
  } else if (const GamutRecord* g = ccs_gamut(h); g && g->version != 3) {
    const double f[3] = {R / 255.0, G / 255.0, B / 255.0};
    ccs_rgb_to_lab(*g, f, lab);
  }
  if (L) *L = static_cast<float>(lab[0]);
  if (a) *a = static_cast<float>(lab[1]);
  if (b) *b = static_cast<float>(lab[2]);
  return 1;
}

int CCS_IsOutOfGamut(CcsHandle h, float L, float a, float b) {
  const GamutRecord* g = ccs_gamut(h);
  // A profile or an unknown handle has no samples to test and reports 0.
  if (!g) return 0;
  return ccs_out_of_gamut(*g, L, a, b) ? 1 : 0;
}

namespace {

// Device values clamped to bytes into the caller's outputs (each may be null).
[[gnu::always_inline]] inline int put_rgb(const int rgb[3], int result, int* R, int* G, int* B) {
  if (R) *R = std::clamp(rgb[0], 0, 255);
  if (G) *G = std::clamp(rgb[1], 0, 255);
  if (B) *B = std::clamp(rgb[2], 0, 255);
  return result;
}

// CCS_lab_to_rgb through a profile or, for a gamut without a table, by
// inverting the gamut's interpolation.
[[gnu::noinline]] int lab_to_rgb_search(CcsHandle h, const GamutRecord* g, float L, float a,
                                        float b, int* R, int* G, int* B) {
  // Returns 0 when the colour was inverted directly or came through a profile, and 1 when a nearby
  // colour of the gamut took its place. A handle that fits neither branch gives black and 0.
  int rgb[3] = {0, 0, 0};
  int result = 0;
  const double target[3] = {L, a, b};
  if (ccs_is_profile(h)) {
    ccs_icc_lab_to_rgb(h, target, rgb);
  } else if (g && (g->version == 1 || g->version == 2) && g->sample_count > 0) {
    double f[3];
    if (ccs_lab_to_rgb(*g, target, 0.1, f) != 1) {
      result = 1;
      double lab[3], dist = 0;
      // Mode 1 moves the colour toward mid grey until it fits. The nearest surface point serves
      // only when that grey cannot be inverted itself.
      if (g->search_mode == 1) {
        const double grey[3] = {50, 0, 0};
        if (!ccs_trace(*g, target, grey, 0.1, lab, f, &dist)) ccs_min_dist(*g, target, lab, f, &dist);
      } else {
        ccs_min_dist(*g, target, lab, f, &dist);
        // When the nearest point is more than 3 away, a move toward the grey of equal lightness is
        // tried as well and taken if it ends nearer. That can happen because ccs_min_dist searches
        // only around one sample.
        if (dist > 3) {
          const double grey[3] = {L, 0, 0};
          double lab2[3], f2[3], dist2 = 0;
          if (ccs_trace(*g, target, grey, 0.1, lab2, f2, &dist2) && dist2 < dist)
            ccs_v3_assign(f, f2);
        }
      }
    }
    for (int c = 0; c < 3; ++c) rgb[c] = ccs_to_byte(f[c]);
  }
  return put_rgb(rgb, result, R, G, B);
}

// CCS_lab_to_rgb through a version-2 table.
[[gnu::always_inline]] inline int lab_to_rgb_table(const GamutRecord& g, float L, float a, float b, int* R, int* G, int* B) {
  int rgb[3];
  rgb_lookup(g, L, a, b, rgb);
  // The table always supplies the colour; the check only decides the result. It runs through all
  // the samples, so it is done only when the gamut asks for it.
  return put_rgb(rgb, g.gamut_check && ccs_out_of_gamut(g, L, a, b) ? 1 : 0, R, G, B);
}

}  // namespace

int CCS_lab_to_rgb(CcsHandle h, float L, float a, float b, int* R, int* G, int* B) {
  // A version-2 gamut answers from its table (gamut and profile handles
  // never overlap, so this comes first).
  const GamutRecord* g = ccs_gamut(h);
  if (g && g->version == 2 && !g->table_rgb.empty()) return lab_to_rgb_table(*g, L, a, b, R, G, B);
  return lab_to_rgb_search(h, g, L, a, b, R, G, B);
}

int CCS_lab_to_rgb_row(CcsHandle h, const double* lab, int n, uint8_t* rgb) {
  if (!lab || !rgb || n <= 0) return 0;
  // A profile converts the whole row in one pass of its transform.
  if (!ccs_gamut(h) && ccs_is_profile(h) && ccs_icc_lab_to_rgb_row(h, lab, n, rgb)) return 1;
  for (int i = 0; i < n; ++i) {
    int R, G, B;
    const double* v = lab + 3 * static_cast<size_t>(i);
    // Narrowing to float gives each colour the same input as a single call. All three outputs are
    // set and already clamped to 0..255, so the casts to bytes lose nothing.
    CCS_lab_to_rgb(h, static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]), &R, &G, &B);
    rgb[3 * static_cast<size_t>(i)] = static_cast<uint8_t>(R);
    rgb[3 * static_cast<size_t>(i) + 1] = static_cast<uint8_t>(G);
    rgb[3 * static_cast<size_t>(i) + 2] = static_cast<uint8_t>(B);
  }
  return 1;
}

bool ccs_channels_to_lab(const GamutRecord& g, const uint8_t channels[8], double lab[3]) {
  const int m = g.channels;
  int nonzero = 0, first = 0;
  // Channel 0 is left out of the count, because it is an axis of every cube; a cube has room for
  // two more.
  for (int c = 1; c < m; ++c)
    if (channels[c]) {
      if (!first) first = c;
      ++nonzero;
    }
  if (nonzero > 2) return false;
  // The first channel in use names the cube, and cube 1 serves when only channel 0 is set. With 7
  // channels and values in 2 and 3, j is 2 and next is 3, so cube 2 is read with the fractions of
  // channels 0, 2 and 3.
  const int j = (first && m >= 2) ? first : 1;
  const int next = next_channel(j, m);
  const double f[3] = {channels[0] / 255.0, channels[j] / 255.0, channels[next] / 255.0};
  ccs_cube_to_lab(g, j, f, lab);
  return true;
}

int CCS_channels_to_lab(CcsHandle h, const uint8_t* channels, float* L, float* a, float* b) {
  const GamutRecord* g = ccs_gamut(h);
  if (!g || g->version != 3 || !channels || g->sample_count == 0) return 0;
  // The caller need supply only g->channels bytes; the rest stay zero. The copy requires that a
  // gamut has no more than eight channels.
  uint8_t ch[8] = {};
  std::memcpy(ch, channels, static_cast<size_t>(g->channels));
  double lab[3];
  if (!ccs_channels_to_lab(*g, ch, lab)) return 0;
  if (L) *L = static_cast<float>(lab[0]);
  if (a) *a = static_cast<float>(lab[1]);
  if (b) *b = static_cast<float>(lab[2]);
  return 1;
}

int CCS_lab_to_channels(CcsHandle h, float L, float a, float b, uint8_t* channels) {
  if (!channels) return 0;
  // Clears eight bytes whatever the gamut's channel count, so the caller's buffer must hold eight.
  // They stay zero when the handle has no complete version-3 table.
  std::memset(channels, 0, 8);
  const GamutRecord* g = ccs_gamut(h);
  if (g && g->version == 3 && has_table(*g)) {
    const double lab[3] = {L, a, b};
    ccs_lab_to_channels(*g, lab, channels);
  }
  return 0;
}

int CCS_FindLabBox(CcsHandle h, float L, float a, float b) {
  const GamutRecord* g = ccs_gamut(h);
  if (!g) return 0;
  // Asks whether the colour is surrounded: each of the eight octants around it must hold a sample
  // nearby.
  bool octant[8] = {};
  for (const GamutSample& s : g->samples) {
    const double d = (s.L - L) * (s.L - L) + (s.a - a) * (s.a - a) + (s.b - b) * (s.b - b);
    // A squared distance, so only samples within about 31.6 of the colour count.
    if (d >= 1000) continue;
    // Numbers the octant by 4 for L*, 2 for a* and 1 for b*: a sample higher in L* and b* but
    // lower in a* falls in octant 5. Equal coordinates count as higher.
    octant[(s.L >= L ? 4 : 0) + (s.a >= a ? 2 : 0) + (s.b >= b ? 1 : 0)] = true;
  }
  for (bool o : octant)
    if (!o) return 0;
  return 1;
}

int CCS_to_lab_box(CcsHandle h, int R, int G, int B, float lab[3][8], int rgb[3][8]) {
  const GamutRecord* g = ccs_gamut(h);
  // The corners are read from the first cube, so the gamut must hold at least that many samples.
  if (!g || !lab || !rgb || g->n3 > g->sample_count) return 0;
  auto byte = [](int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
  const int i = g->cell[byte(R)], j = g->cell[byte(G)], k = g->cell[byte(B)];
  // The order of the output columns: R changes fastest and starts at its upper end, then G, then
  // B. Column 0 is therefore the corner with R up and G and B down.
  static constexpr int8_t corners[8][3] = {{1, 0, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                           {1, 0, 1}, {0, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  for (int c = 0; c < 8; ++c) {
    const GamutSample& s =
        g->samples[(i + corners[c][0]) * g->n2 + (j + corners[c][1]) * g->n + (k + corners[c][2])];
    lab[0][c] = static_cast<float>(s.L), lab[1][c] = static_cast<float>(s.a),
    lab[2][c] = static_cast<float>(s.b);
    rgb[0][c] = s.R, rgb[1][c] = s.G, rgb[2][c] = s.B;
  }
  return 1;
}

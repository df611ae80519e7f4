// Numeric helpers. Stateless; every matrix or vector returned is new and
// belongs to the caller (fmat_free, fvect_free).
#include "numeric/numeric.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The limit is absolute, not scaled to the size of the matrix. gauss refuses a pivot that is not
// above it and Det skips terms below it, while fmat_inverse tests for an exact zero instead.
constexpr double kTiny = 1e-32;  // entries below this count as zero

int64_t Sq(int64_t v) { return v * v; }

// Saturates instead of wrapping, so an error or distance too large for int still compares as very
// large: 2500000000 becomes INT_MAX.
int ClampInt(int64_t v) {
  return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

}  // namespace

// ---------------------------------------------------------------------------
// Distances

int dist(int x1, int y1, int x2, int y2) {
  // The result stays squared, 25 for (0,0) to (3,4). The operands are widened before the
  // subtraction, since the difference of two ints can itself overflow an int.
  return ClampInt(Sq(int64_t{x1} - x2) + Sq(int64_t{y1} - y2));
}

int ddist(int x1, int y1, int x2, int y2) {
  // The half goes onto the squared distance, not onto the root, so the cast still rounds down:
  // (0,0) to (2,2) gives sqrt(8.5) = 2.9 and returns 2.
  double d = static_cast<double>(Sq(int64_t{x1} - x2) + Sq(int64_t{y1} - y2));
  return static_cast<int>(std::sqrt(d + 0.5));
}

namespace {

// The squared distance from P to segment AB as a double, and whether it came
// from the perpendicular (cross) case.
double SegmentDist2(int ax, int ay, int bx, int by, int px, int py, bool* perpendicular) {
  *perpendicular = false;
  const int64_t ux = int64_t{bx} - ax, uy = int64_t{by} - ay;
  // A and B coincide, so the segment has no direction. This must come before the perpendicular
  // case, whose division by the squared length would be by zero.
  if (ux == 0 && uy == 0) return static_cast<double>(Sq(int64_t{px} - bx) + Sq(int64_t{py} - by));
  // A negative dot product of AP and AB puts P before A, so A is the nearest point. For A (0,0), B
  // (10,0), P (-3,4) it is -30, and the result is 9 + 16 = 25.
  if ((int64_t{px} - ax) * ux + (int64_t{py} - ay) * uy < 0)
    return static_cast<double>(Sq(int64_t{px} - ax) + Sq(int64_t{py} - ay));
  if ((int64_t{bx} - px) * ux + (int64_t{by} - py) * uy < 0)
    return static_cast<double>(Sq(int64_t{bx} - px) + Sq(int64_t{by} - py));
  *perpendicular = true;
  // The cross product is the length of AB times the height of P above it, so its square over the
  // squared length is the squared height. For A (0,0), B (3,3), P (0,2) it is 6, giving 36 / 18 =
  // 2. It becomes a double before squaring because the square may need more than 64 bits.
  double cross = static_cast<double>((int64_t{py} - ay) * ux - (int64_t{px} - ax) * uy);
  return cross * cross / static_cast<double>(ux * ux + uy * uy);
}

}  // namespace

int dist_fm_segment(int ax, int ay, int bx, int by, int px, int py) {
  bool perp;
  double d = SegmentDist2(ax, ay, bx, by, px, py, &perp);
  // The range is tested before the cast because converting a double that does not fit an int is
  // undefined. Fractions are cut off, so a squared distance of 0.5 returns 0.
  return d >= INT_MAX ? INT_MAX : static_cast<int>(d);
}

// Takes the root of the unrounded double, not of dist_fm_segment's integer. For A (0,0), B (1,1),
// P (0,1) the squared distance is 0.5 and this returns about 0.707, where the integer version
// gives 0.
float sqrt_dist_fm_segment(int ax, int ay, int bx, int by, int px, int py) {
  bool perp;
  double d = SegmentDist2(ax, ay, bx, by, px, py, &perp);
  return static_cast<float>(std::sqrt(d));
}

// The smallest squared distance to the n - 1 edges between neighbouring vertices. The last vertex
// is not joined to the first, so a closed outline must repeat its first point at the end.
int dist_fm_polygon(const NumVertex* v, int n, int px, int py) {
  if (n <= 0 || !v) return INT_MAX;
  if (n == 1) return dist(v[0].x, v[0].y, px, py);
  int best = INT_MAX;
  for (int i = 0; i + 1 < n; ++i) {
    // Repeated vertices add no edge. When all vertices are equal no edge is left and the result
    // stays INT_MAX, whereas a single vertex is measured as a point.
    if (v[i].x == v[i + 1].x && v[i].y == v[i + 1].y) continue;
    best = std::min(best, dist_fm_segment(v[i].x, v[i].y, v[i + 1].x, v[i + 1].y, px, py));
  }
  return best;
}

int sqrerr(int a1, int a2, int a3, int b1, int b2, int b3) {
  return ClampInt(Sq(int64_t{a1} - b1) + Sq(int64_t{a2} - b2) + Sq(int64_t{a3} - b3));
}

int linerr(int a1, int a2, int a3, int b1, int b2, int b3) {
  return ClampInt(std::llabs(int64_t{a1} - b1) + std::llabs(int64_t{a2} - b2) + std::llabs(int64_t{a3} - b3));
}

// Builds a vector perpendicular to (dx, dy) from its slope. Because only the ratio dy/dx is used,
// (3,4) and (-3,-4) give the same normal, and for a positive length y is never negative.
void _normal_to_segment(int dx, int dy, int* x, int* y, int length) {
  if (dx == 0) {
    *x = length;
    *y = 0;
    return;
  }
  // With s as the y part and -s * ratio as the x part, the squared length is s² (ratio² + 1). For
  // (3,4) and length 10 the ratio is 4/3, so s = 6 and the normal is (-8, 6). Truncation can make
  // it slightly shorter than asked.
  double ratio = static_cast<double>(dy) / dx;
  double s = std::sqrt(static_cast<double>(length) * length / (ratio * ratio + 1.0));
  *x = -static_cast<int>(std::trunc(s * ratio));
  *y = static_cast<int>(std::trunc(s));
}

// ---------------------------------------------------------------------------
// Matrices

Fmat* fmat_alloc(int rows, int columns) {
  if (rows <= 0 || columns <= 0) return nullptr;
  auto* m = static_cast<Fmat*>(std::calloc(1, sizeof(Fmat)));
  if (!m) return nullptr;
  // The row table starts as null pointers and nrows is set before any row is allocated, so
  // fmat_free can release a half-built matrix when a later row fails.
  m->rows = static_cast<double**>(std::calloc(static_cast<size_t>(rows), sizeof(double*)));
  m->nrows = rows;
  m->ncols = columns;
  if (!m->rows) {
    std::free(m);
    return nullptr;
  }
  for (int i = 0; i < rows; ++i) {
    // The elements are left uninitialised; a caller has to write them before reading. Each row is
    // its own block, which lets excrow swap rows by pointer.
    m->rows[i] = static_cast<double*>(std::malloc(static_cast<size_t>(columns) * sizeof(double)));
    if (!m->rows[i]) {
      fmat_free(m);
      return nullptr;
    }
  }
  return m;
}

void fmat_free(Fmat* m) {
  if (!m) return;
  if (m->rows)
    for (int i = 0; i < m->nrows; ++i) std::free(m->rows[i]);
  std::free(m->rows);
  std::free(m);
}

// As with fmat_alloc, the contents are uninitialised and a size of zero or less gives null.
double* fvect_alloc(int n) {
  if (n <= 0) return nullptr;
  return static_cast<double*>(std::malloc(static_cast<size_t>(n) * sizeof(double)));
}

void fvect_free(double* v) { std::free(v); }

// Also accepts rectangular shapes: ones where the row and column index agree, zeros elsewhere.
Fmat* fmat_identity(int rows, int columns) {
  Fmat* m = fmat_alloc(rows, columns);
  if (!m) return nullptr;
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < columns; ++j) m->rows[i][j] = i == j ? 1.0 : 0.0;
  return m;
}

Fmat* fmat_dup(const Fmat* src) {
  if (!src) return nullptr;
  Fmat* m = fmat_alloc(src->nrows, src->ncols);
  if (!m) return nullptr;
  // Rows are separate blocks, so they are copied one at a time; the duplicate shares no storage
  // with src.
  for (int i = 0; i < src->nrows; ++i)
    std::memcpy(m->rows[i], src->rows[i], static_cast<size_t>(src->ncols) * sizeof(double));
  return m;
}

Fmat* fmat_mult(const Fmat* a, const Fmat* b) {
  // The shapes must chain: r×n times n×c gives r×c. The product goes into a new matrix, so a and b
  // may be the same one.
  if (!a || !b || a->ncols != b->nrows) return nullptr;
  Fmat* m = fmat_alloc(a->nrows, b->ncols);
  if (!m) return nullptr;
  for (int i = 0; i < a->nrows; ++i)
    for (int j = 0; j < b->ncols; ++j) {
      double s = 0;
      for (int k = 0; k < a->ncols; ++k) s += a->rows[i][k] * b->rows[k][j];
      m->rows[i][j] = s;
    }
  return m;
}

namespace {

// The pivot row for column k among rows k..n-1: the largest magnitude above
// kTiny (the first of equal ones), or -1.
int pivoting(const Fmat* m, int k) {
  int best = -1;
  // Starting from kTiny rather than zero means a column with nothing larger yields -1, which gauss
  // reports as singular.
  double mag = kTiny;
  for (int i = k; i < m->nrows; ++i) {
    double v = std::fabs(m->rows[i][k]);
    if (v > mag) {
      mag = v;
      best = i;
    }
  }
  return best;
}

// Exchanges the row pointers, not the elements, so the cost does not depend on the width. Equal
// indices change nothing.
void excrow(Fmat* m, int i, int j) { std::swap(m->rows[i], m->rows[j]); }

}  // namespace

double* gauss(const Fmat* a, const double* b) {
  if (!a || !b || a->nrows != a->ncols) return nullptr;
  const int n = a->nrows;
  // Works on a copy with b appended as column n, so the caller's a and b stay unchanged and each
  // right-hand value moves along with its row in a swap.
  Fmat* m = fmat_alloc(n, n + 1);
  double* x = fvect_alloc(n);
  // Either allocation may have failed; both free functions accept null, so one exit serves both
  // cases.
  if (!m || !x) {
    fmat_free(m);
    fvect_free(x);
    return nullptr;
  }
  for (int i = 0; i < n; ++i) {
    std::memcpy(m->rows[i], a->rows[i], static_cast<size_t>(n) * sizeof(double));
    m->rows[i][n] = b[i];
  }
  // Every column, the last included, needs a pivot: a zero last pivot would
  // give infinities instead of a failure.
  for (int k = 0; k < n; ++k) {
    int p = pivoting(m, k);
    if (p < 0) {
      std::fputs("Sistema irrisolvibile: matrice A non invertibile...\n", stderr);
      fmat_free(m);
      fvect_free(x);
      return nullptr;
    }
    excrow(m, k, p);
    for (int i = k + 1; i < n; ++i) {
      double f = m->rows[i][k] / m->rows[k][k];
      // Starts right of the pivot: the entries below it would become zero but are not read again.
      // It runs through column n so that the right-hand side is reduced too.
      for (int j = k + 1; j <= n; ++j) m->rows[i][j] -= f * m->rows[k][j];
    }
  }
  // Back substitution from the bottom: row i needs x[j] for j > i, which the earlier passes have
  // already filled.
  for (int i = n - 1; i >= 0; --i) {
    double s = 0;
    for (int j = i + 1; j < n; ++j) s += m->rows[i][j] * x[j];
    x[i] = (m->rows[i][n] - s) / m->rows[i][i];
  }
  fmat_free(m);
  return x;
}

// Gauss-Jordan elimination: every row operation on a is repeated on an identity matrix, which
// holds the inverse once a is reduced to the identity. A caller that still needs a must fmat_dup
// it first; a singular result leaves it partly reduced.
Fmat* fmat_inverse(Fmat* a) {
  if (!a || a->nrows != a->ncols) return nullptr;
  const int n = a->nrows;
  Fmat* inv = fmat_identity(n, n);
  if (!inv) return nullptr;
  for (int k = 0; k < n; ++k) {
    int p = k;
    for (int i = k + 1; i < n; ++i)
      if (std::fabs(a->rows[i][k]) > std::fabs(a->rows[p][k])) p = i;
    if (a->rows[p][k] == 0.0) {
      std::fputs("fmat_inverse(): singular matrix; can't invert\n", stdout);
      fmat_free(inv);
      return nullptr;
    }
    excrow(a, k, p);
    excrow(inv, k, p);
    // Kept in a local because the loop overwrites the pivot with 1 when j reaches k; f below is
    // saved for the same reason.
    double pivot = a->rows[k][k];
    for (int j = 0; j < n; ++j) {
      a->rows[k][j] /= pivot;
      inv->rows[k][j] /= pivot;
    }
    for (int i = 0; i < n; ++i) {
      if (i == k) continue;
      double f = a->rows[i][k];
      if (f == 0.0) continue;
      for (int j = 0; j < n; ++j) {
        a->rows[i][j] -= f * a->rows[k][j];
        inv->rows[i][j] -= f * inv->rows[k][j];
      }
    }
  }
  return inv;
}

namespace {

// A minor is described by row pointers and column indices into the original matrix, so no elements
// are copied. It needs at least one column, and the work grows factorially with the size.
double Det(const std::vector<const double*>& rows, const std::vector<int>& cols) {
  const size_t n = cols.size();
  if (n == 1) return rows[0][cols[0]];
  if (n == 2) return rows[0][cols[0]] * rows[1][cols[1]] - rows[0][cols[1]] * rows[1][cols[0]];
  // Expansion along the first column.
  double det = 0;
  // All terms drop the same first column, so one column list serves the whole loop; the row list
  // is refilled for each term.
  std::vector<int> minor_cols(cols.begin() + 1, cols.end());
  std::vector<const double*> minor_rows(n - 1);
  for (size_t i = 0; i < n; ++i) {
    double v = rows[i][cols[0]];
    // A zero entry contributes nothing, so its whole recursion is skipped.
    if (std::fabs(v) < kTiny) continue;
    for (size_t r = 0, k = 0; r < n; ++r)
      if (r != i) minor_rows[k++] = rows[r];
    double cofactor = Det(minor_rows, minor_cols);
    det += (i % 2 ? -v : v) * cofactor;
  }
  return det;
}

}  // namespace

double fmat_det(const Fmat* a) {
  // A null or non-square matrix also returns 0, which a caller cannot tell from a singular one.
  if (!a || a->nrows != a->ncols || a->nrows <= 0) return 0;
  std::vector<const double*> rows(a->rows, a->rows + a->nrows);
  std::vector<int> cols(static_cast<size_t>(a->ncols));
  for (int j = 0; j < a->ncols; ++j) cols[static_cast<size_t>(j)] = j;
  return Det(rows, cols);
}

void fmat_show(const Fmat* a) {
  if (!a) return;
  // A first pass finds the longest printed number so that the columns line up. With -12.500 as the
  // longest, width becomes 7 + 1 = 8, and two columns take 2 * (8 + 2) = 20 characters between the
  // brackets.
  int width = 0;
  char buf[64];
  for (int i = 0; i < a->nrows; ++i)
    for (int j = 0; j < a->ncols; ++j)
      width = std::max(width, std::snprintf(buf, sizeof buf, "%.3f", a->rows[i][j]));
  width += 1;
  const int inner = a->ncols * (width + 2);
  std::string blanks(static_cast<size_t>(inner), ' ');
  std::printf("/%s \\\n", blanks.c_str());
  for (int i = 0; i < a->nrows; ++i) {
    std::printf("| ");
    for (int j = 0; j < a->ncols; ++j) std::printf("%*.3f  ", width, a->rows[i][j]);
    std::printf("|\n");
  }
  std::printf("\\%s /\n\n", blanks.c_str());
}

void compute_geom_tranls(const int xd[4], const int yd[4], const int xs[4], const int ys[4],
                         double coefficients[8]) {
  Fmat* m = fmat_alloc(8, 8);
  if (!m) return;
  double rhs[8];
  for (int i = 0; i < 4; ++i) {
    const double x = xs[i], y = ys[i];
    const double xy = static_cast<double>(static_cast<int>(static_cast<unsigned>(xs[i]) * static_cast<unsigned>(ys[i])));
    // Each point pair gives two equations, one for xd in the first four unknowns and one for yd in
    // the last four, so four pairs fill the 8×8 system.
    double* rx = m->rows[2 * i];
    double* ry = m->rows[2 * i + 1];
    const double row_x[8] = {x, y, xy, 1, 0, 0, 0, 0};
    const double row_y[8] = {0, 0, 0, 0, x, y, xy, 1};
    std::memcpy(rx, row_x, sizeof row_x);
    std::memcpy(ry, row_y, sizeof row_y);
    rhs[2 * i] = xd[i];
    rhs[2 * i + 1] = yd[i];
  }
  double* sol = gauss(m, rhs);
  fmat_free(m);
  if (!sol) return;
  std::memcpy(coefficients, sol, 8 * sizeof(double));
  fvect_free(sol);
}

// ---------------------------------------------------------------------------
// Integers

int mcd(int a, int b) {
  // A zero argument gives 1 rather than the other value, which keeps the result usable as a
  // divisor in mcm.
  if (a == 0 || b == 0) return 1;
  int64_t x = std::llabs(int64_t{a}), y = std::llabs(int64_t{b});
  while (y) {
    int64_t t = x % y;
    x = y;
    y = t;
  }
  return ClampInt(x);
}

int mcm(int a, int b) {
  // The product is formed in 64 bits before dividing. It keeps its sign, so 4 and -6 give -12, and
  // a zero argument gives 0.
  return static_cast<int>(static_cast<int64_t>(a) * b / mcd(a, b));
}

// Finds x and y with a·x + b·y = c, choosing the smallest x that is not negative. Without a
// solution, or when a or b is zero, it returns 0 and leaves x and y untouched.
int diof(int a, int b, int c, int* x, int* y) {
  if (a == 0 || b == 0) return 0;
  const int64_t g = mcd(a, b);
  if (c % g != 0) return 0;
  // Solve a·x ≡ c (mod b) with the extended Euclid on a/g and b/g.
  const int64_t m = std::llabs(int64_t{b}) / g;
  // In each round r0 ≡ s0 · (a/g) modulo m. For 3x + 5y = 7, m is 5 and the loop ends with s0 = 2,
  // as 3 · 2 = 6 ≡ 1; then x = 2 · 2 mod 5 = 4 and y = (7 - 12) / 5 = -1.
  int64_t r0 = ((int64_t{a} / g) % m + m) % m, r1 = m, s0 = 1, s1 = 0;
  while (r1) {
    int64_t q = r0 / r1, t = r0 - q * r1;
    r0 = r1;
    r1 = t;
    t = s0 - q * s1;
    s0 = s1;
    s1 = t;
  }
  // r0 is 1 here: s0 is the inverse of a/g modulo m.
  int64_t xs = m == 1 ? 0 : ((((int64_t{c} / g) % m + m) % m) * ((s0 % m + m) % m)) % m;
  *x = static_cast<int>(xs);
  *y = static_cast<int>((int64_t{c} - int64_t{a} * xs) / b);
  return 1;
}

// ---------------------------------------------------------------------------
// Statistics and other helpers

double E(const int* values, const double* weights, int n) {
  // The weights are not normalised, so this is a mean only when they sum to 1; Var relies on the
  // same.
  double s = 0;
  for (int i = 0; i < n; ++i) s += values[i] * weights[i];
  return s;
}

double Var(const int* values, const double* weights, int n) {
  double s = 0;
  // Sums the weighted squares, from which the squared mean is taken. Values 1, 2, 3 with weights
  // 0.25, 0.5, 0.25 give 4.5 - 4 = 0.5.
  for (int i = 0; i < n; ++i) s += static_cast<double>(values[i]) * values[i] * weights[i];
  double e = E(values, weights, n);
  return s - e * e;
}

double sdev(const int* values, const double* weights, int n) { return std::sqrt(Var(values, weights, n)); }

int fact(int n) {
  uint32_t f = 1;  // wraps past 12!, as a 32-bit int would
  for (int i = 2; i <= n; ++i) f *= static_cast<uint32_t>(i);
  return static_cast<int>(f);
}

int coeff_bin(int n, int k) {
  if (k < 0 || k > n) return 0;
  k = std::min(k, n - k);
  int64_t r = 1;
  for (int i = 1; i <= k; ++i) {
    // After step i, r is the binomial of n - k + i over i, so the division is exact: for 5 over 2
    // it goes 4, then 4 * 5 / 2 = 10. Multiplying first is essential.
    r = r * (n - k + i) / i;
    // r never shrinks in later steps, so it can saturate here; stopping also keeps the next
    // product within 64 bits.
    if (r > INT_MAX) return INT_MAX;
  }
  return static_cast<int>(r);
}

double smooth_filter(double a, double b, double sigma) {
  double fa = (1000 + a) - std::floor(1000 + a);
  double fb = (1000 + b) - std::floor(1000 + b);
  // The fractional parts lie on a circle of length 1, so the shorter way round counts: 0.95 and
  // 0.05 are 0.1 apart, not 0.9. At a distance of sigma the weight is 1/e; sigma must not be zero.
  double d = std::min({std::fabs(fa - fb), std::fabs(1 + fa - fb), std::fabs(fa - 1 - fb)});
  return std::exp(-(d / sigma) * (d / sigma));
}

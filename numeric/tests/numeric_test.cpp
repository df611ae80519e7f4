/*
 * Checks the numeric helpers against hand-worked values, algebraic identities and, for the
 * Diophantine solver, a brute-force search. Matrices are built by a small literal helper or filled
 * from a seeded generator, and the tests free them themselves. Failure paths are checked by their
 * return value and, in some cases, by the exact text captured from stdout or stderr. Random inputs
 * use fixed seeds, so a failing case comes back on the next run.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>

#include "numeric/numeric.h"

namespace {

TEST(Distances, PointsSegmentsAndPolylines) {
  EXPECT_EQ(dist(0, 0, 3, 4), 25);
  EXPECT_EQ(ddist(0, 0, 3, 4), 5);
  // The true distance is about 2.83, which pins down that ddist rounds down rather than to the
  // nearest integer.
  EXPECT_EQ(ddist(0, 0, 2, 2), 2);
  struct Case {
    int ax, ay, bx, by, px, py, want;
  } cases[] = {
      {0, 0, 10, 0, 5, 3, 9},     // perpendicular
      {0, 0, 10, 0, 13, 4, 25},   // beyond B
      {0, 0, 10, 0, -3, 4, 25},   // before A
      {2, 2, 2, 2, 5, 6, 25},     // A = B
      {0, 0, 3, 3, 0, 2, 2},      // cross² / |B-A|² = 36/18
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dist_fm_segment(c.ax, c.ay, c.bx, c.by, c.px, c.py), c.want);
    // The float version is compared with a tolerance because most of these roots are not exact in
    // single precision.
    EXPECT_NEAR(sqrt_dist_fm_segment(c.ax, c.ay, c.bx, c.by, c.px, c.py), std::sqrt(c.want), 1e-4);
  }
  NumVertex same[2] = {{1, 1, 0}, {1, 1, 0}};
  // Two equal vertices form no edge, so nothing is measured; one vertex alone is treated as a
  // point, at 1 + 1 = 2.
  EXPECT_EQ(dist_fm_polygon(same, 2, 0, 0), INT_MAX);
  EXPECT_EQ(dist_fm_polygon(same, 1, 0, 0), 2);
  NumVertex path[4] = {{0, 0, 0}, {10, 0, 0}, {10, 0, 0}, {10, 10, 0}};
  // The repeated (10,0) is skipped and the vertical edge is nearest, 2 away, so the squared
  // distance is 4.
  EXPECT_EQ(dist_fm_polygon(path, 4, 12, 5), 4);
  // A closing edge from (10,10) to (0,0) would pass through (5,5) and give 0; the 25 comes from
  // the edges five units away.
  EXPECT_EQ(dist_fm_polygon(path, 4, 5, 5), 25);  // not closed back to the start
  EXPECT_EQ(sqrerr(1, 2, 3, 4, 6, 3), 25);
  EXPECT_EQ(linerr(1, 2, 3, 4, 6, 3), 7);
}

TEST(Distances, NormalToSegment) {
  int x, y;
  // A vertical direction has no finite slope and takes the separate branch that returns (length,
  // 0).
  _normal_to_segment(0, 5, &x, &y, 7);
  EXPECT_EQ(x, 7);
  EXPECT_EQ(y, 0);
  _normal_to_segment(3, 4, &x, &y, 10);  // s = 6, x = -8, y = 6
  EXPECT_EQ(x, -8);
  EXPECT_EQ(y, 6);
}

// The width comes from the first row, so the list must not be empty and no later row may be
// longer. A shorter row would leave uninitialised elements. The caller frees the matrix.
Fmat* FromRows(std::initializer_list<std::initializer_list<double>> rows) {
  Fmat* m = fmat_alloc(static_cast<int>(rows.size()), static_cast<int>(rows.begin()->size()));
  int i = 0;
  for (auto& r : rows) {
    int j = 0;
    for (double v : r) m->rows[i][j++] = v;
    ++i;
  }
  return m;
}

TEST(Matrices, GaussSolvesAndRefusesSingular) {
  Fmat* a = FromRows({{0, 2, 1}, {1, -1, 0}, {3, 0, 2}});  // needs a pivot swap
  double b[3] = {5, 0, 9};                                   // x = (1, 1, 3)
  double* x = gauss(a, b);
  // An ASSERT rather than an EXPECT, because the next lines would read through a null pointer.
  ASSERT_NE(x, nullptr);
  EXPECT_NEAR(x[0], 1, 1e-12);
  EXPECT_NEAR(x[1], 1, 1e-12);
  EXPECT_NEAR(x[2], 3, 1e-12);
  EXPECT_EQ(a->rows[0][0], 0);  // a is not changed
  fvect_free(x);
  fmat_free(a);

  // The first column is all zeros, so the very first pivot search fails.
  Fmat* s = FromRows({{0, 1}, {0, 2}});
  double bs[2] = {1, 2};
  testing::internal::CaptureStderr();
  EXPECT_EQ(gauss(s, bs), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Sistema irrisolvibile: matrice A non invertibile...\n");
  fmat_free(s);

  // A zero in the last pivot only is a singular system too, not infinities.
  Fmat* last = FromRows({{1, 2}, {2, 4}});
  // The swap brings 2, 4 to the top; subtracting half of it from 1, 2 leaves 0 in the last pivot.
  double bl[2] = {1, 1};
  testing::internal::CaptureStderr();
  EXPECT_EQ(gauss(last, bl), nullptr);
  // The text is discarded here, but the call is still needed to end the capture before another one
  // starts.
  testing::internal::GetCapturedStderr();
  fmat_free(last);
}

TEST(Matrices, InverseDeterminantProduct) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-5, 5);
  for (int n = 1; n <= 6; ++n) {
    Fmat* a = fmat_alloc(n, n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) a->rows[i][j] = u(rng);
    // fmat_inverse overwrites its argument, so the original is kept for the product and the
    // determinant.
    Fmat* keep = fmat_dup(a);
    Fmat* inv = fmat_inverse(a);
    ASSERT_NE(inv, nullptr);
    Fmat* id = fmat_mult(keep, inv);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) EXPECT_NEAR(id->rows[i][j], i == j ? 1 : 0, 1e-9);
    // The determinants of a matrix and its inverse multiply to 1, which checks fmat_det without a
    // second implementation.
    EXPECT_NEAR(fmat_det(keep) * fmat_det(inv), 1.0, 1e-8);
    fmat_free(a);
    fmat_free(keep);
    fmat_free(inv);
    fmat_free(id);
  }
  Fmat* d = FromRows({{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  EXPECT_EQ(fmat_det(d), -1);
  // The rows are multiples with small integers, so elimination leaves an exact zero, which is what
  // fmat_inverse tests for.
  Fmat* z = FromRows({{1, 2}, {2, 4}});
  testing::internal::CaptureStdout();
  EXPECT_EQ(fmat_inverse(z), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "fmat_inverse(): singular matrix; can't invert\n");
  // The elements are never filled in; 3 columns against 2 rows is refused before any of them is
  // read.
  Fmat* wide = fmat_alloc(2, 3);
  EXPECT_EQ(fmat_mult(wide, wide), nullptr);
  fmat_free(d);
  fmat_free(z);
  fmat_free(wide);
}

TEST(Matrices, Show) {
  Fmat* m = FromRows({{1, -12.5}, {0, 3}});
  testing::internal::CaptureStdout();
  fmat_show(m);
  // The longest number has 7 characters, so each column takes 8 plus two spaces, and the corner
  // lines hold 20 blanks and one more before the closing mark.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "/                     \\\n"
            "|    1.000   -12.500  |\n"
            "|    0.000     3.000  |\n"
            "\\                     /\n\n");
  fmat_free(m);
}

TEST(Bilinear, FitsFourPointPairs) {
  const int xs[4] = {0, 100, 100, 0}, ys[4] = {0, 0, 50, 50};
  double c[8] = {};
  // Destination and source are the same points, so the fit must be the identity: 1 for x in the
  // first group of four, 1 for y in the second.
  compute_geom_tranls(xs, ys, xs, ys, c);
  const double id[8] = {1, 0, 0, 0, 0, 1, 0, 0};
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(c[i], id[i], 1e-12) << i;

  // A true bilinear map is recovered exactly at its corners and inside.
  auto fx = [](double x, double y) { return 2 * x + 0.5 * y + 0.01 * x * y + 7; };
  auto fy = [](double x, double y) { return -x + 3 * y + 0.02 * x * y - 4; };
  int xd[4], yd[4];
  for (int i = 0; i < 4; ++i) {
    // Both maps give whole numbers at these corners, for example 200 + 25 + 50 + 7 = 282 at
    // (100,50), so the cast loses nothing.
    xd[i] = static_cast<int>(fx(xs[i], ys[i]));
    yd[i] = static_cast<int>(fy(xs[i], ys[i]));
  }
  compute_geom_tranls(xd, yd, xs, ys, c);
  EXPECT_NEAR(c[0], 2, 1e-9);
  EXPECT_NEAR(c[2], 0.01, 1e-9);
  EXPECT_NEAR(c[6], 0.02, 1e-9);
  EXPECT_NEAR(c[7], -4, 1e-9);

  // Four equal source points: singular, coefficients left as they were.
  const int same[4] = {5, 5, 5, 5};
  double keep[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  testing::internal::CaptureStderr();
  compute_geom_tranls(xd, yd, same, same, keep);
  testing::internal::GetCapturedStderr();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(keep[i], i + 1);
  // Points on one diagonal: singular as well.
  const int lx[4] = {0, 10, 20, 30}, ly[4] = {0, 10, 20, 30};
  // With x equal to y at all four points, two columns of the system are identical and cannot be
  // told apart.
  testing::internal::CaptureStderr();
  compute_geom_tranls(xd, yd, lx, ly, keep);
  testing::internal::GetCapturedStderr();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(keep[i], i + 1);
}

TEST(Integers, GcdLcmDiophantine) {
  EXPECT_EQ(mcd(12, -18), 6);
  EXPECT_EQ(mcd(0, 7), 1);
  EXPECT_EQ(mcd(-7, 0), 1);
  EXPECT_EQ(mcm(4, 6), 12);
  int x = 99, y = 99;
  EXPECT_EQ(diof(4, 6, 3, &x, &y), 0);
  EXPECT_EQ(x, 99);
  // 3 · 4 + 5 · (-1) = 7, and 4 is the smallest x that is not negative.
  ASSERT_EQ(diof(3, 5, 7, &x, &y), 1);
  EXPECT_EQ(x, 4);
  EXPECT_EQ(y, -1);
  // Against a brute-force search of the smallest x in 0..|a·b|-1.
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> u(-60, 60);
  for (int t = 0; t < 2000; ++t) {
    int a = u(rng), b = u(rng), c = u(rng) * 7;
    // diof refuses a zero coefficient, and the search below would divide by b.
    if (a == 0 || b == 0) continue;
    int want = -1;
    // Solutions for x repeat every |b| / gcd steps, so this range reaches the smallest one
    // whenever any exists.
    for (int k = 0; k < std::abs(a * b); ++k)
      if ((c - a * k) % b == 0) {
        want = k;
        break;
      }
    int got = diof(a, b, c, &x, &y);
    ASSERT_EQ(got, want >= 0 ? 1 : 0) << a << " " << b << " " << c;
    if (got) {
      EXPECT_EQ(x, want) << a << " " << b << " " << c;
      EXPECT_EQ(a * x + b * y, c);
    }
  }
}

TEST(Statistics, MomentsFactorialsBinomials) {
  const int v[3] = {1, 2, 3};
  const double w[3] = {0.25, 0.5, 0.25};
  EXPECT_DOUBLE_EQ(E(v, w, 3), 2.0);
  EXPECT_DOUBLE_EQ(Var(v, w, 3), 0.5);
  EXPECT_DOUBLE_EQ(sdev(v, w, 3), std::sqrt(0.5));
  EXPECT_EQ(fact(0), 1);
  EXPECT_EQ(fact(5), 120);
  // 12! is the largest factorial that fits a 32-bit int.
  EXPECT_EQ(fact(12), 479001600);
  EXPECT_EQ(coeff_bin(12, 6), 924);
  EXPECT_EQ(coeff_bin(5, 0), 1);
  EXPECT_EQ(coeff_bin(3, 5), 0);
  // The result fits an int, but the last step forms 77558760 * 30, which does not, so this covers
  // the 64-bit product.
  EXPECT_EQ(coeff_bin(30, 15), 155117520);
}

TEST(SmoothFilter, WrapsAtOne) {
  EXPECT_DOUBLE_EQ(smooth_filter(0.3, 0.3, 0.1), 1.0);
  // 0.95 and 0.05 are 0.1 apart across the wrap, as far as 0.0 and 0.1 are directly.
  EXPECT_NEAR(smooth_filter(0.95, 0.05, 0.1), smooth_filter(0.0, 0.1, 0.1), 1e-9);
  EXPECT_NEAR(smooth_filter(0.0, 0.1, 0.1), std::exp(-1.0), 1e-9);
  EXPECT_NEAR(smooth_filter(-0.05, 0.05, 0.1), std::exp(-1.0), 1e-9);
}

}  // namespace

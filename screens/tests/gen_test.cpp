// Screen records and generators: every kind from its parameters, clamps,
// aspect ratio, noise and equalisation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "screens/efx.h"
#include "screens/efxinternal.h"
#include "screens/tests/screen_helpers.h"

namespace {

using screentest::Params;
using screentest::ScreenPtr;

// Counts how many pixels hold each threshold. The counts add up to width x height, and a uint8_t
// index cannot leave the 256 bins.
std::vector<int> Histogram(const EfxScreen* s) {
  std::vector<int> h(256, 0);
  const uint8_t* c = EFX_Cell(s);
  for (size_t i = 0; i < size_t{s->width} * s->height; ++i) ++h[c[i]];
  return h;
}

// With ruling 30 and resolution 20 the period is P = 200 / 30 = 6.67 pixels. At 45 degrees each
// component is 4.71, rounded to 5, so D = 50 and the side is 50 / 5 = 10.
TEST(ScreenGenerate, DefaultScreenIsRound45Degrees) {
  ScreenPtr s(genera_default());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->type, EFX_ROUND);
  EXPECT_EQ(s->width, 10);
  EXPECT_EQ(s->height, 10);
  EXPECT_DOUBLE_EQ(s->eff_angle, 45);
  // The rounded dot vector (5, 5) is sqrt(50) = 7.07 pixels long, so the effective ruling is 28.28
  // and not the 30 asked for.
  EXPECT_NEAR(s->eff_ruling, 200 / std::sqrt(50.0), 1e-9);
  // The angle is already built into the cell, so nothing is left to rotate at screening time.
  EXPECT_EQ(s->rotation, 0);
  EXPECT_EQ(s->supercell, 1);
  EXPECT_EQ(s->levels, 256u);
  EXPECT_DOUBLE_EQ(s->resolution_y, 20);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(s->level_pos[i], i);
    EXPECT_EQ(s->level_dens[i], i);
  }
  // Null parameters must give the same cell as the default screen.
  ScreenPtr n(EFX_Create(nullptr, nullptr));
  ASSERT_TRUE(n);
  EXPECT_EQ(n->width, 10);
  EXPECT_EQ(0, std::memcmp(EFX_Cell(n.get()), EFX_Cell(s.get()), 100));
}

struct KindCase {
  const char* what;
  // Input to EFX_Create, which also writes its clamped values and results back into it.
  EfxScreen params;
  int width, height;
  double rotation;
  int supercell;
  double eff_ruling;  // < 0: not checked
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.what; }

class ScreenKinds : public testing::TestWithParam<KindCase> {};

TEST_P(ScreenKinds, CellSizeRotationAndRuling) {
  // A copy is needed because GetParam returns a const reference and EFX_Create changes the
  // parameters it is given.
  KindCase c = GetParam();
  ScreenPtr s(EFX_Create(&c.params, nullptr));
  ASSERT_TRUE(s) << c.what;
  EXPECT_EQ(s->width, c.width) << c.what;
  EXPECT_EQ(s->height, c.height) << c.what;
  EXPECT_NEAR(s->rotation, c.rotation, 1e-9) << c.what;
  EXPECT_EQ(s->supercell, c.supercell) << c.what;
  if (c.eff_ruling >= 0) {
    EXPECT_NEAR(s->eff_ruling, c.eff_ruling, 1e-6) << c.what;
  }
  // The generator's results are written back into the parameters too.
  EXPECT_EQ(c.params.supercell, s->supercell) << c.what;
  EXPECT_EQ(c.params.rotation, s->rotation) << c.what;
  // Equalised: the cell reaches 255 and the thresholds spread over the range.
  if (c.params.type != EFX_RANDOM) {
    std::vector<int> h = Histogram(s.get());
    EXPECT_GT(h[255], 0) << c.what;
    int below_half = 0;
    for (int v = 0; v < 128; ++v) below_half += h[v];
    double frac = below_half / double(s->width * s->height);
    // The margin is wide because small cells have few distinct values. A 6 x 6 line cell equalised
    // to 85, 170 and 255 has just a third of its pixels below 128, which is 0.17 away from one
    // half.
    EXPECT_NEAR(frac, 0.5, 0.2) << c.what;
  }
}

const double kRt2 = std::sqrt(2.0);

INSTANTIATE_TEST_SUITE_P(
    AllKinds, ScreenKinds,
    testing::Values(
        // P = 6.67: a = 7, b = 0 -> one dot in a 7 x 7 cell.
        KindCase{"round 0", Params(EFX_ROUND, 0, 30, 20), 7, 7, 0, 1, 200.0 / 7},
        // Fractional angle: rotated at screening time, side trunc(P).
        KindCase{"round 45.5", Params(EFX_ROUND, 45.5, 30, 20), 6, 6, 45.5, 1, 200.0 / 6},
        // Rotate flag: supercell trunc(200 / P) = 30, side 200.
        KindCase{"round 45.5 supercell", Params(EFX_ROUND, 45.5, 30, 20, 1), 200, 200, 45.5, 30, 30},
        // P = 200 at 1 degree: the rational cell would be 40009 wide.
        KindCase{"round oversized", Params(EFX_ROUND, 1, 1, 20), 200, 200, 1, 1, 1},
        // h = 4.71, n = 4: an 8 x 8 chequerboard.
        KindCase{"square 45", Params(EFX_SQUARE, 45, 30, 20), 8, 8, 0, 1, 200 / (4 * kRt2)},
        KindCase{"square 30", Params(EFX_SQUARE, 30, 30, 20), 8, 8, 345, 1, 200 / (4 * kRt2)},
        // k = trunc(200 / 4.714 + 0.5) = 42, n = trunc(4.714 x 42) = 197.
        KindCase{"square 30 supercell", Params(EFX_SQUARE, 30, 30, 20, 1), 394, 394, 345, 42,
                 42 * 200 / (197 * kRt2)},
        // d = 9.43, s = 9 rounded up to 10.
        KindCase{"diamond 45", Params(EFX_DIAMOND, 45, 30, 20), 10, 10, 0, 1, 400 / (10 * kRt2)},
        KindCase{"diamond 75", Params(EFX_DIAMOND, 75, 30, 20), 10, 10, 30, 1, 400 / (10 * kRt2)},
        // p = 6: 12 wide, trunc(12 * 0.866) = 10 high.
        KindCase{"hexagonal 15", Params(EFX_HEXAGONAL, 15, 30, 20), 12, 10, 15, 1, -1},
        KindCase{"typographic 45", Params(EFX_TYPOGRAPHIC, 45, 30, 20), 8, 8, 0, 1, 200 / (4 * kRt2)},
        KindCase{"lines 30", Params(EFX_LINES, 30, 30, 20), 6, 6, 30, 1, 200.0 / 6},
        KindCase{"random", Params(EFX_RANDOM, 0, 30, 20), 256, 256, 0, 0, -1},
        KindCase{"clustered random", Params(EFX_BIGRANDOM, 0, 30, 20), 512, 512, 0, 1, -1},
        KindCase{"hilbert", Params(EFX_HILBERT, 0, 30, 20), 512, 512, 0, 0, -1}));

// When the rational cell is too large, the flag is set in the caller's parameters while the
// returned screen keeps 0. A caller that reuses p therefore passes the flag on to the next screen.
TEST(ScreenGenerate, RoundOversizedCellSetsCallersRotateFlag) {
  EfxScreen p = Params(EFX_ROUND, 1, 1, 20);
  ScreenPtr s(EFX_Create(&p, nullptr));
  ASSERT_TRUE(s);
  EXPECT_EQ(p.rotate, 1);
  EXPECT_EQ(s->rotate, 0);
}

TEST(ScreenGenerate, RationalRoundCellOfTwoDots) {
  // P = 10 at 45 degrees: a = b = 7, D = 98, side 98 / 7 = 14; atan2 gives 45.
  EfxScreen p = Params(EFX_ROUND, 45, 20, 20);
  ScreenPtr s(EFX_Create(&p, nullptr));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->width, 14);
  EXPECT_NEAR(s->eff_angle, 45, 1e-9);
  // The dot vector (7, 7) is 9.9 pixels long instead of 10, so the ruling rises from 20 to 20.2.
  EXPECT_NEAR(s->eff_ruling, 200 / std::sqrt(98.0), 1e-9);
  // Two dots per cell: the brightest pixels sit at the dot centres, the lattice
  // points (0,0) and (7,7) of the cell.
  const uint8_t* c = EFX_Cell(s.get());
  EXPECT_EQ(c[0], 255);
  // In a cell of 196 pixels one rank is worth about 1.3 steps, so the second centre may rank a few
  // pixels below the first and still pass.
  EXPECT_GE(c[7 * 14 + 7], 250);
  EXPECT_LT(c[0 * 14 + 7], 128);  // half way between two dots
}

TEST(ScreenGenerate, LinesAreARampAcrossRows) {
  EfxScreen p = Params(EFX_LINES, 0, 30, 20);
  ScreenPtr s(EFX_Create(&p, nullptr));
  ASSERT_TRUE(s);
  ASSERT_EQ(s->width, 6);
  // Before equalisation rows are 0, 127, 255, 255, 127, 0; each value holds
  // a third of the cell, so they become 85, 170 and 255.
  const int expected[6] = {85, 170, 255, 255, 170, 85};
  const uint8_t* c = EFX_Cell(s.get());
  for (int row = 0; row < 6; ++row)
    for (int col = 0; col < 6; ++col) EXPECT_EQ(c[row * 6 + col], expected[row]) << row;
  EXPECT_EQ(s->distinct_levels, 3);
}

TEST(ScreenGenerate, HilbertCurveVisitsEveryCellButTheLast) {
  // P = 2 (maxz 8): values trunc(z * 255 / 8) mod 8 along the curve.
  EfxScreen p = Params(EFX_HILBERT, 0, 100, 20);
  // The ratio scales the cell's width, so 100 keeps the full 512.
  p.ratio = 100;
  ScreenPtr s(EFX_Create(&p, nullptr));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->width, 512);
  EXPECT_LE(s->distinct_levels, 8);
  // Values taken mod 8 allow at most eight levels. The lower bound rules out a flat cell.
  EXPECT_GE(s->distinct_levels, 2);
}

TEST(ScreenGenerate, PointTablesFollowTheirSpirals) {
  std::vector<int16_t> x, y;
  // Kind 1 walks square rings of 1, 8 and then 16 points, so 13 points reach four steps into the
  // third ring.
  EFX_PointTable(1, 13, x, y);
  const int sq[13][2] = {{0, 0}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1},
                         {0, 1}, {1, 1}, {2, 1},  {2, 0},  {2, -1},  {2, -2}};
  for (int i = 0; i < 13; ++i) EXPECT_EQ(std::make_pair(int{x[i]}, int{y[i]}), std::make_pair(sq[i][0], sq[i][1])) << i;
  // Kind 2 walks diamond rings of 1, 4 and 8 points, so the 14th point is the first of the next
  // ring. The vectors are reused, and the new table replaces the old one.
  EFX_PointTable(2, 14, x, y);
  const int di[14][2] = {{0, 0},  {1, 0},   {0, -1}, {-1, 0}, {0, 1}, {1, 1}, {2, 0},
                         {1, -1}, {0, -2}, {-1, -1}, {-2, 0}, {-1, 1}, {0, 2}, {1, 2}};
  for (int i = 0; i < 14; ++i) EXPECT_EQ(std::make_pair(int{x[i]}, int{y[i]}), std::make_pair(di[i][0], di[i][1])) << i;
  // The circle spiral starts at the centre, never repeats a point and stays
  // within a 512 x 512 square; its first points are the dot's core.
  EFX_PointTable(0, 1 << 20, x, y);
  // Over a million points were asked for, but a 512 x 512 square holds only 262144, so the table
  // has to end early. The bound makes sure it still covers most of the square.
  ASSERT_GT(x.size(), 150000u);
  EXPECT_EQ(x[0], 0);
  EXPECT_EQ(y[0], 0);
  std::vector<uint8_t> seen(512 * 512, 0);
  for (size_t i = 0; i < x.size(); ++i) {
    // Must come before the lookup below: adding 256 maps -256..255 to 0..511, and a point outside
    // that range would index beyond the seen array.
    ASSERT_TRUE(x[i] >= -256 && x[i] <= 255 && y[i] >= -256 && y[i] <= 255);
    uint8_t& v = seen[(y[i] + 256) * 512 + (x[i] + 256)];
    ASSERT_EQ(v, 0) << i;
    v = 1;
  }
  // A disk of radius 3 holds 29 grid points, so the first 20 fit inside it only if the spiral
  // grows evenly from the centre.
  for (size_t i = 0; i < 20; ++i) EXPECT_LE(std::hypot(x[i], y[i]), 3.0) << i;
}

// The ruling has to be clamped before the resolution, whose limits depend on it. With ruling 500
// the lower limit would be 50 and would raise the 20; after the clamp to 100 it is 10, and the 20
// stays.
TEST(ScreenGenerate, ClampsAreWrittenBack) {
  struct {
    double ruling, resolution, angle;
    int ratio;
    uint32_t levels;
    double want_ruling, want_resolution, want_angle;
    int want_ratio;
    uint32_t want_levels;
  } cases[] = {
      {30, 0, 45, 100, 256, 30, 3, 45, 100, 256},        // resolution below ruling / 10
      {0, 20, 45, 100, 256, 1, 20, 45, 100, 256},        // ruling 0 -> 1
      {500, 20, 45, 100, 256, 100, 20, 45, 100, 256},    // ruling above 100
      {30, 1000, 45, 100, 256, 30, 600, 45, 100, 256},   // resolution above ruling x 20
      {30, 20, 370, 0, 0, 30, 20, 10, 10, 256},          // angle, ratio and levels
      {30, 20, -370, 120, 16, 30, 20, -10, 100, 16},     // sign of the angle kept
  };
  for (auto& c : cases) {
    EfxScreen p = Params(EFX_SQUARE, c.angle, c.ruling, c.resolution);
    p.ratio = static_cast<uint8_t>(c.ratio);
    p.levels = c.levels;
    ScreenPtr s(EFX_Create(&p, nullptr));
    ASSERT_TRUE(s);
    EXPECT_DOUBLE_EQ(p.ruling, c.want_ruling);
    EXPECT_DOUBLE_EQ(p.resolution, c.want_resolution);
    EXPECT_NEAR(p.angle, c.want_angle, 1e-9);
    EXPECT_EQ(p.ratio, c.want_ratio);
    EXPECT_EQ(p.levels, c.want_levels);
    // The vertical resolution has no input of its own here and follows the clamped horizontal one.
    EXPECT_DOUBLE_EQ(s->resolution_y, s->resolution);
  }
}

TEST(ScreenGenerate, RatioHalvesWidthExceptForCustom) {
  EfxScreen p = Params(EFX_ROUND, 0, 20, 20);  // 10 x 10 cell
  p.ratio = 50;
  ScreenPtr s(EFX_Create(&p, nullptr));
  ASSERT_TRUE(s);
  // A ratio of 50 keeps half of the 10 columns, and the height is not touched.
  EXPECT_EQ(s->width, 5);
  EXPECT_EQ(s->height, 10);

  EfxScreen c = Params(EFX_CUSTOM, 0, 20, 20);
  c.ratio = 50;
  c.width = 12;
  c.height = 9;
  ScreenPtr t(EFX_Create(&c, nullptr));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->width, 12);
  EXPECT_EQ(t->height, 9);
  // A custom screen starts as an all-zero cell of the size asked for, which the caller fills and
  // then passes to EFX_eq.
  for (int i = 0; i < 12 * 9; ++i) ASSERT_EQ(EFX_Cell(t.get())[i], 0);
}

TEST(ScreenGenerate, EqualisationMapsByCumulativeCount) {
  EfxScreen c = Params(EFX_CUSTOM, 0, 20, 20);
  c.width = 10;
  c.height = 10;
  c.levels = 0;
  ScreenPtr s(EFX_Create(&c, nullptr));
  ASSERT_TRUE(s);
  uint8_t* cell = EFX_Cell(s.get());
  // 30 of the 100 pixels hold the lower value: trunc(30 * 255 / 100) = 76. The upper value takes
  // in all 100 and becomes 255.
  for (int i = 0; i < 100; ++i) cell[i] = i < 30 ? 5 : 9;
  EFX_eq(s.get());
  EXPECT_EQ(cell[0], 76);
  EXPECT_EQ(cell[99], 255);
  EXPECT_EQ(s->distinct_levels, 2);
  EXPECT_EQ(s->levels, 256u);

  // The random screen's cell is left alone; the level tables still follow levels.
  EfxScreen r = Params(EFX_RANDOM, 0, 20, 20);
  r.levels = 5;
  ScreenPtr rs(EFX_Create(&r, nullptr));
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->distinct_levels, 256);
  // Entry i is trunc(i * 255 / 4), so 63.75 becomes 63 and 191.25 becomes 191.
  const int ramp[5] = {0, 63, 127, 191, 255};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(rs->level_pos[i], ramp[i]);
}

// The result runs opposite to the function's name: 0 means the level table is the plain ramp, 1
// means it was changed.
TEST(ScreenGenerate, IsLinearTellsACorrectedScreen) {
  ScreenPtr s(genera_default());
  EXPECT_EQ(EFX_islin(s.get()), 0);
  s->level_pos[100] ^= 1;
  EXPECT_EQ(EFX_islin(s.get()), 1);
  // With no levels the answer is 0, although entry 100 still differs from the ramp.
  s->levels = 0;
  EXPECT_EQ(EFX_islin(s.get()), 0);
  // A single level is the edge case of a ramp that divides by levels - 1.
  s->levels = 1;
  s->level_pos[0] = 0;
  EXPECT_EQ(EFX_islin(s.get()), 0);
}

TEST(ScreenGenerate, CloneIsIndependent) {
  ScreenPtr s(genera_default());
  ScreenPtr c(EFX_Clone(s.get()));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->width, s->width);
  EXPECT_EQ(c->eff_ruling, s->eff_ruling);
  EXPECT_EQ(0, std::memcmp(s->level_pos, c->level_pos, 256));
  EXPECT_EQ(0, std::memcmp(EFX_Cell(s.get()), EFX_Cell(c.get()), 100));
  // Flipping all bits guarantees a different byte, so a cell shared by both screens would show up
  // in the next check.
  EFX_Cell(c.get())[0] ^= 0xFF;
  EXPECT_NE(EFX_Cell(c.get())[0], EFX_Cell(s.get())[0]);
}

TEST(ScreenGenerate, NoiseDisplacesTheCellRepeatably) {
  EfxScreen p = Params(EFX_ROUND, 0, 10, 20);  // 20 x 20
  ScreenPtr plain(EFX_Create(&p, nullptr));
  // The parameters are set afresh because the previous call wrote its results into p.
  p = Params(EFX_ROUND, 0, 10, 20);
  p.noise = 2;
  EFX_srandom(7);
  ScreenPtr a(EFX_Create(&p, nullptr));
  p = Params(EFX_ROUND, 0, 10, 20);
  p.noise = 2;
  // The generator's state is shared and moves on with each draw. Without seeding again, the second
  // screen would continue the sequence and get other displacements.
  EFX_srandom(7);
  ScreenPtr b(EFX_Create(&p, nullptr));
  ASSERT_TRUE(plain && a && b);
  size_t n = 20 * 20;
  EXPECT_EQ(0, std::memcmp(EFX_Cell(a.get()), EFX_Cell(b.get()), n));
  EXPECT_NE(0, std::memcmp(EFX_Cell(a.get()), EFX_Cell(plain.get()), n));
}

TEST(ScreenGenerate, ProgressRunsUpTo100) {
  std::vector<int> seen;
  // Only a lambda without captures converts to a plain function pointer, and such a lambda can
  // still use a static local. The pointer must be set before the first EFX_Create.
  static std::vector<int>* sink;
  sink = &seen;
  EfxScreen p = Params(EFX_ROUND, 0, 30, 20);
  ScreenPtr s(EFX_Create(&p, [](int v) { sink->push_back(v); return 0; }));
  ASSERT_FALSE(seen.empty());
  // Values may repeat but must not go back.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), 100);
  seen.clear();
  p = Params(EFX_RANDOM, 0, 30, 20);
  s.reset(EFX_Create(&p, [](int v) { sink->push_back(v); return 0; }));
  // The random cell reports as often as it has rows, 256 times.
  EXPECT_EQ(seen.size(), 256u);
  EXPECT_EQ(seen.back(), 100);
}

// A kind it does not know gives null rather than a fallback to the default screen.
TEST(ScreenGenerate, UnknownKindIsRefused) {
  EfxScreen p = Params(10, 0, 30, 20);
  EXPECT_EQ(EFX_Create(&p, nullptr), nullptr);
}

TEST(ScreenRandom, SeedsLikeTheCLibrary) {
  // 0 is taken as 1, and 0x80000001 turns negative as an int32_t, so the seeding has to cope with
  // a negative first word.
  for (unsigned seed : {1u, 0u, 42u, 0x80000001u}) {
    srandom(seed);
    EFX_srandom(seed);
    // A thousand draws go round the 31-word state many times, so the wrap of both indices is
    // tested as well as the seeding.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(EFX_random(), static_cast<int32_t>(random())) << seed << " " << i;
  }
}

}  // namespace

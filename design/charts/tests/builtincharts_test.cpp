// The built-in charts against their formulas, entry by entry, with the known
// points (the palette's centre and grey ramp, the first tints, the corners of
// the RGB cube, the first LCh patch) spelled out.
#include <cmath>
#include <numbers>

#include "design/charts/codes/colorcodes.h"
#include "design/charts/tests/charts_testing.h"

using namespace chartstest;

namespace {

// Recomputes each built-in chart from its formula and compares the bytes, names and Lab values
// with what the generator left in the global Chart. A test calls one generator, has ExpectHeader
// check the page layout, then steps through entries with that chart's own index formula, so a
// wrong order of hues, values or tints fails as clearly as a wrong colour. Large charts are
// sampled in steps rather than checked whole. Conversions to bytes truncate, and the comparisons
// are exact, so the expectations must cut their fractions at the same points as the generators.
class BuiltIn : public ChartsTest {};

// Cuts the fraction instead of rounding: 0.5 gives 127.5 and so 127. The argument must lie in 0 to
// 1 to fit the byte.
uint8_t B(float v) { return static_cast<uint8_t>(v * 255.0); }

// The doubles are narrowed to float only here, after the caller's arithmetic. The index merely
// labels a failure.
void ExpectHsv(const ChartEntry& e, double h, double s, double v, int index) {
  float r, g, b;
  hsv_to_rgb(static_cast<float>(h), static_cast<float>(s), static_cast<float>(v), &r, &g, &b);
  ASSERT_EQ(e.red, static_cast<uint8_t>(r * 255.0)) << index;
  ASSERT_EQ(e.green, static_cast<uint8_t>(g * 255.0)) << index;
  ASSERT_EQ(e.blue, static_cast<uint8_t>(b * 255.0)) << index;
}

// The page count is an exact division for these charts, such as 15840 / (33 * 20) = 24. With every
// entry in use there is no free cell on the last page either.
void ExpectHeader(int columns, int rows, int count, int width, int height, uint32_t flags) {
  ASSERT_NE(Chart, nullptr);
  EXPECT_EQ(Chart->columns, columns);
  EXPECT_EQ(Chart->rows, rows);
  EXPECT_EQ(Chart->count, count);
  EXPECT_EQ(Chart->window_width, width);
  EXPECT_EQ(Chart->window_height, height);
  EXPECT_EQ(Chart->flags, flags);
  EXPECT_EQ(C_NumPages, count / (columns * rows));
  for (int i = 0; i < count; ++i) ASSERT_TRUE(ChartEntries(Chart)[i].flags & CHART_IN_USE) << i;
}

}  // namespace

TEST_F(BuiltIn, RgbPaletteIsAHueDiscAndAGreyRamp) {
  // Set beforehand, because a mark that began at 0 could not show a generator clearing it.
  C_Modified = 1;
  ASSERT_EQ(ColorChart_RGBPalette(), 1);
  EXPECT_EQ(C_Modified, 1) << "a built-in chart leaves the modified mark";
  ExpectHeader(17, 18, 306, 255, 270, 1);
  const ChartEntry* e = ChartEntries(Chart);
  // About 6.79 cells, the distance at which saturation reaches 1. Beyond it the colour darkens:
  // the cell 8 to the right of the centre has 8 / 6.79 = 1.18, so saturation stays 1 and value
  // drops to 0.82.
  const double radius = std::sqrt(2 * 4.8 * 4.8);
  for (int r = 0; r < 17; ++r)
    for (int j = 0; j < 17; ++j) {
      // Rows count downwards, so dy is turned round to make hues run anticlockwise. Straight below
      // the centre atan2 gives -0.25 of a turn, which becomes 0.75.
      const double dx = j - 8, dy = 8 - r;
      double hue = std::atan2(dy, dx) / (2 * std::numbers::pi);
      if (hue < 0) hue += 1;
      double s = std::hypot(dx, dy) / radius, v = 1;
      if (s > 1) v = 2 - s, s = 1;
      ExpectHsv(e[r * 17 + j], hue, s, v, r * 17 + j);
    }
  // Row 17, below the disc, holds the ramp of k * 255 / 16 in whole numbers: cell 4 is 1020 / 16 =
  // 63.
  EXPECT_EQ(e[17 * 17].red, 0);
  EXPECT_EQ(e[17 * 17 + 16].blue, 255);
  EXPECT_EQ(e[17 * 17 + 4].green, 4 * 255 / 16);
  EXPECT_EQ(e[8 * 17 + 8].red & e[8 * 17 + 8].green & e[8 * 17 + 8].blue, 255) << "white centre";
  EXPECT_EQ(e[0].name[0], 0);
}

TEST_F(BuiltIn, RgbExtendedRunsHuesValuesAndTints) {
  ASSERT_EQ(ColorChart_RGBExtended(), 1);
  // 72 hues of 11 tints of 20 values; a page of 660 cells takes three hues.
  ExpectHeader(33, 20, 15840, 495, 300, 1 | CHART_COLUMN_ORDER);
  const ChartEntry* e = ChartEntries(Chart);
  EXPECT_STREQ(e[0].name, "010101");
  EXPECT_EQ(e[0].red, 255);
  EXPECT_EQ(e[0].green, 0);
  // Index 200 is hue 0, tint 10, value 0, and the name counts each from one. The tint adds 255 /
  // 11 * 10 = 231.8 to a channel at 0, cut to 231.
  EXPECT_STREQ(e[200].name, "010111");
  EXPECT_EQ(e[200].red, 255);
  EXPECT_EQ(e[200].green, 231);
  EXPECT_EQ(e[200].blue, 231);
  for (int h = 0; h < 72; h += 7)
    for (int v = 0; v < 20; v += 3)
      for (int t = 0; t < 11; ++t) {
        const ChartEntry& x = e[h * 220 + t * 20 + v];
        float r, g, b;
        hsv_to_rgb(static_cast<float>(h / 72.0), 1, static_cast<float>(1 - v / 20.0), &r, &g, &b);
        // The base is cut to bytes before the tint is added; tinting the float colour could end
        // one step away.
        const uint8_t base[3] = {B(r), B(g), B(b)};
        const uint8_t got[3] = {x.red, x.green, x.blue};
        for (int k = 0; k < 3; ++k)
          ASSERT_EQ(got[k], static_cast<uint8_t>(base[k] + (255.0 - base[k]) / 11 * t)) << h << " " << v << " " << t;
        char name[8];
        std::snprintf(name, sizeof name, "%02d%02d%02d", h + 1, v + 1, t + 1);
        ASSERT_STREQ(x.name, name);
      }
}

TEST_F(BuiltIn, RgbTestPageIsACubeOfNineLevels) {
  ASSERT_EQ(ColorChart_RGBTestPage(), 1);
  ExpectHeader(9, 9, 729, 330, 330, 1 | CHART_COLUMN_ORDER | CHART_LABELS);
  const ChartEntry* e = ChartEntries(Chart);
  EXPECT_STREQ(e[0].name, "255 0 255");
  EXPECT_STREQ(e[728].name, "0 255 0");
  EXPECT_EQ(e[728].green, 255);
  EXPECT_EQ(e[728].red, 0);
  EXPECT_EQ(e[728].blue, 0);
  // Red falls by the slowest index, green rises by the middle one and blue falls by the fastest.
  // The division is cut before the subtraction: blue is 255 - 1785 / 8 = 255 - 223 = 32.
  const ChartEntry& mid = e[3 * 81 + 5 * 9 + 7];
  EXPECT_EQ(mid.red, 255 - 3 * 255 / 8);
  EXPECT_EQ(mid.green, 5 * 255 / 8);
  EXPECT_EQ(mid.blue, 255 - 7 * 255 / 8);
}

TEST_F(BuiltIn, LchChartsAreTheAtlasPagesInTwoHalves) {
  for (int part = 1; part <= 2; ++part) {
    SCOPED_TRACE(part);
    ASSERT_EQ(ColorChart_LChChart(part), 1);
    ExpectHeader(34, 34, 41616, 510, 510, 1);
    const ChartEntry* e = ChartEntries(Chart);
    const int first_hue = part == 1 ? 30 : 210;
    char name[32];
    std::snprintf(name, sizeof name, "*99 0 %d", first_hue);
    EXPECT_STREQ(e[0].name, name);
    // Page k, row r, column j: L* 99 - 3r, chroma 3j, hue of atlas page k.
    const int k = 35, r = 10, j = 20;
    // The last page of each half: part 1 reaches atlas page 36 with hue 205, part 2 page 72 with
    // 385 % 360 = 25, where the hue has wrapped.
    const int page = (part - 1) * 36 + k + 1;
    const int hue = ((page - 1) * 5 + 30) % 360;
    const ChartEntry& x = e[k * 1156 + r * 34 + j];
    std::snprintf(name, sizeof name, "*%d %d %d", 99 - 3 * r, 3 * j, hue);
    EXPECT_STREQ(x.name, name);
    float L, a, b;
    LCh_to_Lab(static_cast<float>(99 - 3 * r), static_cast<float>(3 * j), static_cast<float>(hue), &L, &a, &b);
    EXPECT_EQ(x.flags & CHART_KIND_MASK, CHART_KIND_LAB);
    EXPECT_FLOAT_EQ(x.data.lab[0], L);
    EXPECT_FLOAT_EQ(x.data.lab[1], a);
    EXPECT_FLOAT_EQ(x.data.lab[2], b);
  }
  EXPECT_EQ(ColorChart_LChChart(3), 0);
}

TEST_F(BuiltIn, GreyExtendedIsTheDarkFamilyOfTheExtendedChart) {
  ASSERT_EQ(ColorChart_GreyExtended(), 1);
  // 72 hues of 33 tints of 20 values, which puts one hue on each page of 660 cells.
  ExpectHeader(33, 20, 47520, 495, 300, 1 | CHART_COLUMN_ORDER);
  const ChartEntry* e = ChartEntries(Chart);
  for (int h = 0; h < 72; h += 11)
    for (int v = 0; v < 20; v += 4)
      for (int t = 0; t < 33; t += 5) {
        const ChartEntry& x = e[h * 660 + t * 20 + v];
        float r, g, b;
        // Value runs from 0.05 down to 0.0025, so a base channel is at most 12 and nearly all the
        // lightness comes from the tint.
        hsv_to_rgb(static_cast<float>(h / 72.0), 1, static_cast<float>(0.05 - (v / 20.0) * 0.05), &r, &g, &b);
        const uint8_t base[3] = {B(r), B(g), B(b)};
        const uint8_t got[3] = {x.red, x.green, x.blue};
        for (int k = 0; k < 3; ++k)
          ASSERT_EQ(got[k], static_cast<uint8_t>(base[k] + (255.0 - base[k]) / 33 * t));
        char name[32];
        std::snprintf(name, sizeof name, "%d %d %d", x.red, x.green, x.blue);
        ASSERT_STREQ(x.name, name);
      }
}

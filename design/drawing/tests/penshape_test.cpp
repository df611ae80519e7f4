// Pen shapes against masks computed here from the geometry, the soft edge,
// the spray and shade lines, and the dab walk along a stroke.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "design/drawing/drawing_internal.h"
#include "design/imagestore/imagestore.h"
#include "design/shell/shell_services.h"

namespace {

// The round pens as a designer draws them: first column of every row, top to
// bottom (each row is centred).
const char* const kIndents[39] = {
    "0", "0 0", "1 0 0", "1 0 0 1", "1 0 0 0 1", "1 0 0 0 0 1", "2 1 0 0 0 1 2", "2 1 0 0 0 0 1 2",
    "2 1 0 0 0 0 0 1 2", "3 1 1 0 0 0 0 1 1 3", "3 2 1 0 0 0 0 0 1 2 3", "4 2 1 1 0 0 0 0 1 1 2 4",
    "4 2 1 1 0 0 0 0 0 1 1 2 4", "4 3 2 1 0 0 0 0 0 0 1 2 3 4", "5 3 2 1 1 0 0 0 0 0 1 1 2 3 5",
    "5 3 2 1 1 0 0 0 0 0 0 1 1 2 3 5", "6 4 2 2 1 1 0 0 0 0 0 1 1 2 2 4 6",
    "6 4 3 2 1 1 0 0 0 0 0 0 1 1 2 3 4 6", "6 4 3 2 1 1 0 0 0 0 0 0 0 1 1 2 3 4 6",
    "7 5 3 2 2 1 1 0 0 0 0 0 0 1 1 2 2 3 5 7", "7 5 4 3 2 1 1 0 0 0 0 0 0 0 1 1 2 3 4 5 7",
    "8 5 4 3 2 1 1 1 0 0 0 0 0 0 1 1 1 2 3 4 5 8", "8 6 4 3 2 2 1 1 0 0 0 0 0 0 0 1 1 2 2 3 4 6 8",
    "9 6 5 4 3 2 1 1 1 0 0 0 0 0 0 1 1 1 2 3 4 5 6 9",
    "9 7 5 4 3 2 2 1 1 0 0 0 0 0 0 0 1 1 2 2 3 4 5 7 9",
    "9 7 5 4 3 2 2 1 1 0 0 0 0 0 0 0 0 1 1 2 2 3 4 5 7 9",
    "10 7 6 4 3 3 2 1 1 1 0 0 0 0 0 0 0 1 1 1 2 3 3 4 6 7 10",
    "10 8 6 5 4 3 2 2 1 1 0 0 0 0 0 0 0 0 1 1 2 2 3 4 5 6 8 10",
    "11 8 6 5 4 3 2 2 1 1 1 0 0 0 0 0 0 0 1 1 1 2 2 3 4 5 6 8 11",
    "11 8 7 5 4 3 3 2 1 1 1 0 0 0 0 0 0 0 0 1 1 1 2 3 3 4 5 7 8 11",
    "12 9 7 6 5 4 3 2 2 1 1 1 0 0 0 0 0 0 0 1 1 1 2 2 3 4 5 6 7 9 12",
    "12 9 7 6 5 4 3 2 2 1 1 1 0 0 0 0 0 0 0 0 1 1 1 2 2 3 4 5 6 7 9 12",
    "12 10 8 6 5 4 3 3 2 2 1 1 0 0 0 0 0 0 0 0 0 1 1 2 2 3 3 4 5 6 8 10 12",
    "13 10 8 7 5 4 4 3 2 2 1 1 1 0 0 0 0 0 0 0 0 1 1 1 2 2 3 4 4 5 7 8 10 13",
    "13 10 8 7 6 5 4 3 2 2 1 1 1 0 0 0 0 0 0 0 0 0 1 1 1 2 2 3 4 5 6 7 8 10 13",
    "14 11 9 7 6 5 4 3 3 2 2 1 1 1 0 0 0 0 0 0 0 0 1 1 1 2 2 3 3 4 5 6 7 9 11 14",
    "14 11 9 8 6 5 4 4 3 2 2 1 1 1 0 0 0 0 0 0 0 0 0 1 1 1 2 2 3 4 4 5 6 8 9 11 14",
    "15 12 10 8 7 6 5 4 3 3 2 2 1 1 1 0 0 0 0 0 0 0 0 1 1 1 2 2 3 3 4 5 6 7 8 10 12 15",
    "15 12 10 8 7 6 5 4 3 3 2 2 1 1 1 0 0 0 0 0 0 0 0 0 1 1 1 2 2 3 3 4 5 6 7 8 10 12 15",
};

class PenShapeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DW_Reset();
    FUNC_Reset();
    std::memset(&pen_, 0, sizeof pen_);
    pen_.last_shape = -1;
  }
  void TearDown() override {
    std::free(pen_.shade);
    DW_Reset();
    FUNC_Reset();
  }
  void Make(int shape, int size, double aspect = 1.0, double angle = 0.0, int softness = 0) {
    Dw.settings.softness = static_cast<uint8_t>(softness);
    MakePenShape(shape, size, aspect, angle, softness, &pen_);
  }
  bool Covered(int x, int y) const {
    if (y < 0 || y >= pen_.height) return false;
    return x >= pen_.spans[y].x0 && x <= pen_.spans[y].x1;
  }
  int Count() const {
    int n = 0;
    for (int y = 0; y < pen_.height; ++y)
      if (pen_.spans[y].x1 >= pen_.spans[y].x0) n += pen_.spans[y].x1 - pen_.spans[y].x0 + 1;
    return n;
  }
  PenShape pen_;
};

TEST_F(PenShapeTest, SmallRoundPensFollowTheDiscTable) {
  for (int d = 1; d <= 39; ++d) {
    SCOPED_TRACE(d);
    Make(DW_PEN_ROUND, d);
    ASSERT_EQ(pen_.width, d);
    ASSERT_EQ(pen_.height, d);
    EXPECT_EQ(pen_.cx, (d - 1) / 2);
    EXPECT_EQ(pen_.cy, (d - 1) / 2);
    std::istringstream in(kIndents[d - 1]);
    for (int row = 0; row < d; ++row) {
      int k = -1;
      in >> k;
      EXPECT_EQ(pen_.spans[row].x0, k) << "row " << row;
      EXPECT_EQ(pen_.spans[row].x1, d - 1 - k) << "row " << row;
    }
  }
  // The disc of 3 is 1, 3, 3 pixels wide.
  Make(DW_PEN_ROUND, 3);
  EXPECT_EQ(Count(), 7);
}

// Large discs: every pixel well inside the circle is covered and nothing
// lies outside it.
TEST_F(PenShapeTest, LargeRoundPensAreDiscs) {
  for (int d : {40, 41, 64, 101, 250, 999}) {
    SCOPED_TRACE(d);
    Make(DW_PEN_ROUND, d);
    ASSERT_EQ(pen_.width, d);
    ASSERT_EQ(pen_.height, d);
    const double c = (d - 1) / 2.0, r = d / 2.0;
    for (int y = 0; y < d; ++y) {
      for (int x = -1; x <= d; ++x) {
        const double dist = std::hypot(x - c, y - c);
        if (dist < r - 1.5) {
          ASSERT_TRUE(Covered(x, y)) << x << "," << y;
        }
        if (dist > r + 0.75) {
          ASSERT_FALSE(Covered(x, y)) << x << "," << y;
        }
      }
    }
  }
}

TEST_F(PenShapeTest, AspectMakesEllipses) {
  Make(DW_PEN_ROUND, 40, 0.5);
  EXPECT_EQ(pen_.width, 20);
  EXPECT_EQ(pen_.height, 40);
  Make(DW_PEN_ROUND, 40, 1.5);
  EXPECT_EQ(pen_.width, 40);
  EXPECT_EQ(pen_.height, 20);
  // Inside the inscribed ellipse, and nothing outside it.
  const double a = 19.5, b = 9.5;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) {
      const double e = std::pow((x - a) / (a + 0.5), 2) + std::pow((y - b) / (b + 0.5), 2);
      if (e < 0.8) {
        EXPECT_TRUE(Covered(x, y)) << x << "," << y;
      }
      if (e > 1.25) {
        EXPECT_FALSE(Covered(x, y)) << x << "," << y;
      }
    }
}

TEST_F(PenShapeTest, SizeOneIsOnePixelForEveryShape) {
  for (int shape = 0; shape <= 5; ++shape) {
    SCOPED_TRACE(shape);
    Make(shape, 1);
    EXPECT_EQ(Count(), 1);
    EXPECT_TRUE(Covered(pen_.cx, pen_.cy));
  }
}

TEST_F(PenShapeTest, PolygonShapes) {
  Make(DW_PEN_RECTANGLE, 12, 1.5);  // 12 x 6
  EXPECT_EQ(pen_.width, 12);
  EXPECT_EQ(pen_.height, 6);
  EXPECT_EQ(Count(), 72);
  // Even sizes get two-pixel tips.
  Make(DW_PEN_DIAMOND, 10);
  EXPECT_EQ(pen_.spans[0].x1 - pen_.spans[0].x0, 1);
  EXPECT_EQ(pen_.spans[9].x1 - pen_.spans[9].x0, 1);
  Make(DW_PEN_TRIANGLE, 10);
  EXPECT_EQ(pen_.spans[0].x1 - pen_.spans[0].x0, 1);
  EXPECT_EQ(pen_.spans[pen_.height - 1].x0, 0);
  EXPECT_EQ(pen_.spans[pen_.height - 1].x1, 9);
  // The hexagon is about half the size across, symmetric left to right.
  Make(DW_PEN_HEXAGON, 40);
  EXPECT_NEAR(pen_.width, 36, 2);
  EXPECT_NEAR(pen_.height, 41, 2);
  for (int y = 0; y < pen_.height; ++y)
    EXPECT_NEAR(pen_.spans[y].x0 + pen_.spans[y].x1, pen_.width - 1, 1) << y;
  Make(DW_PEN_PENTAGON, 40);
  EXPECT_EQ(pen_.spans[0].x1 - pen_.spans[0].x0, 0);  // the apex
}

// A rotated rectangle against the rectangle turned here: pen pixels lie
// within a pixel of it, and its inner pixels are all covered.
TEST_F(PenShapeTest, RotatedRectangle) {
  const double angle = 0.5;
  Make(DW_PEN_RECTANGLE, 40, 1.5, angle);  // 40 x 20 before turning
  const double ca = std::cos(angle), sa = std::sin(angle);
  // The corners turned about the hot spot as the pen does.
  const double hw = 39 / 2.0, hh = 19 / 2.0;
  int inside = 0, covered = 0;
  for (int y = 0; y < pen_.height; ++y) {
    for (int x = 0; x < pen_.width; ++x) {
      // Back into the unrotated frame, centred on the pen's middle.
      const double dx = x - (pen_.width - 1) / 2.0, dy = y - (pen_.height - 1) / 2.0;
      const double u = dx * ca - dy * sa, v = dy * ca + dx * sa;
      const double out = std::max(std::fabs(u) - hw, std::fabs(v) - hh);
      if (Covered(x, y)) {
        ++covered;
        EXPECT_LE(out, 1.5) << x << "," << y;
      } else if (out < -1.5) {
        ADD_FAILURE() << "inner pixel not covered " << x << "," << y;
      }
      inside += out <= 0;
    }
  }
  EXPECT_NEAR(covered, inside, inside / 8);
}

TEST_F(PenShapeTest, HugeRotatedPensAreFittedIntoTheTable) {
  Make(DW_PEN_RECTANGLE, 999, 1.0, 0.785);
  EXPECT_EQ(PenShapeStatus, DW_PEN_CLAMPED);
  EXPECT_LE(pen_.height, DW_PEN_ROWS);
  EXPECT_LE(pen_.width, DW_PEN_ROWS);
  Make(DW_PEN_RECTANGLE, 5000);
  EXPECT_EQ(PenShapeStatus, DW_PEN_CLAMPED);
  EXPECT_EQ(pen_.width, DW_PEN_MAX_SIZE);
  Make(DW_PEN_RECTANGLE, 30);
  EXPECT_EQ(PenShapeStatus, DW_PEN_OK);
}

TEST_F(PenShapeTest, SoftEdge) {
  Make(DW_PEN_ROUND, 31, 1.0, 0.0, 0);
  for (int y = 0; y < 31; ++y)
    for (int x = pen_.spans[y].x0; x <= pen_.spans[y].x1; ++x) ASSERT_EQ(pen_.shade[y * 31 + x], 8191);
  // A soft pen falls off from the centre to the rim.
  Make(DW_PEN_ROUND, 31, 1.0, 0.0, 100);
  const uint16_t* row = pen_.shade + 15 * 31;
  EXPECT_GT(row[15], 8000);
  for (int x = 16; x < 31; ++x) EXPECT_LE(row[x], row[x - 1]) << x;
  EXPECT_LT(row[30], 1000);
  // Softness 255: a nearly transparent pen.
  Make(DW_PEN_ROUND, 31, 1.0, 0.0, 255);
  EXPECT_LE(pen_.shade[15 * 31 + 15], 2);
  // Softness above 128 slows the accumulation.
  EXPECT_FLOAT_EQ(pen_.curve[0], 1.0f);
  EXPECT_LT(pen_.curve[4096], 0.2f);
  // A soft rectangle is deepest inside.
  Make(DW_PEN_RECTANGLE, 21, 1.0, 0.0, 60);
  EXPECT_GT(pen_.shade[10 * 21 + 10], pen_.shade[10 * 21 + 1]);
  // Rebuilt only when the softness changes.
  uint16_t* before = pen_.shade;
  Make(DW_PEN_RECTANGLE, 21, 1.0, 0.0, 60);
  EXPECT_EQ(pen_.shade, before);
}

TEST_F(PenShapeTest, StepFollowsSpacing) {
  Dw.settings.spacing = 100;
  Make(DW_PEN_ROUND, 20);
  EXPECT_EQ(pen_.step2, 400);
  Dw.settings.spacing = 0;
  Make(DW_PEN_ROUND, 20);
  EXPECT_EQ(pen_.step2, 0);
}

// The dab walk of the pen tool: spacing 100 and size 20 places a dab each
// time the squared distance passes 400, every 21 pixels along a row.
std::vector<std::pair<int, int>> dabs;
void RecordDab(int x, int y) { dabs.emplace_back(x, y); }

TEST_F(PenShapeTest, DabWalkAlongAStroke) {
  ActFunc = DW_FUNC_PEN;
  PenDraw = RecordDab;
  Dw.settings.spacing = 100;
  Dw.settings.size = 20;
  Dw.pen.step2 = 400;
  dabs.clear();
  int x0 = 0, y0 = 0, s0 = 20;
  DrawPen(nullptr, nullptr, nullptr, 0, 0, 20, 1);
  DrawPen(&x0, &y0, &s0, 100, 0, 20, 1);
  const std::vector<std::pair<int, int>> want = {{0, 0}, {21, 0}, {42, 0}, {63, 0}, {84, 0}};
  EXPECT_EQ(dabs, want);
  EXPECT_EQ(x0, 84);
  // Spacing 0: a dab at every step.
  Dw.pen.step2 = 0;
  dabs.clear();
  x0 = y0 = 0;
  DrawPen(&x0, &y0, &s0, 10, 5, 20, 1);
  EXPECT_EQ(dabs.size(), 10u);
  EXPECT_EQ(dabs.back(), std::make_pair(10, 5));
}

// Geometric tools walk with dashes: "40,40,10,40" draws 40 steps, skips 40,
// draws 10, skips 40.
TEST_F(PenShapeTest, DashedWalkOfTheGeometricTools) {
  ActFunc = DW_FUNC_LINE;
  PenDraw = RecordDab;
  const uint16_t lengths[4] = {40, 40, 10, 40};
  for (int i = 0; i < 4; ++i) Dw.settings.dash[i] = lengths[i];
  Dw.settings.dash_on = 1;
  DW_BuildDashMask();
  ASSERT_EQ(Dw.dash_period, 130);
  Dw.settings.size = 1;
  MakePenShape(0, 1, 1.0, 0.0, 0, &Dw.pen);
  dabs.clear();
  int x0 = 0, y0 = 0, s0 = 1;
  DrawPen(&x0, &y0, &s0, 130, 0, 1, 1);
  ASSERT_EQ(dabs.size(), 50u);
  EXPECT_EQ(dabs[0].first, 1);
  EXPECT_EQ(dabs[39].first, 40);
  EXPECT_EQ(dabs[40].first, 81);
  // New lengths (a recalled memory) rebuild the mask before the next walk.
  Dw.settings.dash[0] = 5;
  Dw.settings.dash[1] = 5;
  Dw.settings.dash[2] = 0;
  dabs.clear();
  x0 = y0 = 0;
  DrawPen(&x0, &y0, &s0, 20, 0, 1, 1);
  EXPECT_EQ(Dw.dash_period, 10);
  EXPECT_EQ(dabs.size(), 10u);
  // No lengths: two drawn steps, never a period of 0.
  std::memset(Dw.settings.dash, 0, sizeof Dw.settings.dash);
  DW_BuildDashMask();
  EXPECT_EQ(Dw.dash_period, 2);
  EXPECT_EQ(Dw.dash_mask[0], 1);
  EXPECT_EQ(Dw.dash_mask[1], 1);
}

class BufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IMG_Reset();
    Image.width = 300;
    Image.resolution = 1.0;
    Image.image_type = IMG_TYPE_GREYS;
  }
  void TearDown() override {
    SprayBuffer(0);
    ShadeBuffer(nullptr, 0, 1, 0, 0, 0, 0, 0);
    IMG_Reset();
  }
};

TEST_F(BufferTest, SprayDotsWrapAtTheRightEdge) {
  EXPECT_EQ(SprayBuffer(300), 0);
  SetSprayBuffer(299, 3);
  uint8_t* row0 = RotateSprayBuffer();  // the old row 1 becomes row 0
  EXPECT_EQ(row0[299], 1);
  EXPECT_EQ(row0[0], 1);
  EXPECT_EQ(row0[1], 1);
  EXPECT_EQ(row0[2], 0);
  uint8_t* row1 = RotateSprayBuffer();
  EXPECT_EQ(row1[299] + row1[0] + row1[1], 3);
  uint8_t* row2 = RotateSprayBuffer();
  EXPECT_EQ(row2[299] + row2[0] + row2[1], 0);
  EXPECT_EQ(SprayBuffer(0), 300);
}

TEST_F(BufferTest, ShadeIsZeroOnTheOutlineAndFullDeepInside) {
  // Softness 255 at one pixel per millimetre: a 100-pixel soft edge.
  const VertexRec square[4] = {{0, 0, 0, 0}, {299, 0, 0, 0}, {299, 299, 0, 0}, {0, 299, 0, 0}};
  ShadeBuffer(square, 4, 1, 0, 0, 300, 255, 255);
  const uint8_t* row = nullptr;
  for (int y = 0; y <= 150; ++y) row = RotateShadeBuffer(y);
  EXPECT_EQ(row[0], 0);
  EXPECT_EQ(row[150], 255);
  EXPECT_EQ(row[120], 255);
  EXPECT_NEAR(row[50], 127, 3);
  EXPECT_NEAR(row[25], 63, 3);
  // The same row again is the same line.
  EXPECT_EQ(RotateShadeBuffer(150), row);
  // A softness of 0 is a hard edge.
  ShadeBuffer(square, 4, 1, 0, 0, 300, 0, 255);
  row = RotateShadeBuffer(0);
  EXPECT_EQ(row[0], 255);
  EXPECT_EQ(row[299], 255);
}

}  // namespace

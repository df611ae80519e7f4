// Coordinates panel figures and texts, typed coordinates, navigator scale
// factors and rectangle drops, the grid's visibility rule, its crosses in the
// canvas, snapping and the dialog's end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "design/shell/shell_internal.h"
#include "design/imagestore/imagestore.h"
#include "testsupport/store_fixture.h"
#include "design/shell/coords.h"
#include "design/shell/shell.h"
#include "design/shell/view.h"

namespace {

// Checks the coordinates panel, typed values, the navigator and the grid against figures worked
// out by hand. The tests work on shared globals: Gl, the current Image and the Canvas buffers.
// Those that change Gl reset it at both ends, so no view setting leaks into the next test. The
// grid tests share a fixture that sets up a 1:1 view with a canvas as large as the image.
TEST(CoordsPanelFigures, DistanceSidesAndAngle) {
  struct Case {
    int x0, y0, x1, y1;
    int w, h, distance;
    double angle;
  } cases[] = {
      {10, 10, 13, 6, 4, 5, 6, 53.13},
      {10, 10, 10, 10, 1, 1, 1, 0.0},
      {0, 0, -5, 0, 6, 1, 6, 180.0},     // straight left is +180, never -180
      {0, 0, 0, 7, 1, 8, 8, -90.0},      // down the screen is clockwise
      {0, 0, -3, -3, 4, 4, 5, 135.0},
  };
  // Both end pixels count: from (10,10) to (13,6) the steps are 3 and 4, so the box is 4 x 5 and
  // the distance 5 + 1 = 6.
  for (const Case& c : cases) {
    const CoordsFigures f = CP_Figures(c.x0, c.y0, c.x1, c.y1);
    EXPECT_EQ(f.width, c.w);
    EXPECT_EQ(f.height, c.h);
    EXPECT_EQ(f.distance, c.distance);
    EXPECT_NEAR(f.angle, c.angle, 0.005) << c.x1 << "," << c.y1;
  }
}

TEST(CoordsPanelFigures, TextsWithTheDegreeSignAndOutsidePointer) {
  GL_Reset();
  storetest::NewImage(100, 100, 4);
  Gl.reference_x = Gl.reference_y = 10;
  Gl.pointer_x = 13;
  Gl.pointer_y = 6;
  CoordsTexts t;
  CP_Texts(UNIT_PIXELS, 0, &t);
  EXPECT_STREQ(t.text[2][0], "4");
  EXPECT_STREQ(t.text[2][1], "5");
  EXPECT_STREQ(t.text[3][0], "6");
  EXPECT_EQ(std::string(t.text[3][1]), std::string("53.13") + CP_DEGREE);
  // With the second argument 1 the pointer is outside: the reference row stays and the first
  // column of the rows below goes blank.
  CP_Texts(UNIT_PIXELS, 1, &t);
  EXPECT_STREQ(t.text[0][0], "10");
  for (int row = 1; row < 4; ++row) EXPECT_STREQ(t.text[row][0], "");
  int labels[4];
  CP_Labels(1, labels);
  EXPECT_EQ(labels[0], 572);
  EXPECT_EQ(labels[1], 573);
  GL_Reset();
}

TEST(TypedCoordinates, RelativeAndAbsoluteValues) {
  storetest::NewImage(300, 300, 4);
  struct Case {
    const char* text;
    int expected;
  } cases[] = {{"+10", 109}, {"-10", 91}, {"10", 10}, {"+1", 100}, {"+0", 100}, {"-1", 100}, {"0", 0}};
  // A signed entry counts the reference pixel itself, so "+10" from 100 gives 109 and "-10" gives
  // 91, while "+1", "-1" and "+0" stay at 100. An unsigned entry is the position.
  for (const Case& c : cases) EXPECT_EQ(GC_Typed(c.text, UNIT_PIXELS, 100), c.expected) << c.text;
  // Choice 0 keeps the given value, 1 takes the middle (301 / 2 = 150) and 2 the last pixel (300 -
  // 1 = 299).
  EXPECT_EQ(GC_Choice(0, 17, 300), 17);
  EXPECT_EQ(GC_Choice(1, 17, 301), 150);
  EXPECT_EQ(GC_Choice(2, 17, 300), 299);
}

TEST(Navigator, ScaleFactorsAndThumbnailSizes) {
  NavigatorGeometry g = NAV_Geometry(1000, 500, 0, 0, 0);
  EXPECT_EQ(g.k, 1);
  EXPECT_DOUBLE_EQ(g.f, 3.0);
  EXPECT_EQ(g.thumb_w, 333);
  EXPECT_EQ(g.thumb_h, 166);
  // Repeat view 2 doubles the extent: 2000 / 400 gives the factor 5, and the thumbnail is 400 x
  // 200.
  g = NAV_Geometry(1000, 500, 2, 400, 400);
  EXPECT_EQ(g.extent_w, 2000);
  EXPECT_DOUBLE_EQ(g.f, 5.0);
  EXPECT_EQ(g.thumb_w, 400);
  EXPECT_EQ(g.thumb_h, 200);
  NAV_Resize(&g, 800, 800);
  EXPECT_DOUBLE_EQ(g.f, 2.5);
  EXPECT_EQ(g.thumb_w, 800);
  // The height sets the factor 1000 / 400 = 2.5, and 1 / 2.5 truncates to a width of 0.
  g = NAV_Geometry(1, 1000, 0, 400, 400);  // too thin: width 0, not opened
  EXPECT_EQ(g.thumb_w, 0);
  g = NAV_Geometry(0, 0, 0, 400, 400);
  EXPECT_EQ(g.thumb_w, 0);
}

TEST(Navigator, RectangleAndDropFoldIntoTheRepeat) {
  GL_Reset();
  // The canvas size is saved here and put back at the end, since later tests use the same globals.
  const int sx = SCRX, sy = SCRY;
  storetest::NewImage(1000, 500, 4);
  Image.repeat_view = 2;
  SCRX = 300;
  SCRY = 150;
  Gl.magnification = 1;
  Gl.reduction = 2;
  Gl.largest_reduction = 4;
  Gl.origin_x = 30;
  Gl.origin_y = 60;
  NavigatorGeometry g = NAV_Geometry(1000, 500, 2, 400, 400);  // f = 5
  int rect[4];
  // At 1:2 the 300 x 150 canvas covers 600 x 300 design pixels; divided by 5 that is 120 x 60,
  // placed at (30 / 5, 60 / 5) = (6, 12).
  NAV_ViewRect(g, rect);
  EXPECT_EQ(rect[0], 6);
  EXPECT_EQ(rect[1], 12);
  EXPECT_EQ(rect[2], 120);
  EXPECT_EQ(rect[3], 60);
  EXPECT_EQ(NAV_ShowsPart(), 1);
  NAV_Drop(g, rect, 250, 100);  // (256, 112) x 5 = (1280, 560): folded into the tile
  EXPECT_EQ(Gl.origin_x, 280);
  EXPECT_EQ(Gl.origin_y, 60);
  // The drop is clamped before any folding: (6 - 100) x 5 = -470 would otherwise fold to 530 in
  // the 1000-wide tile.
  NAV_Drop(g, rect, -100, -100);  // never below 0
  EXPECT_EQ(Gl.origin_x, 0);
  EXPECT_EQ(Gl.origin_y, 0);
  Gl.reduction = 4;
  EXPECT_EQ(NAV_ShowsPart(), 0);
  Image.repeat_view = 0;
  SCRX = sx;
  SCRY = sy;
  GL_Reset();
}

TEST(Navigator, ThumbnailSampledThroughTheDisplayMap) {
  storetest::NewImage(40, 20, 4, 0, 9);
  std::vector<uint32_t> row(40);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 40; ++x) row[static_cast<size_t>(x)] = static_cast<uint32_t>((x / 10 + y / 10) % 4);
    ISL_store(y, -1, row.data());
  }
  // Colour v maps to a distinct value that is never 0, so neither a raw index nor an unwritten
  // thumbnail pixel can pass.
  for (uint32_t v = 0; v < 4; ++v) Image.display_map[v] = 0x100000u * (v + 1);
  NavigatorGeometry g = NAV_Geometry(40, 20, 0, 4, 4);  // f = 10: one pixel per block
  // The size is asserted before the call because the buffer below holds exactly 4 x 2 pixels.
  ASSERT_EQ(g.thumb_w, 4);
  ASSERT_EQ(g.thumb_h, 2);
  std::vector<uint32_t> thumb(8);
  ASSERT_EQ(NAV_Thumbnail(g, thumb.data()), 1);
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(thumb[static_cast<size_t>(j * 4 + i)], 0x100000u * (static_cast<uint32_t>((i + j) % 4) + 1));
}

class GridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GL_Reset();
    storetest::NewImage(200, 100, 4);
    Gl.magnification = Gl.reduction = 1;
    Gl.tiles_across = Gl.tiles_down = 1;
    Gl.origin_x = Gl.origin_y = 0;
    ASSERT_EQ(SH_AllocCanvases(200, 100), 0);
    ComputeImageExtension();
    // The tests edit the grid settings through this pointer into the current image, so the image
    // must not be replaced during a test.
    e_ = Image.extra;
    ASSERT_NE(e_, nullptr);
  }
  void TearDown() override {
    e_->grid_flags = 0;
    VIEW_Reset();
    OVL_Reset();
    GL_Reset();
  }
  ImageExtraRec* e_ = nullptr;
};

TEST_F(GridTest, CrossesOnlyFromTenCanvasPixels) {
  e_->grid_flags = 2;
  e_->grid_x = e_->grid_y = 0;
  e_->grid_step_x = e_->grid_step_y = 8;
  EXPECT_EQ(GRID_Shown(), 0);
  e_->grid_step_x = e_->grid_step_y = 10;
  EXPECT_EQ(GRID_Shown(), 1);
  // At 1:2 a step of 10 design pixels is only 5 canvas pixels, which hides the crosses.
  Gl.reduction = 2;
  EXPECT_EQ(GRID_Shown(), 0);
  Gl.reduction = 1;
  e_->grid_step_y = 0;
  EXPECT_EQ(GRID_Shown(), 0);
}

TEST_F(GridTest, CrossesDrawnXoredAtGridPoints) {
  e_->grid_flags = 2;
  e_->grid_x = 25;  // origin folds to 5 within the step
  e_->grid_y = 3;
  e_->grid_step_x = 20;
  e_->grid_step_y = 30;
  std::fill(Canvas[0], Canvas[0] + 200 * 100, 0x00102030u);
  ShowGrid(0, 0, 200, 100);
  auto px = [](int x, int y) { return Canvas[0][static_cast<size_t>(y) * 200 + x]; };
  // Drawing XORs the colour into the canvas, so the expected value depends on the background:
  // 0x102030 becomes 0x95A5B5.
  const uint32_t crossed = 0x00102030u ^ 0x858585u;
  EXPECT_EQ(px(5, 3), crossed);
  EXPECT_EQ(px(2, 3), crossed);   // left arm
  EXPECT_EQ(px(8, 3), crossed);   // right arm
  EXPECT_EQ(px(5, 0), crossed);   // upper arm
  EXPECT_EQ(px(5, 6), crossed);
  // An arm reaches 3 pixels from the centre, so x = 9 is just past the one centred on 5; (6,4) is
  // diagonal to the centre and stays clear too.
  EXPECT_EQ(px(9, 3), 0x00102030u);
  EXPECT_EQ(px(6, 4), 0x00102030u);
  EXPECT_EQ(px(185, 93), crossed);
  EXPECT_EQ(px(25, 33), crossed);
  int count = 0;
  for (int i = 0; i < 200 * 100; ++i) count += Canvas[0][i] == crossed;
  // 10 x 4 grid points (x 5..185, y 3..93), 13 pixels a cross, some cut by the edge.
  EXPECT_GT(count, 40 * 9);
  EXPECT_LE(count, 40 * 13);
  // Points outside the redrawn rectangle are left alone.
  std::fill(Canvas[0], Canvas[0] + 200 * 100, 0u);
  // On a cleared canvas the XOR leaves the cross colour itself. Only x from 100 is redrawn, so the
  // cross at 5 is missing and the one at 5 + 5 x 20 = 105 appears.
  ShowGrid(100, 0, 100, 100);
  EXPECT_EQ(px(5, 3), 0u);
  EXPECT_EQ(px(105, 3), 0x858585u);
}

TEST_F(GridTest, SnappingAndTheDialogsEnd) {
  e_->grid_flags = 1;
  e_->grid_x = 3;
  e_->grid_y = 0;
  e_->grid_step_x = 10;
  e_->grid_step_y = 10;
  int x = 17, y = 4;
  // With origin 3 and step 10, 17 lies between grid points 13 and 23 and moves to 13; 4 moves to
  // 0.
  GetRealXY(&x, &y);
  EXPECT_EQ(x, 13);
  EXPECT_EQ(y, 0);
  GRID_Close();
  EXPECT_EQ(e_->grid_flags, 1);
  e_->grid_flags = 3;
  e_->grid_step_x = 0;
  x = 17;
  y = 4;
  GetRealXY(&x, &y);  // a zero step does not divide
  // Closing with a zero step clears both flag bits, whereas the valid steps above kept the flag.
  GRID_Close();
  EXPECT_EQ(e_->grid_flags, 0);
  SetupGrid();  // no dialog window: the grid stays off
  EXPECT_EQ(e_->grid_flags, 0);
}

}  // namespace

// The main frame's layout table and the view geometry: canvas and image
// coordinates, grid snapping, repeat folding far from the tile and below it,
// the view keys (zoom about the pointer, fit, scrolling to the edges, paging)
// with their clamp, and the scroll-bar settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "design/shell/shell_internal.h"
#include "design/imagestore/imagestore.h"
#include "design/shell/shell.h"
#include "design/shell/view.h"

namespace {

// --- layout -------------------------------------------------------------

LayoutInput Plain(int flags) {
  LayoutInput in{};
  in.topx = 1200;
  in.topy = 800;
  in.flags = flags;
  in.tiles = 1;
  return in;
}

constexpr int kAllBands = PREFS_TOOLBAR | PREFS_RULERS | PREFS_SCROLLBARS;

TEST(Layout, CanvasSizeAndPlaceForEachSetOfBands) {
  struct Case {
    const char* name;
    LayoutInput in;
    int scrx, scry, x, y;
  };
  LayoutInput tiles = Plain(kAllBands);
  tiles.tiles = 4;
  LayoutInput panels = Plain(kAllBands);
  panels.color_table_width = 200;
  panels.chart_docked = 1;
  LayoutInput coords = Plain(kAllBands);
  coords.coords_width = 300;
  coords.coords_height = 160;  // taller than the chart's band
  coords.chart_docked = 1;
  LayoutInput left = Plain(kAllBands);
  left.separations_width = 150;
  const Case cases[] = {
      {"all bands", Plain(kAllBands), 1160, 695, 24, 64},
      {"no toolbar", Plain(PREFS_RULERS | PREFS_SCROLLBARS), 1160, 735, 24, 24},
      {"nothing", Plain(0), 1200, 775, 0, 0},
      {"colourway tiles drop rulers and bars", tiles, 1200, 735, 0, 40},
      {"colour table and chart docked", panels, 960, 555, 24, 64},
      {"tallest docked panel sets the band", coords, 1160, 535, 24, 64},
      {"separations panel at the left", left, 1010, 695, 174, 64},
  };
  for (const Case& c : cases) {
    const LayoutResult r = SH_ComputeLayout(c.in);
    EXPECT_EQ(r.scrx, c.scrx) << c.name;
    EXPECT_EQ(r.scry, c.scry) << c.name;
    EXPECT_EQ(r.canvas.x, c.x) << c.name;
    EXPECT_EQ(r.canvas.y, c.y) << c.name;
    EXPECT_EQ(r.canvas.width, c.scrx) << c.name;
    EXPECT_EQ(r.status_bar.y, 775) << c.name;
  }
}

TEST(Layout, BandsAndPanelsAroundTheCanvas) {
  LayoutInput in = Plain(kAllBands);
  in.color_table_width = 200;
  in.chart_docked = 1;
  in.gc_width = 515;
  in.gc_height = 140;
  const LayoutResult r = SH_ComputeLayout(in);
  // Scroll bars below and right of the canvas, rulers above and left.
  EXPECT_EQ(r.hscroll.x, 24);
  EXPECT_EQ(r.hscroll.y, 64 + r.scry);
  EXPECT_EQ(r.hscroll.width, r.scrx);
  EXPECT_EQ(r.vscroll.x, 24 + r.scrx);
  EXPECT_EQ(r.vscroll.height, r.scry);
  EXPECT_EQ(r.hruler.x, 24);
  EXPECT_EQ(r.hruler.y, 40);
  EXPECT_EQ(r.hruler.width, r.scrx + 16);
  EXPECT_EQ(r.vruler.x, 0);
  EXPECT_EQ(r.vruler.height, r.scry + 16);
  // The colour table down the right, above the bottom band.
  EXPECT_EQ(r.color_table.x, 1000);
  EXPECT_EQ(r.color_table.height, 800 - 40 - 25 - 140);
  // The bottom band: drawing settings at the left, the chart takes the rest.
  EXPECT_EQ(r.graphic_context.x, 0);
  EXPECT_EQ(r.graphic_context.y, 800 - 25 - 140);
  EXPECT_EQ(r.chart.x, 515);
  EXPECT_EQ(r.chart.width, 1200 - 515);
  EXPECT_EQ(r.chart.height, 140);
}

TEST(Layout, SecondViewSharesTheWidth) {
  LayoutInput in = Plain(kAllBands);
  in.second_view = 1;
  LayoutResult r = SH_ComputeLayout(in);
  EXPECT_EQ(r.scrx, 640);
  EXPECT_EQ(r.scrx2, 520);
  EXPECT_EQ(r.scry2, 735);
  EXPECT_EQ(r.canvas.x, 24 + 520);
  EXPECT_EQ(r.second_view.x, 0);
  // Without rulers a 3-pixel gap keeps the views apart.
  in.flags = PREFS_TOOLBAR | PREFS_SCROLLBARS;
  r = SH_ComputeLayout(in);
  EXPECT_EQ(r.gap, 3);
  EXPECT_EQ(r.scrx2, 1200 - (r.scrx + 16 + 3));
  EXPECT_EQ(r.canvas.x, r.scrx2 + 3);
}

// --- view geometry ------------------------------------------------------

int beeps = 0;
void CountBeep() { ++beeps; }

class ViewGeometry : public ::testing::Test {
 protected:
  void SetUp() override {
    IMG_Reset();
    GL_Reset();
    ops_ = *ShellUI_Headless();
    ops_.beep = CountBeep;
    previous_ = ShellUI_Set(&ops_);
    // The image owns its extra record (freed by the reset).
    Image.extra = static_cast<ImageExtraRec*>(std::calloc(1, sizeof(ImageExtraRec)));
    extra_ = Image.extra;
    Image.repeat_view = 0;
    Image.brick_shift = Image.drop_shift = 0;
    *SH_Inp = XwEvent{};
    Gl.tiles_across = Gl.tiles_down = 1;
    Gl.magnification = Gl.reduction = 1;
    Gl.origin_x = Gl.origin_y = 0;
    beeps = 0;
    SetImage(500, 400);
    SetCanvas(1000, 800);
  }
  void TearDown() override {
    ShellUI_Set(previous_);
    IMG_Reset();
    GL_Reset();
    SCRX = SCRY = 0;
    *SH_Inp = XwEvent{};
  }
  static void SetImage(int w, int h) {
    Image.width = Image.repeat_width = w;
    Image.height = Image.repeat_height = h;
    ComputeImageExtension();
  }
  static void SetCanvas(int w, int h) {
    SCRX = w;
    SCRY = h;
    ComputeImageExtension();
  }
  static void Pointer(int x, int y) {
    SH_Inp->x = x;
    SH_Inp->y = y;
  }
  ShellUiOps ops_;
  const ShellUiOps* previous_ = nullptr;
  ImageExtraRec* extra_ = nullptr;
};

TEST_F(ViewGeometry, CanvasToImageAndBack) {
  Gl.magnification = 2;
  Gl.origin_x = 10;
  Gl.origin_y = 20;
  int x = 5, y = 7;
  _GetRealXY(&x, &y);
  EXPECT_EQ(x, 12);
  EXPECT_EQ(y, 23);
  GetDisplayXY(&x, &y);
  EXPECT_EQ(x, 4);
  EXPECT_EQ(y, 6);
  // At a reduction each canvas pixel stands for r image pixels.
  Gl.magnification = 1;
  Gl.reduction = 4;
  Gl.origin_x = -40;
  x = 30;
  y = 0;
  _GetRealXY(&x, &y);
  EXPECT_EQ(x, 80);
}

TEST_F(ViewGeometry, GridSnappingAndAZeroStep) {
  extra_->grid_flags = 1;
  extra_->grid_step_x = 10;
  extra_->grid_step_y = 10;
  extra_->grid_y = 3;  // lines at 3, 13, 23 ...
  struct Case { int in, x_out, y_out; };
  const Case cases[] = {{14, 10, 13}, {15, 20, 13}, {19, 20, 23}, {0, 0, 3}};
  for (const Case& c : cases) {
    int x = c.in, y = c.in;
    GetRealXY(&x, &y);
    EXPECT_EQ(x, c.x_out) << c.in;
    EXPECT_EQ(y, c.y_out) << c.in;
  }
  // A step of 0 leaves the coordinate (and divides by nothing).
  extra_->grid_step_x = 0;
  int x = 14, y = 14;
  GetRealXY(&x, &y);
  EXPECT_EQ(x, 14);
  EXPECT_EQ(y, 13);
  // Snapping off: unchanged.
  extra_->grid_flags = 0;
  x = y = 14;
  GetRealXY(&x, &y);
  EXPECT_EQ(y, 14);
}

TEST_F(ViewGeometry, RepeatFoldingFarAndNegative) {
  Image.width = 100;
  Image.height = 80;
  Image.repeat_view = 1;
  struct Case { int brick, drop, x, y, fx, fy; };
  const Case cases[] = {
      {0, 30, 99, 0, 99, 0},         // inside the tile
      {0, 30, 100, 0, 0, 50},        // next tile column drops by 30 (H - d = 50)
      {0, 30, -1, 0, 99, 30},        // the column before rises
      {0, 30, -100, 0, 0, 30},
      {0, 30, 100 * 1000 + 7, 5, 7, (5 + 1000 * 50) % 80},  // far to the right
      {0, 30, -100 * 1000 + 7, 5, 7, ((5 - 1000 * 50) % 80 + 80) % 80},
      {40, 0, 0, 80, 60, 0},         // next tile row shifts by W - b = 60
      {40, 0, 0, -80, 40, 0},
      {40, 0, 10, -1, 50, 79},
      {40, 30, 100, 0, 0, 50},       // both set: only the drop shift
      {0, 0, -1, -1, 99, 79},        // plain repeat, below the tile
      {0, 0, -100000001, 0, 99, 0},  // beyond 256 tiles before the origin
  };
  for (const Case& c : cases) {
    Image.brick_shift = c.brick;
    Image.drop_shift = c.drop;
    int x = c.x, y = c.y;
    GetRepeatXY(&x, &y);
    EXPECT_EQ(x, c.fx) << c.brick << "/" << c.drop << " (" << c.x << ", " << c.y << ")";
    EXPECT_EQ(y, c.fy) << c.brick << "/" << c.drop << " (" << c.x << ", " << c.y << ")";
  }
  // Off: nothing changes.
  Image.repeat_view = 0;
  int x = -5, y = 500;
  GetRepeatXY(&x, &y);
  EXPECT_EQ(x, -5);
  EXPECT_EQ(y, 500);
}

TEST_F(ViewGeometry, SmallImageIsCentred) {
  EXPECT_EQ(ComputeDisplayOrigin(0), 1);
  EXPECT_EQ(Gl.origin_x, -250);
  EXPECT_EQ(Gl.origin_y, -200);
  EXPECT_EQ(ComputeDisplayOrigin(0), 0);
}

TEST_F(ViewGeometry, ZoomStepsAndTheirLimits) {
  SetImage(5000, 4000);  // largest reduction 6 for a 900 x 700 room
  ASSERT_EQ(Gl.largest_reduction, 6);
  Pointer(400, 300);
  struct Case { int m, r, key, m_out, r_out; };
  const Case cases[] = {
      {1, 1, XK_F1 + 9, 2, 1},   // F10 from 1:1 magnifies
      {1, 3, XK_F1 + 9, 1, 2},   // F10 at a reduction reduces less
      {16, 1, XK_F1 + 9, 16, 1}, // no more than 16
      {1, 9, XK_F1 + 8, 1, 9},   // F9 at largest + 3 stays
      {1, 8, XK_F1 + 8, 1, 9},
      {3, 1, XK_F1 + 8, 2, 1},
  };
  for (const Case& c : cases) {
    Gl.magnification = static_cast<uint8_t>(c.m);
    Gl.reduction = static_cast<uint8_t>(c.r);
    Gl.origin_x = 1000;
    Gl.origin_y = 1000;
    ComputeDisplayOrigin(c.key);
    EXPECT_EQ(Gl.magnification, c.m_out) << c.m << ":" << c.r << " key " << c.key;
    EXPECT_EQ(Gl.reduction, c.r_out) << c.m << ":" << c.r << " key " << c.key;
  }
}

TEST_F(ViewGeometry, ZoomKeepsThePointUnderThePointer) {
  SetImage(5000, 4000);
  Gl.origin_x = 1000;
  Gl.origin_y = 1000;
  Pointer(401, 301);
  int px = 401, py = 301;
  _GetRealXY(&px, &py);
  for (int key : {XK_F1 + 9, XK_F1 + 9, XK_F1 + 8, XK_F1 + 8, XK_F1 + 8}) {
    ASSERT_EQ(ComputeDisplayOrigin(key), 1);
    int x = 401, y = 301;
    _GetRealXY(&x, &y);
    // Within one reduced pixel of where it was.
    EXPECT_NEAR(x, px, Gl.reduction);
    EXPECT_NEAR(y, py, Gl.reduction);
  }
}

TEST_F(ViewGeometry, ScrollingToTheEdgesAndFarOrigins) {
  SetImage(5000, 4000);
  EXPECT_EQ(ComputeDisplayOrigin(XK_HOME), 1);
  EXPECT_EQ(Gl.origin_x, -50);
  EXPECT_EQ(Gl.origin_y, -50);
  ComputeDisplayOrigin(XK_END);
  EXPECT_EQ(Gl.origin_x, 5000 - (1000 - 50));
  EXPECT_EQ(Gl.origin_y, 4000 - (800 - 50));
  // At 1:4 the margins are 50 canvas pixels, 200 image pixels.
  Gl.reduction = 4;
  ComputeDisplayOrigin(XK_HOME);
  EXPECT_EQ(Gl.origin_x, -200);
  // An origin far outside comes back into the clamp.
  Gl.reduction = 1;
  Gl.origin_x = 2000000000;
  Gl.origin_y = -2000000000;
  ComputeDisplayOrigin(0);
  EXPECT_EQ(Gl.origin_x, 5000 - 950);
  EXPECT_EQ(Gl.origin_y, -50);
  // Arrows step 15/16 of the tile.
  Gl.origin_x = 1000;
  Gl.origin_y = 1000;
  ComputeDisplayOrigin(XK_RIGHT);
  EXPECT_EQ(Gl.origin_x, 1000 + 1000 / 16 * 15);
  ComputeDisplayOrigin(XK_UP);
  EXPECT_EQ(Gl.origin_y, 1000 - 800 / 16 * 15);
  // A key that cannot move the view reports no change.
  ComputeDisplayOrigin(XK_HOME);
  EXPECT_EQ(ComputeDisplayOrigin(XK_LEFT), 0);
}

TEST_F(ViewGeometry, FitCentresTheWholeExtent) {
  SetImage(5000, 4000);
  Gl.magnification = 3;
  ComputeDisplayOrigin(XK_F1 + 7);
  EXPECT_EQ(Gl.magnification, 1);
  EXPECT_EQ(Gl.reduction, 6);
  EXPECT_EQ(Gl.origin_x, ((5000 / 6 - 1000) / 2) * 6);
  EXPECT_EQ(Gl.origin_y, ((4000 / 6 - 800) / 2) * 6);
}

TEST_F(ViewGeometry, PagingWalksTheImageInReadingOrder) {
  SetImage(2000, 1000);
  Gl.origin_x = 300;
  Gl.origin_y = 300;
  // The first Page Down only goes to the top left and beeps.
  ComputeDisplayOrigin(XK_PAGEDOWN);
  EXPECT_EQ(Gl.origin_x, -50);
  EXPECT_EQ(Gl.origin_y, -50);
  EXPECT_EQ(beeps, 1);
  ComputeDisplayOrigin(XK_PAGEDOWN);
  EXPECT_EQ(Gl.origin_x, -50 + 1000 / 16 * 15);
  EXPECT_EQ(Gl.origin_y, -50);
  // Past the right end the next band starts at the left edge.
  ComputeDisplayOrigin(XK_PAGEDOWN);
  ComputeDisplayOrigin(XK_PAGEDOWN);
  EXPECT_EQ(Gl.origin_x, -50);
  EXPECT_GT(Gl.origin_y, -50);
  // Moved in between: the remembered view comes back.
  const int ox = Gl.origin_x, oy = Gl.origin_y;
  Gl.origin_x = 700;
  ComputeDisplayOrigin(XK_PAGEUP);
  EXPECT_EQ(Gl.origin_x, ox);
  EXPECT_EQ(Gl.origin_y, oy);
}

TEST_F(ViewGeometry, SmallTilesAndHugeExtentsStayInRange) {
  SetCanvas(80, 60);  // tiles no wider than the margin
  SetImage(100000, 100000);
  EXPECT_GE(Gl.largest_reduction, 1);
  EXPECT_LE(Gl.largest_reduction, 255);
  Gl.reduction = 255;
  Gl.magnification = 1;
  Pointer(10, 10);
  ComputeDisplayOrigin(XK_F1 + 8);
  EXPECT_LE(Gl.reduction, 255);
}

TEST_F(ViewGeometry, RepeatViewUsesTheRepeatSizeAsExtent) {
  Image.width = 300;
  Image.height = 200;
  Image.repeat_width = 1200;
  Image.repeat_height = 800;
  Image.repeat_view = 2;
  ComputeImageExtension();
  EXPECT_EQ(Gl.extent_width, 1200);
  EXPECT_EQ(Gl.extent_height, 800);
  Image.repeat_view = 1;
  ComputeImageExtension();
  EXPECT_EQ(Gl.extent_width, 300);
}

TEST_F(ViewGeometry, ScrollBarSettings) {
  SetImage(5000, 4000);
  Gl.reduction = 2;
  Gl.origin_x = 1000;
  Gl.origin_y = -40;
  int s[2][5];
  SH_ScrollRanges(s);
  const int want[2][5] = {{-50, 2550, 15, 1000, 500}, {-50, 2050, 15, 800, -20}};
  for (int b = 0; b < 2; ++b)
    for (int k = 0; k < 5; ++k) EXPECT_EQ(s[b][k], want[b][k]) << b << " " << k;
}

}  // namespace

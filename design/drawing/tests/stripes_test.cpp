// The stripe generator's list rules, extents, painting, reading back and
// preview, with the refusals that keep the list and the image intact.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <limits>
#include <vector>

#include "design/drawing/stripes.h"
#include "design/imagestore/imagestore.h"
#include "testsupport/store_fixture.h"
#include "design/imagestore/undo.h"
#include "design/shell/shell.h"
#include "design/shell/shell_services.h"

namespace {

class StripesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SH_InstallModelEvents();
    U_Init();
    STR_Reset();
    Dw.settings = DW_DefaultSettings();
    ASSERT_TRUE(STR_Open(1));
  }
  void TearDown() override {
    STR_Reset();
    U_Reset();
    NewFreeImage();
  }
  static void Type(std::initializer_list<int> widths) {
    for (int w : widths) ASSERT_EQ(STR_TypeWidth(w, 0), STR_OK);
  }
  static uint32_t Px(int x, int y) {
    uint32_t v = 0;
    EXP_LineRead(&v, y, x, 1);
    return v;
  }
};

TEST_F(StripesTest, TypedWidthsLettersAndTheOpenEntry) {
  EXPECT_EQ(Stripes.line_num, 1);
  EXPECT_EQ(STR_TypeWidth(0, 0), STR_IGNORED);  // "0" changes nothing
  EXPECT_EQ(Stripes.line_num, 1);
  EXPECT_EQ(STR_TypeWidth(40, 'b'), STR_OK);    // "40b"
  EXPECT_EQ(Stripes.lin[0].width, 40);
  EXPECT_EQ(Stripes.lin[0].color, Stripes.palette[1]);
  // A new open entry is added and selected.
  EXPECT_EQ(Stripes.line_num, 2);
  EXPECT_EQ(Stripes.curr_sel, 1);
  EXPECT_EQ(Stripes.lin[1].width, 0);
  // The palette repeats from run to run (seed 1).
  const uint32_t b = Stripes.palette[1];
  STR_Open(1);
  EXPECT_EQ(Stripes.palette[1], b);
  // Widths out of range are refused.
  EXPECT_EQ(STR_TypeWidth(STR_MAX_WIDTH + 1, 0), STR_REFUSED);
  EXPECT_EQ(STR_TypeWidth(-3, 0), STR_REFUSED);
  EXPECT_EQ(STR_TypeWidth(STR_MAX_WIDTH, 'A'), STR_OK);
  EXPECT_EQ(Stripes.lin[0].color, Stripes.palette[0]);
}

TEST_F(StripesTest, InsertDeleteAndAFullList) {
  Type({10, 20, 30});
  Stripes.curr_sel = 1;
  EXPECT_EQ(STR_Insert(), STR_OK);  // the selected stripe is listed twice
  EXPECT_EQ(STR_Widths(), (std::vector<int>{10, 20, 20, 30}));
  EXPECT_EQ(STR_Delete(), STR_OK);
  EXPECT_EQ(STR_Widths(), (std::vector<int>{10, 20, 30}));
  Stripes.curr_sel = 3;  // the open entry
  EXPECT_EQ(STR_Delete(), STR_IGNORED);
  EXPECT_EQ(STR_Insert(), STR_IGNORED);
  // Fill the list: 255 stripes and the open entry, then nothing more fits.
  while (Stripes.line_num < STR_ENTRIES) ASSERT_EQ(STR_TypeWidth(5, 0), STR_OK);
  EXPECT_EQ(Stripes.curr_sel, STR_ENTRIES - 1);
  EXPECT_EQ(STR_TypeWidth(5, 0), STR_REFUSED);
  EXPECT_EQ(Stripes.lin[STR_ENTRIES - 1].width, 0);
  Stripes.curr_sel = 10;
  EXPECT_EQ(STR_Insert(), STR_REFUSED);
  EXPECT_EQ(STR_TypeWidth(7, 0), STR_OK);  // an existing stripe may change
  EXPECT_EQ(STR_StripeCount(), STR_ENTRIES - 1);
}

TEST_F(StripesTest, ClicksSelectColourOrIgnoreRowsPastTheList) {
  Type({10, 20});
  struct Case { int x, y, control, result, selected; };
  const Case cases[] = {
      {120, 18 + 24 * 1 + 5, 0, STR_OK, 1},        // the second row: selected
      {120, 18 + 24 * 2 + 5, 0, STR_OK, 2},        // the open entry
      {120, 18 + 24 * 3 + 5, 0, STR_IGNORED, 2},   // past the open entry: nothing
      {120, 18 + 24 * 15 + 5, 0, STR_IGNORED, 2},  // below the rows shown
  };
  for (const Case& c : cases) {
    EXPECT_EQ(STR_Click(c.x, c.y, c.control), c.result) << c.y;
    EXPECT_EQ(Stripes.curr_sel, c.selected) << c.y;
  }
  // Control in the colour column copies the clicked entry's colour to the selection.
  Stripes.curr_sel = 1;
  EXPECT_EQ(STR_Click(60, 18 + 5, 1), STR_OK);
  EXPECT_EQ(Stripes.lin[1].color, Stripes.lin[0].color);
}

TEST_F(StripesTest, Extents) {
  StripeExtents e;
  ASSERT_TRUE(STR_Extents(0, {10, 20, 30}, &e));
  EXPECT_EQ(e.sx, 48);
  EXPECT_EQ(e.sy, 60);
  ASSERT_TRUE(STR_Extents(45, {10}, &e));
  EXPECT_EQ(e.dx[0], 14);
  EXPECT_EQ(e.dy[0], 14);
  ASSERT_TRUE(STR_Extents(90, {10, 20}, &e));
  EXPECT_EQ(e.sx, 30);
  EXPECT_EQ(e.sy, 32);
  EXPECT_FALSE(STR_Extents(std::numeric_limits<double>::quiet_NaN(), {10}, &e));
  EXPECT_FALSE(STR_Extents(std::numeric_limits<double>::infinity(), {10}, &e));
  // Nearly vertical with wide stripes: a repeat larger than any image.
  EXPECT_FALSE(STR_Extents(89.99, std::vector<int>(200, STR_MAX_WIDTH), &e));
}

TEST_F(StripesTest, ApplyPaintsOneRepeatAndReadsItBack) {
  Type({10, 20, 30});
  Angle = 0;
  ASSERT_EQ(STR_Apply(), STR_OK);
  EXPECT_EQ(Image.width, 48);
  EXPECT_EQ(Image.height, 60);
  EXPECT_EQ(Image.ncolors, 3u);
  EXPECT_EQ(Image.repeat_width, 144);
  EXPECT_EQ(Image.repeat_view, 2);
  for (int y = 0; y < 60; ++y) EXPECT_EQ(Px(47, y), y < 10 ? 0u : y < 30 ? 1u : 2u) << y;
  // Read back: the same three stripes, horizontal.
  STR_Open(1);
  ASSERT_TRUE(STR_ReadBack());
  EXPECT_EQ(STR_Widths(), (std::vector<int>{10, 20, 30}));
  EXPECT_EQ(Angle, 0);
  EXPECT_EQ(Stripes.curr_sel, 3);
  // Vertical, and back again.
  Angle = 90;
  ASSERT_EQ(STR_Apply(), STR_OK);
  STR_Open(1);
  ASSERT_TRUE(STR_ReadBack());
  EXPECT_EQ(STR_Widths(), (std::vector<int>{10, 20, 30}));
  EXPECT_EQ(Angle, 90);
}

TEST_F(StripesTest, ThirteenStripesReadBackFromARow) {
  storetest::NewImage(100, 20, 13);
  Image.state = IMG_STATE_SAVED;
  Image.resolution = 4;
  std::vector<uint32_t> row;
  const int widths[13] = {5, 1, 9, 8, 7, 6, 10, 11, 12, 3, 4, 2, 22};
  for (int i = 0; i < 13; ++i)
    for (int k = 0; k < widths[i]; ++k) row.push_back(static_cast<uint32_t>(i));
  ASSERT_EQ(row.size(), 100u);
  for (int y = 0; y < 20; ++y) EXP_LineWrite(row.data(), y, 0, 100);
  for (uint32_t i = 0; i < 13; ++i) Image.colors[i] = ColorEntry{0, static_cast<uint8_t>(i * 10), 7, 9};
  EXP_Cache(9);
  ASSERT_TRUE(STR_ReadBack());
  EXPECT_EQ(Angle, 90);
  EXPECT_EQ(Res, 4);
  ASSERT_EQ(STR_StripeCount(), 13);
  for (int i = 0; i < 13; ++i) {
    EXPECT_EQ(Stripes.lin[i].width, widths[i]);
    EXPECT_EQ(Stripes.lin[i].color, uint32_t(i * 10) | 7u << 8 | 9u << 16) << i;  // the one-pixel stripe too
  }
}

TEST_F(StripesTest, RefusedRepeatsKeepTheImage) {
  storetest::NewImage(30, 20, 4);
  Image.state = IMG_STATE_SAVED;
  EXPECT_EQ(STR_Apply(), STR_IGNORED);  // an empty list does nothing
  for (int i = 0; i < 200; ++i) Stripes.lin[i] = StripeRec{0x112233, STR_MAX_WIDTH, 0};
  Stripes.line_num = 201;
  Angle = 89.99;
  EXPECT_EQ(STR_Apply(), STR_REFUSED);
  Angle = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(STR_Apply(), STR_REFUSED);
  Angle = 0;
  Res = 0;
  EXPECT_EQ(STR_Apply(), STR_REFUSED);
  EXPECT_EQ(Image.width, 30);
  EXPECT_EQ(Image.state, IMG_STATE_SAVED);
}

// The slanted repeat against the two families of bands it stands for: a
// pixel belongs to stripe k when u = ((x + 1) / SX + (y + 1) / SY) 60, taken
// modulo the sum of the widths (60), falls into stripe k's part of it. Tiled 2 x 2 the
// pattern runs on over the tile edges; only pixels at a band edge may take
// the neighbouring stripe.
TEST_F(StripesTest, SlantedRepeatTilesWithoutSeams) {
  Type({10, 20, 30});
  for (double angle : {30.0, 45.0, 60.0}) {
    Angle = angle;
    ASSERT_EQ(STR_Apply(), STR_OK);
    StripeExtents e;
    ASSERT_TRUE(STR_Extents(angle, {10, 20, 30}, &e));
    const int w = Image.width, h = Image.height;
    auto model = [&](double x, double y) {
      double u = std::fmod(((x + 1) / double(e.sx) + (y + 1) / double(e.sy)) * 60.0, 60.0);
      if (u < 0) u += 60;
      return u < 10 ? 0u : u < 30 ? 1u : 2u;
    };
    std::vector<uint32_t> img = storetest::SpanPixels();
    int edge = 0;
    for (int y = 0; y < 2 * h; ++y)
      for (int x = 0; x < 2 * w; ++x) {
        const uint32_t v = img[static_cast<size_t>(y % h) * w + x % w];
        if (v == model(x, y)) continue;
        bool near = false;
        for (double d = -2; d <= 2 && !near; d += 0.5) near = model(x + d, y) == v || model(x, y + d) == v;
        EXPECT_TRUE(near) << angle << " at " << x << "," << y;
        ++edge;
      }
    EXPECT_LT(edge, 4 * w * h / 10) << angle;
  }
}

// numpy's rendering of one repeat as the two families of bands: in pixel
// centres shifted by one (X = x + 1, Y = y + 1), with Cx, Cy the summed
// extents up to stripe i, the first family fills X / SX + Y / SY <= 1 and
// stripe k lies past the k lines X / Cx + Y / Cy = 1 before it; the second
// family fills the rest, its lines running from (SX, Cy) to (Cx, SY).
// Printed as the stripe of every pixel, then 1 where a neighbour lies in
// another stripe (a band edge), 0 elsewhere.
std::vector<int> NumpyStripes(const StripeExtents& e, int w, int h) {
  std::string cx, cy;
  int64_t ax = 0, ay = 0;
  for (size_t i = 0; i + 1 < e.dx.size(); ++i) {
    ax += e.dx[i];
    ay += e.dy[i];
    cx += std::to_string(ax) + ",";
    cy += std::to_string(ay) + ",";
  }
  const std::string cmd = std::string(SHAPES_PYTHON) +
                          " -c \"import numpy as np\n"
                          "sx,sy,w,h=" + std::to_string(e.sx) + "," + std::to_string(e.sy) + "," + std::to_string(w) +
                          "," + std::to_string(h) + "\ncx=np.array([" + cx + "],dtype=float); cy=np.array([" + cy +
                          "],dtype=float)\n"
                          "Y,X=np.mgrid[1:h+1,1:w+1].astype(float)\n"
                          "first=X/sx+Y/sy<=1\n"
                          "k1=sum((X/a+Y/b>1).astype(int) for a,b in zip(cx,cy))\n"
                          "k2=sum((((a-sx)*(Y-b)-(sy-b)*(X-sx))<0).astype(int) for a,b in zip(cx,cy))\n"
                          "k=np.where(first,k1,k2)+np.zeros((h,w),dtype=int)\n"
                          "e=np.zeros_like(k,dtype=bool)\n"
                          "for d in (-1,1):\n e|=(np.roll(k,d,0)!=k)|(np.roll(k,d,1)!=k)\n"
                          "print(' '.join(map(str,np.concatenate([k.ravel(),e.ravel().astype(int)]))))\"";
  FILE* p = popen(cmd.c_str(), "r");
  std::vector<int> out;
  int v;
  while (p && std::fscanf(p, "%d", &v) == 1) out.push_back(v);
  if (p) pclose(p);
  return out;
}

TEST_F(StripesTest, SlantedRepeatAgainstNumpy) {
  const std::vector<int> widths = {10, 20, 30, 5};
  for (int w : widths) ASSERT_EQ(STR_TypeWidth(w, 0), STR_OK);
  for (double angle : {30.0, 45.0, 72.5}) {
    Angle = angle;
    ASSERT_EQ(STR_Apply(), STR_OK);
    StripeExtents e;
    ASSERT_TRUE(STR_Extents(angle, widths, &e));
    const int w = Image.width, h = Image.height;
    const std::vector<int> ref = NumpyStripes(e, w, h);
    const size_t n = static_cast<size_t>(w) * h;
    ASSERT_EQ(ref.size(), 2 * n) << angle;
    const std::vector<uint32_t> img = storetest::SpanPixels();
    size_t same = 0, off_edge = 0;
    for (size_t i = 0; i < n; ++i) {
      if (img[i] == static_cast<uint32_t>(ref[i])) ++same;
      else if (!ref[n + i]) ++off_edge;
    }
    // Only pixels on a band edge may take the neighbouring stripe.
    EXPECT_EQ(off_edge, 0u) << angle;
    EXPECT_GT(same, n * 9 / 10) << angle;
  }
}

TEST_F(StripesTest, PreviewSizeAndStatus) {
  int w = -1, h = -1;
  EXPECT_TRUE(STR_PreviewPolygons(0, 640, 480, &w, &h).empty());
  EXPECT_EQ(w, 0);
  Type({10, 20, 30});
  const auto polys = STR_PreviewPolygons(0, 640, 480, &w, &h);
  EXPECT_EQ(w, 48);
  EXPECT_EQ(h, 60);
  // The view is covered: horizontal stripes are 16 + 1 columns each in the
  // preview, 640 / 51 + 1 repeats across, 480 / 60 + 1 down, three stripes each.
  EXPECT_EQ(polys.size(), size_t(13 * 9 * 3));
  Type({1000, 1000});
  STR_PreviewPolygons(30, 640, 480, &w, &h);
  EXPECT_GT(w, 480);  // the preview reduces, the size stays the full repeat
  Width = Height = 7;
  LinesPreview();
  EXPECT_EQ(Width, w);
}

}  // namespace

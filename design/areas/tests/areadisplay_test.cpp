// The area display against the placed result: the preview of the active
// area and the painting of inactive ones show, pixel for pixel, the colours
// the image shows after placing; a move restores what it uncovers; outlines
// skip iconised areas; the icons window lists, scrolls and brings areas back.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "design/areas/tests/area_fixture.h"
#include "design/base/shellui.h"
#include "design/shell/shell_services.h"
#include "design/shell/view.h"

namespace {

using areatest::AreaSpec;

// What reaches the canvas window, pixel by pixel.
std::vector<uint32_t> screen;

void PutScreen(const uint32_t* src, int x, int y, int w, int h, size_t stride_origin) {
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i)
      screen[static_cast<size_t>(y + j) * SCRX + x + i] = src[stride_origin + static_cast<size_t>(j) * SCRX + i] & 0xFFFFFF;
}

class AreaDisplay : public areatest::AreaTest {
 protected:
  void SetUp() override {
    AreaTest::SetUp();
    ops_ = *ShellView_Headless();
    ops_.show = [](const uint32_t* p, int x, int y, int w, int h) {
      PutScreen(p, x, y, w, h, static_cast<size_t>(y) * SCRX + x);
    };
    ops_.put_block = [](const uint32_t* p, int x, int y, int w, int h) { PutScreen(p, x, y, w, h, 0); };
    previous_ = ShellView_Set(&ops_);
  }
  void TearDown() override {
    Areas_Reset();
    SH_AllocCanvases(0, 0);
    ShellView_Set(previous_);
    AreaTest::TearDown();
  }
  // A w x h indexed image of 8 colours in vertical stripes, shown at m:r.
  void View(int w, int h, int scrx, int scry, int m, int r) {
    Indexed(w, h, 8);
    Colours();
    std::vector<uint32_t> row(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) row[static_cast<size_t>(x)] = static_cast<uint32_t>((x / 3 + y / 5) % 8);
      EXP_LineWrite(row.data(), y, 0, w);
    }
    Gl.tiles_across = Gl.tiles_down = 1;
    Gl.magnification = static_cast<uint8_t>(m);
    Gl.reduction = static_cast<uint8_t>(r);
    ASSERT_EQ(SH_AllocCanvases(scrx, scry), 0);
    ComputeImageExtension();
    Gl.origin_x = Gl.origin_y = 0;
    screen.assign(static_cast<size_t>(scrx) * scry, 0);
    DisplayImage(0);
    RedrawBackground(0, 0, SCRX, SCRY);
  }
  // Eight distinct colours, shown as they are.
  static void Colours() {
    for (uint8_t i = 0; i < 8; ++i) {
      Image.colors[i] = ColorEntry{0, static_cast<uint8_t>(30 * i), static_cast<uint8_t>(255 - 20 * i),
                                   static_cast<uint8_t>(i & 1 ? 200 : 40)};
      Image.display_map[i] = Q_RGB(Image.colors[i].r, Image.colors[i].g, Image.colors[i].b);
    }
  }
  // An area of the image's own colours: colour 1 + (x + 2y) % 6, the first
  // column transparent (the mask bit).
  AreaSpec Motif(int w, int h) {
    AreaSpec s;
    s.w = w;
    s.h = h;
    s.colors.assign(Image.colors, Image.colors + Image.ncolors);
    s.mask_mode = 1;
    s.b = ZEF_BestClass(static_cast<int64_t>(s.colors.size()));
    const uint32_t mask = 1u << (s.b - 1);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) s.pixels.push_back(x == 0 ? mask : static_cast<uint32_t>(1 + (x + 2 * y) % 6));
    return s;
  }
  // The shown pixels of a screen rectangle.
  static std::vector<uint32_t> Shown(int x, int y, int w, int h) {
    std::vector<uint32_t> out;
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i) out.push_back(screen[static_cast<size_t>(j) * SCRX + i]);
    return out;
  }
  static std::vector<uint32_t> CanvasOf(int x, int y, int w, int h) {
    std::vector<uint32_t> out;
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i) out.push_back(Canvas[0][static_cast<size_t>(j) * SCRX + i] & 0xFFFFFF);
    return out;
  }
  ShellViewOps ops_{};
  const ShellViewOps* previous_ = nullptr;
};

TEST_F(AreaDisplay, ScaleLineSamplesEveryStorageForm) {
  // Run-length (8 colours), raw 16-bit (class 16) and raw 24-bit (class 18).
  const int classes[] = {0, 16, 18};
  for (int b : classes) {
    SCOPED_TRACE(b);
    Indexed(40, 4, 8);
    Colours();
    AreaSpec s = Motif(37, 3);
    s.mask_mode = 0;
    if (b) s.b = b;
    for (auto& v : s.pixels) v = v & 7u;
    const int n = Load(s, 0, 0);
    ASSERT_GE(n, 0);
    XpfFile* f = XPFOpen(A[n].path, "r");
    ASSERT_NE(f, nullptr);
    XPFStripMask(f, 0);
    std::vector<uint8_t> row(37 * 3 + 16);
    std::vector<uint32_t> out(40, 0xDEAD);
    const int bytes = XPFReadPackedLine(f, 2, row.data());
    ASSERT_GT(bytes, 0);
    for (int step : {1, 2, 5}) {
      const int want = (37 - 3 + step - 1) / step;
      ASSERT_EQ(ScaleLine_area(&A[n], 3, 40, step, row.data(), bytes, out.data()), want);
      for (int k = 0; k < want; ++k) EXPECT_EQ(out[k], s.pixels[2 * 37 + 3 + k * step]) << step << " " << k;
    }
    // A row cut short gives only the values its bytes hold.
    EXPECT_LT(ScaleLine_area(&A[n], 0, 37, 1, row.data(), bytes / 2, out.data()), 37);
    XPFClose(f);
    Areas_Reset();
  }
}

TEST_F(AreaDisplay, PreviewShowsThePlacedColours) {
  struct Case {
    int m, r, x, y;
  } cases[] = {{1, 1, 5, 3}, {2, 1, 7, 4}, {1, 1, -4, -2}, {1, 2, 6, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.m << ":" << c.r << " at " << c.x << "," << c.y);
    View(60, 40, 160, 100, c.m, c.r);
    const int n = Load(Motif(20, 12), c.x, c.y);
    ASSERT_GE(n, 0);
    A[n].area.pos_x = c.x;  // unfolded: the view has no repeat
    A[n].area.pos_y = c.y;
    Active_area = -1;
    Select_area(n);
    ASSERT_FALSE(XArea.empty());
    ASSERT_GT(New_display_w, 0);
    const auto preview = Shown(0, 0, SCRX, SCRY);
    ASSERT_EQ(Place_area(n), 0);
    DisplayImage(0);
    const auto placed = CanvasOf(0, 0, SCRX, SCRY);
    int bad = 0;
    for (size_t k = 0; k < placed.size(); ++k)
      if (preview[k] != placed[k] && bad++ < 3)
        ADD_FAILURE() << "at (" << k % SCRX << "," << k / SCRX << "): " << std::hex << preview[k] << " placed "
                      << placed[k];
    EXPECT_EQ(bad, 0);
    Areas_Reset();
  }
}

// A drag picks the colours mixed at its start: every step shows, pixel for
// pixel, what mixing at that step shows, with protected image colours,
// transparent area colours, no density, magnified and reduced views.
TEST_F(AreaDisplay, DragStepsShowWhatMixingEveryStepShows) {
  struct Case {
    const char* name;
    int m, r;
    int protect, transparent, density;
  } cases[] = {{"plain", 1, 1, -1, -1, 255},           {"magnified", 2, 1, -1, -1, 255},
               {"reduced", 1, 2, -1, -1, 255},         {"protected colour", 1, 1, 2, -1, 255},
               {"transparent colour", 2, 1, 2, 3, 255}, {"no density", 1, 1, -1, -1, 0}};
  const int steps[][2] = {{9, 6}, {13, 8}, {-3, 2}, {30, 20}, {31, 21}, {12, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    View(60, 40, 160, 100, c.m, c.r);
    if (c.protect >= 0) {
      EXP_Cache(9);
      ASSERT_NE(Image.extra, nullptr);
      Image.extra->protection[c.protect] = 1;
    }
    const int n = Load(Motif(20, 12), 5, 3);
    ASSERT_GE(n, 0);
    if (c.transparent >= 0) A[n].area.transparent[c.transparent] = 1;
    A[n].area.density = static_cast<uint8_t>(c.density);
    Active_area = -1;
    Select_area(n);
    ASSERT_FALSE(XArea.empty());
    std::vector<std::vector<uint32_t>> mixed, picked;
    for (const auto& p : steps) {
      Move_area(p[0], p[1]);
      mixed.push_back(Shown(0, 0, SCRX, SCRY));
    }
    Move_area(5, 3);
    AreaDragColours(1);
    for (const auto& p : steps) {
      Move_area(p[0], p[1]);
      picked.push_back(Shown(0, 0, SCRX, SCRY));
    }
    AreaDragColours(0);
    for (size_t k = 0; k < mixed.size(); ++k) EXPECT_TRUE(mixed[k] == picked[k]) << "step " << k;
    if (c.protect >= 0) Image.extra->protection[c.protect] = 0;
    Areas_Reset();
  }
}

TEST_F(AreaDisplay, InactiveAreasArePaintedAsPlaced) {
  View(60, 40, 120, 80, 1, 1);
  const int a = Load(Motif(15, 10), 4, 4);
  const int b = Load(Motif(12, 8), 30, 20);
  ASSERT_EQ(b, 1);
  Active_area = -1;
  Select_area(b);  // area a is painted into the canvas
  const auto painted = CanvasOf(0, 0, 60, 40);
  Areas_Reset();
  View(60, 40, 120, 80, 1, 1);
  ASSERT_EQ(Load(Motif(15, 10), 4, 4), a);
  ASSERT_EQ(Place_area(a), 0);
  DisplayImage(0);
  EXPECT_EQ(painted, CanvasOf(0, 0, 60, 40));
}

TEST_F(AreaDisplay, MoveRestoresWhatTheAreaUncovers) {
  View(60, 40, 120, 80, 1, 1);
  const int n = Load(Motif(10, 10), 10, 10);
  Active_area = -1;
  Select_area(n);
  Move_area(14, 7);
  EXPECT_EQ(A[n].area.pos_x, 14);
  EXPECT_EQ(Old_display_x, 14);
  // Left and bottom strips that the area left show the canvas again; the
  // first column of the motif is transparent, so column 14 shows it too.
  EXPECT_EQ(Shown(10, 10, 4, 10), CanvasOf(10, 10, 4, 10));
  EXPECT_EQ(Shown(10, 17, 14, 3), CanvasOf(10, 17, 14, 3));
  EXPECT_EQ(Shown(14, 7, 1, 10), CanvasOf(14, 7, 1, 10));
  EXPECT_NE(Shown(15, 7, 9, 10), CanvasOf(15, 7, 9, 10));
  // A jump farther than the area's size restores the whole old rectangle.
  Move_area(40, 25);
  EXPECT_EQ(Shown(14, 7, 10, 10), CanvasOf(14, 7, 10, 10));
}

TEST_F(AreaDisplay, OutlinesSkipIconisedAreasAndRemovalEndsTheDisplay) {
  View(60, 40, 120, 80, 1, 1);
  const int a = Load(Motif(10, 10), 2, 2);
  const int b = Load(Motif(10, 10), 30, 20);
  SH_ResetShown();
  Area_ShowBound();
  const int both = SH_Shown.lines;
  EXPECT_GT(both, 0);
  Iconify_area(a);
  SH_ResetShown();
  Area_ShowBound();
  EXPECT_EQ(SH_Shown.lines * 2, both);
  EXPECT_EQ(Active_area, b);
  Remove_area(1);
  EXPECT_EQ(Next_area, 0);
  EXPECT_TRUE(XArea.empty());
  EXPECT_EQ(Display_mode, 0);
  EXPECT_EQ(CanvasOf(0, 0, 60, 40), Shown(0, 0, 60, 40));
}

TEST_F(AreaDisplay, IconsWindowListsScrollsAndBringsAreasBack) {
  View(60, 40, 120, 80, 1, 1);
  int n[3];
  for (int k = 0; k < 3; ++k) n[k] = Load(Motif(10, 10), 5 * k, 5);
  A[n[1]].area.pos_x = -20;  // dragged wholly left of the image
  for (int k = 0; k < 3; ++k) Iconify_area(n[k]);
  EXPECT_EQ(Active_area, -1);
  ASSERT_TRUE(Icons.open);
  EXPECT_EQ(Icons.cn, 3);
  ASSERT_NE(A[n[2]].area.thumbnail, nullptr);
  // The centre of an icon shows the motif, its first column's place grey.
  EXPECT_NE(A[n[2]].area.thumbnail[44 * 88 + 44], Q_RGB(128, 128, 128));
  EXPECT_EQ(A[n[2]].area.thumbnail[44 * 88 + 0], Q_RGB(128, 128, 128));
  Icons_Event(768, 0, 10, 20, 110, 2 * 94 - 1);
  EXPECT_EQ(Icons.nl, 2);
  EXPECT_EQ(Cfg.win_area_icons.height, 2 * 94 - 1);
  Icons_Event(792, 1, 0, 0, 0, 0);
  EXPECT_EQ(Icons.sl, 1);
  // A click on the first slot shown (icon 1) while another tool runs starts
  // the area tool with that area, back in the image.
  SetFunction(0, 0);
  EXPECT_EQ(Icons_Event(771, 0, 5, 40, 0, 0), 1030);
  EXPECT_EQ(Deiconify_area, n[1]);
  EXPECT_EQ(GetFunction(), 181);
  EXPECT_EQ(A[n[1]].area.iconized, 0);
  EXPECT_EQ(A[n[1]].area.pos_x, 0);
  EXPECT_EQ(Icons.cn, 2);
  // Under the area tool a click selects; the last icon closes the window.
  EXPECT_EQ(Icons_Event(771, 0, 5, 10, 0, 0), 771);
  EXPECT_EQ(Active_area, n[0]);
  EXPECT_EQ(Icons_Event(771, 0, 5, 10, 0, 0), 771);
  EXPECT_FALSE(Icons.open);
  EXPECT_EQ(Icons_Event(771, 0, 5, 10, 0, 0), 771);  // no window, no icon
}

}  // namespace

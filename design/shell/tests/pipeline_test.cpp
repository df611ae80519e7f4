// The display pipeline against an independently computed nearest-sample
// picture at every magnification and reduction, span refreshes (plain and in
// every repeat copy), scrolling that samples only the uncovered strip, the
// loading display, colours-only redraws and the grey borders.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <tuple>
#include <vector>

#include "design/imagestore/storefile.h"
#include "design/shell/shell_internal.h"
#include "design/imagestore/imagestore.h"
#include "testsupport/store_fixture.h"
#include "platform/mt.h"
#include "design/shell/shell.h"
#include "design/shell/tests/view_fixture.h"
#include "design/shell/view.h"

namespace {

constexpr uint32_t kGrey = 0x80808080u;

uint32_t Hash(uint32_t v) { return (v * 2654435761u) & 0xFFFFFFu; }

class Pipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    viewtest::ResetView();
    *SH_Inp = XwEvent{};
  }
  void TearDown() override {
    VIEW_Reset();
    OVL_Reset();
    GL_Reset();
    Image.repeat_view = 0;
    Image.brick_shift = Image.drop_shift = 0;
  }
  // A w x h image of runs of random values, its display map a hash of the value.
  void MakeImage(int w, int h, uint32_t seed = 3) {
    storetest::NewImage(w, h, 200, 0, 9);
    std::mt19937 rng(seed);
    pixels_.assign(static_cast<size_t>(w) * h, 0);
    for (int y = 0; y < h; ++y) {
      std::vector<uint32_t> row = storetest::RandomRuns(rng, w, 30);
      ISL_store(y, -1, row.data());
      std::copy(row.begin(), row.end(), pixels_.begin() + static_cast<ptrdiff_t>(y) * w);
    }
    Recolour(0);
  }
  void Recolour(uint32_t salt) {
    const uint32_t entries = 2 * (RLE_size->capacity + 10);
    for (uint32_t v = 0; v < entries; ++v) Image.display_map[v] = Hash(v + salt);
  }
  void Canvas(int w, int h) {
    ASSERT_EQ(SH_AllocCanvases(w, h), 0);
    ComputeImageExtension();
  }
  uint32_t Pixel(int64_t x, int64_t y) const {
    return pixels_[static_cast<size_t>(y) * Image.width + static_cast<size_t>(x)];
  }
  // What canvas pixel (X, Y) shows, worked out from the image directly.
  // With borders, as DrawBorders leaves it: the last canvas row and column grey.
  uint32_t Expected(int X, int Y, uint32_t salt = 0, bool borders = false) const {
    if (borders && (X == SCRX - 1 || Y == SCRY - 1)) return kGrey;
    const int m = Gl.magnification, r = Gl.reduction;
    const int u = X / m, v = Y / m;
    if (u >= SCRX / m || v >= SCRY / m) return kGrey;
    const int64_t ox = Gl.origin_x - Gl.origin_x % r, oy = Gl.origin_y - Gl.origin_y % r;
    int64_t x = ox + static_cast<int64_t>(u) * r, y = oy + static_cast<int64_t>(v) * r;
    if (Image.repeat_view == 2) {
      if (x < 0 || y < 0 || x >= Gl.extent_width / r * r || y >= Gl.extent_height / r * r) return kGrey;
      int fx = static_cast<int>(x), fy = static_cast<int>(y);
      GetRepeatXY(&fx, &fy);
      x = fx;
      y = fy;
    } else if (x < 0 || y < 0 || x >= Image.width / r * r || y >= Image.height / r * r) {
      return kGrey;
    }
    return Hash(Pixel(x, y) + salt);
  }
  // Compares the whole of Canvas[0] with Expected; the first difference.
  ::testing::AssertionResult Matches(uint32_t salt = 0, bool borders = false) const {
    for (int Y = 0; Y < SCRY; ++Y)
      for (int X = 0; X < SCRX; ++X) {
        const uint32_t got = ::Canvas[0][static_cast<size_t>(Y) * SCRX + X];
        const uint32_t want = Expected(X, Y, salt, borders);
        if (got != want)
          return ::testing::AssertionFailure()
                 << "canvas (" << X << ", " << Y << ") is " << std::hex << got << ", not " << want
                 << std::dec << " at " << int(Gl.magnification) << ":" << int(Gl.reduction)
                 << " origin (" << Gl.origin_x << ", " << Gl.origin_y << ")";
      }
    return ::testing::AssertionSuccess();
  }
  std::vector<uint32_t> pixels_;
};

TEST_F(Pipeline, FullRedrawIsTheNearestSampleAtEveryZoom) {
  MakeImage(1500, 700);
  Canvas(301, 203);
  for (int m : {1, 2, 3, 4, 16}) {
    for (int r : {1, 2, 3, 5, 8}) {
      if (m > 1 && r > 1) continue;  // the view never has both
      for (int where = 0; where < 4; ++where) {
        Gl.magnification = static_cast<uint8_t>(m);
        Gl.reduction = static_cast<uint8_t>(r);
        const int origins[4][2] = {{-view::kFar, -view::kFar}, {view::kFar, view::kFar}, {37, 91}, {-11, 200}};
        Gl.origin_x = origins[where][0];
        Gl.origin_y = origins[where][1];
        ComputeDisplayOrigin(0);
        DisplayImage(1);
        ASSERT_TRUE(Matches());
      }
    }
  }
}

// A whole redraw shared out in bands among the worker pool gives the index
// canvas, the canvas and the sampled count of the redraw on one thread: at
// 1:1, reduced, magnified, in the repeat view and with two tiles across.
TEST_F(Pipeline, BandedRedrawEqualsTheOneThreadRedraw) {
  MakeImage(2001, 1203);
  Canvas(523, 307);  // large enough to be shared out
  struct Case {
    int m, r, ox, oy, repeat, drop, brick, tiles;
  } cases[] = {
      {1, 1, 37, 91, 0, 0, 0, 1},     {1, 3, -11, 200, 0, 0, 0, 1}, {1, 4, 5, 3, 0, 0, 0, 1},
      {3, 1, 1700, 1000, 0, 0, 0, 1}, {1, 1, 1900, 1150, 2, 97, 0, 1}, {1, 2, -30, 17, 2, 0, 311, 1},
      {2, 1, 1200, 600, 2, 401, 0, 1}, {1, 1, 40, 50, 0, 0, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.m << ":" << c.r << " repeat " << c.repeat << " tiles " << c.tiles);
    Image.repeat_view = static_cast<uint8_t>(c.repeat);
    Image.drop_shift = c.drop;
    Image.brick_shift = c.brick;
    Image.repeat_width = c.repeat ? 3 * Image.width : 0;
    Image.repeat_height = c.repeat ? 3 * Image.height : 0;
    Gl.magnification = static_cast<uint8_t>(c.m);
    Gl.reduction = static_cast<uint8_t>(c.r);
    Gl.tiles_across = static_cast<uint16_t>(c.tiles);
    ComputeImageExtension();
    auto draw = [&](int processors) {
      MT_StartWith(processors);
      Gl.origin_x = c.ox;
      Gl.origin_y = c.oy;
      ComputeDisplayOrigin(0);
      SH_ResetShown();
      DisplayImage(1);
      MT_End();
      const size_t n = static_cast<size_t>(SCRX) * SCRY;
      return std::make_tuple(std::vector<uint32_t>(BackGround, BackGround + n),
                             std::vector<uint32_t>(::Canvas[0], ::Canvas[0] + n), SH_Sampled);
    };
    const auto one = draw(1);
    if (c.tiles == 1) {
      EXPECT_TRUE(Matches());
    }
    for (int processors : {2, 5, 8}) {
      const auto banded = draw(processors);
      EXPECT_TRUE(std::get<0>(one) == std::get<0>(banded)) << processors << " processors: index canvas";
      EXPECT_TRUE(std::get<1>(one) == std::get<1>(banded)) << processors << " processors: canvas";
      EXPECT_EQ(std::get<2>(one), std::get<2>(banded)) << processors << " processors";
    }
  }
}

// The window side is told to share its copy only for a redraw drawn in bands.
std::vector<bool> shows_shared;
void NoteShow(const uint32_t*, int, int, int, int) { shows_shared.push_back(SH_ShowShared()); }

TEST_F(Pipeline, OnlyABandedRedrawIsShownShared) {
  MakeImage(900, 700);
  Canvas(523, 307);
  ShellViewOps ops = *ShellView_Headless();
  ops.show = NoteShow;
  const ShellViewOps* before = ShellView_Set(&ops);
  shows_shared.clear();
  MT_StartWith(4);
  // Threads that wake too late for a redraw leave it to the caller, and on a
  // busy machine they can be late for many redraws in a row: redraw until
  // one is drawn in bands, for at most a minute.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((shows_shared.empty() || !shows_shared.back()) && std::chrono::steady_clock::now() < give_up) {
    DisplayImage(0);
    if (!shows_shared.back()) std::this_thread::yield();
  }
  const bool banded = !shows_shared.empty() && shows_shared.back();
  EXPECT_TRUE(banded) << "no redraw was drawn in bands in a minute";
  if (banded) {
    DisplayScroll(64, 0);
    RedrawBackground(0, 0, SCRX, SCRY);
    EXPECT_FALSE(shows_shared.back());
  }
  MT_End();
  DisplayImage(0);
  EXPECT_FALSE(shows_shared.back());
  EXPECT_FALSE(SH_ShowShared());
  ShellView_Set(before);
}

TEST_F(Pipeline, SmallImageIsDrawnCentredWithGreyAround) {
  MakeImage(100, 60);
  Canvas(400, 300);
  ComputeDisplayOrigin(0);
  DisplayImage(1);
  EXPECT_TRUE(Matches());
  DrawBorders();
  EXPECT_TRUE(Matches());
  // The image sits in the middle; the last column and row are grey.
  EXPECT_EQ(Gl.origin_x, -150);
  EXPECT_EQ(::Canvas[0][static_cast<size_t>(299) * 400 + 200], kGrey);
  EXPECT_EQ(::Canvas[0][static_cast<size_t>(150) * 400 + 399], kGrey);
}

TEST_F(Pipeline, ColoursOnlyRedrawRemapsWithoutSampling) {
  MakeImage(800, 600);
  Canvas(300, 200);
  Gl.reduction = 2;
  Gl.origin_x = 100;
  Gl.origin_y = 50;
  DisplayImage(0);
  Recolour(17);
  SH_ResetShown();
  DisplayImage(8);
  EXPECT_EQ(SH_Sampled, 0);
  EXPECT_TRUE(Matches(17));
  // And through ComputeRgbBackground likewise.
  Recolour(5);
  ComputeRgbBackground();
  EXPECT_TRUE(Matches(5));
}

TEST_F(Pipeline, SpanRefreshMatchesAFullRedraw) {
  MakeImage(900, 500);
  Canvas(320, 240);
  for (int m : {1, 4}) {
    for (int r : {1, 3}) {
      if (m > 1 && r > 1) continue;
      Gl.magnification = static_cast<uint8_t>(m);
      Gl.reduction = static_cast<uint8_t>(r);
      Gl.origin_x = 30;
      Gl.origin_y = 60;
      ComputeDisplayOrigin(0);
      DisplayImage(1);
      // Paint a stroke in the store, then refresh only its rows.
      std::vector<uint32_t> stroke(200, 77);
      for (int y = 60; y < 90; ++y) {
        EXP_LineWrite(stroke.data(), y, 40, 200);
        std::fill_n(pixels_.begin() + static_cast<ptrdiff_t>(y) * Image.width + 40, 200, 77u);
        _GetLine(y, 40, 239);
      }
      EXP_Cache(9);
      EXPECT_TRUE(Matches());
    }
  }
}

TEST_F(Pipeline, SpanRefreshReachesEveryRepeatCopy) {
  MakeImage(60, 40);
  Image.repeat_width = 600;
  Image.repeat_height = 400;
  Image.drop_shift = 15;
  Image.repeat_view = 2;
  Canvas(300, 200);
  Gl.origin_x = 33;
  Gl.origin_y = 21;
  ComputeDisplayOrigin(0);
  DisplayImage(1);
  ASSERT_TRUE(Matches());
  std::vector<uint32_t> stroke(20, 99);
  for (int y = 5; y < 12; ++y) {
    EXP_LineWrite(stroke.data(), y, 35, 20);  // runs past the tile's right edge
    std::fill_n(pixels_.begin() + static_cast<ptrdiff_t>(y) * Image.width + 35, 20, 99u);
    _GetLine(y, 35, 54);
  }
  EXP_Cache(9);
  EXPECT_TRUE(Matches());
  // Brick repeat likewise.
  Image.drop_shift = 0;
  Image.brick_shift = 25;
  DisplayImage(1);
  for (int y = 30; y < 33; ++y) {
    EXP_LineWrite(stroke.data(), y, 2, 20);
    std::fill_n(pixels_.begin() + static_cast<ptrdiff_t>(y) * Image.width + 2, 20, 99u);
    UpdateCanvas(y, 2, 21);
  }
  EXP_Cache(9);
  EXPECT_TRUE(Matches());
}

TEST_F(Pipeline, ScrollSamplesOnlyTheUncoveredStrip) {
  MakeImage(2000, 1500);
  Canvas(400, 300);
  for (int r : {1, 2}) {
    Gl.reduction = static_cast<uint8_t>(r);
    Gl.magnification = 1;
    Gl.origin_x = 600;
    Gl.origin_y = 400;
    DisplayImage(1);
    struct Move { int dx, dy; };
    for (const Move mv : {Move{64, 0}, Move{-64, 0}, Move{0, 64}, Move{0, -64}}) {
      const int old_x = Gl.origin_x, old_y = Gl.origin_y;
      Gl.origin_x = old_x - mv.dx * r;
      Gl.origin_y = old_y - mv.dy * r;
      ComputeDisplayOrigin(0);
      SH_ResetShown();
      DisplayScroll(old_x - Gl.origin_x, old_y - Gl.origin_y);
      EXPECT_EQ(SH_Sampled, mv.dx ? 64 * (300) : 64 * (400)) << r << " " << mv.dx << "," << mv.dy;
      ASSERT_TRUE(Matches(0, true));
    }
  }
  // Magnified: a 64-pixel scroll is 16 cells.
  Gl.reduction = 1;
  Gl.magnification = 4;
  Gl.origin_x = 600;
  Gl.origin_y = 400;
  DisplayImage(1);
  Gl.origin_x -= 16;
  SH_ResetShown();
  DisplayScroll(16, 0);
  EXPECT_EQ(SH_Sampled, 16 * 75);
  EXPECT_TRUE(Matches(0, true));
  // Farther than the canvas: everything again.
  Gl.magnification = 1;
  Gl.origin_x += 1000;
  DisplayScroll(-1000, 0);
  EXPECT_TRUE(Matches(0, true));
}

TEST_F(Pipeline, LoadingDisplayShowsOnlyTheRowsRead) {
  MakeImage(200, 150);
  Canvas(300, 200);
  ComputeDisplayOrigin(0);
  Loaded_lines = 41;  // rows 0..39 read
  DisplayImage(1);
  Loaded_lines = 0;
  for (int Y = 0; Y < SCRY; ++Y) {
    int x = 0, y = Y;
    _GetRealXY(&x, &y);
    const uint32_t got = ::Canvas[0][static_cast<size_t>(Y) * SCRX + 150];
    if (y >= 0 && y < 40) EXPECT_EQ(got, Expected(150, Y)) << Y;
    else EXPECT_EQ(got, kGrey) << Y;
  }
}

TEST_F(Pipeline, OverlayLevelsFollowTheBaseAndNothingShowsWithoutCanvases) {
  MakeImage(300, 200);
  Canvas(200, 100);
  Gl.overlay_level = 1;
  ASSERT_EQ(SH_AllocCanvases(200, 100), 0);  // level 1 exists now
  DisplayImage(1);
  EXPECT_EQ(std::memcmp(::Canvas[0], ::Canvas[1], 200 * 100 * 4), 0);
  SH_AllocCanvases(0, 0);
  EXPECT_EQ(DisplayImage(1), 0);
  _GetLine(3, 0, 10);
  DisplayScroll(10, 10);
}

}  // namespace

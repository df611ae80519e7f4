// The screened display of film mode: canvas pixels equal the screen engine's
// own screening at display scale, computed here; the display screen's
// resolution and ruling follow the view; a view outside the image draws
// nothing; a screen that cannot be made draws nothing.
#include <gtest/gtest.h>

#include <vector>

#include "design/base/globals.h"
#include "design/imagestore/imagestore.h"
#include "design/separations/dq_internal.h"
#include "design/separations/film_internal.h"
#include "design/separations/separations.h"
#include "design/shell/shell.h"
#include "design/shell/view.h"
#include "screens/efx.h"
#include "testsupport/shell_recorder.h"
#include "testsupport/store_fixture.h"

namespace {

// Both sides divide evenly by the reductions tested, 1 and 2, so a reduced view still covers whole
// samples: 20 x 15 of them at 1/2.
constexpr int kW = 40, kH = 30;

void Fixture() {
  storetest::NewImage(kW, kH, 6);
  std::vector<uint32_t> row(kW);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) row[x] = static_cast<uint32_t>((x / 5 + y / 4) % 6);
    ISL_store(y, -1, row.data());
  }
  Image.resolution = 10.0;
}

class Display : public ::testing::Test {
 protected:
  void SetUp() override {
    GL_Reset();
    Fixture();
    kept = ScreenData;
    EfxScreen params{};
    params.type = EFX_ROUND;
    params.ratio = 100;
    params.levels = 256;
    params.angle = 45;
    params.ruling = 30;
    params.resolution = params.resolution_y = 40;
    ScreenData = EFX_Create(&params, nullptr);
    // The canvas has to hold the largest view tested, 80 x 60 pixels at magnification 2; 3/2 needs
    // only 60 x 45.
    ASSERT_EQ(SH_AllocCanvases(200, 160), 0);
    Gl.tiles_across = Gl.tiles_down = 1;
    Gl.overlay_level = 0;
    Gl.origin_x = Gl.origin_y = 0;
    DQ_Begin(0);
    // A grey is 255 minus the tone, so colour 1 is full ink, 2 and 4 are partial and the rest stay
    // empty. Linearisation is off because the expected rows are computed from these raw greys.
    Film.grey.assign(6, 255);
    Film.grey[1] = 0;
    Film.grey[2] = 128;
    Film.grey[4] = 200;
    Film.linearize = 0;
  }
  void TearDown() override {
    EFX_Free(ScreenData);
    ScreenData = kept;
    DQ_End();
    GL_Reset();
  }
  EfxScreen* kept = nullptr;
};

void View(int m, int r) {
  Gl.magnification = static_cast<uint8_t>(m);
  Gl.reduction = static_cast<uint8_t>(r);
  Gl.extent_width = kW;
  Gl.extent_height = kH;
}

TEST_F(Display, CanvasIsTheEnginesScreeningAtDisplayScale) {
  for (auto [m, r] : {std::pair{1, 1}, {2, 1}, {1, 2}, {3, 2}}) {
    View(m, r);
    ASSERT_EQ(ScreenBackground(1), 0);
    EfxScreen* screen = FL_DisplayScreen(ScreenData, 10.0, m, r);
    ASSERT_NE(screen, nullptr);
    EXPECT_DOUBLE_EQ(screen->resolution, 10.0 * m);
    // The ruling grows with the reduction but is capped at ten times the points per mm. None of
    // these four views reaches the cap; 3/2 gives min(60, 300) = 60.
    EXPECT_DOUBLE_EQ(screen->ruling, std::min(30.0 * r, 100.0 * m));
    EfxGeometry g{};
    g.x_resolution = g.y_resolution = 10.0;
    g.width = kW;
    g.height = kH;
    g.index_bits = 17;
    // No tone table is passed, so the row words given to the engine are the greys themselves and
    // not colour indices.
    EfxScreener* sc = EFX_Open(screen, &g, nullptr, 0);
    ASSERT_NE(sc, nullptr);
    const int n = kW / r, rows = kH / r;
    std::vector<uint32_t> tones(static_cast<size_t>(n));
    std::vector<uint16_t> out(static_cast<size_t>(sc->out_width) + 8);
    int black = 0;
    for (int v = 0; v < rows; ++v) {
      // A reduced view samples every r-th pixel. At r = 2, i = 3, v = 2 the design pixel is (6,
      // 4), colour 1 + 1 = 2, grey 128.
      for (int i = 0; i < n; ++i) tones[i] = Film.grey[((i * r) / 5 + (v * r) / 4) % 6];
      for (int j = 0; j < m; ++j) {
        std::fill(out.begin(), out.end(), uint16_t{0});
        // The engine row runs one magnified image row ahead of the canvas row: at m = 3, canvas
        // rows 0 to 2 compare with engine rows 3 to 5. Dropping the + 1 would shift the dots.
        EFX_RleApply(sc, (v + 1) * m + j, tones.data(), out.data(), n);
        const uint32_t* canvas = Canvas[0] + static_cast<size_t>(v * m + j) * SCRX;
        for (int x = 0; x < n * m; ++x) {
          ASSERT_EQ(canvas[x], out[x] ? 0u : 0xFFFFFFu) << m << "/" << r << " " << x << "," << v;
          black += out[x];
        }
      }
    }
    // Guards against a blank canvas matching a blank expectation.
    EXPECT_GT(black, 0);
    EFX_Close(sc);
    EFX_Free(screen);
  }
}

TEST_F(Display, RulingLimitsAndCustomCells) {
  EfxScreen* s = FL_DisplayScreen(ScreenData, 10.0, 1, 1);
  ASSERT_NE(s, nullptr);
  EXPECT_DOUBLE_EQ(s->ruling, 30.0);
  EFX_Free(s);
  s = FL_DisplayScreen(ScreenData, 1.0, 1, 4);  // 120 lines per cm limited to 10 x 1
  ASSERT_NE(s, nullptr);
  EXPECT_DOUBLE_EQ(s->ruling, 10.0);
  EFX_Free(s);
  EXPECT_EQ(FL_DisplayScreen(ScreenData, 0.0, 1, 1), nullptr);  // no resolution, no screen
}

TEST_F(Display, NothingOutsideTheImageOrWithoutAScreen) {
  View(1, 1);
  Gl.origin_x = 1000;  // the view lies right of the image
  // The fill is a marker that drawing would replace. Both calls still return 0, so having nothing
  // to draw does not count as an error.
  std::fill(Canvas[0], Canvas[0] + static_cast<size_t>(SCRX) * SCRY, 0x123456u);
  EXPECT_EQ(ScreenBackground(0), 0);
  EXPECT_EQ(Canvas[0][0], 0x123456u);
  Gl.origin_x = 0;
  Image.resolution = 0;  // no display screen can be made
  EXPECT_EQ(ScreenBackground(0), 0);
  EXPECT_EQ(Canvas[0][0], 0x123456u);
}

}  // namespace

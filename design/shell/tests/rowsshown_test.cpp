// Whole redraws shown row by row as the workers make them (straight into the
// canvas window's surface) against the same redraws drawn whole and then
// copied: the window, the canvas and the index canvas agree pixel for pixel at
// every zoom class, for odd sizes, off-centre and far origins, the repeat
// view with drop and brick shifts, on one and on several threads, with the
// window's rows stored past the cache and without; redraws
// that draw over the canvas afterwards (grid, frame, pivot, tiles, overlay
// levels) keep the copy.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

#include "design/imagestore/storefile.h"
#include "design/imagestore/imagestore.h"
#include "testsupport/store_fixture.h"
#include "design/shell/coords.h"
#include "platform/mt.h"
#include "design/shell/shell.h"
#include "design/shell/shellui_toolkit.h"
#include "design/shell/tests/view_fixture.h"
#include "design/shell/view.h"
#include "toolkit/xw.h"

namespace {

// Rows the window took from the workers, counted on the way through.
std::atomic<int64_t> rows_shown{0};
const ShellViewOps* toolkit_ops = nullptr;
void CountRow(int y, const uint32_t* pixels) {
  ++rows_shown;
  toolkit_ops->show_row(y, pixels);
}

class RowsShown : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    XwSession("Rows", "Rows", 0);
    window_stream_ = XwStreamPixels;
    // A session an earlier test ended took the shell's windows with it.
    viewtest::ForgetWindows();
    view_before_ = ShellView_Get();
    ShellUI_UseToolkit();
    toolkit_ops = ShellView_Get();
    ops_ = *toolkit_ops;
    ops_.show_row = CountRow;
    ShellView_Set(&ops_);
  }
  static void TearDownTestSuite() {
    ShellView_Set(view_before_);
    XwEndSession();
    viewtest::ForgetWindows();
  }
  void SetUp() override {
    viewtest::ResetView();
  }
  void TearDown() override {
    viewtest::CloseCanvas();
    Image.brick_shift = Image.drop_shift = 0;
    Image.pivot_x = Image.pivot_y = 0;
  }
  static void MakeImage(int w, int h) { viewtest::MakeRandomImage(w, h, 11); }
  // The window painted over, then one whole redraw; what the window, the
  // canvas and the index canvas hold afterwards.
  struct Frame {
    std::vector<int64_t> window;
    std::vector<uint32_t> canvas, index;
    int64_t rows;
  };
  Frame Draw(bool by_rows, bool stream, int ox, int oy, int flags = 1) {
    XwPush(Gl.canvas_window);
    XwBox(0, 0, SCRX, SCRY, 0x123456);
    XwPop();
    SH_RowsShown = by_rows;
    // Streamed: every copy to the window, whatever its size.
    XwStreamPixels = stream ? 0 : window_stream_;
    Gl.origin_x = ox;
    Gl.origin_y = oy;
    ComputeDisplayOrigin(0);
    rows_shown = 0;
    DisplayImage(flags);
    Frame f;
    f.rows = rows_shown;
    for (int y = 0; y < SCRY; ++y)
      for (int x = 0; x < SCRX; ++x) f.window.push_back(XwReadPixel(Gl.canvas_window, x, y));
    const size_t n = static_cast<size_t>(SCRX) * SCRY;
    f.canvas.assign(::Canvas[0], ::Canvas[0] + n);
    f.index.assign(BackGround, BackGround + n);
    XwStreamPixels = window_stream_;
    return f;
  }
  // Shown row by row, streamed past the cache, and both, each gives the same
  // as the whole redraw copied afterwards; the row path was taken (or not).
  void Same(int ox, int oy, bool expect_rows, int flags = 1) {
    const Frame old = Draw(false, false, ox, oy, flags);
    EXPECT_EQ(old.rows, 0);
    for (const auto& [by_rows, stream] : {std::pair{true, false}, std::pair{false, true}, std::pair{true, true}}) {
      SCOPED_TRACE(::testing::Message() << (by_rows ? "by rows" : "whole") << (stream ? ", streamed" : ""));
      const Frame now = Draw(by_rows, stream, ox, oy, flags);
      if (by_rows && expect_rows) {
        EXPECT_GT(now.rows, 0);
      } else {
        EXPECT_EQ(now.rows, 0);
      }
      EXPECT_TRUE(old.canvas == now.canvas) << "canvas";
      EXPECT_TRUE(old.index == now.index) << "index canvas";
      ASSERT_EQ(old.window.size(), now.window.size());
      for (size_t i = 0; i < old.window.size(); ++i) {
        ASSERT_GE(old.window[i], 0);
        ASSERT_EQ(old.window[i], now.window[i]) << "window pixel (" << i % SCRX << ", " << i / SCRX << ")";
      }
    }
  }
  static ShellViewOps ops_;
  static const ShellViewOps* view_before_;
  static int64_t window_stream_;
};
int64_t RowsShown::window_stream_ = 0;
ShellViewOps RowsShown::ops_;
const ShellViewOps* RowsShown::view_before_ = nullptr;

TEST_F(RowsShown, EveryZoomClassOriginAndThreadCountMatchesTheCopy) {
  MakeImage(2001, 1203);
  viewtest::OpenCanvas(523, 307);  // odd sides, large enough to be drawn in bands
  struct Case {
    int m, r, repeat, drop, brick;
  } cases[] = {
      {1, 1, 0, 0, 0}, {1, 3, 0, 0, 0}, {1, 8, 0, 0, 0}, {2, 1, 0, 0, 0},  {4, 1, 0, 0, 0},
      {5, 1, 0, 0, 0}, {1, 1, 2, 97, 0}, {1, 2, 2, 0, 311}, {3, 1, 2, 401, 0}, {1, 8, 2, 0, 77},
  };
  const int origins[][2] = {{37, 91}, {-60, -45}, {1900, 1150}, {view::kFar, -view::kFar}};
  for (int processors : {1, 4}) {
    MT_StartWith(processors);
    for (const Case& c : cases) {
      Image.repeat_view = static_cast<uint8_t>(c.repeat);
      Image.drop_shift = c.drop;
      Image.brick_shift = c.brick;
      Image.repeat_width = c.repeat ? 3 * Image.width : 0;
      Image.repeat_height = c.repeat ? 3 * Image.height : 0;
      Gl.magnification = static_cast<uint8_t>(c.m);
      Gl.reduction = static_cast<uint8_t>(c.r);
      ComputeImageExtension();
      for (const auto& o : origins) {
        SCOPED_TRACE(::testing::Message() << processors << " threads " << c.m << ":" << c.r << " repeat "
                                          << c.repeat << " drop " << c.drop << " brick " << c.brick
                                          << " origin " << o[0] << ", " << o[1]);
        // A view far off the image draws no rows and keeps the copy.
        Gl.origin_x = o[0];
        Gl.origin_y = o[1];
        ComputeDisplayOrigin(0);
        const bool on_image = Gl.origin_x < Gl.extent_width && Gl.origin_y < Gl.extent_height;
        const bool rows = on_image;
        Same(o[0], o[1], rows);
        Same(o[0], o[1], rows, 0);  // over what the last redraw left
        Same(o[0], o[1], rows, 8);  // colours only
      }
    }
    MT_End();
  }
}

TEST_F(RowsShown, WhatIsDrawnOverTheCanvasKeepsTheCopy) {
  MakeImage(900, 700);
  viewtest::OpenCanvas(401, 301);
  MT_StartWith(4);
  Same(20, 30, true);
  // A redraw too small to be drawn in bands.
  ASSERT_EQ(SH_AllocCanvases(200, 150), 0);
  Same(20, 30, false);
  ASSERT_EQ(SH_AllocCanvases(401, 301), 0);
  Gl.tiles_across = 2;
  Same(20, 30, false);
  Gl.tiles_across = 1;
  Image.repeat_view = 2;
  Gl.repeat_frame_on = 1;
  ComputeImageExtension();
  Same(20, 30, false);
  Gl.repeat_frame_on = 0;
  Image.repeat_view = 0;
  ComputeImageExtension();
  Gl.pivot_mark_on = 1;
  Image.pivot_x = 100;
  Image.pivot_y = 90;
  Same(20, 30, false);
  Gl.pivot_mark_on = 0;
  Same(20, 30, true);
  // The grid.
  ASSERT_NE(Image.extra, nullptr);
  const ImageExtraRec saved = *Image.extra;
  Image.extra->grid_flags = 2;
  Image.extra->grid_step_x = Image.extra->grid_step_y = 50;
  ASSERT_TRUE(GRID_Shown());
  Same(20, 30, false);
  *Image.extra = saved;
  // An overlay level open over the canvas.
  Gl.overlay_level = 1;
  ASSERT_EQ(SH_AllocCanvases(401, 301), 0);
  Same(20, 30, false);
  Gl.overlay_level = 0;
  ASSERT_EQ(SH_AllocCanvases(401, 301), 0);
  Same(20, 30, true);
  MT_End();
}

}  // namespace

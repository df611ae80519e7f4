// Scrolling through the toolkit's window: the window moves its own pixels and
// is given only the uncovered strips and the borders. After every move the
// window shows exactly the canvas, and the canvas and index canvas are those
// of a whole redraw at the new origin, at every zoom class, near and past the
// image's edges, sideways, up and down, on one and on several threads, for a
// canvas window of its own, one sharing its top-level window's surface and
// one with a ring surface of its own; a window that cannot move its pixels
// (its clip cut) is given the whole canvas.
#include <gtest/gtest.h>

#include <random>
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

class ScrollShown : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    XwSession("Scroll", "Scroll", 0);
    viewtest::ForgetWindows();
    view_before_ = ShellView_Get();
    ShellUI_UseToolkit();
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
  }
  static void MakeImage(int w, int h) { viewtest::MakeRandomImage(w, h, 17); }
  std::vector<int64_t> Window() {
    std::vector<int64_t> px;
    px.reserve(static_cast<size_t>(SCRX) * SCRY);
    for (int y = 0; y < SCRY; ++y)
      for (int x = 0; x < SCRX; ++x) px.push_back(XwReadPixel(Gl.canvas_window, x, y));
    return px;
  }
  // What the window shows after the move against the canvas shown whole, and
  // the canvases against a whole redraw with borders at the same origin.
  void Check() {
    const std::vector<int64_t> moved = Window();
    const size_t n = static_cast<size_t>(SCRX) * SCRY;
    const std::vector<uint32_t> canvas(::Canvas[0], ::Canvas[0] + n), index(BackGround, BackGround + n);
    RedrawBackground(0, 0, SCRX, SCRY);
    const std::vector<int64_t> whole = Window();
    for (size_t i = 0; i < n; ++i) {
      ASSERT_GE(whole[i], 0);
      ASSERT_EQ(moved[i], whole[i]) << "window pixel (" << i % SCRX << ", " << i / SCRX << ")";
    }
    DisplayImage(1);
    DrawBorders();
    const std::vector<uint32_t> fresh(::Canvas[0], ::Canvas[0] + n);
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(canvas[i], fresh[i]) << "canvas (" << i % SCRX << ", " << i / SCRX << ")";
    // The index canvas where the image is shown (the last canvas row and
    // column are border).
    int cx, cy, cw, ch;
    GetImageClipWindow(&cx, &cy, &cw, &ch);
    const int m = Gl.magnification;
    for (int v = cy / m; v < (cy + ch) / m && (v + 1) * m < SCRY; ++v)
      for (int c = cx / m; c < (cx + cw) / m && (c + 1) * m < SCRX; ++c) {
        const size_t i = static_cast<size_t>(v) * SCRX + c;
        ASSERT_EQ(index[i], BackGround[i]) << "index canvas (" << c << ", " << v << ")";
      }
    // Back to what the scrolled view held, so that the next move starts there.
    std::copy(canvas.begin(), canvas.end(), ::Canvas[0]);
    std::copy(index.begin(), index.end(), BackGround);
    RedrawBackground(0, 0, SCRX, SCRY);
  }
  // Moves the view by (dx, dy) canvas pixels as the scroll bar does.
  void Move(int dx, int dy) {
    const int r = Gl.reduction, m = Gl.magnification;
    const int ox = Gl.origin_x, oy = Gl.origin_y;
    Gl.origin_x -= dx / m * r;
    Gl.origin_y -= dy / m * r;
    ComputeDisplayOrigin(0);
    DisplayScroll(ox - Gl.origin_x, oy - Gl.origin_y);
  }
  // The canvas window: a top-level window of its own, a virtual window in a
  // top-level window's surface (as the program had it), or a virtual window
  // with a ring surface of its own (as the program has it).
  enum Kind { kTopLevel, kShared, kOwnRing };
  static constexpr Kind kKinds[] = {kTopLevel, kShared, kOwnRing};
  static const char* KindName(Kind k) { return k == kTopLevel ? "top-level" : k == kShared ? "shared" : "own ring"; }
  static void Open(Kind kind, int w, int h) {
    if (kind == kTopLevel) viewtest::OpenCanvas(w, h);
    else viewtest::OpenCanvasIn(w, h, kind == kOwnRing);
  }
  static const ShellViewOps* view_before_;
};
const ShellViewOps* ScrollShown::view_before_ = nullptr;

TEST_F(ScrollShown, WindowShowsTheCanvasOfAWholeRedrawAfterEveryMove) {
  MakeImage(1501, 1203);
  for (const Kind kind : kKinds) {
    SCOPED_TRACE(KindName(kind));
    // The virtual windows smaller, to keep the test short; the window sharing
    // its top-level window's surface (the fallback) on one thread at two zooms.
    if (kind == kTopLevel) Open(kind, 523, 307);
    else Open(kind, 311, 207);
    if (HasFatalFailure()) return;
    struct Zoom {
      int m, r;
    } zooms[] = {{1, 1}, {4, 1}, {1, 2}, {1, 8}, {3, 1}};
    struct Step {
      int dx, dy;
    } steps[] = {{64, 0}, {-64, 0}, {0, 64}, {0, -64}, {24, -40}, {-200, 150}, {1, 0}, {0, -3}};
    const int origins[][2] = {{400, 300}, {-40, -30}, {1300, 1000}};
    for (int processors : {1, 4}) {
      if (kind == kShared && processors > 1) break;
      MT_StartWith(processors);
      for (const Zoom& z : zooms) {
        if (kind == kShared && &z - zooms >= 2) break;
        Gl.magnification = static_cast<uint8_t>(z.m);
        Gl.reduction = static_cast<uint8_t>(z.r);
        ComputeImageExtension();
        for (const auto& o : origins) {
          Gl.origin_x = o[0];
          Gl.origin_y = o[1];
          ComputeDisplayOrigin(0);
          DisplayImage(1);
          DrawBorders();
          RedrawBackground(0, 0, SCRX, SCRY);
          for (const Step s : steps) {
            SCOPED_TRACE(::testing::Message() << processors << " threads " << z.m << ":" << z.r << " from " << o[0]
                                              << ", " << o[1] << " by " << s.dx << ", " << s.dy << " at "
                                              << Gl.origin_x << ", " << Gl.origin_y);
            Move(s.dx, s.dy);
            Check();
            if (HasFatalFailure()) {
              MT_End();
              return;
            }
          }
        }
      }
      MT_End();
    }
    viewtest::CloseCanvas();
    viewtest::ResetView();
  }
}

TEST_F(ScrollShown, MovesTheWindowAndShowsOnlyTheStripUnlessItCannot) {
  MakeImage(2000, 1500);
  for (const Kind kind : kKinds) {
    SCOPED_TRACE(KindName(kind));
    Open(kind, 400, 300);
    if (HasFatalFailure()) return;
    Gl.origin_x = 600;
    Gl.origin_y = 400;
    ComputeDisplayOrigin(0);
    DisplayImage(1);
    DrawBorders();
    RedrawBackground(0, 0, SCRX, SCRY);
    // The window marks a pixel the canvas does not hold: moved along, not redrawn.
    XwPush(Gl.canvas_window);
    XwBox(200, 100, 1, 1, 0x123456);
    XwPop();
    const int64_t mark = XwReadPixel(Gl.canvas_window, 200, 100);
    Move(64, 0);
    EXPECT_EQ(XwReadPixel(Gl.canvas_window, 264, 100), mark);
    // A move as wide as the canvas: everything again.
    Move(-400, 0);
    Check();
    EXPECT_NE(XwReadPixel(Gl.canvas_window, 264, 100), mark);
    // Moves, then part of the window drawn over and exposed: the part shown
    // again from the canvas.
    Move(0, 64);
    Move(-30, 0);
    Move(0, -7);
    XwPush(Gl.canvas_window);
    XwBox(50, 40, 120, 90, 0x00FF00);
    XwPop();
    RedrawBackground(50, 40, 120, 90);
    Check();
    // The top-level window shows the canvas window where it lies.
    if (kind != kTopLevel) {
      EXPECT_EQ(XwReadPixel(viewtest::canvas_parent, 20 + 7, 10 + 250), XwReadPixel(Gl.canvas_window, 7, 250));
      EXPECT_EQ(XwReadPixel(viewtest::canvas_parent, 20 + 399, 10 + 3), XwReadPixel(Gl.canvas_window, 399, 3));
    }
    viewtest::CloseCanvas();
    viewtest::ResetView();
  }
}

// Canvases small enough that a few moves carry their start around the ring
// (and the same on plain canvases, whose words move): after every move, after
// a whole redraw on the moved canvases and after a resize, the canvases are
// those of a whole redraw on new canvases.
TEST_F(ScrollShown, RingsWrapAndHoldThroughRedrawsAndResizes) {
  MakeImage(2400, 1900);
  struct Zoom {
    int m, r;
  } zooms[] = {{1, 1}, {3, 1}, {1, 2}};
  struct Step {
    int dx, dy;
  } steps[] = {{0, -40}, {0, -40}, {0, -40}, {-37, -23}, {-37, -23}, {-37, -23}, {-64, 0},
               {-64, 0}, {-64, 0},   {-64, 0},   {50, 31},    {0, 90},     {120, 0}};
  auto fresh_redraw = [](std::vector<uint32_t>* canvas, std::vector<uint32_t>* index) {
    const int w = SCRX, h = SCRY;
    const bool ring = SH_CanvasRing;
    SH_CanvasRing = false;
    ASSERT_EQ(SH_AllocCanvases(w, h), 0);
    SH_CanvasRing = ring;
    DisplayImage(1);
    DrawBorders();
    const size_t n = static_cast<size_t>(w) * h;
    canvas->assign(::Canvas[0], ::Canvas[0] + n);
    index->assign(BackGround, BackGround + n);
  };
  for (const Kind kind : kKinds) {
    for (bool ring : {true, false}) {
      SH_CanvasRing = ring;
      for (const Zoom z : zooms) {
        SCOPED_TRACE(::testing::Message() << KindName(kind) << " window, " << (ring ? "ring " : "plain ") << z.m
                                          << ":" << z.r);
        int size[2] = {211, 97};
        Open(kind, size[0], size[1]);
        if (HasFatalFailure()) return;
        Gl.magnification = static_cast<uint8_t>(z.m);
        Gl.reduction = static_cast<uint8_t>(z.r);
        ComputeImageExtension();
        Gl.origin_x = 100;
        Gl.origin_y = 100;
        ComputeDisplayOrigin(0);
        for (int round = 0; round < 2; ++round) {
          DisplayImage(1);
          DrawBorders();
          RedrawBackground(0, 0, SCRX, SCRY);
          for (const Step st : steps) {
            const uint32_t* before = ::Canvas[0];
            Move(st.dx, st.dy);
            if (ring) {
              ASSERT_NE(::Canvas[0], before) << "the ring's start moves, not its words";
            }
            Check();
            if (HasFatalFailure()) return;
          }
          // A whole redraw on the moved canvases against one on new canvases.
          DisplayImage(1);
          DrawBorders();
          const size_t n = static_cast<size_t>(SCRX) * SCRY;
          const std::vector<uint32_t> canvas(::Canvas[0], ::Canvas[0] + n), index(BackGround, BackGround + n);
          std::vector<uint32_t> want_canvas, want_index;
          fresh_redraw(&want_canvas, &want_index);
          if (HasFatalFailure()) return;
          ASSERT_EQ(canvas, want_canvas);
          int cx, cy, cw, ch;
          GetImageClipWindow(&cx, &cy, &cw, &ch);
          for (int v = cy / z.m; v < (cy + ch) / z.m && (v + 1) * z.m < SCRY; ++v)
            for (int c = cx / z.m; c < (cx + cw) / z.m && (c + 1) * z.m < SCRX; ++c)
              ASSERT_EQ(index[static_cast<size_t>(v) * SCRX + c], want_index[static_cast<size_t>(v) * SCRX + c])
                  << "index canvas (" << c << ", " << v << ")";
          // A resize after the moves: new canvases and a new window (a virtual
          // window is given its new size), then more moves.
          size[0] = 173;
          size[1] = 131;
          if (kind == kTopLevel) {
            XwDestroy(Gl.canvas_window);
            Gl.canvas_window = nullptr;
            viewtest::OpenCanvas(size[0], size[1]);
          } else {
            XwMove(Gl.canvas_window, 20, 10, size[0], size[1]);
            ASSERT_EQ(SH_AllocCanvases(size[0], size[1]), 0);
            ComputeImageExtension();
          }
          if (HasFatalFailure()) return;
        }
        XwDestroy(Gl.canvas_window);
        Gl.canvas_window = nullptr;
        if (viewtest::canvas_parent) XwDestroy(viewtest::canvas_parent);
        viewtest::canvas_parent = nullptr;
      }
    }
  }
}

}  // namespace

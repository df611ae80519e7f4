// The graphic-context panel on a display: docked at the bottom of the main
// window and floating; the preview read back from the X server pixel by
// pixel, and its controls used with pointer events made through XTest.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "design/drawing/drawing_internal.h"
#include "design/drawing/drawing_toolkit.h"
#include "design/drawing/gcpanel_internal.h"
#include "design/imagestore/imagestore.h"
#include "testsupport/store_fixture.h"
#include "design/shell/prefs.h"
#include "design/shell/shell.h"
#include "design/shell/shellui_toolkit.h"
#include "design/shell/view.h"
#include "testsupport/xdisplay.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

// Xlib last: its macros would rename names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

uint32_t Rgb(uint32_t c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

class PanelDisplay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!std::getenv("DISPLAY")) return;
    unsetenv("XW_BACKEND");
    setenv("GDK_BACKEND", "x11", 1);
    if (MSG_LoadFile(CATALOGUE_DIR "/zk-msgs.eng") != MSG_OK) return;
    XwSession("Main", "Velmora III 9.84", 1);
    ShellUI_UseToolkit();
    ZK_InstallDrawingDialogs();
    PrefsDefaults();
    Cfg.main_x = Cfg.main_y = 0;
    Cfg.main_width = 900;
    Cfg.main_height = 650;
    storetest::NewImage(64, 64, 256);
    Image.image_type = IMG_TYPE_GREYS;
    Image.state = IMG_STATE_SAVED;
    CreateMainFrame();  // opens the panel: the defaults have it open and docked
    opened_at_start_ = Gl.graphic_context_window != nullptr;
    display_ = XOpenDisplay(nullptr);
    testsupport::WaitForWindow(display_, "Velmora III", 200, [] { return int{Gl.main_window->height}; });
  }
  static void TearDownTestSuite() {
    if (display_) XCloseDisplay(display_);
    display_ = nullptr;
    if (W_Root) XwEndSession();
  }
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    ASSERT_NE(display_, nullptr);
    ASSERT_STREQ(XwBackendName(), "gtk");
    Dw.settings = DW_DefaultSettings();
    Dw.settings.shape = DW_PEN_RECTANGLE;
    Dw.settings.size = 20;
    GC_DrawPen(1);
  }
  void TearDown() override { GraphicContext(4); }

  // The floating panel on the screen: its X window and its origin on the root.
  bool Floating(Window* win, int* rx, int* ry) {
    GraphicContext(4);
    Cfg.win_graphic_context.flags = 0;
    Cfg.win_graphic_context.x = 100;
    Cfg.win_graphic_context.y = 120;
    GraphicContext(3);
    for (int i = 0; i < 100; ++i) {
      testsupport::Pump(3);
      *win = testsupport::FindBySize(display_, DefaultRootWindow(display_), GC_WIDTH, GC_HEIGHT);
      if (*win) break;
    }
    if (!*win) return false;
    testsupport::Pump();
    Window child;
    return XTranslateCoordinates(display_, *win, DefaultRootWindow(display_), 0, 0, rx, ry, &child);
  }
  // A press and release of the first button at (x, y) of the panel.
  void Click(int rx, int ry, int x, int y) {
    XTestFakeMotionEvent(display_, -1, rx + x, ry + y, CurrentTime);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XFlush(display_);
    testsupport::Pump();
  }
  // The panel's preview against the rules' image, pixel by pixel, away from
  // the texts drawn over it; the number of pixels that differ.
  int PreviewDiffers(Window win) {
    XImage* img = XGetImage(display_, win, GC_PREVIEW_X, GC_PREVIEW_Y, GC_PREVIEW, GC_PREVIEW, AllPlanes, ZPixmap);
    if (!img) return -1;
    int bad = 0;
    for (int y = 0; y < GC_PREVIEW; ++y)
      for (int x = 0; x < GC_PREVIEW; ++x) {
        if ((y < 14 && x < 40) || (y > 66 && x < 40)) continue;
        const uint32_t got = static_cast<uint32_t>(XGetPixel(img, x, y)) & 0xFFFFFF;
        if (got != Rgb(GC_Preview[y * GC_PREVIEW + x])) ++bad;
      }
    XDestroyImage(img);
    return bad;
  }
  static inline Display* display_ = nullptr;
  static inline bool opened_at_start_ = false;
};

// Docked, the panel takes the bottom band of the main window; closing gives
// the band back.
TEST_F(PanelDisplay, DockedAtTheBottomOfTheMainWindow) {
  EXPECT_TRUE(opened_at_start_);
  GraphicContext(4);
  Cfg.win_graphic_context.flags = PREFS_WIN_DOCKED;
  const int view_height = Gl.view_height;
  GraphicContext(7);
  testsupport::Pump();
  XwWindow* w = Gl.graphic_context_window;
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->width, GC_WIDTH);
  EXPECT_EQ(w->height, GC_HEIGHT);
  EXPECT_EQ(w->x, 0);
  EXPECT_EQ(Gl.view_height, view_height - GC_HEIGHT);
  GraphicContext(7);
  EXPECT_EQ(Gl.graphic_context_window, nullptr);
  EXPECT_EQ(Gl.view_height, view_height);
  EXPECT_EQ(Cfg.win_graphic_context.open, 0);
}

// The floating panel shows the pen; the size bar and the reset icon answer
// real pointer clicks, and option-dragging in the preview turns the pen.
TEST_F(PanelDisplay, FloatingPanelShowsThePenAndAnswersThePointer) {
  Window win = 0;
  int rx = 0, ry = 0;
  ASSERT_TRUE(Floating(&win, &rx, &ry)) << "the panel is not on the screen";
  GraphicContext(5);
  testsupport::Pump();
  EXPECT_EQ(PreviewDiffers(win), 0);
  // The 20-pixel square: black at the centre, white around it.
  EXPECT_EQ(GC_Preview[39 * GC_PREVIEW + 39], 0u);
  EXPECT_EQ(GC_Preview[39 * GC_PREVIEW + 60], 0xFFFFFFu);

  // A click at the right end of the size bar makes the pen larger.
  Click(rx, ry, GC_PREVIEW_X + 76, 95);
  EXPECT_GT(Dw.settings.size, 20);
  testsupport::Pump();
  EXPECT_EQ(PreviewDiffers(win), 0);

  // Option-drag from right of the centre to below it: a quarter turn. The
  // whole drag is sent at once: the rotation waits for its events inside the
  // panel's procedure until the release.
  Dw.settings.size = 30;
  Dw.settings.angle = 0.0;
  GC_DrawPen(1);
  const KeyCode alt = XKeysymToKeycode(display_, XK_Alt_L);
  XTestFakeMotionEvent(display_, -1, rx + 83, ry + 47, CurrentTime);
  XTestFakeKeyEvent(display_, alt, True, CurrentTime);
  XTestFakeButtonEvent(display_, 1, True, CurrentTime);
  for (int i = 1; i <= 10; ++i) {
    const double a = M_PI / 2 * (1 - i / 10.0);
    XTestFakeMotionEvent(display_, -1, rx + 63 + static_cast<int>(std::lround(20 * std::sin(a))),
                         ry + 47 + static_cast<int>(std::lround(20 * std::cos(a))), CurrentTime);
  }
  XTestFakeButtonEvent(display_, 1, False, CurrentTime);
  XTestFakeKeyEvent(display_, alt, False, CurrentTime);
  XFlush(display_);
  testsupport::Pump();
  EXPECT_NEAR(Dw.settings.angle, -M_PI / 2, 1e-9);
  EXPECT_EQ(PreviewDiffers(win), 0);

  // The reset icon straightens it again.
  Click(rx, ry, 14, 94);
  EXPECT_EQ(Dw.settings.angle, 0.0);
}

}  // namespace

// The menu bar on a display (GTK on Xvfb): its titles follow the image type
// and the mode, checked by the toolkit's menu records (the bar table's
// flags and built menus) and by the pixels of the strip read back through X.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "design/imagestore/imagestore.h"
#include "design/shell/menus.h"
#include "design/shell/shell.h"
#include "design/shell/shellui_toolkit.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"

// Xlib after every other header: its macros would rename names in them.
#include "testsupport/xdisplay.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {



// The rightmost column of dark (text) pixels in the strip of the menu bar.
int RightmostText(Display* d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return -1;
  XImage* img = XGetImage(d, w, 0, 0, static_cast<unsigned>(a.width), 22, AllPlanes, ZPixmap);
  if (!img) return -1;
  int right = -1;
  for (int y = 2; y < 20; ++y)
    for (int x = 0; x < a.width; ++x)
      if ((XGetPixel(img, x, y) & 0xFFFFFF) < 0x505050 && x > right) right = x;
  XDestroyImage(img);
  return right;
}

int Shown(int title) {
  // In the bar: not hidden, and the toolkit built its menu for the bar.
  return (MainMenu[title].flags & XM_HIDDEN) == 0 && MainMenu[title].menu != nullptr;
}

TEST(MenuBarDisplay, TitlesFollowImageTypeAndMode) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  unsetenv("XW_BACKEND");
  setenv("GDK_BACKEND", "x11", 1);
  XwSession("Main", "Velmora III 9.84", 1);
  ASSERT_STREQ(XwBackendName(), "gtk");
  ShellUI_UseToolkit();
  SCREEN_WIDTH = XW_SCREENX;
  SCREEN_HEIGHT = XW_SCREENY;
  // No catalogue beside the test program: every text slot gets a short text
  // of its own, so that the titles have something to draw.
  for (int i = 0; i < MSG_COUNT; ++i)
    if (!MSX[i][0]) std::snprintf(MSX[i], sizeof MSX[i], "M%d", i);
  PrefsDefaults();
  Cfg.main_x = 0;
  Cfg.main_y = 0;
  CreateMainFrame();
  ASSERT_NE(Gl.main_window, nullptr);
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  Window w = 0;
  for (int i = 0; i < 100 && !w; ++i) {
    testsupport::Settle(40);
    w = testsupport::FindByName(d, DefaultRootWindow(d), "Velmora III", 200);
  }
  ASSERT_NE(w, 0u);

  struct Case {
    int state, type, dw;
    int gray, color, full, layer, file_dw, waves;
  } cases[] = {
      {0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 0, 1, 0, 0, 0, 0, 0}, {1, 3, 0, 0, 1, 0, 0, 0, 0},
      {1, 4, 0, 0, 0, 1, 0, 0, 0}, {1, 6, 0, 0, 0, 0, 1, 0, 0}, {1, 3, 1, 0, 0, 0, 0, 1, 1},
  };
  int right_without_image = -1, right_with_image = -1;
  for (const Case& c : cases) {
    Image.state = static_cast<uint8_t>(c.state);
    Image.image_type = static_cast<uint8_t>(c.type);
    Gl.dodazuvezoz_mode = static_cast<uint8_t>(c.dw);
    MainMenuInit(nullptr);
    testsupport::Settle(40);
    const std::string at = "state " + std::to_string(c.state) + " type " + std::to_string(c.type) +
                           " dw " + std::to_string(c.dw);
    EXPECT_EQ(Shown(MNU_GRAY), c.gray) << at;
    EXPECT_EQ(Shown(MNU_COLOR), c.color) << at;
    EXPECT_EQ(Shown(MNU_FULLCOLOR), c.full) << at;
    EXPECT_EQ(Shown(MNU_LAYER), c.layer) << at;
    EXPECT_EQ(Shown(MNU_FILE_DW), c.file_dw) << at;
    EXPECT_EQ(Shown(MNU_WAVEFORMS), c.waves) << at;
    EXPECT_EQ(Shown(MNU_FILE), !c.dw) << at;
    EXPECT_EQ(Shown(MNU_EDIT), c.state != 0 && !c.dw) << at;
    const int right = RightmostText(d, w);
    if (c.state == 0 && !c.dw) right_without_image = right;
    if (c.state == 1 && c.type == 3 && !c.dw) right_with_image = right;
  }
  EXPECT_GT(right_without_image, 0) << "titles are drawn";
  EXPECT_GT(right_with_image, right_without_image + 40)
      << "the image's menus add titles to the bar on the screen";
  Image.state = 0;
  Image.image_type = 0;
  Gl.dodazuvezoz_mode = 0;
  XCloseDisplay(d);
  XwEndSession();
}

}  // namespace

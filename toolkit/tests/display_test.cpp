// Smoke test on a real X display (run under Xvfb): a main window with a docked
// panel and a virtual sub-window draws shapes, text and an image buffer,
// receives a synthetic click, a key and a timer tick, and its pixels are read
// back from a screenshot of the screen.
#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "toolkit/xw_internal.h"

namespace {

constexpr int kLeft = 1000, kTop = 800;
XwImage* Picture = nullptr;
int Clicks = 0, Keys = 0, Ticks = 0, ClickX = -1, ClickY = -1, Exposed = 0;
XwWindow* ClickWindow = nullptr;

bool AllSeen() { return Clicks > 0 && Keys > 0 && Ticks > 0; }

int MainCallback(int type) {
  switch (type) {
    case XE_EXPOSE:
      Exposed |= 1;
      XwPush(Inp.window);
      XwBox(0, 0, 300, 200, 0xFFFFFF);
      XwBox(10, 10, 40, 30, 0x0000FF);  // red
      XwSetColor(0x00FF00);
      XwFillEllipse(10, 100, 60, 40);
      XwDrawText(nullptr, XT_LEFT, 10, 60, 130, 20, "Velmora", 0x000000, XC_NONE);
      XwPop();
      return 0;
    case XE_TIMER:
      if (Inp.detail == 42) Ticks++;
      if (Inp.detail == 99) return -1;  // took too long
      break;
    case 'k':
      Keys++;
      break;
    default:
      break;
  }
  return AllSeen() ? 1 : 0;
}

int SubCallback(int type) {
  if (type == XE_EXPOSE) {
    Exposed |= 2;
    XwPush(Inp.window);
    XwPutImage(0, 0, 0, 0, 100, 100, Picture);
    XwPop();
    return 0;
  }
  if (type == XE_PRESS1) {
    Clicks++;
    ClickWindow = Inp.window;
    ClickX = Inp.x;
    ClickY = Inp.y;
  }
  if (type == 'k') Keys++;
  return AllSeen() ? 1 : 0;
}

int PanelCallback(int type) {
  if (type == XE_EXPOSE) {
    Exposed |= 4;
    XwPush(Inp.window);
    XwBox(0, 0, 80, 200, 0xFF0000);  // blue
    XwPop();
  }
  return 0;
}

uint32_t ScreenPixel(GdkPixbuf* shot, int x, int y) {
  const guchar* p = gdk_pixbuf_get_pixels(shot) + y * gdk_pixbuf_get_rowstride(shot) +
                    x * gdk_pixbuf_get_n_channels(shot);
  return p[0] | (p[1] << 8) | (p[2] << 16);  // as a colour word 0x00BBGGRR
}

// Runs the toolkit's loop until cond holds or the time is up.
template <typename F>
void PumpUntil(F cond, int ms) {
  int64_t end = XwNowUs() + int64_t{ms} * 1000;
  while (!cond() && XwNowUs() < end) {
    XwGetEvent(nullptr, 1);
    g_usleep(5000);
  }
}

TEST(DisplaySmoke, WindowsDrawReceiveInputAndShowOnScreen) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  unsetenv("XW_BACKEND");
  // Synthetic events sent through the X server arrive as core events, which
  // GDK reads only without its XInput 2 device manager.
  setenv("GDK_CORE_DEVICE_EVENTS", "1", 1);
  Clicks = Keys = Ticks = Exposed = 0;  // a repeated run starts afresh
  ClickX = ClickY = -1;
  ClickWindow = nullptr;
  XwSession("Smoke", "Velmora Smoke", 0);
  ASSERT_STREQ(XwBackendName(), "gtk");
  Picture = XwAllocImage(100, 100);
  ASSERT_NE(Picture, nullptr);
  for (int y = 0; y < 100; y++)
    for (int x = 0; x < 100; x++) Picture[y * 100 + x] = y < 50 ? 0xFF00FF : 0x00FFFF;

  // Placed away from the top-left corner, where other programs' display tests
  // sharing the virtual screen put their windows.
  XwWindow* main = XwCreate(-215, kLeft, kTop, 300, 200, MainCallback);
  XwWindow* sub = XwCreate(main, 150, 20, 100, 100, SubCallback);
  XwWindow* panel = XwCreateDocked(main, kLeft + 310, kTop, 80, 200, PanelCallback);
  ASSERT_NE(panel, nullptr);
  XwShow(sub, 1);
  XwShow(main, 1);
  XwShow(panel, 1);
  PumpUntil([] { return Exposed == 7; }, 5000);
  ASSERT_EQ(Exposed, 7);
  XwSync();

  // synthetic input through the X server
  GdkWindow* gw = gtk_widget_get_window(static_cast<GtkWidget*>(main->platform->native));
  ASSERT_NE(gw, nullptr);
  XwTimer(main, 42, 50);
  XwTimer(main, 99, 8000);
  gdk_test_simulate_button(gw, 150 + 30, 20 + 40, 1, static_cast<GdkModifierType>(0),
                           GDK_BUTTON_PRESS);
  gdk_test_simulate_button(gw, 150 + 30, 20 + 40, 1, GDK_BUTTON1_MASK, GDK_BUTTON_RELEASE);
  gdk_test_simulate_key(gw, 150 + 30, 20 + 40, GDK_KEY_k, static_cast<GdkModifierType>(0),
                        GDK_KEY_PRESS);
  int result = 0;
  while (!AllSeen() && result != -1) result = XwWaitEvent(0);
  EXPECT_EQ(Clicks, 1);
  EXPECT_EQ(ClickWindow, sub);
  EXPECT_EQ(ClickX, 30);
  EXPECT_EQ(ClickY, 40);
  EXPECT_GE(Keys, 1);
  EXPECT_GE(Ticks, 1);
  XwTimer(main, 0, 0);

  // screenshot of the screen where the windows are
  XwSync();
  g_usleep(100000);
  XwSync();
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, kLeft + 500, kTop + 300);
  ASSERT_NE(shot, nullptr);
  if (const char* keep = getenv("XW_SHOT")) gdk_pixbuf_save(shot, keep, "png", nullptr, nullptr);
  int mx = main->x, my = main->y;
  EXPECT_EQ(ScreenPixel(shot, mx + 20, my + 20), 0x0000FFu);          // red box
  EXPECT_EQ(ScreenPixel(shot, mx + 40, my + 120), 0x00FF00u);         // ellipse
  EXPECT_EQ(ScreenPixel(shot, mx + 150 + 5, my + 20 + 5), 0xFF00FFu); // image, top half
  EXPECT_EQ(ScreenPixel(shot, mx + 150 + 95, my + 20 + 95), 0x00FFFFu);
  EXPECT_EQ(ScreenPixel(shot, panel->x + 40, panel->y + 100), 0xFF0000u);  // docked panel
  int dark = 0;  // the text left ink in its box
  for (int y = my + 60; y < my + 80; y++)
    for (int x = mx + 10; x < mx + 140; x++) dark += ScreenPixel(shot, x, y) != 0xFFFFFFu;
  EXPECT_GT(dark, 20);
  g_object_unref(shot);

  // the docked panel follows the main window
  int px = panel->x;
  XwMove(main, kLeft + 20, kTop, 300, 200);
  PumpUntil([&] { return panel->x == px + 20; }, 3000);
  EXPECT_EQ(panel->x, px + 20);

  XwFreeImage(Picture);
  XwEndSession();
}

}  // namespace

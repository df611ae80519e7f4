// Pop-up lists on a real X display, used through XTest (a thread of its own
// with a connection of its own, as a user's hand) as in a dialog that has a
// printer pop-up above a profile pop-up: the printer's list, dropped over the
// profile pop-up, takes a click and opens nothing beneath; then, with the
// keyboard, Down on the focused printer pop-up chooses the next printer and
// Return opens the printer's own list, not the profile's below it. Every wait
// is bounded.
#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#include "testsupport/watchdog.h"
#include "toolkit/xw_internal.h"
#include "toolkit/xwctl_internal.h"

// Xlib last: its macros would rename names in the headers above.
#include "testsupport/xtest.h"

namespace {

const char* const kPrinters[] = {"Plotter", "Network", "Proofs", nullptr};
const char* const kProfiles[] = {"Plain", "Fine", "Draft", nullptr};
constexpr int kPrinter = 401, kProfile = 402;

std::vector<std::pair<int, int>> Reports;  // item, detail

int Record(int type) {
  if (type == XE_CONTROL) Reports.push_back({Inp.item, static_cast<int>(Inp.detail)});
  return 0;
}

template <typename F>
void PumpUntil(F cond, int ms) {
  const int64_t end = XwNowUs() + int64_t{ms} * 1000;
  while (!cond() && XwNowUs() < end) {
    while (XwGetEvent(nullptr, 1) != 0) {
    }
    while (gtk_events_pending()) gtk_main_iteration();
    g_usleep(5000);
  }
}

// The top edges of the lists on the screen (pop-ups larger than GTK's hidden
// helpers), at root coordinates.
std::vector<int> ListTops(Display* d) {
  std::vector<int> tops;
  for (const Window w : xtest::Popups(d)) {
    XWindowAttributes a;
    int x = 0, y = 0;
    Window child;
    if (XGetWindowAttributes(d, w, &a) && a.width > 40 && a.height > 20 &&
        XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child))
      tops.push_back(y);
  }
  return tops;
}

// Closes whatever list is open: Escape, then a click away from it (a list
// left open would keep the program's loop waiting).
void CloseLists(Display* d) {
  for (int i = 0; i < 3 && !ListTops(d).empty(); ++i) {
    xtest::Key(d, XK_Escape);
    xtest::Pause(300);
  }
  if (!ListTops(d).empty()) xtest::Click(d, 2, 2);
}

bool Reported(int item, int detail) {
  for (const auto& r : Reports)
    if (r.first == item && r.second == detail) return true;
  return false;
}

TEST(XwCtlXTest, APrinterChoiceByPointerOrKeyOpensNoListBelow) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  unsetenv("XW_BACKEND");
  // GDK reads its device set-up once per process: the same as the other
  // display tests of the toolkit, whichever runs first.
  setenv("GDK_CORE_DEVICE_EVENTS", "1", 1);
  Reports.clear();
  const testsupport::Watchdog watchdog(120, "the pop-up lists and their loops");
  XwSession("Popups", "Velmora Popups", 0);
  ASSERT_STREQ(XwBackendName(), "gtk");
  Display* x = XOpenDisplay(nullptr);
  ASSERT_NE(x, nullptr);
  if (!xtest::Available(x)) {
    XCloseDisplay(x);
    XwEndSession();
    GTEST_SKIP() << "no XTest";
  }

  // The two pop-ups as the print dialog places them.
  XwWindow* dialog = XwCreate(-221, 60, 60, 330, 120, Record);
  XwComboBox(dialog, kPrinters, kPrinter, 100, 5, 210, 24, 0x30000, 0);
  XwComboBox(dialog, kProfiles, kProfile, 100, 32, 210, 24, 0x30000, 0);
  XwShow(dialog, 1);
  GdkWindow* gdk = gtk_widget_get_window(static_cast<GtkWidget*>(dialog->platform->native));
  PumpUntil([&] { return gdk_window_is_viewable(gdk); }, 5000);
  PumpUntil([] { return false; }, 300);
  const XwCtlInfo printer = XwControlInfo(XwFind(dialog, kPrinter));
  const XwCtlInfo profile = XwControlInfo(XwFind(dialog, kProfile));
  int ox = 0, oy = 0;
  gdk_window_get_origin(gdk, &ox, &oy);
  const int px = ox + printer.x + printer.width / 2, py = oy + printer.y + printer.height / 2;

  // The hand. Pointer: the printer pop-up, then the second entry of its
  // list, which lies over the profile pop-up. Keys: Down on the printer
  // pop-up (focused by the click), then Return.
  std::atomic<bool> done{false}, chosen{false}, over_profile{false}, listed_again{false};
  std::atomic<int> lists_after_click{-1}, lists_after_down{-1}, list_top{-1};
  xtest::Driver hand;
  hand.Start([&](Display* d) {
    xtest::Pause(300);
    xtest::Click(d, px, py);
    for (int k = 0; k < 250 && !chosen; ++k) {
      xtest::Pause(20);
      for (const Window w : xtest::Popups(d)) {
        XWindowAttributes a;
        int rx = 0, ry = 0;
        Window child;
        if (!XGetWindowAttributes(d, w, &a) || a.height < 30 ||
            !XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &rx, &ry, &child))
          continue;
        const int y = ry + a.height * 3 / 6;
        over_profile = y >= oy + profile.y && y < oy + profile.y + profile.height;
        xtest::Pause(300);  // drawn and grabbing
        xtest::Click(d, rx + a.width / 2, y);
        chosen = true;
        break;
      }
    }
    xtest::Pause(1500);
    lists_after_click = static_cast<int>(ListTops(d).size());
    CloseLists(d);
    xtest::Key(d, XK_Down);
    xtest::Pause(1000);
    lists_after_down = static_cast<int>(ListTops(d).size());
    xtest::Key(d, XK_Return);
    for (int k = 0; k < 100 && !listed_again; ++k) {
      xtest::Pause(50);
      const std::vector<int> tops = ListTops(d);
      if (!tops.empty()) list_top = tops[0], listed_again = true;
    }
    xtest::Pause(300);
    CloseLists(d);
    done = true;
  });
  PumpUntil([&] { return done.load(); }, 30000);
  hand.Join();
  PumpUntil([] { return false; }, 200);

  ASSERT_TRUE(chosen) << "the printer list did not pop up";
  EXPECT_TRUE(over_profile) << "the entry clicked does not lie over the profile pop-up";
  EXPECT_TRUE(Reported(kPrinter, 1)) << "the click chose the second printer";
  EXPECT_EQ(lists_after_click, 0) << "a list is open after the click";
  EXPECT_TRUE(Reported(kPrinter, 2)) << "Down on the printer pop-up chose the next printer";
  EXPECT_EQ(XwGetValue(XwFind(dialog, kPrinter)), 2);
  EXPECT_EQ(lists_after_down, 0);
  ASSERT_TRUE(listed_again) << "Return opened no list";
  EXPECT_LT(list_top, oy + profile.y) << "Return opened the profile list below, not the printer's";
  for (const auto& r : Reports) EXPECT_NE(r.first, kProfile) << "the profile pop-up reported " << r.second;
  EXPECT_EQ(XwGetValue(XwFind(dialog, kProfile)), 0);
  XwDestroy(dialog);
  XCloseDisplay(x);
  XwEndSession();
}

}  // namespace

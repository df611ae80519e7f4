// The end of a session: nothing the session made is left behind (windows,
// queued events, timers, grabs, cursors, cursor bitmaps, icon caches, font
// records, dashes), and a session started after it starts as the first one.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <cstring>

#include "testsupport/testsupport.h"
#include "toolkit/xw_internal.h"

namespace {

// What a session leaves in the toolkit's globals right after it starts.
struct Snapshot {
  const char* backend;
  int screen_x, screen_y;
  void* cursors[XW_CURSORS];
  uint8_t arrow[sizeof(XwCursorBitmap)];
  int64_t now_us;
  int queue;
  int dash_count;
  float dash_col1[4], dash_col2[4];
  int font_size;
  char font_name[82];
};

Snapshot Take() {
  Snapshot s{};
  s.backend = XwBackendName();
  s.screen_x = XW_SCREENX;
  s.screen_y = XW_SCREENY;
  memcpy(s.cursors, XWcursors, sizeof s.cursors);
  memcpy(s.arrow, &ArrowCursor, sizeof s.arrow);
  s.now_us = XwNowUs();
  s.queue = XwQueueLength();
  s.dash_count = DashCount;
  memcpy(s.dash_col1, DashCol1, sizeof s.dash_col1);
  memcpy(s.dash_col2, DashCol2, sizeof s.dash_col2);
  s.font_size = XWF_NORMAL ? XWF_NORMAL->size : 0;
  memcpy(s.font_name, XWF_NORMAL ? XWF_NORMAL->name : "", XWF_NORMAL ? sizeof s.font_name : 1);
  return s;
}

bool AllZero(const void* p, size_t n) {
  auto* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; i++)
    if (b[i]) return false;
  return true;
}

int CountTicks(int) { return 0; }

// Everything a busy session touches: windows of each kind, timers, a grab,
// queued input, cursors, an icon, a loaded font, dashes and a colour.
void BusySession() {
  setenv("XW_BACKEND", "headless", 1);
  XwSession("Busy", "Busy", 0);
  XwWindow* main = XwCreate(-215, 10, 10, 200, 100, CountTicks);
  XwWindow* sub = XwCreate(main, 5, 5, 50, 50, nullptr);
  XwCreateDocked(main, 220, 10, 50, 100, nullptr);
  XwCreate(-221, 50, 50, 100, 80, nullptr);
  XwShow(main, 1);
  XwShow(sub, 1);
  XwTimer(main, 7, 100);
  XwTimer(sub, 8, 50);
  XwGrabPointer(sub, 7);
  XwSetCursor(sub, 9);
  XwTestPointer(main, 20, 20, 1);
  XwTestKey(main, 'a', 1);
  XwSendEvent(main, XE_CONTROL, 3, 0, 0);
  XwTestAdvance(500);
  static const uint8_t rows[2] = {0x01, 0x02};
  static XwIcon icon = {2, 2, nullptr, rows};
  XwSet(main);
  XwDrawIcon(&icon, 1, 1, 0, 0, 0, 0xFFFFFF);
  XwDrawIcon(&IC_CHECK, 1, 1, 0, 0, 0, XC_NONE);
  XwLoadFont("-*-courier-bold-r-normal--14-*");
  XwSetDashes("\x04\x02", 1, 0x0000FF, 0x00FF00);
  XwSetColor(0x123456);
  XwPush(sub);
  XwPush(main);
  XwBoxList(3, 0, 0, 0, 0);
  XwBoxList(1, 0, 0, 10, 10);
  XwEndSession();
}

TEST(Session, EndLeavesNothingBehind) {
  BusySession();
  EXPECT_EQ(W_Root, nullptr);
  EXPECT_EQ(W_Start, nullptr);
  EXPECT_EQ(W_End, nullptr);
  EXPECT_EQ(XW, nullptr);
  EXPECT_EQ(XStackCount, 0);
  EXPECT_STREQ(XwBackendName(), "none");
  EXPECT_EQ(XwQueueLength(), 0);
  for (const XwTimerSlot& slot : Timers) EXPECT_EQ(slot.id, 0);
  EXPECT_EQ(GrabWindow, nullptr);
  EXPECT_EQ(ActiveGrab, 0);
  EXPECT_EQ(GrabCursor, nullptr);
  EXPECT_TRUE(AllZero(KeyState, sizeof KeyState));
  EXPECT_TRUE(AllZero(&Inp, sizeof Inp));
  for (void* cursor : XWcursors) EXPECT_EQ(cursor, nullptr);
  EXPECT_TRUE(AllZero(&ArrowCursor, sizeof ArrowCursor));
  EXPECT_TRUE(AllZero(&SizeSE, sizeof SizeSE));
  EXPECT_EQ(IC_CHECK.cache, nullptr);
  EXPECT_EQ(XWF_NORMAL, nullptr);
  EXPECT_EQ(FT_ALERT, nullptr);
  EXPECT_EQ(DashCount, 0);
  EXPECT_EQ(SessionName[0], 0);
}

TEST(Session, NextSessionStartsAsTheFirst) {
  setenv("XW_BACKEND", "headless", 1);
  XwSession("Fresh", "Fresh", 0);
  Snapshot first = Take();
  XwEndSession();

  BusySession();

  XwSession("Fresh", "Fresh", 0);
  Snapshot again = Take();
  EXPECT_STREQ(again.backend, first.backend);
  EXPECT_EQ(again.screen_x, first.screen_x);
  EXPECT_EQ(again.now_us, first.now_us);  // the headless clock starts over
  EXPECT_EQ(again.queue, 0);
  EXPECT_EQ(again.dash_count, 0);
  EXPECT_EQ(memcmp(again.dash_col1, first.dash_col1, sizeof first.dash_col1), 0);
  EXPECT_EQ(memcmp(again.dash_col2, first.dash_col2, sizeof first.dash_col2), 0);
  EXPECT_EQ(memcmp(again.arrow, first.arrow, sizeof first.arrow), 0);
  EXPECT_EQ(again.font_size, first.font_size);
  EXPECT_STREQ(again.font_name, first.font_name);
  for (int i = 0; i < XW_CURSORS; i++) EXPECT_EQ(again.cursors[i] == nullptr, first.cursors[i] == nullptr) << i;

  // A timer of the new session ticks on its own schedule: nothing of the
  // old session's timers or queued input reaches the new window.
  XwWindow* main = XwCreate(-215, 10, 10, 200, 100, CountTicks);
  XwTimer(main, 1, 30);
  XwTestAdvance(100);
  EXPECT_EQ(XwWaitEvent(-1), XE_TIMER);
  EXPECT_EQ(Inp.window, main);
  EXPECT_EQ(Inp.detail, 1);
  XwTimer(main, 0, 0);
  EXPECT_EQ(XwQueueLength(), 0);
  EXPECT_EQ(XwGetKeyState('a'), 0);
  EXPECT_EQ(XwPointerIsGrabbed(), nullptr);
  EXPECT_EQ(main->cursor, XWcursors[0]);

  // Icons drawn in the old session draw again from fresh caches.
  XwSet(main);
  XwBox(0, 0, 40, 40, 0xFFFFFF);
  XwDrawIcon(&IC_CHECK, 0, 0, 0, 0, 0x000000, 0x0000FF);
  EXPECT_NE(IC_CHECK.cache, nullptr);
  EXPECT_EQ(XwReadPixel(main, 0, 0), 0x0000FF);  // a clear bit in the background colour
  XwEndSession();
}

TEST(Session, EndingTwiceOrWithoutASessionDoesNothing) {
  XwEndSession();
  setenv("XW_BACKEND", "headless", 1);
  XwSession("Twice", "Twice", 0);
  XwCreate(-215, 0, 0, 50, 50, nullptr);
  XwEndSession();
  XwEndSession();
  EXPECT_EQ(W_Root, nullptr);
  EXPECT_EQ(XwCreate(-215, 0, 0, 50, 50, nullptr), nullptr);  // no session: no window
}

// GSettings goes to memory only where no session bus can be reached and the
// user chose no backend.
TEST(Session, SettingsInMemoryOnlyWithoutASessionBus) {
  const std::string folder = testsupport::NewFolder("runtime");
  const std::string with_bus = folder + "/with";
  const std::string without_bus = folder + "/without";
  std::filesystem::create_directories(with_bus);
  std::filesystem::create_directories(without_bus);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = with_bus + "/bus";
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  testsupport::WriteFile(without_bus + "/bus", "not a socket");
  struct Case {
    const char* backend;  // GSETTINGS_BACKEND before, null: unset
    const char* address;  // DBUS_SESSION_BUS_ADDRESS
    const std::string* runtime;
    const char* expected;  // GSETTINGS_BACKEND after, null: unset
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, "memory"},
      {nullptr, "", &without_bus, "memory"},
      {nullptr, "unix:path=/run/user/1000/bus", nullptr, nullptr},
      {nullptr, nullptr, &with_bus, nullptr},
      {"dconf", nullptr, nullptr, "dconf"},
  };
  const char* names[] = {"GSETTINGS_BACKEND", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"};
  std::string saved[3];
  bool had[3];
  for (int i = 0; i < 3; ++i) {
    const char* v = std::getenv(names[i]);
    had[i] = v != nullptr;
    saved[i] = v ? v : "";
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.backend ? c.backend : "-") + " " + (c.address ? c.address : "-") + " " +
                 (c.runtime ? *c.runtime : "-"));
    const char* values[] = {c.backend, c.address, c.runtime ? c.runtime->c_str() : nullptr};
    for (int i = 0; i < 3; ++i) {
      if (values[i]) setenv(names[i], values[i], 1);
      else unsetenv(names[i]);
    }
    XwSettingsWithoutBus();
    const char* after = std::getenv("GSETTINGS_BACKEND");
    if (c.expected) EXPECT_STREQ(after, c.expected);
    else EXPECT_EQ(after, nullptr);
  }
  for (int i = 0; i < 3; ++i) {
    if (had[i]) setenv(names[i], saved[i].c_str(), 1);
    else unsetenv(names[i]);
  }
  close(fd);
}

}  // namespace

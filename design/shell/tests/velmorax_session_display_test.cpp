// A designer's session with VelmoraX on a display, driven through XTest: the
// program opens a design named on its command line, every tool of the toolbar
// can be chosen without the program spinning, a pen stroke enables Undo,
// Undo enables Redo, File > Quit ends it, the window comes back where it was,
// and no undo step file stays behind.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "design/files/files.h"
#include "design/files/files_services.h"
#include "testsupport/store_fixture.h"
#include "design/shell/shell.h"
#include "platform/platform.h"
#include "testsupport/testsupport.h"

// Xlib last: its macros would rename names in the headers above.
#include "testsupport/program_session.h"

namespace {

constexpr int kX = 100, kY = 80, kWidth = 1000, kHeight = 700;

void Pause(int ms) { testsupport::SessionPause(ms); }

// Processor time (user and system, clock ticks) the process has used.
long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string f;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::atol(f.c_str());
    if (i == 15) stime = std::atol(f.c_str());
  }
  return utime + stime;
}

// The undo and redo step files in the suite's temporary folder.
int StepFiles() {
  int n = 0;
  if (DIR* d = opendir(OS_GetPathName(OS_PATH_TEMP))) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.ends_with(".undo") || name.ends_with(".redo")) ++n;
    }
    closedir(d);
  }
  return n;
}

using Rect = testsupport::ScreenRect;

class Session : public testsupport::ProgramSession {
 protected:
  Session() : ProgramSession(kHeight) {}

  // A message box of the program (100 pixels high), or 0.
  Window MessageBox(int tries = 40) {
    for (int i = 0; i < tries; ++i) {
      Window root, parent, *children = nullptr;
      unsigned n = 0;
      Window found = 0;
      if (XQueryTree(d_, DefaultRootWindow(d_), &root, &parent, &children, &n)) {
        for (unsigned k = 0; k < n && !found; ++k) {
          XWindowAttributes a;
          if (children[k] != main_ && XGetWindowAttributes(d_, children[k], &a) && a.map_state == IsViewable &&
              a.height == 100 && a.width >= 410 && !a.override_redirect)
            found = children[k];
        }
        if (children) XFree(children);
      }
      if (found) return found;
      Pause(50);
    }
    return 0;
  }
  // Presses button k of the n buttons of a message box.
  void PressBoxButton(Window box, int k, int n) {
    const Rect r = Geometry(box);
    Click(r.x + r.width - 105 * (n - k) + 50, r.y + 82);
  }

  void ClickTool(int code, const Rect& content) {
    int x = 0, y = 0;
    ASSERT_TRUE(ToolbarButton(code, content, &x, &y)) << code;
    Click(x, y);
  }

  std::vector<unsigned long> ButtonPixels(int code, const Rect& content) {
    int x = 0, y = 0;
    if (!ToolbarButton(code, content, &x, &y)) return {};
    return Pixels({x - 10, y - 10, 20, 20});
  }
  // Lets the program draw what changed: waits until a screen rectangle has
  // stopped changing.
  void Quiet(const Rect& r) {
    std::vector<unsigned long> before;
    for (int i = 0; i < 30; ++i) {
      Pause(100);
      std::vector<unsigned long> now = Pixels(r);
      if (now == before) return;
      before = std::move(now);
    }
  }

  // A menu open on the screen (an override-redirect window), waited for in
  // steps of 50 ms.
  bool MenuOpen(int tries) { return testsupport::WaitFor([&] { return Popup(50, 50).width > 0; }, tries * 50); }

  // File > Quit: the File title, then the last item of its menu once the
  // menu is on the screen (a busy machine may take a while).
  void QuitFromFileMenu(const Rect& window) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      Click(window.x + 20, window.y + (window.height - kHeight) / 2);
      if (!MenuOpen(60)) continue;
      Key(XK_Up);
      Key(XK_Return);
      return;
    }
    ADD_FAILURE() << "the File menu does not open";
  }
};

TEST_F(Session, ToolsUndoQuitAndTheWindowComesBack) {
#if defined(__SANITIZE_ADDRESS__)
  // The program's processor time and its answers within fractions of a
  // second are measured: the sanitizer build runs several times slower.
  GTEST_SKIP() << "timed against the program's own speed; run in the normal build";
#endif
  // The designer's last window, and a design of many colours in runs.
  PlaceMainWindow(kX, kY, kWidth);
  SavePreferences();
  const std::string folder = testsupport::NewFolder("session");
  storetest::NewImage(1800, 1400, 200);
  std::mt19937 rng(3);
  for (int y = 0; y < Image.height; ++y) {
    std::vector<uint32_t> row = storetest::RandomRuns(rng, Image.width, 30);
    ISL_store(y, -1, row.data());
  }
  for (uint32_t c = 0; c < 200; ++c) Image.colors[c] = {0, uint8_t(c), uint8_t(255 - c), uint8_t(c * 3)};
  ASSERT_EQ(SaveImage((folder + "/design.xpf").c_str(), SAVE_PLAIN), 0);

  // Named as a user types it in the design's folder.
  Start(folder, "design.xpf");
  const Rect window = MainWindow();
  ASSERT_GT(window.width, 0) << "the main window appears";
  const Rect content = Content(window);
  EXPECT_EQ(window.x, kX);
  EXPECT_EQ(content.y, kY) << "the content is where the preferences put it";
  EXPECT_EQ(window.width, kWidth);
  EXPECT_GT(window.height, kHeight) << "the menu strip is added above the content";
  Quiet(content);

  // The pen first, then the text tool: it says nothing and waits for its
  // baseline without keeping the processor busy; the pen again.
  ClickTool(127, content);
  EXPECT_EQ(MessageBox(4), 0u) << "the pen is built";
  ClickTool(501, content);
  EXPECT_EQ(MessageBox(200), 0u) << "the text tool is built";
  Pause(200);
  const long before = CpuTicks(pid_);
  Pause(600);
  const long used = CpuTicks(pid_) - before;
  EXPECT_LT(used, sysconf(_SC_CLK_TCK) / 4) << "the program waits for events";
  ClickTool(127, content);

  // A stroke of the pen enables Undo and changes the undo field of the
  // status bar; Undo enables Redo.
  const Rect status{content.x + content.width / 2, content.y + content.height - 24, content.width / 2, 22};
  Quiet(content);
  const auto undo_off = ButtonPixels(137, content);
  const auto redo_off = ButtonPixels(138, content);
  const auto status_before = Pixels(status);
  ASSERT_EQ(StepFiles(), 0);
  const int sx = content.x + 400, sy = content.y + 300;
  Move(sx, sy);
  XTestFakeButtonEvent(d_, 1, True, CurrentTime);
  for (int k = 1; k <= 20; ++k) Move(sx + 8 * k, sy + 3 * k);
  XTestFakeButtonEvent(d_, 1, False, CurrentTime);
  XFlush(d_);
  Move(content.x + 700, content.y + 500);
  Quiet(content);
  EXPECT_TRUE(ButtonPixels(137, content) != undo_off) << "Undo is enabled";
  const auto status_after = Pixels(status);
  EXPECT_TRUE(status_after != status_before) << "the undo count is shown";
  EXPECT_EQ(StepFiles(), 0) << "a stroke this small keeps its undo step in memory";

  ClickTool(137, content);
  Move(content.x + 700, content.y + 500);
  Quiet(content);
  EXPECT_TRUE(ButtonPixels(137, content) == undo_off) << "nothing left to undo";
  EXPECT_TRUE(ButtonPixels(138, content) != redo_off) << "Redo is enabled";
  const auto status_undone = Pixels(status);
  EXPECT_TRUE(status_undone != status_after);
  EXPECT_TRUE(status_undone != status_before);

  // File > Quit; the design changed since it was opened, so the program asks
  // first (the first button goes on).
  QuitFromFileMenu(window);
  const Window ask = MessageBox(200);
  ASSERT_NE(ask, 0u) << "Quit asks about the changed design";
  PressBoxButton(ask, 0, 2);
  const int status_code = WaitExit(20);
  ASSERT_TRUE(WIFEXITED(status_code)) << status_code;
  EXPECT_EQ(WEXITSTATUS(status_code), 0);
  EXPECT_EQ(StepFiles(), 0) << "no step file is left behind";
  LoadPreferences();
  EXPECT_EQ(Cfg.main_x, kX);
  EXPECT_EQ(Cfg.main_y, kY);
  EXPECT_EQ(Cfg.main_width, kWidth);
  EXPECT_EQ(Cfg.main_height, kHeight);

  // Started again, the window is where it was.
  Start(folder, nullptr);
  const Rect again = MainWindow();
  EXPECT_EQ(again.x, window.x);
  EXPECT_EQ(again.y, window.y);
  EXPECT_EQ(again.width, window.width);
  EXPECT_EQ(again.height, window.height);
  QuitFromFileMenu(again);
  const int second = WaitExit(20);
  ASSERT_TRUE(WIFEXITED(second)) << second;
  EXPECT_EQ(WEXITSTATUS(second), 0);
}

}  // namespace

// VelmoraX in DodaZuvezoz mode on a display, started with "-dw" and under the
// program name "VelmoraDW": the main window carries the mode's toolbar, the
// mode window comes up in the lower right corner and connects to a software
// board whose address the user's DodaZuvezoz folder names. Read back through X.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "testsupport/fakeboard.h"
#include "testsupport/testsupport.h"
#include "testsupport/xdisplay.h"

// Xlib after every other header: its macros would rename names in them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

class DodaZuvezozDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    XSetErrorHandler(IgnoreXError);
    for (int i = 0; i < 50 && !display_; ++i) {
      display_ = XOpenDisplay(nullptr);
      if (!display_) usleep(100 * 1000);
    }
    ASSERT_NE(display_, nullptr);
    ASSERT_TRUE(board_.Start());
    home_ = testsupport::NewFolder("home");
    const std::string dw = home_ + "/Documents/(Velmora)/DodaZuvezoz";
    ASSERT_EQ(system(("mkdir -p '" + dw + "/Waveforms' '" + dw + "/Firmware'").c_str()), 0);
    ASSERT_TRUE(testsupport::WriteFile(dw + "/board.cfg",
                                       "address 127.0.0.1\ncontrol_port " + std::to_string(board_.control_port) +
                                           "\ndata_port " + std::to_string(board_.data_port) + "\n"));
    for (const char* n : {"alpha.wf", "beta.wf"})
      ASSERT_TRUE(testsupport::WriteFile(dw + "/Waveforms/" + n, std::string(224, 'w')));
    ASSERT_TRUE(testsupport::WriteFile(dw + "/.lastwf", std::string("alpha.wf", 9)));
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    board_.Stop();
    if (display_) XCloseDisplay(display_);
  }
  void Start(const char* program, const char* argument) {
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      unsetenv("XW_BACKEND");
      unsetenv("XDG_CONFIG_HOME");
      setenv("HOME", home_.c_str(), 1);
      setenv("GDK_BACKEND", "x11", 1);
      execl(program, program, argument, static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  Window WaitForWindow(const char* name, int min_width) {
    return testsupport::WaitForProgramWindow(display_, name, min_width - 1);
  }
  bool WaitConnected() {
    for (int i = 0; i < 200; ++i) {
      const auto c = board_.Commands();
      if (std::find(c.begin(), c.end(), 25u) != c.end()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  XImage* Grab(Window w, XWindowAttributes* a) {
    if (!XGetWindowAttributes(display_, w, a)) return nullptr;
    return XGetImage(display_, w, 0, 0, static_cast<unsigned>(a->width), static_cast<unsigned>(a->height),
                     AllPlanes, ZPixmap);
  }

  // Checks the mode's windows and the board session of a started program.
  void CheckMode() {
    const Window main = WaitForWindow("Velmora III", 200);
    ASSERT_NE(main, 0u) << "the main window appears";
    const Window mode = WaitForWindow("DodaZuvezoz", 100);
    ASSERT_NE(mode, 0u) << "the mode window appears";
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(display_, mode, &a));
    EXPECT_EQ(a.width, 355);
    EXPECT_EQ(a.height, 150);
    ASSERT_TRUE(WaitConnected()) << "the mode connects to the board";

    // The mode window: white ground with its status text in dark pixels.
    int dark = 0, white = 0;
    XImage* img = nullptr;
    for (int tries = 0; tries < 20 && dark <= 50; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      if (img) XDestroyImage(img);
      img = Grab(mode, &a);
      ASSERT_NE(img, nullptr);
      dark = white = 0;
      for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
          const unsigned long p = XGetPixel(img, x, y) & 0xFFFFFF;
          dark += p < 0x404040;
          white += p == 0xFFFFFF;
        }
    }
    XDestroyImage(img);
    EXPECT_GT(dark, 50) << "the state and status are written";
    EXPECT_GT(white, a.width * a.height / 2) << "on the window's white ground";

    // The main toolbar starts with the drop-size well: a white swatch where
    // the main mode has its first text button.
    // A slow machine (or the sanitizer build) may show the window before its
    // toolbar is drawn: look again for a while.
    img = nullptr;
    int white_rows = 0;
    for (int tries = 0; tries < 40 && white_rows < 15; ++tries) {
      if (img) {
        XDestroyImage(img);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
      }
      img = Grab(main, &a);
      ASSERT_NE(img, nullptr);
      white_rows = 0;
      for (int y = 0; y < 90; ++y) {
        int run = 0, best = 0;
        for (int x = 0; x < 80; ++x) {
          run = (XGetPixel(img, x, y) & 0xFFFFFF) == 0xFFFFFF ? run + 1 : 0;
          best = std::max(best, run);
        }
        white_rows += best >= 35;
      }
    }
    EXPECT_GE(white_rows, 15) << "the drop-size well";
    // The status bar shows the board's numbers once it is ready.
    int status_dark = 0;
    for (int tries = 0; tries < 20 && status_dark <= 20; ++tries) {
      XDestroyImage(img);
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      img = Grab(main, &a);
      ASSERT_NE(img, nullptr);
      status_dark = 0;
      for (int y = a.height - 22; y < a.height - 4; ++y)
        for (int x = 2; x < 400; ++x) status_dark += (XGetPixel(img, x, y) & 0xFFFFFF) < 0x404040;
    }
    XDestroyImage(img);
    EXPECT_GT(status_dark, 20);
  }

  Display* display_ = nullptr;
  pid_t pid_ = -1;
  FakeBoard board_;
  std::string home_;
};

}  // namespace

TEST_F(DodaZuvezozDisplay, DashDwOpensTheModeWithItsToolbarAndConnects) {
  Start(VELMORAX_PROGRAM, "-dw");
  CheckMode();
  const auto c = board_.Commands();
  ASSERT_GE(c.size(), 4u);
  EXPECT_EQ(c[0], 15u);
  EXPECT_EQ(c[1], 1u);
}

TEST_F(DodaZuvezozDisplay, ProgramNameVelmoraDWOpensTheMode) {
  const std::string folder = testsupport::NewFolder("dwname");
  const std::string link = folder + "/VelmoraDW";
  ASSERT_EQ(symlink(VELMORAX_PROGRAM, link.c_str()), 0);
  Start(link.c_str(), nullptr);
  CheckMode();
}

// VelmoraX on a display: it starts with its main window, menu bar, toolbar
// and status bar; closing the window (the quit path) saves the preferences
// and ends with status 0. The window is found and read back through X.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "testsupport/testsupport.h"

// Xlib after every other header: its macros (None, Bool, Status) would
// rename names in them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

Window FindByName(Display* d, Window w, const char* name) {
  char* window_name = nullptr;
  if (XFetchName(d, w, &window_name) && window_name) {
    const bool match = std::strstr(window_name, name) != nullptr;
    XFree(window_name);
    if (match) return w;
  }
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; ++i) found = FindByName(d, children[i], name);
  if (children) XFree(children);
  return found;
}

class VelmoraXDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    // A virtual display started just before may still be coming up.
    for (int i = 0; i < 50 && !display_; ++i) {
      display_ = XOpenDisplay(nullptr);
      if (!display_) usleep(100 * 1000);
    }
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (display_) XCloseDisplay(display_);
  }
  void Start() {
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      unsetenv("XW_BACKEND");
      setenv("GDK_BACKEND", "x11", 1);
      execl(VELMORAX_PROGRAM, VELMORAX_PROGRAM, static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  Window WaitForWindow() {
    for (int i = 0; i < 300; ++i) {
      Window w = FindByName(display_, DefaultRootWindow(display_), "Velmora III");
      if (w) {
        XWindowAttributes a;
        if (XGetWindowAttributes(display_, w, &a) && a.map_state == IsViewable && a.width > 200)
          return w;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
  }
  int WaitExit(int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }
  Display* display_ = nullptr;
  pid_t pid_ = -1;
};

TEST_F(VelmoraXDisplay, StartsWithItsBarsAndQuitsSavingThePreferences) {
  const std::string prefs_folder = testsupport::Root() + "/Users/Shared/Velmora";
  Start();
  const Window w = WaitForWindow();
  ASSERT_NE(w, 0u) << "the main window appears";
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(display_, w, &a));
  EXPECT_GE(a.width, 1000);
  EXPECT_GE(a.height, 700);
  ASSERT_LE(a.x + a.width, DisplayWidth(display_, DefaultScreen(display_))) << "fits the screen";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  XImage* img = XGetImage(display_, w, 0, 0, static_cast<unsigned>(a.width),
                          static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
  ASSERT_NE(img, nullptr);
  // The status bar's version text: dark pixels at the bottom left.
  int dark = 0;
  for (int y = a.height - 22; y < a.height - 4; ++y)
    for (int x = 2; x < 200; ++x)
      if ((XGetPixel(img, x, y) & 0xFFFFFF) < 0x404040) ++dark;
  EXPECT_GT(dark, 20) << "the status bar shows its text";
  // The menu bar and the toolbar at the top are not the canvas's colour.
  int marks = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 2; x < 300; ++x)
      if ((XGetPixel(img, x, y) & 0xFFFFFF) < 0x505050) ++marks;
  EXPECT_GT(marks, 20) << "menu titles and toolbar labels are drawn";
  XDestroyImage(img);

  Atom protocols = XInternAtom(display_, "WM_PROTOCOLS", False);
  Atom del = XInternAtom(display_, "WM_DELETE_WINDOW", False);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = protocols;
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(del);
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, w, False, NoEventMask, &e);
  XFlush(display_);
  const int status = WaitExit(20);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The preferences file is in the user's own folder below the shared one.
  bool found = false;
  for (const char* name : {"nobody", std::getenv("USER") ? std::getenv("USER") : "nobody"}) {
    struct stat st;
    if (stat((prefs_folder + "/" + name + "/MainPrefs-979").c_str(), &st) == 0 && st.st_size == 22304)
      found = true;
  }
  EXPECT_TRUE(found);
}

TEST_F(VelmoraXDisplay, KillSegvEndsWithinABoundedTime) {
  Start();
  ASSERT_NE(WaitForWindow(), 0u);
  kill(pid_, SIGSEGV);
  const int status = WaitExit(25);
  ASSERT_NE(status, -1) << "the crash end does not hang";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV);
}

}  // namespace

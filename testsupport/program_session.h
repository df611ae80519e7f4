// A display test that runs VelmoraX as a program of its own and uses it the
// way a user does, through XTest: the program started in a folder on a
// design, its main window once settled, clicks, keys and typed text, the
// main toolbar's buttons, pop-up lists and screen pixels. Every wait is
// bounded. The test's executable defines VELMORAX_PROGRAM.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "design/base/prefs.h"
#include "design/shell/menus.h"
#include "testsupport/xdisplay.h"

// Xlib last: its macros would rename names in the headers above.
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace testsupport {

inline void SessionPause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Polls (every 50 ms, ms at most) until done() holds; its last answer.
template <class F>
bool WaitFor(F done, int ms) {
  for (int i = 0; i < ms / 50; ++i) {
    if (done()) return true;
    SessionPause(50);
  }
  return done();
}

struct ScreenRect {
  int x = 0, y = 0, width = 0, height = 0;
};

class ProgramSession : public ::testing::Test {
 protected:
  // The content height the preferences give the main window.
  explicit ProgramSession(int content_height) : content_height_(content_height) {}

  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
    for (int i = 0; i < 50 && !d_; ++i) {
      d_ = XOpenDisplay(nullptr);
      if (!d_) SessionPause(100);
    }
    ASSERT_NE(d_, nullptr);
    int event_base, error_base, major, minor;
    if (!XTestQueryExtension(d_, &event_base, &error_base, &major, &minor)) GTEST_SKIP() << "no XTest";
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (d_) XCloseDisplay(d_);
    d_ = nullptr;
  }

  // The preferences' defaults for this screen, the main window at (x, y)
  // width wide with the content height; the caller changes what else it
  // needs and saves them.
  void PlaceMainWindow(int x, int y, int width) {
    SCREEN_WIDTH = DisplayWidth(d_, DefaultScreen(d_));
    SCREEN_HEIGHT = DisplayHeight(d_, DefaultScreen(d_));
    PrefsDefaults();
    Cfg.main_x = x;
    Cfg.main_y = y;
    Cfg.main_width = width;
    Cfg.main_height = content_height_;
  }

  // VelmoraX in folder, on the design named as a user types it there (none:
  // nullptr), on this display through GTK's X11 backend.
  void Start(const std::string& folder, const char* design) {
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      if (chdir(folder.c_str()) != 0) _exit(126);
      unsetenv("XW_BACKEND");
      setenv("GDK_BACKEND", "x11", 1);
      execl(VELMORAX_PROGRAM, VELMORAX_PROGRAM, design, static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  // The program's exit status, waited for seconds at most (-1: still running).
  int WaitExit(int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return status;
      }
      SessionPause(50);
    }
    return -1;
  }

  ScreenRect Geometry(Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d_, w, &a)) return {};
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(d_, w, DefaultRootWindow(d_), 0, 0, &x, &y, &child);
    return {x, y, a.width, a.height};
  }
  // The main window on the screen once it has kept its place and size for
  // half a second and the menu strip has been added above the content (on a
  // loaded machine that can come later); empty when it does not appear.
  ScreenRect MainWindow() {
    const Window w = WaitForProgramWindow(d_, "Velmora III", 200);
    if (!w) return {};
    ScreenRect last{}, now{};
    for (int i = 0, same = 0; i < 150 && (same < 5 || now.height <= content_height_); ++i) {
      SessionPause(100);
      now = Geometry(w);
      same = (now.x == last.x && now.y == last.y && now.width == last.width && now.height == last.height) ? same + 1 : 0;
      last = now;
    }
    main_ = w;
    return now;
  }
  // The content of the main window: its toplevel less the menu strip above.
  ScreenRect Content(const ScreenRect& window) const {
    return {window.x, window.y + window.height - content_height_, window.width, content_height_};
  }
  // A viewable window of that size (15 s at most), or 0.
  Window WaitForSize(int width, int height) {
    for (int i = 0; i < 300; ++i) {
      if (Window w = FindBySize(d_, DefaultRootWindow(d_), width, height)) return w;
      SessionPause(50);
    }
    return 0;
  }
  // Whether no viewable window of that size is left within ms.
  bool Gone(int width, int height, int ms) {
    return WaitFor([&] { return FindBySize(d_, DefaultRootWindow(d_), width, height) == 0; }, ms);
  }

  void Move(int x, int y) {
    XTestFakeMotionEvent(d_, -1, x, y, CurrentTime);
    XFlush(d_);
    SessionPause(50);
  }
  void Click(int x, int y) {
    Move(x, y);
    XTestFakeButtonEvent(d_, 1, True, CurrentTime);
    XTestFakeButtonEvent(d_, 1, False, CurrentTime);
    XFlush(d_);
    SessionPause(200);
  }
  void Key(KeySym sym) {
    const KeyCode code = XKeysymToKeycode(d_, sym);
    XTestFakeKeyEvent(d_, code, True, CurrentTime);
    XTestFakeKeyEvent(d_, code, False, CurrentTime);
    XFlush(d_);
    SessionPause(200);
  }
  // Types printable ASCII text key by key, with Shift where the keyboard
  // puts the sign on the shifted level.
  void Type(const std::string& text) {
    const KeyCode shift = XKeysymToKeycode(d_, XK_Shift_L);
    for (char c : text) {
      const KeySym sym = c == ' ' ? XK_space : static_cast<KeySym>(static_cast<unsigned char>(c));
      const KeyCode code = XKeysymToKeycode(d_, sym);
      if (!code) continue;
      const bool upper = XkbKeycodeToKeysym(d_, code, 0, 0) != sym;
      if (upper) XTestFakeKeyEvent(d_, shift, True, CurrentTime);
      XTestFakeKeyEvent(d_, code, True, CurrentTime);
      XTestFakeKeyEvent(d_, code, False, CurrentTime);
      if (upper) XTestFakeKeyEvent(d_, shift, False, CurrentTime);
      XFlush(d_);
      SessionPause(20);
    }
  }
  // Replaces the text of the edit box under (x, y) with text.
  void Retype(int x, int y, const std::string& text) {
    Click(x, y);
    Key(XK_Home);
    XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, XK_Shift_L), True, CurrentTime);
    Key(XK_End);
    XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, XK_Shift_L), False, CurrentTime);
    XFlush(d_);
    Type(text);
    SessionPause(200);
  }

  // Centre of the main toolbar's button for code, in screen pixels: the
  // buttons are laid out from x = 7 as the toolkit lays out a toolbar.
  bool ToolbarButton(int code, const ScreenRect& content, int* x, int* y) {
    MNU_BuildToolbar();
    int at = 7;
    for (const XwToolbarItem* t = TB_Main; t->word; ++t) {
      const uint32_t kind = (t->word >> 24) & 0xF;
      const int given = static_cast<int>(t->word & XTB_WIDTH_MASK);
      int advance = 0;
      switch (kind) {
        case XTB_TEXT: advance = given + (t->extra ? 10 : 5); break;
        case XTB_SPACE: advance = 5; break;
        case XTB_OPTION: advance = 14; break;
        default: return false;
      }
      if (t->id == code && kind == XTB_TEXT) {
        *x = content.x + at + given / 2;
        *y = content.y + 21;
        return true;
      }
      at += advance;
      if (t->word & XTB_OVERLAP) at -= 3;
    }
    return false;
  }

  // Closes a top-level window as a window manager's close box does.
  void CloseWindow(Window w) {
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = w;
    close.xclient.message_type = XInternAtom(d_, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(d_, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(d_, w, False, NoEventMask, &close);
    XFlush(d_);
    SessionPause(200);
  }

  // Screen pixels of a rectangle, as 0x00RRGGBB, row by row.
  std::vector<unsigned long> Pixels(const ScreenRect& r) {
    XImage* img = XGetImage(d_, DefaultRootWindow(d_), r.x, r.y, static_cast<unsigned>(r.width),
                            static_cast<unsigned>(r.height), AllPlanes, ZPixmap);
    std::vector<unsigned long> out;
    if (!img) return out;
    for (int j = 0; j < r.height; ++j)
      for (int i = 0; i < r.width; ++i) out.push_back(XGetPixel(img, i, j) & 0xFFFFFF);
    XDestroyImage(img);
    return out;
  }
  unsigned long Pixel(int x, int y) {
    const std::vector<unsigned long> p = Pixels({x, y, 1, 1});
    return p.empty() ? 0 : p[0];
  }

  // The pop-up on the screen (an override-redirect window larger than
  // min_width x min_height, so none of GTK's hidden helpers), or empty.
  ScreenRect Popup(int min_width = 40, int min_height = 20) {
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    ScreenRect found{};
    if (XQueryTree(d_, DefaultRootWindow(d_), &root, &parent, &children, &n)) {
      for (unsigned k = 0; k < n && !found.width; ++k) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d_, children[k], &a) && a.map_state == IsViewable && a.override_redirect &&
            a.width > min_width && a.height > min_height)
          found = Geometry(children[k]);
      }
      if (children) XFree(children);
    }
    return found;
  }
  // Waits (ms at most) for a pop-up list of entries rows of equal height and
  // clicks row entry; false when none came.
  bool ChooseFromList(int entry, int entries, int ms = 5000) {
    ScreenRect p{};
    if (!WaitFor([&] { return (p = Popup(40, 10 * entries - 1)).width > 0; }, ms)) return false;
    SessionPause(500);  // drawn and grabbing
    p = Popup(40, 10 * entries - 1);
    Click(p.x + p.width / 2, p.y + (2 * entry + 1) * p.height / (2 * entries));
    return true;
  }

  const int content_height_;
  Display* d_ = nullptr;
  Window main_ = 0;
  pid_t pid_ = -1;
};

}  // namespace testsupport

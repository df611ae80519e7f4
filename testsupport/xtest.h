// Pointer and key events made through XTest, for the display tests that use
// a window the way a user does, and the window's pixels read back. The
// functions take the connection to use: while the program's main thread
// runs a modal loop (a dialog, a tool, a pop-up menu), a test drives it from
// a thread of its own with a connection of its own (Driver below). Every
// wait is bounded.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "testsupport/xdisplay.h"

// Xlib last: its macros would rename names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace xtest {

inline bool Available(Display* d) {
  int event_base, error_base, major, minor;
  return d && XTestQueryExtension(d, &event_base, &error_base, &major, &minor);
}

inline void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

inline void Move(Display* d, int x, int y) {
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  XSync(d, False);
}

// X button 1 is the toolkit's first button, X button 3 its second.
inline void Button(Display* d, unsigned button, bool down) {
  XTestFakeButtonEvent(d, button, down ? True : False, CurrentTime);
  XSync(d, False);
}

inline void Modifier(Display* d, KeySym key, bool down) {
  if (key == 0) return;
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, key), down ? True : False, CurrentTime);
  XSync(d, False);
}

// A press and release of button at root (x, y), with modifier (a key such as
// XK_Control_L, 0 none) held meanwhile.
inline void Click(Display* d, int x, int y, unsigned button = 1, KeySym modifier = 0) {
  Move(d, x, y);
  Modifier(d, modifier, true);
  Button(d, button, true);
  Button(d, button, false);
  Modifier(d, modifier, false);
}

// The first button held from (x0, y0) to (x1, y1) in steps.
inline void Drag(Display* d, int x0, int y0, int x1, int y1, int steps = 8) {
  Move(d, x0, y0);
  Button(d, 1, true);
  for (int i = 1; i <= steps; ++i) {
    Pause(15);
    Move(d, x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
  }
  Button(d, 1, false);
}

inline void Key(Display* d, KeySym key, KeySym modifier = 0) {
  Modifier(d, modifier, true);
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, key), True, CurrentTime);
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, key), False, CurrentTime);
  Modifier(d, modifier, false);
  XSync(d, False);
}

// Waits (10 s at most, without handing events to the toolkit: for a second
// connection) for a viewable window titled title wider than min_width; its
// origin on the root. The window, or 0.
inline Window WaitForTitle(Display* d, const char* title, int min_width, int* rx, int* ry) {
  for (int i = 0; d && i < 500; ++i) {
    if (const Window w = testsupport::FindByName(d, DefaultRootWindow(d), title, min_width)) {
      Window child;
      if (XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, rx, ry, &child)) return w;
    }
    Pause(20);
  }
  return 0;
}

// The window's pixel at (x, y) as 0x00RRGGBB, or 0xFFFFFFFF when it cannot be read.
inline uint32_t Pixel(Display* d, Window w, int x, int y) {
  XImage* img = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!img) return 0xFFFFFFFFu;
  const uint32_t p = static_cast<uint32_t>(XGetPixel(img, 0, 0)) & 0xFFFFFF;
  XDestroyImage(img);
  return p;
}

// Polls (5 s at most) until test() holds; false when it never did.
inline bool WaitUntil(const std::function<bool()>& test) {
  for (int i = 0; i < 250; ++i) {
    if (test()) return true;
    Pause(20);
  }
  return false;
}

// The viewable pop-up windows (override-redirect) on the root.
inline std::vector<Window> Popups(Display* d) {
  std::vector<Window> out;
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return out;
  for (unsigned i = 0; i < n; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && a.override_redirect)
      out.push_back(children[i]);
  }
  if (children) XFree(children);
  return out;
}

// Waits (ms at most) for a pop-up menu of `entries` entries of equal height
// that was not among before, and clicks entry `entry` in it. False when none
// came.
inline bool ChooseFromPopup(Display* d, const std::vector<Window>& before, int entry, int entries, int ms = 5000) {
  for (int k = 0; k < ms / 20; ++k) {
    Pause(20);
    for (const Window w : Popups(d)) {
      bool old = false;
      for (const Window b : before) old = old || b == w;
      XWindowAttributes a;
      if (old || !XGetWindowAttributes(d, w, &a) || a.height < 10 * entries) continue;
      Pause(300);  // drawn and grabbing
      Move(d, a.x + a.width / 2, a.y + a.height * (2 * entry + 1) / (2 * entries));
      Pause(100);
      Button(d, 1, true);
      Button(d, 1, false);
      return true;
    }
  }
  return false;
}

// A script run on a thread of its own with a connection of its own while the
// caller's thread runs a modal loop; Join waits for it and closes the
// connection.
struct Driver {
  std::thread thread;
  void Start(std::function<void(Display*)> script) {
    thread = std::thread([script = std::move(script)] {
      Display* d = XOpenDisplay(nullptr);
      if (!d) return;
      script(d);
      XCloseDisplay(d);
    });
  }
  void Join() {
    if (thread.joinable()) thread.join();
  }
  ~Driver() { Join(); }
};

}  // namespace xtest

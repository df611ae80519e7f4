// Helpers of the tests that read windows back from a real display: finding a
// window by its title, and letting the toolkit lay out and draw.
#pragma once

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "toolkit/xw.h"

// Xlib last: its macros would rename names in the headers above.
#include <X11/Xlib.h>

namespace testsupport {

// The first window below w whose title contains name; with min_width above
// 0 only a viewable one wider than that.
inline Window FindByName(Display* d, Window w, const char* name, int min_width = 0) {
  char* window_name = nullptr;
  if (XFetchName(d, w, &window_name) && window_name) {
    const bool match = std::strstr(window_name, name) != nullptr;
    XFree(window_name);
    if (match && min_width <= 0) return w;
    XWindowAttributes a;
    if (match && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable && a.width > min_width) return w;
  }
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; ++i) found = FindByName(d, children[i], name, min_width);
  if (children) XFree(children);
  return found;
}

// The first viewable window below w that accept(window, attributes) takes,
// depth first.
template <typename Accept>
Window FindViewable(Display* d, Window w, Accept accept) {
  XWindowAttributes a;
  if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable && accept(w, a)) return w;
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; ++i) found = FindViewable(d, children[i], accept);
  if (children) XFree(children);
  return found;
}

// The first viewable window below w of that size.
inline Window FindBySize(Display* d, Window w, int width, int height) {
  return FindViewable(d, w, [&](Window, const XWindowAttributes& a) { return a.width == width && a.height == height; });
}

// Waits (15 s at most) for a viewable window titled name wider than
// min_width that another program shows. The window, or 0.
inline Window WaitForProgramWindow(Display* d, const char* name, int min_width) {
  for (int i = 0; d && i < 300; ++i) {
    if (const Window w = FindByName(d, DefaultRootWindow(d), name, min_width)) return w;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

// Lets GTK lay out and draw what changed (rounds of 10 ms).
inline void Settle(int rounds = 30) {
  for (int i = 0; i < rounds; ++i) {
    XwGetEvent(nullptr, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Lets GTK deliver what the X server sent and hands each event to its
// window's callback, as the main loop's wait does (the poll leaves the
// display's own events to its caller); rounds of 10 ms.
inline void Pump(int rounds = 30) {
  for (int i = 0; i < rounds; ++i) {
    int t;
    while ((t = XwGetEvent(nullptr, 1)) != 0) {
      XwWindow* w = Inp.window;
      if (w && w->callback && t != XE_EXPOSE && t != XE_CONFIGURE) w->callback(t);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Hands out events as Pump does until done() holds: ms milliseconds at most,
// however slowly a busy machine delivers them. False when it never held.
inline bool PumpUntil(const std::function<bool()>& done, int ms = 5000) {
  for (int round = 0; round < ms / 10; ++round) {
    if (done()) return true;
    Pump(1);
  }
  return done();
}

// Waits for a viewable window titled name wider than min_width (about 3 s at
// most), then while the window manager may still size it, until size() has
// held for five rounds. The window, or 0.
template <typename Size>
Window WaitForWindow(Display* d, const char* name, int min_width, Size size) {
  Window found = 0;
  for (int i = 0; d && i < 100 && !found; ++i) {
    Settle();
    found = FindByName(d, DefaultRootWindow(d), name, min_width);
  }
  for (int i = 0, same = 0; found && i < 40 && same < 5; ++i) {
    const int before = size();
    Settle();
    same = size() == before ? same + 1 : 0;
  }
  return found;
}

}  // namespace testsupport

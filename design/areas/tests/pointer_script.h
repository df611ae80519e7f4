// Pointer input made through XTest on the main frame's connection and handed
// to the tools through the shell's own waits, one step at a time: a step is
// made once the event the step before brings has been taken, so the tool
// sees the events in the order a hand makes them. Every wait is bounded: a
// step whose event does not come within five seconds ends the tool as a new
// function would (event 1030) and is counted; once the steps are spent, the
// first quiet 300 ms end it the same way.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "design/base/globals.h"
#include "design/base/shellui.h"
#include "design/shell/view.h"
#include "toolkit/xw.h"

// Xlib last: its macros would rename names in the headers above.
#include "testsupport/mainframe_fixture.h"
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace pointerscript {

enum Kind { kMove, kPress, kRelease };

struct Step {
  Kind kind;
  int button;  // presses and releases: the toolkit's button (3 accepts, 2 cancels)
  int x, y;    // canvas pixels
  bool shoot = false;  // the canvas read just before the step is made
};

inline std::deque<Step> steps;
inline int pending = 0;   // the event the last step must bring, 0 when taken
inline int timeouts = 0;  // steps whose event never came
inline int origin_x = 0, origin_y = 0;  // the canvas's origin on the root
inline bool calibrated = false;
inline unsigned held = 0;  // X buttons held down by the steps (bits)
inline std::vector<uint32_t> shot;  // the canvas as the step marked shoot found it
inline int shot_w = 0, shot_h = 0;
// What the tool was handed, in order, for a failed test's message: each step
// made ("> press1 36,31") and each event taken ("770 36,31 s1", '*' when it
// was not the canvas's), then what probe() tells of the program's state.
inline std::string trace;
inline std::function<std::string()> probe;

using Clock = std::chrono::steady_clock;

// The canvas's pixels as drawn (0x00RRGGBB), row by row.
inline std::vector<uint32_t> Canvas(int w, int h) {
  std::vector<uint32_t> out;
  out.reserve(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.push_back(static_cast<uint32_t>(XwReadPixel(Gl.canvas_window, x, y)) & 0xFFFFFF);
  return out;
}

// The next event the toolkit hands out, given to the windows as the main
// loop's wait gives it; 0 when none is there.
inline int Poll() {
  const int t = XwGetEvent(nullptr, 1);
  return t == XE_CONFIGURE || t == XE_EXPOSE ? 0 : t;
}

inline void Note(const std::string& what) {
  if (trace.size() < 8000) trace += what + (probe ? " " + probe() : std::string()) + "; ";
}

inline void Make(const Step& s) {
  Display* d = mainframe::XDisplay();
  static const char* const kNames[] = {"move", "press", "release"};
  Note("> " + std::string(kNames[s.kind]) + (s.kind == kMove ? "" : std::to_string(s.button)) + " " +
       std::to_string(s.x) + "," + std::to_string(s.y));
  if (s.shoot) shot = Canvas(shot_w, shot_h);
  XTestFakeMotionEvent(d, -1, origin_x + s.x, origin_y + s.y, CurrentTime);
  // The toolkit's second and third buttons are X's third and second.
  const unsigned x_button = s.button == 2 ? 3u : s.button == 3 ? 2u : static_cast<unsigned>(s.button);
  if (s.kind != kMove) {
    XTestFakeButtonEvent(d, x_button, s.kind == kPress, CurrentTime);
    held = s.kind == kPress ? held | 1u << x_button : held & ~(1u << x_button);
  }
  XSync(d, False);
  pending = s.kind == kMove ? XE_MOTION : s.kind == kPress ? XE_PRESS + s.button : XE_RELEASE;
}

// The wait of the shell and of the tools that hold the pointer.
inline int Wait() {
  auto deadline = Clock::now() + std::chrono::seconds(5);
  for (;;) {
    if (!pending && !steps.empty()) {
      Make(steps.front());
      steps.pop_front();
      deadline = Clock::now() + std::chrono::seconds(5);
    } else if (!pending) {
      deadline = std::min(deadline, Clock::now() + std::chrono::milliseconds(300));
    }
    if (const int t = Poll()) {
      Note(std::to_string(t) + (Inp.window == Gl.canvas_window ? " " : "* ") + std::to_string(Inp.x) + "," +
           std::to_string(Inp.y) + " s" + std::to_string(Inp.state & XS_BUTTONS));
      if (t == pending) pending = 0;
      return t;
    }
    if (Clock::now() > deadline) {
      Note(pending ? "timed out" : "quiet: end");
      if (pending) ++timeouts;
      pending = 0;
      steps.clear();
      return 1030;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Every step made and its event taken, none waited for in vain.
inline bool AllTaken() { return steps.empty() && pending == 0 && timeouts == 0; }

// Hands what came to the windows for about ms milliseconds.
inline void Drain(int ms = 300) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    while (Poll() != 0) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Lets go of the buttons a tool ended on and hands their events out.
inline void ReleaseHeld() {
  if (Display* d = mainframe::XDisplay()) {
    for (unsigned b = 1; b <= 3; ++b)
      if (held & 1u << b) XTestFakeButtonEvent(d, b, False, CurrentTime);
    XSync(d, False);
  }
  held = 0;
  steps.clear();
  pending = 0;
  Drain(100);
}

// Finds where the canvas lies on the root: a click at a few places of the
// main frame until one lands on the canvas (the first click also makes the
// program the active one, which takes that click for itself).
inline bool Calibrate() {
  if (calibrated) return true;
  Display* d = mainframe::XDisplay();
  if (!d) return false;
  int fx = 0, fy = 0;
  Window child;
  XTranslateCoordinates(d, mainframe::FrameWindow(), DefaultRootWindow(d), 0, 0, &fx, &fy, &child);
  const int guesses[][2] = {{500, 400}, {400, 300}, {700, 500}, {300, 250}, {200, 200}};
  for (const auto& g : guesses) {
    for (int round = 0; round < 2; ++round) {
      XTestFakeMotionEvent(d, -1, fx + g[0] + round, fy + g[1], CurrentTime);
      XTestFakeButtonEvent(d, 1, True, CurrentTime);
      XTestFakeButtonEvent(d, 1, False, CurrentTime);
      XSync(d, False);
      const auto end = Clock::now() + std::chrono::seconds(2);
      while (Clock::now() < end) {
        const int t = Poll();
        if ((t == XE_PRESS1 || t == XE_RELEASE) && Inp.window == Gl.canvas_window) {
          origin_x = Inp.root_x - Inp.x;
          origin_y = Inp.root_y - Inp.y;
          if (!calibrated) Note("canvas at " + std::to_string(origin_x) + "," + std::to_string(origin_y));
          calibrated = true;
        }
        if (t == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      if (calibrated) return true;
    }
  }
  return false;
}

// Installs the scripted waits for its lifetime: the shell's wait and the
// wait of tools that hold the pointer.
class Use {
 public:
  Use() {
    // The canvas may have moved since an earlier test (a tool's toolbar
    // changes the frame's layout): each script finds it again.
    calibrated = false;
    steps.clear();
    pending = timeouts = 0;
    held = 0;
    shot.clear();
    trace.clear();
    probe = nullptr;
    ui_ = *ShellUI_Get();
    view_ = *ShellView_Get();
    ShellUiOps ui = ui_;
    ui.wait_event = Wait;
    ShellViewOps view = view_;
    view.grab_event = Wait;
    ui_ops_ = ui;
    view_ops_ = view;
    saved_ui_ = ShellUI_Set(&ui_ops_);
    saved_view_ = ShellView_Set(&view_ops_);
  }
  ~Use() {
    probe = nullptr;
    ReleaseHeld();
    ShellUI_Set(saved_ui_);
    ShellView_Set(saved_view_);
  }
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;

 private:
  ShellUiOps ui_{}, ui_ops_{};
  ShellViewOps view_{}, view_ops_{};
  const ShellUiOps* saved_ui_ = nullptr;
  const ShellViewOps* saved_view_ = nullptr;
};

}  // namespace pointerscript

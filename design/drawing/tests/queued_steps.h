// Steps run between queued toolkit events, for tests of windows whose loop
// takes the events: each step is an event for a hidden window of the test,
// whose handler runs the step when the loop reaches it (the loop itself
// never sees it).
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "toolkit/xw.h"

namespace queued {

inline std::vector<std::function<void()>> steps;
inline XwWindow* stepper = nullptr;

inline int StepProc(int type) {
  if (type == XE_TIMER && Inp.item >= 0 && static_cast<size_t>(Inp.item) < steps.size()) steps[Inp.item]();
  return 0;
}
// The hidden window; call once the session is open.
inline void Open() {
  steps.clear();
  if (!stepper) stepper = XwCreate(-221, 0, 0, 10, 10, StepProc);
}
inline void Close() {
  if (stepper) XwDestroy(stepper);
  stepper = nullptr;
  steps.clear();
}
inline void Step(std::function<void()> f) {
  steps.push_back(std::move(f));
  XwSendEvent(stepper, XE_TIMER, static_cast<int>(steps.size() - 1), 0, 0);
}
// An event of window w at (x, y) with the modifier state given.
inline void Send(XwWindow* w, int type, int item, int x = 0, int y = 0, int state = 0) {
  Inp.x = x;
  Inp.y = y;
  Inp.state = state;
  XwSendEvent(w, type, item, 0, 0);
}

}  // namespace queued

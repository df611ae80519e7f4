// Shared fixture of the menu, control and dialog tests: a headless session
// with a main window whose callback records the events it is given.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "toolkit/xw_internal.h"
#include "toolkit/xwctl_internal.h"

struct SeenEvent {
  XwWindow* window;
  int type, item;
  intptr_t detail;
  intptr_t extra;
};

class CtlTest : public ::testing::Test {
 protected:
  static inline std::vector<SeenEvent> seen;
  XwWindow* main_ = nullptr;

  // Records every event; control, menu and toolbar events end the wait.
  static int Record(int type) {
    seen.push_back({Inp.window, type, Inp.item, Inp.detail, Inp.extra});
    return type >= XE_CONTROL && type <= XE_TOOLBAR ? type : 0;
  }

  void SetUp() override {
    seen.clear();
    XwSession("Test", "Velmora Test", 0);
    main_ = XwCreate(0, 0, 0, 800, 600, Record);
    XwShow(main_, 1);
  }
  void TearDown() override {
    XwModalHook = nullptr;
    XwEndSession();
  }

  // Delivers everything queued; returns the events of the given types.
  std::vector<SeenEvent> Drain(std::initializer_list<int> types) {
    while (XwWaitEvent(intptr_t{0}) != 0) {
    }
    std::vector<SeenEvent> out;
    for (const SeenEvent& e : seen)
      for (int t : types)
        if (e.type == t) out.push_back(e);
    seen.clear();
    return out;
  }
};

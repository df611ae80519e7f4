// Scripted input for the shell's interactive loops: a list of events that the
// interface's wait (and the view's grab) hand out one by one through the
// shell's event record, on a canvas of its own. An empty script gives 1030
// (the function changed), so a loop that asks for more than the script holds
// ends instead of waiting for ever.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "design/imagestore/imagestore.h"
#include "design/shell/shell.h"
#include "design/shell/view.h"

namespace scripttest {

struct Ev {
  int type;
  int x = 0, y = 0;  // canvas pixels
  int state = 0;     // XS_* and bit 0 for the first button
};

inline std::deque<Ev> script;
inline int beeps = 0;
inline int cursor_shown = -1;

inline int Next() {
  if (script.empty()) {
    SH_Inp->type = 1030;
    return 1030;
  }
  const Ev e = script.front();
  script.pop_front();
  SH_Inp->type = e.type;
  SH_Inp->x = e.x;
  SH_Inp->y = e.y;
  SH_Inp->state = e.state;
  SH_Inp->window = Gl.canvas_window;
  return e.type;
}
inline void CountBeep() { ++beeps; }
inline void Cursor(int c) { cursor_shown = c; }

// A view of SCRX x SCRY canvas pixels at 1:1 over a w x h image, with a
// fake canvas window and the scripted wait installed.
class ScriptedView : public ::testing::Test {
 protected:
  void SetUp() override {
    IMG_Reset();
    GL_Reset();
    ui_ = *ShellUI_Headless();
    ui_.wait_event = Next;
    ui_.beep = CountBeep;
    previous_ui_ = ShellUI_Set(&ui_);
    view_ = *ShellView_Headless();
    view_.grab_event = Next;
    view_.set_cursor = Cursor;
    previous_view_ = ShellView_Set(&view_);
    std::memset(&canvas_window_, 0, sizeof canvas_window_);
    Gl.canvas_window = &canvas_window_;
    Gl.tiles_across = Gl.tiles_down = 1;
    Gl.magnification = Gl.reduction = 1;
    Gl.overlay_level = 0;
    Gl.origin_x = Gl.origin_y = 0;
    *SH_Inp = XwEvent{};
    SH_Inp->window = Gl.canvas_window;
    script.clear();
    beeps = 0;
    Mouse = MouseRec{0, 0, 0, 0, -1};
  }
  void TearDown() override {
    while (Gl.overlay_level > 0) Overlay(4);
    while (ZK_CursorDepth() > 0) ZK_SetCursor(2048);
    VIEW_Reset();
    OVL_Reset();
    ShellUI_Set(previous_ui_);
    ShellView_Set(previous_view_);
    IMG_Reset();
    GL_Reset();
    *SH_Inp = XwEvent{};
    script.clear();
  }
  void View(int scrx, int scry) {
    ASSERT_EQ(SH_AllocCanvases(scrx, scry), 0);
    ComputeImageExtension();
  }
  ShellUiOps ui_;
  ShellViewOps view_;
  const ShellUiOps* previous_ui_ = nullptr;
  const ShellViewOps* previous_view_ = nullptr;
  XwWindow canvas_window_;
};

}  // namespace scripttest

// Scripted point input over an edited image: the shell's scripted view with
// the work file in a private folder. The view starts and ends from the
// store's reset, which frees the test's image.
#pragma once

#include <cstring>
#include <functional>
#include <string>

#include "design/files/tests/geom_fixture.h"
#include "design/shell/tests/script_fixture.h"

namespace geomtest {

// Runs before each scripted event is handed out (the overlay can be looked at
// there, while the loop that asked is still running).
inline std::function<void(int type)> before_event;

inline int WatchedNext() {
  if (before_event) before_event(scripttest::script.empty() ? 1030 : scripttest::script.front().type);
  return scripttest::Next();
}

class ScriptedImage : public scripttest::ScriptedView {
 protected:
  void SetUp() override {
    ScriptedView::SetUp();
    ui_.wait_event = WatchedNext;
    ShellUI_Set(&ui_);
    view_.grab_event = WatchedNext;
    ShellView_Set(&view_);
    folder_ = testsupport::NewFolder("scripted");
    std::snprintf(FT_AREA, SHELL_FOLDER_SIZE, "%s/area.xpf", folder_.c_str());
  }
  void TearDown() override {
    before_event = nullptr;
    ScriptedView::TearDown();  // frees the test's image through the store's reset
  }
  std::string folder_;
};

}  // namespace geomtest

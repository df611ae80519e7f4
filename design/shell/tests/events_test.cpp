// The event layer's global handling: view keys with and without an image,
// picking the colour under the pointer (and beeping over the border), undo
// keys, F1 without an image, and floating panels hidden and shown again.
#include <gtest/gtest.h>

#include <vector>

#include "testsupport/store_fixture.h"
#include "design/shell/tests/script_fixture.h"

namespace {

using scripttest::script;

class Events : public scripttest::ScriptedView {
 protected:
  void SetUp() override {
    ScriptedView::SetUp();
    FUNC_Reset();
  }
  void TearDown() override {
    FUNC_Reset();
    ScriptedView::TearDown();
  }
  // A drawn 200 x 100 image of index x / 10 in a 400 x 300 view.
  void DrawnImage() {
    storetest::NewImage(200, 100, 20, 0, 6);
    std::vector<uint32_t> row(200);
    for (int x = 0; x < 200; ++x) row[static_cast<size_t>(x)] = static_cast<uint32_t>(x / 10);
    for (int y = 0; y < 100; ++y) ISL_store(y, -1, row.data());
    Image.state = IMG_STATE_SAVED;
    View(400, 300);
    ComputeDisplayOrigin(0);
    DisplayImage(1);
  }
  int Key(int type, int x = 0, int y = 0, int state = 0) {
    script = {{type, x, y, state}};
    return WaitEvent();
  }
};

TEST_F(Events, PickingTheColourUnderThePointer) {
  DrawnImage();
  ASSERT_EQ(Gl.origin_x, -100);
  // Canvas (100 + 45, 150) is image (45, 50): index 4.
  EXPECT_EQ(Key(XE_MOTION, 145, 150), XE_MOTION);
  EXPECT_EQ(Mouse.color, 4);
  EXPECT_EQ(Key('*', 145, 150), 1024);
  EXPECT_EQ(Gl.picked_index, 4);
  EXPECT_EQ(scripttest::beeps, 0);
  // Over the grey border: a beep, and the key stays for the tool.
  EXPECT_EQ(Key('*', 20, 20), '*');
  EXPECT_EQ(scripttest::beeps, 1);
  EXPECT_EQ(Mouse.color, -1);
}

TEST_F(Events, ViewKeysReportWhetherTheViewMoved) {
  DrawnImage();
  // The whole image fits: scrolling cannot move it.
  EXPECT_EQ(Key(XK_RIGHT), 0);
  // Zooming in about the pointer does.
  EXPECT_EQ(Key(XK_F1 + 9, 200, 150), 1031);
  EXPECT_EQ(Gl.magnification, 2);
  // Without an image every view key is consumed.
  Image.state = IMG_STATE_NONE;
  EXPECT_EQ(Key(XK_F1 + 9, 200, 150), 0);
  EXPECT_EQ(Gl.magnification, 2);
  EXPECT_EQ(Key(XK_F1), 0);
}

TEST_F(Events, BackspaceIsLeftToTheColourwaysTool) {
  ActFunc = 90;
  EXPECT_EQ(Key(XK_BACKSPACE), XK_BACKSPACE);
  ActFunc = 0;
  EXPECT_EQ(Key(XK_BACKSPACE, 0, 0, XS_SHIFT), XK_BACKSPACE);
}

TEST_F(Events, HiddenPanelComesBackAfterFourTicksOutside) {
  static std::vector<std::pair<XwWindow*, int>> shown;
  static int timers = 0;
  shown.clear();
  view_.show_window = [](XwWindow* w, int on) { shown.emplace_back(w, on); };
  view_.timer = [](XwWindow*, int, int ms) { timers += ms > 0 ? 1 : -1; };
  XwWindow panel{};
  panel.x = 500;
  panel.y = 100;
  panel.width = 200;
  panel.height = 150;
  SH_Inp->type = ' ';
  ZK_HideWindow(&panel);
  EXPECT_EQ(SH_Inp->type, 0);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown.back().second, 0);
  EXPECT_EQ(timers, 1);
  auto tick = [&](int rx, int ry) {
    SH_Inp->root_x = rx;
    SH_Inp->root_y = ry;
    ZK_HideWindow(&panel);
  };
  tick(0, 0);
  tick(0, 0);
  tick(0, 0);
  tick(600, 150);  // back over the panel: the count starts again
  tick(0, 0);
  tick(0, 0);
  tick(0, 0);
  EXPECT_EQ(shown.size(), 1u);
  tick(0, 0);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown.back().second, 1);
  EXPECT_EQ(timers, 0);
}

}  // namespace

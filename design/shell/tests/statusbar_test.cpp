// Status bar and progress through the toolkit (headless backend): the main
// frame's bars, progress levels that nest, the stop button and Escape, and
// levels without a stop button.
#include <gtest/gtest.h>

#include <cstring>

#include "design/shell/menus.h"
#include "design/shell/shell.h"
#include "design/shell/shellui_toolkit.h"
#include "toolkit/xw.h"

namespace {

class StatusBarTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    XwSession("Main", "Velmora III 9.84", 1);
    ShellUI_UseToolkit();
    SCREEN_WIDTH = XW_SCREENX;
    SCREEN_HEIGHT = XW_SCREENY;
    PrefsDefaults();
    Cfg.main_x = 0;
    Cfg.main_y = 0;
    CreateMainFrame();
  }
};

// The toolkit accepts a poll at most every 25 ms: every step below comes
// after that much time on the headless clock.
int Step(intptr_t value) {
  XwTestAdvance(30);
  return Progress(2, value);
}

// Drains what the toolkit queued so far.
void Drain() {
  for (int i = 0; i < 50; ++i) {
    XwTestAdvance(30);
    XwGetEvent(Gl.status_bar_window, 0);
  }
}

TEST_F(StatusBarTest, MainFrameHasItsBars) {
  ASSERT_NE(Gl.main_window, nullptr);
  ASSERT_NE(Gl.status_bar_window, nullptr);
  EXPECT_EQ(Gl.status_bar_window->height, 25);
  EXPECT_EQ(Gl.status_bar_window->y, Gl.main_window->height - 25);
  EXPECT_NE(Gl.toolbar_window, nullptr);
  EXPECT_EQ(Menu_state, 1);
  EXPECT_NE(XwGetToolbarItem(Gl.main_window, 24), nullptr);
  StatusBar(0);
  int dark = 0;
  for (int y = 2; y < 23; ++y)
    for (int x = 2; x < 200; ++x) {
      const int64_t p = XwReadPixel(Gl.status_bar_window, x, y);
      if (p >= 0 && (p & 0xFF) < 0x40 && ((p >> 8) & 0xFF) < 0x40) ++dark;
    }
  EXPECT_GT(dark, 20) << "the version text is drawn";
  // Nothing while a level runs: the status text is not drawn over it.
  Progress(reinterpret_cast<intptr_t>("Busy"), 0);
  StatusBar(reinterpret_cast<intptr_t>("Other text"));
  Progress(0, 0);
}

TEST_F(StatusBarTest, EscapeStopsALevelWithAStopButton) {
  Drain();
  Progress(reinterpret_cast<intptr_t>("Work"), 300);
  EXPECT_EQ(Step(150), 0);
  XwTestKey(Gl.status_bar_window, XK_ESCAPE, 1);
  EXPECT_EQ(Step(151), 1);
  Progress(0, 0);
}

TEST_F(StatusBarTest, NoStopButtonNoStop) {
  Drain();
  Progress(reinterpret_cast<intptr_t>("Work"), -500);
  XwTestKey(Gl.status_bar_window, XK_ESCAPE, 1);
  EXPECT_EQ(Step(10), 0);
  EXPECT_EQ(Step(11), 0);
  Progress(0, 0);
}

TEST_F(StatusBarTest, StopButtonClickStopsOnlyInside) {
  Drain();
  Progress(reinterpret_cast<intptr_t>("Outer"), 100);
  Progress(reinterpret_cast<intptr_t>("Inner"), 0);  // text and stop button only
  const int width = Gl.status_bar_window->width;
  XwTestPointer(Gl.status_bar_window, 10, 10, 1);
  EXPECT_EQ(Step(1), 0) << "a click on the text does not stop";
  Drain();
  XwTestPointer(Gl.status_bar_window, width - 30, 10, 1);
  EXPECT_EQ(Step(2), 1);
  Progress(0, 0);
  Drain();
  EXPECT_EQ(Step(50), 0) << "the outer level goes on";
  Progress(0, 0);
}

TEST_F(StatusBarTest, MenuLocksNestAndKeepTheLastTitles) {
  Menu(10);
  Menu(10);
  EXPECT_NE(MainMenu[MNU_FILE].flags & XM_DISABLED, 0u);
  EXPECT_EQ(MainMenu[MNU_VIEW].flags & XM_DISABLED, 0u);
  EXPECT_EQ(MainMenu[MNU_UTILITIES].flags & XM_DISABLED, 0u);
  EXPECT_EQ(ToolbarSelect(25), 0) << "a toolbar click while locked is swallowed";
  Menu(11);
  EXPECT_NE(MainMenu[MNU_FILE].flags & XM_DISABLED, 0u);
  Menu(11);
  EXPECT_EQ(MainMenu[MNU_FILE].flags & XM_DISABLED, 0u);
  EXPECT_EQ(TB_locked, 0);
}

}  // namespace

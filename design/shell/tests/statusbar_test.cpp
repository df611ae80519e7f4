// Status bar and progress through the toolkit (headless backend): the main
// frame's bars, progress levels that nest, the stop button and Escape, and
// levels without a stop button.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "design/shell/shell_internal.h"
#include "design/imagestore/imagestore.h"
#include "design/printclient/printclient.h"
#include "testsupport/testsupport.h"

#include "design/shell/menus.h"
#include "design/shell/shell.h"
#include "design/shell/shellui_toolkit.h"
#include "toolkit/xw.h"

namespace {

class StatusBarTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    XwSession("Main", "Velmora III 9.84", 1);
    // A session an earlier test ended took the shell's windows with it.
    Gl.main_window = nullptr;
    Gl.status_bar_window = nullptr;
    Gl.toolbar_window = nullptr;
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

// Lets queued events reach their windows' callbacks: input is handed back
// undispatched, and given to its window as the main loop's wait would.
void Pump() {
  for (int i = 0; i < 50; ++i) {
    XwTestAdvance(30);
    const int type = XwGetEvent(nullptr, 1);
    if (type && Inp.window && Inp.window->callback) Inp.window->callback(type);
  }
}

std::vector<int> clicks;
void WatchClick(int kind) { clicks.push_back(kind); }

int Boxes() {
  const XwBoxListRec* b = Gl.status_bar_window->boxes;
  return b ? b->count : 0;
}

TEST_F(StatusBarTest, FieldsGetHitBoxesAndTheirClicks) {
  Drain();
  SB_OnClick = WatchClick;
  Image.state = IMG_STATE_MODIFIED;
  Image.image_type = IMG_TYPE_INDEXED;
  Image.ncolors = 8;
  PrintJobs = 3;
  StatusBar(5);
  // From the right: zoom, colours, undo, then the print jobs.
  ASSERT_EQ(Boxes(), 4);
  // A copy: every redraw of the bar makes its box list anew.
  const std::vector<XwHitBox> box(Gl.status_bar_window->boxes->boxes, Gl.status_bar_window->boxes->boxes + 4);
  for (int i = 1; i < 4; ++i) EXPECT_LT(box[i].x, box[i - 1].x) << "right to left";
  struct Click {
    int box;  // 1-based
    int expected;  // kind called, 0 none
  } table[] = {{1, 0}, {2, 0}, {3, SB_UNDO}, {4, SB_PRINT}};
  for (const Click& c : table) {
    clicks.clear();
    const XwHitBox& b = box[c.box - 1];
    XwTestPointer(Gl.status_bar_window, b.x + b.width / 2, b.y + b.height / 2, 1);
    XwTestPointer(Gl.status_bar_window, b.x + b.width / 2, b.y + b.height / 2, -1);
    Pump();
    if (c.expected) {
      ASSERT_EQ(clicks.size(), 1u) << c.box;
      EXPECT_EQ(clicks[0], c.expected);
    } else {
      EXPECT_TRUE(clicks.empty()) << c.box;
    }
  }
  // Locked or under a progress, clicks do nothing.
  clicks.clear();
  StatusBar(10);
  XwTestPointer(Gl.status_bar_window, box[2].x + 2, box[2].y + 2, 1);
  XwTestPointer(Gl.status_bar_window, box[2].x + 2, box[2].y + 2, -1);
  Pump();
  StatusBar(11);
  EXPECT_TRUE(clicks.empty());
  Progress(reinterpret_cast<intptr_t>("Busy"), -1);
  Inp.window = Gl.status_bar_window;
  Inp.item = 3;
  StatusBar(XE_PRESS1);
  Progress(0, 0);
  EXPECT_TRUE(clicks.empty());
  // The modified mark of the main window follows the image's state.
  EXPECT_EQ(Gl.main_window->value, 1);
  Image.state = 0;
  PrintJobs = 0;
  StatusBar(5);
  EXPECT_EQ(Gl.main_window->value, 0);
  EXPECT_EQ(Boxes(), 0);
  SB_Reset();
}

TEST_F(StatusBarTest, TheFourSecondTickCountsWaitingRequests) {
  Drain();
  // A saved design and no print jobs: the bar has no fields to click, whatever
  // an earlier test of this program left drawn.
  Image.state = 0;
  PrintJobs = 0;
  StatusBar(5);
  const std::string spool = testsupport::Root() + "/spool";
  ASSERT_EQ(::mkdir(spool.c_str(), 0700), 0);
  std::snprintf(SPOOL_DIRECTORY, SHELL_FOLDER_SIZE, "%s", spool.c_str());
  bool timer = false;
  for (const XwTimerSlot& t : Timers)
    if (t.window == Gl.status_bar_window && t.id == 17227 && t.period == 4000) timer = true;
  EXPECT_TRUE(timer);
  EXPECT_EQ(Boxes(), 0);
  for (const char* name : {"a.zko", "b.zko"}) {
    FILE* f = std::fopen((spool + "/" + name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  // Locked: the tick is ignored.
  StatusBar(10);
  XwTestAdvance(4100);
  Pump();
  EXPECT_EQ(SB_nsep, 0);
  StatusBar(11);
  XwTestAdvance(4100);
  Pump();
  EXPECT_EQ(SB_nsep, 2);
  EXPECT_EQ(Boxes(), 1) << "the waiting requests' field is drawn";
  std::remove((spool + "/a.zko").c_str());
  std::remove((spool + "/b.zko").c_str());
  XwTestAdvance(4100);
  Pump();
  EXPECT_EQ(SB_nsep, 0);
  EXPECT_EQ(Boxes(), 0);
}

}  // namespace

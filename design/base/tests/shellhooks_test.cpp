// The base's interface services on their own, with no shell linked: what the
// headless table does before and after the shell enters its display and end,
// for the table in use and for copies that fixtures made earlier.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "design/base/base.h"

namespace {

std::vector<std::string> calls;

int RecordImage(int flags) {
  calls.push_back("image " + std::to_string(flags));
  return 7;
}
void RecordLine(int y, const uint32_t*) { calls.push_back("line " + std::to_string(y)); }
void RecordGetLine(int y, int x0, int x1) {
  calls.push_back("get " + std::to_string(y) + " " + std::to_string(x0) + " " + std::to_string(x1));
}
void RecordClear(int flag) { calls.push_back("clear " + std::to_string(flag)); }
void RecordScrollBars() { calls.push_back("scroll bars"); }
int RecordRulers(int code) {
  calls.push_back("rulers " + std::to_string(code));
  return 9;
}
int RecordEnd(int mode) {
  calls.push_back("end " + std::to_string(mode));
  return 1;
}
void RecordBeep() { calls.push_back("beep"); }

ShellUiOps ShellEntries() {
  ShellUiOps shell{};
  shell.display_image = RecordImage;
  shell.display_line = RecordLine;
  shell.get_line = RecordGetLine;
  shell.clear_canvas = RecordClear;
  shell.update_scroll_bars = RecordScrollBars;
  shell.rulers = RecordRulers;
  shell.end = RecordEnd;
  return shell;
}

class ShellHooksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ShellUI_Reset();
    calls.clear();
  }
  void TearDown() override { ShellUI_Reset(); }
  static void CallEveryDisplayService() {
    DisplayLine(3, nullptr);
    _GetLine(4, 1, 2);
    ClearCanvas(1);
    UpdateScrollBars();
  }
};

TEST_F(ShellHooksTest, WithoutTheShellNothingIsShownAndTheEndDoesNotHappen) {
  EXPECT_EQ(DisplayImage(3), 0);
  EXPECT_EQ(Rulers(5), 0);
  CallEveryDisplayService();
  EXPECT_EQ(End(0), 1);
  EXPECT_EQ(End(1), 1);
  EXPECT_TRUE(calls.empty());
}

TEST_F(ShellHooksTest, EveryTableReachesTheShellOnceEntered) {
  // A fixture's copy of the headless table made before the shell started
  // reaches the shell too, and so does a table that sets other entries only.
  const ShellUiOps copy = *ShellUI_Headless();
  ShellUiOps partial{};
  partial.beep = RecordBeep;
  const ShellUiOps shell = ShellEntries();
  ShellUI_Enter(&shell);
  for (const ShellUiOps* table : {ShellUI_Headless(), &copy, static_cast<const ShellUiOps*>(&partial)}) {
    SCOPED_TRACE(table == &copy ? "copy" : table == &partial ? "partial" : "headless");
    ShellUI_Set(table);
    calls.clear();
    EXPECT_EQ(DisplayImage(2), 7);
    EXPECT_EQ(Rulers(5), 9);
    CallEveryDisplayService();
    EXPECT_EQ(End(0), 1);
    const std::vector<std::string> expected = {"image 2", "rulers 5",   "line 3", "get 4 1 2",
                                               "clear 1", "scroll bars", "end 0"};
    EXPECT_EQ(calls, expected);
  }
  // The partial table's own entry answers; its empty ones take the headless
  // table's (a message box takes the last button).
  ShellUI_Set(&partial);
  calls.clear();
  Beep();
  EXPECT_EQ(calls, std::vector<std::string>{"beep"});
  EXPECT_EQ(Confirm("i", "text", "A", "B", nullptr), 0);
  // Taken out again: nothing reaches the old entries.
  ShellUI_Set(nullptr);
  ShellUI_Enter(nullptr);
  calls.clear();
  EXPECT_EQ(DisplayImage(2), 0);
  EXPECT_EQ(End(0), 1);
  EXPECT_TRUE(calls.empty());
}

}  // namespace

// Interface services: the message box's button count from the last, default
// buttons and titles, the menu lock around the box, Proceed, and tables that
// tests and programs install.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "design/imagestore/imagestore.h"
#include "design/shell/shellui.h"
#include "msgcat/msgcat.h"

namespace {

// Swaps the message box for a recorder, so the results of Confirm and Proceed can be checked
// without a user. The fixture copies the headless table, puts RecordingBox in it and installs the
// copy; each box shown is then appended to boxes and returns the shared answer, which a test sets
// before the call. The last test does without the fixture and installs a table of its own.
struct Box {
  std::string kind, title, message;
  std::vector<std::string> buttons;
  int locks_while_shown = 0;
};
std::vector<Box> boxes;
int answer = 1;  // 1-based button the next box returns

int RecordingBox(const char* kind, const char* title, const char* message, const char* const* b,
                 int count) {
  // The lock count is read while the box is up, because it has dropped back to 0 by the time the
  // test looks. A null title becomes "(none)", as a std::string cannot be built from null.
  Box box{kind, title ? title : "(none)", message, {}, ShellUI_HeadlessMenuLocks()};
  for (int i = 0; i < count; ++i) box.buttons.emplace_back(b[i]);
  boxes.push_back(box);
  return answer;
}

class ShellUi : public ::testing::Test {
 protected:
  void SetUp() override {
    ops_ = *ShellUI_Headless();
    ops_.message_box = RecordingBox;
    // The table is installed by address, so TearDown must put the previous one back before ops_
    // goes away with the fixture.
    previous_ = ShellUI_Set(&ops_);
    boxes.clear();
    answer = 1;
  }
  void TearDown() override { ShellUI_Set(previous_); }
  ShellUiOps ops_{};
  const ShellUiOps* previous_ = nullptr;
};

TEST_F(ShellUi, ConfirmCountsThePressedButtonFromTheLast) {
  struct Case {
    // The result is the button count less the pressed position: the first of 3 gives 2, the last
    // gives 0.
    int buttons, pressed, result;
  } cases[] = {{2, 1, 1}, {2, 2, 0}, {3, 1, 2}, {3, 2, 1}, {3, 3, 0}, {1, 1, 0}, {4, 1, 3}};
  for (const Case& c : cases) {
    answer = c.pressed;
    // No case expects -1, so a button count without a branch below would fail.
    int r = -1;
    if (c.buttons == 1) r = Confirm("i", "m", "a", nullptr);
    if (c.buttons == 2) r = Confirm("?", "m", "a", "b", nullptr);
    if (c.buttons == 3) r = Confirm("?", "m", "a", "b", "c", nullptr);
    if (c.buttons == 4) r = Confirm("?", "m", "a", "b", "c", "d", nullptr);
    EXPECT_EQ(r, c.result) << c.buttons << " buttons, pressed " << c.pressed;
    EXPECT_EQ(static_cast<int>(boxes.back().buttons.size()), c.buttons);
  }
}

TEST_F(ShellUi, ConfirmWithoutButtonsOffersTheTwoDefaults) {
  std::snprintf(MSX[52], sizeof MSX[52], "OK");
  std::snprintf(MSX[41], sizeof MSX[41], "Cancel");
  answer = 1;
  EXPECT_EQ(Confirm("?", "Go on?", nullptr), 1);
  answer = 2;
  EXPECT_EQ(Confirm("?", "Go on?", nullptr), 0);
  ASSERT_EQ(boxes.back().buttons.size(), 2u);
  EXPECT_EQ(boxes.back().buttons[0], "OK");
  EXPECT_EQ(boxes.back().buttons[1], "Cancel");
}

TEST_F(ShellUi, TitleFollowsTheKindAndTheMenusAreLockedWhileShown) {
  const char* kinds[] = {"!", "?", "e", "i", "x"};
  const char* titles[] = {"Velmora III Warning", "Velmora III Request", "Velmora III Error",
                          "Velmora III Info", "(none)"};
  for (int i = 0; i < 5; ++i) {
    Confirm(kinds[i], "text", "OK", nullptr);
    EXPECT_EQ(boxes.back().title, titles[i]);
    EXPECT_EQ(boxes.back().locks_while_shown, 1);
    EXPECT_EQ(ShellUI_HeadlessMenuLocks(), 0);
  }
}

TEST_F(ShellUi, ProceedAsksOnlyForAModifiedImage) {
  Image.state = IMG_STATE_SAVED;
  EXPECT_EQ(Proceed(), 1);
  EXPECT_TRUE(boxes.empty());
  Image.state = IMG_STATE_MODIFIED;
  answer = 1;
  EXPECT_EQ(Proceed(), 1);
  answer = 2;
  EXPECT_EQ(Proceed(), 0);
  EXPECT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes.back().kind, "!");
  // Image is shared by the whole program, so later tests must not find it modified.
  Image.state = IMG_STATE_NONE;
}

TEST(ShellUiTables, HeadlessTakesTheLastButtonAndNullRestoresIt) {
  EXPECT_EQ(Confirm("?", "headless", "yes", "no", nullptr), 0);
  ShellUiOps ops = *ShellUI_Headless();
  ops.message_box = [](const char*, const char*, const char*, const char* const*, int) { return 1; };
  const ShellUiOps* before = ShellUI_Set(&ops);
  EXPECT_EQ(ShellUI_Get(), &ops);
  EXPECT_EQ(Confirm("?", "scripted", "yes", "no", nullptr), 1);
  // Null selects the headless table, whose box answers with the last button, hence 0 again below.
  ShellUI_Set(nullptr);
  EXPECT_EQ(ShellUI_Get(), ShellUI_Headless());
  EXPECT_EQ(Confirm("?", "headless", "yes", "no", nullptr), 0);
  ShellUI_Set(before);
}

}  // namespace

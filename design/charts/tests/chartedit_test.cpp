// The chart editor's rules: numbering names, values typed (RGB, L*a*b*,
// colour codes) and those refused, instrument readings, the undo ring,
// inserting pages within the entry limit, leaving the editor and dragging.
#include <gtest/gtest.h>

#include <string>

#include "design/charts/charts.h"
#include "design/charts/tests/charts_testing.h"

namespace {

using chartstest::ChartsTest;

TEST(ChartEditNames, NextNameCountsTheDigitRunAsText) {
  struct {
    const char* last;
    const char* want;  // null: not numbered
  } cases[] = {{"A-05b", "A-06b"},
               {"A-99", "A-100"},
               {"X9", "X10"},
               {"007", "008"},
               {"Red 12 mix 3", "Red 13 mix 3"},
               {"99999999999999999999999", "100000000000000000000000"},
               {"Name without digits", nullptr},
               {"", nullptr},
               {"abcdefghijklmnopqrstuvwxyz-9999", "abcdefghijklmnopqrstuvwxyz-1000"}};  // cut to 31
  for (const auto& c : cases) {
    char out[CHART_EDIT_NAME_SIZE] = "";
    const int numbered = ChartEdit_NextName(c.last, out, sizeof out);
    EXPECT_EQ(numbered, c.want ? 1 : 0) << c.last;
    if (c.want) {
      EXPECT_STREQ(out, c.want) << c.last;
    }
  }
}

class ChartEdit : public ChartsTest {
 protected:
  void SetUp() override {
    ChartsTest::SetUp();
    chartstest::SetChart(chartstest::MakeChart(5, 5, std::vector<ChartEntry>(25)));
    ChartEdit_Begin();
  }
  void TearDown() override {
    C_EditMode = 0;
    ColorChart_Undo(4);
    ChartsTest::TearDown();
  }
  static ChartEntry& At(int i) { return ChartEntries(Chart)[i]; }
};

TEST_F(ChartEdit, ValuesTypedAndRefused) {
  struct {
    const char* text;
    int accepted, kind;
    float v0, v1, v2;
  } cases[] = {
      {"12 200 7", 1, CHART_KIND_NUMBERS, 12, 200, 7},
      {"50.0 10 -20", 1, CHART_KIND_LAB, 50, 10, -20},
      {"FF8000", 1, CHART_KIND_NUMBERS, 255, 128, 0},
      {"300 0 0", 0, 0, 0, 0, 0},
      {"50.5 0 130", 0, 0, 0, 0, 0},
      {"nan 0 0", 0, 0, 0, 0, 0},
      {"50.0 nan 1", 0, 0, 0, 0, 0},
      {"inf 1.0 2", 0, 0, 0, 0, 0},
      {"", 0, 0, 0, 0, 0},
      {"no colour at all", 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    C_CurSel = 3;
    const ChartEntry before = At(3);
    const int undo = ColorChart_UndoCount();
    ASSERT_EQ(ChartEdit_Value(c.text), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(std::memcmp(&At(3), &before, sizeof before), 0);
      EXPECT_EQ(ColorChart_UndoCount(), undo);
      EXPECT_EQ(C_CurSel, 3);
      continue;
    }
    EXPECT_EQ(C_CurSel, 4);  // moved on
    const ChartEntry& e = At(3);
    EXPECT_EQ(e.flags & CHART_KIND_MASK, c.kind);
    EXPECT_TRUE(e.flags & CHART_IN_USE);
    if (c.kind == CHART_KIND_NUMBERS) {
      EXPECT_EQ(e.data.numbers[0], c.v0);
      EXPECT_EQ(e.data.numbers[1], c.v1);
      EXPECT_EQ(e.data.numbers[2], c.v2);
      EXPECT_EQ(e.red, c.v0);
      EXPECT_EQ(e.green, c.v1);
    } else {
      EXPECT_FLOAT_EQ(e.data.lab[0], c.v0);
      EXPECT_FLOAT_EQ(e.data.lab[2], c.v2);
    }
    EXPECT_EQ(ColorChart_UndoCount(), undo + 1);
  }
}

TEST_F(ChartEdit, NamesNumberTheNextEmptyEntry) {
  C_CurSel = 0;
  ChartEdit_MoveTo();
  ASSERT_EQ(ChartEdit_Name("A-05b"), 1);
  ASSERT_EQ(ChartEdit_Value("1 2 3"), 1);
  ChartEdit_MoveTo();
  EXPECT_STREQ(At(1).name, "A-06b");
  EXPECT_EQ(ChartEdit_Name("=red"), 3);  // the caller searches
  // A name of 40 characters is cut to 31.
  ASSERT_EQ(ChartEdit_Name(std::string(40, 'n').c_str()), 1);
  EXPECT_EQ(std::string(At(1).name), std::string(31, 'n'));
}

TEST_F(ChartEdit, ReadingsWaitForANameOrMoveOn) {
  C_Selected = chartstest::Lab("", 40.f, 5.f, -8.f);
  C_Selected.red = 90;
  C_CurSel = 2;
  EXPECT_EQ(ChartEdit_Reading(), 1);  // no name: stored, waits
  EXPECT_EQ(C_CurSel, 2);
  EXPECT_EQ(At(2).flags & CHART_KIND_MASK, CHART_KIND_LAB);
  EXPECT_FLOAT_EQ(At(2).data.lab[0], 40.f);
  EXPECT_EQ(At(2).red, 90);
  EXPECT_FALSE(At(2).flags & CHART_IN_USE);
  std::snprintf(At(2).name, CHART_NAME_BYTES, "M1");
  EXPECT_EQ(ChartEdit_Reading(), 2);
  EXPECT_EQ(C_CurSel, 3);
  EXPECT_TRUE(At(2).flags & CHART_IN_USE);
}

TEST_F(ChartEdit, UndoRingHoldsThirtySteps) {
  C_CurSel = 0;
  for (int i = 0; i < 31; ++i) {
    C_CurSel = 0;
    char v[16];
    std::snprintf(v, sizeof v, "%d 0 0", i);
    ASSERT_EQ(ChartEdit_Value(v), 1);
  }
  EXPECT_EQ(At(0).data.numbers[0], 30);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(ColorChart_Undo(2), 1) << i;
  EXPECT_EQ(ColorChart_Undo(2), 0);
  // The oldest copy left is the chart after the first value.
  EXPECT_EQ(At(0).data.numbers[0], 0);
  EXPECT_TRUE(At(0).flags & CHART_IN_USE);
}

TEST_F(ChartEdit, PagesInsertedDeletedAndTheEntryLimit) {
  for (int i = 0; i < 25; ++i) At(i) = chartstest::Rgb("e", i, 0, 0);
  ColorChart_Realloc(0);
  ASSERT_EQ(Chart->count, 50);  // one free page after the page in use
  // Inserting a page on the last page adds a page; earlier entries stay.
  C_PageStart = 25;
  ASSERT_EQ(ChartEdit_Command(208), 1);
  EXPECT_EQ(Chart->count, 75);
  EXPECT_EQ(At(24).red, 24);
  // On the first page: its entries move a page on and the page is free.
  C_PageStart = 0;
  ASSERT_EQ(ChartEdit_Command(208), 1);
  EXPECT_EQ(At(25 + 3).red, 3);
  EXPECT_FALSE(At(3).flags & CHART_IN_USE);
  ASSERT_EQ(ChartEdit_Command(209), 1);  // and deleting it brings them back
  EXPECT_EQ(At(3).red, 3);
  EXPECT_TRUE(At(3).flags & CHART_IN_USE);

  // A chart of 64 x 64 cells: 16 pages would pass 65,535 entries.
  chartstest::SetChart(chartstest::MakeChart(64, 64, std::vector<ChartEntry>(15 * 4096)));
  ColorChart_Undo(3);
  C_PageStart = 0;
  EXPECT_EQ(ChartEdit_Command(208), -1);
  EXPECT_EQ(Chart->count, 15 * 4096);
  EXPECT_EQ(ColorChart_UndoCount(), 0);
}

TEST_F(ChartEdit, LeavingCutsAfterTheLastEntryInUse) {
  ChartEdit_MoveTo();
  for (int i = 0; i <= 40; ++i) {
    C_CurSel = i;
    ChartEdit_MoveTo();
    ASSERT_EQ(ChartEdit_Value("1 2 3"), 1);
  }
  ChartEdit_End();
  EXPECT_EQ(Chart->count, 50);
  EXPECT_EQ(C_EditMode, 0);
  EXPECT_EQ(C_CurSel, -1);
  EXPECT_EQ(C_Modified, 1);
}

TEST_F(ChartEdit, DragsSwapOrMove) {
  for (int i = 0; i < 5; ++i) At(i) = chartstest::Rgb("d", i, 0, 0);
  ChartDrag drag;
  ChartEdit_DragStart(&drag, 0);
  EXPECT_EQ(ChartEdit_DragOver(&drag, 2, 0), 1);
  EXPECT_EQ(ChartEdit_DragOver(&drag, 3, 0), 1);  // the first swap undone
  const int swapped[] = {3, 1, 2, 0, 4};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(At(i).red, swapped[i]) << i;
  EXPECT_EQ(ColorChart_UndoCount(), 1);
  ColorChart_Undo(2);
  ChartEdit_DragStart(&drag, 0);
  EXPECT_EQ(ChartEdit_DragOver(&drag, 3, 1), 1);  // moved: the others move up
  const int moved[] = {1, 2, 3, 0, 4};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(At(i).red, moved[i]) << i;
  EXPECT_EQ(ChartEdit_DragOver(&drag, 1, 1), 1);  // and on from its new place
  const int back[] = {1, 0, 2, 3, 4};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(At(i).red, back[i]) << i;
}

}  // namespace

// Picking colour indexes: the picking loop driven by scripted events (limits,
// repeats, two groups, separators, removal, cancel), and the region span
// reader with and without the repeat view.
#include <gtest/gtest.h>

#include <vector>

#include "design/colors/colors.h"
#include "design/colors/colors_internal.h"
#include "design/colors/tests/pick_script.h"
#include "testsupport/shell_recorder.h"
#include "testsupport/store_fixture.h"
#include "design/shell/view.h"

namespace {

using pickscript::Row;

std::vector<uint16_t> RunPicking(int max, int flags, std::initializer_list<int> events, int* count) {
  pickscript::Events(events);
  std::vector<uint16_t> list(300, 0xEEEE);
  *count = GetColors(max, flags, list.data());
  list.resize(static_cast<size_t>(*count));
  return list;
}

class Picking : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder::SetMainWindow(true);
    storetest::NewImage(64, 4, 20);
  }
};

TEST_F(Picking, LoopCases) {
  struct Case {
    const char* name;
    int max, flags;
    std::initializer_list<int> events;
    std::vector<uint16_t> want;
    int beeps;
  };
  const Case cases[] = {
      {"max 2 ends at the second distinct pick; a repeat beeps", 2, 0, {Row(4), Row(4), Row(9), Row(11)}, {4, 9}, 1},
      {"two groups: repeats allowed in the target", 0, 16, {Row(3), Row(7), Row(9), 1032, Row(9)}, {3, 7, 9, 65535, 9}, 0},
      {"space with flag 32 separates, never twice or first", 0, 32,
       {32, Row(1), 32, 32, Row(2), 1032}, {1, 65535, 2}, 0},
      {"space without flag 32 finishes", 0, 0, {Row(5), 32}, {5}, 0},
      {"secondary button removes the last pick", 0, 0, {Row(1), Row(2), 772, Row(6), 1032}, {1, 6}, 0},
      {"finish on an empty array does nothing", 0, 0, {1032, Row(8), 1032}, {8}, 0},
      {"removing the separator reopens the first group", 0, 16,
       {Row(3), 1032, 772, Row(4), Row(5), 1032, Row(6)}, {3, 4, 5, 65535, 6}, 0},
      {"a changed function cancels", 0, 0, {Row(1), Row(2), 1030}, {}, 0},
      {"index 65535 and beyond is not taken", 0, 0, {Row(65535), Row(2), 1032}, {2}, 0},
      {"a chart colour only as the last pick", 2, 1, {1025, Row(3), 1025}, {3, 20}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int count = -1;
    const auto got = RunPicking(c.max, c.flags, c.events, &count);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(pickscript::beeps, c.beeps);
  }
}

TEST_F(Picking, StripSwitchesThePanelMode) {
  SetColorTableMode(1);
  SelectColor(3, "x", 0);
  EXPECT_EQ(GetColorTableMode(), 4);
  EXPECT_EQ(COL_StripOpen(), 1);
  SelectColor(3, "x", 0);  // already open: nothing
  SelectColor(4, nullptr, 0);
  EXPECT_EQ(GetColorTableMode(), 1);
  SelectColor(4, nullptr, 0);
  EXPECT_EQ(GetColorTableMode(), 1);
  SetColorTableMode(0);
}

TEST_F(Picking, RegionSpansPickEveryIndexOnce) {
  // Row y holds index (x / 8 + y) % 20.
  std::vector<uint32_t> row(64);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 64; ++x) row[x] = (x / 8 + y) % 20;
    ISL_store(y, -1, row.data());
  }
  std::vector<uint16_t> list(40);
  COL_PickBegin(list.data(), 0, 0);
  COL_GetLine(1, -10, 20);   // cut at column 0: columns 0..20 -> 1, 2, 3
  COL_GetLine(2, 60, 100);   // cut at the right edge: 7 + 2 -> 9
  COL_GetLine(7, 0, 10);     // outside the image: nothing
  COL_GetLine(0, 70, 80);    // starts right of the image: nothing
  COL_GetLine(3, 5, 4);      // empty span
  EXPECT_EQ(COL_PickCount(), 4);
  EXPECT_EQ(std::vector<uint16_t>(list.begin(), list.begin() + 4), (std::vector<uint16_t>{1, 2, 3, 9}));
  COL_PickEnd();

  // Repeat view (the image is the tile): a span past the right edge goes on
  // at column 0 of the next copy.
  Image.repeat_view = 1;
  COL_PickBegin(list.data(), 0, 0);
  COL_GetLine(0, 60, 70);  // 60..63 -> 7, then 0..6 -> 0
  COL_GetLine(5, -3, -1);  // row 5 folds to row 1, columns 61..63 -> 8
  EXPECT_EQ(COL_PickCount(), 3);
  EXPECT_EQ(std::vector<uint16_t>(list.begin(), list.begin() + 3), (std::vector<uint16_t>{7, 0, 8}));
  COL_PickEnd();
  Image.repeat_view = 0;
}

TEST_F(Picking, ClicksOnTheImagePickTheIndexUnderThePointer) {
  std::vector<uint32_t> row(64);
  for (int x = 0; x < 64; ++x) row[x] = (x / 8) % 20;
  for (int y = 0; y < 4; ++y) ISL_store(y, -1, row.data());
  Gl.magnification = Gl.reduction = 1;
  Gl.origin_x = Gl.origin_y = 0;
  std::vector<uint16_t> list(40);
  COL_PickBegin(list.data(), 2, 0);
  SH_Inp->window = Gl.canvas_window;
  for (int x : {20, 21, 50}) {  // 2, 2 again (refused), 6
    SH_Inp->x = x;
    SH_Inp->y = 1;
    COL_PickEvent(XE_PRESS1);
  }
  EXPECT_EQ(COL_PickCount(), 2);
  EXPECT_EQ(list[0], 2);
  EXPECT_EQ(list[1], 6);
  COL_PickEnd();
  // In a layered image clicks on the image pick nothing.
  COL_PickBegin(list.data(), 0, 0);
  Image.n_layers = 3;
  SH_Inp->x = 20;
  COL_PickEvent(XE_PRESS1);
  Image.n_layers = 0;
  EXPECT_EQ(COL_PickCount(), 0);
  COL_PickEnd();
}

}  // namespace

// Inserting and removing bands through the point input, driven by scripted
// events: the boundary placed, the second edge drawn where the pointer is
// while the size is chosen, the band set by a click or typed, cancelling at
// every step, and undo bringing every pixel back.
#include <gtest/gtest.h>

#include <vector>

#include "design/drawing/drawing.h"
#include "design/files/files.h"
#include "design/files/geomdialogs.h"
#include "design/files/tests/scripted_image.h"
#include "design/imagestore/undo.h"

namespace {

using namespace geomtest;
using scripttest::script;

constexpr uint32_t kFill = 3;

class BandInput : public ScriptedImage {
 protected:
  void SetUp() override {
    ScriptedImage::SetUp();
    UndoWholeImage = 1;
    U_Reset();
    Dw.color = kFill;
  }
  void TearDown() override {
    InsertRemove_SizeDialog = nullptr;
    ScriptedImage::TearDown();
  }
  // Canvas pixels of column x (or row y) of the top overlay level that differ
  // from the level below.
  static int Drawn(int x, int y) {
    const int l = Gl.overlay_level;
    if (l < 1) return -1;
    int n = 0;
    const int len = x >= 0 ? SCRY : SCRX;
    for (int k = 0; k < len; ++k) {
      const size_t at = x >= 0 ? static_cast<size_t>(k) * SCRX + x : static_cast<size_t>(y) * SCRX + k;
      n += Canvas[l][at] != Canvas[l - 1][at];
    }
    return n;
  }
};

TEST_F(BandInput, ColumnsFollowThePointerAndInsertTheBand) {
  const Pixels src = Make(kForms[0], 40, 10);
  Dw.color = kFill;  // a new image starts with its own drawing colour
  View(200, 100);
  script = {{XE_PRESS1, 20, 3}, {XE_MOTION, 25, 4}, {XE_PRESS1, 25, 4}};
  int boundary = -1, edge = -1, elsewhere = -1;
  before_event = [&](int type) {
    if (type != XE_PRESS1 || script.size() != 1) return;
    boundary = Drawn(20, -1), edge = Drawn(25, -1), elsewhere = Drawn(30, -1);
  };
  Insert_Remove(1, 1);
  EXPECT_EQ(boundary, 10);  // the whole height of the image, both edges
  EXPECT_EQ(edge, 10);
  EXPECT_EQ(elsewhere, 0);
  const Pixels got = Current();
  ASSERT_EQ(got.w, 46);  // columns 20..25: the pointer's column is in the band
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 46; ++x)
      ASSERT_EQ(got.at(x, y), x < 20 ? src.at(x, y) : x < 26 ? kFill : src.at(x - 6, y)) << x << "," << y;
  EXPECT_EQ(Gl.overlay_level, 0);
  EXPECT_EQ(ZK_CursorDepth(), 0);
  Undo();
  EXPECT_EQ(Current().v, src.v);
}

TEST_F(BandInput, RemovingKeepsTheEdgeInsideTheImage) {
  const Pixels src = Make(kForms[2], 12, 10);
  Dw.color = kFill;  // a new image starts with its own drawing colour
  View(200, 100);
  // Rows from row 6; the pointer below the image counts as the last row.
  script = {{XE_PRESS1, 5, 6}, {XE_MOTION, 5, 90}, {XE_PRESS1, 5, 90}};
  int last_row = -1, below = -1;
  before_event = [&](int type) {
    if (type != XE_PRESS1 || script.size() != 1) return;
    last_row = Drawn(-1, 9), below = Drawn(-1, 90);
  };
  Insert_Remove(0, 0);
  EXPECT_EQ(last_row, 12);
  EXPECT_EQ(below, 0);
  const Pixels got = Current();
  ASSERT_EQ(got.h, 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 12; ++x) ASSERT_EQ(got.at(x, y), src.at(x, y));
}

TEST_F(BandInput, BoundaryLineWithUndoOfAClickAndAMovedEdge) {
  const Pixels src = Make(kForms[5], 40, 10);
  Dw.color = kFill;  // a new image starts with its own drawing colour
  View(200, 100);
  script = {{XE_PRESS1, 10, 3},   // a point on row 0 comes first
            {XE_PRESS1, 12, 2},   // not lower: ignored
            {XE_PRESS1, 30, 6},
            {XE_PRESS2, 30, 6},   // takes back the last click
            {XE_PRESS1, 16, 9},
            {' ', 16, 9},         // the line ends
            {XE_MOTION, 7, 5},
            {XE_PRESS1, 7, 5}};   // 3 left of the line's first point: 4 columns
  int moved = -1;
  before_event = [&](int type) {
    if (type != XE_PRESS1 || script.size() != 1) return;
    moved = Drawn(7, -1);  // the moved line's first segment, rows 0..3
  };
  Insert_Remove(1, 2);
  EXPECT_GE(moved, 4);
  const Pixels got = Current();
  ASSERT_EQ(got.w, 44);
  for (int y = 0; y < 10; ++y) {
    const int p = y < 3 ? 10 : 10 + (y - 3);
    for (int x = 0; x < 44; ++x)
      ASSERT_EQ(got.at(x, y), x < p ? src.at(x, y) : x < p + 4 ? kFill : src.at(x - 4, y)) << x << "," << y;
  }
  Undo();
  EXPECT_EQ(Current().v, src.v);
}

TEST_F(BandInput, DraggedBoundaryIsTakenBackWhole) {
  const Pixels src = Make(kForms[0], 30, 10);
  Dw.color = kFill;  // a new image starts with its own drawing colour
  View(200, 100);
  InsertRemove_SizeDialog = [](const char*) { return 2; };
  script = {{XE_PRESS1, 5, 0},
            {XE_MOTION, 6, 3, 1}, {XE_MOTION, 7, 6, 1},  // dragged points
            {XE_MOTION, 8, 20, 1},                       // below the image: ignored
            {XE_PRESS2, 8, 20},                          // the whole drag goes
            {XE_PRESS1, 9, 9}, {XE_PRESS3, 9, 9},
            {XK_TAB}};                                   // two columns typed
  Insert_Remove(1, 2);
  const Pixels got = Current();
  ASSERT_EQ(got.w, 32);
  for (int y = 0; y < 10; ++y) {
    const int p = 5 + static_cast<int>(y * (4.0 / 9) + 0.5);
    for (int x = 0; x < 32; ++x)
      ASSERT_EQ(got.at(x, y), x < p ? src.at(x, y) : x < p + 2 ? kFill : src.at(x - 2, y)) << x << "," << y;
  }
}

TEST_F(BandInput, TypedSizeAndCancelling) {
  const Pixels src = Make(kForms[1], 40, 6);
  Dw.color = kFill;  // a new image starts with its own drawing colour
  View(200, 100);
  // Cancelled before the boundary, while sizing, and by a new function.
  for (const std::vector<scripttest::Ev>& events :
       {std::vector<scripttest::Ev>{{XE_PRESS2}}, {{XE_PRESS1, 4, 2}, {XE_PRESS2}}, {{XE_PRESS1, 4, 2}, {1030}}}) {
    script.assign(events.begin(), events.end());
    Insert_Remove(1, 1);
    EXPECT_EQ(Current().v, src.v);
    EXPECT_EQ(UndoCount, 0);
    EXPECT_EQ(ZK_CursorDepth(), 0);
  }
  // A typed removal wider than what lies right of the boundary stops at the edge.
  InsertRemove_SizeDialog = [](const char*) { return 50; };
  script = {{XE_PRESS1, 30, 2}, {XK_TAB}};
  Insert_Remove(0, 1);
  const Pixels got = Current();
  ASSERT_EQ(got.w, 30);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 30; ++x) ASSERT_EQ(got.at(x, y), src.at(x, y));
}

}  // namespace

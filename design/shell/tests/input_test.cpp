// Scripted sessions of the point, region and rectangle input: clicked and
// dragged regions with their undo by the second button, the 15-degree snap,
// a rectangle handle dragged past the opposite corner, the minimum size, the
// handles under the pointer, and input that would outrun the caller's array.
#include <gtest/gtest.h>

#include <vector>

#include "design/drawing/drawing.h"
#include "design/shell/tests/script_fixture.h"

namespace {

using scripttest::Ev;
using scripttest::script;

constexpr int kButton = 1;

class Input : public scripttest::ScriptedView {
 protected:
  void SetUp() override {
    ScriptedView::SetUp();
    View(400, 300);
    Dw.settings.size = 1;
  }
  static std::vector<std::pair<int, int>> Points(const VertexRec* v, int n) {
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < n; ++i) out.emplace_back(v[i].x, v[i].y);
    return out;
  }
};

using P = std::vector<std::pair<int, int>>;

TEST_F(Input, ThreeClicksAndSpaceGiveFourVertices) {
  script = {{XE_PRESS1, 10, 10}, {' ', 30, 10}, {XE_MOTION, 30, 10}, {XE_PRESS1, 50, 10},
            {XE_PRESS1, 50, 40}, {XE_MOTION, 20, 40}, {' ', 20, 40}};
  VertexRec v[100] = {};
  int n = -1;
  EXPECT_EQ(GetRegion(v, &n, 0, 100), 4);
  EXPECT_EQ(n, 4);
  // The space after one vertex does not end the region yet.
  EXPECT_EQ(Points(v, 4), (P{{10, 10}, {50, 10}, {50, 40}, {20, 40}}));
  EXPECT_EQ(ZK_CursorDepth(), 0);
}

TEST_F(Input, SecondButtonRemovesADraggedStrokeOrOneClick) {
  script = {{XE_PRESS1, 5, 5},
            // a stroke of three steps with the button down
            {XE_MOTION, 10, 5, kButton}, {XE_MOTION, 15, 5, kButton}, {XE_MOTION, 20, 5, kButton},
            {XE_MOTION, 21, 5, kButton},  // too short a step: no vertex
            {XE_PRESS2, 21, 5},           // the whole stroke goes
            {XE_PRESS1, 30, 30}, {XE_PRESS1, 40, 40},
            {XE_PRESS2, 40, 40},          // only the last click goes
            {XE_PRESS1, 45, 45}, {XE_MOTION, 60, 60}, {XE_PRESS3, 60, 60}};
  VertexRec v[100] = {};
  int n = 0;
  EXPECT_EQ(GetRegion(v, &n, 0x40000, 100), 4);
  EXPECT_EQ(Points(v, 4), (P{{5, 5}, {30, 30}, {45, 45}, {60, 60}}));
}

TEST_F(Input, CancelledRegionsGiveNoVertices) {
  VertexRec v[10] = {};
  int n = 7;
  script = {{XE_PRESS2, 1, 1}};
  EXPECT_EQ(GetRegion(v, &n, 0, 10), 0);
  EXPECT_EQ(n, 0);
  script = {{XE_PRESS1, 1, 1}, {XE_PRESS1, 9, 9}, {1030}};
  EXPECT_EQ(GetRegion(v, &n, 0, 10), 0);
  EXPECT_EQ(ZK_CursorDepth(), 0);
}

TEST_F(Input, FreehandStrokeLongerThanTheCapacityStopsAtIt) {
  constexpr int kCapacity = 50;
  std::vector<VertexRec> v(kCapacity + 10);
  for (VertexRec& r : v) r = VertexRec{-77, -77, -77, 0};
  SH_Inp->x = 0;
  SH_Inp->y = 100;
  for (int i = 1; i <= 300; ++i) script.push_back({XE_MOTION, i, 100, kButton});
  script.push_back({XE_RELEASE, 300, 100});
  int n = 0;
  EXPECT_EQ(GetRegion(v.data(), &n, 0x60000, kCapacity), kCapacity);
  for (int i = kCapacity; i < kCapacity + 10; ++i) EXPECT_EQ(v[static_cast<size_t>(i)].x, -77) << i;
  // Every step of the stroke is more than 2 pixels from the one before.
  for (int i = 1; i < kCapacity; ++i) EXPECT_EQ(v[static_cast<size_t>(i)].x - v[static_cast<size_t>(i) - 1].x, 3) << i;
  // A short stroke ends with the release.
  script = {{XE_MOTION, 10, 100, kButton}, {XE_MOTION, 20, 100, kButton}, {XE_RELEASE, 20, 100}};
  SH_Inp->x = 0;
  EXPECT_EQ(GetRegion(v.data(), &n, 0x60000, kCapacity), 4);
}

TEST_F(Input, ShiftSnapsTheDirectionToFifteenDegrees) {
  VertexRec v[3] = {{0, 0, 1, 0}, {}, {}};
  script = {{XE_MOTION, 10, 1, XS_SHIFT}, {XE_PRESS1, 100, 5, XS_SHIFT}};
  EXPECT_EQ(GetVertex(v, 1, 0, nullptr, 3), XE_PRESS1);
  EXPECT_EQ(v[1].x, 100);
  EXPECT_EQ(v[1].y, 0);
  // 45 degrees: (30, 29) from the origin lands on the diagonal.
  script = {{XE_PRESS1, 30, 29, XS_SHIFT}};
  EXPECT_EQ(GetVertex(v, 1, 0, nullptr, 3), XE_PRESS1);
  EXPECT_EQ(v[1].x, v[1].y);
  // Without shift the pointer is taken as it is; outside the capacity nothing is.
  script = {{XE_PRESS1, 30, 29}};
  EXPECT_EQ(GetVertex(v, 1, 0, nullptr, 3), XE_PRESS1);
  EXPECT_EQ(v[1].y, 29);
  EXPECT_EQ(GetVertex(v, 3, 0, nullptr, 3), 1030);
}

TEST_F(Input, VertexResultCodes) {
  VertexRec v[2] = {};
  struct Case { std::vector<Ev> events; int flags, result; };
  const Case cases[] = {
      {{{XK_TAB}}, 0, XK_TAB},
      {{{XE_PRESS2}}, 0, XE_PRESS2},
      {{{' '}, {XE_PRESS2}}, 0, XE_PRESS2},         // space ignored without 0x10000
      {{{' '}}, 0x10000, XE_PRESS3},
      {{{XE_RELEASE}, {XE_PRESS1}}, 0x40000, XE_PRESS1},
      {{{XE_RELEASE}}, 0x60000, XE_PRESS3},
      {{{XE_MODIFIERS, 0, 0, XS_CONTROL}}, 0, XE_MODIFIERS},
      {{{XE_MOTION, 9, 0, kButton}}, 0x40000, 1029},  // more than 2 pixels from (-5, -5)
      {{{1035}}, 0, 1035},
      {{{1031}}, 0, 1031},
  };
  for (const Case& c : cases) {
    script.assign(c.events.begin(), c.events.end());
    EXPECT_EQ(GetVertex(v, 0, c.flags, nullptr, 2), c.result) << c.events.front().type;
  }
}

TEST_F(Input, HandlesUnderThePointer) {
  VertexRec r[2] = {{10, 10, 0, 0}, {60, 40, 0, 0}};
  GW_SetVertex(r);
  struct Case { int x, y, handle; };
  const Case cases[] = {{10, 40, 1}, {35, 40, 2}, {60, 41, 3}, {11, 25, 4}, {35, 25, 5},
                        {60, 25, 6}, {9, 9, 7},   {35, 10, 8}, {62, 11, 9}, {100, 100, 0}};
  for (const Case& c : cases) {
    SH_Inp->x = c.x;
    SH_Inp->y = c.y;
    EXPECT_EQ(GW_Check(), c.handle) << c.x << "," << c.y;
  }
  // At 1:4 the tolerance grows to 33 image pixels.
  r[1] = {200, 200, 0, 0};
  Gl.reduction = 4;
  SH_Inp->x = 0;   // image x 0, 10 from x0
  SH_Inp->y = 25;  // image y 100
  EXPECT_EQ(GW_Check(), 4);
}

TEST_F(Input, RectangleHandleDraggedPastTheOppositeCorner) {
  VertexRec r[2] = {};
  script = {{XE_PRESS1, 10, 10}, {XE_PRESS1, 60, 40},
            // handle 7 (top left) dragged to beyond the bottom right
            {XE_PRESS1, 10, 10}, {XE_MOTION, 50, 30}, {XE_MOTION, 80, 70}, {XE_RELEASE, 80, 70},
            {' '}};
  EXPECT_EQ(GetWindow(r), 1);
  EXPECT_EQ(r[0].x, 60);
  EXPECT_EQ(r[0].y, 40);
  EXPECT_EQ(r[1].x, 80);
  EXPECT_EQ(r[1].y, 70);
  EXPECT_EQ(Gl.overlay_level, 0);
  EXPECT_EQ(ZK_CursorDepth(), 0);
}

TEST_F(Input, RectangleMinimumSizeAndCancel) {
  VertexRec r[2] = {};
  script = {{XE_PRESS1, 10, 10}, {XE_PRESS1, 11, 10}, {' '}};
  EXPECT_EQ(GetWindow(r), 1);
  EXPECT_EQ(r[1].x - r[0].x, 3);
  EXPECT_EQ(r[1].y - r[0].y, 3);
  // At 1:4 the least side is 12 image pixels.
  Gl.reduction = 4;
  script = {{XE_PRESS1, 10, 10}, {XE_PRESS1, 10, 10}, {XE_PRESS3}};
  EXPECT_EQ(GetWindow(r), 1);
  EXPECT_EQ(r[0].x, 40);
  EXPECT_EQ(r[1].x - r[0].x, 12);
  EXPECT_EQ(r[1].y - r[0].y, 12);
  // Cancelled before the second corner.
  script = {{XE_PRESS1, 10, 10}, {XE_PRESS2}, {XE_PRESS2}};
  EXPECT_EQ(GetWindow(r), 0);
  EXPECT_EQ(Gl.overlay_level, 0);
  EXPECT_EQ(ZK_CursorDepth(), 0);
}

}  // namespace

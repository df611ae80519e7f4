// The area tool's bindings driven by scripted events: the digit moves by one
// display pixel, the minus key on grey levels (twice restores), P, Insert,
// Delete, a click selecting and a drag moving, a popup placing that keeps
// the area's own operation, and the end of the tool iconising every area
// unless the next function is a copy, a cut or an import.
#include <gtest/gtest.h>

#include <deque>

#include "design/areas/tests/area_fixture.h"
#include "design/base/shellinput.h"
#include "toolkit/xw.h"

namespace {

using areatest::AreaSpec;

struct Scripted {
  int type, x, y, state;
};
std::deque<Scripted> script;
int Next() {
  if (script.empty()) return 1030;
  const Scripted e = script.front();
  script.pop_front();
  SH_Inp->type = e.type;
  SH_Inp->x = e.x;
  SH_Inp->y = e.y;
  SH_Inp->state = e.state;
  return e.type;
}

class AreaTool : public areatest::AreaTest {
 protected:
  void SetUp() override {
    AreaTest::SetUp();
    saved_ = ShellInput;
    ShellInput.wait_event = Next;
    Gl.reduction = 1;
    Gl.magnification = 1;
    Gl.origin_x = Gl.origin_y = 0;
    script.clear();
  }
  void TearDown() override {
    ShellInput = saved_;
    AreaPopup = nullptr;
    AreaTest::TearDown();
  }
  int Area(int w, int h, int x, int y, uint32_t v, int colors = 8) {
    AreaSpec s;
    s.w = w;
    s.h = h;
    s.colors = areatest::Grey(colors);
    s.pixels.assign(static_cast<size_t>(w) * h, v);
    const int i = Load(s, x, y);
    Select_area(i);
    return i;
  }
  ShellInputOps saved_;
};

TEST(AreaToolRules, DigitsMoveOneDisplayPixelInKeypadDirections) {
  struct Case {
    int digit, dx, dy;
  } cases[] = {{1, -1, 1}, {2, 0, 1}, {3, 1, 1}, {4, -1, 0}, {5, 0, 0}, {6, 1, 0},
               {7, -1, -1}, {8, 0, -1}, {9, 1, -1}, {0, 0, 0}};
  for (const Case& c : cases)
    for (int r : {1, 4}) {
      int dx, dy;
      AreaKeyStep(c.digit, r, &dx, &dy);
      EXPECT_EQ(dx, c.dx * r) << c.digit;
      EXPECT_EQ(dy, c.dy * r) << c.digit;
    }
}

TEST_F(AreaTool, KeysMoveDuplicateRemoveAndPlace) {
  Indexed(200, 150, 8);
  Gl.reduction = 4;
  const int a = Area(10, 10, 40, 50, 3);
  AreaToolEvent('9');
  EXPECT_EQ(A[a].area.pos_x, 44);
  EXPECT_EQ(A[a].area.pos_y, 46);
  AreaToolEvent('5');
  AreaToolEvent('0');
  EXPECT_EQ(A[a].area.pos_x, 44);
  Gl.reduction = 1;
  AreaToolEvent('P');
  EXPECT_EQ(areatest::RowOf(46)[44], 3u);
  AreaToolEvent(XK_HELP);  // Insert: a duplicate, made active
  EXPECT_EQ(Next_area, 2);
  EXPECT_EQ(Active_area, 1);
  AreaToolEvent(XK_DELETE);
  EXPECT_EQ(Next_area, 1);
}

TEST_F(AreaTool, ClickSelectsThenADragMoves) {
  Indexed(200, 150, 8);
  const int a0 = Area(20, 20, 10, 10, 2);
  const int a1 = Area(20, 20, 100, 100, 3);
  ASSERT_EQ(Active_area, a1);
  SH_Inp->x = 15;
  SH_Inp->y = 15;
  AreaToolEvent(XE_PRESS1);  // another area: only selected
  EXPECT_EQ(Active_area, a0);
  EXPECT_EQ(A[a0].area.pos_x, 10);
  script = {{XE_MOTION, 20, 18, 1}, {XE_MOTION, 40, 25, 1}, {XE_RELEASE, 40, 25, 0}};
  AreaToolEvent(XE_PRESS1);
  EXPECT_EQ(A[a0].area.pos_x, 10 + 25);
  EXPECT_EQ(A[a0].area.pos_y, 10 + 10);
  SH_Inp->x = 5;
  SH_Inp->y = 140;
  AreaToolEvent(XE_PRESS1);  // outside every area: none selected
  EXPECT_EQ(Active_area, -1);
  AreaToolEvent('6');  // nothing to move
  EXPECT_EQ(A[a0].area.pos_x, 35);
}

TEST_F(AreaTool, MinusOnAGreyLevelTwiceRestores) {
  storetest::NewImage(200, 150, 8);
  Image.image_type = IMG_TYPE_GREYS;
  AreaSpec s;
  s.w = s.h = 10;
  // Colours 1 and 4 share one grey level.
  s.colors = {{0, 0, 0, 0}, {0, 90, 90, 90}, {0, 30, 30, 30}, {0, 200, 200, 200}, {0, 90, 90, 90}};
  s.pixels.assign(100, 1);
  const int a = Load(s, 20, 20);
  Select_area(a);
  SH_Inp->x = 25;
  SH_Inp->y = 25;
  AreaToolEvent('-');
  EXPECT_TRUE(A[a].area.transparent[1]);
  EXPECT_TRUE(A[a].area.transparent[4]);
  EXPECT_FALSE(A[a].area.transparent[2]);
  AreaToolEvent('-');
  EXPECT_FALSE(A[a].area.transparent[1]);
  EXPECT_FALSE(A[a].area.transparent[4]);
}

TEST_F(AreaTool, PopupPlacingKeepsTheAreasOwnOperation) {
  Indexed(200, 150, 8);
  const int a = Area(10, 10, 40, 50, 3);
  A[a].area.place_op = 1;
  AreaPopup = [] { return 357; };  // place with the maximum
  AreaToolEvent(XE_PRESS2);
  EXPECT_EQ(A[a].area.place_op, 1);
  EXPECT_EQ(areatest::RowOf(55)[45], 3u);
}

TEST_F(AreaTool, EndingIconisesUnlessTheNextFunctionCopiesCutsOrImports) {
  for (int next : {20, 178, 177, 136}) {
    SCOPED_TRACE(next);
    Areas_Reset();
    Indexed(200, 150, 8);
    Area(10, 10, 40, 50, 3);
    Area(10, 10, 80, 50, 3);
    script = {{'6', 0, 0, 0}};
    SetFunction(next, 0);
    Area_Manager();
    const bool iconised = next != 178 && next != 177 && next != 136;
    EXPECT_EQ(is_iconized(0) != 0, iconised);
    EXPECT_EQ(is_iconized(1) != 0, iconised);
    EXPECT_EQ(Active_area, -1);
  }
  Areas_Reset();
  SetFunction(181, 0);
  Area_Manager();  // no area: back to no function
  EXPECT_EQ(GetFunction(), 0);
}

}  // namespace

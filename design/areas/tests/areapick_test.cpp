// Picking areas by their outlines: the crossings test against an independent
// even-odd test, the L-shaped area over another one, overlapping and
// iconised areas, copies in repeat view with their left edges; the value
// under the pointer; the pivot chosen by hand and the move onto the image's
// pivot.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "design/areas/tests/area_fixture.h"
#include "design/base/globals.h"
#include "design/base/shellinput.h"
#include "design/drawing/drawing.h"
#include "toolkit/xw.h"

namespace {

using areatest::AreaSpec;

// Even-odd rule with the point at the centre of no pixel edge: points near an
// edge are not asked.
bool EvenOdd(const std::vector<OutlinePoint>& p, double x, double y) {
  bool in = false;
  for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
    const double xi = p[i].x, yi = p[i].y, xj = p[j].x, yj = p[j].y;
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
  }
  return in;
}

double EdgeDistance(const std::vector<OutlinePoint>& p, double x, double y) {
  double best = 1e18;
  for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
    const double ax = p[j].x, ay = p[j].y, bx = p[i].x, by = p[i].y;
    const double dx = bx - ax, dy = by - ay, len = dx * dx + dy * dy;
    double t = len > 0 ? ((x - ax) * dx + (y - ay) * dy) / len : 0;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    const double ex = ax + t * dx - x, ey = ay + t * dy - y;
    best = std::min(best, std::sqrt(ex * ex + ey * ey));
  }
  return best;
}

const std::vector<OutlinePoint> kL = {{0, 0}, {10, 0}, {10, 10}, {30, 10}, {30, 30}, {0, 30}, {0, 0}};

class Picking : public areatest::AreaTest {
 protected:
  void SetUp() override {
    AreaTest::SetUp();
    Indexed(200, 150, 40);
    Gl.reduction = 1;
    Gl.magnification = 1;
    Gl.origin_x = Gl.origin_y = 0;
    saved_ = ShellInput;
  }
  void TearDown() override {
    ShellInput = saved_;
    AreaTest::TearDown();
  }
  static void Pointer(int x, int y) {
    SH_Inp->x = x;
    SH_Inp->y = y;
  }
  // A w x h area of value v (40 grey colours) at (x, y); its index.
  int Area(int w, int h, int x, int y, uint32_t v, std::vector<OutlinePoint> outline = {}) {
    AreaSpec s;
    s.w = w;
    s.h = h;
    s.colors = areatest::Grey(40);
    s.pixels.assign(static_cast<size_t>(w) * h, v);
    for (int k = 0; k < w * h; ++k) s.pixels[static_cast<size_t>(k)] = v + static_cast<uint32_t>(k % w % 3);
    s.outline = std::move(outline);
    return Load(s, x, y);
  }
  ShellInputOps saved_;
};

TEST_F(Picking, CrossingsTestAgreesWithEvenOddAwayFromEdges) {
  std::mt19937 rng(112);
  for (int poly = 0; poly < 40; ++poly) {
    std::vector<OutlinePoint> p;
    const int n = 3 + static_cast<int>(rng() % 9);
    for (int k = 0; k < n; ++k) p.push_back({static_cast<int32_t>(rng() % 200), static_cast<int32_t>(rng() % 200)});
    for (int q = 0; q < 400; ++q) {
      const int x = static_cast<int>(rng() % 220) - 10, y = static_cast<int>(rng() % 220) - 10;
      if (EdgeDistance(p, x, y) < 2.0) continue;
      bool on_vertex_row = false;
      for (const auto& v : p) on_vertex_row |= v.y == y;
      if (on_vertex_row) continue;
      ASSERT_EQ(Area_inside(reinterpret_cast<const int32_t*>(p.data()), n, x, y) != 0, EvenOdd(p, x, y))
          << "polygon " << poly << " point " << x << "," << y;
    }
  }
}

TEST_F(Picking, OutlineNotBoundsDecidesAndTheAreaBelowIsFound) {
  const int below = Area(40, 40, 50, 50, 1);
  const int l = Area(31, 31, 50, 50, 10, kL);
  Select_area(l);
  struct Case {
    int x, y, want;
  } cases[] = {
      {55, 70, l},      // in the L's stem
      {75, 70, l},      // in its foot
      {75, 55, below},  // inside the L's bounds, outside its outline: the area below
      {85, 85, below},
      {10, 10, -1},
  };
  for (const Case& c : cases) {
    Pointer(c.x, c.y);
    EXPECT_EQ(Check_area(), c.want) << c.x << "," << c.y;
  }
}

TEST_F(Picking, ActiveWinsThenLowestIndexAndIconisedAreasAreNeverFound) {
  const int a0 = Area(40, 40, 10, 10, 1);
  const int a1 = Area(40, 40, 20, 20, 5);
  Pointer(30, 30);
  Select_area(a1);
  EXPECT_EQ(Check_area(), a1);
  Select_area(-1);
  EXPECT_EQ(Check_area(), a0);
  A[a0].area.iconized = 1;
  EXPECT_EQ(Check_area(), a1);
  A[a1].area.iconized = 1;
  EXPECT_EQ(Check_area(), -1);
}

TEST_F(Picking, ValueUnderThePointerAndItsAreaCoordinates) {
  const int a = Area(30, 20, 40, 50, 4);
  Select_area(a);
  int x = -1, y = -1;
  Pointer(40 + 7, 50 + 3);
  EXPECT_EQ(Area_getcol(0, 0, &x, &y), 4 + 7 % 3);
  EXPECT_EQ(x, 7);
  EXPECT_EQ(y, 3);
  // Far from the part of the area the display copy holds: read from the file.
  A[a].area.cache_w = A[a].area.cache_h = 1;
  Pointer(40 + 29, 50 + 19);
  EXPECT_EQ(Area_getcol(0, 0, &x, &y), 4 + 29 % 3);
  Pointer(10, 10);
  EXPECT_EQ(Area_getcol(0, 0, &x, &y), -1);
  Select_area(-1);
  Pointer(47, 53);
  EXPECT_EQ(Area_getcol(0, 0, nullptr, nullptr), -1);
}

TEST_F(Picking, RepeatViewFindsTheCopyInTheNeighbourTileButNotOnItsLeftEdge) {
  Image.repeat_view = 1;
  const int a = Area(30, 20, 5, 50, 2);
  Select_area(a);
  int x = -1, y = -1;
  Pointer(200 + 5 + 10, 50 + 4);  // the copy one tile to the right
  EXPECT_EQ(Check_area(), a);
  EXPECT_EQ(Area_getcol(0, 0, &x, &y), 2 + 10 % 3);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 4);
  Pointer(200 + 5, 50 + 4);  // that copy's left edge itself
  EXPECT_EQ(Check_area(), -1);
  Image.brick_shift = 50;  // the next tile row shifted across
  Pointer(5 + 50 + 3, 150 + 50 + 4);
  EXPECT_EQ(Check_area(), a);
}

// The pivot typed in the coordinate box: GetVertex reports each typed point
// as accepted and moves the global typed point.
std::vector<VertexRec> typed;
size_t typed_next = 0;
int TypedVertex(VertexRec* v, int, int, VertexPreview, int) {
  if (typed_next >= typed.size()) return XE_PRESS2;
  v[0] = typed[typed_next++];
  Gl.current_x = v[0].x + 1000;
  Gl.current_y = v[0].y + 1000;
  return XE_PRESS1;
}

TEST_F(Picking, TypedPivotRefusesTheBorderAndMoveToPivotMeetsTheImagePivot) {
  const int a = Area(30, 20, 40, 50, 4);
  Select_area(a);
  A[a].pivot_x = A[a].pivot_y = 0;
  ShellInput.get_vertex = TypedVertex;
  typed = {{0, 5, 0, 0}, {1, 5, 0, 0}};
  typed_next = 0;
  AssignPivot();
  EXPECT_EQ(typed_next, 2u);  // (0, 5) refused, (1, 5) taken
  EXPECT_EQ(A[a].pivot_x, 1);
  EXPECT_EQ(A[a].pivot_y, 5);
  typed = {{30, 5, 0, 0}};  // beyond the border, then cancelled
  typed_next = 0;
  AssignPivot();
  EXPECT_EQ(A[a].pivot_x, 1);
  Image.pivot_x = 91;
  Image.pivot_y = 85;
  MoveToPivot();
  EXPECT_EQ(A[a].area.pos_x, 90);
  EXPECT_EQ(A[a].area.pos_y, 80);
}

TEST_F(Picking, ImagePivotMustLieInTheImage) {
  ShellInput.get_vertex = TypedVertex;
  typed = {{-3, 5, 0, 0}, {250, 5, 0, 0}, {17, 23, 0, 0}};
  typed_next = 0;
  AssignPivot();
  EXPECT_EQ(Image.pivot_x, 17);
  EXPECT_EQ(Image.pivot_y, 23);
  MoveToPivot();  // no area: nothing
}

}  // namespace

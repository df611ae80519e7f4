// Circular placing: the pivot of each copy on the circle in order from
// straight above, clockwise; turned copies by 0, s, 2s with the user's area
// neither moved nor turned; runs refused before anything is placed.
#include <gtest/gtest.h>

#include <cstdio>

#include "design/areas/tests/area_fixture.h"
#include "design/base/folders.h"

namespace {

using areatest::AreaSpec;

class Circular : public areatest::AreaTest {
 protected:
  void SetUp() override {
    AreaTest::SetUp();
    std::snprintf(FT_AREA, SHELL_FOLDER_SIZE, "%s/work.xpf", folder_.c_str());
    Indexed(1000, 1000, 8);
  }
  // A w x h area of colour 3 with its pivot at (px, py), active; its index.
  int Bar(int w, int h, int px, int py) {
    AreaSpec s;
    s.w = w;
    s.h = h;
    s.colors = areatest::Grey(8);
    s.pixels.assign(static_cast<size_t>(w) * h, 3);
    const int i = Load(s, 10, 20);
    Select_area(i);
    A[i].pivot_x = px;
    A[i].pivot_y = py;
    return i;
  }
  static uint32_t At(int x, int y) { return areatest::RowOf(y)[static_cast<size_t>(x)]; }
  static int Placed() {
    int n = 0;
    for (int y = 0; y < Image.height; ++y)
      for (uint32_t v : areatest::RowOf(y)) n += v == 3;
    return n;
  }
};

TEST_F(Circular, PivotsGoRoundTheCircleFromAboveClockwise) {
  const int a = Bar(1, 1, 0, 0);
  ASSERT_EQ(Place_area_circle(4, 4, 0, 100, 500, 500), 0);
  for (auto [x, y] : {std::pair{500, 400}, {600, 500}, {500, 600}, {400, 500}}) EXPECT_EQ(At(x, y), 3u) << x << "," << y;
  EXPECT_EQ(Placed(), 4);
  EXPECT_EQ(Image.pivot_x, 400);  // left on the last copy's point
  EXPECT_EQ(Image.pivot_y, 500);
  EXPECT_EQ(Active_area, a);
  EXPECT_EQ(A[a].area.pos_x, 10);
  EXPECT_EQ(A[a].area.pos_y, 20);
}

TEST_F(Circular, TurnedCopiesFollowTheCircleAndTheAreaStaysAsItWas) {
  const int a = Bar(9, 3, 4, 1);
  const std::string path = A[a].path;
  ASSERT_EQ(Place_area_circle(4, 3, 1, 100, 500, 500), 0);
  // Copy 0 unturned: across at (500, 400); copy 1 a quarter turn: upright at
  // (600, 500); copy 2 a half turn: across at (500, 600).
  // The first copy is not turned at all: exactly the bar.
  for (int d = -4; d <= 4; ++d) EXPECT_EQ(At(500 + d, 400), 3u) << d;
  EXPECT_EQ(At(500, 399), 3u);
  EXPECT_EQ(At(500, 402), 0u);
  for (int d : {-3, 0, 3}) {
    EXPECT_EQ(At(600, 500 + d), 3u) << d;
    EXPECT_EQ(At(500 + d, 600), 3u) << d;
  }
  EXPECT_NE(At(600 + 4, 500), 3u);
  EXPECT_EQ(At(400, 500), 0u);
  EXPECT_EQ(Placed(), 3 * 27);
  EXPECT_EQ(Next_area, 1);
  EXPECT_EQ(Active_area, a);
  EXPECT_EQ(A[a].width, 9);
  EXPECT_EQ(A[a].height, 3);
  EXPECT_EQ(A[a].path, path);
  EXPECT_EQ(A[a].area.pos_x, 10);
  EXPECT_EQ(A[a].area.pos_y, 20);
  EXPECT_EQ(A[a].pivot_x, 4);
}

TEST_F(Circular, RefusedRunsPlaceNothing) {
  Bar(5, 5, 2, 2);
  EXPECT_EQ(Place_area_circle(0, 4, 0, 100, 500, 500), -1);
  EXPECT_EQ(Place_area_circle(4, 0, 0, 100, 500, 500), -1);
  EXPECT_EQ(Placed(), 0);
  // Every record in use: the turned copies have nowhere to go.
  while (Next_area < areas::kAreas) Bar(5, 5, 2, 2);
  Select_area(0);
  EXPECT_EQ(Place_area_circle(4, 4, 1, 100, 500, 500), -1);
  EXPECT_EQ(Placed(), 0);
  EXPECT_EQ(Next_area, areas::kAreas);
  EXPECT_EQ(A[0].width, 5);
  // Unturned copies need no record.
  EXPECT_EQ(Place_area_circle(4, 4, 0, 100, 500, 500), 0);
  EXPECT_EQ(Placed(), 4 * 25);
}

}  // namespace

namespace {

CircleRequest answer;
int answered = 0;
int Answer(CircleRequest* rq) {
  ++answered;
  const CircleRequest first = *rq;
  *rq = answer;
  answer = first;  // the dialog's first values, for the test to see
  return 1;
}

TEST_F(Circular, DialogStartsAtTheCentreAndRefusesNoDivisions) {
  Bar(1, 1, 0, 0);
  auto* saved = CirclePlace_Dialog;
  CirclePlace_Dialog = Answer;
  answer = {500, 500, 100, 0, 4, 0};
  answered = 0;
  Place_circular();
  EXPECT_EQ(answered, 1);
  EXPECT_EQ(answer.cx, 500);  // the image's centre, a quarter of the smaller side
  EXPECT_EQ(answer.cy, 500);
  EXPECT_EQ(answer.radius, 250);
  EXPECT_EQ(answer.divisions, 12);
  EXPECT_EQ(answer.copies, 12);
  EXPECT_EQ(answer.rotate, 1);
  EXPECT_EQ(Placed(), 0);
  answer = {500, 500, 100, 4, 4, 0};
  Place_circular();
  EXPECT_EQ(Placed(), 4);
  CirclePlace_Dialog = saved;
}

}  // namespace

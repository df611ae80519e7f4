// Colour selection by region: polygons drawn over a design of small colour
// squares select exactly the colours of the squares inside them, with and
// without repeat view (a plain tile and a brick repeat), clicks select the
// colour under the pointer and Control-clicks take it off, and the list and
// ink colour follow the flags.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "design/base/globals.h"
#include "design/base/repeatgeom.h"
#include "design/base/shellinput.h"
#include "design/drawing/drawing.h"
#include "design/imagestore/imagestore.h"
#include "design/separations/dq_internal.h"
#include "testsupport/store_fixture.h"
#include "toolkit/xw.h"

namespace {

// A 60 x 40 design of 6 x 4 cells of 10 pixels: colour 0 as background and in
// each cell a 4 x 4 square of its own colour 1 + cx + 6 cy, 3 pixels from the
// cell's edges. Polygons with corners on multiples of 10 thus keep at least
// 2.5 pixels clear of every square.
constexpr int kW = 60, kH = 40, kCell = 10;
constexpr uint32_t kColours = 1 + (kW / kCell) * (kH / kCell);

uint32_t ColourAt(int x, int y) {
  const int cx = x / kCell, cy = y / kCell, u = x % kCell, v = y % kCell;
  if (u < 3 || u > 6 || v < 3 || v > 6) return 0;
  return static_cast<uint32_t>(1 + cx + (kW / kCell) * cy);
}

void MakeDesign() {
  storetest::NewImage(kW, kH, kColours);
  for (uint32_t i = 0; i < kColours; ++i)
    Image.colors[i] = {0, static_cast<uint8_t>(i * 9), static_cast<uint8_t>(200 - i * 5), static_cast<uint8_t>(i * 3)};
  std::vector<uint32_t> row(kW);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) row[x] = ColourAt(x, y);
    ISL_store(y, -1, row.data());
  }
}

struct Pt {
  int x, y;
};

// Even-odd inside test and distance to the outline, at a point.
bool Inside(const std::vector<Pt>& poly, double px, double py) {
  bool in = false;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const double xi = poly[i].x, yi = poly[i].y, xj = poly[j].x, yj = poly[j].y;
    if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) in = !in;
  }
  return in;
}

double Distance(const std::vector<Pt>& poly, double px, double py) {
  double best = 1e9;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const double ax = poly[j].x, ay = poly[j].y, bx = poly[i].x, by = poly[i].y;
    const double dx = bx - ax, dy = by - ay, len = dx * dx + dy * dy;
    const double t = len > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / len, 0.0, 1.0) : 0.0;
    best = std::min(best, std::hypot(px - ax - t * dx, py - ay - t * dy));
  }
  return best;
}

// The colours a polygon must select: those of pixels well inside it, the
// pixels folded into the tile in repeat view and ignored outside the image
// otherwise. Pixels near the outline must show no colour but these.
std::set<uint32_t> Expected(const std::vector<Pt>& poly) {
  int x0 = poly[0].x, x1 = x0, y0 = poly[0].y, y1 = y0;
  for (const Pt& p : poly) {
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  }
  std::set<uint32_t> must, near;
  for (int y = y0 - 2; y <= y1 + 2; ++y)
    for (int x = x0 - 2; x <= x1 + 2; ++x) {
      int fx = x, fy = y;
      if (Image.repeat_view)
        RepeatFold(&fx, &fy, Image.width, Image.height, Image.drop_shift, Image.brick_shift);
      else if (x < 0 || y < 0 || x >= kW || y >= kH)
        continue;
      const double cx = x + 0.5, cy = y + 0.5;
      if (Distance(poly, cx, cy) <= 1.5) near.insert(ColourAt(fx, fy));
      else if (Inside(poly, cx, cy)) must.insert(ColourAt(fx, fy));
    }
  for (uint32_t c : near) EXPECT_TRUE(must.count(c)) << "fixture: colour " << c << " meets the outline";
  return must;
}

std::vector<Pt> region;  // what the user draws
int GiveRegion(VertexRec* v, int* count, int, int capacity) {
  const int n = std::min<int>(static_cast<int>(region.size()), capacity);
  for (int i = 0; i < n; ++i) v[i] = {region[i].x, region[i].y, 0, 0};
  *count = n;
  return n;
}

class RegionSelection : public ::testing::Test {
 protected:
  void SetUp() override {
    GL_Reset();
    MakeDesign();
    kept = ShellInput.get_region;
    ShellInput.get_region = GiveRegion;
    kept_inp = SH_Inp;
    SH_Inp = &inp;
    ASSERT_EQ(DQ_Begin(0), 0);
    ColorSel0(3, nullptr);
  }
  void TearDown() override {
    ColorSel0(4, nullptr);
    DQ_End();
    ShellInput.get_region = kept;
    SH_Inp = kept_inp;
    GL_Reset();
  }
  // A press at (x, y) that draws the region (or clicks when it is empty).
  void Press(std::vector<Pt> points, int x, int y, int state = 0) {
    region = std::move(points);
    Mouse.image_x = x;
    Mouse.image_y = y;
    inp.state = state;
    ColorSel0(XE_PRESS1, nullptr);
  }
  std::set<uint32_t> Flagged() {
    std::set<uint32_t> out;
    for (uint32_t c = 0; c < kColours; ++c)
      if (DQ_Flags()[c]) out.insert(c);
    return out;
  }
  int (*kept)(VertexRec*, int*, int, int) = nullptr;
  XwEvent inp{};
  XwEvent* kept_inp = nullptr;
};

TEST_F(RegionSelection, PolygonsSelectTheColoursInside) {
  struct Case {
    const char* what;
    int repeat, brick;
    std::vector<Pt> poly;
  };
  const std::vector<Case> cases = {
      {"rectangle", 0, 0, {{10, 10}, {40, 10}, {40, 30}, {10, 30}}},
      {"concave L", 0, 0, {{0, 0}, {50, 0}, {50, 10}, {20, 10}, {20, 40}, {0, 40}}},
      {"staircase past the edges", 0, 0, {{-20, -10}, {30, -10}, {30, 20}, {80, 20}, {80, 60}, {10, 60}, {10, 30}, {-20, 30}}},
      {"staircase in repeat", 2, 0, {{-20, -10}, {30, -10}, {30, 20}, {80, 20}, {80, 60}, {10, 60}, {10, 30}, {-20, 30}}},
      {"far tile in repeat", 2, 0, {{130, 90}, {150, 90}, {150, 110}, {130, 110}}},
      {"brick repeat", 2, 30, {{40, 30}, {90, 30}, {90, 50}, {70, 50}, {70, 60}, {40, 60}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image.repeat_view = static_cast<uint8_t>(c.repeat);
    Image.brick_shift = c.brick;
    std::fill_n(DQ_Flags(), kColours, uint8_t{0});
    const std::set<uint32_t> want = Expected(c.poly);
    Press(c.poly, c.poly[0].x, c.poly[0].y);
    EXPECT_EQ(Flagged(), want);
    // The list holds exactly the flagged colours, in index order.
    ASSERT_EQ(DQ_input.size(), want.size());
    size_t k = 0;
    for (uint32_t colour : want) EXPECT_EQ(DQ_input[k++].color, colour);
  }
}

TEST_F(RegionSelection, ClicksSelectAndControlDeselects) {
  // Inside the image: the square of cell (2, 1).
  Press({}, 24, 14);
  EXPECT_EQ(Flagged(), (std::set<uint32_t>{ColourAt(24, 14)}));
  // In repeat view a click two tiles over folds into the tile.
  Image.repeat_view = 2;
  Press({}, 2 * kW + 44, kH + 35);
  EXPECT_EQ(Flagged(), (std::set<uint32_t>{ColourAt(24, 14), ColourAt(44, 35)}));
  // Outside the image without repeat view: nothing.
  Image.repeat_view = 0;
  Press({}, kW + 4, 5);
  EXPECT_EQ(Flagged().size(), 2u);
  // Control takes the colour off again, and a region with Control takes off
  // what it meets.
  Press({}, 24, 14, XS_CONTROL);
  EXPECT_EQ(Flagged(), (std::set<uint32_t>{ColourAt(44, 35)}));
  Press({{40, 30}, {50, 30}, {50, 40}, {40, 40}}, 40, 30, XS_CONTROL);
  EXPECT_TRUE(Flagged().empty());
  EXPECT_TRUE(DQ_input.empty());
}

TEST_F(RegionSelection, InkFollowsTheMeanUntilChosen) {
  Press({{10, 0}, {30, 0}, {30, 10}, {10, 10}}, 10, 0);  // cells (1, 0) and (2, 0) and background
  const std::set<uint32_t> want = {0, 2, 3};
  ASSERT_EQ(Flagged(), want);
  int sum = 0;
  for (uint32_t c : want) sum += Image.colors[c].r;
  EXPECT_EQ(DQ_data[DQ_current].red, sum / 3);
  for (const DqEntry& e : DQ_input) {
    const ColorEntry& c = Image.colors[e.color];
    EXPECT_EQ(e.tone, DQ_LuminanceTone(c.r, c.g, c.b));
  }
  DQ_data[DQ_current].color_set = 1;
  DQ_data[DQ_current].red = 7;
  Press({}, 4 + 3 * kCell, 4);
  EXPECT_EQ(DQ_data[DQ_current].red, 7);
}

}  // namespace

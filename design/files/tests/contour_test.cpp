// Contour tracing: the boundary chain and its corners on small regions of
// every image kind, the region's rules, a region that never closes in the
// repeat view, and the contour cut driven by scripted clicks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <vector>

#include "design/drawing/drawing.h"
#include "design/files/geom_internal.h"
#include "design/files/tests/scripted_image.h"

namespace {

using namespace geomtest;
using P = std::vector<std::pair<int, int>>;

// An indexed 8-bit image drawn from rows of characters: '.' 0, digits their value.
void Draw(const std::vector<const char*>& rows, int type = IMG_TYPE_INDEXED) {
  const int w = static_cast<int>(std::strlen(rows[0])), h = static_cast<int>(rows.size());
  storetest::NewImage(w, h, 256, 0, 9);
  Image.image_type = static_cast<uint8_t>(type);
  for (int y = 0; y < h; ++y) {
    std::vector<uint32_t> row(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x) row[static_cast<size_t>(x)] = rows[static_cast<size_t>(y)][x] == '.' ? 0 : rows[static_cast<size_t>(y)][x] - '0';
    ISL_store(y, -1, row.data());
  }
}

P Points(VertexRec* v, int n) {
  P out;
  for (int i = 0; i < n; ++i) out.emplace_back(v[i].x, v[i].y);
  std::free(v);
  return out;
}

class Contour : public ScriptedImage {};

TEST_F(Contour, SquareChainAndCorners) {
  Draw({"444..", "444..", "444..", "....."});
  int n = 0;
  VertexRec* v = contour::_get_contour(1, 0, &n);  // clicked in the top row
  EXPECT_EQ(contour::start_x, 0);
  EXPECT_EQ(contour::chain, (std::vector<int16_t>{2, 2, 0, 0, 6, 6, 4, 4}));
  ASSERT_EQ(n, 7);
  EXPECT_EQ(Points(v, n), (P{{0, 2}, {1, 2}, {2, 2}, {2, 1}, {2, 0}, {1, 0}, {0, 0}}));
}

TEST_F(Contour, SinglePixelsAndRegionRules) {
  Draw({".....", "..7..", "....."});
  int n = 0;
  VertexRec* v = contour::_get_contour(2, 1, &n);
  EXPECT_EQ(contour::chain.size(), 1u);
  EXPECT_EQ(Points(v, n), (P{{2, 1}}));
  // Greys: no value lies strictly between half and twice 0, so a click on 0
  // finds nothing and the list is the point right of the click.
  Draw({"....", "....", "...."}, IMG_TYPE_GREYS);
  v = contour::_get_contour(1, 1, &n);
  EXPECT_EQ(Points(v, n), (P{{2, 1}}));
  // Greys within a factor of two belong: 3 and 5 join 4, 9 does not.
  Draw({"34592", "11111"}, IMG_TYPE_GREYS);
  contour::elev = 4;
  const int want[5] = {1, 1, 1, 0, 0};
  for (int x = 0; x < 5; ++x) EXPECT_EQ(contour::in_cont(x, 0), want[x]) << x;
  EXPECT_EQ(contour::in_cont(-1, 0), 0);
  // Full colour: colours within the distance belong whatever their index.
  Draw({"12", "33"}, IMG_TYPE_FULLCOLOR);
  Image.colors[1] = {0, 100, 100, 100};
  Image.colors[2] = {0, 130, 130, 130};  // 3 x 900 = 2700 < 4000
  Image.colors[3] = {0, 140, 140, 140};  // 3 x 1600 = 4800
  contour::elev = 1;
  EXPECT_EQ(contour::in_cont(1, 0), 1);
  EXPECT_EQ(contour::in_cont(0, 1), 0);
}

TEST_F(Contour, ConcaveRegionTracesItsOuterBoundary) {
  Draw({"......", ".1111.", ".1..1.", ".1111.", "......"});
  int n = 0;
  VertexRec* v = contour::_get_contour(3, 1, &n);
  EXPECT_EQ(Points(v, n), (P{{1, 3}, {2, 3}, {4, 3}, {4, 2}, {4, 1}, {3, 1}, {1, 1}}));
}

TEST_F(Contour, WholeImageRegionAndTheRepeatView) {
  Draw({"1111", "1111", "1111"});
  int n = 0;
  // The start moves to the left edge; the boundary runs round the image and
  // the list ends with the last turn's two points and the start.
  VertexRec* v = contour::_get_contour(2, 1, &n);
  EXPECT_EQ(contour::chain, (std::vector<int16_t>{2, 0, 0, 0, 6, 6, 4, 4, 4, 2}));
  EXPECT_EQ(Points(v, n), (P{{0, 2}, {1, 2}, {3, 2}, {3, 1}, {3, 0}, {2, 0}, {0, 0}, {0, 1}, {0, 1}}));
  // Outside the image a pixel belongs only through the repeat view's folding.
  Draw({"12", "21"});
  contour::elev = 2;
  EXPECT_EQ(contour::in_cont(-1, 0), 0);
  Image.repeat_view = 1;
  EXPECT_EQ(contour::in_cont(-1, 0), 1);
  EXPECT_EQ(contour::in_cont(2, 1), 1);
  EXPECT_EQ(contour::in_cont(2, 2), 0);
  // The traced region may then reach beyond the tile; the trace still ends.
  v = contour::_get_contour(-1, 0, &n);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v[n - 1].x, contour::start_x);
  std::free(v);
  Image.repeat_view = 0;
}

TEST_F(Contour, ContourCutFromAClick) {
  Draw({"........", "..22....", "..222...", "..2222..", "........"});
  View(200, 100);
  int x = -1, y = -1, error = 7, count = 7;
  // The second button cancels.
  scripttest::script = {{XE_PRESS2, 3, 2}};
  EXPECT_EQ(Cut_Contour("cut", &x, &y, &error, &count), nullptr);
  EXPECT_EQ(error, -1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(ZK_CursorDepth(), 0);
  // A click off the image asks again; then the region of 2.
  scripttest::script = {{XE_PRESS1, 150, 50}, {XE_PRESS1, 3, 2}};
  VertexRec* v = Cut_Contour("cut", &x, &y, &error, &count);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(x, 2);
  EXPECT_EQ(y, 1);
  EXPECT_EQ(Points(v, count), (P{{2, 3}, {3, 3}, {5, 3}, {4, 2}, {3, 1}, {2, 1}, {2, 1}, {2, 2}, {2, 2}}));
  const Pixels got = Read(FT_AREA);
  ASSERT_EQ(got.w, 4);
  ASSERT_EQ(got.h, 3);
  // The region's pixels are kept; the rest of the box is masked background.
  const uint32_t bit = RLE_row(9, 1)->mask_bit;
  const char* want[3] = {"22..", "222.", "2222"};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(got.at(c, r), want[r][c] == '2' ? 2u : bit) << c << "," << r;
  unlink(FT_AREA);
}

}  // namespace

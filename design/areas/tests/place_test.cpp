// Placing an area from its file: row clipping, nothing placed beyond the
// image, the slow way against the fast way, density 0, background anchors
// and brick shift, one undo step that restores every pixel.
#include <gtest/gtest.h>

#include <vector>

#include "design/areas/tests/area_fixture.h"
#include "design/imagestore/layers.h"

namespace {

using areatest::AreaSpec;

// Each test builds an area from a formula, places it on a fresh design whose pixels are 0 and
// compares what is read back with the same formula, so expected values need no stored picture.
class Placing : public areatest::AreaTest {
 protected:
  // An area of w x h whose pixel (x, y) is colour 1 + (x + 3 y) % 7.
  AreaSpec Pattern(int w, int h) {
    AreaSpec s;
    s.w = w;
    s.h = h;
    // Eight colours cover the values 1 to 7 that the formula yields; 0 is left out so that a 0
    // read back means nothing was placed there.
    s.colors = areatest::Grey(8);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) s.pixels.push_back(1 + (x + 3 * y) % 7);
    return s;
  }
  // Must stay the same formula as in Pattern, with x and y counted from the area's corner, not the
  // image's.
  static uint32_t At(int x, int y) { return 1 + (x + 3 * y) % 7; }
};

TEST_F(Placing, RowsAboveAreSkippedAndRowsBelowStop) {
  // With 30 rows, y = -10 loses area rows 0 to 9 and fills image rows 0 to 19; y = 95 has room for
  // rows 95 to 99 only.
  struct Case {
    int y, first_row, rows;
  } cases[] = {{-10, 0, 20}, {95, 95, 5}, {40, 40, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y);
    Indexed(50, 100, 8);
    const int n = Load(Pattern(30, 30), 5, c.y);
    ASSERT_GE(n, 0);
    ASSERT_EQ(Place_area(n), 0);
    for (int y = 0; y < 100; ++y) {
      const auto r = areatest::RowOf(y);
      const bool in = y >= c.first_row && y < c.first_row + c.rows;
      EXPECT_EQ(r[5], in ? At(0, y - c.y) : 0u) << y;
      // Column 4 lies just left of the area, which starts at column 5.
      EXPECT_EQ(r[4], 0u);
    }
    Areas_Reset();
  }
}

TEST_F(Placing, AreaLeftOfTheImage) {
  Indexed(50, 10, 8);
  const int n = Load(Pattern(30, 5), -31, 0);
  const uint8_t undo = UndoCount;
  EXPECT_EQ(Place_area(n), 0);
  EXPECT_EQ(UndoCount, undo);  // x + w = -1: nothing, no undo step
  A[n].area.pos_x = -30;
  EXPECT_EQ(Place_area(n), 0);  // x + w = 0: a placing that writes nothing
  EXPECT_EQ(storetest::StoredPixels(), std::vector<uint32_t>(500, 0));
}

TEST_F(Placing, SlowWayAtFullDensityEqualsFastWayAndUndoRestores) {
  Indexed(64, 40, 8);
  const int n = Load(Pattern(37, 23), 13, 9);
  A[n].area.transparent[3] = 1;
  ASSERT_EQ(Place_area(n), 0);
  const auto fast = storetest::SpanPixels();
  // The design must be blank again here, or pixels of the first placing would be taken for those
  // of the second.
  Undo();
  EXPECT_EQ(storetest::SpanPixels(), std::vector<uint32_t>(64 * 40, 0));
  // Through the slow way with an all-on spray of a soft-edge-free area.
  A[n].area.spray = 254;
  ASSERT_EQ(Place_area(n), 0);
  const auto slow = storetest::SpanPixels();
  for (size_t i = 0; i < fast.size(); ++i) {
    // Pixels still 0 after the second placing are passed over, so this compares the colours
    // written, not how many pixels were.
    if (slow[i] != 0) {
      EXPECT_EQ(slow[i], fast[i]);
    }
  }
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool in = x >= 13 && x < 50 && y >= 9 && y < 32;
      // Colour 3 was made transparent and must leave the 0 beneath: at (15, 9) the area pixel is
      // (2, 0), which is 1 + 2 = 3.
      const uint32_t want = in && At(x - 13, y - 9) != 3 ? At(x - 13, y - 9) : 0;
      ASSERT_EQ(fast[y * 64 + x], want) << x << "," << y;
    }
}

TEST_F(Placing, DensityZeroPlacesNothingInOneStep) {
  Indexed(40, 20, 8);
  const int n = Load(Pattern(10, 10), 3, 3);
  A[n].area.density = 0;
  const uint8_t undo = UndoCount;
  ASSERT_EQ(Place_area(n), 0);
  // Unlike an area wholly off the image, density 0 still counts as an undo step.
  EXPECT_EQ(UndoCount, undo + 1);
  EXPECT_EQ(storetest::SpanPixels(), std::vector<uint32_t>(800, 0));
}

TEST_F(Placing, BackgroundAnchorsAtTheAreaPosition) {
  Indexed(250, 120, 8);
  const int n = Load(Pattern(100, 50), 30, 20);
  ASSERT_EQ(Place_background(n), 0);
  const auto px = storetest::SpanPixels();
  EXPECT_EQ(px[20 * 250 + 30], At(0, 0));
  // Tiles also run left and up from the area's position: 0 - 30 wraps to 70 in a width of 100, and
  // 0 - 20 to 30 in a height of 50.
  EXPECT_EQ(px[0], At(70, 30));
  // The remainder is taken twice because % keeps the sign of a negative left side.
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 250; ++x)
      ASSERT_EQ(px[y * 250 + x], At(((x - 30) % 100 + 100) % 100, ((y - 20) % 50 + 50) % 50)) << x << "," << y;
}

TEST_F(Placing, BackgroundBrickShiftMovesEachTileRowRight) {
  Indexed(300, 150, 8);
  AreaSpec s = Pattern(100, 50);
  s.brick = 25;
  const int n = Load(s, 0, 0);
  ASSERT_EQ(Place_background(n), 0);
  const auto px = storetest::SpanPixels();
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 300; ++x) {
      const int tile_row = y / 50;
      // Tile row 1 starts 25 further right, so x = 25 shows area column 0 and x = 0 shows column
      // 75; tile row 2 is shifted by 50.
      const int ax = ((x - 25 * tile_row) % 100 + 100) % 100;
      ASSERT_EQ(px[y * 300 + x], At(ax, y % 50)) << x << "," << y;
    }
}

TEST_F(Placing, DamagedRowStopsWithTheRowsPlacedAsOneStep) {
  Indexed(40, 20, 8);
  AreaSpec s = Pattern(10, 6);
  s.pixels[3 * 10 + 4] = 20;  // a colour the area does not have
  s.b = 6;
  const int n = Load(s, 0, 0);
  ASSERT_GE(n, 0);
  EXPECT_EQ(Place_area(n), ZEF_ERR_DAMAGED);
  EXPECT_EQ(areatest::RowOf(2)[0], At(0, 2));
  // The bad pixel is in column 4, yet column 0 of that row is unwritten too: a row that fails is
  // dropped whole.
  EXPECT_EQ(areatest::RowOf(3)[0], 0u);
  Undo();
  EXPECT_EQ(areatest::RowOf(2)[0], 0u);
}

TEST_F(Placing, RepeatViewFoldsRowsAndColumns) {
  Indexed(50, 20, 8);
  Image.repeat_view = 1;
  const int n = Load(Pattern(30, 10), 40, 15);
  ASSERT_EQ(Place_area(n), 0);
  const auto px = storetest::SpanPixels();
  // Columns 40 to 69 fold to 40 to 49 and 0 to 19, rows 15 to 24 to 15 to 19 and 0 to 4.
  for (int ay = 0; ay < 10; ++ay)
    for (int ax = 0; ax < 30; ++ax) ASSERT_EQ(px[((15 + ay) % 20) * 50 + (40 + ax) % 50], At(ax, ay)) << ax << "," << ay;
  EXPECT_EQ(px[10 * 50 + 30], 0u);
}

// Operation 0 at full density in a layered design maps every area colour
// through the placing cache: no pixel is mixed, transparent colours leave
// the design as it was.
TEST_F(Placing, LayeredReplaceGoesThroughThePlacingCache) {
  layertest::NewLayered(40, 8, 4, 256);
  AreaSpec s;
  s.w = 12;
  s.h = 4;
  s.colors = areatest::Grey(3);
  s.layers.assign(Image.layers, Image.layers + 4);
  // One group of four layer levels for each of the three colours; the first is empty on every
  // layer.
  s.levels = {0, 0, 0, 0, /**/ 0, 200, 0, 0, /**/ 0, 0, 100, 30};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 12; ++x) s.pixels.push_back(static_cast<uint32_t>(x % 3));
  const int n = Load(s, 5, 2);
  ASSERT_EQ(n, 0);
  ASSERT_EQ(A[0].area.transparent[0], 1);
  // Cleared after loading, so that only mixing done by the placing is counted.
  mix_addcolor_calls = 0;
  ASSERT_EQ(Place_area(n), 0);
  EXPECT_EQ(mix_addcolor_calls, 0);
  // Image row 3 is area row 1, as the area sits at y = 2.
  const auto row = areatest::RowOf(3);
  auto levels = [](uint32_t v) {
    const uint8_t* q = Image.combinations + static_cast<size_t>(v) * Image.n_layers;
    return std::vector<int>(q, q + Image.n_layers);
  };
  for (int x = 5; x < 17; ++x) {
    switch ((x - 5) % 3) {
      case 0: EXPECT_EQ(row[x], 0u) << x; break;
      case 1: EXPECT_EQ(levels(row[x]), (std::vector<int>{0, q_int_tone[1][Image.layers[1].density[200]], 0, 0})); break;
      default:
        EXPECT_EQ(levels(row[x]), (std::vector<int>{0, 0, q_int_tone[2][Image.layers[2].density[100]],
                                                    q_int_tone[3][Image.layers[3].density[30]]}));
    }
  }
  EXPECT_EQ(row[4], 0u);
  EXPECT_EQ(row[17], 0u);
}

}  // namespace

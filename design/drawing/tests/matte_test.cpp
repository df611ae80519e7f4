// The matte effect: stripes within and beyond the distance, the backward
// scan's colour, mix colours added per chosen colour, cancel, a folded mix
// colour in the repeat view, the opening colour and the undo step.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "design/drawing/drawing_internal.h"
#include "design/drawing/effects.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/undo.h"
#include "testsupport/store_fixture.h"

namespace {

// Colours 0..5 with distinct RGB; rows of digits.
void Draw(const std::vector<std::string>& rows) {
  const int w = static_cast<int>(rows[0].size()), h = static_cast<int>(rows.size());
  storetest::NewImage(w, h, 6, 0, 9);
  for (uint32_t c = 0; c < 6; ++c)
    Image.colors[c] = {0, static_cast<uint8_t>(40 * c), static_cast<uint8_t>(200 - 30 * c), static_cast<uint8_t>(10 * c)};
  for (int y = 0; y < h; ++y) {
    std::vector<uint32_t> row(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x) row[static_cast<size_t>(x)] = static_cast<uint32_t>(rows[static_cast<size_t>(y)][static_cast<size_t>(x)] - '0');
    ISL_store(y, -1, row.data());
  }
}

std::vector<uint32_t> Row(int y) {
  std::vector<uint32_t> r(static_cast<size_t>(Image.width));
  EXP_LineRead(r.data(), y, 0, Image.width);
  return r;
}

bool IsMix(uint32_t idx, uint32_t a, uint32_t b) {
  const ColorEntry &m = Image.colors[idx], &p = Image.colors[a], &q = Image.colors[b];
  return m.r == (p.r + q.r) / 2 && m.g == (p.g + q.g) / 2 && m.b == (p.b + q.b) / 2;
}

std::vector<int> chosen;
uint16_t distance = 3;
void Answer() {
  for (int c : chosen) MT_ToggleSurround(c);
  rdim = distance;
}

class MatteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    U_Init();
    Effects_Reset();
    chosen.clear();
    distance = 3;
    DW_MatteDialog = Answer;
  }
  void TearDown() override {
    DW_MatteDialog = nullptr;
    Effects_Reset();
    U_Reset();
    IMG_Reset();
  }
};

TEST_F(MatteTest, StripeWithinTheDistanceTakesTheMix) {
  Draw({"2221112222", "2221112222", "2221112222"});
  luster = 1;
  chosen = {2};
  Matte();
  ASSERT_EQ(Image.ncolors, 7u);
  EXPECT_TRUE(IsMix(6, 1, 2));
  for (int y = 0; y < 3; ++y) EXPECT_EQ(Row(y), (std::vector<uint32_t>{2, 2, 2, 6, 6, 6, 2, 2, 2, 2})) << y;
  EXPECT_EQ(UndoCount, 1);
  Undo();
  EXPECT_EQ(Row(1), (std::vector<uint32_t>{2, 2, 2, 1, 1, 1, 2, 2, 2, 2}));
}

TEST_F(MatteTest, WideStripeStaysAndBackwardColourWins) {
  // Ten pixels wide: no pixel has the colour within four steps on both sides
  // along a row; columns are all of the matte colour.
  Draw({"22111111111122", "22111111111122", "22111111111122"});
  luster = 1;
  chosen = {2};
  Matte();
  EXPECT_EQ(Row(1), (std::vector<uint32_t>{2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2}));
  // Colour 3 on the left and 4 on the right: the mix with 3.
  Draw({"00000", "03140", "00000"});
  luster = 1;
  chosen = {3, 4};
  Matte();
  ASSERT_EQ(Image.ncolors, 8u);  // one mix per chosen colour
  EXPECT_TRUE(IsMix(6, 1, 3));
  EXPECT_TRUE(IsMix(7, 1, 4));
  EXPECT_EQ(Row(1)[2], 6u);
}

TEST_F(MatteTest, ChosenColoursAddTheirMixesEvenWhenNothingChanges) {
  Draw({"00000", "00000"});
  luster = 1;
  chosen = {2, 3};
  Matte();
  EXPECT_EQ(Image.ncolors, 8u);
  EXPECT_EQ(Row(0), (std::vector<uint32_t>{0, 0, 0, 0, 0}));
  // Cancel adds nothing.
  DW_MatteDialog = nullptr;
  Matte();
  EXPECT_EQ(Image.ncolors, 8u);
}

TEST_F(MatteTest, DialogOpensOnAValidColour) {
  Draw({"000"});
  luster = 49;  // one past the last framed layer of a frame run
  MT_Open();
  EXPECT_EQ(luster, 0);
  EXPECT_EQ(rdim, 3);
  EXPECT_EQ(MT_SetDistanceText("x"), 0);
  EXPECT_EQ(MT_SetDistanceText("5 px"), 1);
  EXPECT_EQ(rdim, 5);
}

TEST_F(MatteTest, FoldedRowsGiveOnlyMixColours) {
  // In the repeat view the rows below the image fold onto the first rows,
  // already matted (six rows reach them within distances 1 to 3): scans that
  // meet their mix colours end on a colour of the table, and every changed
  // pixel takes a mix colour.
  // The backward scan of the rising diagonal from (3, 5) meets the folded
  // first row, whose matte pixel already took its mix: that mix colour.
  Draw({"021200", "000000", "000000", "000000", "000020", "000100"});
  Image.repeat_view = 1;
  luster = 1;
  chosen = {2};
  distance = 1;
  Matte();
  EXPECT_EQ(Row(0)[2], 6u);
  EXPECT_EQ(Row(5)[3], 6u);
  Image.repeat_view = 0;
  U_Reset();
  chosen.clear();
  std::mt19937 rng(3);
  for (int round = 0; round < 40; ++round) {
    std::vector<std::string> rows(6, std::string(6, '0'));
    for (auto& r : rows)
      for (char& c : r) c = static_cast<char>('0' + rng() % 4);
    Draw(rows);
    Image.repeat_view = 1;
    luster = 1;
    chosen = {2, 3};
    distance = static_cast<uint16_t>(1 + round % 3);
    Matte();
    ASSERT_EQ(Image.ncolors, 8u);
    for (int y = 0; y < 6; ++y) {
      const auto r = Row(y);
      for (int x = 0; x < 6; ++x) {
        const uint32_t was = static_cast<uint32_t>(rows[static_cast<size_t>(y)][static_cast<size_t>(x)] - '0');
        EXPECT_TRUE(r[static_cast<size_t>(x)] == was || (was == 1 && r[static_cast<size_t>(x)] >= 6 && r[static_cast<size_t>(x)] < 8))
            << round << ": " << x << "," << y << " " << r[static_cast<size_t>(x)];
      }
    }
    Image.repeat_view = 0;
    U_Reset();
  }
}

}  // namespace

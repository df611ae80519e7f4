// Colour table tools: the worked examples (sort, manual reduction, merge,
// remove, swap in mask mode 2, grouping), each by palette and by pixels, and
// the tools run through scripted picks.
#include <gtest/gtest.h>

#include <vector>

#include "design/colors/colors.h"
#include "design/colors/colors_internal.h"
#include "design/colors/tests/pick_script.h"
#include "testsupport/shell_recorder.h"
#include "testsupport/store_fixture.h"
#include "design/imagestore/undo.h"

namespace {

using pickscript::Row;

uint32_t RgbOf(uint32_t i) {
  const ColorEntry& c = Image.colors[i];
  return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
}

// n colours (colour i = 0x0A0A0A * (i + 1) unless given), pixel x has colour x % n.
void Fixture(uint32_t n, int mask_mode = 0, std::vector<uint32_t> palette = {}) {
  storetest::NewImage(60, 2, n, mask_mode);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t c = i < palette.size() ? palette[i] : 0x0A0A0Au * (i + 1);
    Image.colors[i] = {uint8_t(i), uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
  }
  std::vector<uint32_t> row(60);
  for (int x = 0; x < 60; ++x) row[x] = x % n;
  for (int y = 0; y < 2; ++y) ISL_store(y, -1, row.data());
  SetColormap(0x30);
}

// RGB of every pixel.
std::vector<uint32_t> PixelColours() {
  std::vector<uint32_t> out;
  for (uint32_t v : storetest::StoredPixels()) out.push_back(RgbOf(v & RLE_size->index_mask));
  return out;
}

class Tools : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder::SetMainWindow(true);
    U_Init();
  }
};

TEST_F(Tools, SortPutsThePicksFirstAndPixelsFollow) {
  Fixture(6);
  Image.extra->protection[5] = 1;
  const auto before = PixelColours();
  const uint16_t picks[] = {5, 2};
  uint32_t map[6];
  COL_SortMap(picks, 2, 6, map);
  EXPECT_EQ(std::vector<uint32_t>(map, map + 6), (std::vector<uint32_t>{2, 3, 1, 4, 5, 0}));
  COL_ApplySort(picks, 2);
  // The order is now 5, 2, 0, 1, 3, 4.
  const uint32_t want[6] = {5, 2, 0, 1, 3, 4};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(RgbOf(i), 0x0A0A0Au * (want[i] + 1)) << i;
  EXPECT_EQ(PixelColours(), before);
  // Protection stays with its colour.
  EXPECT_EQ(Image.extra->protection[0], 1);
  EXPECT_EQ(Image.extra->protection[5], 0);
}

TEST_F(Tools, ManualReductionTakesTheEarliestNearestPick) {
  for (int mask : {0, 2}) {
    SCOPED_TRACE(mask);
    Fixture(4, mask, {0xFF0000, 0x0000FF, 0x800080, 0xF00000});
    const uint16_t picks[] = {0, 1};
    std::vector<uint32_t> match(4);
    COL_ManualMatch(picks, 2, match.data());
    EXPECT_EQ(match, (std::vector<uint32_t>{0, 1, 0, 0}));  // (128, 0, 128) is 255 from both
    COL_ApplyManual(picks, 2);
    const auto px = PixelColours();
    for (int x = 0; x < 60; ++x) EXPECT_EQ(px[x], x % 4 == 1 ? 0x0000FFu : 0xFF0000u) << x;
    if (mask == 0) {
      EXPECT_EQ(RgbOf(2), 0xFF0000u);
    } else {
      EXPECT_EQ(RgbOf(2), 0x800080u);  // pixel way: entries stay
    }
  }
}

TEST_F(Tools, MergeRemoveSwapAndGroupByPaletteAndByPixels) {
  // Merge 3 and 7 into 9: palette way copies the entries, the length stays.
  Fixture(10);
  const uint16_t sources[] = {3, 7};
  EXPECT_EQ(COL_ApplyChange(sources, 2, 9), 1);
  EXPECT_EQ(Image.ncolors, 10u);
  EXPECT_EQ(RgbOf(3), RgbOf(9));
  EXPECT_EQ(RgbOf(7), RgbOf(9));
  EXPECT_EQ(RgbOf(4), 0x0A0A0Au * 5);
  // Undo brings the entries back.
  Undo();
  EXPECT_EQ(RgbOf(3), 0x0A0A0Au * 4);

  // Pixel way: the target is appended and the sources' pixels point at it.
  Fixture(10, 2);
  EXPECT_EQ(COL_ApplyChange(sources, 2, 9), 1);
  EXPECT_EQ(Image.ncolors, 11u);
  EXPECT_EQ(RgbOf(3), 0x0A0A0Au * 4);
  auto px = storetest::StoredPixels();
  EXPECT_EQ(px[3] & RLE_size->index_mask, 10u);
  EXPECT_EQ(px[7] & RLE_size->index_mask, 10u);

  // Remove with kept 1 and 2, replacement 0, on 5 colours: 3 and 4 become 0.
  Fixture(5);
  const uint16_t remove[] = {1, 2, 65535, 0};
  EXPECT_EQ(COL_ApplyRemove(remove, 4), 2);
  EXPECT_EQ(RgbOf(3), RgbOf(0));
  EXPECT_EQ(RgbOf(4), RgbOf(0));
  EXPECT_EQ(RgbOf(1), 0x141414u);
  // A replacement in the pending slot at the colour limit changes nothing.
  Fixture(32);  // a full size class at the limit
  MAXCOLORSLIMIT = 32;
  Image.colors[32] = {0, 1, 2, 3};
  const uint16_t staged[] = {1, 65535, 32};
  EXPECT_EQ(COL_ApplyRemove(staged, 3), 0);
  EXPECT_EQ(RgbOf(3), 0x0A0A0Au * 4);
  MAXCOLORSLIMIT = imagestore::kColorLimit;

  // Swap in mask mode 2 exchanges the pixels, the entries stay.
  Fixture(4, 2);
  COL_ApplySwap(1, 2);
  px = storetest::StoredPixels();
  EXPECT_EQ(px[1] & RLE_size->index_mask, 2u);
  EXPECT_EQ(px[2] & RLE_size->index_mask, 1u);
  EXPECT_EQ(RgbOf(1), 0x141414u);
  // Palette way: the entries exchange.
  Fixture(4);
  COL_ApplySwap(1, 2);
  EXPECT_EQ(RgbOf(1), 0x1E1E1Eu);

  // Grouping: tolerance 0 changes nothing; 11 takes the neighbours 10 away.
  Fixture(5);
  EXPECT_EQ(COL_GroupApply(2, 0), 0);
  EXPECT_EQ(COL_GroupApply(2, 11), 2);
  EXPECT_EQ(RgbOf(1), 0x1E1E1Eu);
  EXPECT_EQ(RgbOf(3), 0x1E1E1Eu);
  EXPECT_EQ(RgbOf(0), 0x0A0A0Au);
}

TEST_F(Tools, ToolsRunThroughThePicking) {
  // Change: two selections, then the function ends.
  Fixture(6);
  pickscript::Events({Row(1), Row(4), Row(2), Row(5), 1030});
  col_change(0);
  EXPECT_EQ(RgbOf(1), RgbOf(4));
  EXPECT_EQ(RgbOf(2), RgbOf(5));
  EXPECT_EQ(GetColorTableMode(), 0);
  // Merge: sources 0, 3, finish, target 5.
  Fixture(6);
  pickscript::Events({Row(0), Row(3), 1032, Row(5), 1030});
  col_change(1);
  EXPECT_EQ(RgbOf(0), RgbOf(5));
  EXPECT_EQ(RgbOf(3), RgbOf(5));
  EXPECT_EQ(RgbOf(1), 0x141414u);
  // Sort once.
  Fixture(6);
  pickscript::Events({Row(5), Row(2), 1032});
  col_sort();
  EXPECT_EQ(RgbOf(0), 0x0A0A0Au * 6);
  EXPECT_EQ(RgbOf(1), 0x0A0A0Au * 3);
  // Remove: keep 1, replacement 0.
  Fixture(4);
  pickscript::Events({Row(1), 1032, Row(0)});
  col_remove();
  EXPECT_EQ(RgbOf(2), RgbOf(0));
  EXPECT_EQ(RgbOf(3), RgbOf(0));
  EXPECT_EQ(RgbOf(1), 0x141414u);
  // Swap, then cancel.
  Fixture(4);
  pickscript::Events({Row(0), Row(3), 1030});
  col_swap();
  EXPECT_EQ(RgbOf(0), 0x282828u);
  EXPECT_EQ(RgbOf(3), 0x0A0A0Au);
}

}  // namespace

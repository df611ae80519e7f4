// Colour coverage: shares and counts against a direct count of the pixels,
// layer ink coverage, the threshold texts, the sort buttons and the removal
// of small colours (preview and apply).
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <random>
#include <vector>

#include "design/colors/colors.h"
#include "design/colors/colors_internal.h"
#include "testsupport/shell_recorder.h"
#include "design/imagestore/layers.h"
#include "testsupport/store_fixture.h"

namespace {

// An indexed image with the given palette and pixel indexes (row-major).
void Fixture(int width, int height, const std::vector<uint32_t>& palette, const std::vector<uint32_t>& pixels) {
  storetest::NewImage(width, height, static_cast<uint32_t>(palette.size()));
  for (size_t i = 0; i < palette.size(); ++i)
    Image.colors[i] = {0, uint8_t(palette[i] >> 16), uint8_t(palette[i] >> 8), uint8_t(palette[i])};
  for (int y = 0; y < height; ++y) ISL_store(y, -1, pixels.data() + static_cast<size_t>(y) * width);
  SetColormap(0x30);
}

class Coverage : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder::SetMainWindow(true);
    Perc_sort_mode = 0;
    Perc_sort_rev = 0;
  }
  void TearDown() override { Perc_Free(); }
};

TEST_F(Coverage, GreyReportIsTheMeanInk) {
  storetest::NewImage(10, 2, 2);
  Image.colors[0] = {0, 255, 255, 255};
  Image.colors[1] = {0, 0, 0, 0};
  std::vector<uint32_t> row(10);
  for (int x = 0; x < 10; ++x) row[x] = x < 5 ? 0 : 1;
  ISL_store(0, -1, row.data());
  ISL_store(1, -1, row.data());
  EXPECT_DOUBLE_EQ(Perc_GreyCoverage(), 50.0);
  recorder::confirm_calls = 0;
  Image.image_type = IMG_TYPE_BILEVEL;
  PercentColor(3);
  EXPECT_EQ(recorder::confirm_calls, 1);
  EXPECT_NE(std::string(recorder::last_confirm.message).find("50.00 %"), std::string::npos);
}

TEST_F(Coverage, RowsMatchADirectCountAndSortLikeTheButtons) {
  std::mt19937 rng(5);
  const int w = 1500, h = 7;
  std::vector<uint32_t> palette(40), pixels(size_t(w) * h);
  for (uint32_t& c : palette) c = rng() & 0xFFFFFF;
  std::vector<uint64_t> direct(40);
  for (uint32_t& p : pixels) {
    p = (rng() % 7 == 0) ? 39 : rng() % 30;  // colours 30..38 have no pixel
    ++direct[p];
  }
  Fixture(w, h, palette, pixels);
  Perc_Compute();
  ASSERT_EQ(Perc_count, 40);
  for (int k = 0; k < 40; ++k) {
    EXPECT_EQ(Perc_rows[k].number, uint32_t(k));
    EXPECT_EQ(Perc_rows[k].count, direct[k]);
    EXPECT_FLOAT_EQ(Perc_rows[k].share, float(direct[k] * 100.0 / (w * h)));
  }
  // 407 twice: by pixel count descending; 406 then: by index ascending.
  Perc_SortButton(407);
  Perc_SortButton(407);
  for (int k = 1; k < 40; ++k) EXPECT_GE(Perc_rows[k - 1].count, Perc_rows[k].count);
  EXPECT_EQ(Perc_rows[0].number, 39u);
  Perc_SortButton(406);
  for (int k = 0; k < 40; ++k) EXPECT_EQ(Perc_rows[k].number, uint32_t(k));
  Perc_SortButton(406);
  EXPECT_EQ(Perc_rows[0].number, 39u);
}

TEST_F(Coverage, LayerRowsWeighTheLevelPositions) {
  // Two ink layers; colours: 0 empty, 1 layer 1 full, 2 layer 1 half and layer 2 full.
  storetest::NewImage(4, 1, 3);
  Q_Alloc(3);
  Q_SetColor(1, 0, 255, 255);
  Q_SetColor(2, 255, 0, 255);
  Q_SetLevels(1, 256);
  Q_SetLevels(2, 256);
  Image.combinations = static_cast<uint8_t*>(calloc_m(3, 3));
  const uint8_t q[3][3] = {{0, 0, 0}, {0, 255, 0}, {0, 128, 255}};
  std::memcpy(Image.combinations, q, sizeof q);
  const uint32_t row[4] = {0, 1, 2, 2};
  ISL_store(0, -1, row);
  Perc_Compute();
  ASSERT_EQ(Perc_count, 2);
  EXPECT_EQ(Perc_rows[0].number, 1u);
  EXPECT_EQ(Perc_rows[0].count, 3u);
  const double ink1 = (255.0 + 2 * Image.layers[1].position[128]) * 100 / (255.0 * 4);
  EXPECT_NEAR(Perc_rows[0].share, ink1, 1e-4);
  EXPECT_EQ(Perc_rows[1].count, 2u);
  EXPECT_NEAR(Perc_rows[1].share, 50.0, 1e-4);
  EXPECT_EQ(Perc_Remove("0", 1), 0);  // nothing is removed from layers
  Q_Free();
}

TEST_F(Coverage, ThresholdTexts) {
  storetest::NewImage(1000, 1000, 2);
  struct Case {
    const char* text;
    int64_t value;
  };
  const Case cases[] = {{"1%", 10000}, {"2k", 2000}, {"2000", 2000}, {"1.5M", 1500000},
                        {"0.5K", 500},  {"-5", -5},   {"0", 0},       {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(str_to_val(c.text), c.value) << c.text;
}

TEST_F(Coverage, RemovalPreviewAndApply) {
  // Pixel counts: colour 0: 5, 1: 1, 2: 3, 3: 0, 4: 1 (colours 1 and 4 near 0 and 2).
  const std::vector<uint32_t> palette = {0x000000, 0x010101, 0xFFFFFF, 0x808080, 0xFEFEFE};
  const std::vector<uint32_t> pixels = {0, 0, 0, 0, 0, 1, 2, 2, 2, 4};
  Fixture(10, 1, palette, pixels);
  Perc_Compute();
  // Threshold 0 removes only the colour without pixels.
  EXPECT_EQ(Perc_Remove("0", 0), 1);
  // Threshold 1: colours 1, 3 and 4 go; the preview shows their replacements.
  EXPECT_EQ(Perc_Remove("1", 0), 3);
  EXPECT_EQ(Image.display_map[1], 0x000000u);
  EXPECT_EQ(Image.display_map[4], 0xFFFFFFu);
  EXPECT_EQ(Image.colors[1].r, 1);  // palette untouched by the preview
  // -2: the two least used colours (3 with 0 pixels, then 1 in number order).
  EXPECT_EQ(Perc_Remove("-2", 0), 2);
  EXPECT_EQ(Image.display_map[3], 0xFEFEFEu);  // the tree's greedy near colour
  EXPECT_EQ(Image.display_map[1], 0x000000u);
  EXPECT_EQ(Image.display_map[4], 0xFEFEFEu);  // kept: its own colour
  // A threshold above every count: all but the first row become entry 0.
  EXPECT_EQ(Perc_Remove("100", 0), 4);
  for (int i = 1; i < 5; ++i) EXPECT_EQ(Image.display_map[i], 0u) << i;
  // Apply threshold 1: the image keeps two colours, pixels follow.
  EXPECT_EQ(Perc_Remove("1", 1), 3);
  EXPECT_EQ(Image.ncolors, 2u);
  const auto px = storetest::StoredPixels();
  for (size_t p = 0; p < pixels.size(); ++p) {
    const ColorEntry& c = Image.colors[px[p]];
    const uint32_t want = pixels[p] == 1 || pixels[p] == 0 ? 0x000000u : 0xFFFFFFu;
    EXPECT_EQ(uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b, want) << p;
  }
}

TEST_F(Coverage, RemovalKeepsIndexesAbove65535) {
  // 70000 colours, a pixel each for the first 69990; the rest unused.
  const int w = 70000;
  std::vector<uint32_t> palette(70000), pixels(w);
  for (uint32_t i = 0; i < 70000; ++i) palette[i] = i * 239;
  for (int x = 0; x < w; ++x) pixels[x] = x < 69990 ? uint32_t(x) : 69000;
  Fixture(w, 1, palette, pixels);
  Perc_Compute();
  EXPECT_EQ(Perc_Remove("0", 0), 10);  // the ten colours without pixels
  // Threshold 1 keeps only colour 69000 (11 pixels): all others become it.
  EXPECT_EQ(Perc_Remove("1", 0), 69999);
  const uint32_t c = 69000u * 239, word = (c >> 16) | (c & 0xFF00) | (c & 0xFF) << 16;
  EXPECT_EQ(Image.display_map[5], word);
  EXPECT_EQ(Image.display_map[69999], word);
  EXPECT_EQ(Image.display_map[69000], word);
}

TEST_F(Coverage, SharesStayExactAbove16MillionPixels) {
  // 17,010,000 pixels, all white but one black: a float sum would lose the one.
  const int w = 4200, h = 4050;
  storetest::NewImage(w, h, 2);
  Image.colors[0] = {0, 255, 255, 255};
  Image.colors[1] = {0, 0, 0, 0};
  std::vector<uint32_t> row(w, 0);
  row[7] = 1;
  ISL_store(100, -1, row.data());
  const double n = double(w) * h;
  EXPECT_NEAR(Perc_GreyCoverage(), 100.0 / n, 1e-9);
  Perc_Compute();
  EXPECT_EQ(Perc_rows[0].count, uint64_t(w) * h - 1);
  EXPECT_EQ(Perc_rows[1].count, 1u);
}

}  // namespace

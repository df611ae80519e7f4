// Colourways follow the colours: a palette sort, appended colours, layers
// added and sorted, and a conversion that must drop them, each on a design
// with colourways. Every colourway colour carries the name of the colour it
// belongs to, so the check needs no map of its own: after the change, entry j
// of every colourway must still name the colour now at j.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "design/base/modelevents.h"
#include "design/charts/charts.h"
#include "design/colors/colors.h"
#include "design/colors/colors_internal.h"
#include "design/colors/tests/pick_script.h"
#include "testsupport/shell_recorder.h"
#include "design/imagestore/layers.h"
#include "testsupport/layer_fixture.h"
#include "testsupport/store_fixture.h"
#include "design/imagestore/undo.h"
#include "msgcat/msgcat.h"

namespace {

constexpr int kWays = 3;

// RGB of palette colour i, distinct for every i below 200.
uint32_t PaletteRgb(uint32_t i) { return 0x030507u * (i + 1); }

std::string Name(int way, uint32_t colour) { return std::to_string(way) + ":" + std::to_string(colour); }

// kWays colourways of n colours; colour i of colourway w is named "w:i".
void GiveColourways(uint32_t n) {
  auto* ways = static_cast<ColorwayRec*>(std::calloc(kWays, sizeof(ColorwayRec)));
  ASSERT_NE(ways, nullptr);
  for (int w = 0; w < kWays; ++w) {
    std::snprintf(ways[w].name, sizeof ways[w].name, "# %d", w + 1);
    ways[w].count = static_cast<uint16_t>(n);
    ways[w].colors = static_cast<ChartEntry*>(std::calloc(n, sizeof(ChartEntry)));
    for (uint32_t i = 0; i < n; ++i) {
      std::snprintf(ways[w].colors[i].name, sizeof ways[w].colors[i].name, "%s", Name(w, i).c_str());
      ways[w].colors[i].red = static_cast<uint8_t>(w * 40 + i);
    }
  }
  Image.colorways = ways;
  Image.n_colorways = kWays;
}

// An indexed image of n colours, pixel x of colour x % n, with colourways.
void IndexedWithColourways(uint32_t n) {
  storetest::NewImage(60, 2, n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t c = PaletteRgb(i);
    Image.colors[i] = {0, uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
  }
  std::vector<uint32_t> row(60);
  for (int x = 0; x < 60; ++x) row[x] = x % n;
  for (int y = 0; y < 2; ++y) ISL_store(y, -1, row.data());
  SetColormap(0x30);
  GiveColourways(n);
}

class Colourways : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder::SetMainWindow(true);
    recorder::confirm_calls = 0;
    recorder::confirm_answer = 0;
    U_Init();
    SH_InstallModelEvents();
  }
  void TearDown() override {
    storetest::NewImage(8, 1, 2);  // frees the colourways
    U_Reset();
  }
};

TEST_F(Colourways, PaletteSortReordersEveryColourwayLikeThePalette) {
  const uint32_t n = 7;
  IndexedWithColourways(n);
  const uint16_t picks[] = {5, 2, 6};
  COL_ApplySort(picks, 3);
  for (uint32_t j = 0; j < n; ++j) {
    // The colour now at j is the one whose RGB it has.
    const uint32_t rgb = uint32_t(Image.colors[j].r) << 16 | uint32_t(Image.colors[j].g) << 8 | Image.colors[j].b;
    uint32_t was = n;
    for (uint32_t i = 0; i < n; ++i)
      if (PaletteRgb(i) == rgb) was = i;
    ASSERT_LT(was, n);
    for (int w = 0; w < kWays; ++w) {
      ASSERT_EQ(Image.colorways[w].count, n);
      EXPECT_EQ(std::string(Image.colorways[w].colors[j].name), Name(w, was)) << "colourway " << w << " entry " << j;
    }
  }
}

TEST_F(Colourways, AppendedColoursReachEveryColourway) {
  const uint32_t n = 4;
  IndexedWithColourways(n);
  ASSERT_EQ(AddColor(10, 20, 30), static_cast<int>(n));
  const ColorEntry more[2] = {{9, 1, 2, 3}, {9, 4, 5, 6}};
  ASSERT_EQ(AddColors(2, more), 1);
  ASSERT_EQ(Image.ncolors, n + 3);
  for (int w = 0; w < kWays; ++w) {
    const ColorwayRec& way = Image.colorways[w];
    ASSERT_EQ(way.count, n + 3);
    for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(std::string(way.colors[i].name), Name(w, i));
    // Each new colour: a zeroed entry of kind RGB with the palette's RGB.
    for (uint32_t i = n; i < n + 3; ++i) {
      const ColorEntry& c = Image.colors[i];
      EXPECT_EQ(way.colors[i].red, c.r);
      EXPECT_EQ(way.colors[i].green, c.g);
      EXPECT_EQ(way.colors[i].blue, c.b);
      EXPECT_EQ(way.colors[i].flags, 0);
      EXPECT_EQ(way.colors[i].name[0], 0);
    }
  }
}

TEST_F(Colourways, LayersAddedAndSortedKeepEveryColourwayRight) {
  layertest::NewLayered(1100, 2, 4, 8);
  GiveColourways(4);
  LayerRec added = Image.layers[1];
  added.r = 11;
  added.g = 22;
  added.b = 33;
  Q_Add(1, &added);
  ASSERT_EQ(Image.n_layers, 5);
  for (int w = 0; w < kWays; ++w) {
    ASSERT_EQ(Image.colorways[w].count, 5);
    EXPECT_EQ(Image.colorways[w].colors[4].red, 11);
    EXPECT_EQ(Image.colorways[w].colors[4].green, 22);
    EXPECT_EQ(Image.colorways[w].colors[4].blue, 33);
    std::snprintf(Image.colorways[w].colors[4].name, sizeof Image.colorways[w].colors[4].name, "%s",
                  Name(w, 4).c_str());
  }
  // Layer L is known by its ink; after the sort, entry L must name the layer
  // whose ink is now at L.
  std::vector<LayerRec> before(Image.layers, Image.layers + 5);
  pickscript::Script({4, 2});
  SortLayers();
  for (int L = 0; L < 5; ++L) {
    int was = -1;
    for (int k = 0; k < 5; ++k)
      if (std::memcmp(&before[k], &Image.layers[L], sizeof(LayerRec)) == 0) was = k;
    ASSERT_GE(was, 0);
    for (int w = 0; w < kWays; ++w)
      EXPECT_EQ(std::string(Image.colorways[w].colors[L].name), Name(w, static_cast<uint32_t>(was)))
          << "colourway " << w << " layer " << L;
  }
  EXPECT_EQ(std::memcmp(&Image.layers[1], &before[4], sizeof(LayerRec)), 0);  // the sort did happen
}

// A conversion asks before it drops the colourways: declined, nothing
// changes; accepted, the colourways go and the conversion is made.
TEST_F(Colourways, ConversionAsksBeforeDroppingThem) {
  for (const int answer : {0, 1}) {  // Cancel (the last button), then Continue
    IndexedWithColourways(3);
    const auto pixels = storetest::StoredPixels();
    recorder::confirm_calls = 0;
    recorder::confirm_answer = answer;
    Convto_grays();
    ASSERT_EQ(recorder::confirm_calls, 1) << answer;
    EXPECT_STREQ(recorder::last_confirm.message, MSX[687]);
    if (answer == 0) {
      EXPECT_EQ(Image.n_colorways, kWays);
      EXPECT_EQ(Image.image_type, IMG_TYPE_INDEXED);
      EXPECT_EQ(storetest::StoredPixels(), pixels);
    } else {
      EXPECT_EQ(Image.n_colorways, 0);
      EXPECT_EQ(Image.colorways, nullptr);
      EXPECT_EQ(Image.image_type, IMG_TYPE_GREYS);
    }
  }
}

}  // namespace

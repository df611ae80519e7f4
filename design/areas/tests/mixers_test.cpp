// Channel operators and mixers: the operator table, the grey blend, the
// layered mixer's valid layers and one-entry cache, and substitution lists.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "design/areas/tests/area_fixture.h"
#include "design/imagestore/layers.h"

namespace {

TEST(Operators, TableOfCases) {
  struct Case {
    int op, a, b, want;
  } cases[] = {{0, 200, 100, 200}, {1, 200, 100, 255}, {2, 200, 100, 0},  {3, 200, 100, 100},
               {4, 200, 100, 200}, {5, 200, 100, 78},  {6, 200, 100, 222}, {2, 50, 80, 30},
               {1, 0, 0, 0},       {5, 255, 255, 255}, {6, 0, 0, 0},       {2, 0, 255, 255}};
  for (const Case& c : cases) EXPECT_EQ(mix_apply(c.op, c.a, c.b), c.want) << c.op << " " << c.a << " " << c.b;
}

class Mixers : public areatest::AreaTest {};

TEST_F(Mixers, GreyBlendIsDoneOnGreyLevels) {
  Indexed(8, 1, 256);
  Image.image_type = IMG_TYPE_GREYS;
  ImageRec area{};
  ColorEntry colors[1] = {{40, 0, 0, 0}};
  area.colors = colors;
  area.ncolors = 1;
  area.rle_bits = 6;
  mix_init(&area);
  EXPECT_EQ(mix_index_op, g_mix_index);
  EXPECT_EQ(g_mix_index(&area, 200, 0, 128), 120u);
  EXPECT_EQ(g_mix_index(&area, 200, 0, 255), 40u);
  EXPECT_EQ(g_mix_rgb(&area, 200, 0, 255), Q_RGB(215, 215, 215));
}

TEST_F(Mixers, LayeredValidLayersAndCache) {
  layertest::NewLayered(8, 1, 4, 256);
  ImageRec area{};
  LayerRec layers[2];
  std::memcpy(layers, Image.layers + 1, sizeof layers);
  uint8_t levels[2 * 2] = {200, 0, 200, 100};
  area.layers = layers;
  area.n_layers = 2;
  area.combinations = levels;
  area.ncolors = 2;
  area.rle_bits = 6;
  area.area.first_layer = 1;
  area.area.layer_ignored[1] = 1;
  mix_init(&area);
  EXPECT_EQ(std::vector<uint32_t>(mix_valid, mix_valid + 4), (std::vector<uint32_t>{0, 1, 0, 0}));
  mix_addcolor_calls = 0;
  const uint32_t r1 = q_mix_index(&area, 0, 1, 255);
  const uint32_t r2 = q_mix_index(&area, 0, 1, 255);
  EXPECT_EQ(r1, r2);
  EXPECT_EQ(mix_addcolor_calls, 1);
  const uint8_t* q = Image.combinations + static_cast<size_t>(r1) * Image.n_layers;
  EXPECT_EQ(q[0], 0);
  EXPECT_EQ(q[1], q_int_tone[1][Image.layers[1].density[200]]);
  EXPECT_EQ(q[2], q_int_tone[2][0]);  // operation 0 gives layers past the area density 0
  EXPECT_EQ(q[3], q_int_tone[3][0]);
  // Add keeps the image's density on the layers the area does not feed.
  area.area.place_op = 1;
  mix_init(&area);
  EXPECT_EQ(mix_m, -1);
}

TEST_F(Mixers, SubstitutionLists) {
  Indexed(8, 1, 12);
  for (uint32_t i = 0; i < 12; ++i) Image.colors[i] = {0, static_cast<uint8_t>(i * 20), static_cast<uint8_t>(i * 10), 1};
  ImageRec area{};
  area.ncolors = 2;
  area.rle_bits = 6;
  area.area.index_offset = 10;
  ASSERT_EQ(SubstStore(&area, 0, 0, 5, 9), 0);
  ASSERT_EQ(SubstStore(&area, 0, 1, areas::kSubstAny, areas::kSubstAny), 0);
  ASSERT_EQ(SubstStore(&area, 1, 0, 7, areas::kSubstAny), 0);
  mix_init(&area);
  ASSERT_EQ(mix_index_op, c_mix_index);
  ASSERT_EQ(PL_AllocSubst(), 1);
  EXPECT_EQ(c_mix_index(&area, 5, 0, 255), 9u);
  const uint32_t n0 = Image.ncolors;
  const uint32_t avg = c_mix_index(&area, 3, 0, 255);  // colours 10 and 3
  EXPECT_EQ(avg, n0);
  EXPECT_EQ(Image.colors[avg].r, (200 + 60) / 2);
  // Channels that differ only in bit 0 share the new colour.
  Image.colors[4] = {0, 61, 30, 1};
  EXPECT_EQ(c_mix_index(&area, 4, 0, 255), avg);
  EXPECT_EQ(Image.ncolors, n0 + 1);
  EXPECT_EQ(c_mix_index(&area, 7, 1, 255), n0 + 1);  // (7 -> average)
  EXPECT_EQ(c_mix_index(&area, 6, 1, 255), 11u);      // no match: the area colour
  EXPECT_EQ(c_mix_rgb(&area, 5, 0, 255), Q_RGB(180, 90, 1));
  PL_FreeSubst();
  // A list whose first pair ends it is no list; a full list refuses more.
  SubstDelete(&area, 1, 0);
  EXPECT_EQ(area.area.subst_lists[1], nullptr);
  for (int k = 2; k < areas::kSubstUsable; ++k) ASSERT_EQ(SubstStore(&area, 0, 99, 1, 2), 0);
  EXPECT_EQ(SubstStore(&area, 0, 99, 1, 2), -1);
  EXPECT_EQ(area.area.subst_lists[0]->pair[31][0], areas::kSubstEnd);
  SubstDelete(&area, 0, 0);
  while (area.area.subst_lists) SubstDelete(&area, 0, 0);
  EXPECT_EQ(area.area.subst_lists, nullptr);
}

// An average the full colour table cannot take places the area colour.
TEST_F(Mixers, AverageAtTheColourLimitPlacesTheAreaColour) {
  Indexed(8, 1, 32);
  const uint32_t limit = MAXCOLORSLIMIT;
  MAXCOLORSLIMIT = 32;
  ImageRec area{};
  area.ncolors = 2;
  area.rle_bits = 6;
  area.area.index_offset = 20;
  ASSERT_EQ(SubstStore(&area, 1, 0, areas::kSubstAny, areas::kSubstAny), 0);
  mix_init(&area);
  ASSERT_EQ(PL_AllocSubst(), 1);
  Image.colors[21] = {0, 200, 0, 0};
  Image.colors[3] = {0, 0, 0, 200};
  EXPECT_EQ(c_mix_index(&area, 3, 1, 255), 21u);
  EXPECT_EQ(Image.ncolors, 32u);
  PL_FreeSubst();
  MAXCOLORSLIMIT = limit;
  SubstDelete(&area, 1, 0);
}

}  // namespace

// The separation tool: the level table and levels rule, the lists of a
// layer, duplicating and removing layers, the toolbar and layer-list rules,
// the start (CMYK, colourways, direct separation), scripted sessions that end
// in a layered design or colour groups, and cancel leaving the design as it
// was.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "design/base/globals.h"
#include "design/base/shellinput.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/separations/dq_internal.h"
#include "design/separations/separations.h"
#include "testsupport/shell_recorder.h"
#include "testsupport/store_fixture.h"
#include "toolkit/xw.h"

namespace {

struct Rgb {
  uint8_t r, g, b;
};

// An indexed design whose pixel (x, y) has colour (y * width + x) % colours.
void Fixture(uint32_t colours, int width = 16, int height = 4) {
  storetest::NewImage(width, height, colours);
  for (uint32_t i = 0; i < colours; ++i)
    Image.colors[i] = {0, static_cast<uint8_t>(i * 37 % 256), static_cast<uint8_t>(i * 91 % 256),
                       static_cast<uint8_t>(255 - i * 13 % 256)};
  std::vector<uint32_t> row(static_cast<size_t>(width));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) row[x] = static_cast<uint32_t>((y * width + x) % colours);
    ISL_store(y, -1, row.data());
  }
}

// Scripted events: type, toolbar command or picked colour, pointer state.
struct Ev {
  int type;
  int item;
  int state = 0;
};
std::deque<Ev> script;
int ScriptWait() {
  if (script.empty()) return 0;
  const Ev e = script.front();
  script.pop_front();
  SH_Inp->type = e.type;
  SH_Inp->item = e.item;
  SH_Inp->state = e.state;
  if (e.type == DQ_EV_COLOR_CLICK) Gl.picked_index = e.item;
  // A curve edit: the editor has moved the density curve's outputs.
  if (e.type == DQ_EV_CURVE_EDITED)
    for (size_t k = 0; k < DQ_input.size(); ++k) DQ_output[k] = k == 0 ? 0 : 255;
  return e.type;
}
Ev Tool(int command) { return {XE_TOOLBAR, command}; }
Ev Pick(int colour) { return {DQ_EV_COLOR_CLICK, colour}; }

class Separation : public ::testing::Test {
 protected:
  void SetUp() override {
    GL_Reset();
    recorder::SetMainWindow(true);
    recorder::confirm_answer = 0;
    recorder::confirm_calls = 0;
    kept_wait = ShellInput.wait_event;
    ShellInput.wait_event = ScriptWait;
    script.clear();
    Image.n_colorways = 0;
  }
  void TearDown() override {
    ShellInput.wait_event = kept_wait;
    DQ_End();
    Q_Free();
    GL_Reset();
  }
  int (*kept_wait)() = nullptr;
};

// Level of colour c in image layer L of the layered result.
int LevelOf(uint32_t c, int layer) {
  return Image.combinations[static_cast<size_t>(c) * Image.n_layers + layer];
}

TEST_F(Separation, LevelTableTakesTheNearestLevelAndTheFirstOfTwo) {
  Fixture(12);
  DQ_Begin(0);
  EXPECT_EQ(DQ_data[0].levels, 2);  // fewer than 256 colours
  const uint8_t* t = DQ_data[0].level_table;
  EXPECT_EQ(t[127], 0);
  EXPECT_EQ(t[128], 255);
  DQ_SetLevelCount(0, 8);  // 0 36 72 109 145 182 218 255
  EXPECT_EQ(t[18], 0);     // as near to 0 as to 36: the first
  EXPECT_EQ(t[19], 36);
  EXPECT_EQ(t[127], 109);
  EXPECT_EQ(t[128], 145);
  for (int v = 0; v < 256; ++v) EXPECT_EQ(DQ_data[0].tone_curve[v], v);
  DQ_End();
  Fixture(300, 20, 20);
  DQ_Begin(0);
  EXPECT_EQ(DQ_data[0].levels, 256);
}

TEST_F(Separation, LuminanceToneUsesTheToolsWeights) {
  EXPECT_EQ(DQ_LuminanceTone(255, 255, 255), 0);
  EXPECT_EQ(DQ_LuminanceTone(0, 0, 0), 255);
  EXPECT_EQ(DQ_LuminanceTone(128, 128, 128), 127);  // 255 - trunc(128.000384)
}

TEST_F(Separation, UnsavedLayerLoadsEmptyKeepingFlags) {
  Fixture(12);
  DQ_Begin(0);
  DQ_Flags()[3] = 1;
  DQ_input = {{3, 40}};
  DQ_Save(0);
  ASSERT_TRUE(DQ_Duplicate());  // layer 1, a copy of layer 0
  DQ_layers = 3;                // layer 2 never saved
  DQ_InitLayer(2, 2);
  DQ_Flags()[5] = 1;
  DQ_Load(2);
  EXPECT_TRUE(DQ_input.empty());
  EXPECT_EQ(DQ_Flags()[5], 1);
  DQ_Load(1);  // the copy carries the source's lists and saved flag
  EXPECT_EQ(DQ_data[1].saved, 1);
  ASSERT_EQ(DQ_input.size(), 1u);
  EXPECT_EQ(DQ_input[0].color, 3u);
  EXPECT_EQ(DQ_Flags()[5], 0);
}

TEST_F(Separation, DuplicateStopsAt47LayersAndRemoveKeepsIndexInRange) {
  Fixture(12);
  DQ_Begin(0);
  DQ_data[0].density_in_use = 1;
  DQ_data[0].color_set = 1;
  DQ_data[0].curve_tool = 2;
  DQ_data[0].red = 9;
  ASSERT_TRUE(DQ_Duplicate());
  EXPECT_EQ(DQ_current, 1);
  EXPECT_EQ(DQ_data[1].density_in_use, 0);
  EXPECT_EQ(DQ_data[1].color_set, 0);
  EXPECT_EQ(DQ_data[1].curve_tool, 0);
  EXPECT_EQ(DQ_data[1].red, 9);
  while (DQ_Duplicate()) {
  }
  EXPECT_EQ(DQ_layers, dq::kMaxLayers);
  EXPECT_EQ(DQ_data.size(), static_cast<size_t>(dq::kTablePlaces));
  DqItemState items[16];
  const int n = DQ_ToolbarStates(items, 16);
  for (int i = 0; i < n; ++i)
    if (items[i].id == DQ_CMD_DUPLICATE) {
      EXPECT_EQ(items[i].state, 0);
    }
  DQ_current = DQ_layers - 1;
  ASSERT_TRUE(DQ_Remove());
  EXPECT_EQ(DQ_current, DQ_layers - 1);
  while (DQ_Remove()) {
  }
  EXPECT_EQ(DQ_layers, 1);
  EXPECT_EQ(DQ_current, 0);
}

TEST_F(Separation, ToolbarStates) {
  Fixture(12);
  DQ_Begin(0);
  auto state = [](int id) {
    DqItemState items[16];
    const int n = DQ_ToolbarStates(items, 16);
    for (int i = 0; i < n; ++i)
      if (items[i].id == id) return items[i].state;
    return -1;
  };
  EXPECT_EQ(state(DQ_CMD_REMOVE), 0);
  EXPECT_EQ(state(DQ_CMD_CLEAR), 0);  // region method, empty list
  EXPECT_EQ(state(DQ_CMD_METHOD0), 2);
  EXPECT_EQ(state(DQ_CMD_METHOD0 + 1), 1);
  DQ_input = {{1, 10}};
  CurveTool = 1;
  EXPECT_EQ(state(DQ_CMD_CLEAR), 1);
  EXPECT_EQ(state(DQ_CMD_DENSITY), 3);
  EXPECT_EQ(state(DQ_CMD_TONE), 1);
  DQ_input.clear();
  DQ_data[0].method = 2;  // methods other than the region always count as a selection
  EXPECT_EQ(state(DQ_CMD_CLEAR), 1);
  DQ_Duplicate();
  EXPECT_EQ(state(DQ_CMD_REMOVE), 1);
  DQ_colorways = 1;
  EXPECT_EQ(state(DQ_CMD_PREVIEW), -1);
}

TEST_F(Separation, LayerListRows) {
  EXPECT_EQ(DQ_ListRows(17 + 4 * 24), 4);
  EXPECT_EQ(DQ_ListRows(20), 1);
  EXPECT_EQ(DQ_ListFirst(8, 4, 10), 7);
  EXPECT_EQ(DQ_ListFirst(9, 4, 10), 7);
  EXPECT_EQ(DQ_ListFirst(6, 4, 10), 6);
  EXPECT_EQ(DQ_ListFirst(5, 4, 3), 0);
  EXPECT_EQ(DQ_ListRowAt(10, 0, 5), -1);  // the headers are no row
  EXPECT_EQ(DQ_ListRowAt(18, 0, 5), 0);
  EXPECT_EQ(DQ_ListRowAt(18 + 24 * 2, 1, 5), 3);
  EXPECT_EQ(DQ_ListRowAt(18 + 24 * 5, 0, 5), -1);
}

TEST_F(Separation, LevelsRuleTable) {
  Fixture(12);
  DQ_Begin(0);
  DQ_layers = 3;
  // Layer 0: two levels from the flags, whatever its list says.
  DQ_Flags()[2] = 1;
  DQ_input = {{4, 255}};
  DQ_Save(0);
  // Layer 1: four levels from the tones through the tone curve.
  DQ_InitLayer(1, 4);
  std::memset(DQ_Flags(), 0, 12);
  for (int t = 0; t < 256; ++t) DQ_data[1].tone_curve[t] = static_cast<uint8_t>(255 - t);
  DQ_input = {{1, 0}, {5, 255}, {6, 128}, {7, 300}};  // tone past 255 is taken as 255
  DQ_current = 1;
  DQ_Save(1);
  // Layer 2: a density curve: the sorted list takes output entry by entry.
  DQ_InitLayer(2, 256);
  DQ_input = {{8, 200}, {9, 10}, {10, 100}};
  DQ_output.assign(12, 0);
  DQ_output[0] = 11;   // tone 10 -> colour 9
  DQ_output[1] = 22;   // tone 100 -> colour 10
  DQ_output[2] = 33;   // tone 200 -> colour 8
  DQ_data[2].density_in_use = 1;
  DQ_Save(2);
  Q_Alloc(4);
  Image.combinations = static_cast<uint8_t*>(calloc_m(12, 4));
  for (int i = 0; i < 3; ++i) DQ_ApplyLevels(i);
  EXPECT_EQ(Image.layers[1].levels, 2);
  EXPECT_EQ(Image.layers[2].levels, 4);
  for (uint32_t c = 0; c < 12; ++c) EXPECT_EQ(LevelOf(c, 1), c == 2 ? 1 : 0) << c;
  EXPECT_EQ(LevelOf(1, 2), 3);  // curve 255
  EXPECT_EQ(LevelOf(5, 2), 0);
  EXPECT_EQ(LevelOf(6, 2), 1);  // curve 127 -> 85 nearest
  EXPECT_EQ(LevelOf(7, 2), 0);
  EXPECT_EQ(LevelOf(0, 2), 0);
  EXPECT_EQ(LevelOf(9, 3), 11);
  EXPECT_EQ(LevelOf(10, 3), 22);
  EXPECT_EQ(LevelOf(8, 3), 33);
}

TEST_F(Separation, CmykBecomesLayeredWithoutWindow) {
  Fixture(12);
  Image.image_type = IMG_TYPE_CMYK;
  EXPECT_EQ(DQ_Main(0), 0);
  EXPECT_EQ(Image.image_type, IMG_TYPE_LAYERED);
  EXPECT_EQ(recorder::confirm_calls, 0);
}

TEST_F(Separation, DirectSeparationOfferedBelow47Colours) {
  Fixture(46);
  std::vector<ColorEntry> palette(Image.colors, Image.colors + 46);
  const std::vector<uint32_t> pixels = storetest::StoredPixels();
  recorder::confirm_answer = 2;  // the first button
  ASSERT_EQ(DQ_Main(0), 1);
  EXPECT_EQ(recorder::last_confirm.buttons, 3);
  EXPECT_EQ(Image.image_type, IMG_TYPE_LAYERED);
  ASSERT_EQ(Image.n_layers, 47);
  EXPECT_EQ(Image.ncolors, 46u);
  for (uint32_t i = 0; i < 46; ++i) {
    EXPECT_EQ(Image.colors[i].r, palette[i].r);
    EXPECT_EQ(Image.layers[i + 1].levels, 2);
    EXPECT_EQ(Image.layers[i + 1].r, palette[i].r);
    for (int L = 0; L < 47; ++L) EXPECT_EQ(LevelOf(i, L), L == static_cast<int>(i) + 1 ? 1 : 0);
  }
  EXPECT_EQ(storetest::StoredPixels(), pixels);

  Fixture(47);
  recorder::confirm_calls = 0;
  EXPECT_EQ(DQ_Main(0), 0);  // no question; the window ends when no events come
  EXPECT_EQ(recorder::confirm_calls, 0);
  EXPECT_EQ(Image.image_type, IMG_TYPE_INDEXED);

  Fixture(12);
  recorder::confirm_answer = 0;  // the third button ends the tool
  EXPECT_EQ(DQ_Main(0), 0);
  EXPECT_EQ(Image.n_layers, 0);
}

TEST_F(Separation, SessionMakesTheLayeredDesign) {
  Fixture(60, 20, 6);
  std::vector<ColorEntry> palette(Image.colors, Image.colors + 60);
  const std::vector<uint32_t> pixels = storetest::StoredPixels();
  // Layer 0: colours 3 and 7 picked; duplicated; in the copy 7 picked off and
  // 11 on; done.
  script = {Pick(3), Pick(7), Tool(DQ_CMD_DUPLICATE), Pick(7), Pick(11), Tool(DQ_CMD_DONE)};
  ASSERT_EQ(DQ_Main(0), 1);
  EXPECT_EQ(Image.image_type, IMG_TYPE_LAYERED);
  ASSERT_EQ(Image.n_layers, 3);
  // The ink of an unchosen colour follows the mean of the selected colours.
  EXPECT_EQ(Image.layers[1].r, (palette[3].r + palette[7].r) / 2);
  EXPECT_EQ(Image.layers[2].g, (palette[3].g + palette[11].g) / 2);
  // Every pixel's colour now carries the levels of its old colour.
  const std::vector<uint32_t> now = storetest::StoredPixels();
  ASSERT_EQ(now.size(), pixels.size());
  for (size_t p = 0; p < pixels.size(); ++p) {
    const uint32_t old = pixels[p];
    const int want1 = old == 3 || old == 7;
    const int want2 = old == 3 || old == 11;
    ASSERT_LT(now[p], Image.ncolors);
    EXPECT_EQ(LevelOf(now[p], 1), want1) << p;
    EXPECT_EQ(LevelOf(now[p], 2), want2) << p;
  }
  EXPECT_EQ(Gl.color_choice, nullptr);
}

TEST_F(Separation, DensityCurveDecidesTheLevels) {
  Fixture(60, 20, 6);
  const std::vector<uint32_t> pixels = storetest::StoredPixels();
  const int t3 = DQ_LuminanceTone(Image.colors[3].r, Image.colors[3].g, Image.colors[3].b);
  const int t9 = DQ_LuminanceTone(Image.colors[9].r, Image.colors[9].g, Image.colors[9].b);
  ASSERT_NE(t3, t9);
  const uint32_t lighter = t3 < t9 ? 3 : 9;
  // Both colours picked, the density curve opened and edited (the lighter
  // colour, first in tone order, to 0, the other to full), then done.
  script = {Pick(3), Pick(9), Tool(DQ_CMD_DENSITY), {DQ_EV_CURVE_EDITED, 0}, Tool(DQ_CMD_DONE)};
  ASSERT_EQ(DQ_Main(0), 1);
  const std::vector<uint32_t> now = storetest::StoredPixels();
  for (size_t p = 0; p < pixels.size(); ++p) {
    const int want = (pixels[p] == 3 || pixels[p] == 9) && pixels[p] != lighter;
    ASSERT_EQ(LevelOf(now[p], 1), want) << p;
  }
}

TEST_F(Separation, CancelLeavesTheDesignAsItWas) {
  Fixture(60, 20, 6);
  std::vector<ColorEntry> palette(Image.colors, Image.colors + 60);
  const std::vector<uint32_t> pixels = storetest::StoredPixels();
  recorder::confirm_answer = 1;  // the cancel question's first button
  script = {Pick(3), Tool(DQ_CMD_DUPLICATE), Pick(9), Tool(DQ_CMD_CANCEL)};
  EXPECT_EQ(DQ_Main(0), 0);
  EXPECT_EQ(Image.image_type, IMG_TYPE_INDEXED);
  EXPECT_EQ(Image.n_layers, 0);
  EXPECT_EQ(Image.ncolors, 60u);
  EXPECT_EQ(0, std::memcmp(Image.colors, palette.data(), 60 * sizeof(ColorEntry)));
  EXPECT_EQ(storetest::StoredPixels(), pixels);
}

TEST_F(Separation, ColourGroupsKeepTheImageType) {
  Fixture(60, 20, 6);
  Image.image_type = IMG_TYPE_FULLCOLOR;
  const std::vector<uint32_t> pixels = storetest::StoredPixels();
  script = {Pick(9), Pick(2), Tool(DQ_CMD_DUPLICATE), Pick(9), Pick(4), Tool(DQ_CMD_DONE)};
  SetFunction(90, 0);  // run from the colourways mode, which goes on afterwards
  ASSERT_EQ(DQ_Main(1), 1);
  EXPECT_EQ(GetFunction(), 90);
  SetFunction(0, 0);
  EXPECT_EQ(Image.image_type, IMG_TYPE_FULLCOLOR);
  ASSERT_EQ(Image.n_color_groups, 2);
  ASSERT_EQ(Image.color_groups[0].count, 2);
  EXPECT_EQ(Image.color_groups[0].members[0], 2u);  // list order is index order
  EXPECT_EQ(Image.color_groups[0].members[1], 9u);
  ASSERT_EQ(Image.color_groups[1].count, 2);
  EXPECT_EQ(Image.color_groups[1].members[0], 2u);
  EXPECT_EQ(Image.color_groups[1].members[1], 4u);
  EXPECT_EQ(storetest::StoredPixels(), pixels);
  EXPECT_EQ(Image.n_layers, 0);
}

}  // namespace

// The layer-properties dialog's apply logic (adding layers, editing one or
// several, curves removed, previews undone) and the clear-overlap marking
// and apply against the layered model.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "design/imagestore/layerdialogs.h"
#include "testsupport/layer_fixture.h"
#include "design/base/base.h"
#include "testsupport/testsupport.h"

namespace {

// Runs the layer-properties dialog and the clear-overlap tool without a window, by calling their
// functions directly on a small layered image. Each test starts from a fresh image and an all-zero
// selection. Dialog edits collect in a LayerDialog between LP_Init and LP_Apply or LP_Cancel,
// while the overlap tests go from CO_Begin through toggling and CO_Mark to CO_Apply and CO_End.
// Results are read back from shared globals such as Image, CO_State and Gl, so teardown has to
// reset state between tests.
class LayerDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    layertest::NewLayered(64, 8, 5, 4);  // paper and four ink layers
    std::memset(&Q_Sel, 0, sizeof Q_Sel);
  }
  void TearDown() override {
    // Runs after every test, including those that never began an overlap session, left one open or
    // already ended it.
    CO_End();
    U_Reset();
  }
  // Replaces the selection instead of adding to it. The layers must be distinct, because the count
  // comes from the list's length.
  void Select(std::initializer_list<int> layers, int current) {
    std::memset(Q_Sel.selected, 0, sizeof Q_Sel.selected);
    for (int L : layers) Q_Sel.selected[L] = 1;
    Q_Sel.n_selected = static_cast<int16_t>(layers.size());
    Q_Sel.current = static_cast<int16_t>(current);
  }
};

TEST_F(LayerDialogs, ThreeLayersAddedInOneVisit) {
  LayerDialog d;
  ASSERT_EQ(LP_Init(&d, 2), 1);
  EXPECT_STREQ(d.work.name, "Layer 5");
  EXPECT_EQ(d.work.levels, 64);
  ASSERT_FALSE(d.screens.empty());
  EXPECT_EQ(d.screens[0], "");
  std::vector<uint32_t> inks;
  for (int k = 0; k < 3; ++k) {
    // The swatch is taken before applying, so the returned ink belongs to the layer about to be
    // added.
    inks.push_back(LP_Swatch(&d));
    EXPECT_EQ(LP_Apply(&d), 0);  // the dialog stays open
  }
  ASSERT_EQ(Image.n_layers, 8);
  EXPECT_EQ(Image.image_type, IMG_TYPE_LAYERED);
  for (int k = 0; k < 3; ++k) {
    // Paper and the old inks hold positions 0 to 4, so the new layers land at 5, 6 and 7, matching
    // the numbers in their names.
    const LayerRec& l = Image.layers[5 + k];
    EXPECT_EQ(std::string(l.name), "Layer " + std::to_string(5 + k));
    EXPECT_EQ(Q_RGB(l.r, l.g, l.b), inks[static_cast<size_t>(k)]);
    EXPECT_EQ(l.levels, 64);
  }
  EXPECT_STREQ(d.work.name, "Layer 8");
  // The pixels keep their levels in the old layers, none in the new ones.
  const auto row = layertest::Row(1);
  ASSERT_EQ(row.size(), 8u);
  EXPECT_EQ(row[0], 1);
  EXPECT_EQ(row[5] | row[6] | row[7], 0);
}

TEST_F(LayerDialogs, OneLayerEditedNameInkLevels) {
  Select({2}, 2);
  LayerDialog d;
  ASSERT_EQ(LP_Init(&d, 3), 1);
  EXPECT_EQ(d.several, 0);
  EXPECT_EQ(Q_RGB(d.work.r, d.work.g, d.work.b), Q_RGB(Image.layers[2].r, Image.layers[2].g, Image.layers[2].b));
  EXPECT_EQ(LP_Text(&d, 311, "Blue"), 1);
  EXPECT_EQ(LP_Text(&d, 392, "300"), 0);  // outside 2..256: ignored
  EXPECT_EQ(LP_Text(&d, 392, "x"), 0);
  EXPECT_EQ(d.levels_changed, 0);
  EXPECT_EQ(LP_Text(&d, 392, "8"), 1);
  d.work.r = 1;
  d.work.g = 2;
  d.work.b = 3;
  EXPECT_EQ(LP_Apply(&d), 1);
  EXPECT_STREQ(Image.layers[2].name, "Blue");
  EXPECT_EQ(Image.layers[2].levels, 8);
  EXPECT_EQ(Image.layers[2].r, 1);
  EXPECT_EQ(Image.layers[2].b, 3);
}

TEST_F(LayerDialogs, TwoLayersOnlyOpacityChanged) {
  Select({1, 3}, 1);
  // Copies, not references: applying changes the records in place, and the old values are needed
  // for comparison.
  const LayerRec one = Image.layers[1], three = Image.layers[3], two = Image.layers[2];
  LayerDialog d;
  ASSERT_EQ(LP_Init(&d, 3), 1);
  EXPECT_EQ(d.several, 1);
  EXPECT_EQ(LP_Text(&d, 311, "ignored"), 0);  // the name field is disabled
  LP_Slider(&d, 40, 1);
  EXPECT_EQ(d.previewed, 1);
  EXPECT_EQ(Image.layers[1].opacity, one.opacity);  // the preview put them back
  EXPECT_EQ(LP_Apply(&d), 1);
  EXPECT_EQ(Image.layers[1].opacity, 40);
  EXPECT_EQ(Image.layers[3].opacity, 40);
  // Layer 2 lies between the two selected layers, so this fails if the edit covers a range instead
  // of the selected flags.
  EXPECT_EQ(Image.layers[2].opacity, two.opacity);
  EXPECT_STREQ(Image.layers[1].name, one.name);
  EXPECT_EQ(Image.layers[3].r, three.r);
  EXPECT_EQ(Image.layers[3].levels, three.levels);
}

TEST_F(LayerDialogs, PreviewThenCloseKeepsTheOpacities) {
  Select({1, 2}, 1);
  const int8_t before = Image.layers[1].opacity;
  LayerDialog d;
  ASSERT_EQ(LP_Init(&d, 3), 1);
  EXPECT_EQ(LP_Text(&d, 21217, "-250"), 1);  // clamped
  EXPECT_EQ(d.work.opacity, -100);
  LP_Cancel(&d);
  EXPECT_EQ(Image.layers[1].opacity, before);
  EXPECT_EQ(d.previewed, 0);
}

TEST_F(LayerDialogs, CurveChosenThenRemovedEndsWithoutCurve) {
  Select({1}, 1);
  std::memcpy(Image.layers[1].curve_name, "old.crv", 8);
  LayerDialog d;
  ASSERT_EQ(LP_Init(&d, 3), 1);
  char shown[40];
  // After the last slash come 60 + 4 = 64 characters, too many for the 40-byte buffer: 39 remain
  // plus the terminator.
  const std::string long_name = "/some\\where/" + std::string(60, 'c') + ".crv";
  LP_ChooseCurve(&d, long_name.c_str(), shown);
  EXPECT_EQ(std::strlen(shown), 39u);
  EXPECT_EQ(shown[0], 'c');
  EXPECT_EQ(d.curve_changed, 1);
  LP_RemoveCurve(&d);
  EXPECT_EQ(LP_Apply(&d), 1);
  EXPECT_STREQ(Image.layers[1].curve_name, "");
}

TEST_F(LayerDialogs, NoDialogWithoutLayers) {
  // Replaces the fixture's layered image with one that has no layers.
  storetest::NewImage(10, 10, 4);
  LayerDialog d;
  EXPECT_EQ(LP_Init(&d, 2), 0);
  EXPECT_EQ(LP_Init(&d, 4), 0);
  EXPECT_EQ(LayerProperties(2), 0);
  EXPECT_EQ(CO_Begin(), 0);
}

TEST_F(LayerDialogs, ClearOverlapOnlyWhereAllChosenLayersHaveInk) {
  // Colours: layers 1 and 3 inked; 1 alone; 1, 2 and 3; 3 alone.
  uint8_t q[imagestore::kLayerMax] = {};
  q[1] = 2;
  q[3] = 1;
  const uint32_t both = Q_AddColor(q);
  q[3] = 0;
  const uint32_t first_only = Q_AddColor(q);
  // Layer 1 still holds level 2 from the earlier steps, so this combination is 2, 3, 2 in layers 1
  // to 3.
  q[2] = 3;
  q[3] = 2;
  const uint32_t three = Q_AddColor(q);
  std::memset(q, 0, sizeof q);
  q[3] = 3;
  const uint32_t third_only = Q_AddColor(q);
  std::vector<uint32_t> row(64);
  const uint32_t colours[4] = {both, first_only, three, third_only};
  // The four colours repeat along the row, so its first four pixels cover every case checked
  // below.
  for (int x = 0; x < 64; ++x) row[static_cast<size_t>(x)] = colours[x % 4];
  for (int y = 0; y < 8; ++y) EXP_LineWrite(row.data(), y, 0, 64);

  ASSERT_EQ(CO_Begin(), 1);
  EXPECT_EQ(CO_State.clear, 1);
  EXPECT_EQ(CO_Mark(), 0);  // the layer alone: OK disabled, nothing marked
  EXPECT_EQ(Gl.marks[both], 0);
  CO_Toggle(3);
  EXPECT_EQ(CO_Mark(), 1);
  EXPECT_EQ(Gl.marks[both], 1);
  // Layer 2 also has ink here but is not in the set; extra inks do not prevent a mark.
  EXPECT_EQ(Gl.marks[three], 1);
  EXPECT_EQ(Gl.marks[first_only], 0);
  EXPECT_EQ(Gl.marks[third_only], 0);
  CO_Apply();
  CO_End();
  // Pixel by pixel: layer 1 lost its ink where 3 overlaps, kept it elsewhere.
  const std::vector<uint8_t> levels = layertest::PixelLevels();
  const size_t n = static_cast<size_t>(Image.n_layers);
  for (int x = 0; x < 4; ++x) {
    // Levels are stored pixel after pixel, one byte per layer, so pixel 2 starts at byte 10 with
    // five layers.
    const uint8_t* p = levels.data() + static_cast<size_t>(x) * n;
    switch (x) {
      case 0: EXPECT_EQ(p[1], 0); EXPECT_EQ(p[3], 1); break;
      case 1: EXPECT_EQ(p[1], 2); break;
      case 2: EXPECT_EQ(p[1], 0); EXPECT_EQ(p[2], 3); EXPECT_EQ(p[3], 2); break;
      case 3: EXPECT_EQ(p[3], 3); break;
    }
  }
  EXPECT_EQ(Gl.marks, nullptr);
}

TEST_F(LayerDialogs, ChoosingAnotherLayerToClearResetsTheSet) {
  ASSERT_EQ(CO_Begin(), 1);
  CO_Toggle(2);
  CO_ChooseClear(3);
  EXPECT_EQ(CO_State.clear, 3);
  // Only bit 3 remains, value 8: layers 1 and 2 have left the set.
  EXPECT_EQ(CO_State.chosen, uint64_t{1} << 3);
  CO_ChooseClear(9);  // no such layer
  EXPECT_EQ(CO_State.clear, 3);
  CO_Toggle(3);  // the layer to clear taken out of the set: still OK disabled
  EXPECT_EQ(CO_Mark(), 0);
}

}  // namespace

// The palette: appending colours across size classes and at the colour
// limit, the pending colour, and regeneration (merging equal colours and
// dropping unused ones) against an independent model of the pixels.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "design/colors/colors.h"
#include "design/drawing/drawing.h"
#include "testsupport/shell_recorder.h"
#include "testsupport/store_fixture.h"
#include "design/imagestore/undo.h"
#include "msgcat/msgcat.h"

namespace {

// These tests drive colour appending, palette regeneration and the colour models through shared
// global state: Image, Dw, Gl and the recorder that answers confirm dialogs. The fixture resets
// that state before each test, after which a test builds an image, fills Image.colors and stores
// pixel indexes. Regeneration may renumber indexes, so its results are compared as RGB values
// against a model computed from the old table and pixels.
class Palette : public ::testing::Test {
 protected:
  void SetUp() override {
    GL_Reset();
    DW_Reset();
    COL_Reset();
    recorder::SetMainWindow(true);
    recorder::confirm_calls = 0;
    // Answer 0 cancels a regeneration, so a test that wants one to go ahead through the dialog
    // must set another answer first.
    recorder::confirm_answer = 0;
  }
  void TearDown() override {
    RLE_Reset();
    GL_Reset();
    DW_Reset();
  }

  // Expects Image.width * Image.height indexes, row after row; a shorter vector would be read past
  // its end.
  static void Store(const std::vector<uint32_t>& pixels) {
    for (int y = 0; y < Image.height; ++y) ISL_store(y, -1, pixels.data() + static_cast<size_t>(y) * Image.width);
  }
  // Puts red in the high byte, the reverse of display_map, where colour (1, 2, 3) reads 0x030201.
  static uint32_t Rgb(uint32_t i) {
    const ColorEntry& c = Image.colors[i];
    return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
  }
};

TEST_F(Palette, AppendingGrowsTheSizeClassAndStopsAtTheLimit) {
  storetest::NewImage(100, 2, 32);  // class 6: capacity 32
  ASSERT_EQ(Image.rle_bits, 6);
  Gl.highlight = 1;
  // Index 32 is the 33rd colour and no longer fits a capacity of 32, so the image must move to
  // class 7, whose mask bit is 64.
  const int index = AddColor(10, 20, 30);
  EXPECT_EQ(index, 32);
  EXPECT_EQ(Image.rle_bits, 7);
  EXPECT_EQ(RLE_size->mask_bit, 64u);
  EXPECT_EQ(RLE_CHANGED, 1);
  EXPECT_EQ(Image.ncolors, 33u);
  EXPECT_EQ(Dw.color, 32u);
  EXPECT_EQ(Image.display_map[32], 0u);  // black while highlighted
  Gl.highlight = 0;
  EXPECT_EQ(AddColor(1, 2, 3), 33);
  EXPECT_EQ(Image.display_map[33], 0x030201u);

  // At the colour limit: message 247, nothing changed.
  storetest::NewImage(100, 2, 64);
  MAXCOLORSLIMIT = 64;
  recorder::confirm_calls = 0;
  EXPECT_EQ(AddColor(1, 1, 1), -1);
  EXPECT_EQ(Image.ncolors, 64u);
  EXPECT_EQ(Image.rle_bits, 7);
  EXPECT_EQ(recorder::confirm_calls, 1);
  EXPECT_STREQ(recorder::last_confirm.message, MSX[247]);
  // AddColors refuses one colour earlier, silently.
  MAXCOLORSLIMIT = 70;
  // With 64 colours and a limit of 70, six more would reach 70 and are refused, while five end at
  // 69 and pass. 69 is also beyond the 64 of class 7, hence class 8 below.
  std::vector<ColorEntry> six(6, ColorEntry{0, 9, 9, 9});
  EXPECT_EQ(AddColors(6, six.data()), 0);
  EXPECT_EQ(AddColors(5, six.data()), 1);
  EXPECT_EQ(Image.ncolors, 69u);
  EXPECT_EQ(Image.rle_bits, 8);
  EXPECT_EQ(Image.display_map[68], 0x090909u);
}

TEST_F(Palette, PendingColourIsCommittedOnlyForIndexedNormalPainting) {
  struct Case {
    uint8_t type;
    int func;
    bool added;
  };
  for (const Case& c : {Case{IMG_TYPE_INDEXED, 0, true}, Case{IMG_TYPE_INDEXED, 5, false},
                        Case{IMG_TYPE_GREYS, 0, false}}) {
    storetest::NewImage(50, 1, 5);
    Image.image_type = c.type;
    Dw.settings.func = static_cast<uint8_t>(c.func);
    // Entry 5 is one past the five colours in use (0 to 4); with Dw.color pointing at it, it is
    // the pending colour.
    Image.colors[5] = {0, 200, 100, 50};
    Dw.color = 5;
    // The result is 1 whether or not the colour is added, so only ncolors tells the cases apart.
    EXPECT_EQ(ConditionalAddColor(), 1);
    EXPECT_EQ(Image.ncolors, c.added ? 6u : 5u);
    if (c.added) {
      EXPECT_EQ(Rgb(5), 0xC86432u);
    }
  }
}

// Independent model of a regeneration: the pixels' colours stay, equal
// colours become one (merge), unused colours go, and the order of first
// appearance in the table is kept.
struct Model {
  std::vector<uint32_t> colors;  // RGB per new index
  std::vector<uint32_t> pixels;  // RGB per pixel
};
Model Expect(const std::vector<uint32_t>& table, const std::vector<uint32_t>& pixels, bool merge) {
  std::vector<bool> used(table.size());
  for (uint32_t p : pixels) used[p] = true;
  Model m;
  std::map<uint32_t, bool> taken;
  for (size_t i = 0; i < table.size(); ++i) {
    bool keep = used[i];
    if (merge) {
      bool any = false;  // a colour is kept when any index of its RGB is used
      for (size_t j = 0; j < table.size(); ++j) any |= table[j] == table[i] && used[j];
      // Only the first entry of an RGB is kept, even if just a later one is used: for table A, B,
      // A with only index 2 used, entry 0 stays and entry 2 goes.
      keep = any && !taken[table[i]];
      if (keep) taken[table[i]] = true;
    }
    if (keep) m.colors.push_back(table[i]);
  }
  // Looked up in the old table, so the expected pixels are the same with and without merging.
  for (uint32_t p : pixels) m.pixels.push_back(table[p]);
  return m;
}

TEST_F(Palette, RegenerationMergesAndDropsLikeTheModel) {
  struct Case {
    uint32_t colors;
    int width, height;
    int answer;  // the button counted from the last: 2 merge, 1 drop only
    bool silent;
  };
  const Case cases[] = {{12, 300, 3, 2, false}, {12, 300, 3, 1, false}, {300, 2100, 3, 0, true},
                        {65536, 1100, 2, 0, true}, {70000, 1100, 3, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colors);
    storetest::NewImage(c.width, c.height, c.colors);
    std::mt19937 rng(c.colors);
    std::vector<uint32_t> table(c.colors);
    for (uint32_t i = 0; i < c.colors; ++i) {
      // About one entry in forty repeats an earlier colour, giving the merge duplicates to find;
      // the i > 0 test keeps rng() % i from dividing by zero.
      table[i] = rng() % 40 == 0 && i > 0 ? table[rng() % i] : (rng() & 0xFFFFFF);
      Image.colors[i] = {0, uint8_t(table[i] >> 16), uint8_t(table[i] >> 8), uint8_t(table[i])};
    }
    std::vector<uint32_t> pixels(static_cast<size_t>(c.width) * c.height);
    // A third of the pixels take index 0 and the rest are spread. The 65536-colour image has only
    // 2200 pixels, so most of its colours are unused and must be dropped.
    for (uint32_t& p : pixels) p = rng() % 3 == 0 ? 0 : rng() % c.colors;
    // The last colour is used: a 16-bit map would have lost it.
    pixels.back() = c.colors - 1;
    Store(pixels);
    recorder::confirm_answer = c.answer;
    ASSERT_EQ(RegenPalette(c.silent), 1);
    // A silent run asks nothing and is expected to merge, whatever confirm_answer holds.
    const Model m = Expect(table, pixels, c.silent || c.answer == 2);
    ASSERT_EQ(Image.ncolors, m.colors.size());
    for (uint32_t i = 0; i < Image.ncolors; ++i) ASSERT_EQ(Rgb(i), m.colors[i]) << i;
    const std::vector<uint32_t> now = storetest::StoredPixels();
    for (size_t k = 0; k < now.size(); ++k) ASSERT_EQ(Rgb(now[k]), m.pixels[k]) << k;
    EXPECT_EQ(Image.rle_bits, GetBestRLEsize(Image.ncolors));
    EXPECT_EQ(Image.state, IMG_STATE_MODIFIED);
  }
}

TEST_F(Palette, CancelledRegenerationChangesNothing) {
  storetest::NewImage(100, 2, 8);
  // Two equal colours give the merge something to do, so a count still at 8 shows that the cancel
  // took effect.
  Image.colors[3] = Image.colors[7] = {0, 1, 2, 3};
  U_Start(U_COLORS);
  // Counted after U_Start, so a step left behind by the cancelled call would show as a difference.
  const int steps = UndoCount;
  const std::vector<uint32_t> before = storetest::StoredPixels();
  recorder::confirm_answer = 0;
  EXPECT_EQ(RegenPalette(0), 0);
  EXPECT_EQ(UndoCount, steps);
  EXPECT_EQ(Image.ncolors, 8u);
  EXPECT_EQ(storetest::StoredPixels(), before);
  ASSERT_EQ(recorder::last_confirm.buttons, 3);
  EXPECT_STREQ(recorder::last_confirm.button[0], MSX[288]);
}

TEST_F(Palette, ColourModelsFollowThePalette) {
  storetest::NewImage(10, 1, 3);
  Image.colors[0] = {0, 255, 0, 0};
  Image.colors[1] = {0, 128, 128, 128};
  Image.colors[2] = {0, 0, 0, 255};
  AllocColorModels();
  ASSERT_NE(ColorModel, nullptr);
  EXPECT_NEAR(ColorModel[0].luminance, 0.3, 1e-5);
  EXPECT_NEAR(ColorModel[2].value, 1.0, 1e-5);
  EXPECT_NEAR(ColorModel[1].saturation, 0.0, 1e-5);
  // Hue is a fraction of the full circle: blue lies at 240 of 360 degrees, which is 2/3.
  EXPECT_NEAR(ColorModel[2].hue, 2.0 / 3.0, 1e-3);
  FreeColorModels();
  EXPECT_EQ(ColorModel, nullptr);
}

}  // namespace

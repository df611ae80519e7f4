// The display colour map in each mode, against colours computed here from
// the palette, the fade rule and the layer levels; the masked half; the flag
// word's order of effects.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "design/colors/colors.h"
#include "design/drawing/drawing.h"
#include "testsupport/shell_recorder.h"
#include "design/imagestore/layers.h"
#include "testsupport/store_fixture.h"

namespace {

// Checks the display map entry by entry after SetColormap, for each context with and without
// highlight. The fixture resets the shared state, builds a small palette and sets the fade
// density; the expected words are then computed from that palette, the marks or the layer levels.
// Layered cases take their compositions from Q_ComputeColor, so there the tests verify which
// levels and which layer selection go into it. Since the globals persist within a test, later
// steps build on the selection and density left by earlier ones.
uint32_t Word(int r, int g, int b) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16; }
uint32_t Grey(int v) { return Word(v, v, v); }
// Density 100 keeps the value and 0 gives white. In between, the distance from white is scaled: 55
// at density 37 gives 255 - 200 * 37 / 100 = 181.
int FadeOf(int v, int d) { return 255 - (255 - v) * d / 100; }

class Colormap : public ::testing::Test {
 protected:
  void SetUp() override {
    GL_Reset();
    DW_Reset();
    COL_Reset();
    // The two tints differ so that the mask test can tell which one was used: black for the first,
    // full red and blue without green for the second.
    Cfg.mask_color_1 = 0;
    Cfg.mask_color_2 = 0x00FF00FF;
  }
  void TearDown() override {
    GL_Reset();
    DW_Reset();
  }

  // The three components run at different rates, so swapped channels or neighbouring entries show
  // up: colour 2 is (50, 182, 14). Red fits a byte up to index 12, so keep n at 13 or less.
  static void Indexed(uint32_t n, int mask_mode = 0) {
    storetest::NewImage(40, 2, n, mask_mode);
    for (uint32_t i = 0; i < n; ++i) Image.colors[i] = {0, uint8_t(10 + 20 * i), uint8_t(200 - 9 * i), uint8_t(7 * i)};
  }
  static uint32_t Pal(uint32_t i) { return Word(Image.colors[i].r, Image.colors[i].g, Image.colors[i].b); }
  static uint32_t Faded(uint32_t i, int d) {
    return Word(FadeOf(Image.colors[i].r, d), FadeOf(Image.colors[i].g, d), FadeOf(Image.colors[i].b, d));
  }
  // The table is derived from the configured density, so setting Cfg.density alone would not be
  // enough.
  static void Density(int d) {
    Cfg.density = static_cast<uint8_t>(d);
    SetCmapDensity();
  }
  // Compares only the three colour bytes; the top byte of a display word is left out.
  static uint32_t At(uint32_t i) { return Image.display_map[i] & 0xFFFFFF; }
};

TEST_F(Colormap, FadeTableEndsAndHighlightFlags) {
  Density(100);
  for (int v = 0; v < 256; ++v) ASSERT_EQ(Gl.density_table[v], v);
  Density(0);
  for (int v = 0; v < 256; ++v) ASSERT_EQ(Gl.density_table[v], 255);
  Density(37);
  EXPECT_EQ(Gl.density_table[55], FadeOf(55, 37));

  Indexed(6);
  SetColormap(CMAP_CONTEXT(CMAP_CTX_SELECT) | CMAP_VIEW);
  EXPECT_EQ(Cmap_context, CMAP_CTX_SELECT);
  EXPECT_EQ(Gl.highlight, 1);
  // The view flag is not sticky: selecting a context without it switches the highlight off again.
  SetColormap(CMAP_CONTEXT(CMAP_CTX_SELECT));
  EXPECT_EQ(Gl.highlight, 0);
  // The highlight is turned on first, so that the next call has something to clear.
  SetColormap(CMAP_VIEW);
  SetColormap(CMAP_NORMAL | CMAP_REBUILD);
  EXPECT_EQ(Cmap_context, CMAP_CTX_NORMAL);
  EXPECT_EQ(Gl.highlight, 0);
  // Toggling in mode 0 or on a full-colour image changes nothing.
  SetColormap(CMAP_CONTEXT(CMAP_CTX_NONE));
  ToggleColormapState();
  EXPECT_EQ(Gl.highlight, 0);
  SetColormap(CMAP_CONTEXT(CMAP_CTX_NORMAL));
  Image.image_type = IMG_TYPE_FULLCOLOR;
  ToggleColormapState();
  EXPECT_EQ(Gl.highlight, 0);
  // Back to an indexed image in the normal context, the same toggle must take effect, which shows
  // that the refusals above came from the context and the image type.
  Image.image_type = IMG_TYPE_INDEXED;
  ToggleColormapState();
  EXPECT_EQ(Gl.highlight, 1);
}

TEST_F(Colormap, ModesOfAnImageWithoutLayers) {
  // Colours 1 and 4 are marked. In the next two tables a negative value and 255 respectively mean
  // that the colour takes no part; 0 and the values at the far end test the limits.
  static uint8_t marks[8] = {0, 1, 0, 0, 1, 0};
  static int16_t quad[8] = {-1, 0, 100, -5, 255, 30};
  static uint8_t autosep[8] = {255, 0, 40, 255, 254, 255};
  struct Case {
    int context;
    int highlight;
    int density;
    uint32_t (*expect)(uint32_t i, int d);
  };
  // The expectations are plain function pointers, so their lambdas cannot capture; they reach the
  // tables through these static pointers.
  static uint8_t* m;
  static int16_t* q;
  static uint8_t* a;
  m = marks;
  q = quad;
  a = autosep;
  const Case cases[] = {
      {CMAP_CTX_NONE, 1, 0, [](uint32_t i, int) { return Pal(i); }},
      {CMAP_CTX_NORMAL, 0, 0, [](uint32_t i, int) { return Pal(i); }},
      {CMAP_CTX_NORMAL, 1, 0, [](uint32_t i, int) { return i == 2 ? 0u : 0xFFFFFFu; }},
      {CMAP_CTX_NORMAL, 1, 60, [](uint32_t i, int d) { return i == 2 ? 0u : Faded(i, d); }},
      {CMAP_CTX_SELECT, 0, 60, [](uint32_t i, int) { return m[i] ? 0u : Pal(i); }},
      {CMAP_CTX_SELECT, 1, 60, [](uint32_t i, int d) { return m[i] ? Pal(i) : Faded(i, d); }},
      {CMAP_CTX_DEFQUAD, 0, 30, [](uint32_t i, int d) { return q[i] >= 0 ? Grey(255 - q[i]) : Faded(i, d); }},
      {CMAP_CTX_DEFQUAD, 1, 30, [](uint32_t i, int) { return Pal(i); }},
      {CMAP_CTX_AUTOSEP, 0, 0, [](uint32_t i, int) { return Grey(a[i]); }},
      {CMAP_CTX_AUTOSEP, 0, 50, [](uint32_t i, int d) { return a[i] < 255 ? Grey(a[i]) : Faded(i, d); }},
      {CMAP_CTX_AUTOSEP, 1, 0, [](uint32_t i, int) { return Pal(i); }},
      {CMAP_CTX_AUTOSEP, 1, 50, [](uint32_t i, int d) { return a[i] < 255 ? Pal(i) : Faded(i, d); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.context) + " highlight " + std::to_string(c.highlight) + " density " +
                 std::to_string(c.density));
    Indexed(6);
    Gl.marks = marks;
    Cmap_DefQuad = quad;
    Cmap_AutoSep = autosep;
    Density(c.density);
    // Colour 2 is the current one, which the highlighted normal context must show black while the
    // rest fade. At density 0 the rest become pure white.
    Dw.color = 2;
    SetColormap(CMAP_CONTEXT(c.context) | (c.highlight ? CMAP_VIEW : 0) | CMAP_REBUILD);
    // For example, the value 100 of colour 2 becomes the grey 155 in the DEFQUAD context, while
    // colour 0, with -1, is faded: its red of 10 at density 30 gives 182.
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(At(i), c.expect(i, c.density)) << i;
  }
}

TEST_F(Colormap, HighlightMarksThePendingSlotAndTheCurrentGrey) {
  Indexed(6);
  Density(50);
  // None of the six real colours is current, so all of them must fade and only the slot after them
  // turns black.
  Dw.color = 6;  // the pending slot past the colour count
  SetColormap(CMAP_CONTEXT(CMAP_CTX_NORMAL) | CMAP_VIEW | CMAP_REBUILD);
  EXPECT_EQ(Image.display_map[6], 0u);
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(At(i), Faded(i, 50));
  storetest::NewImage(10, 1, 256);
  // The ramp runs backwards, index i holding the grey 255 - i, so an index and its grey value
  // cannot be confused except by their complement.
  for (int i = 0; i < 256; ++i) Image.colors[i] = {0, uint8_t(255 - i), uint8_t(255 - i), uint8_t(255 - i)};
  Image.image_type = IMG_TYPE_GREYS;
  Dw.color = 3;
  // In a grey image the highlighted entry follows the density setting, not the current colour:
  // entry 100 turns black while entry 3 is faded like the others.
  Dw.settings.density = 100;
  SetColormap(CMAP_CONTEXT(CMAP_CTX_NORMAL) | CMAP_VIEW | CMAP_REBUILD);
  EXPECT_EQ(Image.display_map[100], 0u);
  EXPECT_EQ(At(3), Faded(3, 50));
  // The transfer mode of a grey image: 255 - T[255 - R].
  for (int v = 0; v < 256; ++v) Cmap_Transf[v] = static_cast<uint8_t>(v / 2);
  SetColormap(CMAP_CONTEXT(CMAP_CTX_TRANSF) | CMAP_REBUILD);
  // The curve halves its input, so entry i must become 255 - i / 2: entry 100 gives 205 and entry
  // 255 gives 128.
  for (int i : {0, 1, 100, 255}) EXPECT_EQ(At(i), Grey(255 - (255 - (255 - i)) / 2)) << i;
}

TEST_F(Colormap, LayeredModesComposeTheLevels) {
  storetest::NewImage(10, 1, 6);
  Q_Alloc(3);
  Q_SetColor(1, 0, 255, 255);
  Q_SetLevels(1, 4);
  Q_SetColor(2, 255, 0, 255);
  Q_SetLevels(2, 4);
  Image.combinations = static_cast<uint8_t*>(malloc_m(6 * 3));
  // One row per colour, one column per layer. Layer 0 is empty throughout; the rows cover no ink,
  // one layer alone and both together, with levels 0 to 3.
  const uint8_t combos[6][3] = {{0, 0, 0}, {0, 1, 0}, {0, 3, 2}, {0, 0, 3}, {0, 2, 1}, {0, 3, 3}};
  std::memcpy(Image.combinations, combos, sizeof combos);
  SetImageType(IMG_TYPE_LAYERED);
  SetColormap(CMAP_LAYERS | CMAP_CONTEXT(CMAP_CTX_NORMAL) | CMAP_REBUILD);
  // The mask names the layers that count, so the same helper serves the full composition and the
  // one over selected layers.
  auto compose = [&](const uint8_t* q, const uint8_t* mask) {
    int r, g, b;
    Q_ComputeColor(q, mask, &r, &g, &b);
    return Word(r, g, b);
  };
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(At(i), compose(combos[i], Q_ALL_SELECTED)) << i;

  // One selected layer: its levels as greys, empty colours faded or white.
  std::memset(Q_Sel.selected, 0, sizeof Q_Sel.selected);
  Q_Sel.selected[2] = 1;
  Q_Sel.current = 2;
  Q_Sel.n_selected = 1;
  for (int d : {100, 40}) {
    Density(d);
    SetColormap(CMAP_CONTEXT(CMAP_CTX_NORMAL) | CMAP_VIEW | CMAP_REBUILD);
    for (uint32_t i = 0; i < 6; ++i) {
      const int v = combos[i][2];
      // At density 100 a used level is expected as plain black and an empty one as white. At 40 a
      // used level shows the grey of its density, and an empty one the faded palette colour.
      const uint32_t want = d == 100 ? (v ? 0u : 0xFFFFFFu)
                                     : (v ? Grey(255 - Image.layers[2].density[v]) : Faded(i, d));
      EXPECT_EQ(At(i), want) << i << " density " << d;
    }
  }
  // Two selected layers: the composition over them only.
  Q_Sel.selected[1] = 1;
  Q_Sel.n_selected = 2;
  SetColormap(CMAP_CONTEXT(CMAP_CTX_NORMAL) | CMAP_VIEW | CMAP_REBUILD);
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(At(i), compose(combos[i], Q_Sel.selected));
  // Back to layer 2 as the only selected one, which the highlighted transfer case below relies on.
  Q_Sel.n_selected = 1;
  Q_Sel.selected[1] = 0;

  // Overlap view: layer m taken away.
  uint8_t marks[6] = {0, 1, 2, 0, 1, 2};
  Gl.marks = marks;
  SetColormap(CMAP_CONTEXT(CMAP_CTX_SOVRAPP) | CMAP_REBUILD);
  for (uint32_t i = 0; i < 6; ++i) {
    uint8_t q[3] = {combos[i][0], combos[i][1], combos[i][2]};
    if (marks[i]) q[marks[i]] = 0;
    EXPECT_EQ(At(i), compose(q, Q_ALL_SELECTED)) << i;
  }
  Density(40);
  SetColormap(CMAP_CONTEXT(CMAP_CTX_SOVRAPP) | CMAP_VIEW | CMAP_REBUILD);
  // With the highlight on, the mark's number no longer matters: any marked colour is black.
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(At(i), marks[i] ? 0u : Faded(i, 40)) << i;

  // Transfer: the current layer's level moved through the curve.
  for (int v = 0; v < 256; ++v) Cmap_Transf[v] = static_cast<uint8_t>(255 - v);
  for (int hl : {0, 1}) {
    SetColormap(CMAP_CONTEXT(CMAP_CTX_TRANSF) | (hl ? CMAP_VIEW : 0) | CMAP_REBUILD);
    for (uint32_t i = 0; i < 6; ++i) {
      const LayerRec& l = Image.layers[2];
      // The level is turned into its position, sent through the inverting curve and turned back
      // into a level of layer 2. Only that layer's entry of the combination is replaced; the
      // others stay.
      const int moved = q_int_tone[2][Cmap_Transf[l.position[combos[i][2]]]];
      uint8_t q[3] = {combos[i][0], combos[i][1], static_cast<uint8_t>(moved)};
      EXPECT_EQ(At(i), hl ? Grey(255 - l.density[moved]) : compose(q, Q_ALL_SELECTED)) << i;
    }
  }
}

TEST_F(Colormap, MaskedHalfIsTintedHalfway) {
  struct Case {
    int mask_mode;
    int func;
    uint32_t tint;
  };
  // Function 0 must use the first tint and function 12 the second; mask mode 1 must show the
  // masked half untinted.
  for (const Case& c : {Case{2, 0, 0}, Case{2, 12, 0x00FF00FF}, Case{1, 0, 0}}) {
    SCOPED_TRACE(c.mask_mode * 100 + c.func);
    Indexed(5, c.mask_mode);
    Image.mask_mode = static_cast<uint8_t>(c.mask_mode);  // allocation shows every mask protected
    Dw.settings.func = static_cast<uint8_t>(c.func);
    SetColormap(CMAP_NORMAL | CMAP_REBUILD);
    const uint32_t bit = RLE_size->mask_bit;
    for (uint32_t i = 0; i < 5; ++i) {
      const ColorEntry& e = Image.colors[i];
      // Each component is the mean of colour and tint, rounded down: colour 2, (50, 182, 14), with
      // the second tint gives (152, 91, 134).
      const uint32_t want = c.mask_mode == 1
                                ? Pal(i)
                                : Word((e.r + (c.tint & 0xFF)) / 2, (e.g + (c.tint >> 8 & 0xFF)) / 2,
                                       (e.b + (c.tint >> 16 & 0xFF)) / 2);
      // The masked copy of colour i lies at i with the mask bit set, and that bit depends on the
      // current size class, so it is read after the image is made.
      EXPECT_EQ(Image.display_map[i | bit] & 0xFFFFFF, want) << i;
    }
  }
}

}  // namespace

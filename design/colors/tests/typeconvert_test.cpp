// Image type conversions: the worked examples as a table, the bilevel
// threshold, and conversions between every pair of types checked against an
// independent model of what each pixel must become.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "design/colors/colors.h"
#include "design/colors/colors_internal.h"
#include "testsupport/shell_recorder.h"
#include "design/imagestore/layers.h"
#include "testsupport/store_fixture.h"
#include "design/shell/view.h"
#include "design/shell/shell.h"

namespace {

struct Rgb {
  uint8_t r, g, b;
};

// An indexed image whose pixel p has colour p % colours.
void Fixture(const std::vector<Rgb>& palette, int width = 40, int height = 3) {
  storetest::NewImage(width, height, static_cast<uint32_t>(palette.size()));
  for (size_t i = 0; i < palette.size(); ++i) Image.colors[i] = {0, palette[i].r, palette[i].g, palette[i].b};
  std::vector<uint32_t> row(static_cast<size_t>(width));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) row[x] = static_cast<uint32_t>((y * width + x) % palette.size());
    ISL_store(y, -1, row.data());
  }
  SetColormap(0x30);
}

class Convert : public ::testing::Test {
 protected:
  void SetUp() override {
    GL_Reset();
    recorder::SetMainWindow(true);
    recorder::confirm_answer = 0;  // every question declined
    COL_DefaultBlackCurve(Cfg.tone_curve);
    Image.n_colorways = 0;
  }
  void TearDown() override {
    Image.n_colorways = 0;
    GL_Reset();
  }
};

TEST_F(Convert, DefaultBlackCurveAndBlackGeneration) {
  EXPECT_EQ(Cfg.tone_curve[0], 0);
  EXPECT_EQ(Cfg.tone_curve[127], 63);
  EXPECT_EQ(Cfg.tone_curve[255], 255);
  struct Case {
    Rgb in;
    uint8_t c, m, y, k;
  };
  const Case cases[] = {
      {{0, 0, 0}, 0, 0, 0, 255},         // black: all black ink
      {{128, 128, 128}, 85, 85, 85, 63}, // grey 128: K 63, C' 64 x 255 / 192
      {{255, 255, 255}, 0, 0, 0, 0},
      {{255, 0, 0}, 0, 255, 255, 0},
  };
  for (const Case& c : cases) {
    uint8_t out[4];
    COL_BlackGeneration(Cfg.tone_curve, c.in.r, c.in.g, c.in.b, out);
    EXPECT_EQ(out[0], c.c);
    EXPECT_EQ(out[1], c.m);
    EXPECT_EQ(out[2], c.y);
    EXPECT_EQ(out[3], c.k);
  }
  // A curve above the diagonal gives black beyond the smallest ink: the inks
  // are held at 0, not wrapped.
  uint8_t raised[256];
  std::fill_n(raised, 256, 200);
  uint8_t out[4];
  COL_BlackGeneration(raised, 200, 100, 250, out);  // min ink 5, black 200
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[3], 200);
}

TEST_F(Convert, WorkedExamples) {
  // Grey: red has luminance 76 and so index 179.
  Fixture({{255, 0, 0}, {255, 255, 255}, {0, 0, 0}});
  Convto_grays();
  EXPECT_EQ(Image.image_type, IMG_TYPE_GREYS);
  EXPECT_EQ(Image.ncolors, 256u);
  auto px = storetest::StoredPixels();
  EXPECT_EQ(px[0], 179u);
  EXPECT_EQ(px[1], 0u);
  EXPECT_EQ(px[2], 255u);
  for (int v : {0, 76, 255}) {
    EXPECT_EQ(Image.colors[255 - v].r, v);
    EXPECT_EQ(Image.colors[255 - v].b, v);
  }

  // Full colour: (255, 0, 128) gives levels 0, 255, 127.
  Fixture({{255, 0, 128}, {10, 20, 30}});
  Convto_fullcolor();
  ASSERT_EQ(Image.n_layers, 4);
  EXPECT_EQ(Image.image_type, IMG_TYPE_FULLCOLOR);
  const uint8_t* q = Image.combinations;
  EXPECT_EQ(q[0], 0);
  EXPECT_EQ(q[1], 0);
  EXPECT_EQ(q[2], 255);
  EXPECT_EQ(q[3], 127);
  EXPECT_EQ(Image.layers[1].r, 0);
  EXPECT_EQ(Image.layers[1].g, 255);
  EXPECT_EQ(Image.layers[3].b, 0);
  EXPECT_EQ(Image.layers[2].levels, 256);

  // CMYK: black and grey 128 with the default curve.
  Fixture({{0, 0, 0}, {128, 128, 128}});
  Convto_cmyk(1);
  ASSERT_EQ(Image.n_layers, 5);
  EXPECT_EQ(Image.image_type, IMG_TYPE_CMYK);
  const uint8_t expect[2][5] = {{0, 0, 0, 0, 255}, {0, 85, 85, 85, 63}};
  for (int i = 0; i < 2; ++i)
    for (int L = 0; L < 5; ++L) EXPECT_EQ(Image.combinations[i * 5 + L], expect[i][L]) << i << " " << L;
  EXPECT_EQ(Image.layers[4].r, 0);
  EXPECT_EQ(Image.layers[4].levels, 256);
}

// Grey conversion against luminance computed here in integers: every pixel
// becomes index 255 - luminance and its entry the grey of that luminance,
// from every storage class of the source, masked or not, and while the pen's
// cache holds sub-lines expanded (a conversion chosen with the pen current).
TEST_F(Convert, GreysFollowTheLuminanceOfEveryPixel) {
  auto luminance = [](const ColorEntry& c) {
    return static_cast<int>((299001LL * c.r + 586601LL * c.g + 114401LL * c.b) / 1000000);
  };
  constexpr int kWidth = 1500, kHeight = 3;  // two sub-lines a row
  for (uint32_t colours : {3u, 300u, 70000u}) {
    for (int mask : {0, 2}) {
      for (bool cached : {false, true}) {
        SCOPED_TRACE(testing::Message() << colours << " colours, mask " << mask << (cached ? ", cached" : ""));
        storetest::NewImage(kWidth, kHeight, colours, mask);
        std::mt19937 rng(colours + mask);
        for (uint32_t i = 0; i < colours; ++i)
          Image.colors[i] = {0, uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
        Image.colors[0] = {0, 2, 8, 13};
        Image.colors[1] = {0, 84, 54, 24};
        Image.colors[2] = {0, 255, 255, 255};
        const std::vector<ColorEntry> palette(Image.colors, Image.colors + colours);
        std::vector<uint32_t> row(kWidth);
        for (int y = 0; y < kHeight; ++y) {
          for (int x = 0; x < kWidth; ++x) row[x] = static_cast<uint32_t>(x * 7 + y) % colours;
          ISL_store(y, -1, row.data());
        }
        SetColormap(0x30);
        if (cached) {
          EXP_Cache(3);
          for (int y = 0; y < kHeight; ++y) EXP_LineRead(row.data(), y, 0, kWidth);
        }
        Convto_grays();
        if (cached) EXP_Cache(4);
        ASSERT_EQ(Image.image_type, IMG_TYPE_GREYS);
        const auto after = storetest::StoredPixels();
        int bad = 0;
        for (int y = 0; y < kHeight; ++y)
          for (int x = 0; x < kWidth; ++x) {
            const int lum = luminance(palette[static_cast<uint32_t>(x * 7 + y) % colours]);
            const uint32_t got = after[static_cast<size_t>(y) * kWidth + x] & 0xFF;
            if ((got != uint32_t(255 - lum) || Image.colors[got].r != lum || Image.colors[got].b != lum) &&
                bad++ < 3)
              ADD_FAILURE() << "(" << x << "," << y << "): index " << got << ", grey "
                            << int(Image.colors[got].r) << ", luminance " << lum;
          }
        EXPECT_EQ(bad, 0);
      }
    }
  }
}

// The view after a conversion that renumbers the pixels: every shown pixel
// is the image's new value and shows the new colour of that value, not the
// old index through the new table (the greys of indexes 1 and 2 for blue and
// yellow).
TEST_F(Convert, TheViewShowsTheRenumberedPixels) {
  using Conv = void (*)();
  const Conv convs[] = {Convto_grays, [] { COL_ApplyBilevel(128); }};
  for (Conv conv : convs) {
    GL_Reset();
    recorder::SetMainWindow(true);
    Fixture({{255, 0, 0}, {0, 0, 255}, {255, 255, 0}}, 60, 20);
    Gl.tiles_across = Gl.tiles_down = 1;
    Gl.magnification = Gl.reduction = 1;
    ASSERT_EQ(SH_AllocCanvases(80, 40), 0);
    ComputeImageExtension();
    ComputeDisplayOrigin(0);
    DisplayImage(0);
    conv();
    const auto px = storetest::StoredPixels();
    int bad = 0;
    for (int Y = 0; Y < SCRY; ++Y)
      for (int X = 0; X < SCRX; ++X) {
        const int x = X + Gl.origin_x, y = Y + Gl.origin_y;
        if (x < 0 || y < 0 || x >= 60 || y >= 20) continue;
        const uint32_t value = px[static_cast<size_t>(y) * 60 + x];
        const uint32_t shown = BackGround[static_cast<size_t>(Y) * SCRX + X];
        if ((shown != value || (Canvas[0][static_cast<size_t>(Y) * SCRX + X] & 0xFFFFFF) != Image.display_map[value]) &&
            bad++ < 3)
          ADD_FAILURE() << "type " << int(Image.image_type) << " at (" << x << "," << y << "): shows " << shown
                        << ", pixel " << value;
      }
    EXPECT_EQ(bad, 0);
    SH_AllocCanvases(0, 0);
  }
}

TEST_F(Convert, BilevelThresholdEndsAndEditBoxClamp) {
  // Threshold 0: every colour white; 255: only luminance 255 stays white.
  const std::vector<Rgb> pal = {{255, 255, 255}, {254, 254, 254}, {0, 0, 0}, {200, 10, 10}};
  for (int t : {0, 128, 255}) {
    Fixture(pal);
    Image.extra->protection[1] = 1;
    ASSERT_EQ(COL_ApplyBilevel(t), 1);
    EXPECT_EQ(Image.image_type, IMG_TYPE_BILEVEL);
    EXPECT_EQ(Image.ncolors, 2u);
    EXPECT_EQ(Image.colors[0].r, 255);
    EXPECT_EQ(Image.colors[1].r, 0);
    EXPECT_EQ(Image.extra->protection[1], 0);
    auto px = storetest::StoredPixels();
    for (size_t i = 0; i < pal.size(); ++i) {
      const int lum = COL_Luminance(pal[i].r, pal[i].g, pal[i].b);
      EXPECT_EQ(px[i], lum < t ? 1u : 0u) << "t " << t << " colour " << i;
    }
  }
  // Typing 300 into the edit box gives 255; the slider's live moves only set.
  Fixture(pal);
  int t = 128;
  EXPECT_EQ(COL_BilevelEvent(&t, 183, 300, 0), 0);
  EXPECT_EQ(t, 255);
  EXPECT_EQ(Image.display_map[1], 0u);  // preview: 254 is below 255
  EXPECT_EQ(COL_BilevelEvent(&t, 190, 10, 1), 0);
  EXPECT_EQ(t, 10);
  EXPECT_EQ(Image.display_map[1], 0u);  // not rebuilt while dragging
  EXPECT_EQ(COL_BilevelEvent(&t, 185, 0, 0), 1);
  EXPECT_EQ(COL_BilevelEvent(&t, 186, 0, 0), -1);
  EXPECT_EQ(COL_BilevelEvent(&t, 184, 0, 0), 0);
}

TEST_F(Convert, DecliningTheColourwaysChangesNothing) {
  using Conv = void (*)();
  const Conv convs[] = {Convto_grays, Convto_color, Convto_fullcolor, [] { Convto_cmyk(1); },
                        [] { COL_ApplyBilevel(128); }};
  for (Conv conv : convs) {
    Fixture({{255, 0, 0}, {0, 255, 0}, {9, 9, 9}});
    const auto before = storetest::StoredPixels();
    Image.n_colorways = 1;  // the stand-in colourways decline when asked
    conv();
    Image.n_colorways = 0;
    EXPECT_EQ(Image.image_type, IMG_TYPE_INDEXED);
    EXPECT_EQ(Image.ncolors, 3u);
    EXPECT_EQ(Image.n_layers, 0);
    EXPECT_EQ(Image.colors[0].r, 255);
    EXPECT_EQ(storetest::StoredPixels(), before);
  }
}

// Every pair of types: the source is made from an indexed fixture, then
// converted; the model says what each pixel must be from the palette colour
// it had just before.
TEST_F(Convert, EveryPairKeepsIndexesLevelsAndLayers) {
  std::mt19937 rng(7);
  std::vector<Rgb> pal(37);
  for (Rgb& c : pal) c = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
  pal[0] = {255, 255, 255};
  pal[1] = {0, 0, 0};
  using Conv = void (*)();
  struct Type {
    uint8_t type;
    Conv conv;
  };
  const Type types[] = {{IMG_TYPE_BILEVEL, [] { COL_ApplyBilevel(128); }},
                        {IMG_TYPE_GREYS, Convto_grays},
                        {IMG_TYPE_INDEXED, Convto_color},
                        {IMG_TYPE_FULLCOLOR, Convto_fullcolor},
                        {IMG_TYPE_CMYK, [] { Convto_cmyk(1); }}};
  for (const Type& from : types) {
    for (const Type& to : types) {
      SCOPED_TRACE(testing::Message() << int(from.type) << " -> " << int(to.type));
      Fixture(pal, 60, 2);
      from.conv();
      ASSERT_EQ(Image.image_type, from.type);
      const auto before = storetest::StoredPixels();
      std::vector<ColorEntry> palette(Image.colors, Image.colors + Image.ncolors);
      const uint32_t colours = Image.ncolors;
      std::vector<uint8_t> levels;
      const int nl = Image.n_layers;
      if (nl) levels.assign(Image.combinations, Image.combinations + size_t(colours) * nl);
      to.conv();
      ASSERT_EQ(Image.image_type, to.type);
      const auto after = storetest::StoredPixels();
      ASSERT_EQ(after.size(), before.size());
      for (size_t p = 0; p < before.size(); ++p) {
        const ColorEntry& c = palette[before[p]];
        const int lum = COL_Luminance(c.r, c.g, c.b);
        switch (to.type) {
          case IMG_TYPE_BILEVEL: ASSERT_EQ(after[p], lum < 128 ? 1u : 0u) << p; break;
          case IMG_TYPE_GREYS: ASSERT_EQ(after[p], uint32_t(255 - lum)) << p; break;
          case IMG_TYPE_INDEXED:
            // Pixels and colours stay; a layered source keeps its palette RGB.
            ASSERT_EQ(after[p], before[p]);
            ASSERT_EQ(Image.colors[after[p]].r, c.r);
            ASSERT_EQ(Image.colors[after[p]].g, c.g);
            break;
          case IMG_TYPE_FULLCOLOR: {
            ASSERT_EQ(after[p], before[p]);
            const uint8_t* q = Image.combinations + size_t(after[p]) * 4;
            ASSERT_EQ(q[1], 255 - c.r);
            ASSERT_EQ(q[2], 255 - c.g);
            ASSERT_EQ(q[3], 255 - c.b);
            break;
          }
          case IMG_TYPE_CMYK: {
            ASSERT_EQ(after[p], before[p]);
            uint8_t k[4];
            COL_BlackGeneration(Cfg.tone_curve, c.r, c.g, c.b, k);
            const uint8_t* q = Image.combinations + size_t(after[p]) * 5;
            for (int L = 0; L < 4; ++L) ASSERT_EQ(q[L + 1], k[L]);
            break;
          }
        }
      }
      const int want_layers = to.type == IMG_TYPE_FULLCOLOR ? 4 : to.type == IMG_TYPE_CMYK ? 5 : 0;
      EXPECT_EQ(Image.n_layers, want_layers);
      if (to.type == IMG_TYPE_INDEXED) {
        EXPECT_EQ(Image.ncolors, colours);
      }
    }
  }
}

}  // namespace

namespace {

TEST_F(Convert, BlackCurveSetupKeepsTheCurveWithoutAnEditor) {
  uint8_t before[256];
  for (int i = 0; i < 256; ++i) Cfg.tone_curve[i] = before[i] = uint8_t(255 - i);
  Convto_cmyk_setup();  // returns at once: no editor window to wait for
  EXPECT_EQ(std::memcmp(Cfg.tone_curve, before, 256), 0);
}

}  // namespace

namespace {

// Toolbar events for the tools' loops: (type, item, value) in turn, then the
// function changes (1030).
struct Ev {
  int type, item, value;
};
std::vector<Ev> script;
size_t script_next = 0;
int ScriptWait() {
  if (script_next >= script.size()) return 1030;
  const Ev& e = script[script_next++];
  SH_Inp->item = e.item;
  SH_Inp->detail = e.value;
  SH_Inp->extra = 0;
  return e.type;
}
ShellUiOps script_ops;
const ShellUiOps* before_script = nullptr;
void Script(std::vector<Ev> events) {
  script = std::move(events);
  script_next = 0;
  if (ShellUI_Get() != &script_ops) {
    before_script = ShellUI_Get();
    script_ops = *before_script;
    script_ops.wait_event = ScriptWait;
    ShellUI_Set(&script_ops);
  }
}
void EndScript() {
  if (before_script) ShellUI_Set(before_script);
  before_script = nullptr;
}

TEST_F(Convert, ToolbarLoopsOfBilevelAndOctree) {
  const std::vector<Rgb> pal = {{255, 255, 255}, {254, 254, 254}, {0, 0, 0}};
  // 300 typed: 255; OK converts with it.
  Fixture(pal);
  Script({{XE_TOOLBAR, 183, 300}, {XE_TOOLBAR, 185, 0}});
  Convto_bilevel();
  EXPECT_EQ(Image.image_type, IMG_TYPE_BILEVEL);
  auto px = storetest::StoredPixels();
  EXPECT_EQ(px[0], 0u);
  EXPECT_EQ(px[1], 1u);  // 254 is below 255
  // A secondary press leaves everything as it was.
  Fixture(pal);
  Script({{XE_TOOLBAR, 190, 10}, {XE_PRESS2, 0, 0}});
  Convto_bilevel();
  EXPECT_EQ(Image.image_type, IMG_TYPE_INDEXED);
  EXPECT_EQ(Image.display_map[1], 0xFEFEFEu);  // the preview taken back
  // Octree: 10 typed becomes 32; OK reduces the palette.
  std::vector<Rgb> many(100);
  for (int i = 0; i < 100; ++i) many[i] = {uint8_t(i * 2), uint8_t(255 - i), uint8_t(i * 37)};
  Fixture(many, 200, 1);
  Script({{XE_TOOLBAR, 183, 10}, {XE_TOOLBAR, 185, 0}});
  col_octree();
  EXPECT_LE(Image.ncolors, 32u);
  EXPECT_GE(Image.ncolors, 8u);
  // Cancel: nothing changes.
  Fixture(many, 200, 1);
  Script({{XE_TOOLBAR, 190, 40}, {XE_TOOLBAR, 186, 0}});
  col_octree();
  EXPECT_EQ(Image.ncolors, 100u);
  EndScript();
}

TEST_F(Convert, ColourFilterLoopAppliesTheSlidersOnOk) {
  Fixture({{10, 20, 200}, {128, 128, 128}});
  // Brightness +10 (offset 100); a channel switch changes nothing by itself.
  Script({{XE_TOOLBAR, 295, 10}, {XE_TOOLBAR, 292, 4}, {XE_TOOLBAR, 185, 0}});
  ColorFilters();
  EXPECT_EQ(Image.colors[0].r, 110);
  EXPECT_EQ(Image.colors[0].b, 255);
  EXPECT_EQ(Image.colors[1].g, 228);
  // Cancel restores the palette's view and changes nothing.
  Fixture({{10, 20, 200}});
  Script({{XE_TOOLBAR, 293, 5}, {XE_TOOLBAR, 186, 0}});
  ColorFilters();
  EXPECT_EQ(Image.colors[0].r, 10);
  EXPECT_EQ(Image.display_map[0], 0xC8140Au);
  EndScript();
}

}  // namespace

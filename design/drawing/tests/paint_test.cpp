// The write-mode registry, the write modes over greys, bilevel, indexed and
// layered images, and scripted pen sessions on run-length, raw and layered
// images with undo restoring every pixel.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "design/colors/colors.h"
#include "design/drawing/drawing_internal.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "testsupport/layer_fixture.h"
#include "testsupport/store_fixture.h"
#include "design/imagestore/undo.h"
#include "design/shell/globals.h"
#include "design/shell/prefs.h"
#include "design/shell/shell_services.h"
#include "design/shell/shellui.h"
#include "toolkit/xw.h"
#include "screens/efx.h"
#include "msgcat/msgcat.h"
#include "design/shell/shell.h"

namespace {

class PaintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SH_InstallModelEvents();
    U_Init();
    DW_Reset();
    FUNC_Reset();
    ActFunc = DW_FUNC_PEN;
    Pen_mode = DW_PEN_PLAIN;
    Pen_Orx = Pen_Srcx = -1;
  }
  void TearDown() override {
    ACB_free();
    wdx_close();
    U_Reset();
    EXP_Cache(4);
    DW_Reset();
    FUNC_Reset();
    Pen_Orx = Pen_Srcx = -1;
  }

  void Greys(int w, int h, uint32_t fill = 200) {
    storetest::NewImage(w, h, 256);
    Image.image_type = IMG_TYPE_GREYS;
    // The grey ramp of a grey image: index 0 white.
    for (uint32_t i = 0; i < 256; ++i) {
      const uint8_t v = static_cast<uint8_t>(255 - i);
      Image.colors[i] = {0, v, v, v};
    }
    Image.state = IMG_STATE_SAVED;
    Gl.extent_width = w;
    Gl.extent_height = h;
    std::vector<uint32_t> row(static_cast<size_t>(w), fill);
    for (int y = 0; y < h; ++y) EXP_LineWrite(row.data(), y, 0, w);
    EXP_Cache(9);
  }
  void Layered(int w, int h, int layers, int levels) {
    layertest::NewLayered(w, h, layers, levels);
    Image.state = IMG_STATE_SAVED;
    Gl.extent_width = w;
    Gl.extent_height = h;
  }
  void Install(int func) {
    Dw.settings.func = static_cast<uint8_t>(func);
    SetGraphicContext(0);
  }
  uint32_t Pixel(int x, int y) {
    uint32_t v = 0;
    EXP_LineRead(&v, y, x, 1);
    return v;
  }
  // One stroke as the pen tool makes it: points in order, one undo step.
  void Stroke(const std::vector<std::pair<int, int>>& points) {
    EXP_Cache(3);
    ACB_alloc();
    wdx_open(0);
    U_Start(U_LINES);
    int x0 = points[0].first, y0 = points[0].second, s0 = Dw.settings.size;
    DrawPen(nullptr, nullptr, nullptr, x0, y0, Dw.settings.size, 1);
    for (size_t i = 1; i < points.size(); ++i)
      DrawPen(&x0, &y0, &s0, points[i].first, points[i].second, Dw.settings.size, 1);
    wdx_flush();
    if (Draw.close) Draw.close();
    ACB_release();
    U_Stop();
    wdx_close();
    ACB_free();
  }
  void Pen(int size, int softness = 0, int shape = DW_PEN_ROUND) {
    Dw.settings.size = static_cast<uint16_t>(size);
    Dw.settings.softness = static_cast<uint8_t>(softness);
    Dw.settings.shape = static_cast<uint8_t>(shape);
    Dw.pen.last_shape = -1;
    MakePenShape(shape, size, 1.0, 0.0, softness, &Dw.pen);
  }
};

// ---------------------------------------------------------------------------
// Registry

TEST_F(PaintTest, NoImageInstallsNothingAndAllowsNoTool) {
  storetest::NewImage(64, 4, 256);
  Image.state = IMG_STATE_NONE;
  const DrawProcs before = Draw;
  Dw.settings.func = DW_MODE_PANTO;
  SetGraphicContext(0);
  EXPECT_EQ(Draw.write, before.write);
  for (int code = DW_FUNC_PEN; code <= DW_FUNC_FILL; ++code) EXPECT_EQ(IsValidDrawFunc(code), 0) << code;
  EXPECT_EQ(IsValidDrawFunc(126), 1);
  EXPECT_EQ(IsValidDrawFunc(136), 1);
}

TEST_F(PaintTest, ToolsAllowedPerMode) {
  Greys(64, 4);
  struct Row {
    int func;
    std::vector<int> invalid;
  };
  const std::vector<Row> rows = {
      {DW_MODE_NORMAL, {}},
      {DW_MODE_SHADE, {127, 128, 131, 135}},
      {DW_MODE_EDGE, {127, 128, 131, 135}},
      {DW_MODE_EMBOSS, {127, 128, 131, 135}},
      {DW_MODE_PANTO, {128, 129, 130, 131, 132, 133, 134, 135}},
      {DW_MODE_DITINO, {128, 129, 130, 131, 132, 133, 134, 135}},
      {DW_MODE_TRANSF, {135}},
      {DW_MODE_MASK, {}},
  };
  for (const Row& r : rows) {
    Install(r.func);
    ASSERT_EQ(Dw.settings.func, r.func);
    for (int code = DW_FUNC_PEN; code <= DW_FUNC_FILL; ++code) {
      const bool invalid = std::count(r.invalid.begin(), r.invalid.end(), code) > 0;
      EXPECT_EQ(IsValidDrawFunc(code), invalid ? 0 : 1) << "mode " << r.func << " tool " << code;
    }
  }
  Install(DW_MODE_NORMAL);
  EXPECT_EQ(GetFunctionName(), nullptr);
  Install(DW_MODE_SHADE);
  std::string want = MSX[337];
  for (char& c : want) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  ASSERT_NE(GetFunctionName(), nullptr);
  EXPECT_EQ(want, GetFunctionName());
  Install(DW_MODE_NORMAL);
}

TEST_F(PaintTest, MasksModeSetsTheMaskModeAndLeavingKeepsIt) {
  Greys(64, 4);
  Image.mask_mode = 0;
  Install(DW_MODE_MASK);
  EXPECT_EQ(Image.mask_mode, 2);
  Install(DW_MODE_NORMAL);
  EXPECT_EQ(Image.mask_mode, 2);
}

TEST_F(PaintTest, UnknownOrForeignModesFallBackToNormal) {
  Greys(64, 4);
  Install(99);
  EXPECT_EQ(Dw.settings.func, DW_MODE_NORMAL);
  Install(DW_MODE_OPS);  // layered images only
  EXPECT_EQ(Dw.settings.func, DW_MODE_NORMAL);
  // Memories read from outside are checked before use.
  DrawSettings s = DW_DefaultSettings();
  EXPECT_EQ(DW_ValidSettings(&s, IMG_TYPE_GREYS), 1);
  s.func = 99;
  EXPECT_EQ(DW_ValidSettings(&s, IMG_TYPE_GREYS), 0);
  s = DW_DefaultSettings();
  s.size = 5000;
  EXPECT_EQ(DW_ValidSettings(&s, IMG_TYPE_GREYS), 0);
  s = DW_DefaultSettings();
  s.aspect = 7.0;
  EXPECT_EQ(DW_ValidSettings(&s, IMG_TYPE_GREYS), 0);
  s = DW_DefaultSettings();
  s.func = DW_MODE_MOVE;
  EXPECT_EQ(DW_ValidSettings(&s, IMG_TYPE_GREYS), 0);
  EXPECT_EQ(DW_ValidSettings(&s, IMG_TYPE_LAYERED), 1);
}

// ---------------------------------------------------------------------------
// Write functions by image type

TEST_F(PaintTest, NormalOnGreysAndBilevel) {
  Greys(64, 4);
  Dw.settings.density = 0;
  Install(DW_MODE_NORMAL);
  ASSERT_NE(Draw.write, nullptr);
  EXPECT_EQ(Draw.write(200, 255, 0), 0u);
  EXPECT_EQ(Draw.write(200, 128, 0), (128u * 0 + 127u * 200) / 255);
  Dw.settings.opacity = 128;
  EXPECT_EQ(Draw.write(200, 255, 0), (128u * 0 + 127u * 200) / 255);
  Dw.settings.opacity = 255;
  EXPECT_EQ(Dw.flat, 1u);

  storetest::NewImage(64, 4, 2);
  Image.image_type = IMG_TYPE_BILEVEL;
  Image.state = IMG_STATE_SAVED;
  Dw.settings.density = 127;
  Install(DW_MODE_NORMAL);
  EXPECT_EQ(Draw.write(1, 255, 0), 0u);
  Dw.settings.density = 128;
  Install(DW_MODE_NORMAL);
  EXPECT_EQ(Draw.write(0, 255, 0), 1u);
}

TEST_F(PaintTest, CloneOfAMaskedSourceLeavesTheTarget) {
  Greys(64, 4);
  Image.mask_mode = 2;
  SetImageCompression(0, 1);
  Install(DW_MODE_PANTO);
  const uint32_t m = RLE_size->mask_bit;
  EXPECT_EQ(Draw.write(10, 255, static_cast<int>(77 | m)), 10u);
  EXPECT_EQ(Draw.write(10, 255, 77), 77u);
}

TEST_F(PaintTest, LayeredModes) {
  Layered(64, 4, 4, 256);  // positions are the levels themselves
  auto Index = [](std::vector<uint8_t> q) {
    q.resize(DW_LAYER_MAX, 0);
    return Q_AddColor(q.data());
  };
  auto Comb = [](uint32_t v) { return layertest::Row(v); };
  Dw.from_layer = 1;
  Dw.to_layer = 2;

  // Copy never lowers the target; at full coverage it rises to the source.
  Install(DW_MODE_COPY);
  const uint32_t high_target = Index({0, 100, 200, 0});
  EXPECT_EQ(Draw.write(high_target, 255, 0), high_target);
  EXPECT_EQ(Comb(Draw.write(Index({0, 200, 50, 0}), 255, 0))[2], 200);

  // Move with no source density changes nothing; at full coverage all moves.
  Install(DW_MODE_MOVE);
  const uint32_t empty = Index({0, 0, 50, 0});
  EXPECT_EQ(Draw.write(empty, 255, 0), empty);
  const auto moved = Comb(Draw.write(Index({0, 100, 50, 0}), 255, 0));
  EXPECT_EQ(moved[1], 0);
  EXPECT_EQ(moved[2], 150);

  // Reserve: 100 + 200 lowers the second to 155 whatever the coverage;
  // 100 + 50 rises towards 155 with the coverage.
  Install(DW_MODE_RISERVA);
  EXPECT_EQ(Comb(Draw.write(Index({0, 100, 200, 0}), 10, 0))[2], 155);
  EXPECT_EQ(Comb(Draw.write(Index({0, 100, 50, 0}), 255, 0))[2], 155);
  EXPECT_EQ(Comb(Draw.write(Index({0, 100, 50, 0}), 51, 0))[2], 50);  // 51 x 155 / 255 = 31 < 50

  // Layer operations: the screen blend of 128 and 128 is 192.
  QOPS_op1 = 1;
  QOPS_op2 = 2;
  QOPS_res = 3;
  QOPS_func = 5;
  Install(DW_MODE_OPS);
  EXPECT_EQ(Comb(Draw.write(Index({0, 128, 128, 0}), 255, 0))[3], 192);

  // Normal on the selected layer only, and the reserve variant.
  Dw.selected[2] = 1;
  Dw.tones[2] = 255;
  Install(DW_MODE_NORMAL);
  const auto painted = Comb(Draw.write(Index({1, 30, 40, 50}), 255, 0));
  EXPECT_EQ(painted, (std::vector<uint8_t>{1, 30, 255, 50}));
  Dw.settings.reserve = 1;
  Install(DW_MODE_NORMAL);
  EXPECT_EQ(Draw.write(Index({1, 30, 40, 50}), 255, 0), ReserveIndex);
  const auto partial = Comb(Draw.write(Index({1, 30, 40, 50}), 128, 0));
  EXPECT_EQ(partial[0], 1);  // layer 0 keeps its level
  EXPECT_EQ(partial[1], 30 * 127 / 255);  // unselected inks fade under the paint
  Dw.settings.reserve = 0;
}

// More modes by image type, one row a case: the mode, the image, the old
// value and coverage, and what the write function gives.
TEST_F(PaintTest, ModesByImageType) {
  // Greys: the transfer curve (inverting), texture up and down.
  Greys(64, 4);
  Install(DW_MODE_TRANSF);
  for (int i = 0; i < 256; ++i) qt_output[i] = static_cast<uint8_t>(255 - i);
  EXPECT_EQ(Draw.write(40, 255, 0), 215u);
  EXPECT_EQ(Draw.write(40, 0, 0), 40u);
  EXPECT_EQ(Draw.write(40, 128, 0), static_cast<uint32_t>((127 * 40 + 128 * 215) / 255));
  for (int i = 0; i < 256; ++i) qt_output[i] = static_cast<uint8_t>(i);
  Install(DW_MODE_TEXTURE);
  Dw.settings.texture = 1;
  EXPECT_EQ(Draw.write(100, 255, 200), 172u);  // + (200 - 128)
  Dw.settings.texture = 0;
  EXPECT_EQ(Draw.write(100, 255, 200), 28u);
  EXPECT_EQ(Draw.write(10, 255, 255), 0u);  // clamped

  // Indexed: clone takes the source index; the move mode is for layered
  // images only and falls back to normal; the masks modes set, clear and
  // toggle the mask bit.
  storetest::NewImage(64, 4, 20);
  Image.state = IMG_STATE_SAVED;
  Image.mask_mode = 1;
  SetImageCompression(0, 1);
  Install(DW_MODE_PANTO);
  EXPECT_EQ(Draw.write(3, 10, 7), 7u);
  Dw.from_layer = 3;
  Dw.to_layer = 9;
  Install(DW_MODE_MOVE);
  EXPECT_EQ(Dw.settings.func, DW_MODE_NORMAL);
  const uint32_t m = RLE_size->mask_bit;
  const struct {
    int op;
    uint32_t in, out;
  } masks[] = {{0, 5, 5 | m}, {0, 5 | m, 5 | m}, {1, 5 | m, 5}, {1, 5, 5}, {2, 5, 5 | m}, {2, 5 | m, 5}};
  for (const auto& c : masks) {
    Dw.settings.masks = static_cast<uint8_t>(c.op);
    Install(DW_MODE_MASK);
    EXPECT_EQ(Draw.write(c.in, 255, 0), c.out) << c.op;
  }
  Dw.settings.masks = 0;
  EXPECT_EQ(Image.mask_mode, 2);  // painting the mask protects it from then on

  // Layered clone: selected layers of few levels take the source's level,
  // the others mix by the coverage; unselected layers stay.
  Layered(64, 4, 4, 256);
  Q_SetLevels(3, 2);
  auto Index = [](std::vector<uint8_t> q) {
    q.resize(DW_LAYER_MAX, 0);
    return Q_AddColor(q.data());
  };
  Dw.selected[1] = Dw.selected[3] = 1;
  Install(DW_MODE_PANTO);
  const uint32_t target = Index({0, 0, 50, 0});
  const uint32_t source = Index({0, 200, 100, 1});
  const auto q = layertest::Row(Draw.write(target, 255, static_cast<int>(source)));
  EXPECT_EQ(q, (std::vector<uint8_t>{0, 200, 50, 1}));
}

// ---------------------------------------------------------------------------
// Pen sessions

TEST_F(PaintTest, StrokeOnGreysPaintsThePathAndUndoRestoresIt) {
  Greys(300, 40);
  const std::vector<uint32_t> before = storetest::SpanPixels();
  Dw.settings.density = 10;
  Install(DW_MODE_NORMAL);
  Pen(5);
  Stroke({{20, 20}, {250, 20}});
  // Every pixel of the band of rows 18..22 between the ends is painted.
  for (int x = 20; x <= 250; ++x)
    for (int y = 18; y <= 22; ++y) ASSERT_EQ(Pixel(x, y), 10u) << x << "," << y;
  EXPECT_EQ(Pixel(10, 20), 200u);
  EXPECT_EQ(Pixel(100, 10), 200u);
  EXPECT_EQ(Image.state, IMG_STATE_MODIFIED);
  Undo();
  EXPECT_EQ(storetest::SpanPixels(), before);
}

TEST_F(PaintTest, OverlappingDabsAccumulateCoverageFromThePreStrokeValue) {
  Greys(64, 8);
  Dw.settings.density = 0;
  Install(DW_MODE_NORMAL);
  Pen(1);
  // A pen of one pixel of coverage 4000.
  Dw.pen.shade[0] = 4000;
  EXP_Cache(3);
  ACB_alloc();
  U_Start(U_LINES);
  PenDraw(5, 5);
  PenDraw(5, 5);
  ACB_release();
  U_Stop();
  ACB_free();
  // 8000 / 32 = 250 of full, written from 200 once.
  EXPECT_EQ(Pixel(5, 5), (250u * 0 + 5u * 200) / 255);
}

TEST_F(PaintTest, MaskToggleTwiceInOneStrokeTogglesOnce) {
  Greys(64, 8);
  Image.mask_mode = 2;
  SetImageCompression(0, 1);
  Dw.settings.masks = 2;
  Install(DW_MODE_MASK);
  Pen(3);
  Dw.settings.spacing = 0;
  MakePenShape(0, 3, 1.0, 0.0, 0, &Dw.pen);
  Stroke({{10, 4}, {30, 4}, {10, 4}});
  const uint32_t m = RLE_size->mask_bit;
  for (int x = 10; x <= 30; ++x) EXPECT_EQ(Pixel(x, 4), 200u | m) << x;
  EXPECT_EQ(Pixel(40, 4), 200u);
  Undo();
  EXPECT_EQ(Pixel(20, 4), 200u);
}

TEST_F(PaintTest, SoftPenOnIndexedImagesPaintsWholePixels) {
  storetest::NewImage(200, 60, 20);
  Image.state = IMG_STATE_SAVED;
  Gl.extent_width = 200;
  Gl.extent_height = 60;
  Dw.color = 7;
  Install(DW_MODE_NORMAL);
  Pen(41, 100);
  Stroke({{100, 30}});
  int painted = 0, kept = 0;
  for (int y = 10; y < 50; ++y)
    for (int x = 80; x < 120; ++x) {
      const uint32_t v = Pixel(x, y);
      ASSERT_TRUE(v == 7 || v == 0) << v;
      (v == 7 ? painted : kept) += 1;
    }
  EXPECT_GT(painted, 100);
  EXPECT_GT(kept, 100);
  EXPECT_EQ(Pixel(100, 30), 7u);  // the centre is always reached
}

// The drawing colour without effects takes a loop of its own; a write
// function that paints the same value takes the general one. Both give the
// same pixels and draw the same random numbers (the generator ends in the
// same state), on soft and hard strokes (linear and steep response) across
// sub-line edges of an odd-width image, plain and masked, with and without
// protected colours.
uint32_t SameAsNormal(uint32_t, int, int) { return Dw.color; }

TEST_F(PaintTest, SoftStrokesOfTheOwnLoopMatchTheGeneralWriter) {
  struct Case {
    const char* name;
    int mask_mode;
    bool protect;
    int size, softness;
  };
  const Case cases[] = {{"plain", 0, false, 41, 100}, {"masked", 2, false, 23, 60},
                        {"protected", 0, true, 40, 255}, {"odd small", 0, false, 3, 30},
                        {"hard", 0, false, 40, 0},       {"hard masked protected", 2, true, 17, 0},
                        {"steep masked", 2, false, 33, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> pixels[2];
    EfxRandomState after[2];
    for (int general = 0; general < 2; ++general) {
      storetest::NewImage(2100, 70, 40, c.mask_mode);
      Image.state = IMG_STATE_SAVED;
      Gl.extent_width = 2100;
      Gl.extent_height = 70;
      std::mt19937 rng(11);
      for (int y = 0; y < 70; ++y) {
        auto row = storetest::RandomRuns(rng, 2100, 40);
        EXP_LineWrite(row.data(), y, 0, 2100);
      }
      EXP_Cache(9);
      const auto before = storetest::SpanPixels();
      if (c.protect) {
        ASSERT_NE(Image.extra, nullptr);
        ASSERT_NE(Image.extra->protection, nullptr);
        Image.extra->protection[3] = Image.extra->protection[9] = 1;
      }
      Dw.color = 5;
      Install(DW_MODE_NORMAL);
      Pen(c.size, c.softness);
      if (general) Draw.write = SameAsNormal;
      EFX_srandom(77);
      // Across the edges at 1024 and 2048 (the last sub-line 52 wide), back
      // over the painted pixels, and off the image.
      Stroke({{1000, 30}, {1050, 35}, {2090, 40}, {1010, 20}, {2120, 66}});
      pixels[general] = storetest::SpanPixels();
      after[general] = EFX_rng;
      if (c.protect) Image.extra->protection[3] = Image.extra->protection[9] = 0;
      Undo();
      EXPECT_EQ(storetest::SpanPixels(), before);
    }
    EXPECT_EQ(pixels[0], pixels[1]);
    EXPECT_EQ(after[0].front, after[1].front);
    EXPECT_EQ(after[0].rear, after[1].rear);
    EXPECT_TRUE(std::equal(std::begin(after[0].r), std::end(after[0].r), std::begin(after[1].r)));
  }
}

// The stroke's cells of a sub-line take the pre-stroke values a chunk of 64
// at a time, coverage 0 where the pen has not been: on both sides of a
// sub-line edge, the last sub-line 6 pixels wide, plain and masked.
TEST_F(PaintTest, StrokeCellsTakeThePreStrokeValues) {
  for (int mask_mode : {0, 2}) {
    SCOPED_TRACE(mask_mode);
    storetest::NewImage(1030, 12, 30, mask_mode);
    Image.state = IMG_STATE_SAVED;
    Gl.extent_width = 1030;
    Gl.extent_height = 12;
    std::mt19937 rng(4);
    for (int y = 0; y < 12; ++y) {
      auto row = storetest::RandomRuns(rng, 1030, 3);
      EXP_LineWrite(row.data(), y, 0, 1030);
    }
    EXP_Cache(9);
    const auto before = storetest::SpanPixels();
    Dw.color = 2;
    Install(DW_MODE_NORMAL);
    Pen(5, 80);
    EXP_Cache(3);
    ACB_alloc();
    wdx_open(0);
    DrawPen(nullptr, nullptr, nullptr, 1024, 6, 5, 1);
    auto** table = static_cast<AcbCell***>(Image.pen_acc[0]);
    ASSERT_NE(table, nullptr);
    for (int y = 4; y <= 8; ++y) {
      for (int s = 0; s < 2; ++s) {
        const AcbCell* cells = table[y][s];
        ASSERT_NE(cells, nullptr) << y << " " << s;
        const int from = s == 0 ? 960 : 1024, to = s == 0 ? 1024 : 1030;
        for (int x = from; x < to; ++x) {
          const AcbCell& c = cells[x - s * 1024];
          EXPECT_EQ(c.value, before[static_cast<size_t>(y) * 1030 + x]) << x << "," << y;
          EXPECT_EQ(c.reserved, 0) << x << "," << y;
          if (x < 1021 || x > 1027) {
            EXPECT_EQ(c.coverage, 0) << x << "," << y;
          }
        }
      }
    }
    // Masked values are protected in this mode: the plain image shows the pen.
    if (mask_mode == 0) {
      EXPECT_GT(table[6][0][1023].coverage + table[6][1][0].coverage, 0);
    }
    ACB_release();
    wdx_close();
    ACB_free();
  }
}

TEST_F(PaintTest, CloneCopiesFromTheOriginOffset) {
  Greys(200, 40);
  for (int x = 0; x < 200; ++x) {
    uint32_t v = static_cast<uint32_t>(x);
    EXP_LineWrite(&v, 5, x, 1);
  }
  Install(DW_MODE_PANTO);
  Pen(1);
  Pen_Orx = 50;
  Pen_Ory = 5;
  Pen_Srcx = 100;
  Pen_Srcy = 30;
  Dw.settings.spacing = 0;
  MakePenShape(0, 1, 1.0, 0.0, 0, &Dw.pen);
  Stroke({{100, 30}, {120, 30}});
  for (int x = 100; x <= 120; ++x) EXPECT_EQ(Pixel(x, 30), static_cast<uint32_t>(x - 50)) << x;
  Undo();
  EXPECT_EQ(Pixel(110, 30), 200u);
}

TEST_F(PaintTest, SmudgeFirstDabChangesNothing) {
  Greys(100, 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 100; ++x) {
      uint32_t v = static_cast<uint32_t>(2 * x);
      EXP_LineWrite(&v, y, x, 1);
    }
  const auto before = storetest::SpanPixels();
  Install(DW_MODE_DITINO);
  Pen(15, 40);
  Stroke({{50, 20}});
  EXPECT_EQ(storetest::SpanPixels(), before);
  // Dragging mixes the picked-up paint into the path.
  Stroke({{20, 20}, {80, 20}});
  EXPECT_NE(storetest::SpanPixels(), before);
  Undo();
  EXPECT_EQ(storetest::SpanPixels(), before);
}

TEST_F(PaintTest, StrokeOnRawSubLinesAndLayeredImagesUndoes) {
  // Many colours: raw sub-lines.
  storetest::NewImage(1500, 12, 70000);
  Image.state = IMG_STATE_SAVED;
  Gl.extent_width = 1500;
  Gl.extent_height = 12;
  std::mt19937 rng(3);
  for (int y = 0; y < 12; ++y) {
    auto row = storetest::RandomRuns(rng, 1500, 3);
    EXP_LineWrite(row.data(), y, 0, 1500);
  }
  EXP_Cache(9);
  auto before = storetest::SpanPixels();
  Dw.color = 65000;
  Install(DW_MODE_NORMAL);
  Pen(7, 0, DW_PEN_DIAMOND);
  Stroke({{10, 6}, {1400, 6}});
  EXPECT_EQ(Pixel(1024, 6), 65000u);
  Undo();
  EXPECT_EQ(storetest::SpanPixels(), before);

  Layered(1200, 10, 4, 16);
  before = storetest::SpanPixels();
  Dw.selected[1] = Dw.selected[3] = 1;
  Dw.tones[1] = 255;
  Dw.tones[3] = 120;
  Install(DW_MODE_NORMAL);
  Pen(5);
  Stroke({{5, 5}, {1150, 5}});
  const auto q = layertest::Row(Pixel(600, 5));
  EXPECT_EQ(q[1], 15);
  EXPECT_EQ(q[2], 0);
  Undo();
  EXPECT_EQ(storetest::SpanPixels(), before);
}

// The geometric tools' commit: a filled polygon through the line writer, a
// soft fill rising from the outline, and a stroked closed outline.
TEST_F(PaintTest, DrawPolygonFillsAndStrokes) {
  Greys(200, 120);
  Image.resolution = 1.0;
  const auto before = storetest::SpanPixels();
  Dw.settings.density = 0;
  Install(DW_MODE_NORMAL);
  ActFunc = DW_FUNC_POLYGON;
  VertexRec box[4] = {{20, 10, 0, 0}, {120, 10, 0, 0}, {120, 100, 0, 0}, {20, 100, 0, 0}};
  EXPECT_EQ(DrawPolygon(box, 4, DW_POLY_CLOSED | DW_POLY_FILLED), 1);
  EXPECT_EQ(Pixel(20, 10), 0u);
  EXPECT_EQ(Pixel(120, 100), 0u);
  EXPECT_EQ(Pixel(70, 50), 0u);
  EXPECT_EQ(Pixel(121, 50), 200u);
  EXPECT_EQ(Dw.poly_count, 4);
  Undo();
  EXPECT_EQ(storetest::SpanPixels(), before);

  // Softness 51 at one pixel per millimetre: a 20-pixel soft edge.
  Dw.settings.softness = 51;
  Install(DW_MODE_NORMAL);
  EXPECT_EQ(DrawPolygon(box, 4, DW_POLY_CLOSED | DW_POLY_FILLED), 1);
  EXPECT_EQ(Pixel(20, 50), 200u);             // on the outline: no paint
  EXPECT_EQ(Pixel(70, 50), 0u);               // deep inside: full paint
  EXPECT_GT(Pixel(30, 50), 0u);               // between: partly
  EXPECT_LT(Pixel(30, 50), 200u);
  Undo();
  EXPECT_EQ(storetest::SpanPixels(), before);

  // The outline stroked with a 3-pixel pen, closed back to the start.
  Dw.settings.softness = 0;
  Install(DW_MODE_NORMAL);
  Pen(3);
  EXPECT_EQ(DrawPolygon(box, 4, DW_POLY_CLOSED), 1);
  EXPECT_EQ(Pixel(70, 10), 0u);
  EXPECT_EQ(Pixel(20, 50), 0u);   // the closing edge
  EXPECT_EQ(Pixel(70, 50), 200u);  // the inside stays
  // A rectangle from two corners is the same outline.
  Undo();
  VertexRec corners[2] = {{20, 10, 0, 0}, {120, 100, 0, 0}};
  EXPECT_EQ(DrawRect(corners, 2, 0), 1);
  EXPECT_EQ(Pixel(20, 50), 0u);
  EXPECT_EQ(Pixel(120, 50), 0u);
  Undo();
  EXPECT_EQ(storetest::SpanPixels(), before);
  ActFunc = DW_FUNC_PEN;
}

// A soft stroke on a masked layered image whose colours fill their class:
// new colours grow the class during the stroke, the mask bits move with it,
// and undo brings back every pixel with its mask bit.
TEST_F(PaintTest, ClassGrowsDuringAStrokeAndUndoRestoresTheMask) {
  Layered(3000, 40, 4, 16);
  std::mt19937 rng(11);
  layertest::PaintRandom(rng, 24, 40);
  Image.mask_mode = 1;
  SetImageCompression(0, 1);
  // Every third run masked.
  std::vector<uint32_t> row(3000);
  for (int y = 0; y < 40; ++y) {
    EXP_LineRead(row.data(), y, 0, 3000);
    for (int x = 0; x < 3000; ++x)
      if ((x / 50 + y) % 3 == 0) row[x] |= RLE_size->mask_bit;
    EXP_LineWrite(row.data(), y, 0, 3000);
  }
  EXP_Cache(9);
  const int bits = Image.rle_bits;
  const auto before = layertest::PixelLevels();
  std::vector<bool> masked_before;
  for (uint32_t v : storetest::SpanPixels()) masked_before.push_back((v & RLE_size->mask_bit) != 0);
  Dw.selected[1] = Dw.selected[2] = 1;
  Dw.tones[1] = 200;
  Dw.tones[2] = 90;
  Install(DW_MODE_NORMAL);
  Pen(21, 90);
  Dw.settings.spacing = 5;
  MakePenShape(0, 21, 1.0, 0.0, 90, &Dw.pen);
  Stroke({{10, 20}, {2990, 20}, {1500, 5}, {10, 35}});
  EXPECT_GT(Image.rle_bits, bits);
  // The mask bits are where they were, in the new class.
  const auto painted = storetest::SpanPixels();
  for (size_t i = 0; i < painted.size(); ++i)
    ASSERT_EQ((painted[i] & RLE_size->mask_bit) != 0, masked_before[i]) << i;
  Undo();
  EXPECT_EQ(layertest::PixelLevels(), before);
  const auto after = storetest::SpanPixels();
  for (size_t i = 0; i < after.size(); ++i)
    ASSERT_EQ((after[i] & RLE_size->mask_bit) != 0, masked_before[i]) << i;
}

// The transfer curve applied to a whole grey image can be undone.
TEST_F(PaintTest, WholeImageTransferOnGreysIsOneUndoStep) {
  Greys(80, 20, 30);
  Install(DW_MODE_TRANSF);
  for (int i = 0; i < 256; ++i) qt_output[i] = static_cast<uint8_t>(255 - i);
  const uint8_t undo_before = UndoCount;
  A_transf();
  for (int i = 0; i < 256; ++i) qt_output[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(Pixel(5, 5), 225u);
  EXPECT_EQ(Pixel(79, 19), 225u);
  ASSERT_EQ(UndoCount, undo_before + 1);
  Undo();
  EXPECT_EQ(Pixel(5, 5), 30u);
  EXPECT_EQ(UndoCount, undo_before);
}

// A whole-image step whose reload converts the image (a grey image without
// the grey ramp) empties the history; undoing it leaves no step behind.
TEST_F(PaintTest, UndoOfAReloadThatEmptiesTheHistoryLeavesNoStep) {
  Greys(40, 10, 30);
  for (uint32_t i = 0; i < 256; ++i) Image.colors[i] = {0, uint8_t(i), uint8_t(i), uint8_t(i)};
  Install(DW_MODE_TRANSF);
  A_transf();
  ASSERT_GT(UndoCount, 0);
  Undo();
  EXPECT_EQ(UndoCount, 0);
  EXPECT_EQ(RedoCount, 0);
}

TEST_F(PaintTest, PressureRangesAndTargets) {
  Greys(64, 4);
  for (int p = 0; p < 256; ++p) Cfg.pressure_curve[p] = static_cast<uint8_t>(255.0 * std::pow(p / 255.0, 2.6));
  Dw.settings.pressure_target = DW_PRESSURE_OPACITY;
  Dw.settings.pressure_min = 20;
  Dw.settings.pressure_max = 80;
  SetPressureRange();
  EXPECT_EQ(Wacom.table[0], 51);
  EXPECT_EQ(Wacom.table[255], 204);
  // Size 5..40, and back to target 0 restores the size.
  Dw.settings.size = 9;
  Dw.settings.pressure_target = DW_PRESSURE_SIZE;
  Dw.settings.pressure_min = 5;
  Dw.settings.pressure_max = 40;
  SetPressureRange();
  DW_PressureStrokeStart();
  UpdatePressureValue();  // a mouse: full pressure
  EXPECT_EQ(Dw.settings.size, 40);
  Dw.settings.pressure_target = DW_PRESSURE_NONE;
  SetPressureRange();
  EXPECT_EQ(Dw.settings.size, 9);
  // Softness 0..100 %: full pressure gives softness 1.
  Dw.settings.pressure_target = DW_PRESSURE_SOFTNESS;
  Dw.settings.pressure_min = 0;
  Dw.settings.pressure_max = 100;
  SetPressureRange();
  DW_PressureStrokeStart();
  UpdatePressureValue();
  EXPECT_EQ(Dw.settings.softness, 1);
  Dw.settings.pressure_target = DW_PRESSURE_NONE;
  SetPressureRange();
  EXPECT_EQ(Dw.settings.softness, 0);
}

// The transfer dialog on a layered image: the editor is opened on the
// curve with the selected layer's reachable densities as its linearisation;
// a curve change previews every density through the curve and that table;
// the secondary button ends the dialog and keeps the curve.
int transf_waits = 0;
int transf_bad = 0;
int TransfWait() {
  if (transf_waits++ == 0) {
    if ((CC_GetInterpMode() != 1) || !(CC_GetLinear(3) == Image.layers[1].position[q_int_tone[1][3]])) ++transf_bad;
    // The user loads a curve: straight from 0 to 50 at the middle, then to 255.
    char path[] = "/tmp/transf-XXXXXX";
    const int fd = mkstemp(path);
    const char text[] = "NTRP 0 3\n0 0 500 50 1000 255 ";
    if (fd < 0 || write(fd, text, sizeof text - 1) != sizeof text - 1) ++transf_bad;
    if (fd >= 0) close(fd);
    if (CC_Load(path) != 1) ++transf_bad;
    unlink(path);
    return EVENT_CURVE_CHANGED;
  }
  for (int i = 0; i < 256; ++i)
    if (Cmap_Transf[i] != Image.layers[1].position[q_int_tone[1][qt_output[i]]]) ++transf_bad;
  return XE_PRESS2;
}

TEST_F(PaintTest, TransferDialogPreviewsThroughTheReachableDensities) {
  Layered(64, 4, 4, 16);
  for (int L = 0; L < 4; ++L) Dw.selected[L] = L == 1;
  Install(DW_MODE_TRANSF);
  ShellUiOps ops = *ShellUI_Get();
  ops.wait_event = TransfWait;
  const ShellUiOps* before = ShellUI_Set(&ops);
  transf_waits = transf_bad = 0;
  S_transf();
  ShellUI_Set(before);
  EXPECT_EQ(transf_waits, 2);
  EXPECT_EQ(transf_bad, 0);
  EXPECT_EQ(qt_output[0], 0);
  EXPECT_NEAR(qt_output[64], 25, 1);
  EXPECT_NEAR(qt_output[127], 50, 1);
  EXPECT_EQ(qt_output[255], 255);
  const uint8_t middle = qt_output[127];
  // The editor is closed; the next opening starts from this curve.
  EXPECT_EQ(CC_Main(6), 0);
  transf_waits = 1;
  ops.wait_event = [] { return XE_PRESS2; };
  before = ShellUI_Set(&ops);
  S_transf();
  ShellUI_Set(before);
  EXPECT_EQ(qt_output[127], middle);
}

}  // namespace

namespace {
std::vector<std::array<int, 3>> flushed_rows;
void RecordRow(int y, int x1, int x2) { flushed_rows.push_back({y, x1, x2}); }
}  // namespace

// A pen stamp added to the dirty-span accumulator at once gives the rows
// flushed to the line writer, in the same order, as its rows added one by
// one: walks of single steps and jumps, across and off the clip's edges.
TEST_F(PaintTest, StampsReachTheLineWriterAsTheirRowsOneByOne) {
  struct Case {
    const char* name;
    int shape, size;
    double aspect, angle;
  };
  const Case cases[] = {{"round 1", DW_PEN_ROUND, 1, 1.0, 0.0},
                        {"round 15", DW_PEN_ROUND, 15, 1.0, 0.0},
                        {"round 40", DW_PEN_ROUND, 40, 1.0, 0.0},
                        {"rectangle 9", DW_PEN_RECTANGLE, 9, 1.0, 0.0},
                        {"diamond 12", DW_PEN_DIAMOND, 12, 1.0, 0.0},
                        {"flat ellipse 31 at 30 degrees", DW_PEN_ROUND, 31, 0.3, 30.0}};
  const DrawLineFunc saved = Draw.line;
  Gl.extent_width = 200;
  Gl.extent_height = 150;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PenShape pen;
    std::memset(&pen, 0, sizeof pen);
    pen.last_shape = -1;
    MakePenShape(c.shape, c.size, c.aspect, c.angle, -1, &pen);
    ASSERT_GT(pen.height, 0);
    const int rows = std::min<int>(pen.height, DW_PEN_ROWS);
    std::mt19937 rng(static_cast<unsigned>(c.size));
    std::vector<std::pair<int64_t, int64_t>> walk;
    int64_t x = -20, y = 60;
    for (int k = 0; k < 600; ++k) {
      if (rng() % 40 == 0) {
        x = static_cast<int64_t>(rng() % 260) - 30;
        y = static_cast<int64_t>(rng() % 210) - 30;
      } else {
        x += static_cast<int>(rng() % 3) - 1 + (k % 7 == 0 ? 1 : 0);
        y += static_cast<int>(rng() % 3) - 1;
      }
      walk.emplace_back(x, y);
    }
    walk.emplace_back(int64_t{1} << 40, 5);  // far off every image
    std::vector<std::array<int, 3>> one_by_one, stamped;
    Draw.line = RecordRow;
    for (int pass = 0; pass < 2; ++pass) {
      flushed_rows.clear();
      wdx_open(0);
      for (const auto& [px, py] : walk) {
        const int64_t left = px - pen.cx, top = py - pen.cy;
        if (pass == 1) {
          wdx_setstamp(top, left, pen.spans, rows);
          continue;
        }
        for (int r = 0; r < rows; ++r) {
          const PenSpan sp = pen.spans[r];
          if (sp.x1 < sp.x0) continue;
          const int64_t row = top + r, a = left + sp.x0, b = left + sp.x1;
          if (row < INT32_MIN || row > INT32_MAX || b < INT32_MIN || a > INT32_MAX) continue;
          wdx_setline(static_cast<int>(row), static_cast<int>(std::max<int64_t>(a, INT32_MIN)),
                      static_cast<int>(std::min<int64_t>(b, INT32_MAX)));
        }
      }
      wdx_close();
      (pass == 0 ? one_by_one : stamped) = flushed_rows;
    }
    EXPECT_GT(one_by_one.size(), 100u);
    EXPECT_EQ(stamped, one_by_one);
  }
  Draw.line = saved;
}

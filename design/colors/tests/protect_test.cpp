// Colour protection: the modes of SetProt, protected colours left unpainted
// by the span writer in every plain write mode, and the tint of protected
// tones for grey and layered images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "design/colors/colors.h"
#include "design/colors/colors_internal.h"
#include "design/drawing/drawing.h"
#include "testsupport/shell_recorder.h"
#include "design/imagestore/layers.h"
#include "design/drawing/spanwrite.h"
#include "testsupport/store_fixture.h"

namespace {

class Protection : public ::testing::Test {
 protected:
  void SetUp() override { recorder::SetMainWindow(true); }
};

TEST_F(Protection, SetProtModes) {
  storetest::NewImage(10, 1, 8, 1);
  struct Case {
    uint8_t before;
    int mode;
    uint8_t after;
  };
  const Case cases[] = {{0, 1, 1}, {2, 1, 1}, {1, 0, 0}, {2, 0, 0}, {0, 7, 1},
                        {1, 7, 0}, {2, 7, 0}, {2, 5, 2}, {0, 5, 0}};
  for (const Case& c : cases) {
    Image.extra->protection[3] = c.before;
    SetProt(3, c.mode);
    EXPECT_EQ(Image.extra->protection[3], c.after) << int(c.before) << " mode " << c.mode;
  }
  // The index is taken without its mask bit.
  Image.extra->protection[4] = 0;
  SetProt(4 | RLE_size->mask_bit, 1);
  EXPECT_EQ(Image.extra->protection[4], 1);
}

uint32_t PaintSeven(uint32_t, int, int) { return 7; }

TEST_F(Protection, ProtectedColoursStayUnpaintedInEveryPlainMode) {
  for (int mode : {DW_MODE_NORMAL, DW_MODE_TRANSF}) {
    SCOPED_TRACE(mode);
    storetest::NewImage(40, 1, 10);
    std::vector<uint32_t> row(40);
    for (int x = 0; x < 40; ++x) row[x] = x % 10;
    ISL_store(0, -1, row.data());
    SetProt(2, 1);
    SetProt(5, 7);
    SetProt(5, 7);  // toggled back: free
    Dw.settings.func = static_cast<uint8_t>(mode);
    Dw.settings.softness = 0;
    Dw.settings.spray = 255;
    Dw.settings.pattern = 255;
    Dw.flat = 0;
    Draw.write = PaintSeven;
    SetLine(0, 0, 39);
    const auto px = storetest::StoredPixels();
    for (int x = 0; x < 40; ++x) EXPECT_EQ(px[x], x % 10 == 2 ? 2u : 7u) << x;
  }
  Dw.settings.func = DW_MODE_NORMAL;
}

TEST_F(Protection, TintOfProtectedTones) {
  // Grey image: protected tone with red 200 shows (255, 150, 150).
  storetest::NewImage(10, 1, 256);
  for (int v = 0; v < 256; ++v) Image.colors[255 - v] = {0, uint8_t(v), uint8_t(v), uint8_t(v)};
  Image.image_type = IMG_TYPE_GREYS;
  SetProt(55, 1);  // grey 200
  SetProt(235, 1); // grey 20: 1.5 x 20 + 40 = 70, 15
  ShowProtectedTones(-1);
  EXPECT_EQ(Image.display_map[55], 255u | 150u << 8 | 150u << 16);
  EXPECT_EQ(Image.display_map[235], 70u | 15u << 8 | 15u << 16);
  EXPECT_EQ(Image.display_map[56], 199u * 0x010101u);

  // Layered: the chosen layer as grey, protected inked colours tinted.
  storetest::NewImage(4, 1, 3);
  Q_Alloc(3);
  Q_SetColor(1, 0, 255, 255);
  Q_SetLevels(1, 256);
  Q_SetLevels(2, 256);
  Image.image_type = IMG_TYPE_LAYERED;
  Image.combinations = static_cast<uint8_t*>(calloc_m(3, 3));
  const uint8_t q[3][3] = {{0, 0, 0}, {0, 100, 0}, {0, 0, 200}};
  std::memcpy(Image.combinations, q, sizeof q);
  SetProt(1, 1);
  SetProt(2, 1);
  ShowProtectedTones(1);
  const int g = 255 - Image.layers[1].density[100];
  const uint32_t red = std::min(255, int(1.5 * g + 40)), gb = uint32_t(0.75 * red);
  EXPECT_EQ(Image.display_map[1], red | gb << 8 | gb << 16);
  EXPECT_EQ(Image.display_map[2], 255u * 0x010101u);  // no ink in layer 1: its grey, untinted
  EXPECT_EQ(Image.display_map[0], 255u * 0x010101u);
  Q_Free();
}

}  // namespace

namespace {

TEST_F(Protection, TonesStripBlocksAndPainting) {
  storetest::NewImage(10, 1, 4);
  Q_Alloc(3);
  Q_SetLevels(1, 2);
  Q_SetLevels(2, 256);
  Image.image_type = IMG_TYPE_LAYERED;
  // A two-level layer: blocks 126 wide, a strip of 252; 256 levels: 3 and 768.
  TP_Begin(1);
  EXPECT_EQ(TP_Strip.block_width, 126);
  EXPECT_EQ(TP_Strip.strip_width, 252);
  TP_Begin(2);
  EXPECT_EQ(TP_Strip.block_width, 3);
  EXPECT_EQ(TP_Strip.strip_width, 768);
  // Press over block 10 in the upper row, drag to 4, back to 8: 4..10 stay protected.
  auto x_of = [](int block) { return 7 + 3 * block + 1; };
  EXPECT_EQ(TP_Press(x_of(10), 10), 1);
  TP_Move(x_of(4));
  TP_Move(x_of(8));
  TP_Release();
  for (int v = 0; v < 20; ++v) EXPECT_EQ(TP_Protected(v), v >= 4 && v <= 10) << v;
  // Past the right end: up to block 255 at most.
  EXPECT_EQ(TP_Press(x_of(250), 10), 1);
  TP_Move(5000);
  TP_Release();
  EXPECT_EQ(TP_Protected(255), 1);
  // The lower row frees; outside both rows nothing starts.
  EXPECT_EQ(TP_Press(x_of(5), 30), 1);
  TP_Release();
  EXPECT_EQ(TP_Protected(5), 0);
  EXPECT_EQ(TP_Press(x_of(5), 60), 0);
  EXPECT_EQ(TP_Press(2, 10), 0);
  // Invert on a 4-level layer with levels 0 and 2 protected: 1 and 3 left.
  Q_SetLevels(1, 4);
  TP_Begin(1);
  TP_Command(365);
  Q_SetProt(1, 0, 1);
  Q_SetProt(1, 2, 1);
  TP_Command(271);
  EXPECT_EQ(TP_Protected(0), 0);
  EXPECT_EQ(TP_Protected(1), 1);
  EXPECT_EQ(TP_Protected(2), 0);
  EXPECT_EQ(TP_Protected(3), 1);
  Q_Free();
  // The grey tones paint the first 256 protection bytes.
  storetest::NewImage(10, 1, 256);
  Image.image_type = IMG_TYPE_GREYS;
  TP_Begin(-1);
  EXPECT_EQ(TP_Strip.blocks, 256);
  TP_Press(x_of(3), 10);
  TP_Release();
  EXPECT_EQ(Image.extra->protection[3], 1);
  TP_Command(365);
  EXPECT_EQ(Image.extra->protection[3], 0);
}

}  // namespace

// The panels' rules without windows: the current-colour readings (indexed,
// grey, densitometer, chart texts), the current drawing colour, and the
// colour table panel's width, rows, scroll clamp, hits and selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "design/charts/charts.h"
#include "design/colors/colors.h"
#include "design/colors/colors_internal.h"
#include "design/colors/colortable_internal.h"
#include "design/colors/current_internal.h"
#include "design/drawing/drawing.h"
#include "testsupport/shell_recorder.h"
#include "design/imagestore/layers.h"
#include "testsupport/store_fixture.h"
#include "design/shell/view.h"

namespace {

class Panels : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder::SetMainWindow(true);
    CurrentColorMode = 0;
    Mouse.color = -1;
  }
};

TEST_F(Panels, IndexedAndGreyReadings) {
  storetest::NewImage(10, 1, 5);
  Image.colors[2] = {0, 10, 20, 30};
  Image.colors[4] = {0, 200, 100, 0};
  Dw.color = 2;
  EXPECT_EQ(CurrentColor_GetRGB(), 0x1E140Au);
  CurrentReading r;
  Mouse.color = 4 | RLE_size->mask_bit;  // the mask bit is not part of the index
  EXPECT_EQ(CUR_Compute(1, 0, &r), 3);
  EXPECT_EQ(r.left.colour, 0x1E140Au);
  EXPECT_STREQ(r.left.title, "3");
  EXPECT_EQ(r.right_has, 1);
  EXPECT_EQ(r.right.colour, 0x0064C8u);
  EXPECT_STREQ(r.right.title, "5");
  // No pixel under the pointer: the right box has nothing.
  Mouse.color = -1;
  CUR_Compute(1, 0, &r);
  EXPECT_EQ(r.right_has, 0);

  // A grey image with current grey index 0: a white box titled "0.00".
  storetest::NewImage(10, 1, 256);
  for (int v = 0; v < 256; ++v) Image.colors[255 - v] = {0, uint8_t(v), uint8_t(v), uint8_t(v)};
  Image.image_type = IMG_TYPE_GREYS;
  SetColormap(0x30);
  Dw.color = 0;
  EXPECT_EQ(CurrentColor_GetRGB(), 0xFFFFFFu);
  EXPECT_EQ(CUR_Compute(1, 0, &r), 6);
  EXPECT_EQ(r.left.colour, 0xFFFFFFu);
  EXPECT_STREQ(r.left.title, "0.00");
  Mouse.color = 64;  // grey 191
  CUR_Compute(0, 0, &r);
  EXPECT_EQ(r.right.colour, 191u * 0x010101u);
  EXPECT_STREQ(r.right.title, "25.10");
}

TEST_F(Panels, DensitometerCountsTheDarkColour) {
  for (bool black_first : {false, true}) {
    SCOPED_TRACE(black_first);
    storetest::NewImage(40, 20, 2);
    Image.colors[0] = black_first ? ColorEntry{0, 0, 0, 0} : ColorEntry{0, 255, 255, 255};
    Image.colors[1] = black_first ? ColorEntry{0, 255, 255, 255} : ColorEntry{0, 0, 0, 0};
    Image.image_type = IMG_TYPE_BILEVEL;
    const uint32_t dark = black_first ? 0 : 1;
    std::vector<uint32_t> row(40, dark);
    for (int y = 0; y < 20; ++y) ISL_store(y, -1, row.data());
    Dw.settings.size = 1;  // r = 3: 7 rows of 6 pixels
    const double d = CurrentColor_Densitometer(20, 10);
    EXPECT_DOUBLE_EQ(d, 42 / 42.001);
    Mouse.color = dark;
    Mouse.image_x = 20;
    Mouse.image_y = 10;
    CurrentReading r;
    EXPECT_EQ(CUR_Compute(1, 0, &r), 5);
    EXPECT_STREQ(r.right.title, "100.00 %");
    EXPECT_EQ(r.right.colour, 0x010101u);  // 255 - trunc(255 x 42 / 42.001)
    CUR_Compute(1, 1, &r);  // still loading: nothing on the right
    EXPECT_EQ(r.right_has, 0);
  }
  // A window reaching past the image counts only the pixels inside, and a
  // huge pen stays bounded.
  Dw.settings.size = 4000;
  const double d = CurrentColor_Densitometer(0, 0);
  EXPECT_GT(d, 0.99);
  Dw.settings.size = 1;
}

TEST_F(Panels, ChartColourTexts) {
  ChartEntry e{};
  char t[60], a[20], b[20], c[20];
  e.flags = CHART_KIND_LAB;
  e.data.lab[0] = 50;
  e.data.lab[1] = 10.5f;
  e.data.lab[2] = -3;
  CurrentColor_CWtexts(&e, t, a, b, c);
  EXPECT_STREQ(t, "Lab");
  EXPECT_STREQ(a, "L: 50.00");
  EXPECT_STREQ(b, "a: 10.50");
  EXPECT_STREQ(c, "b: -3.00");
  std::memset(&e, 0, sizeof e);
  e.flags = CHART_KIND_INKS;
  e.data.inks[1] = 255;
  e.data.inks[4] = 128;
  e.data.inks[6] = 1;
  e.data.inks[9] = 9;
  std::strcpy(e.name, "Navy");
  CurrentColor_CWtexts(&e, t, a, b, c);
  EXPECT_STREQ(t, "Navy");
  EXPECT_STREQ(a, "Ch2: 100 %");
  EXPECT_STREQ(b, "Ch5: 50 %");
  EXPECT_STREQ(c, "Ch7: 0 %");
  std::memset(&e, 0, sizeof e);
  e.flags = CHART_KIND_RGB;
  e.red = 1;
  e.green = 2;
  e.blue = 3;
  CurrentColor_CWtexts(&e, t, a, b, c);
  EXPECT_EQ(std::strlen(t), 5u);  // the colour code
  EXPECT_STREQ(c, "B: 3");
}

TEST_F(Panels, ColourTableRules) {
  storetest::NewImage(10, 1, 300);
  EXPECT_EQ(ColorTable_GetWidth(), 104);
  Image.image_type = IMG_TYPE_GREYS;
  EXPECT_EQ(ColorTable_GetWidth(), 0);
  Image.image_type = IMG_TYPE_INDEXED;
  Image.ncolors = 65001;
  EXPECT_EQ(ColorTable_GetWidth(), 0);
  Image.ncolors = 65000;
  EXPECT_EQ(ColorTable_GetWidth(), 104);
  Image.ncolors = 300;
  // Rows and the scroll clamp.
  EXPECT_EQ(CT_RowsFor(17 + 24 * 20), 20);
  EXPECT_EQ(CT_RowsFor(100000), CT_MAX_ROWS);
  EXPECT_EQ(CT_ClampStart(10, 20, 5), 0);
  EXPECT_EQ(CT_ClampStart(100, 20, 80), 80);
  EXPECT_EQ(CT_ClampStart(90, 20, 80), 71);
  // Hits.
  EXPECT_EQ(CT_HitRow(18, 5), 5);
  EXPECT_EQ(CT_HitRow(18 + 24 * 3 + 23, 5), 8);
  EXPECT_EQ(CT_HitColumn(0), -1);
  EXPECT_EQ(CT_HitColumn(1), 0);
  EXPECT_EQ(CT_HitColumn(67), 0);
  EXPECT_EQ(CT_HitColumn(68), 1);
  EXPECT_EQ(CT_HitColumn(200), 4);
  char n[8];
  CT_RowNumber(98, 0, n, sizeof n);
  EXPECT_STREQ(n, "99");
  CT_RowNumber(99, 0, n, sizeof n);
  EXPECT_STREQ(n, "...");
  CT_RowNumber(0, 1, n, sizeof n);
  EXPECT_STREQ(n, "S");
  CT_RowNumber(5, 1, n, sizeof n);
  EXPECT_STREQ(n, "5");
  EXPECT_EQ(CT_ContrastColor(0xFFFFFF), 0u);
  EXPECT_EQ(CT_ContrastColor(0x000080), 0xFFFFFFu);
  // Selecting a colour makes it the drawing colour and the selected colour.
  Image.colors[7] = {0, 9, 8, 7};
  SelectCurrent(7);
  EXPECT_EQ(Dw.color, 7u);
  EXPECT_EQ(C_Selected.red, 9);
  EXPECT_EQ(C_Selected.blue, 7);
}

TEST_F(Panels, LayerSelection) {
  storetest::NewImage(10, 1, 4);
  Q_Alloc(4);
  for (int L = 1; L < 4; ++L) Q_SetLevels(L, 256);
  Image.image_type = IMG_TYPE_LAYERED;
  EXPECT_EQ(ColorTable_GetWidth(), 165);
  Q_Sel.density = 200;
  SH_Inp->state = 0;
  SelectCurrent(2);
  EXPECT_EQ(Q_Sel.current, 2);
  EXPECT_EQ(Q_Sel.n_selected, 1);
  EXPECT_EQ(Q_Sel.tone[2], 200);
  EXPECT_EQ(Q_Sel.tone[1], 0);
  EXPECT_EQ(Dw.selected[2], 1);
  SH_Inp->state = 0x40;  // shift: toggles
  SelectCurrent(3);
  EXPECT_EQ(Q_Sel.n_selected, 2);
  EXPECT_EQ(Q_Sel.tone[3], 200);
  SelectCurrent(2);  // toggled off: one left, it becomes current
  EXPECT_EQ(Q_Sel.n_selected, 1);
  EXPECT_EQ(Q_Sel.current, 3);
  SH_Inp->state = 0;
  Q_Free();
}

TEST_F(Panels, DragsPaintTheFirstRowsState) {
  storetest::NewImage(10, 1, 10);
  // From a protected colour over free ones: the click frees the first, the
  // drag frees the others it passes.
  SetProt(2, 1);
  SetProt(5, 1);
  const int protect = Image.extra->protection[2] ? 0 : 1;
  CT_ProtectRows(2, 2, protect, 0);
  CT_ProtectRows(2, 6, protect, 0);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Image.extra->protection[i], 0) << i;
  CT_ProtectRows(7, 4, 1, 0);  // dragging upwards
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Image.extra->protection[i], i >= 4 && i <= 7 ? 1 : 0) << i;
  CT_ProtectRows(8, 50, 1, 0);  // past the list: stops at its end
  EXPECT_EQ(Image.extra->protection[9], 1);
  // Layers: every level; targets; the selection and its count.
  Q_Alloc(4);
  for (int L = 1; L < 4; ++L) Q_SetLevels(L, 4);
  CT_ProtectRows(1, 2, 1, 1);
  EXPECT_EQ(Image.extra->layer_protection[1][2 + 3], 1);
  EXPECT_EQ(Image.extra->layer_protection[2][2 + 0], 1);
  EXPECT_EQ(Image.extra->layer_protection[3][2 + 0], 0);
  CT_TargetRows(3, 1, 0);
  EXPECT_EQ(Q_Sel.flagged[2], 0);
  std::fill_n(Q_Sel.selected, 48, uint8_t{0});
  CT_SelectRows(1, 3, 1);
  EXPECT_EQ(Q_Sel.n_selected, 3);
  Q_Free();
}

}  // namespace

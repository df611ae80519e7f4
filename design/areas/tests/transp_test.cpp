// Rules of the transparency panel and the grey strip over the active area.
#include <gtest/gtest.h>

#include <string>

#include "design/areas/tests/area_fixture.h"

namespace {

using areatest::AreaSpec;

class Transparency : public areatest::AreaTest {
 protected:
  int LoadIndexed(int colors) {
    AreaSpec s;
    s.w = 4;
    s.h = 1;
    s.colors = areatest::Grey(colors);
    s.pixels.assign(4, 0);
    return Load(s, 0, 0);
  }
  std::string Label(int r) {
    char text[16];
    TP_RowLabel(r, text, sizeof text);
    return text;
  }
};

TEST_F(Transparency, IndexedRowsLabelsAndColumns) {
  Indexed(10, 10, 128);
  ASSERT_EQ(LoadIndexed(120), 0);
  TraspPanelState st;
  st.height = 17 + 24 * 10;
  TP_Rows(&st);
  EXPECT_EQ(st.colors, 120);
  EXPECT_EQ(st.t_line, 10);
  st.t_start = 115;
  TP_Rows(&st);
  EXPECT_EQ(st.t_start, 110);
  EXPECT_EQ(Label(0), "1");
  EXPECT_EQ(Label(98), "99");
  EXPECT_EQ(Label(99), "...");
  EXPECT_EQ(TP_Columns(256), 4);
  EXPECT_EQ(TP_Columns(176), 2);
}

TEST_F(Transparency, PressToggleAndCommands) {
  Indexed(10, 10, 16);
  ASSERT_EQ(LoadIndexed(6), 0);
  TraspPanelState st;
  TP_Rows(&st);
  int color = 0, pair = 0;
  EXPECT_EQ(TP_Press(&st, 10, 18 + 24 * 2 + 3, &color, &pair), 1034);
  EXPECT_EQ(TP_RowMarked(2), 1);
  EXPECT_EQ(TP_Press(&st, 10, 18 + 24 * 9, &color, &pair), 0);  // below the last row
  EXPECT_EQ(TP_Press(&st, 80 + 40 * 1 + 5, 18 + 24 * 3, &color, &pair), 0);
  EXPECT_EQ(color, 3);
  EXPECT_EQ(pair, 1);
  st.lock = 1;
  EXPECT_EQ(TP_Press(&st, 10, 18, &color, &pair), 0);
  st.lock = 0;
  std::vector<int> before;
  for (int r = 0; r < 6; ++r) before.push_back(TP_RowMarked(r));
  TP_Command(&st, 271);
  for (int r = 0; r < 6; ++r) EXPECT_NE(TP_RowMarked(r), before[r]);
  TP_Command(&st, 271);
  for (int r = 0; r < 6; ++r) EXPECT_EQ(TP_RowMarked(r), before[r]);
  TP_Command(&st, 270);
  for (int r = 0; r < 6; ++r) EXPECT_EQ(TP_RowMarked(r), 0);
}

TEST_F(Transparency, LayeredRowsFollowTheLayers) {
  layertest::NewLayered(10, 10, 5, 256);
  AreaSpec s;
  s.w = 2;
  s.h = 1;
  s.colors = areatest::Grey(2);
  s.pixels = {0, 1};
  s.layers.assign(Image.layers, Image.layers + 3);
  s.levels = {0, 0, 0, 0, 200, 0};
  ASSERT_EQ(Load(s, 0, 0), 0);
  TraspPanelState st;
  TP_Rows(&st);
  EXPECT_EQ(st.colors, 3);
  EXPECT_EQ(Label(0), "S");
  EXPECT_EQ(Label(1), "1");
  EXPECT_EQ(Label(2), "2");
  EXPECT_EQ(TP_RowMarked(0), 1);  // layer 0 ignored from loading
  EXPECT_EQ(A[0].area.transparent[1], 0);
  int color = 0, pair = 0;
  EXPECT_EQ(TP_Press(&st, 10, 18 + 24 * 1, &color, &pair), 1034);  // ignore layer 1
  EXPECT_EQ(A[0].area.transparent[1], 1);
}

TEST_F(Transparency, GreyStripDrag) {
  Indexed(10, 10, 256);
  Image.image_type = IMG_TYPE_GREYS;
  ASSERT_EQ(LoadIndexed(16), 0);
  EXPECT_EQ(TG_ColorAt(0, 16), 0);
  EXPECT_EQ(TG_ColorAt(7 + 2 * 255, 16), 15);
  EXPECT_EQ(TG_ColorAt(7 + 2 * 32, 16), 2);
  TG_Drag(10, 3, 1);
  for (int c = 0; c < 16; ++c) EXPECT_EQ(A[0].area.transparent[c], c >= 3 && c <= 10 ? 1 : 0) << c;
}

}  // namespace

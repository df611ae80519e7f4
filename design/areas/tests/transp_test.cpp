// Rules of the transparency panel and the grey strip over the active area.
#include <gtest/gtest.h>

#include <string>

#include "design/areas/tests/area_fixture.h"
#include "design/base/prefs.h"
#include "design/drawing/drawing.h"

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

namespace {

// A recording stand-in for the panel's window.
struct PanelRecord {
  int open = 0, opens = 0, redraws = 0, rows = 0, strips = 0, subst_color = -1, subst_pair = -1, locked = 0;
} rec;
const TraspPanelUi kRecordingPanel = {
    [](int, int, int, int) { ++rec.opens; return rec.open = 1; },
    [] { rec.open = 0; },
    [] { return rec.open; },
    [](int rows_only) { ++(rows_only ? rec.rows : rec.redraws); },
    [] {},
    [] { ++rec.strips; return 1034; },
    [](int color, int pair) {
      rec.subst_color = color;
      rec.subst_pair = pair;
      rec.locked = TraspPanel.lock;
      TraspTable(4);  // closing while the dialog runs is refused
      return 0;
    },
};

TEST_F(Transparency, PanelWindowOpensSavesItsPlaceAndFollowsTheArea) {
  rec = PanelRecord{};
  const TraspPanelUi* before = TraspPanel_Set(&kRecordingPanel);
  Indexed(10, 10, 16);
  ASSERT_EQ(LoadIndexed(6), 0);
  Cfg.win_transparency = PrefsWindowRec{};
  TraspTable(7);
  EXPECT_EQ(rec.open, 1);
  EXPECT_EQ(Cfg.win_transparency.width, 176);  // the recorded size, 0 taken as the default
  EXPECT_EQ(Cfg.win_transparency.height, 401);
  EXPECT_EQ(Cfg.win_transparency.open, 1);
  EXPECT_EQ(TraspPanel.colors, 6);
  EXPECT_EQ(TP_Event(768, 0, 30, 40, 256, 17 + 24 * 4), 0);
  EXPECT_EQ(Cfg.win_transparency.x, 30);
  EXPECT_EQ(TraspPanel.t_line, 4);
  EXPECT_EQ(TP_Event(792, 2, 0, 0, 0, 0), 0);
  EXPECT_EQ(TraspPanel.t_start, 2);
  // A press on the first row shown toggles colour 2.
  EXPECT_EQ(TP_Event(771, 0, 10, 20, 0, 0), 1034);
  EXPECT_EQ(TP_RowMarked(2), 1);
  EXPECT_EQ(TP_Event(783, 271, 0, 0, 0, 0), 1034);
  EXPECT_EQ(TP_RowMarked(2), 0);
  // A press on a substitution cell runs the dialog under the lock.
  EXPECT_EQ(TP_Event(771, 0, 80 + 45, 20 + 24, 0, 0), 1034);
  EXPECT_EQ(rec.subst_color, 3);
  EXPECT_EQ(rec.subst_pair, 1);
  EXPECT_EQ(rec.locked, 1);
  EXPECT_EQ(rec.open, 1);
  EXPECT_EQ(TraspPanel.lock, 0);
  // Removing the last area closes the panel.
  Remove_area(1);
  EXPECT_EQ(rec.open, 0);
  EXPECT_EQ(Cfg.win_transparency.open, 0);
  // A grey image has the strip instead.
  storetest::NewImage(10, 10, 16);
  Image.image_type = IMG_TYPE_GREYS;
  EXPECT_EQ(TraspTable(7), 1034);
  EXPECT_EQ(rec.strips, 1);
  EXPECT_EQ(rec.opens, 1);
  TraspPanel_Set(before);
}

}  // namespace

namespace {

TEST_F(Transparency, SubstitutionDialogTypesPicksStoresAndDeletes) {
  Indexed(10, 10, 16);
  ASSERT_EQ(LoadIndexed(6), 0);
  ImageRec* a = &A[0];
  SubstDialogState st;
  SD_Begin(&st, 2, 0);
  EXPECT_EQ(st.field, 1);
  EXPECT_EQ(st.replace, 0);
  // "*" found, anything not a number as result: the average everywhere.
  EXPECT_EQ(SD_Return(&st, 1, "*"), 1);
  EXPECT_EQ(st.field, 2);
  EXPECT_EQ(SD_Return(&st, 2, "avg"), 2);
  ASSERT_NE(a->area.subst_lists, nullptr);
  ASSERT_NE(a->area.subst_lists[2], nullptr);
  EXPECT_EQ(a->area.subst_lists[2]->pair[0][0], areas::kSubstAny);
  EXPECT_EQ(a->area.subst_lists[2]->pair[0][1], areas::kSubstAny);
  EXPECT_EQ(st.pair, 1);
  EXPECT_EQ(st.field, 0);
  // Numbers are 1-based; out of range they are ignored and the field stays.
  EXPECT_EQ(SD_Return(&st, 0, "7"), 0);  // the area has 6 colours
  EXPECT_EQ(SD_Return(&st, 0, "3"), 1);
  EXPECT_EQ(st.values[0], 2);
  EXPECT_EQ(SD_Return(&st, 1, "17"), 0);  // the image has 16
  EXPECT_EQ(st.field, 1);
  EXPECT_EQ(SD_Picked(&st, 4), 1);
  EXPECT_EQ(SD_Return(&st, 2, "9"), 2);
  EXPECT_EQ(a->area.subst_lists[2]->pair[1][0], 4);
  EXPECT_EQ(a->area.subst_lists[2]->pair[1][1], 8);
  // Editing pair 0 again replaces it.
  SD_Begin(&st, 2, 0);
  EXPECT_EQ(st.replace, 1);
  EXPECT_EQ(st.values[1], areas::kSubstAny);
  EXPECT_EQ(SD_Return(&st, 1, "2"), 1);
  EXPECT_EQ(SD_Return(&st, 2, "3"), 2);
  EXPECT_EQ(a->area.subst_lists[2]->pair[0][0], 1);
  EXPECT_EQ(a->area.subst_lists[2]->pair[1][0], 4);
  // A colour outside the area picked into field 0 beeps.
  st.field = 0;
  EXPECT_EQ(SD_Picked(&st, 12), -1);
  // Deleting both pairs frees the list, and the end frees the array.
  SD_Begin(&st, 2, 0);
  SD_Delete(&st);
  EXPECT_EQ(st.values[1], 4);  // the pair that followed
  SD_Delete(&st);
  EXPECT_EQ(a->area.subst_lists, nullptr);
  SD_End(&st);
  EXPECT_EQ(a->area.subst_lists, nullptr);
}

}  // namespace

namespace {

int popup_first = -1, popup_end = -1;
int PopupAnswer(int, int, int first, int end) {
  popup_first = first;
  popup_end = end;
  return first + 1;
}

TEST_F(Transparency, SubstitutionSwatchesOfferAPopupOfFewChoices) {
  auto* before = DW_ColorsPopupDialog;
  DW_ColorsPopupDialog = PopupAnswer;
  Indexed(10, 10, 16);
  ASSERT_EQ(LoadIndexed(6), 0);
  SubstDialogState st;
  SD_Begin(&st, 1, 0);
  // Field 1 offers the image's colours less those of areas not mixable.
  A[0].area.mixable = 0;
  EXPECT_EQ(SD_Swatch(&st, 1), 1);
  EXPECT_EQ(popup_end, 16 - 6);
  EXPECT_EQ(st.values[1], 1);
  EXPECT_EQ(st.field, 1);
  // Field 2 stores whatever the popup gave.
  EXPECT_EQ(SD_Swatch(&st, 2), 2);
  ASSERT_NE(A[0].area.subst_lists, nullptr);
  EXPECT_EQ(A[0].area.subst_lists[1]->pair[0][1], 1);
  // 51 choices or more: a beep and the edit box instead.
  Areas_Reset();
  Indexed(10, 10, 64);
  ASSERT_EQ(LoadIndexed(6), 0);
  SD_Begin(&st, 1, 0);
  EXPECT_EQ(SD_Swatch(&st, 2), -1);
  EXPECT_EQ(st.values[2], -1);
  DW_ColorsPopupDialog = before;
}

}  // namespace

// The chart editor over the chart window on the headless backend: names and
// values typed into its boxes, automatic numbering, a value refused, a drag
// that swaps two patches, undo, a reading of the simulated instrument, and
// the end that cuts the chart after the last entry in use.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "colorlib/colorlib.h"
#include "design/base/globals.h"
#include "design/base/prefs.h"
#include "design/charts/charts.h"
#include "design/charts/charts_toolkit.h"
#include "design/imagestore/imagestore.h"
#include "design/shell/shell.h"
#include "msgcat/msgcat.h"
#include "testsupport/spm_i1sim.h"
#include "testsupport/spm_sim.h"
#include "testsupport/store_fixture.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

namespace {

int Pass(int type) { return type; }
int Box(const char*, const char*, const char*, const char* const*, int) { return 1; }
std::vector<int> posted;
void PostSeen(int type) { posted.push_back(type); }
int beeps = 0;
void BeepSeen() { ++beeps; }

class ChartEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    XwSession("Main", "Velmora III 9.84", 1, 0, nullptr);
    ops_ = *ShellUI_Headless();
    ops_.message_box = Box;
    ops_.post_event = PostSeen;
    ops_.beep = BeepSeen;
    previous_ = ShellUI_Set(&ops_);
    Gl.main_window = XwCreate(0, 0, 0, 1000, 700, Pass);
    storetest::NewImage(8, 2, 4);
    if (!Gl.display_profile) Gl.display_profile = CCS_Load("Generic sRGB");
    ColorChart_UseWindow();
    Cfg.win_chart = PrefsWindowRec{20, 20, 0, 0, 0, 0};
    std::free(Chart);
    Chart = static_cast<ChartRec*>(std::calloc(1, ChartBytes(25)));
    Chart->columns = Chart->rows = 5;
    Chart->count = 25;
    Chart->window_width = 400;
    Chart->window_height = 300;
    C_NumPages = 1;
    C_PageStart = 0;
    C_CurSel = -1;
    C_Zoom = 1;
    C_ox = C_oy = 0;
    ColorChart(3);
  }
  void TearDown() override {
    ColorChart(4);
    ColorChart_Window = nullptr;
    std::free(Chart);
    Chart = nullptr;
    while (Spectro(0) > 0) {
    }
    SPM_Close();
    SPM_SetI1(nullptr);
    IMG_Reset();
    XwDestroy(Gl.main_window);
    Gl.main_window = nullptr;
    ShellUI_Set(previous_);
    XwEndSession();
  }
  // Return in one of the editor's boxes with a text.
  static void Type(int box, const char* text) {
    XwSetText(XwGetToolbarItem(ColorChart_Wid, box), text);
    Inp.item = box;
    ColorChart(XE_TOOLBAR);
  }
  static std::string Text(int box) {
    char text[256] = "";
    XwGetText(XwGetToolbarItem(ColorChart_Wid, box), text);
    return text;
  }
  static ChartEntry& At(int i) { return ChartEntries(Chart)[i]; }
  ShellUiOps ops_{};
  const ShellUiOps* previous_ = nullptr;
};

TEST_F(ChartEditor, NamesValuesDragUndoAndAReading) {
  ASSERT_EQ(SPM_SaveConfig("Gretag Eye-One", 1), 1);
  i1sim::Install();
  ASSERT_EQ(ColorChart_EditStart(), 1);
  ASSERT_NE(ColorChart_Wid, nullptr);
  EXPECT_EQ(ColorChart_Wid->width, 1000);
  EXPECT_EQ(ColorChart_Wid->height, 700);
  EXPECT_EQ(C_EditMode, 1);
  EXPECT_EQ(C_CurSel, 0);
  for (int id : {137, 314, 315, 270, 311, 531, 506, 515}) EXPECT_NE(XwGetToolbarItem(ColorChart_Wid, id), nullptr) << id;

  Type(311, "Red 01");
  Type(531, "200 10 10");
  EXPECT_EQ(C_CurSel, 1);
  EXPECT_STREQ(At(0).name, "Red 01");
  EXPECT_EQ(At(0).red, 200);
  EXPECT_EQ(Text(311), "Red 02");  // the next entry numbered
  const int before = beeps;
  Type(531, "300 0 0");  // refused
  EXPECT_EQ(beeps, before + 1);
  EXPECT_EQ(C_CurSel, 1);
  Type(531, "50.0 10 -20");
  EXPECT_EQ(C_CurSel, 2);
  EXPECT_EQ(At(1).flags & CHART_KIND_MASK, CHART_KIND_LAB);
  EXPECT_STREQ(At(1).name, "Red 02");

  // A drag from patch 0 to patch 1 swaps them; undo brings them back.
  const ChartViewGeometry g = ChartView_Geometry(ColorChart_Wid->width, ColorChart_Wid->height, 0);
  int x0, y0, x1, y1;
  ChartView_Cell(g, 0, &x0, &y0);
  ChartView_Cell(g, 1, &x1, &y1);
  XwTestPointer(ColorChart_Wid, x0 + 20, y0 + 20, 1);
  XwTestPointer(ColorChart_Wid, x1 + 20, y1 + 20, 0);
  XwTestPointer(ColorChart_Wid, x1 + 20, y1 + 20, -1);
  while (XwWaitEvent(0) != 0) {
  }
  EXPECT_STREQ(At(0).name, "Red 02");
  EXPECT_STREQ(At(1).name, "Red 01");
  EXPECT_EQ(C_CurSel, 1);
  EXPECT_EQ(XwReadPixel(ColorChart_Wid, x1 + 5, y1 + 30), 200 | 10 << 8 | 10 << 16);
  Inp.item = 137;
  ColorChart(XE_TOOLBAR);
  EXPECT_STREQ(At(0).name, "Red 01");

  // A reading of the instrument into a named entry moves on.
  C_CurSel = 2;
  ColorChart_Edit(2);
  EXPECT_STREQ(At(2).name, "Red 03");
  i1sim::state.samples = {std::vector<float>(36, 0.4f)};
  posted.clear();
  SpectroTick();
  SpectroTick();
  ASSERT_FALSE(posted.empty());
  ASSERT_EQ(posted.back(), EVENT_SPECTRO_READING);
  ColorChart_EditReading();
  EXPECT_EQ(At(2).flags & CHART_KIND_MASK, CHART_KIND_LAB);
  EXPECT_TRUE(At(2).flags & CHART_IN_USE);
  EXPECT_GT(At(2).data.lab[0], 50);
  EXPECT_EQ(C_CurSel, 3);

  ColorChart_EditEnd();
  EXPECT_EQ(C_EditMode, 0);
  EXPECT_EQ(Chart->count, 25);
  EXPECT_EQ(C_Modified, 1);
  EXPECT_EQ(ColorChart_Wid->width, 400);
  EXPECT_NE(XwGetToolbarItem(ColorChart_Wid, 665), nullptr);  // the window's own toolbar again
}

}  // namespace

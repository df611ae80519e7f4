// The chart and atlas windows on a display: F4 opens the chart window, whose
// toolbar controls show, and a click on a patch makes its colour the drawing
// colour; the editor takes a name, a value, a drag and an undo; F3 opens the
// atlas, whose strip shows the pages in their hues and where a click picks a
// patch. Checked by the windows' pixels and the records the events change.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "colorlib/colorlib.h"
#include "design/base/globals.h"
#include "design/base/prefs.h"
#include "design/base/shellinput.h"
#include "design/charts/charts.h"
#include "design/charts/charts_toolkit.h"
#include "design/drawing/drawing.h"
#include "design/imagestore/imagestore.h"
#include "design/shell/shell.h"
#include "design/shell/shellui_toolkit.h"
#include "design/shell/view.h"
#include "testsupport/store_fixture.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

namespace {

// Handles what is queued, pointer events of the display handed to their
// window as the waiting loop hands them; 1025 when a colour was picked.
int Drain() {
  int picked = 0;
  for (int i = 0; i < 30; ++i) {
    int t = XwGetEvent(nullptr, 1);
    if (t >= XE_MOTION && t <= XE_RELEASE && Inp.window && Inp.window->callback) t = Inp.window->callback(t);
    if (t == 1025) picked = 1025;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return picked;
}

// The window's pixel once it shows want (a busy X server may draw a newly
// opened window a little later), or what it shows after about three seconds.
int64_t PixelOnceDrawn(XwWindow* w, int x, int y, int64_t want) {
  for (int i = 0; i < 10 && XwReadPixel(w, x, y) != want; ++i) Drain();
  return XwReadPixel(w, x, y);
}

void Key(int key) {
  XwTestKey(Gl.main_window, key, 1);
  XwTestKey(Gl.main_window, key, 0);
  WaitEvent();
  Drain();
}

class ChartsDisplay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!std::getenv("DISPLAY")) return;
    unsetenv("XW_BACKEND");
    setenv("GDK_BACKEND", "x11", 1);
    XwSession("Main", "Velmora III 9.84", 1);
    ShellUI_UseToolkit();
    ColorChart_UseToolkit();
    PrefsDefaults();
    Cfg.main_x = Cfg.main_y = 0;
    Cfg.main_width = 1000;
    Cfg.main_height = 700;
    Cfg.win_chart = PrefsWindowRec{40, 60, 0, 0, 0, 0};
    Cfg.win_atlas = PrefsWindowRec{500, 60, 400, 300, 0, PrefsAtlasFlags(ATLAS_RGB, ATLAS_CODE_NONE)};
    storetest::NewImage(200, 100, 40);
    Image.state = IMG_STATE_SAVED;
    if (!Gl.display_profile) Gl.display_profile = CCS_Load("Generic sRGB");
    CreateMainFrame();
    for (int i = 0; i < 10; ++i) Drain();
  }
  static void TearDownTestSuite() {
    if (W_Root) XwEndSession();
  }
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    ASSERT_STREQ(XwBackendName(), "gtk");
  }
  // Each test starts with the chart and atlas windows closed and the editor
  // ended, whatever ran before it in this process.
  void TearDown() override {
    if (!W_Root) return;
    if (C_EditMode) ColorChart_EditEnd();
    ColorChart(4);
    ColorAtlas(4);
    Drain();
  }
  static void Click(XwWindow* w, int x, int y) {
    XwTestPointer(w, x, y, 1);
    XwTestPointer(w, x, y, -1);
  }
};

TEST_F(ChartsDisplay, F4OpensTheChartAndAClickSetsTheDrawingColour) {
  ASSERT_EQ(ColorChart_RGBPalette(), 1);
  Key(XK_F1 + 3);
  XwWindow* w = ColorChart_Wid;
  ASSERT_NE(w, nullptr);
  for (int id : {584, 274, 275, 515, 665}) {
    XwWindow* c = XwGetToolbarItem(w, id);
    ASSERT_NE(c, nullptr) << id;
    EXPECT_TRUE(XwControlInfo(c).active) << id;
  }
  EXPECT_FALSE(XwControlInfo(XwGetToolbarItem(w, 585)).active);  // no search yet

  const ChartViewGeometry g = ChartView_Geometry(w->width, w->height, 0);
  int x, y;
  ChartView_Cell(g, 3, &x, &y);
  const ChartEntry& e = ChartEntries(Chart)[C_PageStart + 3];
  EXPECT_EQ(PixelOnceDrawn(w, x + 3, y + 3, e.red | e.green << 8 | e.blue << 16), e.red | e.green << 8 | e.blue << 16);
  Click(w, x + 5, y + 5);
  EXPECT_EQ(Drain(), 1025);
  EXPECT_EQ(C_CurSel, C_PageStart + 3);
  EXPECT_EQ(Dw.color, Image.ncolors);  // the pending colour after the palette
  EXPECT_EQ(Image.colors[Image.ncolors].r, e.red);
  EXPECT_EQ(Image.colors[Image.ncolors].g, e.green);
  EXPECT_EQ(Image.colors[Image.ncolors].b, e.blue);
}

TEST_F(ChartsDisplay, TheEditorTakesNamesValuesADragAndUndo) {
  if (!Chart) {
    ASSERT_EQ(ColorChart_RGBPalette(), 1);
  }
  if (!ColorChart_Wid) ColorChart(3);
  ASSERT_NE(ColorChart_Wid, nullptr);
  ASSERT_EQ(ColorChart_EditStart(), 1);
  Drain();
  XwWindow* w = ColorChart_Wid;
  for (int id : {137, 314, 315, 270, 311, 531, 506, 515}) {
    XwWindow* c = XwGetToolbarItem(w, id);
    ASSERT_NE(c, nullptr) << id;
    EXPECT_TRUE(XwControlInfo(c).active) << id;
  }
  auto type = [&](int box, const char* text) {
    XwSetText(XwGetToolbarItem(w, box), text);
    Inp.item = box;
    ColorChart(XE_TOOLBAR);
  };
  C_CurSel = 0;
  ColorChart_Edit(2);
  type(311, "Blue 1");
  type(531, "10 20 230");
  EXPECT_STREQ(ChartEntries(Chart)[0].name, "Blue 1");
  EXPECT_EQ(ChartEntries(Chart)[0].blue, 230);
  type(531, "30 20 200");
  EXPECT_STREQ(ChartEntries(Chart)[1].name, "Blue 2");
  Drain();
  const ChartViewGeometry g = ChartView_Geometry(w->width, w->height, 0);
  int x0, y0, x1, y1;
  ChartView_Cell(g, 0, &x0, &y0);
  ChartView_Cell(g, 1, &x1, &y1);
  EXPECT_EQ(XwReadPixel(w, x0 + 5, y0 + 30), 10 | 20 << 8 | 230 << 16);
  XwTestPointer(w, x0 + 10, y0 + 10, 1);
  XwTestPointer(w, x1 + 10, y1 + 10, 0);
  XwTestPointer(w, x1 + 10, y1 + 10, -1);
  Drain();
  EXPECT_STREQ(ChartEntries(Chart)[0].name, "Blue 2");
  EXPECT_EQ(XwReadPixel(w, x0 + 5, y0 + 30), 30 | 20 << 8 | 200 << 16);
  Inp.item = 137;
  ColorChart(XE_TOOLBAR);
  Drain();
  EXPECT_STREQ(ChartEntries(Chart)[0].name, "Blue 1");
  EXPECT_EQ(XwReadPixel(w, x0 + 5, y0 + 30), 10 | 20 << 8 | 230 << 16);
  ColorChart_EditEnd();
  EXPECT_EQ(C_EditMode, 0);
}

TEST_F(ChartsDisplay, F3OpensTheAtlasWithItsStripAndAClickPicks) {
  Key(XK_F1 + 2);
  XwWindow* w = ColorAtlas_Wid();
  ASSERT_NE(w, nullptr);
  for (int id : {584, 274, 275, 488, 515}) EXPECT_NE(XwGetToolbarItem(w, id), nullptr) << id;
  A_Page = 0;
  ColorAtlas(5);
  Drain();
  const double cw = (w->width - 11) / 73.0;
  for (int k = 1; k <= 72; k += 5) {
    float r, g, b;
    hsv_to_rgb((k - 1) / 72.0f, 1, 1, &r, &g, &b);
    const int64_t want = static_cast<int>(r * 255) | static_cast<int>(g * 255) << 8 | static_cast<int>(b * 255) << 16;
    EXPECT_EQ(XwReadPixel(w, 1 + static_cast<int>(k * cw) + 8 + 1, 55), want) << "page " << k;
  }
  // Page 10 of the RGB atlas: 11 x 20 patches.
  A_Page = 10;
  ColorAtlas(5);
  Drain();
  const int x = static_cast<int>(w->width / 11.0 * 3) + 4, y = 72 + static_cast<int>((w->height - 72) / 20.0 * 5) + 3;
  const int64_t drawn = XwReadPixel(w, x, y);
  Click(w, x, y);
  EXPECT_EQ(Drain(), 1025);
  EXPECT_EQ(A_CurSel, 5 * 11 + 3);
  EXPECT_EQ(C_Selected.red | C_Selected.green << 8 | C_Selected.blue << 16, drawn);
  Key(XK_F1 + 2);
  EXPECT_EQ(ColorAtlas_Wid(), nullptr);
}

}  // namespace

// The colour panels on a display: the docked colour table panel lists the
// palette (and the layers of a layered image), a click changes the current
// colour, clicks in the protection column toggle the crosses, and the docked
// current-colour panel shows the current colour and the colour under the
// pointer. Checked by the pixels of the windows (and of the X screen for the
// swatches) and by the records the clicks change.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "design/charts/charts.h"
#include "design/colors/colors.h"
#include "design/colors/colors_internal.h"
#include "design/colors/colors_toolkit.h"
#include "design/colors/colortable_internal.h"
#include "design/drawing/drawing.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "testsupport/store_fixture.h"
#include "design/shell/shell.h"
#include "design/shell/shellui_toolkit.h"
#include "design/shell/view.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

// Xlib last: its macros would rename names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

uint32_t ColourOf(uint32_t i) { return ((i * 2654435761u) >> 4) & 0xFFFFFFu; }

void Settle() {
  for (int i = 0; i < 20; ++i) {
    XwGetEvent(nullptr, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Swatch of row r: inside the frame of the box at (28, 17 + 24 r + 3).
int64_t Swatch(int r) { return XwReadPixel(Gl.color_table_window, 40, 17 + 24 * r + 12); }

class PanelsDisplay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!std::getenv("DISPLAY")) return;
    unsetenv("XW_BACKEND");
    setenv("GDK_BACKEND", "x11", 1);
    XwSession("Main", "Velmora III 9.84", 1);
    ShellUI_UseToolkit();  // installs the colour panels too
    PrefsDefaults();
    Cfg.main_x = Cfg.main_y = 0;
    Cfg.main_width = 1000;
    Cfg.main_height = 700;
    Cfg.win_color_table.flags |= PREFS_WIN_CT_DOCKED;
    Cfg.win_current_color.flags |= PREFS_WIN_DOCKED;
    Indexed();
    CreateMainFrame();
    for (int i = 0; i < 30; ++i) Settle();
  }
  static void TearDownTestSuite() {
    if (W_Root) XwEndSession();
  }
  static void Indexed() {
    storetest::NewImage(200, 100, 40);
    for (uint32_t i = 0; i < 40; ++i) {
      const uint32_t c = ColourOf(i);
      Image.colors[i] = {0, uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)};
    }
    std::vector<uint32_t> row(200);
    for (int y = 0; y < 100; ++y) {
      for (int x = 0; x < 200; ++x) row[x] = (x / 10 + y / 10) % 40;
      ISL_store(y, -1, row.data());
    }
    SetColormap(0x30);
    Image.state = IMG_STATE_SAVED;
    Dw.color = 0;
  }
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    ASSERT_STREQ(XwBackendName(), "gtk");
    ASSERT_NE(Gl.main_window, nullptr);
  }
  // A primary press delivered to the panel's callback as the toolkit
  // delivers it (the event record), a second apart from the last one.
  static void Click(XwWindow* w, int x, int y) {
    static int32_t time = 100000;
    time += 1000;
    Inp = XwEvent{};
    Inp.window = w;
    Inp.type = XE_PRESS1;
    Inp.x = x;
    Inp.y = y;
    Inp.time = time;
    w->callback(XE_PRESS1);
    Settle();
  }
};

TEST_F(PanelsDisplay, ColourTableListsThePaletteAndClicksChangeTheColour) {
  Indexed();
  ZK_ColorTable(3);
  Settle();
  XwWindow* w = Gl.color_table_window;
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->width, 104);
  EXPECT_EQ(ColorTable_GetWidth(), 104);
  ZK_ColorTable(5);
  Settle();
  const int rows = CT_RowsFor(w->height);
  ASSERT_GT(rows, 5);
  for (int r = 0; r < std::min(rows, 40); ++r) EXPECT_EQ(Swatch(r), int64_t(ColourOf(r))) << "row " << r;

  // The swatches are on the screen too.
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  XImage* img = XGetImage(d, DefaultRootWindow(d), 0, 0, DisplayWidth(d, 0), DisplayHeight(d, 0), AllPlanes, ZPixmap);
  ASSERT_NE(img, nullptr);
  const uint32_t c3 = ColourOf(3), want = ((c3 & 0xFF) << 16) | (c3 & 0xFF00) | ((c3 >> 16) & 0xFF);
  int found = 0;
  for (int y = 0; y < img->height && !found; ++y)
    for (int x = 0; x + 20 < img->width && !found; ++x) {
      bool run = true;
      for (int k = 0; k < 20 && run; ++k) run = (XGetPixel(img, x + k, y) & 0xFFFFFF) == want;
      found = run;
    }
  XDestroyImage(img);
  XCloseDisplay(d);
  EXPECT_TRUE(found) << "the swatch of colour 4 is not on the screen";

  // A click on row 3 makes colour 3 current; its number box is highlighted.
  Click(w, 10, 17 + 24 * 3 + 10);
  EXPECT_EQ(Dw.color, 3u);
  EXPECT_EQ(C_Selected.red, Image.colors[3].r);
  EXPECT_EQ(XwReadPixel(w, 3, 17 + 24 * 3 + 5), int64_t(CL_HILIGHT & 0xFFFFFF));

  // Clicks in the protection column toggle the cross of row 5.
  const auto cross_dark = [&] {
    int dark = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) dark += XwReadPixel(w, 71 + x, 17 + 24 * 5 + 4 + y) == 0;
    return dark;
  };
  EXPECT_EQ(cross_dark(), 0);
  Click(w, 78, 17 + 24 * 5 + 10);
  EXPECT_EQ(Image.extra->protection[5], 1);
  EXPECT_GT(cross_dark(), 10);
  Click(w, 78, 17 + 24 * 5 + 10);
  EXPECT_EQ(Image.extra->protection[5], 0);
  EXPECT_EQ(cross_dark(), 0);
  // Opened twice and closed once: still open.
  ZK_ColorTable(3);
  ZK_ColorTable(4);
  EXPECT_NE(Gl.color_table_window, nullptr);
  // A grey image shows no panel but keeps the wish; an indexed one brings it back.
  Image.image_type = IMG_TYPE_GREYS;
  ZK_ColorTable(5);
  Settle();
  EXPECT_EQ(Gl.color_table_window, nullptr);
  EXPECT_EQ(ColorTable_GetWidth(), 0);
  EXPECT_EQ(Cfg.win_color_table.open, 1);
  Image.image_type = IMG_TYPE_INDEXED;
  ZK_ColorTable(5);
  Settle();
  ASSERT_NE(Gl.color_table_window, nullptr);
  EXPECT_EQ(Swatch(0), int64_t(ColourOf(0)));
  ZK_ColorTable(4);
  Settle();
  EXPECT_EQ(Gl.color_table_window, nullptr);
}

TEST_F(PanelsDisplay, LayeredImageListsItsLayers) {
  storetest::NewImage(50, 20, 4);
  Q_Alloc(4);
  Q_SetColor(1, 0, 255, 255);
  Q_SetColor(2, 255, 0, 255);
  Q_SetColor(3, 255, 255, 0);
  for (int L = 1; L < 4; ++L) Q_SetLevels(L, 256);
  Image.combinations = static_cast<uint8_t*>(calloc_m(4, 4));
  Image.image_type = IMG_TYPE_LAYERED;
  Image.state = IMG_STATE_SAVED;
  ZK_ColorTable(3);
  Settle();
  XwWindow* w = Gl.color_table_window;
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->width, 165);
  EXPECT_EQ(Swatch(1), int64_t(0xFFFF00));  // cyan ink as 0x00BBGGRR
  EXPECT_EQ(Swatch(2), int64_t(0xFF00FF));
  EXPECT_EQ(Swatch(3), int64_t(0x00FFFF));
  Click(w, 10, 17 + 24 * 2 + 10);
  EXPECT_EQ(Q_Sel.current, 2);
  EXPECT_EQ(Q_Sel.selected[2], 1);
  ZK_ColorTable(4);
  Settle();
  Q_Free();
}

TEST_F(PanelsDisplay, CurrentColourPanelShowsBothColours) {
  Indexed();
  Dw.color = 7;
  CurrentColor(3, 0);
  for (int i = 0; i < 5; ++i) Settle();  // the main window laid out anew around the panel
  XwWindow* w = Gl.current_color_window;
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->width, 180);
  Mouse.color = 9;
  CurrentColor(5, 0);
  Settle();
  EXPECT_EQ(XwReadPixel(w, 30, 100), int64_t(ColourOf(7)));
  EXPECT_EQ(XwReadPixel(w, 120, 100), int64_t(ColourOf(9)));
  // Over no pixel the right box is cleared, the left box stays.
  Mouse.color = -1;
  CurrentColor(6, 0);
  Settle();
  EXPECT_EQ(XwReadPixel(w, 30, 100), int64_t(ColourOf(7)));
  EXPECT_NE(XwReadPixel(w, 120, 100), int64_t(ColourOf(9)));

  // A bilevel image shows the densitometer.
  storetest::NewImage(60, 30, 2);
  Image.colors[0] = {0, 255, 255, 255};
  Image.colors[1] = {0, 0, 0, 0};
  Image.image_type = IMG_TYPE_BILEVEL;
  Image.state = IMG_STATE_SAVED;
  std::vector<uint32_t> row(60, 1);
  for (int y = 0; y < 30; ++y) ISL_store(y, -1, row.data());
  Dw.color = 0;
  Dw.settings.size = 1;
  Mouse.color = 1;
  Mouse.image_x = 30;
  Mouse.image_y = 15;
  CurrentColor(5, 0);
  Settle();
  EXPECT_EQ(XwReadPixel(w, 30, 100), int64_t(0xFFFFFF));
  EXPECT_EQ(XwReadPixel(w, 120, 100), int64_t(0x010101));
  CurrentColor(4, 0);
  Settle();
  EXPECT_EQ(Gl.current_color_window, nullptr);
}

TEST_F(PanelsDisplay, PickingStripShowsThePicks) {
  Indexed();
  SelectColor(3, "Pick", 1);
  Settle();
  EXPECT_EQ(GetColorTableMode(), 4);
  XwWindow* strip = nullptr;
  for (int i = 0; i < Gl.main_window->nchild && !strip; ++i) {
    XwWindow* c = Gl.main_window->children[i];
    if (c && c->callback && c->height == 39) strip = c;
  }
  ASSERT_NE(strip, nullptr);
  EXPECT_NE(XwFind(strip, 185), nullptr);  // the finish button with flag 1
  std::vector<uint16_t> list(50);
  COL_PickBegin(list.data(), 0, 0);
  SelectIndex(3);
  SelectIndex(5);
  SelectColor(6, nullptr, 0);
  Settle();
  // The swatches follow the prompt: find them along the strip's middle row.
  int found3 = 0, found5 = 0;
  for (int x = 0; x < strip->width; ++x) {
    const int64_t p = XwReadPixel(strip, x, 19);
    found3 += p == int64_t(ColourOf(3));
    found5 += p == int64_t(ColourOf(5));
  }
  EXPECT_GE(found3, 10);
  EXPECT_GE(found5, 10);
  COL_PickEnd();
  SelectColor(4, nullptr, 0);
  Settle();
  EXPECT_EQ(GetColorTableMode(), 0);
}

TEST_F(PanelsDisplay, BilevelToolbarConvertsOnOk) {
  Indexed();
  COL_ShowToolbar(1, 0);
  Settle();
  XwWindow* slider = XwGetToolbarItem(Gl.main_window, 190);
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(XwGetValue(slider), 128);
  COL_SetToolbarValue(183, 77);
  EXPECT_EQ(COL_ToolbarValue(183, 0), 77);
  COL_ShowToolbar(0, 0);
  Settle();
  // The conversion's own loop: OK pressed in its toolbar.
  XwSendEvent(Gl.main_window, EVENT_COLOR_TOOLBAR, 185, 0, 0);
  Convto_bilevel();
  EXPECT_EQ(Image.image_type, IMG_TYPE_BILEVEL);
  EXPECT_EQ(Image.ncolors, 2u);
  EXPECT_EQ(XwGetToolbarItem(Gl.main_window, 190), nullptr);  // the main toolbar is back
}

}  // namespace

// The colour atlas window on the headless backend: its size at opening, page
// keys at both ends, the page strip (pages under the pointer and colours
// against the hue formula), the page field, a click that picks a patch whose
// colour is drawn where the grid puts it, short and long drags at zoom 2, a
// failed find, and the nearest patch of a colour.
#include <gtest/gtest.h>

#include <cmath>

#include "colorlib/colorlib.h"
#include "design/base/globals.h"
#include "design/base/prefs.h"
#include "design/charts/charts.h"
#include "design/charts/charts_toolkit.h"
#include "design/imagestore/imagestore.h"
#include "testsupport/store_fixture.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

namespace {

int Pass(int type) { return type; }

class AtlasWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    XwSession("Main", "Velmora III 9.84", 1, 0, nullptr);
    Gl.main_window = XwCreate(0, 0, 0, 1000, 700, Pass);
    storetest::NewImage(8, 2, 4);
    ColorAtlas_UseWindow();
    Cfg.win_atlas = PrefsWindowRec{10, 10, 300, 400, 0, PrefsAtlasFlags(ATLAS_RGB, ATLAS_CODE_NONE)};
    A_Page = 1, A_SubPage = 0, A_Gamma = 1.0, A_Zoom = 1, A_CurSel = -1, A_ox = A_oy = 0, A_Blink = 0;
    ColorAtlas(3);
  }
  void TearDown() override {
    ColorAtlas(4);
    ColorAtlas_Window = nullptr;
    IMG_Reset();
    XwDestroy(Gl.main_window);
    Gl.main_window = nullptr;
    XwEndSession();
  }
  static int Pump() {
    int last = 0;
    for (int r; (r = XwWaitEvent(0)) != 0;) last = r;
    return last;
  }
  static XwWindow* W() { return ColorAtlas_Wid(); }
};

TEST_F(AtlasWindow, SizeKeysStripAndField) {
  ASSERT_NE(W(), nullptr);
  EXPECT_EQ(W()->width, 350);
  EXPECT_EQ(W()->height, 250);
  EXPECT_EQ(A_AtlasType, ATLAS_RGB);

  struct {
    int page, key, want;
  } keys[] = {{0, XK_PAGEUP, 0}, {72, XK_PAGEDOWN, 72}, {5, XK_UP, 4}, {5, XK_RIGHT, 6}, {5, XK_PAGEDOWN, 6}};
  for (const auto& k : keys) {
    A_Page = k.page;
    ColorAtlas(k.key);
    EXPECT_EQ(A_Page, k.want) << k.key << " on " << k.page;
  }

  // The strip: the pointer's page, and each cell in its hue.
  for (const auto& [x, want] : {std::pair{349, 72}, std::pair{0, 0}, std::pair{175, 175 * 73 / 350}}) {
    XwTestPointer(W(), x, 55, 1);
    XwTestPointer(W(), x, 55, -1);
    Pump();
    EXPECT_EQ(A_Page, want) << x;
  }
  A_Page = 0;
  ColorAtlas(5);
  const double cw = (350 - 11) / 73.0;
  for (int k = 1; k <= 72; k += 7) {
    float r, g, b;
    hsv_to_rgb((k - 1) / 72.0f, 1, 1, &r, &g, &b);
    const int64_t want = static_cast<int>(r * 255) | static_cast<int>(g * 255) << 8 | static_cast<int>(b * 255) << 16;
    const int x = 1 + static_cast<int>(k * cw) + 8;  // after the raised page 0
    EXPECT_EQ(XwReadPixel(W(), x + 1, 55), want) << "page " << k;
  }

  // The page field.
  A_AtlasType = ATLAS_HLS;
  struct {
    const char* text;
    int page, sub;
    double gamma;
  } fields[] = {{"5.3/123", 5, 3, 1.2}, {"/10", 5, 3, 1.2}, {"80", 5, 3, 1.2}, {"7.0/100", 7, 0, 1.0},
                {"12345678901234567890123456789", 7, 0, 1.0}};
  for (const auto& f : fields) {
    XwSetText(XwGetToolbarItem(W(), 488), f.text);
    Inp.item = 488;
    ColorAtlas(XE_TOOLBAR);
    EXPECT_EQ(A_Page, f.page) << f.text;
    EXPECT_EQ(A_SubPage, f.sub) << f.text;
    EXPECT_DOUBLE_EQ(A_Gamma, f.gamma) << f.text;
  }
  char text[32];
  AtlasView_FieldText(text, sizeof text);
  EXPECT_STREQ(text, "7.0/100");

  // A find that fails leaves everything as it was.
  XwSetText(XwGetToolbarItem(W(), 515), "no such code");
  Inp.item = 515;
  ColorAtlas(XE_TOOLBAR);
  EXPECT_EQ(A_Page, 7);
  EXPECT_EQ(A_CurSel, -1);
}

TEST_F(AtlasWindow, ClicksPickAndDragsPan) {
  A_Page = 3;
  ColorAtlas(5);
  // RGB pages: 11 x 20 patches.
  const int w = 350, h = 250;
  const double cw = w / 11.0, ch = (h - 72) / 20.0;
  const int i = 2 * 11 + 4;
  const int x = static_cast<int>(cw * 4) + 3, y = 72 + static_cast<int>(ch * 2) + 3;
  const int64_t drawn = XwReadPixel(W(), x, y);
  XwTestPointer(W(), x, y, 1);
  XwTestPointer(W(), x, y, -1);
  EXPECT_EQ(Pump(), 1025);
  EXPECT_EQ(A_CurSel, i);
  EXPECT_EQ(C_Selected.red | C_Selected.green << 8 | C_Selected.blue << 16, drawn);

  // Zoom 2: 9 pixels still pick, 10 pan.
  Inp.item = 275;
  ColorAtlas(XE_TOOLBAR);
  ASSERT_EQ(A_Zoom, 2);
  A_CurSel = -1;
  const int ox = A_ox, oy = A_oy;
  XwTestPointer(W(), 100, 150, 1);
  XwTestPointer(W(), 109, 150, 0);
  XwTestPointer(W(), 109, 150, -1);
  EXPECT_EQ(Pump(), 1025);
  EXPECT_GE(A_CurSel, 0);
  EXPECT_EQ(A_ox, ox);
  XwTestPointer(W(), 100, 150, 1);
  XwTestPointer(W(), 110, 150, 0);
  XwTestPointer(W(), 110, 150, -1);
  Pump();
  EXPECT_EQ(A_ox, std::clamp(ox + 10, w - 2 * w, 0));
  EXPECT_EQ(A_oy, oy);
}

TEST_F(AtlasWindow, NearestColourAndSubPages) {
  ChartEntry grey{};
  grey.red = grey.green = grey.blue = 100;
  ColorAtlas_FindNearestColor(&grey);
  EXPECT_EQ(A_AtlasType, ATLAS_HLS);
  EXPECT_EQ(A_Page, 0);
  EXPECT_EQ(A_CurSel, 155);
  // A control-click on an HLS patch opens its sub-page; on the sub-page only
  // the base colour of the main page goes back.
  A_Page = 4;
  EXPECT_EQ(AtlasView_SubPage(10), 1);
  EXPECT_EQ(A_SubPage, 10);
  EXPECT_EQ(AtlasView_SubPage(3), -1);
  EXPECT_EQ(AtlasView_SubPage(137), 1);
  EXPECT_EQ(A_SubPage, 0);
  EXPECT_EQ(AtlasView_Patches(), 137);
}

}  // namespace

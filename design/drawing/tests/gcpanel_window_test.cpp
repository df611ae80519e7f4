// The graphic-context panel's window through the toolkit (headless backend):
// its controls are used as the user would, the events reach the rules, and
// the backing surface shows the pen.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "design/drawing/drawing_internal.h"
#include "design/drawing/drawing_toolkit.h"
#include "design/drawing/gcpanel_internal.h"
#include "design/imagestore/imagestore.h"
#include "testsupport/store_fixture.h"
#include "design/shell/prefs.h"
#include "design/shell/shell.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

namespace {

class PanelWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The menus' entries need their texts: an empty one is a separator.
    ASSERT_EQ(MSG_LoadFile(CATALOGUE_DIR "/zk-msgs.eng"), MSG_OK);
    XwSession("Main", "Velmora III 9.84", 1, 0, nullptr);
    ZK_InstallDrawingDialogs();
    DW_Reset();
    GC_Reset();
    ShellUI_Reset();
    storetest::NewImage(32, 32, 256);
    Image.image_type = IMG_TYPE_GREYS;
    Image.state = IMG_STATE_SAVED;
    Cfg.win_graphic_context.flags = 0;  // floating
    Cfg.win_graphic_context.x = 40;
    Cfg.win_graphic_context.y = 60;
    GraphicContext(3);
    w_ = Gl.graphic_context_window;
  }
  void TearDown() override {
    GraphicContext(4);
    DW_Reset();
    XwEndSession();
  }
  // Hands every queued event to its window.
  void Pump() {
    while (XwWaitEvent(0) != 0) {
    }
  }
  XwWindow* C(int id) { return XwFind(w_, id); }
  bool Shown(int id) { return C(id) && (C(id)->state & XW_STATE_SHOWN); }
  uint32_t Pixel(int x, int y) { return static_cast<uint32_t>(XwReadPixel(w_, x, y)); }

  XwWindow* w_ = nullptr;
};

TEST_F(PanelWindow, OpensWithItsControlsAndClosesWithThePreferences) {
  ASSERT_NE(w_, nullptr);
  EXPECT_EQ(w_->width, 515);
  EXPECT_EQ(w_->height, 140);
  EXPECT_EQ(Cfg.win_graphic_context.open, 1);
  EXPECT_EQ(XwControlInfo(C(GC_FUNCS)).items, GC_Count);
  EXPECT_TRUE(Shown(GC_DENSITY));  // greys: the density ramp
  EXPECT_FALSE(Shown(GC_COLOR));
  EXPECT_FALSE(Shown(GC_RADIUS));
  // The panel's ground everywhere, also where hidden controls lie.
  EXPECT_NE(Pixel(402, 136), 0xFFFFFFu);
  EXPECT_EQ(Pixel(385, 115), Pixel(402, 136));
  EXPECT_EQ(Pixel(250, 139), Pixel(402, 136));
  XwSendEvent(w_, XE_CLOSE, 0, 0, 0);
  Pump();
  EXPECT_EQ(Gl.graphic_context_window, nullptr);
  EXPECT_EQ(Cfg.win_graphic_context.open, 0);
  GraphicContext(7);
  EXPECT_NE(Gl.graphic_context_window, nullptr);
  w_ = Gl.graphic_context_window;
}

TEST_F(PanelWindow, ListAndSlidersChangeTheSettings) {
  int clean = -1;
  for (int i = 0; i < GC_Count; ++i)
    if (F_ids[i] == DW_MODE_CLEAN) clean = i;
  ASSERT_GE(clean, 0);
  XwCtlChoose(C(GC_FUNCS), clean);
  Pump();
  EXPECT_EQ(Dw.settings.func, DW_MODE_CLEAN);
  EXPECT_TRUE(Shown(GC_CLEAN));
  EXPECT_TRUE(Shown(GC_RADIUS));
  EXPECT_FALSE(Shown(GC_DENSITY));
  XwCtlChoose(C(GC_RADIUS), 4);
  Pump();
  EXPECT_EQ(Dw.settings.radius, 5);

  XwCtlTrack(C(GC_OPACITY), XP_THUMB, 128);
  XwCtlTrackEnd(C(GC_OPACITY), XP_THUMB);
  Pump();
  EXPECT_EQ(Dw.settings.opacity, 128);
  char text[16];
  EXPECT_STREQ(XwGetText(C(GC_OPACITY + GC_EDIT), text), "50");

  XwWindow* edit = C(GC_SPRAY + GC_EDIT);
  XwCtlFocus(edit);
  XwCtlTyped(edit, "20");
  XwCtlKey(edit, XK_RETURN);
  Pump();
  EXPECT_EQ(Dw.settings.spray, 51);
  EXPECT_EQ(XwGetValue(C(GC_SPRAY)), 51);
}

TEST_F(PanelWindow, PressureMenuTakesTheSizeAndEmptiesThePreview) {
  const int size[] = {3};  // None, separator, Size
  XwHeadlessPopupChoice(size, 1);
  XwCtlClick(C(GC_PRESSURE));
  Pump();
  EXPECT_EQ(Dw.settings.pressure_target, DW_PRESSURE_SIZE);
  EXPECT_FALSE(Shown(GC_SIZE));
  EXPECT_TRUE(Shown(GC_P_MIN));
  EXPECT_EQ(C(GC_P_MIN)->x, 52);
  EXPECT_EQ(C(GC_P_MAX)->y, 75);
  GraphicContext(5);
  EXPECT_EQ(Pixel(5, 5), 0u);                // black frame
  // Nothing inside: the panel's ground, where the pen preview was white.
  EXPECT_EQ(Pixel(63, 47), Pixel(100, 100));
  EXPECT_NE(Pixel(63, 47), 0xFFFFFFu);
}

// The size bar builds the pen and the preview shows it at (23, 7).
TEST_F(PanelWindow, PreviewShowsThePenOnThePanel) {
  Dw.settings.shape = DW_PEN_RECTANGLE;
  XwCtlTrack(C(GC_SIZE), XP_THUMB, 30);
  XwCtlTrackEnd(C(GC_SIZE), XP_THUMB);
  Pump();
  EXPECT_EQ(Dw.settings.size, 30);
  GraphicContext(5);
  for (int y = 0; y < GC_PREVIEW; y += 3)
    for (int x = 0; x < GC_PREVIEW; x += 3) {
      const bool in = x >= 25 && x <= 54 && y >= 25 && y <= 54;
      // The size text is drawn over the preview's top left corner.
      if (y < 14 && x < 40) continue;
      EXPECT_EQ(Pixel(GC_PREVIEW_X + x, GC_PREVIEW_Y + y), in ? 0u : 0xFFFFFFu) << x << "," << y;
    }
}

TEST_F(PanelWindow, RotationFollowsThePanelsPointerUntilRelease) {
  Dw.settings.shape = DW_PEN_RECTANGLE;
  Dw.settings.size = 20;
  Dw.settings.angle = 0.0;
  Inp.x = 73;
  Inp.y = 47;  // the press: the pointer right of the centre
  XwTestPointer(w_, 63, 57, 0);
  XwTestPointer(w_, 63, 37, 0);
  XwTestPointer(w_, 63, 37, -1);
  XwTestPointer(w_, 73, 47, 0);  // after the release: not rotating any more
  PenRotate();
  EXPECT_DOUBLE_EQ(Dw.settings.angle, M_PI / 2);
  Pump();
  EXPECT_DOUBLE_EQ(Dw.settings.angle, M_PI / 2);
  // A click on the reset icon straightens the pen.
  XwTestPointer(w_, 10, 90, 1);
  XwTestPointer(w_, 10, 90, -1);
  Pump();
  EXPECT_EQ(Dw.settings.angle, 0.0);
}

}  // namespace

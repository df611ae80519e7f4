// The screen editor, the separation output dialog and the output request
// window on a display: each opens with the controls its table names, visible
// and enabled as its rules say; a typed ruling regenerates the current
// screen; the dialog sends a request for the saved design; the request
// window lists the requests and deletes the selected one.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "design/base/folders.h"
#include "design/base/globals.h"
#include "design/base/prefs.h"
#include "design/drawing/tests/queued_steps.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/separations/mf_internal.h"
#include "design/separations/separations.h"
#include "design/separations/separations_toolkit.h"
#include "design/separations/sp_internal.h"
#include "platform/platform.h"
#include "testsupport/store_fixture.h"
#include "testsupport/testsupport.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

// Xlib last: its macros would rename names in the headers above.
#include "testsupport/mainframe_fixture.h"

namespace {

using queued::Step;

std::vector<LayerRec> layers;

void MakeDesign() {
  storetest::NewImage(60, 40, 4);
  Image.resolution = 10;
  layers.assign(4, LayerRec{});
  const uint8_t inks[4][3] = {{255, 255, 255}, {200, 30, 30}, {30, 160, 40}, {20, 20, 120}};
  for (int i = 0; i < 4; ++i) {
    layers[i].r = inks[i][0];
    layers[i].g = inks[i][1];
    layers[i].b = inks[i][2];
    layers[i].levels = 256;
  }
}

bool Shown(XwWindow* w, int id) {
  XwWindow* c = XwFind(w, id);
  return c && XwControlInfo(c).active >= 0 && (c->state & XW_STATE_SHOWN);
}

class ScreensDisplay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    mainframe::Options o;
    o.make_design = MakeDesign;
    mainframe::Open(o);
    SP_InstallToolkit();
  }
  static void TearDownTestSuite() { mainframe::Close(); }
  void SetUp() override {
    if (!mainframe::XDisplay()) GTEST_SKIP() << "no display";
    queued::Open();
  }
  void TearDown() override { queued::Close(); }
};

TEST_F(ScreensDisplay, ScreenEditorOpensAndRegeneratesOnATypedRuling) {
  SP_SetScreen(EFX_Create(nullptr, nullptr));
  RasterPanel(3);
  XwWindow* w = Gl.screen_panel_window;
  ASSERT_NE(w, nullptr);
  for (int id : {SP_ID_FILE, SP_ID_TYPE, SP_ID_NOISE, SP_ID_ANGLE, SP_ID_RULING, SP_ID_RESOLUTION, SP_ID_ASPECT,
                 SP_ID_ENGRAVING, SP_ID_SPACING, SP_ID_UNIT_LABEL})
    EXPECT_TRUE(Shown(w, id)) << id;
  EXPECT_EQ(Cfg.win_screen_panel.open, 1);
  XwWindow* ruling = XwFind(w, SP_ID_RULING);
  ASSERT_NE(ruling, nullptr);
  XwSetText(ruling, "24");
  const EfxScreen* before = ScreenData;
  Inp.window = ruling;
  Inp.item = SP_ID_RULING;
  Inp.type = XE_EDIT_RETURN;
  RasterPanel(XE_EDIT_RETURN);
  ASSERT_NE(ScreenData, nullptr);
  EXPECT_NE(ScreenData, before);
  EXPECT_NEAR(ScreenData->ruling, 24, 1e-9);
  EXPECT_EQ(Gl.screener->screen, ScreenData);
  char text[32];
  XwGetText(ruling, text);
  EXPECT_STREQ(text, "24.000");
  // The cell preview is drawn from the screen's thresholds.
  RasterPanel(5);
  const int64_t px = XwReadPixel(w, 217 + 45, 102 + 50);
  EXPECT_GE(px, 0);
  EXPECT_EQ(px & 0xFF, (px >> 8) & 0xFF);  // grey
  RasterPanel(7);
  EXPECT_EQ(Gl.screen_panel_window, nullptr);
  EXPECT_EQ(Cfg.win_screen_panel.open, 0);
}

TEST_F(ScreensDisplay, OutputDialogSendsARequestAndTheWindowListsAndDeletesIt) {
  const std::string folder = testsupport::NewFolder("designs");
  ASSERT_TRUE(testsupport::WriteFile(folder + "/flower.xpf", "x"));
  std::snprintf(Image.path, sizeof Image.path, "%s/flower.xpf", folder.c_str());
  Image.state = IMG_STATE_SAVED;
  Image.layers = layers.data();
  Image.n_layers = 4;
  ASSERT_EQ(OS_MakeSharedFolders(), 1);
  char spool[600];
  ASSERT_EQ(MF_SpoolFolder(spool, sizeof spool), 0);
  for (const auto& e : std::filesystem::directory_iterator(spool)) std::filesystem::remove(e.path());

  bool controls = false, send_enabled = false, repeat_disabled = false, still_open = false;
  Step([&] {
    XwWindow* d = nullptr;
    for (XwWindow* w = W_Start; w; w = w->next)
      if (w->kind == XW_KIND_WINDOW && !w->id && XwFind(w, MF_ID_SEND)) d = w;
    if (!d) return;
    controls = true;
    for (int id : {MF_ID_COMMON, MF_ID_UNIT, MF_ID_SHAPE, MF_ID_FADE, MF_ID_FOLDER, MF_ID_FORMAT, MF_ID_TYPE,
                   MF_ID_COMPRESSION, MF_ID_THRESHOLD, MF_ID_REPEAT, MF_ID_COVERAGE, MF_ID_SAVE_SEND, MF_ID_SEND,
                   MF_ID_CANCEL, MF_ID_ALL_SCREENS, MF_ID_SCREEN_HEADER})
      controls = controls && Shown(d, id);
    send_enabled = XwFind(d, MF_ID_SEND)->enabled != 0;
    repeat_disabled = XwFind(d, MF_ID_REPEAT)->enabled == 0;
    // Layer 2 under layer 3 at the common width, then send.
    MF_Press(2, 3 + 3);
    XwCtlHit(XwFind(d, MF_ID_SEND));
    // Should the send not close the dialog, cancel ends it (and fails below).
    Step([&] {
      for (XwWindow* w = W_Start; w; w = w->next)
        if (w->kind == XW_KIND_WINDOW && !w->id && XwFind(w, MF_ID_CANCEL) && XwFind(w, MF_ID_SEND)) {
          still_open = true;
          XwCtlHit(XwFind(w, MF_ID_CANCEL));
        }
    });
  });
  MF_output(3);
  EXPECT_FALSE(still_open);
  EXPECT_TRUE(controls);
  EXPECT_TRUE(send_enabled);
  EXPECT_TRUE(repeat_disabled);
  std::vector<MfListEntry> list(MF_MAX_REQUESTS);
  ASSERT_EQ(MF_ReadRequestList(spool, list.data(), MF_MAX_REQUESTS), 1);
  EXPECT_STREQ(list[0].request.source_name, "flower.xpf");
  EXPECT_EQ(list[0].request.layer[2].spread[3], 1);
  EXPECT_EQ(list[0].request.layer[2].trap, 1);
  // A second request, then the window: both listed, the first deleted.
  ASSERT_EQ(MF_StartIn(spool, &list[0].request, nullptr), 1);
  MF_status(3);
  XwWindow* found = nullptr;
  for (XwWindow* w = W_Start; w; w = w->next)
    if (w->kind == XW_KIND_WINDOW && !w->id && XwFind(w, 175) && XwFind(w, 126)) found = w;
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(XwFind(found, 175)->enabled, 0);
  EXPECT_EQ(Cfg.win_output_status.open, 1);
  Inp.window = found;
  Inp.x = 20;
  Inp.y = 7 + 3;
  MF_status(XE_PRESS1);
  EXPECT_EQ(XwFind(found, 175)->enabled, 1);
  Inp.window = XwFind(found, 175);
  Inp.item = 175;
  MF_status(XE_CONTROL);
  EXPECT_EQ(MF_ReadRequestList(spool, list.data(), MF_MAX_REQUESTS), 1);
  EXPECT_EQ(std::string(list[0].path), std::string(spool) + "/00000001.zko");
  // The last request gone: the window closes at its next refresh.
  std::filesystem::remove(list[0].path);
  MF_status(6);
  EXPECT_EQ(Cfg.win_output_status.open, 0);
  Image.layers = nullptr;
  Image.n_layers = 0;
}

}  // namespace

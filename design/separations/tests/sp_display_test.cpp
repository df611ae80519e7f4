// The screen editor, the separation output dialog and the output request
// window on a display: each opens with the controls its table names, visible
// and enabled as its rules say; a typed ruling regenerates the current
// screen; the dialog sends a request for the saved design; the request
// window lists the requests and deletes the selected one. The screen chooser
// takes a listed or a typed name; the reading window takes typed values and
// marks steps out of order; the composition window adds a numbered series and
// edits its rows.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "design/base/folders.h"
#include "design/base/globals.h"
#include "design/base/prefs.h"
#include "design/base/shellui.h"
#include "design/charts/charts.h"
#include "design/drawing/tests/queued_steps.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/separations/mf_internal.h"
#include "design/separations/ml_internal.h"
#include "design/separations/separations.h"
#include "design/separations/separations_toolkit.h"
#include "design/separations/sp_internal.h"
#include "platform/platform.h"
#include "screens/efx.h"
#include "testsupport/store_fixture.h"
#include "testsupport/testsupport.h"
#include "testsupport/watchdog.h"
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

// The first top-level window holding controls of all these ids.
XwWindow* WindowWith(std::initializer_list<int> ids) {
  for (XwWindow* w = W_Start; w; w = w->next) {
    if (w->kind != XW_KIND_WINDOW || w->id) continue;
    bool all = true;
    for (int id : ids) all = all && XwFind(w, id);
    if (all) return w;
  }
  return nullptr;
}

// A pixel of a window as a colour word (0x00BBGGRR).
uint32_t Rgb(XwWindow* w, int x, int y) { return static_cast<uint32_t>(XwReadPixel(w, x, y)) & 0xFFFFFF; }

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
    ML_InstallToolkit();
  }
  static void TearDownTestSuite() { mainframe::Close(); }
  void SetUp() override {
    if (!mainframe::XDisplay()) GTEST_SKIP() << "no display";
    queued::Open();
    watchdog_ = std::make_unique<testsupport::Watchdog>(120, "a window of the screens and output tools");
  }
  void TearDown() override {
    watchdog_.reset();
    queued::Close();
  }
  std::unique_ptr<testsupport::Watchdog> watchdog_;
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

TEST_F(ScreensDisplay, ScreenChooserTakesAListedOrATypedName) {
  const std::string folder = testsupport::NewFolder("Rasters");
  char kept[sizeof RASTERS_DIRECTORY];
  std::memcpy(kept, RASTERS_DIRECTORY, sizeof kept);
  std::snprintf(RASTERS_DIRECTORY, sizeof RASTERS_DIRECTORY, "%s", folder.c_str());
  EfxScreen* screen = EFX_Create(nullptr, nullptr);
  ASSERT_EQ(EFX_Write((folder + "/a.efx").c_str(), screen), 0);
  ASSERT_EQ(EFX_Write((folder + "/b.efx").c_str(), screen), 0);
  EFX_Free(screen);

  // A row chosen twice is taken; accept is enabled only once a name is there.
  char name[SCREEN_NAME_BYTES] = "";
  int rows = 0;
  bool accept_off = false, accept_on = false;
  Step([&] {
    XwWindow* w = WindowWith({399, 310, 185, 186});
    if (!w) return;
    rows = XwControlInfo(XwFind(w, 399)).items;
    accept_off = XwFind(w, 185)->enabled == 0;
    XwCtlListClick(XwFind(w, 399), 1);
    Step([&] {
      XwWindow* v = WindowWith({399, 310, 185, 186});
      if (!v) return;
      accept_on = XwFind(v, 185)->enabled != 0;
      XwCtlListClick(XwFind(v, 399), 1);
    });
  });
  EXPECT_EQ(SelectScreen("Screens", name, 1), 1);
  EXPECT_EQ(rows, 2);
  EXPECT_TRUE(accept_off);
  EXPECT_TRUE(accept_on);
  EXPECT_STREQ(name, "b.efx");

  // A typed name ended by Return.
  Step([&] {
    XwWindow* w = WindowWith({399, 310, 185, 186});
    if (!w) return;
    XwWindow* box = XwFind(w, 310);
    XwSetText(box, "mine.efx");
    queued::Send(box, XE_EDIT_RETURN, 310);
  });
  EXPECT_EQ(SelectScreen("Screens", name, 1), 1);
  EXPECT_STREQ(name, "mine.efx");

  // Cancel gives 0.
  Step([&] {
    if (XwWindow* w = WindowWith({399, 310, 185, 186})) XwCtlHit(XwFind(w, 186));
  });
  EXPECT_EQ(SelectScreen("Screens", name, 1), 0);
  EXPECT_EQ(WindowWith({399, 310, 185, 186}), nullptr);
  std::memcpy(RASTERS_DIRECTORY, kept, sizeof kept);
}

TEST_F(ScreensDisplay, ReadingWindowTakesTypedAndMeasuredValuesAndMarksStepsOutOfOrder) {
  double values[3] = {-2, -2, -2};
  int selected_after = -1, edit_row_y = -1, pressed_selection = -1;
  uint32_t red = 0, yellow = 0, plain = 0;
  // The first value typed, the next two read by the instrument (its reading
  // in the selected colour, then the instrument's event).
  auto measured = [](double lightness) {
    XwWindow* w = WindowWith({310, 292, 383});
    if (!w) return;
    C_Selected.data.lab[0] = lightness;
    queued::Send(w, EVENT_SPECTRO_READING, 0);
  };
  Step([&] {
    XwWindow* w = WindowWith({310, 292, 383});
    if (!w) return;
    XwWindow* box = XwFind(w, 310);
    XwCtlTyped(box, "90");
    queued::Send(box, XE_EDIT_RETURN, 310);
    Step([&] {
      measured(80);
      Step([&] {
        measured(85);
        Step([&] {
          XwWindow* w = WindowWith({310, 292, 383});
          if (!w) return;
          for (int i = 0; i < 3; ++i) values[i] = SP_rd.lin_data[i];
          selected_after = SP_rd.curr_sel;
          edit_row_y = XwFind(w, 310)->y;
          // The numbers of steps 2 and 3 (rows 1 and 2): yellow and red.
          yellow = Rgb(w, 5, 1 * 24 + 23);
          red = Rgb(w, 5, 2 * 24 + 23);
          plain = Rgb(w, 5, 3 * 24 + 23);
          queued::Send(w, XE_PRESS1, 0, 60, 18 + 5 * 24 + 6);
          Step([&] {
            pressed_selection = SP_rd.curr_sel;
            if (XwWindow* v = WindowWith({310, 292, 383})) queued::Send(v, XE_CLOSE, 0);
          });
        });
      });
    });
  });
  ReadTestImage(3, 100);
  EXPECT_EQ(WindowWith({310, 292, 383}), nullptr);
  EXPECT_EQ(values[0], 90);
  EXPECT_EQ(values[1], 80);
  EXPECT_EQ(values[2], 85);
  EXPECT_EQ(selected_after, 3);
  EXPECT_EQ(edit_row_y, 3 * 24 + 19);
  // Colour words 0x00BBGGRR.
  EXPECT_EQ(red, 0x0000FFu);
  EXPECT_EQ(yellow, 0x00FFFFu);
  EXPECT_NE(plain, 0x0000FFu);
  EXPECT_EQ(pressed_selection, 5);
}

TEST_F(ScreensDisplay, CompositionWindowAddsASeriesAndEditsItsRows) {
  const std::string folder = testsupport::NewFolder("singles");
  ASSERT_EQ(testsupport::RunProgram({"/usr/bin/python3", "-c",
                                     "import sys\nfrom PIL import Image\n"
                                     "for n in sys.argv[2:]: Image.new('L', (20, 10), 128).save(sys.argv[1] + '/' + n, dpi=(254, 254))",
                                     folder, "other.png", "series_01.tif", "series_02.tif", "series_03.tif", "series_1.tif"}),
            0);
  char cwd[1024];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(folder.c_str()), 0);
  ML_Clear();
  const int files_id = 0x4C46;
  std::vector<std::string> listed;
  int added = 0;
  uint32_t colours[3] = {};
  int knock_after_press = -1;
  int remaining = -1;
  // The cell of file r, column c: its hit box and a point in it.
  auto press = [](XwWindow* w, int r, int c, int state = 0) {
    int x = 5;
    for (int k = 0; k < c; ++k) x += ML_ColumnWidths[k];
    queued::Send(w, XE_PRESS1, (r - 1) * ML_COLUMNS + c + 1, x + 5, 255 + (r - 1) * 24 + 5, state);
  };
  Step([&] {
    XwWindow* w = WindowWith({files_id, 185, 186});
    if (!w) return;
    XwWindow* list = XwFind(w, files_id);
    const XwCtlInfo info = XwControlInfo(list);
    if (info.item0) listed.push_back(info.item0);
    listed.resize(static_cast<size_t>(info.items));
    XwCtlListClick(list, 0);  // series_01.tif, listed first
    Step([&] {
      XwWindow* v = WindowWith({files_id, 185, 186});
      if (!v) return;
      added = ML_nfiles - 1;
      for (int r = 1; r <= 3; ++r) colours[r - 1] = Rgb(v, 5 + 25 + 10, 255 + (r - 1) * 24 + 10);
      press(v, 2, ML_COL_KNOCKOUT);
      Step([&] {
        XwWindow* u = WindowWith({files_id, 185, 186});
        if (!u) return;
        knock_after_press = ML_info[2].knockout;
        XwCtlHit(XwFind(u, 321));  // every file's knock-out inverted
        press(u, 3, ML_COL_NUMBER, 0x20);  // removed at once with the control key
        Step([&] {
          remaining = ML_nfiles - 1;
          if (XwWindow* t = WindowWith({files_id, 185, 186})) XwCtlHit(XwFind(t, 185));
        });
      });
    });
  });
  const int accepted = ML_WindowHook ? ML_WindowHook(3) : -1;
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(accepted, 1);
  EXPECT_EQ(WindowWith({files_id, 185, 186}), nullptr);
  EXPECT_EQ(listed.size(), 5u);
  EXPECT_EQ(listed.empty() ? "" : listed[0], "series_01.tif");
  EXPECT_EQ(added, 3);
  // Hues 0, 1/3 and 2/3: red, green and blue (colour words 0x00BBGGRR).
  EXPECT_EQ(colours[0], 0x0000FFu);
  EXPECT_EQ(colours[1], 0x00FF00u);
  EXPECT_EQ(colours[2], 0xFF0000u);
  EXPECT_EQ(knock_after_press, 1);
  EXPECT_EQ(remaining, 2);
  ASSERT_EQ(ML_nfiles, 3);
  EXPECT_STREQ(ML_info[1].path, (folder + "/series_01.tif").c_str());
  EXPECT_STREQ(ML_info[2].path, (folder + "/series_02.tif").c_str());
  EXPECT_EQ(ML_info[1].knockout, 1);
  EXPECT_EQ(ML_info[2].knockout, 0);
  EXPECT_EQ(ML_info[1].state, 1);
  EXPECT_EQ(ML_info[1].width, 20);
  ML_Clear();
}

int ended = 0;  // the end the auto-mounter's window asked for, plus one

TEST_F(ScreensDisplay, AutoMounterShowsTheFirstOrdersResultInItsHistory) {
  std::filesystem::create_directories(OS_GetPathName(OS_PATH_DOCUMENTS));
  ASSERT_EQ(TN_MakeFolders(), 0);
  const std::string inkjet = std::string(OS_GetPathName(OS_PATH_DOCUMENTS)) + "/inkjet";
  ASSERT_TRUE(testsupport::WriteFile(inkjet + "/ORD-0001", ""));
  // Closing the window ends the program: here the end is only noted.
  ShellUiOps ops = *ShellUI_Get();
  ops.end = [](int mode) {
    ended = mode + 1;
    return 0;
  };
  const ShellUiOps* kept = ShellUI_Set(&ops);
  ended = 0;
  TN.settle_ms = 0;
  int before = -1, after = -1;
  std::string first, waiting;
  Step([&] {
    XwWindow* w = WindowWith({557, 558, 399});
    if (!w) return;
    before = XwControlInfo(XwFind(w, 399)).items;
    queued::Send(w, XE_TIMER, 85);
    Step([&] {
      XwWindow* v = WindowWith({557, 558, 399});
      if (!v) return;
      const XwCtlInfo info = XwControlInfo(XwFind(v, 399));
      after = info.items;
      if (info.item0) first = info.item0;
      char text[120] = "";
      XwGetText(XwFind(v, 557), text);
      waiting = text;
      queued::Send(v, XE_CLOSE, 0);
    });
  });
  Tarnello_ML_Window(3, nullptr);
  ShellUI_Set(kept);
  TN.settle_ms = 3000;
  EXPECT_EQ(ended, 1);  // the orderly end
  EXPECT_EQ(WindowWith({557, 558, 399}), nullptr);
  EXPECT_EQ(before, 0);
  EXPECT_EQ(after, 1);
  EXPECT_EQ(first.rfind("0001 errore: ", 0), 0u) << first;
  EXPECT_EQ(waiting, "In attesa...");
  EXPECT_TRUE(std::filesystem::exists(inkjet + "/errors/ORD-0001"));
  TN.history.clear();
}

}  // namespace

// The print dialog on a display: opened on a design, every control of its
// image rows is there, shown and enabled as the rules say (Print disabled
// while the printer's print server is not connected), the caption macro labels
// hidden; with the caption box focused the labels take the preview's place.
// The page file name dialog (cancelled) is the moment the test looks, from
// inside the dialog's own loop, which then goes on.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "design/base/folders.h"
#include "design/base/globals.h"
#include "design/base/prefs.h"
#include "design/printclient/printclient_toolkit.h"
#include "design/printclient/printwin.h"
#include "testsupport/store_fixture.h"
#include "testsupport/testsupport.h"
#include "testsupport/xdisplay.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"
#include "zef/zef.h"

namespace {

namespace fs = std::filesystem;

// The image dialog's controls by id: printer, paper, profile, profiles
// button, Cancel, copies, size, real/fit/custom, cell size, grid, gaps,
// several sheets, colour boxes with size, position, inside and label, caption
// with its text, position and text size.
constexpr int kShownEnabled[] = {113, 114, 389, 813, 41, 122, 67, 68, 118, 123, 716, 124, 1240, 1241,
                                 125, 126, 1260, 807, 127, 1270, 1271, 554, 718, 775, 121, 1210, 5540, 829};
constexpr int kPrint = 104, kCaption = 1210, kMacroFirst = 2000;

int g_step = 0;
std::vector<std::string> g_failures;

bool Shown(XwWindow* w) { return w && (w->state & XW_STATE_SHOWN); }

void Expect(bool ok, const std::string& what) {
  if (!ok) g_failures.push_back("step " + std::to_string(g_step) + ": " + what);
}

// The page file name dialog: looks at the print dialog, queues the next
// steps and cancels.
int LookAndCancel(ZefDialogRequest*) {
  testsupport::Settle(10);
  XwWindow* w = PC_PrintDialogWindow();
  Expect(w != nullptr, "the dialog is open");
  if (!w) return 0;
  if (g_step == 0) {
    for (int id : kShownEnabled) {
      XwWindow* c = XwFind(w, id);
      Expect(Shown(c), "control " + std::to_string(id) + " shown");
      Expect(c && c->enabled, "control " + std::to_string(id) + " enabled");
    }
    XwWindow* print = XwFind(w, kPrint);
    Expect(Shown(print) && !print->enabled, "Print shown and disabled without a connected server");
    for (int i = 0; i < PD_MACROS; ++i) Expect(!Shown(XwFind(w, kMacroFirst + i)), "macro label hidden");
    XwSendEvent(w, XE_EDIT_FOCUS, kCaption, 1, 0);
    XwSendEvent(w, XE_CONTROL, kPrint, 0, 0);
  } else {
    for (int i = 0; i < PD_MACROS; ++i)
      Expect(Shown(XwFind(w, kMacroFirst + i)), "macro label " + std::to_string(i) + " shown");
    XwSendEvent(w, XE_CONTROL, 41, 0, 0);
  }
  ++g_step;
  return 0;
}

class PrintDialogDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    unsetenv("XW_BACKEND");
    setenv("GDK_BACKEND", "x11", 1);
    XwSession("Main", "Velmora III 9.84", 1, 0, nullptr);
    ASSERT_STREQ(XwBackendName(), "gtk");
    Gl.main_x = Gl.main_y = 0;
    Gl.main_width = 900;
    Gl.main_height = 700;
    snprintf(GAMUT_DIRECTORY, SHELL_FOLDER_SIZE, "%s", testsupport::NewFolder("gamut").c_str());
    memset(PR_list, 0, sizeof PR_list);
    PC_Reset();
    PR_list[0] = Prns[0];
    snprintf(PR_list[0].name, sizeof PR_list[0].name, "Proofs");
    snprintf(PR_list[0].driver, sizeof PR_list[0].driver, "Image File");
    snprintf(PR_list[0].mode, sizeof PR_list[0].mode, "tif");
    snprintf(PR_list[0].profile, sizeof PR_list[0].profile, "Studio");
    PR_list[0].port_type = PORT_FILE;
    char folder[1024];
    ASSERT_EQ(PC_ProfileFolder(&PR_list[0], folder, sizeof folder), 1);
    fs::create_directories(folder);
    testsupport::WriteFile(std::string(folder) + "/Studio.cfg", "");
    Cfg.printer = 0;
    storetest::NewImage(400, 300, 4);
    Image.resolution = 10;
    for (int i = 0; i < 4; ++i) Image.display_map[i] = 0x204080u * static_cast<uint32_t>(i + 1);
    PrintingSubSystemReady = 1;
    ZEF_SetDialogHandler(LookAndCancel);
  }
  void TearDown() override {
    ZEF_SetDialogHandler(nullptr);
    PC_Reset();
    NewFreeImage();
    memset(PR_list, 0, sizeof PR_list);
    if (W_Root) XwEndSession();
  }
};

TEST_F(PrintDialogDisplay, ImageRowsShownAndTheMacroLabelsInThePreviewsPlace) {
  g_step = 0;
  g_failures.clear();
  XwSendEvent(nullptr, XE_CONTROL, kPrint, 0, 0);
  PC_PrintDialog(PRINT_IMAGE, 0, 0, 0, 0);
  EXPECT_EQ(g_step, 2) << "the dialog stayed open after each cancelled page file name";
  for (const std::string& f : g_failures) ADD_FAILURE() << f;
  EXPECT_EQ(PC_PrintDialogWindow(), nullptr);
}

}  // namespace

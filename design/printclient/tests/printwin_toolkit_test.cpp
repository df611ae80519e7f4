// The print client's dialogs and windows on the headless backend, driven by
// queued events: the settings dialog (a preset then OK, Cancel), the profile
// name dialog, a new profile whose settings are cancelled, the paper editor
// and the layout picker's cell rule.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "design/base/folders.h"
#include "design/base/prefs.h"
#include "design/printclient/printclient_toolkit.h"
#include "design/printclient/printwin.h"
#include "platform/platform.h"
#include "testsupport/private_cupsd.h"
#include "testsupport/store_fixture.h"
#include "testsupport/testsupport.h"
#include "zef/zef.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

namespace {

namespace fs = std::filesystem;

class PrintWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    XwSession("Main", "Velmora III 9.84", 1, 0, nullptr);
    snprintf(GAMUT_DIRECTORY, SHELL_FOLDER_SIZE, "%s", testsupport::NewFolder("gamut").c_str());
    memset(PR_list, 0, sizeof PR_list);
    PC_Reset();
    PR_list[0] = Prns[0];
    snprintf(PR_list[0].name, sizeof PR_list[0].name, "Plotter");
    snprintf(PR_list[0].driver, sizeof PR_list[0].driver, "HP-RTL");
    snprintf(PR_list[0].profile, sizeof PR_list[0].profile, "Studio");
    PR_list[0].port_type = PORT_COMMAND;
    Cfg.printer = 0;
    char folder[1024];
    ASSERT_EQ(PC_ProfileFolder(&PR_list[0], folder, sizeof folder), 1);
    folder_ = folder;
    fs::create_directories(folder_);
  }
  void TearDown() override {
    PC_Reset();
    memset(PR_list, 0, sizeof PR_list);
    XwEndSession();
  }
  std::string folder_;
};

TEST_F(PrintWindows, SettingsDialogPresetThenOkAndCancel) {
  XwSendEvent(nullptr, XE_CONTROL, PCS_PRESET_FIRST + 3, 0, 0);  // "Draft, Error diffusion"
  XwSendEvent(nullptr, XE_CONTROL, 185, 0, 0);
  ASSERT_EQ(Velmora_PrinterProperties(), 1);
  const std::string bytes = testsupport::ReadFile(folder_ + "/Studio.cfg");
  ASSERT_EQ(bytes.size(), sizeof(DriverPreset));
  DriverPreset d;
  memcpy(&d, bytes.data(), sizeof d);
  EXPECT_STREQ(d.name, "Draft, Error diffusion");
  EXPECT_EQ(d.gamma, 220);
  EXPECT_EQ(d.halftone, 1);

  XwSendEvent(nullptr, XE_CONTROL, PCS_PRESET_FIRST + 0, 0, 0);
  XwSendEvent(nullptr, XE_CONTROL, 186, 0, 0);
  EXPECT_EQ(Velmora_PrinterProperties(), 0);
  EXPECT_EQ(testsupport::ReadFile(folder_ + "/Studio.cfg"), bytes);  // untouched

  // A file that cannot be written: OK reports it and the dialog stays until
  // it is closed; the result is 0.
  fs::remove(folder_ + "/Studio.cfg");
  fs::create_directories(folder_ + "/Studio.cfg");
  XwSendEvent(nullptr, XE_CONTROL, 185, 0, 0);
  XwSendEvent(nullptr, XE_CLOSE, 0, 0, 0);
  EXPECT_EQ(Velmora_PrinterProperties(), 0);
}

TEST_F(PrintWindows, NameDialogAndACancelledNewProfile) {
  testsupport::WriteFile(folder_ + "/Profile1.cfg", "");
  testsupport::WriteFile(folder_ + "/Profile2.cfg", "");
  char name[40] = "";
  XwSendEvent(nullptr, XE_CONTROL, 185, 0, 0);
  ASSERT_EQ(ProfileNameDialog(name), 1);
  EXPECT_STREQ(name, "Profile3");
  snprintf(name, sizeof name, "Profile2");  // an existing name: OK refuses it
  XwSendEvent(nullptr, XE_CONTROL, 185, 0, 0);
  XwSendEvent(nullptr, XE_CONTROL, 186, 0, 0);
  EXPECT_EQ(ProfileNameDialog(name), 0);

  // New profile: the proposed name, then the settings dialog cancelled.
  XwSendEvent(nullptr, XE_CONTROL, 474, 0, 0);
  XwSendEvent(nullptr, XE_CONTROL, 185, 0, 0);
  XwSendEvent(nullptr, XE_CONTROL, 186, 0, 0);
  XwSendEvent(nullptr, XE_CLOSE, 0, 0, 0);
  EXPECT_EQ(EditProfile(3), 3);
  EXPECT_FALSE(fs::exists(folder_ + "/Profile3.cfg"));
  EXPECT_STREQ(PR_list[0].profile, "Profile1");  // the list's first, as "Studio" has no file
}

TEST_F(PrintWindows, PaperEditorStandardSizes) {
  char name[84] = "New paper size";
  int w = 180, h = 280;
  XwSendEvent(nullptr, XE_CONTROL, 411, 9, 0);  // "A0R: 1188x840"
  XwSendEvent(nullptr, XE_CONTROL, 185, 0, 0);
  ASSERT_EQ(EditPaperSize(name, &w, &h), 1);
  EXPECT_STREQ(name, "A0R: 1188x840");
  EXPECT_EQ(w, 1188);
  EXPECT_EQ(h, 840);
}

TEST_F(PrintWindows, MeasureMenuStartsTheCalibratorForTheCurrentProfile) {
  // A stand-in calibrator in the bundle folder (the test program's own)
  // writes down its arguments.
  const std::string bundle = OS_GetPathName(OS_PATH_BUNDLE_FOLDER);
  const std::string dir = bundle + "/VelmoraX.app/Contents/Applications/VelmoraX Calibrator.app/Contents/MacOS";
  const bool had_bundle = fs::exists(bundle + "/VelmoraX.app");
  const std::string out = testsupport::NewFolder("calibrator") + "/args.txt";
  fs::create_directories(dir);
  const std::string program = dir + "/VelmoraX Calibrator";
  ASSERT_TRUE(testsupport::WriteFile(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + out + ".new' && mv '" + out +
                                                  ".new' '" + out + "'\n"));
  fs::permissions(program, fs::perms::owner_all);
  testsupport::WriteFile(folder_ + "/Studio.cfg", "");
  XwSendEvent(nullptr, XE_MENU_COMMAND, 30012, 0, 0);  // "EyeOne": the stripes reader
  XwSendEvent(nullptr, XE_CLOSE, 0, 0, 0);
  EXPECT_EQ(EditProfile(3), 3);
  std::string args;
  for (int i = 0; i < 250 && !fs::exists(out); ++i) usleep(20000);
  args = testsupport::ReadFile(out);
  char id[PRINTER_ID_BYTES];
  GetPrinterID(&PR_list[0], id);
  EXPECT_EQ(args, std::string("Stripes\n") + id + "\nStudio\n");
  fs::remove_all(had_bundle ? bundle + "/VelmoraX.app/Contents/Applications" : bundle + "/VelmoraX.app");
}

TEST_F(PrintWindows, SystemPrinterSettingsFromTheProfileWindow) {
  if (!testsupport::PrivateCupsd::Available()) GTEST_SKIP() << "no cupsd";
  testsupport::PrivateCupsd cupsd;
  ASSERT_TRUE(cupsd.Start());
  ASSERT_TRUE(cupsd.AddRasterFileQueue("filequeue"));
  PrinterRec& p = PR_list[0];
  snprintf(p.driver, sizeof p.driver, "MacOSX");
  memset(p.port_address, 0, sizeof p.port_address);
  snprintf(p.port_address, sizeof p.port_address, "filequeue");
  snprintf(p.profile, sizeof p.profile, "Default");
  p.port_type = PORT_SYSTEM;
  char folder[1024];
  ASSERT_EQ(PC_ProfileFolder(&p, folder, sizeof folder), 1);
  fs::create_directories(folder);
  const std::string cfg = std::string(folder) + "/Default.cfg", stored = "printer=filequeue\ncopies=1\n";
  testsupport::WriteFile(cfg, stored);

  XwSendEvent(nullptr, XE_CONTROL, 114, 1, 0);  // a paper, then Cancel: the file stays as it was
  XwSendEvent(nullptr, XE_CONTROL, 186, 0, 0);
  EXPECT_EQ(MacOSX_PrinterProperties(), 0);
  EXPECT_EQ(testsupport::ReadFile(cfg), stored);

  // The profile window's settings button opens it for the current profile.
  XwSendEvent(nullptr, XE_CONTROL, 494, 0, 0);
  XwSendEvent(nullptr, XE_CONTROL, 114, 1, 0);
  XwSendEvent(nullptr, XE_CONTROL, 185, 0, 0);
  XwSendEvent(nullptr, XE_CLOSE, 0, 0, 0);
  EXPECT_EQ(EditProfile(3), 3);
  const std::string after = testsupport::ReadFile(cfg);
  EXPECT_EQ(after.rfind(stored + "media=", 0), 0u) << after;
}

// The page file name dialog: cancelled while answer is empty, else answered
// with it; counts its openings.
std::string g_answer;
int g_asked = 0;
int Answer(ZefDialogRequest* rq) {
  ++g_asked;
  snprintf(rq->path, static_cast<size_t>(rq->path_size), "%s", g_answer.c_str());
  return !g_answer.empty();
}

class PrintDialogWindow : public PrintWindows {
 protected:
  void SetUp() override {
    PrintWindows::SetUp();
    storetest::NewImage(40, 30, 4);
    Image.resolution = 10;
    PrintingSubSystemReady = 1;
    PR_list[0].port_type = PORT_FILE;
    snprintf(PR_list[0].driver, sizeof PR_list[0].driver, "Image File");
    snprintf(PR_list[0].mode, sizeof PR_list[0].mode, "tif");
    Cfg.box_flags = (2 << 2) | (2 << 4);
    Cfg.text_mm = 3;
    Cfg.caption_pos = 1;
    Cfg.caption_on = 0;
    g_answer.clear();
    g_asked = 0;
    ZEF_SetDialogHandler(Answer);
  }
  void TearDown() override {
    ZEF_SetDialogHandler(nullptr);
    PrintingSubSystemReady = 0;
    NewFreeImage();
    PrintWindows::TearDown();
  }
};

TEST_F(PrintDialogWindow, ChoicesTakenAndACancelledPageFileNameKeepsTheDialogOpen) {
  XwSendEvent(nullptr, XE_CONTROL, PD_BOX_POSITION, 3, 0);      // "A sinistra"
  XwSendEvent(nullptr, XE_CONTROL, PD_BOX_LABEL, 4, 0);         // "Sotto"
  XwSendEvent(nullptr, XE_CONTROL, PD_CAPTION_POSITION, 0, 0);  // "Sopra"
  XwSendEvent(nullptr, XE_CONTROL, PD_TEXT_SIZE, 5, 0);         // "8mm"
  XwSendEvent(nullptr, XE_CONTROL, 104, 0, 0);                  // Print: the name dialog cancelled
  XwSendEvent(nullptr, XE_CONTROL, PD_TEXT_SIZE, 2, 0);         // still open: "5mm"
  XwSendEvent(nullptr, XE_CONTROL, 41, 0, 0);
  PC_PrintDialog(PRINT_IMAGE, 0, 0, 0, 0);
  EXPECT_EQ(g_asked, 1);
  EXPECT_EQ(Cfg.box_flags, (3 << 2) | (4 << 4));
  EXPECT_EQ(Cfg.caption_pos, 0);
  EXPECT_EQ(Cfg.text_mm, 5);
  EXPECT_EQ(UI_Layout.copy_w, 4);  // the image's size in mm, as it opened
  EXPECT_EQ(UI_Layout.cell_h, 3);
}

TEST_F(PrintDialogWindow, PrintWithANameClosesTheDialogAndWritesThePageFile) {
  g_answer = testsupport::NewFolder("proof") + "/proof.tif";
  XwSendEvent(nullptr, XE_CONTROL, 104, 0, 0);
  PC_PrintDialog(PRINT_IMAGE, 0, 0, 0, 0);
  EXPECT_EQ(g_asked, 1);
  ZefFile* f = ZEF_Open(g_answer.c_str(), "i");
  ASSERT_NE(f, nullptr) << g_answer;
  EXPECT_GT(f->info->width, 0);
  ZEF_Close(f);
}

TEST(LayoutPicker, CellUnderThePointer) {
  struct Case { int x, y, u, v; };
  const Case cases[] = {{6, 6, 0, 0}, {0, 0, 0, 0}, {-40, 500, 0, 9}, {500, -3, 9, 0}, {5 + 20 * 3 + 1, 5 + 20 * 2, 3, 2}};
  for (const Case& c : cases) {
    int u = -1, v = -1;
    XwPickerCell(c.x, c.y, 10, 10, 20, 20, &u, &v);
    EXPECT_EQ(u, c.u) << c.x << "," << c.y;
    EXPECT_EQ(v, c.v) << c.x << "," << c.y;
  }
}

}  // namespace

namespace {

// A grid without cells is refused before any window opens; the caller's
// choice stays as it was.
TEST(LayoutPicker, RefusesAGridWithoutCells) {
  struct Case { int mc, mr, cw, ch; };
  const Case cases[] = {{0, 5, 20, 20}, {6, 0, 20, 20}, {6, 5, 0, 20}, {6, 5, 20, 0}, {-1, -1, -3, -3}};
  for (const Case& c : cases) {
    int columns = 4, rows = 3;
    EXPECT_EQ(SelectLayout(c.mc, c.mr, c.cw, c.ch, &columns, &rows), 0) << c.mc << " " << c.mr << " " << c.cw;
    EXPECT_EQ(columns, 4);
    EXPECT_EQ(rows, 3);
  }
}

}  // namespace

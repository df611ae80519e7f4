// The rules of the print client's windows, headless: settings files and the
// settings dialog, profile names, the profile menu, the profile window's file
// actions and calibration papers, queue rows and commands (against a private
// qrnnetd), the preview geometry, the print dialog's reductions, papers, the
// printer setup window and the gamut conversion.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/argyll_fake.h"
#include "colorlib/colorlib.h"
#include "design/base/folders.h"
#include "design/printclient/nc/nc.h"
#include "design/printclient/printwin.h"
#include "msgcat/msgcat.h"
#include "testsupport/private_cupsd.h"
#include "testsupport/qrn_harness.h"
#include "platform/platform.h"
#include "testsupport/testsupport.h"
#include "toolkit/xwctl.h"
#include "zef/zef.h"

namespace {

namespace fs = std::filesystem;

// Checks the print client by calling its window logic directly and comparing the returned state,
// texts and files, so no window is opened. The fixture gives the tests built on it a fresh gamut
// folder and an empty printer table. Helpers then make printer records, profile files with chosen
// ages and queue requests, which the tests pass through open, edit and save calls. Many tests edit
// one state step by step, so their expected values depend on the order of the calls. The queue,
// system printer and conversion tests also use a private server, a private cupsd and the transicc
// tool, and the last two are skipped when their program is not installed.
constexpr int kPrinterControl = 113;  // a control of the dialog that is none of the choices

// Starts from a zeroed record, so fields not set here, such as dpi, queue and the remaining
// papers, are empty or 0. The port is a command port and there is one A4 paper; tests that need
// another port or paper size overwrite those fields afterwards.
PrinterRec MakePrinter(const char* name, const char* driver, const char* profile) {
  PrinterRec p{};
  snprintf(p.name, sizeof p.name, "%s", name);
  snprintf(p.driver, sizeof p.driver, "%s", driver);
  snprintf(p.profile, sizeof p.profile, "%s", profile);
  p.port_type = PORT_COMMAND;
  snprintf(p.papers[0].name, sizeof p.papers[0].name, "A4: 210x297");
  p.papers[0].width = 210;
  p.papers[0].height = 297;
  return p;
}

// Keeps the globals shared by the profile functions, GAMUT_DIRECTORY and PR_list, from carrying
// files or printers from one test into the next. Tests that set other globals, such as N_serv or
// BoundingBoxW, put those back themselves.
class PrintWin : public ::testing::Test {
 protected:
  void SetUp() override {
    gamut_ = testsupport::NewFolder("gamut");
    snprintf(GAMUT_DIRECTORY, SHELL_FOLDER_SIZE, "%s", gamut_.c_str());
    memset(PR_list, 0, sizeof PR_list);
    // The reset comes after the folder and the table have changed, so whatever the client rebuilds
    // from here on is built from the new ones.
    PC_Reset();
  }
  void TearDown() override {
    PC_Reset();
    // ConvertGamutFileCommandRefusals installs a dialog handler that reads this file's globals.
    // Clearing it here keeps later tests from being answered by it.
    ZEF_SetDialogHandler(nullptr);
    memset(PR_list, 0, sizeof PR_list);
  }
  // Returns the printer's profile folder and creates it on the way, so a test that needs the
  // folder to be missing must not call this or Touch first. The check is an EXPECT because gtest's
  // ASSERT macros cannot be used in a function that returns a value.
  std::string Folder(const PrinterRec& p) {
    char f[2048];
    EXPECT_EQ(PC_ProfileFolder(&p, f, sizeof f), 1);
    fs::create_directories(f);
    return f;
  }
  // Writes a file into the printer's profile folder and sets its time to a fixed moment less age
  // seconds, so a larger age is an older file: age 20 sorts before age 10 when the oldest comes
  // first. Fixed times keep the order independent of how quickly the files are written.
  std::string Touch(const PrinterRec& p, const std::string& file, long age, std::string bytes = "x") {
    const std::string path = Folder(p) + "/" + file;
    EXPECT_TRUE(testsupport::WriteFile(path, bytes));
    const long t = 1700000000 - age;
    OS_SetFileTime(path.c_str(), t, t);
    return path;
  }
  DriverPreset ReadPreset(const std::string& path) {
    DriverPreset d{};
    const std::string b = testsupport::ReadFile(path);
    EXPECT_EQ(b.size(), sizeof d);
    // The copy takes the smaller of the two sizes, so a short file fails the size check above but
    // is not read past its end. The missing tail stays zero from the initialiser.
    memcpy(&d, b.data(), std::min(b.size(), sizeof d));
    return d;
  }
  std::string gamut_;
};

// --- settings files and the settings dialog ---------------------------------

TEST_F(PrintWin, SettingsDialogOfTheDriversPresets) {
  PrinterRec rtl = MakePrinter("Plotter", "HP-RTL", "Draft, Error diffusion");
  // Creating the profile folder is what supplies the driver's own presets as files. The profile
  // name given to the printer is one of them, so PCS_Open reads gamma 220 from disk instead of the
  // default 100.
  ASSERT_EQ(PR_CreateProfileFolder(GAMUT_DIRECTORY, &rtl, 1700000000), 1);
  SettingsState s;
  ASSERT_EQ(PCS_Open(&s, &rtl), 1);
  EXPECT_EQ(s.preset.gamma, 220);
  EXPECT_EQ(s.preset.contrast, 150);
  EXPECT_EQ(s.preset.max_density, 100);
  EXPECT_EQ(s.preset.quality, 0);    // "Draft"
  EXPECT_EQ(s.preset.halftone, 1);   // "Error diffusion"
  EXPECT_STREQ(PC_OptionList(s.driver, 0)[s.preset.quality], "Draft");
  EXPECT_STREQ(PC_OptionList(s.driver, 1)[s.preset.halftone], "Error diffusion");
  EXPECT_EQ(s.rows, 2);               // no print-mode, dot-size or microweave rows
  // The window height follows the number of option rows: 190 with two rows here and 280 with five
  // for the Epson driver below, which is 30 for each added row.
  EXPECT_EQ(s.height, 190);
  char text[32];
  // Gamma and contrast are stored as whole hundredths and shown with two decimals, so 220 reads
  // "2.20" and 150 reads "1.50". Density is stored and shown as a whole number.
  PCS_FieldText(&s, PCS_GAMMA_FIELD, text, sizeof text);
  EXPECT_STREQ(text, "2.20");
  PCS_FieldText(&s, PCS_CONTRAST_FIELD, text, sizeof text);
  EXPECT_STREQ(text, "1.50");

  PrinterRec epson = MakePrinter("Proofer", "Epson ESC/P2", "Mine");
  ASSERT_EQ(PCS_Open(&s, &epson), 1);
  EXPECT_EQ(s.rows, 5);
  EXPECT_EQ(s.height, 280);
  EXPECT_EQ(s.preset.gamma, 100);  // no file: the defaults
  EXPECT_EQ(s.preset.max_density, 100);
}

// One SettingsState goes through the whole table, so a row's expected values include what earlier
// rows left behind. Gamma stays 123 through the contrast and density rows because "1.239" was the
// last gamma typed before them. Inserting or moving a row changes the expectations of those after
// it.
TEST_F(PrintWin, SettingsValuesReduceToTheirRanges) {
  PrinterRec p = MakePrinter("Proofer", "Epson ESC/P2", "Mine");
  SettingsState s;
  ASSERT_EQ(PCS_Open(&s, &p), 1);
  struct Case { int id; const char* typed; int gamma, contrast, density; const char* shown; };
  const Case cases[] = {
      {PCS_GAMMA_FIELD, "5", 400, 100, 100, "4.00"},   // 5.00 is above the range: held to 4.00
      {PCS_GAMMA_FIELD, "0.05", 10, 100, 100, "0.10"},
      {PCS_GAMMA_FIELD, "4.5", 400, 100, 100, "4.00"},
      {PCS_GAMMA_FIELD, "1.239", 123, 100, 100, "1.23"},   // truncated towards zero
      {PCS_CONTRAST_FIELD, "3", 123, 200, 100, "2.00"},
      {PCS_CONTRAST_FIELD, "-1", 123, 10, 100, "0.10"},
      {PCS_DENSITY_FIELD, "5", 123, 10, 10, "10"},          // the field accepts nothing below 10
      {PCS_DENSITY_FIELD, "250", 123, 10, 100, "100"},
      {PCS_GAMMA_FIELD, "1e300", 400, 10, 100, "4.00"},
  };
  for (const Case& c : cases) {
    // The number is held to its range before it is stored: "1e300" must end as 400, although it is
    // far beyond what an integer can hold. "1.239" becomes 123.9 hundredths and loses its
    // fraction, giving 123.
    PCS_Typed(&s, c.id, c.typed);
    EXPECT_EQ(s.preset.gamma, c.gamma) << c.typed;
    EXPECT_EQ(s.preset.contrast, c.contrast) << c.typed;
    EXPECT_EQ(s.preset.max_density, c.density) << c.typed;
    char text[32];
    PCS_FieldText(&s, c.id, text, sizeof text);
    EXPECT_STREQ(text, c.shown) << c.typed;
  }
  // The slider and the field have different lower ends. Typing 5 was raised to 10 above, while the
  // slider may set the density to 0.
  PCS_Slider(&s, PCS_DENSITY_SLIDER, 0);  // the slider reaches 0
  EXPECT_EQ(s.preset.max_density, 0);
  PCS_Choose(&s, PCS_OPTION_FIRST + 4, 99);  // beyond the list: nothing
  EXPECT_EQ(s.preset.microweave, 0);
}

TEST_F(PrintWin, PresetThenOkWritesThePresetUnderTheProfilesName) {
  PrinterRec p = MakePrinter("Plotter", "HP-RTL", "Studio");
  // The folder must exist before the save. PCS_Save does not create it, as the next test shows by
  // leaving this call out.
  Folder(p);
  SettingsState s;
  ASSERT_EQ(PCS_Open(&s, &p), 1);
  PCS_Preset(&s, PCS_PRESET_FIRST + 2);  // "High quality, Square matrix"
  // Choosing a preset changes the values and the name kept inside the record, but not the profile
  // being edited. The save therefore goes to Studio.cfg, while the name stored in that file is the
  // preset's.
  EXPECT_STREQ(s.title, "Studio");
  ASSERT_EQ(PCS_Save(&s), 1);
  char path[2048];
  ASSERT_EQ(PC_ProfilePath(&p, "Studio", ".cfg", path, sizeof path), 1);
  const DriverPreset d = ReadPreset(path);
  EXPECT_STREQ(d.name, "High quality, Square matrix");
  EXPECT_EQ(d.quality, 2);
  EXPECT_EQ(d.gamma, 170);
}

TEST_F(PrintWin, FailedSettingsWriteIsReported) {
  PrinterRec p = MakePrinter("Plotter", "HP-RTL", "Studio");
  SettingsState s;
  ASSERT_EQ(PCS_Open(&s, &p), 1);
  // The profile folder is missing: nothing can be written, and OK says so.
  EXPECT_EQ(PCS_Save(&s), 0);
  // A file that cannot be replaced keeps its previous bytes.
  const std::string keep = Touch(p, "Kept.cfg", 0, std::string(72, '\x01'));
  // A directory with the settings file's name makes the write fail whatever rights the test user
  // has, which a read-only file would not do when the tests run as root. Kept.cfg lies in the same
  // folder and must come through the failed save unchanged.
  fs::create_directories(Folder(p) + "/Dir.cfg");
  snprintf(p.profile, sizeof p.profile, "Dir");
  ASSERT_EQ(PCS_Open(&s, &p), 1);
  EXPECT_EQ(PCS_Save(&s), 0);
  EXPECT_EQ(testsupport::ReadFile(keep), std::string(72, '\x01'));
}

// The cases cut one bad record to different lengths, as a short or damaged file would be. Fields
// beyond the cut take their defaults. Numbers out of range are held to the nearest end, 5000 to
// 400 and -4 to 10, while an option index outside the driver's list becomes 0 and not the last
// entry.
TEST_F(PrintWin, SettingsFilesFromOutsideAreMadeSafe) {
  const DriverRec* rtl = PR_FindDriver("HP-RTL");
  ASSERT_NE(rtl, nullptr);
  DriverPreset full = PC_DefaultPreset();
  // The name is filled without a terminator. The parser must put an end at index 39, which is why
  // the cases that contain the name expect a length of 39.
  memset(full.name, 'N', sizeof full.name);  // no end inside the field
  full.gamma = 5000;
  full.contrast = -4;
  full.max_density = 300;
  full.quality = 7;      // HP-RTL has three qualities
  full.halftone = 3;     // and four halftones: kept
  full.print_mode = 1;   // no print modes at all
  full.dot_size = -2;
  // The record is viewed as raw bytes so that a case can hand over any leading part of it. At 42
  // bytes gamma is covered and contrast is not, so contrast shows the default 100 instead of the
  // held value 10.
  const auto* b = reinterpret_cast<const uint8_t*>(&full);
  struct Case { size_t bytes; int gamma, contrast, density, quality, halftone, mode, dot; size_t name; };
  const Case cases[] = {
      {0, 100, 100, 100, 0, 0, 0, 0, 0},              // an empty placeholder: the defaults
      {42, 400, 100, 100, 0, 0, 0, 0, 39},            // gamma only, held
      {72, 400, 10, 100, 0, 3, 0, 0, 39},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes(b, b + c.bytes);
    const DriverPreset d = PC_ParsePreset(bytes, rtl);
    EXPECT_EQ(d.gamma, c.gamma) << c.bytes;
    EXPECT_EQ(d.contrast, c.contrast) << c.bytes;
    EXPECT_EQ(d.max_density, c.density) << c.bytes;
    EXPECT_EQ(d.quality, c.quality) << c.bytes;
    EXPECT_EQ(d.halftone, c.halftone) << c.bytes;
    EXPECT_EQ(d.print_mode, c.mode) << c.bytes;
    EXPECT_EQ(d.dot_size, c.dot) << c.bytes;
    EXPECT_EQ(strnlen(d.name, sizeof d.name), c.name) << c.bytes;
  }
  // A driver that is not known keeps no option.
  const DriverPreset d = PC_ParsePreset(std::vector<uint8_t>(b, b + 72), nullptr);
  // The same bytes gave halftone 3 with the HP-RTL record. Without a driver there is no list to
  // check the index against, so it falls back to 0.
  EXPECT_EQ(d.halftone, 0);
}

// --- profile names and the profile menu -------------------------------------

TEST_F(PrintWin, ProfileNamesProposedAndChecked) {
  PrinterRec p = MakePrinter("Plotter", "HP-RTL", "Studio");
  Touch(p, "Profile1.cfg", 10);
  Touch(p, "Profile2.cfg", 5);
  char name[40];
  PC_ProposeProfileName(&p, name, sizeof name);
  EXPECT_STREQ(name, "Profile3");
  struct Case { std::string text; int ok; };
  const Case cases[] = {
      {"Profile2", 0}, {"Profile3", 1}, {"", 0}, {"a/b", 0}, {"..", 0},
      {std::string(39, 'p'), 1}, {std::string(40, 'p'), 0}, {"tab\there", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(PC_ProfileNameFree(&p, c.text.c_str()), c.ok) << c.text;
}

// The menu is built from the .gamut files of the printers in PR_list, oldest first within a
// printer. Printers without such a file get no entry, so "Empty" is missing from the top level.
// Item ids run on across the printers, which lets one number identify both the printer and the
// profile.
TEST_F(PrintWin, ProfileMenuInTimeOrder) {
  PR_list[0] = MakePrinter("Proofer", "Epson ESC/P2", "");
  PR_list[1] = MakePrinter("Plotter", "HP-RTL", "");
  PR_list[2] = MakePrinter("Empty", "PostScript", "");
  Touch(PR_list[0], "B.gamut", 20);
  Touch(PR_list[0], "A.gamut", 10);
  Touch(PR_list[0], "A.icc", 30);          // ICC profiles are not in this menu
  Touch(PR_list[0], "Only settings.cfg", 30);
  Touch(PR_list[1], "Silk.gamut", 30);
  Touch(PR_list[1], "Cotton.gamut", 20);
  Touch(PR_list[1], "Linen.gamut", 10);
  Touch(PR_list[1], std::string(45, 'L') + ".gamut", 25);  // does not fit a profile name
  Folder(PR_list[2]);

  XwMenuItem* top = GetProfilesMenu();
  ASSERT_NE(top, nullptr);
  EXPECT_STREQ(top[0].text, MSX[280]);
  EXPECT_EQ(top[0].id, PC_MENU_FIRST);
  ASSERT_STREQ(top[1].text, "Proofer");
  ASSERT_STREQ(top[2].text, "Plotter");
  EXPECT_EQ(top[3].text, nullptr);
  // A top-level entry for a printer carries the address of its submenu in the id field instead of
  // a command number. Both levels end with an item whose text is null.
  const auto* first = reinterpret_cast<const XwMenuItem*>(top[1].id);
  const auto* second = reinterpret_cast<const XwMenuItem*>(top[2].id);
  EXPECT_STREQ(first[0].text, "B");
  EXPECT_EQ(first[0].id, 10001);
  EXPECT_STREQ(first[1].text, "A");
  EXPECT_EQ(first[1].id, 10002);
  EXPECT_EQ(first[2].text, nullptr);
  const char* names[] = {"Silk", "Cotton", "Linen"};
  for (int j = 0; j < 3; ++j) {
    EXPECT_STREQ(second[j].text, names[j]);
    // Numbering continues from the first printer's two entries: B and A took 10001 and 10002, so
    // Silk, Cotton and Linen get 10003 to 10005. The 45-letter file lies between Silk and Cotton
    // in time but uses up no id.
    EXPECT_EQ(second[j].id, 10003 + j);
  }
  EXPECT_EQ(second[3].text, nullptr);

  char name[PC_MENU_NAME_BYTES], path[PC_MENU_PATH_BYTES];
  // The id 10004 is the second entry of the second printer. The name combines printer and profile,
  // and the path leads to the gamut file in that printer's folder.
  GetProfileNameAndPath(10004, name, path);
  EXPECT_STREQ(name, "Plotter - Cotton");
  EXPECT_EQ(std::string(path), Folder(PR_list[1]) + "/Cotton.gamut");
  // The id just before the first profile belongs to a slot without printer or profile, so the
  // separator is all that remains of the name and the path is empty. An id past the built slots
  // leaves both texts empty.
  GetProfileNameAndPath(10000, name, path);
  EXPECT_STREQ(name, " - ");
  EXPECT_STREQ(path, "");
  GetProfileNameAndPath(10049, name, path);  // beyond the built slots
  EXPECT_STREQ(name, "");
  EXPECT_STREQ(path, "");

  // A rebuild with nothing left holds only the first entry.
  fs::remove_all(gamut_);
  // The gamut folder is put back empty while PR_list still holds three printers, so the missing
  // entries come from the missing files and not from an empty printer table.
  fs::create_directories(gamut_);
  top = GetProfilesMenu();
  EXPECT_EQ(top[1].text, nullptr);
}

// --- the profile window's actions -------------------------------------------

TEST_F(PrintWin, ProfileListDeleteRenameWithdraw) {
  PrinterRec p = MakePrinter("Plotter", "HP-RTL", "Gone");
  Touch(p, "Second.cfg", 10);
  Touch(p, "First.cfg", 20);
  Touch(p, "First.gamut", 20, "samples");
  auto list = PC_PrinterProfiles(&p);
  // Profiles are counted by their settings files, so First.cfg and First.gamut together make one
  // entry. First comes before Second because its file is older.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_STREQ(list[0].name, "First");
  EXPECT_EQ(PC_SelectCurrentProfile(&p, list), 0);  // the current one is not there: the first
  EXPECT_STREQ(p.profile, "First");

  // A refusal because the name is taken has its own result, separate from a name that could not be
  // a file name. The second result also stops "../x", which would move the files out of the
  // printer's folder.
  EXPECT_EQ(PC_RenameProfile(&p, "Second"), PC_REFUSED);  // an existing name
  EXPECT_EQ(PC_RenameProfile(&p, "../x"), PC_BAD_NAME);
  EXPECT_EQ(PC_RenameProfile(&p, ""), PC_BAD_NAME);
  ASSERT_EQ(PC_RenameProfile(&p, "Cotton"), PC_OK);
  EXPECT_STREQ(p.profile, "Cotton");
  const std::string f = Folder(p);
  EXPECT_TRUE(fs::exists(f + "/Cotton.cfg"));
  // A rename moves the gamut along with the settings file. Otherwise the measured samples would
  // stay behind under a name that no longer has a profile.
  EXPECT_EQ(testsupport::ReadFile(f + "/Cotton.gamut"), "samples");
  EXPECT_FALSE(fs::exists(f + "/First.cfg"));

  Touch(p, "removed-Cotton.gamut", 50, "older");
  // Withdrawing renames the gamut with a "removed-" prefix and replaces an earlier withdrawn copy,
  // so one copy per profile is kept, the latest. The content "samples" instead of "older" shows
  // which of the two survived.
  ASSERT_EQ(PC_WithdrawGamut(&p), 1);
  EXPECT_EQ(testsupport::ReadFile(f + "/removed-Cotton.gamut"), "samples");
  EXPECT_FALSE(fs::exists(f + "/Cotton.gamut"));
  EXPECT_EQ(PC_WithdrawGamut(&p), 0);  // nothing left to withdraw

  ASSERT_EQ(PC_DeleteProfile(&p, "Cotton"), 1);
  EXPECT_FALSE(fs::exists(f + "/Cotton.cfg"));
  EXPECT_EQ(PC_DeleteProfile(&p, "../Second"), 0);
  EXPECT_TRUE(fs::exists(f + "/Second.cfg"));
}

TEST_F(PrintWin, ImportKeepsGamutsButNotIccProfiles) {
  PrinterRec p = MakePrinter("Plotter", "HP-RTL", "Studio");
  const std::string f = Folder(p);
  std::vector<CalibrationSample> samples(5 * 5 * 5);
  CCS_InitSamples(5, 0, samples.data());
  for (auto& s : samples) {
    // Lightness is made to rise with green from 5 to 95, so no sample has L* 0, the value that
    // marks a patch as not measured.
    s.L = 5 + s.G * 90.0f / 255;
    s.a = (s.R - s.G) * 0.3f;
    s.b = (s.G - s.B) * 0.3f;
  }
  const CcsHandle h = CCS_Create(5, 0, samples.data());
  ASSERT_NE(h, 0);
  const std::string source = testsupport::NewFolder("import") + "/measured.gamut";
  ASSERT_EQ(CCS_Save(h, source.c_str()), 1);
  // The handle is released before the import, which therefore has to work from the saved file and
  // not from the gamut in memory.
  CCS_Unload(h);
  ASSERT_EQ(PC_ImportGamut(&p, source.c_str()), 1);
  EXPECT_TRUE(fs::exists(f + "/Studio.gamut"));
  const int loaded = LoadPrinterGamut(&p);
  EXPECT_NE(loaded, 0);
  CCS_Unload(loaded);

  // Switching to a profile without a gamut lets the refused imports be told apart from the good
  // one: Other.gamut must not appear, and LoadPrinterGamut must return 0 at the end.
  snprintf(p.profile, sizeof p.profile, "Other");
  EXPECT_EQ(PC_ImportGamut(&p, "Generic sRGB"), 0);  // a profile loads but is not written
  EXPECT_FALSE(fs::exists(f + "/Other.gamut"));
  EXPECT_EQ(PC_ImportGamut(&p, (f + "/missing.gamut").c_str()), 0);
  EXPECT_EQ(LoadPrinterGamut(&p), 0);
}

// Whether a paper can take a calibration sheet depends on the kind: A4 is too small for
// SpectroScan but enough for the manual sheet, and for stripes it needs the two-page form. The
// layout's kind and resolution are filled in even when the paper is refused, so they are checked
// for both outcomes.
TEST_F(PrintWin, CalibrationPapers) {
  struct Case { int w, h, kind, ok, two; };
  const Case cases[] = {
      {210, 297, PC_CAL_STRIPES, 1, 2}, {297, 420, PC_CAL_STRIPES, 1, 0},
      {210, 297, PC_CAL_SPECTROSCAN, 0, 0}, {311, 250, PC_CAL_SPECTROSCAN, 1, 0},
      {170, 297, PC_CAL_STRIPES, 0, 0}, {210, 297, PC_CAL_MANUAL, 1, 0},
  };
  for (const Case& c : cases) {
    PrinterRec p = MakePrinter("P", "HP-RTL", "x");
    p.papers[0].width = static_cast<uint16_t>(c.w);
    p.papers[0].height = static_cast<uint16_t>(c.h);
    LayoutSettings s;
    EXPECT_EQ(PC_CalibrationLayout(&p, c.kind, &s), c.ok) << c.w << "x" << c.h << " " << c.kind;
    EXPECT_EQ(s.two_pages, c.two) << c.w << "x" << c.h;
    // Adding the menu's kind to the first calibration layout gives the layout number, so the two
    // sets of constants must stay in the same order.
    EXPECT_EQ(s.kind, LAYOUT_CAL_MANUAL + c.kind);
    EXPECT_EQ(s.resolution, 10);
  }
}

// --- print queue --------------------------------------------------------------

PrintRequest Request(const char* id, int status) {
  PrintRequest r{};
  r.order = 'I';
  r.status = static_cast<uint8_t>(status);
  snprintf(r.id, sizeof r.id, "%s", id);
  snprintf(r.job_name, sizeof r.job_name, "host:design.xpf");
  snprintf(r.printer, sizeof r.printer, "Plotter");
  return r;
}

TEST_F(PrintWin, QueueRows) {
  struct Colour { int status; uint32_t colour; };
  // The colours are checked by status number and fall into three groups; the numbers 0, 5 and 14
  // stand for statuses without a colour of their own.
  for (const Colour c : {Colour{2, 0xFFFF}, {3, 0xFFFF}, {9, 0xFFFF}, {13, 0xFFFF}, {4, 0xFF}, {6, 0xFF},
                         {0, 0xFFFFFF}, {5, 0xFFFFFF}, {14, 0xFFFFFF}})
    EXPECT_EQ(PCQ_RowColor(c.status), c.colour) << c.status;

  PrintRequest r = Request("000000000100001", PS_PRINTING);
  r.page_count = 5;
  r.page = 3;
  r.copies = 3;
  r.copies_done = 1;
  char text[200];
  PCQ_NameText(&r, text, sizeof text);
  // The page counter starts at 0 and the text at 1, so page 3 shows as #4. One finished copy out
  // of three shows as (2/3), the copy now in progress. The file extension is dropped from the job
  // name.
  EXPECT_STREQ(text, "host:design #4 (2/3)");
  snprintf(LocalHost, sizeof LocalHost, "127.0.0.1");
  // The sender's host is added in brackets when its address differs from LocalHost. The first text
  // was made before either address was set and therefore has no host.
  snprintf(r.client_addr, sizeof r.client_addr, "10.0.0.9");
  snprintf(r.host, sizeof r.host, "loom");
  PCQ_NameText(&r, text, sizeof text);
  EXPECT_STREQ(text, "host:design #4 (2/3) [loom]");

  PrintRequest paused = Request("000000000100002", PS_PAUSED);
  PCQ_StatusText(&paused, text, sizeof text);
  EXPECT_STREQ(text, MSX[131]);
  QueueButtons b = PCQ_Buttons(&paused);
  EXPECT_EQ(b.remove, 1);
  EXPECT_EQ(b.pause, 0);
  EXPECT_EQ(b.resume, 1);
  // An id starting with "*" marks a job of the system's print service. It can be removed but
  // neither paused nor resumed here, and its processing status has its own text.
  PrintRequest system = Request("*12", PS_WAITING);
  b = PCQ_Buttons(&system);
  EXPECT_EQ(b.remove, 1);
  EXPECT_EQ(b.pause, 0);
  EXPECT_EQ(b.resume, 0);
  system.status = PS_SYS_PROCESSING;
  PCQ_StatusText(&system, text, sizeof text);
  EXPECT_STREQ(text, MSX[141]);
  b = PCQ_Buttons(nullptr);
  EXPECT_EQ(b.remove + b.pause + b.resume, 0);
}

// The selection is tied to the request's id, so a poll that reorders the list cannot turn a click
// on one job into a command for another. A changed row count clears the selection even if the
// selected request is still in its place, as the last step shows.
TEST_F(PrintWin, QueueSelectionFollowsTheRequestNotTheRow) {
  std::vector<PrintRequest> list = {Request("000000000100001", 0), Request("000000000100002", 0)};
  QueueState q;
  PCQ_Reset(&q);
  PCQ_Sync(&q, list.data(), 2);
  // The vertical position comes first here, unlike in PS_Click. Rows are 16 pixels high below a
  // 25-pixel header, so 44 gives (44 - 25) / 16 = row 1, and 89 gives row 4, which is past the two
  // requests.
  PCQ_Click(&q, list.data(), 2, 25 + 16 + 3, 5);
  EXPECT_EQ(q.cursel, 1);
  EXPECT_EQ(PCQ_Find(&q, list.data(), 2), 1);
  PCQ_Click(&q, list.data(), 2, 25 + 16 * 4, 5);  // below the requests
  EXPECT_EQ(q.cursel, -1);
  PCQ_Click(&q, list.data(), 2, 26, 5);
  EXPECT_EQ(q.cursel, 0);
  // A poll puts another request at the selected index: nothing may act on it.
  list[0] = Request("000000000100003", 0);
  EXPECT_EQ(PCQ_Find(&q, list.data(), 2), -1);
  EXPECT_EQ(PCQ_Sync(&q, list.data(), 2), -1);
  // A poll that changes the count clears the selection.
  PCQ_Click(&q, list.data(), 2, 26, 5);
  list.push_back(Request("000000000100004", 0));
  EXPECT_EQ(PCQ_Sync(&q, list.data(), 3), -1);
}

TEST_F(PrintWin, QueueCommandsReachTheRequestsServer) {
  // Pointing CUPS at a socket path in the test's own folder keeps the queue calls away from a
  // print service running on the machine.
  setenv("CUPS_SERVER", (testsupport::Root() + "/no-cups.sock").c_str(), 1);
  qrntest::Server server;
  ASSERT_TRUE(server.Start(testsupport::NewFolder("qrn")));
  const int fd = NC_Connect("127.0.0.1", 1);
  ASSERT_GE(fd, 0);
  char id[16];
  ASSERT_EQ(NC_CreateRequestID(fd, id), 1);
  PrintRequest r = Request(id, PS_HELD);
  const std::string base = OS_TempFile("prntemp");
  ASSERT_FALSE(base.empty());
  std::vector<std::string> pages;
  for (int k = 0; k < 3; ++k) {
    char name[600];
    // Page files are not listed in the request. Their names are derived from one base name and a
    // page number, starting with #00, so the request needs just the base in page_path and the
    // count. Deleting the job has to derive the same names to find the files.
    ASSERT_EQ(PR_NumberedName(base.c_str(), k, name, sizeof name), 1);
    pages.push_back(name);
    ASSERT_TRUE(testsupport::WriteFile(name, "page"));
  }
  EXPECT_NE(pages[0].find("#00.prntemp"), std::string::npos);
  snprintf(r.page_path, sizeof r.page_path, "%s", base.c_str());
  r.page_count = 3;
  r.delete_pages = 1;
  snprintf(r.client_addr, sizeof r.client_addr, "127.0.0.1");
  ASSERT_EQ(NC_WritePrintRequest(fd, id, &r, sizeof r), 1);

  // Not connected: nothing is sent.
  N_serv = 1;
  // A connection of 0 means the server is not connected, so both commands return 0 before the
  // request changes. The request is still PS_HELD when the real descriptor is put in place.
  PR_serv[0].connection = 0;
  EXPECT_EQ(PauseOrReprintPrintJob(&r), 0);
  EXPECT_EQ(DeletePrintJob(&r), 0);
  PR_serv[0].connection = fd;

  // One function serves both directions and chooses by the request's status: a held job is paused
  // and a paused one goes back to waiting. The local record changes together with the server's, so
  // a second call on the same record is the resume.
  ASSERT_EQ(PauseOrReprintPrintJob(&r), 1);  // held: pause
  EXPECT_EQ(r.status, PS_PAUSED);
  std::vector<PrintRequest> queue(8);
  // The result is a byte count, not a number of requests. With room for eight records, exactly one
  // record's size shows that the server holds this single job.
  ASSERT_EQ(NC_GetPrintQueue(fd, queue.data(), queue.size() * sizeof(PrintRequest)),
            static_cast<int>(sizeof(PrintRequest)));
  EXPECT_EQ(queue[0].status, PS_PAUSED);
  snprintf(r.status_text, sizeof r.status_text, "stopped");
  ASSERT_EQ(PauseOrReprintPrintJob(&r), 1);  // resume
  EXPECT_EQ(r.status, PS_WAITING);
  EXPECT_EQ(r.status_text[0], 0);

  ASSERT_EQ(DeletePrintJob(&r), 1);
  for (const std::string& page : pages) EXPECT_FALSE(fs::exists(page)) << page;
  EXPECT_EQ(NC_GetPrintQueue(fd, queue.data(), queue.size() * sizeof(PrintRequest)), 0);
  // The global server entry is cleared before the descriptor is closed, so no later call can send
  // on a closed or reused connection.
  PR_serv[0].connection = 0;
  N_serv = 0;
  NC_Disconnect(fd);
}

// --- preview ------------------------------------------------------------------

TEST_F(PrintWin, PreviewGeometry) {
  LayoutSettings s{};
  s.page_w = 210;
  s.page_h = 297;
  PreviewGeometry g = PV_Geometry(&s, 0, 0, 210, 297);
  // Scale is millimetres per pixel: 210 / 0.868 gives 241 and 297 / 0.868 gives 342 once the
  // fractions are cut off.
  EXPECT_NEAR(g.scale, 0.868, 0.001);
  EXPECT_EQ(g.width, 241);
  EXPECT_EQ(g.height, 342);
  EXPECT_EQ(g.x, 269);
  EXPECT_EQ(g.y, 94);
  EXPECT_EQ(g.step_x, 0);

  s.page_h = 0;  // a paper of height 0 is a 297 mm sheet
  g = PV_Geometry(&s, 0, 0, 210, 0);
  EXPECT_EQ(g.height, 342);

  s.page_h = 297;
  s.tiled = 1;
  g = PV_Geometry(&s, 500, 300, 210, 297);
  // Tiled sheets overlap by 3 mm, so a sheet adds 207 x 294 mm. An image of 500 x 300 mm needs
  // three sheets across and two down, which gives a frame of 3 * 207 = 621 by 2 * 294 = 588. At
  // 2.370 mm per pixel the sheet lines are 87 and 124 pixels apart.
  EXPECT_DOUBLE_EQ(g.frame_w, 621);
  EXPECT_DOUBLE_EQ(g.frame_h, 588);
  EXPECT_NEAR(g.scale, 2.370, 0.001);
  EXPECT_EQ(g.step_x, 87);
  EXPECT_EQ(g.step_y, 124);

  // With the 3 mm overlap taken off, these sheet sides leave a step of 0 or less. The scale must
  // still come out positive, since later sizes are divided by it.
  for (double side : {3.0, 2.0, 0.0}) {  // no step between sheets: no lines, no division by zero
    g = PV_Geometry(&s, 500, 300, side, side);
    EXPECT_EQ(g.step_x, 0) << side;
    EXPECT_EQ(g.step_y, 0) << side;
    EXPECT_GT(g.scale, 0) << side;
  }
  g = PV_Geometry(&s, 50000, 50000, 4, 4);  // a step below a pixel draws no lines
  EXPECT_EQ(g.step_x, 0);
}

TEST_F(PrintWin, PreviewCells) {
  LayoutSettings s{};
  s.columns = s.rows = 1;
  // BoundingBoxW and BoundingBoxH are globals holding the size of one cell in pixels. They are 0
  // until a layout has been made, and PV_CellAt must answer -1 then instead of dividing by them.
  BoundingBoxW = BoundingBoxH = 0;
  EXPECT_EQ(PV_CellAt(&s, 10, 10), -1);  // before any layout
  BoundingBoxW = 40;
  BoundingBoxH = 30;
  s.cells[0] = 1;
  EXPECT_EQ(PV_CellAt(&s, 10, 10), 0);
  EXPECT_EQ(PV_ToggleCell(&s, 0), 0);  // a one-cell grid keeps its cell
  EXPECT_EQ(s.cells[0], 1);
  PD_FillCells(&s, 3, 2, 0);
  // Cells are counted row by row: 85 / 40 is column 2 and 35 / 30 is row 1, so in a grid of three
  // columns the index is 1 * 3 + 2 = 5.
  EXPECT_EQ(PV_CellAt(&s, 85, 35), 5);
  EXPECT_EQ(PV_CellAt(&s, 125, 35), -1);  // right of the grid
  EXPECT_EQ(PV_CellAt(&s, 10, 65), -1);   // below it
  EXPECT_EQ(PV_ToggleCell(&s, 5), 1);
  EXPECT_EQ(s.cells[5], 0);
  BoundingBoxW = BoundingBoxH = 0;
}

// --- print dialog ---------------------------------------------------------------

TEST_F(PrintWin, PrintDialogReductions) {
  LayoutSettings s{};
  s.atlas_gamma = 100;
  int page = 0;
  // The text is read as page, subpage and gamma, written "12.3/105". A gamma that is not accepted,
  // such as 103 or 600, sets 100 and does not keep the earlier 105, while the page is still taken.
  // A page above the last one, 72 here, is refused and leaves the caller's page as it was.
  ASSERT_EQ(PD_AtlasPage(&s, "12.3/105", &page, 72), 1);
  EXPECT_EQ(page, 12);
  EXPECT_EQ(s.atlas_subpage, 3);
  EXPECT_EQ(s.atlas_gamma, 105);
  ASSERT_EQ(PD_AtlasPage(&s, "12/103", &page, 72), 1);
  EXPECT_EQ(s.atlas_gamma, 100);
  ASSERT_EQ(PD_AtlasPage(&s, "12/600", &page, 72), 1);
  EXPECT_EQ(s.atlas_gamma, 100);
  EXPECT_EQ(PD_AtlasPage(&s, "73", &page, 72), 0);
  EXPECT_EQ(page, 12);

  // A last argument of 3 numbers the first three cells 1 to 3 and empties the rest of the grid.
  // With 0 the cells of the grid are all set to 1, and those beyond a smaller grid are cleared, so
  // nothing from the 3 x 2 layout remains in the 2 x 2 one.
  PD_FillCells(&s, 3, 2, 3);
  const uint8_t cells[6] = {1, 2, 3, 0, 0, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(s.cells[i], cells[i]) << i;
  PD_FillCells(&s, 2, 2, 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s.cells[i], 1);
  EXPECT_EQ(s.cells[4], 0);

  // An image of 1000 x 500 pixels at 10 pixels per mm.
  PD_CopySize(&s, 1, 100, 100, 50);
  EXPECT_DOUBLE_EQ(s.copy_h, 50);
  EXPECT_EQ(s.size_mode, 2);
  // The grid is still 2 x 2 from the last PD_FillCells. Each cell of the 200 x 300 page is 100 x
  // 150 mm, so the width is the limit and the image's 2:1 shape gives a height of 50.
  s.page_w = 200;
  s.page_h = 300;
  PD_FitImage(&s, 100, 50);
  EXPECT_NEAR(s.copy_w, 100, 1e-4);  // two columns of 100 mm
  EXPECT_NEAR(s.copy_h, 50, 1e-4);
}

TEST_F(PrintWin, ChartAndAtlasPagesAndPatches) {
  struct Pages { int entries, columns, rows, pages; };
  const Pages pages[] = {{100, 8, 6, 3}, {48, 8, 6, 1}, {49, 8, 6, 2}, {0, 8, 6, 0}, {10, 0, 5, 0}, {65535, 1, 1, 65535}};
  // The page count rounds up: 100 entries at 48 to a page need 3 pages, and 49 need 2. A grid
  // without columns gives 0 pages instead of a division by zero.
  for (const Pages& c : pages) EXPECT_EQ(PD_ChartPages(c.entries, c.columns, c.rows), c.pages) << c.entries;

  // An atlas page of 10 x 12 patches on A4: the paper less 4 mm for its caption.
  LayoutSettings s{};
  s.page_w = 210;
  s.page_h = 297;
  s.columns = s.rows = 1;
  PD_AtlasPatch(&s, 10, 12, 2, 2);
  EXPECT_DOUBLE_EQ(s.copy_w, 21);
  EXPECT_DOUBLE_EQ(s.copy_h, 293.0 / 12);
  s.columns = 2;
  PD_AtlasPatch(&s, 10, 12, 2, 2);
  // Two pages side by side share the width less the 2 mm gap between them: (210 - 2) / 2 = 104 mm
  // for each, divided by 10 patches.
  EXPECT_DOUBLE_EQ(s.copy_w, 10.4);

  // The fit: 2 x 2 pages of 8 x 6 patches, gaps of 2 and 3 mm between pages
  // and 0.5 mm between patches.
  s.columns = s.rows = 2;
  s.gap_w = s.gap_h = 0.5;
  PD_FitPatches(&s, 8, 6, 2, 3);
  // Each page gets (210 - 2) / 2 = 104 mm of width and (297 - 3) / 2 = 147 mm of height, and the
  // caption takes 4 mm of the height, leaving 143. A patch is its share of that less the 0.5 mm
  // gap, so the width is 104 / 8 - 0.5 = 12.5.
  EXPECT_DOUBLE_EQ(s.copy_w, 104.0 / 8 - 0.5);
  EXPECT_DOUBLE_EQ(s.copy_h, 143.0 / 6 - 0.5);
  s.turned = 1;  // the 4 mm of each page go to the width
  PD_FitPatches(&s, 8, 6, 2, 3);
  // On a turned page the six rows lie across the paper's width, which now carries the caption:
  // (104 - 4) / 6 - 0.5. The eight columns share the full 147 mm.
  EXPECT_DOUBLE_EQ(s.copy_h, 100.0 / 6 - 0.5);
  EXPECT_DOUBLE_EQ(s.copy_w, 147.0 / 8 - 0.5);
  s.page_w = s.page_h = 5;  // no room: no patches, never a negative size
  PD_FitPatches(&s, 8, 6, 2, 3);
  EXPECT_EQ(s.copy_w, 0);
  EXPECT_EQ(s.copy_h, 0);
  s.copy_w = 7;
  PD_FitPatches(&s, 0, 6, 2, 3);  // a page without patches changes nothing
  EXPECT_EQ(s.copy_w, 7);

  // Cell size: typed width, 0 = the copy size; a negative value is not taken.
  s = LayoutSettings{};
  // The second argument selects the width with 1 and the height with 0. A refused value leaves
  // size_mode alone as well as the size, which is why the mode is set to 1 before the negative
  // width is tried.
  PD_CellSize(&s, 1, 80);
  EXPECT_EQ(s.cell_w, 80);
  EXPECT_EQ(s.size_mode, 2);
  PD_CellSize(&s, 0, 0);
  EXPECT_EQ(s.cell_h, 0);
  s.size_mode = 1;
  PD_CellSize(&s, 1, -3);
  EXPECT_EQ(s.cell_w, 80);
  EXPECT_EQ(s.size_mode, 1);
}

// The box choices are packed into one byte: bit 0 turns the boxes on, bit 1 puts them inside, bits
// 2 and 3 hold the position and the bits from 4 up hold the label. The table edits one record in
// sequence. Position 0 takes 0x2F to 0x23, and label 4 then gives 0x43 with the low bits
// untouched.
TEST_F(PrintWin, ColourBoxCaptionAndTextChoices) {
  PrefsRec cfg{};
  cfg.box_flags = (2 << 2) | (2 << 4);  // the defaults: right of the image, label inside at the top
  cfg.text_mm = 3;
  cfg.caption_pos = 1;
  struct Case { int control, value, taken; uint8_t flags, text_mm, caption_pos, caption_on; };
  const Case cases[] = {
      {PD_BOXES, 1, 1, 0x29, 3, 1, 0},
      {PD_BOXES_INSIDE, 1, 1, 0x2B, 3, 1, 0},
      {PD_BOX_POSITION, 3, 1, 0x2F, 3, 1, 0},
      {PD_BOX_POSITION, 4, 0, 0x2F, 3, 1, 0},
      {PD_BOX_POSITION, 0, 1, 0x23, 3, 1, 0},
      {PD_BOX_LABEL, 4, 1, 0x43, 3, 1, 0},
      {PD_BOX_LABEL, 5, 0, 0x43, 3, 1, 0},
      {PD_BOX_LABEL, -1, 0, 0x43, 3, 1, 0},
      {PD_BOXES, 0, 1, 0x42, 3, 1, 0},
      {PD_TEXT_SIZE, 5, 1, 0x42, 8, 1, 0},
      {PD_TEXT_SIZE, 6, 0, 0x42, 8, 1, 0},
      {PD_TEXT_SIZE, 0, 1, 0x42, 3, 1, 0},
      {PD_CAPTION_POSITION, 0, 1, 0x42, 3, 0, 0},
      {PD_CAPTION_POSITION, 2, 0, 0x42, 3, 0, 0},
      {PD_CAPTION_ON, 1, 1, 0x42, 3, 0, 1},
      {kPrinterControl, 1, 0, 0x42, 3, 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PD_PrintChoice(&cfg, c.control, c.value), c.taken) << c.control << " " << c.value;
    EXPECT_EQ(cfg.box_flags, c.flags) << c.control << " " << c.value;
    EXPECT_EQ(cfg.text_mm, c.text_mm) << c.control << " " << c.value;
    EXPECT_EQ(cfg.caption_pos, c.caption_pos) << c.control << " " << c.value;
    EXPECT_EQ(cfg.caption_on, c.caption_on) << c.control << " " << c.value;
    // Reading back is checked just for accepted choices. Text size is kept in millimetres and
    // chosen by index, so index 5 is stored as 8 and has to come back as 5.
    if (c.taken) {
      EXPECT_EQ(PD_PrintChoiceValue(&cfg, c.control), c.value) << c.control;
    }
  }
  // A label index past the pop-up (from an older settings file) shows its last entry.
  cfg.box_flags = 7 << 4;
  EXPECT_EQ(PD_PrintChoiceValue(&cfg, PD_BOX_LABEL), 4);
  // A stored text size beyond the list is shown as the last entry, so the pop-up does not get an
  // index it does not have.
  cfg.text_mm = 200;
  EXPECT_EQ(PD_PrintChoiceValue(&cfg, PD_TEXT_SIZE), 5);

  char label[300];
  PD_MacroLabel(1, label, sizeof label);
  EXPECT_EQ(std::string(label), std::string("$n = ") + MSX[96]);
  // Macro numbers run up to PD_MACROS - 1; the count itself is the first one without a label and
  // gives an empty text.
  PD_MacroLabel(PD_MACROS, label, sizeof label);
  EXPECT_STREQ(label, "");
}

// The calibrator receives its mode as a word, and the menu index picks it in the order manual,
// SpectroScan, stripes. A profile name that is empty, could leave the folder or has no end inside
// its field is refused before arguments are built from it.
TEST_F(PrintWin, CalibratorArgumentsOfTheMeasureMenu) {
  PrinterRec p = MakePrinter("Plotter", "HP-RTL", "Silk");
  char id[PRINTER_ID_BYTES];
  GetPrinterID(&p, id);
  const char* modes[3] = {"Manual", "SpectroScan", "Stripes"};
  PcCalibratorArgs a;
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(PC_CalibratorArgs(&p, k, &a), 1);
    EXPECT_STREQ(a.mode, modes[k]);
    EXPECT_STREQ(a.printer_id, id);
    EXPECT_STREQ(a.profile, "Silk");
  }
  EXPECT_EQ(PC_CalibratorArgs(&p, 3, &a), 0);
  for (const char* bad : {"", "..", "a/b"}) {
    PrinterRec q = MakePrinter("Plotter", "HP-RTL", bad);
    EXPECT_EQ(PC_CalibratorArgs(&q, PC_CAL_MANUAL, &a), 0) << bad;
  }
  PrinterRec full = MakePrinter("Plotter", "HP-RTL", "");
  memset(full.profile, 'x', sizeof full.profile);  // no end inside the field
  EXPECT_EQ(PC_CalibratorArgs(&full, PC_CAL_MANUAL, &a), 0);
}

TEST_F(PrintWin, SystemPrinterSettingsOfferTheDestinationsMediaAndResolutions) {
  if (!testsupport::PrivateCupsd::Available()) GTEST_SKIP() << "no cupsd";
  testsupport::PrivateCupsd cupsd;
  ASSERT_TRUE(cupsd.Start());
  ASSERT_TRUE(cupsd.AddRasterFileQueue("filequeue"));
  PrinterRec p = MakePrinter("Proofer", "MacOSX", "Default");
  p.port_type = PORT_SYSTEM;
  p.dpi = 300;
  snprintf(p.port_address, sizeof p.port_address, "filequeue");
  const std::string cfg = Touch(p, "Default.cfg", 10, "printer=filequeue\nresolution=300\ncopies=2\n");

  SysSettingsState s;
  ASSERT_EQ(PCX_Open(&s, &p), 1);
  ASSERT_GE(s.media.size(), 2u);
  // An empty media name stands for leaving the choice to the print service, so choosing row 0
  // later removes the media item from the file instead of writing an empty one.
  EXPECT_EQ(s.media[0], "");  // the service's own default
  EXPECT_EQ(s.media_row, 0);
  ASSERT_GE(s.dpi_row, 0);
  EXPECT_EQ(s.dpi[static_cast<size_t>(s.dpi_row)], "300");
  PCX_ChooseMedia(&s, 1);
  PCX_ChooseMedia(&s, static_cast<int>(s.media.size()));  // past the rows: nothing
  // Saving keeps the items the window does not show, such as copies=2, and adds the media at the
  // end. The choice past the last row made just before must not have replaced row 1.
  ASSERT_EQ(PCX_Save(&s), 1);
  EXPECT_EQ(testsupport::ReadFile(cfg),
            "printer=filequeue\nresolution=300\ncopies=2\nmedia=" + s.media[1] + "\n");
  // Opened again, the stored media is the one shown; the service's default
  // takes its item away.
  ASSERT_EQ(PCX_Open(&s, &p), 1);
  EXPECT_EQ(s.media_row, 1);
  PCX_ChooseMedia(&s, 0);
  ASSERT_EQ(PCX_Save(&s), 1);
  EXPECT_EQ(testsupport::ReadFile(cfg), "printer=filequeue\nresolution=300\ncopies=2\n");

  // A settings file the daemon would refuse gives the defaults; it is replaced
  // only when the window is accepted.
  testsupport::WriteFile(cfg, std::string("copies=1 \x01" "bad"));
  ASSERT_EQ(PCX_Open(&s, &p), 1);
  // The defaults come from the printer record: the destination from port_address and the
  // resolution from dpi, with one copy. Nothing of the unreadable file, not even its valid
  // beginning, is taken over.
  EXPECT_EQ(PR_SystemSettingsText(s.items), "printer=filequeue\nresolution=300\ncopies=1\n");
  // The literal is in two pieces because a hex escape takes in as many hex digits as follow it,
  // and "bad" consists of nothing else.
  EXPECT_EQ(testsupport::ReadFile(cfg), std::string("copies=1 \x01" "bad"));

  // Nothing to edit: a destination the service does not know, a profile name
  // that is not one.
  PrinterRec gone = p;
  snprintf(gone.port_address, sizeof gone.port_address, "vanished");
  EXPECT_EQ(PCX_Open(&s, &gone), 0);
  PrinterRec bad = p;
  snprintf(bad.profile, sizeof bad.profile, "../x");
  EXPECT_EQ(PCX_Open(&s, &bad), 0);
}

// Parsing reports success with 0, unlike the PCX calls above, which return 1. Comparing the whole
// list also checks that the order of the items survives.
TEST(SystemSettingsText, ItemsReadBackAsWritten) {
  const PrOptions items = {{"printer", "q"}, {"media", "iso_a4_210x297mm"}, {"print-quality", "5"}};
  const std::string text = PR_SystemSettingsText(items);
  PrOptions back;
  ASSERT_EQ(PR_ParseSystemSettings(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()), &back), 0);
  EXPECT_EQ(back, items);
}

// --- papers -----------------------------------------------------------------------

TEST_F(PrintWin, Papers) {
  char name[84];
  int w = 0, h = 0;
  ASSERT_EQ(PP_Standard(9, name, sizeof name, &w, &h), 1);
  EXPECT_STREQ(name, "A0R: 1188x840");
  EXPECT_EQ(w, 1188);
  EXPECT_EQ(h, 840);

  struct Ok { std::string name; int w, h, ok; };
  const Ok cases[] = {{"A4", 210, 0, 0}, {"A4", 0, 297, 0}, {"", 210, 297, 0}, {"Roll", 1, 65535, 1},
                      {"Roll", 1, 65536, 0}, {std::string(39, 'n'), 10, 10, 1}, {std::string(40, 'n'), 10, 10, 0}};
  // Both sides must be at least 1 and at most 65535, since a paper's width and height are stored
  // as 16-bit numbers. The name limit of 39 characters leaves room for the terminator.
  for (const Ok& c : cases) EXPECT_EQ(PP_OkEnabled(c.name.c_str(), c.w, c.h), c.ok) << c.name << c.w << "x" << c.h;

  PrinterRec p{};
  ASSERT_EQ(PP_Add(&p, "New paper size", 180, 280), PC_OK);
  char text[100];
  PP_Text(&p.papers[0], text, sizeof text);
  EXPECT_STREQ(text, "'New paper size' [180 x 280 mm]");
  EXPECT_EQ(PP_Add(&p, std::string(40, 'x').c_str(), 10, 10), PC_TOO_LONG);  // never cut
  ASSERT_EQ(PP_Add(&p, "Second", 200, 200), PC_OK);
  ASSERT_EQ(PP_Add(&p, "Third", 300, 300), PC_OK);
  // Removing closes the gap by moving the later papers down, and the slot left over at the end
  // gets an empty name. PP_Count and the next PP_Add rely on the used slots standing together at
  // the front.
  PP_Remove(&p, 0);
  EXPECT_STREQ(p.papers[0].name, "Second");
  EXPECT_STREQ(p.papers[1].name, "Third");
  EXPECT_EQ(p.papers[2].name[0], 0);
  // The loop bound is fixed by the count at its start, so it fills exactly the free slots. The
  // same name is added many times, which shows that equal paper names are accepted.
  for (int i = PP_Count(&p); i < PRINTER_PAPERS; ++i) ASSERT_EQ(PP_Add(&p, "Roll", 900, 3500), PC_OK);
  EXPECT_EQ(PP_Add(&p, "One more", 900, 3500), PC_FULL);  // the 151st
  EXPECT_EQ(PP_Count(&p), PRINTER_PAPERS);
}

// --- printer setup ------------------------------------------------------------------

TEST_F(PrintWin, LocalPrinterDialog) {
  // The record is a copy, so the edits below do not alter the built-in table, which
  // PrinterTableLimitsAndRows reads again.
  PrinterRec p = Prns[0];  // the default local printer
  EXPECT_STREQ(p.name, "Generic File Output");
  EXPECT_STREQ(p.driver, "Image File");
  EXPECT_STREQ(p.mode, "tif");
  EXPECT_EQ(p.dpi, 254);
  EXPECT_EQ(PL_OkEnabled(&p, nullptr, nullptr), 1);
  EXPECT_EQ(PL_PortEnabled(&p, PS_PORT_FILE), 1);
  EXPECT_EQ(PL_PortEnabled(&p, PS_PORT_NETWORK), 0);

  int epson = -1, canon = -1;
  for (int i = 0; Drvs[i].name; ++i) {
    if (strcmp(Drvs[i].name, "Epson ESC/P2") == 0) epson = i;
    if (strcmp(Drvs[i].name, "Canon BJ") == 0) canon = i;
  }
  ASSERT_GE(epson, 0);
  ASSERT_GE(canon, 0);
  // Changing the driver sets its resolution and clears the port, because the old port may not suit
  // the new driver. OK therefore stays disabled until a port is chosen, but the old mode text
  // remains until PL_Mode is called.
  PL_Driver(&p, epson);
  EXPECT_EQ(p.dpi, 360);
  // The image driver's "tif" is no Epson mode: OK with nothing chosen in the
  // mode list stores no mode, and an index past the list none either.
  PL_Mode(&p, -1);
  EXPECT_STREQ(p.mode, "");
  PL_Mode(&p, 1);
  EXPECT_STREQ(p.mode, Drvs[epson].modes[1]);
  int epson_modes = 0;
  while (epson_modes < 20 && Drvs[epson].modes[epson_modes]) ++epson_modes;
  // The count of modes is the first index past the list, the closest wrong value. It must clear
  // the mode chosen just before and must not use the null entry that ends the list.
  PL_Mode(&p, epson_modes);
  EXPECT_STREQ(p.mode, "");
  EXPECT_EQ(p.port_type, 0);
  EXPECT_EQ(PL_OkEnabled(&p, nullptr, nullptr), 0);
  EXPECT_EQ(PL_PortEnabled(&p, PS_PORT_NETWORK), 1);
  EXPECT_EQ(PL_PortEnabled(&p, PS_PORT_COMMAND), 1);
  EXPECT_EQ(PL_PortEnabled(&p, PS_PORT_FILE), 0);
  EXPECT_EQ(PL_PortEnabled(&p, 0x5010), 0);

  PL_Port(&p, PS_PORT_NETWORK);
  char text[200];
  PL_PortLabel(&p, text, sizeof text);
  EXPECT_STREQ(text, "LPR network printer");
  // The text is split at the comma into host and queue. A text without a comma replaces the host
  // alone, so "other" further down still goes with the queue "raw".
  ASSERT_EQ(PL_HostQueue(&p, "printhost,raw"), PC_OK);
  EXPECT_STREQ(p.port_address, "printhost");
  EXPECT_STREQ(p.queue, "raw");
  PS_PortText(&p, text, sizeof text);
  EXPECT_STREQ(text, "Velmora - LPR network printer at printhost,raw");
  ASSERT_EQ(PL_HostQueue(&p, "other"), PC_OK);  // without a comma the queue stays
  EXPECT_STREQ(p.queue, "raw");
  EXPECT_EQ(PL_OkEnabled(&p, nullptr, nullptr), 1);
  // Texts longer than their fields disable OK and are never cut.
  EXPECT_EQ(PL_OkEnabled(&p, std::string(80, 'n').c_str(), nullptr), 0);
  EXPECT_EQ(PL_OkEnabled(&p, std::string(79, 'n').c_str(), nullptr), 1);
  EXPECT_EQ(PL_OkEnabled(&p, nullptr, (std::string(40, 'h') + ",q").c_str()), 0);
  EXPECT_EQ(PL_OkEnabled(&p, nullptr, ("h," + std::string(41, 'q')).c_str()), 0);
  EXPECT_EQ(PL_HostQueue(&p, std::string(40, 'h').c_str()), PC_TOO_LONG);
  // A host that is too long leaves the previous address in place, so a failed entry does not
  // destroy a working one.
  EXPECT_STREQ(p.port_address, "other");
  PL_Port(&p, PS_PORT_COMMAND);
  EXPECT_EQ(PL_OkEnabled(&p, nullptr, std::string(40, 'c').c_str()), 0);
  EXPECT_EQ(PL_OkEnabled(&p, nullptr, "cat > out.rtl"), 1);

  PL_Driver(&p, canon);  // port mask 0: no port needed
  EXPECT_EQ(PL_OkEnabled(&p, nullptr, nullptr), 1);
  PS_PortText(&p, text, sizeof text);
  EXPECT_STREQ(text, "System printer");
  PrinterRec list[PRINTER_LIST_RECORDS] = {};
  list[0] = p;
  SetupState st{-1};
  PS_Click(&st, list, 100, 30);
  EXPECT_EQ(st.cursel, 0);
  const SetupButtons b = PS_Buttons(&st, list);
  // A printer that belongs to the system cannot be edited or removed in this window, but its paper
  // list can still be changed.
  EXPECT_EQ(b.edit, 0);
  EXPECT_EQ(b.remove, 0);
  EXPECT_EQ(b.papers, 1);
}

TEST_F(PrintWin, PrinterTableLimitsAndRows) {
  std::vector<PrinterRec> list(PRINTER_LIST_RECORDS);
  PrinterRec p = Prns[0];
  for (int i = 0; i < PRINTER_LIST_RECORDS; ++i) {
    snprintf(p.name, sizeof p.name, "P%d", i);
    ASSERT_EQ(PS_Append(list.data(), &p), PC_OK);
  }
  EXPECT_EQ(PS_Append(list.data(), &p), PC_FULL);  // the 65th
  // After the last record is removed its slot has an empty name again, which is what marks a slot
  // as free for PS_Count-style scans and for PS_Append.
  PS_Remove(list.data(), PRINTER_LIST_RECORDS - 1);
  EXPECT_EQ(PR_Count(list.data()), 63);
  EXPECT_EQ(list[63].name[0], 0);

  SetupState st{-1};
  // The click is in row (61 - 25) / 16 = 2. In the check-mark column it toggles hidden and leaves
  // the selection alone, so a second click in the same place shows the printer again.
  PS_Click(&st, list.data(), 25, 25 + 16 * 2 + 4);  // the check-mark column
  EXPECT_EQ(list[2].hidden, 1);
  EXPECT_EQ(st.cursel, -1);
  PS_Click(&st, list.data(), 25, 25 + 16 * 2 + 4);
  EXPECT_EQ(list[2].hidden, 0);
  PS_Click(&st, list.data(), 300, 25 + 16 * 14 + 4);  // below the 14 rows shown
  EXPECT_EQ(st.cursel, -1);
}

// Turns another host's printer table into printers reached through that host. File printers and
// printers that are remote there are left out, as are the empty records, so two of the four
// remain. Their port becomes PORT_REMOTE with the host as its address, while profile and
// resolution are carried over.
TEST_F(PrintWin, RemotePrinterList) {
  std::vector<PrinterRec> table(PRINTER_LIST_RECORDS);
  table[0] = MakePrinter("Plotter", "HP-RTL", "Silk");
  table[1] = MakePrinter("Files", "Image File", "");
  table[1].port_type = PORT_FILE;
  table[2] = MakePrinter("Theirs", "HP-RTL", "");
  table[2].port_type = PORT_REMOTE;
  table[3] = MakePrinter("Proofer", "Epson ESC/P2", "Cotton");
  table[3].dpi = 360;
  std::vector<uint8_t> bytes(reinterpret_cast<const uint8_t*>(table.data()),
                             reinterpret_cast<const uint8_t*>(table.data()) + table.size() * sizeof(PrinterRec));
  std::vector<PrinterRec> out;
  ASSERT_EQ(PL_RemoteList('I', bytes, "loom", &out), 2);
  EXPECT_STREQ(out[0].name, "Plotter");
  EXPECT_STREQ(out[1].name, "Proofer");
  for (const PrinterRec& r : out) {
    EXPECT_EQ(r.port_type, PORT_REMOTE);
    EXPECT_STREQ(r.port_address, "loom");
  }
  EXPECT_STREQ(out[0].profile, "Silk");
  EXPECT_EQ(out[1].dpi, 360);
  ASSERT_EQ(PL_RemoteList('M', bytes, "loom", &out), 2);  // the other byte order
  // The same bytes are declared to be in the other order, so the 16-bit numbers must be swapped:
  // 360 is 0x0168 and becomes 0x6801, and 210 is 0x00D2 and becomes 0xD200. Texts are not
  // affected, and the two printers are still found.
  EXPECT_EQ(out[1].dpi, 0x6801);
  EXPECT_EQ(out[1].papers[0].width, 0xD200);
  // A short table, or a host name too long for the port field, gives nothing.
  EXPECT_EQ(PL_RemoteList('I', std::span<const uint8_t>(bytes.data(), 1000), "loom", &out), 0);
  EXPECT_EQ(PL_RemoteList('I', bytes, std::string(40, 'h').c_str(), &out), 0);
}

// --- gamut conversion ------------------------------------------------------------

TEST_F(PrintWin, GamutTargetNames) {
  struct Case { const char* name; const char* target; int ok; };
  const Case cases[] = {{"/x/Printer A.gamut", "/x/Printer A.dcc", 1},
                        {"x.gamut.bak", "x.dcc", 1},
                        {"x.icc", "", 0},
                        {"x.gam", "", 0}};
  for (const Case& c : cases) {
    char out[256];
    EXPECT_EQ(GC_TargetName(c.name, out, sizeof out), c.ok) << c.name;
    EXPECT_STREQ(out, c.target) << c.name;
  }
}

constexpr const char* kProfile = "/usr/share/color/icc/colord/sRGB.icc";

// Device RGB through a shipped ICC profile into L*a*b* (D50), by transicc.
std::vector<argyllfake::Lab> ToLab(const std::vector<argyllfake::Rgb>& rgb) {
  const std::string in = testsupport::NewFolder("transicc") + "/in.txt";
  std::ostringstream text;
  for (const auto& c : rgb) text << c[0] << " " << c[1] << " " << c[2] << "\n";
  testsupport::WriteFile(in, text.str());
  // The quotes keep the shell from expanding the asterisk in the option and from splitting the
  // paths. The option -n makes transicc print bare numbers, which the loop below reads in threes.
  const std::string cmd = std::string("transicc -n -t1 -i '") + kProfile + "' '-o*Lab' < '" + in + "' 2>/dev/null";
  std::vector<argyllfake::Lab> out;
  FILE* p = popen(cmd.c_str(), "r");
  // A failed start gives an empty list, and a tool that stops early gives a short one. The callers
  // compare the number of results with the number of colours before using an index.
  if (!p) return out;
  argyllfake::Lab v;
  while (fscanf(p, "%lf %lf %lf", &v[0], &v[1], &v[2]) == 3) out.push_back(v);
  pclose(p);
  return out;
}

int g_stop_after = -1;  // progress calls before the stop; -1 never
// Returning 1 lets the conversion go on and 0 asks it to stop. With 3 in the counter three calls
// pass and the fourth returns 0. That call also takes the counter to -1, which means never, so the
// stop is signalled once and must be obeyed at once.
int Progress(int) { return g_stop_after < 0 || g_stop_after-- > 0 ? 1 : 0; }

// Makes a printer whose true behaviour is known by taking its measurements from an ICC profile,
// then converts that gamut. To judge the result, check colours go from RGB to L*a*b* through the
// profile, back to RGB through the converted file, and once more through the profile. The colour
// difference between the two L*a*b* values is the error.
TEST_F(PrintWin, GamutConversionFollowsTheProfile) {
  if (access("/usr/bin/transicc", X_OK) != 0 || !fs::exists(kProfile))
    GTEST_SKIP() << "transicc (liblcms2-utils) or colord-data missing";
  constexpr int n = 9;
  std::vector<CalibrationSample> samples(n * n * n);
  CCS_InitSamples(n, 0, samples.data());
  std::vector<argyllfake::Rgb> patches;
  for (const auto& s : samples) patches.push_back({s.R, s.G, s.B});
  const auto measured = ToLab(patches);
  ASSERT_EQ(measured.size(), samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i].L = static_cast<float>(std::max(measured[i][0], 0.01));  // L* 0 marks "not measured"
    samples[i].a = static_cast<float>(measured[i][1]);
    samples[i].b = static_cast<float>(measured[i][2]);
  }
  const CcsHandle h = CCS_Create(n, 0, samples.data());
  ASSERT_NE(h, 0);
  const std::string folder = testsupport::NewFolder("convert");
  const std::string source = folder + "/Printer A.gamut";
  ASSERT_EQ(CCS_Save(h, source.c_str()), 1);
  CCS_Unload(h);
  char target[512];
  ASSERT_EQ(GC_TargetName(source.c_str(), target, sizeof target), 1);
  EXPECT_EQ(std::string(target), folder + "/Printer A.dcc");

  g_stop_after = 3;  // a stop writes nothing
  EXPECT_EQ(GC_Convert(source.c_str(), target, Progress), 0);
  EXPECT_FALSE(fs::exists(target));
  g_stop_after = -1;
  ASSERT_EQ(GC_Convert(source.c_str(), target, Progress), 1);
  const CcsHandle dcc = CCS_Load(target);
  ASSERT_NE(dcc, 0);
  EXPECT_STREQ(CCS_GetDefaultExtension(dcc), ".dcc");

  const auto grid = argyllfake::CheckGrid();
  // The wanted colours are themselves made from device RGB, so the printer can reproduce them, and
  // the error measures the conversion and not colours outside the gamut.
  const auto wanted = ToLab(grid);
  ASSERT_EQ(wanted.size(), grid.size());
  std::vector<argyllfake::Rgb> device;
  for (const auto& lab : wanted) {
    int R = 0, G = 0, B = 0;
    CCS_lab_to_rgb(dcc, static_cast<float>(lab[0]), static_cast<float>(lab[1]), static_cast<float>(lab[2]), &R,
                   &G, &B);
    device.push_back({R, G, B});
  }
  CCS_Unload(dcc);
  const auto got = ToLab(device);
  ASSERT_EQ(got.size(), grid.size());
  std::vector<double> errors;
  for (size_t k = 0; k < grid.size(); ++k) errors.push_back(argyllfake::DeltaE2000(wanted[k], got[k]));
  const double p95 = argyllfake::Percentile95(errors);
  RecordProperty("dE2000_p95", std::to_string(p95));
  // The limit applies to the 95th percentile, so a few poor colours do not fail the test. The
  // value is also recorded as a test property, so a slow drift can be seen before the limit is
  // reached.
  EXPECT_LE(p95, 2.0);

  // A save that fails is reported; a profile is no gamut.
  fs::remove(target);
  fs::create_directories(target);
  // A directory in the target's place makes the save fail after the source has been read, which
  // gives -2. A source that cannot be read as a gamut gives -1.
  EXPECT_EQ(GC_Convert(source.c_str(), target, Progress), -2);
  EXPECT_EQ(GC_Convert(kProfile, (folder + "/p.dcc").c_str(), Progress), -1);
  EXPECT_EQ(GC_Convert((folder + "/missing.gamut").c_str(), (folder + "/m.dcc").c_str(), Progress), -1);
}

std::string g_chosen;  // the open dialog's answer; empty: cancelled
// Stands in for the file dialog: it copies the prepared path into the request and returns 0 for an
// empty path, as a user who cancels would.
int Chosen(ZefDialogRequest* rq) {
  snprintf(rq->path, rq->path_size, "%s", g_chosen.c_str());
  return !g_chosen.empty();
}

// The command returns no result, so its refusals are judged by the folder afterwards. It must hold
// exactly one .dcc file, the one written here, with its old content.
TEST_F(PrintWin, ConvertGamutFileCommandRefusals) {
  ZEF_SetDialogHandler(Chosen);
  const std::string folder = testsupport::NewFolder("command");
  std::vector<CalibrationSample> samples(5 * 5 * 5);
  CCS_InitSamples(5, 0, samples.data());
  for (auto& c : samples) c.L = 5 + c.G * 0.3f;
  const CcsHandle h = CCS_Create(5, 0, samples.data());
  ASSERT_NE(h, 0);
  ASSERT_EQ(CCS_Save(h, (folder + "/measured.gam").c_str()), 1);
  ASSERT_EQ(CCS_Save(h, (folder + "/Printer A.gamut").c_str()), 1);
  CCS_Unload(h);
  // The four attempts differ in what stops them: no file chosen, no target name, unreadable
  // content and an existing target. The path is set through g_chosen before each call because the
  // command asks the dialog anew.
  g_chosen.clear();
  ConvertGamutFile();  // cancelled
  g_chosen = folder + "/measured.gam";  // a gamut without ".gamut" in its name has no target
  ConvertGamutFile();
  g_chosen = folder + "/not-a-gamut.gamut";
  testsupport::WriteFile(g_chosen, "text");
  ConvertGamutFile();
  // An existing target is replaced only when the user agrees (nobody does here).
  testsupport::WriteFile(folder + "/Printer A.dcc", "older");
  g_chosen = folder + "/Printer A.gamut";
  ConvertGamutFile();
  EXPECT_EQ(testsupport::ReadFile(folder + "/Printer A.dcc"), "older");
  int dcc = 0;
  for (const auto& e : fs::directory_iterator(folder)) dcc += e.path().extension() == ".dcc";
  EXPECT_EQ(dcc, 1);
  // Without the interface library the windows report that nothing was done.
  EXPECT_EQ(ShowPrintQ(3), 0);
  EXPECT_EQ(PrinterSetup(3), 0);
}

}  // namespace

// Mask commands over run-length and raw size classes (with their undo), the
// resolution dialog's arithmetic and its acceptance, and the built-in utility
// commands (colour table text, splash logo) and the launching of programs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "design/shell/shell_internal.h"
#include "design/drawing/drawing.h"
#include "design/files/files.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "testsupport/store_fixture.h"
#include "design/imagestore/undo.h"
#include "design/shell/mask.h"
#include "design/shell/shell.h"
#include "platform/platform.h"
#include "testsupport/file_limit.h"
#include "testsupport/testsupport.h"

namespace {

// The interface table answering every question with its first button.
int answer = 1;
// Returns whatever answer holds when the command asks, so a test can press another button by
// setting it first; SetUp puts it back to 1.
int FirstButton(const char*, const char*, const char*, const char* const*, int) { return answer; }
// Works on a copy of the headless table, so only message_box differs and the shared table stays as
// it was.
ShellUiOps Answering() {
  ShellUiOps ops = *ShellUI_Headless();
  ops.message_box = FirstButton;
  return ops;
}

// The parameter is the size class, and only Make reads it. Tests declared with TEST_F have no
// parameter, and GetParam() aborts there, so they must build their image themselves and not
// through Make.
class MaskTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ops_ = Answering();
    // The table is handed over by address, so it is a member that lives until TearDown has put the
    // earlier one back.
    previous_ = ShellUI_Set(&ops_);
    answer = 1;
    U_Init();
    Dw.settings.func = DW_MODE_NORMAL;
  }
  void TearDown() override {
    U_Reset();
    EXP_Cache(4);
    ShellUI_Set(previous_);
    Image.outline = nullptr;
    Image.n_outline = 0;
  }
  // An image of the class GetParam() with random runs, every other run masked.
  std::vector<uint32_t> Make(int w, int h) {
    storetest::NewImage(w, h, 200, 1, GetParam());
    // The fixed seed gives the same runs each time, so a failing pixel index can be found again.
    std::mt19937 rng(11);
    for (int y = 0; y < h; ++y) {
      std::vector<uint32_t> row = storetest::RandomRuns(rng, w, 300);
      ISL_store(y, -1, row.data());
    }
    // The pixels are read back from the store, so a test compares two readings made the same way.
    return storetest::StoredPixels();
  }
  ShellUiOps ops_{};
  const ShellUiOps* previous_ = nullptr;
};

// With mask bit 256 and fill colour 7: mode 0 flips the bit (5 becomes 261 and 261 becomes 5),
// mode 1 clears it, mode 2 replaces a masked value by the bare fill colour and leaves a plain one,
// and mode 3 leaves the plain 5 as it is.
TEST(MaskApply, EachModeOnMaskedAndPlainValues) {
  struct Case {
    uint32_t value;
    int mode;
    uint32_t expected;
  } cases[] = {
      {5, 0, 5 | 256},   {5 | 256, 0, 5}, {5 | 256, 1, 5}, {5, 1, 5},
      {5 | 256, 2, 7},   {5, 2, 5},       {5, 3, 5},
  };
  for (const Case& c : cases) EXPECT_EQ(MASK_Apply(c.value, c.mode, 256, 7), c.expected) << c.value << " " << c.mode;
}

// Checks each mode pixel by pixel against its formula. The Undo after the first two commands
// brings the image back to before, which is what the next command's expected values are computed
// from.
TEST_P(MaskTest, InvertClearAndFillEveryPixelThenUndo) {
  const std::vector<uint32_t> before = Make(1500, 12);
  // Must be read after Make: the place of the mask bit depends on the size class of the image just
  // created.
  const uint32_t bit = RLE_size->mask_bit;
  ModifyMask(0);
  std::vector<uint32_t> after = storetest::StoredPixels();
  for (size_t i = 0; i < before.size(); ++i) ASSERT_EQ(after[i], before[i] ^ bit) << i;
  EXPECT_EQ(Image.mask_mode, 1);
  EXPECT_EQ(Image.state, IMG_STATE_MODIFIED);
  // The whole command has to be one undo step, however many rows it touched; otherwise the single
  // Undo below would restore only part of the image.
  ASSERT_EQ(UndoCount, 1);
  Undo();
  EXPECT_EQ(storetest::StoredPixels(), before);

  ModifyMask(2);  // current colour index 0 unless a colour is pending
  // The index mask strips everything but the colour index, so filled pixels carry no mask bit.
  // That is why the mask mode is expected to be 0 afterwards, where the inversion left it at 1.
  const uint32_t fill = Dw.color & RLE_size->index_mask;
  after = storetest::StoredPixels();
  for (size_t i = 0; i < before.size(); ++i)
    ASSERT_EQ(after[i], (before[i] & bit) ? fill : before[i]) << i;
  EXPECT_EQ(Image.mask_mode, 0);
  Undo();
  EXPECT_EQ(storetest::StoredPixels(), before);

  ModifyMask(1);
  after = storetest::StoredPixels();
  for (size_t i = 0; i < before.size(); ++i) ASSERT_EQ(after[i], before[i] & ~bit) << i;
}

// 9: 16-bit run words; 18: 3-byte pixels.
INSTANTIATE_TEST_SUITE_P(Classes, MaskTest, ::testing::Values(9, 18));

// Every pixel is masked, so an inversion that went ahead after the refusal would change all of
// them; the undo count shows that no step was recorded either.
TEST_F(MaskTest, RefusedQuestionLeavesTheMask) {
  storetest::NewImage(100, 4, 20, 1, 9);
  std::vector<uint32_t> row(100, 3 | RLE_size->mask_bit);
  for (int y = 0; y < 4; ++y) ISL_store(y, -1, row.data());
  const std::vector<uint32_t> before = storetest::StoredPixels();
  answer = 2;  // Cancel
  ModifyMask(0);
  EXPECT_EQ(storetest::StoredPixels(), before);
  EXPECT_EQ(UndoCount, 0);
}

TEST_F(MaskTest, MaskedRunFilledStaysOneRunAndOutlineGoes) {
  storetest::NewImage(300, 1, 20, 1, 9);
  std::vector<uint32_t> row(300, 4 | RLE_size->mask_bit);
  ISL_store(0, -1, row.data());
  Image.outline = static_cast<OutlinePoint*>(malloc_m(16));
  Image.n_outline = 2;
  Dw.color = 6;
  // Called directly with mode 2 and colour 6, so no question is involved; masked 4 becomes plain 6
  // in all 300 pixels.
  MASK_Modify(2, 6);
  EXP_Cache(9);
  EXPECT_EQ(storetest::StoredPixels(), std::vector<uint32_t>(300, 6));
  // Run words take 2 bytes each, and the fewest that hold 300 equal pixels is 300 / max_run
  // rounded up. Were max_run 128, that would be (300 + 127) / 128 = 3 words, or 6 bytes. A longer
  // sub-line would mean the fill had split the run.
  EXPECT_EQ(Image.lengths[0] & 0x1FFE, 2 * ((300 + RLE_size->max_run - 1) / RLE_size->max_run));
  // No pixel is masked any more, yet clearing the mask must still drop the outline, both its
  // pointer and its count.
  ModifyMask(1);
  EXPECT_EQ(Image.outline, nullptr);
  EXPECT_EQ(Image.n_outline, 0);
}

// The two calls share Image.mask_mode, so the second starts from the 2 that the first left and
// goes on to 1, not back to 0.
TEST(ToggleMaskTest, TwiceFromNoneEndsHidden) {
  Image.mask_mode = 0;
  Dw.settings.func = DW_MODE_NORMAL;
  ToggleMask();
  EXPECT_EQ(Image.mask_mode, 2);
  ToggleMask();
  EXPECT_EQ(Image.mask_mode, 1);
}

// Dw.settings.func decides which preference is written: mask_color_1 in normal mode, mask_color_2
// in mask mode. The first colour is checked again at the end to show that the second call left it
// alone.
TEST(RecolorMaskTest, TheColourOfTheWriteModeIsEdited) {
  Prefs_Reset();
  Dw.settings.func = DW_MODE_NORMAL;
  RecolorMask(0x123456);
  EXPECT_EQ(Cfg.mask_color_1, 0x123456u);
  Dw.settings.func = DW_MODE_MASK;
  RecolorMask(0x00FF00);
  EXPECT_EQ(Cfg.mask_color_2, 0x00FF00u);
  EXPECT_EQ(Cfg.mask_color_1, 0x123456u);
  Dw.settings.func = DW_MODE_NORMAL;
  Prefs_Reset();
}

// ---------------------------------------------------------------------------
// Resolution

TEST(Resolution, NewSizeAndAcceptance) {
  storetest::NewImage(1000, 800, 20);
  Image.resolution = 10.0;
  ResolutionDialog d;
  // The image's size and resolution are set before this call, and the unit after it, so that typed
  // numbers are read as points per mm.
  RES_Init(&d);
  d.resolution_unit = UNIT_PPM;
  EXPECT_EQ(RES_Typed(&d, nullptr), 0);  // unchanged
  EXPECT_EQ(RES_Typed(&d, "5"), 1);
  EXPECT_DOUBLE_EQ(d.new_resolution, 5.0);
  int64_t w = 0, h = 0;
  // The physical size stays the same, so pixels scale with the resolution: 1000 x 5 / 10 = 500 and
  // 800 x 5 / 10 = 400.
  RES_NewSize(&d, &w, &h);
  EXPECT_EQ(w, 500);
  EXPECT_EQ(h, 400);
  ResolutionFields f;
  RES_Fields(&d, &f);
  EXPECT_STREQ(f.width_px, "500");
  EXPECT_STREQ(f.height_px, "400");
  // Without resampling the pixel counts stay, although the new resolution is still 5.
  d.resample = 0;
  RES_NewSize(&d, &w, &h);
  EXPECT_EQ(w, 1000);
  EXPECT_EQ(h, 800);
  EXPECT_EQ(RES_Typed(&d, "0.5"), 0);  // below 1 point per mm
  d.resample = 1;
  // With resampling on, this would leave 1000 x 0.001 / 10 = 0.1 pixel of width.
  EXPECT_EQ(RES_Typed(&d, "0.001"), 0);
  // Sizes are computed in 64 bits: a huge resolution is refused, not wrapped.
  d.width = d.height = 2000000000;
  // 2000000000 x 100000 / 10 is 2 x 10^13 pixels a side, far beyond a 32-bit int.
  EXPECT_EQ(RES_Typed(&d, "100000"), 0);
}

TEST(Resolution, WithoutResamplingOnlyTheResolutionChanges) {
  storetest::NewImage(1000, 800, 20);
  Image.resolution = 10.0;
  ResolutionDialog d;
  RES_Init(&d);
  d.resolution_unit = UNIT_PPM;
  d.resample = 0;
  ASSERT_EQ(RES_Typed(&d, "5"), 1);
  // Here 0 means success. The pixels stay, so the physical width doubles from 1000 / 10 = 100 mm
  // to 1000 / 5 = 200 mm.
  EXPECT_EQ(RES_Apply(&d), 0);
  EXPECT_DOUBLE_EQ(Image.resolution, 5.0);
  EXPECT_EQ(Image.width, 1000);
  EXPECT_EQ(Image.height, 800);
}

TEST(Resolution, FailedResampleKeepsTheResolution) {
  storetest::NewImage(1000, 800, 20);
  Image.resolution = 10.0;
  ResolutionDialog d;
  RES_Init(&d);
  d.resolution_unit = UNIT_PPM;
  ASSERT_EQ(RES_Typed(&d, "5"), 1);
  const int status = RES_Apply(&d);
  // Either outcome is accepted, but resolution and pixel size must agree: 1000 pixels at 10 per mm
  // or 500 at 5, both 100 mm wide.
  if (status != 0) {
    // The resize did not happen: the physical size must not change either.
    EXPECT_DOUBLE_EQ(Image.resolution, 10.0);
    EXPECT_EQ(Image.width, 1000);
  } else {
    EXPECT_DOUBLE_EQ(Image.resolution, 5.0);
    EXPECT_EQ(Image.width, 500);
    EXPECT_EQ(Image.height, 400);
  }
}

TEST(Resolution, DialogWithoutWindowCancels) {
  storetest::NewImage(100, 80, 20);
  Image.resolution = 10.0;
  ChangeResolution();
  EXPECT_DOUBLE_EQ(Image.resolution, 10.0);
}

// ---------------------------------------------------------------------------
// Utility commands

TEST(ColorTableText, PathCutAtTheFileNamesLastDot) {
  // The second case has a dot only in its folder, so nothing is cut there and the suffix is just
  // added; the third loses only what follows its last dot.
  struct Case {
    const char* image;
    const char* expected;
  } cases[] = {
      {"/a/b.c/design.xpf", "/a/b.c/design_c.txt"},
      {"/a/b.c/design", "/a/b.c/design_c.txt"},
      {"/a/x/my.design.xpf", "/a/x/my.design_c.txt"},
      {"plain.xpf", "plain_c.txt"},
  };
  for (const Case& c : cases) {
    char out[256];
    ASSERT_EQ(SH_ColorTableTextPath(c.image, out, sizeof out), 1);
    EXPECT_STREQ(out, c.expected);
  }
  // The result, /a/long/name_c.txt, needs 18 characters and the terminating null, so 8 bytes must
  // be refused, not filled with a shortened path.
  char small[8];
  EXPECT_EQ(SH_ColorTableTextPath("/a/long/name.xpf", small, sizeof small), 0);
  EXPECT_EQ(SH_ColorTableTextPath("", small, sizeof small), 0);
}

TEST(ColorTableText, TwelveColoursWrittenTwoHundredSkipped) {
  const std::string folder = testsupport::NewFolder("rgbtext") + "/with.dot";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  GL_Reset();
  std::snprintf(Gl.image_path, sizeof Gl.image_path, "%s/d.xpf", folder.c_str());
  storetest::NewImage(10, 10, 12);
  for (int i = 0; i < 12; ++i) Image.colors[i] = ColorEntry{0, static_cast<uint8_t>(i), 2, 255};
  TARN_print_rgb();
  const std::string text = testsupport::ReadFile(folder + "/d_c.txt");
  EXPECT_EQ(text.substr(0, 32), "01 000 002 255\r\n02 001 002 255\r\n");
  EXPECT_NE(text.find("12 011 002 255\r\n"), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 12);
  // The file has to go before the second call, or its absence could not show that 200 colours
  // write nothing.
  unlink((folder + "/d_c.txt").c_str());
  storetest::NewImage(10, 10, 200);
  TARN_print_rgb();
  EXPECT_NE(access((folder + "/d_c.txt").c_str(), F_OK), 0);
  GL_Reset();
}

TEST(Logo, WrittenAndReadBackOrRefused) {
  const std::string folder = testsupport::NewFolder("logo");
  const std::string path = folder + "/Velmora.logo";
  storetest::NewImage(600, 400, 3);
  for (int i = 0; i < 3; ++i) Image.colors[i] = ColorEntry{0, static_cast<uint8_t>(80 * i), 0, 0};
  std::vector<uint32_t> row(600);
  for (int x = 0; x < 600; ++x) row[static_cast<size_t>(x)] = static_cast<uint32_t>(x % 3);
  for (int y = 0; y < 400; ++y) ISL_store(y, -1, row.data());
  ASSERT_EQ(SH_WriteLogo(path.c_str()), 1);
  const std::string bytes = testsupport::ReadFile(path);
  // 8 header bytes, 9 for the three colours and 2 for each pixel: 480017 bytes in all.
  ASSERT_EQ(bytes.size(), 8u + 9u + 600u * 400u * 2u);
  EXPECT_EQ(static_cast<uint8_t>(bytes[6]), 0x5C);
  EXPECT_EQ(static_cast<uint8_t>(bytes[7]), 0x63);
  // The pixels start at byte 17, so pixel 2 is at byte 21, low byte first; its colour index is 2 %
  // 3 = 2.
  EXPECT_EQ(static_cast<uint8_t>(bytes[8 + 9 + 2 * 2]), 2);  // pixel 2 of row 0
  LogoPicture picture{};
  EXPECT_EQ(SH_ReadLogoFile(path.c_str(), &picture), 0);  // too wide for the splash
  // Small enough for the splash: read back by its reader.
  storetest::NewImage(40, 30, 3);
  for (int i = 0; i < 3; ++i) Image.colors[i] = ColorEntry{0, static_cast<uint8_t>(80 * i), 0, 0};
  std::vector<uint32_t> row2(40, 2);
  for (int y = 0; y < 30; ++y) ISL_store(y, -1, row2.data());
  ASSERT_EQ(SH_WriteLogo(path.c_str()), 1);
  ASSERT_EQ(SH_ReadLogoFile(path.c_str(), &picture), 1);
  EXPECT_EQ(picture.width, 40);
  // Every pixel has colour index 2, whose first component is 80 x 2 = 160 and ends up in the low
  // byte.
  EXPECT_EQ(picture.pixels[0] & 0xFF, 160u);
  SH_FreeLogo(&picture);
  // A width that does not fit the 16-bit header is refused, the old file kept.
  storetest::NewImage(70000, 2, 3);
  EXPECT_EQ(SH_WriteLogo(path.c_str()), 0);
  EXPECT_EQ(testsupport::ReadFile(path).size(), 8u + 9u + 40u * 30u * 2u);
}

// A logo or colour table whose write fails (the device fills up) keeps the
// file written before.
TEST(Logo, FailedWritesKeepThePreviousFiles) {
  const std::string folder = testsupport::NewFolder("logofail");
  const std::string logo = folder + "/Velmora.logo";
  storetest::NewImage(40, 30, 3);
  ASSERT_EQ(SH_WriteLogo(logo.c_str()), 1);
  const std::string before = testsupport::ReadFile(logo);
  storetest::NewImage(300, 200, 3);
  // The size limit plays the full device: the new logo needs over 120000 bytes and may write 100.
  // The small logo already on disk must survive unchanged.
  EXPECT_EQ(testsupport::WithFileSizeLimit(100, [&] { return SH_WriteLogo(logo.c_str()); }), 0);
  EXPECT_EQ(testsupport::ReadFile(logo), before);

  std::snprintf(Gl.image_path, sizeof Gl.image_path, "%s/d.xpf", folder.c_str());
  storetest::NewImage(10, 10, 2);
  TARN_print_rgb();
  const std::string table = testsupport::ReadFile(folder + "/d_c.txt");
  ASSERT_EQ(std::count(table.begin(), table.end(), '\n'), 2);
  storetest::NewImage(10, 10, 60);
  // Sixty lines of 16 bytes need 960 bytes, so the write fails at 20. The command's result is not
  // looked at; only the file's text tells whether the old table was kept.
  testsupport::WithFileSizeLimit(20, [] {
    TARN_print_rgb();
    return 0;
  });
  EXPECT_EQ(testsupport::ReadFile(folder + "/d_c.txt"), table);
  GL_Reset();
}

// A stand-in program that writes its arguments, one a line, into a file.
std::string StandIn(const std::string& folder, const std::string& name, const std::string& out) {
  const std::string path = folder + "/" + name;
  std::ofstream f(path);
  // The quoted "$@" keeps each argument whole, and an empty one gives an empty line. The
  // redirection covers the whole loop, so the file is created even without arguments. The output
  // path stands in single quotes and must not contain one itself.
  f << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << out << "'\n";
  // Closed before anything launches it: the text must be written out, and Linux refuses to execute
  // a file that is still open for writing.
  f.close();
  chmod(path.c_str(), 0755);
  return path;
}

// The children of this process that have ended and not been collected
// (zombies), by the first 15 bytes of their program name.
std::vector<int> ZombieChildren(const std::string& name) {
  std::vector<int> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string stat = testsupport::ReadFile(entry.path().string() + "/stat");
    // The program name stands in parentheses and may itself contain blanks or a closing
    // parenthesis, so its end is searched from the back; state and parent follow it.
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2) continue;
    // The kernel keeps only 15 bytes of the name, so "VelmoraX Calibrator" is listed as "VelmoraX
    // Calibr".
    if (state == 'Z' && parent == getpid() && stat.substr(open + 1, close - open - 1) == name.substr(0, 15))
      found.push_back(std::atoi(stat.c_str()));
  }
  return found;
}

// True once none of the named children is left a zombie (within 5 s).
bool ChildrenCollected(const std::string& name) {
  // A child that is still running is not counted as a zombie, so the tests first wait for the
  // program's output and then call this.
  for (int i = 0; i < 250; ++i) {
    if (ZombieChildren(name).empty()) return true;
    usleep(20000);
  }
  return false;
}

std::string WaitForFile(const std::string& path) {
  for (int i = 0; i < 200; ++i) {
    if (access(path.c_str(), F_OK) == 0) {
      // The shell creates the file before it writes to it, so a short pause lets the text arrive.
      // An empty file is a valid result, which is why a timeout, after about 4 s, returns a text
      // of its own.
      usleep(20000);
      return testsupport::ReadFile(path);
    }
    usleep(20000);
  }
  return "(missing)";
}

TEST(Launch, UtilityCommandInAFolderWithBlanksAndQuotes) {
  const std::string folder = testsupport::NewFolder("launch") + "/my \"odd\" 'tools' dir";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string out = testsupport::NewFolder("launchout") + "/args.txt";
  const std::string program = StandIn(folder, "record args", out);
  ExecSysCmd(program.c_str());
  EXPECT_EQ(WaitForFile(out), "");  // started, with no arguments
  // A "$logo" with further characters is not the logo: it is started as a
  // program (here there is none, so nothing happens and nothing breaks).
  ExecSysCmd("$logo-extra");
  EXPECT_TRUE(ChildrenCollected("record args"));
}

TEST(Launch, UtilityCommandRunsInTheDocumentsFolderAndComesBack) {
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  OS_CreateDirectory(OS_GetPathName(OS_PATH_DOCUMENTS));
  const std::string out = testsupport::NewFolder("launchcwd") + "/cwd.txt";
  const std::string folder = testsupport::NewFolder("launchcwdprog");
  const std::string path = folder + "/pwd-recorder";
  std::ofstream f(path);
  // This script records its working folder, which StandIn's argument recorder cannot show.
  f << "#!/bin/sh\npwd > '" << out << "'\n";
  f.close();
  chmod(path.c_str(), 0755);
  ExecSysCmd(path.c_str());
  std::string cwd = WaitForFile(out);
  if (!cwd.empty() && cwd.back() == '\n') cwd.pop_back();
  char real[4096];
  // Links are resolved before comparing, since the documents folder may be reached through a
  // symbolic link.
  ASSERT_NE(realpath(OS_GetPathName(OS_PATH_DOCUMENTS), real), nullptr);
  EXPECT_EQ(cwd, real);
  char after[4096];
  ASSERT_NE(getcwd(after, sizeof after), nullptr);
  // The launch may change the folder for the started program only; this process must still be
  // where it was.
  EXPECT_STREQ(after, before);
}

TEST(Launch, CalibratorAndCompanionGetTheirArgumentsUnsplit) {
  // Stand-ins inside the bundle folder (the test program's own folder).
  const std::string bundle = OS_GetPathName(OS_PATH_BUNDLE_FOLDER);
  const std::string out = testsupport::NewFolder("launchargs");
  const std::string calibrator_dir =
      bundle + "/VelmoraX.app/Contents/Applications/VelmoraX Calibrator.app/Contents/MacOS";
  const std::string companion_dir = bundle + "/Stand In Program.app/Contents/MacOS";
  // Must be asked before mkdir creates the folder. It decides the removal at the end: only the
  // Applications folder if the bundle was there already, the whole bundle if this test made it.
  const bool had_bundle = access((bundle + "/VelmoraX.app").c_str(), F_OK) == 0;
  ASSERT_EQ(std::system(("mkdir -p '" + calibrator_dir + "' '" + companion_dir + "'").c_str()), 0);
  StandIn(calibrator_dir, "VelmoraX Calibrator", out + "/calibrator.txt");
  StandIn(companion_dir, "Stand In Program", out + "/companion.txt");
  // The two launchers report success differently: this one with a positive number,
  // ExecuteApplication with 0.
  EXPECT_GT(ExecuteCalibrator("mon", "9", ""), 0);
  // The empty third argument must arrive as an argument of its own, hence the empty last line.
  EXPECT_EQ(WaitForFile(out + "/calibrator.txt"), "mon\n9\n\n");
  // The null argument is left out, so the program sees two arguments, and the text with blanks and
  // both kinds of quotes arrives as one.
  EXPECT_EQ(ExecuteApplication("Stand In Program", "-fman", nullptr, "a 'quoted' \"word\""), 0);
  EXPECT_EQ(WaitForFile(out + "/companion.txt"), "-fman\na 'quoted' \"word\"\n");
  // A name that would leave the bundle folder starts nothing.
  EXPECT_NE(ExecuteApplication("../Stand In Program", nullptr, nullptr, nullptr), 0);
  // Nobody waits for them: each is collected when it ends, not left a zombie
  // until the application ends.
  EXPECT_TRUE(ChildrenCollected("VelmoraX Calibrator"));
  EXPECT_TRUE(ChildrenCollected("Stand In Program"));
  const std::string made = had_bundle ? bundle + "/VelmoraX.app/Contents/Applications" : bundle + "/VelmoraX.app";
  EXPECT_EQ(std::system(("rm -rf '" + made + "' '" + bundle + "/Stand In Program.app'").c_str()), 0);
}

}  // namespace

// Start-up and end: the mode from the program name and arguments, the
// globals' first values, and the crash end, which saves the design as
// CRASHSAVE.xpf through the safe save and ends with the fault.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "design/shell/shell_internal.h"
#include "design/charts/charts.h"
#include "design/drawing/drawing.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "testsupport/store_fixture.h"
#include "design/separations/separations.h"
#include "platform/mt.h"
#include "design/shell/shell.h"
#include "testsupport/testsupport.h"
#include "screens/efx.h"
#include "zef/zef.h"

namespace {

TEST(StartMode, FromProgramNameAndArguments) {
  struct Case {
    std::vector<const char*> argv;
    const char* word;
    const char* file;
    int flags;
  } cases[] = {
      {{"VelmoraX"}, "Main", nullptr, 1},
      {{"/a/VelmoraX Files Manager/VelmoraDW"}, "dw", nullptr, 1},
      {{"/a/VelmoraX Files Manager"}, "fman", nullptr, 1},
      {{"VelmoraX", "-fman", "-tarn"}, "fman", nullptr, 1},
      {{"VelmoraX", "-tarn", "-fman"}, "tarn", nullptr, 5},
      {{"VelmoraX", "a.xpf", "YES", "b.xpf"}, "Main", "b.xpf", 1},
      {{"VelmoraX", "YES"}, "Main", nullptr, 1},
      {{"VelmoraX", "a.xpf", "-sep"}, "sep", "a.xpf", 1},
      {{"VelmoraX", "-psn_0_1", "c.xpf"}, "Main", "c.xpf", 1},
      {{"VelmoraX", "-dw", "d.xpf"}, "dw", nullptr, 1},
  };
  for (Case& c : cases) {
    std::vector<char*> argv;
    for (const char* a : c.argv) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    const StartMode m = SH_ChooseMode(static_cast<int>(c.argv.size()), argv.data());
    EXPECT_STREQ(m.word, c.word) << c.argv.back();
    EXPECT_EQ(m.session_flags, c.flags);
    if (c.file) {
      EXPECT_STREQ(m.file, c.file);
    } else {
      EXPECT_EQ(m.file, nullptr);
    }
  }
}

// A file named on the command line is made whole against the folder the
// program started in; the window session's move to the home folder then
// changes nothing.
TEST(Startup, StartFileIsTakenFromTheStartingFolder) {
  const std::string work = testsupport::NewFolder("startfolder");
  const std::string home = testsupport::NewFolder("startfolder-home");
  ASSERT_TRUE(testsupport::WriteFile(work + "/design.xpf", "x"));
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  ASSERT_EQ(chdir(work.c_str()), 0);
  struct Case {
    const char* name;
    std::string want;
  } cases[] = {
      {"design.xpf", work + "/design.xpf"},
      {"./design.xpf", work + "/./design.xpf"},
      {"sub/../design.xpf", work + "/sub/../design.xpf"},
      {"/abs/other.xpf", "/abs/other.xpf"},
  };
  for (const Case& c : cases) {
    char out[1024];
    EXPECT_EQ(SH_StartFilePath(c.name, out, sizeof out), 0) << c.name;
    EXPECT_EQ(std::string(out), c.want) << c.name;
  }
  char out[1024];
  ASSERT_EQ(SH_StartFilePath("design.xpf", out, sizeof out), 0);
  ASSERT_EQ(chdir(home.c_str()), 0);  // what the window session does
  EXPECT_EQ(access(out, R_OK), 0) << out;
  // A name that does not fit is refused, not cut to another file's name.
  char small[8];
  EXPECT_EQ(SH_StartFilePath("design.xpf", small, sizeof small), -1);
  EXPECT_EQ(small[0], 0);
  EXPECT_EQ(SH_StartFilePath("", out, sizeof out), -1);
  ASSERT_EQ(chdir(before), 0);
}

TEST(Startup, GlobalsGetTheirFirstValues) {
  Gl.magnification = 7;
  Gl.origin_x = 99;
  Gl.view_x = 42;  // after the start-up block: kept
  ZK_init_globals();
  EXPECT_EQ(Gl.magnification, 1);
  EXPECT_EQ(Gl.reduction, 1);
  EXPECT_EQ(Gl.tiles_across, 1);
  EXPECT_EQ(Gl.tiles_down, 1);
  EXPECT_EQ(Gl.origin_x, 0);
  EXPECT_EQ(Gl.view_x, 42);
  EXPECT_EQ(MAXCOLORSLIMIT, 16777216u);
  EXPECT_EQ(MAXCOLORSWARNING, 16397216u);
  EXPECT_EQ(MAXCOLORSCRITICAL, 16727216u);
  EXPECT_NE(FT_AREA[0], 0);
}

// The records start-up gives their first values: empty image with its
// blocks, every layer visible, no chart, the drawing defaults with the pen
// built, and the default screen with its screener.
double D(double v) { return v; }

TEST(Globals, StartUpRecordsAndDrawingDefaults) {
  Dw.settings.size = 37;
  Dw.settings.func = 5;
  Dw.color = 9;
  Image.width = 12;
  Image.state = IMG_STATE_MODIFIED;
  Q_ALL_SELECTED[3] = 0;
  ZK_init_globals();

  EXPECT_EQ(Image.width, 0);
  EXPECT_EQ(Image.state, IMG_STATE_NONE);
  ASSERT_NE(Image.extra, nullptr);
  ASSERT_NE(Image.colors, nullptr);
  const auto* extra = reinterpret_cast<const uint8_t*>(Image.extra);
  EXPECT_EQ(std::count(extra, extra + sizeof(ImageExtraRec), 0), static_cast<long>(sizeof(ImageExtraRec)));
  EXPECT_EQ(Image.colors[0].r | Image.colors[0].g | Image.colors[0].b, 0);
  EXPECT_EQ(std::count(std::begin(Q_ALL_SELECTED), std::end(Q_ALL_SELECTED), 1),
            static_cast<long>(sizeof Q_ALL_SELECTED));
  EXPECT_EQ(Chart, nullptr);

  const DrawSettings& s = Dw.settings;
  struct Field {
    const char* name;
    double got, want;
  } fields[] = {
      {"aspect", D(s.aspect), 1.0},        {"angle", D(s.angle), 0.0},
      {"size", D(s.size), 1},              {"spacing", D(s.spacing), 20},
      {"density", D(s.density), 255},      {"opacity", D(s.opacity), 255},
      {"spray", D(s.spray), 255},          {"spray dot size", D(s.spray_size), 1},
      {"pattern", D(s.pattern), 255},      {"pressure min", D(s.pressure_min), 1},
      {"pressure max", D(s.pressure_max), 100}, {"filter radius", D(s.radius), 1},
      {"write mode", D(s.func), 0},        {"softness", D(s.softness), 0},
      {"dashed", D(s.dash_on), 0},         {"pressure target", D(s.pressure_target), 0},
      {"colour", D(Dw.color), 0},
  };
  for (const Field& f : fields) EXPECT_EQ(f.got, f.want) << f.name;
  EXPECT_EQ(Dw.pen.width, 1) << "the pen is built from the settings";
  EXPECT_EQ(Dw.pen.height, 1);

  ASSERT_NE(ScreenData, nullptr);
  EXPECT_GT(ScreenData->width, 0);
  ASSERT_NE(Gl.screener, nullptr);
  const int t = EFX_GetValue(Gl.screener, 3, 5);
  EXPECT_GE(t, 0);
  EXPECT_LE(t, 255);
}

// A second start-up releases what the first made (the sanitizer build finds
// the leaks) and leaves the same values.
TEST(Globals, SecondStartUpReleasesTheFirstOnes) {
  storetest::NewImage(64, 8, 5);  // even an image is given back
  ZK_init_globals();
  EXPECT_FALSE(ImageHasRows(&Image));
  Dw.settings.size = 40;
  GC_DrawPen(1);  // a pen with blocks of its own
  DW_BuildDashMask();
  ZK_init_globals();
  EXPECT_EQ(Dw.settings.size, 1);
  EXPECT_EQ(Dw.dash_mask, nullptr);
  EXPECT_EQ(Dw.pen.width, 1);
  ASSERT_NE(Gl.screener, nullptr);
  ASSERT_NE(Image.extra, nullptr);
  EXPECT_EQ(Image.extra->protection, nullptr);
  NewFreeImage();  // takes the start-up blocks as its own
  EXPECT_NE(Image.extra, nullptr);
}

TEST(CrashDeath, FaultSavesTheDesignAndEndsWithTheSignal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string folder = testsupport::NewFolder("crash");
  ASSERT_TRUE(testsupport::WriteFile(folder + "/CRASHSAVE.xpf", "older"));
  auto crash = [&folder] {
    storetest::NewImage(64, 8, 5);
    Image.state = IMG_STATE_MODIFIED;
    if (chdir(folder.c_str()) != 0) _exit(3);
    SH_InstallCrashHandlers(20);
    raise(SIGSEGV);
    _exit(4);
  };
  EXPECT_EXIT(crash(), ::testing::KilledBySignal(SIGSEGV), "");  // the handler says so on stdout
  const std::string saved = testsupport::ReadFile(folder + "/CRASHSAVE.xpf");
  EXPECT_GT(saved.size(), 64u) << "the new file replaced the old one whole";
  XpfFile* f = XPFOpen((folder + "/CRASHSAVE.xpf").c_str(), "r");
  ASSERT_NE(f, nullptr) << "the crash save reads back as a native file";
  XPFClose(f);
}

// The crash end waits for the worker pool; a worker that never comes back
// (it may wait for a lock the fault left held) must not keep the process
// alive past the deadline, and the process still ends with the fault.
TEST(CrashDeath, CrashEndThatHangsEndsAtTheDeadlineWithTheFault) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string folder = testsupport::NewFolder("crash-hang");
  auto crash = [&folder] {
    Image.state = IMG_STATE_NONE;
    if (chdir(folder.c_str()) != 0) _exit(3);
    MT_StartWith(2);
    MT_Exec(0, [](intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) -> intptr_t {
      for (;;) pause();
    }, 0, 0, 0, 0, 0);
    SH_InstallCrashHandlers(1);
    raise(SIGSEGV);
    _exit(4);
  };
  EXPECT_EXIT(crash(), ::testing::KilledBySignal(SIGSEGV), "");
}

TEST(CrashDeath, NoDesignNoFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string folder = testsupport::NewFolder("crash-empty");
  auto crash = [&folder] {
    Image.state = IMG_STATE_NONE;
    if (chdir(folder.c_str()) != 0) _exit(3);
    SH_InstallCrashHandlers(20);
    raise(SIGBUS);
    _exit(4);
  };
  EXPECT_EXIT(crash(), ::testing::KilledBySignal(SIGBUS), "");
  EXPECT_EQ(access((folder + "/CRASHSAVE.xpf").c_str(), F_OK), -1);
}

}  // namespace

namespace {

TEST(End, RefusedQuestionLeavesEverythingRunning) {
  SH_InstallHooks();  // as the shell's start does: End reaches the shell's end
  Image.state = IMG_STATE_MODIFIED;  // the headless box answers with its last button: keep
  EXPECT_EQ(End(0), 1);
  Image.state = IMG_STATE_NONE;
}

TEST(EndDeath, OrderlyEndSavesThePreferencesAndExitsZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto end = [] {
    SH_InstallHooks();
    Image.state = IMG_STATE_NONE;
    LoadPreferences();
    Cfg.density = 42;
    End(0);
  };
  EXPECT_EXIT(end(), ::testing::ExitedWithCode(0), "");
  PrefsRec saved{};
  ASSERT_EQ(SH_ReadUserFile("MainPrefs-979", &saved, sizeof saved), static_cast<long>(sizeof saved));
  EXPECT_EQ(saved.density, 42);
}

}  // namespace

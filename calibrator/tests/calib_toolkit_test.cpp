// The calibration program's windows on the toolkit: the pages' swatches,
// hit boxes and keys, the display's disc and time line, the build progress.
// Run on the headless backend, or on a display (the same checks by pixels of
// the screen) when built as the display test.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "calibrator/calib.h"
#include "calibrator/calib_toolkit.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"
#include "design/charts/spm/spm.h"
#include "testsupport/spm_i1sim.h"
#include "platform/platform.h"
#include "testsupport/testsupport.h"

#ifdef CALIBRATOR_SCREEN
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace {

// What the user sees: on a display a picture of the window's place on the
// screen (taken by Snap after drawing), on the headless backend the window's
// backing store. Pixels are 0x00BBGGRR.
#ifdef CALIBRATOR_SCREEN
std::vector<uint32_t> shot;
int shot_w = 0, shot_h = 0;
#endif

void Snap(XwWindow* w) {
#ifdef CALIBRATOR_SCREEN
  XwFlush();
  XwSync();
  for (int k = 0; k < 30; ++k) {
    XwPeekEvents(nullptr, 1);
    usleep(10000);
  }
  shot.clear();
  shot_w = shot_h = 0;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return;
  XImage* image = XGetImage(d, DefaultRootWindow(d), w->x, w->y, w->width, w->height, AllPlanes,
                            ZPixmap);
  if (image) {
    shot_w = w->width, shot_h = w->height;
    shot.resize(static_cast<size_t>(shot_w) * shot_h);
    for (int y = 0; y < shot_h; ++y)
      for (int x = 0; x < shot_w; ++x) {
        const unsigned long p = XGetPixel(image, x, y);
        shot[static_cast<size_t>(y) * shot_w + x] =
            static_cast<uint32_t>(((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16));
      }
    XDestroyImage(image);
  }
  XCloseDisplay(d);
#else
  (void)w;
#endif
}

int64_t Pixel(XwWindow* w, int x, int y) {
#ifdef CALIBRATOR_SCREEN
  (void)w;
  if (x < 0 || y < 0 || x >= shot_w || y >= shot_h) return -1;
  return shot[static_cast<size_t>(y) * shot_w + x];
#else
  return XwReadPixel(w, x, y);
#endif
}

// Hands the queued input to the windows.
[[maybe_unused]] void Dispatch() {
  while (XwWaitEvent(0) != 0) {
  }
}

// The display program's cases carry a name of their own.
#ifdef CALIBRATOR_SCREEN
#define CALIB_WINDOWS CalibScreen
#else
#define CALIB_WINDOWS CalibWindows
#endif

class CALIB_WINDOWS : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(MSG_LoadFile(CATALOGUE_DIR "/zk-msgs.eng"), MSG_OK);
    XwSession("Calib", CAL_TITLE_VERSION, 15);
    CAL_Reset();
  }
  void TearDown() override { XwEndSession(); }
};

bool Shown(XwWindow* w) { return w && (w->state & XW_STATE_SHOWN); }

TEST_F(CALIB_WINDOWS, ManualPageSwatchesClicksAndKeys) {
  CAL_SetNames("Jet", "Silk");
  CAL_FillGrid(9);
  for (int p = 0; p < 100; ++p) GamutData[p].L = 50;
  ColorToRead = 100;
  ManualPrinterCalibrationWindow(3);
  XwWindow* w = CAL_Window();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->width, 702);
  EXPECT_EQ(w->height, 617);
  Inp.detail = 0;
  ManualPrinterCalibrationWindow(XE_EXPOSE);
  Snap(w);
  // Patch p = 81b + 9j + r at x = 230(b/3) + 25j + 9, y = 185(b%3) + 20r + 28.
  auto origin = [](int p, int* x, int* y) {
    const int b = p / 81, j = p / 9 % 9, r = p % 9;
    *x = 230 * (b / 3) + 25 * j + 9;
    *y = 185 * (b % 3) + 20 * r + 28;
  };
  for (int p : {0, 40, 99}) {
    int x, y;
    origin(p, &x, &y);
    EXPECT_EQ(Pixel(w, x + 11, y + 9), CAL_DiscColour(p)) << p;
    EXPECT_EQ(Pixel(w, x, y + 9), 0) << "black frame " << p;
  }
  // Unmeasured: grey with white oblique lines; no patch colour.
  int x, y;
  origin(500, &x, &y);
  bool grey = false, white = false;
  for (int dx = 1; dx < 22; ++dx) {
    const int64_t v = Pixel(w, x + dx, y + 8);
    grey |= v == 0x808080;
    white |= v == 0xFFFFFF;
  }
  EXPECT_TRUE(grey);
  EXPECT_TRUE(white);
  // Only the button that keeps the samples while patches are missing.
  EXPECT_TRUE(Shown(XwFind(w, 121)));
  EXPECT_FALSE(Shown(XwFind(w, 67)));
#ifndef CALIBRATOR_SCREEN
  // A click on patch 300 makes it current; keys move from there.
  origin(300, &x, &y);
  XwTestPointer(w, x + 10, y + 8, 1);
  XwTestPointer(w, x + 10, y + 8, -1);
  Dispatch();
  EXPECT_EQ(ColorToRead, 300);
  XwTestKey(w, XK_PAGEDOWN, 1);
  XwTestKey(w, XK_PAGEDOWN, 0);
  Dispatch();
  EXPECT_EQ(ColorToRead, 381);
  XwTestKey(w, XK_HOME, 1);
  XwTestKey(w, XK_HOME, 0);
  Dispatch();
  EXPECT_EQ(ColorToRead, 0);
#endif
  // All measured: the build button instead.
  for (int p = 0; p < 729; ++p) GamutData[p].L = 50;
  ManualPrinterCalibrationWindow(5);
  EXPECT_FALSE(Shown(XwFind(w, 121)));
  EXPECT_TRUE(Shown(XwFind(w, 67)));
}

TEST_F(CALIB_WINDOWS, StripPageAndItsStrips) {
  CAL_SetNames("Jet", "Silk");
  CAL_FillGrid(9);
  for (int i = 729; i < 748; ++i) GamutData[i].R = GamutData[i].G = GamutData[i].B = 255;
  for (int p = 0; p < 44; ++p) GamutData[p].L = 50;
  ColorToRead = 44;
  StripesPrinterCalibrationWindow(3);
  XwWindow* w = CAL_Window();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->width, 832);
  Inp.detail = 0;
  StripesPrinterCalibrationWindow(XE_EXPOSE);
  Snap(w);
  // Sample i: strip s = i / 22, place q = i % 22 (place 0 at the bottom).
  for (int i : {0, 21, 30}) {
    const int s = i / 22, q = i % 22;
    EXPECT_EQ(Pixel(w, 24 * s + 20, 24 * (21 - q) + 39), CAL_DiscColour(i)) << i;
  }
#ifndef CALIBRATOR_SCREEN
  // A click on strip 5 goes to its first sample.
  XwTestPointer(w, 8 + 24 * 4 + 12, 300, 1);
  XwTestPointer(w, 8 + 24 * 4 + 12, 300, -1);
  Dispatch();
  EXPECT_EQ(ColorToRead, 88);
  XwTestKey(w, XK_DOWN, 1);
  XwTestKey(w, XK_DOWN, 0);
  Dispatch();
  EXPECT_EQ(ColorToRead, 110);
#endif
}

TEST_F(CALIB_WINDOWS, DisplayDiscAndTimeLine) {
  CAL_FillGrid(5);
  ColorToRead = CAL_PATCH_WHITE;
  MonitorCalibrationWindow(3, 5);
  XwWindow* w = CAL_Window();
  ASSERT_NE(w, nullptr);
  Snap(w);
  const int cx = w->width / 2, cy = w->height / 2;
  EXPECT_EQ(Pixel(w, cx, cy), 0xFFFFFF);
  EXPECT_EQ(Pixel(w, cx + 190, cy), 0xFFFFFF);
  EXPECT_EQ(Pixel(w, cx + 210, cy), 0);
  EXPECT_EQ(Pixel(w, 5, w->height - 5), 0);
  ColorToRead = 3;
  MonitorCalibrationWindow(5);
  Snap(w);
  EXPECT_EQ(Pixel(w, cx, cy - 150), CAL_DiscColour(3));
  // No time line before the fifth patch, one from there on.
  auto grey_in_line = [&] {
    int n = 0;
    for (int x = 0; x < 350; x += 1)
      for (int y = 2; y < 16; y += 2) n += Pixel(w, x, y) != 0;
    return n;
  };
  EXPECT_EQ(grey_in_line(), 0);
  ColorToRead = 4;
  MonitorCalibrationWindow(5);
  Snap(w);
  EXPECT_GT(grey_in_line(), 20);
}

TEST_F(CALIB_WINDOWS, BuildProgress) {
  BuildProgress = 50;
  BuildCalibrationWindow(3);
  BuildCalibrationWindow(5);
  // The cancel button asks a running build to stop, and nothing else.
  BuildStatus = CAL_BUILD_RUNNING;
  BuildCalibrationWindow(XE_CONTROL);
  EXPECT_EQ(BuildStatus, CAL_BUILD_CANCEL);
  BuildStatus = CAL_BUILD_DONE;
  BuildCalibrationWindow(XE_CONTROL);
  EXPECT_EQ(BuildStatus, CAL_BUILD_DONE);
}

#ifndef CALIBRATOR_SCREEN
// The program itself: every run that saves nothing ends with status 1.
// errors, when given, receives what it wrote on its standard error.
int RunProgram(std::initializer_list<const char*> args, std::string* errors = nullptr) {
  const std::string error_file = testsupport::NewFolder("calibrator-run") + "/stderr";
  const pid_t pid = fork();
  if (pid == 0) {
    if (errors) {
      const int fd = open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) _exit(126);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(CALIBRATOR_PROGRAM));
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    setenv("XW_BACKEND", "headless", 1);
    execv(CALIBRATOR_PROGRAM, argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (errors) *errors = testsupport::ReadFile(error_file);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(CalibProgram, ArgumentsThatRunNothing) {
  // Started by hand without arguments: it says how it is started.
  std::string usage;
  EXPECT_EQ(RunProgram({}, &usage), 1);
  EXPECT_NE(usage.find("usage: VelmoraX Calibrator"), std::string::npos) << usage;
  for (const char* word : {"mon", "auto", "SpectroScan", "manual", "Manual", "Stripes", "montest"})
    EXPECT_NE(usage.find(std::string(" ") + word + " "), std::string::npos) << word;
  EXPECT_EQ(RunProgram({"MANUAL", "Jet", "Silk"}), 1);
  EXPECT_EQ(RunProgram({"Manual", "Jet"}), 1);
  EXPECT_EQ(RunProgram({"Manual", "../Jet", "Silk"}), 1);
  EXPECT_EQ(RunProgram({"Stripes", "Jet", "a/b"}), 1);
  EXPECT_EQ(RunProgram({"mon"}), 1);
  // No instrument chosen: the error box, then the end.
  EXPECT_EQ(RunProgram({"mon", "9", ""}), 1);
  EXPECT_EQ(RunProgram({"montest", "", ""}), 1);
  EXPECT_EQ(RunProgram({"SpectroScan", "Jet", "Silk"}), 1);
}
#endif

}  // namespace

#ifndef CALIBRATOR_SCREEN
namespace {

// The whole display procedure on the headless toolkit with a simulated
// Eye-One Display that reads the disc: prompts answered, 125 readings, the
// display gamut saved under its dated name.
TEST_F(CALIB_WINDOWS, DisplayCalibrationSavesTheDisplayGamut) {
  i1sim::Install();
  i1sim::state.display = true;
  ASSERT_EQ(SPM_SaveConfig("Gretag Eye-One", 1), 1);
  static std::vector<std::string> boxes;
  boxes.clear();
  XwModalHook = [](XwWindow* box) {
    boxes.push_back(box->text ? box->text : "");
    XwSendEvent(box, XE_CONTROL, 10002, 0, 0);  // "LCD"
  };
  // The instrument sees the disc: L* follows the patch's device values.
  static SpmI1Ops ops;
  ops = *i1sim::Ops();
  ops.get_tristimulus = [](float* out, int) {
    const int p = ColorToRead;
    const std::string& space = i1sim::state.options["ColorSpaceDescription.Type"];
    if (space != "CIELab") {
      out[0] = out[1] = out[2] = 20;
      return 0;
    }
    if (p < 0) {
      out[0] = p == CAL_PATCH_WHITE ? 98.0f : 1.0f, out[1] = out[2] = 0;
      return 0;
    }
    const CalibrationSample& s = GamutData[p];
    out[0] = 5.0f + 0.3f * s.R + 0.04f * s.G + 0.01f * s.B;
    out[1] = (s.R - s.G) / 5.0f;
    out[2] = (s.G - s.B) / 5.0f;
    return 0;
  };
  SPM_SetI1(&ops);
  const std::string gamut = std::string(OS_GetPathName(OS_PATH_SHARED)) + "/Velmora/gamut";
  EXPECT_EQ(MonitorCalibration(5), 0);
  XwModalHook = nullptr;
  SPM_SetI1(nullptr);
  EXPECT_EQ(boxes.size(), 1u) << "the screen-type box";
  EXPECT_EQ(i1sim::state.options["ScreenType"], "LCD");
  int saved = 0;
  for (auto& e : std::filesystem::directory_iterator(gamut))
    saved += e.path().filename().string().rfind("Display-", 0) == 0 &&
             e.path().extension() == ".dcc";
  EXPECT_EQ(saved, 1);
  EXPECT_GT(GamutData[124].L, 0.0f);
}

}  // namespace
#endif

// The calibration program's core with the Eye-One simulator behind the
// driver and a virtual page: every reading answers with the colour of the
// patch the procedure stands at.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "calibrator/calib.h"
#include "design/charts/spm/spm.h"
#include "testsupport/spm_i1sim.h"
#include "design/charts/spm/tests/spm_reference.h"
#include "testsupport/spm_sim.h"
#include "platform/platform.h"
#include "msgcat/msgcat.h"

namespace {

// ---------------------------------------------------------------------------
// Scripted user

struct Asked {
  int kind;
  std::string text;
};
std::vector<Asked> asked;
std::deque<int> answers;  // buttons chosen, 1 once the script is used up
std::vector<int> beeps;
std::function<void()> on_redraw;
std::function<int()> on_pause;

int Ask(int kind, const char*, const char* text, const char*, const char*, const char*) {
  asked.push_back({kind, text ? text : ""});
  if (answers.empty()) return 1;
  const int a = answers.front();
  answers.pop_front();
  return a;
}
void Beep(int ms) { beeps.push_back(ms); }
void Redraw() {
  if (on_redraw) on_redraw();
}
int Pause(int) { return on_pause ? on_pause() : 0; }
const CalUi kUi = {Ask, Beep, Redraw, Pause, nullptr};

// ---------------------------------------------------------------------------
// The virtual page

// Reflectance of patch p: a flat spectrum, lighter for higher p.
float Level(int p) { return 0.05f + 0.9f * static_cast<float>(p) / CAL_STRIP_SAMPLES; }
std::vector<float> Spectrum(int p) { return std::vector<float>(36, Level(p)); }
// L* the driver must report for patch p (independent colorimetry).
double ExpectedL(int p) {
  float bands[16];
  for (float& b : bands) b = 100.0f * Level(p);
  return spmref::FromBands(bands).L;
}

// A display: L*a*b* from the device values of the patch shown.
void ScreenLab(int p, float* lab) {
  if (p == CAL_PATCH_WHITE) {
    lab[0] = 98, lab[1] = 0, lab[2] = 0;
    return;
  }
  if (p < 0) {
    lab[0] = 1, lab[1] = 0, lab[2] = 0;
    return;
  }
  const CalibrationSample& s = GamutData[p];
  lab[0] = 5.0f + 90.0f * (s.R + s.G + s.B) / 765.0f;
  lab[1] = (s.R - s.G) / 4.0f;
  lab[2] = (s.G - s.B) / 4.0f;
}

// Patch whose reading fails and how many times; place of a strip that fails.
int fail_at = -1;
int fail_times = 0;
int fail_place = -1;
std::atomic<int> spectra_served{0};
SpmI1Ops page_ops;

int PageSpectrum(float* out, int sample) {
  // Strips: the scan loaded into the simulator, place by place.
  if (i1sim::state.samples.size() > 1) {
    if (sample == fail_place) {
      fail_place = -1;
      return 1;
    }
    if (sample < 0 || sample >= static_cast<int>(i1sim::state.samples.size())) return 1;
    std::copy(i1sim::state.samples[sample].begin(), i1sim::state.samples[sample].end(), out);
    ++spectra_served;
    return 0;
  }
  // Spot readings (manual page, XY table): the patch the procedure stands at.
  if (i1sim::state.samples.empty() || sample != 0) return 1;
  const int p = ColorToRead;
  if (p == fail_at && fail_times > 0) {
    --fail_times;
    return 1;
  }
  const std::vector<float> s = Spectrum(p < 0 ? 0 : p);
  std::copy(s.begin(), s.end(), out);
  ++spectra_served;
  return 0;
}

class Calib : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(MSG_LoadFile(CATALOGUE_DIR "/zk-msgs.eng"), MSG_OK);
    SPM_Close();
    i1sim::Install();
    page_ops = *i1sim::Ops();
    page_ops.get_spectrum = PageSpectrum;
    SPM_SetI1(&page_ops);
    // Left in emission mode, so that every reflectance procedure starts
    // with its instrument calibration due.
    SPM_Open("Gretag Eye-One", 1, SPM_MODE_EMISSION);
    SPM_Close();
    SPM_EnableLightnessCompensation(0);
    SPM_SetMaxRead(5000);
    ASSERT_EQ(SPM_SaveConfig("Gretag Eye-One", 1), 1);
    CAL_Reset();
    asked.clear();
    answers.clear();
    beeps.clear();
    on_redraw = nullptr;
    on_pause = nullptr;
    fail_at = -1;
    fail_times = 0;
    fail_place = -1;
    std::error_code ec;
    std::filesystem::remove_all(Gamut(), ec);
  }
  void TearDown() override {
    SPM_Close();
    SPM_SetI1(nullptr);
  }
  static std::string Gamut() {
    return std::string(OS_GetPathName(OS_PATH_SHARED)) + "/Velmora/gamut";
  }
  static std::string Temp(const char* printer = "Jet", const char* profile = "Silk") {
    return Gamut() + "/" + printer + "/" + profile + ".temp";
  }
  // The first patch the sample file would resume at (the table kept).
  static int FileResume() {
    std::vector<CalibrationSample> keep(GamutData, GamutData + CAL_SAMPLES);
    CAL_ClearSamples();
    const int r = ReadGamutData("Jet", "Silk", 9);
    std::copy(keep.begin(), keep.end(), GamutData);
    return r;
  }
  // A sample file whose first `measured` patches carry L* (device grid too).
  static void StoreFile(int measured, const char* printer = "Jet", const char* profile = "Silk") {
    CAL_ClearSamples();
    CAL_FillGrid(9);
    for (int i = 0; i < measured; ++i) GamutData[i].L = 50.0f + i % 7;
    ASSERT_EQ(WriteGamutData(printer, profile, 9), 1);
    CAL_ClearSamples();
  }
};

// ---------------------------------------------------------------------------
// Arguments

TEST_F(Calib, ArgumentTable) {
  struct Case {
    std::vector<const char*> argv;
    int mode;
  };
  const Case cases[] = {
      {{"c"}, CAL_MODE_NONE},
      {{"c", "mon", "9"}, CAL_MODE_MONITOR},
      {{"c", "mon", "13", ""}, CAL_MODE_MONITOR},
      {{"c", "mon"}, CAL_MODE_NONE},
      {{"c", "mon", "x"}, CAL_MODE_NONE},
      {{"c", "mon", "14"}, CAL_MODE_NONE},  // 2744 patches do not fit the table
      {{"c", "mon", "1"}, CAL_MODE_NONE},
      {{"c", "auto", "Jet", "Silk"}, CAL_MODE_AUTO},
      {{"c", "SpectroScan", "Jet", "Silk"}, CAL_MODE_AUTO},
      {{"c", "manual", "Jet", "Silk"}, CAL_MODE_MANUAL},
      {{"c", "Manual", "Jet", "Silk"}, CAL_MODE_MANUAL},
      {{"c", "Stripes", "Jet", "Silk"}, CAL_MODE_STRIPES},
      {{"c", "montest", "", ""}, CAL_MODE_MONTEST},
      {{"c", "montest"}, CAL_MODE_MONTEST},
      {{"c", "MANUAL", "Jet", "Silk"}, CAL_MODE_NONE},
      {{"c", "stripes", "Jet", "Silk"}, CAL_MODE_NONE},
      {{"c", "Manual", "Jet"}, CAL_MODE_NONE},
      {{"c", "Manual", "", "Silk"}, CAL_MODE_NONE},
      {{"c", "Manual", "a/b", "Silk"}, CAL_MODE_NONE},
      {{"c", "Manual", "Jet", "../../etc"}, CAL_MODE_NONE},
      {{"c", "Stripes", "..", "Silk"}, CAL_MODE_NONE},
      {{"c", "auto", "Jet", "."}, CAL_MODE_NONE},
      {{"c", "auto", "Jet", "Silk..old"}, CAL_MODE_NONE},
      {{"c", "Manual", "Jet 2", "Silk 300 dpi"}, CAL_MODE_MANUAL},
  };
  for (const Case& c : cases) {
    CalArgs args;
    const int mode = CAL_ParseArgs(static_cast<int>(c.argv.size()), c.argv.data(), &args);
    EXPECT_EQ(mode, c.mode) << (c.argv.size() > 1 ? c.argv[1] : "") << " "
                            << (c.argv.size() > 2 ? c.argv[2] : "") << " "
                            << (c.argv.size() > 3 ? c.argv[3] : "");
    EXPECT_EQ(args.mode, c.mode);
  }
  CalArgs args;
  const char* argv[] = {"c", "Stripes", "Jet", "Silk"};
  ASSERT_EQ(CAL_ParseArgs(4, argv, &args), CAL_MODE_STRIPES);
  EXPECT_STREQ(args.printer, "Jet");
  EXPECT_STREQ(args.profile, "Silk");
  const std::string long_name(CAL_NAME_MAX + 1, 'x');
  const char* too_long[] = {"c", "Manual", long_name.c_str(), "Silk"};
  EXPECT_EQ(CAL_ParseArgs(4, too_long, &args), CAL_MODE_NONE);
}

// ---------------------------------------------------------------------------
// Sample file and resume rule

TEST_F(Calib, ResumeRule) {
  EXPECT_EQ(ReadGamutData("Jet", "Silk", 9), 0) << "no file: start at patch 0";
  StoreFile(300);
  EXPECT_EQ(ReadGamutData("Jet", "Silk", 9), 300);
  EXPECT_FLOAT_EQ(GamutData[299].L, 50.0f + 299 % 7);
  StoreFile(729);
  EXPECT_EQ(ReadGamutData("Jet", "Silk", 9), -1);
  // L* 0 in the middle is the file's only marker of an unmeasured patch.
  StoreFile(729);
  {
    std::fstream f(Temp(), std::ios::in | std::ios::out | std::ios::binary);
    const float zero = 0;
    f.seekp(28 * 40);
    f.write(reinterpret_cast<const char*>(&zero), 4);
  }
  EXPECT_EQ(ReadGamutData("Jet", "Silk", 9), 40);
  // The file is exactly the first 729 records.
  EXPECT_EQ(std::filesystem::file_size(Temp()), 20412u);
}

TEST_F(Calib, DamagedSampleFilesReadAsFarAsTheyGo) {
  StoreFile(729);
  // A short file with half a record at its end; a NaN and an absurd value.
  std::filesystem::resize_file(Temp(), 28 * 100 + 13);
  {
    std::fstream f(Temp(), std::ios::in | std::ios::out | std::ios::binary);
    const float nan = std::nanf(""), huge = 1e30f;
    f.seekp(28 * 10);
    f.write(reinterpret_cast<const char*>(&nan), 4);
    f.seekp(28 * 20 + 4);
    f.write(reinterpret_cast<const char*>(&huge), 4);
  }
  EXPECT_EQ(ReadGamutData("Jet", "Silk", 9), 10);
  EXPECT_EQ(GamutData[10].L, 0.0f);
  EXPECT_EQ(GamutData[20].L, 0.0f);
  EXPECT_GT(GamutData[99].L, 0.0f);
  EXPECT_EQ(GamutData[100].L, 0.0f);
  // A folder in place of the file, and names that would leave the folder.
  std::filesystem::remove(Temp());
  std::filesystem::create_directories(Temp());
  EXPECT_EQ(ReadGamutData("Jet", "Silk", 9), 0);
  EXPECT_EQ(WriteGamutData("..", "Silk", 9), 0);
  EXPECT_EQ(WriteGamutData("Jet", "a/b", 9), 0);
}

TEST_F(Calib, SampleFileIsReplacedWhole) {
  StoreFile(100);
  const std::string folder = Gamut() + "/Jet";
  CAL_FillGrid(9);
  for (int i = 0; i < 200; ++i) GamutData[i].L = 60;
  ASSERT_EQ(WriteGamutData("Jet", "Silk", 9), 1);
  // No leftovers beside it, and the new contents whole.
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(folder)) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1);
  CAL_ClearSamples();
  EXPECT_EQ(ReadGamutData("Jet", "Silk", 9), 200);
}

// ---------------------------------------------------------------------------
// Manual procedure

TEST_F(Calib, ManualKeys) {
  struct Case {
    int from, key, to;
  };
  const Case cases[] = {
      {80, CAL_KEY_PAGE_DOWN, 161}, {700, CAL_KEY_PAGE_DOWN, 700}, {647, CAL_KEY_PAGE_DOWN, 728},
      {81, CAL_KEY_PAGE_UP, 0},     {80, CAL_KEY_PAGE_UP, 80},     {5, CAL_KEY_LEFT, 5},
      {9, CAL_KEY_LEFT, 0},         {0, CAL_KEY_UP, 0},            {1, CAL_KEY_UP, 0},
      {728, CAL_KEY_DOWN, 728},     {727, CAL_KEY_DOWN, 728},      {719, CAL_KEY_RIGHT, 728},
      {720, CAL_KEY_RIGHT, 720},    {400, CAL_KEY_HOME, 0},        {400, 530, 400},
      {729, CAL_KEY_UP, 728},       {-1, CAL_KEY_DOWN, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CAL_ManualKey(c.from, c.key), c.to) << c.from << " " << c.key;
  EXPECT_EQ(CAL_ManualClick(17, 0), 17);
  EXPECT_EQ(CAL_ManualClick(17, 1), 0);
  EXPECT_EQ(CAL_ManualClick(17, 729), 728);
  EXPECT_EQ(CAL_ManualClick(17, 730), 17);
}

TEST_F(Calib, ManualReadsThePageAndKeepsItsSamples) {
  i1sim::state.key_pressed = 0;
  i1sim::state.samples = {Spectrum(0)};
  ASSERT_EQ(CAL_ManualStart(&kUi, "Jet", "Silk"), 1);
  EXPECT_EQ(ColorToRead, 0);
  // The first tick asks for the white calibration: the sample file is written first.
  ASSERT_EQ(CAL_ManualTick(&kUi, "Jet", "Silk"), 1);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, MSX[191]);
  EXPECT_TRUE(std::filesystem::exists(Temp()));
  // That tick took its reading after the calibration.
  EXPECT_EQ(ColorToRead, 1);
  for (int tick = 0; tick < 7; ++tick) ASSERT_EQ(CAL_ManualTick(&kUi, "Jet", "Silk"), 1);
  EXPECT_EQ(ColorToRead, 8);
  EXPECT_EQ(FileResume(), 0) << "nothing saved since the calibration";
  ASSERT_EQ(CAL_ManualTick(&kUi, "Jet", "Silk"), 1);
  EXPECT_EQ(ColorToRead, 9);
  EXPECT_EQ(FileResume(), 9) << "the ninth reading writes the file";
  while (ColorToRead < 729) ASSERT_EQ(CAL_ManualTick(&kUi, "Jet", "Silk"), 1);
  EXPECT_EQ(CAL_AllMeasured(729), 1);
  for (int p : {0, 1, 100, 728}) EXPECT_NEAR(GamutData[p].L, ExpectedL(p), 0.01) << p;
  // A reading past the last patch has no patch and is not stored anywhere.
  ASSERT_EQ(CAL_ManualTick(&kUi, "Jet", "Silk"), 1);
  EXPECT_EQ(ColorToRead, 729);
  EXPECT_EQ(GamutData[729].L, 0.0f);
  // No reading (the button not pressed): nothing moves.
  i1sim::state.key_pressed = 1;
  ColorToRead = 5;
  const float before = GamutData[5].L;
  ASSERT_EQ(CAL_ManualTick(&kUi, "Jet", "Silk"), 1);
  EXPECT_EQ(ColorToRead, 5);
  EXPECT_EQ(GamutData[5].L, before);
}

TEST_F(Calib, ManualResumedCompletePageIgnoresReadings) {
  StoreFile(729);
  i1sim::state.key_pressed = 0;
  i1sim::state.samples = {Spectrum(0)};
  ASSERT_EQ(CAL_ManualStart(&kUi, "Jet", "Silk"), 1);
  EXPECT_EQ(ColorToRead, -1);
  std::vector<CalibrationSample> before(GamutData, GamutData + CAL_SAMPLES);
  ASSERT_EQ(CAL_ManualTick(&kUi, "Jet", "Silk"), 1);
  EXPECT_EQ(ColorToRead, -1);
  EXPECT_EQ(std::memcmp(before.data(), GamutData, sizeof GamutData), 0);
}

TEST_F(Calib, RefusedCalibrationEndsAndKeepsTheSamples) {
  StoreFile(50);
  i1sim::state.samples = {Spectrum(0)};
  ASSERT_EQ(CAL_ManualStart(&kUi, "Jet", "Silk"), 1);
  answers = {2};
  EXPECT_EQ(CAL_ManualTick(&kUi, "Jet", "Silk"), 0);
  EXPECT_EQ(ColorToRead, 50);
  CAL_ClearSamples();
  EXPECT_EQ(ReadGamutData("Jet", "Silk", 9), 50);
}

TEST_F(Calib, CalibrationThatKeepsFailingStops) {
  i1sim::state.samples = {Spectrum(0)};
  ASSERT_EQ(CAL_ManualStart(&kUi, "Jet", "Silk"), 1);
  i1sim::state.calibrate = 1;  // every calibration fails
  EXPECT_EQ(CAL_ManualTick(&kUi, "Jet", "Silk"), 0);
  ASSERT_EQ(asked.size(), static_cast<size_t>(CAL_CALIBRATION_TRIES + 1));
  EXPECT_EQ(asked.back().text, MSX[283]);
}

TEST_F(Calib, InstrumentCheck) {
  // No choice, then a model without the capability, then one that does not answer.
  ASSERT_EQ(SPM_SaveConfig(nullptr, 0), 1);
  EXPECT_EQ(CAL_OpenInstrument(&kUi, CAL_CAPS_DISPLAY, SPM_MODE_EMISSION), 0);
  ASSERT_EQ(SPM_SaveConfig("Gretag SPM", 1), 1);
  EXPECT_EQ(CAL_OpenInstrument(&kUi, CAL_CAPS_DISPLAY, SPM_MODE_EMISSION), 0);
  ASSERT_EQ(SPM_SaveConfig("Gretag Eye-One", 1), 1);
  EXPECT_EQ(CAL_OpenInstrument(&kUi, CAL_CAPS_TABLE, SPM_MODE_XY_TABLE), 0);
  i1sim::state.connected = false;
  EXPECT_EQ(CAL_OpenInstrument(&kUi, CAL_CAPS_MANUAL, SPM_MODE_REFLECTANCE), 0);
  ASSERT_EQ(asked.size(), 4u);
  for (const Asked& a : asked) {
    EXPECT_EQ(a.kind, '!');
    EXPECT_EQ(a.text, MSX[732]);
  }
}

// ---------------------------------------------------------------------------
// Strip procedure

TEST_F(Calib, StripKeysAndResume) {
  EXPECT_EQ(CAL_StripKey(704, CAL_KEY_DOWN), 726);
  EXPECT_EQ(CAL_StripKey(726, CAL_KEY_DOWN), 726);
  EXPECT_EQ(CAL_StripKey(726, CAL_KEY_RIGHT), 726);
  EXPECT_EQ(CAL_StripKey(22, CAL_KEY_UP), 0);
  EXPECT_EQ(CAL_StripKey(0, CAL_KEY_LEFT), 0);
  EXPECT_EQ(CAL_StripKey(44, CAL_KEY_HOME), 44);
  EXPECT_EQ(CAL_StripClick(0, 34), 726);
  EXPECT_EQ(CAL_StripClick(5, 35), 5);
  EXPECT_EQ(CAL_StripResume(300), 286);
  EXPECT_EQ(CAL_StripResume(-1), 0);
  EXPECT_EQ(CAL_StripResume(0), 0);
  EXPECT_EQ(CAL_StripResume(22), 22);
}

void LoadStrip(int start, int count) {
  i1sim::state.samples.clear();
  for (int k = 0; k < count; ++k) i1sim::state.samples.push_back(Spectrum(start + k));
}

// The strip procedure started and its first tick (the calibrations) done
// with no scan waiting.
void StripReady() {
  ASSERT_EQ(CAL_StripStart(&kUi, "Jet", "Silk"), 1);
  i1sim::state.key_pressed = 0;
  i1sim::state.samples.clear();
  ASSERT_EQ(CAL_StripTick(&kUi, "Jet", "Silk", 1), 1);
}

TEST_F(Calib, StripsReadThePageAndResumeAtEveryPlace) {
  StripReady();
  EXPECT_EQ(GamutData[747].R, 255);
  EXPECT_EQ(GamutData[747].B, 255);
  EXPECT_EQ(i1sim::state.options["MeasurementMode"], "ScanningReflectance");
  while (ColorToRead < CAL_STRIP_SAMPLES) {
    const int at = ColorToRead;
    LoadStrip(at, 22);
    ASSERT_EQ(CAL_StripTick(&kUi, "Jet", "Silk", 0), 1);
    ASSERT_EQ(ColorToRead, at + 22);
    // The sample file after every strip.
    EXPECT_EQ(FileResume(), at + 22 >= 729 ? -1 : at + 22);
  }
  EXPECT_EQ(CAL_AllMeasured(748), 1);
  for (int p : {0, 21, 22, 500, 747}) EXPECT_NEAR(GamutData[p].L, ExpectedL(p), 0.01) << p;
  SPM_Close();
  // Interrupted at every place of strip 14: the strip is read again whole.
  for (int q = 0; q < 22; ++q) {
    StoreFile(286 + q);
    ASSERT_EQ(CAL_StripStart(&kUi, "Jet", "Silk"), 1);
    EXPECT_EQ(ColorToRead, 286) << q;
    SPM_Close();
  }
}

TEST_F(Calib, StripOfAnotherLengthOrBrokenOffIsRefused) {
  StripReady();
  LoadStrip(0, 22);
  ASSERT_EQ(CAL_StripTick(&kUi, "Jet", "Silk", 0), 1);
  ASSERT_EQ(ColorToRead, 22);
  // A scan of 10 patches: long beep, all of it fetched, nothing stored.
  LoadStrip(22, 10);
  spectra_served = 0;
  beeps.clear();
  ASSERT_EQ(CAL_StripTick(&kUi, "Jet", "Silk", 0), 1);
  EXPECT_EQ(ColorToRead, 22);
  EXPECT_EQ(spectra_served, 10);
  EXPECT_EQ(GamutData[22].L, 0.0f);
  EXPECT_EQ(beeps, std::vector<int>{700});
  // A strip whose reading breaks off at each place keeps nothing of it,
  // not even the previous reading's values.
  for (int q = 1; q < 22; ++q) {
    LoadStrip(22, 22);
    fail_place = q;
    ASSERT_EQ(CAL_StripTick(&kUi, "Jet", "Silk", 0), 1);
    EXPECT_EQ(ColorToRead, 22) << q;
    for (int k = 22; k < 44; ++k) ASSERT_EQ(GamutData[k].L, 0.0f) << q << " " << k;
    // The driver keeps the broken scan waiting: start again from the file.
    SPM_Close();
    StripReady();
    ASSERT_EQ(ColorToRead, 22);
  }
  // The page complete: a further strip has no place and is refused.
  ColorToRead = CAL_STRIP_SAMPLES;
  LoadStrip(0, 22);
  const std::vector<CalibrationSample> before(GamutData, GamutData + CAL_SAMPLES);
  ASSERT_EQ(CAL_StripTick(&kUi, "Jet", "Silk", 0), 1);
  EXPECT_EQ(std::memcmp(before.data(), GamutData, sizeof GamutData), 0);
}

// ---------------------------------------------------------------------------
// XY table

// A page with the first target (lighter to its centre) and the second
// (darker to its centre) at given places.
int t1x, t1y, t2x, t2y;
int probes = 0;
int TargetPage(int x, int y, float* L) {
  ++probes;
  const double d1 = std::hypot(x - t1x, y - t1y), d2 = std::hypot(x - t2x, y - t2y);
  *L = d1 < d2 ? static_cast<float>(100.0 - d1 / 10.0) : static_cast<float>(d2 / 10.0);
  return 1;
}
int Ramp(int x, int, float* L) {
  *L = static_cast<float>(x);
  return 1;
}
int Dead(int, int, float*) { return 0; }

TEST_F(Calib, AlignmentFindsBothTargets) {
  t1x = 285, t1y = 45, t2x = 3285, t2y = 2375;
  int x1, y1, x2, y2;
  ASSERT_EQ(CAL_Align(TargetPage, &x1, &y1, &x2, &y2), 1);
  EXPECT_EQ(x1, 285);
  EXPECT_EQ(y1, 45);
  EXPECT_EQ(x2, 3285);
  EXPECT_EQ(y2, 2375);
  // Two improving directions move diagonally, and later steps probe only them.
  int x = 255, y = 65, mask = 0;
  probes = 0;
  EXPECT_EQ(CAL_AlignStep(&x, &y, 1, &mask, TargetPage), 1);
  EXPECT_EQ(x, 265);
  EXPECT_EQ(y, 55);
  EXPECT_EQ(probes, 5);
  EXPECT_EQ(mask, 0xF5) << std::hex << mask;  // up (bit 1) and right (bit 3) improved
  probes = 0;
  EXPECT_EQ(CAL_AlignStep(&x, &y, 1, &mask, TargetPage), 1);
  EXPECT_EQ(probes, 3) << "the start and only the directions whose bit is clear";
}

TEST_F(Calib, AlignmentEdges) {
  // Found at the start: the first search ends at once.
  t1x = 255, t1y = 65, t2x = 3255, t2y = 2365;
  int x = 255, y = 65, mask = 0;
  EXPECT_EQ(CAL_AlignStep(&x, &y, 1, &mask, TargetPage), 0);
  EXPECT_EQ(x, 255);
  EXPECT_EQ(y, 65);
  int x1, y1, x2, y2;
  EXPECT_EQ(CAL_Align(TargetPage, &x1, &y1, &x2, &y2), 1);
  EXPECT_EQ(x2, 3255);
  // A target that keeps moving, and an instrument that gives nothing.
  EXPECT_EQ(CAL_Align(Ramp, &x1, &y1, &x2, &y2), 0);
  EXPECT_EQ(CAL_Align(Dead, &x1, &y1, &x2, &y2), -1);
}

TEST_F(Calib, GridPositions) {
  CAL_SetGrid(250, 70, 3260, 2370);
  EXPECT_NEAR(ReadSX, 100.33, 0.01);
  EXPECT_FLOAT_EQ(ReadSY, 100.0f);
  struct Case {
    int i, x, y;
  };
  for (const Case& c : {Case{0, 350, 70}, Case{29, 3260, 70}, Case{30, 250, 170},
                        Case{728, static_cast<int>(16 * ReadSX + 250.0f), 2370}}) {
    int x, y;
    CAL_CellPosition(c.i, &x, &y);
    EXPECT_EQ(x, c.x) << c.i;
    EXPECT_EQ(y, c.y) << c.i;
  }
}

TEST_F(Calib, ReadingThreadReadsEveryPatch) {
  i1sim::state.key_pressed = 0;
  i1sim::state.samples = {Spectrum(0)};
  ASSERT_NE(SPM_Open("Gretag Eye-One", 1, SPM_MODE_REFLECTANCE), 0);
  ASSERT_EQ(SPM_Calibrate(), 1);
  CAL_FillGrid(9);
  CAL_SetGrid(250, 70, 3260, 2370);
  CAL_AutoReadThread(nullptr);
  EXPECT_EQ(ReadResult, 1);
  EXPECT_EQ(ColorToRead, -1);
  EXPECT_EQ(CAL_AllMeasured(729), 1);
  for (int p : {0, 29, 30, 728}) EXPECT_NEAR(GamutData[p].L, ExpectedL(p), 0.01) << p;
  // One instrument calibration at the start of each of rows 1 to 23.
  int calibrations = 0;
  for (const std::string& c : i1sim::state.calls) calibrations += c == "Calibrate";
  EXPECT_EQ(calibrations, 2 + 23 * 2);
}

TEST_F(Calib, ReadingThreadStopsOnAFailedReadingOrTheStopFlag) {
  i1sim::state.key_pressed = 0;
  i1sim::state.samples = {Spectrum(0)};
  ASSERT_NE(SPM_Open("Gretag Eye-One", 1, SPM_MODE_REFLECTANCE), 0);
  ASSERT_EQ(SPM_Calibrate(), 1);
  CAL_FillGrid(9);
  CAL_SetGrid(250, 70, 3260, 2370);
  // Fails twice: taken again, stored right.
  fail_at = 100;
  fail_times = CAL_RETRIES - 1;
  CAL_AutoReadThread(nullptr);
  EXPECT_EQ(ReadResult, 1);
  EXPECT_NEAR(GamutData[100].L, ExpectedL(100), 0.01);
  // Fails every time: the procedure stops, patch 100 and on stay unmeasured.
  CAL_ClearSamples();
  CAL_FillGrid(9);
  ASSERT_NE(SPM_Open("Gretag Eye-One", 1, SPM_MODE_REFLECTANCE), 0);
  ASSERT_EQ(SPM_Calibrate(), 1);
  fail_at = 100;
  fail_times = CAL_RETRIES;
  CAL_AutoReadThread(nullptr);
  EXPECT_EQ(ReadResult, -1);
  EXPECT_GT(GamutData[99].L, 0.0f);
  EXPECT_EQ(GamutData[100].L, 0.0f);
  EXPECT_EQ(GamutData[101].L, 0.0f);
  // The stop flag.
  CAL_ClearSamples();
  ASSERT_NE(SPM_Open("Gretag Eye-One", 1, SPM_MODE_REFLECTANCE), 0);
  ReadStop = 1;
  CAL_AutoReadThread(nullptr);
  EXPECT_EQ(ReadResult, 0);
  EXPECT_EQ(GamutData[0].L, 0.0f);
  EXPECT_FALSE(std::filesystem::exists(Temp()));
}

// ---------------------------------------------------------------------------
// Display procedure

TEST_F(Calib, TimeText) {
  char text[80];
  EXPECT_EQ(CAL_TimeText(text, sizeof text, 60, 729, 30), 1);
  EXPECT_STREQ(text, "Elapsed: 0:01:00 - Remaining: 0:23:18");
  EXPECT_EQ(CAL_TimeText(text, sizeof text, 5, 125, 3), 0);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(CAL_TimeText(text, sizeof text, 3725, 2197, 4), 1);
  EXPECT_STREQ(text, "Elapsed: 1:02:05 - Remaining: 567:17:11");
  EXPECT_EQ(CAL_DiscColour(CAL_PATCH_CALIBRATE), 0x808080u);
  EXPECT_EQ(CAL_DiscColour(CAL_PATCH_WHITE), 0xFFFFFFu);
  EXPECT_EQ(CAL_DiscColour(CAL_PATCH_NONE), 0u);
  CAL_FillGrid(5);
  EXPECT_EQ(CAL_DiscColour(1), 0x3F0000u);  // blue 63
  EXPECT_EQ(CAL_DiscColour(25), 0x00003Fu);  // red 63
}

TEST_F(Calib, DisplaySequence) {
  i1sim::state.display = true;
  ASSERT_EQ(CAL_OpenInstrument(&kUi, CAL_CAPS_DISPLAY, SPM_MODE_EMISSION), 1);
  CAL_FillGrid(5);
  std::vector<int> shown;
  on_redraw = [&] {
    shown.push_back(ColorToRead);
    ScreenLab(ColorToRead, i1sim::state.lab);
  };
  answers = {2};  // "LCD"
  ASSERT_EQ(CAL_MonitorRun(&kUi, 5), 1);
  EXPECT_EQ(i1sim::state.options["ScreenType"], "LCD");
  ASSERT_GE(shown.size(), 4u);
  EXPECT_EQ(shown[0], CAL_PATCH_WHITE);
  EXPECT_EQ(shown[1], CAL_PATCH_NONE);
  EXPECT_EQ(shown[2], 0);
  EXPECT_EQ(shown.back(), 125);
  for (int p : {0, 1, 62, 124}) {
    float lab[3];
    ScreenLab(p, lab);
    EXPECT_NEAR(GamutData[p].L, lab[0], 0.01) << p;
    EXPECT_NEAR(GamutData[p].a, lab[1], 0.01) << p;
    EXPECT_NEAR(GamutData[p].b, lab[2], 0.01) << p;
  }
  EXPECT_EQ(GamutData[125].L, 0.0f);
}

TEST_F(Calib, DisplayEndsOnEscapeOrAFailedReading) {
  i1sim::state.display = true;
  CAL_FillGrid(5);
  on_redraw = [] { ScreenLab(ColorToRead, i1sim::state.lab); };
  on_pause = [] { return ColorToRead == 30 ? 1 : 0; };
  ASSERT_EQ(CAL_OpenInstrument(&kUi, CAL_CAPS_DISPLAY, SPM_MODE_EMISSION), 1);
  EXPECT_EQ(CAL_MonitorRun(&kUi, 5), 0);
  EXPECT_EQ(GamutData[30].L, 0.0f);
  on_pause = nullptr;
  on_redraw = [] {
    ScreenLab(ColorToRead, i1sim::state.lab);
    i1sim::state.trigger = ColorToRead == 40 ? 1 : 0;
  };
  CAL_ClearSamples();
  CAL_FillGrid(5);
  ASSERT_EQ(CAL_OpenInstrument(&kUi, CAL_CAPS_DISPLAY, SPM_MODE_EMISSION), 1);
  EXPECT_EQ(CAL_MonitorRun(&kUi, 5), 0);
  EXPECT_GT(GamutData[39].L, 0.0f);
  EXPECT_EQ(GamutData[40].L, 0.0f) << "never the previous reading's values";
  // The third button of the screen-type box leaves.
  answers = {3};
  ASSERT_EQ(CAL_OpenInstrument(&kUi, CAL_CAPS_DISPLAY, SPM_MODE_EMISSION), 1);
  EXPECT_EQ(CAL_MonitorRun(&kUi, 5), 0);
}

TEST_F(Calib, DisplayTestText) {
  i1sim::state.display = true;
  ASSERT_EQ(CAL_OpenInstrument(&kUi, CAL_CAPS_DISPLAY, SPM_MODE_EMISSION), 1);
  i1sim::state.lab[0] = 50.5f, i1sim::state.lab[1] = -3.25f, i1sim::state.lab[2] = 12;
  char text[64];
  ASSERT_EQ(CAL_TestText(text, sizeof text), 1);
  EXPECT_STREQ(text, " 50.50  -3.25  12.00");
  i1sim::state.trigger = 1;
  EXPECT_EQ(CAL_TestText(text, sizeof text), 0);
}

// ---------------------------------------------------------------------------
// Building and saving

// A smooth printer: L*a*b* of device values.
void PrinterLab(int R, int G, int B, float* L, float* a, float* b) {
  const double r = R / 255.0, g = G / 255.0, bl = B / 255.0;
  *L = static_cast<float>(8 + 88 * (0.3 * r + 0.55 * g + 0.15 * bl));
  *a = static_cast<float>(60 * (r - g));
  *b = static_cast<float>(50 * (g - bl));
}

void FillMeasured(int n) {
  CAL_ClearSamples();
  CAL_FillGrid(n);
  for (int i = 0; i < n * n * n; ++i)
    PrinterLab(GamutData[i].R, GamutData[i].G, GamutData[i].B, &GamutData[i].L, &GamutData[i].a,
               &GamutData[i].b);
}

TEST_F(Calib, BuildSavesTheGamutAndDropsTheSampleFile) {
  FillMeasured(9);
  ASSERT_EQ(WriteGamutData("Jet", "Silk", 9), 1);
  // An older gamut of the same profile is replaced.
  { std::ofstream(Gamut() + "/Jet/Silk.gamut") << "old"; }
  ASSERT_EQ(CAL_BuildRun(&kUi, 9, "Jet", "Silk", 0), 1);
  EXPECT_EQ(BuildStatus, CAL_BUILD_DONE);
  EXPECT_EQ(std::string(CAL_SavedPath()), Gamut() + "/Jet/Silk.gamut");
  EXPECT_FALSE(std::filesystem::exists(Temp()));
  const CcsHandle h = CCS_Load(CAL_SavedPath());
  ASSERT_NE(h, 0);
  char info[CCS_DESCRIPTION_SIZE];
  int per_side = 0, has_table = 0;
  CCS_GetInfo(h, info, nullptr, &per_side, nullptr, &has_table);
  EXPECT_EQ(std::string(info).rfind("Calibration for Jet (Silk)", 0), 0u) << info;
  EXPECT_EQ(per_side, 9);
  EXPECT_EQ(CCS_GetSampleCount(h), 729);
  for (const std::array<int, 3>& rgb : {std::array<int, 3>{128, 64, 200}, {30, 220, 90}}) {
    float L, a, b;
    PrinterLab(rgb[0], rgb[1], rgb[2], &L, &a, &b);
    int R, G, B;
    CCS_lab_to_rgb(h, L, a, b, &R, &G, &B);
    EXPECT_NEAR(R, rgb[0], 4);
    EXPECT_NEAR(G, rgb[1], 4);
    EXPECT_NEAR(B, rgb[2], 4);
  }
  CCS_Unload(h);
}

TEST_F(Calib, CancelledBuildSavesNothing) {
  FillMeasured(9);
  ASSERT_EQ(WriteGamutData("Jet", "Silk", 9), 1);
  on_pause = [] { return 1; };
  EXPECT_EQ(CAL_BuildRun(&kUi, 9, "Jet", "Silk", 0), 0);
  EXPECT_EQ(BuildStatus, CAL_BUILD_CANCELLED);
  EXPECT_FALSE(std::filesystem::exists(Gamut() + "/Jet/Silk.gamut"));
  EXPECT_TRUE(std::filesystem::exists(Temp()));
  // Samples not all measured make no gamut.
  GamutData[10].L = 0;
  on_pause = nullptr;
  EXPECT_EQ(CAL_BuildRun(&kUi, 9, "Jet", "Silk", 0), 0);
  EXPECT_TRUE(std::filesystem::exists(Temp()));
}

TEST_F(Calib, DisplayGamutName) {
  setenv("TZ", "UTC", 1);
  tzset();
  struct tm t = {};
  t.tm_year = 125, t.tm_mon = 2, t.tm_mday = 3, t.tm_hour = 14, t.tm_min = 7;
  const time_t when = timegm(&t);
  char name[64];
  ASSERT_EQ(CAL_DisplayName(name, sizeof name, when), 1);
  EXPECT_STREQ(name, "Display-03Mar2025-1407");
  FillMeasured(5);
  ASSERT_EQ(CAL_BuildRun(&kUi, 5, "Monitor", "", when), 1);
  EXPECT_EQ(std::string(CAL_SavedPath()), Gamut() + "/Display-03Mar2025-1407.dcc");
  EXPECT_TRUE(std::filesystem::exists(CAL_SavedPath()));
}

}  // namespace

// ---------------------------------------------------------------------------
// The XY table played on a pseudo-terminal

namespace xy {

using spmsim::Gretag;
using spmsim::Step;

// The page on the table: the first target (lighter to its centre) at
// (285, 45), the second (darker to its centre) 3000 right and 2300 down;
// every cell 100 units square.
constexpr int kX1 = 285, kY1 = 45, kX2 = 3285, kY2 = 2345;

// Reflectance at a table position: the targets' rings, or the patch of the
// cell (sample i in cell i + 1).
float PageLevel(int x, int y) {
  const double d1 = std::hypot(x - kX1, y - kY1), d2 = std::hypot(x - kX2, y - kY2);
  if (d1 < 50) return static_cast<float>(0.95 - d1 / 100.0);
  if (d2 < 50) return static_cast<float>(0.05 + d2 / 100.0);
  const int col = (x - kX1 + 50) / 100, row = (y - kY1 + 50) / 100;
  const int i = row * 31 + col - 1;
  return i >= 0 && i < 729 ? Level(i) : 0.5f;
}

std::string Command(const char* format, int a = 0, int b = 0) {
  char c[64];
  std::snprintf(c, sizeof c, format, a, b);
  return c;
}

void Calibration(std::vector<Step>* s) {
  s->push_back({"; 208 6 0 \r\n", Gretag("208 6 0")});
  s->push_back({"; 208 4\r\n", Gretag("208 4 0")});
  s->push_back({"; 34 9 7\r\n", Gretag("37 0")});
  s->push_back({"; 7\r\n", Gretag("18 0")});
  s->push_back({"; 208 3\r\n", Gretag("208 3 0")});
}

void Reading(std::vector<Step>* s, int x, int y) {
  float values[36];
  for (float& v : values) v = PageLevel(x, y);
  s->push_back({Command("; 208 0 0 %d %d\r\n", x, y), Gretag("208 0 0")});
  s->push_back({"; 208 4\r\n", Gretag("208 4 0")});
  s->push_back({"; 32\r\n", Gretag("37 0")});
  s->push_back({"; 7\r\n", Gretag("18 1")});
  s->push_back({"; 5 9 0\r\n", spmsim::GretagSpectrum(values)});
}

std::vector<std::pair<int, int>> probes;
int Record(int x, int y, float* L) {
  probes.push_back({x, y});
  *L = PageLevel(x, y);
  return 1;
}

}  // namespace xy

TEST_F(Calib, TableAlignsAndReadsThePageOnTheSerialLine) {
  // The positions the alignment visits on this page.
  xy::probes.clear();
  int x1, y1, x2, y2;
  ASSERT_EQ(CAL_Align(xy::Record, &x1, &y1, &x2, &y2), 1);
  ASSERT_EQ(x1, xy::kX1);
  ASSERT_EQ(y1, xy::kY1);
  ASSERT_EQ(x2, xy::kX2);
  ASSERT_EQ(y2, xy::kY2);
  std::vector<spmsim::Step> script = {
      {"; 0\r\n", spmsim::Gretag("11 0 0 0 0 1")},
      {"; 90 1 4 5\r\n", spmsim::Gretag("31 0")},
      {"; 77 30\r\n", spmsim::Gretag("31 0")},
      {"; 22 1 1 2 1\r\n", spmsim::Gretag("31 0")},
      {"; 77 155\r\n", spmsim::Gretag("31 0")},
  };
  xy::Calibration(&script);
  for (auto [x, y] : xy::probes) xy::Reading(&script, x, y);
  // The patches, with a calibration at the start of every further row.
  for (int i = 0; i < 729; ++i) {
    const int k = i + 1;
    if (k % 31 == 0) xy::Calibration(&script);
    xy::Reading(&script, xy::kX1 + 100 * (k % 31), xy::kY1 + 100 * (k / 31));
  }
  script.push_back({"; 208 0 0 0 0\r\n", spmsim::Gretag("208 0 0")});
  spmsim::Instrument table(script);
  setenv("SPM_PORTS", table.Port().c_str(), 1);
  ASSERT_EQ(SPM_SaveConfig("Gretag SpectroScan", 1), 1);
  SPM_SetI1(nullptr);

  ASSERT_EQ(CAL_AutoStart(&kUi), 1) << (asked.empty() ? "" : asked.back().text);
  EXPECT_EQ(ReadOX, xy::kX1);
  EXPECT_EQ(ReadOY, xy::kY1);
  EXPECT_FLOAT_EQ(ReadSX, 100.0f);
  EXPECT_FLOAT_EQ(ReadSY, 100.0f);
  std::thread reader(CAL_AutoReadThread, nullptr);
  reader.join();
  unsetenv("SPM_PORTS");
  EXPECT_EQ(ReadResult, 1);
  EXPECT_EQ(ColorToRead, -1);
  for (int i = 0; i < 729; ++i) ASSERT_NEAR(GamutData[i].L, ExpectedL(i), 0.05) << i;
  table.Settle(50);
  std::string why;
  EXPECT_TRUE(table.Done(&why)) << why;
}

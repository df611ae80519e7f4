// The Eye-One through the simulator behind the i1 interface: options set on
// opening, calibrations, single, strip and emission readings, the Display.
#include <cmath>
#include <string>
#include <vector>

#include "design/charts/spm/tests/spm_fixture.h"
#include "testsupport/spm_i1sim.h"

using i1sim::state;

namespace {

// The slope of 0.01 per index makes neighbouring values differ: Spectrum(0.3f) runs from 0.30 at
// index 0 to 0.65 at index 35, so a reading taken from the wrong index shows.
std::vector<float> Spectrum(float base) {
  std::vector<float> v(36);
  for (int i = 0; i < 36; ++i) v[i] = base + 0.01f * i;
  return v;
}

// Keeps the calls that hold a "=", which are the option settings, in the order they were made.
// Entries such as "Calibrate" or "KeyPressed" drop out, and a comparison with the result checks
// order as well as content.
std::vector<std::string> Options() {
  std::vector<std::string> o;
  for (const std::string& c : state.calls)
    if (c.find('=') != std::string::npos) o.push_back(c);
  return o;
}

}  // namespace

TEST_F(SpmTest, EyeOneOpeningSetsTheOptionsOfTheMode) {
  struct Case {
    int mode;
    std::vector<std::string> options;
  } cases[] = {
      {SPM_MODE_REFLECTANCE,
       {"Reset=All", "MeasurementMode=SingleReflectance", "Colorimetric.Illumination=D65",
        "Colorimetric.Observer=TenDegree", "ColorSpaceDescription.Type=CIELab", "Beep=yes"}},
      {SPM_MODE_STRIP,
       {"Reset=All", "MeasurementMode=ScanningReflectance", "Recognition=yes",
        "Colorimetric.Illumination=D65", "Colorimetric.Observer=TenDegree",
        "ColorSpaceDescription.Type=CIELab", "Beep=yes"}},
      {SPM_MODE_EMISSION | SPM_MODE_STRIP,
       {"Reset=All", "MeasurementMode=SingleEmission", "Colorimetric.Illumination=D65",
        "Colorimetric.Observer=TenDegree", "ColorSpaceDescription.Type=CIELab", "Beep=yes"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // googletest runs SetUp once per test, not once per pass of this loop, so each case calls it
    // again before its own opening.
    SetUp();
    i1sim::Install();
    EXPECT_EQ(SPM_Open("Gretag Eye-One", 1, c.mode), 1);
    EXPECT_EQ(Options(), c.options);
    EXPECT_EQ(state.calls.back(), "KeyPressed") << "an earlier press is forgotten";
    // Starts with a known text, so a SPM_GetVersion that writes nothing fails the comparison
    // instead of reading an uninitialised buffer.
    char version[32] = "unchanged";
    SPM_GetVersion(version, sizeof version);
    EXPECT_STREQ(version, "EyeOne 3.4.1");
    EXPECT_EQ(SPM_Close(), 0) << "no serial port";
    EXPECT_EQ(spm.handle, 0);
  }
}

TEST_F(SpmTest, EyeOneThatIsAbsentOrRefusesFailsTheOpen) {
  // No library at all.
  SPM_SetI1(nullptr);
  setenv("SPM_I1_LIBRARY", "/nonexistent/libi1C.so", 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(SPM_Open("Gretag Eye-One", 1, 1), 0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("not installed"), std::string::npos);
  // Not connected: its last error is printed.
  i1sim::Install();
  state.connected = false;
  testing::internal::CaptureStdout();
  EXPECT_EQ(SPM_Open("Gretag Eye-One", 1, 1), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "DeviceNotConnected\n");
  // An option refused.
  i1sim::Install();
  // In the option lists above, the observer comes after the reset, the mode and the illumination.
  // The open is thus refused part of the way through, and the handle must still end at 0.
  state.refused = {"Colorimetric.Observer"};
  EXPECT_EQ(SPM_Open("Gretag Eye-One", 1, 1), 0);
  EXPECT_EQ(spm.handle, 0);
}

TEST_F(SpmTest, EyeOneCalibratesBothReflectanceModesAndReadsASpot) {
  i1sim::Install();
  ASSERT_EQ(SPM_Open("Gretag Eye-One", 1, SPM_MODE_REFLECTANCE), 1);
  // Drops the calls made by the opening, so that the exact list below covers the calibration
  // alone.
  state.calls.clear();
  EXPECT_EQ(SPM_NeedCalibration(), 1);
  EXPECT_EQ(SPM_Calibrate(), 1);
  // Scanning is calibrated first, then single reflectance. The last entry leaves the instrument in
  // the mode it was opened in, and is expected even though that mode is already set.
  EXPECT_EQ(state.calls, (std::vector<std::string>{"MeasurementMode=ScanningReflectance", "Calibrate",
                                                   "MeasurementMode=SingleReflectance", "Calibrate",
                                                   "MeasurementMode=SingleReflectance"}));
  EXPECT_EQ(SPM_NeedCalibration(), 0);
  state.samples = {Spectrum(0.3f)};
  float bands[16];
  // A result code rather than a flag: 1 makes the read return 0, and 0 lets it go on to measure.
  state.key_pressed = 1;
  EXPECT_EQ(SPM_Read(bands), 0) << "button not pressed";
  state.key_pressed = 0;
  EXPECT_EQ(SPM_Read(bands), 1);
  // Band k is every second value from index 2, in percent: band 0 is index 2, 0.32 giving 32, and
  // band 15 is index 32, 0.62 giving 62.
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(bands[k], 100 * state.samples[0][2 + 2 * k], 1e-4);
  ExpectLastReading(bands);
  state.calibrate = 1;
  EXPECT_EQ(SPM_Calibrate(), 0);
}

TEST_F(SpmTest, EyeOneStripGivesEachSampleOfAScanCountingDown) {
  i1sim::Install();
  ASSERT_EQ(SPM_Open("Gretag Eye-One", 1, SPM_MODE_STRIP), 1);
  ASSERT_EQ(SPM_Calibrate(), 1);
  // Neighbouring samples differ by 0.01, which is 1 in a band, far above the tolerance of 1e-4.
  // Being one sample off therefore fails.
  for (int i = 0; i < 22; ++i) state.samples.push_back(Spectrum(0.01f * i));
  float bands[16];
  // The return value counts the samples left, the one just delivered included: 22 comes with the
  // first sample and 1 with the last.
  for (int expected = 22; expected >= 1; --expected) {
    ASSERT_EQ(SPM_Read(bands), expected);
    // The count falls while the samples come in scan order: a return of 20 belongs to index 2,
    // whose band 0 is 100 * (0.02 + 0.02) = 4.
    const int index = 22 - expected;
    EXPECT_NEAR(bands[0], 100 * state.samples[index][2], 1e-4) << index;
  }
  state.calls.clear();
  EXPECT_EQ(SPM_Read(bands), 22) << "the 23rd call takes a new scan";
  // One trigger and only spectrum 0: the other samples of the new scan are not fetched until later
  // reads ask for them.
  EXPECT_EQ(state.calls, (std::vector<std::string>{"KeyPressed", "Trigger", "Spectrum 0"}));
  // A failed scan makes a calibration due.
  SPM_EnableStripeMode(0);
  SPM_EnableStripeMode(1);
  state.trigger = 1;
  EXPECT_EQ(SPM_Read(bands), 0);
  EXPECT_EQ(SPM_NeedCalibration(), 1);
}

TEST_F(SpmTest, EyeOneEmissionKeepsTheSpectrumAndTheDisplayNeedsNoCalibration) {
  i1sim::Install();
  ASSERT_EQ(SPM_Open("Gretag Eye-One", 1, SPM_MODE_EMISSION), 1);
  ASSERT_EQ(SPM_Calibrate(), 1);
  EXPECT_EQ(spm.budget, 1000);
  state.samples = {Spectrum(0.2f)};
  float bands[16], spectrum[36];
  EXPECT_EQ(SPM_Read(bands), 1);
  EXPECT_EQ(spm.budget, 999);
  EXPECT_EQ(SPM_GetSpectrum(spectrum), 1);
  // Index 35 lies beyond the last value that a band of a spot reading uses, index 32, so this
  // shows that the spectrum is kept to its end, as fractions and not in percent.
  EXPECT_FLOAT_EQ(spectrum[35], state.samples[0][35]);
  EXPECT_EQ(SPM_NeedMonitorType(), 0);
  EXPECT_EQ(SPM_SetMonitorType(3), 0);
  SPM_Close();

  SetUp();
  i1sim::Install();
  state.display = true;
  ASSERT_EQ(SPM_Open("Gretag Eye-One", 1, SPM_MODE_EMISSION), 1);
  EXPECT_EQ(SPM_NeedCalibration(), 0) << "right after opening";
  EXPECT_EQ(SPM_NeedMonitorType(), 1);
  state.calls.clear();
  EXPECT_EQ(SPM_SetMonitorType(2), 0);
  EXPECT_EQ(SPM_SetMonitorType(3), 0);
  // Both calls return 0, so only this list tells what they did: two calls, one option sent.
  EXPECT_EQ(state.calls, (std::vector<std::string>{"ScreenType=CRT"}));
  // The three sets do not quite agree with each other: 40 / (40 + 42 + 45) is about 0.315, not
  // 0.31. Reading back 0.31 shows that x is the instrument's own value and not computed from XYZ.
  const float xyz[3] = {40, 42, 45}, xyY[3] = {0.31f, 0.33f, 42}, lab[3] = {70.5f, 1.5f, -2};
  std::copy(xyz, xyz + 3, state.xyz);
  std::copy(xyY, xyY + 3, state.xyY);
  std::copy(lab, lab + 3, state.lab);
  // The array still holds the bands of the first reading, so a marker is needed to show that this
  // one writes nothing into it.
  bands[0] = -1;
  EXPECT_EQ(SPM_Read(bands), 1);
  EXPECT_EQ(bands[0], -1) << "the Display gives no bands";
  float X, Y, Z, x, y, Y2, L, a, b;
  SPM_Get_XYZ(&X, &Y, &Z);
  SPM_Get_xyY(&x, &y, &Y2);
  SPM_Get_Lab(&L, &a, &b);
  EXPECT_EQ(X, 40);
  EXPECT_EQ(Z, 45);
  EXPECT_FLOAT_EQ(x, 0.31f);
  EXPECT_EQ(Y2, 42);
  EXPECT_EQ(L, 70.5f);
  EXPECT_EQ(b, -2);
}

// Each instrument played byte for byte on a pseudo-terminal: opening,
// calibrations and readings checked against the golden transcript of the
// commands and against the expected sample.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "design/charts/spm/tests/spm_fixture.h"

using spmsim::Act;
using spmsim::Gretag;
using spmsim::GretagSpectrum;
using spmsim::Step;
using spmsim::Wake;

namespace {

// A reflectance spectrum 380-730 nm (fractions), and its bands 400-700 nm.
struct Spectrum {
  // The values are 10 nm apart: index i is 380 + 10 * i nm, so 400 nm is index 2 and 700 nm is
  // index 32.
  float v[36];
  // In percent and 20 nm apart, unlike v.
  float bands[16];
  Spectrum() {
    for (int i = 0; i < 36; ++i)
      v[i] = static_cast<float>(0.08 + 0.8 * std::pow(std::sin(0.09 * i + 0.3), 2));
    // Has to come before the bands are derived. Unrounded, a value could be off by 0.00005 from
    // the one sent, which is 0.005 in a band and more than the 0.001 that ExpectBands allows.
    for (int i = 0; i < 36; ++i) v[i] = std::round(v[i] * 10000) / 10000;  // as sent, 4 decimals
    for (int k = 0; k < 16; ++k) bands[k] = 100 * v[2 + 2 * k];
  }
};
// Shared by the tests below, both as what the simulated instruments send and as what the readings
// must give.
const Spectrum kSpectrum;

void ExpectBands(const float* got, const float* want) {
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(got[k], want[k], 1e-3) << "band " << k;
}

using Wrap = std::string (*)(const std::string&);
// Stands in where a model takes its commands unchanged, so that a table of cases can hold either
// this or Wake.
std::string Plain(const std::string& s) { return s; }

// Scripts a Gretag opening. The models differ in the wrapping, which is applied to the filter
// command too, and in that command itself. Reflectance ends with one more setting and emission
// with two, so the opening has five or six steps.
std::vector<Step> GretagOpen(Wrap w, const char* filter, bool emission) {
  std::vector<Step> s = {
      {w("; 0\r\n"), Gretag("11 0 0 0 0 1")},
      {w("; 90 1 4 5\r\n"), Gretag("31 0")},
      {w(filter), Gretag("31 0")},
      {w("; 22 1 1 2 1\r\n"), Gretag("31 0")},
  };
  if (emission) {
    s.push_back({w("; 77 157\r\n"), Gretag("31 0")});
    s.push_back({w("; 77 158\r\n"), Gretag("31 0")});
  } else {
    s.push_back({w("; 77 155\r\n"), Gretag("31 0")});
  }
  return s;
}

void Append(std::vector<Step>* to, const std::vector<Step>& steps) {
  to->insert(to->end(), steps.begin(), steps.end());
}

}  // namespace

TEST_F(SpmTest, GretagReflectanceInstrumentsOpenCalibrateAndRead) {
  struct Case {
    const char* model;
    Wrap wrap;
    const char* filter;
    const char* calibration;
  } cases[] = {
      {"Gretag SPM", Wake, "; 77 31\r\n", "; 34 9 1\r\n"},
      {"Gretag SpectroEye", Plain, "; 77 31\r\n", "; 34 9 1\r\n"},
      {"Gretag Spectrolino", Plain, "; 77 30\r\n", "; 34 9 7\r\n"},
      {"Gretag SpectroScan", Plain, "; 77 30\r\n", "; 34 9 7\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    SetUp();
    std::vector<Step> script = GretagOpen(c.wrap, c.filter, false);
    // The first "; 7" belongs to SPM_Calibrate and the second to SPM_Read, which would return 0 on
    // "18 0". The 19 in the reply to the calibration command does not make it fail: SPM_Calibrate
    // still returns 1.
    Append(&script, {
                        {c.wrap(c.calibration), Gretag("37 19")},
                        {c.wrap("; 7\r\n"), Gretag("18 0")},
                        {c.wrap("; 7\r\n"), Gretag("18 1")},
                        {c.wrap("; 5 9 0\r\n"), GretagSpectrum(kSpectrum.v)},
                    });
    Play(script);
    const int handle = SPM_Open(c.model, 1, SPM_MODE_REFLECTANCE);
    ASSERT_GT(handle, 0);
    // The second open must also send nothing: the script holds a single opening, and the
    // transcript is compared at the end.
    EXPECT_EQ(SPM_Open(c.model, 1, SPM_MODE_REFLECTANCE), handle) << "an open instrument is kept";
    EXPECT_EQ(SPM_NeedCalibration(), 1);
    EXPECT_EQ(SPM_Calibrate(), 1);
    EXPECT_EQ(SPM_NeedCalibration(), 0);
    // A reflectance calibration sets the budget to 81, and the reading below takes one off.
    EXPECT_EQ(spm.budget, 81);
    float bands[16] = {};
    EXPECT_EQ(SPM_Read(bands), 1);
    ExpectBands(bands, kSpectrum.bands);
    ExpectLastReading(kSpectrum.bands);
    EXPECT_EQ(spm.budget, 80);
    ExpectTranscript();
    EXPECT_EQ(SPM_Close(), 1);
    // The first close gave up the handle, so the second finds nothing to close and returns 0.
    EXPECT_EQ(SPM_Close(), 0);
  }
}

TEST_F(SpmTest, GretagReadingWaitsForTheSpectrumAndRefusesAnUnfinishedOne) {
  // A flat spectrum that is easy to tell from the real one: if a reading took it, its bands would
  // all be 50.
  float other[36];
  for (float& v : other) v = 0.5f;
  // Not yet measured: "; 7" answers 18 with 0, and no spectrum is asked for.
  std::vector<Step> script = GretagOpen(Plain, "; 77 30\r\n", false);
  // The step with an empty command sends the real spectrum as a second line after the same "; 5 9
  // 0", so the reader must pass over the first line and go on reading. In the last step error
  // number 7 ends the reading instead.
  Append(&script, {
                      {"; 7\r\n", Gretag("18 0")},
                      {"; 7\r\n", Gretag("18 1")},
                      // Another reply line with error 0 comes before the spectrum.
                      {"; 5 9 0\r\n", GretagSpectrum(other, 12, 0, 0)},
                      {"", GretagSpectrum(kSpectrum.v)},
                      {"; 7\r\n", Gretag("18 1")},
                      {"; 5 9 0\r\n", GretagSpectrum(other, 12, 0, 7)},
                  });
  Play(script);
  ASSERT_GT(SPM_Open("Gretag Spectrolino", 1, SPM_MODE_REFLECTANCE), 0);
  float bands[16] = {};
  // "18 0" makes the read return at once, without asking again by itself. The caller has to call
  // once more, which uses the second "; 7".
  EXPECT_EQ(SPM_Read(bands), 0);
  EXPECT_EQ(SPM_Read(bands), 1);
  ExpectBands(bands, kSpectrum.bands);
  float L0, a0, b0, L1, a1, b1;
  // Taken after the good reading, to show below that the failed one has not replaced it.
  SPM_Get_Lab(&L0, &a0, &b0);
  EXPECT_EQ(SPM_Read(bands), 0) << "error number 7 ends the reading";
  SPM_Get_Lab(&L1, &a1, &b1);
  EXPECT_EQ(L0, L1);
  EXPECT_EQ(b0, b1);
  ExpectTranscript();
}

TEST_F(SpmTest, GretagEmissionCalibratesInSixStepsAndTakesTheInstrumentsColorimetry) {
  std::vector<Step> script = GretagOpen(Plain, "; 77 30\r\n", true);
  // The first six pairs are the calibration, and the reading starts at "; 32". It then asks for
  // the spectrum and for three sets of values: "; 6 9 4" gives XYZ, "; 6 9 0" gives xyY and "; 6 9
  // 1" gives Lab.
  Append(&script, {
                      {"; 77 155\r\n", Gretag("31 0")},
                      {"; 34 9 1\r\n", Gretag("37 0")},
                      {"; 0\r\n", Gretag("11 0 0 0 0 1")},
                      {"; 77 157\r\n", Gretag("31 0")},
                      {"; 34 9 8\r\n", Gretag("37 52")},
                      {"; 77 158\r\n", Gretag("31 0")},
                      {"; 32\r\n", Gretag("37 0")},
                      {"; 5 9 0\r\n", GretagSpectrum(kSpectrum.v)},
                      {"; 6 9 4\r\n", Gretag("17 0 4 41.25 43.5 47.125 0 0")},
                      {"; 6 9 0\r\n", Gretag("17 0 0 0.3125 0.3295 43.5 0 0")},
                      {"; 6 9 1\r\n", Gretag("17 0 1 71.875 -2.5 3.25 0 0")},
                  });
  Play(script);
  ASSERT_GT(SPM_Open("Gretag Spectrolino", 1, SPM_MODE_EMISSION), 0);
  EXPECT_EQ(SPM_Calibrate(), 1);
  EXPECT_EQ(spm.budget, 1000);
  float bands[16] = {};
  ASSERT_EQ(SPM_Read(bands), 1);
  ExpectBands(bands, kSpectrum.bands);
  float X, Y, Z, x, y, Y2, L, a, b;
  SPM_Get_XYZ(&X, &Y, &Z);
  SPM_Get_xyY(&x, &y, &Y2);
  SPM_Get_Lab(&L, &a, &b);
  // The values sent do not quite fit together: 41.25 / (41.25 + 43.5 + 47.125) is about 0.3128,
  // not 0.3125. Had x been computed from XYZ, its check would fail.
  EXPECT_FLOAT_EQ(X, 41.25f);
  EXPECT_FLOAT_EQ(Z, 47.125f);
  EXPECT_FLOAT_EQ(x, 0.3125f);
  EXPECT_FLOAT_EQ(y, 0.3295f);
  EXPECT_FLOAT_EQ(Y2, 43.5f);
  EXPECT_FLOAT_EQ(L, 71.875f);
  EXPECT_FLOAT_EQ(a, -2.5f);
  EXPECT_FLOAT_EQ(b, 3.25f);
  EXPECT_EQ(spm.budget, 999);
  ExpectTranscript();
}

TEST_F(SpmTest, SpectroScanTableCalibrationMovesAndDigitisedPositions) {
  std::vector<Step> script = GretagOpen(Plain, "; 77 30\r\n", false);
  // The first five pairs are one table calibration, with the measuring head's own "; 34 9 7" and
  // "; 7" between the table commands. The space before the line end in "; 208 6 0 " is part of the
  // command and is compared too.
  Append(&script, {
                      {"; 208 6 0 \r\n", Gretag("208 6 0")},
                      {"; 208 4\r\n", Gretag("208 4 0")},
                      {"; 34 9 7\r\n", Gretag("37 0")},
                      {"; 7\r\n", Gretag("18 0")},
                      {"; 208 3\r\n", Gretag("208 3 0")},
                      {"; 208 0 0 1200 3400\r\n", Gretag("208 0 0")},
                      {"; 208 5 0\r\n", Gretag("208 5 0 0 1200 3400")},
                      {"; 208 21 1\r\n", Gretag("208 21 0 1 777 888")},
                      {"; 208 20\r\n", Gretag("208 20 0")},
                      {"; 208 17\r\n", Gretag("208 17 0")},
                      {"; 208 35\r\n", Gretag("208 35 2")},
                      {"; 208 34\r\n", Gretag("208 34 1")},
                      {"; 208 5 0\r\n", Gretag("209 5 0 0 0 0")},
                      // The table answers a calibration with its own number.
                      {"; 208 6 0 \r\n", Gretag("208 6 3")},
                      // The table does not answer at all.
                      {"; 208 6 0 \r\n", "", 0, Act::kSilent},
                  });
  Play(script);
  ASSERT_GT(SPM_Open("Gretag SpectroScan", 1, SPM_MODE_REFLECTANCE | SPM_MODE_XY_TABLE), 0);
  EXPECT_EQ(SPM_Calibrate(), 1);
  EXPECT_EQ(spm.budget, 81);
  // Returns 0 although the table answered without an error, so only the transcript shows that the
  // move was sent. SPM_OnLine below does the same.
  EXPECT_EQ(SPM_Setpos(0, 1200, 3400), 0);
  int x = 0, y = 0;
  EXPECT_EQ(SPM_Getpos(0, &x, &y), 1);
  EXPECT_EQ(x, 1200);
  EXPECT_EQ(y, 3400);
  // Of the reply "208 21 0 1 777 888" the last two numbers are the position.
  EXPECT_EQ(SPM_GetLastDigitized(&x, &y), 1);
  EXPECT_EQ(x, 777);
  EXPECT_EQ(y, 888);
  EXPECT_EQ(SPM_SetDigitized(), 1);
  EXPECT_EQ(SPM_OnLine(0), 0);
  // The last number of the reply is the key: "208 35 2" gives 2, and "208 34 1" gives 1 for the
  // key pressed now.
  EXPECT_EQ(SPM_GetLastKeyPressed(), 2);
  EXPECT_EQ(SPM_GetActualKeyPressed(), 1);
  EXPECT_EQ(SPM_Getpos(0, &x, &y), 0) << "reply type 209";
  // Differs from the 81 that a calibration sets, so a renewal by either failed attempt below would
  // show.
  spm.budget = 5;
  // The 3 from "208 6 3" is handed to the caller as it is, and the calibration stops there: the
  // script has no "; 208 4" after it. Callers must therefore compare with 1, since a result other
  // than zero is not yet success.
  EXPECT_EQ(SPM_Calibrate(), 3);
  EXPECT_EQ(SPM_Calibrate(), 0) << "a table that does not answer is not calibrated";
  EXPECT_EQ(spm.budget, 5) << "the budget is not renewed without a calibration";
  // The attempt just before ended in silence, so this checks that the time-out is put back on the
  // failing path as well.
  EXPECT_EQ(spm.timeout, 5000) << "the command time-out is back";
  ExpectTranscript();
}

TEST_F(SpmTest, TableCommandsDoNothingOnOtherModels) {
  // Holds the opening alone, so any table command that reached the line would appear as an extra
  // one in the transcript. That matters for SPM_Setpos, whose 0 is also what it returns after a
  // real move.
  Play(GretagOpen(Plain, "; 77 30\r\n", false));
  ASSERT_GT(SPM_Open("Gretag Spectrolino", 1, SPM_MODE_REFLECTANCE), 0);
  // Values that show whether a refused call writes to its output arguments.
  int x = 5, y = 5;
  EXPECT_EQ(SPM_Head(1), 0);
  EXPECT_EQ(SPM_Setpos(0, 1, 1), 0);
  EXPECT_EQ(SPM_Getpos(0, &x, &y), 0);
  EXPECT_EQ(SPM_GetLastDigitized(&x, &y), 0);
  EXPECT_EQ(SPM_SetDigitized(), 0);
  EXPECT_EQ(x, 5);
  ExpectTranscript();  // nothing was sent
}

namespace {

// An X-Rite reading: 16 records of 22 characters, two carriage returns each.
std::string XriteData(const float* bands) {
  std::string s;
  char record[32];
  for (int k = 0; k < 16; ++k) {
    // 8 characters, a return, 12 blanks and a return make 22, so a whole reading has 352
    // characters and 32 returns. Three decimals lose nothing, as the bands have only two.
    std::snprintf(record, sizeof record, "%8.3f\r%12s\r", bands[k], "");
    s += record;
  }
  return s;
}

std::vector<Step> XriteOpen() {
  return {{"p\r", "OK\r"},        {"613sc\r", "OK\r"}, {"10007ss\r", "OK\r"},
          {"04sa\r", "OK\r"},     {"211sp\r", "OK\r"}};
}

}  // namespace

TEST_F(SpmTest, XriteOpensCalibratesAndReadsWhenTheUserMeasures) {
  std::vector<Step> script = XriteOpen();
  // "3ys" and "yw" are the calibration. A reading starts from data the user sets off, and only
  // then is "me" sent to ask for the error number: ">00" accepts the reading and ">05" discards
  // it.
  Append(&script, {
                      {"3ys\r", "OK\r"},
                      {"yw\r", "OK\r"},
                      {"", XriteData(kSpectrum.bands), 0, Act::kReply, true},
                      {"me\r", ">00\r"},
                      {"", XriteData(kSpectrum.bands), 0, Act::kReply, true},
                      {"me\r", ">05\r"},
                  });
  spmsim::Instrument& xrite = Play(script);
  ASSERT_GT(SPM_Open("X-Rite SP Serie", 1, SPM_MODE_REFLECTANCE), 0);
  EXPECT_EQ(spm.command_timeout, 3000);
  EXPECT_EQ(SPM_Calibrate(), 1);
  float bands[16] = {};
  EXPECT_EQ(SPM_Read(bands), 0) << "nothing measured yet: no command is sent";
  xrite.Release();
  EXPECT_EQ(SPM_Read(bands), 1);
  ExpectBands(bands, kSpectrum.bands);
  ExpectLastReading(kSpectrum.bands);
  float L0, L1, a, b;
  SPM_Get_Lab(&L0, &a, &b);
  // Both readings carry the same bands, so an overwritten sample would have the same L as before
  // and go unnoticed. The marker makes it visible.
  spm.sample.L = 12.5f;
  L0 = 12.5f;
  xrite.Release();
  EXPECT_EQ(SPM_Read(bands), 0) << "error 5";
  SPM_Get_Lab(&L1, &a, &b);
  EXPECT_EQ(L1, L0) << "a failed reading leaves the last reading";
  // Succeeds without sending anything: the script ends with the second "me", and the transcript
  // must too.
  EXPECT_EQ(SPM_Measure(), 1);
  ExpectTranscript();
}

namespace {

// The values between the bands are fillers of 1 + i, such as 6.000 at index 5, so a reader that
// takes a neighbouring value gets a wrong band.
std::string MinoltaData(const float* bands) {
  // 39 values from 360 nm; the bands sit at 400, 420, ... 700 nm.
  std::string s = "OK00,";
  char v[32];
  for (int i = 0; i < 39; ++i) {
    // Index 4 (400 nm) gives band 0 and index 34 (700 nm) gives band 15. Outside that range k is
    // no valid band, so the condition on the next line must be tested before bands[k] is used.
    const int k = (i - 4) / 2;
    const float value = (i >= 4 && i <= 34 && i % 2 == 0) ? bands[k] : 1.0f + i;
    std::snprintf(v, sizeof v, "%s%.3f", i ? "," : "", value);
    s += v;
  }
  return s + "\r";
}

}  // namespace

TEST_F(SpmTest, MinoltaZeroAndWhiteCalibrationsAndReadings) {
  // "ER25" to the first setting leads to a second try with "CPS,0,0". The zero calibration "UZC"
  // ends with a newline where the other commands end with a return, and so does its reply. The two
  // held readings each need a Release of their own.
  spmsim::Instrument& minolta = Play({
      {"IDR\r", "OK00,CM-2600d\r"},
      {"SWE\r", "OK00\r"},
      {"CPS,1,0\r", "ER25\r"},
      {"CPS,0,0\r", "OK00\r"},
      {"UZC\n", "OK00\n"},
      {"CAL\r", "OK00\r"},
      {"", MinoltaData(kSpectrum.bands), 0, Act::kReply, true},
      {"", "ER07\r", 0, Act::kReply, true},
  });
  ASSERT_GT(SPM_Open("Minolta CM-2x00d", 1, SPM_MODE_REFLECTANCE), 0);
  EXPECT_EQ(spm.write_delay, 200);
  // Asked before any calibration: the zero calibration is due right after opening, and it is done
  // before the white one.
  EXPECT_EQ(SPM_NeedZeroCalibration(), 1);
  EXPECT_EQ(SPM_CalibrateZero(), 1);
  EXPECT_EQ(SPM_NeedZeroCalibration(), 0);
  EXPECT_EQ(SPM_Calibrate(), 1);
  EXPECT_EQ(SPM_NeedCalibration(), 0);
  float bands[16] = {};
  // No data has been released yet, so this read finds nothing and returns 0 without sending a
  // command.
  EXPECT_EQ(SPM_Read(bands), 0);
  minolta.Release();
  EXPECT_EQ(SPM_Read(bands), 1);
  ExpectBands(bands, kSpectrum.bands);
  ExpectLastReading(kSpectrum.bands);
  minolta.Release();
  EXPECT_EQ(SPM_Read(bands), 0);
  EXPECT_EQ(SPM_NeedZeroCalibration(), 1) << "ER07 asks for the zero calibration again";
  EXPECT_EQ(SPM_NeedCalibration(), 1) << "and for the white one";
  ExpectTranscript();
}

TEST_F(SpmTest, MinoltaOpeningFollowsTheErrorOfTheFirstSetting) {
  // Only some errors lead to the second setting: after ER00 or ER25 it is tried and its reply
  // decides, while ER10 fails the open straight away.
  struct Case {
    const char* first;   // reply to CPS,1,0
    const char* second;  // reply to CPS,0,0, null when it is not asked
    int opens;
  } cases[] = {
      {"OK00\r", nullptr, 1},
      {"ER00\r", "OK00\r", 1},
      {"ER25\r", "ER10\r", 0},
      {"ER10\r", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    SetUp();
    std::vector<Step> script = {{"IDR\r", "OK00\r"}, {"SWE\r", "OK00\r"}, {"CPS,1,0\r", c.first}};
    // Left out of the script when it must not be asked, so that sending it anyway fails the
    // transcript.
    if (c.second) script.push_back({"CPS,0,0\r", c.second});
    Play(script);
    // The table says only whether the open succeeds, so both sides are reduced to true or false
    // and the value of the handle does not matter.
    EXPECT_EQ(SPM_Open("Minolta CM-2x00d", 1, SPM_MODE_REFLECTANCE) != 0, c.opens != 0);
    EXPECT_EQ(spm.handle != 0, c.opens != 0) << "a failed open closes the port";
    ExpectTranscript();
  }
}

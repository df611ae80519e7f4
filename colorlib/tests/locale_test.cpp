// Gamut files written and read by a graphical program whose user works in a
// German locale (decimal comma): the toolkit's session sets the locale from
// the environment, and the numbers in the file must stay "C" numbers.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "colorlib/colorlib.h"
#include "testsupport/testsupport.h"
#include "toolkit/xw.h"

namespace {

constexpr const char* kGerman = "de_DE.UTF-8";

// A version-1 gamut of 2^3 samples with fractional L*a*b* values.
CcsHandle MakeGamut(std::vector<CalibrationSample>* samples) {
  samples->assign(8, CalibrationSample{});
  CCS_InitSamples(2, 0, samples->data());
  for (size_t i = 0; i < samples->size(); ++i) {
    (*samples)[i].L = 1.5f + static_cast<float>(i) * 10.25f;
    (*samples)[i].a = -2.25f + static_cast<float>(i);
    (*samples)[i].b = 0.125f * static_cast<float>(i);
  }
  return CCS_Create(2, 0, samples->data());
}

// Writes the gamut, checks its text carries decimal points, reads it back and
// compares every value.
void RoundTrip(const std::string& path) {
  std::vector<CalibrationSample> samples;
  CcsHandle h = MakeGamut(&samples);
  ASSERT_GT(h, 0);
  ASSERT_EQ(CCS_Save(h, path.c_str()), 1);
  const std::string text = testsupport::ReadFile(path);
  EXPECT_NE(text.find("1.500"), std::string::npos) << text;
  EXPECT_EQ(text.find("1,500"), std::string::npos) << text;
  CcsHandle back = CCS_Load(path.c_str());
  ASSERT_GT(back, 0) << text;
  ASSERT_EQ(CCS_GetSampleCount(back), static_cast<int>(samples.size()));
  std::vector<CalibrationSample> read(samples.size());
  ASSERT_EQ(CCS_GetData(back, std::span<CalibrationSample>(read)), 1);
  for (size_t i = 0; i < samples.size(); ++i) {
    EXPECT_NEAR(read[i].L, samples[i].L, 1e-3) << i;
    EXPECT_NEAR(read[i].a, samples[i].a, 1e-3) << i;
    EXPECT_NEAR(read[i].b, samples[i].b, 1e-3) << i;
  }
  CCS_Unload(back);
  CCS_Unload(h);
}

class GermanSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(setlocale(LC_ALL, kGerman), nullptr)
        << kGerman << " is not installed: scripts/install-deps generates it";
    setlocale(LC_ALL, "C");
    setenv("LC_ALL", kGerman, 1);
    setenv("LANG", kGerman, 1);
  }
  void TearDown() override {
    XwEndSession();
    unsetenv("LC_ALL");
    setlocale(LC_ALL, "C");
  }
};

TEST_F(GermanSession, TheSessionKeepsNumbersInTheCLocale) {
  XwSession("LocaleTest", "Locale test", 0);
  // The session took the user's locale, all but its numbers.
  EXPECT_STREQ(setlocale(LC_CTYPE, nullptr), kGerman);
  EXPECT_STREQ(setlocale(LC_NUMERIC, nullptr), "C");
  EXPECT_STREQ(localeconv()->decimal_point, ".");
  RoundTrip(testsupport::NewFolder("session") + "/german.gamut");
}

TEST_F(GermanSession, GamutFilesIgnoreAGermanNumericLocale) {
  XwSession("LocaleTest", "Locale test", 0);
  // Even a program that sets the numeric locale itself writes and reads
  // "C" numbers.
  ASSERT_NE(setlocale(LC_NUMERIC, kGerman), nullptr);
  ASSERT_STREQ(localeconv()->decimal_point, ",");
  RoundTrip(testsupport::NewFolder("numeric") + "/german.gamut");
}

}  // namespace

// The gamut the calibrator builds from fake readings of a known ICC profile
// (ArgyllCMS fakeread) converts L*a*b* back to device values that the
// profile reproduces within 2 CIEDE2000 (95th percentile).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "calibrator/calib.h"
#include "testsupport/argyll_fake.h"
#include "platform/platform.h"

namespace {

constexpr const char* kProfile = "/usr/share/color/argyll/ref/sRGB.icm";

TEST(GamutAccuracy, BuiltGamutFollowsTheProfile) {
  if (!argyllfake::Have("fakeread") || !std::filesystem::exists(kProfile))
    GTEST_SKIP() << "ArgyllCMS (Debian argyll) is not installed";
  const std::string dir = std::string(OS_GetPathName(OS_PATH_TEMP)) + "/fake";
  std::filesystem::create_directories(dir);
  CAL_ClearSamples();
  CAL_FillGrid(9);
  std::vector<argyllfake::Rgb> patches;
  for (int i = 0; i < 729; ++i) patches.push_back({GamutData[i].R, GamutData[i].G, GamutData[i].B});
  const auto readings = argyllfake::Read(kProfile, dir + "/train", patches);
  ASSERT_EQ(readings.size(), 729u);
  for (int i = 0; i < 729; ++i) {
    // Black reads L* 0, the marker of an unmeasured patch: a trace above it.
    GamutData[i].L = static_cast<float>(std::max(readings[i][0], 0.01));
    GamutData[i].a = static_cast<float>(readings[i][1]);
    GamutData[i].b = static_cast<float>(readings[i][2]);
  }
  ASSERT_EQ(CAL_BuildRun(nullptr, 9, "Fake", "sRGB", 0), 1) << BuildStatus << " " << GamutData[728].L;
  const CcsHandle h = CCS_Load(CAL_SavedPath());
  ASSERT_NE(h, 0);
  const auto grid = argyllfake::CheckGrid();
  const auto wanted = argyllfake::Read(kProfile, dir + "/check", grid);
  ASSERT_EQ(wanted.size(), grid.size());
  std::vector<argyllfake::Rgb> device;
  for (const auto& lab : wanted) {
    int R, G, B;
    CCS_lab_to_rgb(h, static_cast<float>(lab[0]), static_cast<float>(lab[1]),
                   static_cast<float>(lab[2]), &R, &G, &B);
    device.push_back({R, G, B});
  }
  CCS_Unload(h);
  const auto got = argyllfake::Read(kProfile, dir + "/back", device);
  ASSERT_EQ(got.size(), grid.size());
  std::vector<double> errors;
  for (size_t k = 0; k < grid.size(); ++k) errors.push_back(argyllfake::DeltaE2000(wanted[k], got[k]));
  const double p95 = argyllfake::Percentile95(errors);
  RecordProperty("dE2000_p95", std::to_string(p95));
  std::printf("CIEDE2000 95th percentile: %.3f\n", p95);
  EXPECT_LE(p95, 2.0);
}

TEST(GamutAccuracy, DeltaE2000KnownPairs) {
  // Pairs from Sharma, Wu and Dalal's CIEDE2000 test data.
  EXPECT_NEAR(argyllfake::DeltaE2000({50, 2.6772, -79.7751}, {50, 0, -82.7485}), 2.0425, 1e-4);
  EXPECT_NEAR(argyllfake::DeltaE2000({50, 2.5, 0}, {73, 25, -18}), 27.1492, 1e-4);
  EXPECT_NEAR(argyllfake::DeltaE2000({2.0776, 0.0795, -1.135}, {0.9033, -0.0636, -0.5514}), 0.9082, 1e-4);
}

}  // namespace

// Conversion through a characterisation: interpolation, the Newton inversion,
// the trace and minimum-distance searches for colours outside the gamut, the
// out-of-gamut test, and the channel conversions of version-3 gamuts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "colorlib/ccs_internal.h"
#include "colorlib/tests/fixtures.h"
#include "platform/platform.h"

namespace {

// Unit vector from a to b.
void Direction(const double a[3], const double b[3], double out[3]) {
  double len = 0;
  for (int c = 0; c < 3; ++c) out[c] = b[c] - a[c], len += out[c] * out[c];
  for (int c = 0; c < 3; ++c) out[c] /= std::sqrt(len);
}

class Convert : public ::testing::Test {
 protected:
  void SetUp() override {
    samples_ = fixtures::RgbSamples(9);
    h_ = CCS_Create(9, 0, samples_.data());
    ASSERT_GT(h_, 0);
  }
  void TearDown() override {
    CCS_Unload(-1);
    CCS_SetLogLevel(0);
  }
  double LabDistance(int R, int G, int B, const double target[3]) {
    float L, a, b;
    CCS_rgb_to_lab(h_, R, G, B, &L, &a, &b);
    return std::sqrt((L - target[0]) * (L - target[0]) + (a - target[1]) * (a - target[1]) +
                     (b - target[2]) * (b - target[2]));
  }
  std::vector<CalibrationSample> samples_;
  CcsHandle h_ = 0;
};

TEST_F(Convert, InterpolationHitsSamplesAtGridPoints) {
  // Six levels per side fall on whole bytes (0, 51, .. 255).
  auto six = fixtures::RgbSamples(6);
  CcsHandle h = CCS_Create(6, 0, six.data());
  for (int idx : {0, 40, 107, 215}) {
    const CalibrationSample& s = six[idx];
    float L, a, b;
    EXPECT_EQ(CCS_rgb_to_lab(h, s.R, s.G, s.B, &L, &a, &b), 1);
    EXPECT_NEAR(L, s.L, 1e-4);
    EXPECT_NEAR(a, s.a, 1e-4);
    EXPECT_NEAR(b, s.b, 1e-4);
  }
  // Between grid points the result lies between the neighbours.
  float L0, L1, L, a, b;
  CCS_rgb_to_lab(h_, 127, 127, 127, &L0, &a, &b);
  CCS_rgb_to_lab(h_, 159, 159, 159, &L1, &a, &b);
  CCS_rgb_to_lab(h_, 140, 140, 140, &L, &a, &b);
  EXPECT_GT(L, L0);
  EXPECT_LT(L, L1);
}

// A row through a gamut (no profile) gives each colour's own answer, out of
// gamut included; no values or no room is refused.
TEST_F(Convert, RowOfColoursAsOneAtATime) {
  const double lab[] = {50, 0, 0, 30, 20, -20, 120, 10, -10, 75, -60, 70, 5, 0, 0};
  constexpr int n = 5;
  uint8_t out[3 * n];
  ASSERT_EQ(CCS_lab_to_rgb_row(h_, lab, n, out), 1);
  for (int i = 0; i < n; ++i) {
    int R, G, B;
    CCS_lab_to_rgb(h_, static_cast<float>(lab[3 * i]), static_cast<float>(lab[3 * i + 1]),
                   static_cast<float>(lab[3 * i + 2]), &R, &G, &B);
    EXPECT_EQ(out[3 * i], R) << i;
    EXPECT_EQ(out[3 * i + 1], G) << i;
    EXPECT_EQ(out[3 * i + 2], B) << i;
  }
  EXPECT_EQ(CCS_lab_to_rgb_row(h_, lab, 0, out), 0);
  EXPECT_EQ(CCS_lab_to_rgb_row(h_, nullptr, n, out), 0);
  EXPECT_EQ(CCS_lab_to_rgb_row(h_, lab, n, nullptr), 0);
}

TEST_F(Convert, SampleColoursInvertToTheirGridPoint) {
  const int indices[] = {0, 1, 9, 81, 100, 364, 500, 727, 728};
  for (int idx : indices) {
    SCOPED_TRACE(idx);
    const CalibrationSample& s = samples_[idx];
    int R, G, B;
    EXPECT_EQ(CCS_lab_to_rgb(h_, s.L, s.a, s.b, &R, &G, &B), 0);
    auto expect = [](int i) { return static_cast<int>(i * 255.0 / 8 + 0.5); };
    EXPECT_EQ(R, expect(idx / 81));
    EXPECT_EQ(G, expect(idx / 9 % 9));
    EXPECT_EQ(B, expect(idx % 9));
  }
}

TEST_F(Convert, InGamutColoursRoundTrip) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> byte(8, 247);
  for (int i = 0; i < 200; ++i) {
    const int R = byte(rng), G = byte(rng), B = byte(rng);
    float L, a, b;
    CCS_rgb_to_lab(h_, R, G, B, &L, &a, &b);
    int r, g, bb;
    ASSERT_EQ(CCS_lab_to_rgb(h_, L, a, b, &r, &g, &bb), 0) << R << " " << G << " " << B;
    EXPECT_NEAR(r, R, 1);
    EXPECT_NEAR(g, G, 1);
    EXPECT_NEAR(bb, B, 1);
  }
}

TEST_F(Convert, TraceTowardGreyForColoursAboveTheGamut) {
  CCS_SetOOGSearchMode(h_, 1);
  const double target[3] = {120, 10, -10};
  int R, G, B;
  EXPECT_EQ(CCS_lab_to_rgb(h_, 120, 10, -10, &R, &G, &B), 1);
  // The answer lies on the line from (50, 0, 0) toward the colour, at the
  // gamut's border: its a*/b* follow the line's direction for its L*.
  float L, a, b;
  CCS_rgb_to_lab(h_, R, G, B, &L, &a, &b);
  const double t = (L - 50) / (target[0] - 50);
  EXPECT_GT(t, 0.5);
  EXPECT_LE(L, ccs_gamut(h_)->max_L + 0.5);
  EXPECT_NEAR(a, t * target[1], 1.5);
  EXPECT_NEAR(b, t * target[2], 1.5);
}

TEST_F(Convert, TraceThatCannotStartFallsBackToMinimumDistance) {
  // A light device: (50, 0, 0) lies below every sample, so no trace can start.
  auto light = samples_;
  for (auto& s : light) s.L = 55 + s.L * 0.45f;
  CcsHandle h = CCS_Create(9, 0, light.data());
  CCS_SetOOGSearchMode(h, 1);
  const double target[3] = {40, 30, 30};
  int R, G, B;
  EXPECT_EQ(CCS_lab_to_rgb(h, 40, 30, 30, &R, &G, &B), 1);
  double lab[3], f[3], dist = 0;
  ccs_min_dist(*ccs_gamut(h), target, lab, f, &dist);
  EXPECT_EQ(R, ccs_to_byte(f[0]));
  EXPECT_EQ(G, ccs_to_byte(f[1]));
  EXPECT_EQ(B, ccs_to_byte(f[2]));
}

TEST_F(Convert, MinimumDistanceFindsTheNearestSurfaceColour) {
  CCS_SetOOGSearchMode(h_, 0);
  // Colours just beyond the most saturated red, green and blue.
  const double targets[][3] = {{54, 95, 75}, {88, -100, 85}, {30, 70, -120}, {50, 120, 0}};
  for (const auto& t : targets) {
    SCOPED_TRACE(t[1]);
    EXPECT_EQ(CCS_IsOutOfGamut(h_, t[0], t[1], t[2]), 1);
    int R, G, B;
    EXPECT_EQ(CCS_lab_to_rgb(h_, t[0], t[1], t[2], &R, &G, &B), 1);
    // No measured sample is much nearer than the answer.
    double nearest = 1e300;
    for (const auto& s : samples_)
      nearest = std::min(nearest, std::sqrt((s.L - t[0]) * (s.L - t[0]) +
                                            (s.a - t[1]) * (s.a - t[1]) + (s.b - t[2]) * (s.b - t[2])));
    EXPECT_LE(LabDistance(R, G, B, t), nearest + 1.0);
  }
}

TEST_F(Convert, MinDistSearchImprovesOnTheNearestSample) {
  const GamutRecord& g = *ccs_gamut(h_);
  // A colour 4 units outside the middle of a cell of the red face: the foot
  // lies between samples, nearer than any of them.
  const double inner[3] = {0.9, 3.5 / 8, 3.5 / 8}, face[3] = {1.0, 3.5 / 8, 3.5 / 8};
  double in_lab[3], face_lab[3], out[3];
  ccs_rgb_to_lab(g, inner, in_lab);
  ccs_rgb_to_lab(g, face, face_lab);
  Direction(in_lab, face_lab, out);
  const double target[3] = {face_lab[0] + 4 * out[0], face_lab[1] + 4 * out[1],
                            face_lab[2] + 4 * out[2]};
  double lab[3], rgb[3], dist = 0;
  ccs_min_dist(g, target, lab, rgb, &dist);
  double nearest = 1e300;
  for (int i = 0; i < g.sample_count; ++i) {
    const int r = i / 81, gg = i / 9 % 9, bb = i % 9;
    if (r % 8 && gg % 8 && bb % 8) continue;  // inside the cube
    const GamutSample& s = g.samples[i];
    const double d[3] = {s.L - target[0], s.a - target[1], s.b - target[2]};
    nearest = std::min(nearest, std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
  }
  EXPECT_LT(dist, nearest - 0.5) << nearest;
  for (double f : rgb) {
    EXPECT_GE(f, 0.0);
    EXPECT_LE(f, 1.0);
  }
  // The reported point and its fractions agree.
  double back[3];
  ccs_rgb_to_lab(g, rgb, back);
  EXPECT_NEAR(back[0], lab[0], 2.0);
}

TEST_F(Convert, DeviceValuesNeverLeaveTheByteRange) {
  for (int mode : {0, 1}) {
    CCS_SetOOGSearchMode(h_, mode);
    for (float L : {-50.f, 0.f, 50.f, 100.f, 200.f})
      for (float a : {-300.f, 0.f, 300.f})
        for (float b : {-300.f, 0.f, 300.f}) {
          int R = -1, G = -1, B = -1;
          int r = CCS_lab_to_rgb(h_, L, a, b, &R, &G, &B);
          EXPECT_TRUE(r == 0 || r == 1);
          for (int v : {R, G, B}) {
            EXPECT_GE(v, 0);
            EXPECT_LE(v, 255);
          }
        }
  }
}

TEST_F(Convert, NotANumberGivesAByteAndNoCrash) {
  int R = -1, G = -1, B = -1;
  EXPECT_EQ(CCS_lab_to_rgb(h_, NAN, 0, 0, &R, &G, &B), 1);
  EXPECT_GE(R, 0);
  EXPECT_LE(R, 255);
  CcsHandle v2 = CCS_Load((std::string(COLORLIB_TEST_DATA) + "/golden-v2.dcc").c_str());
  CCS_EnableOutOfGamutCheck(v2, 0);
  EXPECT_EQ(CCS_lab_to_rgb(v2, NAN, NAN, NAN, &R, &G, &B), 0);
  EXPECT_EQ(R, 0);  // the table's lower corner (L 0, a -120, b -120)
  EXPECT_EQ(G, 60);
}

TEST_F(Convert, SmallGamutDump) {
  // Into the shared gamut folder, never the current folder.
  char cwd[512];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  const std::string dir = std::string(OS_GetPathName(OS_PATH_SHARED)) + "/Velmora/gamut";
  std::filesystem::create_directories(dir);
  const std::string here = testsupport::NewFolder("small");
  ASSERT_EQ(chdir(here.c_str()), 0);
  EXPECT_EQ(CCS_SaveSmallGamut(h_, 1), 0);  // needs two steps
  EXPECT_EQ(CCS_SaveSmallGamut(h_, 2), 1);
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_NE(access((here + "/SmallGamut.txt").c_str(), F_OK), 0);
  std::string text = testsupport::ReadFile(dir + "/SmallGamut.txt");
  char first[64];
  std::snprintf(first, sizeof first, "%3d %3d %3d %8.3f%8.3f%8.3f\n", 0, 0, 0, samples_[0].L,
                samples_[0].a, samples_[0].b);
  EXPECT_EQ(text.substr(0, std::strlen(first)), first);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8);
  EXPECT_NE(text.find("255 255 255"), std::string::npos);  // the last corner, index 728
}

TEST_F(Convert, OutOfGamutTest) {
  float L, a, b;
  CCS_rgb_to_lab(h_, 128, 100, 90, &L, &a, &b);
  EXPECT_EQ(CCS_IsOutOfGamut(h_, L, a, b), 0);
  EXPECT_EQ(CCS_IsOutOfGamut(h_, 50, 0, 0), 0);
  EXPECT_EQ(CCS_IsOutOfGamut(h_, 101, 0, 0), 1);  // above the bounds
  EXPECT_EQ(CCS_IsOutOfGamut(h_, 50, 90, 90), 1);
  CcsHandle icc = CCS_Load("Generic sRGB");
  EXPECT_EQ(CCS_IsOutOfGamut(icc, 50, 300, 300), 0);
  EXPECT_EQ(CCS_IsOutOfGamut(0, 50, 300, 300), 0);
}

TEST_F(Convert, LabBoxAndCellCorners) {
  EXPECT_EQ(CCS_FindLabBox(h_, 50, 0, 0), 1);
  EXPECT_EQ(CCS_FindLabBox(h_, 50, 200, 0), 0);
  float lab[3][8];
  int rgb[3][8];
  auto six = fixtures::RgbSamples(6);
  CcsHandle h = CCS_Create(6, 0, six.data());
  ASSERT_EQ(CCS_to_lab_box(h, 40, 100, 200, lab, rgb), 1);
  // Cell of 40 is (0, 51), of 100 (51, 102), of 200 (153, 204).
  const int expect[8][3] = {{51, 51, 153}, {0, 51, 153}, {51, 102, 153}, {0, 102, 153},
                            {51, 51, 204}, {0, 51, 204}, {51, 102, 204}, {0, 102, 204}};
  for (int c = 0; c < 8; ++c) {
    EXPECT_EQ(rgb[0][c], expect[c][0]);
    EXPECT_EQ(rgb[1][c], expect[c][1]);
    EXPECT_EQ(rgb[2][c], expect[c][2]);
    float L, a, b;
    CCS_rgb_to_lab(h, expect[c][0], expect[c][1], expect[c][2], &L, &a, &b);
    EXPECT_NEAR(lab[0][c], L, 1e-3);
  }
  EXPECT_EQ(CCS_to_lab_box(CCS_Load("Generic sRGB"), 1, 2, 3, lab, rgb), 0);
}

TEST_F(Convert, TraceLogFollowsTheLevel) {
  int R, G, B;
  testing::internal::CaptureStdout();
  CCS_lab_to_rgb(h_, 50, 0, 0, &R, &G, &B);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  CCS_SetLogLevel(2);
  testing::internal::CaptureStdout();
  CCS_lab_to_rgb(h_, 130, 0, 0, &R, &G, &B);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("--> NEWTON iteration"), std::string::npos);
  EXPECT_NE(out.find("--> MIN_DIST function"), std::string::npos);
  EXPECT_NE(out.find("Minimum at (ir,ig,ib) :"), std::string::npos);
}

TEST_F(Convert, ChannelGamutConversions) {
  auto s = fixtures::ChannelSamples(6, 4);
  CcsHandle h = CCS_Create(6, 4, s.data());
  ASSERT_GT(h, 0);
  float L, a, b, L2, a2, b2;
  // At a grid point the sample itself.
  const CalibrationSample& c = s[1 * 216 + 3 * 36 + 1 * 6 + 4];  // cube 2: channels 0, 2, 3
  EXPECT_EQ(CCS_channels_to_lab(h, c.channel, &L, &a, &b), 1);
  EXPECT_NEAR(L, c.L, 1e-4);
  EXPECT_NEAR(b, c.b, 1e-4);
  // Channels 1 and 3 set: cube 1 (channels 0, 1, 2), channel 3 ignored.
  const uint8_t both[8] = {10, 100, 0, 200};
  const uint8_t one[8] = {10, 100, 0, 0};
  ASSERT_EQ(CCS_channels_to_lab(h, both, &L, &a, &b), 1);
  ASSERT_EQ(CCS_channels_to_lab(h, one, &L2, &a2, &b2), 1);
  EXPECT_EQ(L, L2);
  EXPECT_EQ(a, a2);
  // Three inks besides channel 0: refused, outputs untouched.
  const uint8_t three[8] = {0, 10, 20, 30};
  L = -7;
  EXPECT_EQ(CCS_channels_to_lab(h, three, &L, &a, &b), 0);
  EXPECT_EQ(L, -7);
  // Not a version-3 gamut.
  EXPECT_EQ(CCS_channels_to_lab(h_, one, &L, &a, &b), 0);

  // L*a*b* to channels: 0 always; 8 zero bytes for a gamut without channels.
  uint8_t out[8];
  std::memset(out, 0xee, 8);
  EXPECT_EQ(CCS_lab_to_channels(h_, 50, 0, 0, out), 0);
  for (uint8_t v : out) EXPECT_EQ(v, 0);
  // A created version-3 gamut has no table yet: zeros, no crash.
  std::memset(out, 0xee, 8);
  EXPECT_EQ(CCS_lab_to_channels(h, 50, 0, 0, out), 0);
  for (uint8_t v : out) EXPECT_EQ(v, 0);
}

}  // namespace

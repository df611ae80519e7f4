// Building the L*a*b* table: progress sequence, cancel, the grid entries,
// threads giving the single-threaded result, and the built gamut on file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <array>
#include <random>
#include <vector>

#include "colorlib/ccs_internal.h"
#include "colorlib/tests/fixtures.h"

namespace {

std::vector<int> g_calls;
int g_cancel_at = -1;  // call number that answers 0

int Record(int percent) {
  g_calls.push_back(percent);
  return static_cast<int>(g_calls.size()) - 1 == g_cancel_at ? 0 : 1;
}

class LabTable : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    g_cancel_at = -1;
  }
  void TearDown() override {
    CCS_Unload(-1);
    ccs_set_build_threads(0);
    ccs_set_build_fallback_scan(false);
  }
};

size_t Entry(int iL, int ia, int ib) { return (static_cast<size_t>(iL) * 25 + ia) * 25 + ib; }

// A 5-level gamut whose middle sample is exactly the grid colour (50, 0, 0).
std::vector<CalibrationSample> GreyCentredSamples() {
  auto s = fixtures::RgbSamples(5);
  CalibrationSample& mid = s[2 * 25 + 2 * 5 + 2];
  mid.L = 50, mid.a = 0, mid.b = 0;
  return s;
}

TEST_F(LabTable, BuildsVersionTwoWithItsProgressSequence) {
  auto samples = GreyCentredSamples();
  CcsHandle h = CCS_Create(5, 0, samples.data());
  ASSERT_EQ(CCS_BuildLabTable(h, Record), 1);

  // 0, one call per R plane (0..49), one per L* value (50..100).
  ASSERT_EQ(g_calls.size(), 1u + 256 + 21);
  EXPECT_EQ(g_calls.front(), 0);
  for (int R = 0; R < 256; ++R) ASSERT_EQ(g_calls[1 + R], R * 50 / 256);
  for (int i = 0; i < 21; ++i) ASSERT_EQ(g_calls[257 + i], (i * 5) / 2 + 50);
  EXPECT_EQ(g_calls.back(), 100);

  const GamutRecord& g = *ccs_gamut(h);
  EXPECT_EQ(g.version, 2);
  EXPECT_STREQ(CCS_GetDefaultExtension(h), ".dcc");
  ASSERT_EQ(g.table.size(), 13125u);
  EXPECT_EQ(g.table[0].L, 0);
  EXPECT_EQ(g.table[0].a, -120);
  EXPECT_EQ(g.table[0].b, -120);
  EXPECT_EQ(g.table[13124].L, 100);
  EXPECT_EQ(g.table[13124].a, 120);
  EXPECT_EQ(g.table[13124].b, 120);

  // The grid colour of the middle sample gets the sample's device values.
  const GamutSample& mid = g.table[Entry(10, 12, 12)];
  EXPECT_EQ(mid.L, 50);
  EXPECT_EQ(mid.R, 128);
  EXPECT_EQ(mid.G, 128);
  EXPECT_EQ(mid.B, 128);

  // A colour far outside gets a colour on the trace line from the middle grey.
  const GamutSample& far = g.table[13124];
  float L, a, b;
  CCS_rgb_to_lab(h, far.R, far.G, far.B, &L, &a, &b);
  const double grey = g.min_L + (g.max_L - g.min_L) * 0.5;
  const double t = (L - grey) / (100 - grey);
  EXPECT_GT(t, 0.0);
  EXPECT_NEAR(a, t * 120, 4.0);
  EXPECT_NEAR(b, t * 120, 4.0);

  // Inside the gamut the table agrees with the Newton inversion.
  CCS_EnableOutOfGamutCheck(h, 0);
  int R, G, B;
  EXPECT_EQ(CCS_lab_to_rgb(h, 50, 0, 0, &R, &G, &B), 0);
  EXPECT_NEAR(R, 128, 1);
  EXPECT_NEAR(B, 128, 1);

  // The built gamut round-trips through a version-2 file.
  std::string path = testsupport::NewFolder("built") + "/g.dcc";
  ASSERT_EQ(CCS_Save(h, path.c_str()), 1);
  CcsHandle back = CCS_Load(path.c_str());
  ASSERT_GT(back, 0);
  const GamutRecord& r = *ccs_gamut(back);
  EXPECT_EQ(r.version, 2);
  ASSERT_EQ(r.table.size(), g.table.size());
  for (size_t i = 0; i < r.table.size(); ++i) {
    ASSERT_EQ(r.table[i].R, g.table[i].R) << i;
    ASSERT_EQ(r.table[i].B, g.table[i].B) << i;
  }
  int R2, G2, B2;
  CCS_EnableOutOfGamutCheck(back, 0);
  for (float Lq : {20.f, 47.5f, 81.f}) {
    CCS_lab_to_rgb(h, Lq, 13, -7, &R, &G, &B);
    CCS_lab_to_rgb(back, Lq, 13, -7, &R2, &G2, &B2);
    EXPECT_EQ(R, R2);
    EXPECT_EQ(G, G2);
  }
}

TEST_F(LabTable, ThreadsGiveTheSingleThreadedTable) {
  auto samples = fixtures::RgbSamples(4);
  CcsHandle one = CCS_Create(4, 0, samples.data());
  CcsHandle many = CCS_Create(4, 0, samples.data());
  ccs_set_build_threads(1);
  ASSERT_EQ(CCS_BuildLabTable(one, nullptr), 1);
  ccs_set_build_threads(3);
  ASSERT_EQ(CCS_BuildLabTable(many, nullptr), 1);
  const GamutRecord& a = *ccs_gamut(one);
  const GamutRecord& b = *ccs_gamut(many);
  ASSERT_EQ(a.table.size(), b.table.size());
  for (size_t i = 0; i < a.table.size(); ++i) {
    ASSERT_EQ(a.table[i].R, b.table[i].R) << i;
    ASSERT_EQ(a.table[i].G, b.table[i].G) << i;
    ASSERT_EQ(a.table[i].B, b.table[i].B) << i;
  }
}

TEST_F(LabTable, CancelKeepsTheGamutAsItWas) {
  auto samples = fixtures::RgbSamples(4);
  CcsHandle h = CCS_Create(4, 0, samples.data());
  g_cancel_at = 1;  // the first call after 0
  EXPECT_EQ(CCS_BuildLabTable(h, Record), -1);
  EXPECT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(ccs_gamut(h)->version, 1);
  EXPECT_STREQ(CCS_GetDefaultExtension(h), ".gamut");
  int R, G, B;
  EXPECT_EQ(CCS_lab_to_rgb(h, samples[21].L, samples[21].a, samples[21].b, &R, &G, &B), 0);

  // A version-2 gamut cancelled during the grid keeps its previous table.
  CcsHandle v2 = CCS_Load((std::string(COLORLIB_TEST_DATA) + "/golden-v2.dcc").c_str());
  ASSERT_GT(v2, 0);
  g_calls.clear();
  g_cancel_at = 260;
  EXPECT_EQ(CCS_BuildLabTable(v2, Record), -1);
  const GamutRecord& g = *ccs_gamut(v2);
  EXPECT_EQ(g.version, 2);
  EXPECT_EQ(g.table.size(), 8u);
  CCS_EnableOutOfGamutCheck(v2, 0);
  EXPECT_EQ(CCS_lab_to_rgb(v2, 100, -120, -120, &R, &G, &B), 0);
  EXPECT_EQ(R, 194);
}

TEST_F(LabTable, VersionThreeBuildFillsChannels) {
  auto samples = fixtures::ChannelSamples(3, 3);
  CcsHandle h = CCS_Create(3, 3, samples.data());
  ASSERT_GT(h, 0);
  ASSERT_EQ(CCS_BuildLabTable(h, Record), 1);
  // 0, one call per channel-0 step of each cube (0..10), one per L* (14..100).
  ASSERT_EQ(g_calls.size(), 1u + 2 * 128 + 21);
  EXPECT_EQ(g_calls[0], 0);
  EXPECT_EQ(g_calls[1], 0);
  EXPECT_EQ(g_calls[256], 10);
  EXPECT_EQ(g_calls[257], 14);
  EXPECT_EQ(g_calls.back(), 100);
  const GamutRecord& g = *ccs_gamut(h);
  EXPECT_EQ(g.version, 3);
  EXPECT_EQ(g.table[0].a, -96);
  EXPECT_EQ(g.table[13124].b, 96);
  // The paper white needs no ink; a dark grey needs channel 0.
  uint8_t ch[8];
  CCS_lab_to_channels(h, samples[0].L, samples[0].a, samples[0].b, ch);
  EXPECT_LT(ch[0], 40);
  float L, a, b;
  ASSERT_EQ(CCS_channels_to_lab(h, ch, &L, &a, &b), 1);
  EXPECT_NEAR(L, samples[0].L, 6);

  // The built table survives a version-3 file.
  std::string path = testsupport::NewFolder("v3") + "/g.dcc";
  ASSERT_EQ(CCS_Save(h, path.c_str()), 1);
  CcsHandle back = CCS_Load(path.c_str());
  ASSERT_GT(back, 0);
  ASSERT_EQ(ccs_gamut(back)->table.size(), 13125u);
  for (size_t i = 0; i < 13125; i += 97)
    ASSERT_EQ(0, std::memcmp(ccs_gamut(back)->table[i].channel, g.table[i].channel, 8));
}

TEST_F(LabTable, VersionThreeCancelLeavesAConsistentTable) {
  auto samples = fixtures::ChannelSamples(3, 3);
  CcsHandle h = CCS_Create(3, 3, samples.data());
  g_cancel_at = 258;  // after the first L* plane
  EXPECT_EQ(CCS_BuildLabTable(h, Record), -1);
  const GamutRecord& g = *ccs_gamut(h);
  EXPECT_EQ(g.version, 3);
  ASSERT_EQ(g.table.size(), 13125u);
  // Entries not reached hold no channels; lookups stay inside the table.
  EXPECT_EQ(g.table[13124].channel[0], 0);
  uint8_t ch[8];
  for (float L : {-10.f, 0.f, 50.f, 120.f}) EXPECT_EQ(CCS_lab_to_channels(h, L, 200, -200, ch), 0);
}

// Every colour of a dense sweep (beyond the table on every side, whole and
// fractional values, grid points, NaN) through the version-2 table, folded
// into one FNV-1a hash of R, G, B and the out-of-gamut flag.
uint64_t SweepHash(CcsHandle h) {
  uint64_t hash = 14695981039346656037ull;
  auto fold = [&](int v) {
    hash ^= static_cast<uint64_t>(static_cast<uint32_t>(v));
    hash *= 1099511628211ull;
  };
  auto one = [&](float L, float a, float b) {
    int R = -1, G = -1, B = -1;
    fold(CCS_lab_to_rgb(h, L, a, b, &R, &G, &B));
    fold(R), fold(G), fold(B);
  };
  for (float L = -10; L <= 112; L += 0.73f)
    for (float a = -140; a <= 140; a += 2.9f)
      for (float b = -140; b <= 140; b += 3.1f) one(L, a, b);
  for (float L : {0.f, 5.f, 50.f, 100.f})
    for (float a : {-120.f, -110.f, 0.f, 119.999f, 120.f})
      for (float b : {-120.f, -0.5f, 10.f, 120.f, 120.001f}) one(L, a, b);
  one(NAN, 0, 0), one(0, NAN, 0), one(50, 0, NAN), one(INFINITY, -INFINITY, 1e30f);
  return hash;
}

// The lookups through a version-2 table keep their colours: the small table
// on file and a built table, each pinned by the hash of a dense sweep.
TEST_F(LabTable, TableLookupsKeepTheirColours) {
  CcsHandle file = CCS_Load((std::string(COLORLIB_TEST_DATA) + "/golden-v2.dcc").c_str());
  ASSERT_GT(file, 0);
  CCS_EnableOutOfGamutCheck(file, 0);
  EXPECT_EQ(SweepHash(file), 0x61a1fb8f861b21f0ull);

  auto samples = fixtures::RgbSamples(4);
  CcsHandle built = CCS_Create(4, 0, samples.data());
  ASSERT_EQ(CCS_BuildLabTable(built, nullptr), 1);
  CCS_EnableOutOfGamutCheck(built, 0);
  EXPECT_EQ(SweepHash(built), 0x9bfa393b96d322a0ull);
  // With the out-of-gamut check the flag joins the colours.
  CCS_EnableOutOfGamutCheck(built, 1);
  int R, G, B;
  EXPECT_EQ(CCS_lab_to_rgb(built, 50, 100, 100, &R, &G, &B), 1);
  EXPECT_EQ(CCS_lab_to_rgb(built, samples[21].L, samples[21].a, samples[21].b, &R, &G, &B), 0);
}

// The forward colours of a gamut, made and sorted into their cells.
void MakeForward(const GamutRecord& g, CcsForwardIndex* f) {
  ASSERT_TRUE(ccs_forward_colours(f));
  for (size_t j = 0; j < kForwardCount; ++j) ccs_forward_colour(g, f, j);
  ASSERT_TRUE(ccs_forward_sort(f));
}

// A device whose blue does nothing: every colour of the cube has 256
// entries of the same L*a*b*, so equal distances are everywhere.
std::vector<CalibrationSample> BlueBlindSamples(int n) {
  auto s = fixtures::RgbSamples(n);
  for (auto& c : s) {
    const CalibrationSample& base = s[(c.R * (n - 1) / 255) * n * n + (c.G * (n - 1) / 255) * n];
    c.L = base.L, c.a = base.a, c.b = base.b;
  }
  return s;
}

// The nearest forward colour through the cells is the one a scan of every
// colour finds (the lowest entry of equal distances, nothing at 100 or
// farther): grid colours, colours on and between forward colours, beyond
// the colours on every side, far away, and random ones.
TEST_F(LabTable, ForwardCellsFindTheScansColour) {
  for (const bool blind : {false, true}) {
    SCOPED_TRACE(blind ? "blue-blind device" : "smooth device");
    auto samples = blind ? BlueBlindSamples(4) : fixtures::RgbSamples(4);
    CcsHandle h = CCS_Create(4, 0, samples.data());
    ASSERT_GT(h, 0);
    CcsForwardIndex f;
    MakeForward(*ccs_gamut(h), &f);
    std::vector<std::array<double, 3>> targets = {
        {50, 0, 0},    {0, 0, 0},     {100, 0, 0},    {53.2, 80.1, 67.2}, {32, 79, -108},
        {-20, 0, 0},   {130, 0, 0},   {50, 150, 0},   {50, -150, 0},      {50, 0, 150},
        {50, 0, -150}, {500, 0, 0},   {-300, 10, 10}, {100, 200, 200},    {60, -60, 60}};
    // Forward colours themselves (distance 0; with the blind device shared
    // by 256 entries each).
    for (size_t j : {size_t{0}, size_t{1}, size_t{777}, size_t{1234567}, kForwardCount - 1})
      targets.push_back({f.lab[j * 3], f.lab[j * 3 + 1], f.lab[j * 3 + 2]});
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> L(-10, 110), ab(-140, 140);
    for (int k = 0; k < 20; ++k) targets.push_back({L(rng), ab(rng), ab(rng)});
    for (const auto& t : targets) {
      const size_t scan = ccs_forward_scan(f, t.data());
      EXPECT_EQ(ccs_forward_nearest(f, t.data()), scan) << t[0] << " " << t[1] << " " << t[2];
    }
    EXPECT_EQ(ccs_forward_nearest(f, targets[11].data()), size_t{1} << 24);  // L* 500: none
  }
}

// Grid colours whose solve fails take the nearest forward colour: a coarse
// 3-level device fails for some dozens of colours inside it, and the table
// through the cells is the table through the scan.
TEST_F(LabTable, FailedSolvesTakeTheScansColour) {
  auto samples = fixtures::RgbSamples(3);
  CcsHandle cells = CCS_Create(3, 0, samples.data());
  CcsHandle scan = CCS_Create(3, 0, samples.data());
  ASSERT_EQ(CCS_BuildLabTable(cells, nullptr), 1);
  const int failed = ccs_last_build_fallbacks();
  EXPECT_GT(failed, 0);
  ccs_set_build_fallback_scan(true);
  ASSERT_EQ(CCS_BuildLabTable(scan, nullptr), 1);
  EXPECT_EQ(ccs_last_build_fallbacks(), failed);
  const GamutRecord& a = *ccs_gamut(cells);
  const GamutRecord& b = *ccs_gamut(scan);
  ASSERT_EQ(a.table.size(), b.table.size());
  for (size_t i = 0; i < a.table.size(); ++i) {
    ASSERT_EQ(a.table[i].R, b.table[i].R) << i;
    ASSERT_EQ(a.table[i].G, b.table[i].G) << i;
    ASSERT_EQ(a.table[i].B, b.table[i].B) << i;
  }
}

}  // namespace

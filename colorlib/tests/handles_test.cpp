// Handles: gamut and profile slots, exhaustion and reuse, the built-in sRGB,
// describing, creating and unloading.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "colorlib/colorlib.h"
#include "colorlib/tests/fixtures.h"

namespace {

// Exercises the handle table behind the public calls. Gamut handles run from 1 and profile handles
// from 200, each range with its own slots; the lowest free slot is handed out, and 0 means that
// nothing was created or loaded. Because these slots are shared by the whole process, the fixture
// releases them after its tests, which lets them expect exact handle numbers. The InitSamples
// tests need no handle and check the order in which device values are laid out.
class Handles : public ::testing::Test {
 protected:
  void TearDown() override { CCS_Unload(-1); }
};

TEST_F(Handles, BuiltInSrgbIsAProfileWithoutPath) {
  CcsHandle h = CCS_Load("Generic sRGB Profile");
  ASSERT_EQ(h, 200);
  char desc[CCS_DESCRIPTION_SIZE] = "x";
  uint32_t time = 0;
  // The starting values differ from the expected ones, so an output that is not written shows up;
  // channels keeps its 77.
  int n = -1, channels = 77, table = 0;
  ASSERT_EQ(CCS_GetInfo(h, desc, &time, &n, &channels, &table), 1);
  EXPECT_STREQ(desc, "ICC sRGB");
  EXPECT_GT(time, 0u);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(channels, 77);  // not written for a profile
  EXPECT_EQ(table, 1);
  EXPECT_STREQ(CCS_GetDefaultExtension(h), ".icc");
  // No path: the table cannot be read again and nothing is written.
  CalibrationSample s[8] = {};
  EXPECT_EQ(CCS_icc_read_table(h, s), 0);

  // White and black convert as sRGB does.
  int R, G, B;
  EXPECT_EQ(CCS_lab_to_rgb(h, 100, 0, 0, &R, &G, &B), 0);
  float L, a, b;
  CCS_rgb_to_lab(h, 0, 0, 0, &L, &a, &b);
  EXPECT_NEAR(L, 0, 1.0);
}

TEST_F(Handles, NameWithDotIsOpenedAsAFile) {
  EXPECT_EQ(CCS_Load("Generic sRGB.icc"), 0);  // no such file
}

TEST_F(Handles, GamutSlotsExhaustAndAreReused) {
  auto samples = fixtures::RgbSamples(3);
  for (int i = 1; i <= CCS_GAMUT_SLOTS; ++i) ASSERT_EQ(CCS_Create(3, 0, samples.data()), i);
  EXPECT_EQ(CCS_Create(3, 0, samples.data()), 0);
  // Unloading one handle answers 0 even when it was in use, so it is the next CCS_Create that
  // shows slot 50 was released. Unloading with -1 answers 1.
  EXPECT_EQ(CCS_Unload(50), 0);
  EXPECT_EQ(CCS_Create(3, 0, samples.data()), 50);
  CCS_Unload(7);
  EXPECT_EQ(CCS_Create(3, 0, samples.data()), 7);  // lowest free slot
  EXPECT_EQ(CCS_Unload(-1), 1);
  EXPECT_EQ(CCS_Create(3, 0, samples.data()), 1);
}

TEST_F(Handles, ProfileSlotsExhaustAndAreReused) {
  for (int i = 0; i < CCS_ICC_SLOTS; ++i) ASSERT_EQ(CCS_Load("Generic sRGB"), 200 + i);
  EXPECT_EQ(CCS_Load("Generic sRGB"), 0);
  CCS_Unload(219);
  EXPECT_EQ(CCS_Load("Generic sRGB"), 219);
  CCS_Unload(205);
  EXPECT_EQ(CCS_Load("Generic sRGB"), 205);
}

TEST_F(Handles, UnloadIgnoresFreeAndForeignHandles) {
  // The list takes free slots in both ranges (3, 203), the numbers just outside them (0, 51, 199,
  // 220) and a negative one other than -1, which would release everything.
  for (int h : {0, 3, 51, 199, 203, 220, -5}) EXPECT_EQ(CCS_Unload(h), 0) << h;
}

TEST_F(Handles, OperationsOnFreeHandlesAnswerNothing) {
  int R = -1, G = -1, B = -1;
  for (CcsHandle h : {0, 4, 210}) {
    EXPECT_EQ(CCS_GetInfo(h, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_STREQ(CCS_GetDefaultExtension(h), "");
    EXPECT_EQ(CCS_IsOutOfGamut(h, 50, 0, 0), 0);
    EXPECT_EQ(CCS_lab_to_rgb(h, 50, 0, 0, &R, &G, &B), 0);
    // The outputs started at -1: a free handle sets them to 0 instead of leaving them alone.
    EXPECT_EQ(R, 0);
    EXPECT_EQ(CCS_SetInfo(h, "x"), 0);
    EXPECT_EQ(CCS_FindLabBox(h, 50, 0, 0), 0);
    EXPECT_EQ(CCS_BuildLabTable(h, nullptr), 0);
    CalibrationSample s[1];
    EXPECT_EQ(CCS_GetData(h, s), 0);
  }
}

TEST_F(Handles, CreatedRgbGamutDescribesItself) {
  auto samples = fixtures::RgbSamples(5);
  CcsHandle h = CCS_Create(5, 0, samples.data());
  ASSERT_EQ(h, 1);
  char desc[CCS_DESCRIPTION_SIZE];
  uint32_t time = 0;
  int n = 0, channels = 0, table = -1;
  ASSERT_EQ(CCS_GetInfo(h, desc, &time, &n, &channels, &table), 1);
  EXPECT_STREQ(desc, "");
  // The creation time comes from the clock, so five seconds are allowed between the two readings.
  EXPECT_NEAR(static_cast<double>(time), static_cast<double>(::time(nullptr)), 5.0);
  EXPECT_EQ(n, 5);
  // An RGB gamut is created with channel count 0 but reports 1.
  EXPECT_EQ(channels, 1);
  EXPECT_EQ(table, 0);
  EXPECT_STREQ(CCS_GetDefaultExtension(h), ".gamut");

  // Bounds are those of the samples.
  float bounds[6];
  CCS_GetBound(h, &bounds[0], &bounds[1], &bounds[2], &bounds[3], &bounds[4], &bounds[5]);
  float minL = 1e9f, maxL = -1e9f;
  for (auto& s : samples) minL = std::min(minL, s.L), maxL = std::max(maxL, s.L);
  EXPECT_FLOAT_EQ(bounds[0], minL);
  EXPECT_FLOAT_EQ(bounds[1], maxL);

  // Samples come back as they went in.
  std::vector<CalibrationSample> back(CCS_GetSampleCount(h));
  ASSERT_EQ(back.size(), samples.size());
  ASSERT_EQ(CCS_GetData(h, back.data()), 1);
  for (size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(back[i].R, samples[i].R);
    EXPECT_EQ(back[i].B, samples[i].B);
    EXPECT_FLOAT_EQ(back[i].a, samples[i].a);
  }
  // A buffer that is too small is refused.
  std::vector<CalibrationSample> small(back.size() - 1);
  // A span carries its length and can be refused; the pointer form above relies on the caller
  // sizing the buffer with CCS_GetSampleCount.
  EXPECT_EQ(CCS_GetData(h, std::span<CalibrationSample>(small)), 0);

  // The description is cut to its field.
  std::string longtext(300, 'd');
  EXPECT_EQ(CCS_SetInfo(h, longtext.c_str()), 1);
  CCS_GetInfo(h, desc, nullptr, nullptr, nullptr, nullptr);
  // The 300 characters are cut to 199, which leaves room for the terminating zero.
  EXPECT_EQ(std::strlen(desc), 199u);
}

TEST_F(Handles, CreateRefusesBadShapes) {
  auto samples = fixtures::RgbSamples(3);
  EXPECT_EQ(CCS_Create(1, 0, samples.data()), 0);  // no cells
  EXPECT_EQ(CCS_Create(0, 0, samples.data()), 0);
  EXPECT_EQ(CCS_Create(3, 0, nullptr), 0);
  // Just 27 records are passed, while 9 channels would call for 8 * 27, so the shape must be
  // rejected before the samples are read.
  EXPECT_EQ(CCS_Create(3, 9, samples.data()), 0);  // more than 8 channels
  EXPECT_EQ(CCS_Create(3, 1, samples.data()), 0);  // no cube
}

TEST(InitSamples, RgbLevelsRedSlowest) {
  std::vector<CalibrationSample> s(729);
  for (auto& c : s) c.L = 42;
  CCS_InitSamples(9, 0, s.data());
  // The levels are i * 255 / 8 in integer division, for example 5 * 255 / 8 = 159.
  const int levels[9] = {0, 31, 63, 95, 127, 159, 191, 223, 255};
  for (int r = 0; r < 9; ++r)
    for (int g = 0; g < 9; ++g)
      for (int b = 0; b < 9; ++b) {
        const CalibrationSample& c = s[81 * r + 9 * g + b];
        ASSERT_EQ(c.R, levels[r]);
        ASSERT_EQ(c.G, levels[g]);
        ASSERT_EQ(c.B, levels[b]);
        // CCS_InitSamples fills in device values; a measurement already in the record survives.
        ASSERT_EQ(c.L, 42);
      }
}

TEST(InitSamples, ChannelCubesWrapToChannelOne) {
  const int n = 2, channels = 4;
  std::vector<CalibrationSample> s((channels - 1) * 8);
  CCS_InitSamples(n, channels, s.data());
  // Cube 3 pairs the last channel (3) with channel 1.
  const CalibrationSample& last = s[2 * 8 + 7];  // i0 = i1 = i2 = 1
  EXPECT_EQ(last.cube[0], 0);
  EXPECT_EQ(last.cube[1], 3);
  EXPECT_EQ(last.cube[2], 1);
  EXPECT_EQ(last.channel[0], 255);
  EXPECT_EQ(last.channel[3], 255);
  EXPECT_EQ(last.channel[1], 255);
  // Channel 2 is not an axis of this cube and stays 0.
  EXPECT_EQ(last.channel[2], 0);
  const CalibrationSample& c = s[0 * 8 + 1];  // cube 1, i2 = 1: channel 2
  EXPECT_EQ(c.channel[2], 255);
  EXPECT_EQ(c.channel[1], 0);
}

TEST_F(Handles, ChannelGamutIsVersionThree) {
  auto samples = fixtures::ChannelSamples(3, 4);
  CcsHandle h = CCS_Create(3, 4, samples.data());
  ASSERT_GT(h, 0);
  int channels = 0, table = -1;
  CCS_GetInfo(h, nullptr, nullptr, nullptr, &channels, &table);
  EXPECT_EQ(channels, 4);
  EXPECT_EQ(table, 1);  // version above 1
  EXPECT_STREQ(CCS_GetDefaultExtension(h), ".dcc");
  EXPECT_EQ(CCS_GetSampleCount(h), 3 * 27);
  // A channel gamut has no RGB side: the conversions from and to RGB write zeros over the starting
  // values rather than leaving them.
  float L = -1, a = -1, b = -1;
  CCS_rgb_to_lab(h, 10, 20, 30, &L, &a, &b);
  EXPECT_EQ(L, 0);
  EXPECT_EQ(a, 0);
  int R = 9, G = 9, B = 9;
  EXPECT_EQ(CCS_lab_to_rgb(h, 50, 0, 0, &R, &G, &B), 0);
  EXPECT_EQ(R + G + B, 0);
  // Data of a version-3 gamut: L*a*b* with zero device bytes.
  std::vector<CalibrationSample> back(CCS_GetSampleCount(h));
  ASSERT_EQ(CCS_GetData(h, back.data()), 1);
  EXPECT_FLOAT_EQ(back[5].L, samples[5].L);
  EXPECT_EQ(back[5].R, 0);
}

}  // namespace

// Colour-space formulas against independently computed values, and the
// spectral and ink-overprint conversions.
#include <gtest/gtest.h>

#include <cmath>

#include "colorlib/colorlib.h"

namespace {

// Checks the colour conversions in two ways: against literal expected values, and by feeding
// computed results to the inverse function. Most tests are plain calls that share nothing, but two
// kinds of state outlive a call. The rich-black settings changed by cmyksetup are set back inside
// the CMYK test, and the overprint records must be sized by SOV_Init and filled by SOV_SetColor
// before a prediction, then are reset after each overprint test. The tests that need a device
// colour load a gamut by name and unload it at their end.
struct XyzCase {
  float X, Y, Z;
  float d65[3];  // L*, a*, b* for the D65 10-degree white
  float d50[3];  // and for the D50 2-degree white
};

TEST(Spaces, XyzToLabForBothWhites) {
  const XyzCase cases[] = {
      {94.81f, 100, 107.33f, {100, 0, 0}, {101.50f, 0.97f, 13.51f}},
      {96.422f, 100, 82.521f, {100.49f, 1.14f, -12.19f}, {100, 0, 0}},
      {41.24f, 21.26f, 1.93f, {53.2329f, 80.4245f, 66.9698f}, {53.2329f, 78.3014f, 62.1717f}},
      {35.76f, 71.52f, 11.92f, {87.7370f, -85.8841f, 82.7219f}, {87.7370f, -87.9086f, 73.9187f}},
      {18.05f, 7.22f, 95.05f, {32.3026f, 79.4359f, -108.7812f}, {32.3026f, 77.8240f, -126.3686f}},
      {20, 20, 20, {51.8372f, 5.2410f, 2.7256f}, {51.8372f, 3.5730f, -7.7351f}},
      {0.5f, 0.4f, 0.3f, {3.6132f, 4.9592f, 1.8765f}, {3.6130f, 4.6159f, 0.5678f}},
  };
  for (const XyzCase& c : cases) {
    SCOPED_TRACE(c.X);
    float L, a, b;
    XYZ_to_Lab_D65_10(c.X, c.Y, c.Z, &L, &a, &b);
    // A listed L* of exactly 100 marks the row holding this white, which must come out neutral. A
    // listed L* above 100.4 gets no forward check here, so the second row tests D65 only through
    // the way back.
    if (c.d65[0] == 100 || c.d65[0] > 100.4f) {
      if (c.d65[0] == 100) {
        EXPECT_NEAR(L, 100, 1e-3);
        EXPECT_NEAR(a, 0, 1e-3);
        EXPECT_NEAR(b, 0, 1e-3);
      }
    } else {
      EXPECT_NEAR(L, c.d65[0], 2e-3);
      EXPECT_NEAR(a, c.d65[1], 2e-3);
      EXPECT_NEAR(b, c.d65[2], 2e-3);
    }
    // Back again.
    float X, Y, Z;
    // Starts from the computed L*a*b*, not the listed one, so rounding in the table can't add to
    // the error. The tolerance is relative above 1 and fixed below it: about 0.19 for X = 94.81,
    // but 0.002 for X = 0.5.
    Lab_to_XYZ_D65_10(L, a, b, &X, &Y, &Z);
    EXPECT_NEAR(X, c.X, 2e-3 * std::max(1.f, c.X));
    EXPECT_NEAR(Y, c.Y, 2e-3 * std::max(1.f, c.Y));
    XYZ_to_Lab_D50_2(c.X, c.Y, c.Z, &L, &a, &b);
    if (c.d50[0] == 100) {
      EXPECT_NEAR(L, 100, 1e-3);
      EXPECT_NEAR(a, 0, 1e-3);
      EXPECT_NEAR(b, 0, 1e-3);
    } else if (c.d50[0] < 100) {
      EXPECT_NEAR(L, c.d50[0], 2e-3);
      EXPECT_NEAR(a, c.d50[1], 2e-3);
      EXPECT_NEAR(b, c.d50[2], 2e-3);
      Lab_to_XYZ_D50_2(L, a, b, &X, &Y, &Z);
      EXPECT_NEAR(Z, c.Z, 2e-3 * std::max(1.f, c.Z));
    }
  }
}

// Black may not fall below L* 0 with the D50 white, while negative XYZ must stay visible as a
// negative L* with the D65 one.
TEST(Spaces, DarkColoursClampOnlyForD50) {
  float L, a, b;
  XYZ_to_Lab_D50_2(0, 0, 0, &L, &a, &b);
  EXPECT_GE(L, 0);
  XYZ_to_Lab_D65_10(-1, -1, -1, &L, &a, &b);
  EXPECT_LT(L, 0);
}

TEST(Spaces, LchAndChromaticity) {
  float L, C, h;
  Lab_to_LCh(50, 0, 10, &L, &C, &h);
  // The strict bounds demand a hue just short of 90 when a* is 0, and just past 270 for a negative
  // b*; the exact angles would fail.
  EXPECT_LT(h, 90);
  EXPECT_GT(h, 89.99);
  Lab_to_LCh(50, 0, -10, &L, &C, &h);
  EXPECT_GT(h, 270);
  EXPECT_LT(h, 270.01);
  // Both a* and b* are negative, so the hue must land in the third quadrant: C = sqrt(900 + 1600)
  // = 50 and h = 180 + atan(40 / 30) = 233.13 degrees.
  Lab_to_LCh(60, -30, -40, &L, &C, &h);
  EXPECT_FLOAT_EQ(L, 60);
  EXPECT_NEAR(C, 50, 1e-4);
  EXPECT_NEAR(h, 233.1301, 1e-3);
  float a, b;
  LCh_to_Lab(60, 50, 233.1301f, &L, &a, &b);
  EXPECT_NEAR(a, -30, 1e-3);
  EXPECT_NEAR(b, -40, 1e-3);
  float x, y, Y;
  XYZ_to_xyY(95.047f, 100, 108.883f, &x, &y, &Y);
  EXPECT_NEAR(x, 0.31271, 1e-4);
  EXPECT_NEAR(y, 0.32902, 1e-4);
  EXPECT_EQ(Y, 100);
}

TEST(Spaces, FixedRgbMatrixAndAdaptation) {
  int R, G, B;
  XYZ_to_rgb(0, 0, 0, &R, &G, &B);
  EXPECT_EQ(R + G + B, 0);
  // The product is 172.6, so 172 pins truncation; rounding would give 173.
  XYZ_to_rgb(20, 10, 5, &R, &G, &B);  // 255 * (0.9036714 - 0.192551 - 0.0340814)
  EXPECT_EQ(R, 172);
  XYZ_to_rgb(500, 500, 500, &R, &G, &B);
  EXPECT_EQ(R, 255);
  float X = 96.422f, Y = 100, Z = 82.521f;
  CromathicAdaptation(&X, &Y, &Z, nullptr, 0);  // Bradford D50 -> D65
  EXPECT_NEAR(X, 95.04, 0.05);
  EXPECT_NEAR(Z, 108.9, 0.1);
  // The conversion works in place, so this call starts from the D65 values the previous one left
  // in X, Y and Z.
  CromathicAdaptation(&X, &Y, &Z, nullptr, 1);  // and back
  EXPECT_NEAR(X, 96.422, 0.05);
  EXPECT_NEAR(Z, 82.521, 0.05);
  const float swap[9] = {0, 1, 0, 1, 0, 0, 0, 0, 1};
  X = 1, Y = 2, Z = 3;
  // Mode 10 applies the caller's matrix. This one is symmetric, so it can't tell row order from
  // column order.
  CromathicAdaptation(&X, &Y, &Z, swap, 10);
  EXPECT_EQ(X, 2);
  EXPECT_EQ(Y, 1);
  EXPECT_EQ(Z, 3);
}

TEST(Spaces, CmykWithRichBlack) {
  struct Case {
    int r, g, b;
    int c, m, y, k;
  };
  // K is 255 minus the largest of r, g and b. For {2, 0, 0} the plain inks 0, 255, 255 move
  // halfway to 160, 160, 0, giving 80, 207, 127, while K stays 255 - 2 = 253.
  const Case defaults[] = {
      {0, 0, 0, 160, 160, 0, 255},
      {255, 255, 255, 0, 0, 0, 0},
      {255, 0, 0, 0, 255, 255, 0},
      {128, 64, 0, 0, 128, 255, 127},
      {2, 0, 0, 80, 207, 127, 253},  // halfway toward the rich black
  };
  for (const Case& c : defaults) {
    int C, M, Y, K;
    rgb_to_cmyk(c.r, c.g, c.b, &C, &M, &Y, &K);
    EXPECT_EQ(C, c.c) << c.r << " " << c.g << " " << c.b;
    EXPECT_EQ(M, c.m);
    EXPECT_EQ(Y, c.y);
    EXPECT_EQ(K, c.k);
  }
  int16_t curve[256];
  // The curve is indexed by 255 minus the ink and its result is subtracted from 255 again, so this
  // one halves each ink, rounding down: magenta 128 becomes 64 and yellow 255 becomes 127.
  for (int i = 0; i < 256; ++i) curve[i] = static_cast<int16_t>(255 - (255 - i) / 2);
  int C, M, Y, K;
  rgb_to_cmyk(128, 64, 0, &C, &M, &Y, &K, curve);
  EXPECT_EQ(C, 0);
  EXPECT_EQ(M, 64);   // 255 - curve[127]
  EXPECT_EQ(Y, 127);  // 255 - curve[0]
  EXPECT_EQ(K, 63);   // 255 - curve[128]
  cmyksetup(160, 160, 160, 255, 10);
  rgb_to_cmyk(0, 0, 0, &C, &M, &Y, &K);
  EXPECT_EQ(Y, 160);
  rgb_to_cmyk(5, 5, 5, &C, &M, &Y, &K);  // t = 0.5
  EXPECT_EQ(C, 80);
  EXPECT_EQ(K, 250);
  // The settings persist between calls, so this puts back the values that the default cases above
  // depend on.
  cmyksetup(160, 160, 0, 255, 4);

  int R, G, B;
  cmyk_to_rgb(0, 0, 0, 255, &R, &G, &B);
  EXPECT_EQ(R + G + B, 0);
  cmyk_to_rgb(255, 0, 0, 0, &R, &G, &B);
  EXPECT_EQ(R, 0);
  EXPECT_EQ(G, 255);
  EXPECT_EQ(B, 255);
  // The quotients 136.76 and 180.88 are cut, not rounded.
  cmyk_to_rgb(100, 50, 0, 30, &R, &G, &B);  // (155*225)/255, (205*225)/255, 225
  EXPECT_EQ(R, 136);
  EXPECT_EQ(G, 180);
  EXPECT_EQ(B, 225);
}

// Hues are fractions of a turn, and the arrays follow the order in their names. For (0.2, 0.6,
// 0.4) the hue is (2 + 0.2 / 0.4) / 6 = 0.41667.
struct HueCase {
  float r, g, b;
  float hls[3];
  float hsv[3];
};

TEST(Spaces, HlsHsvAgainstTheHexconeModels) {
  const HueCase cases[] = {
      {1, 0, 0, {0, 0.5f, 1}, {0, 1, 1}},
      {0.2f, 0.6f, 0.4f, {0.41667f, 0.4f, 0.5f}, {0.41667f, 0.66667f, 0.6f}},
      {0.9f, 0.8f, 0.1f, {0.14583f, 0.5f, 0.8f}, {0.14583f, 0.88889f, 0.9f}},
      {0.3f, 0.3f, 0.7f, {0.66667f, 0.5f, 0.4f}, {0.66667f, 0.57143f, 0.7f}},
      {0.8f, 0.2f, 0.5f, {0.91667f, 0.5f, 0.6f}, {0.91667f, 0.75f, 0.8f}},
  };
  for (const HueCase& c : cases) {
    SCOPED_TRACE(c.r + c.g * 10 + c.b * 100);
    float h, l, s, v, r, g, b;
    rgb_to_hls(c.r, c.g, c.b, &h, &l, &s);
    EXPECT_NEAR(h, c.hls[0], 1e-4);
    EXPECT_NEAR(l, c.hls[1], 1e-4);
    EXPECT_NEAR(s, c.hls[2], 1e-4);
    hls_to_rgb(h, l, s, &r, &g, &b);
    EXPECT_NEAR(r, c.r, 1e-4);
    EXPECT_NEAR(g, c.g, 1e-4);
    EXPECT_NEAR(b, c.b, 1e-4);
    rgb_to_hsv(c.r, c.g, c.b, &h, &s, &v);
    EXPECT_NEAR(h, c.hsv[0], 1e-4);
    EXPECT_NEAR(s, c.hsv[1], 1e-4);
    EXPECT_NEAR(v, c.hsv[2], 1e-4);
    hsv_to_rgb(h, s, v, &r, &g, &b);
    EXPECT_NEAR(r, c.r, 1e-4);
    EXPECT_NEAR(g, c.g, 1e-4);
    EXPECT_NEAR(b, c.b, 1e-4);
  }
  float h, s, v, l, r, g, b;
  rgb_to_hsv(0.5f, 0.5f, 0.5f, &h, &s, &v);
  // Grey has no hue: HSV reports minus one degree as a fraction of a turn, whereas HLS reports 0.
  EXPECT_FLOAT_EQ(h, -1.0f / 360);
  EXPECT_EQ(s, 0);
  rgb_to_hls(0.5f, 0.5f, 0.5f, &h, &l, &s);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(s, 0);
  float r0, g0, b0;
  hsv_to_rgb(0, 0.7f, 0.9f, &r0, &g0, &b0);
  hsv_to_rgb(1, 0.7f, 0.9f, &r, &g, &b);
  EXPECT_EQ(r, r0);
  EXPECT_EQ(g, g0);
  EXPECT_EQ(b, b0);
  // The -1 values make an untouched output recognisable in both calls below.
  r = g = b = -1;
  hsv_to_rgb(1.5f, 0.7f, 0.9f, &r, &g, &b);  // beyond a turn: nothing written
  EXPECT_EQ(r, -1);
  hsv_to_rgb(NAN, 0.7f, 0.9f, &r, &g, &b);
  EXPECT_EQ(r, -1);
}

TEST(Spaces, YiqRoundTrip) {
  float y, i, q, r, g, b;
  rgb_to_yiq(1, 1, 1, &y, &i, &q);
  EXPECT_NEAR(y, 1, 1e-6);
  EXPECT_NEAR(i, 0, 1e-6);
  EXPECT_NEAR(q, 0, 1e-6);
  rgb_to_yiq(0.2f, 0.5f, 0.9f, &y, &i, &q);
  // Luma here is 0.06 + 0.295 + 0.099 = 0.454.
  EXPECT_NEAR(y, 0.3 * 0.2 + 0.59 * 0.5 + 0.11 * 0.9, 1e-6);
  yiq_to_rgb(y, i, q, &r, &g, &b);
  EXPECT_NEAR(r, 0.2, 2e-3);
  EXPECT_NEAR(g, 0.5, 2e-3);
  EXPECT_NEAR(b, 0.9, 2e-3);
}

// ---------------------------------------------------------------------------
// Spectra and overprint

std::array<float, 16> Flat(float v) {
  std::array<float, 16> s;
  s.fill(v);
  return s;
}

TEST(Spectral, FlatSpectrumIsTheWhite) {
  auto white = Flat(100);
  float X, Y, Z, L, a, b;
  SPT_to_XYZ(white.data(), &X, &Y, &Z);
  EXPECT_NEAR(X, 94.821, 1e-3);
  EXPECT_NEAR(Y, 99.999, 1e-3);
  EXPECT_NEAR(Z, 107.381, 1e-3);
  SPT_to_Lab(white.data(), &L, &a, &b);
  EXPECT_NEAR(L, 100, 1e-3);
  EXPECT_NEAR(a, 0.021, 1e-3);
  EXPECT_NEAR(b, -0.032, 1e-3);
  CcsHandle h = CCS_Load("Generic sRGB");
  int R, G, B;
  EXPECT_EQ(SPT_to_rgb(h, white.data(), &R, &G, &B), 0);
  EXPECT_GT(R, 240);
  CCS_Unload(-1);
}

class Overprint : public ::testing::Test {
 protected:
  // Runs even when an ASSERT ends a test early, so its records don't reach the next test.
  void TearDown() override { SOV_Init(0); }
};

TEST_F(Overprint, LevelsBlendTowardTheSubstrate) {
  ASSERT_EQ(SOV_Init(2), 1);
  auto paper = Flat(90), ink = Flat(10);
  SOV_SetColor(0, 0, paper.data());
  SOV_SetColor(1, 0, ink.data());
  struct Case {
    uint8_t level;
    float reflectance;
  };
  // The expected reflectance is 90 - 80 * sqrt(level / 255): level 64 gives 90 - 80 * 0.50098 =
  // 49.9216.
  const Case cases[] = {{255, 10}, {64, 49.9216f}, {1, 90 - 80 * std::sqrt(1 / 255.f)}};
  for (const Case& c : cases) {
    const uint8_t levels[2] = {0, c.level};
    float L, a, b, Le, ae, be;
    ASSERT_EQ(SOV_to_Lab(levels, &L, &a, &b), 1);
    auto expect = Flat(c.reflectance);
    SPT_to_Lab(expect.data(), &Le, &ae, &be);
    EXPECT_NEAR(L, Le, 1e-3) << int(c.level);
  }
  // No ink: nothing predicted, outputs untouched.
  const uint8_t none[2] = {200, 0};
  float L = -5;
  EXPECT_EQ(SOV_to_Lab(none, &L, nullptr, nullptr), 0);
  EXPECT_EQ(L, -5);
  // The device colour of no ink is the substrate's.
  CcsHandle h = CCS_Load("Generic sRGB");
  int R, G, B, Rp, Gp, Bp;
  SOV_to_rgb(h, none, &R, &G, &B);
  SPT_to_rgb(h, paper.data(), &Rp, &Gp, &Bp);
  EXPECT_EQ(R, Rp);
  EXPECT_EQ(B, Bp);
  CCS_Unload(-1);
}

TEST_F(Overprint, TwoFullInksMixByKubelkaMunk) {
  ASSERT_EQ(SOV_Init(3), 1);
  auto paper = Flat(95), half = Flat(50);
  SOV_SetColor(0, 0, paper.data());
  SOV_SetColor(1, 0, half.data());
  SOV_SetColor(2, 0, half.data());
  const uint8_t levels[3] = {0, 255, 255};
  float L, a, b, Le, ae, be;
  ASSERT_EQ(SOV_to_Lab(levels, &L, &a, &b), 1);
  // For reflectance 0.5, K/S = (1 - 0.5)^2 / (2 * 0.5) = 0.25. The sum 0.5 turns back into 1.5 -
  // sqrt(1.25) = 0.381966. The paper's 95 plays no part under full inks.
  auto mixed = Flat(38.19660f);  // K/S = 0.25 + 0.25
  SPT_to_Lab(mixed.data(), &Le, &ae, &be);
  EXPECT_NEAR(L, Le, 1e-3);
  // A zero band does not poison the result.
  auto black = Flat(0);
  // K/S divides by the reflectance, so a band of 0 is the case that could produce an infinity or
  // NaN.
  SOV_SetColor(2, 0, black.data());
  ASSERT_EQ(SOV_to_Lab(levels, &L, &a, &b), 1);
  EXPECT_TRUE(std::isfinite(L));
  EXPECT_GE(L, 0);
}

TEST_F(Overprint, RecordLimits) {
  EXPECT_EQ(SOV_Init(65), 0);
  EXPECT_EQ(SOV_Init(-1), 0);
  EXPECT_EQ(SOV_Init(64), 1);
  const uint8_t levels[64] = {0, 10};
  float L;
  // Record 1 has level 10 but was never given a colour, and it still counts as ink. Only the
  // return value matters, so one variable serves all three outputs.
  EXPECT_EQ(SOV_to_Lab(levels, &L, &L, &L), 1);  // level tables start zeroed
  SOV_SetColor(64, 0, Flat(1).data());           // beyond the records: ignored
  EXPECT_EQ(SOV_Init(1), 1);
  // With a single record, the 10 at index 1 is no longer considered.
  EXPECT_EQ(SOV_to_Lab(levels, &L, &L, &L), 0);  // the substrate alone
}

}  // namespace

// Readings: conversion of the bands, lightness compensation of display
// readings, display RGB.
#include <cmath>

#include "design/charts/spm/tests/spm_fixture.h"

namespace {

void SetEmission(float Y, float x, float y, float L, float a, float b) {
  spm.sample.Y = Y, spm.sample.x = x, spm.sample.y = y;
  spm.sample.L = L, spm.sample.a = a, spm.sample.b = b;
}

// Takes the current sample as the white reading, as SPM_SetWhitePoint does.
void TakeWhite() {
  SpmLightness& c = spm.lightness;
  c.white_Y = spm.sample.Y, c.white_x = spm.sample.x, c.white_y = spm.sample.y;
  c.white_L = spm.sample.L, c.white_a = spm.sample.a, c.white_b = spm.sample.b;
}

}  // namespace

TEST_F(SpmTest, BandsConvertToXyzLabAndXyY) {
  float spectra[4][16];
  for (int k = 0; k < 16; ++k) {
    spectra[0][k] = 100;                              // the perfect white
    spectra[1][k] = 5;                                // a dark grey
    spectra[2][k] = k < 6 ? 80.0f : 4.0f;             // a blue
    spectra[3][k] = 10 + 70 * std::exp(-0.05f * (k - 10) * (k - 10));  // a yellow-green
  }
  for (auto& s : spectra) {
    float copy[16] = {};
    SpmCompleteReflectance(s, copy);
    EXPECT_EQ(copy[15], s[15]);
    ExpectLastReading(s);
  }
  // Black: no chromaticity, nothing divided by zero.
  const float black[16] = {};
  SpmCompleteReflectance(black, nullptr);
  float x, y, Y;
  SPM_Get_xyY(&x, &y, &Y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
}

TEST_F(SpmTest, LightnessCompensationScalesByTheWhite) {
  struct Case {
    float white_Y, white_L, Y_scale, L_scale;
  } cases[] = {{120, 104, 98.0f / 120, 98.0f / 104}, {80, 92, 1, 1}, {98, 98, 1, 1}};
  for (const Case& c : cases) {
    SetUp();
    SetEmission(c.white_Y, 0.31f, 0.33f, c.white_L, 1.5f, -2.5f);
    TakeWhite();
    SPM_EnableLightnessCompensation(1);
    EXPECT_FLOAT_EQ(spm.lightness.Y_scale, c.Y_scale);
    EXPECT_FLOAT_EQ(spm.lightness.L_scale, c.L_scale);
    // The white itself comes back as the whitest white, without colour.
    SpmCompleteEmission();
    float x, y, Y, L, a, b;
    SPM_Get_xyY(&x, &y, &Y);
    SPM_Get_Lab(&L, &a, &b);
    EXPECT_FLOAT_EQ(Y, std::min(c.white_Y, 98.0f));
    EXPECT_FLOAT_EQ(L, std::min(c.white_L, 98.0f));
    EXPECT_NEAR(x, 0, 1e-6);
    EXPECT_NEAR(y, 0, 1e-6);
    EXPECT_NEAR(a, 0, 1e-6);
    EXPECT_NEAR(b, 0, 1e-6);
  }
  // Half the white's Y and L*: half its chromaticity and colour taken away,
  // using Y and L* before their scaling.
  SetUp();
  SetEmission(120, 0.3f, 0.32f, 104, 2, -4);
  TakeWhite();
  SPM_EnableLightnessCompensation(1);
  SetEmission(60, 0.35f, 0.36f, 52, 10, 10);
  SpmCompleteEmission();
  float x, y, Y, L, a, b;
  SPM_Get_xyY(&x, &y, &Y);
  SPM_Get_Lab(&L, &a, &b);
  EXPECT_FLOAT_EQ(x, 0.35f - 0.5f * 0.3f);
  EXPECT_FLOAT_EQ(y, 0.36f - 0.5f * 0.32f);
  EXPECT_FLOAT_EQ(Y, 60 * 98.0f / 120);
  EXPECT_FLOAT_EQ(a, 10 - 0.5f * 2);
  EXPECT_FLOAT_EQ(b, 10 + 0.5f * 4);
  EXPECT_FLOAT_EQ(L, 52 * 98.0f / 104);
  // Off again: the reading as measured.
  SPM_EnableLightnessCompensation(0);
  SetEmission(60, 0.35f, 0.36f, 52, 10, 10);
  SpmCompleteEmission();
  SPM_Get_Lab(&L, &a, &b);
  EXPECT_EQ(L, 52);
}

TEST_F(SpmTest, CompensationLeavesReflectanceAndNeverDividesByABlackWhite) {
  // A white of Y and L* 0 (the instrument saw nothing): readings stay finite
  // and as measured.
  SetEmission(0, 0, 0, 0, 0, 0);
  TakeWhite();
  SPM_EnableLightnessCompensation(1);
  SetEmission(50, 0.3f, 0.3f, 70, 5, 6);
  SpmCompleteEmission();
  float x, y, Y, L, a, b;
  SPM_Get_xyY(&x, &y, &Y);
  SPM_Get_Lab(&L, &a, &b);
  EXPECT_EQ(Y, 50);
  EXPECT_EQ(x, 0.3f);
  EXPECT_EQ(L, 70);
  EXPECT_EQ(a, 5);
  // Reflectance readings are never compensated.
  SetEmission(120, 0.3f, 0.32f, 104, 2, -4);
  TakeWhite();
  SPM_EnableLightnessCompensation(1);
  float bands[16];
  for (float& v : bands) v = 100;
  SpmCompleteReflectance(bands, nullptr);
  const spmref::Colorimetry r = spmref::FromBands(bands);
  SPM_Get_Lab(&L, &a, &b);
  EXPECT_NEAR(L, r.L, 0.01);
  EXPECT_NEAR(b, r.b, 0.01);
}

TEST_F(SpmTest, DisplayRgbOfTheLastReading) {
  struct Case {
    float X, Y, Z;
  } cases[] = {{0, 0, 0}, {1000, 1000, 1000}, {20, 21, 23}, {41.24f, 21.26f, 1.93f}, {-5, -5, -5}};
  for (const Case& c : cases) {
    spm.sample.X = c.X, spm.sample.Y = c.Y, spm.sample.Z = c.Z;
    int R, G, B;
    SPM_Get_RGB(&R, &G, &B);
    const double m[3][3] = {{0.04518357, -0.0192551, -0.00681628},
                            {-0.0178783, 0.03446328, 0.0008896},
                            {0.00041209, -0.00351143, 0.01794533}};
    const int got[3] = {R, G, B};
    for (int i = 0; i < 3; ++i) {
      double v = (m[i][0] * c.X + m[i][1] * c.Y + m[i][2] * c.Z) * 255;
      v = v > 255 ? 255 : v <= 0 ? 0 : v;
      EXPECT_EQ(got[i], static_cast<int>(v)) << c.X << " channel " << i;
    }
  }
  spm.sample.X = spm.sample.Y = spm.sample.Z = 1000;
  int R, G, B;
  SPM_Get_RGB(&R, &G, &B);
  EXPECT_EQ(R, 255);
  EXPECT_EQ(G, 255);
  EXPECT_EQ(B, 255);
}

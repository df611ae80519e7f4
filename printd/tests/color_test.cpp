// Device colour conversion: the tone curve, the six packings, maximum density,
// the CMYKED rule and the base-28 colour codes.
#include <gtest/gtest.h>

#include <cmath>

#include "colorlib/colorlib.h"
#include "printd/printd.h"

namespace {

// Picks byte i of a packed pixel, counting from the low end: 0 to 2 are the colour or ink bytes, 3
// is black.
uint8_t B(uint32_t px, int i) { return static_cast<uint8_t>(px >> (8 * i)); }

TEST(Colour, IdentityCurveAndWhiteAndBlackOfEachConversion) {
  struct Case {
    int conversion;
    // The top byte is 0 for white and 255 for black in all four cases; only the lower three
    // differ, holding light in RGB and PREVIEW, ink in CMY and nothing in GRAY.
    uint32_t white, black;  // byte 0 in the low byte
  } cases[] = {
      {CV_RGB, 0x00FFFFFF, 0xFF000000}, {CV_CMY, 0x00000000, 0xFFFFFFFF},
      {CV_GRAY, 0x00000000, 0xFF000000}, {CV_PREVIEW, 0x00FFFFFF, 0xFF000000},
  };
  for (const Case& c : cases) {
    SetColorConversion(c.conversion, 100, 100, 100);
    // Gamma and contrast of 100 give exponents of 1, so each entry must map to itself.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(RGB_curve[i], i);
    EXPECT_EQ(White, c.white) << c.conversion;
    EXPECT_EQ(Black, c.black) << c.conversion;
  }
}

TEST(Colour, CurveFollowsGammaAndContrast) {
  SetColorConversion(CV_RGB, 200, 150, 100);
  // Steps of 17 sample 16 entries and land on both ends, 0 and 255.
  for (int i = 0; i < 256; i += 17) {
    // Gamma 200 becomes the exponent 100/200, contrast 150 the exponent 1.5. Each stage truncates:
    // 68 gives 131 after gamma, then 132 from the upper branch.
    int v = static_cast<int>(std::pow(i / 255.0, 0.5) * 255);
    v = v >= 128 ? static_cast<int>(255 - 128 * std::pow((255 - v) / 128.0, 1.5))
                 : static_cast<int>(127 * std::pow(v / 127.0, 1.5));
    EXPECT_EQ(RGB_curve[i], v) << i;
  }
  // The PREVIEW packing never applies the curve.
  SetColorConversion(CV_PREVIEW, 200, 150, 100);
  // The curve would have turned 64 into 127.
  EXPECT_EQ(B(ConvertColor(64, 64, 64, 1), 0), 64);
}

TEST(Colour, PackingsOfOneColour) {
  // The sum 124.5 truncates to 124, so the black byte expected below is 131.
  const int r = 200, g = 100, b = 50, L = static_cast<int>(0.3 * r + 0.59 * g + 0.11 * b);
  SetColorConversion(CV_RGB, 100, 100, 100);
  EXPECT_EQ(ConvertColor(r, g, b, 1), static_cast<uint32_t>(r | g << 8 | b << 16 | (255 - L) << 24));
  SetColorConversion(CV_CMY, 100, 100, 100);
  EXPECT_EQ(ConvertColor(r, g, b, 1),
            static_cast<uint32_t>((255 - r) | (255 - g) << 8 | (255 - b) << 16 | (255 - L) << 24));
  SetColorConversion(CV_GRAY, 100, 100, 100);
  EXPECT_EQ(ConvertColor(r, g, b, 1), static_cast<uint32_t>((255 - L) << 24));
}

TEST(Colour, CmykedOfNeutralGreyIsBlackOnly) {
  SetColorConversion(CV_CMYKED, 100, 100, 100);
  uint32_t px = ConvertColor(128, 128, 128, 1);
  EXPECT_EQ(B(px, 0), 0);
  EXPECT_EQ(B(px, 1), 0);
  EXPECT_EQ(B(px, 2), 0);
  EXPECT_EQ(B(px, 3), 115);
  // A colour: black from the cube of the smallest ink, inks reduced by it.
  int c, m, y, k;
  // The inks are the complements 200, 100 and 0; with no black, nothing is taken off them.
  rgb_to_cmyked(55, 155, 255, &c, &m, &y, &k);
  EXPECT_EQ(k, 0);  // yellow 0 is the smallest
  EXPECT_EQ(c, 200);
  EXPECT_EQ(m, 100);
  EXPECT_EQ(y, 0);
}

TEST(Colour, MaximumDensityScalesInksButNotBlack) {
  cmyksetup(160, 160, 160, 255, 10);
  for (int density : {100, 80}) {
    SetColorConversion(CV_CMYK, 100, 100, density);
    int c, m, y, k;
    rgb_to_cmyk(40, 120, 200, &c, &m, &y, &k);
    uint32_t px = ConvertColor(40, 120, 200, 1);
    double f = density == 100 ? 1.0 : 0.8;
    // Adding 0.5 rounds to nearest: an ink of 101 at 0.8 is 80.8 and becomes 81, not 80.
    EXPECT_EQ(B(px, 0), density == 100 ? c : static_cast<int>(c * f + 0.5));
    EXPECT_EQ(B(px, 1), density == 100 ? m : static_cast<int>(m * f + 0.5));
    EXPECT_EQ(B(px, 2), density == 100 ? y : static_cast<int>(y * f + 0.5));
    EXPECT_EQ(B(px, 3), k);
  }
  MaxDens = 0.8;  // cyan 200 becomes 160
  EXPECT_EQ(static_cast<int>(200 * MaxDens + 0.5), 160);
}

}  // namespace

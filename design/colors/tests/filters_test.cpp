// Colour filters: the tone table's worked values, and the preview of random
// curves and sliders against an independent computation, the identity, the
// grey hue case and the undoable apply.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "colorlib/colorlib.h"
#include "design/colors/colors.h"
#include "design/colors/colors_internal.h"
#include "testsupport/shell_recorder.h"
#include "testsupport/store_fixture.h"
#include "design/imagestore/undo.h"

namespace {

// The tone correction written out independently: contrast S-curve, gamma,
// offset, clamp.
int RefTone(int s1, int s2, int s3, int i) {
  if (!s1 && !s2 && !s3) return i;
  const double e2 = 1.0 + 0.1 * s2;
  double t = i < 128 ? std::floor(std::pow(i / 128.0, e2) * 128.0)
                     : 255 - std::floor(std::pow((255 - i) / 128.0, e2) * 128.0);
  const double e1 = 1.0 / (1.0 + s1 * (s1 > 0 ? 0.2 : 0.05));
  t = std::floor(std::pow(t / 255.0, e1) * 255.0) + 10 * s3;
  return static_cast<int>(std::min(255.0, std::max(0.0, t)));
}

class Filters : public ::testing::Test {
 protected:
  void SetUp() override { recorder::SetMainWindow(true); }
  static void Palette(int n, uint32_t seed) {
    storetest::NewImage(20, 1, static_cast<uint32_t>(n));
    std::mt19937 rng(seed);
    for (int i = 0; i < n; ++i) Image.colors[i] = {0, uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
    Image.colors[0] = {0, 128, 128, 128};  // a grey: no hue
    SetColormap(0x30);
  }
};

TEST_F(Filters, ToneTableWorkedValues) {
  int T[256];
  CF_ToneTable(0, 10, 0, T);  // e2 = 2
  EXPECT_EQ(T[64], 32);
  EXPECT_EQ(T[127], 126);
  EXPECT_EQ(T[128], 129);
  EXPECT_EQ(T[192], 224);
  CF_ToneTable(0, -10, 0, T);  // e2 = 0: flat
  for (int i = 0; i < 256; ++i) EXPECT_EQ(T[i], i < 128 ? 128 : 127) << i;
  CF_ToneTable(0, 0, 10, T);
  EXPECT_EQ(T[0], 100);
  EXPECT_EQ(T[200], 255);
  CF_ToneTable(0, 0, 0, T);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(T[i], i);
  for (int s1 : {-10, -3, 0, 4, 10})
    for (int s2 : {-7, 0, 5})
      for (int s3 : {-10, 0, 3}) {
        CF_ToneTable(s1, s2, s3, T);
        for (int i = 0; i < 256; ++i) ASSERT_EQ(T[i], RefTone(s1, s2, s3, i)) << s1 << " " << s2 << " " << s3 << " " << i;
      }
}

TEST_F(Filters, PreviewMatchesAnIndependentComputation) {
  std::mt19937 rng(9);
  for (int trial = 0; trial < 6; ++trial) {
    SCOPED_TRACE(trial);
    Palette(50, 100 + trial);
    AllocColorModels();
    FilterState f{};
    // Random monotone-ish curves on a random subset of channels.
    std::vector<std::vector<int>> curve(10, std::vector<int>(256));
    std::vector<bool> on(10);
    for (int k = 0; k < 10; ++k) {
      on[k] = rng() % 2;
      const double g = 0.4 + (rng() % 100) / 50.0;
      for (int i = 0; i < 256; ++i) curve[k][i] = static_cast<int>(255 * std::pow(i / 255.0, g));
      if (!on[k]) continue;
      uint8_t out[256];
      for (int i = 0; i < 256; ++i) out[i] = static_cast<uint8_t>(curve[k][i]);
      f.current = k;
      CF_SetCurve(f, out);
    }
    f.s1 = int(rng() % 21) - 10;
    f.s2 = int(rng() % 21) - 10;
    f.s3 = int(rng() % 7) - 3;
    CF_Preview(f);
    for (uint32_t i = 0; i < Image.ncolors; ++i) {
      const ColorEntry& c = Image.colors[i];
      int rgb[3] = {c.r, c.g, c.b};
      if (on[0] || on[1] || on[2] || on[9]) {
        float h, s, v;
        rgb_to_hsv(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, &h, &s, &v);
        if (on[0]) h = curve[0][std::min(255, int(255 * (h < 0 ? 1 - h : h)))] / 255.0f;
        if (on[1]) s = curve[1][int(255 * s)] / 255.0f;
        if (on[2]) v = curve[2][int(255 * v)] / 255.0f;
        if (on[9]) v = (255 - curve[9][int(255 * (1 - v))]) / 255.0f;
        float r, g, b;
        hsv_to_rgb(h, s, v, &r, &g, &b);
        rgb[0] = int(255 * r);
        rgb[1] = int(255 * g);
        rgb[2] = int(255 * b);
      }
      for (int ch = 0; ch < 3; ++ch) {
        if (on[3 + ch]) rgb[ch] = curve[3 + ch][rgb[ch]];
        if (on[6 + ch]) rgb[ch] = 255 - curve[6 + ch][255 - rgb[ch]];
        rgb[ch] = RefTone(f.s1, f.s2, f.s3, rgb[ch]);
      }
      const uint32_t want = uint32_t(rgb[0]) | uint32_t(rgb[1]) << 8 | uint32_t(rgb[2]) << 16;
      ASSERT_EQ(Image.display_map[i], want) << "colour " << i;
    }
    FreeColorModels();
  }
}

TEST_F(Filters, IdentityGreyHueAndUndoableApply) {
  Palette(10, 1);
  std::vector<ColorEntry> before(Image.colors, Image.colors + 10);
  AllocColorModels();
  FilterState f{};
  CF_Preview(f);
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(Image.display_map[i], uint32_t(before[i].r) | uint32_t(before[i].g) << 8 | uint32_t(before[i].b) << 16);
  // An identity curve sent by the editor stays inactive.
  uint8_t out[256];
  for (int i = 0; i < 256; ++i) out[i] = uint8_t(i);
  f.current = 0;
  CF_SetCurve(f, out);
  EXPECT_EQ(f.curves[0][0], 0);
  // A grey under an active hue curve takes the curve's last entry (255).
  for (int i = 0; i < 256; ++i) out[i] = i == 255 ? 0 : 128;  // last entry: hue 0 (red)
  CF_SetCurve(f, out);
  EXPECT_EQ(f.curves[0][0], 1);
  CF_Preview(f);
  // Saturation 0 keeps the grey whatever the hue.
  EXPECT_EQ(Image.display_map[0], 0x808080u);
  // The Cyan curve acts on 255 - R: raising its input darkens red.
  f = FilterState{};
  f.current = 6;
  for (int i = 0; i < 256; ++i) out[i] = uint8_t(std::min(255, i + 50));
  CF_SetCurve(f, out);
  CF_Preview(f);
  EXPECT_EQ(Image.display_map[0] & 0xFF, 78u);  // 255 - (127 + 50)
  U_Init();
  CF_Apply();
  EXPECT_EQ(Image.colors[0].r, 78);
  EXPECT_EQ(Image.colors[0].g, 128);
  Undo();
  EXPECT_EQ(Image.colors[0].r, 128);
  FreeColorModels();
}

}  // namespace

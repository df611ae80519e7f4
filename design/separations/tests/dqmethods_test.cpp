// The hue wheel, channel slider and colour-model plot rules: their lists on a
// palette of a few hundred colours against numpy references of the formulas
// (tests/dq_ref.py), the worked examples, the handles, and the plot's corner
// dragging.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "design/colors/colors.h"
#include "design/imagestore/imagestore.h"
#include "design/separations/dqmethods.h"
#include "testsupport/store_fixture.h"

namespace {

// One colour's outcome, with the colour's index as its place in the vector. A colour that is not
// listed keeps tone 0, so Compare checks its tone as well.
struct Result {
  int listed, tone, autosep;
};

// A palette of 300 colours: random ones, greys, the primaries, orange.
std::vector<ColorEntry> Palette() {
  // The fixed seed makes the engine give the same sequence on each run, so a failing colour number
  // points to the same colour next time.
  std::mt19937 rng(50);
  std::vector<ColorEntry> p;
  // Places in this list count: WheelWorkedExamples finds (10, 0, 0) as colour 7, so new entries
  // belong after it.
  const int fixed[][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},   {255, 128, 0}, {0, 0, 0},
                          {255, 255, 255}, {128, 128, 128}, {10, 0, 0}, {250, 10, 20}, {0, 200, 200}};
  for (const auto& c : fixed) p.push_back({0, static_cast<uint8_t>(c[0]), static_cast<uint8_t>(c[1]), static_cast<uint8_t>(c[2])});
  // Seven greys, 0 to 222. The first repeats the black above, so the palette also holds two
  // indices with equal colours.
  for (int g = 0; g < 256; g += 37) p.push_back({0, static_cast<uint8_t>(g), static_cast<uint8_t>(g), static_cast<uint8_t>(g)});
  while (p.size() < 300) p.push_back({0, static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())});
  return p;
}

// The rules read the global Image.colors and ColorModel. SetUp copies the palette in before
// AllocColorModels, because the models must belong to these colours; a test that brings its own
// colours has to repeat that order.
class Methods : public ::testing::Test {
 protected:
  void SetUp() override {
    palette = Palette();
    storetest::NewImage(4, 4, static_cast<uint32_t>(palette.size()));
    std::copy(palette.begin(), palette.end(), Image.colors);
    AllocColorModels();
  }
  void TearDown() override { FreeColorModels(); }

  // The static keeps the answer, so Python is started for this check once per process however many
  // tests ask.
  bool HaveNumpy() {
    static const int ok = std::system("/usr/bin/python3 -c 'import numpy' 2>/dev/null") == 0;
    return ok;
  }

  // Runs the reference script on the palette and returns one Result per line it prints. A script
  // that fails or stops early gives a short vector, which the size check in Compare reports.
  std::vector<Result> Reference(const std::string& args) {
    // mkstemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char in[] = "/tmp/dqrefXXXXXX";
    const int fd = mkstemp(in);
    FILE* f = fdopen(fd, "w");
    for (size_t c = 0; c < palette.size(); ++c)
      std::fprintf(f, "%d %d %d %.9g %.9g %.9g\n", palette[c].r, palette[c].g, palette[c].b, ColorModel[c].hue,
                   ColorModel[c].saturation, ColorModel[c].value);
    // Closing flushes the buffered lines; the script started below would otherwise read a cut-off
    // palette.
    std::fclose(f);
    // popen in read mode carries only the script's output, so its input comes from the file.
    // DQ_REF must expand to a string literal, as it is joined to its neighbours at compile time.
    const std::string cmd = "/usr/bin/python3 " DQ_REF " " + args + " < " + in;
    FILE* p = popen(cmd.c_str(), "r");
    std::vector<Result> out;
    Result r;
    while (p && std::fscanf(p, "%d %d %d", &r.listed, &r.tone, &r.autosep) == 3) out.push_back(r);
    if (p) pclose(p);
    std::remove(in);
    return out;
  }

  // The list and autosep bytes as per-colour results.
  std::vector<Result> Ours(const std::vector<DqEntry>& list, const std::vector<uint8_t>& autosep) {
    std::vector<Result> out(palette.size(), Result{0, 0, 0});
    for (size_t c = 0; c < palette.size(); ++c) out[c].autosep = autosep[c];
    uint32_t last = 0;
    for (size_t k = 0; k < list.size(); ++k) {
      // The first entry is exempt because last starts at 0 and colour 0 may lead the list. The
      // strict comparison also catches a colour listed twice.
      EXPECT_TRUE(k == 0 || list[k].color > last) << "list out of index order";
      last = list[k].color;
      out[list[k].color].listed = 1;
      out[list[k].color].tone = list[k].tone;
    }
    return out;
  }

  void Compare(const std::vector<Result>& ours, const std::vector<Result>& ref, const std::string& what) {
    // The loop indexes ref by the size of ours, so a mismatch must stop here. ASSERT leaves only
    // this function; the calling test goes on with its next case.
    ASSERT_EQ(ref.size(), ours.size()) << what;
    for (size_t c = 0; c < ours.size(); ++c) {
      EXPECT_EQ(ours[c].listed, ref[c].listed) << what << " colour " << c;
      EXPECT_EQ(ours[c].tone, ref[c].tone) << what << " colour " << c;
      EXPECT_EQ(ours[c].autosep, ref[c].autosep) << what << " colour " << c;
    }
  }

  std::vector<ColorEntry> palette;
};

TEST_F(Methods, WheelAgainstNumpy) {
  if (!HaveNumpy()) GTEST_SKIP() << "python3-numpy missing";
  // Hue, width and invert. The cases take in the widths 0 and 180, and a sector of 90 around hue
  // 359 that crosses the seam at 360.
  const DqHueSettings cases[] = {{0, 5, 0}, {120, 40, 0}, {300, 180, 1}, {30, 0, 0}, {359, 90, 1}};
  for (const DqHueSettings& s : cases) {
    std::vector<DqEntry> list;
    std::vector<uint8_t> autosep(palette.size());
    uint8_t ink[3];
    DQ_WheelList(s, Image.colors, ColorModel, static_cast<uint32_t>(palette.size()), &list, autosep.data(), ink);
    const std::string args = "wheel " + std::to_string(s.hue) + " " + std::to_string(s.width) + " " + std::to_string(s.invert);
    Compare(Ours(list, autosep), Reference(args), args);
    for (const DqEntry& e : list) EXPECT_LE(e.tone, 255);
  }
}

TEST_F(Methods, WheelWorkedExamples) {
  // A dark saturated colour at the chosen hue would reach 259: it stops at 255.
  std::vector<DqEntry> list;
  std::vector<uint8_t> autosep(palette.size());
  uint8_t ink[3];
  DQ_WheelList({0, 5, 0}, Image.colors, ColorModel, static_cast<uint32_t>(palette.size()), &list, autosep.data(), ink);
  EXPECT_EQ(ink[0], 255);
  EXPECT_EQ(ink[1], 0);
  EXPECT_EQ(ink[2], 0);
  bool dark = false;
  for (const DqEntry& e : list)
    if (e.color == 7) {  // (10, 0, 0): 253 x pow(1.1, 0.2) = 257.9
      dark = true;
      EXPECT_EQ(e.tone, 255);
    }
  // Without this flag the test would pass unnoticed if colour 7 were missing from the list.
  EXPECT_TRUE(dark);
  // Handles: the hue handle far out, the width handles, nothing elsewhere.
  const DqHueSettings s{0, 30, 0};
  // The wheel's centre is (82, 82). Since y grows downwards, a point below the centre is at 90 and
  // angles run clockwise.
  EXPECT_EQ(DQ_WheelAngle(82 + 70, 82), 0);
  EXPECT_EQ(DQ_WheelAngle(82, 82 + 70), 90);
  EXPECT_EQ(DQ_WheelPick(s, 82 + 70, 82), 1);
  // At radius 50 the 30-degree edge lies near (125, 107). The same direction as the hue handle is
  // not enough: that one was hit at radius 70.
  const double a = 30 / 57.2957795132;
  EXPECT_EQ(DQ_WheelPick(s, 82 + static_cast<int>(50 * std::cos(a)), 82 + static_cast<int>(50 * std::sin(a))), 2);
  EXPECT_EQ(DQ_WheelPick(s, 82, 82 - 50), 0);
  DqHueSettings d{10, 5, 0};
  DQ_WheelDrag(&d, 2, 82 - 50, 82 + 1);  // about 180 degrees away
  EXPECT_LE(d.width, 180);
  // Straight up: -90 degrees times the tool's 57.2957795132 lies a hair below
  // 270 and truncates to 269; 259 away, taken the short way.
  EXPECT_EQ(DQ_WheelAngle(82, 82 - 50), 269);
  DQ_WheelDrag(&d, 2, 82, 82 - 50);
  // Moving a width handle leaves hue at 10, so the distance is 269 - 10 = 259, and the short way
  // is 360 - 259 = 101. Only the drag of handle 1 below changes the hue.
  EXPECT_EQ(d.width, 101);
  DQ_WheelDrag(&d, 1, 82, 82 + 50);
  EXPECT_EQ(d.hue, 90);
}

TEST_F(Methods, SlidersAgainstNumpy) {
  if (!HaveNumpy()) GTEST_SKIP() << "python3-numpy missing";
  const uint32_t n = static_cast<uint32_t>(palette.size());
  // One row of kPlanes bytes per colour: plane k of colour c is at c * kPlanes + k.
  std::vector<uint8_t> planes(n * dqsliders::kPlanes);
  for (uint32_t c = 0; c < n; ++c) DQ_Planes(palette[c].r, palette[c].g, palette[c].b, planes.data() + c * dqsliders::kPlanes);
  DqSliderSettings cases[4] = {};
  cases[1].base = 1;
  cases[1].weight[4] = -0.5f;
  cases[2].base = 13;
  // Weights run from -0.81 to 1.08, so both signs, a zero and a value above 1 are mixed in one
  // case.
  for (int k = 0; k < 8; ++k) cases[2].weight[k] = (k - 3) * 0.27f;
  cases[3].base = 6;
  cases[3].weight[6] = 1.0f;
  cases[3].weight[0] = 0.33f;
  for (const DqSliderSettings& s : cases) {
    std::vector<DqEntry> list;
    std::vector<uint8_t> autosep(n);
    DQ_SliderList(s, planes.data(), n, &list, autosep.data());
    std::string args = "sliders " + std::to_string(s.base);
    char w[32];
    for (float x : s.weight) {
      // Nine significant digits carry a float through text unchanged, so the script works with the
      // same weights.
      std::snprintf(w, sizeof w, " %.9g", x);
      args += w;
    }
    Compare(Ours(list, autosep), Reference(args), args);
  }
}

TEST_F(Methods, SliderWorkedExamples) {
  uint8_t p[dqsliders::kPlanes];
  DQ_Planes(255, 128, 0, p);  // orange
  EXPECT_EQ(p[13], 0);
  EXPECT_EQ(p[6], 0);
  EXPECT_EQ(p[10], 127);
  EXPECT_EQ(p[2], 255);
  EXPECT_EQ(p[0], 255);
  EXPECT_EQ(p[4], 128);
  EXPECT_EQ(p[1], 255);
  uint8_t red[dqsliders::kPlanes];
  DQ_Planes(255, 0, 0, red);
  // Gives 0 both for a colour left out of the list and for one listed with tone 0; the checks
  // below do not tell these apart.
  auto tone = [&](DqSliderSettings s) {
    std::vector<DqEntry> list;
    uint8_t autosep;
    DQ_SliderList(s, red, 1, &list, &autosep);
    return list.empty() ? 0 : list[0].tone;
  };
  DqSliderSettings s{};
  EXPECT_EQ(tone(s), 255);
  s.weight[4] = -0.5f;  // "M"
  EXPECT_EQ(tone(s), 0);
  s = {};
  s.weight[3] = -1.0f;  // "C": red has no cyan
  EXPECT_EQ(tone(s), 255);
  s = {};
  s.base = 8;  // no blue in red: never listed whatever the sliders say
  s.weight[0] = 1.0f;
  EXPECT_EQ(tone(s), 0);
  EXPECT_EQ(DQ_PlaneColor(0), 0x0000FFu);
  EXPECT_EQ(DQ_PlaneColor(12), 0xFFFFFFu);
  EXPECT_EQ(DQ_PlaneColor(13), 0u);
}

TEST_F(Methods, PlotAgainstNumpy) {
  if (!HaveNumpy()) GTEST_SKIP() << "python3-numpy missing";
  const uint32_t n = static_cast<uint32_t>(palette.size());
  struct Case {
    uint8_t r, g, b;
    // Four offsets from the reference for each of hue, saturation and value: bottom-left,
    // top-left, top-right, bottom-right, in rising order. Equal neighbours, as in the third case,
    // make a vertical side.
    int trap[12];
  };
  const Case cases[] = {
      {255, 0, 0, {-10, -5, 5, 10, -255, -200, 200, 255, -255, -200, 200, 255}},
      {200, 30, 60, {-40, -20, 20, 40, -100, -60, 60, 100, -120, -50, 50, 120}},
      {10, 200, 90, {-90, -90, 90, 90, -255, -255, 255, 255, -255, -255, 255, 255}},
  };
  for (const Case& c : cases) {
    for (int mode = 0; mode < 6; ++mode) {
      DqPlotSettings s{};
      s.red = c.r;
      s.green = c.g;
      s.blue = c.b;
      std::copy(c.trap, c.trap + 12, s.trapezoid);
      // Must come before the arguments are built: it sets the hue, saturation and value that the
      // script is given. No view is needed for the list alone.
      DQ_PlotDerive(&s, nullptr);
      std::vector<DqEntry> list;
      std::vector<uint8_t> autosep(n);
      DQ_PlotList(s, mode, ColorModel, n, &list, autosep.data());
      std::string args = "plot " + std::to_string(mode) + " " + std::to_string(s.hue) + " " +
                         std::to_string(s.saturation) + " " + std::to_string(s.value);
      for (int k = 0; k < 12; ++k) args += " " + std::to_string(s.trapezoid[k]);
      Compare(Ours(list, autosep), Reference(args), args);
    }
  }
}

TEST_F(Methods, PlotEdgeCases) {
  // Hues 345..359 and 0..5 around a reference of hue 355; full weight from 350
  // to 0, falling to 0 at 345 and at 5.
  std::vector<ColorEntry> hues;
  for (int h = 340; h <= 370; ++h) {
    // Degrees past 359 wrap, so 370 becomes 10, and hue 359 maps to 1.0. The word holds red in its
    // low byte, then green, then blue.
    const uint32_t w = DQ_HsvWord(static_cast<float>(h % 360) / 359.0f, 1, 1);
    hues.push_back({0, static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w >> 16)});
  }
  storetest::NewImage(4, 4, static_cast<uint32_t>(hues.size()));
  std::copy(hues.begin(), hues.end(), Image.colors);
  AllocColorModels();
  DqPlotSettings s{};
  DQ_PlotDefaults(&s, 0);
  // Offsets from a reference of 255 lie between -255 and 0, well inside -300 to 300, so saturation
  // and value give full weight and hue alone decides.
  for (int k = 4; k < 12; ++k) s.trapezoid[k] = k % 4 < 2 ? -300 : 300;
  s.hue = 355;
  s.saturation = 255;
  s.value = 255;
  std::vector<DqEntry> list;
  std::vector<uint8_t> autosep(hues.size());
  DQ_PlotList(s, 0, ColorModel, static_cast<uint32_t>(hues.size()), &list, autosep.data());
  for (const DqEntry& e : list) {
    const int h = static_cast<int>(ColorModel[e.color].hue * 359 + 0.5f);
    // Signed distance the short way round: hue 2 gives 187 - 180 = 7, hue 345 gives 170 - 180 =
    // -10. Adding 540 keeps the left side of % positive.
    const int off = ((h - 355 + 540) % 360) - 180;  // -10..10 around the reference
    EXPECT_GE(off, -10);
    EXPECT_LE(off, 10);
    if (off >= -5 && off <= 5) {
      EXPECT_EQ(e.tone, 255) << h;
    }
    if (off == -10 || off == 10) {
      EXPECT_EQ(e.tone, 0) << h;  // on the outer edge: listed with 0
    }
  }
  // The checks in the loop would all pass on an empty list; this makes sure the hues around the
  // reference were listed.
  EXPECT_GE(list.size(), 15u);
  // Modes 2, 3 and 5 with a single selected colour (no range, no distance):
  // the full tone.
  storetest::NewImage(4, 4, 2);
  Image.colors[0] = {0, 255, 0, 0};
  Image.colors[1] = {0, 0, 0, 255};
  AllocColorModels();
  DqPlotSettings one{};
  DQ_PlotDefaults(&one, 1);
  DQ_PlotDerive(&one, nullptr);
  for (int mode : {2, 3, 5}) {
    DQ_PlotList(one, mode, ColorModel, 2, &list, autosep.data());
    // The list still holds the entries of the previous call, so a size of 1 also shows that
    // DQ_PlotList starts it afresh.
    ASSERT_EQ(list.size(), 1u) << mode;
    EXPECT_EQ(list[0].tone, 255) << mode;
  }
}

TEST_F(Methods, PlotCornersKeepOrder) {
  DqPlotSettings s{};
  DQ_PlotDefaults(&s, 0);
  DqPlotView view{378, 0, 0, 0};
  DQ_PlotDerive(&s, &view);
  // The pixel column of hue offset 0, half of the 378 wide plot; DQ_PlotDerive has to fill it
  // before a drag. Pointer positions add a margin of 10.
  EXPECT_EQ(view.oh, 189);
  // The top-left hue corner dragged right past the others pushes them along.
  DQ_PlotDrag(&s, view, 2, 10 + 189 + 21, 0);  // offset 21 * 360 / 378 = 20
  // Handle n moves trapezoid[n - 1]. The drags build on each other: the next one starts from -10,
  // 20, 20, 20.
  EXPECT_EQ(s.trapezoid[0], -10);
  EXPECT_EQ(s.trapezoid[1], 20);
  EXPECT_EQ(s.trapezoid[2], 20);
  EXPECT_EQ(s.trapezoid[3], 20);
  // The top-left corner dragged left of the bottom-left pulls it down.
  DQ_PlotDrag(&s, view, 2, 10 + 189 - 42, 0);
  // -42 * 360 / 378 = -40; the two right corners stay at 20.
  EXPECT_EQ(s.trapezoid[1], -40);
  EXPECT_EQ(s.trapezoid[0], -40);
  // The bottom-right corner dragged left pushes the others down to it.
  DQ_PlotDrag(&s, view, 4, 10 + 189 - 63, 0);
  EXPECT_EQ(s.trapezoid[3], -60);
  EXPECT_EQ(s.trapezoid[2], -60);
  EXPECT_EQ(s.trapezoid[1], -60);
  EXPECT_EQ(s.trapezoid[0], -60);
  // In colour-group mode a corner moves its whole side.
  DqPlotSettings g{};
  DQ_PlotDefaults(&g, 1);
  DQ_PlotDerive(&g, &view);
  DQ_PlotDrag(&g, view, 7, 10 + view.os + 100, 1);  // saturation top-right
  // Handle 7 takes its partner at index 7 along, and handle 5 below does the same for the left
  // side. Only equality is checked, not the offset reached.
  EXPECT_EQ(g.trapezoid[6], g.trapezoid[7]);
  DQ_PlotDrag(&g, view, 5, 10 + view.os - 100, 1);
  EXPECT_EQ(g.trapezoid[4], g.trapezoid[5]);
}

}  // namespace

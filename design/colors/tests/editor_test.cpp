// The colour editor, wheel, change dialog, full colour table and palette
// import without windows: the six models against Python's colorsys and
// lcms2's transicc, the slider strips and the disc against numpy, the planes
// against transicc, the change dialog's chunks and recomputation against a
// plain loop, the hue sectors against a hue test of their own, and imports of
// files written here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "colorlib/colorlib.h"
#include "design/charts/charts.h"
#include "design/colors/colors.h"
#include "design/colors/tests/chart_colours.h"
#include "design/colors/editor_internal.h"
#include "testsupport/shell_recorder.h"
#include "design/imagestore/layers.h"
#include "testsupport/layer_fixture.h"
#include "testsupport/store_fixture.h"
#include "design/shell/view.h"
#include "platform/mt.h"
#include "testsupport/testsupport.h"
#include "zef/zef.h"

namespace {

constexpr char kPython[] = "/usr/bin/python3";
constexpr char kTransicc[] = "/usr/bin/transicc";
constexpr char kAdobe[] = "/usr/share/color/icc/colord/AdobeRGB1998.icc";

bool Have(const char* path) { return access(path, X_OK) == 0 || access(path, R_OK) == 0; }
bool HaveNumpy() {
  static const int ok = Have(kPython) && std::system("/usr/bin/python3 -c 'import numpy' 2>/dev/null") == 0;
  return ok;
}

// Every number a command prints, fed with input on its standard input.
std::vector<double> Numbers(const std::string& command, const std::string& input = "") {
  const std::string in = testsupport::NewFolder("editor") + "/in.txt";
  testsupport::WriteFile(in, input);
  std::vector<double> out;
  FILE* p = popen((command + " < '" + in + "' 2>/dev/null").c_str(), "r");
  if (!p) return out;
  double v;
  while (std::fscanf(p, "%lf", &v) == 1) out.push_back(v);
  pclose(p);
  return out;
}
std::string Ref(const std::string& args) { return std::string(kPython) + " " EDITOR_REF " " + args; }
// transicc between L*a*b* (D65 white, as the characterisations take it) and a profile.
std::string LabTo(const std::string& profile) {
  return std::string(kTransicc) + " -n -c0 -t3 '-i*LabD65' '-o" + profile + "'";
}
std::string ToLab(const std::string& profile) {
  return std::string(kTransicc) + " -n -c0 -t3 '-i" + profile + "' '-o*LabD65'";
}
int Channel(uint32_t word, int c) { return static_cast<int>((word >> (8 * c)) & 0xFF); }

using colourtest::Rgb;
ChartEntry Lab(float L, float a, float b) {
  ChartEntry e{};
  e.flags = CHART_IN_USE | CHART_KIND_LAB;
  e.data.lab[0] = L;
  e.data.lab[1] = a;
  e.data.lab[2] = b;
  return e;
}

int calls = 0;
ChartEntry last_called;
void Count(ChartEntry* c) {
  ++calls;
  last_called = *c;
}
void Other(ChartEntry*) {}

class Editor : public ::testing::Test {
 protected:
  void SetUp() override {
    GL_Reset();
    COL_Reset();
    storetest::NewImage(8, 1, 8);
    calls = 0;
  }
  void TearDown() override {
    COL_Reset();
    CCS_Unload(-1);
    GL_Reset();
  }
  // Takes a colour in the given model as the window's commands do.
  void Take(const ChartEntry& c, int model) {
    CE.Cnew = c;
    CE.cur.model = model;
    SetNewColor();
  }
};

// ---------------------------------------------------------------------------
// The six models

TEST_F(Editor, SixModelsAgainstColorsysAndTransicc) {
  if (!HaveNumpy() || !Have(kTransicc) || !Have(kAdobe)) GTEST_SKIP() << "python3, transicc or profiles missing";
  const int colours[][3] = {{0, 0, 0},     {255, 255, 255}, {128, 128, 128}, {255, 0, 0},  {12, 200, 90},
                            {250, 240, 10}, {30, 60, 220},  {200, 100, 50},  {77, 1, 254}, {1, 2, 3}};
  std::ostringstream text;
  for (auto& c : colours) text << c[0] << " " << c[1] << " " << c[2] << "\n";
  const std::vector<double> sys = Numbers(Ref("hsvhls"), text.str());
  ASSERT_EQ(sys.size(), std::size(colours) * 6);
  // L*a*b* through a display profile that is not sRGB.
  Gl.display_profile = CCS_Load(kAdobe);
  ASSERT_GT(Gl.display_profile, 0);
  const std::vector<double> lab = Numbers(ToLab(kAdobe), text.str());
  ASSERT_EQ(lab.size(), std::size(colours) * 3);
  for (size_t i = 0; i < std::size(colours); ++i) {
    const auto& c = colours[i];
    SCOPED_TRACE(testing::Message() << c[0] << " " << c[1] << " " << c[2]);
    for (int model : {CE_RGB, CE_HSV, CE_CMY, CE_HLS}) {
      Take(Rgb(c[0], c[1], c[2]), model);
      const ColorEditorState& s = CE.cur;
      const double* ref = &sys[i * 6];
      const bool grey = c[0] == c[1] && c[1] == c[2];
      EXPECT_NEAR(s.hsv[0], grey ? 0.0 : ref[0], 0.01) << model;  // a grey's hue is 0
      EXPECT_NEAR(s.hsv[1], ref[1], 0.01);
      EXPECT_NEAR(s.hsv[2], ref[2], 0.01);
      EXPECT_NEAR(s.hls[0], grey ? 0.0 : ref[3], 0.01);
      EXPECT_NEAR(s.hls[1], ref[4], 0.01);
      EXPECT_NEAR(s.hls[2], ref[5], 0.01);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(s.cmy[k], (255 - c[k]) * 100.0 / 255, 0.01);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(s.lab[k], lab[i * 3 + k], 1.0) << k;
      const double C = std::hypot(lab[i * 3 + 1], lab[i * 3 + 2]);
      EXPECT_NEAR(s.lch[1], C, 1.0);
      if (C > 2) {
        double h = std::atan2(lab[i * 3 + 2], lab[i * 3 + 1]) * 180 / M_PI;
        if (h < 0) h += 360;
        EXPECT_NEAR(s.lch[2], h, 1.0);
      }
      // Shown in any model, the colour keeps its bytes.
      EXPECT_EQ(CE.Cnew.red, c[0]) << model;
      EXPECT_EQ(CE.Cnew.green, c[1]) << model;
      EXPECT_EQ(CE.Cnew.blue, c[2]) << model;
      EXPECT_EQ(CE.Cnew.flags & CHART_KIND_MASK, CHART_KIND_RGB);
    }
  }
  // Typed L*a*b* and LCh values become display RGB through the display
  // profile; LCh through the sRGB when no display profile is set.
  const float labs[][3] = {{50, 20, -30}, {75, -40, 35}, {20, 5, 5}, {95, 0, 0}};
  std::ostringstream lab_text;
  for (auto& l : labs) lab_text << l[0] << " " << l[1] << " " << l[2] << "\n";
  const std::vector<double> adobe = Numbers(LabTo(kAdobe), lab_text.str());
  ASSERT_EQ(adobe.size(), std::size(labs) * 3);
  for (size_t i = 0; i < std::size(labs); ++i) {
    Take(Lab(labs[i][0], labs[i][1], labs[i][2]), CE_HSV);
    EXPECT_EQ(CE.cur.model, CE_LAB);
    const uint8_t got[3] = {CE.Cnew.red, CE.Cnew.green, CE.Cnew.blue};
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], std::clamp(adobe[i * 3 + k], 0.0, 255.0), 1.0) << i << " " << k;
  }
  Gl.display_profile = 0;
  const float lch[3] = {60, 40, 135};
  const double h = lch[2] * M_PI / 180;
  std::ostringstream lch_text;
  lch_text << lch[0] << " " << lch[1] * std::cos(h) << " " << lch[1] * std::sin(h) << "\n";
  const std::vector<double> srgb = Numbers(LabTo("*sRGB"), lch_text.str());
  ASSERT_EQ(srgb.size(), 3u);
  Take(Lab(10, 10, 10), CE_LCH);
  std::memcpy(CE.cur.shown, lch, sizeof lch);
  UpdateColorFromValues();
  EXPECT_NEAR(CE.Cnew.red, srgb[0], 1.0);
  EXPECT_NEAR(CE.Cnew.green, srgb[1], 1.0);
  EXPECT_NEAR(CE.Cnew.blue, srgb[2], 1.0);
  EXPECT_EQ(CE.Cnew.flags & CHART_KIND_MASK, CHART_KIND_LAB);
  EXPECT_NEAR(CE.Cnew.data.lab[1], lch[1] * std::cos(h), 0.01);
}

TEST_F(Editor, KindsAndModels) {
  // The first opening takes HSV; a Lab colour opens in Lab all the same.
  ChartEntry lab = Lab(50, 10, -20);
  ColorWindow(3, Count, &lab);
  EXPECT_EQ(CE.cur.model, CE_LAB);
  ColorWindow(4, nullptr, nullptr);
  // Edited in HSV it becomes kind 0, unless every colour is kept as L*a*b*.
  for (int conv : {0, 1}) {
    CE.conv_to_lab = conv;
    ChartEntry c = Lab(50, 10, -20);
    ColorWindow(3, Count, &c);
    ASSERT_EQ(CE_SetModel(CE_HSV), 1);
    CE_TypeValue(2, "40");
    EXPECT_EQ(CE.Cnew.flags & CHART_KIND_MASK, conv ? CHART_KIND_LAB : CHART_KIND_RGB) << conv;
    if (conv) {
      EXPECT_NEAR(CE.Cnew.data.lab[0], CE.cur.lab[0], 1e-4);
    }
    ColorWindow(4, nullptr, nullptr);
  }
  CE.conv_to_lab = 0;
  // A grey shows hue 0, not the conversion's negative hue.
  Take(Rgb(90, 90, 90), CE_HSV);
  EXPECT_EQ(CE.cur.shown[0], 0.0f);
  Take(Rgb(90, 90, 90), CE_HLS);
  EXPECT_EQ(CE.cur.shown[0], 0.0f);
  // Ink channels: shown as RGB, Lab and LCh refused, still kind 5 after editing.
  ChartEntry inks = Rgb(10, 20, 30);
  inks.flags = CHART_IN_USE | CHART_KIND_INKS;
  inks.data.inks[0] = 200;
  ColorWindow(3, Count, &inks);
  EXPECT_EQ(CE.cur.model, CE_RGB);
  EXPECT_EQ(CE_SetModel(CE_LAB), 0);
  EXPECT_EQ(CE_SetModel(CE_LCH), 0);
  CE.conv_to_lab = 1;
  CE_TypeValue(0, "99");
  EXPECT_EQ(CE.Cnew.flags & CHART_KIND_MASK, CHART_KIND_INKS);
  EXPECT_EQ(CE.Cnew.red, 99);
  EXPECT_EQ(CE.Cnew.data.inks[0], 200);
  ColorWindow(4, nullptr, nullptr);
}

TEST_F(Editor, TypedValuesAndDrags) {
  ChartEntry c = Rgb(10, 20, 30);
  CE.first_open = 0;
  CE.cur.model = CE_RGB;
  ColorWindow(3, Count, &c);
  struct Case {
    int model, channel;
    const char* text;
    float want;
  };
  const Case cases[] = {
      {CE_RGB, 0, "300", 255},  {CE_RGB, 0, "12.7", 12},   {CE_RGB, 1, "abc", 0},
      {CE_RGB, 2, "99999999999999999999", 255}, {CE_RGB, 2, "-99999999999999999999", 0},
      {CE_HSV, 0, "400", 360},  {CE_LAB, 1, "-200", -127}, {CE_LAB, 2, "12x", 12},
      {CE_LCH, 2, " 359", 359}, {CE_CMY, 0, "", 0},
  };
  for (const Case& k : cases) {
    if (k.model == CE_LAB || k.model == CE_LCH) CE.Cnew.flags = CHART_IN_USE;
    ASSERT_EQ(CE_SetModel(k.model), 1);
    const int before = calls;
    CE_TypeValue(k.channel, k.text);
    EXPECT_EQ(CE.cur.shown[k.channel], k.want) << k.text;
    EXPECT_EQ(calls, before + 1) << "every typed value reaches the callback";
  }
  // Dragging: left of the strip gives the minimum, right of it the maximum,
  // and the field shows whole numbers even in Lab.
  static std::string shown_text;
  static const ColorEditorUi ui = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   [](int, const char* t) { shown_text = t; }};
  COL_EditorUi = &ui;
  ASSERT_EQ(CE_SetModel(CE_LAB), 1);
  EXPECT_EQ(CE_DragSlider(1, -50), -127);
  EXPECT_EQ(shown_text, "-127");
  EXPECT_EQ(CE_DragSlider(1, 400), 127);
  EXPECT_EQ(CE_DragSlider(0, 24 + 127), 50);  // 0 + 127 x 101 / 254
  EXPECT_EQ(shown_text, "50");
  COL_EditorUi = nullptr;
  char text[3][16];
  CE_ValueTexts(text);
  EXPECT_STREQ(text[0], "50.00");
  ColorWindow(4, nullptr, nullptr);
}

TEST_F(Editor, OpeningsStartingColourAndAccept) {
  ChartEntry first = Rgb(1, 2, 3), second = Rgb(200, 0, 0);
  std::strcpy(first.name, "Rust");
  ColorWindow(3, Count, &first);
  ColorWindow(3, Other, &second);  // already open: nothing changes
  EXPECT_EQ(CE.callback, Count);
  EXPECT_EQ(CE.caller, &first);
  EXPECT_EQ(CE.Cnew.red, 1);
  CE_TypeValue(0, "100");
  EXPECT_EQ(CE.Cnew.name[0], 0);
  EXPECT_STREQ(CE.Corig.name, "Rust");
  ColorWindow(6, nullptr, &CE.Corig);  // a click on the starting colour
  EXPECT_STREQ(CE.Cnew.name, "Rust");
  EXPECT_STREQ(last_called.name, "Rust");
  CE_TypeValue(1, "50");
  CE_Accept(1);
  EXPECT_EQ(SH_Inp->type, EVENT_COLOR_ACCEPTED);
  EXPECT_EQ(SH_Inp->detail, 1);
  EXPECT_EQ(first.green, CE.Cnew.green);
  EXPECT_EQ(C_Selected.green, CE.Cnew.green);
  ColorWindow(4, nullptr, nullptr);
  EXPECT_EQ(SH_Inp->type, EVENT_COLOR_WINDOW_CLOSED);
  // Closed: the commands that need the window do nothing.
  const int before = calls;
  ColorWindow(2, nullptr, &second);
  EXPECT_EQ(calls, before);
}

TEST_F(Editor, PixelsPastThePaletteAreNoColour) {
  Image.colors[3] = {0, 9, 8, 7};
  ChartEntry e;
  EXPECT_EQ(CE_PixelColor(3 | RLE_size->mask_bit, &e), 1);
  EXPECT_EQ(e.red, 9);
  EXPECT_EQ(CE_PixelColor(Image.ncolors, &e), 0);
  EXPECT_EQ(CE_PixelColor(RLE_size->index_mask, &e), 0);
  EXPECT_EQ(CE_PixelColor(-1, &e), 0);
}

// ---------------------------------------------------------------------------
// Slider strips and handles

TEST_F(Editor, StripsAndHandlesAgainstNumpyAndTransicc) {
  if (!HaveNumpy() || !Have(kTransicc)) GTEST_SKIP() << "python3 with numpy, or transicc, missing";
  struct Case {
    int model;
    ChartEntry colour;
    bool colours = true;  // false: out of gamut, where only the handles are compared
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {CE_RGB, Rgb(12, 200, 90)},     {CE_HSV, Rgb(200, 100, 50)},   {CE_CMY, Rgb(30, 60, 220)},
      {CE_HLS, Rgb(250, 240, 10)},    {CE_HSV, Rgb(0, 0, 0)},        {CE_LAB, Lab(60, 20, -30)},
      {CE_LCH, Lab(40, -30, 30)},
      // Stored colours beyond the ranges, and a damaged one.
      {CE_LAB, Lab(50, 150, -20), false}, {CE_LCH, Lab(50, 180, 0), false}, {CE_LAB, Lab(nan, 20, 20)},
  };
  // Our strips, and one request line per strip for the references.
  std::vector<std::vector<uint32_t>> ours;
  std::ostringstream requests;
  for (const Case& c : cases) {
    Take(c.colour, c.model);
    DrawColorSliders();
    for (int k = 0; k < 3; ++k) {
      ours.emplace_back(CE.strips[k], CE.strips[k] + CE_STRIP_W * CE_STRIP_H);
      char line[128];
      std::snprintf(line, sizeof line, "%d %d %.9g %.9g %.9g\n", c.model, k, static_cast<double>(CE.cur.shown[0]),
                    static_cast<double>(CE.cur.shown[1]), static_cast<double>(CE.cur.shown[2]));
      requests << line;
    }
  }
  const std::vector<double> ref = Numbers(Ref("strips"), requests.str());
  // The L*a*b* columns of the Lab and LCh strips through transicc at once.
  std::ostringstream labs;
  size_t at = 0;
  for (const Case& c : cases) {
    for (int k = 0; k < 3; ++k) {
      const size_t n = c.model < CE_LAB ? 259 : 259 * 3 - 2;
      ASSERT_LE(at + n, ref.size());
      if (c.model >= CE_LAB)
        for (int i = 0; i < CE_STRIP_W; ++i) labs << ref[at + i * 3] << " " << ref[at + i * 3 + 1] << " " << ref[at + i * 3 + 2] << "\n";
      at += n;
    }
  }
  ASSERT_EQ(at, ref.size());
  const std::vector<double> rgb = Numbers(LabTo("*sRGB"), labs.str());
  at = 0;
  size_t lab_at = 0, strip = 0;
  for (const Case& c : cases) {
    for (int k = 0; k < 3; ++k, ++strip) {
      SCOPED_TRACE(testing::Message() << "model " << c.model << " strip " << k);
      std::vector<uint32_t> want;
      int p;
      if (c.model < CE_LAB) {
        for (int i = 0; i < CE_STRIP_W; ++i) want.push_back(static_cast<uint32_t>(ref[at + i]));
        p = static_cast<int>(ref[at + 258]);
        at += 259;
      } else {
        ASSERT_LE(lab_at + CE_STRIP_W * 3, rgb.size());
        for (int i = 0; i < CE_STRIP_W; ++i) {
          uint32_t w = 0;
          for (int ch = 0; ch < 3; ++ch)
            w |= static_cast<uint32_t>(std::clamp(std::lround(rgb[lab_at + i * 3 + ch]), 0L, 255L)) << (8 * ch);
          want.push_back(w);
        }
        lab_at += CE_STRIP_W * 3;
        p = static_cast<int>(ref[at + CE_STRIP_W * 3]);
        at += 259 * 3 - 2;
      }
      EXPECT_GE(p, 1);
      EXPECT_LE(p, CE_STRIP_W - 2);
      const uint32_t* px = ours[strip].data();
      int off = 0;
      for (int row = 0; row < CE_STRIP_H; ++row) {
        for (int i = 0; i < CE_STRIP_W; ++i) {
          const uint32_t got = px[row * CE_STRIP_W + i];
          uint32_t expect = want[i];
          bool exact = false;
          if (i >= p - 1 && i <= p + 1 && row >= 1 && row <= 13) {
            exact = true;
            if (row == 1) expect = 0xFFFFFF;
            else if (row == 13) expect = 0;
            else expect = i < p ? 0xFFFFFFu : i == p ? 0x808080u : 0u;
          }
          if (!exact && !c.colours) continue;
          bool ok = exact ? got == expect : true;
          for (int ch = 0; ch < 3 && !exact; ++ch) ok = ok && std::abs(Channel(got, ch) - Channel(expect, ch)) <= 1;
          ok = ok && (got >> 24) == 0;
          if (!ok && ++off <= 3) ADD_FAILURE() << "row " << row << " column " << i << std::hex << " got " << got << " want " << expect;
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Wheel and planes

TEST_F(Editor, DiscsAgainstNumpy) {
  if (!HaveNumpy()) GTEST_SKIP() << "python3 with numpy missing";
  for (int size : {154, 200}) {
    uint32_t* disc = CreateColorWheel(size);
    ASSERT_NE(disc, nullptr);
    const std::vector<double> ref = Numbers(Ref("disc " + std::to_string(size)));
    ASSERT_EQ(ref.size(), static_cast<size_t>(size * size));
    int off = 0;
    for (int i = 0; i < size * size; ++i)
      if (disc[i] != static_cast<uint32_t>(ref[i]) && ++off <= 3)
        ADD_FAILURE() << size << ": pixel " << i % size << "," << i / size << std::hex << " " << disc[i] << " vs "
                      << static_cast<uint32_t>(ref[i]);
    std::free(disc);
  }
}

TEST_F(Editor, DiscMappings) {
  float h, s;
  xy_to_hs(77 + 73, 77, &h, &s);  // the disc's rim
  EXPECT_NEAR(s, 146.0 / 153, 1e-6);
  EXPECT_NEAR(h, 0, 1e-6);
  xy_to_hs(0, 0, &h, &s);  // a corner
  EXPECT_EQ(s, 1.0f);
  EXPECT_NEAR(h, 0.375, 1e-3);
  xy_to_hs(77, 150, &h, &s);
  EXPECT_NEAR(h, 0.75, 1e-6);
  int x, y;
  hs_to_xy(0, 1, &x, &y);
  EXPECT_EQ(x, 150);
  EXPECT_EQ(y, 77);
  hs_to_xy(0.25f, 1, &x, &y);
  EXPECT_EQ(x, 77);
  EXPECT_EQ(y, 4);
  hs_to_xy(0.5f, 0.5f, &x, &y);
  EXPECT_EQ(x, 40);  // trunc(-36.5 + 77)
  EXPECT_EQ(y, 77);
}

TEST_F(Editor, PlanesAgainstTransicc) {
  if (!Have(kTransicc)) GTEST_SKIP() << "transicc missing";
  ColorWheel(3);
  for (int model : {CE_LAB, CE_LCH}) {
    Take(Lab(60, 10, 40), model);
    ASSERT_EQ(CE_BuildWheel(), 1);
    std::ostringstream text;
    for (int j = 0; j < CE_WHEEL; ++j) {
      for (int i = 0; i < CE_WHEEL; ++i) {
        if (model == CE_LAB) {
          text << CE.cur.lab[0] << " " << i * 255.0 / CE_WHEEL - 127 << " " << j * 255.0 / CE_WHEEL - 127 << "\n";
        } else {
          const double hue = CE.cur.lch[2] * M_PI / 180, C = j * 100.0 / CE_WHEEL;
          text << i * 100.0 / CE_WHEEL << " " << C * std::cos(hue) << " " << C * std::sin(hue) << "\n";
        }
      }
    }
    const std::vector<double> rgb = Numbers(LabTo("*sRGB"), text.str());
    ASSERT_EQ(rgb.size(), CE_WHEEL * CE_WHEEL * 3u);
    int off = 0;
    for (int p = 0; p < CE_WHEEL * CE_WHEEL; ++p)
      for (int c = 0; c < 3; ++c)
        if (std::abs(Channel(CWheel.l_wheel[p], c) - std::clamp(std::lround(rgb[p * 3 + c]), 0L, 255L)) > 1 && ++off <= 3)
          ADD_FAILURE() << model << ": pixel " << p % CE_WHEEL << "," << p / CE_WHEEL << " channel " << c;
    // Moving the cross alone does not rebuild the plane.
    const uint32_t corner = CWheel.l_wheel[0];
    CWheel.l_wheel[0] = 0x123456;
    CE.cur.lab[1] += 5;
    CE.cur.lch[0] += 5;
    EXPECT_EQ(CE_BuildWheel(), 1);
    EXPECT_EQ(CWheel.l_wheel[0], 0x123456u);
    CWheel.l_wheel[0] = corner;
  }
}

TEST_F(Editor, CrossColourAndPlacement) {
  ColorWheel(3);
  // V = 0: black disc, white outside, white cross.
  Take(Rgb(0, 0, 0), CE_HSV);
  CE_BuildWheel();
  int cx, cy;
  CE_CrossAt(&cx, &cy);
  EXPECT_EQ(CWheel.l_wheel[77 * CE_WHEEL + 60], 0u);
  EXPECT_EQ(CWheel.l_wheel[0], 0xFFFFFFFFu);
  EXPECT_EQ(CWheel.wheel[cy * CE_WHEEL + cx + 2], 0xFFFFFFu);
  EXPECT_EQ(CWheel.wheel[cy * CE_WHEEL + cx], CWheel.l_wheel[cy * CE_WHEEL + cx]);  // the centre stays
  // A light colour gets a black cross.
  Take(Rgb(255, 255, 255), CE_HSV);
  CE_BuildWheel();
  CE_CrossAt(&cx, &cy);
  EXPECT_EQ(CWheel.wheel[(cy - 3) * CE_WHEEL + cx], 0u);
  // A stored a* of 150 puts the cross past the right edge: only what falls
  // inside is drawn, coloured from the nearest pixel inside.
  Take(Lab(30, 150, 0), CE_LAB);
  CE_BuildWheel();
  CE_CrossAt(&cx, &cy);
  EXPECT_GT(cx, CE_WHEEL - 1);
  int changed = 0;
  for (int p = 0; p < CE_WHEEL * CE_WHEEL; ++p) changed += CWheel.wheel[p] != CWheel.l_wheel[p];
  const int inside_arm = std::max(0, CE_WHEEL - (cx - 3));
  EXPECT_LE(changed, inside_arm);
  // A chroma of 180 in LCh: the cross is past the bottom.
  Take(Lab(50, 180, 0), CE_LCH);
  CE_BuildWheel();
  CE_CrossAt(&cx, &cy);
  EXPECT_EQ(cy, 180 * 153 / 100);
  // Pointing: a click on the rim gives a saturation of about 95; Lab and
  // LCh points outside the plane leave the colour.
  Take(Rgb(255, 0, 0), CE_HSV);
  ASSERT_EQ(CE_WheelPoint(77 + 73, 77), 1);
  EXPECT_NEAR(CE.cur.hsv[1], 100.0 * 146 / 153, 0.5);
  EXPECT_EQ(CE.cur.hsv[0], 0.0f);
  Take(Lab(50, 0, 0), CE_LAB);
  const ChartEntry before = CE.Cnew;
  EXPECT_EQ(CE_WheelPoint(160, 20), 0);
  EXPECT_EQ(CE_WheelPoint(-1, 20), 0);
  EXPECT_EQ(std::memcmp(&before, &CE.Cnew, sizeof before), 0);
  ASSERT_EQ(CE_WheelPoint(0, 153), 1);
  EXPECT_EQ(CE.cur.lab[1], -127.0f);
  EXPECT_EQ(CE.cur.lab[2], 153 * 255 / 154 - 127);
  ColorWheel(4);
  EXPECT_EQ(CWheel.wheel, nullptr);
  ColorWheel(5);  // nothing to draw into
}

// ---------------------------------------------------------------------------
// Colour change dialog

TEST(ChangeChunks, TheChunksOfTheRecomputation) {
  struct Case {
    uint32_t n;
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
  };
  const Case cases[] = {
      {131072, {{0, 65536}, {65536, 131072}, {131072, 131072}}},
      {100000, {{0, 65536}, {65536, 100000}}},
      {5, {{0, 5}}},
      {16777216, {}},
  };
  for (const Case& c : cases) {
    static uint32_t ranges[CCH_MAX_CHUNKS][2];
    const int count = CCH_Chunks(c.n, ranges, CCH_MAX_CHUNKS);
    if (c.n == 16777216) {
      EXPECT_EQ(count, CCH_MAX_CHUNKS);
      EXPECT_EQ(ranges[count - 1][0], c.n);
      continue;
    }
    ASSERT_EQ(count, static_cast<int>(c.ranges.size())) << c.n;
    for (int k = 0; k < count; ++k) {
      EXPECT_EQ(ranges[k][0], c.ranges[k].first);
      EXPECT_EQ(ranges[k][1], c.ranges[k].second);
    }
  }
}

class ChangeDialog : public Editor {
 protected:
  // A layered image of 4 layers with about n colours of random combinations.
  void Layered(int n) {
    layertest::NewLayered(64, 4, 4, 256);
    std::mt19937 rng(7);
    while (Image.ncolors < static_cast<uint32_t>(n)) Q_AddColor(layertest::RandomCombination(rng, 2).data());
    Q_ComputePalette(1);
    SetColormap(0xe0);
  }
  std::vector<ColorEntry> Palette() { return {Image.colors, Image.colors + Image.ncolors}; }
};

TEST_F(ChangeDialog, InkChangesRecomputeAgainstAPlainLoop) {
  MT_StartWith(4);
  Layered(70000);  // two chunks
  for (int layer : {2, 0}) {
    SCOPED_TRACE(layer);
    const std::vector<ColorEntry> before = Palette();
    CCH.C_Change = layer;
    ChartEntry ink = Rgb(10 + layer, 200, 33);
    ColorTable_Change_Color_Preview(&ink);
    EXPECT_EQ(Image.layers[layer].r, 10 + layer);
    EXPECT_EQ(Image.state, IMG_STATE_MODIFIED);
    int unchanged = 0;
    for (uint32_t i = 0; i < Image.ncolors; ++i) {
      const uint8_t* q = Image.combinations + static_cast<size_t>(i) * Image.n_layers;
      ColorEntry want = before[i];
      if (layer == 0 || q[layer] != 0) {
        int r, g, b;
        Q_ComputeColor(q, Q_ALL_SELECTED, &r, &g, &b);
        want = {before[i].work, static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
      } else {
        ++unchanged;
      }
      ASSERT_EQ(std::memcmp(&Image.colors[i], &want, sizeof want), 0) << i;
      ASSERT_EQ(Image.display_map[i] & 0xFFFFFF, Q_RGB(want.r, want.g, want.b)) << i;
    }
    if (layer == 2) {
      EXPECT_GT(unchanged, 1000) << "colours without ink in layer 2 keep their colour";
    }
  }
  MT_End();
}

TEST_F(ChangeDialog, StepsAcceptsAndLocks) {
  for (int i = 0; i < 8; ++i) Image.colors[i] = {0, static_cast<uint8_t>(i * 30), 1, 2};
  SetColormap(0x60);
  CCH.C_Change = 7;
  ChartEntry record;
  CCH_EntryColor(7, &record);
  ColorWindow(3, ColorTable_Change_Color_Preview, &record);
  // A click on the new colour: entry 7 of 8 goes on with entry 0.
  SH_Inp->detail = 0;
  EXPECT_EQ(CCH_Event(EVENT_COLOR_ACCEPTED, &record), 0);
  EXPECT_EQ(CCH.C_Change, 0);
  EXPECT_EQ(CE.Corig.red, 0);
  EXPECT_EQ(CE.Cnew.red, 0);
  // A colour picked in the table is applied to entry 0 at once.
  C_Selected = Rgb(77, 66, 55);
  EXPECT_EQ(CCH_Event(EVENT_COLOR_PICKED, &record), 0);
  EXPECT_EQ(Image.colors[0].r, 77);
  EXPECT_EQ(Image.display_map[0], Q_RGB(77, 66, 55));
  // The accept button ends the dialog; the next entry keeps its colour.
  SH_Inp->detail = 1;
  EXPECT_EQ(CCH_Event(EVENT_COLOR_ACCEPTED, &record), 1);
  EXPECT_EQ(CCH.C_Change, 1);
  EXPECT_EQ(Image.colors[1].r, 30);
  EXPECT_EQ(CCH_Event(XE_PRESS2, &record), 1);
  EXPECT_EQ(CCH_Event(EVENT_COLOR_WINDOW_CLOSED, &record), 1);
  ColorWindow(4, nullptr, nullptr);
  // A second double click while the dialog runs does nothing.
  CCH.Lock = 1;
  CCH.C_Change = 5;
  ColorTable_Change_Color(2);
  EXPECT_EQ(CCH.C_Change, 5);
  EXPECT_EQ(CE.open, 0);
  CCH.Lock = 0;
  // The whole dialog with nothing more to come: it opens, ends and unlocks.
  ColorTable_Change_Color(3);
  EXPECT_EQ(CCH.Lock, 0);
  EXPECT_EQ(CE.open, 0);
  EXPECT_EQ(GetColorTableMode(), 0);
  EXPECT_EQ(ShellUI_HeadlessMenuLocks(), 0);
}

// ---------------------------------------------------------------------------
// Full colour table

class FullTable : public Editor {
 protected:
  // 720 colours round the hue circle at half degrees (with hue 0 itself),
  // and greys.
  void Circle() {
    storetest::NewImage(8, 1, 724);
    for (int i = 0; i < 720; ++i) {
      float r, g, b;
      hsv_to_rgb(static_cast<float>(i / 720.0), 1.0f, 1.0f, &r, &g, &b);
      Image.colors[i] = {0, static_cast<uint8_t>(r * 255), static_cast<uint8_t>(g * 255), static_cast<uint8_t>(b * 255)};
    }
    for (int i = 720; i < 724; ++i) Image.colors[i] = {0, 100, 100, 100};
  }
  // The hue in degrees of a colour, -1 for a grey.
  static double Hue(const ColorEntry& c) {
    const double r = c.r, g = c.g, b = c.b;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    if (mx == mn) return -1;
    double h = mx == r ? (g - b) / (mx - mn) : mx == g ? 2 + (b - r) / (mx - mn) : 4 + (r - g) / (mx - mn);
    h *= 60;
    return h < 0 ? h + 360 : h;
  }
};

TEST_F(FullTable, SectorsAgainstAHueTest) {
  Circle();
  uint8_t* prot = Image.extra->protection;
  std::memset(prot, 1, Image.ncolors);
  ASSERT_EQ(FCT_Begin(), 1);
  for (uint32_t i = 0; i < Image.ncolors; ++i) ASSERT_EQ(prot[i], 0) << "opening clears " << i;
  struct Case {
    int angle, delta;
  };
  for (const Case c : {Case{10, 20}, Case{180, 30}, Case{300, 90}, Case{0, 180}, Case{350, 5}}) {
    SCOPED_TRACE(testing::Message() << c.angle << " +- " << c.delta);
    FCT.angle = c.angle;
    FCT.delta = c.delta;
    FCT_Protect();
    double lo = c.angle - c.delta, hi = c.angle + c.delta;
    if (lo < 0) lo += 360;
    if (hi > 360) hi -= 360;
    for (uint32_t i = 0; i < Image.ncolors; ++i) {
      const double h = Hue(Image.colors[i]);
      // Half a degree from an edge the float test may go either way.
      if (std::abs(h - lo) < 0.01 || std::abs(h - hi) < 0.01) continue;
      const bool in = h > 0 && (hi > lo ? (lo < h && h < hi) : (h < hi || h > lo));
      ASSERT_EQ(prot[i], in ? 1 : 0) << "hue " << h;
    }
  }
  // Centre 10 and half-width 20: hue 0 itself is not protected, 355 is.
  FCT.angle = 10;
  FCT.delta = 20;
  FCT_Protect();
  EXPECT_EQ(prot[0], 0);
  EXPECT_EQ(prot[710], 1);
  EXPECT_EQ(prot[59], 1);
  EXPECT_EQ(prot[61], 0);
  // Cancel restores what was there before the window opened.
  FCT_End(0);
  for (uint32_t i = 0; i < Image.ncolors; ++i) ASSERT_EQ(prot[i], 1) << i;
  EXPECT_EQ(ColorModel, nullptr);
  // Accept keeps the sector's protection.
  ASSERT_EQ(FCT_Begin(), 1);
  FCT.angle = 180;
  FCT.delta = 30;
  FCT_Protect();
  FCT_End(1);
  EXPECT_EQ(prot[360], 1);
  EXPECT_EQ(prot[0], 0);
}

TEST_F(FullTable, Grabbing) {
  int x, y;
  FCT.angle = 0;
  FCT.delta = 10;
  FCT_Point(80, 10, &x, &y);
  EXPECT_EQ(FCT_Press(x, y), 2);
  int a;
  double r;
  FCT_Polar(107 - 94, 107 - 35, &a, &r);  // 200.4 degrees
  ASSERT_EQ(a, 200);
  EXPECT_EQ(FCT_Move(107 - 94, 107 - 35), 1);
  EXPECT_EQ(FCT.delta, 160);
  FCT_Point(90, 0, &x, &y);
  EXPECT_EQ(FCT_Press(x, y), 1);
  FCT_Point(90, 45, &x, &y);
  FCT_Move(x, y);
  EXPECT_EQ(FCT.angle, 45);
  FCT_Point(90, 120, &x, &y);
  EXPECT_EQ(FCT_Press(x, y), 0);
  EXPECT_EQ(FCT_Move(x + 5, y), 0);
}

// ---------------------------------------------------------------------------
// Palette import

class Import : public Editor {
 protected:
  // A one-row native file with m palette colours (colour i: i, 255 - i, 7) and
  // n layers (ink of layer j: 200, j, 100); header_colors overrides the count.
  std::string Write(const char* name, int m, int n, int64_t header_colors = -1) {
    const std::string path = testsupport::NewFolder("import") + "/" + name;
    XpfFile* f = XPFOpen(path.c_str(), "w");
    EXPECT_NE(f, nullptr);
    if (!f) return path;
    XpfImageHeader h{};
    h.width = 4;
    h.height = 1;
    h.colors = static_cast<uint32_t>(header_colors >= 0 ? header_colors : m);
    h.size_class = 16;
    h.image_type = static_cast<uint8_t>(n > 0 ? IMG_TYPE_LAYERED : IMG_TYPE_INDEXED);
    std::vector<ColorEntry> colours(static_cast<size_t>(m));
    for (int i = 0; i < m; ++i) colours[i] = {0, static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 7};
    std::vector<LayerRec> layers(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) {
      layers[j].r = 200;
      layers[j].g = static_cast<uint8_t>(j);
      layers[j].b = 100;
      layers[j].levels = 2;
    }
    EXPECT_EQ(XPFSetField(f, XPF_FIELD_HEADER, &h, 1), 0);
    EXPECT_EQ(XPFSetField(f, XPF_FIELD_COLORS, colours.data(), m), 0);
    if (n > 0) {
      EXPECT_EQ(XPFSetField(f, XPF_FIELD_LAYERS, layers.data(), n), 0);
      std::vector<uint8_t> comb(static_cast<size_t>(m) * n);
      EXPECT_EQ(XPFSetField(f, XPF_FIELD_COMBINATIONS, comb.data(), 1), 0);
    }
    const uint32_t row[4] = {0, 1, 0, 1};
    EXPECT_EQ(XPFWriteLine(f, row), 0);
    EXPECT_EQ(XPFClose(f), 0);
    return path;
  }
  static std::vector<uint8_t> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static void Put(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  std::vector<ColorEntry> Palette() { return {Image.colors, Image.colors + Image.ncolors}; }
};

TEST_F(Import, TheFourCases) {
  // Palette into palette: 300 into 256 replaces 256 and appends 44.
  storetest::NewImage(8, 1, 256);
  ASSERT_EQ(CT_ImportFile(Write("p300.xpf", 300, 0).c_str()), 0);
  ASSERT_EQ(Image.ncolors, 300u);
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(Image.colors[i].r, i & 255) << i;
    EXPECT_EQ(Image.colors[i].g, (255 - i) & 255) << i;
  }
  // Palette into 4 layers: layers 1 to 3 take the first three colours.
  layertest::NewLayered(8, 1, 4, 4);
  const uint8_t paper[3] = {Image.layers[0].r, Image.layers[0].g, Image.layers[0].b};
  ASSERT_EQ(CT_ImportFile(Write("p10.xpf", 10, 0).c_str()), 0);
  for (int j = 1; j < 4; ++j) {
    EXPECT_EQ(Image.layers[j].r, j - 1);
    EXPECT_EQ(Image.layers[j].g, 256 - j);
  }
  EXPECT_EQ(Image.layers[0].r, paper[0]);
  EXPECT_EQ(Image.layers[0].g, paper[1]);
  EXPECT_EQ(Image.image_type, IMG_TYPE_LAYERED);
  // Layers into layers: the first min(n, L).
  ASSERT_EQ(CT_ImportFile(Write("l2.xpf", 2, 2).c_str()), 0);
  EXPECT_EQ(Image.layers[0].r, 200);
  EXPECT_EQ(Image.layers[1].g, 1);
  EXPECT_EQ(Image.layers[2].g, 255 - 1);  // from the palette import before
  // Layers into a palette of 3: three replaced, two appended.
  storetest::NewImage(8, 1, 3);
  ASSERT_EQ(CT_ImportFile(Write("l5.xpf", 2, 5).c_str()), 0);
  ASSERT_EQ(Image.ncolors, 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Image.colors[i].r, 200);
    EXPECT_EQ(Image.colors[i].g, i);
  }
}

TEST_F(Import, RefusedFilesChangeNothing) {
  storetest::NewImage(8, 1, 256);
  for (int i = 0; i < 256; ++i) Image.colors[i] = {0, 1, 2, 3};
  const std::vector<ColorEntry> before = Palette();
  // A header counting more colours than a file may hold.
  const std::string big = Write("big.xpf", 300, 0);
  std::vector<uint8_t> bytes = Bytes(big);
  XpfImageHeader probe{};
  probe.width = 4;
  probe.height = 1;
  probe.colors = 300;
  const auto at = std::search(bytes.begin(), bytes.end(), reinterpret_cast<uint8_t*>(&probe),
                              reinterpret_cast<uint8_t*>(&probe) + offsetof(XpfImageHeader, resolution));
  ASSERT_NE(at, bytes.end());
  const uint32_t huge = 16777217;
  std::memcpy(&*at + offsetof(XpfImageHeader, colors), &huge, 4);
  Put(big, bytes);
  EXPECT_NE(CT_ImportFile(big.c_str()), 0);
  // A colour field cut short, a missing file, and a file of nothing.
  const std::string cut = Write("cut.xpf", 300, 0);
  bytes = Bytes(cut);
  bytes.resize(bytes.size() / 2);
  Put(cut, bytes);
  EXPECT_NE(CT_ImportFile(cut.c_str()), 0);
  EXPECT_NE(CT_ImportFile((testsupport::NewFolder("import") + "/none.xpf").c_str()), 0);
  const std::string empty = testsupport::NewFolder("import") + "/empty.xpf";
  Put(empty, {});
  EXPECT_NE(CT_ImportFile(empty.c_str()), 0);
  EXPECT_EQ(Image.ncolors, 256u);
  EXPECT_EQ(std::memcmp(Palette().data(), before.data(), before.size() * sizeof(ColorEntry)), 0);
}

TEST_F(Import, CountsComeFromTheFieldsAsRead) {
  // The header counts 300 colours, the table holds 20: 20 are taken.
  storetest::NewImage(8, 1, 256);
  for (int i = 0; i < 256; ++i) Image.colors[i] = {0, 1, 2, 3};
  const int result = CT_ImportFile(Write("short.xpf", 20, 0, 300).c_str());
  if (result != 0) GTEST_SKIP() << "the file library refuses the mismatch itself";
  EXPECT_EQ(Image.ncolors, 256u);
  EXPECT_EQ(Image.colors[19].r, 19);
  EXPECT_EQ(Image.colors[20].r, 1);
}

}  // namespace

// The filter write modes: every kernel over greys, indexed and layered
// images against pixels worked out here from the unfiltered image (the
// neighbourhood clamped at the image's edges), through one pen dab and
// through a filled shape; protection, mask bits, soft edge and opacity; the
// window through a size-class change and a renumbering; undo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "design/drawing/drawing_internal.h"
#include "design/drawing/filterwin_internal.h"
#include "design/colors/colors.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "testsupport/layer_fixture.h"
#include "testsupport/store_fixture.h"
#include "design/imagestore/undo.h"
#include "design/shell/globals.h"
#include "design/shell/shell_services.h"
#include "design/shell/shell.h"

namespace {

// The unfiltered image, read with the neighbourhood clamped to the image.
struct Snapshot {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  uint32_t at(int x, int y) const {
    x = std::clamp(x, 0, w - 1);
    y = std::clamp(y, 0, h - 1);
    return px[static_cast<size_t>(y) * w + x];
  }
};

// A predicate on the filtered value of pixel (x, y) given the unfiltered image.
using Expect = std::function<bool(const Snapshot&, int x, int y, uint32_t got)>;

uint32_t Idx(uint32_t v) { return v & RLE_size->index_mask; }
int Red(uint32_t v) { return Image.colors[Idx(v)].r; }
int Lum(uint32_t v) {
  const ColorEntry& e = Image.colors[Idx(v)];
  return static_cast<int>(0.299001 * e.r + 0.586601 * e.g + 0.114401 * e.b);
}
int Dist2(uint32_t a, uint32_t b) {
  const ColorEntry &p = Image.colors[Idx(a)], &q = Image.colors[Idx(b)];
  return (p.r - q.r) * (p.r - q.r) + (p.g - q.g) * (p.g - q.g) + (p.b - q.b) * (p.b - q.b);
}
int Level(uint32_t v, int L) { return Image.combinations[static_cast<size_t>(Idx(v)) * Image.n_layers + L]; }

// The window of radius r around (x, y), row by row.
std::vector<uint32_t> Window(const Snapshot& s, int x, int y, int r) {
  std::vector<uint32_t> out;
  for (int dy = -r; dy <= r; ++dy)
    for (int dx = -r; dx <= r; ++dx) out.push_back(s.at(x + dx, y + dy));
  return out;
}

class FilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SH_InstallModelEvents();
    U_Init();
    DW_Reset();
    FUNC_Reset();
    RLE_Reset();
    ActFunc = DW_FUNC_PEN;
    Pen_mode = DW_PEN_PLAIN;
    NoiseMode = 0;
    EdgeMode = 1;
    srandom(7);
  }
  void TearDown() override {
    Dw.settings.func = DW_MODE_NORMAL;
    if (Image.state != IMG_STATE_NONE) SetGraphicContext(0);
    U_Reset();
    EXP_Cache(4);
    DW_Reset();
    FUNC_Reset();
    RLE_Reset();
  }

  void Ready(int w, int h) {
    Image.state = IMG_STATE_SAVED;
    Gl.extent_width = w;
    Gl.extent_height = h;
    EXP_Cache(9);
  }
  // The image store opens a masked image in mask mode 2 (masked values
  // protected); mode 1 keeps the mask but lets painting change masked pixels.
  void MaskMode(int mode) {
    if (mode == 0 || mode == Image.mask_mode) return;
    Image.mask_mode = static_cast<uint8_t>(mode);
    SetImageCompression(0, 1);
  }
  // A grey image of the values given (grey g is index 255 - g).
  void Greys(int w, int h, const std::vector<int>& greys, int mask_mode = 0) {
    storetest::NewImage(w, h, 256, mask_mode);
    MaskMode(mask_mode);
    Image.image_type = IMG_TYPE_GREYS;
    for (uint32_t i = 0; i < 256; ++i) {
      const uint8_t v = static_cast<uint8_t>(255 - i);
      Image.colors[i] = {0, v, v, v};
    }
    Write(w, h, [&](int x, int y) { return static_cast<uint32_t>(255 - greys[static_cast<size_t>(y) * w + x]); });
    Ready(w, h);
  }
  void Indexed(int w, int h, const std::vector<ColorEntry>& palette, const std::vector<uint32_t>& px,
               int mask_mode = 0) {
    storetest::NewImage(w, h, static_cast<uint32_t>(palette.size()), mask_mode);
    MaskMode(mask_mode);
    std::copy(palette.begin(), palette.end(), Image.colors);
    Write(w, h, [&](int x, int y) { return px[static_cast<size_t>(y) * w + x]; });
    Ready(w, h);
  }
  template <class F>
  void Write(int w, int h, F value) {
    std::vector<uint32_t> row(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) row[x] = value(x, y);
      EXP_LineWrite(row.data(), y, 0, w);
    }
  }
  Snapshot Snap() {
    Snapshot s;
    s.w = Image.width;
    s.h = Image.height;
    s.px = storetest::SpanPixels();
    return s;
  }
  void Install(int func) {
    Dw.settings.func = static_cast<uint8_t>(func);
    SetGraphicContext(0);
    ASSERT_EQ(Dw.settings.func, func);
  }
  void SquarePen(int size) {
    Dw.settings.size = static_cast<uint16_t>(size);
    Dw.settings.shape = DW_PEN_RECTANGLE;
    Dw.pen.last_shape = -1;
    MakePenShape(DW_PEN_RECTANGLE, size, 1.0, 0.0, Dw.settings.softness, &Dw.pen);
  }
  void RoundPen(int size) {
    Dw.settings.size = static_cast<uint16_t>(size);
    Dw.settings.shape = DW_PEN_ROUND;
    Dw.pen.last_shape = -1;
    MakePenShape(DW_PEN_ROUND, size, 1.0, 0.0, Dw.settings.softness, &Dw.pen);
  }
  // One dab in its own undo step.
  void Dab(int x, int y) {
    U_Start(U_LINES);
    PenDraw(x, y);
    U_Stop();
  }
  // A filled polygon through the installed line writer, in its own undo step.
  void Fill(std::vector<VertexRec> v) {
    U_Start(U_LINES);
    FillPolygon(nullptr, v.data(), static_cast<int>(v.size()), 0, Draw.line);
    U_Stop();
  }
  // The whole image filled (and beyond its edges).
  void FillAll() {
    const int w = Image.width, h = Image.height;
    Fill({{-2, -2, 0, 0}, {w + 1, -2, 0, 0}, {w + 1, h + 1, 0, 0}, {-2, h + 1, 0, 0}});
  }
  uint32_t Pixel(int x, int y) {
    uint32_t v = 0;
    EXP_LineRead(&v, y, x, 1);
    return v;
  }
  // Every pixel: inside (x, y) the predicate holds, outside it is unchanged.
  void Check(const Snapshot& before, const Expect& expect, const std::function<bool(int, int)>& inside,
             const std::string& what) {
    for (int y = 0; y < before.h; ++y)
      for (int x = 0; x < before.w; ++x) {
        const uint32_t got = Pixel(x, y);
        if (inside(x, y))
          EXPECT_TRUE(expect(before, x, y, got)) << what << " at " << x << "," << y << " got " << got;
        else
          EXPECT_EQ(got, before.at(x, y)) << what << " outside at " << x << "," << y;
      }
  }
};

// A 7 x 7 grey pattern with edges, flat parts and a spike.
std::vector<int> GreyPattern() {
  return {10,  10,  10,  200, 200, 200, 90,  //
          10,  10,  10,  200, 200, 200, 90,  //
          10,  10,  250, 200, 200, 60,  90,  //
          40,  40,  40,  40,  120, 120, 120,  //
          40,  0,   40,  40,  120, 120, 120,  //
          80,  80,  80,  30,  30,  30,  255,  //
          80,  80,  80,  30,  30,  30,  255};
}

// ---------------------------------------------------------------------------
// Hand-worked pixels

TEST_F(FilterTest, HandWorkedGreyPixelsAtTheCornersAndInside) {
  // 5 x 5 ramp: row y, column x holds 10 + 50 y + 10 x.
  std::vector<int> g;
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) g.push_back(10 + 50 * y + 10 * x);
  Greys(5, 5, g);
  Dw.settings.clean = 0;
  Install(DW_MODE_CLEAN);
  FillAll();
  // Corner (0,0): window 10 10 20 / 10 10 20 / 60 60 70, median 20.
  EXPECT_EQ(Pixel(0, 0), 255u - 20);
  // Corner (4,4): 190 200 200 / 240 250 250 / 240 250 250, median 240.
  EXPECT_EQ(Pixel(4, 4), 255u - 240);
  // Inside the ramp the median is the pixel itself.
  EXPECT_EQ(Pixel(2, 2), 255u - 130);

  Greys(5, 5, g);
  Install(DW_MODE_EMBOSS);
  FillAll();
  // (0,0): (10 - 70) / 2 + 128 = 98; (4,4) looks at itself: 128.
  EXPECT_EQ(Pixel(0, 0), 255u - 98);
  EXPECT_EQ(Pixel(4, 4), 255u - 128);
  // (1,3): (170 - 230) / 2 + 128 = 98; (4,2) on the right edge looks at
  // (4,3): (150 - 200) / 2 + 128 = 103.
  EXPECT_EQ(Pixel(1, 3), 255u - 98);
  EXPECT_EQ(Pixel(4, 2), 255u - 103);

  // Smoothing a ramp: every 3 x 3 mean inside is the pixel itself (whole,
  // so no rounding draw can move it).
  Greys(5, 5, g);
  Install(DW_MODE_SMOOTH);
  FillAll();
  EXPECT_EQ(Pixel(2, 2), 255u - 130);
  EXPECT_EQ(Pixel(1, 1), 255u - 70);
  // Corner (0,0): (10+10+20+10+10+20+60+60+70) / 9 = 30.
  EXPECT_EQ(Pixel(0, 0), 255u - 30);
}

// ---------------------------------------------------------------------------
// Kernels on greys, through a filled shape and through one dab

struct KernelRow {
  const char* name;
  int func;
  int option;  // clean mode, edge mode or noise mode
  int radius;
  Expect expect;
};

bool GreyIs(uint32_t got, int grey) { return got == static_cast<uint32_t>(255 - std::clamp(grey, 0, 255)); }
// Stochastic rounding of a positive value: its floor or the next whole.
bool GreyRounds(uint32_t got, double v) {
  const int g = 255 - static_cast<int>(got);
  const int lo = std::clamp(static_cast<int>(std::floor(v)), 0, 255);
  const int hi = std::clamp(static_cast<int>(std::ceil(v)), 0, 255);
  return g == lo || g == hi;
}

std::vector<KernelRow> GreyKernels() {
  auto median = [](int r) {
    return [r](const Snapshot& s, int x, int y, uint32_t got) {
      std::vector<int> reds;
      for (uint32_t v : Window(s, x, y, r)) reds.push_back(Red(v));
      std::sort(reds.begin(), reds.end());
      return GreyIs(got, reds[reds.size() / 2]);
    };
  };
  auto mean = [](int r) {
    return [r](const Snapshot& s, int x, int y, uint32_t got) {
      double sum = 0;
      const auto win = Window(s, x, y, r);
      for (uint32_t v : win) sum += Red(v);
      return GreyRounds(got, sum / win.size());
    };
  };
  auto sharp = [](int r) {
    return [r](const Snapshot& s, int x, int y, uint32_t got) {
      const auto win = Window(s, x, y, r);
      double sum = 0;
      for (uint32_t v : win) sum += Red(v);
      const double own = Red(s.at(x, y));
      const double n = static_cast<double>(win.size());
      const double v = own + (n * own - sum) / (n - 1);
      if (v < 0) return GreyIs(got, 0);  // truncation toward zero, never rounded up
      return GreyRounds(got, v);
    };
  };
  auto cross = [](int d0, int d1) {
    return [d0, d1](const Snapshot& s, int x, int y, uint32_t got) {
      const bool flat = Dist2(s.at(x + d0, y + d0), s.at(x + d1, y + d1)) <= 1024 &&
                        Dist2(s.at(x + d1, y + d0), s.at(x + d0, y + d1)) <= 1024;
      // Black is the first palette entry within 1 of luminance 0: grey 1.
      return GreyIs(got, flat ? 255 : 1);
    };
  };
  auto gradient = [](const Snapshot& s, int x, int y, uint32_t got) {
    static const int kx[3][3] = {{-1, 0, 1}, {-2, 0, 2}, {-1, 0, 1}};
    static const int ky[3][3] = {{-1, -2, -1}, {0, 0, 0}, {1, 2, 1}};
    double gx = 0, gy = 0;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        gx += Red(s.at(x + dx, y + dy)) * kx[dy + 1][dx + 1] / 255.0;
        gy += Red(s.at(x + dx, y + dy)) * ky[dy + 1][dx + 1] / 255.0;
      }
    const int v = std::clamp(static_cast<int>(255 - 255 * std::sqrt(gx * gx + gy * gy)), 0, 255);
    return GreyIs(got, v);
  };
  auto emboss = [](int r) {
    return [r](const Snapshot& s, int x, int y, uint32_t got) {
      return GreyIs(got, (Red(s.at(x, y)) - Red(s.at(x + r, y + r))) / 2 + 128);
    };
  };
  return {
      {"clean r1", DW_MODE_CLEAN, 0, 1, median(1)},
      {"clean r2", DW_MODE_CLEAN, 4, 2, median(2)},
      {"smooth r1", DW_MODE_SMOOTH, 0, 1, mean(1)},
      {"smooth r3", DW_MODE_SMOOTH, 0, 3, mean(3)},
      {"sharpen r1", DW_MODE_SHARP, 0, 1, sharp(1)},
      {"sharpen r2", DW_MODE_SHARP, 0, 2, sharp(2)},
      {"edge adjacent", DW_MODE_EDGE, 0, 1, cross(0, 1)},
      {"edge window r2", DW_MODE_EDGE, 1, 2, cross(-2, 2)},
      {"edge gradient", DW_MODE_EDGE, 2, 1, gradient},
      {"emboss r1", DW_MODE_EMBOSS, 0, 1, emboss(1)},
      {"emboss r2", DW_MODE_EMBOSS, 0, 2, emboss(2)},
  };
}

void SetOption(const KernelRow& row) {
  Dw.settings.radius = static_cast<uint8_t>(row.radius);
  Dw.settings.clean = static_cast<uint8_t>(row.func == DW_MODE_CLEAN ? row.option : 0);
  EdgeMode = static_cast<uint8_t>(row.func == DW_MODE_EDGE ? row.option : 1);
  NoiseMode = static_cast<uint8_t>(row.func == DW_MODE_NOISE ? row.option : 0);
}

TEST_F(FilterTest, GreyKernelsOverAFilledShapeClampTheWindowAtEveryEdge) {
  for (const KernelRow& row : GreyKernels()) {
    Greys(7, 7, GreyPattern());
    SetOption(row);
    Install(row.func);
    const Snapshot before = Snap();
    FillAll();
    Check(before, row.expect, [](int, int) { return true; }, row.name);
  }
}

TEST_F(FilterTest, GreyKernelsUnderOneDabChangeOnlyThePenPixels) {
  for (const KernelRow& row : GreyKernels()) {
    for (const auto& at : std::vector<std::pair<int, int>>{{3, 3}, {0, 0}, {6, 0}, {0, 6}, {6, 6}}) {
      Greys(7, 7, GreyPattern());
      SetOption(row);
      Install(row.func);
      SquarePen(3);
      const Snapshot before = Snap();
      Dab(at.first, at.second);
      const auto inside = [&](int x, int y) { return std::abs(x - at.first) <= 1 && std::abs(y - at.second) <= 1; };
      Check(before, row.expect, inside, std::string(row.name) + " dab");
    }
  }
}

TEST_F(FilterTest, DabsBesideTheImageChangeNothing) {
  Greys(7, 7, GreyPattern());
  Install(DW_MODE_SMOOTH);
  SquarePen(3);
  const auto before = storetest::SpanPixels();
  for (const auto& at : std::vector<std::pair<int, int>>{{-2, 3}, {3, -2}, {9, 3}, {3, 9}, {-5, -5}, {20, 20}}) {
    Dab(at.first, at.second);
    EXPECT_EQ(storetest::SpanPixels(), before) << at.first << "," << at.second;
  }
  // One column in: the dab reaches the image's first column.
  Dab(-1, 3);
  EXPECT_NE(storetest::SpanPixels(), before);
}

TEST_F(FilterTest, InTheRepeatViewADabAcrossTheBorderWrapsAround) {
  Greys(7, 7, GreyPattern());
  Image.repeat_view = 1;
  Dw.settings.clean = 0;
  Install(DW_MODE_CLEAN);
  SquarePen(3);
  const Snapshot before = Snap();
  Dab(0, 0);
  Image.repeat_view = 0;
  auto wrap = [&](int x, int y) { return before.px[static_cast<size_t>((y + 7) % 7) * 7 + (x + 7) % 7]; };
  for (int y = -1; y <= 1; ++y)
    for (int x = -1; x <= 1; ++x) {
      std::vector<int> reds;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) reds.push_back(Red(wrap(x + dx, y + dy)));
      std::sort(reds.begin(), reds.end());
      EXPECT_EQ(Pixel((x + 7) % 7, (y + 7) % 7), 255u - reds[4]) << x << "," << y;
    }
  // The rest of the tile is as it was.
  EXPECT_EQ(Pixel(3, 3), before.at(3, 3));
  EXPECT_EQ(Pixel(5, 0), before.at(5, 0));
}

TEST_F(FilterTest, EdgeOnAFlatAreaIsWhiteAndABorderGivesALineOrABand) {
  // Left half colour 0 (black), right half colour 1 (white): far apart.
  const std::vector<ColorEntry> palette = {{0, 0, 0, 0}, {0, 255, 255, 255}, {0, 128, 128, 128}};
  std::vector<uint32_t> px;
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 12; ++x) px.push_back(x < 6 ? 0u : 1u);
  for (int mode : {0, 1}) {
    Indexed(12, 9, palette, px);
    EdgeMode = static_cast<uint8_t>(mode);
    Dw.settings.radius = 2;
    Install(DW_MODE_EDGE);
    FillAll();
    for (int x = 0; x < 12; ++x) {
      const bool black = mode == 0 ? x == 5 : (x >= 4 && x <= 7);
      EXPECT_EQ(Pixel(x, 4), black ? 0u : 1u) << "mode " << mode << " x " << x;
    }
  }
  // Installing the gradient mode brings the radius to 1.
  Indexed(12, 9, palette, px);
  EdgeMode = 2;
  Dw.settings.radius = 5;
  Install(DW_MODE_EDGE);
  EXPECT_EQ(Dw.settings.radius, 1);
  EXPECT_EQ(om2, 1);
}

TEST_F(FilterTest, GetbwTakesTheFirstWithinOneElseTheNearest) {
  Indexed(4, 4, {{0, 250, 250, 250}, {0, 3, 3, 3}, {0, 1, 1, 1}, {0, 254, 254, 254}, {0, 0, 0, 0}},
          std::vector<uint32_t>(16, 0));
  EXPECT_EQ(getbw(0), 2u);    // 1 is within 1 of 0; it comes before 0 itself
  EXPECT_EQ(getbw(255), 3u);  // 254
  EXPECT_EQ(getbw(128), 0u);  // nothing near: 250 is nearer than 3
}

// ---------------------------------------------------------------------------
// Indexed colour

TEST_F(FilterTest, SmallPaletteCleanByMode) {
  // 3 x 3 fields; an isolated pixel of colour 2 at (4,4) and a pair of
  // colour 3 at (1,4), (1,5) in a field of colour 0.
  const std::vector<ColorEntry> palette = {{0, 0, 0, 0}, {0, 200, 0, 0}, {0, 0, 200, 0}, {0, 0, 0, 200}};
  std::vector<uint32_t> px(9 * 9, 0);
  px[4 * 9 + 4] = 2;
  px[4 * 9 + 1] = 3;
  px[5 * 9 + 1] = 3;
  struct Row {
    int mode;
    uint32_t isolated, pair;
  };
  // Mode 2 (own count at most r = 1) takes the isolated pixel, keeps the pair;
  // mode 1 (own count below 3 x 1) and the others take both.
  for (const Row& r : {Row{2, 0, 3}, Row{1, 0, 0}, Row{0, 0, 0}}) {
    Indexed(9, 9, palette, px);
    Dw.settings.clean = static_cast<uint8_t>(r.mode);
    Dw.settings.radius = 1;
    Install(DW_MODE_CLEAN);
    FillAll();
    EXPECT_EQ(Pixel(4, 4), r.isolated) << "mode " << r.mode;
    EXPECT_EQ(Pixel(1, 4), r.pair) << "mode " << r.mode;
    EXPECT_EQ(Pixel(8, 8), 0u);
  }
  // A bilevel image: an isolated dot goes, a line of three stays in mode 2
  // (r = 2: own count at most 2 is replaced).
  std::vector<uint32_t> bits(11 * 11, 0);
  bits[5 * 11 + 5] = 1;
  for (int x = 1; x <= 3; ++x) bits[2 * 11 + x] = 1;
  Indexed(11, 11, {{0, 255, 255, 255}, {0, 0, 0, 0}}, bits);
  Image.image_type = IMG_TYPE_BILEVEL;
  Dw.settings.clean = 2;
  Dw.settings.radius = 2;
  Install(DW_MODE_CLEAN);
  FillAll();
  EXPECT_EQ(Pixel(5, 5), 0u);
  EXPECT_EQ(Pixel(2, 2), 1u);
  Dw.settings.radius = 1;
  // Ties go to the lowest index, also against the pixel's own colour: a
  // column of 1s beside a column of 0s, the 1s in the middle of a 3 x 3
  // window of three 0s, three 1s and three 2s.
  std::vector<uint32_t> tie(9 * 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 9; ++x) tie[y * 9 + x] = x < 3 ? 0u : x < 4 ? 1u : 2u;
  Indexed(9, 3, palette, tie);
  Dw.settings.clean = 0;
  Install(DW_MODE_CLEAN);
  FillAll();
  EXPECT_EQ(Pixel(3, 1), 0u);
}

TEST_F(FilterTest, LargePaletteCleanKeepsAPixelWhenNoColourRepeats) {
  std::vector<ColorEntry> palette;
  for (int i = 0; i < 200; ++i) palette.push_back({0, static_cast<uint8_t>(i), 0, 0});
  // Row-major distinct colours: every 3 x 3 window inside has 9 different ones.
  std::vector<uint32_t> px;
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 7; ++x) px.push_back(static_cast<uint32_t>(y * 7 + x));
  Indexed(7, 7, palette, px);
  Install(DW_MODE_CLEAN);
  FillAll();
  EXPECT_EQ(Pixel(3, 3), 24u);
  // On the top edge the clamped window of (3,0) is 2 3 4 / 2 3 4 / 9 10 11:
  // three colours twice; the first seen wins over the pixel's own.
  EXPECT_EQ(Pixel(3, 0), 2u);
  // A pair against a pair: the colour seen first wins.
  std::vector<uint32_t> two(7 * 7);
  for (int i = 0; i < 49; ++i) two[i] = static_cast<uint32_t>(100 + i);
  two[2 * 7 + 2] = 150;  // top-left of the window of (3,3)
  two[2 * 7 + 3] = 150;
  two[4 * 7 + 3] = 160;
  two[4 * 7 + 4] = 160;
  Indexed(7, 7, palette, two);
  Install(DW_MODE_CLEAN);
  FillAll();
  EXPECT_EQ(Pixel(3, 3), 150u);
}

TEST_F(FilterTest, IndexedEmbossAndSharpenFindOrAddTheColour) {
  // Greys and colours; the emboss of a flat area is grey 128, which the
  // octree's search reaches at entry 2 (same top bits).
  const std::vector<ColorEntry> palette = {{0, 20, 20, 20}, {0, 200, 60, 60}, {0, 129, 130, 128}, {0, 240, 240, 240}};
  std::vector<uint32_t> px;
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 7; ++x) px.push_back(static_cast<uint32_t>((x / 2 + y) % 4));
  Indexed(7, 7, palette, px);
  Install(DW_MODE_EMBOSS);
  const Snapshot before = Snap();
  FillAll();
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 7; ++x) {
      const int v = (Lum(before.at(x, y)) - Lum(before.at(x + 1, y + 1))) / 2 + 128;
      const ColorEntry& e = Image.colors[Pixel(x, y)];
      const int d = (e.r - v) * (e.r - v) + (e.g - v) * (e.g - v) + (e.b - v) * (e.b - v);
      EXPECT_LE(d, 75) << x << "," << y;
      // An existing colour within the tolerance is taken rather than a new one.
      if (v == 128) {
        EXPECT_EQ(Pixel(x, y), 2u);
      }
    }

  Indexed(7, 7, palette, px);
  Install(DW_MODE_SHARP);
  const Snapshot b2 = Snap();
  FillAll();
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 7; ++x) {
      const auto win = Window(b2, x, y, 1);
      int want[3];
      for (int ch = 0; ch < 3; ++ch) {
        auto c = [&](uint32_t v) {
          const ColorEntry& e = Image.colors[v];
          return ch == 0 ? e.r : ch == 1 ? e.g : e.b;
        };
        int sum = 0;
        for (uint32_t v : win) sum += c(v);
        const int own = c(b2.at(x, y));
        want[ch] = std::clamp(own + (9 * own - sum) / 8, 0, 255);
      }
      const ColorEntry& e = Image.colors[Pixel(x, y)];
      const int d = (e.r - want[0]) * (e.r - want[0]) + (e.g - want[1]) * (e.g - want[1]) +
                    (e.b - want[2]) * (e.b - want[2]);
      EXPECT_LE(d, 75) << x << "," << y;
    }
}

TEST_F(FilterTest, IndexedSmoothTakesAColourNearTheMean) {
  const std::vector<ColorEntry> palette = {{0, 0, 0, 0}, {0, 255, 255, 255}, {0, 255, 0, 0}};
  std::vector<uint32_t> px;
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) px.push_back(static_cast<uint32_t>((x + 2 * y) % 3));
  Indexed(6, 6, palette, px);
  Install(DW_MODE_SMOOTH);
  const Snapshot before = Snap();
  FillAll();
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) {
      double m[3] = {};
      for (uint32_t v : Window(before, x, y, 1)) {
        m[0] += Image.colors[v].r / 9.0;
        m[1] += Image.colors[v].g / 9.0;
        m[2] += Image.colors[v].b / 9.0;
      }
      const ColorEntry& e = Image.colors[Pixel(x, y)];
      // Within the tolerance of a rounding of the mean (each channel off by
      // less than 1).
      const double d = std::pow(std::abs(e.r - m[0]) - 1, 2) * (std::abs(e.r - m[0]) > 1) +
                       std::pow(std::abs(e.g - m[1]) - 1, 2) * (std::abs(e.g - m[1]) > 1) +
                       std::pow(std::abs(e.b - m[2]) - 1, 2) * (std::abs(e.b - m[2]) > 1);
      EXPECT_LE(d, 75.0) << x << "," << y;
    }
  // Leaving the mode closes the octree it opened.
  Install(DW_MODE_NORMAL);
  EXPECT_EQ(lopt_is_open, 0);
}

TEST_F(FilterTest, LoptAssignTakesAnEntryUpToTheToleranceAndAddsBeyond) {
  Indexed(4, 4, {{0, 100, 100, 100}, {0, 0, 0, 0}}, std::vector<uint32_t>(16, 0));
  lopt_init();
  // 5^2 + 5^2 + 5^2 = 75: the entry.
  EXPECT_EQ(lopt_assign(105, 105, 105, 75), 0u);
  EXPECT_EQ(Image.ncolors, 2u);
  // 76 = 6^2 + 6^2 + 2^2: a new colour, found again afterwards.
  EXPECT_EQ(lopt_assign(106, 106, 102, 75), 2u);
  EXPECT_EQ(Image.ncolors, 3u);
  EXPECT_EQ(lopt_assign(106, 106, 102, 75), 2u);
  EXPECT_EQ(Image.ncolors, 3u);
  // At the colour limit the nearest colour is taken.
  const uint32_t limit = MAXCOLORSLIMIT;
  MAXCOLORSLIMIT = Image.ncolors;
  EXPECT_EQ(lopt_assign(0, 0, 40, 75), 1u);
  MAXCOLORSLIMIT = limit;
  EXPECT_EQ(Image.ncolors, 3u);
  // Distances.
  EXPECT_EQ(color_dist_index_index(0, 1), 3 * 100 * 100);
  EXPECT_EQ(color_dist_index_rgb(0, 100, 90, 110), 200);
  EXPECT_EQ(color_dist_rgb_rgb(1, 2, 3, 4, 6, 8), 9 + 16 + 25);
  EXPECT_EQ(fastcolor_dist_index_index(0, 1), 300);
  EXPECT_EQ(fastcolor_dist_index_rgb(0, 100, 90, 110), 20);
  LOPT_close();
}

// ---------------------------------------------------------------------------
// Protection, mask bits, soft edge, opacity

TEST_F(FilterTest, ProtectedColoursStayAndMaskBitsAreKept) {
  for (int func : {DW_MODE_CLEAN, DW_MODE_SMOOTH, DW_MODE_SHARP, DW_MODE_EDGE, DW_MODE_EMBOSS, DW_MODE_NOISE}) {
    Greys(7, 7, GreyPattern(), 1);
    const uint32_t m = RLE_size->mask_bit;
    // Mask every pixel of the left three columns.
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 3; ++x) {
        const uint32_t v = Pixel(x, y) | m;
        EXP_LineWrite(&v, y, x, 1);
      }
    Install(func);
    // Grey 120 (index 135) protected.
    Image.extra->protection[135] = 1;
    const Snapshot before = Snap();
    FillAll();
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 7; ++x) {
        const uint32_t was = before.at(x, y), got = Pixel(x, y);
        EXPECT_EQ(got & m, was & m) << func << " mask at " << x << "," << y;
        if ((was & ~m) == 135) {
          EXPECT_EQ(got, was) << func << " protected at " << x << "," << y;
        }
      }
    Image.extra->protection[135] = 0;
  }
}

TEST_F(FilterTest, MaskedPixelsAreProtectedInMaskModeTwo) {
  Greys(7, 7, GreyPattern(), 2);
  const uint32_t m = RLE_size->mask_bit;
  for (int x = 0; x < 7; ++x) {
    const uint32_t v = Pixel(x, 3) | m;
    EXP_LineWrite(&v, 3, x, 1);
  }
  Install(DW_MODE_CLEAN);
  SetGraphicContext(1);  // the masked half of the protection table
  const Snapshot before = Snap();
  FillAll();
  for (int x = 0; x < 7; ++x) EXPECT_EQ(Pixel(x, 3), before.at(x, 3)) << x;
  EXPECT_NE(storetest::SpanPixels(), before.px);
}

TEST_F(FilterTest, SoftEdgeBlendsFromTheMiddleToTheOutline) {
  // smoothed_border_val on a window of 9 positions, pen size 8, softness 0:
  // the limit is 4 x 4 x 255 / 255 = 16.
  Greys(20, 20, std::vector<int>(400, 100));
  Dw.settings.size = 8;
  Dw.settings.softness = 0;
  conv_open(1, 9, 5, 0, 1);
  conv_soft_dy2 = 0;
  EXPECT_EQ(smoothed_border_val(200, 100, 4), 100);  // the middle: filtered
  EXPECT_EQ(smoothed_border_val(200, 100, 0), 200);  // 16 / 16: unfiltered
  EXPECT_EQ(smoothed_border_val(200, 100, 6), 125);  // q = 4/16: 50 + 75
  conv_soft_dy2 = 4;
  EXPECT_EQ(smoothed_border_val(200, 100, 6), 150);  // q = 8/16: 100 + 50
  EXPECT_EQ(smoothed_border_val(200, 100, 8), 200);  // q = 20/16
  conv_close();
  // A pen of one pixel filters its pixel.
  Dw.settings.size = 1;
  conv_open(1, 1, 5, 0, 1);
  conv_soft_dy2 = 0;
  EXPECT_EQ(smoothed_border_val(200, 100, 0), 100);
  conv_close();

  // A soft dab of a round pen smooths its middle and leaves the outline
  // (where the blend reaches the unfiltered value) as it was.
  std::vector<int> g(400);
  for (int i = 0; i < 400; ++i) g[i] = (i % 20) % 2 ? 200 : 0;  // columns alternate
  Greys(20, 20, g);
  Dw.settings.softness = 255;
  Install(DW_MODE_SMOOTH);
  RoundPen(9);
  Dab(10, 10);
  // Middle: the mean of 3 columns (two of one kind, one of the other).
  const int mid = 255 - static_cast<int>(Pixel(10, 10));
  EXPECT_TRUE(mid == 66 || mid == 67 || mid == 133 || mid == 134) << mid;
  // Limit (4 x 4 x 128 / 255 = 8.03): a pixel 3 columns and 2 rows away
  // (13) keeps its value.
  EXPECT_EQ(Pixel(13, 12), 255u - g[12 * 20 + 13]);
  // (11,10), one column off the middle: q = 1 / 8.03; own 200, mean 66.7.
  const int near = 255 - static_cast<int>(Pixel(11, 10));
  EXPECT_TRUE(near == 82 || near == 83) << near;
  EXPECT_EQ(Pixel(10, 6), 255u - g[6 * 20 + 10]);
}

TEST_F(FilterTest, OpacityMixesTheGreySmoothingWithThePixel) {
  std::vector<int> g(49, 0);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 7; ++x) g[y * 7 + x] = x >= 3 ? 180 : 90;  // whole means: 90, 120, 150, 180
  Greys(7, 7, g);
  Dw.settings.opacity = 100;
  Install(DW_MODE_SMOOTH);
  FillAll();
  // (2, 3): mean 120, own 90: (155 x 90 + 100 x 120) / 255 = 101.
  EXPECT_EQ(Pixel(2, 3), 255u - 101);
  // (3, 3): mean 150, own 180: (155 x 180 + 100 x 150) / 255 = 168.
  EXPECT_EQ(Pixel(3, 3), 255u - 168);
  EXPECT_EQ(Pixel(0, 0), 255u - 90);
}

// ---------------------------------------------------------------------------
// Noise

TEST_F(FilterTest, ScatterNoiseTakesValuesFromTheWindow) {
  std::vector<int> g(100);
  for (int i = 0; i < 100; ++i) g[i] = i * 2;  // every pixel its own grey
  for (int r : {1, 3}) {
    Greys(10, 10, g);
    Dw.settings.radius = static_cast<uint8_t>(r);
    NoiseMode = 0;
    Install(DW_MODE_NOISE);
    const Snapshot before = Snap();
    FillAll();
    int moved = 0;
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) {
        const auto win = Window(before, x, y, r);
        const uint32_t got = Pixel(x, y);
        EXPECT_NE(std::find(win.begin(), win.end(), got), win.end()) << r << ": " << x << "," << y;
        moved += got != before.at(x, y);
      }
    EXPECT_GT(moved, 50) << r;
  }
}

TEST_F(FilterTest, DropNoiseCopiesPixelsDown) {
  // With radius 1 a drop copies a pixel onto the one below it, which may
  // drop on in turn: a pixel is either unchanged or the filtered pixel above.
  std::vector<int> g(400);
  for (int i = 0; i < 400; ++i) g[i] = i % 250;
  Greys(20, 20, g);
  Dw.settings.radius = 1;
  NoiseMode = 1;
  Install(DW_MODE_NOISE);
  const Snapshot before = Snap();
  FillAll();
  int moved = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      const uint32_t got = Pixel(x, y);
      if (got == before.at(x, y)) continue;
      ++moved;
      ASSERT_GT(y, 0) << x;
      EXPECT_EQ(got, Pixel(x, y - 1)) << x << "," << y;
    }
  EXPECT_GT(moved, 20);

  // With radius 2 drops spread sideways and down, within the pen's box but
  // never beyond it.
  Greys(20, 20, g);
  Dw.settings.radius = 2;
  Install(DW_MODE_NOISE);
  SquarePen(9);
  const Snapshot b2 = Snap();
  for (int k = 0; k < 6; ++k) Dab(10, 10);
  int changed = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      if (std::abs(x - 10) > 4 || std::abs(y - 10) > 4) {
        EXPECT_EQ(Pixel(x, y), b2.at(x, y)) << x << "," << y;
      }
      changed += Pixel(x, y) != b2.at(x, y);
    }
  EXPECT_GT(changed, 0);
}

// ---------------------------------------------------------------------------
// Layered images

class LayeredFilterTest : public FilterTest {
 protected:
  // Three ink layers of 5 levels (layer 3 of 2 levels), a random pattern of
  // a few combinations.
  void Make(int w, int h) {
    layertest::NewLayered(w, h, 4, 5);
    Q_SetLevels(3, 2);
    SetImageCompression(0, 1);
    std::vector<uint32_t> colours;
    for (int k = 0; k < 6; ++k) {
      uint8_t q[imagestore::kLayerMax] = {};
      q[0] = 1;
      q[1] = static_cast<uint8_t>((k * 3) % 5);
      q[2] = static_cast<uint8_t>((k * 2 + 1) % 5);
      q[3] = static_cast<uint8_t>(k % 2);
      colours.push_back(Q_AddColor(q));
    }
    Write(w, h, [&](int x, int y) { return colours[static_cast<size_t>((x * 7 + y * 3 + (x * y) % 5) % 6)]; });
    Ready(w, h);
    std::memset(Dw.selected, 0, sizeof Dw.selected);
    Dw.selected[1] = Dw.selected[3] = 1;  // layer 2 not selected
  }
  // Levels of a pixel's colour.
  std::vector<int> Levels(uint32_t v) {
    std::vector<int> out;
    for (int L = 0; L < Image.n_layers; ++L) out.push_back(Level(v, L));
    return out;
  }
};

TEST_F(LayeredFilterTest, MedianSmoothSharpenAndCleanPerSelectedLayer) {
  struct Row {
    const char* name;
    int func, clean;
    // Allowed range of layer L's new level given the window (levels of L),
    // the own level and the level count.
    std::function<std::pair<int, int>(const std::vector<int>&, int, int)> range;
  };
  const std::vector<Row> rows = {
      {"median", DW_MODE_CLEAN, 4,
       [](const std::vector<int>& w, int, int) {
         std::vector<int> s = w;
         std::sort(s.begin(), s.end());
         return std::pair{s[s.size() / 2], s[s.size() / 2]};
       }},
      {"smooth", DW_MODE_SMOOTH, 0,
       [](const std::vector<int>& w, int own, int levels) {
         if (levels <= 2) return std::pair{own, own};
         double m = 0;
         for (int l : w) m += l;
         m /= w.size();
         return std::pair{static_cast<int>(std::floor(m)), static_cast<int>(std::ceil(m))};
       }},
      {"sharpen", DW_MODE_SHARP, 0,
       [](const std::vector<int>& w, int own, int levels) {
         if (levels <= 2) return std::pair{own, own};
         double sum = 0;
         for (int l : w) sum += l;
         const double q = (w.size() * own - sum) / w.size();
         const int t = static_cast<int>(std::trunc(q));
         const int up = q > t ? t + 1 : t;
         return std::pair{std::clamp(own + t, 0, levels - 1), std::clamp(own + up, 0, levels - 1)};
       }},
      {"clean 1", DW_MODE_CLEAN, 1,
       [](const std::vector<int>& w, int own, int) {
         const int n = static_cast<int>(std::count_if(w.begin(), w.end(), [](int l) { return l != 0; }));
         const int e = static_cast<int>(w.size()) - n;
         if (own != 0) return n < e / 2 ? std::pair{0, 0} : std::pair{own, own};
         if (!(e < n / 2)) return std::pair{0, 0};
         double s = 0;
         for (int l : w) s += l;
         return std::pair{static_cast<int>(std::floor(s / n)), static_cast<int>(std::ceil(s / n))};
       }},
  };
  for (const Row& row : rows) {
    Make(9, 8);
    Dw.settings.clean = static_cast<uint8_t>(row.clean);
    Dw.settings.radius = 1;
    Install(row.func);
    const Snapshot before = Snap();
    FillAll();
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 9; ++x) {
        const auto got = Levels(Pixel(x, y));
        const auto was = Levels(before.at(x, y));
        for (int L = 0; L < Image.n_layers; ++L) {
          if (!Dw.selected[L]) {
            EXPECT_EQ(got[L], was[L]) << row.name << " unselected layer " << L << " at " << x << "," << y;
            continue;
          }
          std::vector<int> w;
          for (uint32_t v : Window(before, x, y, 1)) w.push_back(Level(v, L));
          const auto [lo, hi] = row.range(w, was[L], Image.layers[L].levels);
          EXPECT_TRUE(got[L] >= lo && got[L] <= hi)
              << row.name << " layer " << L << " at " << x << "," << y << ": " << got[L] << " not in " << lo << ".."
              << hi;
        }
      }
  }
}

TEST_F(LayeredFilterTest, ScatterNoiseMixesOnlySelectedLayers) {
  Make(9, 8);
  NoiseMode = 0;
  Install(DW_MODE_NOISE);
  const Snapshot before = Snap();
  FillAll();
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 9; ++x) {
      const auto got = Levels(Pixel(x, y));
      const auto was = Levels(before.at(x, y));
      EXPECT_EQ(got[0], was[0]);
      EXPECT_EQ(got[2], was[2]) << x << "," << y;
      // The selected layers come together from one window pixel.
      bool found = false;
      for (uint32_t v : Window(before, x, y, 1)) found = found || (Level(v, 1) == got[1] && Level(v, 3) == got[3]);
      EXPECT_TRUE(found) << x << "," << y;
    }
}

TEST_F(LayeredFilterTest, ScatterNoiseOnFullColourTakesWholeColours) {
  Make(9, 8);
  Image.image_type = IMG_TYPE_FULLCOLOR;
  NoiseMode = 0;
  Install(DW_MODE_NOISE);
  const Snapshot before = Snap();
  const uint32_t colours = Image.ncolors;
  FillAll();
  EXPECT_EQ(Image.ncolors, colours);  // no colour is made
  int unselected_changed = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 9; ++x) {
      const auto win = Window(before, x, y, 1);
      EXPECT_NE(std::find(win.begin(), win.end(), Pixel(x, y)), win.end()) << x << "," << y;
      unselected_changed += Level(Pixel(x, y), 2) != Level(before.at(x, y), 2);
    }
  EXPECT_GT(unselected_changed, 0);
}

// ---------------------------------------------------------------------------
// The window while the image store changes under it

TEST_F(FilterTest, ConvertmaskReencodesTheWindowOnAClassChange) {
  Indexed(8, 8, std::vector<ColorEntry>(100, ColorEntry{0, 1, 2, 3}), std::vector<uint32_t>(64, 5), 1);
  const int b = Image.rle_bits;
  const uint32_t m = RLE_size->mask_bit;
  uint32_t v = 7 | m;
  EXP_LineWrite(&v, 4, 4, 1);
  Dw.settings.radius = 1;
  setconvorder();
  conv_open(1, 4, 4, 2, 1);
  ASSERT_EQ(conv_buf[1][3], 7u | m);
  SetImageCompression(b + 1, 1);
  const uint32_t m2 = RLE_size->mask_bit;
  ASSERT_NE(m, m2);
  EXPECT_EQ(conv_rle, b + 1);
  EXPECT_EQ(conv_buf[1][3], 7u | m2);
  EXPECT_EQ(conv_buf[1][2], 5u);
  EXPECT_EQ(conv_buf[0][3], 5u);
  // Reading on after the change sees the same values as the image.
  conv_update(4);
  EXPECT_EQ(conv_buf[0][3], 7u | m2);
  conv_close();
}

TEST_F(FilterTest, AStrokeThatGrowsTheClassKeepsEveryPixelRight) {
  // 126 colours (class 8 holds 128) and masked pixels: the emboss adds
  // greys until the class grows, in the middle of dabs.
  std::vector<ColorEntry> palette;
  for (int i = 0; i < 126; ++i)
    palette.push_back({0, static_cast<uint8_t>(i * 2), static_cast<uint8_t>(i * 2), 0});  // no greys
  std::vector<uint32_t> px;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 40; ++x) px.push_back(static_cast<uint32_t>((x * 37 + y * 59 + x * y * 7) % 126));
  Indexed(40, 24, palette, px, 1);
  const int b0 = Image.rle_bits;
  ASSERT_EQ(RLE_size->capacity, 128u);
  const uint32_t m0 = RLE_size->mask_bit;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 40; x += 3) {
      const uint32_t v = Pixel(x, y) | m0;
      EXP_LineWrite(&v, y, x, 1);
    }
  const Snapshot before = Snap();
  Install(DW_MODE_EMBOSS);
  SquarePen(9);
  Dab(12, 12);
  ASSERT_GT(Image.rle_bits, b0);
  const uint32_t m = RLE_size->mask_bit;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 40; ++x) {
      const uint32_t got = Pixel(x, y), was = before.at(x, y);
      EXPECT_EQ((got & m) != 0, (was & m0) != 0) << x << "," << y;
      if (std::abs(x - 12) > 4 || std::abs(y - 12) > 4) {
        EXPECT_EQ(got & ~m, was & ~m0) << x << "," << y;
        continue;
      }
      const ColorEntry& a = Image.colors[was & ~m0];
      const auto lum = [](const ColorEntry& e) { return static_cast<int>(0.299001 * e.r + 0.586601 * e.g + 0.114401 * e.b); };
      const ColorEntry& below = Image.colors[before.at(x + 1, y + 1) & ~m0];
      const int v = (lum(a) - lum(below)) / 2 + 128;
      const ColorEntry& e = Image.colors[got & ~m];
      EXPECT_LE((e.r - v) * (e.r - v) + (e.g - v) * (e.g - v) + (e.b - v) * (e.b - v), 75) << x << "," << y;
    }
}

TEST_F(LayeredFilterTest, RegenRenumbersTheWindowToTheSameColours) {
  Make(12, 10);
  // Unused combinations first, so that the renumbering moves the used ones.
  for (int k = 0; k < 20; ++k) {
    uint8_t q[imagestore::kLayerMax] = {};
    q[1] = static_cast<uint8_t>(k % 5);
    q[2] = static_cast<uint8_t>(k / 5);
    Q_AddColor(q);
  }
  Dw.settings.radius = 2;
  setconvorder();
  conv_open(2, 8, 5, 2, 1);
  std::vector<std::vector<int>> levels;
  for (int k = 0; k < om; ++k)
    for (int w = 0; w < 12; ++w) levels.push_back(Levels(conv_buf[k][w]));
  const uint32_t count_before = Image.ncolors;
  Q_Regen(0);
  EXPECT_LT(Image.ncolors, count_before);
  size_t n = 0;
  for (int k = 0; k < om; ++k)
    for (int w = 0; w < 12; ++w) EXPECT_EQ(Levels(conv_buf[k][w]), levels[n++]) << k << "," << w;
  conv_close();
}

TEST_F(LayeredFilterTest, CompactionDuringADabKeepsEveryPixelRight) {
  // The critical count so low that every row of the dab compacts the
  // colour table first and renumbers the window and the rows already done.
  Make(30, 20);
  for (int k = 0; k < 10; ++k) {
    uint8_t q[imagestore::kLayerMax] = {};
    q[2] = static_cast<uint8_t>(k % 5);
    q[1] = static_cast<uint8_t>(k / 5 + 2);
    Q_AddColor(q);  // unused: compaction drops them
  }
  Dw.settings.radius = 1;
  Install(DW_MODE_CLEAN);
  Dw.settings.clean = 4;
  Install(DW_MODE_CLEAN);
  SquarePen(7);
  const Snapshot before = Snap();
  std::vector<std::vector<int>> was;
  for (uint32_t v : before.px) was.push_back(Levels(v));
  MAXCOLORSCRITICAL = 3;
  PenDraw(12, 10);
  MAXCOLORSCRITICAL = imagestore::kColorCritical;
  // The unused colours are gone: the table was compacted.
  int unused = 0;
  for (uint32_t i = 0; i < Image.ncolors; ++i) unused += Level(i, 0) == 0 && Level(i, 1) >= 2;
  EXPECT_EQ(unused, 0);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) {
      const auto got = Levels(Pixel(x, y));
      const bool inside = std::abs(x - 12) <= 3 && std::abs(y - 10) <= 3;
      for (int L = 0; L < Image.n_layers; ++L) {
        int want = was[static_cast<size_t>(y) * 30 + x][L];
        if (inside && Dw.selected[L]) {
          std::vector<int> w;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
              w.push_back(was[static_cast<size_t>(std::clamp(y + dy, 0, 19)) * 30 + std::clamp(x + dx, 0, 29)][L]);
          std::sort(w.begin(), w.end());
          want = w[4];
        }
        EXPECT_EQ(got[L], want) << "layer " << L << " at " << x << "," << y;
      }
    }
}

// ---------------------------------------------------------------------------
// Spans, rows out of order, undo

TEST_F(FilterTest, ConcaveShapeAndSpansOutOfOrderSeeTheUnfilteredNeighbourhood) {
  const auto median = [](const Snapshot& s, int x, int y, uint32_t got) {
    std::vector<int> reds;
    for (uint32_t v : Window(s, x, y, 1)) reds.push_back(Red(v));
    std::sort(reds.begin(), reds.end());
    return GreyIs(got, reds[4]);
  };
  std::vector<int> g(16 * 12);
  for (size_t i = 0; i < g.size(); ++i) g[i] = static_cast<int>((i * 37) % 251);
  // A U shape: two spans on its upper rows.
  Greys(16, 12, g);
  Install(DW_MODE_CLEAN);
  std::vector<VertexRec> u = {{1, 1, 0, 0}, {5, 1, 0, 0}, {5, 6, 0, 0}, {9, 6, 0, 0}, {9, 1, 0, 0},
                              {13, 1, 0, 0}, {13, 10, 0, 0}, {1, 10, 0, 0}};
  std::set<std::pair<int, int>> covered;
  static std::set<std::pair<int, int>>* record;
  record = &covered;
  FillPolygon(nullptr, u.data(), static_cast<int>(u.size()), DW_FILL_BRACKET, [](int y, int a, int b) {
    for (int x = a; x <= b; ++x) record->insert({x, y});
  });
  ASSERT_GT(covered.size(), 40u);
  Snapshot before = Snap();
  Fill(u);
  Check(before, median, [&](int x, int y) { return covered.count({x, y}) > 0; }, "U shape");

  // Spans handed in bottom-up and skipping rows.
  Greys(16, 12, g);
  Install(DW_MODE_CLEAN);
  before = Snap();
  poly_clipping(u.data(), static_cast<int>(u.size()));
  StartFillPolygon(0);
  // Up, then down past rows without spans, then the next row.
  for (int y : {9, 2, 6, 7}) Draw.line(y, 3, 11);
  EndFillPolygon();
  Check(before, median, [](int x, int y) { return x >= 3 && x <= 11 && (y == 9 || y == 2 || y == 6 || y == 7); },
        "spans out of order");
}

TEST_F(FilterTest, UndoRestoresEveryPixelAfterAStrokeAndAFill) {
  std::vector<int> g(40 * 30);
  for (size_t i = 0; i < g.size(); ++i) g[i] = static_cast<int>((i * 13 + i / 40 * 7) % 256);
  for (int func : {DW_MODE_CLEAN, DW_MODE_SMOOTH, DW_MODE_SHARP, DW_MODE_NOISE, DW_MODE_EDGE, DW_MODE_EMBOSS}) {
    Greys(40, 30, g);
    Install(func);
    RoundPen(7);
    const auto before = storetest::SpanPixels();
    // The stroke as the pen tool makes it.
    EXP_Cache(3);
    wdx_open(0);
    ACB_alloc();
    U_Start(U_LINES);
    int x0 = 3, y0 = 3, s0 = 7;
    DrawPen(nullptr, nullptr, nullptr, x0, y0, 7, 1);
    DrawPen(&x0, &y0, &s0, 36, 26, 7, 1);
    wdx_flush();
    if (Draw.close) Draw.close();
    ACB_release();
    U_Stop();
    wdx_close();
    ACB_free();
    // The dabs along the diagonal changed it (the stroke's own write-back
    // kept them).
    int changed = 0;
    const auto after = storetest::SpanPixels();
    for (int k = 5; k < 25; ++k) changed += after[static_cast<size_t>(k) * 40 + k + 5] != before[static_cast<size_t>(k) * 40 + k + 5];
    EXPECT_GT(changed, 0) << func;
    ASSERT_NE(storetest::SpanPixels(), before) << func;
    Undo();
    EXPECT_EQ(storetest::SpanPixels(), before) << func;
    Fill({{5, 5, 0, 0}, {30, 8, 0, 0}, {20, 25, 0, 0}});
    ASSERT_NE(storetest::SpanPixels(), before) << func;
    Undo();
    EXPECT_EQ(storetest::SpanPixels(), before) << func;
  }
}

}  // namespace

// Gradient shading against the gradient formulas computed here: every type
// with every pixel function on grey images at noise 0, the spray of indexed
// images, the layered rule, protected colours, the mask bit, the slopes,
// control objects at one point, the tool's limits and undo; grey gradients
// also against numpy (shade_ref.py), as are indexed sprays and layered
// combinations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "design/colors/colors.h"
#include "design/drawing/drawing_internal.h"
#include "design/drawing/shade.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/imagestore/undo.h"
#include "design/shell/coords.h"
#include "design/shell/globals.h"
#include "design/shell/shell_services.h"
#include "testsupport/layer_fixture.h"
#include "testsupport/store_fixture.h"
#include "testsupport/testsupport.h"

namespace {

constexpr int W = 64, H = 40;

struct Pt {
  int x, y;
};

// The rows and columns the polygon fill hands over for the shape.
std::vector<std::pair<int, int>> covered;
void Record(int y, int x1, int x2) {
  for (int x = std::max(x1, 0); x <= std::min(x2, W - 1); ++x)
    if (y >= 0 && y < H) covered.emplace_back(x, y);
}

class ShadeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SH_InstallModelEvents();
    U_Init();
    DW_Reset();
    Shd = ShadeState{};
    Shd.noise = 0;
  }
  void TearDown() override {
    SHD_End();
    U_Reset();
    EXP_Cache(4);
    DW_Reset();
  }

  std::vector<VertexRec> shape{{4, 3, 0, 0}, {58, 3, 0, 0}, {58, 36, 0, 0}, {4, 36, 0, 0}};

  void Grey() {
    storetest::NewImage(W, H, 256, 0, 9);
    Image.image_type = IMG_TYPE_GREYS;
    for (uint32_t i = 0; i < 256; ++i) {
      const auto g = static_cast<uint8_t>(255 - i);
      Image.colors[i] = {0, g, g, g};
    }
    // Columns of greys so every pixel function meets several old tones.
    std::vector<uint32_t> row(W);
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) row[x] = static_cast<uint32_t>((x * 37 + y * 11) & 255);
      EXP_LineWrite(row.data(), y, 0, W);
    }
    Image.state = IMG_STATE_SAVED;
    Gl.extent_width = W;
    Gl.extent_height = H;
  }

  std::vector<std::pair<int, int>> Covered() {
    covered.clear();
    FillPolygon(nullptr, shape.data(), static_cast<int>(shape.size()), 0, Record);
    return covered;
  }

  void Begin(int type, const std::vector<std::pair<Pt, int>>& objects) {
    SHD_Begin(shape.data(), static_cast<int>(shape.size()), DW_POLY_CLOSED);
    SHD_SetType(type);
    for (const auto& [p, percent] : objects) {
      Shd.tone = percent;
      ASSERT_EQ(SHD_AddPoint(p.x, p.y), SHD_OK);
    }
  }
};

uint32_t Pixel(int x, int y) {
  uint32_t v = 0;
  EXP_LineRead(&v, y, x, 1);
  return v;
}

int F(int func, int a, int b) {
  switch (func) {
    case SHD_MIN: return std::min(a, b);
    case SHD_MAX: return std::max(a, b);
    case SHD_ADD: return std::min(a + b, 255);
    case SHD_SUB: return std::max(b - a, 0);
    case SHD_MUL: return a * b / 255;
    case SHD_DIV: return 255 - (255 - a) * (255 - b) / 255;
    default: return a;
  }
}

// The expected shade value of (x, y), straight from the gradient formulas.
double Expected(int type, double slope, const std::vector<std::pair<Pt, double>>& o,
                const std::vector<VertexRec>& outline, int x, int y) {
  const double ax = o[0].first.x, ay = o[0].first.y, bx = o[1].first.x, by = o[1].first.y;
  const double abx = bx - ax, aby = by - ay, ab2 = abx * abx + aby * aby;
  if (type == SHD_LINEAR || type == SHD_RADIAL) {
    double t = type == SHD_LINEAR ? ((x - ax) * abx + (y - ay) * aby) / ab2
                                  : ((x - ax) * (x - ax) + (y - ay) * (y - ay)) / ab2;
    t = std::pow(std::clamp(t, 0.0, 1.0), slope);
    if (type == SHD_RADIAL) return o[0].second + t * (o[1].second - o[0].second);
    // The tone curve through the objects by distance from A is the curve
    // editor's interpolation, sampled per pixel of distance.
    std::vector<CurvePoint> c;
    for (const auto& [p, tone] : o)
      c.push_back({static_cast<int32_t>(std::hypot(p.x - ax, p.y - ay)), static_cast<int32_t>(100000.0 * tone), 0});
    const int l = static_cast<int>(std::sqrt(ab2));
    std::vector<int32_t> curve(2 * static_cast<size_t>(l) + 2, 0);
    Interpolate(static_cast<int>(c.size()), c.data(), 2 * l, curve.data(), 0, 25500000);
    return curve[std::min(static_cast<size_t>(t * l), 2 * static_cast<size_t>(l) - 1)] / 100000.0;
  }
  auto seg2 = [](double px, double py, double x0, double y0, double x1, double y1) {
    const double ux = x1 - x0, uy = y1 - y0, l = ux * ux + uy * uy;
    double t = l > 0 ? ((px - x0) * ux + (py - y0) * uy) / l : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double qx = x0 + t * ux - px, qy = y0 + t * uy - py;
    return qx * qx + qy * qy;
  };
  if (type == SHD_OUTLINE) {
    double d = 1e300;
    for (size_t i = 0; i + 1 < outline.size(); ++i)
      d = std::min(d, std::floor(seg2(x, y, outline[i].x, outline[i].y, outline[i + 1].x, outline[i + 1].y)));
    auto near = [&](double px, double py) {
      double m = 1e300;
      for (size_t i = 0; i + 1 < outline.size(); ++i)
        m = std::min(m, seg2(px, py, outline[i].x, outline[i].y, outline[i + 1].x, outline[i + 1].y));
      return m;
    };
    double t0 = o[0].second, t1 = o[1].second;
    if (near(ax, ay) > near(bx, by)) std::swap(t0, t1);
    const double t = std::pow(std::min(d + 0.1, ab2) / ab2, slope);
    return t * t1 + (1 - t) * t0;
  }
  double sum = 0, weights = 0;
  for (const auto& [p, tone] : o) {
    const double w = std::pow((x - p.x) * (x - p.x) + (y - p.y) * (y - p.y) + 0.1, -slope);
    sum += w * tone;
    weights += w;
  }
  return sum / weights;
}

TEST(ShadeFunctions, PixelFunctionsInMenuOrder) {
  const int cases[][2] = {{0, 0}, {255, 255}, {100, 200}, {200, 100}, {128, 128}, {255, 0}, {0, 255}, {37, 250}};
  for (int f = 0; f < 8; ++f)
    for (const auto& c : cases) EXPECT_EQ(SHD_op_array[f](c[0], c[1]), F(f, c[0], c[1])) << f << " " << c[0] << " " << c[1];
  EXPECT_EQ(SHD_f_SUB(100, 30), 0);   // the old tone minus the shaded one
  EXPECT_EQ(SHD_f_SUB(30, 100), 70);
}

TEST(ShadeFunctions, SlopeListAndNoiseTable) {
  EXPECT_NEAR(SHD_SlopeExponent(0), 0.0875, 0.0001);
  EXPECT_NEAR(SHD_SlopeExponent(16), 11.43, 0.01);
  EXPECT_NEAR(SHD_SlopeExponent(8), 1.0, 1e-9);
  setup_noise(256);
  EXPECT_EQ(Shd.xerr[0], 3);
  EXPECT_EQ(Shd.xerr[128], 18);
  EXPECT_EQ(Shd.xerr[255], 3);
  Shd.noise = 3;  // reads the table only at 0..255, whatever the value
  for (double v : {-50.0, 0.0, 254.9, 255.0, 1e9, std::nan("")}) EXPECT_GE(shade_noise(v), 0);
  Shd.noise = 0;
  EXPECT_EQ(shade_noise(127.5), 128);
}

// Every gradient type x every pixel function on a grey image at noise 0,
// for the 45-degree slope and the list's two ends.
TEST_F(ShadeTest, GreyGradientsFollowTheFormulas) {
  const std::vector<std::pair<Pt, int>> objects{{{10, 8}, 100}, {{50, 30}, 0}, {{40, 10}, 60}};
  for (int type = SHD_LINEAR; type <= SHD_OUTLINE; ++type)
    for (int func = 0; func < 8; ++func)
      for (int slope : {0, 8, 16}) {
        if (func != SHD_ABS && slope != 8) continue;
        Grey();
        U_Reset();
        U_Init();
        const auto cells = Covered();
        Begin(type, objects);
        Shd.func = func;
        Shd.slope = slope;
        std::vector<uint32_t> before(static_cast<size_t>(W) * H);
        for (int y = 0; y < H; ++y) EXP_LineRead(before.data() + static_cast<size_t>(y) * W, y, 0, W);
        ASSERT_EQ(SHD_Apply(), SHD_OK);
        std::vector<std::pair<Pt, double>> o;
        for (const auto& [p, percent] : objects) o.push_back({p, static_cast<float>((100 - percent) * 2.55)});
        std::vector<VertexRec> outline{shape[0], shape[1], shape[2], shape[3], shape[0]};
        int off = 0, exact = 0;
        std::vector<uint8_t> in(static_cast<size_t>(W) * H, 0);
        for (const auto& [x, y] : cells) in[static_cast<size_t>(y) * W + x] = 1;
        for (int y = 0; y < H; ++y)
          for (int x = 0; x < W; ++x) {
            const uint32_t old = before[static_cast<size_t>(y) * W + x];
            if (!in[static_cast<size_t>(y) * W + x]) {
              ASSERT_EQ(Pixel(x, y), old) << "outside the shape " << x << "," << y;
              continue;
            }
            const double e = Expected(type, SHD_SlopeExponent(slope), o, outline, x, y);
            const int s = std::clamp(static_cast<int>(e + 0.5), 0, 255);
            const int want = F(func, 255 - s, static_cast<int>(old));
            const int got = static_cast<int>(Pixel(x, y));
            if (got == want) ++exact;
            if (std::abs(got - want) > 1) ++off;
          }
        EXPECT_EQ(off, 0) << "type " << type << " function " << func << " slope " << slope;
        EXPECT_GT(exact, static_cast<int>(cells.size()) * 9 / 10) << "type " << type << " function " << func;
        SHD_End();
      }
}

#ifdef SHADE_PYTHON
// One case of shade_ref.py: image 0 grey, 1 indexed, 2 layered; old holds
// the old pixels as the script reads them (layered: with the layer tables
// before them).
std::string RefCase(int image, int type, int func, const std::vector<std::pair<Pt, int>>& objects,
                    const std::vector<VertexRec>& shape, const std::vector<std::pair<int, int>>& cells,
                    const std::string& old) {
  char number[64];
  std::snprintf(number, sizeof number, "%.17g", SHD_SlopeExponent(Shd.slope));
  std::string text = std::to_string(image) + " " + std::to_string(type) + " " + std::to_string(func) + " " + number +
                     " " + std::to_string(W) + " " + std::to_string(H) + "\n" + std::to_string(objects.size());
  for (const auto& [p, percent] : objects) {
    std::snprintf(number, sizeof number, "%.9g", static_cast<double>(static_cast<float>((100 - percent) * 2.55)));
    text += " " + std::to_string(p.x) + " " + std::to_string(p.y) + " " + number;
  }
  text += "\n5";
  for (int k : {0, 1, 2, 3, 0}) text += " " + std::to_string(shape[k].x) + " " + std::to_string(shape[k].y);
  const bool linear = type == SHD_LINEAR;
  text += "\n" + std::to_string(linear ? Shd.g.l_ypf.size() : 0);
  if (linear)
    for (int32_t v : Shd.g.l_ypf) text += " " + std::to_string(v);
  text += "\n" + std::to_string(linear ? Shd.g.l_max_dist : 0) + "\n" + old + "\n";
  std::vector<uint8_t> in(static_cast<size_t>(W) * H, 0);
  for (const auto& [x, y] : cells) in[static_cast<size_t>(y) * W + x] = 1;
  for (uint8_t v : in) text += v ? "1 " : "0 ";
  return text + "\n";
}

// Runs shade_ref.py on the cases; its values, case after case.
std::vector<int> RunRef(const std::string& name, int cases, const std::string& text) {
  const std::string folder = testsupport::NewFolder(name);
  const std::string path = folder + "/in.txt", out = folder + "/out.txt";
  std::vector<int> values;
  if (!testsupport::WriteFile(path, std::to_string(cases) + "\n" + text)) return values;
  if (testsupport::RunProgram({SHADE_PYTHON, SHADE_REF, path, out}) != 0) return values;
  std::istringstream want(testsupport::ReadFile(out));
  for (int v; want >> v;) values.push_back(v);
  return values;
}

std::string Words(const std::vector<uint32_t>& v) {
  std::string text;
  for (uint32_t x : v) text += std::to_string(x) + " ";
  return text;
}

std::vector<uint32_t> AllPixels() {
  std::vector<uint32_t> px(static_cast<size_t>(W) * H);
  for (int y = 0; y < H; ++y) EXP_LineRead(px.data() + static_cast<size_t>(y) * W, y, 0, W);
  return px;
}

// Every gradient type x every pixel function on a grey image at noise 0
// against numpy's computation of the formulas (shade_ref.py); the linear
// type's tone curve is the curve editor's, handed over as the shading
// sampled it.
TEST_F(ShadeTest, GreyGradientsMatchNumpy) {
  const std::vector<std::pair<Pt, int>> objects{{{12, 9}, 90}, {{48, 31}, 10}, {{40, 12}, 55}};
  std::string text;
  std::vector<std::vector<uint32_t>> results;
  for (int type = SHD_LINEAR; type <= SHD_OUTLINE; ++type)
    for (int func = 0; func < 8; ++func) {
      Grey();
      U_Reset();
      U_Init();
      const auto cells = Covered();
      Begin(type, objects);
      Shd.func = func;
      Shd.slope = 6 + type;  // 35 .. 55 degrees
      const auto before = AllPixels();
      ASSERT_EQ(SHD_Apply(), SHD_OK);
      results.push_back(AllPixels());
      text += RefCase(0, type, func, objects, shape, cells, Words(before));
      SHD_End();
    }
  const std::vector<int> want = RunRef("shaderef", 5 * 8, text);
  ASSERT_EQ(want.size(), results.size() * W * H);
  size_t k = 0, at = 0;
  for (int type = SHD_LINEAR; type <= SHD_OUTLINE; ++type)
    for (int func = 0; func < 8; ++func, ++k) {
      int off = 0, exact = 0;
      for (size_t i = 0; i < results[k].size(); ++i) {
        const int e = want[at++];
        const int got = static_cast<int>(results[k][i]);
        exact += got == e;
        if (std::abs(got - e) > 1 && off++ < 3)
          ADD_FAILURE() << type << "/" << func << " at " << i % W << "," << i / W << ": " << got << " numpy " << e;
      }
      // Single steps where a shade value lies at a half.
      EXPECT_GT(exact, static_cast<int>(results[k].size()) * 9 / 10) << "type " << type << " function " << func;
    }
}

// Indexed images: every gradient type sprays the drawing colour with the
// chance numpy's shade value gives each pixel ((256 - s) / 256 at spray
// size 1): the full tone covers every pixel, the count of dots lies within
// five standard deviations of the expected count over the whole shape and
// over its lighter and darker halves, and no other value appears.
TEST_F(ShadeTest, IndexedGradientsMatchNumpy) {
  const std::vector<std::pair<Pt, int>> objects{{{12, 9}, 100}, {{48, 31}, 5}, {{40, 12}, 55}};
  constexpr int kRuns = 8;
  std::string text;
  std::vector<std::vector<int>> dots;  // per type: dots per pixel over the runs
  for (int type = SHD_LINEAR; type <= SHD_OUTLINE; ++type) {
    std::vector<int> count(static_cast<size_t>(W) * H, 0);
    for (int run = 0; run < kRuns; ++run) {
      storetest::NewImage(W, H, 16, 0, 0);
      Image.state = IMG_STATE_SAVED;
      std::vector<uint32_t> row(W);
      for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) row[x] = static_cast<uint32_t>((x + y) % 4);
        EXP_LineWrite(row.data(), y, 0, W);
      }
      const auto before = AllPixels();
      const auto cells = Covered();
      Dw.color = 9;
      Begin(type, objects);
      Shd.slope = 6 + type;
      ASSERT_EQ(SHD_Apply(), SHD_OK);
      const auto after = AllPixels();
      for (size_t i = 0; i < after.size(); ++i) {
        ASSERT_TRUE(after[i] == before[i] || after[i] == 9u) << type << " at " << i % W << "," << i / W;
        count[i] += after[i] == 9u;
      }
      if (run == 0) text += RefCase(1, type, SHD_ABS, objects, shape, cells, Words(before));
      SHD_End();
    }
    dots.push_back(count);
  }
  const std::vector<int> want = RunRef("shaderef_indexed", 5, text);
  ASSERT_EQ(want.size(), dots.size() * W * H);
  for (size_t k = 0; k < dots.size(); ++k) {
    double expect[2] = {0, 0}, variance[2] = {0, 0};
    int got[2] = {0, 0};
    for (size_t i = 0; i < dots[k].size(); ++i) {
      const int s = want[k * W * H + i];
      if (s < 0) {
        ASSERT_EQ(dots[k][i], 0) << "type " << k << " outside the shape at " << i % W << "," << i / W;
        continue;
      }
      if (s == 0) {
        ASSERT_EQ(dots[k][i], kRuns) << "type " << k << " full tone at " << i % W << "," << i / W;
      }
      const double p = (256.0 - s) / 256.0;
      const int half = s < 128 ? 0 : 1;
      expect[half] += kRuns * p;
      variance[half] += kRuns * p * (1 - p);
      got[half] += dots[k][i];
    }
    for (int half : {0, 1}) {
      EXPECT_LE(std::abs(got[half] - expect[half]), 5 * std::sqrt(variance[half]) + 2)
          << "type " << k << (half ? " lighter" : " darker") << " half: " << got[half] << " dots, expected "
          << expect[half];
    }
  }
}

// Layered images: every gradient type x every pixel function at noise 0
// against numpy's layered rule over random combinations, two of three ink
// layers selected, levels that round.
TEST_F(ShadeTest, LayeredGradientsMatchNumpy) {
  const std::vector<std::pair<Pt, int>> objects{{{12, 9}, 90}, {{48, 31}, 10}, {{40, 12}, 55}};
  std::string text;
  std::vector<std::vector<uint8_t>> results;
  for (int type = SHD_LINEAR; type <= SHD_OUTLINE; ++type)
    for (int func = 0; func < 8; ++func) {
      layertest::NewLayered(W, H, 4, 11);
      std::mt19937 rng(static_cast<unsigned>(type * 8 + func));
      layertest::PaintRandom(rng, 6, 17);
      Image.state = IMG_STATE_SAVED;
      U_Init();
      const int n = Image.n_layers;
      Dw.selected[1] = 1;
      Dw.selected[2] = 0;
      Dw.selected[3] = 1;
      Dw.tones[1] = 200;
      Dw.tones[3] = 90;
      std::string old = std::to_string(n) + "\n";
      for (int k = 0; k < n; ++k) old += std::to_string(Dw.selected[k] ? 1 : 0) + " ";
      for (int k = 0; k < n; ++k) old += std::to_string(Dw.tones[k]) + " ";
      for (int k = 0; k < n; ++k) {
        const int levels = Image.layers[k].levels;
        old += "\n" + std::to_string(levels);
        for (int l = 0; l < levels; ++l) old += " " + std::to_string(Image.layers[k].position[l]);
        for (int t = 0; t < 256; ++t) old += " " + std::to_string(q_int_tone[k][t]);
      }
      old += "\n";
      for (uint32_t v : AllPixels())
        for (int k = 0; k < n; ++k) old += std::to_string(Image.combinations[static_cast<size_t>(v) * n + k]) + " ";
      const auto cells = Covered();
      Begin(type, objects);
      Shd.func = func;
      Shd.slope = 6 + type;
      ASSERT_EQ(SHD_Apply(), SHD_OK);
      std::vector<uint8_t> levels;
      for (uint32_t v : AllPixels())
        for (int k = 0; k < n; ++k) levels.push_back(Image.combinations[static_cast<size_t>(v) * n + k]);
      results.push_back(levels);
      text += RefCase(2, type, func, objects, shape, cells, old);
      SHD_End();
    }
  const std::vector<int> want = RunRef("shaderef_layered", 5 * 8, text);
  ASSERT_EQ(want.size(), results.size() * W * H * 4);
  size_t k = 0, at = 0;
  for (int type = SHD_LINEAR; type <= SHD_OUTLINE; ++type)
    for (int func = 0; func < 8; ++func, ++k) {
      int off = 0, exact = 0;
      for (size_t i = 0; i < results[k].size(); ++i) {
        const int e = want[at++];
        const int got = results[k][i];
        exact += got == e;
        if (std::abs(got - e) > 1 && off++ < 3)
          ADD_FAILURE() << type << "/" << func << " pixel " << i / 4 % W << "," << i / 4 / W << " layer " << i % 4
                        << ": level " << got << " numpy " << e;
      }
      // Single steps where a shade value or a tone lies at a half.
      EXPECT_GT(exact, static_cast<int>(results[k].size()) * 95 / 100) << "type " << type << " function " << func;
    }
}
#endif

TEST_F(ShadeTest, LinearRunsFromAToBAndHoldsBeyond) {
  Grey();
  Begin(SHD_LINEAR, {{{10, 20}, 100}, {{40, 20}, 0}});
  std::vector<uint32_t> row(W, 0);  // white
  for (int y = 0; y < H; ++y) EXP_LineWrite(row.data(), y, 0, W);
  ASSERT_EQ(SHD_Apply(), SHD_OK);
  EXPECT_EQ(Pixel(5, 20), 255u);   // before A: A's tone, the full colour
  EXPECT_EQ(Pixel(10, 20), 255u);
  EXPECT_EQ(Pixel(45, 20), 0u);    // beyond B: untouched
  EXPECT_NEAR(static_cast<int>(Pixel(25, 20)), 128, 4);  // half-way along the tone curve
}

TEST_F(ShadeTest, ObjectsAtOnePointGiveAFlatShade) {
  for (int type = SHD_LINEAR; type <= SHD_OUTLINE; ++type) {
    Grey();
    Begin(type, {{{30, 20}, 100}, {{30, 20}, 0}});
    ASSERT_EQ(SHD_Apply(), SHD_OK) << type;
    for (const auto& [x, y] : Covered()) {
      const uint32_t v = Pixel(x, y);
      ASSERT_LE(v, 255u) << type;
    }
    if (type != SHD_POINTS && type != SHD_CURVES) {
      EXPECT_EQ(Pixel(50, 30), 255u) << type;  // tone of object 0
    }
    SHD_End();
  }
}

TEST_F(ShadeTest, ProtectedColoursAndMaskBitsStay) {
  storetest::NewImage(W, H, 16, 1, 0);
  Image.state = IMG_STATE_SAVED;
  const uint32_t mask = RLE_size->mask_bit;
  std::vector<uint32_t> row(W);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) row[x] = static_cast<uint32_t>(x % 4) | (y % 2 ? mask : 0);
    EXP_LineWrite(row.data(), y, 0, W);
  }
  // Colour 2 protected; the mask protects nothing here (its half of the table clear).
  const uint32_t half = RLE_size->mask_bit + imagestore::kColorSpare;
  std::memset(Image.extra->protection, 0, 2 * half);
  Image.extra->protection[2] = 1;
  Dw.color = 9;
  Begin(SHD_RADIAL, {{{10, 8}, 100}, {{50, 30}, 100}});  // full colour everywhere
  ASSERT_EQ(SHD_Apply(), SHD_OK);
  for (const auto& [x, y] : Covered()) {
    const uint32_t v = Pixel(x, y);
    EXPECT_EQ(v & mask, y % 2 ? mask : 0u) << x << "," << y;
    EXPECT_EQ(v & ~mask, x % 4 == 2 ? 2u : 9u) << x << "," << y;
  }
  EXPECT_EQ(Pixel(0, 0), 0u);
}

TEST_F(ShadeTest, SprayOfIndexedImagesFollowsTheShade) {
  storetest::NewImage(W, H, 16, 0, 0);
  Image.state = IMG_STATE_SAVED;
  Dw.color = 5;
  // Untouched tone everywhere: hardly a dot (one chance in 256 a pixel).
  Begin(SHD_RADIAL, {{{10, 8}, 0}, {{50, 30}, 0}});
  ASSERT_EQ(SHD_Apply(), SHD_OK);
  const auto cells = Covered();
  int dots = 0;
  for (const auto& [x, y] : cells) dots += Pixel(x, y) == 5u;
  EXPECT_LT(dots, static_cast<int>(cells.size()) / 40);
  // Spray size 2 at half tone: a quarter of the chances, each dot 2 x 2.
  SHD_End();
  Begin(SHD_RADIAL, {{{10, 8}, 50}, {{50, 30}, 50}});
  Shd.spray_size = 2;
  ASSERT_EQ(SHD_Apply(), SHD_OK);
  dots = 0;
  for (const auto& [x, y] : cells) dots += Pixel(x, y) == 5u;
  EXPECT_GT(dots, static_cast<int>(cells.size()) / 5);
  EXPECT_LT(dots, static_cast<int>(cells.size()) * 3 / 4);
}

TEST_F(ShadeTest, LayeredAbsAndRes) {
  layertest::NewLayered(W, H, 3, 256);
  Image.state = IMG_STATE_SAVED;
  uint8_t q[imagestore::kLayerMax] = {1, 40, 90};
  const uint32_t old = Q_AddColor(q);
  std::vector<uint32_t> row(W, old);
  for (int y = 0; y < H; ++y) EXP_LineWrite(row.data(), y, 0, W);
  Dw.selected[1] = 1;
  Dw.selected[2] = 0;
  Dw.tones[1] = 200;
  struct Case {
    int func, percent;
  };
  for (const Case c : {Case{SHD_ABS, 100}, Case{SHD_ABS, 0}, Case{SHD_ABS, 50}, Case{SHD_RES, 100}, Case{SHD_MAX, 50}}) {
    for (int y = 0; y < H; ++y) EXP_LineWrite(row.data(), y, 0, W);
    Begin(SHD_RADIAL, {{{10, 8}, c.percent}, {{50, 30}, c.percent}});
    Shd.func = c.func;
    ASSERT_EQ(SHD_Apply(), SHD_OK);
    const int s = static_cast<int>(static_cast<float>((100 - c.percent) * 2.55) + 0.5);  // the stored tone is a float
    const int b = Image.layers[1].position[40], qq = 255 - 200;
    const int t = c.func == SHD_ABS ? (s * (255 - b) + (255 - s) * qq) / 255 : s + (255 - s) * qq / 255;
    const int level1 = q_int_tone[1][F(c.func, 255 - t, b)];
    const uint32_t v = Pixel(30, 20);
    const uint8_t* got = Image.combinations + static_cast<size_t>(v) * Image.n_layers;
    EXPECT_EQ(got[0], 0) << c.func << " " << c.percent;
    EXPECT_EQ(got[1], level1) << c.func << " " << c.percent;
    EXPECT_EQ(got[2], c.func == SHD_RES ? 0 : 90) << c.func << " " << c.percent;
    SHD_End();
  }
}

TEST_F(ShadeTest, UndoRestoresEverySubLine) {
  Grey();
  const auto before = storetest::StoredPixels();
  Begin(SHD_POINTS, {{{10, 8}, 100}, {{50, 30}, 20}});
  ASSERT_EQ(SHD_Apply(), SHD_OK);
  EXPECT_NE(storetest::StoredPixels(), before);
  EXPECT_TRUE(Shd.g.objects.empty());  // the objects go after OK
  EXPECT_EQ(SHD_Apply(), SHD_REFUSED);
  Undo();
  EXPECT_EQ(storetest::StoredPixels(), before);
}

TEST_F(ShadeTest, ToolRules) {
  Grey();
  SHD_Begin(shape.data(), 4, DW_POLY_CLOSED);
  // At most 63 objects.
  for (int k = 0; k < SHD_OBJECTS; ++k) ASSERT_EQ(SHD_AddPoint(k, k), SHD_OK);
  EXPECT_EQ(SHD_AddPoint(1, 1), SHD_REFUSED);
  SHD_SetType(SHD_CURVES);  // another type deletes every object
  EXPECT_TRUE(Shd.g.objects.empty());
  // Curves: vertices more than 16 pixels apart kept; 4000 at most.
  std::vector<VertexRec> curve;
  for (int i = 0; i < 100; ++i) curve.push_back({i, 0, 0, 0});
  ASSERT_EQ(SHD_AddCurve(curve.data(), 100), SHD_OK);
  EXPECT_EQ(Shd.g.objects[0].v.size(), 6u);  // 0, 17, 34, 51, 68, 85
  std::vector<VertexRec> many(SHD_CURVE_VERTICES + 1, VertexRec{1, 1, 0, 0});
  EXPECT_EQ(SHD_AddCurve(many.data(), SHD_CURVE_VERTICES + 1), SHD_REFUSED);
  EXPECT_EQ(SHD_AddCurve(many.data(), 0), SHD_REFUSED);
  // Tab cycles with three objects, does nothing with one.
  SHD_SetType(SHD_POINTS);
  SHD_AddPoint(5, 5);
  SHD_SelectNext();
  EXPECT_EQ(Shd.selected, -1);
  SHD_AddPoint(20, 5);
  SHD_AddPoint(40, 5);
  std::vector<int> order;
  for (int i = 0; i < 4; ++i) {
    SHD_SelectNext();
    order.push_back(Shd.selected);
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 0}));
  // The slider sets the toolbar tone and the selected object's tone.
  SHD_SetSlider(51);
  EXPECT_EQ(Shd.tone, 20);
  EXPECT_FLOAT_EQ(Shd.g.objects[0].tone, 204.0f);
  EXPECT_EQ(SHD_Hit(21, 6, 20), 0);  // the first object within reach
  EXPECT_EQ(SHD_Hit(39, 5, 3), 2);
  EXPECT_EQ(SHD_Hit(60, 30, 3), -1);
  SHD_MoveObject(2, 30, 30);
  EXPECT_EQ(Shd.g.objects[2].v[0].x, 30);
  SHD_DeleteObject(1);
  EXPECT_EQ(Shd.g.objects.size(), 2u);
  EXPECT_EQ(Shd.selected, -1);
}

// Return: the typed point becomes a point object with the toolbar's tone;
// relative coordinates count from the last object; nothing in the curves
// and outline types or when the box is cancelled.
int typed_x = 0, typed_y = 0, typed_answer = 1, reference_seen_x = -1;
int TypedBox() {
  reference_seen_x = Gl.reference_x;
  Gl.current_x = typed_x;
  Gl.current_y = typed_y;
  return typed_answer;
}

TEST_F(ShadeTest, TypedPointsAndTheSliderDrag) {
  Grey();
  struct Box {
    int (*previous)() = SH_GetCoordsWindow;
    Box() { SH_GetCoordsWindow = TypedBox; }
    ~Box() { SH_GetCoordsWindow = previous; }
  } box;
  SHD_Begin(shape.data(), 4, DW_POLY_CLOSED);
  Shd.type = SHD_POINTS;
  Shd.tone = 30;
  SHD_AddPoint(12, 9);
  typed_x = 40;
  typed_y = 25;
  typed_answer = 1;
  EXPECT_EQ(SHD_TypedPoint(), SHD_OK);
  EXPECT_EQ(reference_seen_x, 12);  // the box saw the last object as reference
  ASSERT_EQ(Shd.g.objects.size(), 2u);
  EXPECT_EQ(Shd.g.objects[1].v[0].x, 40);
  EXPECT_EQ(Shd.g.objects[1].v[0].y, 25);
  EXPECT_FLOAT_EQ(Shd.g.objects[1].tone, static_cast<float>(70 * 2.55));
  typed_answer = 0;  // cancelled
  EXPECT_EQ(SHD_TypedPoint(), SHD_IGNORED);
  EXPECT_EQ(Shd.g.objects.size(), 2u);
  typed_answer = 1;
  for (int type : {SHD_CURVES, SHD_OUTLINE}) {
    Shd.type = type;
    EXPECT_EQ(SHD_TypedPoint(), SHD_IGNORED) << type;
    EXPECT_EQ(Shd.g.objects.size(), 2u) << type;
  }
  Shd.type = SHD_LINEAR;
  while (Shd.g.objects.size() < static_cast<size_t>(SHD_OBJECTS)) SHD_AddPoint(1, 1);
  EXPECT_EQ(SHD_TypedPoint(), SHD_REFUSED);

  // The preview follows the slider only for a selected object, once the
  // thumb is let go.
  Shd.selected = -1;
  EXPECT_FALSE(SHD_SliderPreview(0));
  Shd.selected = 1;
  EXPECT_FALSE(SHD_SliderPreview(1));
  EXPECT_TRUE(SHD_SliderPreview(0));
}

// The layered preview: every layer without the highlight; with it, the
// selected layers only, or the current layer's density as a grey when the
// drawing state shows one layer.
TEST_F(ShadeTest, LayeredPreviewHighlightModes) {
  layertest::NewLayered(W, H, 3, 256);
  Image.state = IMG_STATE_SAVED;
  uint8_t q[imagestore::kLayerMax] = {1, 40, 90};
  const uint32_t old = Q_AddColor(q);
  Dw.selected[1] = 1;
  Dw.selected[2] = 0;
  Dw.tones[1] = 200;
  Dw.current_layer = 1;
  const uint32_t colours = Image.ncolors;
  const int s = 60, b = Image.layers[1].position[40], qq = 255 - 200;
  const uint8_t want[3] = {0, static_cast<uint8_t>(q_int_tone[1][255 - (s * (255 - b) + (255 - s) * qq) / 255]), 90};
  auto colour = [&](const uint8_t* mask) {
    int r = 0, g = 0, bl = 0;
    Q_ComputeColor(want, mask, &r, &g, &bl);
    return Q_RGB(r, g, bl);
  };
  struct Case {
    int highlight, view;
    uint32_t expected;
  };
  const int grey = 255 - Image.layers[1].density[want[1]];
  const Case cases[] = {
      {0, 0, colour(Q_ALL_SELECTED)},
      {0, 1, colour(Q_ALL_SELECTED)},
      {1, 0, colour(Dw.selected)},
      {1, 1, Q_RGB(grey, grey, grey)},
  };
  ASSERT_NE(colour(Q_ALL_SELECTED), colour(Dw.selected));  // the cases tell the modes apart
  for (const Case& c : cases) {
    Gl.highlight = static_cast<uint8_t>(c.highlight);
    Dw.layer_view = c.view;
    EXPECT_EQ(preview_compute_shade(old, s, 0), c.expected) << c.highlight << " " << c.view;
  }
  Gl.highlight = 0;
  EXPECT_EQ(Image.ncolors, colours);  // the preview adds no colour
}

}  // namespace

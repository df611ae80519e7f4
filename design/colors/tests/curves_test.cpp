// The curve editor without a window: the spline against the pyramid written
// out independently, the smoothing passes, the output composition of the
// sliders, handle, limits and inversion, the control-point rules, and curve
// files (round trips, the four forms, bad files).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "design/colors/colors.h"
#include "design/colors/curves_internal.h"

namespace {

// ---------------------------------------------------------------------------
// Independent references

// Lagrange polynomial through points lo..lo+deg at t (double).
double Lagrange(const std::vector<double>& tk, const std::vector<double>& y, int lo, int deg, double t) {
  double sum = 0;
  for (int i = lo; i <= lo + deg; ++i) {
    double w = 1;
    for (int j = lo; j <= lo + deg; ++j)
      if (j != i) w *= (t - tk[j]) / (tk[i] - tk[j]);
    sum += w * y[i];
  }
  return sum;
}

// The blended curve of degree d on the interval [tk[k], tk[k+1]] away from the
// ends: the Lagrange pieces of degree d over points k-d..k+1, blended with
// ever narrower knot spans (Barry-Goldman for d = 1).
double Blend(const std::vector<double>& tk, const std::vector<double>& y, int k, int d, double t) {
  std::vector<double> v;
  const int lo = k - d;
  for (int j = 0; j <= d + 1; ++j) v.push_back(Lagrange(tk, y, lo + j, d, t));
  // Level r blends neighbours j, j+1 over the span [lo+r+j, lo+j+d+1].
  for (int r = 0; r <= d; ++r) {
    std::vector<double> next;
    for (size_t j = 0; j + 1 < v.size(); ++j) {
      const double a = tk[lo + r + j], b = tk[lo + j + d + 1];
      next.push_back(((b - t) * v[j] + (t - a) * v[j + 1]) / (b - a));
    }
    v = next;
  }
  return v[0];
}

struct Spline {
  float knots[64] = {};
  float points[64][2] = {};
  int n = 0;
};

Spline MakeSpline(const std::vector<double>& tk, const std::vector<double>& y) {
  Spline s;
  s.n = static_cast<int>(tk.size());
  for (int i = 0; i < s.n; ++i) {
    s.knots[i] = static_cast<float>(tk[i]);
    s.points[i][0] = static_cast<float>(tk[i]);
    s.points[i][1] = static_cast<float>(y[i]);
  }
  s.knots[s.n] = CC_END_KNOT;
  return s;
}

TEST(CurveSpline, DegreesOneAndTwoMatchThePyramidAwayFromTheEnds) {
  const std::vector<double> tk = {0.0, 0.1, 0.35, 0.5, 0.62, 0.8, 0.93, 1.0};
  const std::vector<double> y = {10, 80, 40, 200, 150, 30, 250, 90};
  const Spline s = MakeSpline(tk, y);
  for (int d = 1; d <= 2; ++d)
    for (int k = d; k + 1 + d < s.n; ++k)
      for (double f : {0.05, 0.3, 0.5, 0.77, 0.95}) {
        const double t = tk[k] + f * (tk[k + 1] - tk[k]);
        float out[2];
        EXPECT_EQ(DialASpline(static_cast<float>(t), s.knots, s.points, 2, s.n, d, out), k);
        EXPECT_NEAR(out[1], Blend(tk, y, k, d, t), 0.02) << "degree " << d << " interval " << k << " at " << t;
      }
}

TEST(CurveSpline, PassesThroughEveryPointAndDegreeZeroIsStraight) {
  const std::vector<double> tk = {0.0, 0.2, 0.3, 0.55, 0.9};
  const std::vector<double> y = {0, 255, 100, 30, 180};
  const Spline s = MakeSpline(tk, y);
  for (int d = 0; d <= 2; ++d)
    for (int i = 0; i < s.n; ++i) {
      float out[2];
      DialASpline(s.knots[i], s.knots, s.points, 2, s.n, d, out);
      EXPECT_NEAR(out[1], y[i], 0.01) << "degree " << d << " point " << i;
    }
  for (int k = 0; k + 1 < s.n; ++k) {
    const double t = (tk[k] + tk[k + 1]) / 2;
    float out[2];
    DialASpline(static_cast<float>(t), s.knots, s.points, 2, s.n, 0, out);
    EXPECT_NEAR(out[1], (y[k] + y[k + 1]) / 2, 0.01);
  }
  // Degree 0 holds the end values before the first knot and after the last.
  float out[2];
  DialASpline(1.5f, s.knots, s.points, 2, s.n, 0, out);
  EXPECT_NEAR(out[1], y.back(), 0.01);
  DialASpline(-0.5f, s.knots, s.points, 2, s.n, 0, out);
  EXPECT_NEAR(out[1], y.front(), 0.01);
}

TEST(CurveSpline, InterpolateSortsAndClampsEveryEntry) {
  // Unsorted points, one far outside the table: every entry is filled,
  // within [low, high], and the caller's points come back sorted.
  CurvePoint pts[4] = {{50, 300, 0}, {0, 0, 0}, {99, 40, 0}, {-40, -500, 0}};
  int32_t out[100];
  std::fill(out, out + 100, 12345);
  Interpolate(4, pts, 100, out, 0, 255);
  EXPECT_EQ(pts[0].x, -40);
  EXPECT_EQ(pts[3].x, 99);
  for (int e = 0; e < 100; ++e) {
    EXPECT_GE(out[e], 0);
    EXPECT_LE(out[e], 255);
  }
  EXPECT_EQ(out[50], 255);  // the point at 300 is clamped
  // A straight line of two points through the whole table.
  CurvePoint line[2] = {{99, 99, 0}, {0, 0, 0}};
  Interpolate(2, line, 100, out, -1000, 1000);
  // Knots at 0 and 0.99 while t = e / 99: y = 100 e / 99 up to the last knot.
  for (int e = 0; e < 99; ++e) EXPECT_NEAR(out[e], e * 100.0 / 99.0, 1.0) << e;
}

// ---------------------------------------------------------------------------
// The editor without a window

class CurveEditor : public ::testing::Test {
 protected:
  void Bind(int n) {
    input.resize(n);
    output.assign(n, 0);
    for (int i = 0; i < n; ++i) input[i] = {0, static_cast<uint32_t>(i * 255 / std::max(n - 1, 1))};
    CC_ResetLinear();
    CC_SetData(input.data(), n, output.data());
  }
  // Opens the editor on n elements; reset: from the two end points, whatever
  // an earlier opening left.
  void Open(int n, int options = 0, bool reset = true) {
    Bind(n);
    CC_SetOptions(options);
    EXPECT_EQ(CC_Main(3), 0);  // no window without the interface library
    if (reset) CC_Reset();
  }
  void TearDown() override {
    CC_Main(4);
    CC_SetData(nullptr, 0, nullptr);
  }
  std::vector<CurveInput> input;
  std::vector<uint8_t> output;
};

TEST_F(CurveEditor, OpeningComputesTheInputAndClosingForgetsTheOpening) {
  CC_SetTitle("T");
  CC_SetGeometry(5, 6, 12);
  Open(256, (1 << 28) | 0x2000 | 0x200, false);  // inversion at opening
  EXPECT_EQ(CC.display_inverted, 1);
  EXPECT_EQ(output[0], 255);
  EXPECT_EQ(output[255], 0);
  for (int i = 1; i < 256; ++i) ASSERT_LE(output[i], output[i - 1]);
  int16_t x = 0, y = 0;
  uint8_t size = 0;
  CC_GetGeometry(&x, &y, &size);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 6);
  EXPECT_EQ(size, 8);  // the class is clamped to 2..8
  CC_Main(4);
  x = 77;
  CC_GetGeometry(&x, &y, &size);
  EXPECT_EQ(x, 77);  // closed: untouched
  EXPECT_EQ(CC.base_size, 3);
  EXPECT_EQ(CC.options, 0u);
  EXPECT_EQ(CC.title[0], 0);
  EXPECT_EQ(CC.px, -10000);
}

// One row: a change to the sliders, handle or limits, and the output of
// every element computed independently from the input i.
struct Composition {
  const char* name;
  void (*apply)();
  int (*expect)(int i);
};

int GammaTable(int g, int i) { return static_cast<int>(255.0 * std::pow(i / 255.0, std::pow(g / 50.0, 4))); }
int ContrastTable(int q, int i) {
  const int d = q * 255 / 200;
  return i < d ? 0 : i > 255 - d ? 255 : (i - d) * 255 / (255 - 2 * d);
}

const Composition kCompositions[] = {
    {"gamma neutral", [] { CC_SetGamma(50); }, [](int i) { return i; }},
    {"gamma 0", [] { CC_SetGamma(0); }, [](int) { return 255; }},
    {"gamma 80", [] { CC_SetGamma(80); }, [](int i) { return GammaTable(80, i); }},
    {"gamma twice", [] { CC_SetGamma(10); CC_SetGamma(30); }, [](int i) { return GammaTable(30, i); }},
    {"contrast 100", [] { CC_SetContrast(100); }, [](int i) { return i <= 127 ? 0 : 255; }},
    {"contrast 50", [] { CC_SetContrast(50); }, [](int i) { return ContrastTable(50, i); }},
    {"gamma then contrast", [] { CC_SetGamma(30); CC_SetContrast(40); },
     [](int i) { return ContrastTable(40, GammaTable(30, i)); }},
    {"lightness", [] { CC_SetLight(40); }, [](int i) { return std::min(i + 40, 255); }},
    {"lightness clamped", [] { CC_SetLight(-500); }, [](int i) { return std::max(i - 120, 0); }},
    {"right limit to 0", [] { CC_MoveLimit(1, 0); }, [](int) { return 0; }},
    {"limits 100..200", [] { CC_MoveLimit(0, 100); CC_MoveLimit(1, 200); },
     [](int i) { return i >= 100 && i < 200 ? i : 0; }},
    {"left limit pushes right", [] { CC_MoveLimit(1, 50); CC_MoveLimit(0, 80); },
     [](int) { return 0; }},
    {"invert discards gamma and lightness", [] { CC_SetGamma(20); CC_SetLight(30); CC_Invert(); },
     [](int i) { return 255 - i; }},
    {"invert twice", [] { CC_Invert(); CC_Invert(); }, [](int i) { return i; }},
    {"reset after sliders", [] { CC_SetGamma(70); CC_SetContrast(20); CC_SetLight(9); CC_ResetButton(); },
     [](int i) { return i; }},
};

TEST_F(CurveEditor, OutputComposition) {
  for (const Composition& c : kCompositions) {
    Open(256);
    c.apply();
    int wrong = 0;
    for (int i = 0; i < 256; ++i)
      if (output[i] != c.expect(i) && wrong++ < 3)
        ADD_FAILURE() << c.name << ": element " << i << " is " << int(output[i]) << ", expected " << c.expect(i);
    CC_Main(4);
  }
}

TEST_F(CurveEditor, LimitPickingMovesTheNearerLimit) {
  Open(100);
  EXPECT_EQ(CC_PickLimit(30), 0);
  EXPECT_EQ(CC_PickLimit(50), 1);  // a tie moves the right limit
  CC_MoveLimit(1, 0);
  EXPECT_EQ(CC_PickLimit(0), 1);   // equal limits: below the left one moves it
  CC_MoveLimit(0, 0);
  CC_MoveLimit(1, 1000);
  EXPECT_EQ(CC.lim_r, 100);
  EXPECT_EQ(CC.lim_corr[99], 0);
}

TEST_F(CurveEditor, SmoothingPassOverAStep) {
  Open(20);
  for (int k = 0; k < 20; ++k) input[k].tone = k < 10 ? 0 : 255;
  input[0].tone = 30;
  input[19].tone = 200;
  CC_SetMode(4);  // one pass
  const int ramp[] = {0, 51, 102, 153, 204, 255};
  for (int j = 0; j < 6; ++j) EXPECT_EQ(output[7 + j], ramp[j]) << 7 + j;
  EXPECT_EQ(output[0], (30 + 0 + 0) / 3);
  EXPECT_EQ(output[19], (255 + 255 + 3 * 200) / 5);
  // The second pass leaves the first pass's end elements.
  CC_SetMode(5);
  EXPECT_EQ(output[0], 10);
  EXPECT_EQ(output[1], (30 + 0 + 0 + 0) / 4);  // element 1 after the first pass only
  EXPECT_EQ(output[19], 222);
}

TEST_F(CurveEditor, SplineModesThroughTwoPointsAreStraight) {
  for (int mode = 1; mode <= 3; ++mode) {
    Open(256, mode << 28);
    CC_Expand();
    CC_SetMode(mode);
    // Knots at 0 and 255/256 while t = e / 255: y = 255 e 256 / (255 x 255).
    for (int e = 0; e < 256; ++e) {
      const double want = std::min(255.0, e * 256.0 / 255.0);
      EXPECT_NEAR(output[e], want, 1.0) << "mode " << mode << " element " << e;
    }
    CC_Main(4);
  }
}

TEST_F(CurveEditor, LongTablesRepeatEachEvaluatedCorrection) {
  Open(1024, 2 << 28);
  CC.cnt_interp = 3;
  CC.interp[0] = {0, 0, 0, 0};
  CC.interp[1] = {0, 0, 400, 250};
  CC.interp[2] = {0, 0, 1023, 10};
  CC_Compute();
  for (int e = 0; e + 2 < 1024; e += 3) {
    EXPECT_EQ(CC.m_corr[e + 1], CC.m_corr[e]);
    EXPECT_EQ(CC.m_corr[e + 2], CC.m_corr[e]);
  }
  EXPECT_EQ(CC.m_corr[1023], CC.m_corr[1023 - 1023 % 3]);
}

TEST_F(CurveEditor, ControlPointsAreAddedDraggedAndRemovedWithinTheirNeighbours) {
  CC_SetGeometry(-10000, -10000, 3);
  Open(256, 1 << 28);
  ASSERT_EQ(CC.cnt_interp, 2);
  EXPECT_EQ(CC.interp[1].gx, 255 * 300 / 256);
  // A press far from both ends adds a point at the pointer.
  const int i = CC_HitPoint(150, 150);
  ASSERT_EQ(i, 1);
  EXPECT_EQ(CC.cnt_interp, 3);
  EXPECT_EQ(CC.interp[1].vx, 150 * 256 / 300);
  EXPECT_EQ(CC.interp[1].vy, 255 - 150 * 255 / 300);
  // Dragged onto its right neighbour it stops one pixel short.
  CC_DragPoint(1, 500, 10);
  EXPECT_EQ(CC.interp[1].gx, CC.interp[2].gx - 1);
  EXPECT_EQ(CC.interp[1].gy, 10);
  // End points move only vertically.
  CC_DragPoint(0, 100, 50);
  EXPECT_EQ(CC.interp[0].gx, 0);
  EXPECT_EQ(CC.interp[0].vy, 255 - 50 * 255 / 300);
  EXPECT_EQ(output[0], CC.interp[0].vy);
  // The ends are never removed; a middle point is.
  EXPECT_EQ(CC_RemovePoint(0), 0);
  EXPECT_EQ(CC_RemovePoint(2), 0);
  EXPECT_EQ(CC_RemovePoint(1), 1);
  EXPECT_EQ(CC.cnt_interp, 2);
  // The spline takes 63 points: no more are added.
  for (int k = 0; k < 73; ++k) CC_HitPoint(4 + 4 * k, (k % 8) * 40);
  EXPECT_EQ(CC.cnt_interp, CC_SPLINE_POINTS);
}

TEST_F(CurveEditor, FreeHandPutsTheOutputOnTheLine) {
  Open(256);
  CC_SetLight(10);
  CC_FreeHand(0, 0, 40, 200, 1);
  EXPECT_EQ(output[40], 200);
  CC_FreeHand(40, 200, 20, 100, 0);
  for (int k = 20; k <= 40; ++k) EXPECT_NEAR(output[k], 100 + (k - 20) * 5, 1) << k;
  // Cut-off elements keep their correction.
  CC_MoveLimit(0, 60);
  CC_FreeHand(50, 0, 70, 0, 0);
  EXPECT_EQ(CC.m_corr[55], 0);
  EXPECT_EQ(output[65], 0);
}

TEST_F(CurveEditor, ResetPointsMirrorWhenInvertedInSplineModes) {
  Open(256, (1 << 28) | 0x200);
  CC_Reset();
  EXPECT_EQ(CC.interp[0].vy, 255);
  EXPECT_EQ(CC.interp[1].vy, 0);
  EXPECT_EQ(output[0], 255);
  EXPECT_EQ(output[255], 0);
}

// ---------------------------------------------------------------------------
// Curve files

class CurveFiles : public CurveEditor {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/crvtestXXXXXX";
    dir = mkdtemp(tmpl);
  }
  void TearDown() override {
    CurveEditor::TearDown();
    std::string cmd = "rm -rf '" + dir + "'";
    (void)std::system(cmd.c_str());
  }
  std::string Path(const char* name) { return dir + "/" + name; }
  std::string Write(const char* name, const std::string& bytes) {
    const std::string p = Path(name);
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  static std::string Read(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  std::string dir;
};

TEST_F(CurveFiles, PointFormKeepsTheShapeAcrossTableSizes) {
  Open(256, (2 << 28) | 0x2000);
  CC_HitPoint(90, 60);
  CC_Compute();
  const std::vector<uint8_t> before = output;
  EXPECT_GT(before[77], 150);
  const std::string p = Path("shape.crv");
  ASSERT_EQ(CC_Save(p.c_str()), 1);
  const std::string text = Read(p);
  EXPECT_EQ(text.rfind("NTRP 1 3\n0 ", 0), 0u) << text;
  EXPECT_EQ(text.back(), ' ');
  CC_Main(4);
  Open(1024);
  ASSERT_EQ(CC_Load(p.c_str()), 1);
  EXPECT_EQ(CC_GetInterpMode(), 2);
  for (int k = 0; k < 256; ++k) EXPECT_NEAR(output[k * 1023 / 255], before[k], 4) << k;
}

TEST_F(CurveFiles, AnySliderMakesTheSaveFlat) {
  Open(256, 1 << 28);
  CC_SetGamma(60);
  const std::string p = Path("flat.crv");
  ASSERT_EQ(CC_Save(p.c_str()), 1);
  const std::string text = Read(p);
  ASSERT_EQ(text.size(), 9u + 1024u);
  EXPECT_EQ(text.substr(0, 9), "FLAT 0 0\n");
  for (int j = 0; j < 1024; ++j) ASSERT_EQ(uint8_t(text[9 + j]), output[255 * j / 1023]) << j;
}

TEST_F(CurveFiles, FlatRoundTrips) {
  // 256 elements come back as they were.
  Open(256);
  CC_SetContrast(30);
  CC_SetLight(-20);
  std::vector<uint8_t> saved = output;
  const std::string p = Path("a.crv");
  ASSERT_EQ(CC_Save(p.c_str()), 1);
  CC_Main(4);
  Open(256);
  ASSERT_EQ(CC_Load(p.c_str()), 1);
  EXPECT_EQ(output, saved);
  EXPECT_EQ(CC_GetInterpMode(), 0);
  CC_Main(4);
  // 1024 elements move one element toward the start.
  Open(1024);
  CC_SetGamma(70);
  saved = output;
  ASSERT_EQ(CC_Save(p.c_str()), 1);
  CC_Main(4);
  Open(1024);
  ASSERT_EQ(CC_Load(p.c_str()), 1);
  for (int k = 0; k < 1023; ++k) ASSERT_EQ(output[k], saved[k + 1]) << k;
  EXPECT_EQ(output[1023], saved[1023]);
}

TEST_F(CurveFiles, TheFourFormsAreRead) {
  Open(256);
  uint8_t table[256];
  // A stored mode 1 with two points: a straight ramp in mode 2.
  const std::string ntrp = Write("n.crv", "NTRP 1 2\n0 0 1000 255 ");
  CC_Main(4);
  ASSERT_EQ(CC_GetCurve(ntrp.c_str(), table), 1);
  EXPECT_EQ(CC_GetInterpMode(), 2);
  for (int k = 0; k < 256; ++k) EXPECT_NEAR(table[k], std::min(255.0, k * 256.0 / 255.0), 1.0) << k;
  // A bare 1024-byte file: sample k x 1023 / 255, no offset.
  std::string raw(1024, '\0');
  for (int j = 0; j < 1024; ++j) raw[j] = static_cast<char>(255 - j / 4);
  ASSERT_EQ(CC_GetCurve(Write("r.crv", raw).c_str(), table), 1);
  for (int k = 0; k < 256; ++k) EXPECT_EQ(table[k], 255 - (k * 1023 / 255) / 4) << k;
  // A bare list: count and points, mode 1.
  ASSERT_EQ(CC_GetCurve(Write("l.txt", "  3\n0 255\t500 0 1000 255").c_str(), table), 1);
  EXPECT_EQ(CC_GetInterpMode(), 1);
  EXPECT_EQ(table[0], 255);
  EXPECT_NEAR(table[127], 0, 2);
  EXPECT_EQ(table[255], 255);
  // A 1024-byte file starting with FLAT is flat, and short after its header:
  // nothing is taken, and the load still succeeds.
  std::string flatish = "FLAT 0 0\n" + std::string(1015, 'x');
  for (auto& v : table) v = 7;
  ASSERT_EQ(CC_GetCurve(Write("f.crv", flatish).c_str(), table), 1);
  for (int k = 0; k < 256; ++k) ASSERT_EQ(table[k], k) << "identity expected at " << k;
}

TEST_F(CurveFiles, BadFilesChangeNothing) {
  struct Bad {
    const char* name;
    std::string bytes;
  };
  const Bad bad[] = {
      {"count too large", "NTRP 0 256\n"},
      {"negative count", "NTRP 0 -1\n"},
      {"points cut short", "NTRP 2 4\n0 0 300 100 600 "},
      {"mode out of range", "NTRP 9 2\n0 0 1000 255 "},
      {"header without numbers", "NTRP\n0 0 1000 255 "},
      {"list count too large", "300 0 0 1000 255"},
      {"list cut short", "3 0 0 1000"},
      {"not numbers", "hello curve"},
      {"empty", ""},
      {"number overflow", "2 99999999999999999999 0 1000 255"},
  };
  Open(256, 1 << 28);
  CC_HitPoint(150, 30);
  CC_Compute();
  const std::vector<uint8_t> before = output;
  const int points = CC.cnt_interp;
  for (const Bad& b : bad) {
    EXPECT_EQ(CC_Load(Write("bad.crv", b.bytes).c_str()), 0) << b.name;
    EXPECT_EQ(output, before) << b.name;
    EXPECT_EQ(CC.cnt_interp, points) << b.name;
    EXPECT_EQ(CC_GetInterpMode(), 1) << b.name;
  }
  EXPECT_EQ(CC_Load(Path("missing.crv").c_str()), 0);
  // A huge file is refused rather than read.
  EXPECT_EQ(CC_Load(Write("huge.crv", std::string(2 << 20, '1')).c_str()), 0);
  EXPECT_EQ(output, before);
  // Not while the editor is open: its binding belongs to the window.
  uint8_t table[256];
  EXPECT_EQ(CC_GetCurve(Write("ok.crv", "NTRP 0 2\n0 0 1000 255 ").c_str(), table), 0);
}

TEST_F(CurveFiles, GetCurveLeavesTheCallersBindingAndSavesNothingWhenUnbound) {
  Bind(256);
  uint8_t table[256];
  const std::string p = Write("ok.crv", "NTRP 0 2\n0 255 1000 0 ");
  ASSERT_EQ(CC_GetCurve(p.c_str(), table), 1);
  EXPECT_EQ(table[0], 255);
  EXPECT_EQ(CC.output, output.data());
  EXPECT_EQ(CC.n, 256);
  EXPECT_TRUE(CC.m_corr.empty());
  // No elements bound: nothing written, success.
  CC_SetData(nullptr, 0, nullptr);
  EXPECT_EQ(CC_Save(Path("none.crv").c_str()), 1);
  EXPECT_FALSE(std::ifstream(Path("none.crv")).good());
  EXPECT_EQ(CC_Load(p.c_str()), 1);
  // A save into a folder that is not there fails and reports it.
  Open(256);
  EXPECT_EQ(CC_Save((dir + "/no/such/x.crv").c_str()), 0);
}

}  // namespace

TEST_F(CurveFiles, MoreControlPointsThanTheSplineTakesStillReachTheLastOne) {
  // 99 points flat at 0 in the left half and one at full scale at the right
  // end: the spline evaluates 63 of them, which must include the end point,
  // so the curve still rises to it.
  for (const int mode : {1, 2}) {
    std::string text = "NTRP " + std::to_string(mode) + " 100\n";
    for (int i = 0; i < 99; ++i) text += std::to_string(i * 5) + " 0 ";
    text += "1000 255 ";
    uint8_t table[256];
    ASSERT_EQ(CC_GetCurve(Write("many.crv", text).c_str(), table), 1);
    EXPECT_GE(table[255], 250) << mode;
    EXPECT_LE(table[60], 5) << mode;
  }
  // The same through Interpolate: the last of 80 points is kept.
  std::vector<CurvePoint> pts;
  for (int i = 0; i < 79; ++i) pts.push_back({i / 2, 0, 0});
  pts.push_back({99, 200, 0});
  int32_t out[100];
  Interpolate(80, pts.data(), 100, out, 0, 1000);
  EXPECT_GE(out[99], 195);
  EXPECT_EQ(out[10], 0);
}

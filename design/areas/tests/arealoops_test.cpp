// The interactive transforms driven by scripted events: the box handles and
// their drags, the rotation's status text and its commit, the tiled preview
// against the committed tiling, and the four-corner stretch against an
// independent numpy computation of the bilinear map, accepted at once, with
// a dragged corner and on a degenerate quadrilateral; every loop refused
// when no scratch record is free.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "design/areas/tests/area_fixture.h"
#include "design/base/folders.h"
#include "design/base/shellinput.h"
#include "design/drawing/drawing.h"
#include "design/areas/loops_internal.h"
#include "design/files/stretch.h"
#include "toolkit/xw.h"

namespace {

using areatest::AreaSpec;
using areatest::Pixels;
using areatest::ReadPixels;

struct Scripted {
  int type, x, y, state;
  int item = 0, detail = 0;
};
std::deque<Scripted> script;
int Next() {
  if (script.empty()) return 1030;
  const Scripted e = script.front();
  script.pop_front();
  SH_Inp->type = e.type;
  SH_Inp->x = e.x;
  SH_Inp->y = e.y;
  SH_Inp->state = e.state;
  SH_Inp->item = e.item;
  SH_Inp->detail = e.detail;
  return e.type;
}

class AreaLoops : public areatest::AreaTest {
 protected:
  void SetUp() override {
    AreaTest::SetUp();
    std::snprintf(FT_AREA, SHELL_FOLDER_SIZE, "%s/work.xpf", folder_.c_str());
    saved_ = ShellInput;
    ShellInput.wait_event = Next;
    Gl.reduction = 1;
    Gl.magnification = 1;
    Gl.origin_x = Gl.origin_y = 0;
    script.clear();
  }
  void TearDown() override {
    ShellInput = saved_;
    AreaTest::TearDown();
  }
  // An area of w x h with random runs of 40 colours in size class b, loaded
  // at (x, y) and made active.
  AreaSpec Make(int w, int h, int x, int y, int b = 8, unsigned seed = 3) {
    Indexed(400, 300, 40);
    std::mt19937 rng(seed);
    AreaSpec s;
    s.w = w;
    s.h = h;
    s.b = b;
    s.colors = areatest::Grey(40);
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w;) {
        const uint32_t v = rng() % 40;
        for (int k = 1 + static_cast<int>(rng() % 4); k > 0 && c < w; --k, ++c) s.pixels.push_back(v);
      }
    const int i = Load(s, x, y);
    EXPECT_GE(i, 0);
    Select_area(i);
    return s;
  }
  ShellInputOps saved_;
};

// ---------------------------------------------------------------------------
// Box rules

TEST(BoxRules, HandlesAndCursors) {
  const AreaBox b{100, 100, 199, 149};
  struct Case {
    int x, y, mask, cursor;
  } cases[] = {{100, 120, 1, 4}, {199, 120, 2, 6}, {150, 100, 4, 8}, {150, 149, 8, 2}, {100, 100, 5, 7},
               {199, 100, 6, 9}, {100, 149, 9, 1}, {199, 149, 10, 3}, {150, 125, 15, 5}, {60, 125, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(BoxHandleMask(b, c.x, c.y, 16), c.mask) << c.x << "," << c.y;
    EXPECT_EQ(BoxCursor(c.mask), c.cursor) << c.mask;
  }
}

TEST(BoxRules, DragsKeepTheMinimumAndShiftKeepsProportions) {
  const AreaBox b{0, 0, 99, 49};
  struct Case {
    const char* name;
    int mask, dx, dy, px, py, m, shift;
    AreaBox want;
  } cases[] = {
      {"right edge +30", 2, 30, 0, 129, 25, 16, 0, {0, 0, 129, 49}},
      {"left edge -30", 1, -30, 0, -30, 25, 16, 0, {-30, 0, 99, 49}},
      {"whole box", 15, 7, 5, 50, 25, 16, 0, {7, 5, 106, 54}},
      {"left edge past the minimum", 1, 95, 0, 95, 25, 16, 0, {83, 0, 99, 49}},
      {"right edge past the minimum at r 4", 2, -95, 0, 4, 25, 64, 0, {0, 0, 64, 64}},
      {"shift from the width", 2, 100, 0, 199, 25, 16, 1, {0, 0, 199, 99}},
  };
  for (const Case& c : cases) {
    const AreaBox got = BoxDragStep(b, c.mask, c.dx, c.dy, c.px, c.py, c.m, c.shift, 100, 50);
    EXPECT_EQ(got.x0, c.want.x0) << c.name;
    EXPECT_EQ(got.y0, c.want.y0) << c.name;
    EXPECT_EQ(got.x1, c.want.x1) << c.name;
    EXPECT_EQ(got.y1, c.want.y1) << c.name;
  }
}

TEST(StretchRules, NearestCornerAndDegenerateQuadrilaterals) {
  StretchState s{};
  StretchStart(&s, 10, 20, 100, 50);
  EXPECT_EQ(s.cx, 10 + 101 / 2);
  EXPECT_EQ(s.cy, 20 + 51 / 2);
  EXPECT_EQ(StretchNearest(s, s.cx, s.cy, 12, 22), 0);
  EXPECT_EQ(StretchNearest(s, s.cx, s.cy, 108, 68), 2);
  EXPECT_EQ(StretchNearest(s, s.cx, s.cy, 0, 80), 3);
  double k[8];
  const int ok_x[4] = {0, 100, 120, -5}, ok_y[4] = {0, 10, 60, 50};
  EXPECT_EQ(StretchCoefficients(ok_x, ok_y, 100, 50, k), 0);
  const int line_x[4] = {0, 50, 100, 0}, line_y[4] = {0, 0, 0, 50};  // three on a line
  EXPECT_EQ(StretchCoefficients(line_x, line_y, 100, 50, k), -1);
  const int same_x[4] = {0, 100, 100, 100}, same_y[4] = {0, 0, 50, 50};  // two on one point
  EXPECT_EQ(StretchCoefficients(same_x, same_y, 100, 50, k), -1);
}

// ---------------------------------------------------------------------------
// Loops

TEST_F(AreaLoops, RotationShowsTheAngleAndAcceptingAtOnceChangesNothing) {
  Make(100, 50, 100, 100);
  const std::string before = A[Active_area].path;
  script = {{' ', 0, 0, 0}};
  Manual_Rotate();
  EXPECT_EQ(A[Active_area].path, before);
  EXPECT_EQ(A[Active_area].width, 100);
  // A drag about the centre (150, 125) from straight left of it turns by the
  // pointer's angle; the status bar shows it in degrees.
  const double turn = 0.5;
  const int px = static_cast<int>(std::lround(150 - 80 * std::cos(turn)));
  const int py = static_cast<int>(std::lround(125 + 80 * std::sin(turn)));
  script = {{XE_PRESS1, 70, 125, 1}, {XE_MOTION, px, py, 1}, {XE_RELEASE, px, py, 0}, {XE_PRESS2, px, py, 0}};
  Manual_Rotate();
  EXPECT_NE(std::strstr(AreaLoopTrace.status, "\u00b0"), nullptr) << AreaLoopTrace.status;
  EXPECT_NEAR(AreaLoopTrace.angle, turn, 0.02);
  EXPECT_EQ(A[Active_area].path, before);  // cancelled
  script = {{XE_PRESS1, 70, 125, 1}, {XE_MOTION, px, py, 1}, {XE_RELEASE, px, py, 0}, {XE_PRESS3, px, py, 0}};
  Manual_Rotate();
  EXPECT_NE(A[Active_area].path, before);
  EXPECT_GT(A[Active_area].height, 50);
}

TEST_F(AreaLoops, BoxDragsResizeAndMove) {
  struct Case {
    const char* name;
    int press_x, drag_to;
    int want_x, want_w;
  } cases[] = {{"right edge +30", 199, 229, 100, 130}, {"left edge -30", 100, 70, 70, 130}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Areas_Reset();
    Make(100, 50, 100, 100);
    script = {{XE_MOTION, c.press_x, 125, 0},
              {XE_PRESS1, c.press_x, 125, 1},
              {XE_MOTION, c.drag_to, 125, 1},
              {XE_RELEASE, c.drag_to, 125, 0},
              {' ', 0, 0, 0}};
    Manual_Resize(0);
    EXPECT_EQ(A[Active_area].width, c.want_w);
    EXPECT_EQ(A[Active_area].height, 50);
    EXPECT_EQ(A[Active_area].area.pos_x, c.want_x);
    EXPECT_EQ(A[Active_area].area.pos_y, 100);
  }
  // Moving the whole box without a change of size commits nothing.
  Areas_Reset();
  Make(100, 50, 100, 100);
  const std::string before = A[Active_area].path;
  script = {{XE_MOTION, 150, 125, 0}, {XE_PRESS1, 150, 125, 1}, {XE_MOTION, 170, 135, 1},
            {XE_RELEASE, 170, 135, 0}, {' ', 0, 0, 0}};
  Manual_Resize(0);
  EXPECT_EQ(A[Active_area].path, before);
  EXPECT_EQ(A[Active_area].area.pos_x, 100);
}

// The tiles the preview shows are those the repeat writer commits.
TEST_F(AreaLoops, TiledPreviewEqualsTheCommittedTiling) {
  struct Case {
    int brick, drop, nw, nh;
  } cases[] = {{3, 0, 30, 20}, {0, 4, 30, 20}, {0, 0, 25, 17}, {7, 0, 23, 31}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.brick) + " " + std::to_string(c.drop));
    Areas_Reset();
    const AreaSpec s = Make(10, 10, 20, 20);
    ImageRec* a = GetActiveArea();
    a->brick_shift = c.brick;
    a->drop_shift = c.drop;
    const int drop = (10 - c.drop) % 10, brick = (10 - c.brick) % 10;
    const PreviewWindow win{0, 0, c.nw, c.nh};
    const std::vector<uint32_t> preview = RepeatPreview(s.pixels.data(), 10, 10, drop, brick, win);
    ASSERT_EQ(Repeat_Area(c.nh, c.nw, drop, brick, 0), 0);
    const Pixels got = ReadPixels(GetActiveArea()->path);
    ASSERT_EQ(got.w, c.nw);
    EXPECT_EQ(got.v, preview);
    // A window of the preview is the same part of the whole.
    const PreviewWindow part{5, 3, 11, 9};
    const std::vector<uint32_t> cut = RepeatPreview(s.pixels.data(), 10, 10, drop, brick, part);
    for (int j = 0; j < part.h; ++j)
      for (int i = 0; i < part.w; ++i)
        EXPECT_EQ(cut[static_cast<size_t>(j) * part.w + i], preview[static_cast<size_t>(j + 3) * c.nw + i + 5]);
  }
}

// The numpy reference: the 8 coefficients solved with numpy.linalg from the
// corners, every destination pixel mapped back; w = -1 without numpy.
Pixels NumpyStretch(const std::string& folder, const AreaSpec& s, const int qx[4], const int qy[4], uint32_t fill) {
  const std::string in = folder + "/src.bin", out = folder + "/stretched.bin";
  {
    std::ofstream o(in, std::ios::binary);
    o.write(reinterpret_cast<const char*>(s.pixels.data()), static_cast<std::streamsize>(s.pixels.size() * 4));
  }
  std::string args = std::string(" ") + AREAS_TEST_SOURCES + "/stretch_reference.py " + in + " " +
                     std::to_string(s.w) + " " + std::to_string(s.h) + " " + std::to_string(fill);
  for (int i = 0; i < 4; ++i) args += " " + std::to_string(qx[i]) + " " + std::to_string(qy[i]);
  args += " " + out + " > " + folder + "/size.txt";
  Pixels p;
  int rc = -1;
  for (const char* python : {"python3", "/usr/bin/python3"})
    if ((rc = std::system((python + args).c_str())) == 0) break;
  if (rc != 0) return p;
  std::ifstream sz(folder + "/size.txt");
  sz >> p.w >> p.h;
  p.v.resize(static_cast<size_t>(p.w) * p.h);
  std::ifstream i(out, std::ios::binary);
  i.read(reinterpret_cast<char*>(p.v.data()), static_cast<std::streamsize>(p.v.size() * 4));
  return p;
}

TEST_F(AreaLoops, StretchEqualsAnIndependentBilinearMap) {
  struct Case {
    const char* name;
    int b;
    int qx[4], qy[4];
  } cases[] = {
      {"rectangle, runs", 8, {0, 37, 37, 0}, {0, 0, 23, 23}},
      {"perspective, runs", 8, {5, 60, 70, 0}, {0, 8, 40, 30}},
      {"skew, raw 16-bit", 16, {10, 50, 40, 0}, {0, 3, 33, 29}},
      {"perspective, raw 24-bit", 20, {0, 45, 52, 3}, {4, 0, 35, 26}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Areas_Reset();
    const AreaSpec s = Make(37, 23, 50, 60, c.b);
    ImageRec* a = GetActiveArea();
    const uint32_t fill = 1u << (a->rle_bits - 1);
    const Pixels want = NumpyStretch(folder_, s, c.qx, c.qy, fill);
    if (want.w < 0) GTEST_SKIP() << "numpy is not installed";
    StretchState st{};
    for (int i = 0; i < 4; ++i) st.x[i] = c.qx[i] + 50, st.y[i] = c.qy[i] + 60;
    ASSERT_EQ(Strech_Area(st), 0);
    a = GetActiveArea();
    const Pixels got = ReadPixels(a->path);
    ASSERT_EQ(got.w, want.w);
    ASSERT_EQ(got.h, want.h);
    int differ = 0;
    for (size_t k = 0; k < got.v.size(); ++k)
      if (got.v[k] != want.v[k] && differ++ < 3)
        ADD_FAILURE() << "(" << k % got.w << "," << k / got.w << "): " << got.v[k] << " numpy " << want.v[k];
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(a->mask_mode, 2);
    EXPECT_EQ(a->n_outline, 5);
    EXPECT_EQ(a->area.pos_x, 50 + std::min(std::min(c.qx[0], c.qx[1]), std::min(c.qx[2], c.qx[3])));
  }
}

// ImageMagick's -distort BilinearReverse on the exported area (grey levels
// of the stored values), nearest-lower lookup at pixel centres: the same
// pixels but where the two pixel-centre conventions meet a source column or
// row; the share of equal pixels inside the quadrilateral is reported.
TEST_F(AreaLoops, StretchBesideImageMagicksBilinearReverse) {
  const char* magick = "/usr/bin/convert-im6.q16";
  if (access(magick, X_OK) != 0) GTEST_SKIP() << "ImageMagick is not installed";
  const AreaSpec s = Make(37, 23, 0, 0);
  const int qx[4] = {10, 50, 40, 0}, qy[4] = {0, 3, 33, 29};
  {
    std::ofstream pgm(folder_ + "/area.pgm", std::ios::binary);
    pgm << "P5 37 23 255\n";
    for (uint32_t v : s.pixels) pgm.put(static_cast<char>(v));
  }
  std::string points;
  const int sx[4] = {0, 36, 36, 0}, sy[4] = {0, 0, 22, 22};
  char pair[64];
  for (int i = 0; i < 4; ++i) {
    std::snprintf(pair, sizeof pair, "%g,%g %g,%g ", sx[i] + 0.5, sy[i] + 0.5, qx[i] + 0.5, qy[i] + 0.5);
    points += pair;
  }
  const std::string cmd = std::string(magick) + " " + folder_ + "/area.pgm -interpolate integer -filter point " +
                          "-virtual-pixel white -define distort:viewport=50x33+0+0 -distort BilinearReverse '" +
                          points + "' -depth 8 gray:" + folder_ + "/im.raw";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::vector<uint8_t> im(50 * 33);
  std::ifstream(folder_ + "/im.raw", std::ios::binary).read(reinterpret_cast<char*>(im.data()), 50 * 33);
  StretchState st{};
  for (int i = 0; i < 4; ++i) st.x[i] = qx[i], st.y[i] = qy[i];
  ASSERT_EQ(Strech_Area(st), 0);
  const Pixels got = ReadPixels(GetActiveArea()->path);
  ASSERT_EQ(got.w, 50);
  ASSERT_EQ(got.h, 33);
  const uint32_t fill = 1u << (GetActiveArea()->rle_bits - 1);
  int inside = 0, equal = 0;
  for (size_t k = 0; k < got.v.size(); ++k)
    if (got.v[k] != fill) {
      ++inside;
      equal += got.v[k] == im[k];
    }
  const double share = static_cast<double>(equal) / inside;
  std::printf("stretch beside ImageMagick BilinearReverse: %d of %d pixels inside equal (%.1f%%)\n", equal, inside,
              100 * share);
  EXPECT_GT(share, 0.9);
}

TEST_F(AreaLoops, StretchAcceptedAtOnceAndADraggedCornerMovesTheArea) {
  const AreaSpec s = Make(40, 30, 100, 100);
  script = {{' ', 0, 0, 0}};
  Manual_Stretch();
  ImageRec* a = GetActiveArea();
  Pixels got = ReadPixels(a->path);
  ASSERT_EQ(got.w, 40);
  ASSERT_EQ(got.h, 30);
  EXPECT_EQ(a->area.pos_x, 100);
  EXPECT_EQ(a->area.pos_y, 100);
  // Column u from trunc(u (w - 1) / w), row v from trunc(v (h - 1) / h).
  for (int v = 0; v < 30; ++v)
    for (int u = 0; u < 40; ++u)
      ASSERT_EQ(got.v[static_cast<size_t>(v) * 40 + u], s.pixels[static_cast<size_t>(v * 29 / 30) * 40 + u * 39 / 40])
          << u << "," << v;
  // The top-left corner dragged 10 left and up moves the area with it.
  script = {{XE_MOTION, 101, 101, 0}, {XE_PRESS1, 101, 101, 1}, {XE_MOTION, 91, 91, 1},
            {XE_RELEASE, 91, 91, 0},  {' ', 0, 0, 0}};
  Manual_Stretch();
  a = GetActiveArea();
  EXPECT_EQ(a->area.pos_x, 90);
  EXPECT_EQ(a->area.pos_y, 90);
  EXPECT_EQ(a->width, 50);
  EXPECT_EQ(a->height, 40);
}

TEST_F(AreaLoops, DegenerateStretchIsRefusedAndTheLoopGoesOn) {
  Make(40, 30, 100, 100);
  ImageRec* a = GetActiveArea();
  const std::string before = a->path;
  const int mode = a->mask_mode;
  // The top-right corner dragged onto the top-left one: refused by the
  // accept, then cancelled; the area is what it was.
  script = {{XE_MOTION, 139, 101, 0}, {XE_PRESS1, 140, 100, 1}, {XE_MOTION, 100, 100, 1},
            {XE_RELEASE, 100, 100, 0}, {' ', 0, 0, 0}, {XE_PRESS2, 0, 0, 0}};
  Manual_Stretch();
  EXPECT_TRUE(script.empty());  // the space did not end the loop
  EXPECT_EQ(a->path, before);
  EXPECT_EQ(a->mask_mode, mode);
  EXPECT_EQ(a->width, 40);
  StretchState st{};
  StretchStart(&st, 100, 100, 40, 30);
  st.x[1] = 100;
  EXPECT_EQ(Strech_Area(st), -2);
  EXPECT_EQ(a->path, before);
}

// A stretch whose work file cannot be written leaves the record as it was:
// its file, its mask mode and its outline still match.
TEST_F(AreaLoops, FailedStretchLeavesTheRecordMatchingItsFile) {
  Make(40, 30, 100, 100, 17);
  ImageRec* a = GetActiveArea();
  const std::string before = a->path;
  const int mode = a->mask_mode, points = a->n_outline;
  std::snprintf(FT_AREA, SHELL_FOLDER_SIZE, "%s/no such folder/work.xpf", folder_.c_str());
  StretchState st{};
  StretchStart(&st, 100, 100, 40, 30);
  st.x[2] += 9;
  EXPECT_EQ(Strech_Area(st), 1);
  EXPECT_EQ(a->path, before);
  EXPECT_EQ(a->mask_mode, mode);
  EXPECT_EQ(a->n_outline, points);
  EXPECT_EQ(a->area.pos_x, 100);
  EXPECT_EQ(ReadPixels(a->path).w, 40);
}

// A preview is composed only where the screen shows it, however large the
// dragged box.
TEST(PreviewRules, OnlyTheVisiblePartIsComposed) {
  AreaView v{};
  v.r = 4;
  v.m = 1;
  v.visW = 400;
  v.visH = 300;
  struct Case {
    int x, y, dw, dh, repeat;
    PreviewWindow want;
  } cases[] = {
      {0, 0, 100, 50, 0, {0, 0, 100, 50}},
      {800, 400, 100000, 80000, 0, {0, 0, 200, 200}},     // from display (200, 100) to the view's end
      {-400, -800, 1000, 1000, 0, {100, 200, 400, 300}},  // starts above and left of the view
      {5000, 0, 100, 100, 0, {0, 0, 0, 100}},             // right of the view: nothing across
      {0, 0, 100000, 80000, 1, {0, 0, 400, 300}},         // repeat view: a screen's worth at most
  };
  for (const Case& c : cases) {
    const PreviewWindow w = PreviewWindowOf(c.x, c.y, c.dw, c.dh, v, c.repeat);
    EXPECT_EQ(w.x, c.want.x) << c.x << "," << c.y;
    EXPECT_EQ(w.y, c.want.y) << c.x << "," << c.y;
    EXPECT_EQ(w.w, c.want.w) << c.x << "," << c.y;
    EXPECT_EQ(w.h, c.want.h) << c.x << "," << c.y;
  }
}

// The turned preview reads every pixel from where the turn laid out by its
// size puts it: a copy pixel (col, row) shown at (x, y) of the preview lies
// at its turned place, within the truncations of both.
TEST(PreviewRules, TheTurnedPreviewShowsEachPixelAtItsTurnedPlace) {
  constexpr int cw = 40, ch = 30;
  std::vector<uint32_t> src(static_cast<size_t>(cw) * ch);
  for (size_t k = 0; k < src.size(); ++k) src[k] = static_cast<uint32_t>(k);
  for (const double t : {0.5, -0.5, 1.2, -2.0}) {
    SCOPED_TRACE(t);
    int nw, nh, ox, oy;
    RotatePreviewSize(cw, ch, t, &nw, &nh, &ox, &oy);
    const std::vector<uint32_t> p = RotatePreview(src.data(), cw, ch, t, 0xFFFFFFFFu, ox, oy, {0, 0, nw, nh});
    ASSERT_EQ(p.size(), static_cast<size_t>(nw) * nh);
    int shown = 0, far = 0;
    for (int y = 0; y < nh; ++y)
      for (int x = 0; x < nw; ++x) {
        const uint32_t v = p[static_cast<size_t>(y) * nw + x];
        if (v == 0xFFFFFFFFu) continue;
        ++shown;
        const double col = v % cw, row = v / cw;
        const double tx = col * std::cos(t) - row * std::sin(t) + ox, ty = col * std::sin(t) + row * std::cos(t) + oy;
        if (std::hypot(tx - x, ty - y) > 2) ++far;
      }
    EXPECT_GT(shown, cw * ch * 9 / 10);
    EXPECT_EQ(far, 0);
  }
}

TEST_F(AreaLoops, EveryLoopIsRefusedWithoutAFreeScratchRecord) {
  Make(10, 10, 20, 20);
  while (Next_area < areas::kAreas) Duplicate_area(0);
  ASSERT_EQ(Next_area, areas::kAreas);
  Select_area(0);
  const std::string before = A[Active_area].path;
  script = {{' ', 0, 0, 0}, {' ', 0, 0, 0}, {' ', 0, 0, 0}};
  Manual_Rotate();
  Manual_Resize(1);
  Manual_Stretch();
  EXPECT_EQ(script.size(), 3u);  // no loop took an event
  EXPECT_EQ(A[Active_area].path, before);
}

std::vector<int> toolbar_calls;

// The tool shows its own toolbar while it runs and gives the main one back at
// its end; the operation list sets the area's operation, and nothing on it
// works without an active area.
TEST_F(AreaLoops, TheToolsToolbarSetsTheOperationOnlyWithAnActiveArea) {
  Make(10, 10, 20, 20);
  toolbar_calls.clear();
  AreaToolbar = [](int code) { toolbar_calls.push_back(code); };
  script = {{DW_EVENT_TOOLBAR, 0, 0, 0, 362, 1}};
  SetFunction(181, 0);
  Area_Manager();
  EXPECT_EQ(A[0].area.place_op, 1);
  ASSERT_GE(toolbar_calls.size(), 3u);
  EXPECT_EQ(toolbar_calls.front(), 1);
  EXPECT_EQ(toolbar_calls.back(), 0);
  // No active area: the list does nothing.
  Select_area(-1);
  AreaToolEvent(0);
  SH_Inp->item = 362;
  SH_Inp->detail = 0;
  AreaToolEvent(DW_EVENT_TOOLBAR);
  EXPECT_EQ(A[0].area.place_op, 1);
  AreaToolbar = nullptr;
}

}  // namespace

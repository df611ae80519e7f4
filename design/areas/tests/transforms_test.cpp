// Transforms of the active area: the repeat against an independent numpy
// tiling in run-length, raw 16-bit and raw 24-bit storage; rotation, resizing
// and mirroring equal to the whole-image writers on the same pixels; the
// reloaded area keeps its place, colours and transparent colours; sizes below
// one and failing writers leave the area as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "design/areas/tests/area_fixture.h"
#include "design/base/folders.h"
#include "design/files/files_services.h"
#include "platform/platform.h"

namespace {

using areatest::AreaSpec;
using areatest::Pixels;
using areatest::ReadPixels;

struct Form {
  int b, mask_mode;
  const char* name;
};
constexpr Form kForms[] = {{8, 0, "runs"}, {16, 0, "raw16"}, {20, 0, "raw24"}, {17, 2, "raw24 c17 masked"}};

class AreaTransforms : public areatest::AreaTest {
 protected:
  void SetUp() override {
    AreaTest::SetUp();
    std::snprintf(FT_AREA, SHELL_FOLDER_SIZE, "%s/work.xpf", folder_.c_str());
  }
  // An area of runs of random values (40 colours) loaded at (x, y) and made
  // active; its description.
  AreaSpec MakeArea(const Form& f, int w, int h, int x, int y, unsigned seed) {
    Indexed(400, 300, 40);
    std::mt19937 rng(seed);
    AreaSpec s;
    s.w = w;
    s.h = h;
    s.b = f.b;
    s.mask_mode = f.mask_mode;
    s.colors = areatest::Grey(40);
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w;) {
        const uint32_t v = rng() % 40;
        for (int k = 1 + static_cast<int>(rng() % 6); k > 0 && c < w; --k, ++c) s.pixels.push_back(v);
      }
    const int i = Load(s, x, y);
    EXPECT_GE(i, 0);
    Select_area(i);
    return s;
  }
  // The numpy tiling of the described pixels; w = -1 when numpy is missing.
  Pixels Numpy(const AreaSpec& s, int nw, int nh, int drop, int brick) {
    const std::string in = folder_ + "/tile.bin", out = folder_ + "/tiled.bin";
    {
      std::ofstream o(in, std::ios::binary);
      o.write(reinterpret_cast<const char*>(s.pixels.data()), static_cast<std::streamsize>(s.pixels.size() * 4));
    }
    const std::string args = std::string(" ") + AREAS_TEST_SOURCES + "/repeat_reference.py " + in + " " +
                             std::to_string(s.w) + " " + std::to_string(s.h) + " " + std::to_string(nw) + " " +
                             std::to_string(nh) + " " + std::to_string(drop) + " " + std::to_string(brick) + " " + out;
    Pixels p;
    int rc = -1;
    for (const char* python : {"python3", "/usr/bin/python3"})
      if ((rc = std::system((python + args).c_str())) == 0) break;
    if (rc != 0) return p;
    p.w = nw;
    p.h = nh;
    p.v.resize(static_cast<size_t>(nw) * nh);
    std::ifstream i(out, std::ios::binary);
    i.read(reinterpret_cast<char*>(p.v.data()), static_cast<std::streamsize>(p.v.size() * 4));
    return p;
  }
};

TEST_F(AreaTransforms, RepeatEqualsNumpyTilingInEveryForm) {
  struct Case {
    int w, h, nw, nh, drop, brick;
    const char* name;
  } cases[] = {
      {10, 10, 10, 10, 0, 0, "same size copied whole"},
      {10, 10, 25, 10, 0, 0, "segments 10, 10, 5"},
      {10, 10, 37, 33, 0, 3, "brick 3"},
      {10, 10, 37, 33, 4, 0, "drop 4"},
      {10, 10, 6, 7, 0, 0, "smaller target"},
      {1100, 4, 2500, 9, 0, 700, "rows across sub-lines"},
  };
  for (const Form& f : kForms)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(f.name) + ": " + c.name);
      Areas_Reset();
      const AreaSpec s = MakeArea(f, c.w, c.h, 13, 17, static_cast<unsigned>(c.nw * 7 + f.b));
      ImageRec* a = GetActiveArea();
      a->area.transparent[5] = 1;
      const std::string before = a->path;
      ASSERT_EQ(Repeat_Area(c.nh, c.nw, c.drop, c.brick, 0), 0);
      a = GetActiveArea();
      EXPECT_NE(before, a->path);
      EXPECT_EQ(a->width, c.nw);
      EXPECT_EQ(a->height, c.nh);
      EXPECT_EQ(a->area.pos_x, 13);
      EXPECT_EQ(a->area.pos_y, 17);
      EXPECT_EQ(a->ncolors, 40u);
      EXPECT_EQ(a->area.transparent[5], 1);
      EXPECT_EQ(a->n_outline, 5);
      const Pixels got = ReadPixels(a->path);
      const Pixels want = Numpy(s, c.nw, c.nh, c.drop, c.brick);
      if (want.w < 0) GTEST_SKIP() << "numpy is not installed";
      ASSERT_EQ(got.w, want.w);
      ASSERT_EQ(got.h, want.h);
      EXPECT_EQ(got.v, want.v);
    }
}

TEST_F(AreaTransforms, RepeatRefusesSizesBelowOneAndKeepsTheArea) {
  MakeArea(kForms[0], 10, 10, 5, 6, 1);
  const std::string before = GetActiveArea()->path;
  for (auto [h, w] : {std::pair{0, 20}, {20, 0}, {-3, 5}}) {
    EXPECT_NE(Repeat_Area(h, w, 0, 0, 0), 0);
    EXPECT_NE(Resize_Area(h, w), 0);
    EXPECT_EQ(GetActiveArea()->path, before);
    EXPECT_EQ(GetActiveArea()->width, 10);
  }
}

TEST_F(AreaTransforms, WithoutAnActiveAreaNothingIsDone) {
  Indexed(40, 30, 8);
  EXPECT_NE(Repeat_Area(20, 20, 0, 0, 0), 0);
  EXPECT_NE(Rotate_Area(0.5), 0);
  EXPECT_NE(Mirror_Area(4), 0);
}

// The same pixels as the edited image run through the whole-image writer give
// the work file the area must hold.
TEST_F(AreaTransforms, RotateResizeMirrorEqualTheWholeImageWriters) {
  struct Op {
    const char* name;
    std::function<int()> area;
    std::function<int(ImageRec*)> writer;
  };
  const Op ops[] = {
      {"rotate 0.4", [] { return Rotate_Area(0.4); }, [](ImageRec* r) { return RotateImage(r, 0.4); }},
      {"quarter turn", [] { return Rotate_Area(1.5708); }, [](ImageRec* r) { return RotateImage(r, 1.5708); }},
      {"resize", [] { return Resize_Area(23, 41); }, [](ImageRec* r) { return ResizeImage(r, 23, 41); }},
      {"mirror 4", [] { return Mirror_Area(4); }, [](ImageRec* r) { return MirrorImage(r, 4); }},
      {"mirror 8", [] { return Mirror_Area(8); }, [](ImageRec* r) { return MirrorImage(r, 8); }},
  };
  for (const Form& f : kForms)
    for (const Op& op : ops) {
      SCOPED_TRACE(std::string(f.name) + ": " + op.name);
      Areas_Reset();
      const AreaSpec s = MakeArea(f, 17, 12, 30, 40, 5);
      // The reference: a second record of the same file written by the
      // writer directly.
      const int twin = Load(s, 30, 40);
      ASSERT_EQ(twin, 1);
      for (int k : {0, 1}) {
        A[k].pivot_x = 4;
        A[k].pivot_y = 3;
      }
      Select_area(0);
      ImageRec* a = GetActiveArea();
      a->area.transparent[7] = 1;
      ImageRec& copy = A[twin];
      ASSERT_EQ(op.writer(&copy), 0);
      const Pixels want = ReadPixels(FT_AREA);
      int want_px = -1, want_py = -1;
      if (XpfFile* wf = XPFOpen(FT_AREA, "r")) {
        if (wf->header) {
          want_px = wf->header->pivot_x;
          want_py = wf->header->pivot_y;
        }
        XPFClose(wf);
      }
      std::remove(FT_AREA);
      ASSERT_EQ(op.area(), 0);
      a = GetActiveArea();
      const Pixels got = ReadPixels(a->path);
      ASSERT_GT(got.w, 0);
      EXPECT_EQ(got.w, want.w);
      EXPECT_EQ(got.h, want.h);
      EXPECT_EQ(got.v, want.v);
      EXPECT_EQ(a->area.pos_x, copy.area.pos_x);
      EXPECT_EQ(a->area.pos_y, copy.area.pos_y);
      EXPECT_EQ(a->area.transparent[7], 1);
      EXPECT_EQ(a->ncolors, 40u);
      EXPECT_EQ(a->pivot_x, want_px);  // the pivot moved with the pixels
      EXPECT_EQ(a->pivot_y, want_py);
    }
}

}  // namespace

namespace {

TEST(RotationRules, ValidAnglesKeepTheTurnedSidesVisible) {
  ImageRec a{};
  struct Case {
    int w, h, r;
    double angle, want;
  } cases[] = {{100, 100, 1, 0.0, 0.02}, {100, 50, 1, 0.0, 0.03}, {20, 20, 4, 0.1, 0.21}, {100, 100, 1, 0.7, 0.7}};
  for (const Case& c : cases) {
    a.width = c.w;
    a.height = c.h;
    EXPECT_NEAR(ValidateAngle(&a, c.angle, c.r), c.want, 1e-9) << c.w << "x" << c.h << " r " << c.r;
  }
  // Narrower than the reduction: no angle passes; the search ends after a
  // turn with an angle other than the one asked for.
  a.width = 3;
  a.height = 100;
  const double x = ValidateAngle(&a, 0.4, 4);
  EXPECT_NE(x, 0.4);
  EXPECT_LT(x, 0.4 + 2 * M_PI + 0.02);
}

// The preview turns the area by every angle that passes, also those whose
// validation comes back a unit in the last place off (a dragged handle's
// angle, then negated, as the loop previews it); an angle that had to
// change shows the area unturned.
TEST(RotationRules, ThePreviewTurnsByEveryAngleThatPasses) {
  ImageRec a{};
  struct Case {
    int w, h, r;
    double angle;
    bool turned;
  } cases[] = {{40, 30, 1, -0.49734271634682242, true}, {40, 30, 1, 0.5, true}, {100, 100, 1, 0.0, false},
               {3, 100, 4, 0.4, false}, {20, 20, 4, 0.1, false}, {20, 20, 4, 0.21, true}};
  for (const Case& c : cases) {
    a.width = c.w;
    a.height = c.h;
    EXPECT_EQ(AngleShowsTurned(&a, c.angle, c.r), c.turned) << c.w << "x" << c.h << " r " << c.r << " at " << c.angle;
  }
  a.width = 40;
  a.height = 30;
  EXPECT_NE(ValidateAngle(&a, -0.49734271634682242, 1), -0.49734271634682242) << "the rounding the rule allows for";
}

TEST(RotationRules, StatusTextInDegreesWithTheDegreeSign) {
  char text[100];
  AngleStatusText(-0.5, text, sizeof text);
  EXPECT_NE(std::string(text).find(": -28.65\u00b0"), std::string::npos) << text;
  AngleStatusText(3.5, text, sizeof text);
  EXPECT_NE(std::string(text).find(": -159.46\u00b0"), std::string::npos) << text;
  EXPECT_NEAR(AngleDegrees(0.0), 0.0, 1e-12);
}

TEST(RotationRules, OutlineTurnsAboutThePivotOrTheCentre) {
  ImageRec a{};
  a.width = 40;
  a.height = 20;
  int cx, cy;
  RotationCentre(&a, &cx, &cy);
  EXPECT_EQ(cx, 20);
  EXPECT_EQ(cy, 10);
  a.pivot_x = 3;
  RotationCentre(&a, &cx, &cy);
  EXPECT_EQ(cx, 3);
  EXPECT_EQ(cy, 0);
  const int32_t pts[] = {0, 0, 40, 0, 40, 20, 0, 20};
  int32_t out[8];
  TurnOutline(pts, 4, M_PI / 2, 20, 10, out);
  // A quarter turn about the centre: (0, 0) goes to (10, 30) within a pixel.
  EXPECT_NEAR(out[0], 10, 1);
  EXPECT_NEAR(out[1], 30, 1);
}

}  // namespace

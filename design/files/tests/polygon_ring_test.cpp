// Polygon cut against the polygon's inside, and the circular distortion
// against its own formula computed here, in both modes.
#include <cmath>
#include <cstring>
#include <vector>
#include <unistd.h>

#include "design/drawing/drawing.h"
#include "design/files/geomdialogs.h"
#include "design/files/tests/geom_fixture.h"

namespace {

using namespace geomtest;

class Shapes : public WriterTest {};

TEST_F(Shapes, PolygonCutKeepsTheInsideAndMasksTheRest) {
  const std::string out = folder_ + "/poly.xpf";
  for (const Form& f : kForms) {
    SCOPED_TRACE(f.name);
    const Pixels src = Make(f, 30, 20, 3, 4);
    const uint32_t bit = RLE_row(f.b, 1)->mask_bit;
    VertexRec tri[3] = {{5, 2, 0, 0}, {24, 2, 0, 0}, {5, 16, 0, 0}};
    ASSERT_EQ(_CutPolygon("cut", out.c_str(), tri, 3), 0);
    XpfImageHeader h{};
    const Pixels got = Read(out, &h);
    ASSERT_EQ(got.w, 20);
    ASSERT_EQ(got.h, 15);
    EXPECT_EQ(h.mask_mode, 2);
    int inside = 0;
    for (int y = 0; y < 15; ++y)
      for (int x = 0; x < 20; ++x) {
        // Well inside the triangle: the design; well outside: masked background.
        const double edge = x / 19.0 + y / 14.0;
        if (edge < 0.85) {
          ASSERT_EQ(got.at(x, y), src.at(5 + x, 2 + y)) << x << "," << y;
          ++inside;
        } else if (edge > 1.15) {
          ASSERT_EQ(got.at(x, y), bit) << x << "," << y;
        }
      }
    EXPECT_GT(inside, 100);
  }
  // A polygon wholly outside the image keeps nothing.
  VertexRec away[3] = {{100, 100, 0, 0}, {120, 100, 0, 0}, {100, 130, 0, 0}};
  EXPECT_EQ(_CutPolygon("cut", (folder_ + "/none.xpf").c_str(), away, 3), 22);
  EXPECT_NE(access((folder_ + "/none.xpf").c_str(), F_OK), 0);
}

// Extents of polygons lying wholly left of and above the origin: the largest
// coordinate is negative too, so the box does not reach to 0.
TEST(PolygonBox, ExtentsOfNegativeCoordinates) {
  struct Case {
    std::vector<VertexRec> v;
    int x, y, w, h;
  };
  const Case cases[] = {
      {{{-10, -20, 0, 0}, {-4, -20, 0, 0}, {-10, -7, 0, 0}}, -10, -20, 7, 14},
      {{{-3, -3, 0, 0}}, -3, -3, 1, 1},
      {{{-5, 2, 0, 0}, {-1, 9, 0, 0}}, -5, 2, 5, 8},
      {{{4, 6, 0, 0}, {9, 8, 0, 0}}, 4, 6, 6, 3},
  };
  for (const Case& c : cases) {
    int x = 0, y = 0, w = 0, h = 0;
    PolygonExtents(c.v.data(), static_cast<int>(c.v.size()), &x, &y, &w, &h);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(clip_end[0], c.x + c.w - 1);
    EXPECT_EQ(clip_end[1], c.y + c.h - 1);
  }
}

// In the repeat view a polygon left of and above the image cuts the copies
// there: the kept box is the polygon's own.
TEST_F(Shapes, PolygonCutOutsideTheImageInTheRepeatView) {
  const std::string out = folder_ + "/neg.xpf";
  const Pixels src = Make(kForms[0], 20, 10, 5, 4);
  Image.repeat_view = 1;
  VertexRec box[4] = {{-15, -8, 0, 0}, {-6, -8, 0, 0}, {-6, -2, 0, 0}, {-15, -2, 0, 0}};
  ASSERT_EQ(_CutPolygon("cut", out.c_str(), box, 4), 0);
  const Pixels got = Read(out);
  ASSERT_EQ(got.w, 10);
  ASSERT_EQ(got.h, 7);
  // The rectangle's inside comes from the tile, folded.
  for (int y = 1; y < 6; ++y)
    for (int x = 1; x < 9; ++x) ASSERT_EQ(got.at(x, y), src.at((x - 15 + 40) % 20, (y - 8 + 20) % 10)) << x << "," << y;
  Image.repeat_view = 0;
}

// The ring formula, written out here: distance d to the centre gives the
// source row R - d, the angle round it the column.
int Dist(int x1, int y1, int x2, int y2) {
  const double dx = x1 - x2, dy = y1 - y2;
  return int(std::sqrt(dx * dx + dy * dy + 0.5));
}

TEST_F(Shapes, RepeatedRingFollowsItsFormula) {
  for (const Form& f : {kForms[0], kForms[2], kForms[5]}) {
    SCOPED_TRACE(f.name);
    const Pixels src = Make(f, 40, 12, 7, 5);
    const uint32_t bit = RLE_row(f.b, 1)->mask_bit;
    const int R = 30;
    ASSERT_EQ(CircularDistort(R, 4, 360.0), 0);
    const Pixels got = Current();
    ASSERT_EQ(got.w, 2 * R);
    ASSERT_EQ(got.h, 2 * R);
    EXPECT_EQ(Image.mask_mode, 2);
    const double A = 2 * M_PI / 4;
    for (int y = 0; y < 2 * R; ++y)
      for (int x = 0; x < 2 * R; ++x) {
        const int row = R - Dist(x - R, y, 0, R);
        const int col = int((std::fmod(std::atan2(double(y - R), double(x - R)) + M_PI, A)) * 39 / A);
        const uint32_t want = row >= 0 && row < 12 && col >= 0 && col < 40 ? src.at(col, row) : bit;
        ASSERT_EQ(got.at(x, y), want) << x << "," << y;
      }
    // The hole round the centre is masked.
    EXPECT_EQ(got.at(R, R), bit);
  }
}

TEST_F(Shapes, SingleRingIsAQuarterDisc) {
  const Pixels src = Make(kForms[0], 50, 20, 2, 6);
  const uint32_t bit = RLE_row(8, 1)->mask_bit;
  const int R = 20;  // radius = height: a quarter disc
  ASSERT_EQ(CircularDistort(R, 1, 90.0), 0);
  const Pixels got = Current();
  EXPECT_GE(got.w, R - 1);
  EXPECT_LE(got.w, R + 1);
  const double A = M_PI / 2;
  int shown = 0;
  for (int y = 0; y < got.h; ++y)
    for (int x = 0; x < got.w; ++x) {
      const uint32_t v = got.at(x, y);
      if (v == bit) continue;
      ++shown;
      const int row = R - Dist(x, y, 0, R);
      const int col = int((std::atan2(double(y - R), double(x)) + M_PI / 2) * 49 / A);
      const uint32_t want = row >= 0 && row < 20 && col >= 0 && col < 50 ? src.at(col, row) : 0;
      ASSERT_EQ(v, want) << x << "," << y;
    }
  EXPECT_GT(shown, int(0.8 * M_PI / 4 * R * R));
  EXPECT_EQ(Gl.image_path[0], 0);
  // A number of copies with an angle that is no part of the circle is refused.
  EXPECT_EQ(CircularDistort(R, 3, 100.0), -1);
}

// Sources of several sub-lines in every stored form, one sub-line damaged
// (its runs fall short of its width, another's pass it): each ring pixel is
// the value RLE_GetPixel gives for its source position, in both modes.
TEST_F(Shapes, RingReadsEverySourceFormAsThePixelReader) {
  for (const Form& f : kForms) {
    for (int number : {1, 4}) {
      SCOPED_TRACE(testing::Message() << f.name << " copies " << number);
      const int W = 2100, H = 24, R = number == 1 ? 60 : 40;
      Make(f, W, H, 9, 30);
      if (RLE_size->storage != RLE_STORE_RAW16 && RLE_size->storage != RLE_STORE_RAW24) {
        const int b = static_cast<int>(RLE_size->bits);
        const uint16_t short_words[] = {static_cast<uint16_t>((99u << b) | 3u), static_cast<uint16_t>((199u << b) | 4u)};
        const uint16_t long_words[] = {static_cast<uint16_t>((200u << b) | 5u), static_cast<uint16_t>((200u << b) | 6u),
                                       static_cast<uint16_t>((200u << b) | 7u), static_cast<uint16_t>((200u << b) | 8u),
                                       static_cast<uint16_t>((200u << b) | 9u), static_cast<uint16_t>((200u << b) | 1u)};
        auto put = [&](int row, int sub, const uint16_t* words, int n) {
          auto* data = static_cast<uint8_t*>(malloc_i(static_cast<size_t>(2 * n)));
          std::memcpy(data, words, static_cast<size_t>(2 * n));
          imagestore::ReplaceSubData(imagestore::SubIndex(&Image, row, sub), data, 2 * n,
                                     RLE_FORMAT(RLE_size->bits, RLE_size->variant));
        };
        put(5, 1, short_words, 2);
        put(11, 0, long_words, 6);
      }
      std::vector<uint32_t> src(static_cast<size_t>(W) * H);
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) src[static_cast<size_t>(y) * W + x] = RLE_GetPixel(&Image, y, x);
      const uint32_t bit = RLE_row(f.b, 1)->mask_bit;
      const double angle = number == 1 ? 90.0 : 360.0;
      ASSERT_EQ(CircularDistort(R, number, angle), 0);
      const Pixels got = Current();
      const double A = number == 1 ? M_PI / 2 : 2 * M_PI / number;
      int shown = 0;
      for (int y = 0; y < got.h; ++y)
        for (int x = 0; x < got.w; ++x) {
          const uint32_t v = got.at(x, y);
          if (number == 1 && v == bit) continue;
          const int cx = number == 1 ? 0 : R;
          const int row = R - Dist(x - cx, y, 0, R);
          const double t = number == 1 ? std::atan2(double(y - R), double(x)) + M_PI / 2
                                       : std::fmod(std::atan2(double(y - R), double(x - cx)) + M_PI, A);
          const int col = int(t * (W - 1) / A);
          const bool inside = row >= 0 && row < H && col >= 0 && col < W;
          const uint32_t want = inside ? src[static_cast<size_t>(row) * W + col] : (number == 1 ? 0 : bit);
          ASSERT_EQ(v, want) << x << "," << y;
          shown += inside;
        }
      EXPECT_GT(shown, 100);
    }
  }
}

// Rings large enough that many output pixels fall on or next to column and
// copy edges (the axes, the diagonals, copies of a third of the circle), over
// several source sub-lines: every pixel equals the formula with the library's
// atan2, in runs, raw 16-bit and raw 24-bit masked sources.
TEST_F(Shapes, LargeRingsFollowTheFormulaAtEveryEdge) {
  struct Case {
    int number;
    double angle;
    int W, H, R;
  };
  const Case cases[] = {{4, 360.0, 2500, 90, 300}, {3, 360.0, 1536, 60, 240},
                        {2, 180.0, 1200, 50, 200}, {1, 90.0, 2049, 80, 260},
                        {1, 60.0, 999, 40, 200}};
  for (const Form* form : {&kForms[0], &kForms[2], &kForms[6]}) {
    const Form& f = *form;
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << f.name << " copies " << c.number << " angle " << c.angle);
      const Pixels src = Make(f, c.W, c.H, 11, 9);
      if (&f == &kForms[0]) {
        // Run-length sources also as a saved design loaded again, whose
        // sub-lines carry format bytes of their own.
        const std::string path = folder_ + "/ring-source.xpf";
        Image.state = IMG_STATE_MODIFIED;
        ASSERT_EQ(SaveImage(path.c_str(), SAVE_PLAIN), 0);
        ReloadImage(path.c_str(), 1);
        ASSERT_EQ(Current().v, src.v);
      }
      const uint32_t bit = RLE_row(f.b, 1)->mask_bit;
      ASSERT_EQ(CircularDistort(c.R, c.number, c.angle), 0);
      const Pixels got = Current();
      const bool single = c.number == 1;
      const double A = single ? c.angle * (M_PI / 2) / 90 : c.angle / 57.2957795132 / c.number;
      const int cx = single || c.angle != 360.0 ? 0 : c.R;
      int shown = 0;
      for (int y = 0; y < got.h; ++y)
        for (int x = 0; x < got.w; ++x) {
          const uint32_t v = got.at(x, y);
          if (single && v == bit) continue;
          const int row = c.R - Dist(x - cx, y, 0, c.R);
          const double t = single ? std::atan2(double(y - c.R), double(x)) + M_PI / 2
                                  : std::fmod(std::atan2(double(y - c.R), double(x - cx)) + M_PI, A);
          const int col = int(std::trunc(t * (c.W - 1) / A));
          const bool inside = row >= 0 && row < c.H && col >= 0 && col < c.W;
          const uint32_t want = inside ? src.at(col, row) : (single ? 0 : bit);
          ASSERT_EQ(v, want) << x << "," << y;
          shown += inside;
        }
      EXPECT_GT(shown, 1000);
    }
  }
}

// Rings whose source is at least as high as the radius fill the whole disc:
// the corners past the outer circle are masked and every pixel inside reads
// the source. Outputs more than one band of rows and one tile of columns
// high and wide, of odd and even sides, radii on both sides of the source's
// height, in run-length, masked run-length and raw sources.
TEST_F(Shapes, RingsFillingTheDiscMaskOnlyPastTheOuterCircle) {
  struct Case {
    int number;
    double angle;
    int W, H, R;
  };
  const Case cases[] = {{4, 360.0, 301, 150, 131}, {4, 360.0, 1100, 129, 129}, {3, 360.0, 517, 260, 259},
                        {2, 180.0, 777, 200, 199}, {4, 90.0, 2051, 300, 257}, {4, 360.0, 64, 141, 140},
                        {2, 360.0, 1024, 400, 300}};
  for (const Form* form : {&kForms[0], &kForms[1], &kForms[2], &kForms[4], &kForms[6]}) {
    const Form& f = *form;
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << f.name << " copies " << c.number << " angle " << c.angle << " R " << c.R);
      const Pixels src = Make(f, c.W, c.H, 5, 7);
      const uint32_t bit = RLE_row(f.b, 1)->mask_bit;
      ASSERT_EQ(CircularDistort(c.R, c.number, c.angle), 0);
      const Pixels got = Current();
      const double A = c.angle / 57.2957795132 / c.number;
      const int cx = c.angle == 360.0 ? c.R : 0;
      int masked_inside = 0, outside = 0;
      for (int y = 0; y < got.h; ++y)
        for (int x = 0; x < got.w; ++x) {
          const int d = Dist(x - cx, y, 0, c.R);
          const int row = c.R - d;
          const double t = std::fmod(std::atan2(double(y - c.R), double(x - cx)) + M_PI, A);
          const int col = int(std::trunc(t * (c.W - 1) / A));
          const bool inside = row >= 0 && row < c.H && col >= 0 && col < c.W;
          const uint32_t want = inside ? src.at(col, row) : bit;
          ASSERT_EQ(got.at(x, y), want) << x << "," << y;
          outside += d > c.R;
          masked_inside += d <= c.R && !inside;
        }
      // A full circle leaves its corners past the ring.
      if (c.angle == 360.0) {
        EXPECT_GT(outside, c.R * c.R / 2);
      }
      EXPECT_LT(masked_inside, c.R);
    }
  }
}

}  // namespace

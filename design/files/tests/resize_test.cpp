// Resampling writer: raw rows sampled at trunc(X / kx), run-length rows by the
// rounded run ends, in every stored form; the header scaled; bad sizes
// refused; the command reloads the image and undo brings it back.
#include <cmath>
#include <unistd.h>

#include "design/files/tests/geom_fixture.h"
#include "design/imagestore/undo.h"

namespace {

using namespace geomtest;

// Independent expectation: raw columns by trunc(X / kx); run-length rows by
// the rule that source pixel p covers output [round(p kx), round((p + 1) kx)),
// which gives the same rows as scaling each run's end.
Pixels Expected(const Pixels& s, int W, int H, bool runs) {
  Pixels e;
  e.w = W;
  e.h = H;
  e.v.resize(static_cast<size_t>(W) * H);
  const double kx = double(W) / s.w, ky = double(H) / s.h;
  std::vector<int> col(W);
  if (runs) {
    int p = 0;
    for (int X = 0; X < W; ++X) {
      while (p < s.w - 1 && std::trunc((p + 1) * kx + 0.5) <= X) ++p;
      col[X] = p;
    }
  } else {
    for (int X = 0; X < W; ++X) col[X] = std::min(s.w - 1, int(std::trunc(X / kx)));
  }
  for (int Y = 0; Y < H; ++Y) {
    const int sy = std::min(s.h - 1, int(std::trunc(Y / ky)));
    for (int X = 0; X < W; ++X) e.v[size_t(Y) * W + X] = s.at(col[X], sy);
  }
  return e;
}

class Resize : public WriterTest {};

TEST_F(Resize, EveryFormAndSizeMatchesTheSamplingRule) {
  const double factors[][2] = {{2.0, 2.0}, {0.5, 0.5}, {0.73, 1.37}, {3.0, 0.34}, {1.0, 1.0}};
  for (const Form& f : kForms) {
    for (const Size& s : kSizes) {
      const Pixels src = Make(f, s.w, s.h);
      for (const auto& k : factors) {
        const int W = std::max(1, int(s.w * k[0])), H = std::max(1, int(s.h * k[1]));
        SCOPED_TRACE(std::string(f.name) + " " + std::to_string(s.w) + "x" + std::to_string(s.h) +
                     " -> " + std::to_string(W) + "x" + std::to_string(H));
        ASSERT_EQ(ResizeImage(&Image, H, W), 0);
        const Pixels got = Read(FT_AREA);
        ASSERT_EQ(got.w, W);
        ASSERT_EQ(got.h, H);
        const bool runs = ZEF_StorageOf(f.b, f.mask_mode != 0) == ZEF_STORE_RUNS;
        EXPECT_EQ(got.v, Expected(src, W, H, runs).v);
        unlink(FT_AREA);
      }
    }
  }
}

TEST_F(Resize, RunsDoubleAndHalveAndLongRunsSplit) {
  storetest::NewImage(8, 1, 4, 0, 12);  // class 12: longest run 16
  const uint32_t row[8] = {1, 1, 1, 2, 2, 2, 2, 2};
  ISL_store(0, -1, row);
  ASSERT_EQ(ResizeImage(&Image, 1, 16), 0);
  Pixels got = Read(FT_AREA);
  EXPECT_EQ(got.v, (std::vector<uint32_t>{1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}));
  ASSERT_EQ(ResizeImage(&Image, 1, 4), 0);
  EXPECT_EQ(Read(FT_AREA).v, (std::vector<uint32_t>{1, 1, 2, 2}));
  // 5 pixels of 2 grow to 50: several words of the longest run.
  ASSERT_EQ(ResizeImage(&Image, 1, 80), 0);
  got = Read(FT_AREA);
  ASSERT_EQ(got.w, 80);
  for (int x = 0; x < 80; ++x) EXPECT_EQ(got.v[x], x < 30 ? 1u : 2u) << x;
}

TEST_F(Resize, HeaderIsScaled) {
  Make(kForms[0], 100, 50);
  Image.pivot_x = 33;
  Image.pivot_y = 21;
  Image.brick_shift = 25;
  Image.drop_shift = 10;
  Image.repeat_width = 300;
  Image.resolution = 12.0;
  ASSERT_EQ(ResizeImage(&Image, 75, 150), 0);
  XpfImageHeader h{};
  Read(FT_AREA, &h);
  EXPECT_EQ(h.pivot_x, 49);
  EXPECT_EQ(h.pivot_y, 31);
  EXPECT_EQ(h.brick_shift, 37);
  EXPECT_EQ(h.drop_shift, 15);
  EXPECT_EQ(h.repeat_width, 300);
  const double resolution = h.resolution;  // the header is packed: read the field out first
  EXPECT_EQ(resolution, 12.0);
}

TEST_F(Resize, SizesBelowOneAreRefused) {
  Make(kForms[0], 10, 10);
  for (auto [H, W] : {std::pair{0, 5}, {5, 0}, {-3, 5}}) {
    EXPECT_EQ(ResizeImage(&Image, H, W), 1);
    EXPECT_NE(access(FT_AREA, F_OK), 0);
  }
  EXPECT_EQ(Image.width, 10);
}

TEST_F(Resize, CommandReplacesTheImageAndUndoRestoresIt) {
  UndoWholeImage = 1;
  U_Reset();
  const Pixels src = Make(kForms[1], 300, 40);
  ASSERT_EQ(Resize_Image(20, 219), 0);
  EXPECT_EQ(Image.width, 219);
  EXPECT_EQ(Image.height, 20);
  EXPECT_EQ(Current().v, Expected(src, 219, 20, true).v);
  EXPECT_NE(access(FT_AREA, F_OK), 0);
  Undo();
  EXPECT_EQ(Image.width, 300);
  EXPECT_EQ(Current().v, src.v);
}

}  // namespace

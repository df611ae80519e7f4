// Placing against an independent reference: a grey design and a grey area
// are written to PNG files, place_reference.py computes the placed design
// with numpy (operators, density, transparent and protected pixels), and the
// placed design must equal it pixel for pixel in run-length, raw 16-bit and
// raw 24-bit storage, the fast way and the slow way; ImageMagick's -compose
// operators agree within one level.
#include <gtest/gtest.h>


#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "design/areas/tests/area_fixture.h"
#include "testsupport/testsupport.h"

namespace {

using areatest::AreaSpec;

class Reference : public areatest::AreaTest {
 protected:
  // Pixels of the design whose index differs by more than tolerance from the
  // red value of the PNG file (-1 when the file cannot be read).
  static int DiffersFrom(const std::string& path, int tolerance) {
    ZefFile* z = ZEF_Open(path.c_str(), "r");
    if (!z) return -1;
    std::vector<uint8_t> line(static_cast<size_t>(Image.width) * 3);
    int wrong = 0;
    for (int y = 0; y < Image.height; ++y) {
      if (ZEF_ReadRGBLine(z, y, line.data()) != 0) {
        wrong = -1;
        break;
      }
      const auto row = areatest::RowOf(y);
      for (int x = 0; x < Image.width; ++x)
        if (std::abs(static_cast<int>(row[x]) - line[3 * static_cast<size_t>(x)]) > tolerance && wrong++ < 5)
          ADD_FAILURE() << "pixel " << x << "," << y << ": " << row[x] << " != " << int(line[3 * x]);
    }
    ZEF_Close(z);
    return wrong;
  }
};

TEST_F(Reference, PlacedDesignEqualsNumpy) {
  constexpr int W = 1500, H = 24, w = 1100, h = 15;
  std::mt19937 rng(46);
  struct Case {
    int b, op, density, x, y;
  } cases[] = {{9, 0, 255, 200, 3},  {9, 1, 255, -40, -4}, {9, 2, 128, 300, 12}, {16, 3, 255, 500, 0},
               {16, 5, 77, 10, 5},   {18, 4, 255, 390, 9}, {18, 6, 200, -7, 2},  {9, 0, 0, 5, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "class " << c.b << " op " << c.op << " density " << c.density);
    Areas_Reset();
    storetest::NewImage(W, H, 256, 0, c.b);
    Image.image_type = IMG_TYPE_GREYS;
    std::vector<uint32_t> design(static_cast<size_t>(W) * H);
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W;) {
        const uint32_t v = rng() % 256;
        for (int k = 1 + rng() % 40; k > 0 && x < W; --k, ++x) design[static_cast<size_t>(y) * W + x] = v;
      }
      EXP_LineWrite(design.data() + static_cast<size_t>(y) * W, y, 0, W);
    }
    EXP_Cache(9);
    const std::vector<uint32_t> protected_ix = {17, 120, 201};
    for (uint32_t p : protected_ix) Image.extra->protection[p] = 1;
    // The area: 40 grey colours, colours 3 and 11 transparent.
    AreaSpec s;
    s.w = w;
    s.h = h;
    for (int i = 0; i < 40; ++i) {
      const uint8_t g = static_cast<uint8_t>(i * 6 + 3);
      s.colors.push_back({0, g, g, g});
    }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w;) {
        const uint32_t v = rng() % 40;
        for (int k = 1 + rng() % 30; k > 0 && x < w; --k, ++x) s.pixels.push_back(v);
      }
    const int n = Load(s, c.x, c.y);
    ASSERT_GE(n, 0);
    ImageRec& a = A[n];
    a.area.transparent[3] = a.area.transparent[11] = 1;
    a.area.place_op = static_cast<uint8_t>(c.op);
    a.area.density = static_cast<uint8_t>(c.density);
    // Export: the design's indices, and the area's mixed values with its transparency.
    std::vector<uint8_t> rgb(static_cast<size_t>(W) * H * 3);
    for (size_t i = 0; i < design.size(); ++i) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = static_cast<uint8_t>(design[i]);
    ASSERT_TRUE(areatest::WritePng(folder_ + "/design.png", W, H, rgb));
    std::vector<uint8_t> argb(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < s.pixels.size(); ++i) {
      argb[3 * i] = a.colors[s.pixels[i]].work;
      argb[3 * i + 1] = a.area.transparent[s.pixels[i]] ? 255 : 0;
    }
    ASSERT_TRUE(areatest::WritePng(folder_ + "/area.png", w, h, argb));
    std::vector<std::string> args = {"", std::string(AREAS_TEST_SOURCES) + "/place_reference.py", folder_,
                                     std::to_string(c.op), std::to_string(c.density), std::to_string(c.x),
                                     std::to_string(c.y)};
    for (uint32_t p : protected_ix) args.push_back(std::to_string(p));
    // The first Python 3 on the path may lack numpy where the system one has it.
    int status = 77;
    for (const char* python : {"python3", "/usr/bin/python3"}) {
      args[0] = python;
      status = testsupport::RunProgram(args, testsupport::RUN_QUIET_OUT);
      if (status != 77 && status != 127) break;
    }
    if (status == 77 || status == 127) GTEST_SKIP() << "python3 with numpy and Pillow is missing";
    ASSERT_EQ(status, 0);
    ASSERT_EQ(Place_area(n), 0);
    ASSERT_EQ(Image.rle_bits, c.b);
    EXPECT_EQ(DiffersFrom(folder_ + "/expected.png", 0), 0);
  }
}

// ImageMagick's -compose operators agree with the channel operations within
// one level: each operation placed at full density into a grey design, the
// same design and area composed by convert.
TEST_F(Reference, ComposeOperatorsAgreeWithImageMagick) {
  constexpr int W = 300, H = 20, w = 120, h = 12, X = 70, Y = 5;
  const char* compose[7] = {nullptr, "Plus", "Minus_Src", "Darken", "Lighten", "Multiply", "Screen"};
  std::mt19937 rng(4601);
  for (int op = 1; op <= 6; ++op) {
    SCOPED_TRACE(compose[op]);
    Areas_Reset();
    storetest::NewImage(W, H, 256, 0, 9);
    Image.image_type = IMG_TYPE_GREYS;
    std::vector<uint32_t> design(static_cast<size_t>(W) * H);
    for (auto& v : design) v = rng() % 256;
    for (int y = 0; y < H; ++y) EXP_LineWrite(design.data() + static_cast<size_t>(y) * W, y, 0, W);
    EXP_Cache(9);
    AreaSpec s;
    s.w = w;
    s.h = h;
    for (int i = 0; i < 64; ++i) {
      const uint8_t g = static_cast<uint8_t>(i * 4 + 1);
      s.colors.push_back({0, g, g, g});
    }
    for (int i = 0; i < w * h; ++i) s.pixels.push_back(rng() % 64);
    const int n = Load(s, X, Y);
    ASSERT_GE(n, 0);
    A[n].area.place_op = static_cast<uint8_t>(op);
    std::vector<uint8_t> rgb(static_cast<size_t>(W) * H * 3);
    for (size_t i = 0; i < design.size(); ++i) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = static_cast<uint8_t>(design[i]);
    ASSERT_TRUE(areatest::WritePng(folder_ + "/design.png", W, H, rgb));
    std::vector<uint8_t> argb(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < s.pixels.size(); ++i)
      argb[3 * i] = argb[3 * i + 1] = argb[3 * i + 2] = A[n].colors[s.pixels[i]].work;
    ASSERT_TRUE(areatest::WritePng(folder_ + "/area.png", w, h, argb));
    const std::string out = folder_ + "/composed.png";
    const int status = testsupport::RunProgram(
        {"convert", folder_ + "/design.png", folder_ + "/area.png", "-geometry",
         "+" + std::to_string(X) + "+" + std::to_string(Y), "-compose", compose[op], "-composite", "-depth", "8",
         "-type", "TrueColor", "PNG24:" + out},
        testsupport::RUN_QUIET_OUT | testsupport::RUN_QUIET_ERR);
    if (status == 127) GTEST_SKIP() << "ImageMagick's convert is missing";
    ASSERT_EQ(status, 0);
    ASSERT_EQ(Place_area(n), 0);
    EXPECT_EQ(DiffersFrom(out, 1), 0);
  }
}

}  // namespace

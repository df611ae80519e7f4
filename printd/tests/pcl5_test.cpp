// HP PCL 5 driver: the bytes decoded with the PCL command parser of the test
// kit (PCL 5 raster is the command set RTL grew from) and compared with the
// halftoned page expected from the source.
#include <gtest/gtest.h>

#include "printd/printd.h"
#include "testsupport/pd_testkit.h"

namespace {

using pdtest::Bit;

PdPreset Preset(int halftone) {
  PdPreset p{};
  p.gamma = p.contrast = p.max_density = 100;
  p.halftone = static_cast<int16_t>(halftone);
  return p;
}

struct Page {
  pdtest::Design d;
  std::string path;
};
Page MakePage(int w, int h) {
  Page f;
  f.d = pdtest::Pattern(w, h, 19);
  f.path = pdtest::TempFolder() + "/pcl-page.xpf";
  EXPECT_TRUE(pdtest::WriteDesign(f.d, f.path));
  return f;
}

// Device pixel bytes of the page's colour at x, y under the driver's conversion.
uint32_t Device(const pdtest::Design& d, int x, int y) {
  const uint8_t* c = &d.palette[d.Colour(x, y) * 4];
  return ConvertColor(c[1], c[2], c[3], 1);
}
int Byte(uint32_t px, int i) { return (px >> (8 * i)) & 255; }

// Expected planes: each plane dithered on its own, one line at a time. 9
// pixels make two bytes a plane, pixel 8 in the second's top bit; the larger
// page is wider than the diffusion's chunk of pixels and taller than a block
// of lines.
TEST(Pcl5, ColourAndMonoPlanesMatchTheHalftonedPage) {
  struct Case {
    const char* mode;
    int halftone;
  } cases[] = {{"", 0}, {"", 1}, {"", 2}, {"Mono", 0}, {"Mono", 1}, {"Mono", 2}};
  struct Size {
    int w, h;
  };
  for (const Size size : {Size{9, 21}, Size{517, 37}})
  for (const Case& c : cases) {
    const int w = size.w, h = size.h, L = (w + 7) / 8;
    Page f = MakePage(w, h);
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + " " + c.mode + " " + std::to_string(c.halftone));
    const bool mono = c.mode[0] != 0;
    PdPrinter p = pdtest::Printer("Laser", "HP-PCL5", c.mode, 'F', "");
    pdtest::Output o = pdtest::PrintToFile(p, Preset(c.halftone), pdtest::Request(p, "x", f.path, 50, 50, 300));
    ASSERT_EQ(o.result, 0);
    // A file channel announces nothing ahead, so the rows go PackBits-coded.
    std::string s(o.bytes.begin(), o.bytes.end());
    EXPECT_EQ(s.rfind("\x1b" "E\x1b*b2M\x1b&l2O", 0), 0u);
    EXPECT_EQ(s.substr(s.size() - 6), "\x1b*rC\x1b" "E");
    pdtest::Raster r;
    ASSERT_TRUE(pdtest::DecodeRTL(o.bytes, &r));
    EXPECT_EQ(r.values["*rU"], mono ? 1 : -3);
    EXPECT_EQ(r.values["*rS"], w);
    EXPECT_EQ(r.values["*rT"], h);
    EXPECT_EQ(r.values["*tR"], 300);
    EXPECT_TRUE(r.ended);
    ASSERT_EQ(r.rows.size(), static_cast<size_t>(h));
    // Expected planes: the same halftoners on the converted page.
    HalftoneState* hs[4];
    for (auto& e : hs)
      e = c.halftone == 0 ? DT_CreateSquareMatrix() : c.halftone == 1 ? DT_CreateErrorDiffusion(w, nullptr, 0)
                                                                        : DT_CreateDitherMatrix();
    std::vector<uint8_t> px(static_cast<size_t>(w) * 4);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x)
        for (int i = 0; i < 4; ++i) px[4 * x + i] = static_cast<uint8_t>(Byte(Device(f.d, x, y), i));
      std::vector<uint8_t> planes[4];
      for (int i = 0; i < 4; ++i) {
        planes[i].resize(L);
        DT_DitherLine(hs[i], y, px.data() + (mono ? 3 : i), w, 4, planes[i].data());
      }
      ASSERT_EQ(r.rows[y].size(), mono ? 1u : 3u);
      for (const auto& plane : r.rows[y]) ASSERT_EQ(plane.size(), static_cast<size_t>(L));
      for (int x = 0; x < w; ++x) {
        if (mono) {
          ASSERT_EQ(Bit(r.rows[y][0], x), Bit(planes[0], x)) << x << "," << y;
          continue;
        }
        const bool k = c.halftone != 0 && Bit(planes[3], x);  // black of all three inks
        for (int i = 0; i < 3; ++i) ASSERT_EQ(Bit(r.rows[y][i], x), Bit(planes[i], x) || k) << i << " " << x << "," << y;
      }
    }
    for (auto& e : hs) DT_FreeMatrix(e);
  }
}

TEST(Pcl5, HalftoneWithoutHalftonerFails) {
  Page f = MakePage(8, 4);
  for (const char* mode : {"", "Mono"}) {
    PdPrinter p = pdtest::Printer("Laser", "HP-PCL5", mode, 'F', "");
    pdtest::Output o = pdtest::PrintToFile(p, Preset(3), pdtest::Request(p, "x", f.path, 50, 50, 300));
    EXPECT_EQ(o.result, 7) << mode;
    EXPECT_EQ(PD_ErrStatus(o.result), 6);
    EXPECT_TRUE(o.bytes.empty());
  }
}

}  // namespace

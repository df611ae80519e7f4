// Canon BJC driver: the bytes replayed by the test support's BJ raster
// decoder into four planes and compared with the halftoned page.
#include <gtest/gtest.h>

#include <cstring>

#include "printd/printd.h"
#include "testsupport/pd_testkit.h"

namespace {

using pdtest::BjPage;
using pdtest::DecodeBj;

PdPreset Preset(int halftone, int quality) {
  PdPreset p{};
  p.gamma = p.contrast = p.max_density = 100;
  p.halftone = static_cast<int16_t>(halftone);
  p.quality = static_cast<int16_t>(quality);
  return p;
}

// Expected planes: each plane dithered on its own, one line at a time. The
// larger page is wider than the diffusion's chunk of pixels, with a partial
// last byte, and taller than a block of lines.
TEST(CanonBjc, PlanesMatchTheHalftonedPageWithTheBlackRule) {
  struct Size {
    int w, h;
  };
  for (const Size size : {Size{19, 14}, Size{517, 37}})
  for (int dpi : {360, 720})
  for (int halftone : {0, 1}) {
    const int w = size.w, h = size.h, L = (w + 7) / 8;
    pdtest::Design d = pdtest::Pattern(w, h, 17);
    const std::string path = pdtest::TempFolder() + "/bjc-page.xpf";
    // The page file at the printer's resolution, laid out by its own
    // resolution: one dot per pixel, no shift, the last row and column there.
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + ", " + std::to_string(dpi) + " dpi, halftone " +
                 std::to_string(halftone));
    d.ppm = dpi / 25.4;
    ASSERT_TRUE(pdtest::WriteDesign(d, path));
    PdPrinter p = pdtest::Printer("BJ", "Canon BJC", "", 'F', "");
    PrintRequest rq = pdtest::Request(p, "x", path, 100, 140, dpi);
    rq.image_height = 0;  // scale by the page file's resolution
    pdtest::Output o = pdtest::PrintToFile(p, Preset(halftone, 1), rq);
    ASSERT_EQ(o.result, 0);
    EXPECT_FALSE(LPR_DIRECT);
    EXPECT_EQ(o.width, w);
    EXPECT_EQ(o.lines, h);
    BjPage page;
    ASSERT_TRUE(DecodeBj(o.bytes, &page));
    EXPECT_TRUE(page.native && page.ended);
    EXPECT_EQ(page.resolution, dpi);
    EXPECT_EQ(page.quality, 0x10);
    EXPECT_EQ(page.margin_h, static_cast<int>(140 * dpi / 25.4) / 36);
    EXPECT_EQ(page.margin_w, static_cast<int>(100 * dpi / 25.4) / 36);
    EXPECT_EQ(page.page_mode, 1);
    HalftoneState* hs[4];
    for (auto& s : hs) s = halftone == 0 ? DT_CreateDitherMatrix() : DT_CreateErrorDiffusion(w, nullptr, 0);
    std::vector<uint8_t> px(4 * w);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const uint8_t* c = &d.palette[d.Colour(x, y) * 4];
        uint32_t v = ConvertColor(c[1], c[2], c[3], 1);
        std::memcpy(&px[4 * x], &v, 4);
      }
      std::vector<uint8_t> pl[4];
      for (int i = 0; i < 4; ++i) {
        pl[i].resize(L);
        DT_DitherLine(hs[i], y, px.data() + i, w, 4, pl[i].data());
      }
      for (int k = 0; k < L; ++k) {
        const uint8_t all = pl[0][k] & pl[1][k] & pl[2][k];
        pl[3][k] |= all;
        for (int i = 0; i < 3; ++i) pl[i][k] &= static_cast<uint8_t>(~all);
      }
      for (int i = 0; i < 4; ++i) {
        ASSERT_GT(page.plane[i].size(), static_cast<size_t>(y));
        ASSERT_EQ(page.plane[i][y], pl[i]) << i << " line " << y;
      }
    }
    for (auto& s : hs) DT_FreeMatrix(s);
  }
}

TEST(CanonBjc, MarginBytesForTheLargestPaperAndRefusalBeyond) {
  const std::string path = pdtest::TempFolder() + "/bjc-small.xpf";
  ASSERT_TRUE(pdtest::WriteDesign(pdtest::Pattern(8, 4, 3), path));
  PdPrinter p = pdtest::Printer("BJ", "Canon BJC", "", 'F', "");
  // 2880 x 4000 pixels at 720 dpi: 0x50 and 0x6F.
  PrintRequest rq = pdtest::Request(p, "x", path, 102, 142, 720);
  pdtest::Output o = pdtest::PrintToFile(p, Preset(1, 0), rq);
  ASSERT_EQ(o.result, 0);
  BjPage page;
  ASSERT_TRUE(DecodeBj(o.bytes, &page));
  EXPECT_EQ(page.margin_w, 0x50);
  EXPECT_EQ(page.margin_h, 0x6F);
  EXPECT_EQ(page.quality, 0x12);
  // A paper of more than 255 units of 36 pixels would wrap the byte: refused.
  rq = pdtest::Request(p, "x", path, 100, 330, 720);  // 9354 lines: 259 units
  o = pdtest::PrintToFile(p, Preset(1, 0), rq);
  EXPECT_EQ(o.result, 7);
  EXPECT_TRUE(o.bytes.empty());
}

}  // namespace

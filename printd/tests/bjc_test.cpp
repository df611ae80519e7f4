// Canon BJC driver: the bytes replayed by a decoder written from the Canon
// BJ raster command set (ESC [ K, ESC ( x with a 16-bit length, CR, FF) into
// four planes and compared with the halftoned page.
#include <gtest/gtest.h>

#include <cstring>

#include "printd/printd.h"
#include "testsupport/pd_testkit.h"

namespace {

struct BjPage {
  int resolution = 0, quality = -1, margin_h = -1, margin_w = -1, page_mode = -1;
  bool native = false, ended = false;
  std::vector<std::vector<uint8_t>> plane[4];  // C, M, Y, K rows
};

bool DecodeBj(const std::vector<uint8_t>& b, BjPage* out) {
  const size_t n = b.size();
  size_t i = 0;
  int y = 0;
  auto row = [&](int p) -> std::vector<uint8_t>& {
    auto& rows = out->plane[p];
    if (rows.size() <= static_cast<size_t>(y)) rows.resize(y + 1);
    return rows[y];
  };
  while (i < n) {
    if (b[i] == 0x0D) {  // carriage return
      ++i;
      continue;
    }
    if (b[i] == 0x0C) {
      out->ended = true;
      ++i;
      continue;
    }
    if (b[i] != 0x1B || i + 4 > n) return false;
    const bool bracket = b[i + 1] == '[';
    if (!bracket && b[i + 1] != '(') return false;
    const uint8_t c = b[i + 2];
    const size_t len = b[i + 3] | (i + 4 < n ? b[i + 4] << 8 : 0);
    i += 5;
    if (i + len > n) return false;
    const uint8_t* d = &b[i];
    if (bracket && c == 'K') out->native = len == 2 && d[1] == 0x0F;
    else if (c == 'd' && len == 2) out->resolution = d[0] << 8 | d[1];
    else if (c == 'c' && len == 3) out->quality = d[1];
    else if (c == 'g' && len == 3) out->margin_h = d[0], out->margin_w = d[2];
    else if (c == 'a' && len == 1) out->page_mode = d[0];
    else if (c == 'e' && len == 2) y += d[0] << 8 | d[1];
    else if (c == 'A' && len >= 1) {
      const char* letters = "CMYK";
      const char* at = static_cast<const char*>(memchr(letters, d[0], 4));
      if (!at || !d[0]) return false;
      auto& r = row(static_cast<int>(at - letters));
      if (!r.empty()) return false;  // a plane sent twice for one line
      r.assign(d + 1, d + len);
    } else {
      return false;
    }
    i += len;
  }
  return true;
}

PdPreset Preset(int halftone, int quality) {
  PdPreset p{};
  p.gamma = p.contrast = p.max_density = 100;
  p.halftone = static_cast<int16_t>(halftone);
  p.quality = static_cast<int16_t>(quality);
  return p;
}

TEST(CanonBjc, PlanesMatchTheHalftonedPageWithTheBlackRule) {
  const int w = 19, h = 14, L = 3;
  pdtest::Design d = pdtest::Pattern(w, h, 17);
  const std::string path = pdtest::TempFolder() + "/bjc-page.xpf";
  ASSERT_TRUE(pdtest::WriteDesign(d, path));
  for (int halftone : {0, 1}) {
    SCOPED_TRACE(halftone);
    PdPrinter p = pdtest::Printer("BJ", "Canon BJC", "", 'F', "");
    pdtest::Output o = pdtest::PrintToFile(p, Preset(halftone, 1), pdtest::Request(p, "x", path, 100, 140, 720));
    ASSERT_EQ(o.result, 0);
    EXPECT_FALSE(LPR_DIRECT);
    BjPage page;
    ASSERT_TRUE(DecodeBj(o.bytes, &page));
    EXPECT_TRUE(page.native && page.ended);
    EXPECT_EQ(page.resolution, 720);
    EXPECT_EQ(page.quality, 0x10);
    EXPECT_EQ(page.margin_h, static_cast<int>(140 * 720 / 25.4) / 36);
    EXPECT_EQ(page.margin_w, static_cast<int>(100 * 720 / 25.4) / 36);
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
      uint8_t pl[4][L];
      for (int i = 0; i < 4; ++i) DT_DitherLine(hs[i], y, px.data() + i, w, 4, pl[i]);
      for (int k = 0; k < L; ++k) {
        const uint8_t all = pl[0][k] & pl[1][k] & pl[2][k];
        pl[3][k] |= all;
        for (int i = 0; i < 3; ++i) pl[i][k] &= static_cast<uint8_t>(~all);
      }
      for (int i = 0; i < 4; ++i) {
        ASSERT_GT(page.plane[i].size(), static_cast<size_t>(y));
        ASSERT_EQ(page.plane[i][y], std::vector<uint8_t>(pl[i], pl[i] + L)) << i << " line " << y;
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

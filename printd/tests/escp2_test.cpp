// Epson ESC/P2 drivers: the bytes replayed by the test support's ESC/P2
// decoder into four dot planes (every raster band of a weaving pass placed at
// its nozzle rows) and compared with the halftoned page.
#include <gtest/gtest.h>

#include <cstring>

#include "printd/printd.h"
#include "testsupport/pd_testkit.h"

namespace {

using pdtest::Bit;

using pdtest::DecodeEscp2;
using pdtest::Escp2Page;

PdPreset Preset(int halftone, int quality = 0) {
  PdPreset p{};
  p.gamma = p.contrast = p.max_density = 100;
  p.halftone = static_cast<int16_t>(halftone);
  p.quality = static_cast<int16_t>(quality);
  p.print_mode = 1;
  p.dot_size = 2;
  p.microweave = 1;
  return p;
}

std::string WritePage(int w, int h) {
  pdtest::Design d = pdtest::Pattern(w, h, 29);
  std::string path = pdtest::TempFolder() + "/escp2-page.xpf";
  EXPECT_TRUE(pdtest::WriteDesign(d, path));
  return path;
}

// The planes expected: the design converted, halftoned with the driver's
// kinds, and the black rule applied.
std::vector<std::vector<uint8_t>> Expected(const pdtest::Design& d, int halftone, bool noisy, int plane_index) {
  const int w = d.width, L = (w + 7) / 8;
  HalftoneState* h[4];
  for (auto& hs : h)
    hs = halftone != 0 ? DT_CreateDitherMatrix()
         : noisy       ? DT_CreateErrorDiffusion(w, EP_Noise, 17)
                       : DT_CreateErrorDiffusion(w, nullptr, 0);
  std::vector<std::vector<uint8_t>> rows;
  std::vector<uint8_t> px(4 * static_cast<size_t>(w));
  for (int y = 0; y < d.height; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* c = &d.palette[d.Colour(x, y) * 4];
      uint32_t v = ConvertColor(c[1], c[2], c[3], 1);
      std::memcpy(&px[4 * x], &v, 4);
    }
    std::vector<uint8_t> p[4];
    for (int i = 0; i < 4; ++i) {
      p[i].assign(L, 0);
      DT_DitherLine(h[i], y, px.data() + i, w, 4, p[i].data());
    }
    for (int k = 0; k < L; ++k) {
      const uint8_t all = p[0][k] & p[1][k] & p[2][k];
      p[3][k] |= all;
      for (int i = 0; i < 3; ++i) p[i][k] &= static_cast<uint8_t>(~all);
    }
    rows.push_back(p[plane_index]);
  }
  for (auto& hs : h) DT_FreeMatrix(hs);
  return rows;
}

struct EpsonRun {
  pdtest::Output o;
  Escp2Page page;
  bool decoded = false;
};

EpsonRun Print(const char* mode, const PdPreset& preset, int w, int h, int dpi) {
  EpsonRun r;
  PdPrinter p = pdtest::Printer("Stylus", "Epson ESC/P2", mode, 'F', "");
  r.o = pdtest::PrintToFile(p, preset, pdtest::Request(p, "x", WritePage(w, h), 100, 100, dpi));
  r.decoded = DecodeEscp2(r.o.bytes, w, h, &r.page);
  return r;
}

void ExpectPage(const EpsonRun& r, int w, int h, int halftone, bool noisy) {
  pdtest::Design d = pdtest::Pattern(w, h, 29);
  for (int i = 0; i < 4; ++i) {
    auto rows = Expected(d, halftone, noisy, i);
    for (int y = 0; y < h; ++y)
      ASSERT_EQ(r.page.plane[i][y], rows[y]) << "plane " << i << " line " << y;
  }
}

TEST(EpsonStandard, OlderAndNewerModelsPrintTheHalftonedPage) {
  const int w = 27, h = 19;
  struct Case {
    const char* mode;
    int halftone;
    bool newer;
  } cases[] = {{"Stylus Color", 0, false}, {"Stylus Color", 3, false}, {"Model 10000", 0, true},
               {"Model 7600", 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.halftone));
    EpsonRun r = Print(c.mode, Preset(c.halftone), w, h, 720);
    ASSERT_EQ(r.o.result, 0);
    ASSERT_TRUE(r.decoded);
    EXPECT_TRUE(r.page.ended);
    EXPECT_EQ(r.page.unit, 5);
    EXPECT_EQ(r.page.microweave, 2);  // the preset's index + 1
    EXPECT_EQ(r.page.dot_size, 2);
    EXPECT_EQ(r.page.direction, 0);
    EXPECT_EQ(r.page.newer_resolution, c.newer);
    EXPECT_EQ(r.page.bands, 4 * h);
    EXPECT_EQ(r.page.overprinted, 0);
    // The length announced is that of the uncoded bands.
    EXPECT_EQ(r.o.announced_at + r.o.announced, static_cast<long long>(r.o.bytes.size()) + r.page.saved);
    ExpectPage(r, w, h, c.halftone, true);
  }
}

// Wider pages run the diffusion's planes side by side across several of its
// chunks of pixels; the dots are those of one plane at a time.
TEST(EpsonWeaving, EveryWeaveModelFillsEachLineOnceFromItsPasses) {
  struct Case {
    const char* mode;
    int dpi, lines;
    int halftone;
    int w = 21;
  } cases[] = {{"PhotoEX", 720, 263, 0},    {"PhotoEX", 360, 150, 2},   {"PhotoEX", 180, 40, 0},
               {"Model 3000", 720, 300, 0}, {"Model 3000", 360, 7, 1},  {"Model 5000", 720, 253, 0},
               {"Model 5000", 180, 130, 3}, {"PhotoEX", 720, 1, 0},     {"PhotoEX", 360, 140, 0, 700},
               {"Model 3000", 720, 70, 0, 1031}};
  for (const Case& c : cases) {
    const int w = c.w;
    SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.dpi) + " dpi, " + std::to_string(c.lines) +
                 " lines, " + std::to_string(w) + " wide");
    EpsonRun r = Print(c.mode, Preset(c.halftone), w, c.lines, c.dpi);
    ASSERT_EQ(r.o.result, 0);
    ASSERT_TRUE(r.decoded);
    EXPECT_TRUE(r.page.ended);
    EXPECT_EQ(r.page.microweave, 0);
    EXPECT_EQ(r.page.spacing, c.dpi == 720 ? 0 : 15);
    EXPECT_EQ(r.page.overprinted, 0);
    EXPECT_EQ(r.page.outside, 0);
    // The length announced is that of the uncoded bands.
    EXPECT_EQ(r.o.announced_at + r.o.announced, static_cast<long long>(r.o.bytes.size()) + r.page.saved);
    ExpectPage(r, w, c.lines, c.halftone, false);
  }
}

TEST(Epson, FlatAreasAreRunLengthCoded) {
  // A black page printed to a file: every band is coded and the output is
  // a fraction of the raw bands, while the dots stay those of the halftoned
  // page.
  const int w = 2000, h = 40;
  for (const char* mode : {"Stylus Color", "Model 10000", "PhotoEX"}) {
    SCOPED_TRACE(mode);
    pdtest::Design d = pdtest::Pattern(w, h, 1);
    d.palette = {0, 0, 0, 0};  // black: whole runs of dots
    const std::string path = pdtest::TempFolder() + "/escp2-flat.xpf";
    ASSERT_TRUE(pdtest::WriteDesign(d, path));
    PdPrinter p = pdtest::Printer("Stylus", "Epson ESC/P2", mode, 'F', "");
    pdtest::Output o = pdtest::PrintToFile(p, Preset(3), pdtest::Request(p, "x", path, 100, 100, 720));
    ASSERT_EQ(o.result, 0);
    Escp2Page page;
    ASSERT_TRUE(DecodeEscp2(o.bytes, w, h, &page));
    EXPECT_GT(page.bands, 0);
    EXPECT_EQ(page.packed, page.bands);
    EXPECT_LT(static_cast<long long>(o.bytes.size()) * 4, page.saved);
    for (int i = 0; i < 4; ++i) {
      auto rows = Expected(d, 3, false, i);
      for (int y = 0; y < h; ++y) ASSERT_EQ(page.plane[i][y], rows[y]) << "plane " << i << " line " << y;
    }
  }
}

TEST(Epson, QualityPrintsAt720DpiWithThePaperScaled) {
  for (int dpi : {180, 360, 720, 1440}) {
    SCOPED_TRACE(dpi);
    PdPrinter p = pdtest::Printer("Stylus", "Epson ESC/P2", "", 'F', "");
    PrintRequest rq = pdtest::Request(p, "x", WritePage(8, 8), 100, 100, dpi);
    const int szx = static_cast<int>(100 * dpi / 25.4);
    pdtest::Output o = pdtest::PrintToFile(p, Preset(0, 1), rq);
    ASSERT_EQ(o.result, 0);
    EXPECT_EQ(o.res, 720);
    EXPECT_EQ(PR_Szx, szx * 720 / dpi);
    // Without the quality index the resolution stays.
    o = pdtest::PrintToFile(p, Preset(0, 0), rq);
    EXPECT_EQ(o.res, dpi);
  }
}

}  // namespace

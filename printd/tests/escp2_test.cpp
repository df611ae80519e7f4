// Epson ESC/P2 drivers: the bytes replayed by a decoder written from the
// ESC/P2 command set into four dot planes (every raster band of a weaving
// pass placed at its nozzle rows) and compared with the halftoned page.
#include <gtest/gtest.h>

#include <cstring>

#include "printd/printd.h"
#include "testsupport/pd_testkit.h"

namespace {

using pdtest::Bit;

// The decoded page: four planes (cyan, magenta, yellow, black) of rows of
// bytes, and what the commands said.
struct Escp2Page {
  int unit = 0;               // ESC ( U, in 1/3600 inch
  int microweave = -1, dot_size = -1, direction = -1, spacing = 0;
  bool newer_resolution = false, ended = false;
  int bands = 0;              // raster commands
  int overprinted = 0;        // dots printed twice
  int outside = 0;            // dots printed outside the page
  std::vector<std::vector<uint8_t>> plane[4];
};

int PlaneOf(int colour) {
  switch (colour) {
    case 2: return 0;  // cyan
    case 1: return 1;  // magenta
    case 4: return 2;  // yellow
    case 0: return 3;  // black
    default: return -1;
  }
}

// Replays ESC/P2 bytes onto lines x width dots. false on a malformed command
// or data past the end.
bool DecodeEscp2(const std::vector<uint8_t>& b, int width, int lines, Escp2Page* out) {
  for (auto& p : out->plane) p.assign(lines, std::vector<uint8_t>((width + 7) / 8, 0));
  const size_t n = b.size();
  size_t i = 0;
  int y = 0, colour = 0;
  auto u16 = [&](size_t at) { return b[at] | b[at + 1] << 8; };
  auto draw = [&](int plane, int line, const uint8_t* data, int bytes) {
    for (int k = 0; k < bytes; ++k) {
      if (!data[k]) continue;
      if (line < 0 || line >= lines || k >= (width + 7) / 8) {
        ++out->outside;
        continue;
      }
      uint8_t& d = out->plane[plane][line][k];
      if (d & data[k]) ++out->overprinted;
      d |= data[k];
    }
  };
  while (i < n) {
    if (b[i] == 0x0C) {  // form feed
      out->ended = true;
      ++i;
      continue;
    }
    if (b[i] != 0x1B || i + 1 >= n) return false;
    const uint8_t c = b[i + 1];
    i += 2;
    switch (c) {
      case '@': break;
      case '(': {  // ESC ( x nL nH data
        if (i + 3 > n) return false;
        const uint8_t x = b[i];
        const int len = u16(i + 1);
        i += 3;
        if (i + len > n) return false;
        if (x == 'U') out->unit = b[i];
        if (x == 'i') out->microweave = b[i];
        if (x == 'e') out->dot_size = b[i + 1];
        if (x == 'D') out->newer_resolution = true;
        if (x == 'V') y = u16(i);
        i += len;
        break;
      }
      case 'U':
        if (i >= n) return false;
        out->direction = b[i++];
        break;
      case '+':
        if (i >= n) return false;
        out->spacing = b[i++];
        break;
      case 'r':
        if (i >= n) return false;
        colour = b[i++];
        break;
      case '$':
        if (i + 2 > n || u16(i) != 0) return false;
        i += 2;
        break;
      case '.': {  // ESC . c v h m nL nH: m rows v/3600 inch apart
        if (i + 6 > n || b[i] != 0 || out->unit == 0) return false;
        const int v = b[i + 1], m = b[i + 3], dots = u16(i + 4), bytes = (dots + 7) / 8;
        i += 6;
        if (dots != width || v % out->unit != 0 || i + static_cast<size_t>(m) * bytes > n) return false;
        const int plane = PlaneOf(colour);
        if (plane < 0) return false;
        for (int r = 0; r < m; ++r) draw(plane, y + r * (v / out->unit), &b[i + r * bytes], bytes);
        i += static_cast<size_t>(m) * bytes;
        ++out->bands;
        break;
      }
      case 'i': {  // ESC i r c b nL nH mL mH: m rows of n bytes
        if (i + 7 > n || b[i + 1] != 0 || b[i + 2] != 1) return false;
        const int plane = PlaneOf(b[i]), bytes = u16(i + 3), m = u16(i + 5);
        i += 7;
        if (plane < 0 || i + static_cast<size_t>(m) * bytes > n) return false;
        for (int r = 0; r < m; ++r) draw(plane, y + r, &b[i + r * bytes], bytes);
        i += static_cast<size_t>(m) * bytes;
        ++out->bands;
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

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
    EXPECT_EQ(r.o.announced_at + r.o.announced, static_cast<long long>(r.o.bytes.size()));
    ExpectPage(r, w, h, c.halftone, true);
  }
}

TEST(EpsonWeaving, EveryWeaveModelFillsEachLineOnceFromItsPasses) {
  const int w = 21;
  struct Case {
    const char* mode;
    int dpi, lines;
    int halftone;
  } cases[] = {{"PhotoEX", 720, 263, 0},    {"PhotoEX", 360, 150, 2},   {"PhotoEX", 180, 40, 0},
               {"Model 3000", 720, 300, 0}, {"Model 3000", 360, 7, 1},  {"Model 5000", 720, 253, 0},
               {"Model 5000", 180, 130, 3}, {"PhotoEX", 720, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.dpi) + " dpi, " + std::to_string(c.lines) + " lines");
    EpsonRun r = Print(c.mode, Preset(c.halftone), w, c.lines, c.dpi);
    ASSERT_EQ(r.o.result, 0);
    ASSERT_TRUE(r.decoded);
    EXPECT_TRUE(r.page.ended);
    EXPECT_EQ(r.page.microweave, 0);
    EXPECT_EQ(r.page.spacing, c.dpi == 720 ? 0 : 15);
    EXPECT_EQ(r.page.overprinted, 0);
    EXPECT_EQ(r.page.outside, 0);
    EXPECT_EQ(r.o.announced_at + r.o.announced, static_cast<long long>(r.o.bytes.size()));
    ExpectPage(r, w, c.lines, c.halftone, false);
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

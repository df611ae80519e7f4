// The HP RTL drivers end to end inside one process: a layout server in a child
// process on one end of a socket pair, the driver on the other writing to a
// file channel, and the output decoded from the published command set and
// compared with the halftoned page expected from the source image.
#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "colorlib/colorlib.h"
#include "printd/printd.h"
#include "testsupport/pd_testkit.h"

namespace {

// The random number of pixel x of line y that the noisy diffusion takes:
// a hash of (x + 997 y) mod 8192.
uint32_t NoiseAt(int y, int x) {
  uint32_t h = ((static_cast<uint32_t>(x) + static_cast<uint32_t>(y) * 997u) & 8191u) * 0x9E3779B9u;
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= h >> 16;
  return h;
}

using pdtest::Bit;
using pdtest::Output;
using pdtest::PrintToFile;
using pdtest::Raster;
using pdtest::Threshold;

struct Fixture {
  pdtest::Design d;
  std::string path;
};

Fixture Page(int w, int h) {
  Fixture f;
  f.d = pdtest::Pattern(w, h, 23);
  f.path = pdtest::TempFolder() + "/rtl-page.xpf";
  EXPECT_TRUE(pdtest::WriteDesign(f.d, f.path));
  return f;
}

PdPreset Preset(int halftone, int quality = 1) {
  PdPreset p{};
  p.gamma = p.contrast = p.max_density = 100;
  p.halftone = static_cast<int16_t>(halftone);
  p.quality = static_cast<int16_t>(quality);
  return p;
}

void Rgb(const pdtest::Design& d, int x, int y, int* r, int* g, int* b) {
  const uint8_t* c = &d.palette[d.Colour(x, y) * 4];
  *r = c[1], *g = c[2], *b = c[3];
}

TEST(HpRtl, ColourPlanesOfOrderedHalftonesMatchTheSource) {
  Fixture f = Page(45, 37);
  for (int kind : {0, 3}) {
    SCOPED_TRACE(kind);
    PdPrinter p = pdtest::Printer("RTL", "HP-RTL", "", 'F', "");
    PrintRequest rq = pdtest::Request(p, "x", f.path, 50, 50, 300);
    snprintf(rq.job_name, sizeof rq.job_name, "a \"quoted\"\njob");
    Output o = PrintToFile(p, Preset(kind), rq);
    ASSERT_EQ(o.result, 0);
    Raster r;
    ASSERT_TRUE(pdtest::DecodeRTL(o.bytes, &r));
    EXPECT_EQ(r.cid, (std::vector<uint8_t>{0, 0, 3, 8, 8, 8}));
    EXPECT_EQ(r.values["*bM"], 2);  // rows PackBits-coded on a channel that announces no length
    EXPECT_EQ(r.width, 45);
    EXPECT_EQ(r.resolution, 300);
    EXPECT_TRUE(r.ended && r.eoj);
    // The job name stays inside its quotes on one line.
    EXPECT_NE(r.pjl.find("@PJL JOB NAME = \"a _quoted__job\"\n"), std::string::npos) << r.pjl;
    EXPECT_NE(r.pjl.find("@PJL SET RESOLUTION = 300\n"), std::string::npos);
    ASSERT_EQ(r.rows.size(), 37u);
    std::vector<uint8_t> m = Threshold(kind);
    for (int y = 0; y < 37; ++y) {
      ASSERT_EQ(r.rows[y].size(), 3u);
      for (int x = 0; x < 45; ++x) {
        int R, G, B;
        Rgb(f.d, x, y, &R, &G, &B);
        const uint8_t t = m[(y % 256) * 256 + x % 256];
        ASSERT_EQ(Bit(r.rows[y][2], x), t < 255 - R) << x << "," << y;  // cyan
        ASSERT_EQ(Bit(r.rows[y][1], x), t < 255 - G) << x << "," << y;  // magenta
        ASSERT_EQ(Bit(r.rows[y][0], x), t < 255 - B) << x << "," << y;  // yellow
      }
    }
  }
}

TEST(HpRtl, FlatAreasTakeFewBytes) {
  // A page of one colour: each PackBits plane row is a few bytes, where the
  // uncoded row would be the whole width (the six-ink model's rows doubled).
  pdtest::Design d = pdtest::Pattern(800, 50, 1);
  const std::string path = pdtest::TempFolder() + "/rtl-flat.xpf";
  ASSERT_TRUE(pdtest::WriteDesign(d, path));
  struct Case {
    const char* mode;
    size_t planes, bytes;  // planes with data in each row, bytes each
  } cases[] = {{"", 3, 100}, {"Model 5xxx", 4, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    PdPrinter p = pdtest::Printer("RTL", "HP-RTL", c.mode, 'F', "");
    Output o = PrintToFile(p, Preset(0), pdtest::Request(p, "x", path, 80, 50, 300));
    ASSERT_EQ(o.result, 0);
    Raster r;
    ASSERT_TRUE(pdtest::DecodeRTL(o.bytes, &r));
    ASSERT_EQ(r.rows.size(), 50u);
    for (const auto& row : r.rows)
      for (size_t i = 0; i < row.size(); ++i) ASSERT_EQ(row[i].size(), i < c.planes ? c.bytes : 0u);
    EXPECT_LT(o.bytes.size(), 50u * c.planes * c.bytes / 4);
  }
}

TEST(HpRtl, MonoAndContone) {
  Fixture f = Page(30, 20);
  struct Case {
    const char* mode;
    int halftone;
  } cases[] = {{"Mono", 0}, {"Mono", 2}, {"", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.halftone));
    PdPrinter p = pdtest::Printer("RTL", "HP-RTL", c.mode, 'F', "");
    Output o = PrintToFile(p, Preset(c.halftone), pdtest::Request(p, "x", f.path, 50, 50, 300));
    ASSERT_EQ(o.result, 0);
    Raster r;
    ASSERT_TRUE(pdtest::DecodeRTL(o.bytes, &r));
    ASSERT_EQ(r.rows.size(), 20u);
    for (int y = 0; y < 20; ++y) {
      ASSERT_EQ(r.rows[y].size(), 1u);
      const std::vector<uint8_t>& row = r.rows[y][0];
      for (int x = 0; x < 30; ++x) {
        int R, G, B;
        Rgb(f.d, x, y, &R, &G, &B);
        // Grey prints its luminance: black where the design is black.
        const int lum = static_cast<int>(0.3 * R + 0.59 * G + 0.11 * B);
        const int ink = 255 - lum;
        if (c.halftone == 0 && c.mode[0]) {
          const bool dot = SquareMatrix[y % 16][x % 16] < ink;
          const std::array<int, 3> want = dot ? std::array<int, 3>{0, 0, 0} : std::array<int, 3>{255, 255, 255};
          ASSERT_EQ(r.Colour(Bit(row, x)), want) << x << "," << y;
        } else if (c.mode[0]) {
          ASSERT_EQ(r.Colour(row[x]), (std::array<int, 3>{lum, lum, lum})) << x << "," << y;
        } else
          ASSERT_TRUE(row[3 * x] == R && row[3 * x + 1] == G && row[3 * x + 2] == B);
      }
    }
    EXPECT_EQ(r.cid[1], c.halftone == 2 ? (c.mode[0] ? 1 : 3) : 1);
  }
}

// Error diffusion with noise, written here from the formula (see the
// halftone tests), for one plane of a page.
std::vector<std::vector<bool>> Diffuse(const std::vector<std::vector<int>>& page) {
  const int h = static_cast<int>(page.size()), w = static_cast<int>(page[0].size());
  int off[256], mask[256], level = 0;
  for (const auto& pr : RTL_Noise)
    for (; level <= pr[0]; ++level) mask[level] = (1 << (pr[1] + 1)) - 1, off[level] = -(mask[level] / 2);
  std::vector<std::vector<int>> err(h + 1, std::vector<int>(w + 2));
  std::vector<std::vector<bool>> dots(h, std::vector<bool>(w));
  for (int y = 0; y < h; ++y) {
    const int d = y & 1 ? -1 : 1;
    int carry = 0;
    for (int i = 0; i < w; ++i) {
      const int x = y & 1 ? w - 1 - i : i, v = page[y][x];
      int s = v <= 20 ? 3 : v <= 33 ? 4 : v <= 41 ? 5 : v <= 65 ? 6 : 5;
      int sum = v + carry + err[y][x + 1];
      bool dot = off[v] + static_cast<int>(mask[v] & NoiseAt(y, x)) + 128 < sum;
      if (dot) sum -= 255;
      dots[y][x] = dot;
      carry = sum * (12 - s) / 16;
      err[y + 1][x - d + 1] += sum * 3 / 16;
      err[y + 1][x + 1] += sum * s / 16;
      err[y + 1][x + d + 1] += sum / 16;
    }
  }
  return dots;
}

// One page within the first block of lines the driver reads, and one over
// several blocks with a short last one.
TEST(HpRtl, CmykErrorDiffusionPrintsBlackWithAllThreeInks) {
  struct Size {
    int w, h;
  };
  for (const Size size : {Size{40, 18}, Size{300, 75}}) {
    const int w = size.w, h = size.h;
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    Fixture f = Page(w, h);
    PdPrinter p = pdtest::Printer("RTL", "HP-RTL", "", 'F', "");
    Output o = PrintToFile(p, Preset(1), pdtest::Request(p, "x", f.path, 50, 50, 300));
    ASSERT_EQ(o.result, 0);
    Raster r;
    ASSERT_TRUE(pdtest::DecodeRTL(o.bytes, &r));
    ASSERT_EQ(r.rows.size(), static_cast<size_t>(h));
    cmyksetup(160, 160, 160, 255, 10);
    std::vector<std::vector<int>> ch[4];
    for (auto& c : ch) c.assign(h, std::vector<int>(w));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int R, G, B;
        Rgb(f.d, x, y, &R, &G, &B);
        rgb_to_cmyk(R, G, B, &ch[0][y][x], &ch[1][y][x], &ch[2][y][x], &ch[3][y][x]);
      }
    auto k = Diffuse(ch[3]);
    for (int c = 0; c < 3; ++c) {
      auto dots = Diffuse(ch[c]);
      const int plane = 2 - c;  // sent yellow, magenta, cyan
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          ASSERT_EQ(Bit(r.rows[y][plane], x), dots[y][x] || k[y][x]) << c << " " << x << "," << y;
    }
  }
}

TEST(HpRtl, SixInkModelDoublesPixelsAndPrintsSharedDotsBlack) {
  Fixture f = Page(21, 12);
  PdPrinter p = pdtest::Printer("RTL", "HP-RTL", "Model 5xxx", 'F', "");
  Output o = PrintToFile(p, Preset(0, 2), pdtest::Request(p, "x", f.path, 50, 50, 300));
  ASSERT_EQ(o.result, 0);
  Raster r;
  ASSERT_TRUE(pdtest::DecodeRTL(o.bytes, &r));
  EXPECT_EQ(r.crd, 1);
  EXPECT_EQ(r.width, 42);
  ASSERT_EQ(r.rows.size(), 12u);
  for (int y = 0; y < 12; ++y) {
    ASSERT_EQ(r.rows[y].size(), 6u);  // K, C, M, Y and two empty planes
    EXPECT_TRUE(r.rows[y][4].empty() && r.rows[y][5].empty());
    ASSERT_EQ(r.rows[y][0].size(), 6u);  // (42 + 7) / 8
    for (int x = 0; x < 42; ++x) {
      int R, G, B;
      Rgb(f.d, x / 2, y, &R, &G, &B);
      const uint8_t t = SquareMatrix[y % 16][x % 16];
      bool c = t < 255 - R, m = t < 255 - G, ye = t < 255 - B, all = c && m && ye;
      ASSERT_EQ(Bit(r.rows[y][0], x), all);
      ASSERT_EQ(Bit(r.rows[y][1], x), c && !all);
      ASSERT_EQ(Bit(r.rows[y][2], x), m && !all);
      ASSERT_EQ(Bit(r.rows[y][3], x), ye && !all);
    }
  }
}

// The six-ink model's planes against each plane dithered on its own, one
// doubled line at a time, with the black rule: the error diffusion (black
// plane of its own) and the threshold file, on a doubled line wider than the
// diffusion's chunk of pixels and a page taller than a block of lines.
TEST(HpRtl, SixInkModelPlanesMatchPlaneByPlaneDithering) {
  const int w = 150, h = 37, W2 = 2 * w, L = (W2 + 7) / 8;
  Fixture f = Page(w, h);
  for (int ht : {1, 3}) {
    SCOPED_TRACE(ht);
    PdPrinter p = pdtest::Printer("RTL", "HP-RTL", "Model 5xxx", 'F', "");
    Output o = PrintToFile(p, Preset(ht, 1), pdtest::Request(p, "x", f.path, 50, 50, 300));
    ASSERT_EQ(o.result, 0);
    Raster r;
    ASSERT_TRUE(pdtest::DecodeRTL(o.bytes, &r));
    EXPECT_EQ(r.width, W2);
    ASSERT_EQ(r.rows.size(), static_cast<size_t>(h));
    HalftoneState* hs[4];
    for (auto& e : hs) e = ht == 1 ? DT_CreateErrorDiffusion(W2, RTL_Noise, 11) : DT_CreateDitherMatrix();
    std::vector<uint8_t> px(4 * static_cast<size_t>(W2));
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < W2; ++x) {
        int R, G, B;
        Rgb(f.d, x / 2, y, &R, &G, &B);
        const uint32_t v = ConvertColor(R, G, B, 1);
        std::memcpy(&px[4 * static_cast<size_t>(x)], &v, 4);
      }
      std::vector<uint8_t> pl[4];  // cyan, magenta, yellow, black
      for (int c = 0; c < 4; ++c) {
        pl[c].assign(L, 0);
        if (c < 3 || ht == 1) DT_DitherLine(hs[c], y, px.data() + c, W2, 4, pl[c].data());
      }
      for (int i = 0; i < L; ++i) {
        const uint8_t all = pl[0][i] & pl[1][i] & pl[2][i];
        pl[3][i] |= all;
        for (int c = 0; c < 3; ++c) pl[c][i] &= static_cast<uint8_t>(~all);
      }
      ASSERT_EQ(r.rows[y].size(), 6u);
      ASSERT_EQ(r.rows[y][0], pl[3]) << "black, line " << y;
      for (int c = 0; c < 3; ++c) ASSERT_EQ(r.rows[y][1 + c], pl[c]) << c << ", line " << y;
    }
    for (auto& e : hs) DT_FreeMatrix(e);
  }
}

TEST(HpRtl, EncadHeaderAndUnsupportedHalftone) {
  Fixture f = Page(16, 4);
  PdPrinter p = pdtest::Printer("EN", "EN-RTL", "", 'F', "");
  Output o = PrintToFile(p, Preset(0), pdtest::Request(p, "x", f.path, 50, 50, 600));
  ASSERT_EQ(o.result, 0);
  std::string s(o.bytes.begin(), o.bytes.end());
  EXPECT_EQ(s.rfind("\x1b" "E\x1b%1A\x1b&a1N\x1b*b0M", 0), 0u);
  EXPECT_EQ(s.find("@PJL JOB"), std::string::npos);
  EXPECT_NE(s.find("\x1b*t5698r25p11V"), std::string::npos);
  EXPECT_NE(s.find("\x1b*t5698r0p3V"), std::string::npos);
  // A halftone kind without a raster set-up fails instead of printing nothing.
  p = pdtest::Printer("RTL", "HP-RTL", "", 'F', "");
  o = PrintToFile(p, Preset(4), pdtest::Request(p, "x", f.path, 50, 50, 300));
  EXPECT_NE(o.result, 0);
}

}  // namespace

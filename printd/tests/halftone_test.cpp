// Halftoners against implementations of their formulas written here: ordered
// matrices by direct threshold comparison, the threshold file by its listed
// order, and both serpentine error diffusions with whole error arrays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "printd/printd.h"
#include "platform/platform.h"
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

// The one-pass path of several planes needs AVX2.
bool JointPathAvailable() {
#if defined(__x86_64__)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

bool Bit(const std::vector<uint8_t>& out, int x) { return out[x >> 3] & (0x80 >> (x & 7)); }

std::vector<uint8_t> Line(int n, int y, int seed) {
  std::vector<uint8_t> v(static_cast<size_t>(n) * 4);
  for (int x = 0; x < n; ++x) v[static_cast<size_t>(x) * 4 + 1] = static_cast<uint8_t>((x * 13 + y * 7 + seed) % 256);
  return v;
}

// Error diffusion of a whole page, straight from the formula: noise per level
// (kind 1) or none (kind 3), errors in full arrays, serpentine.
std::vector<std::vector<bool>> DiffuseReference(const std::vector<std::vector<uint8_t>>& page, bool noise) {
  const int h = static_cast<int>(page.size()), w = static_cast<int>(page[0].size());
  std::vector<std::vector<int>> err(h + 1, std::vector<int>(w + 2, 0));
  std::vector<std::vector<bool>> dots(h, std::vector<bool>(w));
  int off[256], mask[256];
  int level = 0;
  for (const auto& pr : RTL_Noise)
    for (; level <= pr[0]; ++level) {
      mask[level] = (1 << (pr[1] + 1)) - 1;
      off[level] = -(mask[level] / 2);
    }
  std::vector<uint32_t> rnd(w);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) rnd[x] = NoiseAt(y, x);
    const bool odd = y & 1;
    const int d = odd ? -1 : 1;
    int carry = 0;
    for (int i = 0; i < w; ++i) {
      const int x = odd ? w - 1 - i : i;
      const int v = page[y][x];
      int r, bl, b, br, sum;
      bool dot;
      if (noise) {
        int s = v <= 20 ? 3 : v <= 33 ? 4 : v <= 41 ? 5 : v <= 65 ? 6 : 5;
        r = 12 - s, bl = 3, b = s, br = 1;
        sum = v + carry + err[y][x + 1];
        dot = off[v] + static_cast<int>(mask[v] & rnd[x]) + 128 < sum;
        if (dot) sum -= 255;
      } else {
        r = 7, bl = 3, b = 5, br = 1;
        sum = v * 4 + carry + err[y][x + 1];
        dot = sum > 512;
        if (dot) sum -= 1020;
      }
      dots[y][x] = dot;
      carry = sum * r / 16;
      err[y + 1][x - d + 1] += sum * bl / 16;
      err[y + 1][x + 1] += sum * b / 16;
      err[y + 1][x + d + 1] += sum * br / 16;
    }
  }
  return dots;
}

TEST(Halftone, OrderedMatrixDotsWhereThresholdIsBelowValue) {
  HalftoneState* h = DT_CreateSquareMatrix();
  for (int y = 0; y < 40; ++y) {
    std::vector<uint8_t> in = Line(37, y, 3), out(5);
    DT_DitherLine(h, y, in.data() + 1, 37, 4, out.data());
    for (int x = 0; x < 37; ++x)
      ASSERT_EQ(Bit(out, x), SquareMatrix[y % 16][x % 16] < in[x * 4 + 1]) << x << "," << y;
  }
  // Blank input: no dots and a zero result; full input: every cell.
  std::vector<uint8_t> zero(64, 0), full(64, 255), out(2);
  EXPECT_EQ(DT_DitherLine(h, 0, zero.data(), 16, 4, out.data()), 0);
  for (int y = 0; y < 16; ++y) {
    EXPECT_NE(DT_DitherLine(h, y, full.data(), 16, 4, out.data()), 0);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xFF);
  }
  DT_FreeMatrix(h);
}

TEST(Halftone, TenPixelLineFillsTwoBytesFromTheTop) {
  HalftoneState* h = DT_CreateSquareMatrix();
  std::vector<uint8_t> full(10, 255), out(4, 0xAA);
  DT_DitherLine(h, 0, full.data(), 10, 1, out.data());
  EXPECT_EQ(out[0], 0xFF);
  EXPECT_EQ(out[1], 0xC0);  // pixels 8 and 9 in the two top bits, the rest clear
  EXPECT_EQ(out[2], 0xAA);  // nothing written past (n + 7) / 8 bytes
  DT_FreeMatrix(h);
}

TEST(Halftone, ThresholdFileListsCellsInRisingOrder) {
  // Entry n names cell (n mod 256, n / 256): column-major listing.
  std::vector<uint8_t> file(131072);
  for (int n = 0; n < 65536; ++n) {
    file[n] = static_cast<uint8_t>(n % 256);
    file[65536 + n] = static_cast<uint8_t>(n / 256);
  }
  std::vector<uint8_t> m(65536);
  ASSERT_EQ(DT_ParseThresholdFile(file, m.data()), 1);
  for (int n : {0, 256, 257, 514, 65535 - 258, 65535 - 257, 65535}) {
    int expected = n / 257 > 254 ? 254 : n / 257;
    EXPECT_EQ(m[(n % 256) * 256 + n / 256], expected) << n;
  }
  // Cells no entry names keep 255; a short or long file is refused.
  for (int n = 0; n < 65536; ++n) file[n] = 0, file[65536 + n] = 0;
  ASSERT_EQ(DT_ParseThresholdFile(file, m.data()), 1);
  EXPECT_EQ(m[1], 255);
  EXPECT_EQ(DT_ParseThresholdFile(std::span(file).first(131071), m.data()), 0);
  file.push_back(0);
  EXPECT_EQ(DT_ParseThresholdFile(file, m.data()), 0);
}

TEST(Halftone, ShippedThresholdFileGivesEveryLevelOnce) {
  std::vector<uint8_t> file = pdtest::ReadAll(std::string(OS_RESOURCES_FOR_TESTS) + "/zk-printd.mtx");
  ASSERT_EQ(file.size(), 131072u);
  std::vector<uint8_t> m(65536);
  ASSERT_EQ(DT_ParseThresholdFile(file, m.data()), 1);
  std::vector<int> count(256);
  for (uint8_t t : m) ++count[t];
  for (int t = 0; t < 254; ++t) EXPECT_EQ(count[t], 257) << t;
  EXPECT_EQ(count[254], 258);
  EXPECT_EQ(count[255], 0);  // every cell named once
  const std::vector<uint8_t> ref = pdtest::Threshold(2);
  HalftoneState* h = DT_CreateDitherMatrix();
  ASSERT_NE(h, nullptr);
  std::vector<uint8_t> in(300 * 4);
  for (int x = 0; x < 300; ++x) in[x * 4] = static_cast<uint8_t>(x);
  std::vector<uint8_t> out(38);
  for (int y : {0, 9, 255, 256 + 130}) {
    DT_DitherLine(h, y, in.data(), 300, 4, out.data());
    for (int x = 0; x < 300; ++x)
      ASSERT_EQ(Bit(out, x), ref[y % 256 * 256 + x % 256] < in[x * 4]) << x << "," << y;
  }
  DT_FreeMatrix(h);
}

TEST(Halftone, ShippedThresholdTileSpreadsEveryToneEvenly) {
  // A dispersed-dot tile covers each quadrant, and each 2 x 2 and 4 x 4
  // block, in the share of the tone within one cell.
  std::vector<uint8_t> file = pdtest::ReadAll(std::string(OS_RESOURCES_FOR_TESTS) + "/zk-printd.mtx");
  std::vector<uint8_t> m(65536);
  ASSERT_EQ(DT_ParseThresholdFile(file, m.data()), 1);
  const std::vector<uint8_t> ref = pdtest::Threshold(2);
  for (int tone : {64, 128, 192}) {  // 25, 50 and 75 %
    const double share = tone * 257 / 65536.0;
    for (int block : {128, 4, 2}) {
      SCOPED_TRACE("tone " + std::to_string(tone) + ", block " + std::to_string(block));
      for (int by = 0; by < 256; by += block)
        for (int bx = 0; bx < 256; bx += block) {
          int on = 0, ref_on = 0;
          for (int y = by; y < by + block; ++y)
            for (int x = bx; x < bx + block; ++x) {
              on += m[y * 256 + x] < tone;
              ref_on += ref[y * 256 + x] < tone;
            }
          ASSERT_NEAR(ref_on, share * block * block, 1.0) << bx << "," << by;
          ASSERT_EQ(on, ref_on) << bx << "," << by;
        }
    }
  }
  EXPECT_EQ(m, ref);
}

TEST(Halftone, ErrorDiffusionMatchesTheFormula) {
  const int w = 53, h = 24;
  std::vector<std::vector<uint8_t>> page(h, std::vector<uint8_t>(w));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) page[y][x] = static_cast<uint8_t>((x * 11 + y * 29 + x * y) % 256);
  for (bool noise : {false, true}) {
    SCOPED_TRACE(noise ? "kind 1" : "kind 3");
    auto ref = DiffuseReference(page, noise);
    HalftoneState* ht = DT_CreateErrorDiffusion(w, noise ? RTL_Noise : nullptr, 11);
    for (int y = 0; y < h; ++y) {
      std::vector<uint8_t> out((w + 7) / 8);
      DT_DitherLine(ht, y, page[y].data(), w, 1, out.data());
      for (int x = 0; x < w; ++x) ASSERT_EQ(Bit(out, x), ref[y][x]) << x << "," << y;
    }
    DT_FreeMatrix(ht);
  }
}

TEST(Halftone, NoisyDiffusionPlanesOfOneLineShareTheirRandomNumbers) {
  const int w = 64;
  HalftoneState* a = DT_CreateErrorDiffusion(w, RTL_Noise, 11);
  HalftoneState* b = DT_CreateErrorDiffusion(w, RTL_Noise, 11);
  std::vector<uint8_t> in(w, 128), oa(8), ob(8);
  for (int y = 0; y < 6; ++y) {
    DT_DitherLine(a, y, in.data(), w, 1, oa.data());
    DT_DitherLine(b, y, in.data(), w, 1, ob.data());
    EXPECT_EQ(oa, ob) << y;
  }
  DT_FreeMatrix(a);
  DT_FreeMatrix(b);
}

// The planes of a line dithered side by side give the bits and leave the
// states of dithering each plane alone, whatever the kind (noisy or plain
// diffusion), the width, the planes set and the input (flat extremes, steps,
// noise).
TEST(Halftone, PlanesSideBySideMatchOnePlaneAtATime) {
  struct Case {
    int width, length, lines;
    unsigned planes;  // bit c: byte c dithered
    int pattern;
  };
  const Case cases[] = {{1, 1, 5, 15, 0},     {7, 7, 9, 15, 1},      {8, 8, 9, 15, 2},   {9, 12, 9, 15, 3},
                        {53, 53, 24, 15, 1},  {255, 255, 12, 8, 2},  {256, 256, 6, 7, 3}, {257, 300, 7, 15, 0},
                        {700, 700, 10, 15, 3}, {1031, 1031, 9, 5, 1}, {64, 64, 80, 15, 4}};
  constexpr int kCases = static_cast<int>(sizeof cases / sizeof cases[0]);
  for (int run = 0; run < 2 * kCases; ++run) {
    const bool plain = run >= kCases;
    const Case& k = cases[run % kCases];
    SCOPED_TRACE(testing::Message() << (plain ? "plain, " : "noisy, ") << k.width << " wide, planes " << k.planes
                                    << ", pattern " << k.pattern);
    HalftoneState* joint[4] = {};
    HalftoneState* single[4] = {};
    for (int c = 0; c < 4; ++c)
      if (k.planes >> c & 1) {
        joint[c] = plain ? DT_CreateErrorDiffusion(k.length, nullptr, 0) : DT_CreateErrorDiffusion(k.length, RTL_Noise, 11);
        single[c] = plain ? DT_CreateErrorDiffusion(k.length, nullptr, 0) : DT_CreateErrorDiffusion(k.length, RTL_Noise, 11);
      }
    if (JointPathAvailable()) {
      EXPECT_EQ(DT_PlanesSideBySide(joint, k.width), 1);
    }
    const int bytes = (k.width + 7) / 8;
    uint32_t seed = 12345;
    for (int y = 0; y < k.lines; ++y) {
      std::vector<uint8_t> in(static_cast<size_t>(k.width) * 4);
      for (int x = 0; x < k.width; ++x)
        for (int c = 0; c < 4; ++c) {
          seed = seed * 1103515245u + 12345u;
          uint8_t v = 0;
          switch (k.pattern) {
            case 0: v = c & 1 ? 255 : 0; break;                         // flat extremes
            case 1: v = static_cast<uint8_t>((x * 5 + y * 3 + c * 61) % 256); break;
            case 2: v = (x / 3 + y + c) & 1 ? 255 : static_cast<uint8_t>(c * 20); break;  // hard steps
            case 3: v = static_cast<uint8_t>(seed >> 24); break;      // noise
            default: v = static_cast<uint8_t>(y < 40 ? 255 : 0); break;  // long black then white
          }
          in[static_cast<size_t>(x) * 4 + c] = v;
        }
      std::vector<std::vector<uint8_t>> a(4, std::vector<uint8_t>(bytes + 1, 0x5A)), b = a;
      uint8_t* pa[4] = {a[0].data(), a[1].data(), a[2].data(), a[3].data()};
      int any = DT_DitherPlanes(joint, y, in.data(), k.width, pa);
      int expect = 0;
      for (int c = 0; c < 4; ++c)
        if (single[c] && DT_DitherLine(single[c], y, in.data() + c, k.width, 4, b[c].data())) expect |= 1 << c;
      EXPECT_EQ(any, expect) << y;
      for (int c = 0; c < 4; ++c) {
        if (!single[c]) {
          EXPECT_EQ(a[c], std::vector<uint8_t>(bytes + 1, 0x5A)) << "plane " << c << " not ours, line " << y;
          continue;
        }
        ASSERT_EQ(a[c], b[c]) << "plane " << c << ", line " << y;
      }
    }
    // The states go on alike: one more line each way, one plane at a time.
    for (int c = 0; c < 4; ++c) {
      if (!single[c]) continue;
      std::vector<uint8_t> in(static_cast<size_t>(k.width), 128), oa(bytes), ob(bytes);
      DT_DitherLine(joint[c], k.lines, in.data(), k.width, 1, oa.data());
      DT_DitherLine(single[c], k.lines, in.data(), k.width, 1, ob.data());
      EXPECT_EQ(oa, ob) << "plane " << c;
      DT_FreeMatrix(joint[c]);
      DT_FreeMatrix(single[c]);
    }
  }
}

// The side-by-side path against one plane at a time on every width up to a
// few groups, and around the edges of 64, 256 and 1024 pixels, for each
// filter that goes side by side (the HP RTL and Epson noise tables, plain),
// lines shorter than the halftoner's length among them, and a page of levels
// near the extremes whose sums meet every edge of the filter: the same bits and
// planes with dots on every line, and the same errors handed on (a last
// line of one plane at a time each way), with each instruction set.
TEST(Halftone, PlanesSideBySideMatchOnePlaneAtATimeOnEveryWidth) {
  // Every instruction set of the side-by-side path that this processor has
  // (AVX-512, then AVX2 alone).
  struct Cap {
    int was;
    ~Cap() { DT_CapSideBySide(was); }
  } restore{DT_CapSideBySide(2)};
  for (int cap : {2, 1}) {
    SCOPED_TRACE(testing::Message() << "instruction cap " << cap);
    DT_CapSideBySide(cap);
    if (JointPathAvailable()) {
      HalftoneState* h = DT_CreateErrorDiffusion(8, nullptr, 0);
      HalftoneState* one[4] = {h, nullptr, nullptr, nullptr};
      EXPECT_EQ(DT_PlanesSideBySide(one, 8), 1);
      DT_FreeMatrix(h);
    }
    std::vector<int> widths;
    for (int w = 1; w <= 40; ++w) widths.push_back(w);
    for (int edge : {64, 256, 512, 1024})
      for (int w = edge - 9; w <= edge + 9; w += 3) widths.push_back(w);
    widths.push_back(1100);
    struct Filter {
      const uint8_t (*noise)[2];
      int pairs;
    };
    const Filter filters[] = {{RTL_Noise, 11}, {EP_Noise, 17}, {nullptr, 0}};
    uint32_t seed = 99;
    for (const Filter& f : filters)
      for (int width : widths) {
        const int length = width + (width % 3 == 0 ? 5 : 0), lines = width == 1100 ? 48 : 2 + width % 4;
        const unsigned planes = width % 5 == 0 ? 0b1010u : 15u;
        SCOPED_TRACE(testing::Message() << (f.noise ? f.pairs : 0) << " noise pairs, " << width << " wide, "
                                        << length << " long, " << lines << " lines");
        HalftoneState* joint[4] = {};
        HalftoneState* single[4] = {};
        for (int c = 0; c < 4; ++c)
          if (planes >> c & 1) {
            joint[c] = DT_CreateErrorDiffusion(length, f.noise, f.pairs);
            single[c] = DT_CreateErrorDiffusion(length, f.noise, f.pairs);
          }
        const int bytes = (width + 7) / 8;
        for (int y = 0; y < lines; ++y) {
          // Runs of the extremes among random levels: the largest errors.
          std::vector<uint8_t> in(static_cast<size_t>(width) * 4);
          for (auto& v : in) {
            seed = seed * 1103515245u + 12345u;
            const uint32_t r = seed >> 16;
            v = r % 7 == 0 ? 255 : r % 7 == 1 ? 0 : static_cast<uint8_t>(r >> 3);
            if (width == 1100) v = static_cast<uint8_t>(r % 3 == 0 ? 255 - (r >> 4) % 6 : r % 3 == 1 ? (r >> 4) % 6 : v);
          }
          std::vector<std::vector<uint8_t>> a(4, std::vector<uint8_t>(bytes, 0xA5)), b = a;
          uint8_t* pa[4] = {a[0].data(), a[1].data(), a[2].data(), a[3].data()};
          const int any = DT_DitherPlanes(joint, y, in.data(), width, pa);
          int expect = 0;
          for (int c = 0; c < 4; ++c)
            if (single[c] && DT_DitherLine(single[c], y, in.data() + c, width, 4, b[c].data())) expect |= 1 << c;
          ASSERT_EQ(a, b) << "line " << y;
          ASSERT_EQ(any, expect) << "line " << y;
        }
        for (int c = 0; c < 4; ++c) {
          if (!single[c]) continue;
          for (int y = lines; y < lines + 2; ++y) {
            std::vector<uint8_t> in(static_cast<size_t>(length), 100), oa(bytes + 1), ob(bytes + 1);
            DT_DitherLine(joint[c], y, in.data(), length, 1, oa.data());
            DT_DitherLine(single[c], y, in.data(), length, 1, ob.data());
            ASSERT_EQ(oa, ob) << "plane " << c << ", line " << y;
          }
          DT_FreeMatrix(joint[c]);
          DT_FreeMatrix(single[c]);
        }
      }
  }
}

// Side by side, a group's errors for the next line stay where its last line
// left them; they must reach each plane whatever comes next: the same group
// again, another group or another width over some of its planes, a plane in
// another byte, a plane dithered alone, a plane freed. Each step is done to
// one set of halftoners and, one plane at a time, to another: the same bits.
TEST(Halftone, HeldErrorsFollowThePlanesThroughEveryChange) {
  enum Kind { kPlanes, kAlone, kFree };
  struct Step {
    Kind kind;
    int slot[4];  // kPlanes: the halftoner dithering byte c, -1 none; else slot[0] is the halftoner
    int width;
  };
  const Step steps[] = {
      {kPlanes, {0, 1, 2, 3}, 40}, {kPlanes, {0, 1, 2, 3}, 40}, {kPlanes, {0, 1, 2, 3}, 40},
      {kPlanes, {0, 1, -1, -1}, 40},  // fewer planes
      {kPlanes, {0, 1, -1, -1}, 33},  // narrower
      {kPlanes, {0, 1, -1, -1}, 33},  {kPlanes, {-1, -1, 2, 3}, 40},
      {kAlone, {0}, 33},              // one of a group alone
      {kPlanes, {1, 0, -1, -1}, 33},  // the same halftoners in each other's bytes
      {kPlanes, {1, 0, -1, -1}, 33},  {kPlanes, {-1, -1, 2, 3}, 40},
      {kFree, {2}, 0},                // the group's first freed
      {kAlone, {3}, 40},              {kPlanes, {-1, 3, 0, 1}, 21}, {kPlanes, {-1, 3, 0, 1}, 21},
      {kFree, {0}, 0},                {kAlone, {3}, 21},            {kAlone, {1}, 21},
  };
  for (const bool noisy : {true, false}) {
    SCOPED_TRACE(noisy ? "noisy" : "plain");
    HalftoneState* a[4];
    HalftoneState* b[4];
    for (int k = 0; k < 4; ++k) {
      a[k] = noisy ? DT_CreateErrorDiffusion(40, RTL_Noise, 11) : DT_CreateErrorDiffusion(40, nullptr, 0);
      b[k] = noisy ? DT_CreateErrorDiffusion(40, RTL_Noise, 11) : DT_CreateErrorDiffusion(40, nullptr, 0);
    }
    uint32_t seed = 7;
    int line = 0;
    for (const Step& step : steps) {
      SCOPED_TRACE(testing::Message() << "line " << line);
      std::vector<uint8_t> in(static_cast<size_t>(40) * 4);
      for (auto& v : in) {
        seed = seed * 1103515245u + 12345u;
        v = static_cast<uint8_t>(seed >> 24);
      }
      const int bytes = (std::max(step.width, 1) + 7) / 8;
      if (step.kind == kFree) {
        DT_FreeMatrix(a[step.slot[0]]);
        DT_FreeMatrix(b[step.slot[0]]);
        a[step.slot[0]] = b[step.slot[0]] = nullptr;
        continue;
      }
      if (step.kind == kAlone) {
        std::vector<uint8_t> oa(bytes), ob(bytes);
        DT_DitherLine(a[step.slot[0]], line, in.data() + 1, step.width, 4, oa.data());
        DT_DitherLine(b[step.slot[0]], line, in.data() + 1, step.width, 4, ob.data());
        EXPECT_EQ(oa, ob);
        ++line;
        continue;
      }
      HalftoneState* h[4] = {};
      std::vector<std::vector<uint8_t>> oa(4, std::vector<uint8_t>(bytes, 0x3C)), ob = oa;
      uint8_t* out[4] = {};
      for (int c = 0; c < 4; ++c)
        if (step.slot[c] >= 0) {
          h[c] = a[step.slot[c]];
          out[c] = oa[c].data();
          DT_DitherLine(b[step.slot[c]], line, in.data() + c, step.width, 4, ob[c].data());
        }
      DT_DitherPlanes(h, line, in.data(), step.width, out);
      EXPECT_EQ(oa, ob);
      ++line;
    }
    // What is left goes on alike.
    for (int k = 0; k < 4; ++k) {
      if (!a[k]) continue;
      std::vector<uint8_t> in(40, 90), oa(5), ob(5);
      DT_DitherLine(a[k], line, in.data(), 40, 1, oa.data());
      DT_DitherLine(b[k], line, in.data(), 40, 1, ob.data());
      EXPECT_EQ(oa, ob) << "halftoner " << k;
      DT_FreeMatrix(a[k]);
      DT_FreeMatrix(b[k]);
    }
  }
}

// Only noisy diffusions of the line's length go side by side; the rest is
// dithered one plane at a time, with the same bits.
TEST(Halftone, PlanesOfOtherKindsGoOneAtATime) {
  HalftoneState* sq = DT_CreateSquareMatrix();
  HalftoneState* plain = DT_CreateErrorDiffusion(16, nullptr, 0);
  HalftoneState* ed = DT_CreateErrorDiffusion(16, RTL_Noise, 11);
  HalftoneState* none[4] = {};
  HalftoneState* mixed[4] = {ed, sq, nullptr, plain};
  HalftoneState* noisy[4] = {nullptr, ed, nullptr, nullptr};
  HalftoneState* noisy_and_plain[4] = {ed, nullptr, nullptr, plain};
  EXPECT_EQ(DT_PlanesSideBySide(none, 16), 0);
  EXPECT_EQ(DT_PlanesSideBySide(mixed, 16), 0);
  EXPECT_EQ(DT_PlanesSideBySide(noisy_and_plain, 16), 0);
  EXPECT_EQ(DT_PlanesSideBySide(noisy, 17), 0);  // longer than the halftoner
  HalftoneState* ed2 = DT_CreateErrorDiffusion(16, RTL_Noise, 11);
  HalftoneState* sq2 = DT_CreateSquareMatrix();
  HalftoneState* plain2 = DT_CreateErrorDiffusion(16, nullptr, 0);
  for (int y = 0; y < 5; ++y) {
    std::vector<uint8_t> in(64);
    for (int i = 0; i < 64; ++i) in[i] = static_cast<uint8_t>(i * 37 + y * 11);
    std::vector<std::vector<uint8_t>> a(4, std::vector<uint8_t>(2)), b = a;
    uint8_t* pa[4] = {a[0].data(), a[1].data(), a[2].data(), a[3].data()};
    DT_DitherPlanes(mixed, y, in.data(), 16, pa);
    DT_DitherLine(ed2, y, in.data(), 16, 4, b[0].data());
    DT_DitherLine(sq2, y, in.data() + 1, 16, 4, b[1].data());
    DT_DitherLine(plain2, y, in.data() + 3, 16, 4, b[3].data());
    EXPECT_EQ(a, b) << y;
  }
  for (HalftoneState* h : {sq, plain, ed, ed2, sq2, plain2}) DT_FreeMatrix(h);
}

TEST(Halftone, OddLinesStartAtTheRightEdge) {
  // A single mid-grey pixel at each end: on an even line the left one sees no
  // carried error, on an odd line the right one does not.
  HalftoneState* h = DT_CreateErrorDiffusion(8, nullptr, 0);
  std::vector<uint8_t> in = {140, 140, 0, 0, 0, 0, 140, 140}, out(1);
  DT_DitherLine(h, 0, in.data(), 8, 1, out.data());
  EXPECT_EQ(out[0] & 0x80, 0x80);  // 560 > 512 at x = 0 on the even line
  DT_FreeMatrix(h);
  h = DT_CreateErrorDiffusion(8, nullptr, 0);
  DT_DitherLine(h, 1, in.data(), 8, 1, out.data());
  EXPECT_EQ(out[0] & 0x01, 0x01);  // x = 7 first on the odd line
  DT_FreeMatrix(h);
}

}  // namespace

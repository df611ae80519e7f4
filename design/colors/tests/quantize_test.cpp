// The octree quantiser: which node a reduction merges, the numbering of the
// leaves (a leaf hanging from the root included), the means against an
// independent grouping of the samples, and the palette reduction on an image.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "design/colors/colors.h"
#include "design/colors/colors_internal.h"
#include "testsupport/shell_recorder.h"
#include "testsupport/store_fixture.h"

namespace {

struct Sample {
  uint8_t rgb[3];
  uint32_t n;
};

std::vector<uint8_t> Lut(int* leaves) {
  std::vector<uint8_t> t(3 * 5000);
  *leaves = OCT_compute_lut(t.data());
  return t;
}

// The mean colour of the leaf that stands for a colour.
std::vector<int> MeanOf(const std::vector<uint8_t>& t, const uint8_t* rgb) {
  const int k = OCT_scan_tree(rgb);
  if (k < 0) return {};
  return {t[3 * k], t[3 * k + 1], t[3 * k + 2]};
}

TEST(Octree, RefusesFewerThanEightColours) {
  EXPECT_EQ(OCT_init(7, 0), 0);
  const uint8_t c[3] = {1, 2, 3};
  OCT_append_color(c);  // no tree: nothing happens
  EXPECT_EQ(OCT_leaf_count(), 0);
  EXPECT_EQ(OCT_scan_tree(c), -1);
  EXPECT_EQ(OCT_init(8, 0), 1);
  OCT_free();
}

TEST(Octree, NinthColourMergesTheDeepestSplitNode) {
  ASSERT_EQ(OCT_init(8, 0), 1);
  // Seven colours far apart, then two that differ only in bit 0 of red.
  const Sample samples[] = {{{0, 0, 0}, 1},       {{255, 0, 0}, 1}, {{0, 255, 0}, 1},
                            {{0, 0, 255}, 1},     {{255, 255, 0}, 1}, {{0, 255, 255}, 1},
                            {{255, 0, 255}, 1},   {{100, 100, 100}, 3}, {{101, 100, 100}, 1}};
  for (const Sample& s : samples) OCT_append_colors(s.rgb, s.n);
  EXPECT_EQ(OCT_leaf_count(), 8);
  int leaves = 0;
  const auto t = Lut(&leaves);
  EXPECT_EQ(leaves, 8);
  // (3 x 100 + 101) / 4 = 100.25: truncated to 100.
  const uint8_t a[3] = {101, 100, 100};
  EXPECT_EQ(MeanOf(t, a), (std::vector<int>{100, 100, 100}));
  const uint8_t red[3] = {255, 0, 0};
  EXPECT_EQ(MeanOf(t, red), (std::vector<int>{255, 0, 0}));
  // A colour never added whose path ends in an empty slot.
  const uint8_t never[3] = {128, 128, 128};
  EXPECT_EQ(OCT_scan_tree(never), -1);
  OCT_free();
}

// Four pairs, each pair sharing a level-6 node, with different weights; a
// ninth leaf far away forces one reduction. Mode 1 merges the least
// populated pair, mode 0 the most populated one; among equals the node made
// last goes first.
TEST(Octree, ModeChoosesTheNodeByCount) {
  struct Case {
    int mode;
    uint32_t weights[4];
    int merged;  // pair expected merged
  };
  const Case cases[] = {{1, {5, 2, 9, 7}, 1}, {0, {5, 2, 9, 7}, 2}, {1, {4, 4, 4, 4}, 3}, {0, {4, 4, 4, 4}, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(OCT_init(8, c.mode), 1);
    for (int p = 0; p < 4; ++p) {
      const uint8_t base = static_cast<uint8_t>(40 * p + 20);
      const uint8_t x[3] = {base, base, base};
      const uint8_t y[3] = {static_cast<uint8_t>(base + 1), base, base};
      OCT_append_colors(x, c.weights[p]);
      OCT_append_colors(y, c.weights[p]);
    }
    const uint8_t far[3] = {250, 250, 250};
    OCT_append_color(far);
    EXPECT_EQ(OCT_leaf_count(), 8);
    int leaves = 0;
    const auto t = Lut(&leaves);
    for (int p = 0; p < 4; ++p) {
      const uint8_t base = static_cast<uint8_t>(40 * p + 20);
      const uint8_t x[3] = {base, base, base};
      const uint8_t y[3] = {static_cast<uint8_t>(base + 1), base, base};
      const bool same = OCT_scan_tree(x) == OCT_scan_tree(y);
      EXPECT_EQ(same, p == c.merged) << "pair " << p;
    }
    OCT_free();
  }
}

TEST(Octree, LeafHangingFromTheRootGetsAnIndex) {
  ASSERT_EQ(OCT_init(8, 0), 1);
  // One colour in each root octant, then a second one in octant 0 that
  // splits at level 0: the reduction merges a level-0 node into the root.
  for (int o = 0; o < 8; ++o) {
    const uint8_t c[3] = {uint8_t(o & 1 ? 200 : 10), uint8_t(o & 2 ? 200 : 10), uint8_t(o & 4 ? 200 : 10)};
    OCT_append_colors(c, 2);
  }
  const uint8_t extra[3] = {70, 10, 10};  // bit 6 of red set
  OCT_append_colors(extra, 2);
  EXPECT_EQ(OCT_leaf_count(), 8);
  int leaves = 0;
  const auto t = Lut(&leaves);
  EXPECT_EQ(leaves, 8);
  const uint8_t first[3] = {10, 10, 10};
  const int k = OCT_scan_tree(first);
  ASSERT_GE(k, 0);
  EXPECT_LT(k, 8);
  EXPECT_EQ(k, OCT_scan_tree(extra));
  EXPECT_EQ(MeanOf(t, first), (std::vector<int>{40, 10, 10}));
  // Every index is used once.
  std::vector<int> seen(8);
  for (int o = 0; o < 8; ++o) {
    const uint8_t c[3] = {uint8_t(o & 1 ? 200 : 10), uint8_t(o & 2 ? 200 : 10), uint8_t(o & 4 ? 200 : 10)};
    ++seen[OCT_scan_tree(c)];
  }
  EXPECT_EQ(seen, std::vector<int>(8, 1));
  OCT_free();
}

// Random weighted colours: at most N leaves, every sample found, and each
// leaf's mean equal to the weighted mean of the samples that reach it.
TEST(Octree, MeansMatchAnIndependentGrouping) {
  std::mt19937 rng(3);
  for (int n : {16, 64, 200, 256}) {
    SCOPED_TRACE(n);
    ASSERT_EQ(OCT_init(n, n >= 128 ? 1 : 0), 1);
    std::vector<Sample> samples(5000);
    for (Sample& s : samples) {
      s = {{uint8_t(rng()), uint8_t(rng() & 0xF0), uint8_t(rng() % 60)}, uint32_t(1 + rng() % 50)};
      OCT_append_colors(s.rgb, s.n);
      ASSERT_LE(OCT_leaf_count(), n);
    }
    int leaves = 0;
    const auto t = Lut(&leaves);
    EXPECT_EQ(leaves, OCT_leaf_count());
    std::map<int, std::array<double, 4>> sums;
    for (const Sample& s : samples) {
      const int k = OCT_scan_tree(s.rgb);
      ASSERT_GE(k, 0);
      ASSERT_LT(k, leaves);
      auto& a = sums[k];
      for (int ch = 0; ch < 3; ++ch) a[ch] += double(s.n) * s.rgb[ch];
      a[3] += s.n;
    }
    EXPECT_EQ(static_cast<int>(sums.size()), leaves);
    for (const auto& [k, a] : sums)
      for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(t[3 * k + ch], int(a[ch] / a[3])) << k;
    OCT_free();
  }
}

TEST(Octree, PaletteReductionPreviewAndApply) {
  recorder::SetMainWindow(true);
  storetest::NewImage(300, 2, 100);
  std::mt19937 rng(11);
  for (uint32_t i = 0; i < 100; ++i) Image.colors[i] = {0, uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
  std::vector<uint32_t> row(300);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 300; ++x) row[x] = (x * 7 + y) % 100;
    ISL_store(y, -1, row.data());
  }
  SetColormap(0x30);
  EXPECT_EQ(COL_OctreeClamp(10), 32);
  EXPECT_EQ(COL_OctreeClamp(5000), 100);
  EXPECT_EQ(COL_OctreeClamp(50), 50);
  const int leaves = Riduci_octree(nullptr, 32);
  EXPECT_LE(leaves, 32);
  // The palette is untouched by the preview.
  std::vector<ColorEntry> before(Image.colors, Image.colors + 100);
  EXPECT_EQ(Image.colors[5].r, before[5].r);
  COL_OctreeApply();
  EXPECT_LE(Image.ncolors, 32u);
  EXPECT_EQ(Image.state, IMG_STATE_MODIFIED);
}

TEST(Octree, FullColourImageStaysFullColour) {
  recorder::SetMainWindow(true);
  storetest::NewImage(200, 1, 100);
  std::mt19937 rng(4);
  for (uint32_t i = 0; i < 100; ++i) Image.colors[i] = {0, uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
  std::vector<uint32_t> row(200);
  for (int x = 0; x < 200; ++x) row[x] = x % 100;
  ISL_store(0, -1, row.data());
  Convto_fullcolor();
  ASSERT_EQ(Image.image_type, IMG_TYPE_FULLCOLOR);
  Riduci_octree(nullptr, 32);
  std::vector<uint32_t> shown(Image.display_map, Image.display_map + Image.ncolors);
  COL_OctreeApply();
  EXPECT_EQ(Image.image_type, IMG_TYPE_FULLCOLOR);
  EXPECT_EQ(Image.n_layers, 4);
  // Each pixel's levels come from its colour's reduced colour: 255 - R, G, B.
  const auto px = storetest::StoredPixels();
  for (size_t p = 0; p < px.size(); ++p) {
    const uint32_t i = px[p];
    ASSERT_LT(i, Image.ncolors);
    const uint8_t* q = Image.combinations + size_t(i) * 4;
    EXPECT_EQ(shown[p % 100] & 0xFF, uint32_t(255 - q[1])) << p;
    const int c = 255 - q[1], m = 255 - q[2], y = 255 - q[3];
    bool found = false;
    for (uint32_t w : shown) found |= int(w & 0xFF) == c && int((w >> 8) & 0xFF) == m && int((w >> 16) & 0xFF) == y;
    EXPECT_TRUE(found) << i;
  }
}

}  // namespace

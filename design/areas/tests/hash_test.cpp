// The import colour hash: found and new colours, probing past a taken home
// slot, growth of the stores, and the bound on the colour count.
#include <gtest/gtest.h>

#include <cstring>

#include "design/areas/areas_internal.h"

namespace {

using namespace area_hash;

TEST(ImportHash, ColoursAreNumberedOnce) {
  ASSERT_EQ(h_alloc(4), 0);
  EXPECT_EQ(h_add_rgb(10, 20, 30), 0);
  EXPECT_EQ(h_add_rgb(10, 20, 30), 0);
  EXPECT_EQ(h_col, 1u);
  EXPECT_EQ(h_add_rgb(10, 20, 31), 1);
  const uint8_t want[4] = {0, 245, 235, 225};
  EXPECT_EQ(std::memcmp(h_perc, want, 4), 0);
  EXPECT_EQ(h_cmap[1], 10);
  EXPECT_EQ(h_cmap[3], 30);
  h_free();
  EXPECT_EQ(h_tab, nullptr);
}

TEST(ImportHash, SameHomeSlotProbesOn) {
  ASSERT_EQ(h_alloc(3), 0);
  const uint8_t a[3] = {1, 0, 0};
  uint8_t b[3] = {0, 0, 0};
  bool found = false;
  for (int v0 = 0; v0 < 256 && !found; ++v0)
    for (int v1 = 0; v1 < 256 && !found; ++v1)
      for (int v2 = 0; v2 < 256 && !found; ++v2) {
        b[0] = static_cast<uint8_t>(v0);
        b[1] = static_cast<uint8_t>(v1);
        b[2] = static_cast<uint8_t>(v2);
        found = std::memcmp(a, b, 3) != 0 && h_encode(a) == h_encode(b);
      }
  ASSERT_TRUE(found);
  EXPECT_EQ(h_addArea(a), 0);
  EXPECT_EQ(h_addArea(b), 1);
  EXPECT_EQ(h_tab[(h_encode(a) + 1) % h_size], 2u);
  EXPECT_EQ(area_h_search(b), 1u);
  EXPECT_EQ(h_addArea(a), 0);
  h_free();
}

TEST(ImportHash, StoresGrowAndKeepTheirColours) {
  ASSERT_EQ(h_alloc(4), 0);
  for (int i = 0; i <= 1000000; ++i) ASSERT_EQ(h_add_rgb(i & 255, (i >> 8) & 255, (i >> 16) & 255), i);
  EXPECT_EQ(n_units, 2);
  EXPECT_EQ(h_add_rgb(0, 0, 0), 0);
  EXPECT_EQ(h_add_rgb(64, 66, 15), (15 << 16) | (66 << 8) | 64);
  EXPECT_EQ(h_perc[static_cast<size_t>(1000000) * 4 + 1], 255 - (1000000 & 255));
  h_free();
}

// A colour seen before keeps its index, the slots agree with it, and a new
// hash remembers nothing of the last one.
TEST(ImportHash, SeenColoursKeepTheirIndexOnlyWithinOneHash) {
  ASSERT_EQ(h_alloc(4), 0);
  EXPECT_EQ(h_add_rgb(1, 2, 3), 0);
  EXPECT_EQ(h_add_rgb(4, 5, 6), 1);
  EXPECT_EQ(h_add_rgb(1, 2, 3), 0);
  EXPECT_EQ(h_add_rgb(4, 5, 6), 1);
  const uint8_t v[4] = {0, 251, 250, 249};
  EXPECT_EQ(area_h_search(v), 1u);
  EXPECT_EQ(h_col, 2u);
  h_free();
  ASSERT_EQ(h_alloc(4), 0);
  EXPECT_EQ(h_add_rgb(4, 5, 6), 0);
  EXPECT_EQ(h_add_rgb(1, 2, 3), 1);
  EXPECT_EQ(h_col, 2u);
  EXPECT_EQ(h_cmap[4 + 1], 1);
  h_free();
}

// Vectors entered through the slots and RGB colours meet: each is found
// once, whichever way it came in.
TEST(ImportHash, SlotVectorsAndRgbColoursAreFoundEitherWay) {
  ASSERT_EQ(h_alloc(4), 0);
  EXPECT_EQ(h_add_rgb(1, 2, 3), 0);
  const uint8_t rgb[4] = {0, 254, 253, 252};
  EXPECT_EQ(h_addArea(rgb), 0);  // the RGB colour's vector
  const uint8_t other[4] = {0, 10, 20, 30};
  EXPECT_EQ(h_addArea(other), 1);
  EXPECT_EQ(h_add_rgb(245, 235, 225), 1);  // the same vector as an RGB colour
  EXPECT_EQ(h_add_rgb(9, 9, 9), 2);
  EXPECT_EQ(area_h_search(other), 1u);
  const uint8_t absent[4] = {0, 1, 1, 1};
  EXPECT_NE(area_h_search(absent) & 0x80000000u, 0u);
  EXPECT_EQ(h_col, 3u);
  h_free();
}

}  // namespace

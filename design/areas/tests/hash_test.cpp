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

}  // namespace

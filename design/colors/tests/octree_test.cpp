// The nearest-index tree against a brute-force search over random palettes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "design/colors/colors.h"

namespace {

struct Rgb {
  uint8_t r, g, b;
};

int64_t Distance(const Rgb& a, const Rgb& b) {
  const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return int64_t(dr) * dr + int64_t(dg) * dg + int64_t(db) * db;
}

TEST(NearestIndexTree, FixedCases) {
  LOPT_open();
  LOPT_insert(5, 10, 20, 30);
  LOPT_insert(2, 10, 20, 30);  // the last index stored for a colour wins
  EXPECT_EQ(LOPT_search(10, 20, 30), 2);
  EXPECT_EQ(LOPT_nearest(10, 20, 30), 2);
  LOPT_close();
  EXPECT_EQ(LOPT_isopen(), nullptr);

  // Black and white only: (200, 10, 10) leaves the red half through the
  // siblings and reaches black first.
  LOPT_open();
  LOPT_insert(0, 0, 0, 0);
  LOPT_insert(1, 255, 255, 255);
  EXPECT_EQ(LOPT_search(200, 10, 10), 0);
  EXPECT_EQ(LOPT_search(200, 200, 10), 1);
  EXPECT_EQ(LOPT_nearest(200, 200, 10), 1);
  LOPT_close();
}

TEST(NearestIndexTree, AgreesWithBruteForceOnRandomPalettes) {
  std::mt19937 rng(7);
  for (int sizes : {1, 2, 17, 300, 4000}) {
    SCOPED_TRACE(sizes);
    std::vector<Rgb> palette(static_cast<size_t>(sizes));
    LOPT_open();
    for (int i = 0; i < sizes; ++i) {
      palette[static_cast<size_t>(i)] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
      // Clustered palettes too: textile colours crowd a few regions.
      if (i % 3 == 0) palette[static_cast<size_t>(i)].g = palette[static_cast<size_t>(i)].r;
    }
    for (int i = sizes - 1; i >= 0; --i) {
      const Rgb& c = palette[static_cast<size_t>(i)];
      LOPT_insert(static_cast<uint16_t>(i), c.r, c.g, c.b);
    }
    for (int i = 0; i < sizes; ++i) {  // every stored colour is found exactly
      const Rgb& c = palette[static_cast<size_t>(i)];
      const uint16_t got = LOPT_search(c.r, c.g, c.b);
      ASSERT_EQ(Distance(palette[got], c), 0);
    }
    for (int k = 0; k < 5000; ++k) {
      const Rgb q{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
      int64_t best = INT64_MAX;
      for (const Rgb& c : palette) best = std::min(best, Distance(c, q));
      const uint16_t got = LOPT_nearest(q.r, q.g, q.b);
      ASSERT_LT(got, sizes);
      ASSERT_EQ(Distance(palette[got], q), best) << int(q.r) << "," << int(q.g) << "," << int(q.b);
      ASSERT_LT(LOPT_search(q.r, q.g, q.b), sizes);  // the greedy walk always ends on a colour
    }
    LOPT_close();
  }
}

}  // namespace

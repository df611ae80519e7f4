// Span access against a flat array as the model: random spans written and read
// back in every size class, plain and masked, through the cached and the
// uncached path, with the cache full, after a flush, and in repeat view.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

#include "design/imagestore/imagestore.h"
#include "testsupport/store_fixture.h"

namespace {

using imagestore::kSubLineWidth;

struct Model {
  int w = 0, h = 0;
  std::vector<uint32_t> px;

  void Reset() {
    w = Image.width;
    h = Image.height;
    px.assign(static_cast<size_t>(w) * h, 0);
  }
  uint32_t At(int y, int x) const {
    y = std::clamp(y, 0, h - 1);
    x = std::clamp(x, 0, w - 1);
    return px[static_cast<size_t>(y) * w + x];
  }
  // A write without repeat view: rows outside are dropped, columns clipped.
  void Write(const std::vector<uint32_t>& v, int y, int x) {
    if (y < 0 || y >= h) return;
    for (size_t k = 0; k < v.size(); ++k) {
      const int c = x + static_cast<int>(k);
      if (c >= 0 && c < w) px[static_cast<size_t>(y) * w + c] = v[k];
    }
  }
};

// The repeat fold, stated independently: tiles of the image's size, drop
// shift first, floor division for coordinates left of or above the tile.
void Fold(int& x, int& y) {
  const int w = Image.width, h = Image.height;
  auto fdiv = [](long a, long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
  if (Image.drop_shift) {
    y = static_cast<int>(y + fdiv(x, w) * (h - Image.drop_shift));
  } else if (Image.brick_shift) {
    x = static_cast<int>(x + fdiv(y, h) * (w - Image.brick_shift));
  }
  x = static_cast<int>(((x % w) + w) % w);
  y = static_cast<int>(((y % h) + h) % h);
}

void ExpectSpan(const Model& m, int y, int x, int n) {
  std::vector<uint32_t> got(static_cast<size_t>(n) + 2, 0xFEEDFACE);
  EXP_LineRead(got.data() + 1, y, x, n);
  ASSERT_EQ(got[0], 0xFEEDFACE);
  ASSERT_EQ(got[static_cast<size_t>(n) + 1], 0xFEEDFACE) << "read past the span";
  const bool inside = x + n > 0 && x < m.w;
  for (int k = 0; k < n; ++k) {
    const uint32_t want = inside ? m.At(y, x + k) : 0xFEEDFACE;
    ASSERT_EQ(got[static_cast<size_t>(k) + 1], want) << "row " << y << " col " << x + k;
  }
}

void ExpectAllStored(const Model& m) {
  EXP_Cache(4);
  for (int y = 0; y < Image.height; ++y)
    for (int s = 0; s < Image.sublines; ++s) {
      const size_t i = static_cast<size_t>(y) * Image.sublines + s;
      ASSERT_NE(Image.lengths[i] & imagestore::kLengthMask, 4 * Image.widths[s]) << "still expanded";
      ASSERT_EQ(SubFormat(&Image, i) & 0xF9, RLE_FORMAT(Image.rle_bits, Image.mask_mode != 0));
    }
  ASSERT_EQ(storetest::StoredPixels(), m.px);
}

// (class, masked, cached)
class RandomSpans : public ::testing::TestWithParam<std::tuple<int, bool, bool>> {};

TEST_P(RandomSpans, WriteAndReadBackAgainstModel) {
  const auto [b, masked, cached] = GetParam();
  std::mt19937 rng(static_cast<unsigned>(b * 4 + masked * 2 + cached));
  const int width = 2 * kSubLineWidth + 452;
  storetest::NewImage(width, 24, RLE_row(b, 0)->capacity, masked ? 2 : 0, b);
  Model m;
  m.Reset();
  EXP_Cache(cached ? 3 : 4);
  for (int op = 0; op < 300; ++op) {
    const int y = static_cast<int>(rng() % 28) - 2;
    const int x = static_cast<int>(rng() % (width + 100)) - 50;
    const int n = 1 + static_cast<int>(rng() % 1500);
    const auto v = storetest::RandomRuns(rng, n, op % 3 == 0 ? 2 : 200);
    EXP_LineWrite(v.data(), y, x, n);
    m.Write(v, y, x);
    EXPECT_EQ(Image.state, IMG_STATE_MODIFIED);
    const int ry = static_cast<int>(rng() % 30) - 3;
    const int rx = static_cast<int>(rng() % (width + 100)) - 50;
    ExpectSpan(m, ry, rx, 1 + static_cast<int>(rng() % 1200));
    if (op % 50 == 49) EXP_Cache(9);  // a flush in the middle keeps the cache on
  }
  // Rectangles read like their rows.
  std::vector<uint32_t> rect(5 * 700);
  EXP_RectRead(rect.data(), 3, 1900, 5, 700);
  for (int r = 0; r < 5; ++r)
    for (int k = 0; k < 700; ++k) ASSERT_EQ(rect[static_cast<size_t>(r) * 700 + k], m.At(3 + r, 1900 + k));
  ExpectAllStored(m);
  for (int y = -2; y < 26; y += 7) ExpectSpan(m, y, -5, width + 10);
}

INSTANTIATE_TEST_SUITE_P(
    EveryClass, RandomSpans,
    ::testing::Combine(::testing::Range(6, 26), ::testing::Bool(), ::testing::Bool()),
    [](const auto& info) {
      return "class" + std::to_string(std::get<0>(info.param)) +
             (std::get<1>(info.param) ? "_masked" : "_plain") +
             (std::get<2>(info.param) ? "_cached" : "_uncached");
    });

// More sub-lines than the cache holds: the oldest entries are repacked and
// read back unchanged.
class FullCache : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(FullCache, EvictionKeepsEveryPixel) {
  const auto [b, masked] = GetParam();
  std::mt19937 rng(static_cast<unsigned>(b));
  const int width = 8 * kSubLineWidth;  // 8 sub-lines a row, 4800 in all
  storetest::NewImage(width, 600, RLE_row(b, 0)->capacity, masked ? 2 : 0, b);
  Model m;
  m.Reset();
  EXP_Cache(3);
  for (int y = 0; y < 600; ++y) {
    const auto v = storetest::RandomRuns(rng, width, 400);
    EXP_LineWrite(v.data(), y, 0, width);
    m.Write(v, y, 0);
  }
  EXPECT_EQ(EXP_count, imagestore::kExpCacheEntries);
  for (int op = 0; op < 3000; ++op) {
    const int y = static_cast<int>(rng() % 600);
    const int x = static_cast<int>(rng() % width);
    if (op % 2) {
      const auto v = storetest::RandomRuns(rng, 1 + static_cast<int>(rng() % 100), 30);
      EXP_LineWrite(v.data(), y, x, static_cast<int>(v.size()));
      m.Write(v, y, x);
    } else {
      ExpectSpan(m, y, x, 1 + static_cast<int>(rng() % 2000));
    }
  }
  // Rows written first were evicted long ago; they read back as written.
  for (int y = 0; y < 20; ++y) ExpectSpan(m, y, 0, width);
  ExpectAllStored(m);
}

INSTANTIATE_TEST_SUITE_P(Classes, FullCache,
                         ::testing::Combine(::testing::Values(6, 10, 16, 17, 21), ::testing::Bool()));

// Repeat view with brick and drop shifts.
class RepeatView : public ::testing::TestWithParam<std::tuple<int, int, bool>> {};

TEST_P(RepeatView, SpansFoldIntoTheTile) {
  const auto [brick, drop, cached] = GetParam();
  std::mt19937 rng(static_cast<unsigned>(brick + 7 * drop));
  storetest::NewImage(1500, 40, 200);
  Image.brick_shift = brick;
  Image.drop_shift = drop;
  Model m;
  m.Reset();
  EXP_Cache(cached ? 3 : 4);
  for (int y = 0; y < 40; ++y) {
    const auto v = storetest::RandomRuns(rng, 1500, 100);
    EXP_LineWrite(v.data(), y, 0, 1500);
    m.Write(v, y, 0);
  }
  Image.repeat_view = 2;
  for (int op = 0; op < 200; ++op) {
    const int y = static_cast<int>(rng() % 400) - 200;
    const int x = static_cast<int>(rng() % 20000) - 10000;
    const int n = 1 + static_cast<int>(rng() % 5000);
    if (op % 2) {
      const auto v = storetest::RandomRuns(rng, n, 50);
      EXP_LineWrite(v.data(), y, x, n);
      for (int k = 0; k < n; ++k) {
        int fx = x + k, fy = y;
        Fold(fx, fy);
        m.px[static_cast<size_t>(fy) * 1500 + fx] = v[static_cast<size_t>(k)];
      }
    } else {
      std::vector<uint32_t> got(static_cast<size_t>(n));
      EXP_LineRead(got.data(), y, x, n);
      for (int k = 0; k < n; ++k) {
        int fx = x + k, fy = y;
        Fold(fx, fy);
        ASSERT_EQ(got[static_cast<size_t>(k)], m.px[static_cast<size_t>(fy) * 1500 + fx])
            << "row " << y << " col " << x + k;
      }
    }
  }
  Image.repeat_view = 0;
  ExpectAllStored(m);
}

INSTANTIATE_TEST_SUITE_P(Shifts, RepeatView,
                         ::testing::Values(std::make_tuple(0, 0, true), std::make_tuple(0, 0, false),
                                           std::make_tuple(400, 0, true), std::make_tuple(0, 13, false),
                                           std::make_tuple(700, 9, true)));

TEST(RepeatViewEdges, TwoAndAHalfWidths) {
  storetest::NewImage(10, 2, 30);
  std::vector<uint32_t> row(10);
  for (int i = 0; i < 10; ++i) row[static_cast<size_t>(i)] = static_cast<uint32_t>(i + 1);
  EXP_LineWrite(row.data(), 0, 0, 10);
  Image.repeat_view = 1;
  std::vector<uint32_t> got(25);
  EXP_LineRead(got.data(), 0, 0, 25);
  for (int i = 0; i < 25; ++i) EXPECT_EQ(got[static_cast<size_t>(i)], static_cast<uint32_t>(i % 10 + 1));
  Image.repeat_view = 0;
}

class Edges : public ::testing::TestWithParam<bool> {};

TEST_P(Edges, ClampingExtendingAndClipping) {
  const bool cached = GetParam();
  // A row whose sub-lines are in different forms: raw after a class change.
  storetest::NewImage(2 * kSubLineWidth + 2, 3, 20);
  EXP_Cache(cached ? 3 : 4);
  std::vector<uint32_t> row(static_cast<size_t>(Image.width), 1);
  row[0] = 7;
  row[1] = 8;
  row[2] = 9;
  row[row.size() - 2] = 4;
  row[row.size() - 1] = 6;
  EXP_LineWrite(row.data(), 1, 0, Image.width);
  const uint32_t three[3] = {11, 12, 13};
  EXP_LineWrite(three, 0, 0, 3);
  EXP_LineWrite(three, 2, 0, 3);
  EXP_Cache(9);
  SetImageCompression(16, 0);  // the first sub-line stays run-length until touched
  ISL_convert(1, 2);
  std::vector<uint32_t> got(5);
  EXP_LineRead(got.data(), 1, -3, 5);
  EXPECT_EQ(got, (std::vector<uint32_t>{7, 7, 7, 7, 8}));
  std::vector<uint32_t> tail(4);
  EXP_LineRead(tail.data(), 1, Image.width - 2, 4);
  EXPECT_EQ(tail, (std::vector<uint32_t>{4, 6, 6, 6}));
  EXP_LineRead(got.data(), -5, 0, 3);
  EXPECT_EQ(std::vector<uint32_t>(got.begin(), got.begin() + 3), (std::vector<uint32_t>{11, 12, 13}));
  EXP_LineRead(got.data(), Image.height + 3, 0, 3);
  EXPECT_EQ(std::vector<uint32_t>(got.begin(), got.begin() + 3), (std::vector<uint32_t>{11, 12, 13}));
  // Wholly right of the image: the line is untouched, the rectangle zeros.
  std::vector<uint32_t> keep(4, 99);
  EXP_LineRead(keep.data(), 1, Image.width, 4);
  EXPECT_EQ(keep, std::vector<uint32_t>(4, 99));
  EXP_RectRead(keep.data(), 1, Image.width, 2, 2);
  EXPECT_EQ(keep, std::vector<uint32_t>(4, 0));
  // A write from x = -2 lands its last three values at columns 0 to 2.
  Image.state = IMG_STATE_SAVED;
  const uint32_t five[5] = {1, 2, 3, 4, 5};
  EXP_LineWrite(five, 1, -2, 5);
  EXPECT_EQ(Image.state, IMG_STATE_MODIFIED);
  EXP_LineRead(got.data(), 1, 0, 3);
  EXPECT_EQ(std::vector<uint32_t>(got.begin(), got.begin() + 3), (std::vector<uint32_t>{3, 4, 5}));
  // A row outside: nothing written, still marked modified.
  Image.state = IMG_STATE_SAVED;
  EXP_LineWrite(five, -1, 0, 5);
  EXPECT_EQ(Image.state, IMG_STATE_MODIFIED);
  EXP_Cache(4);
}

INSTANTIATE_TEST_SUITE_P(Paths, Edges, ::testing::Bool());

TEST(CachedMask, ClassGrowthMovesMaskBitsOfExpandedSubLine) {
  storetest::NewImage(100, 1, 100, 2, 8);
  EXP_Cache(3);
  const uint32_t v = 0x85;
  EXP_LineWrite(&v, 0, 10, 1);
  SetImageCompression(9, 0);  // the sub-line stays expanded in class 8
  const uint32_t w = 0x103;
  EXP_LineWrite(&w, 0, 11, 1);
  uint32_t got[2];
  EXP_LineRead(got, 0, 10, 2);
  EXPECT_EQ(got[0], 0x105u);
  EXPECT_EQ(got[1], 0x103u);
  EXP_Cache(4);
  EXPECT_EQ(RLE_GetPixel(&Image, 0, 10), 0x105u);
}

TEST(CachedMask, FlushMovesMaskBitsOfUntouchedExpandedSubLine) {
  storetest::NewImage(100, 1, 100, 2, 8);
  EXP_Cache(3);
  const uint32_t v = 0x85;
  EXP_LineWrite(&v, 0, 10, 1);
  SetImageCompression(9, 0);
  EXP_Cache(4);  // repacked in class 9: the mask bit is 0x100 now
  EXPECT_EQ(RLE_GetPixel(&Image, 0, 10), 0x105u);
}

TEST(UncachedStore, OnePixelIntoARun) {
  storetest::NewImage(100, 1, 10, 0, 6);
  std::vector<uint32_t> threes(100, 3);
  EXP_LineWrite(threes.data(), 0, 0, 100);
  const uint32_t five = 5;
  EXP_LineWrite(&five, 0, 49, 1);
  ASSERT_EQ(Image.lengths[0] & imagestore::kLengthMask, 6);
  const uint8_t* d = Image.data[0];
  EXPECT_EQ(d[0] | d[1] << 8, (48 << 6) | 3);
  EXPECT_EQ(d[2] | d[3] << 8, 5);
  EXPECT_EQ(d[4] | d[5] << 8, (49 << 6) | 3);
}

TEST(CacheControl, ModesAndUnregisteredSubLines) {
  storetest::NewImage(3000, 4, 50);
  EXPECT_EQ(EXP_Cache(9), EXP_OFF);  // nothing with the cache off
  EXPECT_EQ(EXP_Cache(3), EXP_ON);
  const uint32_t v[3] = {1, 2, 3};
  EXP_LineWrite(v, 2, 1022, 3);  // two sub-lines
  EXPECT_EQ(EXP_count, 2);
  // Dropped without repacking, then on again: the expanded sub-lines are
  // registered when next used, and the flush leaves all of them stored.
  EXP_Cache(12);
  EXP_Cache(3);
  uint32_t got[3];
  EXP_LineRead(got, 2, 1022, 3);
  EXPECT_EQ(got[2], 3u);
  EXPECT_EQ(EXP_count, 2);
  EXP_Cache(0);
  EXP_LineRead(got, 2, 1022, 3);  // uncached reader over expanded sub-lines
  EXPECT_EQ(got[0], 1u);
  EXP_Cache(1);
  EXP_Cache(4);
  for (int s = 0; s < Image.sublines; ++s)
    EXPECT_NE(Image.lengths[2 * Image.sublines + s] & imagestore::kLengthMask, 4 * Image.widths[s]);
  EXPECT_EQ(RLE_GetPixel(&Image, 2, 1023), 2u);
  // EXP_add with the cache off repacks at once.
  ISL_unpack(1, 0, nullptr);
  EXPECT_EQ(EXP_add(1, 0), 0);
  EXPECT_EQ(Image.lengths[Image.sublines] & imagestore::kLengthMask, 4);  // two words of 512
}

}  // namespace

namespace {

bool Expanded(int y, int s) {
  const size_t i = static_cast<size_t>(y) * Image.sublines + s;
  return (Image.lengths[i] & imagestore::kLengthMask) == 4 * Image.widths[s];
}

TEST(FullCacheOrder, TheLeastRecentlyUsedEntryIsRepacked) {
  // 4096 sub-lines touched in order, the first touched again: the next new
  // sub-line evicts the second one, the oldest in use.
  storetest::NewImage(4 * kSubLineWidth, 1025, 20);
  EXP_Cache(3);
  uint32_t v = 0;
  for (int k = 0; k < imagestore::kExpCacheEntries; ++k) {
    v = static_cast<uint32_t>(k % 20);
    EXP_LineWrite(&v, k / 4, (k % 4) * kSubLineWidth, 1);
  }
  uint32_t got;
  EXP_LineRead(&got, 0, 0, 1);
  EXPECT_EQ(got, 0u);
  ASSERT_TRUE(Expanded(0, 1));
  EXP_LineRead(&got, 1024, 0, 1);  // sub-line 4097
  EXPECT_TRUE(Expanded(0, 0));
  EXPECT_FALSE(Expanded(0, 1));
  EXPECT_TRUE(Expanded(0, 2));
  EXPECT_EQ(EXP_count, imagestore::kExpCacheEntries);
  EXP_LineRead(&got, 0, kSubLineWidth, 1);
  EXPECT_EQ(got, 1u);  // repacked and read back
  EXP_Cache(4);
}

}  // namespace

namespace {

TEST(CacheControl, AddRegistersARestoredSubLine) {
  storetest::NewImage(2000, 3, 40);
  EXP_Cache(3);
  // Another part (undo) puts a sub-line back in expanded form: registered
  // once, then repacked by the flush like every cached one.
  ISL_unpack(1, 1, nullptr);
  reinterpret_cast<uint32_t*>(Image.data[Image.sublines + 1])[5] = 17;
  EXPECT_EQ(EXP_add(1, 1), 1);
  EXPECT_EQ(EXP_add(1, 1), 0);
  EXPECT_EQ(EXP_add(2, 0), 0);  // not expanded
  EXPECT_EQ(EXP_count, 1);
  EXP_Cache(4);
  EXPECT_EQ(RLE_GetPixel(&Image, 1, 1024 + 5), 17u);
  EXPECT_NE(Image.lengths[Image.sublines + 1] & imagestore::kLengthMask, 4 * Image.widths[1]);
}

TEST(Rectangles, WriteAndReadRows) {
  for (bool cached : {false, true}) {
    storetest::NewImage(1500, 10, 40);
    EXP_Cache(cached ? 3 : 4);
    std::vector<uint32_t> block(4 * 600);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint32_t>(i % 37);
    EXP_RectWrite(block.data(), 2, 1000, 4, 600);  // clipped at the right edge
    std::vector<uint32_t> back(4 * 500);
    EXP_RectRead(back.data(), 2, 1000, 4, 500);
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < 500; ++k)
        ASSERT_EQ(back[static_cast<size_t>(r) * 500 + k], block[static_cast<size_t>(r) * 600 + k]);
    // Wholly right of the image: nothing is written.
    Image.state = IMG_STATE_SAVED;
    EXP_RectWrite(block.data(), 2, 1500, 2, 10);
    EXPECT_EQ(Image.state, IMG_STATE_SAVED);
    EXP_Cache(4);
  }
}

TEST(PenCells, PackedFromTheirFirstWord) {
  storetest::NewImage(10, 1, 20, 0, 6);
  struct Cell { uint32_t value, extra; };
  const Cell cells[5] = {{3, 99}, {3, 98}, {3, 0}, {4, 1}, {4, 2}};
  uint8_t out[16];
  ASSERT_EQ(RLE_packACB(out, cells, 5), 4);
  EXPECT_EQ(out[0] | out[1] << 8, (2 << 6) | 3);
  EXPECT_EQ(out[2] | out[3] << 8, (1 << 6) | 4);
}

}  // namespace

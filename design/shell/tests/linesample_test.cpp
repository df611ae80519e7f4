// Display line sampling straight from the stored sub-lines: every form of
// sub-line in one row against the values written, runs, rows outside the
// image, masked sub-lines of an older class, the repeat tile walk with drop
// and brick shifts and its carried fractions, and the fractional step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "design/shell/shell_internal.h"
#include "design/imagestore/imagestore.h"
#include "testsupport/store_fixture.h"
#include "design/shell/shell.h"
#include "design/shell/view.h"

namespace {

constexpr int kSub = imagestore::kSubLineWidth;

// n words from a 64-byte boundary, as the canvases are allocated.
struct AlignedWords {
  explicit AlignedWords(size_t n) : buf(n + 16) {}
  uint32_t* get() {
    const auto a = reinterpret_cast<uintptr_t>(buf.data());
    return buf.data() + ((64 - (a & 63)) & 63) / sizeof(uint32_t);
  }
  std::vector<uint32_t> buf;
};

// A 3-row image whose row 1 holds a run-length sub-line, a raw 16-bit one,
// an expanded one and a short run-length tail; the values written.
std::vector<uint32_t> MixedRow() {
  storetest::NewImage(3 * kSub + 300, 3, 200, 0, 9);
  std::mt19937 rng(7);
  std::vector<uint32_t> row = storetest::RandomRuns(rng, Image.width, 40);
  ISL_store(1, -1, row.data());
  SetImageCompression(16, 0);  // sub-lines keep their class until touched
  ISL_convert(1, 1);           // raw 16-bit now
  ISL_unpack(1, 2, nullptr);   // expanded in place
  return row;
}

TEST(ScaleLine, EveryFormAndStepAgainstTheWrittenRow) {
  const std::vector<uint32_t> row = MixedRow();
  const int len0 = Image.lengths[Image.sublines * 1 + 0] & ZEF_LENGTH_MASK;
  const int len1 = Image.lengths[Image.sublines * 1 + 1] & ZEF_LENGTH_MASK;
  const int len2 = Image.lengths[Image.sublines * 1 + 2] & ZEF_LENGTH_MASK;
  ASSERT_LT(len0, 2 * kSub);  // run-length
  ASSERT_EQ(len1, 2 * kSub);  // raw 16-bit
  ASSERT_EQ(len2, 4 * kSub);  // expanded
  for (int r = 1; r <= 17; ++r) {
    for (int x : {0, 1, 1000, 1023, 1024, 2047, 2500, 3100}) {
      const int n = (Image.width - 1 - x) / r + 1;
      std::vector<uint32_t> got(static_cast<size_t>(n) + 1, 0xABCDEF);
      ScaleLine(1, x, n, r, got.data());
      for (int k = 0; k < n; ++k)
        ASSERT_EQ(got[static_cast<size_t>(k)], row[static_cast<size_t>(x + k * r)])
            << "r " << r << " from " << x << " value " << k;
      EXPECT_EQ(got[static_cast<size_t>(n)], 0xABCDEFu) << "wrote past n";
    }
  }
}

// Requests that end inside a sub-line, with and without colours: the samples
// stop at n, and the groups stored ahead of the next samples never pass it.
TEST(ScaleLine, ShortRequestsStopInsideTheSubLine) {
  const std::vector<uint32_t> row = MixedRow();
  std::vector<uint32_t> map(200);
  for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint32_t>(i * 40503u) & 0xFFFFFF;
  for (int r : {1, 3, 8, 40}) {
    for (int x : {0, 5, 1020, 1500, 3 * kSub + 10}) {
      for (int n : {1, 2, 7, 8, 9, 15, 16, 17, 33}) {
        if (n > (Image.width - x) / r) continue;  // the first tile piece holds them all
        std::vector<uint32_t> got(static_cast<size_t>(n) + 8, 0xABCDEF);
        std::vector<uint32_t> colours(static_cast<size_t>(n) + 8, 0xABCDEF);
        ScaleLineRepeatColours(1, x, n, r, got.data(), map.data(), 200, 0xFFFFFF, 1, colours.data());
        for (int k = 0; k < n; ++k) {
          const uint32_t v = row[static_cast<size_t>(x + k * r)];
          ASSERT_EQ(got[static_cast<size_t>(k)], v) << "r " << r << " x " << x << " n " << n << " k " << k;
          ASSERT_EQ(colours[static_cast<size_t>(k)], map[v]) << "r " << r << " x " << x << " n " << n << " k " << k;
        }
        for (size_t k = static_cast<size_t>(n); k < got.size(); ++k) {
          ASSERT_EQ(got[k], 0xABCDEFu) << "wrote past n: r " << r << " x " << x << " n " << n;
          ASSERT_EQ(colours[k], 0xABCDEFu) << "coloured past n: r " << r << " x " << x << " n " << n;
        }
        std::vector<uint32_t> plain(static_cast<size_t>(n) + 8, 0xABCDEF);
        ScaleLine(1, x, n, r, plain.data());
        ASSERT_TRUE(std::equal(got.begin(), got.end(), plain.begin())) << "r " << r << " x " << x << " n " << n;
      }
    }
  }
}

TEST(ScaleLine, RunsRowsOutsideAndMaskedOlderClass) {
  storetest::NewImage(2000, 2, 10, 0, 6);
  std::vector<uint32_t> row(2000, 1);
  std::fill(row.begin() + 200, row.begin() + 900, 7u);  // a run of 700
  ISL_store(0, -1, row.data());
  std::vector<uint32_t> got(7);
  ScaleLine(0, 200, 7, 100, got.data());
  EXPECT_EQ(got, std::vector<uint32_t>(7, 7));
  // Rows -1 and H write nothing.
  std::vector<uint32_t> keep(4, 99);
  ScaleLine(-1, 0, 4, 1, keep.data());
  ScaleLine(2, 0, 4, 1, keep.data());
  EXPECT_EQ(keep, std::vector<uint32_t>(4, 99));

  // A masked image whose class grew: the sub-line still coded in class 8 is
  // read with its mask bit moved to class 9's.
  storetest::NewImage(100, 1, 100, 2, 8);
  std::vector<uint32_t> masked(100, 0x85);
  ISL_store(0, -1, masked.data());
  SetImageCompression(9, 0);
  uint32_t v[3];
  ScaleLine(0, 10, 3, 1, v);
  EXPECT_EQ(v[0], 0x105u);
  EXPECT_EQ(v[2], 0x105u);
}

// An image whose value at (x, y) is y * 100 + x, so every sample names its
// source pixel.
void NumberedImage(int w, int h, int brick, int drop) {
  storetest::NewImage(w, h, 65000, 0, 17);
  std::vector<uint32_t> row(static_cast<size_t>(w));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) row[static_cast<size_t>(x)] = static_cast<uint32_t>(y * 100 + x);
    ISL_store(y, -1, row.data());
  }
  Image.brick_shift = brick;
  Image.drop_shift = drop;
  Image.repeat_view = 2;
}

TEST(ScaleLineRepeat, DropShiftedTilesAndCarriedFractions) {
  NumberedImage(100, 100, 0, 30);
  std::vector<uint32_t> got(250);
  ScaleLineRepeat(10, 0, 250, 1, got.data());
  EXPECT_EQ(got[0], 10u * 100);
  EXPECT_EQ(got[99], 10u * 100 + 99);
  EXPECT_EQ(got[100], 80u * 100);  // next tile column: row 10 + 70
  EXPECT_EQ(got[200], 50u * 100);  // and the one after: row 10 + 140 - 100
  EXPECT_EQ(got[249], 50u * 100 + 49);

  // W = 100 and r = 3: pieces of 33, 33 and 34 values, each from column 0.
  Image.drop_shift = 0;
  std::vector<uint32_t> thirds(100);
  ScaleLineRepeat(0, 0, 100, 3, thirds.data());
  EXPECT_EQ(thirds[32], 96u);
  EXPECT_EQ(thirds[33], 0u);
  EXPECT_EQ(thirds[65], 96u);
  EXPECT_EQ(thirds[66], 0u);
  EXPECT_EQ(thirds[99], 99u);
}

TEST(ScaleLineRepeat, AgreesWithGetRepeatXYEverywhereAtStepOne) {
  struct Case { int brick, drop; };
  for (const Case c : {Case{0, 30}, Case{40, 0}, Case{0, 0}, Case{25, 60}}) {
    NumberedImage(100, 80, c.brick, c.drop);
    for (int y : {-1000001, -81, -1, 0, 79, 80, 333, 1000007}) {
      for (int x : {-2000003, -100, -1, 0, 57, 250}) {
        std::vector<uint32_t> got(230);
        ScaleLineRepeat(y, x, 230, 1, got.data());
        for (int k = 0; k < 230; ++k) {
          int fx = x + k, fy = y;
          GetRepeatXY(&fx, &fy);
          ASSERT_EQ(got[static_cast<size_t>(k)], static_cast<uint32_t>(fy * 100 + fx))
              << c.brick << "/" << c.drop << " at (" << x << ", " << y << ") + " << k;
        }
      }
    }
  }
}

TEST(ScaleLineRepeat, EmptyImageGivesZeros) {
  storetest::NewImage(10, 10, 4, 0, 6);
  Image.width = 0;
  std::vector<uint32_t> got(5, 9);
  ScaleLineRepeat(0, 0, 5, 1, got.data());
  EXPECT_EQ(got, std::vector<uint32_t>(5, 0));
  Image.width = 10;
}

TEST(FloatScaleLine, FractionalStepsTruncateThePosition) {
  NumberedImage(3000, 2, 0, 0);
  std::vector<uint32_t> got(5);
  FloatScaleLine(1, 1020, 5, 2.5, got.data());
  const uint32_t want[5] = {1120, 1122, 1125, 1127, 1130};  // 1020, 1022.5, 1025, ...
  for (int k = 0; k < 5; ++k) EXPECT_EQ(got[static_cast<size_t>(k)], want[k]) << k;
  // Across tiles: the fractional walk restarts each tile at its column 0.
  NumberedImage(100, 10, 0, 0);
  std::vector<uint32_t> tiles(60);
  FloatScaleLineRepeat(2, 0, 60, 2.5, tiles.data());
  EXPECT_EQ(tiles[0], 200u);
  EXPECT_EQ(tiles[39], 200u + 97);  // 39 x 2.5 = 97.5
  EXPECT_EQ(tiles[40], 200u);       // the next tile
}

}  // namespace

// The colour words written beside the values are the map's entry for each
// value (grey past the map's end), m words each, over every sub-line form,
// reductions, magnified widths and repeat tiles; nothing past n * m.
TEST(ScaleLineRepeatColours, EveryFormStepAndWidthAgainstMappedValues) {
  const std::vector<uint32_t> row = MixedRow();
  Image.repeat_view = 2;
  Image.drop_shift = 1;
  std::vector<uint32_t> map(150);  // values 150..199 are past its end
  for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
  for (int m : {1, 3}) {
    for (int r : {1, 2, 7, 8, 17}) {
      for (int x : {0, 1023, 2500, 3100}) {
        const int n = 2 * Image.width / r;  // on into the next tile
        std::vector<uint32_t> want(static_cast<size_t>(n));
        ScaleLineRepeat(1, x, n, r, want.data());
        std::vector<uint32_t> got(static_cast<size_t>(n));
        std::vector<uint32_t> colours(static_cast<size_t>(n) * m + 1, 0xABCDEF);
        ScaleLineRepeatColours(1, x, n, r, got.data(), map.data(), 150, 0xFFFFFF, m, colours.data());
        ASSERT_EQ(got, want) << "m " << m << " r " << r << " x " << x;
        for (int k = 0; k < n * m; ++k) {
          const uint32_t v = want[static_cast<size_t>(k / m)];
          ASSERT_EQ(colours[static_cast<size_t>(k)], v < 150 ? map[v] : view::kGrey)
              << "m " << m << " r " << r << " x " << x << " word " << k;
        }
        EXPECT_EQ(colours[static_cast<size_t>(n) * m], 0xABCDEFu) << "wrote past n";
      }
    }
  }
  // No map: grey throughout.
  std::vector<uint32_t> got(40), colours(40, 0);
  ScaleLineRepeatColours(1, 0, 40, 1, got.data(), nullptr, 0, 0xFFFFFF, 1, colours.data());
  EXPECT_EQ(colours, std::vector<uint32_t>(40, view::kGrey));
  Image.repeat_view = 0;
  Image.drop_shift = 0;
}

// The reduced walk that whole redraws take (reductions with colours, one word
// a value), in each of its builds, against the general run walk and against the
// values written: odd widths, starts on both sides of sub-line edges, every
// step 1 and reduction 2..16, short requests, runs far shorter and far longer than the
// step (at step 1 with and without the fixed block of groups stored per run), masked values, grey past the map, raw and expanded sub-lines beside
// run-length ones, and damaged sub-lines whose runs stop short (one first in
// its row, one after two sound ones, which the walk over joined sub-lines
// must not join).
TEST(ScaleLineRepeatColours, ReducedWalkBuildsAgainstTheGeneralWalk) {
  struct Case {
    int b, mask_mode, max_run;
  };
  const int saved = SH_ReducedWalk;
  for (const Case& c : {Case{6, 0, 3}, Case{9, 0, 40}, Case{8, 2, 7}, Case{12, 0, 400}}) {
    storetest::NewImage(3 * kSub + 301, 5, c.b >= 12 ? 3000 : 60, c.mask_mode, c.b);
    std::mt19937 rng(static_cast<unsigned>(c.b * 31 + c.max_run));
    std::vector<std::vector<uint32_t>> rows;
    for (int y = 0; y < Image.height; ++y) {
      rows.push_back(storetest::RandomRuns(rng, Image.width, c.max_run));
      ISL_store(y, -1, rows.back().data());
    }
    ISL_convert(2, 1);  // row 2: a raw sub-line and an expanded one among the runs
    ISL_unpack(2, 2, nullptr);
    // Row 3, sub-line 1 and row 4, sub-line 2: their runs stop after a third
    // of their words.
    const size_t damaged[] = {static_cast<size_t>(Image.sublines) * 3 + 1, static_cast<size_t>(Image.sublines) * 4 + 2};
    uint16_t length_words[2];
    for (int j = 0; j < 2; ++j) {
      length_words[j] = Image.lengths[damaged[j]];
      const int length = length_words[j] & ZEF_LENGTH_MASK;
      ASSERT_LT(length, 2 * kSub);
      Image.lengths[damaged[j]] = static_cast<uint16_t>((length_words[j] & ~ZEF_LENGTH_MASK) | ((length / 3) & ~1));
    }
    // The colour mask as tiles of colourways take it (the index bits) and as
    // a whole redraw does (every bit: the lookup by the value itself).
    for (const uint32_t mask : {RLE_size ? RLE_size->index_mask : 0xFFFFFFu, 0xFFFFFFu}) {
      // A short map (grey past its end) and one with an entry for every value
      // the masks let through (the lookup without its bound check).
      const uint32_t every = (RLE_size ? RLE_size->value_mask & mask : 0xFFFFu) + 1;
      for (const uint32_t entries : {40u, every}) {
        std::vector<uint32_t> map(entries);
        for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
        for (int y = 0; y < Image.height; ++y) {
          for (int r = 1; r <= 16; ++r) {
            for (int x : {0, 1, 5, kSub - r, kSub - 1, kSub, kSub + 3, 2 * kSub - 1, 3 * kSub + 7}) {
              const int full = (Image.width - 1 - x) / r + 1;
              for (int n : {1, 7, 9, full / 2 + 1, full}) {
                SCOPED_TRACE(testing::Message() << "b " << c.b << " row " << y << " r " << r << " x " << x << " n " << n);
                std::vector<uint32_t> want(static_cast<size_t>(n));
                ScaleLineRepeat(y, x, n, r, want.data());
                for (int walk = 0; walk <= 12; ++walk) {
                  // 7 to 12: the builds with every run stored group by group.
                  SH_ReducedWalk = walk > 6 ? walk - 6 : walk;
                  SH_UnitBlock = walk <= 6;
                  // Values and colours at the same place in their 64-byte
                  // lines (as in the canvases), from every place in a line,
                  // with guard words on either side.
                  const size_t at = static_cast<size_t>(x + n + walk) % 16;
                  const size_t words = 16 + at + static_cast<size_t>(n) + 16;
                  AlignedWords value_buf(words), colour_buf(words);
                  std::fill_n(value_buf.get(), words, 0xABCDEFu);
                  std::fill_n(colour_buf.get(), words, 0xABCDEFu);
                  uint32_t* got = value_buf.get() + 16 + at;
                  uint32_t* colours = colour_buf.get() + 16 + at;
                  ScaleLineRepeatColours(y, x, n, r, got, map.data(), entries, mask, 1, colours);
                  for (size_t g = 0; g < 16 + at; ++g) {
                    ASSERT_EQ(value_buf.get()[g], 0xABCDEFu) << "walk " << walk << " wrote a value before dst";
                    ASSERT_EQ(colour_buf.get()[g], 0xABCDEFu) << "walk " << walk << " wrote a colour before dst";
                  }
                  for (size_t g = 0; g < 16; ++g) {
                    ASSERT_EQ(got[static_cast<size_t>(n) + g], 0xABCDEFu) << "walk " << walk << " wrote a value past n";
                    ASSERT_EQ(colours[static_cast<size_t>(n) + g], 0xABCDEFu) << "walk " << walk << " wrote past n";
                  }
                  ASSERT_EQ(std::vector<uint32_t>(got, got + n), want) << "walk " << walk;
                  for (int k = 0; k < n; ++k) {
                    const uint32_t v = want[static_cast<size_t>(k)] & mask;
                    ASSERT_EQ(colours[k], v < entries ? map[v] : view::kGrey)
                        << "walk " << walk << " entries " << entries << " " << k;
                  }
                }
                // The row itself (no tile folding), against the values written.
                std::vector<uint32_t> plain(static_cast<size_t>(n));
                ScaleLine(y, x, n, r, plain.data());
                for (int k = 0; k < n; ++k) {
                  const int col = x + k * r;
                  const uint32_t v = plain[static_cast<size_t>(k)];
                  if (((y == 3 && col / kSub == 1) || (y == 4 && col / kSub == 2)) && v == 0)
                    continue;  // past a damaged sub-line's runs
                  ASSERT_EQ(v, rows[static_cast<size_t>(y)][static_cast<size_t>(col)]) << k;
                }
              }
            }
          }
        }
      }
    }
    for (int j = 0; j < 2; ++j) Image.lengths[damaged[j]] = length_words[j];
  }
  SH_ReducedWalk = saved;
  SH_UnitBlock = true;
}

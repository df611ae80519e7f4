// Sub-line codec: the class table, the stored forms, re-encoding between
// classes, single-pixel and span reads of stored data, and repair.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "design/imagestore/imagestore.h"
#include "testsupport/store_fixture.h"

namespace {

using imagestore::kSubLineWidth;

// Decodes data stored in the form of class (b, v) into width values.
std::vector<uint32_t> Decode(const std::vector<uint8_t>& data, int bytes, int b, int v, int width) {
  const RleSizeClass* cls = RLE_row(b, v);
  // The filler shows up as a mismatch wherever a decoder leaves a pixel unwritten.
  std::vector<uint32_t> out(static_cast<size_t>(width), 0xDEAD);
  // The raw decoders are given only a byte count, so the caller must pass no more than 3 (raw 24)
  // or 2 (raw 16) bytes for each pixel of the width.
  if (cls->storage == RLE_STORE_RAW24) {
    EXP_24to32(data.data(), out.data(), bytes);
  } else if (cls->storage == RLE_STORE_RAW16) {
    EXP_16to32(data.data(), out.data(), bytes);
  } else {
    // The runs must total exactly the width. EXPECT is used because an ASSERT cannot stand in a
    // function that returns a value.
    EXPECT_EQ(RLE_unpack32(data.data(), out.data(), bytes, b, width), width);
  }
  return out;
}

// Packs values in class (b, v).
int Pack(std::vector<uint8_t>& out, const std::vector<uint32_t>& values, int b, int v) {
  // RLE_pack32 takes no class argument and packs in the current one, so RLE_size is switched for
  // the call and put back; otherwise later store calls would work in the wrong class.
  const RleSizeClass* saved = RLE_size;
  RLE_size = RLE_row(b, v);
  // The longest form is raw 24-bit with 3 bytes a value; a run word takes 2 bytes and covers at
  // least one value.
  out.assign(3 * values.size() + 2, 0);
  const int bytes = RLE_pack32(out.data(), values.data(), static_cast<int>(values.size()));
  RLE_size = saved;
  return bytes;
}

// Makes n values valid for class (b, v) in runs of 1 to max_run, the last cut at n. Neighbouring
// runs can draw the same value, so a stored run may be longer than max_run.
std::vector<uint32_t> RandomValues(std::mt19937& rng, int n, int b, int v, int max_run) {
  const RleSizeClass* cls = RLE_row(b, v);
  std::vector<uint32_t> out;
  while (static_cast<int>(out.size()) < n) {
    uint32_t value = rng() % cls->capacity;
    // In variant 1 about half of the runs carry the mask bit on top of their index.
    if (v && (rng() & 1)) value |= cls->mask_bit;
    // The mask bit of class 25 is bit 24, which three bytes cannot hold. It is cleared here so
    // that the values compare equal after a round trip.
    if (cls->storage == RLE_STORE_RAW24) value &= 0xFFFFFF;
    const int run = 1 + static_cast<int>(rng() % static_cast<unsigned>(max_run));
    for (int k = 0; k < run && static_cast<int>(out.size()) < n; ++k) out.push_back(value);
  }
  return out;
}

TEST(ClassTable, Rows) {
  // A class b word keeps b bits for the value and 16 - b for the run: class 8 has 128 indices
  // below its mask bit and runs up to 2^8 = 256. Class 17 is raw 16-bit when plain, but the mask
  // bit at bit 16 forces variant 1 into 24 bits.
  struct Row { int b, v; uint32_t capacity, max_run, storage; };
  const Row rows[] = {
      {6, 0, 32, 1024, RLE_STORE_RUNS},       {8, 1, 128, 256, RLE_STORE_RUNS},
      {15, 0, 16384, 2, RLE_STORE_RUNS},      {16, 0, 32768, 1, RLE_STORE_RAW16},
      {17, 0, 65536, 1, RLE_STORE_RAW16},     {17, 1, 65536, 1, RLE_STORE_RAW24},
      {18, 0, 131072, 1, RLE_STORE_RAW24},    {25, 1, 16777216, 1, RLE_STORE_RAW24},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.b);
    const RleSizeClass* c = RLE_row(r.b, r.v);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->capacity, r.capacity);
    EXPECT_EQ(c->max_run, r.max_run);
    EXPECT_EQ(c->storage, r.storage);
    EXPECT_EQ(c->mask_bit, 1u << (r.b - 1));
    // Run and value fields together must fill the 16-bit word without a gap. The value mask on the
    // right-hand side allows for value bits above bit 15 in the wide classes.
    EXPECT_EQ(c->run_mask | c->value_mask, 0xFFFFu | c->value_mask);
  }
  // Classes run from 6 to 25; the lookup gives null on either side.
  EXPECT_EQ(RLE_row(5, 0), nullptr);
  EXPECT_EQ(RLE_row(26, 1), nullptr);
}

// The best class is the smallest whose capacity holds the count: 32 colours fit class 6, 33 need
// class 7. Counts below 1 give the smallest class and counts above 16777216 the largest.
TEST(ClassTable, BestClass) {
  const std::pair<int64_t, int> cases[] = {{-5, 6},     {0, 6},      {32, 6},       {33, 7},
                                           {32768, 16}, {32769, 17}, {65536, 17},   {65537, 18},
                                           {16777216, 25}, {16777217, 25}};
  for (auto [n, b] : cases) EXPECT_EQ(GetBestRLEsize(n), b) << n;
}

TEST(Forms, UniformSubLine) {
  std::vector<uint32_t> same(kSubLineWidth, 5);
  std::vector<uint8_t> out;
  ASSERT_EQ(Pack(out, same, 6, 0), 2);
  // A run word holds the length less one above the value, low byte first, so 1024 pixels of index
  // 5 fit one class 6 word.
  EXPECT_EQ(out[0] | out[1] << 8, (1023 << 6) | 5);
  // Class 8 runs end at 256 pixels, so 1024 pixels take four words, each (255 << 8) | 5 = 0xFF05.
  ASSERT_EQ(Pack(out, same, 8, 0), 8);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(out[2 * k] | out[2 * k + 1] << 8, 0xFF05);
  // Class 15 runs hold at most 2 pixels: 512 words, 1024 bytes. The raw forms below take 2 and 3
  // bytes a pixel however uniform the sub-line is.
  EXPECT_EQ(Pack(out, same, 15, 0), 1024);
  EXPECT_EQ(Pack(out, same, 16, 0), 2048);
  EXPECT_EQ(Pack(out, same, 17, 1), 3072);
  // A run of 300 in class 8 is one word of 256 and one of 44.
  std::vector<uint32_t> run(300, 9);
  ASSERT_EQ(Pack(out, run, 8, 0), 4);
  EXPECT_EQ(out[0] | out[1] << 8, 0xFF09);
  EXPECT_EQ(out[2] | out[3] << 8, (43 << 8) | 9);
}

TEST(Forms, OnePixelRunsReadAsRaw16) {
  std::vector<uint32_t> values(kSubLineWidth);
  // Neighbours always differ, so each word has a run field of 0 and equals its pixel value. This
  // is why 2048 bytes for 1024 pixels can be read by the raw 16-bit decoder.
  for (int i = 0; i < kSubLineWidth; ++i) values[i] = i % 2 ? 3 : 60;
  std::vector<uint8_t> out;
  ASSERT_EQ(Pack(out, values, 7, 0), 2048);
  std::vector<uint32_t> raw(kSubLineWidth);
  EXP_16to32(out.data(), raw.data(), 2048);
  EXPECT_EQ(raw, values);
}

TEST(Forms, MaskBitOfClass25IsDropped) {
  // 0x1000005 is index 5 with bit 24 set; only the low three bytes are stored, so 5 comes back.
  std::vector<uint32_t> values = {0x1000005u, 7u};
  std::vector<uint8_t> out;
  ASSERT_EQ(Pack(out, values, 25, 1), 6);
  EXPECT_EQ(Decode(out, 6, 25, 1, 2), (std::vector<uint32_t>{5u, 7u}));
}

TEST(Forms, RoundTripEveryClass) {
  std::mt19937 rng(11);
  for (int b = 6; b <= 25; ++b) {
    for (int v = 0; v < 2; ++v) {
      SCOPED_TRACE(testing::Message() << "class " << b << " variant " << v);
      for (int width : {1, 3, 1000, kSubLineWidth}) {
        // A limit of 2000 is above the sub-line width, so whole sub-lines of one value occur; a
        // limit of 1 gives the forms with the most words.
        for (int max_run : {1, 7, 2000}) {
          const auto values = RandomValues(rng, width, b, v, max_run);
          std::vector<uint8_t> out;
          const int bytes = Pack(out, values, b, v);
          // No form may need more than 3 bytes a pixel, the bound by which callers size their
          // buffers.
          ASSERT_LE(bytes, 3 * width);
          ASSERT_EQ(Decode(out, bytes, b, v, width), values);
        }
      }
    }
  }
}

TEST(Decoders, StayInsideTheirBuffers) {
  // A run of 1024 pixels in class 6 against room for 10: cut, nothing beyond.
  const uint8_t word[2] = {0xC5, 0xFF};  // (1023 << 6) | 5
  std::vector<uint32_t> out(12, 0xAA);
  EXPECT_EQ(RLE_unpack32(word, out.data(), 2, 6, 10), 10);
  EXPECT_EQ(out[9], 5u);
  EXPECT_EQ(out[10], 0xAAu);
  std::vector<uint16_t> out16(12, 0xAA);
  EXPECT_EQ(RLE_unpack16(word, out16.data(), 2, 6, 10), 10);
  EXPECT_EQ(out16[10], 0xAA);
  std::vector<uint8_t> out24(36, 0xAA);
  EXPECT_EQ(RLE_unpack24(word, out24.data(), 2, 6, 10), 10);
  // Pixel 9 takes bytes 27 to 29 with its low byte last, so the 5 is in byte 29 and byte 30 is the
  // first that must stay untouched.
  EXPECT_EQ(out24[29], 5);
  EXPECT_EQ(out24[30], 0xAA);
  // An odd byte count reads only whole words; a class out of range nothing.
  EXPECT_EQ(RLE_unpack32(word, out.data(), 1, 6, 10), 0);
  EXPECT_EQ(RLE_unpack32(word, out.data(), 2, 0, 10), 0);
}

TEST(Reencoding, EveryClassPairKeepsPixels) {
  std::mt19937 rng(5);
  for (int sb = 6; sb <= 25; sb += 1) {
    // The target class is never smaller than the source, so every index fits and only the mask bit
    // has to move.
    for (int db = sb; db <= 25; db += 3) {
      for (int sv = 0; sv < 2; ++sv) {
        for (int dv = 0; dv < 2; ++dv) {
          SCOPED_TRACE(testing::Message() << sb << "/" << sv << " -> " << db << "/" << dv);
          const int width = 1 + static_cast<int>(rng() % kSubLineWidth);
          const auto values = RandomValues(rng, width, sb, sv, 50);
          std::vector<uint8_t> src;
          const int bytes = Pack(src, values, sb, sv);
          std::vector<uint8_t> dst(3 * width + 2);
          const int out = RLE_chsize(src.data(), bytes, sb, sv, dst.data(), db, dv, width);
          const RleSizeClass* from = RLE_row(sb, sv);
          const RleSizeClass* to = RLE_row(db, dv);
          std::vector<uint32_t> expect = values;
          for (uint32_t& x : expect) {
            // The index stays and the mask bit goes to the target's position, even when the target
            // variant is plain.
            if (sv) x = (x & from->index_mask) | ((x & from->mask_bit) ? to->mask_bit : 0);
            // What the target's raw form cannot hold is lost: a mask at bit 16 in plain class 17,
            // or at bit 24 in class 25.
            if (to->storage == RLE_STORE_RAW24) x &= 0xFFFFFF;
            if (to->storage == RLE_STORE_RAW16) x &= 0xFFFF;
          }
          ASSERT_EQ(Decode(dst, out, db, dv, width), expect);
        }
      }
    }
  }
}

TEST(Reencoding, OddRaw24WidthEndsExactly) {
  std::vector<uint32_t> values = {70000, 70000, 3};
  std::vector<uint8_t> src;
  const int bytes = Pack(src, values, 18, 0);
  ASSERT_EQ(bytes, 9);
  std::vector<uint8_t> dst(16);
  const int out = RLE_chsize(src.data(), bytes, 18, 0, dst.data(), 8, 0, 3);
  // 70000 does not fit class 8; it is kept within the value field (never in
  // the run bits), and the runs total exactly 3 pixels.
  std::vector<uint32_t> decoded(3);
  EXPECT_EQ(RLE_unpack32(dst.data(), decoded.data(), out, 8, 3), 3);
  EXPECT_EQ(decoded[2], 3u);
}

TEST(Reencoding, MaskedClass8ToClass10) {
  // In class 8 this is index 5 with the mask bit 0x80. Class 10 has its mask at 0x200, so both
  // variants must give 0x205.
  std::vector<uint32_t> values = {0x85};
  std::vector<uint8_t> src;
  Pack(src, values, 8, 1);
  std::vector<uint8_t> dst(8);
  for (int dv = 0; dv < 2; ++dv) {
    const int out = RLE_chsize(src.data(), 2, 8, 1, dst.data(), 10, dv, 1);
    EXPECT_EQ(Decode(dst, out, 10, dv, 1)[0], 0x205u);
  }
}

TEST(Reencoding, SubstitutionMergesAndMovesMask) {
  const std::vector<uint32_t> values = {1, 1, 2, 2, 0x83, 0x80, 7};
  std::vector<uint8_t> src;
  const int bytes = Pack(src, values, 8, 1);
  // The map is indexed by the old index without its mask. Indices 1 and 2 both become 5; 0x83 is
  // index 3 with the mask, mapped to 6 and given class 6's mask bit 0x20, which makes 0x26.
  const uint32_t map[8] = {4, 5, 5, 6, 0, 0, 0, 9};
  std::vector<uint8_t> dst(32);
  const int out = RLE_subst(src.data(), bytes, 8, 1, dst.data(), 6, 1, map, 8, 7);
  EXPECT_EQ(Decode(dst, out, 6, 1, 7), (std::vector<uint32_t>{5, 5, 5, 5, 0x26, 0x24, 9}));
  // An index outside the map becomes 0.
  const uint32_t small[2] = {1, 1};
  const int out2 = RLE_subst(src.data(), bytes, 8, 1, dst.data(), 6, 0, small, 2, 7);
  EXPECT_EQ(Decode(dst, out2, 6, 0, 7)[6], 0u);
}

TEST(Build, RunsAndRaw) {
  ImageRec rec{};
  rec.rle_bits = 8;
  uint8_t out[3 * 600];
  // 600 pixels in class 8 are runs of 256, 256 and 88, so the third word, at byte 4, has 87 in its
  // run field.
  ASSERT_EQ(RLE_Build(&rec, out, 4, 600), 3);
  EXPECT_EQ(out[4] | out[5] << 8, (87 << 8) | 4);
  rec.rle_bits = 20;
  // For raw 24-bit the count returned is pixels, not words. The second pixel starts at byte 3,
  // high byte first.
  ASSERT_EQ(RLE_Build(&rec, out, 0x12345, 2), 2);
  EXPECT_EQ(out[3], 0x01);
  EXPECT_EQ(out[4], 0x23);
  EXPECT_EQ(out[5], 0x45);
}

class StoredRows : public ::testing::TestWithParam<int> {};

// RLE_GetPixel, RLE_GetLine and RLE_Extract against a flat model.
TEST_P(StoredRows, PixelLineAndExtractMatchTheModel) {
  const int b = GetParam();
  std::mt19937 rng(static_cast<unsigned>(b));
  // 2381 pixels make two full sub-lines and one of 333, so the random spans also cross sub-line
  // borders.
  const int width = 2 * kSubLineWidth + 333;
  storetest::NewImage(width, 3, RLE_row(b, 0)->capacity, 0, b);
  std::vector<uint32_t> model;
  for (int y = 0; y < 3; ++y) {
    const auto row = storetest::RandomRuns(rng, width, y == 1 ? 1 : 90);
    ISL_store(y, -1, row.data());
    model.insert(model.end(), row.begin(), row.end());
  }
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < width; ++x)
      ASSERT_EQ(RLE_GetPixel(&Image, y, x), model[static_cast<size_t>(y) * width + x]) << y << "," << x;
  // Reads left of, below and right of the image give 0 instead of touching the store.
  EXPECT_EQ(RLE_GetPixel(&Image, 0, -1), 0u);
  EXPECT_EQ(RLE_GetPixel(&Image, 3, 0), 0u);
  EXPECT_EQ(RLE_GetPixel(&Image, 0, width), 0u);

  std::vector<uint8_t> line(3 * width + 16);
  std::vector<uint8_t> cut(3 * width + 16);
  for (int trial = 0; trial < 300; ++trial) {
    const int y = static_cast<int>(rng() % 3);
    const int x = static_cast<int>(rng() % width);
    // The first trial always reaches the end of the row; the others stay inside it because n is at
    // most width - x.
    const int n = trial == 0 ? width - x : 1 + static_cast<int>(rng() % (width - x));
    const int units = RLE_GetLine(y, x, n, line.data());
    // RLE_GetLine counts pixels in raw 24-bit form and 16-bit words in the others, so the byte
    // size depends on the storage.
    const int bytes = RLE_size->storage == RLE_STORE_RAW24 ? 3 * units : 2 * units;
    const auto got = Decode(line, bytes, b, 0, n);
    ASSERT_TRUE(std::equal(got.begin(), got.end(), model.begin() + static_cast<long>(y) * width + x))
        << "line " << y << " from " << x << " count " << n;
    // Extract a span of the whole stored row.
    const int all = RLE_GetLine(y, 0, width, line.data());
    const size_t row_bytes = RLE_size->storage == RLE_STORE_RAW24 ? 3u * all : 2u * all;
    // RLE_Extract takes the last pixel of the span, not a count.
    const int x1 = x + n - 1;
    const int e = RLE_Extract(&Image, line.data(), cut.data(), x, x1, row_bytes);
    const int ebytes = RLE_size->storage == RLE_STORE_RAW24 ? 3 * e : 2 * e;
    const auto ext = Decode(cut, ebytes, b, 0, n);
    ASSERT_TRUE(std::equal(ext.begin(), ext.end(), model.begin() + static_cast<long>(y) * width + x))
        << "extract " << y << " " << x << ".." << x1;
  }
  // An empty span or a row outside the image yields no units.
  EXPECT_EQ(RLE_GetLine(0, 0, 0, line.data()), 0);
  EXPECT_EQ(RLE_GetLine(-1, 0, 5, line.data()), 0);
  EXPECT_EQ(RLE_GetLine(3, 0, 5, line.data()), 0);
}

INSTANTIATE_TEST_SUITE_P(Classes, StoredRows, ::testing::Values(6, 8, 11, 15, 16, 17, 20, 25));

TEST(Extract, Raw24CopiesBytes) {
  ImageRec rec{};
  rec.rle_bits = 20;
  uint8_t row[30];
  for (int i = 0; i < 30; ++i) row[i] = static_cast<uint8_t>(i);
  uint8_t out[9];
  // Pixels 5 to 7 are bytes 15 to 23 of the row. The refused span below would need bytes up to 32
  // of a row of 30.
  ASSERT_EQ(RLE_Extract(&rec, row, out, 5, 7, sizeof row), 3);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(out[i], 15 + i);
  // A span past the row's bytes is refused.
  EXPECT_EQ(RLE_Extract(&rec, row, out, 8, 10, sizeof row), 0);
}

// One damaged sub-line: its stored bytes, class, variant and width, the
// repairs expected and the pixels after the repair.
struct Damage {
  const char* name;
  int b, variant, width;
  std::vector<uint16_t> words;  // run-length words, or raw 16-bit pixels
  int repairs;
  std::vector<std::pair<int, uint32_t>> runs;  // expected pixels as runs
};

// Run forms count one repair here, while raw 16-bit counts each bad pixel. In the first case 600 +
// 500 + 10 pixels exceed 1000: the second run is cut to 400 and the third dropped. Index 0x70 is
// 112, beyond 100 colours, and becomes 0; in a masked sub-line its mask bit stays, so 0xF0 becomes
// 0x80.
TEST(Repair, DamagedSubLines) {
  const std::vector<Damage> cases = {
      {"runs past the width", 6, 0, 1000, {(599 << 6) | 2, (499 << 6) | 3, (9 << 6) | 1}, 1,
       {{600, 2}, {400, 3}}},
      {"runs short of the width", 6, 0, 1000, {(899 << 6) | 4}, 1, {{900, 4}, {100, 0}}},
      {"index beyond the colours", 8, 0, 10, {(4 << 8) | 0x70, (4 << 8) | 3}, 1, {{5, 0}, {5, 3}}},
      {"mask bits in a plain sub-line", 8, 0, 4, {(1 << 8) | 0x81, (1 << 8) | 2}, 1,
       {{2, 1}, {2, 2}}},
      {"masked index beyond the colours", 8, 1, 4, {(3 << 8) | 0xF0}, 1, {{4, 0x80}}},
      {"raw 16 plain with mask bits", 16, 0, 4, {0x8001, 2, 0x8003, 0x8000}, 3,
       {{1, 1}, {1, 2}, {1, 3}, {1, 0}}},
      {"words behind the width", 6, 0, 10, {(9 << 6) | 1, (4 << 6) | 2}, 1, {{10, 1}}},
      {"sound", 6, 0, 10, {(4 << 6) | 1, (4 << 6) | 2}, 0, {{5, 1}, {5, 2}}},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.name);
    storetest::NewImage(c.width, 1, 100, c.variant, c.b);
    // Store the damaged bytes as the sub-line's data.
    const int bytes = static_cast<int>(2 * c.words.size());
    auto* d = static_cast<uint8_t*>(malloc_i(static_cast<size_t>(bytes)));
    for (size_t k = 0; k < c.words.size(); ++k) {
      d[2 * k] = static_cast<uint8_t>(c.words[k]);
      d[2 * k + 1] = static_cast<uint8_t>(c.words[k] >> 8);
    }
    // The length word also carries flags such as kLengthNotOwned, so it is masked to get the byte
    // count that free_i needs.
    free_i(Image.data[0], Image.lengths[0] & imagestore::kLengthMask);
    Image.data[0] = d;
    // The length must equal the size allocated above, because the block is later freed by it.
    Image.lengths[0] = static_cast<uint16_t>(bytes);
    // The format is kept per sub-line and must match the bytes just put in, or they would be
    // checked as another class.
    SubSetFormat(&Image, 0, RLE_FORMAT(c.b, c.variant));
    EXPECT_EQ(CheckSubLine(0, 0), c.repairs);
    std::vector<uint32_t> expect;
    for (auto [n, v] : c.runs) expect.insert(expect.end(), static_cast<size_t>(n), v);
    std::vector<uint32_t> got(static_cast<size_t>(c.width));
    ISL_unpack(0, 0, got.data());
    EXPECT_EQ(got, expect);
    EXPECT_LE(Image.lengths[0] & imagestore::kLengthMask, 3 * c.width);
    EXPECT_EQ(CheckSubLine(0, 0), 0) << "a repaired sub-line is sound";
  }
}

TEST(Repair, EmptyAndUnknownClass) {
  storetest::NewImage(100, 1, 20);
  SubSetFormat(&Image, 0, static_cast<uint8_t>(31 << 3));  // no such class
  EXPECT_GE(CheckSubLine(0, 0), 1);
  // The unknown class is replaced by 6, the smallest that holds the image's 20 colours.
  EXPECT_EQ(RLE_FORMAT_CLASS(SubFormat(&Image, 0)), 6);
  // A sub-line without data becomes 100 pixels of index 0.
  free_i(Image.data[0], Image.lengths[0] & imagestore::kLengthMask);
  Image.data[0] = nullptr;
  Image.lengths[0] = 0;
  EXPECT_EQ(CheckSubLine(0, 0), 1);
  EXPECT_EQ(RLE_GetPixel(&Image, 0, 99), 0u);
  EXPECT_EQ(CheckSubLine(0, 0), 0);
}

TEST(Repair, ForeignDataIsCopiedNotWritten) {
  storetest::NewImage(4, 1, 10, 0, 8);
  static const uint8_t foreign[2] = {0x05, 0x07};  // a run of 8 pixels: past the width
  free_i(Image.data[0], Image.lengths[0] & imagestore::kLengthMask);
  Image.data[0] = const_cast<uint8_t*>(foreign);
  // The flag marks bytes the store does not own. The word 0x0705 is a run of 8 of index 5 in a
  // sub-line of 4, so the repair must make its own copy and clear the flag, or the store would
  // never free that copy.
  Image.lengths[0] = 2 | imagestore::kLengthNotOwned;
  EXPECT_EQ(CheckSubLine(0, 0), 1);
  EXPECT_NE(Image.data[0], foreign);
  EXPECT_EQ(foreign[1], 0x07);
  EXPECT_EQ(Image.lengths[0] & imagestore::kLengthNotOwned, 0);
  EXPECT_EQ(RLE_GetPixel(&Image, 0, 3), 5u);
}

}  // namespace

namespace {

// Whole rows of concatenated sub-lines, decoded at once (the row decoder's
// fast paths), cut at any capacity without writing past it.
TEST(Decoders, WholeRowsAndCapacities) {
  std::mt19937 rng(21);
  for (int b : {6, 9, 10, 12, 15}) {
    for (int max_run : {1, 3, 9, 70, 3000}) {
      SCOPED_TRACE(testing::Message() << "class " << b << " runs " << max_run);
      const int width = 5000;
      const auto values = RandomValues(rng, width, b, 0, max_run);
      std::vector<uint8_t> row;
      for (int x = 0; x < width; x += kSubLineWidth) {
        // Each sub-line is packed on its own, so a run never crosses a multiple of 1024 even where
        // the values go on.
        const std::vector<uint32_t> part(values.begin() + x,
                                         values.begin() + std::min(width, x + kSubLineWidth));
        std::vector<uint8_t> packed;
        const int bytes = Pack(packed, part, b, 0);
        row.insert(row.end(), packed.begin(), packed.begin() + bytes);
      }
      for (int capacity : {width, width - 1, 4000, 77, 8, 7, 1}) {
        // The filler 0xABCD is 43981, above the 16383 that is the highest index of class 15, so no
        // decoded pixel can pass for it.
        std::vector<uint32_t> out(static_cast<size_t>(capacity) + 16, 0xABCDu);
        // The return value is the pixels written: decoding stops at the capacity, even inside a
        // run, with input left over.
        ASSERT_EQ(RLE_unpack32(row.data(), out.data(), static_cast<int>(row.size()), b, capacity),
                  capacity);
        ASSERT_TRUE(std::equal(out.begin(), out.begin() + capacity, values.begin()));
        for (size_t k = static_cast<size_t>(capacity); k < out.size(); ++k)
          ASSERT_EQ(out[k], 0xABCDu) << "written past the capacity";
      }
    }
  }
}

}  // namespace

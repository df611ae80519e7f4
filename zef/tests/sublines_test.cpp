// Stored sub-line forms against a plain model of them: every class 6..25 in
// both variants packs to the model's bytes and decodes to the model's values
// (run-length, raw 16-bit, raw 24-bit); re-encoding, spans and row splits
// agree with the model; damaged bytes decode within bounds, never past the
// capacity, and repair into sound sub-lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "zef/sublines.h"

namespace {

// ---------------------------------------------------------------------------
// The model: the forms written out the long way.

enum class Form { kRuns, kRaw16, kRaw24 };

Form FormOf(int b, int v) {
  if (b >= 18 || (b == 17 && v)) return Form::kRaw24;
  if (b >= 16) return Form::kRaw16;
  return Form::kRuns;
}

uint32_t ValueMask(int b) { return (1u << b) - 1; }

void PushWord(std::vector<uint8_t>& out, uint32_t word) {
  out.push_back(static_cast<uint8_t>(word & 0xFF));
  out.push_back(static_cast<uint8_t>((word >> 8) & 0xFF));
}

std::vector<uint8_t> ModelPack(const std::vector<uint32_t>& px, int b, int v) {
  std::vector<uint8_t> out;
  const Form form = FormOf(b, v);
  if (form == Form::kRaw24) {
    for (uint32_t p : px) {
      out.push_back(static_cast<uint8_t>((p >> 16) & 0xFF));
      out.push_back(static_cast<uint8_t>((p >> 8) & 0xFF));
      out.push_back(static_cast<uint8_t>(p & 0xFF));
    }
    return out;
  }
  if (form == Form::kRaw16) {
    for (uint32_t p : px) PushWord(out, p & 0xFFFF);
    return out;
  }
  const int max_run = 1 << (16 - b);
  for (size_t i = 0; i < px.size();) {
    const uint32_t value = px[i] & ValueMask(b);
    size_t j = i;
    while (j < px.size() && (px[j] & ValueMask(b)) == value) ++j;
    for (int run = static_cast<int>(j - i); run > 0;) {
      const int take = std::min(run, max_run);
      PushWord(out, static_cast<uint32_t>(take - 1) << b | value);
      run -= take;
    }
    i = j;
  }
  return out;
}

// Values of stored bytes in the storage of (b, v), exactly w of them (zeros
// after a short sub-line); sound when they hold exactly w pixels.
std::vector<uint32_t> ModelDecode(const std::vector<uint8_t>& bytes, int b, int v, int w, bool* sound) {
  std::vector<uint32_t> out;
  const Form form = FormOf(b, v);
  if (form != Form::kRuns) {
    const size_t unit = form == Form::kRaw24 ? 3 : 2;
    for (size_t k = 0; k + unit <= bytes.size() && out.size() < static_cast<size_t>(w); k += unit)
      out.push_back(unit == 3 ? uint32_t{bytes[k]} << 16 | uint32_t{bytes[k + 1]} << 8 | bytes[k + 2]
                              : uint32_t{bytes[k]} | uint32_t{bytes[k + 1]} << 8);
    *sound = bytes.size() == unit * static_cast<size_t>(w);
  } else {
    long total = 0;
    for (size_t k = 0; k + 1 < bytes.size(); k += 2) {
      const uint32_t word = uint32_t{bytes[k]} | uint32_t{bytes[k + 1]} << 8;
      const long run = (word >> b) + 1;
      total += run;
      for (long r = 0; r < run && out.size() < static_cast<size_t>(w); ++r) out.push_back(word & ValueMask(b));
    }
    *sound = bytes.size() % 2 == 0 && total == w;
  }
  out.resize(static_cast<size_t>(w), 0);
  return out;
}

// Values with runs of 1 to max_run pixels (beyond the class's max run too),
// mask bits in the masked variant, inside the class's value field and, for
// raw 24-bit storage, inside its 24 bits.
std::vector<uint32_t> Values(std::mt19937& rng, int w, int b, int v, int max_run) {
  std::vector<uint32_t> out;
  const uint32_t index_mask = (1u << (b - 1)) - 1;
  while (static_cast<int>(out.size()) < w) {
    uint32_t value = rng() & index_mask;
    if (v && (rng() & 1)) value |= 1u << (b - 1);
    if (FormOf(b, v) == Form::kRaw24) value &= 0xFFFFFF;
    const int run = 1 + static_cast<int>(rng() % static_cast<unsigned>(max_run));
    for (int k = 0; k < run && static_cast<int>(out.size()) < w; ++k) out.push_back(value);
  }
  return out;
}

constexpr uint32_t kGuard = 0xA5A5A5A5u;

// A buffer of n values followed by guard values that no call may touch.
struct Guarded {
  explicit Guarded(size_t n) : n(n), data(n + 16, kGuard) {}
  bool Intact() const {
    return std::all_of(data.begin() + static_cast<long>(n), data.end(), [](uint32_t g) { return g == kGuard; });
  }
  size_t n;
  std::vector<uint32_t> data;
};

struct ClassCase {
  int b, v;
};

std::vector<ClassCase> EveryClass() {
  std::vector<ClassCase> out;
  for (int b = ZEF_CLASS_MIN; b <= ZEF_CLASS_MAX; ++b)
    for (int v = 0; v < 2; ++v) out.push_back({b, v});
  return out;
}

class EveryClassTest : public testing::TestWithParam<ClassCase> {};

// ---------------------------------------------------------------------------

TEST(SubLineTable, RowsAndStorage) {
  struct Row {
    int b, v;
    uint32_t capacity, max_run, run_mask, storage;
  };
  const Row rows[] = {
      {6, 0, 32, 1024, 0xFFC0, ZEF_STORE_RUNS},        {8, 1, 128, 256, 0xFF00, ZEF_STORE_RUNS},
      {15, 0, 16384, 2, 0x8000, ZEF_STORE_RUNS},       {16, 0, 32768, 1, 0x0000, ZEF_STORE_RAW16},
      {17, 0, 65536, 1, 0x10000, ZEF_STORE_RAW16},     {17, 1, 65536, 1, 0x10000, ZEF_STORE_RAW24},
      {18, 0, 131072, 1, 0x30000, ZEF_STORE_RAW24},    {25, 1, 16777216, 1, 0x1FF0000, ZEF_STORE_RAW24},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "class " << r.b << " variant " << r.v);
    const ZefSizeClass c = ZEF_SizeClass(r.b, r.v, ZEF_MAX_COLORS);
    EXPECT_EQ(c.capacity, r.capacity);
    EXPECT_EQ(c.max_run, r.max_run);
    EXPECT_EQ(c.run_mask, r.run_mask);
    EXPECT_EQ(c.storage, r.storage);
    EXPECT_EQ(c.value_mask, ValueMask(r.b));
    EXPECT_EQ(c.mask_bit | c.index_mask, c.value_mask);
    EXPECT_EQ(c.variant, static_cast<uint32_t>(r.v));
  }
  // The capacity follows a lower colour limit; classes outside 6..25 give an
  // empty row.
  EXPECT_EQ(ZEF_SizeClass(25, 0, 1000).capacity, 1000u);
  EXPECT_EQ(ZEF_SizeClass(5, 0, ZEF_MAX_COLORS).bits, 0u);
  EXPECT_EQ(ZEF_SizeClass(26, 1, ZEF_MAX_COLORS).bits, 0u);
  const struct { int64_t n; int b; } best[] = {{-5, 6}, {0, 6}, {32, 6}, {33, 7}, {32768, 16},
                                                {32769, 17}, {16777216, 25}, {int64_t{1} << 40, 25}};
  for (const auto& c : best) EXPECT_EQ(ZEF_BestClass(c.n), c.b) << c.n;
  EXPECT_EQ(ZEF_FormatByte(13, 1), 13 << 3 | 1);
  EXPECT_EQ(ZEF_FormatClass(ZEF_FormatByte(25, 0) | ZEF_FORMAT_SPARE_BITS), 25);
  EXPECT_EQ(ZEF_FormatVariant(ZEF_FormatByte(7, 1) | ZEF_FORMAT_SPARE_BITS), 1);
}

TEST_P(EveryClassTest, PacksAndDecodesAsTheModel) {
  const ClassCase c = GetParam();
  const ZefSizeClass cls = ZEF_SizeClass(c.b, c.v, ZEF_MAX_COLORS);
  std::mt19937 rng(static_cast<unsigned>(c.b * 2 + c.v));
  for (int w : {1, 3, 517, 1000, 1024}) {
    for (int max_run : {1, 5, 300, 2000}) {
      SCOPED_TRACE(testing::Message() << "width " << w << " runs up to " << max_run);
      const std::vector<uint32_t> px = Values(rng, w, c.b, c.v, max_run);
      const std::vector<uint8_t> model = ModelPack(px, c.b, c.v);

      std::vector<uint8_t> packed(3 * static_cast<size_t>(w) + 8, 0xEE);
      const int bytes = ZEF_PackValues(&cls, px.data(), w, packed.data());
      ASSERT_EQ(bytes, static_cast<int>(model.size()));
      EXPECT_TRUE(std::equal(model.begin(), model.end(), packed.begin()));
      EXPECT_EQ(packed[static_cast<size_t>(bytes)], 0xEE);
      EXPECT_TRUE(ZEF_ValidSubLineBytes(bytes, w, cls.storage));

      // The same from 8-byte cells whose first u32 is the value.
      std::vector<uint32_t> cells(2 * px.size());
      for (size_t k = 0; k < px.size(); ++k) cells[2 * k] = px[k], cells[2 * k + 1] = 0xFFFFFFFF;
      std::vector<uint8_t> from_cells(packed.size());
      ASSERT_EQ(ZEF_PackCells(&cls, cells.data(), 8, w, from_cells.data()), bytes);
      EXPECT_TRUE(std::equal(model.begin(), model.end(), from_cells.begin()));

      Guarded out(static_cast<size_t>(w));
      ASSERT_EQ(ZEF_DecodeSubLine(packed.data(), bytes, &cls, w, out.data.data()), 0);
      EXPECT_TRUE(std::equal(px.begin(), px.end(), out.data.begin()));
      EXPECT_TRUE(out.Intact());

      Guarded by_length(static_cast<size_t>(w));
      ZEF_DecodeByLength(packed.data(), bytes, &cls, w, by_length.data.data());
      EXPECT_TRUE(std::equal(px.begin(), px.end(), by_length.data.begin()));
      EXPECT_TRUE(by_length.Intact());
      EXPECT_TRUE(ZEF_SubLineSound(packed.data(), bytes, w, &cls, cls.capacity));

      if (cls.storage == ZEF_STORE_RUNS) {
        std::vector<uint16_t> v16(static_cast<size_t>(w) + 8, 0xBEEF);
        ASSERT_EQ(ZEF_UnpackRuns16(packed.data(), bytes, c.b, v16.data(), w), w);
        std::vector<uint8_t> v24(3 * static_cast<size_t>(w) + 8, 0xEE);
        ASSERT_EQ(ZEF_UnpackRuns24(packed.data(), bytes, c.b, v24.data(), w), w);
        for (int k = 0; k < w; ++k) {
          ASSERT_EQ(v16[static_cast<size_t>(k)], static_cast<uint16_t>(px[static_cast<size_t>(k)]));
          ASSERT_EQ(v24[3 * static_cast<size_t>(k)], 0);
          ASSERT_EQ(v24[3 * static_cast<size_t>(k) + 1], static_cast<uint8_t>(px[static_cast<size_t>(k)] >> 8));
          ASSERT_EQ(v24[3 * static_cast<size_t>(k) + 2], static_cast<uint8_t>(px[static_cast<size_t>(k)]));
        }
        EXPECT_EQ(v16[static_cast<size_t>(w)], 0xBEEF);
        EXPECT_EQ(v24[3 * static_cast<size_t>(w)], 0xEE);
        // Every pixel read alone, walked from either end.
        for (int o : {0, w / 2, w - 1}) {
          EXPECT_EQ(ZEF_RunValueAt(packed.data(), bytes, c.b, w, o, false), px[static_cast<size_t>(o)]);
          EXPECT_EQ(ZEF_RunValueAt(packed.data(), bytes, c.b, w, o, true), px[static_cast<size_t>(o)]);
        }
      } else {
        const int unit = cls.storage == ZEF_STORE_RAW24 ? 3 : 2;
        std::vector<uint32_t> wide(static_cast<size_t>(w));
        if (unit == 3)
          ZEF_Expand24(packed.data(), bytes, wide.data());
        else
          ZEF_Expand16(packed.data(), bytes, wide.data());
        EXPECT_EQ(wide, px);
      }
    }
  }
}

// Raw 16-bit values widen to the same numbers at every length, the last
// values after the last whole step of eight included and the top bit never
// spreading; nothing past the values is written.
TEST(Expand16, WidensEveryLengthAsTheValuesRead) {
  for (int n : {0, 1, 7, 8, 9, 15, 16, 17, 31, 1024, 1031}) {
    std::vector<uint8_t> raw(2 * static_cast<size_t>(n) + 1, 0);
    std::vector<uint32_t> want(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      const uint32_t v = (static_cast<uint32_t>(i) * 40503u + 0x8001u * static_cast<uint32_t>(i & 1)) & 0xFFFFu;
      raw[2 * static_cast<size_t>(i)] = static_cast<uint8_t>(v);
      raw[2 * static_cast<size_t>(i) + 1] = static_cast<uint8_t>(v >> 8);
      want[static_cast<size_t>(i)] = v;
    }
    std::vector<uint32_t> wide(static_cast<size_t>(n) + 1, 0xDEADBEEFu);
    ZEF_Expand16(raw.data(), 2 * n + 1, wide.data());  // an odd last byte is no value
    EXPECT_EQ(std::vector<uint32_t>(wide.begin(), wide.begin() + n), want) << n;
    EXPECT_EQ(wide[static_cast<size_t>(n)], 0xDEADBEEFu) << n;
  }
}

// Indices at or past the colour count read as colour 0 at every length and
// position, with values whose top bit is set among them (no signed compare
// lets them through).
TEST(ClampIndices, DamagedIndicesBecomeColourZeroEverywhere) {
  const uint32_t kinds[] = {0, 1, 99, 100, 101, 0x7FFFFFFFu, 0x80000000u, 0x80000063u, 0xFFFFFFFFu};
  for (uint32_t colors : {1u, 100u, 0x80000001u}) {
    for (int n : {0, 1, 3, 4, 5, 8, 9, 13, 1024}) {
      std::vector<uint32_t> v(static_cast<size_t>(n) + 1), want(static_cast<size_t>(n) + 1);
      for (int i = 0; i <= n; ++i) {
        v[static_cast<size_t>(i)] = kinds[(static_cast<size_t>(i) * 7 + static_cast<size_t>(n)) % std::size(kinds)];
        want[static_cast<size_t>(i)] = v[static_cast<size_t>(i)] < colors || i == n ? v[static_cast<size_t>(i)] : 0;
      }
      ZEF_ClampIndices(v.data(), n, colors);
      EXPECT_EQ(v, want) << colors << " " << n;  // the value after the count untouched
    }
  }
}

// Rows of every shape the packer's run scan meets: one value, alternating
// values, runs of every length up to and beyond the class's longest run
// (ending on and off every block boundary), the mask bit alone telling two
// values apart, bits above the value field that must not split a run, and
// widths that are not a multiple of eight. Every row is packed as the model
// packs it, byte for byte, and nothing is written past its bytes.
TEST_P(EveryClassTest, PacksEveryRowShapeAsTheModel) {
  const ClassCase c = GetParam();
  const ZefSizeClass cls = ZEF_SizeClass(c.b, c.v, ZEF_MAX_COLORS);
  const uint32_t vmask = ValueMask(c.b);
  const uint32_t mask_bit = 1u << (c.b - 1);
  const int longest = 1 << (16 - std::min(c.b, 16));
  // Value k of a row: distinct neighbours inside the value field.
  auto value = [&](uint32_t k) { return (k * 2654435761u >> 7) & vmask; };
  struct Row {
    std::string name;
    std::vector<uint32_t> px;
  };
  std::vector<Row> rows;
  for (int w : {1, 2, 7, 8, 9, 63, 64, 65, 66, 129, 1000, 1023, 1024, 1025, 3000}) {
    rows.push_back({"one value " + std::to_string(w), std::vector<uint32_t>(static_cast<size_t>(w), value(3))});
    Row alt{"alternating " + std::to_string(w), {}};
    for (int x = 0; x < w; ++x) alt.px.push_back(value(static_cast<uint32_t>(x & 1)));
    rows.push_back(alt);
    Row masked{"mask bit alternating " + std::to_string(w), {}};
    for (int x = 0; x < w; ++x) masked.px.push_back(value(5) ^ ((x / 3) & 1 ? mask_bit : 0));
    rows.push_back(masked);
    Row high{"bits above the field " + std::to_string(w), {}};
    for (int x = 0; x < w; ++x)
      high.px.push_back((value(static_cast<uint32_t>(x / 5)) & vmask) | (static_cast<uint32_t>(x) * 0x9E3779B9u & ~vmask));
    rows.push_back(high);
  }
  std::vector<int> lengths;
  for (int n = 1; n <= std::min(longest + 2, 300); ++n) lengths.push_back(n);
  for (int n : {longest - 1, longest, longest + 1, 2 * longest, 2 * longest + 1, 3 * longest + 5})
    if (n > 300) lengths.push_back(n);
  for (int n : lengths) {
    for (int w : {1024, 2 * n + 7}) {
      Row runs{"runs of " + std::to_string(n) + " in " + std::to_string(w), {}};
      for (int x = 0; x < w; ++x) runs.px.push_back(value(static_cast<uint32_t>(x / n)));
      rows.push_back(runs);
    }
  }
  std::mt19937 rng(static_cast<unsigned>(c.b * 2 + c.v + 100));
  for (int w = 1; w <= 70; ++w) rows.push_back({"random " + std::to_string(w), Values(rng, w, c.b, c.v, 4)});

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const int w = static_cast<int>(row.px.size());
    const std::vector<uint8_t> model = ModelPack(row.px, c.b, c.v);
    std::vector<uint8_t> packed(3 * row.px.size() + 16, 0xEE);
    const int bytes = ZEF_PackValues(&cls, row.px.data(), w, packed.data());
    ASSERT_EQ(bytes, static_cast<int>(model.size()));
    ASSERT_TRUE(std::equal(model.begin(), model.end(), packed.begin()));
    ASSERT_TRUE(std::all_of(packed.begin() + bytes, packed.end(), [](uint8_t g) { return g == 0xEE; }));
  }
}

TEST_P(EveryClassTest, BuildsUniformRuns) {
  const ClassCase c = GetParam();
  const ZefSizeClass cls = ZEF_SizeClass(c.b, c.v, ZEF_MAX_COLORS);
  for (int n : {1, 3, 1000, 1024}) {
    const uint32_t value = cls.mask_bit | 5;
    const std::vector<uint32_t> px(static_cast<size_t>(n), value);
    const std::vector<uint8_t> model = ModelPack(px, c.b, c.v);
    std::vector<uint8_t> out(3 * static_cast<size_t>(n) + 4);
    const int units = ZEF_BuildRuns(&cls, value, n, out.data());
    const int unit = cls.storage == ZEF_STORE_RAW24 ? 3 : 2;
    ASSERT_EQ(units * unit, static_cast<int>(model.size())) << n;
    EXPECT_TRUE(std::equal(model.begin(), model.end(), out.begin())) << n;
  }
}

// Every damaged form decodes as the model says: the values it holds, within
// the width; never a value written past the capacity.
TEST_P(EveryClassTest, DamagedBytesDecodeWithinBounds) {
  const ClassCase c = GetParam();
  const ZefSizeClass cls = ZEF_SizeClass(c.b, c.v, ZEF_MAX_COLORS);
  std::mt19937 rng(static_cast<unsigned>(1000 + c.b * 2 + c.v));
  for (int round = 0; round < 60; ++round) {
    const int w = 1 + static_cast<int>(rng() % 1024);
    const int length = static_cast<int>(rng() % static_cast<unsigned>(3 * w + 7));
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    for (uint8_t& x : bytes) x = static_cast<uint8_t>(rng());
    SCOPED_TRACE(testing::Message() << "width " << w << " length " << length);

    bool sound = false;
    const std::vector<uint32_t> model = ModelDecode(bytes, c.b, c.v, w, &sound);
    Guarded out(static_cast<size_t>(w));
    EXPECT_EQ(ZEF_DecodeSubLine(bytes.data(), length, &cls, w, out.data.data()), sound ? 0 : -1);
    EXPECT_TRUE(std::equal(model.begin(), model.end(), out.data.begin()));
    EXPECT_TRUE(out.Intact());

    Guarded by_length(static_cast<size_t>(w));
    ZEF_DecodeByLength(bytes.data(), length, &cls, w, by_length.data.data());
    EXPECT_TRUE(by_length.Intact());
    for (int k = 0; k < w; ++k) ASSERT_LE(by_length.data[static_cast<size_t>(k)], cls.value_mask);

    // Run-length decoders cut at any capacity, small ones included.
    for (int capacity : {0, 1, 7, 8, 9, w / 2, w}) {
      Guarded runs(static_cast<size_t>(capacity));
      const int got = ZEF_UnpackRuns32(bytes.data(), length, c.b, runs.data.data(), capacity);
      ASSERT_LE(got, capacity);
      EXPECT_TRUE(runs.Intact()) << capacity;
      bool ignored = false;
      const std::vector<uint32_t> runs_model = ModelDecode(bytes, std::min(c.b, 15), 0, capacity, &ignored);
      if (cls.storage == ZEF_STORE_RUNS) {
        EXPECT_TRUE(std::equal(runs.data.begin(), runs.data.begin() + got, runs_model.begin())) << capacity;
      }
      std::vector<uint16_t> v16(static_cast<size_t>(capacity) + 4, 0xBEEF);
      ASSERT_LE(ZEF_UnpackRuns16(bytes.data(), length, c.b, v16.data(), capacity), capacity);
      EXPECT_EQ(v16[static_cast<size_t>(capacity)], 0xBEEF);
      std::vector<uint8_t> v24(3 * static_cast<size_t>(capacity) + 4, 0xEE);
      ASSERT_LE(ZEF_UnpackRuns24(bytes.data(), length, c.b, v24.data(), capacity), capacity);
      EXPECT_EQ(v24[3 * static_cast<size_t>(capacity)], 0xEE);
    }
    for (int o : {0, w - 1}) {
      const uint32_t v = ZEF_RunValueAt(bytes.data(), length, c.b, w, o, o > 0);
      EXPECT_LE(v, cls.value_mask);
    }
  }
}

// Repair turns any bytes into a sound sub-line of the width, within the room
// it asks for, and leaves a sound one unchanged.
TEST_P(EveryClassTest, RepairGivesSoundSubLines) {
  const ClassCase c = GetParam();
  const ZefSizeClass cls = ZEF_SizeClass(c.b, c.v, ZEF_MAX_COLORS);
  const bool plain = c.v == 0;
  std::mt19937 rng(static_cast<unsigned>(2000 + c.b * 2 + c.v));
  for (int round = 0; round < 40; ++round) {
    const int w = 1 + static_cast<int>(rng() % 1024);
    const uint32_t ncolors = 1 + rng() % cls.capacity;
    const int unit = cls.storage == ZEF_STORE_RAW24 ? 3 : 2;
    // Lengths of every form: the class's own, expanded, and any other.
    const int forms[] = {unit * w, 4 * w, static_cast<int>(rng() % static_cast<unsigned>(2 * w + 3))};
    for (int length : forms) {
      std::vector<uint8_t> bytes(static_cast<size_t>(length));
      for (uint8_t& x : bytes) x = static_cast<uint8_t>(rng());
      SCOPED_TRACE(testing::Message() << "width " << w << " length " << length);
      std::vector<uint8_t> out(static_cast<size_t>(ZEF_RepairBytes(w)) + 8, 0xEE);
      int repaired = -1;
      ASSERT_GE(ZEF_RepairSubLine(bytes.data(), length, w, &cls, &cls, plain, ncolors, out.data(),
                                  ZEF_RepairBytes(w), &repaired),
                0);
      ASSERT_LE(repaired, ZEF_RepairBytes(w));
      EXPECT_EQ(out[static_cast<size_t>(ZEF_RepairBytes(w))], 0xEE);
      out.resize(static_cast<size_t>(repaired));
      // Every value read back is an index below the colour count, without a
      // mask bit in a plain sub-line; a sub-line in a form of the class is
      // sound whole (runs summing to the width).
      std::vector<uint32_t> values(static_cast<size_t>(w));
      ZEF_DecodeByLength(out.data(), repaired, &cls, w, values.data());
      for (uint32_t v : values) {
        ASSERT_LT(v & cls.index_mask, ncolors);
        if (plain) {
          ASSERT_EQ(v & cls.mask_bit, 0u);
        }
      }
      if (ZEF_ValidSubLineBytes(repaired, w, cls.storage)) {
        EXPECT_TRUE(ZEF_SubLineSound(out.data(), repaired, w, &cls, ncolors));
      }
      std::vector<uint8_t> again(static_cast<size_t>(ZEF_RepairBytes(w)));
      int again_bytes = 0;
      EXPECT_EQ(ZEF_RepairSubLine(out.data(), repaired, w, &cls, &cls, plain, ncolors, again.data(),
                                  ZEF_RepairBytes(w), &again_bytes),
                0);
      EXPECT_EQ(again_bytes, repaired);
    }
  }
  // Too little room is refused before anything is written.
  std::vector<uint8_t> small(8, 0xEE);
  int bytes = 0;
  const uint8_t word[2] = {0, 0};
  EXPECT_EQ(ZEF_RepairSubLine(word, 2, 100, &cls, &cls, plain, 1, small.data(), 8, &bytes), -1);
  EXPECT_EQ(small[0], 0xEE);
}

// The soundness verdict, written out the long way: the exact raw length, or
// run-length words summing to w; every value inside the field, every index
// below ncolors, no mask bit in a plain class.
bool ModelSound(const std::vector<uint8_t>& bytes, int b, int v, int w, uint32_t ncolors) {
  bool whole = false;
  ModelDecode(bytes, b, v, w, &whole);
  const Form form = FormOf(b, v);
  if (!whole || (form == Form::kRuns && (bytes.empty() || bytes.size() > 2 * static_cast<size_t>(w)))) return false;
  const size_t unit = form == Form::kRaw24 ? 3 : 2;
  const uint32_t field = form == Form::kRuns ? ValueMask(b) : 0xFFFFFFFFu;
  for (size_t k = 0; k + unit <= bytes.size(); k += unit) {
    const uint32_t value = unit == 3 ? uint32_t{bytes[k]} << 16 | uint32_t{bytes[k + 1]} << 8 | bytes[k + 2]
                                     : uint32_t{bytes[k]} | uint32_t{bytes[k + 1]} << 8;
    const uint32_t x = value & field;
    if (form != Form::kRuns && (x & ~ValueMask(b))) return false;
    if ((x & ((1u << (b - 1)) - 1)) >= ncolors) return false;
    if (!v && (x & (1u << (b - 1)))) return false;
  }
  return true;
}

// The check agrees with the model on sound sub-lines and on each kind of
// damage (runs past the width, a short sub-line, a count of bytes not its
// form's, an index at or beyond the colour count, a stray mask bit, bytes at
// random), at every position in a block of eight words and in the tail.
TEST_P(EveryClassTest, SoundnessAgreesWithTheModel) {
  const ClassCase c = GetParam();
  const ZefSizeClass cls = ZEF_SizeClass(c.b, c.v, ZEF_MAX_COLORS);
  const Form form = FormOf(c.b, c.v);
  const size_t unit = form == Form::kRaw24 ? 3 : 2;
  std::mt19937 rng(static_cast<unsigned>(3000 + c.b * 2 + c.v));
  int sound = 0, damaged = 0;
  for (int round = 0; round < 80; ++round) {
    const int w = 1 + static_cast<int>(rng() % 1024);
    const std::vector<uint32_t> px = Values(rng, w, c.b, c.v, 1 + static_cast<int>(rng() % 12));
    uint32_t top = 0;
    for (uint32_t p : px) top = std::max(top, p & cls.index_mask);
    const std::vector<uint8_t> good = ModelPack(px, c.b, c.v);
    const size_t n = good.size() / unit;
    std::vector<std::pair<const char*, std::vector<uint8_t>>> cases;
    cases.push_back({"sound", good});
    std::vector<uint8_t> b = good;
    const size_t at = unit * (rng() % n);
    if (form == Form::kRuns) {
      b[at + 1] = static_cast<uint8_t>(b[at + 1] + (1u << (c.b - 8 > 0 ? c.b - 8 : 0)));  // a longer run
      cases.push_back({"longer run", b});
      b = good;
      b[at] = static_cast<uint8_t>(b[at] & ~((1u << std::min(c.b, 8)) - 1));  // value cut: same pixels
      cases.push_back({"other value", b});
    }
    cases.push_back({"short", std::vector<uint8_t>(good.begin(), good.end() - static_cast<long>(unit))});
    b = good;
    b.push_back(0);
    cases.push_back({"odd length", b});
    b = good;
    if (unit == 3) {
      b[at + 2] = static_cast<uint8_t>(b[at + 2] | 0xFF);
      b[at + 1] = static_cast<uint8_t>(b[at + 1] | 0xFF);
    } else {
      b[at] = static_cast<uint8_t>(b[at] | 0xFF);
      if (c.b > 8) b[at + 1] = static_cast<uint8_t>(b[at + 1] | ((1u << (c.b - 9)) - 1));
    }
    cases.push_back({"high index", b});
    b = good;
    const uint32_t mask = 1u << (c.b - 1);
    if (unit == 3) {
      if (c.b - 1 < 24) b[at + 2 - (c.b - 1) / 8] = static_cast<uint8_t>(b[at + 2 - (c.b - 1) / 8] | (mask >> ((c.b - 1) / 8 * 8)));
    } else {
      b[at + (c.b - 1) / 8] = static_cast<uint8_t>(b[at + (c.b - 1) / 8] | (mask >> ((c.b - 1) / 8 * 8)));
    }
    cases.push_back({"mask bit", b});
    b.assign(good.size(), 0);
    for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
    cases.push_back({"random", b});
    for (uint32_t ncolors : {top + 1, top, cls.capacity}) {
      for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(testing::Message() << name << ", width " << w << ", colours " << ncolors);
        const bool want = ModelSound(bytes, c.b, c.v, w, ncolors);
        ASSERT_EQ(ZEF_SubLineSound(bytes.data(), static_cast<int>(bytes.size()), w, &cls, ncolors), want);
        ++(want ? sound : damaged);
      }
    }
  }
  EXPECT_GT(sound, 0);
  EXPECT_GT(damaged, 0);
}

// A row judged at once agrees with its sub-lines judged one by one: sound
// rows of one to forty sub-lines (the last one short or whole), and rows with
// one sub-line damaged (a run too long, a run too short, an index at the
// colour count, a stray mask bit, bytes at random, a length word that is odd
// or beyond the sub-line's room) wherever it lies in the row. The sub-lines
// lie in one block that ends where the row ends, so a read past the row's
// last word would show under the sanitizers.
TEST_P(EveryClassTest, RowSoundnessIsThatOfEverySubLine) {
  const ClassCase c = GetParam();
  const ZefSizeClass cls = ZEF_SizeClass(c.b, c.v, ZEF_MAX_COLORS);
  std::mt19937 rng(static_cast<unsigned>(7000 + c.b * 2 + c.v));
  int sound = 0, damaged = 0;
  for (int round = 0; round < 60; ++round) {
    // Rows of up to 5 sub-lines, and every third of up to 40 (more than one
    // group of the sixteen that a vector path may take at once).
    const int most = round % 3 == 2 ? 40 : 5;
    const int width = 1 + static_cast<int>(rng() % static_cast<unsigned>(most * ZEF_SUBLINE_WIDTH));
    const int count = ZEF_SubLines(width);
    std::vector<std::vector<uint8_t>> subs;
    uint32_t top = 0;
    for (int s = 0; s < count; ++s) {
      const std::vector<uint32_t> px =
          Values(rng, ZEF_SubLineWidth(width, s), c.b, c.v, 1 + static_cast<int>(rng() % 40));
      for (uint32_t p : px) top = std::max(top, p & cls.index_mask);
      subs.push_back(ModelPack(px, c.b, c.v));
    }
    const int hit = static_cast<int>(rng() % static_cast<unsigned>(count));
    const std::vector<uint8_t> good = subs[static_cast<size_t>(hit)];
    const size_t unit = FormOf(c.b, c.v) == Form::kRaw24 ? 3 : 2;
    const size_t at = unit * (rng() % (good.size() / unit));
    std::vector<std::pair<const char*, std::vector<uint8_t>>> variants = {{"sound", good}};
    std::vector<uint8_t> b = good;
    b[at + 1] = static_cast<uint8_t>(b[at + 1] + (1u << (c.b - 8 > 0 ? c.b - 8 : 0)));
    variants.push_back({"longer run", b});
    variants.push_back({"short", std::vector<uint8_t>(good.begin(), good.end() - static_cast<long>(unit))});
    b = good;
    b.push_back(0);
    variants.push_back({"odd length", b});
    b = good;
    b.resize(std::max(b.size(), 2 * static_cast<size_t>(ZEF_SubLineWidth(width, hit))) + 2, 0);
    variants.push_back({"beyond the room", b});
    b = good;
    b[at] = static_cast<uint8_t>(b[at] | 0xFF);
    if (c.b > 8 && unit == 2) b[at + 1] = static_cast<uint8_t>(b[at + 1] | ((1u << (c.b - 9)) - 1));
    variants.push_back({"high index", b});
    b = good;
    if (unit == 2) b[at + (c.b - 1) / 8] = static_cast<uint8_t>(b[at + (c.b - 1) / 8] | (1u << ((c.b - 1) % 8)));
    variants.push_back({"mask bit", b});
    b = good;
    for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
    variants.push_back({"random", b});
    for (uint32_t ncolors : {top + 1, top, cls.capacity}) {
      for (const auto& [name, bytes] : variants) {
        subs[static_cast<size_t>(hit)] = bytes;
        std::vector<uint8_t> row;
        std::vector<uint16_t> lengths;
        bool want = true;
        for (int s = 0; s < count; ++s) {
          const std::vector<uint8_t>& sub = subs[static_cast<size_t>(s)];
          // Flag bits above the length are not the length's.
          lengths.push_back(static_cast<uint16_t>(sub.size() | (s & 1 ? ZEF_LENGTH_FLAGS : 0)));
          want = want && ZEF_SubLineSound(sub.data(), static_cast<int>(sub.size()),
                                          ZEF_SubLineWidth(width, s), &cls, ncolors);
          row.insert(row.end(), sub.begin(), sub.end());
        }
        SCOPED_TRACE(testing::Message() << name << " in sub-line " << hit << " of width " << width
                                        << ", colours " << ncolors);
        const std::unique_ptr<uint8_t[]> exact(new uint8_t[row.size()]);
        std::copy(row.begin(), row.end(), exact.get());
        ASSERT_EQ(ZEF_RowSound(exact.get(), lengths.data(), width, &cls, ncolors), want);
        ++(want ? sound : damaged);
      }
    }
  }
  EXPECT_GT(sound, 0);
  EXPECT_GT(damaged, 0);
}

// Busy sub-lines (runs of one and two pixels, now and then a longer one, at
// every position of a group of eight words) decode to the values the model
// gives, at full and cut capacities, never past the capacity.
TEST(ShortRuns, DecodeAsTheModelAtEveryCapacity) {
  std::mt19937 rng(77);
  for (int b = 1; b <= 15; ++b) {
    for (int round = 0; round < 40; ++round) {
      std::vector<uint8_t> bytes;
      const int words = 1 + static_cast<int>(rng() % 700);
      const uint32_t longest = 0xFFFFu >> b;
      for (int k = 0; k < words; ++k) {
        const uint32_t pick = rng() % 100;
        uint32_t extra = pick < 45 ? 0 : pick < 90 ? 1 : pick < 97 ? 2 + rng() % 6 : rng();
        extra = std::min(extra, longest);
        const uint32_t word = (extra << b) | (rng() & ((1u << b) - 1));
        bytes.push_back(static_cast<uint8_t>(word));
        bytes.push_back(static_cast<uint8_t>(word >> 8));
      }
      if (round % 5 == 0) bytes.push_back(0x5A);  // an odd last byte is ignored
      const int length = static_cast<int>(bytes.size());
      const int total = static_cast<int>(std::min<long>(
          1 << 20, [&] {
            long t = 0;
            for (size_t k = 0; k + 1 < bytes.size(); k += 2) t += ((bytes[k] | bytes[k + 1] << 8) >> b) + 1;
            return t;
          }()));
      SCOPED_TRACE(testing::Message() << "b " << b << " round " << round);
      for (int capacity : {total, total - 1, total / 2, 15, 16, 17, 1024, 1}) {
        if (capacity < 0) continue;
        bool ignored = false;
        const std::vector<uint32_t> model = ModelDecode(bytes, b, 0, capacity, &ignored);
        Guarded out(static_cast<size_t>(capacity));
        const int got = ZEF_UnpackRuns32(bytes.data(), length, b, out.data.data(), capacity);
        ASSERT_EQ(got, std::min(capacity, total)) << capacity;
        ASSERT_TRUE(std::equal(out.data.begin(), out.data.begin() + got, model.begin())) << capacity;
        ASSERT_TRUE(out.Intact()) << capacity;
      }
    }
  }
}

// Run-length words of class b decode in 32-bit and 16-bit values as the model
// gives at each capacity (total, cut ones and the small ones given), from
// shift values into a vector, and never past the capacity.
namespace {
void ExpectRunsAsTheModel(const std::vector<uint8_t>& bytes, int b, int shift, std::vector<long> caps) {
  const int length = static_cast<int>(bytes.size());
  long total = 0;
  for (size_t k = 0; k + 1 < bytes.size(); k += 2) total += ((bytes[k] | bytes[k + 1] << 8) >> b) + 1;
  caps.insert(caps.end(), {total, total - 1, total + 1, total / 2});
  for (long cap : caps) {
    if (cap < 0) continue;
    const int capacity = static_cast<int>(std::min(cap, 1L << 20));
    bool ignored = false;
    const std::vector<uint32_t> model = ModelDecode(bytes, b, 0, capacity, &ignored);
    Guarded out(static_cast<size_t>(capacity + shift));
    const int got = ZEF_UnpackRuns32(bytes.data(), length, b, out.data.data() + shift, capacity);
    ASSERT_EQ(got, std::min<long>(capacity, total)) << capacity;
    ASSERT_TRUE(std::equal(out.data.begin() + shift, out.data.begin() + shift + got, model.begin())) << capacity;
    ASSERT_TRUE(out.Intact()) << capacity;
    std::vector<uint16_t> v16(static_cast<size_t>(capacity + shift) + 16, 0xBEEF);
    const int got16 = ZEF_UnpackRuns16(bytes.data(), length, b, v16.data() + shift, capacity);
    ASSERT_EQ(got16, got) << capacity;
    for (int k = 0; k < got16; ++k) ASSERT_EQ(v16[static_cast<size_t>(shift + k)], model[static_cast<size_t>(k)]) << k;
    for (size_t k = static_cast<size_t>(capacity + shift); k < v16.size(); ++k) ASSERT_EQ(v16[k], 0xBEEF) << k;
  }
}
}  // namespace

// Runs of every length around the store widths (1 to 40 values, now and then
// the longest of the class) decode in 32-bit and 16-bit values as the model
// gives, at full and cut capacities, from any start within a vector, and
// never past the capacity.
TEST(MixedRuns, DecodeAsTheModelInBothWidths) {
  std::mt19937 rng(616);
  for (int b : {1, 5, 8, 11, 15}) {
    const uint32_t longest = 0xFFFFu >> b;
    for (int round = 0; round < 30; ++round) {
      std::vector<uint8_t> bytes;
      const int words = 1 + static_cast<int>(rng() % 300);
      for (int k = 0; k < words; ++k) {
        uint32_t extra = rng() % 10 == 0 ? longest : rng() % 40;
        extra = std::min(extra, longest);
        const uint32_t word = (extra << b) | (rng() & ((1u << b) - 1));
        bytes.push_back(static_cast<uint8_t>(word));
        bytes.push_back(static_cast<uint8_t>(word >> 8));
      }
      SCOPED_TRACE(testing::Message() << "b " << b << " round " << round);
      ExpectRunsAsTheModel(bytes, b, round % 16, {15, 16, 17, 1024});  // from any start within a vector
    }
  }
}

// Groups of sixteen runs of at most 4, 8, 16 or 17 values (with a long run
// now and then) decode in 32-bit and 16-bit values as the model gives, at
// full and cut capacities, from any start within a vector, never past the
// capacity: the paths that place a whole group of short runs at once, each
// store width of them, and their hand-over to the run-by-run paths.
TEST(GroupedRuns, DecodeAsTheModelInBothWidths) {
  std::mt19937 rng(1616);
  for (int b : {1, 4, 8, 12, 15}) {
    const uint32_t longest = 0xFFFFu >> b;
    for (uint32_t most : {4u, 8u, 16u, 17u}) {
      for (int round = 0; round < 24; ++round) {
        std::vector<uint8_t> bytes;
        const int words = 1 + static_cast<int>(rng() % 400);
        for (int k = 0; k < words; ++k) {
          uint32_t extra = rng() % 50 == 0 ? longest : rng() % most;
          extra = std::min(extra, longest);
          const uint32_t word = (extra << b) | (rng() & ((1u << b) - 1));
          bytes.push_back(static_cast<uint8_t>(word));
          bytes.push_back(static_cast<uint8_t>(word >> 8));
        }
        SCOPED_TRACE(testing::Message() << "b " << b << " runs up to " << most << " round " << round);
        ExpectRunsAsTheModel(bytes, b, round % 16, {63, 64, 65, 1024});
      }
    }
  }
}

// The verdict of a run-length sub-line decoded into a row (sound only when
// its runs cover exactly the width) at the edges where it changes: the runs
// exact, the last run one longer (cut at the width) or shorter, a word more
// or less, an odd byte after them; in 32-bit and 16-bit values alike, busy
// and long runs, odd widths, every run-length class in both variants.
TEST_P(EveryClassTest, RowVerdictAtTheWidthEdges) {
  const ClassCase c = GetParam();
  if (FormOf(c.b, c.v) != Form::kRuns) return;
  const ZefSizeClass cls = ZEF_SizeClass(c.b, c.v, ZEF_MAX_COLORS);
  const uint32_t longest = 0xFFFFu >> c.b;
  std::mt19937 rng(static_cast<unsigned>(4000 + c.b * 2 + c.v));
  for (int w : {1, 2, 7, 17, 33, 300, 731, 1023, 1024}) {
    for (int max_run : {3, 5, 40, 1 << (16 - c.b)}) {
      const std::vector<uint8_t> sound = ModelPack(Values(rng, w, c.b, c.v, max_run), c.b, c.v);
      const size_t last = sound.size() - 2;
      const uint32_t word = sound[last] | uint32_t{sound[last + 1]} << 8;
      std::vector<std::vector<uint8_t>> cases = {sound};
      cases.push_back(sound);
      cases.back().pop_back();  // an odd byte short
      cases.push_back(sound);
      cases.back().push_back(0x11);  // an odd byte after the words
      cases.push_back(sound);
      cases.back().insert(cases.back().end(), {0x03, 0x00});  // a word more
      if (sound.size() > 2) cases.emplace_back(sound.begin(), sound.end() - 2);  // a word less
      if ((word >> c.b) < longest) {  // the last run one longer
        cases.push_back(sound);
        const uint32_t longer = word + (1u << c.b);
        cases.back()[last] = static_cast<uint8_t>(longer);
        cases.back()[last + 1] = static_cast<uint8_t>(longer >> 8);
      }
      if ((word >> c.b) > 0) {  // the last run one shorter
        cases.push_back(sound);
        const uint32_t shorter = word - (1u << c.b);
        cases.back()[last] = static_cast<uint8_t>(shorter);
        cases.back()[last + 1] = static_cast<uint8_t>(shorter >> 8);
      }
      for (size_t k = 0; k < cases.size(); ++k) {
        const std::vector<uint8_t>& bytes = cases[k];
        SCOPED_TRACE(testing::Message() << "width " << w << " runs up to " << max_run << " case " << k);
        bool verdict = false;
        const std::vector<uint32_t> model = ModelDecode(bytes, c.b, c.v, w, &verdict);
        EXPECT_EQ(verdict, k == 0);
        const int length = static_cast<int>(bytes.size());
        Guarded out(static_cast<size_t>(w));
        EXPECT_EQ(ZEF_DecodeSubLine(bytes.data(), length, &cls, w, out.data.data()), verdict ? 0 : -1);
        EXPECT_TRUE(std::equal(model.begin(), model.end(), out.data.begin()));
        EXPECT_TRUE(out.Intact());
        std::vector<uint16_t> v16(static_cast<size_t>(w) + 16, 0xBEEF);
        EXPECT_EQ(ZEF_DecodeSubLine16(bytes.data(), length, &cls, w, v16.data()), verdict ? 0 : -1);
        for (int x = 0; x < w; ++x) ASSERT_EQ(v16[static_cast<size_t>(x)], model[static_cast<size_t>(x)] & 0xFFFF) << x;
        for (size_t x = static_cast<size_t>(w); x < v16.size(); ++x) ASSERT_EQ(v16[x], 0xBEEF) << x;
      }
    }
  }
}

// The row px packed sub-line by sub-line in the form of cls into data, one
// length a sub-line; sub-line damaged_at a word short (damage -2) or long
// (damage 2).
void PackRow(const ZefSizeClass& cls, const std::vector<uint32_t>& px, int damage, int damaged_at,
             std::vector<uint8_t>* data, std::vector<uint16_t>* lengths) {
  const int width = static_cast<int>(px.size());
  for (int s = 0; s < ZEF_SubLines(width); ++s) {
    std::vector<uint8_t> packed(3 * ZEF_SUBLINE_WIDTH + 4);  // room for the damaged word
    int n = ZEF_PackValues(&cls, px.data() + s * ZEF_SUBLINE_WIDTH, ZEF_SubLineWidth(width, s), packed.data());
    if (damage && s == damaged_at) n = std::max(0, n + damage);
    data->insert(data->end(), packed.begin(), packed.begin() + n);
    lengths->push_back(static_cast<uint16_t>(n));
  }
}

// A whole row decoded in one call gives what its sub-lines decoded one by
// one give (values and verdict), in 32-bit and 16-bit values: odd widths,
// busy and long runs, every class in both variants, and a row whose middle
// sub-line is one word short or long.
TEST_P(EveryClassTest, RowsDecodeAsTheirSubLines) {
  const ClassCase c = GetParam();
  const ZefSizeClass cls = ZEF_SizeClass(c.b, c.v, ZEF_MAX_COLORS);
  std::mt19937 rng(static_cast<unsigned>(7000 + c.b * 2 + c.v));
  for (int width : {1, 5, 1023, 1025, 2500, 3073}) {
    for (int max_run : {4, 300}) {
      for (int damage : {0, -2, 2}) {
        const std::vector<uint32_t> px = Values(rng, width, c.b, c.v, max_run);
        std::vector<uint8_t> data;
        std::vector<uint16_t> lengths;
        PackRow(cls, px, damage, ZEF_SubLines(width) / 2, &data, &lengths);
        SCOPED_TRACE(testing::Message() << "width " << width << " runs up to " << max_run << " damage " << damage);
        std::vector<uint32_t> one_by_one(static_cast<size_t>(width));
        std::vector<uint16_t> one_by_one16(static_cast<size_t>(width));
        int verdict = 0, verdict16 = 0;
        const uint8_t* p = data.data();
        for (int s = 0; s < ZEF_SubLines(width); ++s) {
          const int w = ZEF_SubLineWidth(width, s);
          if (ZEF_DecodeSubLine(p, lengths[s], &cls, w, &one_by_one[static_cast<size_t>(s) * ZEF_SUBLINE_WIDTH]) != 0)
            verdict = -1;
          if (ZEF_DecodeSubLine16(p, lengths[s], &cls, w, &one_by_one16[static_cast<size_t>(s) * ZEF_SUBLINE_WIDTH]) != 0)
            verdict16 = -1;
          p += lengths[s];
        }
        if (!damage) {
          EXPECT_EQ(verdict, 0);
          EXPECT_EQ(one_by_one, px);
        }
        Guarded row(static_cast<size_t>(width));
        EXPECT_EQ(ZEF_DecodeRow(data.data(), lengths.data(), &cls, width, row.data.data()), verdict);
        EXPECT_TRUE(std::equal(one_by_one.begin(), one_by_one.end(), row.data.begin()));
        EXPECT_TRUE(row.Intact());
        std::vector<uint16_t> row16(static_cast<size_t>(width) + 16, 0xBEEF);
        EXPECT_EQ(ZEF_DecodeRow16(data.data(), lengths.data(), &cls, width, row16.data()), verdict16);
        EXPECT_TRUE(std::equal(one_by_one16.begin(), one_by_one16.end(), row16.begin()));
        for (size_t x = static_cast<size_t>(width); x < row16.size(); ++x) ASSERT_EQ(row16[x], 0xBEEF) << x;
      }
    }
  }
}

// Columns of a row picked onto n output pixels, nearest below: source
// column from + truncation of i x step.
std::vector<int> PickedColumns(int width, int from, int n) {
  std::vector<int> cols(static_cast<size_t>(n));
  const double step = static_cast<double>(width - from) / n;
  for (int i = 0; i < n; ++i) cols[static_cast<size_t>(i)] = std::min(width - 1, from + static_cast<int>(i * step));
  return cols;
}

// A row picked and mapped in one pass gives what the decoded row gives when
// its picked values (mask bit stripped when asked, damaged indices as 0) are
// looked up one by one, and the same verdict: rows shrunk, kept, stretched,
// cut to one column or a right part, the output cut short of the columns,
// sound rows and rows with a sub-line a word short or long.
TEST_P(EveryClassTest, MappedRowsGiveTheLookedUpDecodedRow) {
  const ClassCase c = GetParam();
  const ZefSizeClass cls = ZEF_SizeClass(c.b, c.v, ZEF_MAX_COLORS);
  std::mt19937 rng(static_cast<unsigned>(9000 + c.b * 2 + c.v));
  const uint32_t index_range = 1u << (c.b - 1);
  std::vector<uint32_t> map(std::min(index_range, 1u << 17));
  for (uint32_t k = 0; k < map.size(); ++k) map[k] = 0x01000000u + k * 7919u;
  for (int width : {1, 5, 1025, 2500, 3073}) {
    for (int max_run : {4, 300}) {
      for (int damage : {0, -2, 2}) {
        const std::vector<uint32_t> px = Values(rng, width, c.b, c.v, max_run);
        std::vector<uint8_t> data;
        std::vector<uint16_t> lengths;
        PackRow(cls, px, damage, ZEF_SubLines(width) - 1, &data, &lengths);
        std::vector<uint32_t> decoded(static_cast<size_t>(width));
        const int verdict = ZEF_DecodeRow(data.data(), lengths.data(), &cls, width, decoded.data());
        EXPECT_EQ(verdict, damage ? -1 : 0);
        struct Pick {
          const char* name;
          int from, n, cut;
        } picks[] = {
            {"shrunk", 0, std::max(1, width * 7015 / 12000), 0},
            {"kept", 0, width, 0},
            {"stretched", 0, width * 23 / 10, 0},
            {"one column", width / 2, 1, 0},
            {"right part", width / 2, std::max(1, width - width / 2), 0},
            {"output cut short", 0, width * 3 / 2 + 1, 3},
        };
        for (const Pick& pick : picks) {
          for (bool strip : {false, true}) {
            const uint32_t all = static_cast<uint32_t>(map.size());
            for (uint32_t colors : {std::min(37u, all), all}) {
              SCOPED_TRACE(testing::Message() << "width " << width << " runs up to " << max_run << " damage "
                                              << damage << ' ' << pick.name << (strip ? " stripped" : "")
                                              << " colours " << colors);
              const std::vector<int> cols = PickedColumns(width, pick.from, pick.n);
              std::vector<int> first(static_cast<size_t>(width) + 1, -1);
              ASSERT_EQ(ZEF_ColumnStarts(cols.data(), pick.n, width, first.data()), 0);
              const int n = std::max(1, pick.n - pick.cut);
              Guarded out(static_cast<size_t>(n));
              ASSERT_EQ(ZEF_DecodeRowMapped(data.data(), lengths.data(), &cls, width, strip, cols.data(), first.data(),
                                            n, map.data(), colors, out.data.data()),
                        verdict);
              for (int i = 0; i < n; ++i) {
                uint32_t v = decoded[static_cast<size_t>(cols[static_cast<size_t>(i)])];
                if (strip) v &= cls.index_mask;
                ASSERT_EQ(out.data[static_cast<size_t>(i)], map[v < colors ? v : 0]) << i;
              }
              ASSERT_TRUE(out.Intact());
            }
          }
        }
      }
    }
  }
}

// Column starts: every column's first output pixel, the end for columns
// past the last one picked; columns that go back or leave the row refused.
TEST(ColumnStarts, FirstPixelOfEachColumn) {
  const int cols[] = {0, 0, 2, 2, 2, 3, 6};
  std::vector<int> first(9, -1);
  ASSERT_EQ(ZEF_ColumnStarts(cols, 7, 8, first.data()), 0);
  EXPECT_EQ(first, (std::vector<int>{0, 2, 2, 5, 6, 6, 6, 7, 7}));
  const int back[] = {0, 3, 2};
  EXPECT_EQ(ZEF_ColumnStarts(back, 3, 8, first.data()), -1);
  const int outside[] = {1, 8};
  EXPECT_EQ(ZEF_ColumnStarts(outside, 2, 8, first.data()), -1);
  const int negative[] = {-1};
  EXPECT_EQ(ZEF_ColumnStarts(negative, 1, 8, first.data()), -1);
  ASSERT_EQ(ZEF_ColumnStarts(nullptr, 0, 3, first.data()), 0);
  EXPECT_EQ(std::vector<int>(first.begin(), first.begin() + 4), (std::vector<int>{0, 0, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Classes, EveryClassTest, testing::ValuesIn(EveryClass()),
                         [](const testing::TestParamInfo<ClassCase>& info) {
                           return "b" + std::to_string(info.param.b) + (info.param.v ? "masked" : "plain");
                         });

// Re-encoding between every pair of classes keeps the pixels (indices kept,
// the mask bit moved), and substitution maps every index.
TEST(SubLineReencoding, EveryClassPairAgreesWithTheModel) {
  std::mt19937 rng(7);
  const std::vector<ClassCase> classes = EveryClass();
  for (const ClassCase& from : classes) {
    const int w = 1 + static_cast<int>(rng() % 1024);
    // Indices that every target holds, so that nothing is cut.
    std::vector<uint32_t> px = Values(rng, w, ZEF_CLASS_MIN, 0, 40);
    if (from.v)
      for (uint32_t& p : px) p |= (rng() & 1) << (from.b - 1);
    const std::vector<uint8_t> stored = ModelPack(px, from.b, from.v);
    // What the source holds (raw 24-bit storage drops the mask bit of class 25).
    bool sound = false;
    px = ModelDecode(stored, from.b, from.v, w, &sound);
    ASSERT_TRUE(sound);
    for (const ClassCase& to : classes) {
      SCOPED_TRACE(testing::Message() << from.b << "/" << from.v << " -> " << to.b << "/" << to.v);
      std::vector<uint32_t> moved = px;
      for (uint32_t& p : moved)
        if (from.v && (p >> (from.b - 1) & 1)) p = (p & ((1u << (from.b - 1)) - 1)) | 1u << (to.b - 1);
      const std::vector<uint8_t> model = ModelPack(moved, to.b, to.v);
      std::vector<uint8_t> out(3 * static_cast<size_t>(w) + 4);
      const int bytes = ZEF_ChangeClass(stored.data(), static_cast<int>(stored.size()), from.b, from.v,
                                        out.data(), to.b, to.v, w);
      ASSERT_EQ(bytes, static_cast<int>(model.size()));
      ASSERT_TRUE(std::equal(model.begin(), model.end(), out.begin()));

      const uint32_t map[4] = {3, 1, 0, 2};
      std::vector<uint32_t> mapped = px;
      for (uint32_t& p : mapped) {
        const uint32_t index = from.v ? p & ((1u << (from.b - 1)) - 1) : p;
        const uint32_t m = index < 4 ? map[index] : 0;
        p = from.v && (p >> (from.b - 1) & 1) ? m | 1u << (to.b - 1) : m;
      }
      const std::vector<uint8_t> subst_model = ModelPack(mapped, to.b, to.v);
      const int subst = ZEF_Substitute(stored.data(), static_cast<int>(stored.size()), from.b, from.v,
                                       out.data(), to.b, to.v, map, 4, w);
      ASSERT_EQ(subst, static_cast<int>(subst_model.size()));
      ASSERT_TRUE(std::equal(subst_model.begin(), subst_model.end(), out.begin()));
    }
  }
  uint8_t out[8];
  const uint8_t word[2] = {0, 0};
  EXPECT_EQ(ZEF_ChangeClass(word, 2, 5, 0, out, 8, 0, 1), 0);
  EXPECT_EQ(ZEF_ChangeClass(word, 2, 8, 0, out, 26, 0, 1), 0);
  EXPECT_EQ(ZEF_ChangeClass(word, 2, 8, 0, out, 8, 0, 0), 0);
}

// Renumbering stored bytes directly gives the bytes of the general path
// (decode by length, renumber every value, pack): for every class pair, and
// for the stored forms a damaged or not yet converted sub-line may have.
std::vector<uint8_t> GeneralRenumber(const std::vector<uint8_t>& data, const ZefSizeClass* src, int w,
                                     const ZefSizeClass* dst, const std::vector<uint32_t>& map,
                                     uint32_t fallback) {
  std::vector<uint32_t> values(static_cast<size_t>(w));
  ZEF_DecodeByLength(data.empty() ? nullptr : data.data(), static_cast<int>(data.size()), src, w, values.data());
  for (uint32_t& v : values) {
    const uint32_t index = src->variant ? v & src->index_mask : v;
    uint32_t nv = index < map.size() ? map[index] : fallback;
    if (src->variant && (v & src->mask_bit) && dst->variant) nv |= dst->mask_bit;
    v = nv;
  }
  std::vector<uint8_t> out(3 * static_cast<size_t>(w) + 4);
  out.resize(static_cast<size_t>(ZEF_PackValues(dst, values.data(), w, out.data())));
  return out;
}

void ExpectRenumberedLikeGeneral(const std::vector<uint8_t>& data, const ZefSizeClass* src, int w,
                                 const ZefSizeClass* dst, const std::vector<uint32_t>& map, uint32_t fallback) {
  const std::vector<uint8_t> want = GeneralRenumber(data, src, w, dst, map, fallback);
  std::vector<uint8_t> out(3 * static_cast<size_t>(w) + 4, 0xEE);
  const int bytes = ZEF_RenumberSubLine(data.empty() ? nullptr : data.data(), static_cast<int>(data.size()), src,
                                        w, dst, map.data(), static_cast<uint32_t>(map.size()), fallback,
                                        out.data());
  ASSERT_EQ(bytes, static_cast<int>(want.size()));
  EXPECT_TRUE(std::equal(want.begin(), want.end(), out.begin()));
}

TEST(SubLineRenumbering, EveryClassPairAgreesWithTheGeneralPath) {
  std::mt19937 rng(11);
  const std::vector<ClassCase> classes = EveryClass();
  for (const ClassCase& from : classes) {
    const ZefSizeClass src = ZEF_SizeClass(from.b, from.v, ~0u);
    const int w = 1 + static_cast<int>(rng() % 1024);
    // Few indices, so that renumbering makes neighbouring runs equal.
    std::vector<uint32_t> px = Values(rng, w, ZEF_CLASS_MIN, 0, 300);
    if (from.v)
      for (uint32_t& p : px) p |= (rng() & 1) << (from.b - 1);
    std::vector<uint8_t> stored(3 * static_cast<size_t>(w) + 4);
    stored.resize(static_cast<size_t>(ZEF_PackValues(&src, px.data(), w, stored.data())));
    for (const ClassCase& to : classes) {
      SCOPED_TRACE(testing::Message() << from.b << "/" << from.v << " -> " << to.b << "/" << to.v);
      const ZefSizeClass dst = ZEF_SizeClass(to.b, to.v, ~0u);
      // Many indices onto a few numbers; indices past the map take the fallback.
      std::vector<uint32_t> map(20);
      for (uint32_t& m : map) m = rng() % 3;
      ExpectRenumberedLikeGeneral(stored, &src, w, &dst, map, 5);
    }
  }
}

TEST(SubLineRenumbering, UnusualFormsAgreeWithTheGeneralPath) {
  const ZefSizeClass runs8 = ZEF_SizeClass(8, 0, ~0u);
  const ZefSizeClass runs8m = ZEF_SizeClass(8, 1, ~0u);
  const ZefSizeClass runs12 = ZEF_SizeClass(12, 0, ~0u);
  const ZefSizeClass raw16 = ZEF_SizeClass(16, 0, ~0u);
  const ZefSizeClass raw24 = ZEF_SizeClass(21, 1, ~0u);
  const std::vector<uint32_t> map = {7, 7, 1, 7, 0, 2};
  auto words = [](std::initializer_list<uint32_t> list) {
    std::vector<uint8_t> out;
    for (uint32_t word : list) PushWord(out, word);
    return out;
  };
  std::vector<uint8_t> expanded(4 * 6);
  for (int k = 0; k < 6; ++k) expanded[4 * static_cast<size_t>(k)] = static_cast<uint8_t>(k);
  std::vector<uint8_t> raw16_big;  // values beyond class 8's field and beyond the map
  for (uint32_t v : {0x1FFu, 0x8000u, 3u, 2u, 0x105u, 1u}) PushWord(raw16_big, v);
  std::vector<uint8_t> raw24_px;
  for (uint32_t v : {0x80001u, 5u, 0x80000u, 0x12u, 0xFFFFFFu, 4u})
    for (int sh = 16; sh >= 0; sh -= 8) raw24_px.push_back(static_cast<uint8_t>(v >> sh));
  // Two runs whose numbers become equal, together longer than class 12's
  // longest run (16), and a long run of the plain class 8 beside its twin.
  const std::vector<uint8_t> long_pair = words({(9u << 12) | 0, (11u << 12) | 1, (2u << 12) | 3});
  const std::vector<uint8_t> long8 = words({(255u << 8) | 0, (255u << 8) | 1, (100u << 8) | 3});
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    const ZefSizeClass* src;
    int w;
  };
  const std::vector<Case> cases = {
      {"no data", {}, &runs8, 40},
      {"short runs end in zeros", words({(3u << 8) | 2, (1u << 8) | 5}), &runs8, 30},
      {"runs past the width are cut", words({(20u << 8) | 2, (20u << 8) | 4, (5u << 8) | 1}), &runs8, 25},
      {"odd last byte", [&] { auto d = words({(4u << 8) | 2, 3}); d.push_back(9); return d; }(), &runs8, 6},
      {"masked runs", words({(3u << 8) | 0x82, (2u << 8) | 0x02, 0x84, (9u << 8) | 0x80}), &runs8m, 17},
      {"indices past the map", words({(2u << 8) | 60, (2u << 8) | 6, 1, 0x7F}), &runs8, 7},
      {"expanded", expanded, &runs8, 6},
      {"two words a pixel read raw", raw16_big, &runs8, 6},
      {"raw 16-bit", raw16_big, &raw16, 6},
      {"raw 24-bit masked", raw24_px, &raw24, 6},
      {"raw 24-bit read as runs (damaged length)", words({5, 2, 1}), &raw24, 9},
      {"joined runs split at the class's longest", long_pair, &runs12, 24},
      {"joined runs of class 8", long8, &runs8, 612},
  };
  const ZefSizeClass targets[] = {runs8, runs8m, runs12, raw16, raw24, ZEF_SizeClass(17, 1, ~0u)};
  for (const Case& c : cases)
    for (const ZefSizeClass& dst : targets) {
      SCOPED_TRACE(testing::Message() << c.name << " -> " << dst.bits << "/" << dst.variant);
      ExpectRenumberedLikeGeneral(c.data, c.src, c.w, &dst, map, 4);
    }
  uint8_t out[8];
  EXPECT_EQ(ZEF_RenumberSubLine(long8.data(), 6, &runs8, 0, &runs8, map.data(), 6, 0, out), 0);
  EXPECT_EQ(ZEF_RenumberSubLine(long8.data(), 6, &runs8, ZEF_SUBLINE_WIDTH + 1, &runs8, map.data(), 6, 0, out), 0);
}

// A whole row packed in one piece (runs crossing sub-line boundaries) splits
// into sub-lines that each decode to their part; spans cut from the row and
// from a sub-line decode to the columns asked for.
TEST(SubLineRows, SplitAndSpansAgreeWithTheModel) {
  std::mt19937 rng(11);
  const struct { int b, v, width; } cases[] = {{6, 0, 3000}, {8, 1, 1024}, {12, 0, 2049}, {15, 1, 700},
                                               {16, 0, 1500}, {17, 1, 2048}, {22, 0, 1100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "class " << c.b << " width " << c.width);
    const ZefSizeClass cls = ZEF_SizeClass(c.b, c.v, ZEF_MAX_COLORS);
    const std::vector<uint32_t> px = Values(rng, c.width, c.b, c.v, 600);
    const std::vector<uint8_t> row = ModelPack(px, c.b, c.v);
    EXPECT_EQ(ZEF_RowBytes(&cls, row.data(), c.width), static_cast<int64_t>(row.size()));

    const int sublines = ZEF_SubLines(c.width);
    std::vector<uint8_t> split(3 * static_cast<size_t>(c.width) + 2 * static_cast<size_t>(sublines));
    std::vector<uint16_t> lengths(static_cast<size_t>(sublines) + 1);
    ASSERT_EQ(ZEF_SplitPackedRow(&cls, row.data(), static_cast<int64_t>(row.size()), c.width, split.data(),
                                 lengths.data()),
              0);
    const uint8_t* p = split.data();
    for (int s = 0; s < sublines; ++s) {
      const int w = ZEF_SubLineWidth(c.width, s);
      std::vector<uint32_t> part(static_cast<size_t>(w));
      ASSERT_EQ(ZEF_DecodeSubLine(p, lengths[static_cast<size_t>(s)], &cls, w, part.data()), 0);
      EXPECT_TRUE(std::equal(part.begin(), part.end(), px.begin() + s * ZEF_SUBLINE_WIDTH)) << s;
      p += lengths[static_cast<size_t>(s)];
    }
    // One pixel too many or too few is not a row.
    std::vector<uint8_t> longer = row;
    PushWord(longer, 0);
    EXPECT_EQ(ZEF_SplitPackedRow(&cls, longer.data(), static_cast<int64_t>(longer.size()), c.width, split.data(),
                                 lengths.data()),
              -1);
    EXPECT_EQ(ZEF_SplitPackedRow(&cls, row.data(), static_cast<int64_t>(row.size()), c.width + 1, split.data(),
                                 lengths.data()),
              -1);

    for (int round = 0; round < 20; ++round) {
      const int x0 = static_cast<int>(rng() % static_cast<unsigned>(c.width));
      const int x1 = x0 + static_cast<int>(rng() % static_cast<unsigned>(c.width - x0));
      std::vector<uint8_t> span(3 * static_cast<size_t>(c.width) + 4);
      const int units = ZEF_ExtractSpan(&cls, row.data(), row.size(), x0, x1, span.data());
      const int unit = cls.storage == ZEF_STORE_RAW24 ? 3 : 2;
      span.resize(static_cast<size_t>(units) * static_cast<size_t>(unit));
      bool sound = false;
      const std::vector<uint32_t> got = ModelDecode(span, c.b, c.v, x1 - x0 + 1, &sound);
      EXPECT_TRUE(sound) << x0 << ".." << x1;
      EXPECT_TRUE(std::equal(got.begin(), got.end(), px.begin() + x0)) << x0 << ".." << x1;

      if (cls.storage != ZEF_STORE_RUNS || x0 >= ZEF_SUBLINE_WIDTH) continue;
      // A span of the first sub-line copied from its stored words.
      const int w = ZEF_SubLineWidth(c.width, 0);
      const int to = std::min(x1, w - 1);
      std::vector<uint8_t> words(2 * static_cast<size_t>(w));
      const int copied = ZEF_CopyRuns(split.data(), lengths[0], c.b, x0, to, words.data());
      words.resize(2 * static_cast<size_t>(copied));
      const std::vector<uint32_t> part = ModelDecode(words, c.b, c.v, to - x0 + 1, &sound);
      EXPECT_TRUE(sound);
      EXPECT_TRUE(std::equal(part.begin(), part.end(), px.begin() + x0));
    }
    // A row that does not reach the first column gives nothing.
    uint8_t none[4];
    EXPECT_EQ(ZEF_ExtractSpan(&cls, row.data(), row.size(), c.width + 5, c.width + 6, none), 0);
  }
}


// ---------------------------------------------------------------------------
// Walks over run words: counting, skipping, completing and scaling rows as the
// pen, the resize and the output daemon use them.

// Words of class b from (run, value) pairs; a run of 0 stands for a damaged
// word whose run field is all ones.
std::vector<uint8_t> Runs(int b, std::initializer_list<std::pair<int, uint32_t>> runs) {
  std::vector<uint8_t> out;
  for (const auto& [run, value] : runs)
    PushWord(out, run == 0 ? (0xFFFFu & ~ValueMask(b)) | value : (static_cast<uint32_t>(run - 1) << b) | value);
  return out;
}

std::vector<std::pair<int, uint32_t>> Pairs(const std::vector<uint8_t>& bytes, int n, int b) {
  std::vector<std::pair<int, uint32_t>> out;
  for (int k = 0; k < n; ++k) {
    const uint32_t word = bytes[2 * k] | (bytes[2 * k + 1] << 8);
    out.emplace_back(static_cast<int>(word >> b) + 1, word & ValueMask(b));
  }
  return out;
}

TEST(RunWalks, CountAndSkipOverShortAndLongRows) {
  // Twelve words (a group of eight and four more) of class 6, 3 pixels each,
  // then a damaged word covering the whole run field (1024 pixels).
  std::vector<uint8_t> row;
  for (int k = 0; k < 12; ++k) PushWord(row, (2u << 6) | static_cast<uint32_t>(k));
  const std::vector<uint8_t> damaged = Runs(6, {{0, 5}});
  row.insert(row.end(), damaged.begin(), damaged.end());
  EXPECT_EQ(ZEF_RunPixels(row.data(), 12, 6), 36);
  EXPECT_EQ(ZEF_RunPixels(row.data(), 13, 6), 36 + 1024);
  EXPECT_EQ(ZEF_RunPixels(row.data(), 0, 6), 0);
  struct Case {
    int count, offset, word, covered;
  } cases[] = {
      {12, 0, 0, 0},     // inside the first word
      {12, 2, 0, 0},     // its last pixel
      {12, 3, 1, 3},     // the first pixel of the second word
      {12, 23, 7, 21},   // the last word of the first group of eight
      {12, 24, 8, 24},   // the first word after it
      {12, 35, 11, 33},  // the last pixel of the row
      {12, 36, 12, 36},  // past the words: none reaches it
      {13, 500, 12, 36}, // inside the damaged word
      {13, 5000, 13, 1060},
      {0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    int covered = -1;
    EXPECT_EQ(ZEF_SkipRuns(row.data(), c.count, 6, c.offset, &covered), c.word) << c.offset;
    EXPECT_EQ(covered, c.covered) << c.offset;
  }
}

TEST(RunWalks, WalkCutsRunsAtTheWidth) {
  const std::vector<uint8_t> row = Runs(8, {{4, 1}, {3, 2}, {0, 3}, {2, 4}});
  struct Case {
    int bytes, w, walked;
    std::vector<std::pair<int, uint32_t>> runs;
  } cases[] = {
      {8, 5, 5, {{4, 1}, {1, 2}}},
      {8, 7, 7, {{4, 1}, {3, 2}}},
      {8, 300, 265, {{4, 1}, {3, 2}, {256, 3}, {2, 4}}},  // the damaged run is whole
      {8, 9, 9, {{4, 1}, {3, 2}, {2, 3}}},
      {7, 1000, 263, {{4, 1}, {3, 2}, {256, 3}}}, // an odd last byte is no word
      {0, 4, 0, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<int, uint32_t>> got;
    const int walked = ZEF_WalkRuns(row.data(), c.bytes, 8, ValueMask(8), c.w,
                                    [&](uint32_t v, int run) { got.emplace_back(run, v); });
    EXPECT_EQ(walked, c.walked) << c.w;
    EXPECT_EQ(got, c.runs) << c.w;
  }
}

TEST(RunWalks, CompleteFillsTheWidthWithIndexZero) {
  struct Case {
    int b;
    std::vector<uint8_t> row;
    int64_t width;
    std::vector<std::pair<int, uint32_t>> expect;
  } cases[] = {
      {6, Runs(6, {{3, 7}}), 10, {{3, 7}, {7, 0}}},
      {6, Runs(6, {{3, 7}}), 3, {{3, 7}}},                  // already full
      {6, Runs(6, {{3, 7}, {9, 1}}), 5, {{3, 7}, {9, 1}}},  // longer than the width: kept
      {10, {}, 150, {{64, 0}, {64, 0}, {22, 0}}},            // split at the longest run
      {8, Runs(8, {{0, 2}}), 300, {{256, 2}, {44, 0}}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> words = c.row;
    const int count = static_cast<int>(words.size() / 2);
    words.resize(words.size() + 64);
    const int n = ZEF_CompleteRuns(words.data(), count, c.b, c.width);
    EXPECT_EQ(Pairs(words, n, c.b), c.expect) << c.width;
  }
}

TEST(RunWalks, ScaleRoundsEachRunEndAsAsked) {
  const std::vector<uint8_t> row = Runs(6, {{3, 1}, {2, 0x22}, {5, 3}});  // value 0x22 carries the mask bit
  struct Case {
    const char* what;
    std::vector<uint8_t> row;
    int in_b;
    uint32_t keep;
    double mul, div;
    ZefRounding rounding;
    int64_t limit;
    int out_b;
    std::vector<std::pair<int, uint32_t>> expect;
  } cases[] = {
      // Ends 4.5, 7.5, 15: half up gives 5, 8, 15; down 4, 7, 15.
      {"nearest", row, 6, ValueMask(6), 3, 2, ZEF_ROUND_NEAREST, -1, 6, {{5, 1}, {3, 0x22}, {7, 3}}},
      {"down", row, 6, ValueMask(6), 3, 2, ZEF_ROUND_DOWN, -1, 6, {{4, 1}, {3, 0x22}, {8, 3}}},
      {"index only", row, 6, 0x1F, 3, 2, ZEF_ROUND_DOWN, -1, 6, {{4, 1}, {3, 2}, {8, 3}}},
      // Cut at the width, the walk stopping there.
      {"limit", row, 6, ValueMask(6), 3, 2, ZEF_ROUND_NEAREST, 6, 6, {{5, 1}, {1, 0x22}}},
      // Shrunk: the run that ends where the one before did is dropped.
      {"shrink", Runs(6, {{4, 1}, {1, 2}, {5, 3}}), 6, ValueMask(6), 1, 5, ZEF_ROUND_DOWN, -1, 6, {{1, 2}, {1, 3}}},
      // Grown past the output class's longest run, into a wider class.
      {"split", Runs(6, {{1, 1}, {2, 2}}), 6, ValueMask(6), 100, 1, ZEF_ROUND_DOWN, -1, 10,
       {{64, 1}, {36, 1}, {64, 2}, {64, 2}, {64, 2}, {8, 2}}},
      // A damaged word (the whole run field) scales like any other.
      {"damaged", Runs(6, {{0, 1}}), 6, ValueMask(6), 1, 2, ZEF_ROUND_NEAREST, 100, 6, {{100, 1}}},
      {"empty", {}, 6, ValueMask(6), 3, 2, ZEF_ROUND_DOWN, -1, 6, {}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out(2048);
    const int n = ZEF_ScaleRuns(c.row.data(), static_cast<int>(c.row.size() / 2), c.in_b, c.keep, c.mul, c.div,
                                c.rounding, c.limit, c.out_b, out.data());
    EXPECT_EQ(Pairs(out, n, c.out_b), c.expect) << c.what;
  }
}

}  // namespace

// Layered colour model: the combination hash and its growth with the size
// class, compaction at the colour limit, regeneration, level changes,
// protection, the colour of a combination in the six overlay modes against
// an independent computation, screens, and the layer edits, each checked by
// the levels of every pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "screens/efx.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/codec_internal.h"
#include "testsupport/layer_fixture.h"
#include "design/imagestore/layers.h"
#include "platform/mt.h"
#include "design/base/base.h"
#include "testsupport/testsupport.h"
#include "design/imagestore/undo.h"
#include "design/base/modelevents.h"
#include "zef/zef.h"


namespace {

using layertest::NewLayered;
using layertest::PixelLevels;
using layertest::Row;

std::vector<uint8_t> Combo(std::initializer_list<int> levels) {
  std::vector<uint8_t> q(imagestore::kLayerMax, 0);
  int L = 0;
  for (const int v : levels) q[L++] = static_cast<uint8_t>(v);
  return q;
}

// Levels of every pixel with the layers of `keep` only, in that order.
std::vector<uint8_t> Columns(const std::vector<uint8_t>& levels, int n, const std::vector<int>& keep) {
  std::vector<uint8_t> out;
  for (size_t p = 0; p + n <= levels.size(); p += n)
    for (const int L : keep) out.push_back(levels[p + L]);
  return out;
}

// The picks the colour table gives the next time the layer edits ask for
// them (0xFFFF a separator).
std::vector<uint16_t> picks;
int ScriptedPicks(int max, int, uint16_t* list) {
  int n = 0;
  for (const uint16_t e : picks)
    if (max <= 0 || n < max) list[n++] = e;
  picks.clear();
  return n;
}

void Pick(std::initializer_list<uint16_t> entries) {
  picks.assign(entries);
  ModelEvents.select_color = [](int, const char*, int) {};
  ModelEvents.get_colors = ScriptedPicks;
}

class LayersTest : public ::testing::Test {
 protected:
  void SetUp() override { U_Init(); }
  void TearDown() override {
    U_Reset();
    ME_Reset();
    picks.clear();
    Image.overlay_mode = 0;
  }
};

// ---------------------------------------------------------------------------
// Hash

TEST_F(LayersTest, KeySlots) {
  NewLayered(10, 2, 3, 16);
  ASSERT_EQ(h_size, 128111u);
  EXPECT_EQ(h_encode(Combo({0, 5, 0}).data()), 98094u);
  EXPECT_EQ(h_encode(Combo({0, 0, 0}).data()), 91707u);
  NewLayered(10, 2, 4, 256);
  EXPECT_EQ(h_encode(Combo({0, 255, 255, 255}).data()), 36382u);
}

TEST_F(LayersTest, AddColourWithAGivenOrComputedColour) {
  NewLayered(10, 1, 3, 8);
  const uint32_t given = h_addcolor(Combo({0, 2, 3}).data(), 10, 20, 30);
  EXPECT_EQ(Image.colors[given].g, 20);
  EXPECT_EQ(Image.display_map[given] & 0xFFFFFF, Q_RGB(10, 20, 30));
  EXPECT_EQ(h_addcolor(Combo({0, 2, 3}).data(), 1, 1, 1), given);  // found, unchanged
  EXPECT_EQ(Image.colors[given].g, 20);
  const uint32_t computed = h_addcolor(Combo({0, 7, 0}).data(), -1, -1, -1);
  EXPECT_EQ(Q_RGB(Image.colors[computed].r, Image.colors[computed].g, Image.colors[computed].b),
            q_get_rgb(1, 7));
  // The drawing state's colour over its selected layers.
  std::fill_n(Q_Sel.selected, 48, uint8_t{0});
  Q_Sel.selected[2] = 1;
  EXPECT_EQ(q_get_selected_rgb(1), q_get_rgb(2, 7));
}

// A layer table from outside with more layers than any table holds is not
// taken as a model: the image reads as indexed colours.
TEST_F(LayersTest, MoreLayersThanTheTablesHoldAreRefused) {
  NewLayered(10, 1, 3, 8);
  auto* many = static_cast<LayerRec*>(std::calloc(60, sizeof(LayerRec)));
  std::free(Image.layers);
  Image.layers = many;
  Image.n_layers = 60;
  SetImageType(IMG_TYPE_LAYERED);
  EXPECT_EQ(Image.n_layers, 0);
  EXPECT_EQ(Image.layers, nullptr);
  EXPECT_EQ(Image.image_type, IMG_TYPE_INDEXED);
}

TEST_F(LayersTest, BackgroundColoursDifferButDisplayAlike) {
  NewLayered(10, 2, 1, 2);
  const uint32_t a = Q_GetBackgroundColor(0), b = Q_GetBackgroundColor(1);
  EXPECT_NE(a, b);
  EXPECT_EQ(Image.ncolors, 2u);
  EXPECT_EQ(q_empty(a), 1);
  EXPECT_EQ(q_empty(b), 0);
  int r1, g1, b1, r2, g2, b2;
  Q_ComputeColor(Row(a).data(), Q_ALL_SELECTED, &r1, &g1, &b1);
  Q_ComputeColor(Row(b).data(), Q_ALL_SELECTED, &r2, &g2, &b2);
  EXPECT_EQ(Q_RGB(r1, g1, b1), Q_RGB(r2, g2, b2));
}

// Colours added through every class up to 15: each growth moves the hash to
// its new size, and every combination is still found at its own index.
TEST_F(LayersTest, AddingColoursGrowsTheClassAndTheHash) {
  NewLayered(64, 4, 3, 256);
  std::vector<std::vector<uint8_t>> added;
  int growths = 0;
  for (int k = 0; added.size() < 8200; ++k) {
    auto q = Combo({0, k % 256, k / 256 + 1});
    RLE_CHANGED = 0;
    const uint32_t before_b = Image.rle_bits;
    const uint32_t i = Q_AddColor(q.data());
    ASSERT_EQ(i, added.size() + 2);
    if (Image.rle_bits != before_b) {
      ++growths;
      EXPECT_EQ(RLE_CHANGED, 1);
      EXPECT_EQ(Image.rle_bits, before_b + 1);
    }
    added.push_back(q);
  }
  EXPECT_EQ(Image.rle_bits, 15);
  EXPECT_EQ(h_size, 512467u);
  EXPECT_EQ(growths, 9);
  for (size_t k = 0; k < added.size(); ++k) {
    ASSERT_EQ(quadri_h_search(added[k].data()), static_cast<int32_t>(k + 2)) << k;
    ASSERT_EQ(Q_AddColor(added[k].data()), k + 2);
  }
  EXPECT_EQ(Image.ncolors, added.size() + 2);
  EXPECT_LT(quadri_h_search(Combo({0, 7, 200}).data()), 0);
}

// The hash follows the size class through its table of primes, and keeps
// every colour when it moves.
TEST_F(LayersTest, HashSizeFollowsTheClass) {
  NewLayered(16, 1, 3, 16);
  const uint32_t c = Q_AddColor(Combo({0, 4, 9}).data());
  struct Case { int b; uint32_t slots; };
  for (const Case k : {Case{7, 128111}, Case{14, 128111}, Case{15, 512467}, Case{16, 512467},
                       Case{17, 1048717}, Case{19, 1048717}, Case{20, 2097373}, Case{21, 2097373},
                       Case{22, 4499969}, Case{23, 8099999}, Case{24, 16199971}, Case{25, 32399951},
                       Case{6, 128111}}) {
    SetImageCompression(k.b, 1);
    EXPECT_EQ(h_size, k.slots) << k.b;
    EXPECT_EQ(quadri_h_search(Combo({0, 4, 9}).data()), static_cast<int32_t>(c)) << k.b;
    EXPECT_EQ(quadri_h_search(Combo({1}).data()), 1) << k.b;
  }
}

// The colour limit lowered so that compaction happens at test scale.
class CompactionTest : public LayersTest {
 protected:
  void SetUp() override {
    LayersTest::SetUp();
    MAXCOLORSLIMIT = 4096;
    MAXCOLORSWARNING = 3000;
    MAXCOLORSCRITICAL = 4000;
    RLE_init();
  }
  void TearDown() override {
    RLE_Reset();
    LayersTest::TearDown();
  }
};

// Fills the table up to the limit with colours no pixel uses.
void FillToLimit() {
  for (int k = 0; Image.ncolors < MAXCOLORSLIMIT; ++k)
    Q_AddColor(Combo({1, k % 200 + 1, (k / 200) % 200 + 1, 3}).data());
}

TEST_F(CompactionTest, AtTheLimitUnusedColoursAreDropped) {
  NewLayered(300, 20, 4, 256);
  std::mt19937 rng(3);
  layertest::PaintRandom(rng, 50);
  const auto before = PixelLevels();
  FillToLimit();
  ASSERT_EQ(Image.ncolors, 4096u);
  ASSERT_EQ(Q_Compress(5000), 0);  // below the threshold: nothing happens
  ASSERT_EQ(Image.ncolors, 4096u);
  U_Start(U_LINES);
  const auto q = Combo({0, 9, 9, 9});
  const uint32_t i = Q_AddColor(q.data());
  EXPECT_LT(i, Image.ncolors);
  EXPECT_LE(Image.ncolors, 53u);
  EXPECT_EQ(Row(i), std::vector<uint8_t>(q.begin(), q.begin() + 4));
  EXPECT_EQ(PixelLevels(), before);
  EXPECT_EQ(UndoCount, 0);
  for (uint32_t k = 0; k < Image.ncolors; ++k)
    EXPECT_EQ(quadri_h_search(Row(k).data()), static_cast<int32_t>(k));
  U_Stop();
}

// Past the warning count after regeneration the most-levelled layers lose
// half their levels; every pixel's level moves to the nearest new level.
TEST_F(CompactionTest, PastTheWarningLevelsAreHalved) {
  NewLayered(4096, 1, 4, 64);
  Q_SetLevels(3, 16);
  std::vector<uint32_t> row(4096);
  std::vector<std::vector<uint8_t>> combos;
  for (int x = 0; x < 4094; ++x) {
    combos.push_back(Combo({0, x % 64, (x / 64) % 64, x % 16}));
    row[x] = Q_AddColor(combos.back().data());
  }
  row[4094] = row[4095] = 0;
  EXP_LineWrite(row.data(), 0, 0, 4096);
  ASSERT_GE(Image.ncolors, MAXCOLORSWARNING);
  ASSERT_EQ(Q_Compress(100), 1);
  EXPECT_EQ(Image.layers[1].levels, 32);
  EXPECT_EQ(Image.layers[2].levels, 32);
  EXPECT_EQ(Image.layers[3].levels, 16);
  EXPECT_LT(Image.ncolors, MAXCOLORSWARNING);
  const auto levels = PixelLevels();
  for (int x = 0; x < 4094; ++x) {
    for (int L = 1; L <= 2; ++L) {
      // Old position 255k/63, nearest of the new positions trunc(255j/31).
      const int old_pos = static_cast<int>(combos[x][L] * 255.0 / 63);
      int best = 0;
      for (int j = 1; j < 32; ++j)
        if (std::abs(old_pos - static_cast<int>(j * 255.0 / 31)) <
            std::abs(old_pos - static_cast<int>(best * 255.0 / 31)))
          best = j;
      ASSERT_EQ(levels[x * 4 + L], combos[x][L] ? best : 0) << x << " layer " << L;
    }
    ASSERT_EQ(levels[x * 4 + 3], combos[x][3]);
  }
}

// ---------------------------------------------------------------------------
// Regeneration, level changes, protection, selection

TEST_F(LayersTest, RegenerationRenumbersByFirstAppearanceAndKeepsMasks) {
  for (int mask : {0, 2}) {
    SCOPED_TRACE(mask);
    NewLayered(2100, 6, 5, 32);
    std::mt19937 rng(5 + mask);
    std::vector<uint32_t> unused;
    for (int k = 0; k < 40; ++k) unused.push_back(Q_AddColor(layertest::RandomCombination(rng).data()));
    layertest::PaintRandom(rng, 60);
    if (mask) {
      Image.mask_mode = 2;
      SetImageCompression(0, 1);
      std::vector<uint32_t> row(2100);
      EXP_LineRead(row.data(), 2, 0, 2100);
      for (int x = 0; x < 2100; x += 3) row[x] |= RLE_size->mask_bit;
      EXP_LineWrite(row.data(), 2, 0, 2100);
    }
    const auto before = PixelLevels();
    U_Start(U_LINES);
    U_Stop();
    U_Start(U_COLORS);
    ASSERT_EQ(UndoCount, 1);
    Q_Regen(0);
    EXPECT_EQ(UndoCount, 0);
    EXPECT_EQ(PixelLevels(), before);
    // Indices in order of first appearance, the background colours after.
    const auto after = storetest::SpanPixels();
    uint32_t next = 0;
    std::map<uint32_t, uint32_t> seen;
    const uint32_t im = RLE_size->index_mask;
    for (size_t p = 0; p < after.size(); ++p) {
      const uint32_t index = mask ? after[p] & im : after[p];
      if (!seen.count(index)) {
        ASSERT_EQ(index, next) << p;
        seen[index] = next++;
      }
      if (mask) {
        ASSERT_EQ((after[p] & RLE_size->mask_bit) != 0, p / 2100 == 2 && p % 2100 % 3 == 0) << p;
      }
    }
    EXPECT_LE(Image.ncolors, next + 2);
    EXPECT_EQ(Image.rle_bits, GetBestRLEsize(Image.ncolors));
    for (uint32_t k = 0; k < Image.ncolors; ++k) {
      ASSERT_EQ(quadri_h_search(Row(k).data()), static_cast<int32_t>(k));
      int r, g, b;
      Q_ComputeColor(Row(k).data(), Q_ALL_SELECTED, &r, &g, &b);
      ASSERT_EQ(Image.colors[k].r, r);
      ASSERT_EQ(Image.colors[k].b, b);
    }
  }
}

// Regeneration against a model that numbers the combinations by first
// appearance with a std::map: the pixels, the combination of every new index
// and the hash agree, for few layers (product key) and many (mixed key), with
// old colours that share one combination met in the same sub-line, in later
// sub-lines, and over more distinct colours than one sub-line holds.
TEST_F(LayersTest, RegenerationMatchesAMapNumberingAndMergesEqualCombinations) {
  struct Case {
    int layers, levels, width, kinds;
  };
  for (const Case c : {Case{3, 16, 700, 40}, Case{12, 32, 2600, 3000}, Case{48, 16, 2600, 5000}}) {
    SCOPED_TRACE(c.layers);
    NewLayered(c.width, 4, c.layers, c.levels);
    std::mt19937 rng(11 + c.layers);
    std::vector<uint32_t> kinds;
    for (int k = 0; k < c.kinds; ++k) kinds.push_back(Q_AddColor(layertest::RandomCombination(rng, 2).data()));
    // Every seventh colour takes the combination of the colour before it.
    const size_t n = static_cast<size_t>(c.layers);
    for (size_t k = 7; k < kinds.size(); k += 7)
      std::memcpy(Image.combinations + kinds[k] * n, Image.combinations + kinds[k - 1] * n, n);
    std::vector<uint32_t> row(static_cast<size_t>(c.width));
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < c.width; ++x)
        row[x] = y == 0 ? kinds[x % kinds.size()] : kinds[rng() % kinds.size()];
      EXP_LineWrite(row.data(), y, 0, c.width);
    }
    const auto levels_before = PixelLevels();
    const auto old_pixels = storetest::SpanPixels();
    std::vector<std::vector<uint8_t>> old_rows;
    for (uint32_t k = 0; k < Image.ncolors; ++k) old_rows.push_back(Row(k));

    Q_Regen(0);

    std::map<std::vector<uint8_t>, uint32_t> numbers;
    const auto pixels = storetest::SpanPixels();
    ASSERT_EQ(pixels.size(), old_pixels.size());
    for (size_t p = 0; p < pixels.size(); ++p) {
      const auto& q = old_rows[old_pixels[p]];
      const auto [it, added] = numbers.try_emplace(q, static_cast<uint32_t>(numbers.size()));
      ASSERT_EQ(pixels[p], it->second) << p;
    }
    EXPECT_EQ(PixelLevels(), levels_before);
    EXPECT_LE(Image.ncolors, numbers.size() + 2);
    for (const auto& [q, k] : numbers) {
      ASSERT_EQ(Row(k), q) << k;
      ASSERT_EQ(quadri_h_search(q.data()), static_cast<int32_t>(k)) << k;
    }
  }
}

// Regeneration against the general path (every sub-line decoded by its
// length in its own class, numbered by first appearance, renumbered value by
// value and packed into the final class): the same stored bytes, table,
// palette and count, and no undo left, over run-length classes plain and
// masked, raw 16-bit and 24-bit classes, a sub-line left expanded, one kept
// in an older class, damaged sub-lines, colours of equal combinations side by
// side (their runs join), and a count that falls into a smaller class.
TEST_F(LayersTest, RegenerationStoresWhatTheGeneralPathStores) {
  using imagestore::DecodeStored;
  using imagestore::kRaw24Buffer;
  using imagestore::kSubLineWidth;
  using imagestore::PackValues;
  using imagestore::ReplaceSubData;
  using imagestore::SubClassRow;
  using imagestore::SubIndex;
  using imagestore::SubLength;
  using imagestore::SubWidth;
  struct Case {
    const char* name;
    int kinds;  // colours added
    int used;   // of them painted
    int mask;
  };
  const Case cases[] = {
      {"run-length", 60, 60, 0},          {"run-length masked", 60, 60, 2},
      {"raw 16-bit", 20000, 9000, 0},     {"raw 24-bit masked", 70000, 5000, 2},
      {"falls to a smaller class", 3000, 200, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    constexpr int kWidth = 1500, kHeight = 6, kLayers = 4;
    NewLayered(kWidth, kHeight, kLayers, 256);
    std::vector<uint32_t> kinds;
    for (int k = 0; k < c.kinds; ++k)
      kinds.push_back(Q_AddColor(Combo({0, k % 256, k / 256 % 256 + 1, 1}).data()));
    // Every fifth colour takes the combination of the colour before it.
    for (size_t k = 5; k < kinds.size(); k += 5)
      std::memcpy(Image.combinations + kinds[k] * kLayers, Image.combinations + kinds[k - 1] * kLayers, kLayers);
    if (c.mask) {
      Image.mask_mode = static_cast<uint8_t>(c.mask);
      SetImageCompression(0, 1);
    }
    std::mt19937 rng(static_cast<unsigned>(c.kinds));
    std::vector<uint32_t> row(kWidth);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth;) {
        // Runs of the two colours of one combination meet in rows 0 and 1.
        const uint32_t pick = y < 2 ? static_cast<uint32_t>(4 + 5 * (x / 40 % 8) + (x / 20 % 2))
                                    : static_cast<uint32_t>(rng() % static_cast<unsigned>(c.used));
        const int run = y < 2 ? 20 : 1 + static_cast<int>(rng() % 9);
        for (int k = 0; k < run && x < kWidth; ++k, ++x)
          row[x] = kinds[pick % kinds.size()] | (c.mask && x % 3 == 0 ? RLE_size->mask_bit : 0);
      }
      EXP_LineWrite(row.data(), y, 0, kWidth);
    }
    EXP_Cache(9);
    ISL_unpack(2, 0, nullptr);  // left expanded
    {                           // kept in the next class up (other variant when masked)
      const size_t i = SubIndex(&Image, 3, 1);
      const RleSizeClass* older = RLE_row(Image.rle_bits + 1, 0);
      uint32_t values[kSubLineWidth];
      const int w = ISL_unpack(3, 1, values);
      for (int k = 0; k < w; ++k) values[k] = ZEF_MoveMask(values[k], RLE_size, older);
      uint8_t packed[kRaw24Buffer];
      const int bytes = PackValues(packed, values, w, older);
      auto* data = static_cast<uint8_t*>(malloc_i(static_cast<size_t>(bytes)));
      std::memcpy(data, packed, static_cast<size_t>(bytes));
      ReplaceSubData(i, data, bytes, RLE_FORMAT(older->bits, older->variant));
    }
    {  // damaged: words that stop short with an index past the colours, and
       // an odd length
      const uint32_t bad = Image.ncolors + 3;
      const bool runs = RLE_size->storage == RLE_STORE_RUNS;
      std::vector<uint8_t> words;
      if (runs) {
        for (uint32_t word : {(5u << RLE_size->bits) | (bad & RLE_size->index_mask), 7u, 0u}) {
          words.push_back(static_cast<uint8_t>(word));
          words.push_back(static_cast<uint8_t>(word >> 8));
        }
        words.push_back(1);
      } else {
        const int unit = RLE_size->storage == RLE_STORE_RAW24 ? 3 : 2;
        words.assign(static_cast<size_t>(unit) * 476, 0);
        for (size_t k = 0; k < words.size(); k += static_cast<size_t>(unit)) words[k + unit - 1] = 0xFF;
      }
      auto* data = static_cast<uint8_t*>(malloc_i(words.size()));
      std::memcpy(data, words.data(), words.size());
      ReplaceSubData(SubIndex(&Image, 4, 1), data, static_cast<int>(words.size()),
                     RLE_FORMAT(RLE_size->bits, RLE_size->variant));
    }

    // The general path, from what is stored now.
    const uint32_t old_count = Image.ncolors;
    std::vector<std::vector<uint8_t>> old_rows;
    for (uint32_t k = 0; k < old_count; ++k) old_rows.push_back(Row(k));
    const std::vector<ColorEntry> old_colors(Image.colors, Image.colors + old_count);
    std::vector<std::vector<uint32_t>> old_values;
    std::vector<RleSizeClass> old_classes;
    for (int y = 0; y < kHeight; ++y)
      for (int s = 0; s < Image.sublines; ++s) {
        const size_t i = SubIndex(&Image, y, s);
        old_classes.push_back(*SubClassRow(&Image, i));
        old_values.emplace_back(static_cast<size_t>(SubWidth(&Image, s)));
        DecodeStored(SubData(&Image, i), SubLength(&Image, i), SubWidth(&Image, s), &old_classes.back(),
                     old_values.back().data());
      }
    std::map<std::vector<uint8_t>, uint32_t> numbers;
    std::vector<std::vector<uint8_t>> new_rows;
    std::vector<uint32_t> map(old_count, ~0u);
    auto number = [&](const std::vector<uint8_t>& q) {
      const auto [it, added] = numbers.try_emplace(q, static_cast<uint32_t>(new_rows.size()));
      if (added) new_rows.push_back(q);
      return it->second;
    };
    for (size_t i = 0; i < old_values.size(); ++i)
      for (uint32_t v : old_values[i]) {
        const uint32_t index = old_classes[i].variant ? v & old_classes[i].index_mask : v;
        if (index < old_count && map[index] == ~0u) map[index] = number(old_rows[index]);
      }
    std::vector<uint8_t> empty(kLayers, 0), other(kLayers, 0);
    other[0] = 1;
    const uint32_t background = number(empty);
    number(other);
    std::vector<ColorEntry> palette(new_rows.size());
    for (uint32_t k = 0; k < old_count; ++k)
      if (map[k] != ~0u) palette[map[k]] = old_colors[k];
    for (uint32_t& m : map)
      if (m == ~0u) m = background;

    U_Start(U_LINES);
    U_Stop();
    Q_Regen(0);

    EXPECT_EQ(UndoCount, 0);
    ASSERT_EQ(Image.ncolors, new_rows.size());
    EXPECT_EQ(Image.rle_bits, GetBestRLEsize(Image.ncolors));
    EXPECT_EQ(RLE_size->variant, c.mask ? 1u : 0u);
    for (uint32_t k = 0; k < Image.ncolors; ++k) {
      ASSERT_EQ(Row(k), new_rows[k]) << k;
      if (k != background && new_rows[k] != other) {
        ASSERT_EQ(Q_RGB(Image.colors[k].r, Image.colors[k].g, Image.colors[k].b),
                  Q_RGB(palette[k].r, palette[k].g, palette[k].b)) << k;
      }
    }
    const RleSizeClass* dst = RLE_size;
    for (int y = 0; y < kHeight; ++y)
      for (int s = 0; s < Image.sublines; ++s) {
        const size_t i = SubIndex(&Image, y, s);
        const size_t at = static_cast<size_t>(y) * Image.sublines + s;
        std::vector<uint32_t> values = old_values[at];
        for (uint32_t& v : values) {
          const RleSizeClass& src = old_classes[at];
          const uint32_t index = src.variant ? v & src.index_mask : v;
          uint32_t nv = index < old_count ? map[index] : background;
          if (src.variant && (v & src.mask_bit) && dst->variant) nv |= dst->mask_bit;
          v = nv;
        }
        uint8_t want[kRaw24Buffer];
        const int bytes = PackValues(want, values.data(), static_cast<int>(values.size()), dst);
        SCOPED_TRACE(testing::Message() << "sub-line " << y << "/" << s);
        ASSERT_EQ(SubLength(&Image, i), bytes);
        ASSERT_EQ(SubFormat(&Image, i) & ZEF_FORMAT_CODING_BITS, RLE_FORMAT(dst->bits, dst->variant));
        ASSERT_EQ(std::memcmp(SubData(&Image, i), want, static_cast<size_t>(bytes)), 0);
      }
    Image.mask_mode = 0;
  }
}

// The loader's pass: only colours that occur in the stored sub-lines enter
// the hash, each once, whatever the stored form.
TEST_F(LayersTest, FillingTheHashFromStoredSubLines) {
  for (uint32_t extra : {0u, 70000u}) {  // run-length words, then raw 24-bit values
    SCOPED_TRACE(extra);
    NewLayered(1500, 3, 4, 256);
    std::vector<uint32_t> used;
    for (uint32_t k = 0; k < 20 + extra; ++k)
      used.push_back(Q_AddColor(Combo({0, int(k % 256), int(k / 256 % 256), 1}).data()));
    std::vector<uint32_t> row(1500);
    for (int x = 0; x < 1500; ++x) row[x] = used[(x * 7) % 20];
    EXP_LineWrite(row.data(), 1, 0, 1500);
    h_clear();
    for (uint32_t k = 0; k < Image.ncolors; ++k) Image.colors[k].work = 0;
    for (int y = 0; y < 3; ++y)
      for (int s = 0; s < Image.sublines; ++s) h_fill(y, s);
    for (uint32_t k = 0; k < 20; ++k)
      EXPECT_EQ(quadri_h_search(Row(used[k]).data()), static_cast<int32_t>(used[k])) << k;
    EXPECT_EQ(quadri_h_search(Row(0).data()), 0);  // the other rows
    EXPECT_LT(quadri_h_search(Row(1).data()), 0);  // in no pixel
    if (extra) {
      EXPECT_LT(quadri_h_search(Row(used[25]).data()), 0);
    }
  }
}

// An image being built row by row: only the rows done are renumbered, the
// rest are left as they are.
TEST_F(LayersTest, RegenerationOfTheRowsDone) {
  NewLayered(300, 5, 3, 16);
  std::mt19937 rng(6);
  for (int k = 0; k < 30; ++k) Q_AddColor(layertest::RandomCombination(rng).data());
  const uint32_t a = Q_AddColor(Combo({0, 3, 4}).data());
  std::vector<uint32_t> row(300, a);
  EXP_LineWrite(row.data(), 0, 0, 300);
  EXP_LineWrite(row.data(), 1, 0, 300);
  const size_t i3 = static_cast<size_t>(3) * Image.sublines;
  const uint16_t length3 = Image.lengths[i3];
  const uint8_t* data3 = Image.data[i3];
  Q_Regen(2);
  EXPECT_EQ(Image.lengths[i3], length3);
  EXPECT_EQ(Image.data[i3], data3);
  EXPECT_EQ(Row(RLE_GetPixel(&Image, 0, 10)), (std::vector<uint8_t>{0, 3, 4}));
  EXPECT_EQ(RLE_GetPixel(&Image, 0, 10), 0u);  // the first colour met
  EXPECT_LE(Image.ncolors, 3u);
}

// With the layer-selection view on, a new colour's display entry shows the
// current layer: black and white at 100 percent, else a grey of its density.
TEST_F(LayersTest, DisplayEntryOfANewColourInTheSelectionView) {
  NewLayered(10, 1, 3, 4);
  Q_Display.show_selection = 1;
  Q_Sel.current = 2;
  Q_Sel.n_selected = 1;
  const uint32_t inked = Q_AddColor(Combo({0, 0, 2}).data());
  const uint32_t blank = Q_AddColor(Combo({0, 3, 0}).data());
  EXPECT_EQ(Image.display_map[inked] & 0xFFFFFF, Q_RGB(0, 0, 0));
  EXPECT_EQ(Image.display_map[blank] & 0xFFFFFF, Q_RGB(255, 255, 255));
  Q_Display.density = 50;
  const uint32_t grey = Q_AddColor(Combo({0, 1, 1}).data());
  EXPECT_EQ(Image.display_map[grey] & 0xFFFFFF, Q_RGB(170, 170, 170));
  Q_Display.show_selection = 0;
  Q_Display.density = 100;
  const uint32_t plain = Q_AddColor(Combo({0, 2, 1}).data());
  const ColorEntry c = Image.colors[plain];
  EXPECT_EQ(Image.display_map[plain] & 0xFFFFFF, Q_RGB(c.r, c.g, c.b));
}

TEST_F(LayersTest, ChangingLevelsMovesColoursToTheNearestLevel) {
  NewLayered(10, 1, 2, 64);
  const uint32_t faint = Q_AddColor(Combo({0, 1}).data());
  const uint32_t strong = Q_AddColor(Combo({0, 63}).data());
  const uint32_t mid = Q_AddColor(Combo({0, 4}).data());  // position 16 -> 16
  const uint32_t row[3] = {faint, strong, mid};
  EXP_LineWrite(row, 0, 0, 3);
  Q_ChangeLevels(1, 32);
  EXPECT_EQ(Image.layers[1].levels, 32);
  EXPECT_EQ(Row(faint)[1], 0);  // position 4: equally near 0 and 8, takes the lower
  EXPECT_EQ(Row(strong)[1], 31);
  EXPECT_EQ(Row(mid)[1], 2);
  Q_Regen(0);  // the faint colour is now the empty one and merges with it
  const auto levels = PixelLevels();
  EXPECT_EQ(levels[0 * 2 + 1], 0);
  EXPECT_EQ(levels[1 * 2 + 1], 31);
  EXPECT_EQ(levels[3 * 2 + 1], 0);
  EXPECT_EQ(storetest::SpanPixels()[0], storetest::SpanPixels()[3]);
}

TEST_F(LayersTest, ToneTables) {
  NewLayered(4, 1, 2, 4);  // positions 0, 85, 170, 255
  EXPECT_EQ(q_int_tone[1][42], 0);
  EXPECT_EQ(q_int_tone[1][43], 1);
  EXPECT_EQ(q_int_tone[1][255], 3);
  EXPECT_FLOAT_EQ(q_float_tone[1][85], 1.0f);
  EXPECT_FLOAT_EQ(q_float_tone[1][0], 0.0f);
  EXPECT_NEAR(q_float_tone[1][100], 1.0 + 15.0 / 85, 1e-5);
  EXPECT_FLOAT_EQ(q_float_tone[1][255], 3.0f);
  EXPECT_EQ(q_float_tone_rand[1][100], static_cast<uint16_t>(static_cast<float>(15.0 / 85) * 32767));
}

TEST_F(LayersTest, ProtectionByLevel) {
  NewLayered(10, 1, 3, 8);
  const uint32_t one = Q_AddColor(Combo({0, 3, 0}).data());
  const uint32_t two = Q_AddColor(Combo({0, 3, 5}).data());
  const uint32_t other = Q_AddColor(Combo({0, 4, 0}).data());
  EXPECT_EQ(Q_SetProtIndex(two), 0);
  EXPECT_EQ(Image.extra->layer_protection[1][2 + 3], 0);
  EXPECT_EQ(Q_SetProtIndex(one), 1);
  EXPECT_EQ(Image.extra->layer_protection[1][2 + 3], 1);
  Q_Update_iprt();
  EXPECT_EQ(Image.extra->layer_protection[1][1], 2);  // some levels
  EXPECT_EQ(Image.extra->protection[one], 1);
  EXPECT_EQ(Image.extra->protection[two], 1);
  EXPECT_EQ(Image.extra->protection[other], 0);
  for (int k = 0; k < 8; ++k) Q_SetProt(2, k, 1);
  Q_SetProt(1, 3, 7);
  Q_Update_iprt();
  EXPECT_EQ(Image.extra->layer_protection[1][1], 0);
  EXPECT_EQ(Image.extra->layer_protection[2][1], 1);  // every level
  EXPECT_EQ(Image.extra->protection[one], 0);
  EXPECT_EQ(Image.extra->protection[two], 1);
  // Target layers: only layer 2 flagged, so colours without ink in it are kept.
  for (int L = 0; L < 48; ++L) Q_SetProt(2, L, 0);
  std::fill_n(Q_Sel.flagged, 48, uint8_t{0});
  Q_Sel.flagged[2] = 1;
  Q_Update_iprt();
  EXPECT_EQ(Image.extra->protection[one], 1);
  EXPECT_EQ(Image.extra->protection[two], 0);
  const uint32_t fresh = Q_AddColor(Combo({0, 6, 0}).data());
  EXPECT_EQ(Image.extra->protection[fresh], 1);
  std::fill_n(Q_Sel.flagged, 48, uint8_t{1});
}

TEST_F(LayersTest, SelectionAndCurrentColour) {
  NewLayered(10, 1, 7, 16);
  std::fill_n(Q_Sel.selected, 48, uint8_t{0});
  Q_Sel.selected[2] = Q_Sel.selected[5] = 1;
  Q_Sel.density = 170;
  qselect();
  EXPECT_EQ(Q_Sel.n_selected, 2);
  EXPECT_EQ(Q_Sel.current, 5);
  const uint32_t i = qcreate_currentcolor();
  EXPECT_EQ(Row(i), (std::vector<uint8_t>{0, 0, 10, 0, 0, 10, 0}));
  Q_Sel.density = 255;
}

// ---------------------------------------------------------------------------
// Colours of combinations

// An independent model of the layer colour: the table entry as 255 less the
// rounded-up ink share, and the folding written per mode from the formulas.
struct Ref {
  static int Tab(int d, int ink) { return 255 - (d * (255 - ink) + 254) / 255; }
  static int Alpha(int opacity, int d) { return 255 - (std::abs(opacity) * d) / 100; }
  static void Color(const uint8_t* q, int mode, int out[3]) {
    const LayerRec& paper = Image.layers[0];
    const int pd = paper.density[paper.levels - 1];
    int x[3] = {Tab(pd, paper.r), Tab(pd, paper.g), Tab(pd, paper.b)};
    int n = 0, left = (mode >= 3) ? (10 - (3 * (mode - 3) + 1)) * 255 : 0;
    const int total = left;
    for (int L = 1; L < Image.n_layers; ++L) {
      if (!q[L]) continue;
      const LayerRec& l = Image.layers[L];
      const int d = l.density[q[L]], p = l.position[q[L]], o = l.opacity;
      const int ink[3] = {l.r, l.g, l.b};
      const int dtop = l.density[l.levels - 1];
      for (int c = 0; c < 3; ++c) {
        const int e = Tab(d, ink[c]);
        int a = Alpha(o, d);
        int op = o;
        if (mode == 2) {
          op = o - 25 * n;
          a = std::max(0, 255 - (std::abs(op) * d) / 100);
        }
        if (mode == 1) {
          const double f = p / 255.0, w = std::max(o, 0) / 100.0;
          const int xp = static_cast<int>(f * Tab(dtop, ink[c]) + (1 - f) * x[c]);
          const int xm = x[c] * e / 256;
          x[c] = static_cast<int>(w * xp + (1 - w) * xm);
        } else if (mode >= 3 && op <= 0) {
          int w = left * a / total;
          if (c == 2) left -= p;
          w = std::max(w, 0);
          x[c] = ((e * w) / 255 + 255 - w) * x[c] / 255;
        } else if (op == 0) {
          x[c] = x[c] * e / 256;
        } else if (op > 0) {
          x[c] = ((x[c] * a) / 255 + 255 - a) * e / 255;
        } else {
          x[c] = ((e * a) / 255 + 255 - a) * x[c] / 255;
        }
      }
      ++n;
    }
    std::copy(x, x + 3, out);
  }
};

TEST_F(LayersTest, WorkedColourExamples) {
  NewLayered(4, 1, 2, 2);
  Q_SetColor(1, 0, 0, 0);
  Image.layers[1].opacity = 0;
  Q_SetColortab(1, nullptr);
  EXPECT_EQ(q_get_rgb(1, 1), Q_RGB(0, 0, 0));
  EXPECT_EQ(q_get_rgb(1, 0), Q_RGB(255, 255, 255));
  Image.layers[1].density[1] = 128;
  Q_SetColortab(1, nullptr);
  EXPECT_EQ(Q_ctab[1][1][0], 127);
  EXPECT_EQ(q_get_rgb(1, 1), Q_RGB(126, 126, 126));
  // Opacity 100 at full density: exactly the table entry whatever lies below.
  NewLayered(4, 1, 3, 2);
  Q_SetColor(1, 10, 200, 30);
  Q_SetColor(2, 90, 40, 250);
  Image.layers[2].opacity = 100;
  for (int L = 1; L < 3; ++L) Q_SetColortab(L, nullptr);
  int r, g, b;
  Q_ComputeColor(Combo({0, 1, 1}).data(), Q_ALL_SELECTED, &r, &g, &b);
  EXPECT_EQ(Q_RGB(r, g, b), Q_RGB(90, 40, 250));
  // Mode 5: the second layer gets w = 510 x 255 / 765 = 170.
  Image.overlay_mode = 5;
  Image.layers[2].opacity = 0;
  Q_SetColor(1, 255, 255, 255);
  Q_SetColor(2, 0, 0, 0);
  for (int L = 1; L < 3; ++L) Q_SetColortab(L, nullptr);
  Q_ComputeColor(Combo({0, 1, 1}).data(), Q_ALL_SELECTED, &r, &g, &b);
  EXPECT_EQ(r, (0 * 170 / 255 + 255 - 170) * 255 / 255);
}

// The palette rebuilt on the worker pool in each of the six modes equals the
// independent model for random layers (signed opacities, screened positions).
TEST_F(LayersTest, PaletteInTheSixModesMatchesAnIndependentModel) {
  MT_StartWith(4);
  std::mt19937 rng(77);
  NewLayered(16, 2, 9, 16);
  for (int L = 1; L < 9; ++L) {
    Q_SetColor(L, static_cast<int>(rng() % 256), static_cast<int>(rng() % 256),
               static_cast<int>(rng() % 256));
    Q_SetLevels(L, 2 + static_cast<int>(rng() % 60));
    Image.layers[L].opacity = static_cast<int8_t>(static_cast<int>(rng() % 201) - 100);
    for (int k = 1; k < Image.layers[L].levels; ++k)
      Image.layers[L].density[k] = static_cast<uint8_t>(rng() % 256);
  }
  Image.layers[3].opacity = 0;
  Q_SetColor(0, 250, 240, 230);
  while (Image.ncolors < 20000) Q_AddColor(layertest::RandomCombination(rng, 2).data());
  const int commands[6] = {536, 664, 635, 537, 538, 539};
  for (int mode = 0; mode < 6; ++mode) {
    SCOPED_TRACE(mode);
    Q_SetOverlayMode(commands[mode]);
    ASSERT_EQ(Image.overlay_mode, mode);
    for (uint32_t k = 0; k < Image.ncolors; ++k) Image.colors[k] = {0, 1, 2, 3};
    Q_ComputePalette();
    for (uint32_t k = 0; k < Image.ncolors; ++k) {
      int want[3];
      Ref::Color(Row(k).data(), mode, want);
      ASSERT_EQ(Image.colors[k].r, want[0]) << k;
      ASSERT_EQ(Image.colors[k].g, want[1]) << k;
      ASSERT_EQ(Image.colors[k].b, want[2]) << k;
    }
  }
  // The same on two workers and on the calling thread alone.
  for (int workers : {2, 1}) {
    for (uint32_t k = 0; k < Image.ncolors; ++k) Image.colors[k] = {0, 1, 2, 3};
    Q_ComputePalette(workers);
    int want[3];
    Ref::Color(Row(Image.ncolors - 1).data(), 5, want);
    EXPECT_EQ(Image.colors[Image.ncolors - 1].g, want[1]) << workers;
    EXPECT_EQ(Image.colors[0].r, 250) << workers;
  }
  Q_SetOverlayMode(1);  // not a mode command: unchanged
  EXPECT_EQ(Image.overlay_mode, 5);
  // The pool stays up: its shutdown is left to the end of the process.
}

// The rebuilt palette of a 48-layer image in the standard mode equals the
// colour of each combination computed on its own, also for stored levels
// past a layer's level count (read as its top level), a layer of a single
// level and opacities of either sign and zero.
TEST_F(LayersTest, PaletteOfFortyEightLayersMatchesTheColourOfEachCombination) {
  std::mt19937 rng(48);
  NewLayered(16, 2, imagestore::kLayerMax, 16);
  for (int L = 1; L < imagestore::kLayerMax; ++L) {
    Q_SetLevels(L, 2 + static_cast<int>(rng() % 30));
    Image.layers[L].opacity = static_cast<int8_t>(L % 5 == 0 ? 0 : static_cast<int>(rng() % 201) - 100);
    for (int k = 1; k < Image.layers[L].levels; ++k)
      Image.layers[L].density[k] = static_cast<uint8_t>(rng() % 256);
  }
  Image.layers[7].levels = 1;
  Q_SetOverlayMode(536);
  ASSERT_EQ(Image.overlay_mode, 0);
  while (Image.ncolors < 5005) {  // not a multiple of eight: the last colours on their own
    std::vector<uint8_t> q = layertest::RandomCombination(rng, 2);
    for (int L = 1; L < imagestore::kLayerMax; ++L)
      if (rng() % 8 == 0) q[L] = static_cast<uint8_t>(rng() % 256);
    Q_AddColor(q.data());
  }
  for (uint32_t k = 0; k < Image.ncolors; ++k) Image.colors[k] = {0, 1, 2, 3};
  Q_ComputePalette(1);
  for (uint32_t k = 0; k < Image.ncolors; ++k) {
    int r, g, b;
    Q_ComputeColor(Row(k).data(), Q_ALL_SELECTED, &r, &g, &b);
    ASSERT_EQ(Image.colors[k].r, r) << k;
    ASSERT_EQ(Image.colors[k].g, g) << k;
    ASSERT_EQ(Image.colors[k].b, b) << k;
  }
}

TEST_F(LayersTest, ScreensAndFlatLevels) {
  uint8_t pos[256], dens[256];
  EXPECT_EQ(q_getlintab("#4", dens, pos), 4);
  EXPECT_EQ(pos[0], 0);
  EXPECT_EQ(pos[42], 0);
  EXPECT_EQ(pos[43], 85);
  EXPECT_EQ(pos[200], 170);
  EXPECT_EQ(pos[255], 255);

  const std::string folder = testsupport::NewFolder("Rasters");
  std::snprintf(RASTERS_DIRECTORY, 512, "%s", folder.c_str());
  EfxScreen params{};
  params.type = EFX_ROUND;
  params.ratio = 100;
  params.levels = 32;
  params.angle = 45;
  params.ruling = 30;
  params.resolution = params.resolution_y = 20;
  EfxScreen* s = EFX_Create(&params, nullptr);
  ASSERT_NE(s, nullptr);
  for (int k = 0; k < 32; ++k) s->level_pos[k] = static_cast<uint8_t>(k * 8), s->level_dens[k] = static_cast<uint8_t>(255 - k);
  ASSERT_EQ(EFX_Write((folder + "/dot.efx").c_str(), s), 0);
  uint8_t linear[256], steps[256];
  EFX_ComputeLintabs(s, linear, steps);
  EFX_Free(s);

  NewLayered(4, 1, 2, 16);
  Q_ChangeScreen(1, "dot.efx");
  EXPECT_STREQ(Image.layers[1].screen, "dot.efx");
  for (int k = 0; k < 16; ++k) {
    const int p = static_cast<int>(k * 255.0 / 15);
    EXPECT_EQ(Image.layers[1].position[k], p);
    EXPECT_EQ(Image.layers[1].density[k], steps[p]);
  }
  EXPECT_EQ(q_getlintab("dot.efx", dens, pos), 32);
  EXPECT_EQ(pos[9], 8);
  EXPECT_EQ(dens[9], 254);
  // Names that would leave the screens folder, and unreadable files, give
  // linear levels and no screen name.
  for (const char* bad : {"../Rasters/dot.efx", "missing.efx", "#8"}) {
    Q_ChangeScreen(1, bad);
    EXPECT_STREQ(Image.layers[1].screen, "") << bad;
    EXPECT_EQ(Image.layers[1].density[15], 255) << bad;
    EXPECT_EQ(Image.layers[1].density[5], 85) << bad;
  }
  LayerRec rec{};
  q_readlintab(&rec, "#3");
  EXPECT_EQ(rec.levels, 3);
  EXPECT_EQ(rec.position[1], 127);
  // An unreadable curve removes the curve name and keeps linear levels.
  std::strcpy(Image.layers[1].curve_name, "old.crv");
  Q_ChangeCurve(1, "/nowhere/c.crv");
  EXPECT_STREQ(Image.layers[1].curve_name, "");
  RASTERS_DIRECTORY[0] = 0;
}

// ---------------------------------------------------------------------------
// Layer edits

TEST_F(LayersTest, AddKeepsIndicesAndStopsAtFortyEight) {
  NewLayered(1500, 8, 46, 8);
  std::mt19937 rng(9);
  layertest::PaintRandom(rng, 80);
  const auto before = PixelLevels();
  const auto pixels = storetest::SpanPixels();
  U_Start(U_LINES);
  U_Stop();
  std::vector<LayerRec> extra(3);
  for (auto& l : extra) {
    l = Image.layers[1];
    l.levels = 4;
  }
  const uint32_t colors = Image.ncolors;
  Q_Add(3, extra.data());
  EXPECT_EQ(Image.n_layers, 48);
  EXPECT_EQ(Image.ncolors, colors);
  EXPECT_EQ(storetest::SpanPixels(), pixels);
  std::vector<uint8_t> expected;
  for (size_t p = 0; p < before.size(); p += 46) {
    expected.insert(expected.end(), before.begin() + p, before.begin() + p + 46);
    expected.push_back(0);
    expected.push_back(0);
  }
  EXPECT_EQ(PixelLevels(), expected);
  for (uint32_t k = 0; k < Image.ncolors; ++k)
    ASSERT_EQ(quadri_h_search(Row(k).data()), static_cast<int32_t>(k));
  Q_Add(1, extra.data());
  EXPECT_EQ(Image.n_layers, 48);
}

TEST_F(LayersTest, RemoveDropsTheSelectedLayers) {
  NewLayered(1200, 6, 4, 8);
  const uint32_t only2 = Q_AddColor(Combo({0, 0, 5, 0}).data());
  std::mt19937 rng(12);
  layertest::PaintRandom(rng, 40);
  const uint32_t row[2] = {only2, only2};
  EXP_LineWrite(row, 0, 0, 2);
  const auto before = PixelLevels();
  const LayerRec third = Image.layers[3];
  std::fill_n(Q_Sel.selected, 48, uint8_t{0});
  Q_Sel.selected[2] = 1;
  Q_Remove_Selected(0);
  EXPECT_EQ(Image.n_layers, 3);
  EXPECT_EQ(std::memcmp(&Image.layers[2], &third, sizeof third), 0);
  EXPECT_EQ(PixelLevels(), Columns(before, 4, {0, 1, 3}));
  // The colour with ink only in layer 2 became the empty colour.
  const uint32_t v = storetest::SpanPixels()[0];
  EXPECT_EQ(v, Q_GetBackgroundColor(0));
  EXPECT_EQ(Q_Sel.current, 1);
  EXPECT_EQ(Q_Sel.n_selected, 1);
  EXPECT_EQ(Image.image_type, IMG_TYPE_LAYERED);
  // Every ink layer removed: no layer stays selected.
  std::fill_n(Q_Sel.selected, 48, uint8_t{1});
  Q_Remove_Selected(0);
  EXPECT_EQ(Image.n_layers, 1);
  EXPECT_EQ(Q_Sel.n_selected, 0);
  EXPECT_EQ(Row(storetest::SpanPixels()[5]), Row(storetest::SpanPixels()[5]));
}

TEST_F(LayersTest, ClearSetsLevelZeroInEveryColour) {
  NewLayered(1100, 5, 5, 16);
  std::mt19937 rng(4);
  layertest::PaintRandom(rng, 60);
  auto expected = PixelLevels();
  for (size_t p = 3; p < expected.size(); p += 5) expected[p] = 0;
  Q_Clear(3);
  EXPECT_EQ(PixelLevels(), expected);
  for (size_t p = 1; p < expected.size(); p += 5) expected[p] = 0;
  for (size_t p = 4; p < expected.size(); p += 5) expected[p] = 0;
  std::fill_n(Q_Sel.selected, 48, uint8_t{0});
  Q_Sel.selected[1] = Q_Sel.selected[4] = 1;
  Q_Clear_Selected(0);
  EXPECT_EQ(PixelLevels(), expected);
  EXPECT_EQ(Image.image_type, IMG_TYPE_LAYERED);
}

TEST_F(LayersTest, AutomaticMergeKeepsTheStrongerTone) {
  NewLayered(1100, 4, 5, 16);
  for (int L = 1; L <= 3; ++L) Q_SetColor(L, 20, 30, 40);
  Q_SetColortab(1, nullptr);
  const uint32_t c = Q_AddColor(Combo({0, 5, 9, 2, 7}).data());
  std::mt19937 rng(8);
  layertest::PaintRandom(rng, 50);
  const uint32_t row[1] = {c};
  EXP_LineWrite(row, 1, 7, 1);
  const auto before = PixelLevels();
  U_Start(U_LINES);
  U_Stop();
  MergeLayers(1);
  EXPECT_EQ(Image.n_layers, 3);
  EXPECT_EQ(UndoCount, 0);
  const auto after = PixelLevels();
  for (size_t p = 0; p * 5 < before.size(); ++p) {
    const int top = std::max({before[p * 5 + 1], before[p * 5 + 2], before[p * 5 + 3]});
    ASSERT_EQ(after[p * 3 + 0], before[p * 5 + 0]) << p;
    ASSERT_EQ(after[p * 3 + 1], top) << p;
    ASSERT_EQ(after[p * 3 + 2], before[p * 5 + 4]) << p;
  }
  EXPECT_EQ(after[(1 * 1100 + 7) * 3 + 1], 9);
}

TEST_F(LayersTest, PickedMergeKeepsTheLayerWithMostLevels) {
  NewLayered(1100, 3, 6, 8);
  Q_SetLevels(4, 32);
  Q_SetLevels(2, 64);
  Q_SetColor(4, 1, 2, 3);
  Q_SetColor(2, 200, 100, 50);
  std::mt19937 rng(21);
  layertest::PaintRandom(rng, 60);
  const auto before = PixelLevels();
  const LayerRec l2 = Image.layers[2], l4 = Image.layers[4];
  Pick({4, 2});
  MergeLayers(0);
  EXPECT_EQ(Image.n_layers, 5);
  EXPECT_EQ(Image.layers[2].levels, 64);
  EXPECT_EQ(Image.layers[2].r, 200);  // its own ink: it was picked last
  const auto after = PixelLevels();
  for (size_t p = 0; p * 6 < before.size(); ++p) {
    const int pos = std::max(l2.position[before[p * 6 + 2]], l4.position[before[p * 6 + 4]]);
    int best = 0;
    for (int k = 1; k < 64; ++k)
      if (std::abs(pos - l2.position[k]) < std::abs(pos - l2.position[best])) best = k;
    ASSERT_EQ(after[p * 5 + 2], best) << p;
    ASSERT_EQ(after[p * 5 + 4], before[p * 6 + 5]) << p;
    ASSERT_EQ(after[p * 5 + 3], before[p * 6 + 3]) << p;
  }
  // A separator alone, or no pick at all, changes nothing.
  Pick({0xFFFF});
  MergeLayers(0);
  Pick({});
  MergeLayers(0);
  EXPECT_EQ(Image.n_layers, 5);
}

TEST_F(LayersTest, SortReordersLayersAndKeepsIndices) {
  NewLayered(1100, 4, 4, 8);
  const LayerRec l1 = Image.layers[1], l2 = Image.layers[2], l3 = Image.layers[3];
  const auto q = Combo({0, 1, 2, 3});
  const uint32_t old = Q_AddColor(q.data());
  std::mt19937 rng(31);
  layertest::PaintRandom(rng, 50);
  const auto before = PixelLevels();
  const auto pixels = storetest::SpanPixels();
  Pick({3, 1});
  SortLayers();
  EXPECT_EQ(std::memcmp(&Image.layers[1], &l3, sizeof l3), 0);
  EXPECT_EQ(std::memcmp(&Image.layers[2], &l1, sizeof l1), 0);
  EXPECT_EQ(std::memcmp(&Image.layers[3], &l2, sizeof l2), 0);
  EXPECT_EQ(storetest::SpanPixels(), pixels);
  EXPECT_EQ(PixelLevels(), Columns(before, 4, {0, 3, 1, 2}));
  EXPECT_EQ(Q_AddColor(Combo({0, 3, 1, 2}).data()), old);
}

// Colourways that nobody keeps: adding or sorting layers is refused with a
// message and leaves layers, pixels and colourways as they were. With their
// owner built, it is told of the new inks and of the new order.
namespace cwtest {
struct Box {
  int shown = 0;
  std::string message;
};
Box box;
int RecordBox(const char*, const char*, const char* message, const char* const*, int) {
  ++box.shown;
  box.message = message ? message : "";
  return 1;
}
std::vector<ColorEntry> appended;
std::vector<int> moved;
}  // namespace cwtest

TEST_F(LayersTest, ColourwaysWithoutTheirOwnerRefuseLayerChanges) {
  NewLayered(1100, 3, 4, 8);
  std::mt19937 rng(5);
  layertest::PaintRandom(rng, 30);
  auto* ways = static_cast<XpfColorway*>(std::calloc(2, sizeof(XpfColorway)));
  ASSERT_NE(ways, nullptr);
  for (int w = 0; w < 2; ++w) {
    ways[w].count = 4;
    ways[w].colors = static_cast<ZefChartEntry*>(std::calloc(4, sizeof(ZefChartEntry)));
  }
  Image.colorways = reinterpret_cast<ColorwayRec*>(ways);
  Image.n_colorways = 2;
  ShellUiOps ops = *ShellUI_Get();
  ops.message_box = cwtest::RecordBox;
  const ShellUiOps* previous = ShellUI_Set(&ops);
  cwtest::box = {};

  const std::vector<LayerRec> layers(Image.layers, Image.layers + 4);
  const auto levels = PixelLevels();
  std::vector<LayerRec> extra(1, Image.layers[1]);
  extra[0].r = 12;
  extra[0].g = 34;
  extra[0].b = 56;
  Q_Add(1, extra.data());
  EXPECT_EQ(cwtest::box.shown, 1);
  Pick({3, 1});
  SortLayers();
  EXPECT_EQ(cwtest::box.shown, 2);
  EXPECT_NE(cwtest::box.message.find("colourways"), std::string::npos) << cwtest::box.message;
  ASSERT_EQ(Image.n_layers, 4);
  for (int L = 0; L < 4; ++L) EXPECT_EQ(std::memcmp(&Image.layers[L], &layers[L], sizeof(LayerRec)), 0) << L;
  EXPECT_EQ(PixelLevels(), levels);
  EXPECT_EQ(Image.n_colorways, 2);
  EXPECT_EQ(ways[0].count, 4);
  EXPECT_EQ(ways[1].count, 4);

  // The owner built: it hears of the inks added and of the new positions.
  ModelEvents.colors_appended = [](int n, const ColorEntry* e) { cwtest::appended.assign(e, e + n); };
  ModelEvents.colors_moved = [](const int* p) { cwtest::moved.assign(p, p + Image.n_layers); };
  Q_Add(1, extra.data());
  ASSERT_EQ(Image.n_layers, 5);
  ASSERT_EQ(cwtest::appended.size(), 1u);
  EXPECT_EQ(cwtest::appended[0].r, 12);
  EXPECT_EQ(cwtest::appended[0].g, 34);
  EXPECT_EQ(cwtest::appended[0].b, 56);
  Pick({3, 1});
  SortLayers();
  EXPECT_EQ(cwtest::moved, (std::vector<int>{0, 2, 3, 1, 4}));
  EXPECT_EQ(cwtest::box.shown, 2);
  ShellUI_Set(previous);
}

// Painting new combinations grows the class in the middle of a stroke: the
// sub-lines saved in the smaller class come back on undo, and redo gives the
// painted colours, in both the cached and the uncached writer.
TEST_F(LayersTest, UndoOfAStrokeThatGrewTheClass) {
  for (int cached : {0, 1}) {
    SCOPED_TRACE(cached);
    NewLayered(2100, 4, 3, 256);
    if (cached) EXP_Cache(3);
    const auto before = storetest::StoredPixels();
    U_Start(U_LINES);
    for (int x = 0; x < 300; ++x) {
      const uint32_t v = Q_AddColor(Combo({0, x % 256, x / 256 + 1}).data());
      EXP_LineWrite(&v, 1, 900 + x, 1);
      EXP_LineWrite(&v, 3, 2099 - x, 1);
    }
    U_Stop();
    EXPECT_EQ(Image.rle_bits, 10);
    const auto after = PixelLevels();
    Undo();
    EXPECT_EQ(storetest::StoredPixels(), before);
    Redo();
    EXPECT_EQ(PixelLevels(), after);
    EXPECT_EQ(Row(RLE_GetPixel(&Image, 3, 2099 - 299)), (std::vector<uint8_t>{0, 299 % 256, 2}));
    EXP_Cache(4);
  }
}

// A combination step (the colour transform of a layered image) comes back
// whole, and redo gives the transform again; a step taken under another
// layer count is not read into the table.
TEST_F(LayersTest, CombinationStepUndoAndRedo) {
  NewLayered(10, 1, 4, 16);
  std::mt19937 rng(2);
  for (int k = 0; k < 300; ++k) Q_AddColor(layertest::RandomCombination(rng).data());
  const size_t bytes = static_cast<size_t>(Image.ncolors) * 4;
  const std::vector<uint8_t> before(Image.combinations, Image.combinations + bytes);
  U_Start(U_COMBOS);
  ASSERT_EQ(UndoCount, 1);
  for (size_t k = 4; k < bytes; ++k) Image.combinations[k] = static_cast<uint8_t>(Image.combinations[k] / 2);
  const std::vector<uint8_t> changed(Image.combinations, Image.combinations + bytes);
  Undo();
  EXPECT_EQ(std::vector<uint8_t>(Image.combinations, Image.combinations + bytes), before);
  EXPECT_EQ(RedoCount, 1);
  Redo();
  EXPECT_EQ(std::vector<uint8_t>(Image.combinations, Image.combinations + bytes), changed);
  EXPECT_EQ(UndoCount, 1);
  LayerRec extra = Image.layers[1];
  Q_Add(1, &extra);
  Undo();
  EXPECT_EQ(UndoCount, 0);
  EXPECT_EQ(Row(5)[4], 0);  // the widened table was left alone
}

}  // namespace

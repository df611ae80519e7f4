// Image record: building the line store, the type, the class and the tables
// sized by it, class changes that keep every pixel, and the whole-image passes
// (fill, enumerate, re-index) against a flat model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "testsupport/store_fixture.h"

namespace {

using imagestore::kSubLineWidth;

// The sub-line count is the width divided by 1024, rounded up, and the last one holds the rest:
// 1025 gives two sub-lines, the second 1 pixel wide. An exact multiple must not add an empty one.
TEST(AllocImage, SubLinesAndRepeatAndMask) {
  struct Case { int width; int sublines; int last; };
  for (const Case c : {Case{1024, 1, 1024}, Case{1025, 2, 1}, Case{2048, 2, 1024}, Case{7, 1, 7}}) {
    storetest::NewImage(c.width, 3, 10);
    EXPECT_EQ(Image.sublines, c.sublines) << c.width;
    EXPECT_EQ(Image.widths[c.sublines - 1], c.last) << c.width;
  }
  // AllocImage builds from the head already in Image, so sizes, colours and mask mode are set, and
  // the colour table made, before the call.
  NewFreeImage();
  Image.width = 500;
  Image.height = 40;
  Image.repeat_width = 100;   // raised to the width
  Image.repeat_height = 900;  // kept
  Image.ncolors = 33;
  Image.mask_mode = 1;
  NewAllocColormap(nullptr);
  ASSERT_EQ(AllocImage(nullptr, 0), 0);
  EXPECT_EQ(Image.repeat_width, 500);
  EXPECT_EQ(Image.repeat_height, 900);
  EXPECT_EQ(Image.mask_mode, 2);
  // 33 colours are one too many for class 6, so class 7 is taken, with its mask bit at 64.
  EXPECT_EQ(Image.rle_bits, 7);
  EXPECT_EQ(Image.state, IMG_STATE_MODIFIED);
  EXPECT_EQ(RLE_size, RLE_row(7, 1));
  // Masked values are protected, plain ones not.
  EXPECT_EQ(Image.extra->protection[5], 0);
  EXPECT_EQ(Image.extra->protection[64 + 5], 1);
  // AllocImage sets up the line store but gives no sub-line any data.
  for (int i = 0; i < 40 * Image.sublines; ++i) EXPECT_EQ(Image.lengths[i], 0);
}

TEST(AllocImage, RefusesHeadsBeyondTheLimits) {
  NewFreeImage();
  Image.width = 0;
  Image.height = 5;
  EXPECT_EQ(AllocImage(nullptr, 0), -1);
  Image.width = imagestore::kMaxImageSide + 1;
  EXPECT_EQ(AllocImage(nullptr, 0), -1);
  // The width is valid again, so the colour count alone causes the last refusal.
  Image.width = 10;
  Image.ncolors = MAXCOLORSLIMIT + 1;
  EXPECT_EQ(AllocImage(nullptr, 0), -1);
  EXPECT_FALSE(ImageHasRows(&Image));
}

TEST(ImageType, Detection) {
  NewFreeImage();
  auto palette = [](std::vector<ColorEntry> c) {
    Image.ncolors = static_cast<uint32_t>(c.size());
    NewAllocColormap(c.data());
    return DetectImageType(&Image);
  };
  // Only white followed by black counts as bilevel; the same two colours the other way round are
  // greys.
  EXPECT_EQ(palette({{0, 255, 255, 255}, {0, 0, 0, 0}}), IMG_TYPE_BILEVEL);
  EXPECT_EQ(palette({{0, 0, 0, 0}, {0, 255, 255, 255}}), IMG_TYPE_GREYS);
  EXPECT_EQ(palette({{0, 9, 9, 9}, {0, 1, 2, 3}}), IMG_TYPE_INDEXED);
  std::vector<LayerRec> layers(5);
  std::memset(layers.data(), 0, sizeof(LayerRec) * 5);
  const uint8_t inks[4][3] = {{10, 250, 250}, {255, 0, 255}, {255, 255, 0}, {0, 0, 0}};
  // The four inks go into records 1 to 4; record 0 is left zero.
  for (int k = 0; k < 4; ++k) {
    layers[k + 1].r = inks[k][0];
    layers[k + 1].g = inks[k][1];
    layers[k + 1].b = inks[k][2];
  }
  ImageRec rec{};
  rec.layers = layers.data();
  rec.n_layers = 5;
  // The inks need not be exact: 10, 250, 250 still passes as cyan, while a red of 16 below makes
  // the image merely layered.
  EXPECT_EQ(DetectImageType(&rec), IMG_TYPE_CMYK);
  layers[1].r = 16;
  layers[1].g = 255;
  layers[1].b = 255;
  EXPECT_EQ(DetectImageType(&rec), IMG_TYPE_LAYERED);
  rec.n_layers = 3;
  EXPECT_EQ(DetectImageType(&rec), IMG_TYPE_LAYERED);
}

TEST(SetImageCompression, LayeredWithoutLayerRecordsBecomesIndexed) {
  storetest::NewImage(100, 2, 10);
  // A layer count without records is inconsistent; the call must clear the count instead of
  // reading through the null pointer.
  Image.n_layers = 3;
  Image.layers = nullptr;
  SetImageCompression(0, 0);
  EXPECT_EQ(Image.n_layers, 0);
  EXPECT_EQ(Image.image_type, IMG_TYPE_INDEXED);
}

TEST(SetImageCompression, TablesFollowTheClass) {
  storetest::NewImage(100, 2, 100, 2);
  for (uint32_t i = 0; i < 100; ++i) Image.colors[i] = {0, 1, 2, static_cast<uint8_t>(i)};
  SetImageCompression(12, 0);
  // Class 12 has its mask bit at 2048: plain values run from 0 to 2047 and masked ones from 2048
  // to 4095.
  const uint32_t mask = 1u << 11;
  // The colour table keeps its colours and has room for the capacity.
  EXPECT_EQ(Image.colors[99].b, 99);
  EXPECT_EQ(Image.colors[mask + 9].r, 0);
  // The write itself is the test: entry 4115 has to lie inside the allocated map.
  Image.display_map[2 * (mask + 10) - 1] = 1;  // the whole map is there
  // Protection changes exactly at the mask bit and ends with the last masked value, so entry 4096
  // is 0 again.
  EXPECT_EQ(Image.extra->protection[mask - 1], 0);
  EXPECT_EQ(Image.extra->protection[mask], 1);
  EXPECT_EQ(Image.extra->protection[2 * mask - 1], 1);
  EXPECT_EQ(Image.extra->protection[2 * mask], 0);
}

TEST(FillImage, MaximalRunsOfZero) {
  storetest::NewImage(1500, 2, 200, 0, 8);
  // A row is 1024 + 476 pixels. The first sub-line takes four words of 256; the second is 256 +
  // 220, so its last word has 219 in the run field.
  for (int y = 0; y < 2; ++y) {
    ASSERT_EQ(Image.lengths[y * 2] & imagestore::kLengthMask, 8);
    ASSERT_EQ(Image.lengths[y * 2 + 1] & imagestore::kLengthMask, 4);
    const uint8_t* d = Image.data[y * 2 + 1];
    EXPECT_EQ(d[0] | d[1] << 8, 0xFF00);
    EXPECT_EQ(d[2] | d[3] << 8, 219 << 8);
  }
  // 70000 colours need class 18, where a uniform sub-line is not shortened: 476 pixels take 1428
  // bytes.
  storetest::NewImage(1500, 2, 70000);  // raw 24-bit
  EXPECT_EQ(Image.lengths[1] & imagestore::kLengthMask, 3 * 476);
}

// Fills Image with random content and returns it as the model.
std::vector<uint32_t> RandomImage(std::mt19937& rng, int max_run) {
  std::vector<uint32_t> model;
  for (int y = 0; y < Image.height; ++y) {
    const auto row = storetest::RandomRuns(rng, Image.width, max_run);
    // Sub-line -1 stores the whole row at once. The model is kept row by row, so pixel x of row y
    // is at y * width + x.
    ISL_store(y, -1, row.data());
    model.insert(model.end(), row.begin(), row.end());
  }
  return model;
}

TEST(ClassChanges, EveryPixelSurvivesEachStep) {
  for (int masked = 0; masked < 2; ++masked) {
    SCOPED_TRACE(masked);
    std::mt19937 rng(3 + masked);
    storetest::NewImage(2100, 6, 30, masked ? 2 : 0);
    std::vector<uint32_t> model = RandomImage(rng, 40);
    for (int b = 7; b <= 24; ++b) {
      // The old mask bit must be read before the change, since SetImageCompression replaces
      // RLE_size and the model's masked values have to move with it.
      const uint32_t old_mask = RLE_size->mask_bit;
      SetImageCompression(b, 0);
      for (uint32_t& v : model)
        if (masked && (v & old_mask)) v = (v & (old_mask - 1)) | RLE_size->mask_bit;
      // Every other step converts lazily through reads, the others at once.
      if (b % 2) {
        ISL_fixdepth(1);
        // The 0xF9 leaves bits 1 and 2 of the format byte out of the comparison; the class sits
        // from bit 3 up.
        for (size_t i = 0; i < static_cast<size_t>(6 * Image.sublines); ++i)
          ASSERT_EQ(SubFormat(&Image, i) & 0xF9, RLE_FORMAT(b, masked));
      }
      ASSERT_EQ(storetest::SpanPixels(), model) << "class " << b;
      ASSERT_EQ(storetest::StoredPixels(), model) << "class " << b;
    }
  }
}

TEST(EnumerateIndexes, CountsAgainstModel) {
  std::mt19937 rng(8);
  for (int b : {6, 10, 16, 20}) {
    SCOPED_TRACE(b);
    // The colours are capped at 5000, so classes 16 and 20 are tested with far fewer colours than
    // they can hold.
    storetest::NewImage(2500, 7, RLE_row(b, 0)->capacity > 5000 ? 5000 : RLE_row(b, 0)->capacity, 2, b);
    const std::vector<uint32_t> model = RandomImage(rng, 60);
    std::vector<uint32_t> want(Image.ncolors, 0);
    // A masked pixel counts for its index, so the mask bit is stripped first.
    for (uint32_t v : model) ++want[v & RLE_size->index_mask];
    // Given null, the function allocates the table itself, and the caller frees it.
    uint32_t* got = EnumerateIndexes(nullptr);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), got));
    std::free(got);
  }
}

TEST(EnumerateIndexes, IgnoresIndicesBeyondTheColours) {
  storetest::NewImage(50, 1, 10, 0, 8);
  std::vector<uint32_t> row(50, 3);
  // Class 8 can store 100 although the image has 10 colours. Counting it would write past the
  // table, so only the 49 other pixels are counted.
  row[7] = 100;  // damaged: beyond the 10 colours
  ISL_store(0, 0, row.data());
  uint32_t table[10];
  EnumerateIndexes(table);
  EXPECT_EQ(table[3], 49u);
}

TEST(RebuildIndexes, MapsEveryPixelIntoTheNewClass) {
  struct Case { uint32_t from, to; int masked; };
  for (const Case c : {Case{300, 20, 0}, Case{300, 20, 1}, Case{40, 70000, 1}, Case{70000, 200, 0}}) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " masked " << c.masked);
    std::mt19937 rng(c.from + c.to);
    storetest::NewImage(2100, 5, c.from, c.masked ? 2 : 0);
    // Taken before the rebuild, which changes the current class: 300 to 20 colours goes from class
    // 10 to class 6.
    const uint32_t old_mask = RLE_size->mask_bit;
    std::vector<uint32_t> model = RandomImage(rng, 30);
    std::vector<uint32_t> map(c.from);
    // The remainder keeps each new index below the new colour count.
    for (uint32_t i = 0; i < c.from; ++i) map[i] = (i * 7919u) % c.to;
    map[1] = map[2];  // two old colours become one
    RebuildIndexes(c.to, map.data(), 0);
    EXPECT_EQ(Image.ncolors, c.to);
    EXPECT_EQ(Image.rle_bits, GetBestRLEsize(c.to));
    // With 300 to 20 colours, a masked pixel 512 + 3 maps to 3 * 7919 % 20 = 17 and gets the new
    // mask bit 32, which makes 49.
    for (uint32_t& v : model)
      v = map[v & (old_mask - 1)] | ((v & old_mask) ? RLE_size->mask_bit : 0);
    ASSERT_EQ(storetest::StoredPixels(), model);
  }
}

}  // namespace

namespace {

bool AllZero(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  return std::all_of(b, b + n, [](uint8_t v) { return v == 0; });
}

// The store's resets give back the start-up state: the image and area
// records zeroed with nothing of the image left counted, and the codec's
// limits, class table and current class as the program starts with them.
TEST(Resets, ImageAndCodecBackToTheStartUpState) {
  storetest::NewImage(3000, 7, 900, 1);
  std::mt19937 rng(4);
  for (int y = 0; y < Image.height; ++y) {
    const auto row = storetest::RandomRuns(rng, Image.width, 9);
    EXP_LineWrite(row.data(), y, 0, Image.width);
  }
  // The cache, an area record and the change flag are altered as well, so that the reset has more
  // than the image to undo.
  EXP_Cache(9);
  A[2].width = 40;
  RLE_CHANGED = 1;
  IMG_Reset();
  EXPECT_TRUE(AllZero(&Image, sizeof Image));
  EXPECT_TRUE(AllZero(A, sizeof A));
  EXPECT_EQ(RLE_CHANGED, 0);
  EXPECT_EQ(A_Memory.used, 0u);  // the image was the only counted owner

  MAXCOLORSLIMIT = 5000;
  MAXCOLORSWARNING = 4000;
  MAXCOLORSCRITICAL = 4500;
  // The table is set up under the changed limits and the current class moved, so a reset that
  // skipped either would show below.
  RLE_init();
  RLE_size = RLE_row(12, 1);
  RLE_Reset();
  EXPECT_EQ(MAXCOLORSLIMIT, imagestore::kColorLimit);
  EXPECT_EQ(MAXCOLORSWARNING, imagestore::kColorWarning);
  EXPECT_EQ(MAXCOLORSCRITICAL, imagestore::kColorCritical);
  EXPECT_EQ(RLE_size, &RLE_sizes[imagestore::kMinClass][0]);
  for (int b = imagestore::kMinClass; b <= imagestore::kMaxClass; ++b)
    for (int v = 0; v < 2; ++v) {
      // A class entry is derived from the colour limit too, so the expected one is computed for
      // the start-up limit, not the 5000 set above.
      const RleSizeClass want = ZEF_SizeClass(b, v, imagestore::kColorLimit);
      EXPECT_EQ(std::memcmp(&RLE_sizes[b][v], &want, sizeof want), 0) << b << " " << v;
    }
}

}  // namespace

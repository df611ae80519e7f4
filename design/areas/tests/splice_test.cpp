// Splicing packed area rows into stored sub-lines: left clipping, spans cut
// at sub-line boundaries, merging of equal runs, protected and transparent
// destination pixels, damaged rows, and raw destinations.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "design/areas/tests/area_fixture.h"

namespace {

// Builds a single packed area row in memory, splices it into a small image through Place_line and
// reads the image back, either as pixels or as stored words. MakeArea sets up the one-row area
// record, Pack turns plain values into file form, and Place checks the row before splicing it
// between U_Start and U_Stop. The image has to exist before a row is placed, and flags or
// substitutions go into the record after MakeArea, which starts it afresh. The set below is shared
// with the store observer, a plain function that cannot reach the fixture; SetUp empties it so
// that one test does not see another's sub-lines.
std::set<std::pair<int, int>> saved;
void Observe(int row, int sub) { saved.insert({row, sub}); }

class Splice : public areatest::AreaTest {
 protected:
  void SetUp() override {
    AreaTest::SetUp();
    saved.clear();
    U_SetStoreObserver(Observe);
  }
  // The observer is taken out first, so nothing is recorded while the base fixture clears up. The
  // flag table belongs to this fixture; free accepts null, so a test that never called MakeArea
  // ends cleanly here too.
  void TearDown() override {
    U_SetStoreObserver(nullptr);
    std::free(area_.area.transparent);
    AreaTest::TearDown();
  }
  // An indexed area record of n colours in class b (plain values).
  void MakeArea(int w, uint32_t n, int b) {
    // The old record is overwritten, not released: a test that calls MakeArea twice must free the
    // transparent table in between.
    area_ = ImageRec{};
    area_.width = w;
    area_.height = 1;
    area_.ncolors = n;
    area_.rle_bits = static_cast<uint8_t>(b);
    // One flag for each value the class can hold, 64 in class 6, all zero so that nothing starts
    // out transparent.
    area_.area.transparent = static_cast<uint8_t*>(std::calloc(size_t{1} << b, 1));
    area_.area.density = 255;
    area_.area.index_offset = 0;
    mix_init(&area_);
  }
  std::vector<uint8_t> Pack(const std::vector<uint32_t>& values) {
    const ZefSizeClass cls = ZEF_SizeClass(area_.rle_bits, 0, ZEF_MAX_COLORS);
    // Three bytes a pixel is room enough even for raw 24-bit values; the real length is set once
    // packing is done.
    std::vector<uint8_t> out(values.size() * 3 + 8);
    // Sub-line by sub-line, as the file stores them.
    size_t at = 0;
    // Packing starts anew every 1024 pixels, so no run crosses a sub-line: 1500 values become
    // pieces of 1024 and 476.
    for (size_t x = 0; x < values.size(); x += 1024) {
      const int n = static_cast<int>(std::min<size_t>(1024, values.size() - x));
      at += static_cast<size_t>(ZEF_PackValues(&cls, values.data() + x, n, out.data() + at));
    }
    out.resize(at);
    return out;
  }
  // Takes the row by value because Place_line may rewrite words in it. A failed check leaves only
  // this helper; the calling test runs on and then fails on its pixels too.
  void Place(int y, int x, std::vector<uint8_t> row) {
    ASSERT_EQ(PL_CheckRow(&area_, row.data(), static_cast<int>(row.size())), 0);
    U_Start(U_LINES);
    Place_line(&area_, y, x, area_.width, row.data(), static_cast<int>(row.size()));
    U_Stop();
  }
  ImageRec area_{};
};

TEST_F(Splice, LeftClipRewritesTheWordHoldingTheFirstKeptPixel) {
  Indexed(20, 2, 16);
  MakeArea(12, 16, 6);
  std::vector<uint8_t> row(4);
  ZEF_Store16(row.data(), ZEF_RunWord(8, 3, 6));
  ZEF_Store16(row.data() + 2, ZEF_RunWord(4, 7, 6));
  ASSERT_EQ(PL_CheckRow(&area_, row.data(), 4), 0);
  // Calls Place_line directly rather than through Place, which would hide the rewritten word in
  // its own copy. At x = -5 five pixels fall off the left, so the run of 8 shrinks to 3 in the
  // buffer itself, and the 3s land on columns 0 to 2, the 7s on 3 to 6.
  U_Start(U_LINES);
  Place_line(&area_, 0, -5, 12, row.data(), 4);
  U_Stop();
  EXPECT_EQ(ZEF_Load16(row.data()), ZEF_RunWord(3, 3, 6));
  const auto r = areatest::RowOf(0);
  EXPECT_EQ(std::vector<uint32_t>(r.begin(), r.begin() + 8), (std::vector<uint32_t>{3, 3, 3, 7, 7, 7, 7, 0}));
}

TEST_F(Splice, SpanIsCutAtSubLineBoundaries) {
  Indexed(3000, 2, 16);
  MakeArea(100, 16, 6);
  std::vector<uint32_t> v(100);
  // Values run from 1 to 15 and neighbours always differ, so no pixel can pass for background and
  // a shift by one shows.
  for (int i = 0; i < 100; ++i) v[i] = 1 + i % 15;
  Place(1, 1000, Pack(v));
  EXPECT_EQ(saved, (std::set<std::pair<int, int>>{{1, 0}, {1, 1}}));
  const auto r = areatest::RowOf(1);
  EXPECT_EQ(r[999], 0u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(r[1000 + i], v[i]);
  EXPECT_EQ(r[1100], 0u);
  EXPECT_EQ(areatest::RowOf(0), std::vector<uint32_t>(3000, 0));
}

TEST_F(Splice, EqualPlacedPixelsMergeWithThePrefixOnly) {
  Indexed(10, 1, 16);
  std::vector<uint32_t> fives(10, 5);
  EXP_LineWrite(fives.data(), 0, 0, 10);
  EXP_Cache(9);
  MakeArea(4, 16, 6);
  Place(0, 3, Pack({5, 5, 5, 5}));
  const size_t i = imagestore::SubIndex(&Image, 0, 0);
  // Four bytes are two run words: the 3 pixels before the span join the 4 placed ones as a run of
  // 7, while the 3 after it keep a word of their own although the colour is the same.
  ASSERT_EQ(imagestore::SubLength(&Image, i), 4);
  const uint8_t* d = SubData(&Image, i);
  EXPECT_EQ(ZEF_Load16(d), ZEF_RunWord(7, 5, Image.rle_bits));
  EXPECT_EQ(ZEF_Load16(d + 2), ZEF_RunWord(3, 5, Image.rle_bits));
}

// A protected run of 6 consumes exactly 6 area pixels, run-length or raw.
TEST_F(Splice, ProtectedRunConsumesItsPixels) {
  for (const int area_class : {6, 16, 18}) {
    SCOPED_TRACE(area_class);
    Indexed(30, 1, 16);
    std::vector<uint32_t> img(30, 1);
    for (int x = 10; x < 16; ++x) img[x] = 2;
    EXP_LineWrite(img.data(), 0, 0, 30);
    EXP_Cache(9);
    ASSERT_NE(Image.extra, nullptr);
    Image.extra->protection[2] = 1;
    MakeArea(30, 16, area_class);
    std::vector<uint32_t> v(30);
    // Values lie between 3 and 12, apart from the image's 1 and 2. Column 16 must show v[16] = 11;
    // if the protected run consumed nothing it would show v[10] = 8.
    for (int x = 0; x < 30; ++x) v[x] = 3 + (x / 2) % 10;
    Place(0, 0, Pack(v));
    const auto r = areatest::RowOf(0);
    for (int x = 0; x < 30; ++x) EXPECT_EQ(r[x], (x >= 10 && x < 16) ? 2u : v[x]) << x;
    Image.extra->protection[2] = 0;
    std::free(area_.area.transparent);
    // Cleared because TearDown frees this pointer again after the last round.
    area_.area.transparent = nullptr;
  }
}

TEST_F(Splice, TransparentValuesKeepTheImage) {
  Indexed(16, 1, 16);
  std::vector<uint32_t> img(16, 4);
  EXP_LineWrite(img.data(), 0, 0, 16);
  MakeArea(8, 16, 6);
  area_.area.transparent[9] = 1;
  Place(0, 4, Pack({9, 9, 1, 1, 9, 9, 9, 2}));
  // Placed from column 4, the 9s leave the 4s in columns 4, 5 and 8 to 10; only columns 6, 7 and
  // 11 change.
  EXPECT_EQ(areatest::RowOf(0), (std::vector<uint32_t>{4, 4, 4, 4, 4, 4, 1, 1, 4, 4, 4, 2, 4, 4, 4, 4}));
}

TEST_F(Splice, RawDestination) {
  Indexed(2000, 1, 40000);
  ASSERT_GE(Image.rle_bits, 16);
  MakeArea(1500, 16, 6);
  std::vector<uint32_t> v(1500);
  for (int i = 0; i < 1500; ++i) v[i] = static_cast<uint32_t>(i % 16);
  // The two grids do not line up: the image's sub-line ends after 724 area pixels, at column 1024,
  // while the packed row breaks after 1024 pixels, at column 1324.
  Place(0, 300, Pack(v));
  const auto r = areatest::RowOf(0);
  for (int i = 0; i < 1500; ++i) ASSERT_EQ(r[300 + i], v[i]) << i;
  EXPECT_EQ(r[299], 0u);
  EXPECT_EQ(r[1800], 0u);
}

TEST_F(Splice, DamagedRowsAreRefused) {
  MakeArea(12, 4, 6);
  std::vector<uint8_t> row(4);
  // Runs that cover 13 pixels, 11 pixels, and a colour beyond the table.
  ZEF_Store16(row.data(), ZEF_RunWord(8, 1, 6));
  ZEF_Store16(row.data() + 2, ZEF_RunWord(5, 1, 6));
  EXPECT_EQ(PL_CheckRow(&area_, row.data(), 4), -1);
  EXPECT_EQ(errno, ZEF_ERR_DAMAGED);
  ZEF_Store16(row.data() + 2, ZEF_RunWord(3, 1, 6));
  EXPECT_EQ(PL_CheckRow(&area_, row.data(), 4), -1);
  // The length is right again, 8 + 4 = 12, so only the colour 9 in a table of 4 can cause the
  // refusal; colour 3 below is the last valid one.
  ZEF_Store16(row.data() + 2, ZEF_RunWord(4, 9, 6));
  EXPECT_EQ(PL_CheckRow(&area_, row.data(), 4), -1);
  ZEF_Store16(row.data() + 2, ZEF_RunWord(4, 3, 6));
  EXPECT_EQ(PL_CheckRow(&area_, row.data(), 4), 0);
  // The same good row cut to 3 bytes ends in the middle of its second word.
  EXPECT_EQ(PL_CheckRow(&area_, row.data(), 3), -1);
}

// A mixed colour that grows the image from class 16 to 17 halfway through a
// sub-line: the sub-line comes out wholly in class 17, the area pixels
// consumed once.
TEST_F(Splice, ClassGrowsMidSubLine) {
  Indexed(20, 1, 32768);
  ASSERT_EQ(Image.rle_bits, 16);
  Image.colors[5] = {0, 10, 10, 10};
  Image.colors[1] = {0, 200, 200, 200};
  std::vector<uint32_t> img(20, 5);
  EXP_LineWrite(img.data(), 0, 0, 20);
  EXP_Cache(9);
  MakeArea(8, 2, 6);
  ASSERT_EQ(SubstStore(&area_, 1, 0, areas::kSubstAny, areas::kSubstAny), 0);
  // MakeArea ran this before the substitution existed, so it is run again now that colour 1 has
  // one.
  mix_init(&area_);
  ASSERT_EQ(PL_AllocSubst(), 1);
  Place(0, 4, Pack({0, 0, 1, 1, 0, 1, 0, 0}));
  PL_FreeSubst();
  EXPECT_EQ(Image.rle_bits, 17);
  const size_t i = imagestore::SubIndex(&Image, 0, 0);
  EXPECT_EQ(RLE_FORMAT_CLASS(SubFormat(&Image, i)), 17);
  // The first index past the 32768 colours in use, and the first that does not fit in 16 bits. The
  // mixed colour is entered there: grey 10 under grey 200 gives (10 + 200) / 2 = 105.
  const uint32_t N = 32768;
  EXPECT_EQ(Image.colors[N].r, 105);
  EXPECT_EQ(areatest::RowOf(0), (std::vector<uint32_t>{5, 5, 5, 5, 0, 0, N, N, 0, N, 0, 0, 5, 5, 5, 5, 5, 5, 5, 5}));
  SubstDelete(&area_, 1, 0);
}

}  // namespace

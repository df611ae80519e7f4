// Mapping an image file's packed sub-lines as a read-only line store, and the
// refusal of length tables that do not describe the file.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "design/imagestore/imagestore.h"
#include "testsupport/store_fixture.h"
#include "testsupport/testsupport.h"

namespace {

// Two full sub-lines and a 100-pixel remainder, so rows include a sub-line narrower than the rest.
constexpr int kWidth = 2 * imagestore::kSubLineWidth + 100;
constexpr int kHeight = 5;
// Odd on purpose of the layout: the packed data does not begin on an even file position.
constexpr int kOffset = 37;  // bytes before the first packed sub-line

// The parts must agree: bytes holds kOffset filler bytes plus the sum of lengths, and model holds
// kWidth * kHeight pixels, row after row.
struct Packed {
  std::string bytes;             // the whole file
  std::vector<uint16_t> lengths;  // one per sub-line, row by row
  std::vector<uint32_t> model;
};

// Packs random rows of class b with the codec into a file image.
Packed MakeFile(int b, uint32_t colors) {
  // Seeding with b gives each class the same rows on every run.
  std::mt19937 rng(static_cast<unsigned>(b));
  storetest::NewImage(kWidth, kHeight, colors, 0, b);
  Packed p;
  p.bytes.assign(kOffset, 'x');
  for (int y = 0; y < kHeight; ++y) {
    const auto row = storetest::RandomRuns(rng, kWidth, 80);
    // The codec packs into the global Image; the loop below then copies the packed bytes out of
    // it.
    ISL_store(y, -1, row.data());
    p.model.insert(p.model.end(), row.begin(), row.end());
    for (int s = 0; s < Image.sublines; ++s) {
      const size_t i = static_cast<size_t>(y) * Image.sublines + s;
      // Only the length bits go into the table; whatever else the entry carries is masked off.
      const int len = Image.lengths[i] & imagestore::kLengthMask;
      p.lengths.push_back(static_cast<uint16_t>(len));
      // Sub-lines are appended without padding, so each starts at kOffset plus the lengths before
      // it.
      p.bytes.append(reinterpret_cast<const char*>(Image.data[i]), static_cast<size_t>(len));
    }
  }
  return p;
}

// Every call reuses A[0], so a reference from an earlier call now shows the new record. The unmap
// must precede the memset, which would otherwise wipe the fields that describe a live mapping.
ImageRec& AreaRecord(const std::string& path, int b, uint32_t colors) {
  ImageRec& rec = A[0];
  UnmapImageFile(&rec);
  std::memset(static_cast<void*>(&rec), 0, sizeof rec);
  rec.width = kWidth;
  rec.height = kHeight;
  rec.ncolors = colors;
  rec.rle_bits = static_cast<uint8_t>(b);
  std::snprintf(rec.path, sizeof rec.path, "%s", path.c_str());
  return rec;
}

class Mapping : public ::testing::TestWithParam<int> {};

TEST_P(Mapping, SoundFileReadsLikeTheModel) {
  const int b = GetParam();
  const uint32_t colors = RLE_row(b, 0)->capacity;
  Packed p = MakeFile(b, colors);
  const std::string path = testsupport::NewFolder("map") + "/sound.xpf";
  ASSERT_TRUE(testsupport::WriteFile(path, p.bytes));
  ImageRec& rec = AreaRecord(path, b, colors);
  ASSERT_EQ(MapImageSubLines(&rec, p.lengths.data(), p.lengths.size(), kOffset), 0);
  // Samples every third pixel; y = 1, x = 3 is compared with model[kWidth + 3].
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; x += 3)
      ASSERT_EQ(RLE_GetPixel(&rec, y, x), p.model[static_cast<size_t>(y) * kWidth + x]);
  // A record already mapped is left alone.
  EXPECT_EQ(MapImageSubLines(&rec, p.lengths.data(), p.lengths.size(), kOffset), 0);
  // Unmapping drops the rows, and repeating it on the emptied record still returns 0.
  EXPECT_EQ(UnmapImageFile(&rec), 0);
  EXPECT_FALSE(ImageHasRows(&rec));
  EXPECT_EQ(UnmapImageFile(&rec), 0);
}

INSTANTIATE_TEST_SUITE_P(Classes, Mapping, ::testing::Values(6, 9, 15, 16, 17, 22));

TEST(MappingRefusal, DamagedLengthTables) {
  const int b = 9;
  Packed p = MakeFile(b, 256);
  const std::string folder = testsupport::NewFolder("damaged");
  const std::string path = folder + "/f.xpf";
  ASSERT_TRUE(testsupport::WriteFile(path, p.bytes));

  // apply edits the caller's copies in place, and its lambdas capture nothing, so they convert to
  // plain function pointers.
  struct Damage {
    const char* name;
    void (*apply)(std::vector<uint16_t>& lengths, int64_t& offset, uint32_t& colors);
  };
  // The shifted and odd cases move bytes between neighbouring sub-lines, leaving the total
  // unchanged, so a check of the sum against the file size cannot catch them. The colour case
  // leaves table and file intact and lowers only the record's count.
  const Damage damages[] = {
      {"table shorter than the image", [](auto& l, auto&, auto&) { l.pop_back(); }},
      {"a sub-line passing the end of the file", [](auto& l, auto&, auto&) { l.back() += 2; }},
      {"lengths shifted: runs no longer sum to the width",
       [](auto& l, auto&, auto&) { l[0] += 2; l[1] -= 2; }},
      {"odd length", [](auto& l, auto&, auto&) { l[3] += 1; l[4] -= 1; }},
      {"first sub-line past the file", [](auto&, auto& o, auto&) { o = 1 << 30; }},
      {"negative offset", [](auto&, auto& o, auto&) { o = -4; }},
      {"indices beyond the colours", [](auto&, auto&, auto& c) { c = 3; }},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    // Fresh copies for each case keep one damage from carrying over into the next.
    std::vector<uint16_t> lengths = p.lengths;
    int64_t offset = kOffset;
    uint32_t colors = 256;
    d.apply(lengths, offset, colors);
    ImageRec& rec = AreaRecord(path, b, colors);
    // Cleared so that a 3002 left by the previous case cannot satisfy the check below.
    errno = 0;
    EXPECT_EQ(MapImageSubLines(&rec, lengths.data(), lengths.size(), offset), -1);
    EXPECT_EQ(errno, 3002);
    EXPECT_FALSE(ImageHasRows(&rec));
    EXPECT_EQ(rec.map_base, nullptr);
  }
  // A file cut short is refused as well.
  const std::string cut = folder + "/cut.xpf";
  // With the table intact, the last sub-line now ends one byte past the end of the file.
  ASSERT_TRUE(testsupport::WriteFile(cut, p.bytes.substr(0, p.bytes.size() - 1)));
  ImageRec& rec = AreaRecord(cut, b, 256);
  EXPECT_EQ(MapImageSubLines(&rec, p.lengths.data(), p.lengths.size(), kOffset), -1);
  // A missing file: -1 from the open.
  ImageRec& gone = AreaRecord(folder + "/none.xpf", b, 256);
  EXPECT_EQ(MapImageFile(&gone), -1);
}

// NewImage has already given Image its line store, so mapping must report success while keeping
// the same lengths pointer and leaving map_base null.
TEST(MappingRefusal, RecordWithLineStoreIsLeftAlone) {
  storetest::NewImage(100, 2, 10);
  uint16_t* lengths = Image.lengths;
  EXPECT_EQ(MapImageFile(&Image), 0);
  EXPECT_EQ(Image.lengths, lengths);
  EXPECT_EQ(Image.map_base, nullptr);
}

}  // namespace

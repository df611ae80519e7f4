// Native files: fields and rows round-trip, the mapped-file view of the rows,
// the packed-line writer, damaged files, and saves that must keep the old file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/other_user.h"
#include "testsupport/file_limit.h"
#include "testsupport/testsupport.h"
#include "zef/zef.h"
#include "zef/zef_internal.h"

namespace {

// The small fields get different non-zero values, so two fields swapped on the way through a file
// show up in a comparison. Fields not named here are zero.
XpfImageHeader MakeHeader(int width, int height, int size_class, int mask_mode, uint32_t colors) {
  XpfImageHeader h{};
  h.width = width;
  h.height = height;
  h.repeat_width = width;
  h.repeat_height = height;
  h.brick_shift = 3;
  h.drop_shift = 5;
  h.pivot_x = 7;
  h.pivot_y = 9;
  h.colors = colors;
  h.resolution = 11.811;
  h.size_class = static_cast<uint8_t>(size_class);
  h.mask_mode = static_cast<uint8_t>(mask_mode);
  h.repeat_view = 1;
  h.image_type = 3;
  h.overlay_mode = 2;
  return h;
}

// A deterministic pixel value of class b at (x, y): long runs with changes
// that do not line up with sub-line boundaries.
uint32_t Pixel(int x, int y, int size_class, bool masked) {
  // A value of class b has b bits, and the top one is the mask bit. For class 9 the index mask is
  // 0xFF and the mask bit 0x100; without a mask the top bit stays clear.
  const uint32_t index_mask = (1u << (size_class - 1)) - 1;
  // The index changes every 37 pixels, so pixels 999 to 1035 form one run that crosses the
  // sub-line boundary at 1024. The product is unsigned and may wrap, and y * 3 shifts the pattern
  // from row to row.
  uint32_t v = static_cast<uint32_t>((x / 37 + y * 3) * 2654435761u >> 7) & index_mask;
  // Mask stripes are 100 pixels wide and swap from row to row: in row 0 pixels 100 to 199 are
  // masked, in row 1 pixels 0 to 99. The stripe edges mostly fall inside an index run, so the mask
  // alone has to split runs too.
  if (masked && ((x / 100 + y) & 1)) v |= 1u << (size_class - 1);
  return v;
}

// Computed afresh on each call, so a test can write a row, forget it and later ask for the
// expected values by the same arguments. The masked flag must match the one used for writing.
std::vector<uint32_t> Row(int width, int y, int size_class, bool masked) {
  std::vector<uint32_t> row(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) row[static_cast<size_t>(x)] = Pixel(x, y, size_class, masked);
  return row;
}

// Asks for a new folder on each call. Keep the returned string when a file is needed twice, since
// a second call need not lead back to the first file.
std::string Path(const std::string& name) { return testsupport::NewFolder("xpf") + "/" + name; }

// Writes a plain indexed image whose rows come from Row().
bool WriteImage(const std::string& path, int width, int height, int size_class, int mask_mode) {
  // On failure errno is still the one set by the open, which the callers that test a failed save
  // rely on.
  XpfFile* f = XPFOpen(path.c_str(), "w");
  if (!f) return false;
  XpfImageHeader h = MakeHeader(width, height, size_class, mask_mode, 1u << (size_class - 1));
  std::vector<uint8_t> colors(4 * 8, 0x40);
  bool ok = XPFSetField(f, XPF_FIELD_HEADER, &h, 1) == 0 && XPFSetField(f, XPF_FIELD_COLORS, colors.data(), 8) == 0;
  // Stops at the first step that fails, which keeps later rows from being written after a gap.
  for (int y = 0; ok && y < height; ++y) ok = XPFWriteLine(f, Row(width, y, size_class, mask_mode != 0).data()) == 0;
  // The close stands first so that it runs even when a write failed; the other way round, the
  // short circuit would leave the file open.
  return XPFClose(f) == 0 && ok;
}

// ---------------------------------------------------------------------------

TEST(XpfFields, EveryFieldRoundTripsThroughAFile) {
  const std::string path = Path("fields.xpf");
  const int size_class = 8;
  // 1500 pixels make two sub-lines, 1024 and 476 wide, so the three rows give the six line lengths
  // checked at the end.
  XpfImageHeader header = MakeHeader(1500, 3, size_class, 0, 5);
  std::vector<uint8_t> colors(5 * 4);
  for (size_t i = 0; i < colors.size(); ++i) colors[i] = static_cast<uint8_t>(i * 7);
  auto* extra = static_cast<XpfExtraRec*>(calloc(1, sizeof(XpfExtraRec)));
  extra->view_saved = 1;
  extra->magnification = 4;
  extra->origin_x = -12;
  extra->grid_step_y = 33;
  extra->layer_protection[47][257] = 1;
  extra->reserved[5] = 9;
  // One byte near the start and the very last one are marked, so a block cut short or shifted does
  // not compare equal.
  std::vector<uint8_t> protection(static_cast<size_t>(XPF_ProtectionBytes(size_class)));
  protection[3] = 1;
  protection.back() = 2;
  extra->protection = protection.data();
  std::vector<uint8_t> textboxes(2 * XPF_TEXTBOX_BYTES, 'T');
  std::vector<uint8_t> layers(3 * XPF_LAYER_BYTES);
  for (size_t i = 0; i < layers.size(); ++i) layers[i] = static_cast<uint8_t>(i);
  // One combination record holds a byte for each pairing of the 5 colours with the 3 layers, so
  // its size of 15 bytes follows from other fields and not from the count passed with it.
  std::vector<uint8_t> combinations(5 * 3);
  for (size_t i = 0; i < combinations.size(); ++i) combinations[i] = static_cast<uint8_t>(100 + i);
  ZefChartEntry chart[3] = {};
  std::strcpy(chart[0].name, "Navy");
  chart[2].data[63] = 0xEE;
  // The first colourway owns three entries, the second has count 0 and a null pointer. Reading
  // must give a null pointer back for the empty one.
  XpfColorway ways[2] = {};
  std::strcpy(ways[0].name, "Summer");
  ways[0].count = 3;
  ways[0].colors = chart;
  std::strcpy(ways[1].name, "Empty");
  // 4000000 does not fit in 16 bits, so a member stored too narrow would come back changed.
  uint32_t members[4] = {1, 2, 3, 4000000};
  XpfColorGroup groups[2] = {{1, 2, 3, 0, 4, members}, {9, 8, 7, 0, 0, nullptr}};
  // The count for this field is in points of two numbers, so six values are three points. The -5
  // checks that the sign survives.
  int32_t outline[6] = {0, 0, 100, 0, 100, -5};
  std::vector<uint8_t> separation(XPF_SEPARATION_BYTES, 0x5A);

  XpfFile* f = XPFOpen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(XPFSetField(f, XPF_FIELD_HEADER, &header, 1), 0);
  ASSERT_EQ(XPFSetField(f, XPF_FIELD_COLORS, colors.data(), 5), 0);
  ASSERT_EQ(XPFSetField(f, XPF_FIELD_EXTRA, extra, 1), 0);
  ASSERT_EQ(XPFSetField(f, XPF_FIELD_TEXTBOXES, textboxes.data(), 2), 0);
  // Must come before the combinations, whose record size depends on the number of layers.
  ASSERT_EQ(XPFSetField(f, XPF_FIELD_LAYERS, layers.data(), 3), 0);
  ASSERT_EQ(XPFSetField(f, XPF_FIELD_COMBINATIONS, combinations.data(), 1), 0);
  ASSERT_EQ(XPFSetField(f, XPF_FIELD_GROUPS, groups, 2), 0);
  ASSERT_EQ(XPFSetField(f, XPF_FIELD_GROUP_COLORWAYS, ways, 2), 0);
  ASSERT_EQ(XPFSetField(f, XPF_FIELD_OUTLINE, outline, 3), 0);
  ASSERT_EQ(XPFSetField(f, XPF_FIELD_SEPARATION, separation.data(), 1), 0);
  for (int y = 0; y < 3; ++y) ASSERT_EQ(XPFWriteLine(f, Row(1500, y, size_class, false).data()), 0);
  ASSERT_EQ(XPFClose(f), 0);
  // The protection bytes belong to the vector, and the record came from calloc, so plain free is
  // right here. Records handed out by XPFGetField go to XPFFree instead.
  extra->protection = nullptr;
  free(extra);

  f = XPFOpen(path.c_str(), "r");
  ASSERT_NE(f, nullptr) << errno;
  // The header is already decoded when the open returns, without a call to XPFGetField.
  EXPECT_EQ(std::memcmp(f->header, &header, sizeof header), 0);

  // Plain fields come back byte for byte.
  struct Plain {
    int field;
    const void* data;
    size_t bytes;
    // What XPFGetField and XPFInquire return: records, not bytes. The outline has count 3 but 24
    // bytes.
    int count;
  };
  const Plain plain[] = {
      {XPF_FIELD_HEADER, &header, sizeof header, 1},
      {XPF_FIELD_COLORS, colors.data(), colors.size(), 5},
      {XPF_FIELD_TEXTBOXES, textboxes.data(), textboxes.size(), 2},
      {XPF_FIELD_LAYERS, layers.data(), layers.size(), 3},
      {XPF_FIELD_COMBINATIONS, combinations.data(), combinations.size(), 1},
      {XPF_FIELD_OUTLINE, outline, sizeof outline, 3},
      {XPF_FIELD_SEPARATION, separation.data(), separation.size(), 1},
  };
  for (const Plain& p : plain) {
    SCOPED_TRACE(p.field);
    void* block = nullptr;
    // The library allocates the block and hands it to the caller. XPFFree takes the address of the
    // pointer, so that it can set it to null after freeing.
    ASSERT_EQ(XPFGetField(f, p.field, &block), p.count);
    EXPECT_EQ(XPFInquire(f, p.field), p.count);
    EXPECT_EQ(XPFFieldBytes(f, p.field), static_cast<int64_t>(p.bytes));
    EXPECT_EQ(std::memcmp(block, p.data, p.bytes), 0);
    XPFFree(&block, p.field, p.count);
    EXPECT_EQ(block, nullptr);
  }
  std::vector<uint8_t> loaded(combinations.size());
  // Fills the caller's own buffer and returns bytes where XPFGetField returns records. The last
  // argument is the room in the buffer: 15 bytes suffice here, while 3 give a negative result and
  // no partial copy to rely on.
  EXPECT_EQ(XPFLoadField(f, XPF_FIELD_COMBINATIONS, loaded.data(), static_cast<int64_t>(loaded.size())),
            static_cast<int64_t>(combinations.size()));
  EXPECT_EQ(loaded, combinations);
  EXPECT_LT(XPFLoadField(f, XPF_FIELD_COMBINATIONS, loaded.data(), 3), 0);  // does not fit

  XpfExtraRec* got_extra = nullptr;
  ASSERT_EQ(XPFGetField(f, XPF_FIELD_EXTRA, &got_extra), 1);
  EXPECT_EQ(got_extra->view_saved, 1);
  EXPECT_EQ(got_extra->magnification, 4);
  EXPECT_EQ(got_extra->origin_x, -12);
  EXPECT_EQ(got_extra->grid_step_y, 33);
  EXPECT_EQ(got_extra->layer_protection[47][257], 1);
  EXPECT_EQ(got_extra->reserved[5], 9);
  ASSERT_NE(got_extra->protection, nullptr);
  // An address means nothing in a file, so what has to survive is the bytes behind the pointer,
  // and those are compared.
  EXPECT_EQ(std::memcmp(got_extra->protection, protection.data(), protection.size()), 0);
  XPFFree(&got_extra, XPF_FIELD_EXTRA, 1);

  XpfColorway* got_ways = nullptr;
  ASSERT_EQ(XPFGetField(f, XPF_FIELD_GROUP_COLORWAYS, &got_ways), 2);
  EXPECT_STREQ(got_ways[0].name, "Summer");
  // The count is asserted before the entries are touched, because a wrong one would make the lines
  // below index past the array.
  ASSERT_EQ(got_ways[0].count, 3);
  EXPECT_STREQ(got_ways[0].colors[0].name, "Navy");
  EXPECT_EQ(got_ways[0].colors[2].data[63], 0xEE);
  EXPECT_STREQ(got_ways[1].name, "Empty");
  EXPECT_EQ(got_ways[1].colors, nullptr);
  XPFFree(&got_ways, XPF_FIELD_GROUP_COLORWAYS, 2);
  EXPECT_EQ(XPFInquire(f, XPF_FIELD_COLORWAYS), 0);  // groups: colourways went to 28 only

  XpfColorGroup* got_groups = nullptr;
  ASSERT_EQ(XPFGetField(f, XPF_FIELD_GROUPS, &got_groups), 2);
  EXPECT_EQ(got_groups[0].green, 2);
  ASSERT_EQ(got_groups[0].count, 4);
  EXPECT_EQ(got_groups[0].members[3], 4000000u);
  EXPECT_EQ(got_groups[1].red, 9);
  EXPECT_EQ(got_groups[1].members, nullptr);
  XPFFree(&got_groups, XPF_FIELD_GROUPS, 2);

  uint16_t* lengths = nullptr;
  // Nobody set this field: the library builds it from the rows as they are written, one 16-bit
  // length for each sub-line, three rows of two.
  ASSERT_EQ(XPFGetField(f, XPF_FIELD_LINE_LENGTHS, &lengths), 3 * 2);
  for (int i = 0; i < 6; ++i) EXPECT_GT(lengths[i], 0);
  XPFFree(&lengths, XPF_FIELD_LINE_LENGTHS, 6);
  EXPECT_EQ(XPFClose(f), 0);
}

TEST(XpfFields, EmptyCombinationFieldAndMissingFields) {
  const std::string path = Path("nolayers.xpf");
  XpfImageHeader header = MakeHeader(10, 1, 6, 0, 2);
  uint8_t colors[8] = {0, 255, 255, 255, 0, 0, 0, 0};
  XpfFile* f = XPFOpen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(XPFSetField(f, XPF_FIELD_HEADER, &header, 1), 0);
  ASSERT_EQ(XPFSetField(f, XPF_FIELD_COLORS, colors, 2), 0);
  // A count of zero with a null pointer is a valid call. It records that there are no layers,
  // which is what gives the combinations below a known size of zero.
  ASSERT_EQ(XPFSetField(f, XPF_FIELD_LAYERS, nullptr, 0), 0);
  ASSERT_EQ(XPFSetField(f, XPF_FIELD_COMBINATIONS, nullptr, 1), 0);  // no layers: an empty block
  EXPECT_NE(XPFSetField(f, XPF_FIELD_COLORS, colors, 2), 0);         // a field is written once
  EXPECT_EQ(errno, ZEF_ERR_USAGE);
  // An unknown field number is refused as well. None of these refusals spoils the file, since the
  // close below still succeeds.
  EXPECT_NE(XPFSetField(f, 99, colors, 1), 0);
  // The header promises one row and none was written, yet the close succeeds. Rows may be left out
  // altogether; a started but unfinished set makes the close fail, as IncompleteRowsMakeNoFile
  // shows.
  ASSERT_EQ(XPFClose(f), 0);

  // Combinations before the layers cannot be sized: refused, not cut short.
  f = XPFOpen(Path("early.xpf").c_str(), "w");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(XPFSetField(f, XPF_FIELD_HEADER, &header, 1), 0);
  EXPECT_NE(XPFSetField(f, XPF_FIELD_COMBINATIONS, colors, 1), 0);
  EXPECT_EQ(errno, ZEF_ERR_USAGE);
  // Gives up the file without putting anything at the path, where XPFClose would finish it.
  XPFDiscard(f);

  f = XPFOpen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  // Present but empty: one record of zero bytes. An absent field reports a count of 0, so the
  // count tells the two apart and the size does not.
  EXPECT_EQ(XPFInquire(f, XPF_FIELD_COMBINATIONS), 1);
  EXPECT_EQ(XPFFieldBytes(f, XPF_FIELD_COMBINATIONS), 0);
  // The address is never followed. It is a marker that would be overwritten if the call stored
  // anything, null included.
  void* block = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(XPFGetField(f, XPF_FIELD_COLORWAYS, &block), 0);  // absent: pointer unchanged
  EXPECT_EQ(block, reinterpret_cast<void*>(0x1));
  EXPECT_EQ(XPFFirstSubLineOffset(f), -1);
  const uint16_t* table = reinterpret_cast<const uint16_t*>(0x1);
  // Both outputs start with values the call must replace. XPFLineLengths writes null and 0 when
  // there are no rows, unlike XPFGetField, which leaves the pointer alone for an absent field.
  int64_t count = -1;
  EXPECT_EQ(XPFLineLengths(f, &table, &count), 0);  // no rows: no table
  EXPECT_EQ(table, nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(XPFLineLengths(f, nullptr, &count), -1);
  EXPECT_EQ(errno, ZEF_ERR_USAGE);
  EXPECT_EQ(XPFClose(f), 0);

  f = XPFOpen(Path("writing.xpf").c_str(), "w");  // not open for reading
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(XPFLineLengths(f, &table, &count), -1);
  EXPECT_EQ(errno, ZEF_ERR_USAGE);
  XPFDiscard(f);
}

TEST(XpfFields, HeaderMustComeFirstAndFitTheLimits) {
  const std::string path = Path("order.xpf");
  uint8_t colors[4] = {};
  XpfFile* f = XPFOpen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  EXPECT_NE(XPFSetField(f, XPF_FIELD_COLORS, colors, 1), 0);
  EXPECT_EQ(errno, ZEF_ERR_USAGE);
  // One colour above the limit. A refused header does not count as set, so the row below is still
  // turned away for want of one.
  XpfImageHeader header = MakeHeader(10, 1, 25, 0, ZEF_MAX_COLORS + 1);
  EXPECT_NE(XPFSetField(f, XPF_FIELD_HEADER, &header, 1), 0);
  EXPECT_EQ(errno, ZEF_ERR_LIMIT);
  uint32_t row[10] = {};
  EXPECT_NE(XPFWriteLine(f, row), 0);  // no header yet
  EXPECT_EQ(XPFClose(f), 0);           // a file of no fields is still a file
}

// ---------------------------------------------------------------------------
// Rows

struct RowCase {
  int size_class;
  int mask_mode;
  int width;
};

class XpfRows : public ::testing::TestWithParam<RowCase> {};

// The expected packed bytes are made with ZEF_PackValues, independently of the file, and then
// compared with three ways of reading: unpacked rows, packed sub-lines in sequence, and a plain
// memory map of the file.
TEST_P(XpfRows, RowsReadBackPixelForPixelAndMapTheSame) {
  const RowCase c = GetParam();
  const int height = 4;
  const std::string path = Path("rows.xpf");
  // Rows written by all three writers in turn.
  XpfFile* f = XPFOpen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  XpfImageHeader header = MakeHeader(c.width, height, c.size_class, c.mask_mode, 1u << (c.size_class - 1));
  ASSERT_EQ(XPFSetField(f, XPF_FIELD_HEADER, &header, 1), 0);
  const ZefSizeClass cls = ZEF_SizeClass(c.size_class, c.mask_mode != 0, ZEF_MAX_COLORS);
  std::vector<std::vector<uint8_t>> sublines;
  // Room for four bytes a pixel in a full sub-line of 1024 pixels, with some to spare.
  std::vector<uint8_t> buffer(4 * 1024 + 16);
  for (int y = 0; y < height; ++y) {
    std::vector<uint32_t> row = Row(c.width, y, c.size_class, c.mask_mode != 0);
    std::vector<uint8_t> joined;
    for (int s = 0; s < ZEF_SubLines(c.width); ++s) {
      // Sub-line s starts at pixel s * 1024, and the last one may be shorter: width 1025 gives
      // 1024 pixels and then 1. The result is the number of bytes used, not of pixels.
      const int n = ZEF_PackValues(&cls, row.data() + s * 1024, ZEF_SubLineWidth(c.width, s), buffer.data());
      sublines.emplace_back(buffer.begin(), buffer.begin() + n);
      joined.insert(joined.end(), buffer.begin(), buffer.begin() + n);
    }
    // Rows 0 and 3 go in as pixels, row 1 as one packed line and row 2 sub-line by sub-line. This
    // also checks that the writers can follow one another within one image.
    if (y % 3 == 0) {
      ASSERT_EQ(XPFWriteLine(f, row.data()), 0);
    } else if (y % 3 == 1) {
      ASSERT_EQ(XPFWritePackedLine(f, joined.data(), static_cast<int>(joined.size())), 0);
    } else {
      // The sub-lines of the current row were just appended, so they are the last ones in the
      // list. For width 3000 in row 2 they are entries 6, 7 and 8.
      for (size_t s = sublines.size() - ZEF_SubLines(c.width); s < sublines.size(); ++s)
        ASSERT_EQ(XPFWritePackedSubLine(f, sublines[s].data(), static_cast<int>(sublines[s].size())), 0);
    }
  }
  ASSERT_EQ(XPFClose(f), 0);

  f = XPFOpen(path.c_str(), "r");
  ASSERT_NE(f, nullptr) << errno;
  std::vector<uint32_t> got(static_cast<size_t>(c.width));
  for (int y = height - 1; y >= 0; --y) {  // any order
    ASSERT_EQ(XPFReadLine(f, y, got.data()), 0);
    EXPECT_EQ(got, Row(c.width, y, c.size_class, c.mask_mode != 0)) << "row " << y;
  }
  for (const auto& expected : sublines) {
    // This reader keeps its own place and goes through the file in order. The row reads above,
    // made from the bottom up, must not have moved it from the first sub-line.
    ASSERT_EQ(XPFReadPackedSubLine(f, buffer.data(), static_cast<int>(expected.size())),
              static_cast<int>(expected.size()));
    EXPECT_EQ(std::memcmp(buffer.data(), expected.data(), expected.size()), 0);
  }
  EXPECT_LE(XPFReadPackedSubLine(f, buffer.data(), 0), 0);  // past the last one

  // The image store maps the file read-only and walks the sub-lines from the
  // reported offset with the line-length table.
  const int64_t first = XPFFirstSubLineOffset(f);
  uint16_t* lengths = nullptr;
  // The caller owns this copy, so it stays usable after the close and serves the walk through the
  // map below.
  ASSERT_EQ(XPFGetField(f, XPF_FIELD_LINE_LENGTHS, &lengths), static_cast<int>(sublines.size()));
  // The open file's own table holds the same words as the field's copy.
  const uint16_t* own = nullptr;
  int64_t own_count = -1;
  // This table belongs to the open file and is not freed by the caller. It is compared before the
  // close for that reason.
  ASSERT_EQ(XPFLineLengths(f, &own, &own_count), 0);
  ASSERT_EQ(own_count, static_cast<int64_t>(sublines.size()));
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(std::memcmp(own, lengths, sublines.size() * sizeof(uint16_t)), 0);
  ASSERT_EQ(XPFClose(f), 0);
  int fd = open(path.c_str(), O_RDONLY);
  struct stat info;
  ASSERT_EQ(fstat(fd, &info), 0);
  void* map = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_SHARED, fd, 0);
  // A mapping stays valid after its descriptor is closed, so the descriptor is not needed past
  // this point.
  close(fd);
  ASSERT_NE(map, MAP_FAILED);
  const uint8_t* at = static_cast<const uint8_t*>(map) + first;
  for (size_t i = 0; i < sublines.size(); ++i) {
    ASSERT_EQ(lengths[i], sublines[i].size());
    EXPECT_EQ(std::memcmp(at, sublines[i].data(), lengths[i]), 0) << "sub-line " << i;
    // The step is exactly the stored length, which proves that sub-lines lie back to back, with no
    // padding between them or between rows.
    at += lengths[i];
  }
  munmap(map, static_cast<size_t>(info.st_size));
  XPFFree(&lengths, XPF_FIELD_LINE_LENGTHS, 0);
}

// The widths sit around the sub-line size: a single pixel, one pixel over a boundary (1025, 2049),
// exactly two sub-lines (2048) and a shorter last one (1500, 3000). Class 17 runs with and without
// a mask, because the mask takes one bit from the index.
INSTANTIATE_TEST_SUITE_P(Classes, XpfRows,
                         ::testing::Values(RowCase{6, 0, 1}, RowCase{8, 1, 1025}, RowCase{15, 0, 3000},
                                           RowCase{16, 0, 2048}, RowCase{17, 0, 1500}, RowCase{17, 1, 1500},
                                           RowCase{20, 1, 2049}),
                         [](const auto& info) {
                           // Test names must be unique and may hold only letters, digits and
                           // underscores, so the three numbers are joined by letters, as in
                           // c17m0w1500.
                           return "c" + std::to_string(info.param.size_class) + "m" +
                                  std::to_string(info.param.mask_mode) + "w" + std::to_string(info.param.width);
                         });

TEST(XpfPackedLine, RunsCrossingSubLineBoundariesAreSplit) {
  const std::string path = Path("split.xpf");
  const int width = 3000, b = 6;
  XpfFile* f = XPFOpen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  XpfImageHeader header = MakeHeader(width, 3, b, 0, 32);
  ASSERT_EQ(XPFSetField(f, XPF_FIELD_HEADER, &header, 1), 0);
  // A run is stored less one above the b value bits: 1000 pixels of value 1 are 999 << 6 | 1 =
  // 63937. With b = 6 the longest run of 1024 still fits, as 1023 << 6 | 63 is 65535.
  auto word = [&](int run, int value) { return static_cast<uint16_t>((run - 1) << b | value); };
  // 1000 x 1, 1000 x 2, 1000 x 3: the second run crosses into sub-line 1,
  // the third into sub-line 2.
  const uint16_t row0[] = {word(1000, 1), word(1000, 2), word(1000, 3)};
  // A run of 1024 starting at pixel 1000 (crosses) and unequal runs after.
  const uint16_t row1[] = {word(1000, 4), word(1024, 5), word(976, 6)};
  // The runs add up to 3001 pixels here and to 2999 in the next line, against a width of 3000. A
  // packed line must cover its row exactly.
  const uint16_t too_long[] = {word(1000, 1), word(1000, 2), word(1001, 3)};
  const uint16_t too_short[] = {word(1000, 1), word(1000, 2), word(999, 3)};
  ASSERT_EQ(XPFWritePackedLine(f, row0, sizeof row0), 0);
  EXPECT_NE(XPFWritePackedLine(f, too_long, sizeof too_long), 0);
  EXPECT_EQ(errno, ZEF_ERR_USAGE);
  EXPECT_NE(XPFWritePackedLine(f, too_short, sizeof too_short), 0);
  EXPECT_NE(XPFWritePackedLine(f, row0, 5), 0);  // odd byte count
  // Goes in as row 1, because the refused calls above did not use up a row. Had one of them
  // counted, the next line would already be past the height of 3.
  ASSERT_EQ(XPFWritePackedLine(f, row1, sizeof row1), 0);
  ASSERT_EQ(XPFWritePackedLine(f, row0, sizeof row0), 0);
  EXPECT_NE(XPFWritePackedLine(f, row0, sizeof row0), 0);  // past the height
  ASSERT_EQ(XPFClose(f), 0);

  f = XPFOpen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  uint8_t buffer[3072];
  // Row 0: [1000 x 1, 24 x 2] [976 x 2, 48 x 3] [952 x 3].
  const std::vector<std::vector<uint16_t>> expected = {
      {word(1000, 1), word(24, 2)}, {word(976, 2), word(48, 3)}, {word(952, 3)},
      {word(1000, 4), word(24, 5)}, {word(1000, 5), word(24, 6)}, {word(952, 6)}};
  for (const auto& words : expected) {
    ASSERT_EQ(XPFReadPackedSubLine(f, buffer, 0), static_cast<int>(words.size() * 2));
    EXPECT_EQ(std::memcmp(buffer, words.data(), words.size() * 2), 0);
  }
  std::vector<uint32_t> got(width);
  // Two sub-lines in sequence were read for rows 0 and 1 up to here, but a row read may go
  // straight to any row. Row 2 holds the same runs as row 0, so the values change at pixels 1000
  // and 2000.
  ASSERT_EQ(XPFReadLine(f, 2, got.data()), 0);
  EXPECT_EQ(got[999], 1u);
  EXPECT_EQ(got[1000], 2u);
  EXPECT_EQ(got[2999], 3u);
  XPFClose(f);
}

TEST(XpfRows, MaskBitIsKeptUnlessStripped) {
  const std::string path = Path("mask.xpf");
  // Class 9 with a mask keeps the index in the low 8 bits and the mask in bit 0x100. In row 1 the
  // stripes 0 to 99 and 200 to 299 are masked.
  ASSERT_TRUE(WriteImage(path, 300, 2, 9, 2));
  XpfFile* f = XPFOpen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::vector<uint32_t> kept(300), stripped(300);
  ASSERT_EQ(XPFReadLine(f, 1, kept.data()), 0);
  // A setting of the open file that acts on later reads. The bytes on disk stay as they are, so
  // the same row can be read in both forms.
  ASSERT_EQ(XPFStripMask(f, 1), 0);
  ASSERT_EQ(XPFReadLine(f, 1, stripped.data()), 0);
  int masked = 0;
  for (int x = 0; x < 300; ++x) {
    masked += (kept[x] & 0x100) != 0;
    EXPECT_EQ(stripped[x], kept[x] & 0xFF);
  }
  // Without a masked pixel in the row the comparison above would pass even if stripping did
  // nothing.
  EXPECT_GT(masked, 0);
  std::vector<uint16_t> narrow(300);
  ASSERT_EQ(XPFReadLine16(f, 1, narrow.data()), 0);
  EXPECT_EQ(narrow[5], stripped[5]);
  XPFClose(f);
}

TEST(XpfRows, IncompleteRowsMakeNoFile) {
  const std::string path = Path("short.xpf");
  ASSERT_TRUE(testsupport::WriteFile(path, "previous"));
  XpfFile* f = XPFOpen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  XpfImageHeader header = MakeHeader(100, 5, 8, 0, 100);
  ASSERT_EQ(XPFSetField(f, XPF_FIELD_HEADER, &header, 1), 0);
  std::vector<uint32_t> row(100, 3);
  // One row of five. The missing four are noticed at the close, which must then fail and leave the
  // old content in place.
  ASSERT_EQ(XPFWriteLine(f, row.data()), 0);
  EXPECT_NE(XPFClose(f), 0);
  EXPECT_EQ(errno, ZEF_ERR_CODEC);
  EXPECT_EQ(testsupport::ReadFile(path), "previous");
}

TEST(XpfRows, DiscardedFileLeavesTheTargetAsItWas) {
  const std::string path = Path("discard.xpf");
  ASSERT_TRUE(testsupport::WriteFile(path, "previous"));
  XpfFile* f = XPFOpen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  XpfImageHeader header = MakeHeader(100, 1, 8, 0, 100);
  ASSERT_EQ(XPFSetField(f, XPF_FIELD_HEADER, &header, 1), 0);
  // The new content has to stay apart from the target until the close, or the old bytes would be
  // lost by now.
  XPFDiscard(f);
  EXPECT_EQ(testsupport::ReadFile(path), "previous");
  int entries = 0;
  // Counting the files in the folder finds a temporary one left behind. It works because the
  // folder holds nothing but this test's target.
  for (const auto& e : std::filesystem::directory_iterator(path.substr(0, path.rfind('/')))) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1);
}

TEST(XpfSave, FinalModeIsTheCallersWhateverTheUmask) {
  // The shared temporary folder's usual umask: a document is readable by all,
  // a private file (an undo snapshot) only by its owner, also when it
  // replaces a file of another mode.
  const mode_t saved = umask(022);
  struct Case {
    const char* mode;
    mode_t previous;  // mode of a file already at the path, 0 for none
    mode_t want;
  } cases[] = {
      {"w", 0, 0644}, {"wp", 0, 0600}, {"wp", 0644, 0600}, {"wp", 0666, 0600}, {"w", 0600, 0644},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " over " << std::oct << c.previous);
    const std::string path = Path("mode" + std::to_string(i++) + ".xpf");
    // The mode is set with chmod, because the umask would take bits away from a mode given at
    // creation: 0666 would become 0644 under 022.
    if (c.previous) {
      ASSERT_TRUE(testsupport::WriteFile(path, "previous"));
      ASSERT_EQ(chmod(path.c_str(), c.previous), 0);
    }
    XpfFile* f = XPFOpen(path.c_str(), c.mode);
    ASSERT_NE(f, nullptr);
    XpfImageHeader h = MakeHeader(100, 1, 8, 0, 4);
    std::vector<uint8_t> colors(4 * 4, 0x40);
    ASSERT_EQ(XPFSetField(f, XPF_FIELD_HEADER, &h, 1), 0);
    ASSERT_EQ(XPFSetField(f, XPF_FIELD_COLORS, colors.data(), 4), 0);
    ASSERT_EQ(XPFWriteLine(f, Row(100, 0, 8, false).data()), 0);
    ASSERT_EQ(XPFClose(f), 0);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The old file's mode must not carry over in either direction: a private save over 0644 ends
    // as 0600, and a plain save over 0600 ends as 0644.
    EXPECT_EQ(st.st_mode & 07777, c.want);
  }
  // umask can only be read by setting it, so one call both restores the earlier value and shows
  // that 022 was still in force.
  EXPECT_EQ(umask(saved), 022);  // the library never changes the umask
  // The letter for a private file is accepted after a single w and nowhere else, and it takes no
  // number.
  for (const char* bad : {"pw", "wpp", "p", "rp", "w0600"}) {
    EXPECT_EQ(XPFOpen(Path("bad.xpf").c_str(), bad), nullptr) << bad;
    EXPECT_EQ(errno, ZEF_ERR_USAGE) << bad;
  }
}

TEST(XpfCopy, CopiesFieldsAndRowsAndStopsOnRequest) {
  const std::string from = Path("from.xpf");
  const std::string to = Path("to.xpf");
  ASSERT_TRUE(WriteImage(from, 2100, 6, 10, 0));
  ASSERT_EQ(XPFCopy(from.c_str(), to.c_str(), nullptr), 0);
  // The copy is identical to the byte, so nothing that differs from one save to the next, such as
  // a time, may go into a file.
  EXPECT_EQ(testsupport::ReadFile(from), testsupport::ReadFile(to));
  ASSERT_TRUE(testsupport::WriteFile(to, "kept"));
  // The callback is asked as the copy proceeds and ends it by returning 0, here from step 3 on.
  // Stopping counts as a failure with its own number, and the target keeps its old bytes.
  EXPECT_EQ(XPFCopy(from.c_str(), to.c_str(), [](int step) { return step < 3 ? 1 : 0; }), ZEF_STOPPED);
  EXPECT_EQ(errno, ZEF_STOPPED);
  EXPECT_EQ(testsupport::ReadFile(to), "kept");
}

// ---------------------------------------------------------------------------
// Saves that fail keep the previous file

TEST(XpfSave, ReadOnlyFolderKeepsThePreviousFile) {
  const std::string folder = testsupport::NewFolder("readonly");
  const std::string path = folder + "/design.xpf";
  ASSERT_TRUE(WriteImage(path, 50, 2, 6, 0));
  const std::string before = testsupport::ReadFile(path);
  // Without write permission on the folder no new file can be created in it, although the design
  // itself stays writable. A save that overwrote it in place would succeed and be caught here.
  chmod(folder.c_str(), 0555);
  // The superuser is not held back by permission bits, so the save has to run as an ordinary user.
  // The result tells the outcomes apart: 1 for a save that went through, 2 for a wrong error
  // number.
  const int result = testsupport::RunUnprivileged([&] {
    if (WriteImage(path, 60, 3, 6, 0)) return 1;
    return errno == EACCES ? 0 : 2;
  });
  // Restored before the checks, so that the folder can be cleaned up even if they fail.
  chmod(folder.c_str(), 0755);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(testsupport::ReadFile(path), before);
}

TEST(XpfSave, FullDeviceKeepsThePreviousFile) {
  // A file-size limit makes every write past it fail as on a full device.
  const std::string path = Path("full.xpf");
  ASSERT_TRUE(WriteImage(path, 50, 2, 6, 0));
  const std::string before = testsupport::ReadFile(path);
  int error = 0;
  const bool written = testsupport::WithFileSizeLimit(64 * 1024, [&] {
    // The image has to pack to more than the 64 KiB limit, or the save would succeed and prove
    // nothing.
    const bool ok = WriteImage(path, 4000, 200, 15, 0);
    // Kept inside the callback, because lifting the limit afterwards may change errno. The system
    // reports EFBIG for such a limit, where a really full device gives ENOSPC.
    error = errno;
    return ok;
  });
  EXPECT_FALSE(written);
  EXPECT_EQ(error, EFBIG);
  EXPECT_EQ(testsupport::ReadFile(path), before);
  // No temporary file is left beside it.
  const std::string folder = path.substr(0, path.rfind('/'));
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1);
}

// ---------------------------------------------------------------------------
// Damaged files

class XpfDamaged : public ::testing::Test {
 protected:
  void SetUp() override {
    good_ = Path("good.xpf");
    // Each of the 3 rows has two sub-lines, 1024 and 76 pixels wide. The offsets and counts used
    // by the tests below rest on this shape.
    ASSERT_TRUE(WriteImage(good_, 1100, 3, 8, 0));
    bytes_ = testsupport::ReadFile(good_);
    XpfFile* f = XPFOpen(good_.c_str(), "r");
    ASSERT_NE(f, nullptr);
    first_ = static_cast<size_t>(XPFFirstSubLineOffset(f));
    XPFClose(f);
  }
  // Opens a changed copy; the error number, or 0 when it opened.
  int OpenChanged(const std::string& bytes) {
    const std::string path = Path("bad.xpf");
    // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot stand in a
    // function that returns int.
    EXPECT_TRUE(testsupport::WriteFile(path, bytes));
    XpfFile* f = XPFOpen(path.c_str(), "r");
    if (!f) return errno;
    // A file that opens must still read safely.
    std::vector<uint32_t> row(1100);
    // The results are ignored on purpose: a damaged row may give an error, but reading it must not
    // crash or run past the row buffer.
    for (int y = 0; y < 3; ++y) (void)XPFReadLine(f, y, row.data());
    XPFClose(f);
    return 0;
  }
  std::string With32(size_t at, uint32_t v) {
    std::string b = bytes_;
    zef::Put32(reinterpret_cast<uint8_t*>(&b[at]), v);
    return b;
  }
  std::string With64(size_t at, uint64_t v) {
    std::string b = bytes_;
    zef::Put64(reinterpret_cast<uint8_t*>(&b[at]), v);
    return b;
  }
  // Byte offset of directory entry i's member at.
  static size_t Entry(int i, int at) { return 64 + 32 * static_cast<size_t>(i) + static_cast<size_t>(at); }
  std::string good_;
  std::string bytes_;
  size_t first_ = 0;
};

TEST_F(XpfDamaged, EveryTruncationIsRefused) {
  // The unchanged bytes must open first; otherwise the refusals below could have another cause.
  ASSERT_EQ(OpenChanged(bytes_), 0);
  // Tries each length up to 2000, which takes in the directory, and then goes on in steps of 97 to
  // keep the test short. As 97 is odd, the cuts fall on odd and even offsets alike.
  for (size_t n = 0; n < bytes_.size(); n += (n < 2000 ? 1 : 97)) {
    const int error = OpenChanged(bytes_.substr(0, n));
    // Both numbers are right, because a very short piece cannot be recognised as this format at
    // all, while a longer one is known but incomplete.
    EXPECT_TRUE(error == ZEF_ERR_FORMAT || error == ZEF_ERR_DAMAGED) << n << ": " << error;
  }
}

TEST_F(XpfDamaged, BadCountsSizesAndOffsetsAreRefused) {
  // Directory: entry 0 is the header, 1 the colour table, 2 the line lengths.
  struct Case {
    const char* what;
    std::string bytes;
    int error;
  };
  std::string bad_magic = bytes_;
  bad_magic[1] = 'Y';
  std::string duplicate = bytes_;
  // Copies the four bytes of the field number, so that entry 1 claims to be a second header while
  // its offset and size still describe the colour table.
  std::memcpy(&duplicate[Entry(1, 0)], &duplicate[Entry(0, 0)], 4);
  std::string long_file = bytes_ + "x";
  // The 32-bit values at 8 and 12 hold two 16-bit numbers, so the neighbour is written back along
  // with the changed half. The huge offset is chosen so that adding a size to it wraps around to a
  // small number; a check that compares offset plus size with the file length would let it
  // through.
  const Case cases[] = {
      {"magic", bad_magic, ZEF_ERR_FORMAT},
      {"version", With32(8, 2 | 64 << 16), ZEF_ERR_FORMAT},
      {"field count", With32(12, 32 | 33 << 16), ZEF_ERR_DAMAGED},
      {"directory offset", With64(16, 1u << 30), ZEF_ERR_DAMAGED},
      {"file length", long_file, ZEF_ERR_DAMAGED},
      {"unknown field", With32(Entry(1, 0), 77), ZEF_ERR_DAMAGED},
      {"duplicate field", duplicate, ZEF_ERR_DAMAGED},
      {"record count", With32(Entry(1, 8), 0x7FFFFFFF), ZEF_ERR_DAMAGED},
      {"field offset past the file", With64(Entry(1, 16), bytes_.size() + 1), ZEF_ERR_DAMAGED},
      {"field size past the file", With64(Entry(1, 24), bytes_.size()), ZEF_ERR_DAMAGED},
      {"huge offset", With64(Entry(1, 16), ~0ull - 3), ZEF_ERR_DAMAGED},
      {"header size", With64(Entry(0, 24), 61), ZEF_ERR_DAMAGED},
      {"line table count", With32(Entry(2, 8), 5), ZEF_ERR_DAMAGED},
      {"first sub-line past the file", With64(24, bytes_.size() + 10), ZEF_ERR_DAMAGED},
      {"packed bytes", With64(32, 12), ZEF_ERR_DAMAGED},
      {"no rows but a table", With64(32, 0), ZEF_ERR_DAMAGED},
  };
  for (const Case& c : cases) EXPECT_EQ(OpenChanged(c.bytes), c.error) << c.what;
}

TEST_F(XpfDamaged, LineLengthTableThatDoesNotMatchIsRefused) {
  XpfFile* f = XPFOpen(good_.c_str(), "r");
  ASSERT_NE(f, nullptr);
  // Three rows of two sub-lines make six lengths of two bytes, so the table takes the last 12
  // bytes of the file.
  const size_t table = bytes_.size() - 6 * 2;  // the table is the last block
  XPFClose(f);
  auto with_word = [&](size_t i, uint16_t v) {
    std::string b = bytes_;
    zef::Put16(reinterpret_cast<uint8_t*>(&b[table + 2 * i]), v);
    return b;
  };
  const uint16_t first_len = zef::Get16(reinterpret_cast<const uint8_t*>(&bytes_[table]));
  // Adding 2 keeps the length even, so it is the sum and not the odd length that gives it away.
  EXPECT_EQ(OpenChanged(with_word(0, first_len + 2)), ZEF_ERR_DAMAGED);        // sum differs
  EXPECT_EQ(OpenChanged(with_word(0, first_len | 0x2000)), ZEF_ERR_DAMAGED);   // flag bits
  EXPECT_EQ(OpenChanged(with_word(1, 0)), ZEF_ERR_DAMAGED);                    // empty sub-line
  EXPECT_EQ(OpenChanged(with_word(1, 3)), ZEF_ERR_DAMAGED);                    // odd run bytes
  // The second sub-line has 1100 - 1024 = 76 pixels, and a run covers at least one, so 76 words or
  // 152 bytes are the most it can need. 154 is one word too many.
  EXPECT_EQ(OpenChanged(with_word(1, 2 * 76 + 2)), ZEF_ERR_DAMAGED);           // more words than pixels
  // A byte moved from one sub-line to the other keeps the sum of the table:
  // both lengths are odd, which the words alone tell, in the first row and
  // in the last.
  for (size_t i : {size_t{0}, size_t{4}}) {
    std::string b = bytes_;
    auto* at = reinterpret_cast<uint8_t*>(&b[table + 2 * i]);
    // Table entries 2k and 2k + 1 belong to row k, so index 4 is the first sub-line of row 2.
    zef::Put16(at, static_cast<uint16_t>(zef::Get16(at) + 1));
    zef::Put16(at + 2, static_cast<uint16_t>(zef::Get16(at + 2) - 1));
    EXPECT_EQ(OpenChanged(b), ZEF_ERR_DAMAGED) << "row " << i / 2;
  }
}

TEST_F(XpfDamaged, DamagedRowsReadAsErrorsNotCrashes) {
  // Runs in the first sub-line that cover more pixels than its width.
  std::string b = bytes_;
  // In this class the upper byte of a word is the run less one, so 0xFF01 stands for 256 pixels of
  // value 1. Four such words fill the 1024 pixels and the fifth already runs over; twenty are
  // written.
  for (size_t i = first_; i < first_ + 40; i += 2) zef::Put16(reinterpret_cast<uint8_t*>(&b[i]), 0xFF01);
  const std::string path = Path("runs.xpf");
  ASSERT_TRUE(testsupport::WriteFile(path, b));
  XpfFile* f = XPFOpen(path.c_str(), "r");
  // The open succeeds because the length table is untouched. The words themselves are checked when
  // their row is decoded.
  ASSERT_NE(f, nullptr);
  std::vector<uint32_t> row(1100);
  EXPECT_LT(XPFReadLine(f, 0, row.data()), 0);
  EXPECT_EQ(errno, ZEF_ERR_DAMAGED);
  // Row 1 is found through the length table and not by decoding row 0, so damage in one row does
  // not spread to the next.
  EXPECT_EQ(XPFReadLine(f, 1, row.data()), 0);
  EXPECT_LT(XPFReadLine(f, 3, row.data()), 0);  // past the height
  XPFClose(f);
}

TEST_F(XpfDamaged, ColorwayCountsPastTheirBlockAreRefused) {
  const std::string path = Path("ways.xpf");
  XpfFile* f = XPFOpen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  XpfImageHeader header = MakeHeader(4, 1, 6, 0, 2);
  uint8_t colors[8] = {};
  ZefChartEntry chart[2] = {};
  XpfColorway way{};
  way.count = 2;
  way.colors = chart;
  ASSERT_EQ(XPFSetField(f, XPF_FIELD_HEADER, &header, 1), 0);
  ASSERT_EQ(XPFSetField(f, XPF_FIELD_COLORS, colors, 2), 0);
  ASSERT_EQ(XPFSetField(f, XPF_FIELD_COLORWAYS, &way, 1), 0);
  ASSERT_EQ(XPFClose(f), 0);
  std::string b = testsupport::ReadFile(path);
  // The colourway block is the last one: its count word sits 250 bytes in.
  const size_t block = b.size() - (256 + 200);
  // A count of 3 asks for 300 bytes of entries where the block has 200. The open below still
  // succeeds, as the count is looked at when the field is fetched.
  zef::Put16(reinterpret_cast<uint8_t*>(&b[block + 250]), 3);
  ASSERT_TRUE(testsupport::WriteFile(path, b));
  f = XPFOpen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  XpfColorway* ways = nullptr;
  EXPECT_LT(XPFGetField(f, XPF_FIELD_COLORWAYS, &ways), 0);
  EXPECT_EQ(errno, ZEF_ERR_DAMAGED);
  // The pointer stays null after a failure, so the caller has nothing to free.
  EXPECT_EQ(ways, nullptr);
  XPFClose(f);
}

TEST(XpfOpen, MissingFilesAndOtherFilesGiveTheirNumbers) {
  EXPECT_EQ(XPFOpen((testsupport::Root() + "/none.xpf").c_str(), "r"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  const std::string text = Path("text.xpf");
  ASSERT_TRUE(testsupport::WriteFile(text, "hello, this is not a design file at all"));
  EXPECT_EQ(XPFOpen(text.c_str(), "r"), nullptr);
  EXPECT_EQ(errno, ZEF_ERR_FORMAT);
  // A folder can be opened for reading by the system call, so it has to be recognised as one and
  // reported with its own number.
  EXPECT_EQ(XPFOpen(testsupport::Root().c_str(), "r"), nullptr);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(XPFOpen(text.c_str(), "a"), nullptr);
  EXPECT_EQ(errno, ZEF_ERR_USAGE);
  // Closing a null file succeeds, so clean-up code may call it after a failed open.
  EXPECT_EQ(XPFClose(nullptr), 0);
}

}  // namespace

TEST(XpfRows, SixteenBitRowsAreTheLowBitsOfTheWideRows) {
  for (int size_class : {6, 8, 12, 16, 17, 20}) {
    for (int mask_mode : {0, 2}) {
      for (int strip : {0, 1}) {
        const std::string path = Path("narrow.xpf");
        ASSERT_TRUE(WriteImage(path, 2500, 4, size_class, mask_mode));
        XpfFile* f = XPFOpen(path.c_str(), "r");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(XPFStripMask(f, strip), 0);
        for (int y = 0; y < 4; ++y) {
          std::vector<uint32_t> wide(2500, 0xDEADBEEF);
          // One element more than the row is wide. The last one keeps its marker unless the 16-bit
          // reader writes past the end.
          std::vector<uint16_t> narrow(2501, 0xBEEF);
          ASSERT_EQ(XPFReadLine(f, y, wide.data()), 0);
          ASSERT_EQ(XPFReadLine16(f, y, narrow.data()), 0);
          const std::vector<uint32_t> written = Row(2500, y, size_class, mask_mode != 0);
          // Stripping changes values only where the file has a mask: class 17 with a mask keeps
          // 0xFFFF, while mask mode 0 keeps the full value even with stripping on.
          const uint32_t keep = strip && mask_mode ? (1u << (size_class - 1)) - 1 : ~0u;
          for (int x = 0; x < 2500; ++x) {
            ASSERT_EQ(wide[x], written[x] & keep) << size_class << " " << x;
            // Class 17 is where this matters first: its mask is bit 16 and is lost in a narrow row
            // whether or not it is stripped. In class 20 the upper index bits are lost as well.
            ASSERT_EQ(narrow[x], static_cast<uint16_t>(wide[x])) << size_class << " " << x;
          }
          EXPECT_EQ(narrow[2500], 0xBEEF);
        }
        XPFClose(f);
      }
    }
  }
}

// Rows are decoded where they lie in the read-ahead window; a row longer
// than the window (raw 24-bit pixels, over a megabyte) is read whole into the
// file's own row buffer instead. Both read the same values in any order,
// in 32-bit and 16-bit rows, as whole packed rows too.
TEST(XpfRows, RowsInAndBeyondTheReadWindowReadAsWritten) {
  // At three bytes a pixel the rows take 7503 and 1200003 bytes, so the second is longer than 1
  // MiB.
  for (int width : {2501, 400001}) {
    const int size_class = 20;
    const std::string path = Path("window.xpf");
    ASSERT_TRUE(WriteImage(path, width, 3, size_class, 0));
    XpfFile* f = XPFOpen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::vector<uint32_t> wide(static_cast<size_t>(width));
    std::vector<uint16_t> narrow(static_cast<size_t>(width));
    std::vector<uint8_t> packed(static_cast<size_t>(width) * 3 + 64);
    // Goes back, forward and then to the same row again, so a window or row buffer left from the
    // last read must be either still right or replaced.
    for (int y : {2, 0, 1, 1}) {
      SCOPED_TRACE(testing::Message() << "width " << width << " row " << y);
      const std::vector<uint32_t> written = Row(width, y, size_class, false);
      ASSERT_EQ(XPFReadLine(f, y, wide.data()), 0);
      ASSERT_EQ(XPFReadLine16(f, y, narrow.data()), 0);
      ASSERT_EQ(wide, written);
      for (int x = 0; x < width; ++x) ASSERT_EQ(narrow[static_cast<size_t>(x)], static_cast<uint16_t>(written[static_cast<size_t>(x)])) << x;
      // Returns the packed size in bytes, here exactly three a pixel with nothing between the
      // sub-lines.
      ASSERT_EQ(XPFReadPackedLine(f, y, packed.data()), width * 3);
      // Sampling every 997th pixel still reaches into each sub-line but perhaps the last, as 997
      // is less than 1024.
      for (int x = 0; x < width; x += 997) ASSERT_EQ(ZEF_Load24(&packed[static_cast<size_t>(x) * 3]), written[static_cast<size_t>(x)]) << x;
    }
    XPFClose(f);
  }
}

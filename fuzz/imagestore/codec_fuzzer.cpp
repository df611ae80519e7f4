// Random sub-lines and length tables for the sub-line decoder, the span
// readers over damaged stored data, the repair, and the mapping check.
//
// Input: byte 0 class (6 + n % 20), byte 1 flags (bit 0 masked image, bit 1
// mapping instead of the line store, bits 2-3 the sub-line), bytes 2-3 the
// colour count, byte 4 the format byte, then the stored bytes (line store) or,
// for the mapping, byte 5 rows, bytes 6-7 width, the length table and the file.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "design/imagestore/imagestore.h"

namespace {

constexpr int kWidth = 2 * imagestore::kSubLineWidth + 137;  // sub-lines 1024, 1024, 137

void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  NewFreeImage();
  Image.width = kWidth;
  Image.height = 2;
  Image.ncolors = 100;
  Image.rle_bits = 20;  // colour-sized tables large enough for every class used
  NewAllocColormap(nullptr);
  AllocImage(nullptr, 0);
  FillImage(0, 0);
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

void LineStore(const uint8_t* data, size_t size) {
  Setup();
  const int b = 6 + data[0] % 14;  // the tables were sized for class 20
  const int masked = data[1] & 1;
  const int s = (data[1] >> 2) % 3;
  Image.rle_bits = static_cast<uint8_t>(b);
  Image.mask_mode = static_cast<uint8_t>(masked ? 2 : 0);
  Image.ncolors = 1 + ((data[2] | data[3] << 8) % RLE_row(b, 0)->capacity);
  RLE_size = RLE_row(b, masked);
  const uint8_t format = data[4];
  const uint8_t* bytes = data + 5;
  const size_t length = std::min<size_t>(size - 5, imagestore::kLengthMask);

  const size_t i = static_cast<size_t>(s);
  const int w = Image.widths[s];
  if (SubData(&Image, i) && !(Image.lengths[i] & imagestore::kLengthNotOwned))
    free_i(SubData(&Image, i), Image.lengths[i] & imagestore::kLengthMask);
  // The stored bytes live in an exact-size block, so that any read past them
  // is caught.
  auto* copy = static_cast<uint8_t*>(malloc_i(length));
  std::memcpy(copy, bytes, length);
  Image.data[i] = copy;
  Image.lengths[i] = static_cast<uint16_t>(length);
  SubSetFormat(&Image, i, format);

  std::vector<uint32_t> out(static_cast<size_t>(imagestore::kSubLineWidth));
  Check(ISL_unpack(0, s, out.data()) == w, "unpack width");
  for (int x = 0; x < kWidth; x += 97) (void)RLE_GetPixel(&Image, 0, x);
  (void)RLE_GetPixel(&Image, 0, s * imagestore::kSubLineWidth + w - 1);
  std::vector<uint32_t> span(kWidth + 40);
  EXP_LineRead(span.data(), 0, -20, kWidth + 40);
  // Whatever the stored bytes, every value read stays inside the image's
  // colour-sized tables.
  for (uint32_t v : span) Check(v <= RLE_size->value_mask, "value inside the class");
  uint32_t* table = EnumerateIndexes(nullptr);
  std::free(table);

  // The repair leaves a sound sub-line that a second repair does not touch.
  CheckSubLine(0, s);
  Check(CheckSubLine(0, s) == 0, "repair is final");
  Check((Image.lengths[i] & imagestore::kLengthMask) <= 4 * w, "repaired length");

  // Conversion and span reads of the repaired line store.
  ISL_convert(0, s);
  std::vector<uint8_t> line(3 * kWidth + 16);
  Check(RLE_GetLine(0, 0, kWidth, line.data()) >= 0, "line");
  EXP_Cache(3);
  EXP_LineRead(span.data(), 0, 5, kWidth);
  for (int k = 0; k < kWidth; ++k) Check(span[k] <= RLE_size->value_mask, "cached value inside the class");
  EXP_LineWrite(span.data(), 1, 0, 100);
  EXP_Cache(4);

  // The raw codec calls on the untrusted bytes.
  std::vector<uint8_t> target(3 * imagestore::kSubLineWidth + 4);
  const int sb = 6 + format % 20, db = 6 + (format >> 3) % 20;
  RLE_chsize(bytes, static_cast<int>(length), sb, format & 1, target.data(), db, (format >> 1) & 1,
             w);
  const uint32_t map[4] = {3, 2, 1, 0};
  RLE_subst(bytes, static_cast<int>(length), sb, format & 1, target.data(), db, 0, map, 4, w);
  ImageRec rec{};
  rec.rle_bits = static_cast<uint8_t>(sb);
  const int x0 = data[2] % 300;
  RLE_Extract(&rec, bytes, target.data(), x0, x0 + data[3] % 700, std::min<size_t>(length, 1000));
  RLE_unpack32(bytes, out.data(), static_cast<int>(length), sb, static_cast<int>(out.size()));
}

void Mapping(const uint8_t* data, size_t size) {
  if (size < 8) return;
  ImageRec& rec = A[1];
  std::memset(static_cast<void*>(&rec), 0, sizeof rec);
  rec.rle_bits = static_cast<uint8_t>(6 + data[0] % 20);
  rec.ncolors = data[2] | data[3] << 8;
  rec.height = 1 + data[5] % 4;
  rec.width = 1 + (data[6] | data[7] << 8) % 3000;
  const size_t cells = static_cast<size_t>(rec.height) * ((rec.width + 1023) / 1024);
  size -= 8;
  data += 8;
  std::vector<uint16_t> lengths(cells, 0);
  const size_t given = std::min(cells, size / 2);
  for (size_t k = 0; k < given; ++k) lengths[k] = static_cast<uint16_t>(data[2 * k] | data[2 * k + 1] << 8);
  data += 2 * given;
  size -= 2 * given;
  const int fd = memfd_create("fuzz-map", MFD_CLOEXEC);
  if (fd < 0) return;
  if (write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return;
  }
  std::snprintf(rec.path, sizeof rec.path, "/proc/self/fd/%d", fd);
  if (MapImageSubLines(&rec, lengths.data(), given, 0) == 0) {
    // A mapped record reads every pixel without leaving the mapping.
    for (int y = 0; y < rec.height; ++y)
      for (int x = 0; x < rec.width; ++x) Check(RLE_GetPixel(&rec, y, x) < (1u << rec.rle_bits), "pixel");
    UnmapImageFile(&rec);
  }
  close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5 || size > 20000) return 0;
  if (data[1] & 2)
    Mapping(data, size);
  else
    LineStore(data, size);
  return 0;
}

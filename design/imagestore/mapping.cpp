// Read-only mapping of a native image file as the line store of a record
// (floating areas, the second image view). The record owns the mapping and
// the tables pointing into it until UnmapImageFile. SubPlaceBlock, which
// says where each sub-line of a block lies, serves the loader's block too.
//
// A mapped file comes from outside: before any sub-line is pointed into the
// mapping, every length word is checked against the record's class (exact raw
// lengths, run-length words inside their sub-line and summing to its width),
// every sub-line against the end of the file, and every index against the
// colour count. A file failing any check is refused whole.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "design/imagestore/codec_internal.h"
#include "zef/sublines.h"
#include "zef/zef.h"

using namespace imagestore;

namespace {

// Checks every sub-line of the table against the mapping; true when sound.
bool table_ok(const ImageRec* rec, const uint16_t* lengths, const uint8_t* base, size_t size,
              size_t first, int sublines, const uint16_t* widths) {
  const RleSizeClass* cls = ImageClassRow(rec);
  size_t offset = first;
  for (int y = 0; y < rec->height; ++y) {
    for (int s = 0; s < sublines; ++s) {
      const int length = lengths[static_cast<size_t>(y) * sublines + s] & kLengthMask;
      const int w = widths[s];
      if (offset > size || static_cast<size_t>(length) > size - offset) return false;
      if (!ZEF_SubLineSound(base + offset, length, w, cls, rec->ncolors)) return false;
      offset += static_cast<size_t>(length);
    }
  }
  return true;
}

template <typename T>
T* plain_array(size_t count) {
  return static_cast<T*>(std::calloc(count ? count : 1, sizeof(T)));
}

}  // namespace

int MapImageSubLines(ImageRec* rec, const uint16_t* lengths, size_t count, int64_t first_offset) {
  if (ImageHasRows(rec) || rec->map_base) return 0;
  if (rec->width <= 0 || rec->height <= 0 || rec->width > kMaxImageSide ||
      rec->height > kMaxImageSide || !RLE_row(rec->rle_bits, 0) || rec->ncolors > MAXCOLORSLIMIT ||
      !lengths || first_offset < 0) {
    errno = ZEF_ERR_DAMAGED;
    return -1;
  }
  const int sublines = (rec->width + kSubLineWidth - 1) / kSubLineWidth;
  const size_t cells = static_cast<size_t>(rec->height) * sublines;
  if (count < cells) {
    errno = ZEF_ERR_DAMAGED;
    return -1;
  }
  const int fd = open(rec->path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
    close(fd);
    errno = ZEF_ERR_DAMAGED;
    return -1;
  }
  const size_t size = static_cast<size_t>(st.st_size);
  void* base = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  close(fd);
  if (base == MAP_FAILED) {
    errno = ENOMEM;
    return -1;
  }
  uint16_t* widths = plain_array<uint16_t>(static_cast<size_t>(sublines));
  for (int s = 0; s < sublines; ++s) widths[s] = kSubLineWidth;
  if (rec->width % kSubLineWidth) widths[sublines - 1] = rec->width % kSubLineWidth;
  if (!table_ok(rec, lengths, static_cast<const uint8_t*>(base), size,
                static_cast<size_t>(first_offset), sublines, widths)) {
    munmap(base, size);
    std::free(widths);
    errno = ZEF_ERR_DAMAGED;
    return -1;
  }
  rec->map_base = static_cast<uint8_t*>(base);
  rec->map_size = size;
  rec->sublines = static_cast<uint16_t>(sublines);
  rec->widths = widths;
  rec->row_buffer_block = plain_array<uint16_t>(static_cast<size_t>(rec->width));
  rec->lengths = plain_array<uint16_t>(cells);
  rec->data = static_cast<uint8_t**>(malloc_sparse(sizeof(uint8_t*) * cells));
  rec->format_diffs = nullptr;  // sub-lines are in the class and variant of the head
  // Bit 14: the data lies in the mapping, which the store must never free or
  // change in place. A file too large for 32-bit starts keeps a pointer for
  // every sub-line.
  if (SubPlaceBlock(rec, lengths, static_cast<uint64_t>(first_offset)) != 0) {
    size_t offset = static_cast<size_t>(first_offset);
    for (size_t i = 0; i < cells; ++i) {
      rec->lengths[i] = static_cast<uint16_t>((lengths[i] & kLengthMask) | kLengthNotOwned);
      rec->data[i] = rec->map_base + offset;
      offset += lengths[i] & kLengthMask;
    }
  }
  return 0;
}

int SubPlaceBlock(ImageRec* rec, const uint16_t* lengths, uint64_t first) {
  const size_t rows = static_cast<size_t>(rec->height), sublines = rec->sublines;
  uint64_t end = first, widest = 0;
  for (size_t y = 0; y < rows; ++y) {
    uint64_t row = 0;
    for (size_t s = 0; s < sublines; ++s) row += lengths[y * sublines + s] & kLengthMask;
    widest = std::max(widest, row);
    end += row;
  }
  if (end >= uint64_t{1} << 32) return -1;
  free_sparse(rec->block_rows);
  free_sparse(rec->block_in_row);
  free_sparse(rec->block_offsets);
  rec->block_rows = nullptr;
  rec->block_in_row = nullptr;
  rec->block_offsets = nullptr;
  // Starts within a row fit 16 bits when every row is shorter than 64 KiB.
  const bool in_rows = widest <= UINT16_MAX;
  if (in_rows) {
    rec->block_rows = static_cast<uint32_t*>(malloc_table(sizeof(uint32_t) * rows));
    rec->block_in_row = static_cast<uint16_t*>(malloc_table(sizeof(uint16_t) * rows * sublines));
  } else {
    rec->block_offsets = static_cast<uint32_t*>(malloc_table(sizeof(uint32_t) * rows * sublines));
  }
  uint64_t at = first;
  for (size_t y = 0; y < rows; ++y) {
    if (in_rows) rec->block_rows[y] = static_cast<uint32_t>(at);
    uint32_t in_row = 0;
    for (size_t s = 0; s < sublines; ++s) {
      const size_t i = y * sublines + s;
      const uint16_t length = lengths[i] & kLengthMask;
      rec->lengths[i] = static_cast<uint16_t>(length | kLengthNotOwned);
      if (in_rows) rec->block_in_row[i] = static_cast<uint16_t>(in_row);
      else rec->block_offsets[i] = static_cast<uint32_t>(at + in_row);
      in_row += length;
    }
    at += in_row;
  }
  return 0;
}

int MapImageFile(ImageRec* rec) {
  if (ImageHasRows(rec) || rec->map_base) return 0;
  struct stat st;
  if (stat(rec->path, &st) != 0) return -1;
  XpfFile* file = XPFOpen(rec->path, "r");
  if (!file) return -1;
  uint16_t* lengths = nullptr;
  const int items = XPFGetField(file, XPF_FIELD_LINE_LENGTHS, &lengths);
  const int64_t first = XPFFirstSubLineOffset(file);
  XPFClose(file);
  if (items < 1 || !lengths) {
    if (lengths) XPFFree(&lengths, XPF_FIELD_LINE_LENGTHS, items);
    errno = ZEF_ERR_DAMAGED;
    return -1;
  }
  const int result = MapImageSubLines(rec, lengths, static_cast<size_t>(items), first);
  const int err = errno;
  XPFFree(&lengths, XPF_FIELD_LINE_LENGTHS, items);
  errno = err;
  return result;
}

int UnmapImageFile(ImageRec* rec) {
  if (!rec->map_base) return 0;
  munmap(rec->map_base, rec->map_size);
  rec->map_base = nullptr;
  rec->map_size = 0;
  free_sparse(rec->data);
  free_sparse(rec->block_rows);
  free_sparse(rec->block_in_row);
  free_sparse(rec->block_offsets);
  std::free(rec->widths);
  std::free(rec->row_buffer_block);
  std::free(rec->lengths);
  rec->widths = nullptr;
  rec->row_buffer_block = nullptr;
  rec->row_buffer = nullptr;
  rec->lengths = nullptr;
  rec->data = nullptr;
  rec->block_rows = nullptr;
  rec->block_in_row = nullptr;
  rec->block_offsets = nullptr;
  return 0;
}

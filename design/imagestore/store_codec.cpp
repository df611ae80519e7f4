// Sub-line codec of the line store: the size-class table, the sub-lines of
// Image and the records (storing, expanding, conversion to the current class,
// pixel, span and line reads, repair). The stored forms themselves are coded
// by the image-file library (zef/sublines.h); the RLE_ and EXP_ calls on bytes
// are the store's names for its functions.
// Owns RLE_sizes and RLE_size. Every decoder writes only within its output and
// reads only within the stored length: damaged data gives wrong pixels, never
// a stray access; CheckSubLine repairs it.
#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "design/imagestore/codec_internal.h"
#include "msgcat/msgcat.h"
#include "design/base/base.h"
#include "design/imagestore/undo.h"

using namespace imagestore;

namespace {

constexpr const RleSizeClass* kStartClass = &RLE_sizes[kMinClass][0];

}  // namespace

RleSizeClass RLE_sizes[kMaxClass + 1][2];
const RleSizeClass* RLE_size = kStartClass;
uint32_t MAXCOLORSLIMIT = kColorLimit;
uint32_t MAXCOLORSWARNING = kColorWarning;
uint32_t MAXCOLORSCRITICAL = kColorCritical;

namespace {

// The table is filled before main so that no caller meets an empty row.
struct TableInit {
  TableInit() { RLE_init(); }
} table_init;

// Stores w values as the new data of sub-line i in the form of cls; the data
// takes exactly the packed bytes.
void store_values(size_t i, const uint32_t* values, int w, const RleSizeClass* cls) {
  uint8_t packed[std::max(kRunBuffer, kRaw24Buffer)];
  static_assert(std::max(kRunBuffer, kRaw24Buffer) >= 3 * kSubLineWidth);
  const int bytes = PackValues(packed, values, w, cls);
  auto* buf = static_cast<uint8_t*>(malloc_i(static_cast<size_t>(bytes)));
  std::memcpy(buf, packed, static_cast<size_t>(bytes));
  ReplaceSubData(i, buf, bytes, RLE_FORMAT(cls->bits, cls->variant));
}

// Expanded data of full sub-lines, kept for the next expansion instead of
// freed (a stroke expands and packs many sub-lines in turn). Freed when the
// cache is flushed or turned off, and at exit.
constexpr size_t kExpandedBytes = sizeof(uint32_t) * kSubLineWidth + kExpandedSpare;
constexpr size_t kKeptExpanded = 64;
struct KeptExpanded {
  std::vector<uint8_t*> blocks;
  ~KeptExpanded() {
    for (uint8_t* block : blocks) std::free(block);
  }
} kept_expanded;

// A block for size - kExpandedSpare bytes of expanded values and the decoder's
// spare bytes past them. It is counted by the values' length alone, the
// length its sub-line records and free_i is given when the data is replaced
// (counting the spare too made the count grow with every expansion).
uint8_t* malloc_expanded(size_t size) {
  auto& kept = kept_expanded.blocks;
  if (size != kExpandedBytes || kept.empty()) {
    auto* block = static_cast<uint8_t*>(malloc_i(size));
    A_Memory.used -= kExpandedSpare;
    return block;
  }
  uint8_t* block = kept.back();
  kept.pop_back();
  A_Memory.used += size - kExpandedSpare;
  A_Memory.peak = std::max(A_Memory.peak, A_Memory.used);
  return block;
}

}  // namespace

void imagestore::FreeKeptExpanded() {
  for (uint8_t* block : kept_expanded.blocks) std::free(block);
  std::vector<uint8_t*>().swap(kept_expanded.blocks);
}

namespace {

bool valid_sub(int y, int s) {
  return ImageHasRows(&Image) && y >= 0 && y < Image.height && s >= 0 && s < Image.sublines;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared helpers

namespace imagestore {

const RleSizeClass* ImageClassRow(const ImageRec* rec) {
  const RleSizeClass* row = RLE_row(rec->rle_bits, rec->mask_mode != 0);
  return row ? row : &RLE_sizes[kMinClass][rec->mask_mode != 0];
}

const RleSizeClass* SubClassRow(const ImageRec* rec, size_t i) {
  if (rec->format_diffs) {
    const uint8_t f = SubFormat(rec, i);
    if (const RleSizeClass* row = RLE_row(RLE_FORMAT_CLASS(f), RLE_FORMAT_VARIANT(f))) return row;
  }
  return ImageClassRow(rec);
}

void DecodeStored(const uint8_t* data, int length, int w, const RleSizeClass* cls, uint32_t* out) {
  ZEF_DecodeByLength(data, length, cls, w, out);
}

int PackValues(uint8_t* out, const uint32_t* values, int count, const RleSizeClass* cls) {
  return ZEF_PackValues(cls, values, count, out);
}

void ReplaceSubData(size_t i, uint8_t* data, int bytes, uint8_t format) {
  const uint16_t word = Image.lengths[i];
  if (SubData(&Image, i) && !(word & kLengthNotOwned)) {
    const size_t length = word & kLengthMask;
    // Only blocks as large as an expansion's are kept (data of that length
    // may come from elsewhere, e.g. the undo step, in a block of its own size).
    if (length == sizeof(uint32_t) * kSubLineWidth && kept_expanded.blocks.size() < kKeptExpanded &&
        malloc_usable_size(SubData(&Image, i)) >= kExpandedBytes) {
      kept_expanded.blocks.push_back(SubData(&Image, i));
      A_Memory.used = length > A_Memory.used ? 0 : A_Memory.used - length;
    } else {
      free_i(SubData(&Image, i), length);
    }
  }
  Image.data[i] = data;
  Image.lengths[i] = static_cast<uint16_t>((word & (kLengthFlags & ~kLengthNotOwned)) |
                                           (static_cast<uint16_t>(bytes) & kLengthMask));
  SubSetFormat(&Image, i, static_cast<uint8_t>((SubFormat(&Image, i) & ZEF_FORMAT_SPARE_BITS) | format));
}

bool ResizeSubDataInPlace(size_t i, int bytes, uint8_t format) {
  const uint16_t word = Image.lengths[i];
  uint8_t* data = SubData(&Image, i);
  if (!data || (word & kLengthNotOwned) || bytes <= 0) return false;
  const size_t length = word & kLengthMask;
  if (length == sizeof(uint32_t) * kSubLineWidth) return false;
  // At least bytes, and less than the heap's next size up from bytes: the
  // block a fresh allocation of bytes would give.
  const size_t usable = malloc_usable_size(data);
  if (usable < static_cast<size_t>(bytes) || usable >= static_cast<size_t>(bytes) + 16) return false;
  A_Memory.used = (length > A_Memory.used ? 0 : A_Memory.used - length) + static_cast<size_t>(bytes);
  A_Memory.peak = std::max(A_Memory.peak, A_Memory.used);
  Image.lengths[i] = static_cast<uint16_t>((word & (kLengthFlags & ~kLengthNotOwned)) |
                                           (static_cast<uint16_t>(bytes) & kLengthMask));
  SubSetFormat(&Image, i, static_cast<uint8_t>((SubFormat(&Image, i) & ZEF_FORMAT_SPARE_BITS) | format));
  return true;
}

void RepackExpanded(int y, int s) {
  if (!valid_sub(y, s)) return;
  const size_t i = SubIndex(&Image, y, s);
  const int w = SubWidth(&Image, s);
  if (!SubData(&Image, i) || SubLength(&Image, i) != 4 * w || (Image.lengths[i] & kLengthNotOwned))
    return;
  RLE_size = ImageClassRow(&Image);
  auto* values = reinterpret_cast<uint32_t*>(SubData(&Image, i));
  // Values still coded in an older masked class get their mask bit moved
  // first, so that it does not turn into an index bit of the current class.
  const uint8_t f = SubFormat(&Image, i);
  if (RLE_FORMAT_VARIANT(f) && RLE_FORMAT_CLASS(f) != static_cast<int>(RLE_size->bits) &&
      RLE_row(RLE_FORMAT_CLASS(f), 1))
    EXP_convert(values, w, RLE_FORMAT_CLASS(f));
  store_values(i, values, w, RLE_size);
}

}  // namespace imagestore

// ---------------------------------------------------------------------------
// Class table

void RLE_init() {
  for (int b = kMinClass; b <= kMaxClass; ++b)
    for (int v = 0; v < 2; ++v) RLE_sizes[b][v] = ZEF_SizeClass(b, v, MAXCOLORSLIMIT);
}

void RLE_Reset() {
  MAXCOLORSLIMIT = kColorLimit;
  MAXCOLORSWARNING = kColorWarning;
  MAXCOLORSCRITICAL = kColorCritical;
  RLE_size = kStartClass;
  RLE_init();
  imagestore::FreeKeptExpanded();
}

int GetBestRLEsize(int64_t n) { return ZEF_BestClass(n); }

// ---------------------------------------------------------------------------
// Packing and unpacking

int RLE_pack32(uint8_t* out, const uint32_t* pixels, int count) {
  return ZEF_PackValues(RLE_size, pixels, count, out);
}

// Pen cells are 8 bytes, their value the first u32.
int RLE_packACB(uint8_t* out, const void* cells, int count) {
  return ZEF_PackCells(RLE_size, cells, 8, count, out);
}

int RLE_unpack32(const uint8_t* words, uint32_t* out, int bytes, int b, int capacity) {
  return ZEF_UnpackRuns32(words, bytes, b, out, capacity);
}

int RLE_unpack16(const uint8_t* words, uint16_t* out, int bytes, int b, int capacity) {
  return ZEF_UnpackRuns16(words, bytes, b, out, capacity);
}

int RLE_unpack24(const uint8_t* words, uint8_t* out, int bytes, int b, int capacity) {
  return ZEF_UnpackRuns24(words, bytes, b, out, capacity);
}

void EXP_16to32(const uint8_t* raw, uint32_t* out, int bytes) { ZEF_Expand16(raw, bytes, out); }

void EXP_24to32(const uint8_t* raw, uint32_t* out, int bytes) { ZEF_Expand24(raw, bytes, out); }

void memset16(void* out, uint32_t value, int count) { ZEF_Fill16(out, value, count); }

void memset24(void* out, uint32_t value, int count) { ZEF_Fill24(out, value, count); }

void memset_l(void* out, uint32_t value, int count) {
  auto* p = static_cast<uint32_t*>(out);
  if (count > 0) std::fill_n(p, count, value);
}

// ---------------------------------------------------------------------------
// Sub-lines of Image

int ISL_unpack(int y, int s, uint32_t* buffer) {
  if (!valid_sub(y, s)) return 0;
  const size_t i = SubIndex(&Image, y, s);
  const int w = SubWidth(&Image, s);
  const int length = SubLength(&Image, i);
  if (buffer) {
    DecodeStored(SubData(&Image, i), length, w, SubClassRow(&Image, i), buffer);
    return w;
  }
  if (length == 4 * w && SubData(&Image, i)) return w;
  const size_t cap = sizeof(uint32_t) * w + kExpandedSpare;
  uint8_t* expanded = malloc_expanded(cap);
  DecodeStored(SubData(&Image, i), length, w, SubClassRow(&Image, i),
               reinterpret_cast<uint32_t*>(expanded));
  // The format byte still names the class the values are coded in.
  ReplaceSubData(i, expanded, 4 * w, static_cast<uint8_t>(SubFormat(&Image, i) & ZEF_FORMAT_CODING_BITS));
  return w;
}

void ISL_store(int y, int s, const uint32_t* pixels) {
  if (s < 0) {
    for (int k = 0; k < Image.sublines; ++k)
      ISL_store(y, k, pixels + static_cast<size_t>(k) * kSubLineWidth);
    return;
  }
  if (!valid_sub(y, s)) return;
  store_values(SubIndex(&Image, y, s), pixels, SubWidth(&Image, s), RLE_size);
}

void ISL_convert(int y, int s) {
  if (!valid_sub(y, s)) return;
  const size_t i = SubIndex(&Image, y, s);
  const int w = SubWidth(&Image, s);
  const int length = SubLength(&Image, i);
  const RleSizeClass* dst = RLE_size;
  const uint8_t want = RLE_FORMAT(dst->bits, dst->variant);
  const bool same_format = (SubFormat(&Image, i) & ZEF_FORMAT_CODING_BITS) == want;
  if (same_format && SubData(&Image, i)) {
    if (dst->storage == RLE_STORE_RUNS && length != 4 * w) return;
    if (dst->storage == RLE_STORE_RAW16 && length == 2 * w) return;
    if (dst->storage == RLE_STORE_RAW24 && length == 3 * w) return;
  }
  const RleSizeClass* src = SubClassRow(&Image, i);
  uint32_t values[kSubLineWidth];
  DecodeStored(SubData(&Image, i), length, w, src, values);
  for (int k = 0; k < w; ++k) values[k] = ZEF_MoveMask(values[k], src, dst);
  store_values(i, values, w, dst);
}

int ISL_SoundForm(const ImageRec* rec, size_t i, uint8_t* out, const uint8_t** data) {
  const int w = SubWidth(rec, static_cast<int>(i % rec->sublines));
  const RleSizeClass* own = SubClassRow(rec, i);
  const RleSizeClass* dst = ImageClassRow(rec);
  const uint8_t f = rec->format_diffs ? SubFormat(rec, i) : RLE_FORMAT(own->bits, own->variant);
  const uint8_t* d = SubData(rec, i);
  int length = d ? SubLength(rec, i) : 0;
  uint8_t repaired[ZEF_RepairBytes(kSubLineWidth)];
  int bytes = 0;
  const int found = ZEF_RepairSubLine(d, length, w, own, dst, RLE_FORMAT_VARIANT(f) == 0, rec->ncolors,
                                      repaired, sizeof repaired, &bytes);
  if (found > 0) {
    d = repaired;
    length = bytes;
  } else if (d && own == dst &&
             ((dst->storage == RLE_STORE_RUNS && length != 4 * w) ||
              (dst->storage == RLE_STORE_RAW16 && length == 2 * w) ||
              (dst->storage == RLE_STORE_RAW24 && length == 3 * w))) {
    *data = d;  // already in the image's form
    return length;
  }
  uint32_t values[kSubLineWidth];
  DecodeStored(d, length, w, own, values);
  for (int k = 0; k < w; ++k) values[k] = ZEF_MoveMask(values[k], own, dst);
  *data = out;
  return PackValues(out, values, w, dst);
}

void ISL_fixdepth(int progress) {
  EXP_Cache(9);
  if (!ImageHasRows(&Image)) return;
  if (progress) Progress(reinterpret_cast<intptr_t>(MSX[427]), -static_cast<intptr_t>(Image.height));
  for (int y = 0; y < Image.height; ++y) {
    for (int s = 0; s < Image.sublines; ++s) ISL_convert(y, s);
    if (progress) Progress(2, y + 1);
  }
  if (progress) Progress(0, 0);
}

// ---------------------------------------------------------------------------
// Re-encoding

int RLE_chsize(const uint8_t* src, int bytes, int src_b, int src_v, uint8_t* out, int dst_b,
               int dst_v, int width) {
  return ZEF_ChangeClass(src, bytes, src_b, src_v, out, dst_b, dst_v, width);
}

int RLE_subst(const uint8_t* src, int bytes, int src_b, int src_v, uint8_t* out, int dst_b,
              int dst_v, const uint32_t* map, uint32_t map_count, int width) {
  return ZEF_Substitute(src, bytes, src_b, src_v, out, dst_b, dst_v, map, map_count, width);
}

int RLE_Build(const ImageRec* rec, uint8_t* out, uint32_t value, int count) {
  return ZEF_BuildRuns(ImageClassRow(rec), value, count, out);
}

// ---------------------------------------------------------------------------
// Reading stored sub-lines

uint32_t RLE_GetPixel(const ImageRec* rec, int y, int x) {
  if (!ImageHasRows(rec) || y < 0 || y >= rec->height || x < 0 || x >= rec->width) return 0;
  const int s = x >> kSubLineShift;
  const int o = x & (kSubLineWidth - 1);
  const size_t i = SubIndex(rec, y, s);
  const uint8_t* d = SubData(rec, i);
  const int length = SubLength(rec, i);
  const int w = SubWidth(rec, s);
  if (!d || o >= w) return 0;
  if (length == 4 * w) {
    uint32_t v;
    std::memcpy(&v, d + 4 * o, sizeof v);
    return v;
  }
  if (length == 3 * w) return load24(d + 3 * o);
  if (length == 2 * w) return load16(d + 2 * o);
  // Run-length: walked from the nearer end of a full sub-line.
  const int b = static_cast<int>(SubClassRow(rec, i)->bits);
  return ZEF_RunValueAt(d, length, b, w, o, o >= 513 && s != rec->sublines - 1);
}

int RLE_Extract(const ImageRec* rec, const uint8_t* row, uint8_t* out, int x0, int x1,
                size_t row_bytes) {
  return ZEF_ExtractSpan(ImageClassRow(rec), row, row_bytes, x0, x1, out);
}

int RLE_GetLine(int y, int x, int n, uint8_t* out) {
  if (n <= 0 || y < 0 || y >= Image.height || x + n < 1 || x > Image.width || !ImageHasRows(&Image))
    return 0;
  if (x < 0) {
    n += x;
    x = 0;
  }
  n = std::min(n, Image.width - x);
  if (n <= 0) return 0;
  const RleSizeClass* cls = RLE_size;
  const int last = x + n - 1;
  int units = 0;
  uint8_t* w = out;
  for (int s = x >> kSubLineShift; s <= (last >> kSubLineShift); ++s) {
    ISL_convert(y, s);
    const size_t i = SubIndex(&Image, y, s);
    const int sw = SubWidth(&Image, s);
    const int from = s == (x >> kSubLineShift) ? (x & (kSubLineWidth - 1)) : 0;
    const int to = s == (last >> kSubLineShift) ? (last & (kSubLineWidth - 1)) : sw - 1;
    const uint8_t* d = SubData(&Image, i);
    const int length = SubLength(&Image, i);
    if (cls->storage == RLE_STORE_RUNS && from == 0 && to == sw - 1 && length <= 2 * sw) {
      // A whole sub-line is copied as it is: at most one word a pixel, so the
      // row never passes the caller's 2 bytes a pixel (a damaged one decodes
      // to wrong pixels inside the decoder's bounds; CheckSubLine repairs it).
      std::memcpy(w, d, static_cast<size_t>(length & ~1));
      w += length & ~1;
      units += length / 2;
    } else if (cls->storage == RLE_STORE_RUNS) {
      const int words = ZEF_CopyRuns(d, length, static_cast<int>(cls->bits), from, to, w);
      w += 2 * words;
      units += words;
    } else {
      const int unit = cls->storage == RLE_STORE_RAW24 ? 3 : 2;
      std::memcpy(w, d + unit * from, static_cast<size_t>(unit) * (to - from + 1));
      w += unit * (to - from + 1);
      units += to - from + 1;
    }
  }
  return units;
}

// ---------------------------------------------------------------------------
// Repair

int CheckSubLine(int y, int s) {
  if (!valid_sub(y, s)) return 0;
  const size_t i = SubIndex(&Image, y, s);
  const int w = SubWidth(&Image, s);
  int repairs = 0;
  uint8_t f = SubFormat(&Image, i);
  if (!RLE_row(RLE_FORMAT_CLASS(f), RLE_FORMAT_VARIANT(f))) {
    f = static_cast<uint8_t>((f & ZEF_FORMAT_SPARE_BITS) | RLE_FORMAT(RLE_size->bits, RLE_size->variant));
    SubSetFormat(&Image, i, f);
    ++repairs;
  }
  const RleSizeClass* own = SubClassRow(&Image, i);
  const bool plain = RLE_FORMAT_VARIANT(f) == 0;
  const uint8_t* d = SubData(&Image, i);
  const int length = d ? SubLength(&Image, i) : 0;

  // Repaired into a buffer of its own; the repaired data replaces the old
  // only when it changed, so data the store does not own is never written.
  // Raw 24-bit data is checked in the class it is kept in now.
  uint8_t buf[ZEF_RepairBytes(kSubLineWidth)];
  int bytes = 0;
  const int found =
      ZEF_RepairSubLine(d, length, w, own, RLE_size, plain, Image.ncolors, buf, sizeof buf, &bytes);
  if (found <= 0) return repairs;
  auto* nd = static_cast<uint8_t*>(malloc_i(static_cast<size_t>(bytes)));
  std::memcpy(nd, buf, static_cast<size_t>(bytes));
  ReplaceSubData(i, nd, bytes, static_cast<uint8_t>(f & ZEF_FORMAT_CODING_BITS));
  return repairs + found;
}

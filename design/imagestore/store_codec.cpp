// Sub-line codec: the size-class table, packing and unpacking of the stored
// forms (run-length words, raw 16-bit, raw 24-bit, expanded 32-bit), class
// conversion, span extraction and the repair of damaged sub-lines.
// Owns RLE_sizes and RLE_size. Every decoder writes only within its output and
// reads only within the stored length: damaged data gives wrong pixels, never
// a stray access; CheckSubLine repairs it.
#include <algorithm>
#include <vector>

#include "design/imagestore/codec_internal.h"
#include "toolkit/msgcat.h"
#include "design/shell/shell.h"
#include "design/imagestore/undo.h"

using namespace imagestore;

RleSizeClass RLE_sizes[kMaxClass + 1][2];
const RleSizeClass* RLE_size = &RLE_sizes[kMinClass][0];
uint32_t MAXCOLORSLIMIT = kColorLimit;
uint32_t MAXCOLORSWARNING = kColorWarning;
uint32_t MAXCOLORSCRITICAL = kColorCritical;

namespace {

// The table is filled before main so that no caller meets an empty row.
struct TableInit {
  TableInit() { RLE_init(); }
} table_init;

// Values come from the caller or from stored data; keep them inside the value
// field so that a value never spills into the run bits of a word.
template <typename Get>
int pack_with(uint8_t* out, int count, const RleSizeClass* cls, Get get) {
  if (count <= 0) return 0;
  const uint32_t vmask = cls->value_mask;
  if (cls->storage == RLE_STORE_RAW24) {
    for (int i = 0; i < count; ++i) store24(out + 3 * i, get(i));
    return count * 3;
  }
  if (cls->storage == RLE_STORE_RAW16) {
    for (int i = 0; i < count; ++i) store16(out + 2 * i, get(i));
    return count * 2;
  }
  const uint32_t b = cls->bits;
  const uint32_t max_run = cls->max_run;
  const uint32_t full = cls->run_mask;
  uint8_t* w = out;
  int i = 0;
  while (i < count) {
    const uint32_t v = get(i) & vmask;
    int j = i + 1;
    while (j < count && (get(j) & vmask) == v) ++j;
    uint32_t run = static_cast<uint32_t>(j - i);
    while (run > max_run) {
      store16(w, full | v);
      w += 2;
      run -= max_run;
    }
    store16(w, ((run - 1) << b) | v);
    w += 2;
    i = j;
  }
  return static_cast<int>(w - out);
}

// Mask-bit move of a value from the source class to the target class.
inline uint32_t move_mask(uint32_t v, const RleSizeClass* src, const RleSizeClass* dst) {
  if (!src->variant) return v;
  return (v & src->index_mask) | ((v & src->mask_bit) ? dst->mask_bit : 0);
}

// Decodes data in the storage of class src (not by length) into exactly w
// values.
void decode_by_class(const uint8_t* data, int bytes, const RleSizeClass* src, int w,
                     uint32_t* out) {
  int got = 0;
  if (bytes < 0) bytes = 0;
  if (src->storage == RLE_STORE_RAW24) {
    got = std::min(bytes / 3, w);
    EXP_24to32(data, out, got * 3);
  } else if (src->storage == RLE_STORE_RAW16) {
    got = std::min(bytes / 2, w);
    EXP_16to32(data, out, got * 2);
  } else {
    got = RLE_unpack32(data, out, bytes, static_cast<int>(src->bits), w);
  }
  std::fill(out + got, out + w, 0u);
}

int buffer_bytes(const RleSizeClass* cls, int w) {
  if (cls->storage == RLE_STORE_RAW24) return 3 * w;
  if (cls->storage == RLE_STORE_RAW16) return 2 * w;
  return kRunBuffer;
}

// Stores w values as the new data of sub-line i in the form of cls.
void store_values(size_t i, const uint32_t* values, int w, const RleSizeClass* cls) {
  const int cap = std::max(buffer_bytes(cls, w), 2 * w);
  auto* buf = static_cast<uint8_t*>(malloc_i(static_cast<size_t>(cap)));
  const int bytes = PackValues(buf, values, w, cls);
  if (bytes != cap) buf = static_cast<uint8_t*>(realloc_i(buf, static_cast<size_t>(cap), bytes));
  ReplaceSubData(i, buf, bytes, RLE_FORMAT(cls->bits, cls->variant));
}

bool valid_sub(int y, int s) {
  return Image.rows && y >= 0 && y < Image.height && s >= 0 && s < Image.sublines;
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
  if (rec->formats) {
    const uint8_t f = rec->formats[i];
    if (const RleSizeClass* row = RLE_row(RLE_FORMAT_CLASS(f), RLE_FORMAT_VARIANT(f))) return row;
  }
  return ImageClassRow(rec);
}

void DecodeStored(const uint8_t* data, int length, int w, const RleSizeClass* cls, uint32_t* out) {
  if (!data) length = 0;
  if (length == 4 * w) {
    std::memcpy(out, data, sizeof(uint32_t) * w);
    for (int k = 0; k < w; ++k) out[k] &= cls->value_mask;
  } else if (length == 3 * w || length == 2 * w) {
    if (length == 3 * w)
      EXP_24to32(data, out, length);
    else
      EXP_16to32(data, out, length);
    // Raw pixels hold more bits than a class below 24 (or 16) uses: damaged
    // ones are kept inside the class, as run-length values always are.
    for (int k = 0; k < w; ++k) out[k] &= cls->value_mask;
  } else {
    const int got = RLE_unpack32(data, out, length, static_cast<int>(cls->bits), w);
    std::fill(out + got, out + w, 0u);
  }
}

int PackValues(uint8_t* out, const uint32_t* values, int count, const RleSizeClass* cls) {
  return pack_with(out, count, cls, [values](int i) { return values[i]; });
}

void ReplaceSubData(size_t i, uint8_t* data, int bytes, uint8_t format) {
  const uint16_t word = Image.lengths[i];
  if (Image.data[i] && !(word & kLengthNotOwned)) free_i(Image.data[i], word & kLengthMask);
  Image.data[i] = data;
  Image.lengths[i] = static_cast<uint16_t>((word & (kLengthFlags & ~kLengthNotOwned)) |
                                           (static_cast<uint16_t>(bytes) & kLengthMask));
  Image.formats[i] = static_cast<uint8_t>((Image.formats[i] & 0x06) | format);
}

void RepackExpanded(int y, int s) {
  if (!valid_sub(y, s)) return;
  const size_t i = SubIndex(&Image, y, s);
  const int w = SubWidth(&Image, s);
  if (!Image.data[i] || SubLength(&Image, i) != 4 * w || (Image.lengths[i] & kLengthNotOwned))
    return;
  RLE_size = ImageClassRow(&Image);
  auto* values = reinterpret_cast<uint32_t*>(Image.data[i]);
  // Values still coded in an older masked class get their mask bit moved
  // first, so that it does not turn into an index bit of the current class.
  const uint8_t f = Image.formats[i];
  if (RLE_FORMAT_VARIANT(f) && RLE_FORMAT_CLASS(f) != static_cast<int>(RLE_size->bits) &&
      RLE_row(RLE_FORMAT_CLASS(f), 1))
    EXP_convert(values, w, RLE_FORMAT_CLASS(f));
  store_values(i, values, w, RLE_size);
}

}  // namespace imagestore

// ---------------------------------------------------------------------------
// Class table

const RleSizeClass* RLE_row(int b, int v) {
  if (b < kMinClass || b > kMaxClass) return nullptr;
  return &RLE_sizes[b][v ? 1 : 0];
}

void RLE_init() {
  for (int b = kMinClass; b <= kMaxClass; ++b) {
    for (int v = 0; v < 2; ++v) {
      RleSizeClass& c = RLE_sizes[b][v];
      c.capacity = std::min<uint32_t>(1u << (b - 1), MAXCOLORSLIMIT);
      c.bits = static_cast<uint32_t>(b);
      c.range = 1u << b;
      c.max_run = (65535u >> b) + 1;
      c.variant = static_cast<uint32_t>(v);
      c.run_mask = ((1u << b) - 1) ^ 0xFFFFu;
      c.value_mask = (1u << b) - 1;
      c.mask_bit = 1u << (b - 1);
      c.index_mask = (1u << (b - 1)) - 1;
      if (b >= 18 || (b == 17 && v == 1))
        c.storage = RLE_STORE_RAW24;
      else if (b == 16 || b == 17)
        c.storage = RLE_STORE_RAW16;
      else
        c.storage = RLE_STORE_RUNS;
    }
  }
}

int GetBestRLEsize(int64_t n) {
  int b = kMinClass;
  while (b < kMaxClass && n > (int64_t{1} << (b - 1))) ++b;
  return b;
}

// ---------------------------------------------------------------------------
// Packing and unpacking

int RLE_pack32(uint8_t* out, const uint32_t* pixels, int count) {
  return PackValues(out, pixels, count, RLE_size);
}

int RLE_packACB(uint8_t* out, const void* cells, int count) {
  const auto* bytes = static_cast<const uint8_t*>(cells);
  return pack_with(out, count, RLE_size, [bytes](int i) {
    uint32_t v;
    std::memcpy(&v, bytes + 8 * static_cast<size_t>(i), sizeof v);
    return v;
  });
}

template <typename Put>
static int unpack_runs(const uint8_t* words, int bytes, int b, int capacity, Put put) {
  if (b < 1 || b > 31 || capacity <= 0 || bytes < 2) return 0;
  const uint32_t vmask = (1u << b) - 1;
  const int n = bytes / 2;
  int pos = 0;
  for (int k = 0; k < n && pos < capacity; ++k) {
    const uint32_t w = load16(words + 2 * k);
    const int run = std::min(static_cast<int>(w >> b) + 1, capacity - pos);
    put(pos, run, w & vmask);
    pos += run;
  }
  return pos;
}

namespace {

using Vec4 = uint32_t __attribute__((vector_size(16)));

inline void store4(uint32_t* p, Vec4 v) { std::memcpy(p, &v, sizeof v); }

// Writes run values (run rounded up to 4, or to 8 beyond 4; the caller has
// room for them).
inline void fill_run(uint32_t* o, size_t run, Vec4 vv) {
  store4(o, vv);
  if (run > 4) {
    store4(o + 4, vv);
    for (size_t i = 8; i < run; i += 8) {
      store4(o + i, vv);
      store4(o + i + 4, vv);
    }
  }
}

}  // namespace

// The hot decoder of the line store. Every run first writes four values when
// there is room for them (short runs, the common case of detailed designs,
// cost one store); longer runs go on in blocks of eight. Nothing is written
// past capacity.
int RLE_unpack32(const uint8_t* words, uint32_t* out, int bytes, int b, int capacity) {
  if (b < 1 || b > 31 || capacity <= 0 || bytes < 2) return 0;
  const uint32_t vmask = (1u << b) - 1;
  const uint8_t* p = words;
  const uint8_t* const end = words + (bytes & ~1);
  uint32_t* o = out;
  uint32_t* const oend = out + capacity;
  // While the longest run of the class and the eight values a run may write
  // beyond it fit in any case, runs need no cut.
  const size_t longest = (0xFFFFu >> b) + 1;
  // Two words at a time: two short runs (detailed designs) cost two stores
  // and one test.
  while (end - p >= 4 && static_cast<size_t>(oend - o) >= 2 * longest + 8) {
    const uint32_t w0 = load16(p), w1 = load16(p + 2);
    p += 4;
    const size_t r0 = (w0 >> b) + 1, r1 = (w1 >> b) + 1;
    const uint32_t v0 = w0 & vmask, v1 = w1 & vmask;
    const Vec4 vv0 = {v0, v0, v0, v0}, vv1 = {v1, v1, v1, v1};
    if (r0 <= 4 && r1 <= 4) {
      store4(o, vv0);
      store4(o + r0, vv1);
      o += r0 + r1;
      continue;
    }
    fill_run(o, r0, vv0);
    o += r0;
    fill_run(o, r1, vv1);
    o += r1;
  }
  while (end - p >= 2 && static_cast<size_t>(oend - o) >= longest + 8) {
    const uint32_t w = load16(p);
    p += 2;
    const uint32_t v = w & vmask;
    const Vec4 vv = {v, v, v, v};
    const size_t run = (w >> b) + 1;
    fill_run(o, run, vv);
    o += run;
  }
  while (p < end && o < oend) {
    const uint32_t w = load16(p);
    p += 2;
    const uint32_t v = w & vmask;
    const size_t room = static_cast<size_t>(oend - o);
    const size_t run = std::min<size_t>((w >> b) + 1, room);
    if (room >= 8) {
      const Vec4 vv = {v, v, v, v};
      store4(o, vv);
      store4(o + 4, vv);
      size_t i = 8;
      for (; i < run && i + 8 <= room; i += 8) {
        store4(o + i, vv);
        store4(o + i + 4, vv);
      }
      for (; i < run; ++i) o[i] = v;
    } else {
      for (size_t i = 0; i < run; ++i) o[i] = v;
    }
    o += run;
  }
  return static_cast<int>(o - out);
}

int RLE_unpack16(const uint8_t* words, uint16_t* out, int bytes, int b, int capacity) {
  return unpack_runs(words, bytes, b, capacity, [out](int pos, int run, uint32_t v) {
    std::fill_n(out + pos, run, static_cast<uint16_t>(v));
  });
}

int RLE_unpack24(const uint8_t* words, uint8_t* out, int bytes, int b, int capacity) {
  return unpack_runs(words, bytes, b, capacity, [out](int pos, int run, uint32_t v) {
    for (int k = 0; k < run; ++k) {
      uint8_t* p = out + 3 * static_cast<size_t>(pos + k);
      p[0] = 0;
      p[1] = static_cast<uint8_t>(v >> 8);
      p[2] = static_cast<uint8_t>(v);
    }
  });
}

void EXP_16to32(const uint8_t* raw, uint32_t* out, int bytes) {
  for (int i = 0; i < bytes / 2; ++i) out[i] = load16(raw + 2 * i);
}

void EXP_24to32(const uint8_t* raw, uint32_t* out, int bytes) {
  for (int i = 0; i < bytes / 3; ++i) out[i] = load24(raw + 3 * i);
}

void memset16(void* out, uint32_t value, int count) {
  auto* p = static_cast<uint8_t*>(out);
  for (int i = 0; i < count; ++i) store16(p + 2 * i, value);
}

void memset24(void* out, uint32_t value, int count) {
  auto* p = static_cast<uint8_t*>(out);
  for (int i = 0; i < count; ++i) store24(p + 3 * i, value);
}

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
    DecodeStored(Image.data[i], length, w, SubClassRow(&Image, i), buffer);
    return w;
  }
  if (length == 4 * w && Image.data[i]) return w;
  const size_t cap = sizeof(uint32_t) * w + kExpandedSpare;
  auto* expanded = static_cast<uint8_t*>(malloc_i(cap));
  DecodeStored(Image.data[i], length, w, SubClassRow(&Image, i),
               reinterpret_cast<uint32_t*>(expanded));
  // The format byte still names the class the values are coded in.
  ReplaceSubData(i, expanded, 4 * w, static_cast<uint8_t>(Image.formats[i] & 0xF9));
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
  const bool same_format = (Image.formats[i] & 0xF9) == want;
  if (same_format && Image.data[i]) {
    if (dst->storage == RLE_STORE_RUNS && length != 4 * w) return;
    if (dst->storage == RLE_STORE_RAW16 && length == 2 * w) return;
    if (dst->storage == RLE_STORE_RAW24 && length == 3 * w) return;
  }
  const RleSizeClass* src = SubClassRow(&Image, i);
  uint32_t values[kSubLineWidth];
  DecodeStored(Image.data[i], length, w, src, values);
  for (int k = 0; k < w; ++k) values[k] = move_mask(values[k], src, dst);
  store_values(i, values, w, dst);
}

void ISL_fixdepth(int progress) {
  EXP_Cache(9);
  if (!Image.rows) return;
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
  const RleSizeClass* from = RLE_row(src_b, src_v);
  const RleSizeClass* to = RLE_row(dst_b, dst_v);
  if (!from || !to || width <= 0) return 0;
  std::vector<uint32_t> values(static_cast<size_t>(width));
  decode_by_class(src, bytes, from, width, values.data());
  for (uint32_t& v : values) v = move_mask(v, from, to);
  return PackValues(out, values.data(), width, to);
}

int RLE_subst(const uint8_t* src, int bytes, int src_b, int src_v, uint8_t* out, int dst_b,
              int dst_v, const uint32_t* map, uint32_t map_count, int width) {
  const RleSizeClass* from = RLE_row(src_b, src_v);
  const RleSizeClass* to = RLE_row(dst_b, dst_v);
  if (!from || !to || width <= 0) return 0;
  std::vector<uint32_t> values(static_cast<size_t>(width));
  decode_by_class(src, bytes, from, width, values.data());
  for (uint32_t& v : values) {
    const uint32_t index = from->variant ? (v & from->index_mask) : v;
    const uint32_t mapped = index < map_count ? map[index] : 0;
    v = from->variant ? (mapped | ((v & from->mask_bit) ? to->mask_bit : 0)) : mapped;
  }
  return PackValues(out, values.data(), width, to);
}

int RLE_Build(const ImageRec* rec, uint8_t* out, uint32_t value, int count) {
  if (count <= 0) return 0;
  const RleSizeClass* cls = ImageClassRow(rec);
  if (cls->storage == RLE_STORE_RAW24) {
    memset24(out, value, count);
    return count;
  }
  if (cls->storage == RLE_STORE_RAW16) {
    memset16(out, value, count);
    return count;
  }
  value &= cls->value_mask;
  int words = 0;
  uint32_t left = static_cast<uint32_t>(count);
  while (left > cls->max_run) {
    store16(out + 2 * words++, cls->run_mask | value);
    left -= cls->max_run;
  }
  store16(out + 2 * words++, ((left - 1) << cls->bits) | value);
  return words;
}

// ---------------------------------------------------------------------------
// Reading stored sub-lines

uint32_t RLE_GetPixel(const ImageRec* rec, int y, int x) {
  if (!rec->rows || y < 0 || y >= rec->height || x < 0 || x >= rec->width) return 0;
  const int s = x >> kSubLineShift;
  const int o = x & (kSubLineWidth - 1);
  const size_t i = SubIndex(rec, y, s);
  const uint8_t* d = rec->data[i];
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
  const RleSizeClass* cls = SubClassRow(rec, i);
  const int b = static_cast<int>(cls->bits);
  const int n = length / 2;
  if (o >= 513 && s != rec->sublines - 1) {
    int pos = w;
    for (int k = n - 1; k >= 0; --k) {
      const uint32_t word = load16(d + 2 * k);
      pos -= static_cast<int>(word >> b) + 1;
      if (pos <= o) return word & cls->value_mask;
    }
    return 0;
  }
  int end = 0;
  for (int k = 0; k < n; ++k) {
    const uint32_t word = load16(d + 2 * k);
    end += static_cast<int>(word >> b) + 1;
    if (end > o) return word & cls->value_mask;
  }
  return 0;
}

int RLE_Extract(const ImageRec* rec, const uint8_t* row, uint8_t* out, int x0, int x1,
                size_t row_bytes) {
  if (x0 < 0 || x1 < x0) return 0;
  const RleSizeClass* cls = ImageClassRow(rec);
  const size_t count = static_cast<size_t>(x1 - x0) + 1;
  if (cls->storage == RLE_STORE_RAW24 || cls->storage == RLE_STORE_RAW16) {
    const size_t unit = cls->storage == RLE_STORE_RAW24 ? 3 : 2;
    const size_t first = unit * static_cast<size_t>(x0);
    if (first > row_bytes || unit * count > row_bytes - first) return 0;
    std::memcpy(out, row + first, unit * count);
    return static_cast<int>(count);
  }
  const int b = static_cast<int>(cls->bits);
  const size_t n = row_bytes / 2;
  size_t k = 0;
  int64_t end = 0;
  uint32_t word = 0;
  // The run holding x0.
  for (; k < n; ++k) {
    word = load16(row + 2 * k);
    end += (word >> b) + 1;
    if (end > x0) break;
  }
  if (k == n) return 0;
  const uint32_t value = word & cls->value_mask;
  if (end > x1) {
    store16(out, (static_cast<uint32_t>(x1 - x0) << b) | value);
    return 1;
  }
  int written = 0;
  store16(out + 2 * written++, (static_cast<uint32_t>(end - x0 - 1) << b) | value);
  for (++k; k < n; ++k) {
    word = load16(row + 2 * k);
    const int run = static_cast<int>(word >> b) + 1;
    if (end + run <= x1) {
      store16(out + 2 * written++, word);
      end += run;
      continue;
    }
    const int part = static_cast<int>(x1 - end + 1);
    store16(out + 2 * written++, (static_cast<uint32_t>(part - 1) << b) | (word & cls->value_mask));
    break;
  }
  return written;
}

namespace {

// Copies the words of run-length data that cover offsets [from, to] (inclusive)
// of a sub-line into out, cutting the runs at both ends; returns words written.
int copy_runs(const uint8_t* d, int length, const RleSizeClass* cls, int from, int to,
              uint8_t* out) {
  const int b = static_cast<int>(cls->bits);
  const int n = length / 2;
  int start = 0;
  int written = 0;
  for (int k = 0; k < n && start <= to; ++k) {
    const uint32_t word = load16(d + 2 * k);
    const int run = static_cast<int>(word >> b) + 1;
    const int end = start + run;  // exclusive
    if (end > from) {
      const int a = std::max(start, from);
      const int z = std::min(end - 1, to);
      store16(out + 2 * written++,
              (static_cast<uint32_t>(z - a) << b) | (word & cls->value_mask));
    }
    start = end;
  }
  return written;
}

}  // namespace

int RLE_GetLine(int y, int x, int n, uint8_t* out) {
  if (n <= 0 || y < 0 || y >= Image.height || x + n < 1 || x > Image.width || !Image.rows)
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
    const uint8_t* d = Image.data[i];
    const int length = SubLength(&Image, i);
    if (cls->storage == RLE_STORE_RUNS && from == 0 && to == sw - 1 && length <= 2 * sw) {
      // A whole sub-line is copied as it is: at most one word a pixel, so the
      // row never passes the caller's 2 bytes a pixel (a damaged one decodes
      // to wrong pixels inside the decoder's bounds; CheckSubLine repairs it).
      std::memcpy(w, d, static_cast<size_t>(length & ~1));
      w += length & ~1;
      units += length / 2;
    } else if (cls->storage == RLE_STORE_RUNS) {
      const int words = copy_runs(d, length, cls, from, to, w);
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

namespace {

// Repairs one value; returns the number of repairs (0 to 2).
int repair_value(uint32_t& v, const RleSizeClass* cls, bool plain) {
  int repairs = 0;
  if (v & ~cls->value_mask) {  // bits above the class (raw forms only)
    v &= cls->value_mask;
    ++repairs;
  }
  if ((v & cls->index_mask) >= Image.ncolors) {
    v &= cls->mask_bit;
    ++repairs;
  }
  if (plain && (v & cls->mask_bit)) {
    v &= ~cls->mask_bit;
    ++repairs;
  }
  return repairs;
}

}  // namespace

int CheckSubLine(int y, int s) {
  if (!valid_sub(y, s)) return 0;
  const size_t i = SubIndex(&Image, y, s);
  const int w = SubWidth(&Image, s);
  int repairs = 0;
  uint8_t f = Image.formats[i];
  if (!RLE_row(RLE_FORMAT_CLASS(f), RLE_FORMAT_VARIANT(f))) {
    f = static_cast<uint8_t>((f & 0x06) | RLE_FORMAT(RLE_size->bits, RLE_size->variant));
    Image.formats[i] = f;
    ++repairs;
  }
  const RleSizeClass* own = SubClassRow(&Image, i);
  const bool plain = RLE_FORMAT_VARIANT(f) == 0;
  const uint8_t* d = Image.data[i];
  const int length = d ? SubLength(&Image, i) : 0;

  // Work on a copy; the repaired data replaces the old only when it changed,
  // so data the store does not own is never written.
  std::vector<uint8_t> buf(d, d + length);
  int found = 0;
  if (length == 4 * w) {
    // Expanded values (a stored sub-line of this length only comes from
    // damaged data: the cache is flushed before a repair).
    for (int k = 0; k < w; ++k) {
      uint32_t v;
      std::memcpy(&v, &buf[4 * k], sizeof v);
      const int r = repair_value(v, own, plain);
      if (r) std::memcpy(&buf[4 * k], &v, sizeof v);
      found += r;
    }
  } else if (length == 3 * w) {
    for (int k = 0; k < w; ++k) {
      uint32_t v = load24(&buf[3 * k]);
      const int r = repair_value(v, RLE_size, plain);
      if (r) store24(&buf[3 * k], v);
      found += r;
    }
  } else if (length == 2 * w && own->storage != RLE_STORE_RUNS) {
    for (int k = 0; k < w; ++k) {
      uint32_t v = load16(&buf[2 * k]);
      const int r = repair_value(v, own, plain);
      if (r) store16(&buf[2 * k], v);
      found += r;
    }
  } else {
    // Run-length walk in the sub-line's own class.
    const int b = static_cast<int>(own->bits);
    const int n = length / 2;
    int p = 0;
    int kept = 0;
    bool cut = false;
    for (int k = 0; k < n && p < w; ++k) {
      const uint32_t word = load16(&buf[2 * k]);
      int run = static_cast<int>(word >> b) + 1;
      uint32_t v = word & own->value_mask;
      bool changed = false;
      if (p + run > w) {
        run = w - p;
        changed = cut = true;
        ++found;
      }
      const int r = repair_value(v, own, plain);
      found += r;
      if (changed || r) store16(&buf[2 * k], (static_cast<uint32_t>(run - 1) << b) | v);
      p += run;
      kept = k + 1;
    }
    if (2 * kept != length && !cut) ++found;  // words (or a stray byte) behind the width
    buf.resize(static_cast<size_t>(2 * kept));
    if (p < w) {
      for (int left = w - p; left > 0;) {
        const int run = std::min(left, static_cast<int>(own->max_run));
        buf.push_back(static_cast<uint8_t>((run - 1) << b));
        buf.push_back(static_cast<uint8_t>(((run - 1) << b) >> 8));
        left -= run;
      }
      ++found;
    }
  }
  if (found == 0) return repairs;
  const int bytes = static_cast<int>(buf.size());
  auto* nd = static_cast<uint8_t*>(malloc_i(static_cast<size_t>(bytes)));
  std::memcpy(nd, buf.data(), buf.size());
  ReplaceSubData(i, nd, bytes, static_cast<uint8_t>(f & 0xF9));
  return repairs + found;
}

// Expanded sub-line cache and span access: tools read and write the edited
// image as spans of 32-bit values through EXP_LineRead / EXP_LineWrite and the
// rectangle forms. Keeps EXP_list (up to 4096 entries) and its most-recently-
// used chain; entries name sub-lines of Image by row and index and never own
// data: the expanded values belong to the line store. Also holds the uncached
// reader and writer, which decode and re-encode the stored sub-lines directly.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "design/imagestore/codec_internal.h"
#include "design/base/base.h"
#include "design/imagestore/undo.h"

using namespace imagestore;

namespace {

// Row and sub-line index together: wide enough for every image the store can
// hold, so that no two sub-lines share a key.
struct ExpCacheEntry {
  uint64_t key;
  int32_t older;  // next older entry, -1 at EXP_last
  int32_t newer;  // next newer entry, -1 at EXP_first
};

std::unique_ptr<ExpCacheEntry[]> EXP_list;
int EXP_first = -1;  // most recently used
int EXP_last = -1;   // least recently used

// The entry of each sub-line of Image (row by row), -1 for none: finding the
// entry of an expanded sub-line costs one look-up instead of a walk along the
// list. A stale slot is harmless: every use checks the entry's key.
std::vector<int32_t> slot_of;

uint64_t make_key(int y, int s) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(y)) << 32) | static_cast<uint32_t>(s);
}
int key_row(uint64_t key) { return static_cast<int32_t>(key >> 32); }
int key_sub(uint64_t key) { return static_cast<int32_t>(key & 0xFFFFFFFFu); }

bool is_expanded(size_t i, int w) {
  return SubData(&Image, i) && SubLength(&Image, i) == 4 * w;
}

void unlink_entry(int e) {
  ExpCacheEntry& en = EXP_list[e];
  if (en.newer >= 0) EXP_list[en.newer].older = en.older; else EXP_first = en.older;
  if (en.older >= 0) EXP_list[en.older].newer = en.newer; else EXP_last = en.newer;
  en.older = en.newer = -1;
}

void link_first(int e) {
  ExpCacheEntry& en = EXP_list[e];
  en.newer = -1;
  en.older = EXP_first;
  if (EXP_first >= 0) EXP_list[EXP_first].newer = e;
  EXP_first = e;
  if (EXP_last < 0) EXP_last = e;
}

// The slot of a key in slot_of, or -1 when the key names no sub-line of Image.
long slot_index(uint64_t key) {
  const size_t cells = ImageHasRows(&Image) ? static_cast<size_t>(Image.height) * Image.sublines : 0;
  if (slot_of.size() != cells) slot_of.assign(cells, -1);  // a new line store
  const int y = key_row(key), s = key_sub(key);
  if (y < 0 || y >= Image.height || s < 0 || s >= Image.sublines) return -1;
  return static_cast<long>(SubIndex(&Image, y, s));
}

void index_entry(int e) {
  const long i = slot_index(EXP_list[e].key);
  if (i >= 0) slot_of[static_cast<size_t>(i)] = e;
}

void unindex_entry(int e) {
  const long i = slot_index(EXP_list[e].key);
  if (i >= 0 && slot_of[static_cast<size_t>(i)] == e) slot_of[static_cast<size_t>(i)] = -1;
}

// Asks for the expanded values of the entry that will be repacked two
// entries after this one, so that they are on their way by the time it is
// pushed out.
void prefetch_victim() {
  int e = EXP_last;
  for (int k = 0; k < 2 && e >= 0; ++k) e = EXP_list[e].newer;
  if (e >= 0) EXP_prefetch(key_row(EXP_list[e].key), key_sub(EXP_list[e].key));
}

// A slot for a new entry of the given key: a fresh one, or the least recently
// used one after its sub-line was repacked.
int take_entry(uint64_t key) {
  int e;
  if (EXP_count < kExpCacheEntries) {
    e = EXP_count++;
  } else {
    e = EXP_last;
    prefetch_victim();
    RepackExpanded(key_row(EXP_list[e].key), key_sub(EXP_list[e].key));
    unindex_entry(e);
    unlink_entry(e);
  }
  link_first(e);
  EXP_list[e].key = key;
  index_entry(e);
  return e;
}

int find_entry(uint64_t key) {
  const long i = slot_index(key);
  if (i < 0) return -1;
  const int e = slot_of[static_cast<size_t>(i)];
  return e >= 0 && e < EXP_count && EXP_list[e].key == key ? e : -1;
}

void empty_list() {
  for (int e = EXP_first; e >= 0; e = EXP_list[e].older) unindex_entry(e);
  EXP_count = 0;
  EXP_first = EXP_last = -1;
}

void flush() {
  for (int e = EXP_first; e >= 0; e = EXP_list[e].older)
    RepackExpanded(key_row(EXP_list[e].key), key_sub(EXP_list[e].key));
  empty_list();
  FreeKeptExpanded();
  RLE_size = ImageClassRow(&Image);
}

// The stored value at offset o of sub-line (y, s) in the value field of the
// sub-line's own class: the fill of columns beyond the row's ends.
uint32_t edge_value(int y, int s, int o) {
  const size_t i = SubIndex(&Image, y, s);
  const uint32_t v = RLE_GetPixel(&Image, y, s * kSubLineWidth + o);
  return v & SubClassRow(&Image, i)->value_mask & ImageClassRow(&Image)->value_mask;
}

int clamp_row(int y) { return std::clamp(y, 0, Image.height - 1); }

// Common start of both readers: the row is clamped into the image and columns
// left of it take the row's first pixel. False when nothing is left to read.
bool read_start(uint32_t*& out, int& y, int& x, int& n) {
  if (!ImageHasRows(&Image) || n <= 0) return false;
  y = clamp_row(y);
  if (x < 0) {
    const int fill = std::min(-x, n);
    std::fill_n(out, fill, edge_value(y, 0, 0));
    out += fill;
    n -= fill;
    x = 0;
  }
  return n > 0;
}

// ---------------------------------------------------------------------------
// Cached reader and writer

void cached_read(uint32_t* out, int y, int x, int n) {
  if (!read_start(out, y, x, n)) return;
  const int m = std::max(0, std::min(n, Image.width - x));
  for (int done = 0; done < m;) {
    const int col = x + done;
    const int s = col >> kSubLineShift;
    const int o = col & (kSubLineWidth - 1);
    const int k = std::min(m - done, SubWidth(&Image, s) - o);
    const uint32_t* values = EXP_load(y, s);
    std::memcpy(out + done, values + o, sizeof(uint32_t) * k);
    done += k;
  }
  if (n > m) {
    const int s = Image.sublines - 1;
    std::fill_n(out + m, n - m, edge_value(y, s, SubWidth(&Image, s) - 1));
  }
}

void cached_store(int y, int s, const uint32_t* values, int offset, int k) {
  U_StoreImage(y, s, 0);
  uint32_t* data = EXP_load(y, s);
  std::memcpy(data + offset, values, sizeof(uint32_t) * k);
}

using StoreFunc = void (*)(int y, int s, const uint32_t* values, int offset, int k);

void write_pieces(const uint32_t* values, int y, int x, int n, StoreFunc store) {
  if (!ImageHasRows(&Image) || y < 0 || y >= Image.height || x + n < 0 || x >= Image.width || n < 1) return;
  if (x < 0) {
    values += -x;
    n += x;
    x = 0;
    if (n < 1) return;
  }
  const int m = std::min(n, Image.width - x);
  for (int done = 0; done < m;) {
    const int col = x + done;
    const int s = col >> kSubLineShift;
    const int o = col & (kSubLineWidth - 1);
    const int k = std::min(m - done, SubWidth(&Image, s) - o);
    store(y, s, values + done, o, k);
    done += k;
  }
  _GetLine(y, x, x + m - 1);
}

void cached_write(const uint32_t* values, int y, int x, int n) {
  write_pieces(values, y, x, n, cached_store);
}

// ---------------------------------------------------------------------------
// Uncached reader and writer

void uncached_read(uint32_t* out, int y, int x, int n) {
  if (!read_start(out, y, x, n)) return;
  const int m = std::max(0, std::min(n, Image.width - x));
  const int first = std::min(x, Image.width - 1) >> kSubLineShift;
  const int last = m > 0 ? (x + m - 1) >> kSubLineShift : first;
  // The right fill repeats the row's last pixel: decode the last sub-line too.
  const int upto = n > m ? Image.sublines - 1 : last;
  uint32_t* row = Image.row_buffer;
  for (int s = first; s <= upto; ++s) {
    if (s > last && s < upto) continue;
    const size_t i = SubIndex(&Image, y, s);
    const int w = SubWidth(&Image, s);
    // Masked sub-lines are brought to the current class first (their mask bit
    // moves); so are sub-lines coded in a larger class, which only damaged
    // data has, so that their values stay inside the image's tables.
    if (!is_expanded(i, w) &&
        (Image.mask_mode || RLE_FORMAT_CLASS(SubFormat(&Image, i)) > Image.rle_bits))
      ISL_convert(y, s);
    uint32_t* dst = row + static_cast<size_t>(s) * kSubLineWidth;
    ISL_unpack(y, s, dst);  // copies expanded values, decodes stored ones
    if (RLE_FORMAT_CLASS(SubFormat(&Image, i)) > Image.rle_bits) {
      const uint32_t vmask = ImageClassRow(&Image)->value_mask;
      for (int k = 0; k < w; ++k) dst[k] &= vmask;
    }
  }
  if (m > 0) std::memcpy(out, row + x, sizeof(uint32_t) * m);
  if (n > m) std::fill_n(out + m, n - m, row[Image.width - 1]);
}

void uncached_store(int y, int s, const uint32_t* values, int offset, int k) {
  ISL_convert(y, s);
  const size_t i = SubIndex(&Image, y, s);
  const int w = SubWidth(&Image, s);
  const uint16_t word = Image.lengths[i];
  const int length = word & kLengthMask;
  const bool owned = !(word & kLengthNotOwned);
  if (is_expanded(i, w)) {
    U_StoreImage(y, s, 0);
    if (owned) {
      std::memcpy(reinterpret_cast<uint32_t*>(SubData(&Image, i)) + offset, values, sizeof(uint32_t) * k);
      return;
    }
  }
  const RleSizeClass* cls = RLE_size;
  if (owned && cls->storage != RLE_STORE_RUNS && length == (cls->storage == RLE_STORE_RAW24 ? 3 : 2) * w) {
    U_StoreImage(y, s, 0);
    uint8_t* d = SubData(&Image, i);
    if (cls->storage == RLE_STORE_RAW24)
      for (int j = 0; j < k; ++j) store24(d + 3 * (offset + j), values[j]);
    else
      for (int j = 0; j < k; ++j) store16(d + 2 * (offset + j), values[j]);
    return;
  }
  // Run-length (or foreign) data: the sub-line is rebuilt with the new values.
  uint32_t pixels[kSubLineWidth];
  ISL_unpack(y, s, pixels);
  std::memcpy(pixels + offset, values, sizeof(uint32_t) * k);
  U_StoreImage(y, s, 1);  // saves the old sub-line and frees it
  Image.data[i] = nullptr;
  const int cap = std::max(kRunBuffer, 3 * w);
  auto* buf = static_cast<uint8_t*>(malloc_i(static_cast<size_t>(cap)));
  const int bytes = PackValues(buf, pixels, w, cls);
  buf = static_cast<uint8_t*>(realloc_i(buf, static_cast<size_t>(cap), static_cast<size_t>(bytes)));
  ReplaceSubData(i, buf, bytes, RLE_FORMAT(cls->bits, cls->variant));
}

void uncached_write(const uint32_t* values, int y, int x, int n) {
  write_pieces(values, y, x, n, uncached_store);
}

}  // namespace

uint32_t EXP_state = EXP_OFF;
ExpReadFunc EXP_LineReadFunc = uncached_read;
ExpWriteFunc EXP_LineWriteFunc = uncached_write;
int EXP_count = 0;

uint32_t EXP_Cache(int mode) {
  switch (mode) {
    case 0:
      if (EXP_state == EXP_ON) {
        EXP_LineReadFunc = uncached_read;
        EXP_LineWriteFunc = uncached_write;
      }
      break;
    case 1:
      if (EXP_state == EXP_ON) {
        EXP_LineReadFunc = cached_read;
        EXP_LineWriteFunc = cached_write;
      }
      break;
    case 3:
      if (EXP_state != EXP_ON) {
        EXP_LineReadFunc = cached_read;
        EXP_LineWriteFunc = cached_write;
        EXP_list = std::make_unique<ExpCacheEntry[]>(kExpCacheEntries);
        empty_list();
        EXP_state = EXP_ON;
      }
      break;
    case 9:
      if (EXP_state == EXP_ON) flush();
      break;
    case 4:
      if (EXP_state == EXP_ON) flush();
      [[fallthrough]];
    case 12:
      FreeKeptExpanded();
      if (EXP_state == EXP_ON) {
        EXP_LineReadFunc = uncached_read;
        EXP_LineWriteFunc = uncached_write;
        empty_list();
        EXP_list.reset();
        std::vector<int32_t>().swap(slot_of);
        EXP_state = EXP_OFF;
      }
      break;
    default:
      break;
  }
  return EXP_state;
}

uint32_t* EXP_load(int y, int s) {
  const size_t i = SubIndex(&Image, y, s);
  const int w = SubWidth(&Image, s);
  const uint64_t key = make_key(y, s);
  bool unregistered = false;
  if (!is_expanded(i, w)) {
    if (EXP_state == EXP_ON) take_entry(key);
    ISL_unpack(y, s, nullptr);
  } else if (EXP_state != EXP_ON) {
    unregistered = true;
  } else if (EXP_first < 0 || EXP_list[EXP_first].key != key) {
    const int e = find_entry(key);
    if (e >= 0) {
      unlink_entry(e);
      link_first(e);
    } else {
      // Expanded but not registered (the cache was dropped without repacking,
      // or the stored data merely has this length): registered now, so that
      // the next flush repacks it, and kept inside the class.
      take_entry(key);
      unregistered = true;
    }
  }
  auto* values = reinterpret_cast<uint32_t*>(SubData(&Image, i));
  const uint8_t f = SubFormat(&Image, i);
  const int b = Image.rle_bits;
  if (RLE_FORMAT_VARIANT(f) && RLE_FORMAT_CLASS(f) != b && RLE_row(RLE_FORMAT_CLASS(f), 1)) {
    EXP_convert(values, w, RLE_FORMAT_CLASS(f));
  }
  if (unregistered || RLE_FORMAT_CLASS(f) > b) {
    // Values of a larger class than the image's (only damaged data has them)
    // are kept inside the image's tables.
    const uint32_t vmask = ImageClassRow(&Image)->value_mask;
    for (int k = 0; k < w; ++k) values[k] &= vmask;
  }
  SubSetFormat(&Image, i, static_cast<uint8_t>((f & ZEF_FORMAT_SPARE_BITS) | RLE_FORMAT(b, Image.mask_mode != 0)));
  return values;
}

void EXP_prefetch(int y, int s) {
  if (!ImageHasRows(&Image) || y < 0 || y >= Image.height || s < 0 || s >= Image.sublines) return;
  const size_t i = SubIndex(&Image, y, s);
  const uint8_t* d = SubData(&Image, i);
  if (!d) return;
  const int length = SubLength(&Image, i);
  for (int o = 0; o < length; o += 64) __builtin_prefetch(d + o);
}

int EXP_add(int y, int s) {
  const size_t i = SubIndex(&Image, y, s);
  if (!is_expanded(i, SubWidth(&Image, s))) return 0;
  if (EXP_state != EXP_ON) {
    RepackExpanded(y, s);
    return 0;
  }
  const uint64_t key = make_key(y, s);
  if (EXP_count < kExpCacheEntries && find_entry(key) >= 0) return 0;
  take_entry(key);
  return 1;
}

void EXP_convert(uint32_t* values, int n, int b0) {
  const int b = Image.rle_bits;
  if (b0 < 1 || b0 > 31) return;
  const uint32_t m0 = 1u << (b0 - 1);
  for (int k = 0; k < n; ++k) {
    const uint32_t v = values[k];
    values[k] = b > b0 ? ((v & m0) << (b - b0)) | (v & (m0 - 1))
                       : ((v & m0) >> (b0 - b)) | (v & (m0 - 1));
  }
}

// ---------------------------------------------------------------------------
// Span access

void EXP_LineRead(uint32_t* out, int y, int x, int n) {
  if (!ImageHasRows(&Image) || Image.width <= 0 || n <= 0) return;
  if (Image.repeat_view) {
    // Pieces of the span fold into the image one tile at a time; the
    // unfolded column moves on, which folds to the next tile's start.
    while (n > 0) {
      int fx = x, fy = y;
      GetRepeatXY(&fx, &fy);
      const int m = std::min(n, Image.width - fx);
      EXP_LineReadFunc(out, fy, fx, m);
      out += m;
      n -= m;
      x += m;
    }
    return;
  }
  if (x + n > 0 && x < Image.width) EXP_LineReadFunc(out, y, x, n);
}

void EXP_LineWrite(const uint32_t* values, int y, int x, int n) {
  if (Image.repeat_view && ImageHasRows(&Image) && Image.width > 0) {
    while (n > 0) {
      int fx = x, fy = y;
      GetRepeatXY(&fx, &fy);
      const int m = std::min(n, Image.width - fx);
      if (m < 1) return;
      EXP_LineWriteFunc(values, fy, fx, m);
      values += m;
      n -= m;
      x += m;
    }
    Image.state = IMG_STATE_MODIFIED;
    return;
  }
  if (x + n >= 1) {
    EXP_LineWriteFunc(values, y, x, n);
    Image.state = IMG_STATE_MODIFIED;
  }
}

void EXP_RectRead(uint32_t* out, int y, int x, int rows, int n) {
  if (rows <= 0 || n <= 0) return;
  if (Image.repeat_view) {
    for (int r = 0; r < rows; ++r) EXP_LineRead(out + static_cast<size_t>(r) * n, y + r, x, n);
    return;
  }
  if (x < Image.width && x + n > 0) {
    for (int r = 0; r < rows; ++r) EXP_LineReadFunc(out + static_cast<size_t>(r) * n, y + r, x, n);
  } else {
    std::fill_n(out, static_cast<size_t>(rows) * n, 0u);
  }
}

void EXP_RectWrite(const uint32_t* values, int y, int x, int rows, int n) {
  if (rows <= 0 || n <= 0) return;
  if (!Image.repeat_view && !(x < Image.width && x + n > 0)) return;
  for (int r = 0; r < rows; ++r) EXP_LineWrite(values + static_cast<size_t>(r) * n, y + r, x, n);
}

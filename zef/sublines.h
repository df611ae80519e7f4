// Stored sub-lines: the forms in which rows of pixel values are kept, by the
// native image file and by the image store's line store alike (the store maps
// native files and reads their sub-lines in place). One place holds the class
// table, the constants and every pure function over stored bytes: packing,
// decoding, re-encoding into another class, cutting spans and rows, checking
// and repairing.
//
// Nothing here keeps state: the class rows, widths and colour counts come in
// as arguments, so that any thread (a daemon's worker, the user interface)
// may call these at once.
//
// Forms of a sub-line of width W, told apart by its byte length L:
//   4 W   expanded: W u32 values (the image store's editing form only)
//   3 W   raw 24-bit: W pixels of 3 bytes, most significant first
//   2 W   raw 16-bit: W u16 values, little-endian
//   else  run-length: L / 2 u16 words, little-endian, (run - 1) << b | value
// A run-length sub-line has at most one word a pixel; when every run is 1 its
// bytes are those of the raw 16-bit form and both readings agree.
//
// Every decoder writes only within the capacity it is given and reads only
// within the byte length it is given: damaged data gives wrong values, never
// a stray access.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zef/zef_limits.h"

// ---------------------------------------------------------------------------
// Constants

// Pixels of a sub-line (ZEF_SUBLINE_WIDTH, zef_limits.h) as a shift.
constexpr int ZEF_SUBLINE_SHIFT = 10;
static_assert(1 << ZEF_SUBLINE_SHIFT == ZEF_SUBLINE_WIDTH);

// Length word of a sub-line: its low bits hold the byte length; the bits above
// are flags of the line store that the file keeps clear.
constexpr int ZEF_LENGTH_BITS = 13;
static_assert(ZEF_LENGTH_MASK == (1u << ZEF_LENGTH_BITS) - 1);
static_assert(ZEF_SUBLINE_MAX_BYTES <= ZEF_LENGTH_MASK);
constexpr uint16_t ZEF_LENGTH_FLAGS = static_cast<uint16_t>(~ZEF_LENGTH_MASK);

// Bytes a run-length sub-line is built in: 1024 one-pixel words.
constexpr int ZEF_RUN_BUFFER = 2 * ZEF_SUBLINE_WIDTH;

// Format byte of a sub-line: bit 0 the mask variant the data is coded in,
// bits 1-2 carry nothing (kept by every rewrite), bits 3-7 the size class.
constexpr uint8_t ZEF_FORMAT_VARIANT_BIT = 0x01;
constexpr uint8_t ZEF_FORMAT_SPARE_BITS = 0x06;
constexpr int ZEF_FORMAT_CLASS_SHIFT = 3;
constexpr uint8_t ZEF_FORMAT_CODING_BITS = static_cast<uint8_t>(~ZEF_FORMAT_SPARE_BITS);

constexpr uint8_t ZEF_FormatByte(int b, int variant) {
  return static_cast<uint8_t>((b << ZEF_FORMAT_CLASS_SHIFT) | (variant & ZEF_FORMAT_VARIANT_BIT));
}
constexpr int ZEF_FormatClass(uint8_t f) { return f >> ZEF_FORMAT_CLASS_SHIFT; }
constexpr int ZEF_FormatVariant(uint8_t f) { return f & ZEF_FORMAT_VARIANT_BIT; }

// Storage kinds of a class (ZefSizeClass::storage).
constexpr uint32_t ZEF_STORE_RUNS = 0;
constexpr uint32_t ZEF_STORE_RAW16 = 16;
constexpr uint32_t ZEF_STORE_RAW24 = 24;

// ---------------------------------------------------------------------------
// Class table

// One row of the class table: the fields of size class b in variant v (0 plain,
// 1 masked). Ten u32 fields; the image store keeps its table of them.
struct ZefSizeClass {
  uint32_t capacity;    // 2^(b-1), at most the colour limit given
  uint32_t bits;        // b
  uint32_t range;       // 2^b
  uint32_t max_run;     // 2^(16-b): the longest run of one word
  uint32_t variant;     // 0 plain, 1 masked
  uint32_t run_mask;    // (2^b - 1) ^ 0xFFFF: the run bits of a word
  uint32_t value_mask;  // 2^b - 1
  uint32_t mask_bit;    // 2^(b-1)
  uint32_t index_mask;  // 2^(b-1) - 1
  uint32_t storage;     // ZEF_STORE_*
};
static_assert(sizeof(ZefSizeClass) == 40);

constexpr bool ZEF_ValidClass(int b) { return b >= ZEF_CLASS_MIN && b <= ZEF_CLASS_MAX; }

// Storage of class b in variant v: raw 24-bit from class 18 and for masked
// class 17, raw 16-bit for class 16 and plain class 17, run-length words below.
constexpr uint32_t ZEF_StorageOf(int b, int variant) {
  if (b >= 18 || (b == 17 && variant)) return ZEF_STORE_RAW24;
  if (b >= 16) return ZEF_STORE_RAW16;
  return ZEF_STORE_RUNS;
}

// The row of class b (6..25) and variant v, its capacity lowered to
// color_limit; an all-zero row for any other b.
constexpr ZefSizeClass ZEF_SizeClass(int b, int variant, uint32_t color_limit) {
  ZefSizeClass c{};
  if (!ZEF_ValidClass(b)) return c;
  const uint32_t v = variant ? 1u : 0u;
  c.capacity = (1u << (b - 1)) < color_limit ? (1u << (b - 1)) : color_limit;
  c.bits = static_cast<uint32_t>(b);
  c.range = 1u << b;
  c.max_run = (65535u >> b) + 1;
  c.variant = v;
  c.run_mask = ((1u << b) - 1) ^ 0xFFFFu;
  c.value_mask = (1u << b) - 1;
  c.mask_bit = 1u << (b - 1);
  c.index_mask = (1u << (b - 1)) - 1;
  c.storage = ZEF_StorageOf(b, static_cast<int>(v));
  return c;
}

// The smallest class whose capacity holds n colours (6 for no colours and
// negative counts, 25 beyond its capacity).
constexpr int ZEF_BestClass(int64_t n) {
  int b = ZEF_CLASS_MIN;
  while (b < ZEF_CLASS_MAX && n > (int64_t{1} << (b - 1))) ++b;
  return b;
}

// Moves a value coded in class src to class dst: a masked source keeps its
// index bits and moves its mask bit to dst's (also when dst is plain); a plain
// source's value is kept.
constexpr uint32_t ZEF_MoveMask(uint32_t v, const ZefSizeClass* src, const ZefSizeClass* dst) {
  if (!src->variant) return v;
  return (v & src->index_mask) | ((v & src->mask_bit) ? dst->mask_bit : 0);
}

// ---------------------------------------------------------------------------
// Geometry

// Sub-lines of a row and the width of sub-line s.
constexpr int ZEF_SubLines(int width) { return (width + ZEF_SUBLINE_WIDTH - 1) / ZEF_SUBLINE_WIDTH; }
constexpr int ZEF_SubLineWidth(int width, int s) {
  const int rest = width - s * ZEF_SUBLINE_WIDTH;
  return rest < ZEF_SUBLINE_WIDTH ? rest : ZEF_SUBLINE_WIDTH;
}

// True when bytes is a possible stored length of a sub-line of width w in the
// storage: run-length words (even, at most one word a pixel), or exactly 2 w
// or 3 w.
constexpr bool ZEF_ValidSubLineBytes(int bytes, int w, uint32_t storage) {
  if (storage == ZEF_STORE_RAW16) return bytes == 2 * w;
  if (storage == ZEF_STORE_RAW24) return bytes == 3 * w;
  return bytes >= 2 && bytes % 2 == 0 && bytes <= 2 * w;
}

// ---------------------------------------------------------------------------
// Byte access of the stored forms

inline uint16_t ZEF_Load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void ZEF_Store16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline uint32_t ZEF_Load24(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
}
inline void ZEF_Store24(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 16);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v);
}

// One run-length word of class b: the pixels it covers, and the word of a
// run (1 .. 2^(16-b)) of a value inside the class's value field.
constexpr int ZEF_RunOf(uint32_t word, int b) { return static_cast<int>(word >> b) + 1; }
constexpr uint16_t ZEF_RunWord(int run, uint32_t value, int b) {
  return static_cast<uint16_t>((static_cast<uint32_t>(run - 1) << b) | value);
}

// Fill count u16 words, or count 3-byte pixels (most significant byte first).
void ZEF_Fill16(void* out, uint32_t value, int count);
void ZEF_Fill24(void* out, uint32_t value, int count);

// ---------------------------------------------------------------------------
// Packing

// Packs count values in the form of cls into out; returns the bytes written:
// run-length words (runs of equal values cut to the value field, split at the
// class's max run), the low 16 bits of each value, or 3 bytes each. out holds
// at least 3 x count bytes (2 x count for run-length and raw 16-bit classes).
int ZEF_PackValues(const ZefSizeClass* cls, const uint32_t* values, int count, uint8_t* out);

// The same from cells of stride bytes whose first u32 is the value.
int ZEF_PackCells(const ZefSizeClass* cls, const void* cells, size_t stride, int count, uint8_t* out);

// count pixels of one value in the form of cls: the number of words
// (run-length: full max-run words, then one for the rest) or of pixels (raw).
int ZEF_BuildRuns(const ZefSizeClass* cls, uint32_t value, int count, uint8_t* out);

// ---------------------------------------------------------------------------
// Decoding

// Run-length words (bytes long; an odd last byte is ignored) of class b (1..31)
// into at most capacity values; returns the values written. A run past the
// capacity is cut. Values are word AND (2^b - 1). The 16-bit decoder writes
// u16 values, the 24-bit one 3-byte pixels 0, value >> 8, value AND 255.
int ZEF_UnpackRuns32(const uint8_t* words, int bytes, int b, uint32_t* out, int capacity);
int ZEF_UnpackRuns16(const uint8_t* words, int bytes, int b, uint16_t* out, int capacity);
int ZEF_UnpackRuns24(const uint8_t* words, int bytes, int b, uint8_t* out, int capacity);

// Raw 16-bit or 24-bit pixels (bytes long) widened to u32, bytes / 2 or
// bytes / 3 of them.
void ZEF_Expand16(const uint8_t* raw, int bytes, uint32_t* out);
// Sets the count values that are not below colors (damaged indices) to 0.
void ZEF_ClampIndices(uint32_t* values, int count, uint32_t colors);
void ZEF_Expand24(const uint8_t* raw, int bytes, uint32_t* out);

// Decodes a sub-line in the storage of cls (not by its length) into exactly w
// values; a short sub-line ends in zeros, runs past w are cut, raw values are
// kept whole. Returns 0, or -1 when the data does not hold exactly w pixels.
int ZEF_DecodeSubLine(const uint8_t* data, int bytes, const ZefSizeClass* cls, int w, uint32_t* out);
// The same into 16-bit values: the low 16 bits of each value.
int ZEF_DecodeSubLine16(const uint8_t* data, int bytes, const ZefSizeClass* cls, int w, uint16_t* out);

// Decodes the sub-lines of a row of width pixels, stored one after another
// (lengths[s] bytes each), in the storage of cls: each as ZEF_DecodeSubLine
// (ZEF_DecodeSubLine16) does it. Returns 0, or -1 when any sub-line does not
// hold exactly its width.
int ZEF_DecodeRow(const uint8_t* data, const uint16_t* lengths, const ZefSizeClass* cls, int width, uint32_t* out);
int ZEF_DecodeRow16(const uint8_t* data, const uint16_t* lengths, const ZefSizeClass* cls, int width, uint16_t* out);

// Columns picked from a row, in order (a row stretched or shrunk onto device
// pixels): cols[i] is the source column of output pixel i. first (width + 1
// entries) gives for each column c the first output pixel whose column is c
// or beyond, so that a run of columns c0..c1 - 1 covers the output pixels
// first[c0] .. first[c1] - 1. Fills first and returns 0 when the n columns
// lie inside the row and none is below the one before; -1 otherwise.
int ZEF_ColumnStarts(const int* cols, int n, int width, int* first);

// Decodes a row as ZEF_DecodeRow does (verdict included) and sends the
// values of the picked columns (cols and first as ZEF_ColumnStarts makes
// them, at most n output pixels) through map in the same pass, with no row
// of indices in between: out[i] = map[v] of the value v at column cols[i],
// its mask bit removed (value AND cls->index_mask) when strip is set, and
// a value at or above colors (a damaged index) reading as 0. Pixels that a
// damaged sub-line does not give read as 0 as well. map holds colors
// entries (at least one).
int ZEF_DecodeRowMapped(const uint8_t* data, const uint16_t* lengths, const ZefSizeClass* cls, int width,
                        bool strip, const int* cols, const int* first, int n, const uint32_t* map,
                        uint32_t colors, uint32_t* out);

// Decodes a sub-line by its length (expanded, raw 24-bit, raw 16-bit, else
// run-length in cls) into exactly w values inside cls's value field: runs past
// the width are cut, a short sub-line ends in zeros. No data reads as zeros.
void ZEF_DecodeByLength(const uint8_t* data, int length, const ZefSizeClass* cls, int w, uint32_t* out);

// The value at offset o of run-length words (bytes long) of class b covering
// w pixels, word AND (2^b - 1); 0 when the words do not reach o. from_end walks
// back from the last word (from position w): the nearer end for o past the
// middle of a sub-line the words cover exactly.
uint32_t ZEF_RunValueAt(const uint8_t* words, int bytes, int b, int w, int o, bool from_end);

// Walks run-length words (bytes long) of class b as runs cut to w pixels:
// f(value, run) for each, value word AND value_mask, until the width is full
// or the words end. Returns the pixels walked (w, or fewer when the words end
// before it).
template <typename F>
inline int ZEF_WalkRuns(const uint8_t* words, int bytes, int b, uint32_t value_mask, int w, F&& f) {
  int p = 0;
  for (int k = 0; k < bytes / 2 && p < w; ++k) {
    const uint32_t word = ZEF_Load16(words + 2 * k);
    const int whole = ZEF_RunOf(word, b);
    const int run = whole < w - p ? whole : w - p;
    f(word & value_mask, run);
    p += run;
  }
  return p;
}

// Walks a sub-line of width w kept in class cls as ZEF_DecodeByLength reads
// it (forms told by length): f(value, run) for each run-length word, or for
// each pixel of the raw and expanded forms with a run of 1, values inside
// the class's value field, and a run of zeros for the pixels the words do not
// reach. No data walks as w zeros.
template <typename F>
inline void ZEF_WalkByLength(const uint8_t* data, int length, const ZefSizeClass* cls, int w, F&& f) {
  if (w <= 0) return;
  if (!data) length = 0;
  const uint32_t vmask = cls->value_mask;
  if (length == 4 * w) {
    for (int k = 0; k < w; ++k) {
      uint32_t v;
      __builtin_memcpy(&v, data + 4 * k, 4);
      f(v & vmask, 1);
    }
  } else if (length == 3 * w) {
    for (int k = 0; k < w; ++k) f(ZEF_Load24(data + 3 * k) & vmask, 1);
  } else if (length == 2 * w) {
    for (int k = 0; k < w; ++k) f(ZEF_Load16(data + 2 * k) & vmask, 1);
  } else {
    const int walked = ZEF_WalkRuns(data, length, static_cast<int>(cls->bits), vmask, w, f);
    if (walked < w) f(0u, w - walked);
  }
}

// Pixels covered by count run-length words of class b (1..15).
int64_t ZEF_RunPixels(const uint8_t* words, int count, int b);

// The first of count run-length words of class b (1..15) whose run reaches
// past offset o: its index (count when none does), the pixels of the words
// before it in *covered.
int ZEF_SkipRuns(const uint8_t* words, int count, int b, int o, int* covered);

// Completes count run-length words of class b (1..15) with runs of index 0
// to width pixels, after the words; returns the words now held. words holds
// room for the runs added.
int ZEF_CompleteRuns(uint8_t* words, int count, int b, int64_t width);

// Rounding of the run ends a scaled row takes.
enum ZefRounding : int {
  ZEF_ROUND_DOWN = 0,     // floor
  ZEF_ROUND_NEAREST = 1,  // half up: trunc(x + 0.5)
};

// Scales a row of count run-length words of class in_b: each run ends at the
// running source total t as t x mul / div, rounded as asked and cut to limit
// (the walk stops once limit is reached; a negative limit: none), and keeps
// its value AND keep_mask. Written as run-length words of class out_b (1..15),
// a run longer than the class holds split; runs that end where the one before
// did are dropped. Returns the words written; out holds room for them.
int ZEF_ScaleRuns(const uint8_t* words, int count, int in_b, uint32_t keep_mask, double mul, double div,
                  ZefRounding rounding, int64_t limit, int out_b, uint8_t* out);

// ---------------------------------------------------------------------------
// Re-encoding

// Re-encodes a sub-line of width pixels from class (src_b, src_v) into class
// (dst_b, dst_v): read in the storage of the source class for at most width
// pixels, completed with index 0, every value moved as ZEF_MoveMask does.
// out holds at least 3 x width bytes. Returns bytes written, 0 for a class
// outside 6..25 or no width.
int ZEF_ChangeClass(const uint8_t* src, int bytes, int src_b, int src_v, uint8_t* out, int dst_b,
                    int dst_v, int width);

// As ZEF_ChangeClass with every index sent through map (map_count entries;
// indices beyond it become 0), the mask bit moved beside it.
int ZEF_Substitute(const uint8_t* src, int bytes, int src_b, int src_v, uint8_t* out, int dst_b,
                   int dst_v, const uint32_t* map, uint32_t map_count, int width);

// Renumbers a sub-line of width w (1 .. ZEF_SUBLINE_WIDTH; 0 bytes for any
// other) kept in class src (forms told by length, as
// ZEF_DecodeByLength reads them) into class dst: each value's index (its mask
// bit removed when src is masked) becomes map[index], fallback for an index
// at or above map_count; a masked source's mask bit moves to dst's when dst
// is masked too. Writes what ZEF_PackValues makes of the renumbered values
// (out: at least 3 x w bytes) and returns its bytes. Raw data into the same
// raw storage goes pixel by pixel, run-length words into run-length words go
// run by run (runs that become equal joined as the packer joins them), with
// no row of values in between.
int ZEF_RenumberSubLine(const uint8_t* data, int length, const ZefSizeClass* src, int w,
                        const ZefSizeClass* dst, const uint32_t* map, uint32_t map_count,
                        uint32_t fallback, uint8_t* out);

// ---------------------------------------------------------------------------
// Spans and rows

// Cuts columns x0..x1 of a row in stored form of cls (its sub-lines end to
// end, row_bytes long) into out; returns words (run-length) or pixels (raw)
// written, 0 when the row does not reach x0 or x1 is before x0.
int ZEF_ExtractSpan(const ZefSizeClass* cls, const uint8_t* row, size_t row_bytes, int x0, int x1,
                    uint8_t* out);

// Copies the run-length words (length bytes, class b) covering offsets from..to
// (inclusive) into out, the runs at both ends cut; returns words written (at
// most length / 2).
int ZEF_CopyRuns(const uint8_t* words, int length, int b, int from, int to, uint8_t* out);

// Bytes of a whole row in stored form of cls that cover width pixels: the
// run-length words are walked until the width is full (the caller vouches
// that they reach it); raw rows are 2 or 3 bytes a pixel.
int64_t ZEF_RowBytes(const ZefSizeClass* cls, const uint8_t* row, int width);

// Cuts a whole row in stored form of cls (sub-lines of any cut joined, runs
// may cross sub-line boundaries) into its stored sub-lines: out receives them
// end to end (at most 3 x width + 2 x sub-lines bytes), lengths one per
// sub-line. Returns 0, or -1 when the data does not hold exactly width pixels.
int ZEF_SplitPackedRow(const ZefSizeClass* cls, const uint8_t* data, int64_t bytes, int width,
                       uint8_t* out, uint16_t* lengths);

// ---------------------------------------------------------------------------
// Checking and repair

// True when a sub-line of width w is sound in the storage of cls: its exact
// raw length, or run-length words inside the sub-line summing to w; no value
// beyond the value field, no index at or above ncolors, no mask bit in a plain
// class.
bool ZEF_SubLineSound(const uint8_t* data, int length, int w, const ZefSizeClass* cls, uint32_t ncolors);
// True when every sub-line of a row of the given width is sound, the row's
// sub-lines lying one after another from data with the byte lengths given
// (the low 13 bits of each length word): the same answer as ZEF_SubLineSound
// for each of them, in one call.
bool ZEF_RowSound(const uint8_t* data, const uint16_t* lengths, int width, const ZefSizeClass* cls,
                  uint32_t ncolors);

// Output bytes ZEF_RepairSubLine needs for a sub-line of width w.
constexpr int ZEF_RepairBytes(int w) { return 4 * w + 2; }

// Repairs a stored sub-line of width w (forms told by length), with the
// values of class own (raw 24-bit data with those of raw24, the class the
// data is kept in now): a value beyond the value field is cut to it, an index
// at or above ncolors becomes 0 with its mask bit kept, plain drops mask bits;
// run-length words are cut at w (words behind it dropped) and completed with
// runs of index 0. Writes the repaired data to out (capacity bytes, at least
// ZEF_RepairBytes(w)) and its length to *out_bytes. Returns the number of
// repairs (0: out holds the data unchanged), or -1 when out is too small.
int ZEF_RepairSubLine(const uint8_t* data, int length, int w, const ZefSizeClass* own,
                      const ZefSizeClass* raw24, bool plain, uint32_t ncolors, uint8_t* out,
                      int capacity, int* out_bytes);

// Image store: the image record (ImageRec) with its colour-sized tables and its
// line store of compressed sub-lines, the size-class table, the sub-line codec,
// the expanded sub-line cache with span access, and the counted and
// file-backed allocators. All of it runs on the user-interface thread.
//
// Pixel values are colour indices with the mask bit of their size class b
// (6..25): capacity 2^(b-1) colours, mask bit 2^(b-1).
#pragma once

#include <cstddef>
#include <cstdint>

#include "design/imagestore/imagestore_limits.h"
#include "zef/sublines.h"
#include "zef/zef.h"

struct LayerRec;       // layers.h
struct TextBoxRec;     // text boxes of the shell
struct ColorwayRec;    // colourways
struct SepDataBlock;   // separation settings
struct ColorGroupRec;  // colour groups
struct OutlinePoint;   // outline points (i32 x, y)

// ---------------------------------------------------------------------------
// Records

// One palette entry (native field 2): working byte, red, green, blue.
struct ColorEntry {
  uint8_t work;
  uint8_t r, g, b;
};
static_assert(sizeof(ColorEntry) == 4);

// One row of the size-class table (the image-file library's class row).
using RleSizeClass = ZefSizeClass;

// Storage kinds of RleSizeClass::storage.
constexpr uint32_t RLE_STORE_RUNS = ZEF_STORE_RUNS;
constexpr uint32_t RLE_STORE_RAW16 = ZEF_STORE_RAW16;
constexpr uint32_t RLE_STORE_RAW24 = ZEF_STORE_RAW24;

// Image types (head byte 55).
enum : uint8_t {
  IMG_TYPE_UNKNOWN = 0,
  IMG_TYPE_BILEVEL = 1,
  IMG_TYPE_GREYS = 2,
  IMG_TYPE_INDEXED = 3,
  IMG_TYPE_FULLCOLOR = 4,
  IMG_TYPE_CMYK = 5,
  IMG_TYPE_LAYERED = 6,
};

// Image states.
enum : uint8_t { IMG_STATE_NONE = 0, IMG_STATE_SAVED = 1, IMG_STATE_MODIFIED = 2 };

// Per-image view and grid settings, protection table and layer protection
// (native field 25): the image-file library's in-memory form of the field, a
// real pointer to the protection table (malloc, 2 x (capacity + 10) bytes,
// 1 = the value is protected from painting) where the file keeps zeros.
using ImageExtraRec = XpfExtraRec;

// One outline point of a record (native field 6): image pixels relative to
// the record's top-left corner.
struct OutlinePoint {
  int32_t x, y;
};
static_assert(sizeof(OutlinePoint) == 8);

// Substitution list of one area colour: up to 32 pairs (found image colour,
// resulting colour); found 0xFFFF ends the list, found 0xFFFE matches any
// image colour, result 0xFFFE means the average of the two colours.
struct AreaSubstList {
  uint16_t pair[32][2];
};
static_assert(sizeof(AreaSubstList) == 128);

// Fields only floating areas use (the image record keeps them unused).
struct AreaTail {
  AreaSubstList** subst_lists;  // one entry per stored area value, null: no lists
  uint8_t mixable;              // 1: all seven channel operations are offered
  uint8_t user_file;            // 1: path is the user's own file, never deleted
  int32_t iconized;             // 1 while shown in the icons window only
  uint32_t* thumbnail;          // 88 x 88 colour words of the icon, or null
  int32_t index_offset;         // area colour index + this = image colour index; -1 unset
  int32_t first_layer;          // image layer fed by area layer 0
  uint8_t* transparent;         // one flag per stored area value (2^b bytes)
  uint8_t layer_ignored[imagestore::kLayerMax];  // per area layer: left out of placing
  uint8_t run_convention;       // copied from the open image file by the file mapping
  uint8_t spray;                // spray density, 255 none
  uint8_t spray_size;           // spray dot size in image pixels
  uint8_t pattern;              // screen pattern threshold, 255 none
  uint8_t density;              // density of placed pixels, 255 full
  uint8_t softness;             // soft-edge width along the outline, 0 hard
  uint8_t place_op;             // channel operation 0..6
  int32_t pos_x, pos_y;         // image position of the top-left corner
  int32_t cache_w, cache_h;     // display copy size in display pixels
  int32_t cache_x, cache_y;     // display copy offset in image pixels
};

// The edited image and every floating area. Its first 60 bytes are the record
// head, laid out byte for byte as native field 100 (XpfImageHeader of the
// image-file library, which reads and writes it).
struct ImageRec {
  // --- record head
  int32_t width, height;
  int32_t repeat_width, repeat_height;
  int32_t brick_shift, drop_shift;
  int32_t pivot_x, pivot_y;
  uint32_t ncolors;
  // Stored at offset 36 in the head: packed so that the head is the record's
  // first 60 bytes exactly as native field 100 holds them.
  double resolution __attribute__((packed));  // pixels per millimetre
  uint8_t head_reserved[8];
  uint8_t rle_bits;      // size class b
  uint8_t mask_mode;     // 0 none, 1 kept and shown plain, 2 protected and blended
  uint8_t repeat_view;   // 0 off
  uint8_t image_type;    // IMG_TYPE_*
  uint8_t overlay_mode;  // 0..5
  uint8_t head_reserved2[3];

  // --- the rest of the record
  char path[imagestore::kPathBytes];
  uint8_t state;                    // IMG_STATE_*
  uint32_t* display_map;            // 2 x (capacity + 10) colour words, realloc_m
  uint32_t* tile_maps[imagestore::kTileMaps];
  ImageExtraRec* extra;             // field 25
  ColorEntry* colors;               // field 2, capacity + 10 entries
  TextBoxRec* text_boxes;           // field 3
  int16_t n_text_boxes;
  LayerRec* layers;                 // field 21
  int16_t n_layers;                 // 0 = not layered
  ColorwayRec* colorways;           // field 23 (28 with colour groups)
  int16_t n_colorways;
  OutlinePoint* outline;            // field 6
  int16_t n_outline;
  uint8_t* combinations;            // field 24, capacity x layers bytes, realloc_m
  SepDataBlock* sep_block;          // field 26
  ColorGroupRec* color_groups;      // field 27
  int16_t n_color_groups;
  AreaTail area;

  // --- line store
  uint32_t* row_buffer;             // width values for the uncached reader
  void* row_buffer_block;           // the record's own allocation behind row_buffer
  // Per-sub-line tables are row by row: sub-line s of row y is entry
  // y * sublines + s (SubIndex). Where a sub-line's data lies: see SubData.
  uint16_t sublines;                // sub-lines per row, (width + 1023) / 1024
  uint16_t* widths;                 // per sub-line of a row
  uint16_t* lengths;                // length word per sub-line; null: no line store
  uint8_t** data;                   // per sub-line: its own (or foreign) block, else null
  uint32_t* block_rows;             // per row: where it starts in map_base (with block_in_row)
  uint16_t* block_in_row;           // per sub-line: where it lies from its row's start, or null
  uint32_t* block_offsets;          // per sub-line: where it lies in map_base (rows of 64 KiB
                                    // and more), or null
  void* pen_acc[2];                 // pen engine accumulation rows
  uint8_t* format_diffs;            // per sub-line: its format byte XOR format_base, or null
  uint8_t format_base;              // the head's format byte when the tables were made
  uint8_t* map_base;                // the record's block: its file mapped, or its loaded sub-lines
  size_t map_size;
};

// Format byte of sub-line i (a record with format bytes). The table holds
// each byte XOR format_base, so that a fresh (sparse) table is all zeros and
// takes memory only where bytes were written.
inline uint8_t SubFormat(const ImageRec* rec, size_t i) {
  return static_cast<uint8_t>(rec->format_diffs[i] ^ rec->format_base);
}
inline void SubSetFormat(ImageRec* rec, size_t i, uint8_t format) {
  rec->format_diffs[i] = static_cast<uint8_t>(format ^ rec->format_base);
}

// True when the record has a line store (its per-sub-line tables).
inline bool ImageHasRows(const ImageRec* rec) { return rec->lengths != nullptr; }

// The data of sub-line i (an index into the per-sub-line tables), null when
// it has none. A sub-line either has a block of its own in data (or, with
// kLengthNotOwned in its length word on a record without block tables,
// foreign memory), or lies in the record's block map_base: then its data
// entry is null and not even read, its length word has kLengthNotOwned (a
// sub-line given data of its own loses the mark) and the record keeps where
// it lies (SubPlaceBlock): its row's 32-bit start and a 16-bit start within
// the row, or a 32-bit start of its own when a row of the block takes 64 KiB
// or more. The tables take memory only for the pages that are written
// (sparse blocks), so a loaded design costs about 2 bytes per sub-line for
// them, not 8.
inline uint8_t* SubData(const ImageRec* rec, size_t i) {
  if (rec->lengths[i] & imagestore::kLengthNotOwned) {
    if (rec->block_in_row) return rec->map_base + rec->block_rows[i / rec->sublines] + rec->block_in_row[i];
    if (rec->block_offsets) return rec->map_base + rec->block_offsets[i];
  }
  return rec->data[i];
}

// Sub-line addressing and byte access of the stored forms, for the codec
// and for the span writers, which write stored sub-lines in place.
namespace imagestore {

// Byte access of the stored forms, as the image-file library codes them.
inline uint16_t load16(const uint8_t* p) { return ZEF_Load16(p); }
inline void store16(uint8_t* p, uint32_t v) { ZEF_Store16(p, v); }
inline uint32_t load24(const uint8_t* p) { return ZEF_Load24(p); }
inline void store24(uint8_t* p, uint32_t v) { ZEF_Store24(p, v); }

// Index of sub-line (y, s) in the record's per-sub-line tables.
inline size_t SubIndex(const ImageRec* rec, int y, int s) {
  return static_cast<size_t>(y) * rec->sublines + static_cast<size_t>(s);
}

inline int SubWidth(const ImageRec* rec, int s) { return rec->widths[s]; }
inline int SubLength(const ImageRec* rec, size_t i) { return rec->lengths[i] & kLengthMask; }

// Gives sub-line i of Image the new data (counted with bytes), releasing the
// old data unless not owned; keeps length bits 13 and 15 and clears bit 14.
void ReplaceSubData(size_t i, uint8_t* data, int bytes, uint8_t format);
// Gives owned sub-line i of Image a new length of bytes (and format) in its
// own block, when a fresh block of that length would be just as large (the
// heap's granularity) and the block is no expansion's; the caller then
// writes the new data into it. False (nothing changed) otherwise.
bool ResizeSubDataInPlace(size_t i, int bytes, uint8_t format);

}  // namespace imagestore

// Points every sub-line of the record (its tables made, no sub-line data of
// its own) into its block map_base, where they lie row by row from offset
// first, lengths[i] bytes each; their length words get those lengths and
// kLengthNotOwned. The data table is fresh (all null) and is neither read
// nor written: on a system that gives a page of its own even to a read, a
// read of every entry would take as much memory as writing them. -1 with
// nothing changed when the sub-lines would reach 4 GiB past map_base (their
// starts are kept in 32 bits).
int SubPlaceBlock(ImageRec* rec, const uint16_t* lengths, uint64_t first);

// Format byte of a sub-line: bit 0 mask variant, bits 3-7 size class.
constexpr uint8_t RLE_FORMAT(int b, int variant) { return ZEF_FormatByte(b, variant); }
constexpr int RLE_FORMAT_CLASS(uint8_t f) { return ZEF_FormatClass(f); }
constexpr int RLE_FORMAT_VARIANT(uint8_t f) { return ZEF_FormatVariant(f); }

// The record head: the first 60 bytes of the record.
inline uint8_t* ImageHeadBytes(ImageRec* rec) { return reinterpret_cast<uint8_t*>(rec); }

// ---------------------------------------------------------------------------
// Globals

extern ImageRec Image;                          // the edited image
extern ImageRec A[imagestore::kAreaRecords];    // floating areas
extern int RLE_CHANGED;                         // set when adding a colour grew the class
extern uint32_t MAXCOLORSLIMIT, MAXCOLORSWARNING, MAXCOLORSCRITICAL;

// Size-class table, indexed [b][variant]; rows below class 6 are all zero and
// are never used: RLE_row gives the row of a class read from outside data.
extern RleSizeClass RLE_sizes[imagestore::kMaxClass + 1][2];
// The row of Image's current class and variant.
extern const RleSizeClass* RLE_size;
// The row of class b and variant v, or null when b is not 6..25. Inline:
// the display asks for it for every sub-line it samples.
inline const RleSizeClass* RLE_row(int b, int v) {
  if (b < imagestore::kMinClass || b > imagestore::kMaxClass) return nullptr;
  return &RLE_sizes[b][v ? 1 : 0];
}

// ---------------------------------------------------------------------------
// Counted and file-backed memory

struct MemoryCount {
  uint64_t used;  // bytes counted as in use now
  uint64_t peak;  // the largest value of used
};
extern MemoryCount A_Memory;

void* malloc_i(size_t size);
void* realloc_i(void* block, size_t old_size, size_t new_size);
void free_i(void* block, size_t size);
void* malloc_m(size_t size);
void* calloc_m(size_t count, size_t size);
void* realloc_m(void* block, size_t size);
void free_m(void* block);
// A zeroed, counted block of the size given whose pages take memory only
// once they are written (large blocks); released with free_sparse.
void* malloc_sparse(size_t size);
// A counted block (not zeroed) for a table that is written whole; released
// with free_sparse.
void* malloc_table(size_t size);
void free_sparse(void* block);
// Tells the user, saves the image as an emergency file and ends the program.
[[noreturn]] void malloc_fatal_error(const char* name, long number);
void mem_init();
void mem_alloc();
void mem_free();

// ---------------------------------------------------------------------------
// Image record and allocation

int AllocImage(const char* path, int refill);
void SetImageCompression(int b, int refill);
void SetImageType(int type);
int DetectImageType(const ImageRec* rec);
ColorEntry* NewAllocColormap(const ColorEntry* source);
void NewFreeImage();
// Frees what the edited image owns and leaves its record and the area records
// as they are at start-up (zeroed, nothing allocated); no change notice is
// sent.
void IMG_Reset();
// Pixel count per colour index (colour-count entries); allocates the table
// with malloc when given none (the caller frees it). Values whose index is at
// or above the colour count are not counted.
uint32_t* EnumerateIndexes(uint32_t* table);
// map: old index -> new index, one entry per old colour; indices outside the
// map become 0.
void RebuildIndexes(uint32_t n, const uint32_t* map, int redisplay);
void FillImage(int first_row, int redraw);
int MapImageFile(ImageRec* rec);
int UnmapImageFile(ImageRec* rec);
// The part of MapImageFile after the image file's directory was read: maps
// rec->path read-only and points rec's sub-lines into it, the packed sub-lines
// starting at first_offset, lengths[i] bytes each (count length words, row by
// row, as field 10 holds them). Every length, offset, run and index is checked
// against the file and rec's head first: -1 with errno 3002 (damaged) when
// they do not describe the file, -1 with errno 12 when it cannot be mapped.
int MapImageSubLines(ImageRec* rec, const uint16_t* lengths, size_t count, int64_t first_offset);

// ---------------------------------------------------------------------------
// Sub-line codec

void RLE_init();
// The colour limits and the current class back to their start-up values,
// the size-class table rebuilt from them.
void RLE_Reset();
int GetBestRLEsize(int64_t n);
// Packs count values in the form of RLE_size; returns bytes written (at most
// 3 x count).
int RLE_pack32(uint8_t* out, const uint32_t* pixels, int count);
// The same from 8-byte pen cells whose first u32 is the value.
int RLE_packACB(uint8_t* out, const void* cells, int count);
// Decoders write at most capacity values and return how many they wrote; a run
// that passes the capacity is cut.
int RLE_unpack32(const uint8_t* words, uint32_t* out, int bytes, int b, int capacity);
int RLE_unpack16(const uint8_t* words, uint16_t* out, int bytes, int b, int capacity);
int RLE_unpack24(const uint8_t* words, uint8_t* out, int bytes, int b, int capacity);
void EXP_16to32(const uint8_t* raw, uint32_t* out, int bytes);
void EXP_24to32(const uint8_t* raw, uint32_t* out, int bytes);
// Decodes sub-line (y, s) into buffer (its width values); with no buffer
// expands it in place. Returns the number of values (its width).
int ISL_unpack(int y, int s, uint32_t* buffer);
void ISL_store(int y, int s, const uint32_t* pixels);
void ISL_convert(int y, int s);
void ISL_fixdepth(int progress);
// Re-encodes stored data into another class. width: the pixels of the
// sub-line; the source is read for at most width pixels and a short source is
// completed with index 0, so the result always holds exactly width pixels.
// out holds at least 3 x width bytes. Returns bytes written.
int RLE_chsize(const uint8_t* src, int bytes, int src_b, int src_v, uint8_t* out, int dst_b,
               int dst_v, int width);
// As RLE_chsize with every index sent through map (map_count entries).
int RLE_subst(const uint8_t* src, int bytes, int src_b, int src_v, uint8_t* out, int dst_b,
              int dst_v, const uint32_t* map, uint32_t map_count, int width);
int RLE_Build(const ImageRec* rec, uint8_t* out, uint32_t value, int count);
uint32_t RLE_GetPixel(const ImageRec* rec, int y, int x);
// Cuts columns x0..x1 of a row in stored form (row_bytes long) into out;
// returns words or pixels written, 0 when the row does not reach x0.
int RLE_Extract(const ImageRec* rec, const uint8_t* row, uint8_t* out, int x0, int x1,
                size_t row_bytes);
int RLE_GetLine(int y, int x, int n, uint8_t* out);
int CheckSubLine(int y, int s);
// Sub-line i of rec as the image's class stores it, repaired as CheckSubLine
// repairs it, without changing the record, taking memory or a lock (the crash
// end writes with it): *data points at the stored bytes when they are already
// in that form, else at out (3 x 1024 bytes), which then holds them. Returns
// the bytes.
int ISL_SoundForm(const ImageRec* rec, size_t i, uint8_t* out, const uint8_t** data);
void memset16(void* out, uint32_t value, int count);
void memset24(void* out, uint32_t value, int count);
void memset_l(void* out, uint32_t value, int count);

// ---------------------------------------------------------------------------
// Repeat view

// Folds an image point into the image's repeat tile in place (drop shift
// before brick shift); nothing when the repeat view is off.
void GetRepeatXY(int* x, int* y);

// ---------------------------------------------------------------------------
// Expanded sub-line cache and span access

using ExpReadFunc = void (*)(uint32_t* out, int y, int x, int n);
using ExpWriteFunc = void (*)(const uint32_t* values, int y, int x, int n);

enum : uint32_t { EXP_ON = 3, EXP_OFF = 4 };
extern uint32_t EXP_state;
extern ExpReadFunc EXP_LineReadFunc;
extern ExpWriteFunc EXP_LineWriteFunc;
extern int EXP_count;  // entries of the cache in use

uint32_t EXP_Cache(int mode);
void EXP_LineRead(uint32_t* out, int y, int x, int n);
void EXP_LineWrite(const uint32_t* values, int y, int x, int n);
void EXP_RectRead(uint32_t* out, int y, int x, int rows, int n);
void EXP_RectWrite(const uint32_t* values, int y, int x, int rows, int n);
uint32_t* EXP_load(int y, int s);
int EXP_add(int y, int s);
// Asks the memory for the stored data of sub-line (y, s) ahead of its use
// (nothing is read or changed; out-of-range sub-lines are ignored).
void EXP_prefetch(int y, int s);
void EXP_convert(uint32_t* values, int n, int b0);

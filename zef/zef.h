// The image-file library: every image file of the suite is read and written
// here. Native design files (".xpf": numbered fields followed by the packed
// sub-lines of the rows, see FORMAT.md), foreign formats (TIFF, PNG, JPEG)
// line by line, colour chart files (".xcd") and the file dialogs.
//
// Results: writers and closers give 0 on success; failures give a non-zero or
// negative result (as each call says) and leave errno set: a system number
// (ENOENT, EACCES, ENOSPC, ...) or one of the library's own numbers below.
// Blocks that the library hands out come from malloc; XPFFree and free release
// them. Nothing here is thread-safe; each program uses the library from one
// thread at a time.
//
// Writing never truncates the target in place: a file opened for writing is
// written under a temporary name in the same folder and renamed over the
// target only when its close succeeds, so a failed save keeps the old file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zef/zef_limits.h"

// ---------------------------------------------------------------------------
// Error numbers (errno values) of the library

constexpr int ZEF_STOPPED = 3000;       // the user stopped the operation (nothing to show)
constexpr int ZEF_ERR_FORMAT = 3001;    // not a file of a format the library reads or writes
constexpr int ZEF_ERR_DAMAGED = 3002;   // damaged or truncated file: counts, sizes or offsets wrong
constexpr int ZEF_ERR_USAGE = 3003;     // call not valid here: mode, order, field number or argument
constexpr int ZEF_ERR_LIMIT = 3004;     // beyond a limit: more colours than the colour limit, size
constexpr int ZEF_ERR_CODEC = 3005;     // the format's codec failed, or the rows do not match the header

// Text of a library error number (3000-3005), from the catalogue handed over by
// ZEF_SetLocale when there is one, else English; null for other numbers.
const char* ZEF_ErrorText(int number);

// ---------------------------------------------------------------------------
// Native files: field numbers and stored records

constexpr int XPF_FIELD_HEADER = 100;       // XpfImageHeader, 1 record
constexpr int XPF_FIELD_COLORS = 2;         // colour table, 4 bytes per colour
constexpr int XPF_FIELD_TEXTBOXES = 3;      // text boxes, 128 bytes each
constexpr int XPF_FIELD_OUTLINE = 6;        // outline points, i32 x and y
constexpr int XPF_FIELD_LINE_LENGTHS = 10;  // u16 per sub-line, row by row (written by the library)
constexpr int XPF_FIELD_LAYERS = 21;        // layer records, 902 bytes each
constexpr int XPF_FIELD_COLORWAYS = 23;     // XpfColorway, with their colours
constexpr int XPF_FIELD_COMBINATIONS = 24;  // colours x layers level bytes, 1 block
constexpr int XPF_FIELD_EXTRA = 25;         // XpfExtraRec with its protection table, 1 record
constexpr int XPF_FIELD_SEPARATION = 26;    // separation settings, 6928 bytes, 1 record
constexpr int XPF_FIELD_GROUPS = 27;        // XpfColorGroup, with their members
constexpr int XPF_FIELD_GROUP_COLORWAYS = 28;  // colourways of an image with colour groups

// Stored sizes of the fixed records.
constexpr int XPF_HEADER_BYTES = 60;
constexpr int XPF_COLOR_BYTES = 4;
constexpr int XPF_TEXTBOX_BYTES = 128;
constexpr int XPF_POINT_BYTES = 8;
constexpr int XPF_LAYER_BYTES = 902;
constexpr int XPF_SEPARATION_BYTES = 6928;
constexpr int XPF_EXTRA_BYTES = 16548;
constexpr int XPF_COLORWAY_BYTES = 256;
constexpr int XPF_CHART_ENTRY_BYTES = 100;
constexpr int XPF_GROUP_BYTES = 12;

// Field 100: the image header, the first 60 bytes of the image record. Stored
// and kept in memory byte for byte (little-endian, no padding).
#pragma pack(push, 1)
struct XpfImageHeader {
  int32_t width;
  int32_t height;
  int32_t repeat_width;
  int32_t repeat_height;
  int32_t brick_shift;
  int32_t drop_shift;
  int32_t pivot_x;
  int32_t pivot_y;
  uint32_t colors;        // colour count
  double resolution;      // pixels per millimetre
  uint8_t unused[8];
  uint8_t size_class;     // 6..25: bits of a pixel value
  uint8_t mask_mode;      // 0 no mask
  uint8_t repeat_view;
  uint8_t image_type;     // 1 bilevel .. 6 other layered, 0 to be detected
  uint8_t overlay_mode;
  uint8_t padding[3];
};
#pragma pack(pop)
static_assert(sizeof(XpfImageHeader) == XPF_HEADER_BYTES);

// One named colour (100 bytes, stored as it is): display red, green, blue, the
// flag byte (kind in bits 0-2), a 32-byte name and 64 bytes of colour data.
struct ZefChartEntry {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  uint8_t flags;
  char name[32];
  uint8_t data[64];
};
static_assert(sizeof(ZefChartEntry) == XPF_CHART_ENTRY_BYTES);

// In-memory forms of the records that point to further data. The file keeps
// the 32-bit layout (pointer slots as four zero bytes) followed by the data
// pointed to; reading allocates that data with malloc and points to it.

// Field 25 (stored 16548 bytes + the protection table of 2 x (capacity + 10)
// bytes for the header's size class, or none when the pointer is null).
struct XpfExtraRec {
  uint8_t view_saved;
  uint8_t reduction;
  uint8_t magnification;
  uint8_t pad0;
  int32_t origin_y;
  int32_t origin_x;
  uint8_t grid_flags;
  uint8_t pad1[3];
  int32_t grid_x;
  int32_t grid_y;
  int32_t grid_step_x;
  int32_t grid_step_y;
  uint8_t* protection;                // stored at offset 32 as 4 zero bytes
  uint8_t layer_protection[48][258];  // stored from offset 36
  uint8_t reserved[XPF_EXTRA_BYTES - 36 - 48 * 258];
};
static_assert(sizeof(XpfExtraRec) == XPF_EXTRA_BYTES + 4);

// Fields 23 and 28 (stored 256 bytes + count x 100 bytes of colours).
struct XpfColorway {
  char name[250];
  uint16_t count;          // colours in the array
  ZefChartEntry* colors;   // stored at offset 252 as 4 zero bytes
};
static_assert(sizeof(XpfColorway) == 264);

// Field 27 (stored 12 bytes + count x 4 bytes of u32 colour indices).
struct XpfColorGroup {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  uint8_t pad;
  int32_t count;           // members
  uint32_t* members;       // stored at offset 8 as 4 zero bytes
};
static_assert(sizeof(XpfColorGroup) == 16);

// Protection-table bytes of field 25 for a size class: 2 x (capacity + 10).
int64_t XPF_ProtectionBytes(int size_class);

// ---------------------------------------------------------------------------
// Native files: the handle and its calls

struct XpfState;  // the library's own part of an open file

struct XpfFile {
  XpfImageHeader* header;   // the file's header once read (mode "r") or set
  uint32_t* row_buffer;     // width 32-bit values for the caller's use
  int needs_copy;           // 1 when rows must be converted by XPFCopy first (never for
                            // files of this library: always 0)
  XpfState* state;
};

// Opens a native file: "r" reads (header, directory and line-length table are
// checked), "w" writes (a temporary file in the target's folder that XPFClose
// renames over the target; its mode is that of a new document, 0666 less the
// umask), "wp" writes a private file (exactly 0600, whatever the umask).
// Null on failure with errno set.
[[nodiscard]] XpfFile* XPFOpen(const char* path, const char* mode);

// Ends a file. For writing: writes the line-length table and directory, flushes
// and renames over the target; 0 when the file is complete, else non-zero with
// errno set (the target is then left as it was). Null is harmless (0).
int XPFClose(XpfFile* file);

// A writer made ahead for code that may take no memory and no lock when it
// writes (the crash end): XPFPrepare takes all the writer needs; XPFStart
// opens a new file for path in it, XPFSetField and XPFWritePackedSubLine fill
// it as for an open file (XPFReadLine, XPFWriteLine and XPFWritePackedLine
// are refused; row_buffer stays null), and XPFFinish makes it. The sub-lines'
// lengths are not kept: XPFFinish asks length_of for sub-line i (row by row)
// again, which must give what was written. XPFClose frees the writer.
using XpfLengthFunc = int (*)(int64_t i, void* context);
[[nodiscard]] XpfFile* XPFPrepare();
[[nodiscard]] int XPFStart(XpfFile* file, const char* path);
// 0 when the file replaced the target whole; else -1 with errno set, the
// target untouched and the writer ready for another XPFStart.
[[nodiscard]] int XPFFinish(XpfFile* file, XpfLengthFunc length_of, void* context);

// Ends a file being written without making it (after a failure): the target
// is left as it was. For a file being read it is XPFClose. Null is harmless.
void XPFDiscard(XpfFile* file);

// Stores a field: count records of the field's in-memory form. 0 when stored.
// Fields are written once each; 100 comes first (the later ones are sized by
// it); 24 takes count 1 and colours x layers bytes (fields 100 and 21 first).
[[nodiscard]] int XPFSetField(XpfFile* file, int field, const void* data, int count);

// Reads a field into a new block: the record count (> 0), 0 when the field is
// absent (*out unchanged), < 0 on failure (errno set).
[[nodiscard]] int XPFGetField(XpfFile* file, int field, void** out);
template <class T>
[[nodiscard]] int XPFGetField(XpfFile* file, int field, T** out) {
  void* block = nullptr;
  int n = XPFGetField(file, field, &block);
  if (n > 0) *out = static_cast<T*>(block);
  return n;
}

// Reads a field into the caller's buffer of capacity bytes (field 24: colours
// x layers). The field's bytes; 0 when absent; < 0 on failure or when the
// field does not fit.
[[nodiscard]] int64_t XPFLoadField(XpfFile* file, int field, void* buffer, int64_t capacity);

// Bytes a field takes in memory (its XPFGetField block, or XPFLoadField's);
// 0 when absent.
int64_t XPFFieldBytes(XpfFile* file, int field);

// The record count of a field, 0 when absent.
int XPFInquire(XpfFile* file, int field);

// Frees a field block and what its records point to (fields 23, 25, 27, 28),
// sets *block to null. Takes the program's own malloc blocks as well.
void XPFFree(void** block, int field, int count);
template <class T>
void XPFFree(T** block, int field, int count) {
  void* p = *block;
  XPFFree(&p, field, count);
  *block = nullptr;
}

// Rows, top to bottom after the fields (field 100 must be set): one stored
// sub-line (a length word's bytes, in the header's size class), a whole row in
// the header's stored form (run-length words, raw 16-bit or raw 24-bit high
// byte first, runs re-split at sub-line boundaries), or a row of width 32-bit
// pixel values. The three may alternate at row boundaries. 0 when written.
[[nodiscard]] int XPFWritePackedSubLine(XpfFile* file, const void* data, int bytes);
[[nodiscard]] int XPFWritePackedLine(XpfFile* file, const void* data, int bytes);
[[nodiscard]] int XPFWriteLine(XpfFile* file, const uint32_t* pixels);

// Reads the next stored sub-line into buffer (at least ZEF_SUBLINE_MAX_BYTES
// bytes). expected: its length word's bytes, or 0 for any length. The bytes
// read; <= 0 on failure (a length that differs from expected included).
[[nodiscard]] int XPFReadPackedSubLine(XpfFile* file, void* buffer, int expected);

// Whole rows in any order. XPFReadLine: width 32-bit values (with their mask
// bit unless XPFStripMask(file, 1)); XPFReadLine16: their low 16 bits;
// XPFReadPackedLine: the row's stored sub-lines end to end into a buffer of at
// least 3 x width bytes, result its byte length. Negative on failure.
[[nodiscard]] int XPFReadLine(XpfFile* file, int row, uint32_t* out);
[[nodiscard]] int XPFReadLine16(XpfFile* file, int row, uint16_t* out);
[[nodiscard]] int XPFReadPackedLine(XpfFile* file, int row, void* out);
// A row's picked columns sent through a colour map in one pass, with no row
// of values in between: out[i] = map[v] of the value v that XPFReadLine gives
// at column cols[i], a value at or above colors reading as 0 (cols and first
// as ZEF_ColumnStarts of zef/sublines.h makes them; n output pixels; map of
// colors entries). 0, or negative as XPFReadLine (a damaged row: its pixels
// are still given, the missing ones as value 0).
[[nodiscard]] int XPFReadMappedLine(XpfFile* file, int row, const int* cols, const int* first, int n,
                                    const uint32_t* map, uint32_t colors, uint32_t* out);
// strip 0: rows read keep their mask bit (the default); 1: it is removed.
int XPFStripMask(XpfFile* file, int strip);

// The line-length table of a file open for reading, as checked when it was
// opened: one word per sub-line, row by row (the words XPFGetField gives for
// XPF_FIELD_LINE_LENGTHS, without a copy). The table belongs to the file and
// stays valid until it is closed. *table is null and *count 0 when the file
// has no rows. 0, or -1 (ZEF_ERR_USAGE) for a file not open for reading.
int XPFLineLengths(XpfFile* file, const uint16_t** table, int64_t* count);

// The file offset of the first packed sub-line of a file open for reading; the
// sub-lines follow one another from there, each as long as its length word.
// -1 when the file has no rows.
int64_t XPFFirstSubLineOffset(XpfFile* file);

// Writes a copy of a native file in the library's current form. callback (may
// be null) gets a step number (rows copied) and returns 1 to go on; 0 stops
// the copy (result ZEF_STOPPED, no target written). 0 on success.
int XPFCopy(const char* from, const char* to, int (*callback)(int step));

// ---------------------------------------------------------------------------
// Any image format

// Format ids (ZefImageInfo::format on writing; ZefFormatRec::id).
constexpr int ZEF_FORMAT_XPF = 1;
constexpr int ZEF_FORMAT_TIFF = 2;
constexpr int ZEF_FORMAT_PNG = 3;
constexpr int ZEF_FORMAT_JPEG = 4;
// Format codes reported on reading for layered sources.
constexpr int ZEF_FORMAT_CMYK = 6;        // CMYK: channel bytes C, M, Y, K
constexpr int ZEF_FORMAT_MULTICHANNEL = 7;

// The mode string of ZEF_Open that writes a file in one of the formats above;
// an unknown id leaves the choice to the file's extension.
constexpr const char* ZEF_WriteMode(int format) {
  switch (format) {
    case ZEF_FORMAT_TIFF: return "w,tif";
    case ZEF_FORMAT_PNG: return "w,png";
    case ZEF_FORMAT_JPEG: return "w,jpg";
    case ZEF_FORMAT_XPF: return "w,xpf";
    default: return "w";
  }
}

// Image types of ZEF_SetImageType and of the format table.
constexpr int ZEF_TYPE_BILEVEL = 1;  // two colours, index 0 white and 1 black: 1-bit rows (TIFF;
                                     // other formats write it as indexed)
constexpr int ZEF_TYPE_INDEXED = 3;  // colour indices with a colour table
constexpr int ZEF_TYPE_RGB = 5;      // 24-bit red, green, blue rows
constexpr int ZEF_TYPE_CMYK = 6;     // ink channel bytes per pixel (CMYK or multi-channel)

// One layer of a foreign image (ZefImageInfo::layer_table), in memory.
struct ZefLayerInfo {
  uint16_t levels;
  uint8_t red, green, blue;
  char name[40];
  uint8_t positions[256];
  uint8_t densities[256];
  int8_t opacity;
  uint8_t* level_of_color;  // one level byte per colour (reading)
};

// One colour of a colourway of a foreign image (248 bytes).
struct ZefColorwayColor {
  char code[200];       // colour code text
  uint8_t red, green, blue;
  uint8_t kind;         // low 3 bits: ChartEntry kind
  char name[32];
  uint8_t data[12];     // three 32-bit words of colour data
};
static_assert(sizeof(ZefColorwayColor) == 248);

struct ZefColorway {
  char name[256];
  ZefColorwayColor* colors;  // layer count (layered) or colour count entries
};

// The header record of an open image (ZefFile::info).
struct ZefImageInfo {
  int32_t format;          // format id; on reading 6 CMYK, 7 multi-channel sources
  int32_t option;          // compression option (index into the format's names)
  char format_name[64];
  int32_t width, height;
  int32_t repeat_width, repeat_height;
  int32_t brick_shift, drop_shift;
  int32_t pivot_x, pivot_y;
  double resolution;       // pixels per millimetre, 0 when absent
  double resolution_y;
  int32_t colors;          // colour count, 0 for a direct-colour source
  int32_t layers;          // layer count (CMYK: 5, layer 0 the paper)
  int32_t colorways;
  int32_t repeat_view;
  int32_t mask_mode;
  int32_t composition;     // overlay mode
  int32_t channels;        // bytes per pixel of ZEF_ReadMultiChannel
  int32_t image_type;      // ZEF_TYPE_*: the rows the writer expects
  uint8_t* color_table;    // 4 bytes per colour: working byte, red, green, blue
  ZefLayerInfo* layer_table;
  ZefColorway* colorway_table;
  XpfColorGroup* groups;
  int32_t group_count;
  uint8_t copies;          // vertical copies on export (set by the library)
  uint8_t copies_taken;    // set to 1 by the program when copies > 1
  uint16_t engraving;
  uint16_t advance;
  uint8_t* combinations;   // export: colours x layers level bytes
};

struct ZefState;

struct ZefFile {
  ZefImageInfo* info;      // first word: the header record
  ZefState* state;
};

// Opens any image: "i" header only, "r" rows, "w" write in the format of the
// path's extension, "w,tif" / "w,png" / "w,jpg" / "w,xpf" in that format.
// "wp" (also "wp,tif" ...) writes a private file: exactly 0600, whatever the
// umask; "w" gives a new document's mode, 0666 less the umask.
[[nodiscard]] ZefFile* ZEF_Open(const char* path, const char* mode);
int ZEF_Close(ZefFile* file);
// Closes a file without making it: a file opened for writing leaves its
// target as it was (for reading the same as ZEF_Close). errno is kept.
void ZEF_Discard(ZefFile* file);

// Rows in increasing order (a row may be read again; going back re-reads).
// 0 when read, non-zero on an error (errno set).
[[nodiscard]] int ZEF_ReadIndexLine(ZefFile* file, int row, uint32_t* indices);
[[nodiscard]] int ZEF_ReadRGBLine(ZefFile* file, int row, uint8_t* rgb);
// Row of an indexed native image, picked and mapped in one pass: out[i] =
// map[k] of the index k that ZEF_ReadIndexLine gives at column cols[i] (cols
// and first as ZEF_ColumnStarts of zef/sublines.h makes them, n output
// pixels; map holds the image's colour count of entries). Images of other
// formats answer ZEF_ERR_USAGE: their rows go through ZEF_ReadIndexLine.
[[nodiscard]] int ZEF_ReadMappedLine(ZefFile* file, int row, const int* cols, const int* first, int n,
                                     const uint32_t* map, uint32_t* out);
[[nodiscard]] int ZEF_ReadRGBLine(ZefFile* file, uint8_t* rgb);  // the next row
[[nodiscard]] int ZEF_ReadMultiChannel(ZefFile* file, int row, uint8_t* channels);

int ZEF_SetImageType(ZefFile* file, int type);
// Writes the header after the info record was filled. 0 when written.
[[nodiscard]] int ZEF_WriteInfo(ZefFile* file);
// The next row: the row's stored sub-lines joined (in size_class), width u16
// indices, or width x 3 bytes red, green, blue. 0 when written.
[[nodiscard]] int ZEF_WriteRLELine(ZefFile* file, const void* row, int size_class);
[[nodiscard]] int ZEF_WriteIndexLine(ZefFile* file, const uint16_t* indices);
[[nodiscard]] int ZEF_WriteRGBLine(ZefFile* file, const uint8_t* rgb);

// The format table (444-byte records; not freed).
struct ZefFormatRec {
  int32_t id;
  int32_t flags;          // ZEF_CAN_READ | ZEF_CAN_WRITE
  int32_t reserved;
  char name[64];
  char patterns[128];     // "*.tif|*.tiff"
  uint8_t types[16];      // image types it writes, 0-terminated
  char compressions[224]; // option names separated by "|", option 0 first
};
static_assert(sizeof(ZefFormatRec) == 444);
constexpr int32_t ZEF_CAN_READ = 1;
constexpr int32_t ZEF_CAN_WRITE = 2;
const ZefFormatRec* ZEF_FormatInfo(int* count);

// ---------------------------------------------------------------------------
// File dialogs. The library holds no window code: the program installs a
// chooser (the toolkit's file chooser, or a scripted answer in tests).

struct ZefDialogRequest {
  int kind;                // 1 open, 2 save, 3 folder
  const char* title;
  char* path;              // in: start name; out: the chosen path (path_size bytes)
  int path_size;
  char* folder;            // in/out folder (folder_size bytes), may be null
  int folder_size;
  const char* filter;      // patterns "*.tif|*.png", null = all
  int format;              // save: the chosen format id (out)
  int option;              // save: the chosen option (out)
  int colorway_offer;      // open: 2 when a colourway may be chosen
  int colorway;            // open: the colourway chosen (out)
};
using ZefDialogHandler = int (*)(ZefDialogRequest* request);  // non-zero when chosen
void ZEF_SetDialogHandler(ZefDialogHandler handler);

// Buffers: path and folder of at least 256 bytes (ZEF_DIALOG_PATH).
constexpr int ZEF_DIALOG_PATH = 256;
int ZEF_OpenFileDialog(const char* title, char* path, char* folder, const char* filter);
int ZEF_SaveFileDialog(const char* title, char* path, int* format, int* option, char* folder,
                       const char* filter);
int ZEF_ListDirDialog(char* folder);
void ZEF_OpenFileDialogOptions(int options);
int ZEF_GetSelectedColorways();

// Hands over the message catalogue from slot 837 on (64-byte slots up to slot
// 1023); the library's texts are those slots.
void ZEF_SetLocale(const char* slot837);

// ---------------------------------------------------------------------------
// Colour chart files (".xcd")

// A chart block: 32-byte header (u8 columns, u8 rows, u16 entries, u16 window
// width and height, u32 flags, reserved and background bytes) followed by the
// entries of 100 bytes and one spare zeroed entry.
constexpr int XCD_HEADER_BYTES = 32;
// Bytes of a chart block of n entries (132 + 100 n).
constexpr int64_t XCD_BlockBytes(int64_t entries) {
  return XCD_HEADER_BYTES + (entries + 1) * XPF_CHART_ENTRY_BYTES;
}

// Reads a chart file into a new malloc block (free it with free), or null with
// errno set.
[[nodiscard]] void* XCD_Read(const char* path);
// Writes a chart block; 0 on success, else non-zero with errno set.
[[nodiscard]] int XCD_Write(const char* path, const void* chart);

// Every ceiling the image-file library applies to what it reads and writes,
// each with its reason. Readers compare outside counts and sizes with these
// before they allocate or trust anything.
#pragma once

#include <cstdint>

// Pixels per row and rows per image. Keeps width x height x 4 (a 32-bit frame)
// and height x sub-lines (the line-length table) well inside 64-bit sizes, and
// every width and height inside the header's i32 fields.
constexpr int64_t ZEF_MAX_DIMENSION = 1 << 20;

// Pixels per stored sub-line: rows are cut into sub-lines of this width.
constexpr int ZEF_SUBLINE_WIDTH = 1024;

// Bytes of one stored sub-line: a length word keeps the byte length in its
// bits 0-12; the largest stored form is raw 24-bit, 3 x 1024 bytes.
constexpr int ZEF_SUBLINE_MAX_BYTES = 3 * ZEF_SUBLINE_WIDTH;
constexpr uint16_t ZEF_LENGTH_MASK = 0x1FFF;

// Size classes of pixel values: 6 to 25 bits, as the image store keeps them.
constexpr int ZEF_CLASS_MIN = 6;
constexpr int ZEF_CLASS_MAX = 25;

// Colours of one image: the suite's colour limit (16 Mi). Headers above it are
// refused (error 3004) before any colour-sized table is allocated.
constexpr uint32_t ZEF_MAX_COLORS = 16777216;

// Ink layers of a layered image (the layer model keeps at most 48).
constexpr int ZEF_MAX_LAYERS = 48;

// Colourways of one image (the colourways mode keeps at most 200) and colour
// groups of a separated image (one per colour at most).
constexpr int ZEF_MAX_COLORWAYS = 200;
constexpr int ZEF_MAX_GROUPS = 65535;

// Records of one field: counts are 16-bit in the image record for every
// counted field except the colour table, which is bounded by the colours.
constexpr int ZEF_MAX_FIELD_RECORDS = 16777216;

// Directory entries of a native file: one per field number, with room to spare.
constexpr int ZEF_MAX_FIELDS = 32;

// Entries of a colour chart: the entry count is a 16-bit field.
constexpr int ZEF_MAX_CHART_ENTRIES = 65535;

// Channels of a multi-channel foreign image (ink layers without layer 0, plus
// room for the TIFF extra samples the readers accept).
constexpr int ZEF_MAX_CHANNELS = 16;

// Bytes of a path the library keeps with an open file.
constexpr int ZEF_MAX_PATH = 4096;

// Colours of a palette in a foreign file (8-bit palette formats).
constexpr int ZEF_MAX_PALETTE = 256;

// Pixel bytes of a TIFF from which it is written as BigTIFF: classic TIFF
// offsets are 32-bit, so a file that may pass 4 GiB needs 64-bit ones (kept
// below 4 GiB to leave room for the directory, the palette and strip tables).
constexpr int64_t ZEF_BIGTIFF_BYTES = int64_t{4000} << 20;

// Bytes of an interlaced PNG decoded whole before its first row can be given
// (its passes cover the whole image): a header may claim any size, and the
// buffer is taken only below this.
constexpr int64_t ZEF_MAX_WHOLE_DECODE = int64_t{1} << 30;
// Bytes of one band of a tiled, planar-separate or converted TIFF (a row of
// tiles or a strip, decoded whole before its rows are given), and of each of
// the buffers it is decoded through: the tile and strip sizes come from the
// file.
constexpr int64_t ZEF_MAX_TIFF_BAND = int64_t{1} << 28;

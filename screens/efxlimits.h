// Ceilings of the screen engine, each with the reason it exists. Every value
// that arrives from a screen file or a caller's geometry is checked against
// these before it sizes an allocation or indexes a cell.
#pragma once

#include <cstdint>

// Cell side. The largest generated cell is a rational-tangent round cell,
// which is made rotated instead once its side would reach 2049; custom cells
// made from images in the screen editor are smaller still. Twice that bound
// leaves room for hand-made cells while keeping a cell below 16 MiB.
constexpr int EFX_CELL_SIDE_MAX = 4096;

// A rational round cell of this side or more is made rotated at screening time.
constexpr int EFX_RATIONAL_SIDE_LIMIT = 2049;

// Ruling in lines per cm and the period in pixels that the clamps keep.
constexpr double EFX_RULING_MIN = 1.0;
constexpr double EFX_RULING_MAX = 100.0;

// Aspect ratio in percent.
constexpr int EFX_RATIO_MIN = 10;
constexpr int EFX_RATIO_MAX = 100;

// Tone levels of a screen; the level tables hold one entry per level.
constexpr int EFX_LEVELS_MAX = 256;

// Points of the circle table: every pixel of a 512 x 512 square around the
// centre at most.
constexpr int EFX_CIRCLE_POINTS_MAX = 512 * 512;

// Index bits of a source line: pixel values are at most 32 bits wide.
constexpr int EFX_INDEX_BITS_MAX = 32;

// Output pixels of one screened line: a film 1.6 m wide at 10000 dpi. The
// column table of one line (4 bytes an output pixel) then stays at 64 MiB.
// Wider geometries are refused by EFX_Open.
constexpr int64_t EFX_OUTPUT_WIDTH_MAX = int64_t{1} << 24;

// Cell rows laid out along the output line are kept for every row of the cell
// while they take at most this many bytes; beyond it one row is kept.
constexpr int64_t EFX_ROW_CACHE_BYTES = int64_t{16} << 20;

// Sizes of the screen file records.
constexpr int EFX_FILE_HEADER_SIZE = 8;
constexpr int EFX_FILE_BODY_SIZE = 816;     // versions 256 and 257
constexpr int EFX_FILE_BODY_V4_SIZE = 568;  // version 4
constexpr uint32_t EFX_FILE_MAGIC = 0x55525250;
constexpr uint16_t EFX_FILE_VERSION = 257;

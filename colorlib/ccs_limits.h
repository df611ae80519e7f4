// Ceilings the colour characterisation library applies to everything it reads
// from outside (gamut text files, ICC tags) and to its own tables. Each value
// carries the reason it was chosen.
#pragma once

#include <cstddef>
#include <cstdint>

// Handle ranges: gamuts 1..50, ICC profiles 200..219.
constexpr int CCS_GAMUT_SLOTS = 50;
constexpr int CCS_ICC_SLOTS = 20;
constexpr int CCS_ICC_BASE = 200;

// Text fields of the records: 199 characters and the terminating NUL.
constexpr int CCS_DESCRIPTION_SIZE = 200;
constexpr int CCS_PATH_SIZE = 256;

// Samples per side of a measured grid. Calibration charts measure 5 to 17
// levels per channel; 64 keeps a version-1 gamut below 13 MiB and keeps the
// sample index within the six digits the version-1 line format reads.
constexpr int CCS_MIN_SIDE = 2;  // the grid axis divides by n-1
constexpr int CCS_MAX_SIDE = 64;

// Device channels of a version-3 gamut: the sample record holds 8 values.
constexpr int CCS_MIN_CHANNELS = 2;
constexpr int CCS_MAX_CHANNELS = 8;

// L*a*b* table: the table index covers an integer span of 256 values per axis,
// and no axis can usefully hold more entries than integer steps. The whole
// table is capped at 2^20 entries (about 56 MiB), far above the 13,125 built.
constexpr int CCS_TABLE_SPAN = 256;
constexpr int CCS_MAX_TABLE_AXIS = 256;
constexpr int CCS_MAX_TABLE_ENTRIES = 1 << 20;

// L*, a* and b* values of gamut files: real colours lie within L* 0..100 and
// a*, b* of about +-200; a value beyond +-1000 is no measurement. Bounding
// them at read keeps every later conversion to int and every difference of
// two values far inside the range of int.
constexpr double CCS_MAX_LAB_MAGNITUDE = 1000.0;

// Gamut text files: the largest legitimate file (64^3 * 7 samples of about 90
// bytes plus a full table) stays below 256 MiB; anything larger is refused
// before it is read. Lines of the format are below 132 characters; a line of
// more than 1024 characters is no line of a gamut file.
constexpr size_t CCS_MAX_GAMUT_FILE = size_t{256} << 20;
constexpr size_t CCS_MAX_LINE = 1024;

// Words of a creation date ("Wed", "Jun"): anything longer than 15 characters
// is not a date written by this library.
constexpr size_t CCS_MAX_DATE_WORD = 15;

// ICC A2B1 tags: a 3-input table of 255 points per side with 15 outputs of
// 16 bits is about 500 MiB; real profiles stay far below 64 MiB.
constexpr uint32_t CCS_MAX_ICC_TAG = uint32_t{64} << 20;
constexpr int CCS_MAX_ICC_OUTPUTS = 15;  // ICC colour spaces have at most 15 channels

// Ink overprint model: 64 ink records.
constexpr int SOV_MAX_RECORDS = 64;

// Error reasons of the readers (gamut files and ICC tags). The public calls
// give their specified results; the readers report the reason beside it.
enum CcsError : int {
  CCS_OK = 0,
  CCS_E_OPEN = 1,        // the file cannot be opened or read
  CCS_E_TOO_BIG = 2,     // the file or tag exceeds its ceiling
  CCS_E_KIND = 3,        // the first line names no gamut version we read
  CCS_E_HEADER = 4,      // a version-1 header line is malformed
  CCS_E_COUNT = 5,       // a count is missing, negative, zero or beyond its ceiling
  CCS_E_DUPLICATE = 6,   // a header key or table appears twice
  CCS_E_LINE = 7,        // a sample or table line is short or malformed
  CCS_E_VALUE = 8,       // a value is out of its range (device byte, non-finite L*a*b*)
  CCS_E_MISSING = 9,     // a table the version needs is absent or ends early
  CCS_E_DATE = 10,       // the creation date cannot be parsed
  CCS_E_SPAN = 11,       // the L*a*b* table spans more than the index covers, or nothing
  CCS_E_SHORT = 12,      // an ICC tag is shorter than its fields say
  CCS_E_TYPE = 13,       // an ICC tag of another type or shape (not 3 inputs)
  CCS_E_CAPACITY = 14,   // the table does not fit the caller's buffer
  CCS_E_MEMORY = 15,
};

// Records and internal operations shared by the files of the colour
// characterisation library. Nothing outside colorlib/ (except its tests and
// fuzz targets) includes this header.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "colorlib/colorlib.h"

// One measured sample or one L*a*b* table entry.
struct GamutSample {
  int32_t R, G, B;      // RGB device values (versions 1 and 2)
  double L, a, b;
  uint8_t cube[3];      // version 3: channels spanning the sample's cube
  uint8_t spare;
  uint8_t channel[8];   // version 3: device values
};

// Device values of one version-2 table entry as the lookup reads them
// (whole numbers 0..255, exact in a float; unused is 0).
struct alignas(16) TableRGB {
  float R, G, B, unused;
};
static_assert(sizeof(TableRGB) == 16);

struct GamutRecord {
  int32_t version = 0;       // 1 samples only, 2 with L*a*b*-to-RGB table, 3 channels
  uint32_t time = 0;         // creation time, seconds since 1970
  char description[CCS_DESCRIPTION_SIZE] = {};
  int32_t n = 0, n2 = 0, n3 = 0;
  int32_t channels = 0;
  int32_t sample_count = 0;
  std::vector<GamutSample> samples;
  std::vector<GamutSample> table;  // empty for version 1
  double min_L = 1e300, min_a = 1e300, min_b = 1e300;
  double max_L = -1e300, max_a = -1e300, max_b = -1e300;
  std::vector<double> axis;        // axis[i] = i/(n-1)
  int32_t cell[256] = {};          // device byte -> lower grid index
  uint8_t search_mode = 0;         // 1 trace toward grey, 0 minimum distance
  uint8_t gamut_check = 0;
  int32_t nL = 0, na = 0, nb = 0;
  int32_t tmin_L = 200, tmax_L = -200, tmin_a = 200, tmax_a = -200, tmin_b = 200,
          tmax_b = -200;
  std::vector<double> taxis[3];    // table axes for L*, a*, b*
  int32_t tindex[3][CCS_TABLE_SPAN] = {};
  // Version 2: the table's device values, entry by entry (a 25x25x21 table
  // in 205 KiB instead of 735, so that lookups stay in the cache); made by
  // ccs_derive_table for a whole grid, empty otherwise. A version-2 record
  // converts through its table when this is not empty.
  std::vector<TableRGB> table_rgb;
};

// ---------------------------------------------------------------------------
// Handle tables (ccs_handles.cpp)

void ccs_init();
GamutRecord* ccs_gamut(CcsHandle h);  // null unless h names a loaded gamut
bool ccs_is_profile(CcsHandle h);     // h names a loaded profile
int ccs_log_level();
// Bounds, grid axis and cell index from the samples; for a record with a
// table also the table's integer bounds, axes and index. CCS_OK or an error.
int ccs_derive(GamutRecord* g);
int ccs_derive_table(GamutRecord* g);

// Threads of the L*a*b* table build (ccs_labtable.cpp): 0 = the machine's
// processors (at most 8). Results do not depend on it.
void ccs_set_build_threads(unsigned threads);

// The forward colours a version-1/2 build falls back to when solving a grid
// colour fails: every kForwardStep-th entry of the 256^3 RGB cube (entry
// R * 65536 + G * 256 + B), its L*a*b* through the gamut, kept in cells of
// L*a*b* space so that the nearest one is found without a scan of all.
constexpr size_t kForwardStep = 5;
constexpr size_t kForwardCount = (size_t{1} << 24) / kForwardStep + 1;
struct CcsForwardPoint {
  float L, a, b;
  uint32_t entry;  // cube entry
};
struct CcsForwardIndex {
  std::unique_ptr<float[]> lab;               // 3 per colour, colour j = entry j * kForwardStep
  std::unique_ptr<CcsForwardPoint[]> points;  // finite colours, by cell, entries ascending in a cell
  std::unique_ptr<uint32_t[]> start;          // first point of each cell; cells + 1
  size_t count = 0;                           // points
  double low[3] = {}, cell = 1;
  int dims[3] = {};
};
// Room for the colours: false when memory is short.
bool ccs_forward_colours(CcsForwardIndex* f);
// Colour j (any thread, each j once), then the cells once all are made.
void ccs_forward_colour(const GamutRecord& g, CcsForwardIndex* f, size_t j);
bool ccs_forward_sort(CcsForwardIndex* f);
// The cube entry of the colour nearest to target (squared distance below
// 10000, the lowest entry of equal distances), or 1 << 24 when none is:
// through the cells, and by a scan of every colour (the same answer).
size_t ccs_forward_nearest(const CcsForwardIndex& f, const double target[3]);
size_t ccs_forward_scan(const CcsForwardIndex& f, const double target[3]);
// Builds use the scan instead of the cells (true); grid colours whose solve
// failed in the last version-1/2 build.
void ccs_set_build_fallback_scan(bool scan);
int ccs_last_build_fallbacks();

// ---------------------------------------------------------------------------
// Gamut text files (ccs_gamutfile.cpp)

// Parses the text of a gamut file into a fresh record: CCS_OK or the reason.
// The record's samples and tables are complete and in range on CCS_OK.
int ccs_parse_gamut(std::string_view text, GamutRecord* g);
// Reads a file into the record: 1, or 0 with *error (may be null) set.
int ccs_read_gamut(const char* path, GamutRecord* g, int* error = nullptr);
// Parses a creation-date text; false when it is not one.
bool ccs_parse_date(std::string_view text, uint32_t* time);

// ---------------------------------------------------------------------------
// ICC profiles (ccs_icc.cpp)

struct CcsA2BTable {
  uint32_t grid = 0;               // points per side
  std::vector<uint16_t> values;    // grid^3 entries of 3 values, first input slowest
};
// Parses a raw A2B tag (mft1, mft2 or "mAB ") with 3 inputs and a cubic grid.
// max_points bounds grid^3 (0: no bound beyond the tag's own size).
int ccs_parse_a2b(std::span<const uint8_t> tag, CcsA2BTable* table, uint64_t max_points = 0);
CcsHandle ccs_icc_load(const char* path, bool builtin_srgb);
int ccs_icc_unload(CcsHandle h);
int ccs_icc_get_info(CcsHandle h, char* description, uint32_t* time, int* samples_per_side);
int ccs_icc_set_info(CcsHandle h, const char* text);
int ccs_icc_sample_count(CcsHandle h);
int ccs_icc_rgb_to_lab(CcsHandle h, int R, int G, int B, double lab[3]);
int ccs_icc_lab_to_rgb(CcsHandle h, const double lab[3], int rgb[3]);
// n L*a*b* triples to n R, G, B byte triples in one pass of the transform.
int ccs_icc_lab_to_rgb_row(CcsHandle h, const double* lab, int n, uint8_t* rgb);
void ccs_icc_init();

// ---------------------------------------------------------------------------
// Conversions (ccs_convert.cpp); colours are f64 triples, device values
// fractions 0..1.

void ccs_rgb_to_lab(const GamutRecord& g, const double rgb[3], double lab[3]);
// Version 3: false when more than two of channels 1..m-1 are non-zero.
bool ccs_channels_to_lab(const GamutRecord& g, const uint8_t channels[8], double lab[3]);
void ccs_cube_to_lab(const GamutRecord& g, int cube, const double f[3], double lab[3]);
// 1 found, 0 target outside the sample bounds, -1 the iteration failed.
int ccs_lab_to_rgb(const GamutRecord& g, const double target[3], double tolerance,
                   double rgb[3]);
// 1 success, 0 the start cannot be inverted.
int ccs_trace(const GamutRecord& g, const double target[3], const double start[3],
              double tolerance, double lab[3], double rgb[3], double* distance);
void ccs_min_dist(const GamutRecord& g, const double target[3], double lab[3], double rgb[3],
                  double* distance);
bool ccs_out_of_gamut(const GamutRecord& g, double L, double a, double b);
void ccs2_lab_to_rgb(const GamutRecord& g, const double lab[3], int rgb[3]);
void ccs_lab_to_channels(const GamutRecord& g, const double lab[3], uint8_t channels[8]);
inline int ccs_to_byte(double fraction) {
  double v = fraction * 255.0 + 0.5;
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<int>(v);
}

// Screen engine: halftone screens (a parameter header followed by a threshold
// cell), the generators that build the cells, the ".efx" screen files, and the
// screening of image lines into two-valued output lines.
// The engine keeps its tables and its random generator in module statics and
// is used from one thread at a time; screens may be read by several screeners.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Screens

// Generator kinds (the type byte).
enum : uint8_t {
  EFX_CUSTOM = 0,
  EFX_RANDOM = 1,
  EFX_BIGRANDOM = 2,
  EFX_ROUND = 3,
  EFX_SQUARE = 4,
  EFX_DIAMOND = 5,
  EFX_HEXAGONAL = 6,
  EFX_TYPOGRAPHIC = 7,
  EFX_LINES = 8,
  EFX_HILBERT = 9,
};

// The header of a screen. A screen is one block: this header followed directly
// by the cell (width x height bytes, row-major, row 0 first) and 4 spare bytes.
// The header alone serves as the parameter record of EFX_Create.
struct EfxScreen {
  uint8_t type;           // generator, 0..9
  uint8_t ratio;          // horizontal aspect ratio in percent, 10..100
  uint8_t rotate;         // 1: dot generators make a cell rotated at screening time
  uint32_t levels;        // tone levels 1..256 (0 reads as 256); low 16 bits used
  double angle;           // degrees, in (-360, 360)
  double ruling;          // lines per cm, 1..100
  double resolution;      // points per mm
  double resolution_y;    // vertical points per mm
  uint8_t level_pos[256];   // tone at which each level prints
  uint8_t level_dens[256];  // density of each level
  char name[255];
  uint8_t noise;          // strength of the random displacement, 0 none
  uint8_t engraving;      // carried for the output daemon only
  uint8_t supercell;      // factor k by which the cell is larger than a period
  uint16_t distinct_levels;
  uint16_t width;         // cell size in pixels
  uint16_t height;
  double eff_angle;       // angle the cell really has
  double rotation;        // angle by which screening rotates the cell, 0 none
  double eff_ruling;      // ruling the cell really has, lines per cm
  double spare;           // kept and stored, not read
};

// The cell that follows the header.
inline uint8_t* EFX_Cell(EfxScreen* screen) { return reinterpret_cast<uint8_t*>(screen + 1); }
inline const uint8_t* EFX_Cell(const EfxScreen* screen) {
  return reinterpret_cast<const uint8_t*>(screen + 1);
}

// Progress callback of the slower generators: a percentage 0..100.
using EfxProgress = int (*)(int percent);

// Builds a screen from params (clamped in place; the generator writes its
// supercell, effective angle, rotation and effective ruling back). Null params
// give the default screen. Returns a new screen owned by the caller, or null
// for a type above 9 or when memory runs out.
[[nodiscard]] EfxScreen* EFX_Create(EfxScreen* params, EfxProgress progress);
// Round, 45 degrees, 30 lines per cm, 20 points per mm, 256 levels.
[[nodiscard]] EfxScreen* genera_default();
// Equalises the cell by its histogram and refills both level tables.
void EFX_eq(EfxScreen* screen);
[[nodiscard]] EfxScreen* EFX_Clone(const EfxScreen* screen);
void EFX_Free(EfxScreen* screen);
// 1 when the level positions differ from the straight ramp, else 0.
int EFX_islin(const EfxScreen* screen);

// A zeroed screen block for a cell of width x height (header copied from
// params when given). Null when the cell is larger than the engine allows.
[[nodiscard]] EfxScreen* EFX_Alloc(const EfxScreen* params, int width, int height);

// ---------------------------------------------------------------------------
// Screen files (".efx")

// Writes the screen; 0 when the whole file was written, 1 otherwise.
[[nodiscard]] int EFX_Write(const char* path, const EfxScreen* screen);
// Reads a screen file; a new screen owned by the caller, or null.
[[nodiscard]] EfxScreen* EFX_Read(const char* path);
// Reads a screen from bytes held in memory (the file reader's core).
[[nodiscard]] EfxScreen* EFX_ReadBytes(const uint8_t* bytes, size_t size);

// ---------------------------------------------------------------------------
// Screen files by name

// Reads the named screen file of the user's screens folder
// ("%s/(Velmora)/Rasters/%s" of the Documents folder), else of the
// installation's ("/usr/lib/Velmora/.efx/%s"): a new screen owned by the
// caller, or null when neither reads or the name is empty or could leave the
// folder ("/" or "..").
[[nodiscard]] EfxScreen* EFX_ReadNamed(const char* name);

uint32_t cv_long(uint32_t value);
uint16_t cv_short(uint16_t value);
// Reverses the 8-byte file header in place: its 32-bit magic and both words.
void cv_struct(uint8_t header[8]);

// ---------------------------------------------------------------------------
// Screening of lines

// Image geometry handed to EFX_Open; rewritten to the screen's resolution.
struct EfxGeometry {
  double x_resolution;   // points per mm of the image
  double y_resolution;
  int32_t width;         // image size in pixels
  int32_t height;
  int32_t brick_shift;   // shifts of the image's repeat
  int32_t drop_shift;
  int32_t repeat_width;
  int32_t repeat_height;
  int32_t index_bits;    // bits of a pixel value including the mask bit
};

struct EfxScreener;
using EfxGetValueFn = int (*)(EfxScreener* screener, int x, int y);
using EfxLineFn = void (*)(EfxScreener* screener, int line, const void* source, uint16_t* output,
                           int count);

struct EfxScreener {
  const EfxScreen* screen;   // not owned
  EfxGetValueFn get_value;
  EfxLineFn line_fn;
  double cos_r, sin_r;       // of the rotation
  double rot_a, rot_b;       // per-line rotation terms
  int32_t rot_line;          // output line they hold for, -1 none
  double hscale, vscale;     // cell scale of repeat-aligned screening
  double hphase, vphase;     // phase of repeat-aligned screening
  double xstep, ystep;       // output pixels per source pixel
  int32_t index_bits;
  uint32_t index_mask;       // 2^(bits-1) - 1
  int32_t brick_shift, drop_shift;
  int32_t last_source_line;  // -1 at start
  int32_t* columns;          // one entry per output column, or null
  const uint8_t* tones;      // tone of each colour index (index_mask + 1 entries), not owned
  int32_t out_width;         // output pixels of one line (0 without a geometry)
  int32_t k;                 // supercell factor used for screening, at least 1
  // Work buffers of line screening (owned, out_width entries each):
  uint16_t* tone_line;       // tone of each output pixel of the line, 256 for 255 (+4 spare)
  uint16_t* row_cache;       // cell rows laid out along the line (row_slots rows)
  uint8_t* row_ready;        // per cell row: its slot is filled
  int32_t row_slots;         // cell height, or 1 when the rows would be too large
  int32_t cached_row;        // with one slot: the cell row it holds, -1 none
};

// Opens a screener on screen for an image geometry (or null: get-value only).
// flags bit 0: align the screen to the repeat. tones may be null: the value's
// low 8 bits are then the tone. Null for a null screen, an empty cell or a
// geometry whose screened width is out of range.
[[nodiscard]] EfxScreener* EFX_Open(const EfxScreen* screen, EfxGeometry* geometry,
                                    const uint8_t* tones, int flags);
void EFX_Close(EfxScreener* screener);
// Threshold 0..255 at image column x, row y.
int EFX_GetValue(EfxScreener* screener, int x, int y);
// The thresholds of image columns 0 .. count - 1 of row y, as EFX_GetValue
// gives them one by one (a null screener gives zeros).
void EFX_GetValueLine(EfxScreener* screener, int y, uint8_t* out, int count);
// Screens count source run words (index bits up to 16) or 32-bit pixels into
// output line `line` (out_width words of 0 or 1; pixels past the source's end
// are left untouched).
int EFX_RleApply(EfxScreener* screener, int line, const void* source, uint16_t* output, int count);
// source = trunc(output_line / y step); 1 when greater than at the previous call.
int EFX_ValidLine(EfxScreener* screener, int output_line, int* source_line);
// Tone linearisation tables of a screen (identity without one).
void EFX_ComputeLintabs(const EfxScreen* screen, uint8_t linear[256], uint8_t steps[256]);

// ---------------------------------------------------------------------------
// The engine's random generator: an additive lagged-Fibonacci generator with
// the seeding of the C library's random(), private so that per-pixel draws
// take no lock. EFX_Open reseeds it with 1 for screens without rotation.

struct EfxRandomState {
  uint32_t r[31];
  int front;
  int rear;
};
extern EfxRandomState EFX_rng;

void EFX_srandom(uint32_t seed);
// The next number, 0 .. 2^31 - 1.
inline int32_t EFX_random() {
  EfxRandomState& s = EFX_rng;
  uint32_t v = s.r[s.front] += s.r[s.rear];
  if (++s.front == 31) s.front = 0;
  if (++s.rear == 31) s.rear = 0;
  return static_cast<int32_t>(v >> 1);
}

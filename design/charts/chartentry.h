// The named colour record of the colour charts (100 bytes, stored byte for
// byte in chart files and native image files): its flags and kinds. The
// record alone, for code that reads or draws named colours without the
// charts' state (the print daemon's captions, the colour codes).
#pragma once

#include <cstddef>
#include <cstdint>

// Flag byte of a ChartEntry.
constexpr uint8_t CHART_KIND_MASK = 0x07;       // bits 0-2: CHART_KIND_*
constexpr uint8_t CHART_IN_USE = 0x08;          // clear: a free cell
constexpr uint8_t CHART_DERIVED = 0x10;         // display colour derived for the display profile
constexpr uint8_t CHART_OUT_OF_GAMUT = 0x20;    // outside the gamut last converted for

// Kinds of a ChartEntry (what its colour data holds).
enum : uint8_t {
  CHART_KIND_RGB = 0,       // data unused; the display bytes are the colour
  CHART_KIND_NUMBERS = 1,   // three i32 red, green, blue (0-255)
  CHART_KIND_LAB = 2,       // three f32 L*, a*, b*
  CHART_KIND_NUMBER = 3,    // one i32
  CHART_KIND_SPECTRUM = 4,  // sixteen f32 reflectances 400-700 nm in 20 nm steps
  CHART_KIND_INKS = 5,      // up to twelve bytes, one per ink, 0-255 for 0-100 %
};

constexpr int CHART_NAME_BYTES = 32;  // at most 31 characters and a zero byte

// One named colour (100 bytes): chart patches, colourway colours, the selected
// colour, colour-search results and instrument readings.
struct ChartEntry {
  uint8_t red, green, blue;  // display colour; as one 24-bit word the colour word 0x00BBGGRR
  uint8_t flags;             // CHART_KIND_MASK | CHART_IN_USE | CHART_DERIVED | CHART_OUT_OF_GAMUT
  char name[CHART_NAME_BYTES];  // "|" starts a new label line when drawn
  union {
    uint8_t bytes[64];
    int32_t numbers[3];     // CHART_KIND_NUMBERS
    float lab[3];           // CHART_KIND_LAB: L*, a*, b*
    int32_t number;         // CHART_KIND_NUMBER
    float spectrum[16];     // CHART_KIND_SPECTRUM
    uint8_t inks[12];       // CHART_KIND_INKS
  } data;
};
static_assert(sizeof(ChartEntry) == 100);
static_assert(offsetof(ChartEntry, flags) == 3);
static_assert(offsetof(ChartEntry, name) == 4);
static_assert(offsetof(ChartEntry, data) == 36);

// Layered colour model: the ink layer record and the combination hash calls
// that the image record makes when its class or type changes.
#pragma once

#include <cstdint>

// One ink layer (902 bytes, native field 21, stored whole, little-endian).
struct LayerRec {
  uint8_t r, g, b;         // ink colour
  uint8_t reserved0;
  int16_t levels;          // 2..256
  char name[40];
  char screen[40];
  uint8_t position[256];   // nominal tone of each level
  uint8_t density[256];    // ink density each level prints
  int8_t opacity;          // percent, -100..100
  uint8_t reserved1[6];
  char curve_name[40];
  uint8_t curve[256];
  uint8_t reserved2;
};
static_assert(sizeof(LayerRec) == 902);

// Combination hash of a layered image.
void h_open();
void h_close();
void h_realloc(int refill);
// Recounts the selected layers of the drawing state.
void qselect();

// Span writers: how drawing tools put pixels into the edited image row by row.
// SetLine paints a span through the current write function with protection,
// mask, spray, pattern and soft edges; FillLine writes one fixed value. Both
// work on the stored sub-lines directly (and on expanded ones when the cache
// holds them), fold spans in repeat view, save each touched sub-line to the
// open undo step, mark the image modified and refresh the span's display.
#pragma once

#include <cstdint>

#include "design/drawing/drawing.h"
#include "design/imagestore/imagestore.h"
#include "design/shell/shell.h"

// Effect state of the row being painted, renewed by every SetLine call.
extern uint8_t* SL_spray;   // current spray line, non-zero where a dot covers the column
extern int32_t D_spray;     // spray density threshold 0..255
extern int32_t D_pattern;   // pattern threshold 0..255
extern uint8_t* SL_shade;   // current soft-edge coverage line
extern uint32_t FillLineIndex;  // the value FillLine writes
// True (the default): run-length pieces under a flat write function without
// effects are written straight from the stored runs; false sends every piece
// through the general writer (the tests compare the two).
extern bool SL_DirectRuns;
// True (the default): a rebuilt run-length sub-line keeps its block when a
// new block of its new length would be as large; false always takes a new
// block (the tests compare the two).
extern bool SL_ReuseBlocks;

// 1 when value v (with or without its mask bit) is a protected colour: the
// protection table holds 2 x (2^(b-1) + spare) entries, every value of the
// class. Inline: the pen asks it for every pixel.
inline int SL_Protected(uint32_t v) {
  const uint8_t* table = Image.extra ? Image.extra->protection : nullptr;
  if (!table) return 0;
  const uint32_t entries = 2 * (RLE_size->mask_bit + imagestore::kColorSpare);
  const uint32_t index = v & RLE_size->index_mask;
  return (v < entries && table[v] == 1) || (index < entries && table[index] == 1);
}
// Sub-line (y, s) in foreign memory (a mapped file) gets data of its own,
// so that it can be written in place.
void SL_EnsureOwned(int y, int s);
// Luminance 0..255 of the palette colour of value v, as spray and pattern use it.
int SL_Luminance(uint32_t v);

// Paints columns x1..x2 of row y through the write function.
void SetLine(int y, int x1, int x2);
// Paints the spans of row y (count pairs x1, x2 in spans, left to right, no
// two overlapping) as SetLine would one after the other; with a flat write
// function and no effects a sub-line several spans touch is written once.
void SetLineSpans(int y, const int* spans, int count);
void FillLineSetColor(uint32_t value);
// Writes FillLineIndex into columns x1..x2 of row y.
void FillLine(int y, int x1, int x2);

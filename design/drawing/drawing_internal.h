// Private helpers of the drawing folder: the stepped outline shared by the
// pen outline fill and the convex polygon fill.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "design/drawing/drawing.h"
#include "design/drawing/linewalk.h"

struct PenPointL {
  int64_t x, y;
};

// Steps every edge from vertex i to i + 1 (and the last back to the first
// when close is set), recording a point at every step that moves; at most
// limit points in all.
void StepOutline(const VertexRec* v, int count, bool close, size_t limit, std::vector<PenPointL>& out);
// Sorts by row, then column.
void SortOutlinePoints(std::vector<PenPointL>& points);

// Dirty-span accumulator of the flat pen (private to the pen engine and
// its tool: other subsystems use these names for their own state).
extern int32_t C_Min, C_Max, C_ClipX, C_ClipY;
extern int32_t *C_Start, *C_End;
extern int C_Open;

// The normal mode's write function on indexed and bilevel images: the
// drawing colour whatever the old value and coverage (the pen engine paints
// it without calling it).
uint32_t W_normal_c(uint32_t old, int coverage, int third);

// The drawing density and what follows it: a bilevel image's colour (1 from
// 128 on), a layered image's tones of every layer.
void DW_SetDensity(int v);

// Private helpers of the drawing folder: the stepped outline shared by the
// pen outline fill and the convex polygon fill.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "design/drawing/drawing.h"

struct PenPointL {
  int64_t x, y;
};

// Steps every edge from vertex i to i + 1 (and the last back to the first
// when close is set), recording a point at every step that moves; at most
// limit points in all.
void StepOutline(const VertexRec* v, int count, bool close, size_t limit, std::vector<PenPointL>& out);
// Sorts by row, then column.
void SortOutlinePoints(std::vector<PenPointL>& points);

// Private to the drawing folder: the region membership, the boundary
// follower's neighbour search and the chain's corners behind get_contour.
#pragma once

#include <cstdint>

#include "design/drawing/drawing_internal.h"

extern uint32_t elev;  // the clicked value (colour index with mask bit)

int in_cont(int x, int y);
int probe(int x, int y, int direction, int* nx, int* ny);
int neighbor(int x, int y, int previous, int* nx, int* ny);
// The chain's corners (malloc'ed, the caller frees), ended by the start.
VertexRec* get_contour_vertex(int* count);
// The outline of the region at (x, y); null (count 0) when none.
VertexRec* _get_contour(int x, int y, int* count);
// Frees the chain and clears the trace's start and value.
void Contour_Reset();

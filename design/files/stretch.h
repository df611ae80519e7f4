// The four-corner stretch's bilinear map and its writer, shared with the
// areas.
#pragma once

#include <cstdint>

struct ImageRec;

// The bilinear map of the four-corner stretch from a destination
// quadrilateral (corners top-left, top-right, bottom-right, bottom-left) back
// to a source of ws x hs pixels: 0 with eight coefficients, -1 when the
// corners are degenerate (three on a line, two on one point) or the system
// has no solution.
int StretchCoefficients(const int qx[4], const int qy[4], int ws, int hs, double k[8]);
// Destination row v of width pixels through the map: the source pixel's
// index (row x ws + column) per column, -1 outside the source.
void StretchMapRow(const double k[8], int v, int width, int ws, int hs, int32_t* index);
// The record stretched onto the corners (image coordinates, in the order of
// StretchCoefficients) into the work file FT_AREA, whose size is the corners'
// bounding box and whose outline is the quadrilateral: 0 written, -2
// degenerate corners (nothing written or reported), 3000 stopped, 1 another
// failure (reported). The record is not changed.
int StretchImage(ImageRec* rec, const int cx[4], const int cy[4]);

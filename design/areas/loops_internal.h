// Inner calls of the area tool's interactive transforms and of its own
// toolbar, shared by their modules, the tool's loop and their tests.
#pragma once

#include <cstdint>
#include <vector>

#include "design/areas/areas_internal.h"

// ---------------------------------------------------------------------------
// Interactive transforms: rules and previews

// A box of the resize and repeat loop: first and last pixel column and row.
struct AreaBox {
  int x0, y0, x1, y1;
};
// The handles under the pointer with margin m: 1 left, 2 right, 4 top, 8
// bottom edge, 15 inside away from the edges, 0 outside the widened box.
int BoxHandleMask(const AreaBox& b, int px, int py, int m);
// The direction cursor of a handle mask.
int BoxCursor(int mask);
// The box after a drag of (dx, dy) from the saved box on the handles of mask,
// kept at least m across and down; with shift the area's (w x h)
// proportions, scaled from the edge nearer the pointer (px, py).
AreaBox BoxDragStep(const AreaBox& saved, int mask, int dx, int dy, int px, int py, int m, int shift, int w,
                    int h);
// n outline points (x, y pairs) of an area at (x, y) of w x h scaled into the
// box, relative to the area's position.
void BoxOutline(const int32_t* points, int n, const AreaBox& b, int x, int y, int w, int h, int32_t* out);

// The corners of the four-corner stretch (top-left, top-right, bottom-right,
// bottom-left, image coordinates), the centre of their bounding box, the
// corners relative to it and the corner the pointer is nearest.
struct StretchState {
  int x[4], y[4];
  int cx, cy;
  int rx[4], ry[4];
  int selected;
};
// The corners of an area of w x h at (x, y) (the right and bottom ones past
// its last pixel) and their centre.
void StretchStart(StretchState* s, int x, int y, int w, int h);
// The centre and the relative corners from the corners.
void StretchCentre(StretchState* s);
// The corner whose relative position is nearest to the pointer seen from the
// centre (cx, cy); the first of equal distances.
int StretchNearest(const StretchState& s, int cx, int cy, int px, int py);
// Moves the selected corner to its relative place + (dx, dy) from the centre.
void StretchMove(StretchState* s, int dx, int dy);

// The angle of a rotating drag: the committed angle plus the turn of the
// pointer about the centre (cx, cy) since the press angle a0, validated.
double RotateDragAngle(const ImageRec* area, int reduction, double committed, double a0, int cx, int cy, int px,
                       int py);

// The part of a preview of dw x dh display pixels placed at image (x, y)
// that is composed: the visible part without repeat view, at most a screen's
// worth with it. Preview coordinates.
struct PreviewWindow {
  int x, y, w, h;
};
PreviewWindow PreviewWindowOf(int x, int y, int dw, int dh, const AreaView& v, int repeat_view);
// The size of a display copy of cw x ch turned by t and where its origin lands.
void RotatePreviewSize(int cw, int ch, double t, int* nw, int* nh, int* ox, int* oy);
// The window of the previews (row-major, win.w x win.h values): the copy
// turned by t (fill outside it), scaled by sx, sy (nearest lower), tiled
// with display-scale drop and brick phases, stretched through the bilinear
// coefficients k (fill outside).
std::vector<uint32_t> RotatePreview(const uint32_t* src, int cw, int ch, double t, uint32_t fill, int ox, int oy,
                                    const PreviewWindow& win);
std::vector<uint32_t> ResizePreview(const uint32_t* src, int cw, int ch, double sx, double sy,
                                    const PreviewWindow& win);
std::vector<uint32_t> RepeatPreview(const uint32_t* src, int cw, int ch, int drop, int brick,
                                    const PreviewWindow& win);
std::vector<uint32_t> StretchPreview(const uint32_t* src, int cw, int ch, const double k[8], uint32_t fill,
                                     const PreviewWindow& win);

// The loops of the area tool's popup menu: each runs on the canvas until
// accepted (space, third button) or cancelled (second button) and commits
// through the writers. They refuse (with a message) when no scratch record
// is free.
void Manual_Rotate();
// 0 resize, 1 repeat.
void Manual_Resize(int repeat);
void Manual_Stretch();
// The active area stretched onto the loop's corners: 0 done, -2 degenerate
// corners (nothing changed), else the writer's or reloader's failure.
int Strech_Area(const StretchState& corners);
// What the last loop committed or refused (tests): the status text of the
// rotation, the box and the corners at the end.
struct LoopTrace {
  char status[96];
  AreaBox box;
  StretchState stretch;
  double angle;
  int previews;
};
extern LoopTrace AreaLoopTrace;

// The tool's own toolbar of the interface library: 1 shows it (its clicks
// reach the tool's loop as toolbar events), 2 brings its operation list up
// to date, 0 gives the main toolbar back (null: no toolbar).
extern void (*AreaToolbar)(int code);

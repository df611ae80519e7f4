// Shape geometry of the geometric drawing tools, inside the drawing folder:
// each shape as the vertex lists it commits (computed apart from drawing so
// that the lists can be checked), the circle walk, the circumcentre, the
// spline evaluator, the segment helpers, the hard-pen walk and the limits of
// the tools' vertex stores.
#pragma once

#include <cstdint>
#include <vector>

#include "design/drawing/drawing_internal.h"
#include "design/drawing/linewalk.h"
#include "design/imagestore/imagestore_limits.h"

// ---------------------------------------------------------------------------
// Limits, each applied to points that come from clicks or typed coordinates

// A circle's or ellipse's radius is at most the largest image side the store
// holds: beyond it typed coordinates far off the image would ask for hundreds
// of millions of vertices.
inline constexpr int64_t SHP_MAX_RADIUS = imagestore::kMaxImageSide;
// An arc by radius draws nothing beyond this radius.
inline constexpr int SHP_MAX_ARC_RADIUS = 50000;
// A circumcentre beyond this distance from the origin counts as no circle, so
// that 2 C - P stays inside 32 bits.
inline constexpr double SHP_MAX_COORD = 1 << 30;
// Vertex stores of the tools: the polygon tool's list and its count stack,
// the curve tool's control points (two more slots stay free for the
// B-spline shapes' copies), B-Spline Vers. 5's output.
inline constexpr int SHP_POLY_VERTICES = 20000;
inline constexpr int SHP_CURVE_POINTS = 1000;
inline constexpr int SHP_BSPLINE_OUTPUT = 16000;

// Curve families of CurveMode.
enum : int { SHP_CATMULL = 0, SHP_CSPLINE = 1, SHP_BSPLINE = 2, SHP_BSPLINE5 = 3 };

using VertexList = std::vector<VertexRec>;
// One shape as the lists it hands to DrawPolygon, with the flags of each.
struct ShapeList {
  VertexList v;
  int flags;
};
using ShapeLists = std::vector<ShapeList>;

// Globals the shape functions read (set by the tools).
extern int RegPolyVertexCount;  // corners of regular polygons and stars, 5 at start
extern int Arc_mode;            // 158 by radius, 159 and 160 through three points
extern int CurveMode;           // SHP_*, -1 at start

// ---------------------------------------------------------------------------
// Geometry

// The circle walk about (cx, cy) of radius r (1 .. SHP_MAX_RADIUS): 8k
// vertices from the bottom over the right, top and left sides; every s-th
// point of the eighth is kept (s = r / 100 + 1 up to 2000, 20 beyond). With
// even set the right half moves one column right and the lower half one row
// down. Empty for a radius out of range.
VertexList SHP_CircleWalk(int cx, int cy, int64_t r, int even);
// The star's vertex list (2N + 1 vertices), allocated; the caller frees it.
VertexRec* ComputeStar(const VertexRec* points, int* count, int n);
// Circumcentre of p1, p2, p3: 0 with the centre stored in *p2 (x, y only),
// 1 when the points make no circle.
int Get_C_from_3P(const VertexRec* p1, VertexRec* p2, const VertexRec* p3);
int vdist(const VertexRec* a, const VertexRec* b);
// 1 with the crossing of segments p1 p2 and p3 p4 in (*x, *y), 0 for none.
int segment_intersect(const VertexRec* p1, const VertexRec* p2, const VertexRec* p3, const VertexRec* p4,
                      int* x, int* y);
int inside_screen(int x, int y);

// A float triple of the spline evaluator: x, y and pen size.
struct SplineValue {
  float v[3];
};
SplineValue lerp(float t, float a, float b, const SplineValue& p, const SplineValue& q);
// Evaluates at t the spline of n control values over the knots (n + 1 each,
// the last a sentinel); work holds n + 1 values. g is the degree.
void gen_spline(float t, const float* knots, const SplineValue* control, int n, SplineValue* work, int g,
                int interpolating, SplineValue* result);

// The lists each shape function commits for the points it is handed (count
// of them) and the caller's flags; control is the control key of the current
// event (the arc by radius reads it). Fewer points than the shape needs give
// its rubber band.
ShapeLists SHP_RegPoly(const VertexRec* v, int n, int flags);
ShapeLists SHP_Star(const VertexRec* v, int n, int flags);
ShapeLists SHP_Parall(const VertexRec* v, int n, int flags);
ShapeLists SHP_CircleD(const VertexRec* v, int n, int flags);
ShapeLists SHP_CircleR(const VertexRec* v, int n, int flags);
ShapeLists SHP_Circle3P(const VertexRec* v, int n, int flags);
ShapeLists SHP_ArcR(const VertexRec* v, int n, int flags, int arc_mode, int control);
ShapeLists SHP_Arc3P(const VertexRec* v, int n, int flags, int arc_mode, int control);
ShapeLists SHP_EllipseA(const VertexRec* v, int n, int flags);
ShapeLists SHP_EllipseC(const VertexRec* v, int n, int flags);
ShapeLists SHP_Spline(const VertexRec* v, int n, int flags, int mode);
ShapeLists SHP_Curve(const VertexRec* v, int n, int flags);
ShapeLists SHP_BSpline(const VertexRec* v, int n, int flags);
ShapeLists SHP_Angle3P(const VertexRec* v, int n, int flags);

// The shape functions the tools and the vertex input call: they commit (or
// rubber-band) the lists above through DrawPolygon.
int DrawRegPoly(VertexRec* v, int n, int flags);
int DrawStar(VertexRec* v, int n, int flags);
int DrawParall(VertexRec* v, int n, int flags);
int DrawCircleR(VertexRec* v, int n, int flags);
int DrawCircleD(VertexRec* v, int n, int flags);
int DrawCircle3P(VertexRec* v, int n, int flags);
int DrawArcR(VertexRec* v, int n, int flags);
int DrawArc3P(VertexRec* v, int n, int flags);
int DrawEllipseA(VertexRec* v, int n, int flags);
int DrawEllipseC(VertexRec* v, int n, int flags);
int DrawSpline(VertexRec* v, int n, int flags);
int DrawCurve(VertexRec* v, int n, int flags);
int DrawBSpline(VertexRec* v, int n, int flags);
int DrawAngle3P(VertexRec* v, int n, int flags);

// ---------------------------------------------------------------------------
// Hard pen

// The stamps of one edge: the walk of DrawLine3 with the sizes interpolated
// and the dash pattern applied; stamp(x, y, size) for each stamp made.
template <class Stamp>
void SHP_WalkLine(int x0, int y0, int s0, int x1, int y1, int s1, Stamp&& stamp);
void DrawLine3(int x0, int y0, int s0, int x1, int y1, int s1, int flags);
void DrawPoint3(int x, int y, int size);

// Resets the shape globals and the stamp outline (test fixtures).
void SHP_Reset();

// ---------------------------------------------------------------------------

template <class Stamp>
void SHP_WalkLine(int x0, int y0, int s0, int x1, int y1, int s1, Stamp&& stamp) {
  const bool dashed = Dw.settings.dash_on && Dw.dash_mask && Dw.dash_period > 0;
  DW_WalkLine(x0, y0, s0, x1, y1, s1, [&](int64_t x, int64_t y, int size) {
    const bool on = !dashed || Dw.dash_mask[Dw.dash_pos % Dw.dash_period] != 0;
    if (dashed) Dw.dash_pos = static_cast<uint16_t>((Dw.dash_pos + 1) % Dw.dash_period);
    if (on) stamp(static_cast<int>(x), static_cast<int>(y), size);
  });
}
void DwLineMan(int x, int y, int dx, int dy, int both);

// The commit path of the geometric tools and their shape functions: every
// shape becomes vertex lists here and reaches the image (or the overlay)
// through DrawPolygon, which fills, strokes with the soft pen, or walks the
// hard pen along each edge through the span accumulator. Owns the shape
// globals and the stamp outline of the hard pen (allocated at first use).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "design/colors/colors.h"
#include "design/drawing/drawing.h"
#include "design/drawing/drawing_internal.h"
#include "design/drawing/shapes.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/undo.h"
#include "design/shell/shell_services.h"
#include "design/shell/shellui.h"
#include "design/shell/view.h"
#include "msgcat/msgcat.h"
#include "numeric/numeric.h"
#include "toolkit/xw.h"

// These keep their values from shape to shape until SHP_Reset. RegPolyVertexCount serves both
// polygons and stars. Arc_mode 160 pulls the ends of an arc onto the given points, and 158 lets
// the control key choose the other arc.
int RegPolyVertexCount = 5;
int Arc_mode = 160;
int CurveMode = -1;

namespace {

// The hard pen's stamp outline and the pen it was built for.
std::unique_ptr<PenShape> stamp;
int stamp_shape = -1, stamp_size = -1;
double stamp_aspect = -1, stamp_angle = -1;

void SayUndoLost() {
  if (ACB_undo_failed) {
    Confirm("!", MSX[47], nullptr);
    ACB_undo_failed = 0;
  }
}

// A vertex without a positive size takes the pen size of the settings.
int SizeOf(const VertexRec& v) { return v.size > 0 ? v.size : Dw.settings.size; }

// Needs at least two vertices, which DrawPolygon checks. The first DrawPen call has no previous
// point and starts the stroke; later ones get the running start point by address, and this loop
// does not assign it itself. The flush and Draw.close come before the buffers are released.
void SoftStroke(VertexRec* v, int n, int flags) {
  ACB_alloc();
  EXP_Cache(3);
  int x0 = v[0].x, y0 = v[0].y, s0 = SizeOf(v[0]);
  DrawPen(nullptr, nullptr, nullptr, x0, y0, s0, 1);
  // Closing adds one edge, and i % n brings its end back to v[0]: four vertices give four edges
  // closed and three open. Two vertices are left open, since closing them would stroke the same
  // edge twice.
  const int edges = (flags & DW_POLY_CLOSED) && n >= 3 ? n : n - 1;
  for (int i = 1; i <= edges; ++i) {
    const VertexRec& p = v[i % n];
    DrawPen(&x0, &y0, &s0, p.x, p.y, SizeOf(p), 1);
  }
  wdx_flush();
  if (Draw.close) Draw.close();
  ACB_release();
  ACB_free();
  EXP_Cache(4);
  DisplayImage(8);
}

// When the span accumulator is already open, the stroke is only flushed, and closing stays with
// whoever opened it. poly_clipping works on the array passed in, so the caller's vertices may
// change.
void HardStroke(VertexRec* v, int n, int flags) {
  poly_clipping(v, n);
  const bool own = !C_Open;
  if (own) wdx_open(flags);
  StartFillPolygon(40);
  for (int i = 0; i + 1 < n; ++i) DrawLine3(v[i].x, v[i].y, SizeOf(v[i]), v[i + 1].x, v[i + 1].y, SizeOf(v[i + 1]), flags);
  if ((flags & DW_POLY_CLOSED) && n >= 3)
    DrawLine3(v[n - 1].x, v[n - 1].y, SizeOf(v[n - 1]), v[0].x, v[0].y, SizeOf(v[0]), flags);
  if (own) wdx_close();
  else wdx_flush();
  EndFillPolygon();
}

ShapeLists One(VertexList v, int flags) {
  ShapeLists out;
  if (!v.empty()) out.push_back(ShapeList{std::move(v), flags});
  return out;
}

// The points as they are, the first taking the second's pen size.
VertexList Polyline(const VertexRec* v, int n) {
  VertexList out(v, v + n);
  if (n >= 2) out[0].size = v[1].size;
  return out;
}

// Reflects p through c and keeps the size of p: c (10, 10) and p (13, 6) give (7, 14). The 64-bit
// sum is clamped, so far-off points cannot overflow.
VertexRec Mirror(const VertexRec& c, const VertexRec& p) {
  return VertexRec{static_cast<int32_t>(std::clamp<int64_t>(2 * int64_t{c.x} - p.x, INT32_MIN, INT32_MAX)),
                   static_cast<int32_t>(std::clamp<int64_t>(2 * int64_t{c.y} - p.y, INT32_MIN, INT32_MAX)), p.size, 0};
}

void SetSizes(VertexList& v, int size) {
  for (VertexRec& r : v) r.size = static_cast<int16_t>(size);
}

// DrawPolygon takes writable vertices that clipping may change, so it gets a copy. Each list that
// reaches the image is an undo step of its own, and the result is that of the last list.
int Commit(const ShapeLists& lists) {
  int result = 0;
  for (const ShapeList& l : lists) {
    VertexList copy = l.v;
    result = DrawPolygon(copy.data(), static_cast<int>(copy.size()), l.flags);
  }
  return result;
}

int ControlHeld() { return SH_Inp && (SH_Inp->state & XS_CONTROL) ? 1 : 0; }

// The angle is 0 towards larger y, pi/2 towards smaller x and -pi/2 towards larger x. Coinciding
// points take the level case and give -pi/2.
double AngleAbout(const VertexRec& c, const VertexRec& p) {
  if (p.y == c.y) return p.x < c.x ? M_PI / 2 : -M_PI / 2;
  return std::atan2(-(double(p.x) - c.x), double(p.y) - c.y);
}

}  // namespace

// The old copy is freed before the new one is made, so v must not point into Dw.poly. The count
// stays 0 when n is not positive or memory runs out, so it agrees with the null pointer.
void DW_KeepPolygon(const VertexRec* v, int n, int flags) {
  std::free(Dw.poly);
  Dw.poly = nullptr;
  Dw.poly_count = 0;
  Dw.poly_flags = flags;
  if (n <= 0) return;
  Dw.poly = static_cast<VertexRec*>(std::malloc(sizeof(VertexRec) * static_cast<size_t>(n)));
  if (!Dw.poly) return;
  std::memcpy(Dw.poly, v, sizeof(VertexRec) * static_cast<size_t>(n));
  Dw.poly_count = n;
}

void SHP_Reset() {
  RegPolyVertexCount = 5;
  Arc_mode = 160;
  CurveMode = -1;
  stamp.reset();
  // One differing key is enough for DrawPoint3 to rebuild the stamp, so aspect and angle need no
  // reset.
  stamp_shape = stamp_size = -1;
}

// ---------------------------------------------------------------------------
// Commit path

int DrawPolygon(VertexRec* vertices, int count, int flags) {
  Dw.dash_pos = 0;
  if (!vertices || count < 2) return 0;
  if (flags & DW_POLY_DISPLAY) {
    DrawPolygon_display(vertices, count, flags);
    return 0;
  }
  if (Image.state == IMG_STATE_NONE) return 0;
  // In shading mode the shape is not painted but handed over as the filled area to shade, even
  // when it was drawn open.
  if (Dw.settings.func == DW_MODE_SHADE) {
    if (!(flags & DW_POLY_NO_SHADING)) ShadingSetup(vertices, count, flags | DW_POLY_FILLED);
    return 0;
  }
  if (!ConditionalAddColor()) return 0;
  const bool fill = flags & DW_POLY_FILLED;
  if (fill ? !Draw.line : (Dw.settings.softness ? !PenDraw : !Draw.line)) return 0;
  // The copy is taken before drawing, because the hard pen may clip the vertices.
  DW_KeepPolygon(vertices, count, flags);
  U_Start(U_LINES);
  ZK_ColorTable(0);
  if (fill) FillPolygon(MSX[338], vertices, count, flags & DW_POLY_FAST, Draw.line);
  else if (Dw.settings.softness) SoftStroke(vertices, count, flags);
  else HardStroke(vertices, count, flags);
  ZK_ColorTable(1);
  U_Stop();
  SayUndoLost();
  return 1;
}

// The two corners may come in either order: (8, 3) and (2, 9) give x from 2 to 8 and y from 3 to
// 9. The second one sets the pen size.
int DrawRect(VertexRec* vertices, int count, int flags) {
  if (!vertices || count != 2) return 0;
  const int x0 = std::min(vertices[0].x, vertices[1].x), x1 = std::max(vertices[0].x, vertices[1].x);
  const int y0 = std::min(vertices[0].y, vertices[1].y), y1 = std::max(vertices[0].y, vertices[1].y);
  const int16_t s = vertices[1].size;
  VertexRec box[4] = {{x0, y0, s, 0}, {x0, y1, s, 0}, {x1, y1, s, 0}, {x1, y0, s, 0}};
  return DrawPolygon(box, 4, flags | DW_POLY_CLOSED);
}

void DrawLine3(int x0, int y0, int s0, int x1, int y1, int s1, int) {
  SHP_WalkLine(x0, y0, s0, x1, y1, s1, [](int x, int y, int size) { DrawPoint3(x, y, size); });
}

// The stamp is rebuilt when shape, size, aspect or angle differs from the last call. A line of
// constant width therefore builds it at most once, while a tapering line builds it again at each
// change of size.
void DrawPoint3(int x, int y, int size) {
  if (!stamp) {
    stamp = std::make_unique<PenShape>();
    std::memset(stamp.get(), 0, sizeof(PenShape));
    stamp->last_shape = -1;
  }
  const DrawSettings& s = Dw.settings;
  if (stamp_shape != s.shape || stamp_size != size || stamp_aspect != s.aspect || stamp_angle != s.angle) {
    MakePenShape(s.shape, size, s.aspect, s.angle, -1, stamp.get());
    stamp_shape = s.shape;
    stamp_size = size;
    stamp_aspect = s.aspect;
    stamp_angle = s.angle;
  }
  const PenShape& pen = *stamp;
  // Row comes before column here, and both are shifted so that the pen's cx, cy falls on the
  // point.
  wdx_setstamp(int64_t{y} - pen.cy, int64_t{x} - pen.cx, pen.spans, std::min<int>(pen.height, DW_PEN_ROWS));
}

// ---------------------------------------------------------------------------
// Shapes as vertex lists

ShapeLists SHP_RegPoly(const VertexRec* v, int n, int flags) {
  if (n < 2) return {};
  int count = 0;
  VertexRec* p = ComputeRegPoly(v, &count, std::max(RegPolyVertexCount, 1));
  VertexList out(p, p + count);
  std::free(p);
  return One(std::move(out), flags);
}

ShapeLists SHP_Star(const VertexRec* v, int n, int flags) {
  if (n < 2) return {};
  int count = 0;
  VertexRec* p = ComputeStar(v, &count, std::max(RegPolyVertexCount, 1));
  VertexList out(p, p + count);
  std::free(p);
  return One(std::move(out), flags);
}

// The fourth corner is v[0] + v[2] - v[1]: (0, 0), (10, 0) and (14, 6) give (4, 6). Until the
// third point exists, the plain line is returned.
ShapeLists SHP_Parall(const VertexRec* v, int n, int flags) {
  if (n < 3) return One(Polyline(v, n), flags);
  const int16_t s = v[2].size;
  VertexList out = {v[0], v[1], v[2],
                    VertexRec{static_cast<int32_t>(int64_t{v[0].x} + v[2].x - v[1].x),
                              static_cast<int32_t>(int64_t{v[0].y} + v[2].y - v[1].y), s, 0}};
  SetSizes(out, s);
  return One(std::move(out), flags | DW_POLY_CLOSED);
}

ShapeLists SHP_CircleD(const VertexRec* v, int n, int flags) {
  if (n < 2) return {};
  const VertexRec& a = v[0];
  const VertexRec& b = v[1];
  int64_t dx = int64_t{a.x} - b.x, dy = int64_t{a.y} - b.y;
  // Both end pixels count, so each nonzero difference grows by one. Points 0 and 9 on a row span
  // 10 pixels, which is even; 0 and 8 span 9, which is odd. Both give centre 4 and radius 4 after
  // the integer division, so the even flag is what tells the two circles apart.
  if (dx) dx += dx > 0 ? 1 : -1;
  if (dy) dy += dy > 0 ? 1 : -1;
  const int64_t d = static_cast<int64_t>(std::sqrt(double(dx) * dx + double(dy) * dy));
  const int even = d % 2 == 0 ? 1 : 0;
  const int64_t cx = (int64_t{a.x} + b.x) / 2, cy = (int64_t{a.y} + b.y) / 2;
  const double rr = std::sqrt(double(cx - a.x) * double(cx - a.x) + double(cy - a.y) * double(cy - a.y));
  if (!(rr >= 1) || rr > double(SHP_MAX_RADIUS)) return {};
  VertexList out = SHP_CircleWalk(static_cast<int>(cx), static_cast<int>(cy), static_cast<int64_t>(rr), even);
  SetSizes(out, b.size);
  return One(std::move(out), flags);
}

ShapeLists SHP_CircleR(const VertexRec* v, int n, int flags) {
  if (n < 2) return {};
  const VertexRec ends[2] = {Mirror(v[0], v[1]), v[1]};
  return SHP_CircleD(ends, 2, flags);
}

ShapeLists SHP_Circle3P(const VertexRec* v, int n, int flags) {
  if (n < 2) return {};
  if (n == 2) return One(Polyline(v, 2), flags);
  // c goes in as one of the three points and comes back as the centre. A nonzero return gives no
  // shape.
  VertexRec c = v[1];
  if (Get_C_from_3P(&v[2], &c, &v[0])) return {};
  VertexRec ends[2] = {Mirror(c, v[2]), v[2]};
  ends[0].size = v[2].size;
  return SHP_CircleD(ends, 2, flags);
}

// v[0] is the centre, v[1] sets the radius and one end, and v[2] sets the other end and the pen
// size. The arc follows the order of the circle walk from the vertex nearest v[2] to the one
// nearest v[1]. Two points give the radius line and the full circle.
ShapeLists SHP_ArcR(const VertexRec* v, int n, int flags, int arc_mode, int control) {
  if (n < 3) {
    ShapeLists out = One(Polyline(v, n), flags);
    if (n == 2) {
      ShapeLists circle = SHP_CircleR(v, 2, flags);
      for (ShapeList& l : circle) out.push_back(std::move(l));
    }
    return out;
  }
  const VertexRec &c = v[0], &p1 = v[1], &p2 = v[2];
  const double h = std::hypot(double(c.x) - p1.x, double(c.y) - p1.y);
  if (!(h >= 1) || h > SHP_MAX_ARC_RADIUS) return {};
  VertexList circle = SHP_CircleWalk(c.x, c.y, static_cast<int64_t>(h), 0);
  if (circle.empty()) return {};
  size_t s = 0, e = 0;
  int best_s = INT32_MAX, best_e = INT32_MAX;
  for (size_t i = 0; i < circle.size(); ++i) {
    const int ds = vdist(&circle[i], &p2), de = vdist(&circle[i], &p1);
    if (ds < best_s) best_s = ds, s = i;
    if (de < best_e) best_e = de, e = i;
  }
  // Exchanging start and end takes the remaining part of the circle instead.
  if (arc_mode == 158 && control) std::swap(s, e);
  // v[2] need not lie on the circle, so this mode moves the end vertices onto the given points.
  // The swap belongs to another mode, so s is still the vertex nearest v[2].
  if (arc_mode == 160) {
    circle[s].x = p2.x;
    circle[s].y = p2.y;
    circle[e].x = p1.x;
    circle[e].y = p1.y;
  }
  SetSizes(circle, p2.size);
  // An arc past the start of the run takes its end and then its beginning:
  // the two pieces meet where the run closes, so they make one list (and one
  // undo step).
  VertexList arc;
  // With 100 vertices, s = 90 and e = 10 take 90 to 99 and then 0 to 10, 21 vertices in all.
  if (e < s) {
    arc.assign(circle.begin() + static_cast<ptrdiff_t>(s), circle.end());
    arc.insert(arc.end(), circle.begin(), circle.begin() + static_cast<ptrdiff_t>(e) + 1);
  } else {
    arc.assign(circle.begin() + static_cast<ptrdiff_t>(s), circle.begin() + static_cast<ptrdiff_t>(e) + 1);
  }
  ShapeLists out = One(std::move(arc), flags);
  return out;
}

ShapeLists SHP_Arc3P(const VertexRec* v, int n, int flags, int arc_mode, int control) {
  if (n < 3) return One(Polyline(v, n), flags);
  VertexRec c = v[2];
  if (Get_C_from_3P(&v[0], &c, &v[1])) return {};
  VertexRec p0 = v[0], p1 = v[1];
  const double a0 = AngleAbout(c, p0), a1 = AngleAbout(c, p1), a2 = AngleAbout(c, v[2]);
  // Going up in angle from p0 to p1 must pass v[2], otherwise the ends change places. With a0 = 1
  // and a1 = 2, a2 = 1.5 keeps them and a2 = 3 swaps them. With a0 = 2 and a1 = 1 it is the other
  // way round, because the way up wraps past pi.
  const bool swap = a0 > a1 ? (a1 < a2 && a2 < a0) : (a2 < a0 || a2 > a1);
  if (swap) std::swap(p0, p1);
  VertexRec pts[3] = {c, p0, p1};
  pts[2].size = v[2].size;
  return SHP_ArcR(pts, 3, flags, arc_mode, control);
}

ShapeLists SHP_EllipseA(const VertexRec* v, int n, int flags) {
  if (n < 2) return {};
  int count = 0;
  VertexRec* p = ComputeEllipseA(v, &count);
  if (!p) return {};
  VertexList out(p, p + count);
  std::free(p);
  if (n >= 3) {
    const VertexRec &q0 = v[0], &q1 = v[1], &r = v[2];
    const double cx = std::min(q0.x, q1.x) + std::fabs(double(q1.x) - q0.x) / 2.0;
    const double cy = std::min(q0.y, q1.y) + std::fabs(double(q1.y) - q0.y) / 2.0;
    // The third point turns the ellipse about the middle of the first two, by the angle between
    // the directions of q1 and r. A remainder under 5 degrees, 0.0873 radians, leaves the points
    // as computed.
    const double rot = std::atan2(cy - r.y, cx - r.x) - std::atan2(cy - q1.y, cx - q1.x);
    if (!(std::fabs(std::fmod(rot, M_PI)) < 0.08726646259971647)) {
      VertexList turned;
      int lx = -1000, ly = -1000;
      const double co = std::cos(rot), si = std::sin(rot);
      for (const VertexRec& p : out) {
        // Points within 10 of the last kept one are dropped, which thins the outline before it is
        // turned.
        if (dist(p.x, p.y, lx, ly) <= 10) continue;
        lx = p.x;
        ly = p.y;
        const double dx = p.x - cx, dy = p.y - cy;
        turned.push_back(VertexRec{static_cast<int32_t>(cx + dx * co - dy * si), static_cast<int32_t>(cy + dx * si + dy * co), 0, 0});
      }
      out = std::move(turned);
    }
  }
  SetSizes(out, v[1].size);
  return One(std::move(out), flags | DW_POLY_CLOSED);
}

// Mirroring v[1] through the centre v[0] gives the two opposite points SHP_EllipseA expects. With
// two points the third entry is filler, as the count passed on is then 2.
ShapeLists SHP_EllipseC(const VertexRec* v, int n, int flags) {
  if (n < 2) return {};
  VertexRec pts[3] = {Mirror(v[0], v[1]), v[1], n >= 3 ? v[2] : v[1]};
  for (VertexRec& p : pts) p.size = v[1].size;
  return SHP_EllipseA(pts, std::min(n, 3), flags);
}

ShapeLists SHP_Spline(const VertexRec* v, int n, int flags, int mode) {
  if (n < 2) return {};
  if (n == 2) return One(VertexList(v, v + 2), flags);
  const int degree = mode == SHP_CSPLINE ? 2 : 1;
  const bool interpolating = mode != SHP_BSPLINE;
  // The B-spline doubles its last point, in a copy of its own.
  VertexList pts(v, v + n);
  if (mode == SHP_BSPLINE) pts.push_back(pts.back());
  const int m = static_cast<int>(pts.size());
  // Knots are spread evenly, so five points lie at 0, 0.25, 0.5, 0.75 and 1. The extra entry holds
  // a knot far above the range of t and a zero value. Pen size travels as the third component, so
  // width is computed along with position.
  std::vector<float> knots(static_cast<size_t>(m) + 1);
  std::vector<SplineValue> control(static_cast<size_t>(m) + 1), work(static_cast<size_t>(m) + 1);
  bool varying = false;
  for (int i = 0; i < m; ++i) {
    knots[static_cast<size_t>(i)] = static_cast<float>(i) / static_cast<float>(m - 1);
    control[static_cast<size_t>(i)] = SplineValue{{float(pts[static_cast<size_t>(i)].x), float(pts[static_cast<size_t>(i)].y),
                                                   float(pts[static_cast<size_t>(i)].size)}};
    if (i > 0 && pts[static_cast<size_t>(i)].size != pts[static_cast<size_t>(i) - 1].size) varying = true;
  }
  knots[static_cast<size_t>(m)] = 999999995904.0f;
  control[static_cast<size_t>(m)] = SplineValue{};
  double length = 0;
  for (int i = 1; i < m; ++i)
    length += std::hypot(double(pts[static_cast<size_t>(i)].x) - pts[static_cast<size_t>(i) - 1].x,
                         double(pts[static_cast<size_t>(i)].y) - pts[static_cast<size_t>(i) - 1].y);
  // Aims at about 8 pixels between samples: a length of 799.9 gives steps of 0.01, about 100
  // points. The clamp keeps the count between about 10 and 1000, and room, at twice that, bounds
  // the loop.
  const double dt = std::clamp(8.0 / (0.1 + length), 0.001, 0.1);
  const size_t room = static_cast<size_t>(2.0 / dt);
  VertexList out;
  out.reserve(room + 1);
  for (float t = 0; t < 1.0f && out.size() < room; t = static_cast<float>(double(t) + dt)) {
    SplineValue p;
    gen_spline(t, knots.data(), control.data(), m, work.data(), degree, interpolating, &p);
    // Equal sizes bypass the computed value and its truncation. Anything below 2 becomes 1, since
    // 0 would later be read as the pen size of the settings.
    int size = varying ? static_cast<int>(p.v[2]) : pts[0].size;
    if (size < 2) size = 1;
    out.push_back(VertexRec{static_cast<int32_t>(p.v[0]), static_cast<int32_t>(p.v[1]), static_cast<int16_t>(size), 0});
  }
  // The loop stops short of t = 1, so the given end point is added exactly.
  if (interpolating) out.push_back(v[n - 1]);
  return One(std::move(out), flags);
}

ShapeLists SHP_Curve(const VertexRec* v, int n, int flags) {
  if (n < 3) return SHP_Spline(v, n, flags, SHP_CSPLINE);
  VertexList pts(v, v + n);
  // The third point given is where the curve bends, so it is moved between the first two: with
  // three points the spline runs v[0], v[2], v[1].
  std::swap(pts[1], pts[2]);
  return SHP_Spline(pts.data(), n, flags, SHP_CSPLINE);
}

ShapeLists SHP_BSpline(const VertexRec* v, int n, int flags) {
  if (n < 2) return {};
  if (n == 2) return One(VertexList(v, v + 2), flags);
  const bool closed = flags & DW_POLY_FILLED;
  VertexList pts(v, v + n);
  if (closed) {
    pts.push_back(v[0]);
    pts.push_back(v[1]);
  }
  // Each segment uses three consecutive points. Four points make two segments when open; closed,
  // the first two are repeated at the end and make four.
  const int segments = closed ? n : n - 2;
  VertexList out;
  bool full = false;
  VertexRec last{};
  bool last_added = false;
  auto add = [&](const VertexRec& p) {
    if (out.size() >= static_cast<size_t>(SHP_BSPLINE_OUTPUT)) {
      full = true;
      return false;
    }
    out.push_back(p);
    return true;
  };
  for (int i = 0; i < segments && !full; ++i) {
    const VertexRec &a = pts[static_cast<size_t>(i)], &b = pts[static_cast<size_t>(i) + 1], &c = pts[static_cast<size_t>(i) + 2];
    for (double t = 0; t <= 1 && !full; t += 0.01) {
      // The weights add up to 1. At t = 0 they are 0.5, 0.5, 0, the midpoint of a and b; at t = 1
      // they are 0, 0.5, 0.5, the midpoint of b and c, where the next segment starts. That is what
      // joins the segments.
      const double w0 = (1 - t) * (1 - t) / 2, w1 = (1 - t) * t + 0.5, w2 = t * t / 2;
      VertexRec p{static_cast<int32_t>(w0 * a.x + w1 * b.x + w2 * c.x + 0.5),
                  static_cast<int32_t>(w0 * a.y + w1 * b.y + w2 * c.y + 0.5),
                  static_cast<int16_t>(w0 * a.size + w1 * b.size + w2 * c.size + 0.5), 0};
      if (i == 0 && t == 0 && !closed) p = v[0];
      last = p;
      last_added = false;
      if (out.empty() || (p.x != out.back().x && p.y != out.back().y)) last_added = add(p);
    }
  }
  // The final sample may have been held back by the test in the loop. It is added here unless it
  // repeats the last point or the list is full.
  if (!last_added && !full && (out.empty() || out.back().x != last.x || out.back().y != last.y)) add(last);
  if (full) Beep();
  if (closed) {
    // A closed run ends where it began, and both end samples are dropped. The check keeps the two
    // iterators from crossing.
    if (out.size() < 2) return {};
    return One(VertexList(out.begin() + 1, out.end() - 1), flags);
  }
  return One(std::move(out), flags);
}

ShapeLists SHP_Angle3P(const VertexRec* v, int n, int flags) {
  ShapeLists out;
  if (n >= 2) out.push_back(ShapeList{VertexList{v[0], v[1]}, flags});
  if (n >= 3) out.push_back(ShapeList{VertexList{v[0], v[2]}, flags});
  return out;
}

// ---------------------------------------------------------------------------
// Shape functions

int DrawRegPoly(VertexRec* v, int n, int flags) { return Commit(SHP_RegPoly(v, n, flags)); }
int DrawStar(VertexRec* v, int n, int flags) { return Commit(SHP_Star(v, n, flags)); }
int DrawParall(VertexRec* v, int n, int flags) { return Commit(SHP_Parall(v, n, flags)); }
int DrawCircleR(VertexRec* v, int n, int flags) { return Commit(SHP_CircleR(v, n, flags)); }
int DrawCircleD(VertexRec* v, int n, int flags) { return Commit(SHP_CircleD(v, n, flags)); }
int DrawCircle3P(VertexRec* v, int n, int flags) { return Commit(SHP_Circle3P(v, n, flags)); }
// Arc_mode and the control key are read here and passed on, so SHP_ArcR and SHP_Arc3P depend on
// their arguments alone.
int DrawArcR(VertexRec* v, int n, int flags) { return Commit(SHP_ArcR(v, n, flags, Arc_mode, ControlHeld())); }
int DrawArc3P(VertexRec* v, int n, int flags) { return Commit(SHP_Arc3P(v, n, flags, Arc_mode, ControlHeld())); }
int DrawEllipseA(VertexRec* v, int n, int flags) { return Commit(SHP_EllipseA(v, n, flags)); }
int DrawEllipseC(VertexRec* v, int n, int flags) { return Commit(SHP_EllipseC(v, n, flags)); }
int DrawSpline(VertexRec* v, int n, int flags) { return Commit(SHP_Spline(v, n, flags, CurveMode)); }
int DrawCurve(VertexRec* v, int n, int flags) {
  // From three points on this also sets the mode a later DrawSpline uses, so the change outlasts
  // the call.
  if (n >= 3) CurveMode = SHP_CSPLINE;
  return Commit(SHP_Curve(v, n, flags));
}
int DrawBSpline(VertexRec* v, int n, int flags) { return Commit(SHP_BSpline(v, n, flags)); }
int DrawAngle3P(VertexRec* v, int n, int flags) { return Commit(SHP_Angle3P(v, n, flags)); }

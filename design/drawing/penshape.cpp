// The pen: outline and row spans for the six shapes with aspect and
// rotation, the coverage buffer with its soft edge, the soft-edge table and
// the coverage response curve; the rotating spray lines and the polygon soft
// edge (shade lines) that the span writers share.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "design/drawing/drawing.h"
#include "design/drawing/drawing_internal.h"
#include "design/imagestore/imagestore.h"
#include "numeric/numeric.h"
#include "screens/efx.h"

// Set back to DW_PEN_OK by each MakePenShape call with a pen, then to DW_PEN_CLAMPED if the size
// was cut or a rotated outline was shrunk, so read it before the next call.
int PenShapeStatus = DW_PEN_OK;

namespace {

// The elliptic pen's outline: the ellipse inscribed in the pen box of two
// corners, as one closed walk round it (midpoint ellipse of the quadrant,
// mirrored), which keeps every column and row of the box: an even side gets
// a middle of two pixels. Null when the box is flat.
VertexRec* PenEllipseOutline(const VertexRec* points, int* count) {
  *count = 0;
  if (!points) return nullptr;
  const int x0 = std::min(points[0].x, points[1].x), x1 = std::max(points[0].x, points[1].x);
  const int y0 = std::min(points[0].y, points[1].y), y1 = std::max(points[0].y, points[1].y);
  const int64_t a = (int64_t{x1} - x0) / 2, b = (int64_t{y1} - y0) / 2;
  if (a < 1 || b < 1 || a > 1000000 || b > 1000000) return nullptr;
  // Columns 0 to 9 give a 4, xc 4 and ew 1: the left half runs from 4 down to 0 and the right half
  // from 5 up to 9.
  const int ew = (x1 - x0) % 2, eh = (y1 - y0) % 2;
  const int64_t xc = x0 + a, yc = y0 + b;
  // Quadrant from the top (0, b) to the side (a, 0).
  std::vector<std::pair<int64_t, int64_t>> q;
  // Doubles, because with half-axes up to 1000000 the product a2 * b2 reaches 1e24 and would
  // overflow 64 bits.
  const double a2 = double(a) * a, b2 = double(b) * b;
  int64_t x = 0, y = b;
  double d1 = b2 - a2 * b + a2 / 4;
  while (b2 * x < a2 * y) {
    q.emplace_back(x, y);
    if (d1 < 0) {
      d1 += b2 * (2 * x + 3);
    } else {
      d1 += b2 * (2 * x + 3) + a2 * (-2 * y + 2);
      --y;
    }
    ++x;
  }
  double d2 = b2 * (x + 0.5) * (x + 0.5) + a2 * double(y - 1) * (y - 1) - a2 * b2;
  while (y >= 0) {
    q.emplace_back(x, y);
    if (d2 > 0) {
      d2 += a2 * (-2 * y + 3);
    } else {
      d2 += b2 * (2 * x + 2) + a2 * (-2 * y + 3);
      ++x;
    }
    --y;
  }
  const size_t m = q.size();
  // The caller releases this with std::free.
  auto* v = static_cast<VertexRec*>(std::calloc(4 * m, sizeof(VertexRec)));
  if (!v) return nullptr;
  size_t k = 0;
  auto put = [&](int64_t px, int64_t py) { v[k++] = VertexRec{static_cast<int32_t>(px), static_cast<int32_t>(py), 0, 0}; };
  // Forward and reversed quadrants alternate so that each starts beside the end of the one before.
  // On odd sides the meeting pixels repeat, and DistFromPenPoly skips such zero-length edges.
  for (size_t i = 0; i < m; ++i) put(xc + ew + q[i].first, yc - q[i].second);           // top right
  for (size_t i = m; i-- > 0;) put(xc + ew + q[i].first, yc + eh + q[i].second);        // bottom right
  for (size_t i = 0; i < m; ++i) put(xc - q[i].first, yc + eh + q[i].second);           // bottom left
  for (size_t i = m; i-- > 0;) put(xc - q[i].first, yc - q[i].second);                  // top left
  *count = static_cast<int>(k);
  return v;
}


// Just the pointer is kept, so the hooks must outlive their use; a hook left null falls back to
// the built-in rows.
const DrawBufferHooks* buffer_hooks = nullptr;

// ---------------------------------------------------------------------------
// Outline

int Trunc1000(double v) { return static_cast<int>(v * 1000); }

// The spans of every pen row from the polygonal outline: each row runs from
// its smallest to its largest stepped outline point.
void PenFillPolygon(PenShape* pen) {
  std::vector<VertexRec> v(static_cast<size_t>(pen->outline_count));
  for (int i = 0; i < pen->outline_count; ++i) v[static_cast<size_t>(i)] = {pen->outline[i].x, pen->outline[i].y, 0, 0};
  std::vector<PenPointL> points;
  StepOutline(v.data(), pen->outline_count, false, 3999, points);
  for (int r = 0; r < DW_PEN_ROWS; ++r) pen->spans[r] = PenSpan{0, -1};
  if (points.empty()) {
    pen->spans[0] = PenSpan{0, 0};
    return;
  }
  // The loop below needs the points of a row next to each other with x rising, as it takes the
  // first and last as the span.
  SortOutlinePoints(points);
  for (size_t i = 0; i < points.size();) {
    size_t j = i;
    while (j + 1 < points.size() && points[j + 1].y == points[i].y) ++j;
    const int64_t row = points[i].y;
    if (row >= 0 && row < DW_PEN_ROWS)
      pen->spans[row] = PenSpan{static_cast<int16_t>(points[i].x), static_cast<int16_t>(points[j].x)};
    i = j + 1;
  }
}

// Shifts the outline so that its smallest x and y are 0 and sets the pen's
// width and height to its extents + 1.
void NormaliseOutline(PenShape* pen) {
  int minx = INT_MAX, miny = INT_MAX, maxx = INT_MIN, maxy = INT_MIN;
  for (int i = 0; i < pen->outline_count; ++i) {
    minx = std::min<int>(minx, pen->outline[i].x);
    miny = std::min<int>(miny, pen->outline[i].y);
    maxx = std::max<int>(maxx, pen->outline[i].x);
    maxy = std::max<int>(maxy, pen->outline[i].y);
  }
  // cx and cy are not moved along, so callers that shift the outline must work out the centre
  // again.
  for (int i = 0; i < pen->outline_count; ++i) {
    pen->outline[i].x = static_cast<int16_t>(pen->outline[i].x - minx);
    pen->outline[i].y = static_cast<int16_t>(pen->outline[i].y - miny);
  }
  pen->width = static_cast<uint16_t>(maxx - minx + 1);
  pen->height = static_cast<uint16_t>(maxy - miny + 1);
}

void SetOutline(PenShape* pen, const std::vector<PenPoint>& pts) {
  const int n = std::min<int>(static_cast<int>(pts.size()), DW_PEN_OUTLINE);
  for (int i = 0; i < n; ++i) pen->outline[i] = pts[static_cast<size_t>(i)];
  pen->outline_count = n;
}

PenPoint P(int x, int y) { return PenPoint{static_cast<int16_t>(x), static_cast<int16_t>(y)}; }

// Scales a rotated outline that would not fit the span table down about its
// middle, so that it does.
void FitOutline(PenShape* pen) {
  const int extent = std::max<int>(pen->width, pen->height);
  if (extent <= DW_PEN_ROWS) return;
  // Maps the largest coordinate, extent - 1, to DW_PEN_ROWS - 1. This counts on NormaliseOutline
  // having run first, so that coordinates start at 0.
  const double f = double(DW_PEN_ROWS - 1) / (extent - 1);
  for (int i = 0; i < pen->outline_count; ++i) {
    pen->outline[i].x = static_cast<int16_t>(pen->outline[i].x * f);
    pen->outline[i].y = static_cast<int16_t>(pen->outline[i].y * f);
  }
  NormaliseOutline(pen);
  PenShapeStatus = DW_PEN_CLAMPED;
}

// ---------------------------------------------------------------------------
// Spray lines

std::vector<uint8_t> spray_rows[4];
int BS_size = 0;

void EnsureSpray() {
  if (BS_size == 0 && Image.width > 0) SprayBuffer(Image.width);
}

// ---------------------------------------------------------------------------
// Shade lines

struct ShadeState {
  // rows[0] is the row handed out, rows[4] the next computed one, and the three between are
  // interpolated.
  std::vector<uint8_t> rows[5];
  std::vector<NumVertex> poly;  // simplified, closed
  int cx = 0, cy = 0;
  int ox = 0, oy = 0, size = 0, val = 255;
  int dist = 0;
  int64_t dist2 = 0, maxd = 0;
  int l = 0, ol = 0, ll = INT_MIN;
  bool centroid = false;
};
ShadeState sb;
std::vector<uint8_t> full_line;

// Coverage climbs linearly from 0 at the outline to val at sb.dist. With dist 10 and val 255, a
// squared distance of 26 gives e 25 and 255 * 5 / 10 = 127.
int ShadeValue(int x, int y) {
  const int64_t px = int64_t{sb.ox} + x, py = int64_t{sb.oy} + y;
  if (sb.dist <= 0) return sb.val;  // no softness distance: a hard edge
  if (sb.centroid) {
    // When the polygon is deep enough, maxd marks a disc about the centroid clear of the soft
    // edge, which skips the polygon distance there.
    const int64_t dx = px - sb.cx, dy = py - sb.cy;
    if (dx * dx + dy * dy <= sb.maxd) return sb.val;
  }
  const int d2 = dist_fm_polygon(sb.poly.data(), static_cast<int>(sb.poly.size()), static_cast<int>(px),
                                 static_cast<int>(py));
  if (d2 == INT_MAX) return sb.val;
  const int64_t e = std::max<int64_t>(int64_t{d2} - 1, 0);
  if (e > sb.dist2) return sb.val;
  return static_cast<int>(sb.val * std::sqrt(double(e)) / sb.dist);
}

// Samples every fourth column of an image row and interpolates between.
void ComputeShadeRow(uint8_t* out, int y) {
  // Samples reach at most column size + 4, inside the size + 10 bytes of a row. Between samples 10
  // and 20 the gap becomes 13, 15 and 18.
  const int last = sb.size + 4;
  int prev = -1, a = 0;
  for (int x = 0; x <= last; x += 4) {
    const int b = std::clamp(ShadeValue(x, y - sb.oy), 0, 255);
    out[x] = static_cast<uint8_t>(b);
    if (prev >= 0)
      for (int k = 1; k < 4; ++k)
        out[prev + k] = static_cast<uint8_t>(a == b ? a : static_cast<int>(a + (b - a) / 4.0 * k + 0.5));
    prev = x;
    a = b;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Pen shape

void Compute_Gauss_Tab(PenShape* pen) {
  // edge[] is indexed by ten times the distance from the pen's centre: size 27 gives D 135,
  // covering 13.5 pixels.
  const double D = 10.0 * (((std::max(pen->width, pen->height) - 1) | 1) / 2.0);
  const int n = static_cast<int>(D);
  const int s = Dw.settings.softness;
  int last = -1;
  if (s == 0) {
    for (int i = 0; i < n && i < DW_PEN_EDGE; ++i) pen->edge[i] = DW_COVERAGE_FULL;
    last = std::min(n, DW_PEN_EDGE) - 1;
  } else {
    const int a = std::min(s, 128), b = std::max(s - 128, 0);
    // Up to softness 128 the peak stays 255 * 32 = 8160 and just the fall-off widens; above it the
    // peak sinks, to about 2040 at 192.
    const int peak = static_cast<int>((255 - b * (3.984375 - 0.015563965 * b)) * 32);
    for (int i = 0; i <= D && i < DW_PEN_EDGE; ++i) {
      const double g = (255.0 / a) * (1 - i / D);
      // The added 1 keeps entries within D above 0 even where the fall-off reaches zero; the 0.5
      // is for rounding.
      pen->edge[i] = static_cast<uint16_t>(std::min(1 - std::exp(-g * g), 1.0) * peak + 0.5 + 1);
      last = i;
    }
  }
  for (int i = last + 1; i < DW_PEN_EDGE; ++i) pen->edge[i] = 0;
  if (s >= 128) {
    // The exponent grows from 1 at softness 128: 192 gives 2, so the middle of the curve drops to
    // about 0.25.
    const double e = 1 + 2.0 * (s - 128) / 128;
    for (int c = 0; c < DW_PEN_CURVE; ++c) pen->curve[c] = static_cast<float>(std::pow(1 - c / 8191.0, e));
  } else {
    std::fill_n(pen->curve, DW_PEN_CURVE, 1.0f);
  }
}

static int DistFromPenPoly(const PenShape* pen, int x, int y) {
  const int n = pen->outline_count;
  if (n == 1) {
    const int dx = x - pen->outline[0].x, dy = y - pen->outline[0].y;
    return dx * dx + dy * dy;
  }
  int best = INT_MAX;
  for (int i = 0; i + 1 < n; ++i) {
    const PenPoint a = pen->outline[i], b = pen->outline[i + 1];
    if (a.x == b.x && a.y == b.y) continue;
    best = std::min(best, dist_fm_segment(a.x, a.y, b.x, b.y, x, y));
  }
  return best;
}

void MakePenShade(int shape, int, double, double, int, PenShape* pen) {
  Compute_Gauss_Tab(pen);
  // The pen owns shade, so a new pen must start with it null. If the allocation fails it stays
  // null, and MakePenShape then rebuilds on the next call.
  std::free(pen->shade);
  const size_t w = pen->width, h = pen->height;
  pen->shade = static_cast<uint16_t*>(std::calloc(std::max<size_t>(w * h, 1), sizeof(uint16_t)));
  if (!pen->shade) return;
  const int R = ((std::max(pen->width, pen->height) - 1) | 1) / 2;
  const bool disc = shape == DW_PEN_ROUND && pen->width == pen->height;
  for (size_t r = 0; r < h && r < DW_PEN_ROWS; ++r) {
    const PenSpan sp = pen->spans[r];
    for (int c = std::max<int>(sp.x0, 0); c <= sp.x1 && c < static_cast<int>(w); ++c) {
      uint16_t v = 0;
      if (Dw.settings.softness == 0) {
        v = DW_COVERAGE_FULL;
      } else if (disc) {
        const double d = std::hypot(double(c) - pen->cx, double(r) - pen->cy);
        if (d <= R) v = pen->edge[std::min(static_cast<int>(10 * d), DW_PEN_EDGE - 1)];
      } else {
        const int d2 = DistFromPenPoly(pen, c, static_cast<int>(r));
        // Turns distance from the outline into the table's distance from the centre: with R 13 a
        // pixel 5 inside gives e 8 and edge[80], and one on the outline gives edge[130].
        const double e = R - (d2 == INT_MAX ? double(R) : std::sqrt(double(d2)));
        if (e >= 0 && e <= R) v = pen->edge[std::min(static_cast<int>(10 * e), DW_PEN_EDGE - 1)];
      }
      pen->shade[r * w + static_cast<size_t>(c)] = v;
    }
  }
}

// Works in two stages: spans and outline are rebuilt if shape, size, aspect or angle changed,
// coverage if the softness did. A negative softness skips coverage. The softness argument just
// triggers the rebuild; MakePenShade and Compute_Gauss_Tab read the value from Dw.settings.
void MakePenShape(int shape, int size, double aspect, double angle, int softness, PenShape* pen) {
  if (!pen) return;
  PenShapeStatus = DW_PEN_OK;
  if (size < 1) size = 1;
  if (size > DW_PEN_MAX_SIZE) {
    size = DW_PEN_MAX_SIZE;
    PenShapeStatus = DW_PEN_CLAMPED;
  }
  // Written as a negation so that NaN also falls back to 1.
  if (!(aspect >= 0.0 && aspect <= 2.0)) aspect = 1.0;
  if (!std::isfinite(angle)) angle = 0.0;
  if (shape < DW_PEN_ROUND || shape > DW_PEN_HEXAGON) shape = DW_PEN_ROUND;
  // Aspect and angle are compared in thousandths. A pen without shade counts as changed and is
  // rebuilt each time.
  const bool same = pen->last_shape == shape && pen->last_size == size &&
                    pen->last_aspect == Trunc1000(aspect) && pen->last_angle == Trunc1000(angle) && pen->shade;
  if (!same) {
    pen->last_softness = -1;
    int width, height;
    // Size 40 with aspect 0.5 gives 20 x 40, with 1.5 gives 40 x 20; neither side falls below 1.
    if (aspect < 1) {
      height = size;
      width = std::max(static_cast<int>(height * aspect), 1);
    } else {
      width = size;
      height = std::max(static_cast<int>(width * (2 - aspect)), 1);
    }
    pen->width = static_cast<uint16_t>(width);
    pen->height = static_cast<uint16_t>(height);
    pen->cx = static_cast<uint16_t>((width - 1) / 2);
    pen->cy = static_cast<uint16_t>((height - 1) / 2);
    const int cx = pen->cx, cy = pen->cy;
    const int ew = width % 2 == 0 ? 1 : 0, eh = height % 2 == 0 ? 1 : 0;
    bool polygonal = true;
    std::vector<PenPoint> pts;
    // A pen of size 1 is one pixel, whatever its shape.
    switch (size == 1 ? -1 : shape) {
      case -1:
        pen->width = pen->height = 1;
        pen->cx = pen->cy = 0;
        pen->spans[0] = PenSpan{0, 0};
        pen->outline_count = 0;
        polygonal = false;
        break;
      case DW_PEN_ROUND:
        if (width == height && width < 40) {
          const int d = width;
          for (int i = 0; i < d; ++i) {
            // The table's discs are centred on 39 both ways, so rows start at 39 - cy and columns
            // move by cx - 39.
            const uint8_t* row = Round_cursor_data[d - 1][39 - cy + i];
            pen->spans[i] = PenSpan{static_cast<int16_t>(row[0] + cx - 39), static_cast<int16_t>(row[1] + cx - 39)};
          }
          polygonal = false;
        } else if (width == height) {
          for (int i = 0; i <= cy; ++i) {
            // The half in cy + 0.5 keeps t below 1 and so gives the outer rows some width: width
            // 40 has t 19 / 19.5 in row 0, half 4 and the span 15 to 24, mirrored into row 39.
            const double t = (cy - i) / (cy + 0.5);
            const int half = static_cast<int>(std::sqrt(1 - t * t) * (width - ew) / 2);
            const PenSpan sp{static_cast<int16_t>(cx - half), static_cast<int16_t>(cx + half + ew)};
            pen->spans[i] = sp;
            pen->spans[2 * cy - i + eh] = sp;
          }
          polygonal = false;
        } else {
          const VertexRec box[2] = {{0, 0, 0, 0}, {width - 1, height - 1, 0, 0}};
          int n = 0;
          VertexRec* e = PenEllipseOutline(box, &n);
          if (e && n > 0) {
            for (int i = 0; i < n && i < DW_PEN_OUTLINE - 1; ++i) pts.push_back(P(e[i].x, e[i].y));
          } else {
            pts.push_back(P(0, 0));
            pts.push_back(width >= height ? P(width - 1, 0) : P(0, height - 1));
          }
          std::free(e);
          pts.push_back(pts.front());
          SetOutline(pen, pts);
          // A box too flat for an ellipse became a line, which may cover fewer rows than the box,
          // as with 40 x 2, so the height is taken from the outline.
          int maxy = 0;
          for (const PenPoint& p : pts) maxy = std::max<int>(maxy, p.y);
          pen->height = static_cast<uint16_t>(maxy + 1);
          pen->cy = static_cast<uint16_t>(pen->height / 2);
        }
        break;
      case DW_PEN_RECTANGLE:
        pts = {P(0, 0), P(width - 1, 0), P(width - 1, height - 1), P(0, height - 1), P(0, 0)};
        break;
      case DW_PEN_DIAMOND:
        // Corners are doubled so that even sides keep both middle pixels; on odd sides the pairs
        // coincide.
        pts = {P(cx, 0),          P(cx + ew, 0),          P(width - 1, cy), P(width - 1, cy + eh),
               P(cx + ew, height - 1), P(cx, height - 1), P(0, cy + eh),    P(0, cy),
               P(cx, 0)};
        break;
      case DW_PEN_TRIANGLE:
        pts = {P(cx, 0), P(cx + ew, 0), P(width - 1, height - 1), P(0, height - 1), P(cx, 0)};
        break;
      default: {  // pentagon, hexagon
        const VertexRec def[2] = {{0, size, 0, 0}, {0, 0, 0, 0}};
        int n = 0;
        VertexRec* v = ComputeRegPoly(def, &n, shape + 1);
        for (int i = 0; v && i < n; ++i) {
          int x = v[i].x, y = v[i].y;
          if (width <= height) x = static_cast<int>(double(x) * width / height);
          else y = static_cast<int>(double(y) * height / width);
          pts.push_back(P(x / 2, y / 2));
        }
        std::free(v);
        SetOutline(pen, pts);
        NormaliseOutline(pen);
        // pts must take over the shifted points, since SetOutline copies pts into the pen again
        // below.
        pts.assign(pen->outline, pen->outline + pen->outline_count);
        break;
      }
    }
    if (polygonal) {
      if (!(shape == DW_PEN_ROUND)) SetOutline(pen, pts);
      if (angle != 0) {
        const double ca = std::cos(angle), sa = std::sin(angle);
        const int rcx = pen->cx, rcy = pen->cy;
        for (int i = 0; i < pen->outline_count; ++i) {
          const double dx = pen->outline[i].x - rcx, dy = pen->outline[i].y - rcy;
          // The angle is in radians and turns the pen anticlockwise on screen, y running down. The
          // result is relative to the centre and may be negative, so it is normalised before
          // FitOutline.
          pen->outline[i] = P(static_cast<int>(dx * ca + dy * sa), static_cast<int>(dy * ca - dx * sa));
        }
        NormaliseOutline(pen);
        FitOutline(pen);
      }
      int64_t sx = 0, sy = 0;
      // Leaves out the closing point, which repeats the first. The centre becomes the mean of the
      // corners: a triangle of size 27 has y 0, 0, 26, 26 and so cy 13.
      const int m = std::max(pen->outline_count - 1, 1);
      for (int i = 0; i < m; ++i) {
        sx += pen->outline[i].x;
        sy += pen->outline[i].y;
      }
      pen->cx = static_cast<uint16_t>(sx / m);
      pen->cy = static_cast<uint16_t>(sy / m);
    }
    if (pen->height == 0) pen->height = 1;
    if (pen->width < 2) {
      pen->width = 1;
      for (int r = 0; r < pen->height && r < DW_PEN_ROWS; ++r) pen->spans[r] = PenSpan{0, 0};
    } else if (polygonal) {
      PenFillPolygon(pen);
    }
    pen->cx = std::min<uint16_t>(pen->cx, static_cast<uint16_t>(pen->width - 1));
    pen->cy = std::min<uint16_t>(pen->cy, static_cast<uint16_t>(pen->height - 1));
    pen->last_shape = shape;
    pen->last_size = size;
    pen->last_aspect = Trunc1000(aspect);
    pen->last_angle = Trunc1000(angle);
  }
  if (softness >= 0 && softness != pen->last_softness) {
    MakePenShade(shape, size, aspect, angle, softness, pen);
    pen->last_softness = softness;
  }
  // Size 40 at spacing 25 percent gives 10, kept squared as 100.
  const int64_t step = int64_t{size} * Dw.settings.spacing / 100;
  pen->step2 = static_cast<int32_t>(std::max<int64_t>(step * step, 0));
}

// ---------------------------------------------------------------------------
// Spray lines

int SprayBuffer(int width) {
  const int previous = BS_size;
  for (auto& row : spray_rows) std::vector<uint8_t>().swap(row);
  BS_size = std::max(width, 0);
  if (BS_size > 0)
    for (auto& row : spray_rows) row.assign(static_cast<size_t>(BS_size) + 10, 0);
  return previous;
}

void DW_SetBufferHooks(const DrawBufferHooks* hooks) { buffer_hooks = hooks; }

uint8_t* RotateSprayBuffer() {
  if (buffer_hooks && buffer_hooks->spray) return buffer_hooks->spray();
  EnsureSpray();
  if (BS_size == 0) return nullptr;
  // The swaps move rows 1 to 3 up and leave the served row last, where it is cleared for reuse. A
  // pointer returned earlier therefore no longer holds its row.
  for (int i = 0; i < 3; ++i) spray_rows[i].swap(spray_rows[i + 1]);
  std::fill(spray_rows[3].begin(), spray_rows[3].end(), 0);
  return spray_rows[0].data();
}

void SetSprayBuffer(int column, int dot) {
  if (dot < 2) return;
  EnsureSpray();
  if (BS_size == 0) return;
  dot = std::min(dot, 4);
  const int w = BS_size;
  int x[4];
  // Wraps negative columns too: -1 with w 100 gives 99. Dots past the right edge continue at the
  // left.
  x[0] = ((column % w) + w) % w;
  for (int k = 1; k < 4; ++k) x[k] = (x[k - 1] + 1) % w;
  // A dot x dot square from (column, row 0) down; the pixel itself is the one
  // being painted.
  for (int r = 0; r < dot; ++r)
    for (int k = 0; k < dot; ++k)
      if (r != 0 || k != 0) spray_rows[r][static_cast<size_t>(x[k])] = 1;
}

void FillSprayBuffer(int density, int dot) {
  EnsureSpray();
  if (BS_size == 0) return;
  const int d = std::max(dot, 1);
  // Divides by the dot's area so that larger dots do not darken the spray: density 128 with dot 2
  // gives 32, passed by 33 of the 256 random values.
  const int threshold = density / (d * d);
  for (int x = 0; x < BS_size; ++x) {
    if ((EFX_random() & 255) <= threshold) {
      spray_rows[0][static_cast<size_t>(x)] = 1;
      SetSprayBuffer(x, dot);
    }
  }
}

// ---------------------------------------------------------------------------
// Shade lines

void ShadeBuffer(const VertexRec* points, int n, int scale, int ox, int oy, int size, int softness, int value) {
  if (scale < 1) scale = 1;
  sb.ox = ox;
  sb.oy = oy;
  sb.size = std::max(size, 0);
  sb.val = value;
  sb.l = 0;
  sb.ol = 0;
  sb.ll = INT_MIN;
  const double res = Image.resolution > 0 && std::isfinite(Image.resolution) ? Image.resolution : 0.0;
  // Softness 51 at resolution 100 and scale 2 gives 1000. An unusable resolution gives 0, a hard
  // edge.
  sb.dist = static_cast<int>(std::min(softness * res / 2.55 / scale, 1e6));
  sb.dist2 = int64_t{sb.dist} * sb.dist;
  for (auto& row : sb.rows) std::vector<uint8_t>().swap(row);
  sb.poly.clear();
  sb.centroid = false;
  // Leaving the rows empty makes RotateShadeBuffer hand out full coverage.
  if (!points || n < 1) return;
  for (auto& row : sb.rows) row.assign(static_cast<size_t>(sb.size) + 10, 0);
  const double length = length_of_polygon(points, n) / double(scale);
  // keep is a squared distance: a perimeter of 400 gives 20, so points within about 4.5 pixels of
  // the last kept one are dropped. The cap of 64 means 8 pixels.
  const int64_t keep = static_cast<int64_t>(std::min(std::sqrt(std::max(length, 0.0)), 64.0));
  sb.poly.push_back({points[0].x / scale, points[0].y / scale, 0});
  for (int i = 1; i < n; ++i) {
    const NumVertex p{points[i].x / scale, points[i].y / scale, 0};
    const int64_t dx = int64_t{p.x} - sb.poly.back().x, dy = int64_t{p.y} - sb.poly.back().y;
    if (dx * dx + dy * dy > keep) sb.poly.push_back(p);
  }
  sb.poly.push_back(sb.poly.front());
  std::vector<VertexRec> simple;
  for (const NumVertex& p : sb.poly) simple.push_back({p.x, p.y, 0, 0});
  sb.maxd = 0;
  if (PolyCentroid(simple.data(), static_cast<int>(simple.size()), &sb.cx, &sb.cy) == 0) {
    sb.centroid = true;
    const int d2 = dist_fm_polygon(sb.poly.data(), static_cast<int>(sb.poly.size()), sb.cx, sb.cy);
    const int64_t d = d2 == INT_MAX ? 0 : static_cast<int64_t>(std::sqrt(double(d2)));
    sb.maxd = d > sb.dist ? (d - sb.dist) * (d - sb.dist) - 1 : 0;
  }
}

// Rows have to be asked for one after another going down, because the samples follow the count l
// and not the number passed; asking for the same row again returns it unchanged.
uint8_t* RotateShadeBuffer(int row) {
  if (buffer_hooks && buffer_hooks->shade) return buffer_hooks->shade(row);
  if (sb.rows[0].empty()) {
    // No polygon soft edge prepared: every pixel is fully covered.
    full_line.assign(static_cast<size_t>(std::max(Image.width, 1)), 255);
    return full_line.data();
  }
  if (row != sb.ll) {
    std::rotate(sb.rows, sb.rows + 1, sb.rows + 5);
    if (sb.l == 0) {
      sb.ol = row;
      ComputeShadeRow(sb.rows[0].data(), sb.ol);
    }
    // Each fourth row computes the one four further on. At l 4 the rotation has brought the
    // earlier rows[4] to rows[0], so row ol + 4 is reused and just ol + 8 is computed.
    if (sb.l % 4 == 0) {
      ComputeShadeRow(sb.rows[4].data(), sb.ol + sb.l + 4);
      const int last = sb.size + 4;
      for (int c = 0; c <= last + 3 && c < sb.size + 10; ++c) {
        const int a = sb.rows[0][static_cast<size_t>(c)], b = sb.rows[4][static_cast<size_t>(c)];
        for (int k = 1; k < 4; ++k)
          sb.rows[k][static_cast<size_t>(c)] =
              static_cast<uint8_t>(a == b ? a : static_cast<int>(a + (b - a) / 4.0 * k + 0.5));
      }
    }
    // These image types cannot hold partial coverage, so it is turned into random full or empty
    // pixels. This must follow the interpolation, which needs the smooth values of rows[0].
    if (Image.image_type == IMG_TYPE_BILEVEL || Image.image_type == IMG_TYPE_INDEXED) {
      for (uint8_t& v : sb.rows[0])
        if (v > 0 && v < 255) v = (EFX_random() & 255) < v ? 255 : 0;
    }
    ++sb.l;
    sb.ll = row;
  }
  // Shifted so that callers index by image column; columns before ox lie outside the row.
  return sb.rows[0].data() - sb.ox;
}

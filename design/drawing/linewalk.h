// The one walk along a straight line that every drawn line takes: the pen's
// edges, the hard pen's stamps and the overlay's rubber bands.
#pragma once

#include <cstdint>

// The walk from one point towards another: with adx = |dx| + e and ady =
// |dy| + e (e = 1 for a walk that counts both end points, else 0), n =
// max(adx, ady) iterations; two error terms start at 0 and grow by adx and
// ady each iteration; a term above n drops by n and moves its coordinate one
// step.
struct PenWalk {
  int64_t n, adx, ady, ex = 0, ey = 0, x, y;
  int sx, sy;
  PenWalk(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int e = 0)
      : n(0), adx((x1 > x0 ? x1 - x0 : x0 - x1) + e), ady((y1 > y0 ? y1 - y0 : y0 - y1) + e), x(x0), y(y0),
        sx(x1 > x0 ? 1 : x1 < x0 ? -1 : 0), sy(y1 > y0 ? 1 : y1 < y0 ? -1 : 0) {
    n = adx > ady ? adx : ady;
  }
  // One iteration; true when it moved a coordinate.
  bool Step() {
    ex += adx;
    ey += ady;
    bool moved = false;
    if (ex > n) {
      ex -= n;
      x += sx;
      moved = true;
    }
    if (ey > n) {
      ey -= n;
      y += sy;
      moved = true;
    }
    return moved;
  }
};

// The points of a line with both end points counted (e = 1), with a size
// interpolated from s0 at the start to s1 at the end: visit(x, y, size) at
// the start and at every iteration that moves.
template <class Visit>
void DW_WalkLine(int64_t x0, int64_t y0, int s0, int64_t x1, int64_t y1, int s1, Visit&& visit) {
  PenWalk w(x0, y0, x1, y1, 1);
  visit(w.x, w.y, s0);
  for (int64_t i = 0; i < w.n; ++i) {
    if (!w.Step()) continue;
    const int64_t r = w.n - 1 - i;  // iterations still to come
    visit(w.x, w.y, static_cast<int>((r * s0 + (w.n - r) * s1) / w.n));
  }
}

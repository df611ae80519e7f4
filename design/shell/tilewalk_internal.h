// The walk across repeat tiles shared by the line samplers of the main and the
// second view: n samples of row y from column x at a step of r pixels, folded
// into a W x H tile with the drop shift (winning) or the brick shift. stretch
// (row, first column, count) is called for each stretch inside one tile.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tilewalk {

inline int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
inline int64_t FloorMod(int64_t a, int64_t b) {
  const int64_t r = a % b;
  return r < 0 ? r + b : r;
}

// step: image pixels per sample (an integer reduction, or a fractional step);
// min_count: a stretch shorter than this ends the walk.
template <typename Step, typename Stretch>
void Walk(int64_t W, int64_t H, int64_t brick_shift, int64_t drop_shift, int y, int x, int n, Step step,
          int min_count, Stretch&& stretch) {
  const int64_t drop = drop_shift ? H - drop_shift : 0;
  const int64_t brick = !drop_shift && brick_shift ? W - brick_shift : 0;
  int64_t q = FloorDiv(x, W);
  int64_t x0 = FloorMod(FloorDiv(y, H) * brick + x, W);
  double a = 0;
  while (n > 0) {
    const double f = static_cast<double>(W - x0) / step;
    const double k = std::trunc(f);
    const double carry = std::trunc(f - k + a);
    a = f - k + a - carry;
    const int count = static_cast<int>(std::min<double>(n, k + carry));
    if (count < min_count) break;
    stretch(static_cast<int>(FloorMod(y + q * drop, H)), x0, count);
    n -= count;
    ++q;
    x0 = 0;
  }
}

}  // namespace tilewalk

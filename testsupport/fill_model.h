// A pixel model of the flood fill for its tests and its fuzz target: from the
// seed, 4-connected over the pixels `in` accepts, neighbours folded through
// the repeat view like the pointer; every pixel reached takes the colour.
#pragma once

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "design/imagestore/imagestore.h"
#include "design/shell/shell_services.h"

namespace filltest {

// px holds Image.width x Image.height values, row by row.
template <class Accepts>
std::vector<uint32_t> ModelFill(std::vector<uint32_t> px, int x0, int y0, Accepts in, uint32_t colour) {
  const int w = Image.width, h = Image.height;
  std::vector<uint8_t> seen(px.size(), 0);
  std::deque<std::pair<int, int>> todo{{x0, y0}};
  seen[static_cast<size_t>(y0) * w + x0] = 1;
  while (!todo.empty()) {
    auto [x, y] = todo.front();
    todo.pop_front();
    px[static_cast<size_t>(y) * w + x] = colour;
    const int nb[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
    for (auto& n : nb) {
      int nx = n[0], ny = n[1];
      GetRepeatXY(&nx, &ny);
      if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
      const size_t k = static_cast<size_t>(ny) * w + nx;
      if (seen[k] || !in(px[k])) continue;
      seen[k] = 1;
      todo.emplace_back(nx, ny);
    }
  }
  return px;
}

}  // namespace filltest

// Chart colour records for the colour editor's tests.
#pragma once

#include <cstdint>

#include "design/charts/chartentry.h"

namespace colourtest {

// An RGB colour in use, every other byte zero.
inline ChartEntry Rgb(int r, int g, int b) {
  ChartEntry e{};
  e.red = static_cast<uint8_t>(r);
  e.green = static_cast<uint8_t>(g);
  e.blue = static_cast<uint8_t>(b);
  e.flags = CHART_IN_USE;
  return e;
}

}  // namespace colourtest

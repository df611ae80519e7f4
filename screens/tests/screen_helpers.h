// Small helpers of the screen engine's tests: owning pointers for screens and
// screeners, and parameter records.
#pragma once

#include <cstdint>
#include <memory>

#include "screens/efx.h"

namespace screentest {

struct ScreenDeleter {
  void operator()(EfxScreen* s) const { EFX_Free(s); }
};
using ScreenPtr = std::unique_ptr<EfxScreen, ScreenDeleter>;

struct ScreenerDeleter {
  void operator()(EfxScreener* s) const { EFX_Close(s); }
};
using ScreenerPtr = std::unique_ptr<EfxScreener, ScreenerDeleter>;

// A parameter record of 256 levels and ratio 100.
inline EfxScreen Params(uint8_t type, double angle, double ruling, double resolution, uint8_t rotate = 0) {
  EfxScreen p{};
  p.type = type;
  p.ratio = 100;
  p.levels = 256;
  p.angle = angle;
  p.ruling = ruling;
  p.resolution = resolution;
  p.rotate = rotate;
  return p;
}

// A screen generated from such a record.
inline ScreenPtr Make(uint8_t type, double angle, double ruling, double resolution, uint8_t rotate = 0) {
  EfxScreen p = Params(type, angle, ruling, resolution, rotate);
  return ScreenPtr(EFX_Create(&p, nullptr));
}

}  // namespace screentest

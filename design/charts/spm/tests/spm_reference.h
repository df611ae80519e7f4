// An independent computation of a reading's colorimetry for the tests: the
// 20-nm weighting table of illuminant D65 and the 10-degree observer
// (400-700 nm; a reflectance of 100 % in every band gives the white's XYZ)
// and the CIE formulas in double precision, sharing no code with the driver
// or the colour library.
#pragma once

#include <cmath>

namespace spmref {

struct Colorimetry {
  double X, Y, Z, x, y, L, a, b;
};

inline Colorimetry FromBands(const float* bands) {
  static const double wx[16] = {0.00251, 0.03232, 0.06679, 0.06096, 0.01721, 0.00059,
                                0.02184, 0.0681,  0.12165, 0.16467, 0.17233, 0.12894,
                                0.06226, 0.02111, 0.00573, 0.0012};
  static const double wy[16] = {0.00023, 0.0033,  0.01106, 0.0262,  0.04938, 0.08668,
                                0.13846, 0.17355, 0.17157, 0.14148, 0.10105, 0.0602,
                                0.02587, 0.00827, 0.00222, 0.00047};
  static const double wz[16] = {0.0109,  0.15383, 0.34376, 0.35355, 0.15897, 0.03997,
                                0.01046, 0.00237, 0.00002, -0.00002, 0, 0, 0, 0, 0, 0};
  // The reference white of D65 and the 10-degree observer.
  const double white[3] = {94.81, 100.0, 107.33};
  Colorimetry c{};
  for (int k = 0; k < 16; ++k) {
    c.X += bands[k] * wx[k];
    c.Y += bands[k] * wy[k];
    c.Z += bands[k] * wz[k];
  }
  const double sum = c.X + c.Y + c.Z;
  c.x = c.X / sum;
  c.y = c.Y / sum;
  auto f = [](double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16) / 116; };
  const double fx = f(c.X / white[0]), fy = f(c.Y / white[1]), fz = f(c.Z / white[2]);
  c.L = 116 * fy - 16;
  c.a = 500 * (fx - fy);
  c.b = 200 * (fy - fz);
  return c;
}

}  // namespace spmref

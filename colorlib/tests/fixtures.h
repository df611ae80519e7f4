// Shared fixtures of the colour library tests: a smooth synthetic RGB device
// (sRGB primaries, gamma 2.2) measured on an n-level grid, and helpers for
// loading gamut text from strings.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "colorlib/colorlib.h"
#include "testsupport/testsupport.h"

namespace fixtures {

// L*a*b* (D65 10-degree white) of device fractions through the synthetic device.
inline void DeviceLab(double r, double g, double b, float* L, float* a, float* bb) {
  auto lin = [](double v) { return std::pow(v, 2.2); };
  const double R = lin(r), G = lin(g), B = lin(b);
  const float X = static_cast<float>(100 * (0.4124 * R + 0.3576 * G + 0.1805 * B));
  const float Y = static_cast<float>(100 * (0.2126 * R + 0.7152 * G + 0.0722 * B));
  const float Z = static_cast<float>(100 * (0.0193 * R + 0.1192 * G + 0.9505 * B));
  XYZ_to_Lab_D65_10(X, Y, Z, L, a, bb);
}

// n^3 RGB calibration samples of the synthetic device.
inline std::vector<CalibrationSample> RgbSamples(int n) {
  std::vector<CalibrationSample> s(static_cast<size_t>(n) * n * n);
  CCS_InitSamples(n, 0, s.data());
  for (auto& c : s) DeviceLab(c.R / 255.0, c.G / 255.0, c.B / 255.0, &c.L, &c.a, &c.b);
  return s;
}

// (channels-1)*n^3 samples of a synthetic ink device: channel 0 is black,
// the other inks take away red, blue and green in turn (cyan, yellow, magenta).
inline std::vector<CalibrationSample> ChannelSamples(int n, int channels) {
  std::vector<CalibrationSample> s(static_cast<size_t>(channels - 1) * n * n * n);
  CCS_InitSamples(n, channels, s.data());
  for (auto& c : s) {
    double r = 1, g = 1, b = 1;
    for (int k = 1; k < channels; ++k) {
      const double v = c.channel[k] / 255.0;
      const int which = (k - 1) % 3;
      (which == 0 ? r : which == 1 ? b : g) *= 1 - 0.85 * v;
    }
    const double k0 = 1 - 0.9 * c.channel[0] / 255.0;
    DeviceLab(r * k0, g * k0, b * k0, &c.L, &c.a, &c.b);
  }
  return s;
}

// Writes text into a new file below the test root and returns its path.
inline std::string WriteTemp(const std::string& name, const std::string& text) {
  static int counter = 0;
  std::string dir = testsupport::NewFolder("f" + std::to_string(counter++));
  std::string path = dir + "/" + name;
  testsupport::WriteFile(path, text);
  return path;
}

}  // namespace fixtures

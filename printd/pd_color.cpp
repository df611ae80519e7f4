// Device colour conversion: the tone curve of the preset's gamma and contrast
// and the packing of red, green and blue into one 4-byte device pixel (byte 0
// in the low byte). Keeps the curve, the chosen conversion, White and Black.
#include <algorithm>
#include <cmath>

#include "colorlib/colorlib.h"
#include "printd/printd.h"

uint8_t RGB_curve[256];
double MaxDens = 0;
uint32_t White = 0xFFFFFFFFu, Black = 0;
int PD_Conversion = -1;

namespace {
inline uint32_t Pack(int b0, int b1, int b2, int b3) {
  return static_cast<uint32_t>(b0 & 255) | static_cast<uint32_t>(b1 & 255) << 8 |
         static_cast<uint32_t>(b2 & 255) << 16 | static_cast<uint32_t>(b3 & 255) << 24;
}
inline int Lum(int r, int g, int b) { return static_cast<int>(0.3 * r + 0.59 * g + 0.11 * b); }
}  // namespace

void rgb_to_cmyked(int r, int g, int b, int* c, int* m, int* y, int* k) {
  int cc = 255 - r, mm = 255 - g, yy = 255 - b;
  int low = std::min(cc, std::min(mm, yy));
  double f = low / 255.0;
  int kk = static_cast<int>(f * f * f * 255);
  int* ch[3] = {&cc, &mm, &yy};
  for (int* v : ch) {
    *v = static_cast<int>(*v * (255 - 0.75 * kk) / 255);
    if (MaxDens != 0) *v = static_cast<int>(*v * MaxDens + 0.5);
  }
  if (cc == mm && mm == yy) {
    kk = std::max(kk, cc);
    cc = mm = yy = 0;
  }
  *c = cc;
  *m = mm;
  *y = yy;
  *k = kk;
}

uint32_t ConvertColor(int r, int g, int b, int curve) {
  if (curve && PD_Conversion != CV_PREVIEW) {
    r = RGB_curve[r & 255];
    g = RGB_curve[g & 255];
    b = RGB_curve[b & 255];
  }
  switch (PD_Conversion) {
    case CV_CMY:
      return Pack(255 - r, 255 - g, 255 - b, 255 - Lum(r, g, b));
    case CV_CMYK: {
      int c, m, y, k;
      rgb_to_cmyk(r, g, b, &c, &m, &y, &k);
      if (MaxDens != 0) {
        c = static_cast<int>(c * MaxDens + 0.5);
        m = static_cast<int>(m * MaxDens + 0.5);
        y = static_cast<int>(y * MaxDens + 0.5);
      }
      return Pack(c, m, y, k);
    }
    case CV_GRAY:
      return Pack(0, 0, 0, 255 - Lum(r, g, b));
    case CV_CMYKED: {
      int c, m, y, k;
      rgb_to_cmyked(r, g, b, &c, &m, &y, &k);
      return Pack(c, m, y, k);
    }
    default:  // RGB, PREVIEW
      return Pack(r, g, b, 255 - Lum(r, g, b));
  }
}

void SetColorConversion(int conversion, int gamma, int contrast, int max_density) {
  cmyksetup(160, 160, 160, 255, 10);
  MaxDens = max_density == 100 ? 0 : max_density / 100.0;
  PD_Conversion = conversion;
  if (gamma <= 0) gamma = 100;  // a preset of zeros: no curve rather than a division by zero
  if (contrast <= 0) contrast = 100;
  const double k = contrast / 100.0;
  for (int i = 0; i < 256; ++i) {
    int v = static_cast<int>(std::pow(i / 255.0, 100.0 / gamma) * 255);
    if (v >= 128)
      v = static_cast<int>(255 - 128 * std::pow((255 - v) / 128.0, k));
    else
      v = static_cast<int>(127 * std::pow(v / 127.0, k));
    RGB_curve[i] = static_cast<uint8_t>(std::clamp(v, 0, 255));
  }
  White = ConvertColor(255, 255, 255, 1);
  Black = ConvertColor(0, 0, 0, 1);
}

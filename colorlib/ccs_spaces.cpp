// Colour-space conversions that need no device description: XYZ and L*a*b*
// for the D50 2-degree and D65 10-degree whites, LCh, chromaticity, chromatic
// adaptation, a fixed XYZ-to-RGB matrix, CMYK with a settable rich black, and
// HLS, HSV and YIQ. Only the CMYK settings are kept (module statics).
#include <algorithm>
#include <cmath>

#include "colorlib/colorlib.h"

namespace {

// Converts one colour per call by plain arithmetic and hands the results back through output
// pointers. Both L*a*b* pairs run through the shared templates xyz_to_lab and lab_to_xyz, which
// differ per white only in the reference values and the straight segment near black. HLS and HSV
// share hue_degrees and carry hue as a fraction of a turn, not in degrees. rgb_to_cmyk reads the
// settings last stored by cmyksetup, so a change there affects all later calls; the other
// conversions depend on their arguments alone.
constexpr float kD50[3] = {96.422f, 100.0f, 82.521f};
constexpr float kD65_10[3] = {94.81f, 100.0f, 107.33f};
constexpr double kDegrees = 57.29578;

// The nine values are stored column by column: X uses entries 0, 3 and 6. For the D50 white, X
// becomes 0.955556 * 96.422 - 0.023049 * 100 + 0.063197 * 82.521, about 95.05.
constexpr float kBradford_D50D65[9] = {0.955556f, -0.028302f, 0.012305f, -0.023049f, 1.009944f,
                                       -0.020494f, 0.063197f, 0.021018f, 1.330084f};
constexpr float kBradford_D65D50[9] = {1.047835f, 0.029556f, -0.009238f, 0.022897f, 0.990481f,
                                       0.01505f,  -0.050147f, -0.017056f, 0.752034f};
constexpr float kVonKries_D50D65[9] = {0.984494f, -0.006002f, 0.0f,     -0.054637f, 1.004788f,
                                       0.0f,      0.067667f,  0.00121f, 1.319622f};
constexpr float kVonKries_D65D50[9] = {1.016089f, 0.006069f, 0.0f,       0.05526f, 0.995564f,
                                       0.0f,      -0.052154f, -0.001224f, 0.757788f};

int s_ultrac = 160, s_ultram = 160, s_ultray = 0, s_ultrak = 255, s_blacklerp = 4;

// The cube root and the straight line meet at the threshold: for t = 0.008856 both give about
// 0.2069, so there is no visible step.
double lab_f(double t, double k) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + k; }

void xyz_to_lab(const float white[3], double k, float X, float Y, float Z, float* L, float* a,
                float* b, bool clamp) {
  const double fx = lab_f(X / white[0], k), fy = lab_f(Y / white[1], k), fz = lab_f(Z / white[2], k);
  double l = 116.0 * fy - 16.0;
  // With k = 0.13793, zero XYZ gives 116 * 0.13793 - 16, about -0.0001; the clamp returns 0 for
  // it. a and b are not clamped.
  if (clamp && l < 0) l = 0;
  *L = static_cast<float>(l);
  *a = static_cast<float>(500.0 * (fx - fy));
  *b = static_cast<float>(200.0 * (fy - fz));
}

template <typename Linear>
void lab_to_xyz(const float white[3], Linear linear, float L, float a, float b, float* X, float* Y,
                float* Z) {
  // Undoes lab_f: L = 50 gives fy = 66 / 116 = 0.569, whose cube 0.184 times the white's 100 is Y
  // = 18.4. The branch is chosen on the cube, which matches the threshold on t in lab_f.
  const double fy = (L + 16.0) / 116.0, fx = a / 500.0 + fy, fz = fy - b / 200.0;
  auto g = [&](double f) { return f * f * f > 0.008856 ? f * f * f : linear(f); };
  *X = static_cast<float>(g(fx) * white[0]);
  *Y = static_cast<float>(g(fy) * white[1]);
  *Z = static_cast<float>(g(fz) * white[2]);
}

int clamp_byte(double v) {
  // The negated test also sends NaN to 0. Limiting before the cast keeps the value within int;
  // fractions are cut off, so 254.9 gives 254.
  if (!(v > 0)) return 0;
  return v > 255 ? 255 : static_cast<int>(v);
}

// Hue in degrees (before the turn fraction) from the largest and smallest channel.
double hue_degrees(float r, float g, float b, float max, float d) {
  // d must not be 0; both callers return early for greys. Channels 1, 0, 0.5 give -0.5, then -30
  // degrees, which wraps to 330.
  double h;
  if (r == max) h = (g - b) / d;
  else if (g == max) h = 2 + (b - r) / d;
  else h = 4 + (r - g) / d;
  h *= 60;
  if (h < 0) h += 360;
  return h;
}

float hls_value(float m1, float m2, double x) {
  // One wrap is enough, because hls_to_rgb shifts a hue of 0..360 by at most 120 either way.
  if (x > 360) x -= 360;
  if (x < 0) x += 360;
  if (x < 60) return static_cast<float>(m1 + (m2 - m1) * x / 60);
  if (x < 180) return m2;
  if (x < 240) return static_cast<float>(m1 + (m2 - m1) * (240 - x) / 60);
  return m1;
}

}  // namespace

void XYZ_to_Lab_D50_2(float X, float Y, float Z, float* L, float* a, float* b) {
  xyz_to_lab(kD50, 0.13793, X, Y, Z, L, a, b, true);
}

void Lab_to_XYZ_D50_2(float L, float a, float b, float* X, float* Y, float* Z) {
  lab_to_xyz(kD50, [](double f) { return (f - 16.0 / 116.0) * 0.12842; }, L, a, b, X, Y, Z);
}

void XYZ_to_Lab_D65_10(float X, float Y, float Z, float* L, float* a, float* b) {
  xyz_to_lab(kD65_10, 16.0 / 116.0, X, Y, Z, L, a, b, false);
}

void Lab_to_XYZ_D65_10(float L, float a, float b, float* X, float* Y, float* Z) {
  lab_to_xyz(kD65_10, [](double f) { return (f - 16.0 / 116.0) / 7.787; }, L, a, b, X, Y, Z);
}

void Lab_to_LCh(float L, float a, float b, float* L_out, float* C, float* h) {
  *L_out = L;
  *C = static_cast<float>(std::sqrt(static_cast<double>(a) * a + static_cast<double>(b) * b));
  // Also catches a negative zero, for which atan2 would turn a neutral colour's hue into 180
  // instead of 0.
  const double aa = (a == 0) ? 0.0001 : a;
  double hue = std::atan2(static_cast<double>(b), aa) * kDegrees;
  if (hue < 0) hue += 360;
  *h = static_cast<float>(hue);
}

void LCh_to_Lab(float L, float C, float h, float* L_out, float* a, float* b) {
  *L_out = L;
  *a = static_cast<float>(C * std::cos(h / kDegrees));
  *b = static_cast<float>(C * std::sin(h / kDegrees));
}

void XYZ_to_xyY(float X, float Y, float Z, float* x, float* y, float* Y_out) {
  const float sum = X + Y + Z;
  *x = X / sum;
  *y = Y / sum;
  *Y_out = Y;
}

void XYZ_to_rgb(float X, float Y, float Z, int* R, int* G, int* B) {
  *R = clamp_byte(255.0 * (0.04518357 * X - 0.0192551 * Y - 0.00681628 * Z));
  *G = clamp_byte(255.0 * (-0.0178783 * X + 0.03446328 * Y + 0.0008896 * Z));
  *B = clamp_byte(255.0 * (0.00041209 * X - 0.00351143 * Y + 0.01794533 * Z));
}

void CromathicAdaptation(float* X, float* Y, float* Z, const float* matrix, int type) {
  // Stays in force for unlisted types and for type 10 with a null matrix.
  const float* m = kBradford_D50D65;
  if (type == 1) m = kBradford_D65D50;
  else if (type == 2) m = kVonKries_D50D65;
  else if (type == 3) m = kVonKries_D65D50;
  else if (type == 10 && matrix) m = matrix;
  // Copies are taken first because the results overwrite the inputs.
  const float x = *X, y = *Y, z = *Z;
  *X = m[0] * x + m[3] * y + m[6] * z;
  *Y = m[1] * x + m[4] * y + m[7] * z;
  *Z = m[2] * x + m[5] * y + m[8] * z;
}

void cmyksetup(int cyan, int magenta, int yellow, int black, int threshold) {
  s_ultrac = cyan, s_ultram = magenta, s_ultray = yellow, s_ultrak = black;
  s_blacklerp = threshold;
}

void rgb_to_cmyk(int R, int G, int B, int* C, int* M, int* Y, int* K, const int16_t* curve) {
  auto byte = [](int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
  R = byte(R), G = byte(G), B = byte(B);
  const int max = std::max(R, std::max(G, B));
  // Pure black takes the stored ink mix as it is, and leaving here avoids dividing by max = 0
  // below.
  if (max == 0) {
    *C = s_ultrac, *M = s_ultram, *Y = s_ultray, *K = s_ultrak;
    return;
  }
  // Scaling by the largest channel moves the darkness into k alone: 200, 100, 50 becomes 255, 127,
  // 63, so c, m, y, k are 0, 128, 192, 55. The results stay in 0..255, which keeps the curve
  // indices in range.
  const int r = R * 255 / max, g = G * 255 / max, b = B * 255 / max;
  int c, m, y, k;
  if (curve) {
    c = 255 - curve[r], m = 255 - curve[g], y = 255 - curve[b], k = 255 - curve[max];
  } else {
    c = 255 - r, m = 255 - g, y = 255 - b, k = 255 - max;
  }
  // Fades near-blacks toward the stored mix so the step to pure black is gradual; k is not
  // blended. With the defaults, grey 1 has t = 0.25 and c = 160 * 0.75 = 120. A threshold of 0 or
  // below never enters here, so the division is by a positive number.
  if (max < s_blacklerp) {
    const float t = static_cast<float>(max) / static_cast<float>(s_blacklerp);
    c = static_cast<int>(c * t + s_ultrac * (1 - t));
    m = static_cast<int>(m * t + s_ultram * (1 - t));
    y = static_cast<int>(y * t + s_ultray * (1 - t));
  }
  *C = c, *M = m, *Y = y, *K = k;
}

// Integer division truncates: 0, 128, 192, 55 comes back as 200, 99, 49.
void cmyk_to_rgb(int C, int M, int Y, int K, int* R, int* G, int* B) {
  *R = (255 - C) * (255 - K) / 255;
  *G = (255 - M) * (255 - K) / 255;
  *B = (255 - Y) * (255 - K) / 255;
}

void rgb_to_hls(float r, float g, float b, float* h, float* l, float* s) {
  const float max = std::max(r, std::max(g, b)), min = std::min(r, std::min(g, b));
  *l = (max + min) / 2;
  // A grey has no hue, and d would be 0 in the divisions below.
  if (max == min) {
    *s = 0, *h = 0;
    return;
  }
  const float d = max - min;
  *s = (*l <= 0.5f) ? d / (max + min) : d / (2 - max - min);
  *h = static_cast<float>(hue_degrees(r, g, b, max, d) / 360.0);
}

void hls_to_rgb(float h, float l, float s, float* r, float* g, float* b) {
  // m2 is the largest channel and m1 the smallest. For h = 0, l = 0.5, s = 1 they are 1 and 0, and
  // the three shifted lookups give pure red.
  const float m2 = (l <= 0.5f) ? l * (1 + s) : l + s - l * s;
  const float m1 = 2 * l - m2;
  if (s == 0) {
    *r = *g = *b = l;
    return;
  }
  const double x = h * 360.0;
  *r = hls_value(m1, m2, x + 120);
  *g = hls_value(m1, m2, x);
  *b = hls_value(m1, m2, x - 120);
}

void rgb_to_hsv(float r, float g, float b, float* h, float* s, float* v) {
  const float max = std::max(r, std::max(g, b)), min = std::min(r, std::min(g, b));
  *v = max;
  *s = (max == 0) ? 0 : (max - min) / max;
  // Greys get a hue of minus one degree as a marker. hsv_to_rgb ignores hue while s is 0, but
  // writes nothing if s is raised and this hue kept.
  if (*s == 0) {
    *h = -1.0f / 360.0f;
    return;
  }
  *h = static_cast<float>(hue_degrees(r, g, b, max, max - min) / 360.0);
}

void hsv_to_rgb(float h, float s, float v, float* r, float* g, float* b) {
  if (s == 0) {
    *r = *g = *b = v;
    return;
  }
  double x = h * 360.0;
  // A full turn is red again; without this, h = 1 would fall outside the six sectors.
  if (x == 360) x = 0;
  x /= 60;
  if (!(x >= 0 && x < 6)) return;  // hue outside 0..1 writes nothing
  const double i = std::floor(x), f = x - i;
  // Within a sector p is the lowest channel, q falls from v to p and t rises from p to v as f
  // grows.
  const float p = static_cast<float>(v * (1 - s)), q = static_cast<float>(v * (1 - s * f)),
              t = static_cast<float>(v * (1 - s * (1 - f)));
  switch (static_cast<int>(i)) {
    case 0: *r = v, *g = t, *b = p; break;
    case 1: *r = q, *g = v, *b = p; break;
    case 2: *r = p, *g = v, *b = t; break;
    case 3: *r = p, *g = q, *b = v; break;
    case 4: *r = t, *g = p, *b = v; break;
    case 5: *r = v, *g = p, *b = q; break;
    default: break;
  }
}

// The i and q weights each sum to 0, so a grey yields i = q = 0 and y equal to its level.
void rgb_to_yiq(float r, float g, float b, float* y, float* i, float* q) {
  *y = 0.3f * r + 0.59f * g + 0.11f * b;
  *i = 0.6f * r - 0.28f * g - 0.32f * b;
  *q = 0.21f * r - 0.52f * g + 0.31f * b;
}

// Results are not clamped. Pure red, y 0.3, i 0.6, q 0.21, returns to about 1, 0, 0.
void yiq_to_rgb(float y, float i, float q, float* r, float* g, float* b) {
  *r = y + 0.948262f * i + 0.624013f * q;
  *g = y - 0.276066f * i - 0.63981f * q;
  *b = y - 1.10545f * i + 1.72986f * q;
}

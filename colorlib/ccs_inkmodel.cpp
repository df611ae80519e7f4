// Spectral conversion (16-band reflectance to XYZ, L*a*b* and device values)
// and the ink overprint model. Owns the overprint statics: the substrate
// spectrum, the record count and one 256-level table per ink record.
#include <cmath>
#include <cstring>
#include <memory>

#include "colorlib/colorlib.h"

namespace {

constexpr int kBands = 16;

// D65, 10-degree observer, Y weights summing to 1.
constexpr float XSsu100[kBands] = {0.00251f, 0.03232f, 0.06679f, 0.06096f, 0.01721f, 0.00059f,
                                   0.02184f, 0.0681f,  0.12165f, 0.16467f, 0.17233f, 0.12894f,
                                   0.06226f, 0.02111f, 0.00573f, 0.0012f};
constexpr float YSsu100[kBands] = {0.00023f, 0.0033f,  0.01106f, 0.0262f,  0.04938f, 0.08668f,
                                   0.13846f, 0.17355f, 0.17157f, 0.14148f, 0.10105f, 0.0602f,
                                   0.02587f, 0.00827f, 0.00222f, 0.00047f};
constexpr float ZSsu100[kBands] = {0.0109f,  0.15383f, 0.34376f, 0.35355f, 0.15897f,  0.03997f,
                                   0.01046f, 0.00237f, 0.00002f, -0.00002f, 0.0f,     0.0f,
                                   0.0f,     0.0f,     0.0f,     0.0f};

using LevelTable = float[256][kBands];

struct InkRecord {
  int coefficient = 0;
  std::unique_ptr<LevelTable[]> levels;  // one table, absent when not in use
};

float Substrato[kBands] = {};
int num_quad = 0;
InkRecord screen[SOV_MAX_RECORDS];

// The Kubelka-Munk rule expects reflectances above 0; a zero band would divide
// by zero, so reflectances are kept at or above this floor (percent).
constexpr double kMinReflectance = 1e-3;

float SPT_Mult(float r1, float r2, double coefficient) {
  const double a = std::max<double>(r1, kMinReflectance), b = std::max<double>(r2, kMinReflectance);
  const double ks = coefficient * (100 - a) * (100 - a) / (200 * a) +
                    coefficient * (100 - b) * (100 - b) / (200 * b);
  return static_cast<float>(100 * (1 + ks - std::sqrt(ks * ks + 2 * ks)));
}

// The spectrum the model predicts; false when no ink has a level.
bool predict(const uint8_t* levels, float out[kBands]) {
  if (!levels || num_quad < 2) return false;
  bool any = false;
  for (int k = 1; k < num_quad; ++k) {
    const int v = levels[k];
    if (v == 0 || !screen[k].levels) continue;
    const float* ink = screen[k].levels[0][v];
    if (!any) {
      std::memcpy(out, ink, sizeof(float) * kBands);
      any = true;
    } else {
      for (int band = 0; band < kBands; ++band) out[band] = SPT_Mult(ink[band], out[band], 1.0);
    }
  }
  return any;
}

}  // namespace

void SPT_to_XYZ(const float* spectrum, float* X, float* Y, float* Z) {
  double x = 0, y = 0, z = 0;
  for (int i = 0; i < kBands; ++i) {
    x += spectrum[i] * XSsu100[i];
    y += spectrum[i] * YSsu100[i];
    z += spectrum[i] * ZSsu100[i];
  }
  *X = static_cast<float>(x), *Y = static_cast<float>(y), *Z = static_cast<float>(z);
}

void SPT_to_Lab(const float* spectrum, float* L, float* a, float* b) {
  float X, Y, Z;
  SPT_to_XYZ(spectrum, &X, &Y, &Z);
  XYZ_to_Lab_D65_10(X, Y, Z, L, a, b);
}

int SPT_to_rgb(CcsHandle h, const float* spectrum, int* R, int* G, int* B) {
  float L, a, b;
  SPT_to_Lab(spectrum, &L, &a, &b);
  return CCS_lab_to_rgb(h, L, a, b, R, G, B);
}

int SOV_Init(int n) {
  if (n < 0 || n > SOV_MAX_RECORDS) return 0;
  for (InkRecord& r : screen) r = InkRecord{};
  num_quad = n;
  for (int k = 0; k < n; ++k) screen[k].levels = std::make_unique<LevelTable[]>(1);
  return 1;
}

void SOV_SetColor(int index, int /*spare*/, const float* spectrum) {
  if (!spectrum || index < 0 || index >= num_quad) return;
  if (index == 0) {
    std::memcpy(Substrato, spectrum, sizeof Substrato);
    return;
  }
  LevelTable& table = screen[index].levels[0];
  for (int v = 0; v < 256; ++v) {
    const double w = std::sqrt(v / 255.0);
    for (int band = 0; band < kBands; ++band)
      table[v][band] = static_cast<float>(spectrum[band] * w + Substrato[band] * (1 - w));
  }
}

int SOV_to_Lab(const uint8_t* levels, float* L, float* a, float* b) {
  float spectrum[kBands];
  if (!predict(levels, spectrum)) return 0;
  SPT_to_Lab(spectrum, L, a, b);
  return 1;
}

int SOV_to_rgb(CcsHandle h, const uint8_t* levels, int* R, int* G, int* B) {
  float L, a, b;
  // A colour of no ink is the bare substrate.
  if (!SOV_to_Lab(levels, &L, &a, &b)) SPT_to_Lab(Substrato, &L, &a, &b);
  return CCS_lab_to_rgb(h, L, a, b, R, G, B);
}

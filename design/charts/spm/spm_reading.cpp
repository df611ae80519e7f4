// Instrument driver, readings: the completion every protocol ends a reading
// with, the getters of the last reading, display RGB, and the lightness
// compensation of display readings.
#include <algorithm>
#include <cstring>

#include "colorlib/colorlib.h"
#include "design/charts/spm/spm_internal.h"

void SpmCompleteReflectance(const float* values, float* bands) {
  if (bands) std::memcpy(bands, values, SPM_BANDS * sizeof(float));
  SpmSample& s = spm.sample;
  SPT_to_XYZ(values, &s.X, &s.Y, &s.Z);
  XYZ_to_Lab_D65_10(s.X, s.Y, s.Z, &s.L, &s.a, &s.b);
  if (s.X + s.Y + s.Z != 0) {
    XYZ_to_xyY(s.X, s.Y, s.Z, &s.x, &s.y, &s.Y);
  } else {
    s.x = s.y = 0;  // black has no chromaticity; nothing is divided by 0
  }
  SpmUseBudget();
}

void SpmCompleteEmission() {
  const SpmLightness& c = spm.lightness;
  SpmSample& s = spm.sample;
  if (c.enabled) {
    // A white of Y or L* 0 gives no scale to compensate by; that part is
    // left as measured.
    if (c.Y > 0) {
      const float fY = 1.0f - (c.Y - s.Y) / c.Y;
      s.x = s.x - fY * c.x;
      s.y = s.y - fY * c.y;
      s.Y = s.Y * c.Y_scale;
    }
    if (c.L > 0) {
      const float fL = 1.0f - (c.L - s.L) / c.L;
      s.a = s.a - fL * c.a;
      s.b = s.b - fL * c.b;
      s.L = s.L * c.L_scale;
    }
  }
  SpmUseBudget();
}

void SpmClearLightness() { spm.lightness = SpmLightness{}; }

void SPM_Get_XYZ(float* X, float* Y, float* Z) {
  if (X) *X = spm.sample.X;
  if (Y) *Y = spm.sample.Y;
  if (Z) *Z = spm.sample.Z;
}

void SPM_Get_xyY(float* x, float* y, float* Y) {
  if (x) *x = spm.sample.x;
  if (y) *y = spm.sample.y;
  if (Y) *Y = spm.sample.Y;
}

void SPM_Get_Lab(float* L, float* a, float* b) {
  if (L) *L = spm.sample.L;
  if (a) *a = spm.sample.a;
  if (b) *b = spm.sample.b;
}

void SPM_Get_RGB(int* R, int* G, int* B) {
  int r, g, b;
  XYZ_to_rgb(spm.sample.X, spm.sample.Y, spm.sample.Z, &r, &g, &b);
  if (R) *R = r;
  if (G) *G = g;
  if (B) *B = b;
}

void SPM_SetWhitePoint() {
  SPM_Read(nullptr);
  SpmLightness& c = spm.lightness;
  const SpmSample& s = spm.sample;
  c.white_Y = s.Y, c.white_x = s.x, c.white_y = s.y;
  c.white_L = s.L, c.white_a = s.a, c.white_b = s.b;
}

void SPM_SetBlackPoint() { SPM_Read(nullptr); }

void SPM_EnableLightnessCompensation(int on) {
  SpmLightness& c = spm.lightness;
  c.enabled = on ? 1 : 0;
  if (!on) return;
  c.Y = c.white_Y;
  c.L = c.white_L;
  c.L_scale = c.white_L > 0 ? std::min(1.0f, 98.0f / c.white_L) : 1.0f;
  c.Y_scale = c.white_Y > 0 ? std::min(1.0f, 98.0f / c.white_Y) : 1.0f;
  c.a = c.white_a, c.b = c.white_b;
  c.x = c.white_x, c.y = c.white_y;
}

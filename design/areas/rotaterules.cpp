// The rules of the interactive rotation: angles the view can show, the angle
// as the status bar writes it, and the outline turned about its centre.
#include <cmath>
#include <cstdio>

#include "design/areas/areas_internal.h"
#include "msgcat/msgcat.h"

double ValidateAngle(const ImageRec* area, double angle, int reduction) {
  const double r = reduction > 0 ? reduction : 1;
  const double w = area->width, h = area->height;
  // The same two steps as the preview's comparison: subtract, then add.
  double x = angle - 0.01;
  // An area smaller than the reduction has no angle that passes: one turn
  // at most, then the caller previews it unturned.
  const double end = angle + 2.0 * M_PI;
  for (;;) {
    x = x + 0.01;
    const double c = std::cos(x), s = std::sin(x);
    if (std::trunc(c * h / r) != 0 && std::trunc(s * h / r) != 0 && std::trunc(c * w / r) != 0 &&
        std::trunc(s * w / r) != 0)
      return x;
    if (x > end) return x;
  }
}

bool AngleShowsTurned(const ImageRec* area, double angle, int reduction) {
  return std::fabs(ValidateAngle(area, angle, reduction) - angle) < 1e-9;
}

double AngleDegrees(double radians) {
  double d = std::fmod(360.0 + 57.2957795132 * radians, 360.0);
  if (std::fabs(d) > 180.0) d -= 360.0;
  return d;
}

void AngleStatusText(double radians, char* text, size_t size) {
  std::snprintf(text, size, "%s: %.2f\u00b0", MSX[654], AngleDegrees(radians));
}

void TurnOutline(const int32_t* points, int n, double a, int cx, int cy, int32_t* out) {
  const double c = std::cos(a), s = std::sin(a);
  for (int k = 0; k < n; ++k) {
    const double x = points[2 * k] - cx, y = points[2 * k + 1] - cy;
    out[2 * k] = static_cast<int32_t>(std::trunc(x * c + y * s + cx));
    out[2 * k + 1] = static_cast<int32_t>(std::trunc(y * c - x * s + cy));
  }
}

void RotationCentre(const ImageRec* area, int* cx, int* cy) {
  if (area->pivot_x != 0 || area->pivot_y != 0) {
    *cx = area->pivot_x;
    *cy = area->pivot_y;
  } else {
    *cx = area->width / 2;
    *cy = area->height / 2;
  }
}

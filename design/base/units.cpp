// Measurement units: lengths kept in image pixels and resolutions in pixels
// per millimetre, shown and typed in the unit the user prefers. The image's
// resolution comes from the image store through Units_ImageResolution.
#include "design/base/units.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "design/base/prefs.h"

const char* const units[6] = {"", "pt", "mm", "in", "ppm", "dpi"};
double default_resolution = 0.0;
double (*Units_ImageResolution)() = nullptr;

namespace {

const char* const kMetric[] = {"pt", "mm", nullptr};
const char* const kEnglish[] = {"pt", "in", nullptr};

double Resolution() {
  if (default_resolution > 0.5) return default_resolution;
  return Units_ImageResolution ? Units_ImageResolution() : 0.0;
}

// A quotient that may be infinite or not a number (no resolution yet) is
// shown as 0 rather than as "inf".
double Finite(double v) { return std::isfinite(v) ? v : 0.0; }

// Integer conversion that saturates instead of overflowing.
int32_t Truncate(double v) {
  if (!std::isfinite(v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int32_t>(v);
}

}  // namespace

char* strunit(char* text, int value, int unit) {
  const double r = Resolution();
  switch (unit) {
    case 1: std::sprintf(text, "%d", value); break;
    case 2: std::sprintf(text, "%.3f", Finite(value / r)); break;
    case 3: std::sprintf(text, "%.3f", Finite(value / 25.4 / r)); break;
    case 6: std::sprintf(text, "%.1f", Finite(value / r)); break;
    case 7: std::sprintf(text, "%.1f", Finite(value / 25.4 / r)); break;
    case 4: case -4: case 5: case -5: {
      const double x = (unit == 4 || unit == -4) ? value / 1000000.0 : value * 25.4 / 1000000.0;
      const double f = std::fmod(x, 1.0);
      if (f > 0.999) std::sprintf(text, "%d", Truncate(x + 0.5));
      else if (f >= 0.001) std::sprintf(text, "%.3f", x);
      else std::sprintf(text, "%d", Truncate(x));
      break;
    }
    case -1: std::sprintf(text, "%d", Truncate(value / 10000.0 + 0.5)); break;
    default: std::sprintf(text, "%.3f", value / 10000.0); break;
  }
  return text;
}

int32_t strtopixel(const char* text, int unit) {
  // Dialog fields are shorter; a longer text is read up to its 49th character.
  char copy[50];
  size_t n = 0;
  for (; text && text[n] && n < sizeof copy - 1; ++n) copy[n] = text[n] == ',' ? '.' : text[n];
  copy[n] = 0;
  if (unit == 1) {
    char* end = nullptr;
    const long v = std::strtol(copy, &end, 10);
    if (v > 2147483647L) return 2147483647;
    if (v < -2147483647L - 1) return -2147483647 - 1;
    return static_cast<int32_t>(v);
  }
  // strtod reads the longest decimal prefix; hexadecimal, "inf" and "nan" are
  // not numbers here.
  const char* p = copy;
  while (*p == ' ' || *p == '\t') ++p;
  const char* q = p;
  if (*q == '+' || *q == '-') ++q;
  if (!std::isdigit(static_cast<unsigned char>(q[0])) &&
      !(q[0] == '.' && std::isdigit(static_cast<unsigned char>(q[1]))))
    return 0;
  if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X')) copy[q - copy + 1] = 0;  // "0x.." reads 0
  const double number = std::strtod(p, nullptr);
  const double r = Resolution();
  switch (unit) {
    case 2: return Truncate(number * r);
    case 3: return Truncate(number * 25.4 * r);
    case 4: case -4: return Truncate(number * 1000000.0);
    case 5: case -5: return Truncate(number * 1000000.0 / 25.4);
    default: return Truncate(number * 10000.0);
  }
}

const char* text_unit(int unit) {
  if (unit < 0 || unit > 5) return units[0];
  return units[unit];
}

const char* const* get_unit_list() { return Cfg.units_system ? kEnglish : kMetric; }

int set_default_unit(int unit) {
  const int inch = Cfg.units_system != 0;
  if (unit != 0 && !(unit == 2 && inch) && !(unit == 3 && !inch)) return unit;
  if (Cfg.unit_in_system) return inch ? 3 : 2;
  return 1;
}

int change_unit(int unit) {
  const int magnitude = unit < 0 ? -unit : unit;
  const int other = magnitude == 1 ? (Cfg.units_system ? 3 : 2) : 1;
  return unit < 0 ? -other : other;
}

void set_resolution_unit(double resolution) { default_resolution = resolution; }

void Units_Reset() { default_resolution = 0.0; }

char* strupper(const char* text) {
  static char buffer[256];
  size_t i = 0;
  for (; text && text[i] && i < sizeof buffer - 1; ++i)
    buffer[i] = (text[i] >= 'a' && text[i] <= 'z') ? static_cast<char>(text[i] - 32) : text[i];
  buffer[i] = 0;
  return buffer;
}

char* strlower(const char* text) {
  static char buffer[256];
  size_t i = 0;
  for (; text && text[i] && i < sizeof buffer - 1; ++i)
    buffer[i] = (text[i] >= 'A' && text[i] <= 'Z') ? static_cast<char>(text[i] + 32) : text[i];
  buffer[i] = 0;
  return buffer;
}

// Instrument driver: the readers of instrument replies. Every reader takes the
// reply's bytes and its length, never reads past it and checks each count
// before it trusts a value; numbers are read in the C form whatever the
// locale.
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

#include "design/charts/spm/spm_internal.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// One decimal number at text[*at..end): true with the value, *at behind it.
bool ReadNumber(const char* text, int end, int* at, double* value) {
  int i = *at;
  if (i < end && text[i] == '+') ++i;
  if (i >= end) return false;
  double v = 0;
  const auto r = std::from_chars(text + i, text + end, v, std::chars_format::fixed);
  if (r.ec != std::errc() || !std::isfinite(v)) return false;
  *at = static_cast<int>(r.ptr - text);
  *value = v;
  return true;
}

float Clamped(double v) {
  // A reflectance or colour value far outside any real reading is kept
  // finite in single precision.
  if (v > 1e30) return 1e30f;
  if (v < -1e30) return -1e30f;
  return static_cast<float>(v);
}

}  // namespace

int SpmToInt(double v) {
  if (!(v > -2147483648.0)) return INT_MIN;  // NaN too
  if (v >= 2147483647.0) return INT_MAX;
  return static_cast<int>(v);
}

int SpmGretagNumbers(const char* text, int length, double* out, int max) {
  if (!text || length < 2 || !out || max <= 0) return 0;
  int count = 0, at = 1;
  while (count < max) {
    while (at < length && IsBlank(text[at])) ++at;
    if (at >= length) break;
    double v;
    if (!ReadNumber(text, length, &at, &v)) break;
    if (at < length && !IsBlank(text[at])) break;  // "12x" is not a number
    out[count++] = v;
  }
  return count;
}

int SpmGretagSpectrum(const char* text, int length, int* type, int* second, int* error,
                      float* bands) {
  constexpr int kCount = 3 + SPM_GRETAG_VALUES + 2;
  double n[kCount];
  if (SpmGretagNumbers(text, length, n, kCount) < kCount) return 0;
  *type = SpmToInt(n[0]);
  *second = SpmToInt(n[1]);
  *error = SpmToInt(n[kCount - 1]);
  // Values from 380 nm: 400 + 20k nm is value 2 + 2k.
  if (bands)
    for (int k = 0; k < SPM_BANDS; ++k) bands[k] = Clamped(n[3 + 2 + 2 * k] * 100.0);
  return 1;
}

int SpmGretagColorimetry(const char* text, int length, int* type, int* third, float* values,
                         int* error) {
  double n[8];
  if (SpmGretagNumbers(text, length, n, 8) < 8) return 0;
  *type = SpmToInt(n[0]);
  *third = SpmToInt(n[2]);
  for (int i = 0; i < 3; ++i) values[i] = Clamped(n[3 + i]);
  *error = SpmToInt(n[7]);
  return 1;
}

int SpmXriteBands(const char* text, int length, float* bands) {
  if (!text || length < SPM_BANDS * SPM_XRITE_RECORD) return 0;
  for (int k = 0; k < SPM_BANDS; ++k) {
    int at = k * SPM_XRITE_RECORD;
    const int end = at + SPM_XRITE_RECORD;
    while (at < end && (text[at] == ' ' || text[at] == '\t')) ++at;
    double v;
    if (!ReadNumber(text, end, &at, &v)) return 0;
    bands[k] = Clamped(v);
  }
  return 1;
}

int SpmXriteError(const char* text, int length) {
  if (!text || length < 2) return -1;
  int code = 0, digits = 0;
  for (int i = 1; i < length && digits < 2 && text[i] >= '0' && text[i] <= '9'; ++i, ++digits)
    code = code * 10 + (text[i] - '0');
  return digits ? code : -1;
}

int SpmMinoltaBands(const char* text, int length, float* bands) {
  if (!text || length < 6 || std::strncmp(text, "OK", 2) != 0) return 0;
  double v[SPM_MINOLTA_VALUES];
  int at = 5;
  for (int i = 0; i < SPM_MINOLTA_VALUES; ++i) {
    while (at < length && text[at] == ' ') ++at;
    if (!ReadNumber(text, length, &at, &v[i])) return 0;
    while (at < length && text[at] == ' ') ++at;
    if (i + 1 < SPM_MINOLTA_VALUES) {
      if (at >= length || text[at] != ',') return 0;
      ++at;
    }
  }
  // From 360 nm: 400 + 20k nm is value 4 + 2k.
  for (int k = 0; k < SPM_BANDS; ++k) bands[k] = Clamped(v[4 + 2 * k]);
  return 1;
}

int SpmMinoltaError(const char* text, int length) {
  if (!text || length < 2 || text[0] != 'E' || text[1] != 'R') return -1;
  int code = 0, digits = 0;
  for (int i = 2; i < length && digits < 2 && text[i] >= '0' && text[i] <= '9'; ++i, ++digits)
    code = code * 10 + (text[i] - '0');
  return code;
}

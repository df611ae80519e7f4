// Small helpers shared by the chart sources: bounded access to entry names
// (names read from files need not end inside their field) and chart blocks.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "design/charts/charts.h"

namespace charts {

// The entry's name, never past its 32 bytes.
inline std::string_view Name(const ChartEntry& e) {
  return std::string_view(e.name, strnlen(e.name, sizeof e.name));
}

// Sets the name, cut to 31 characters.
inline void SetName(ChartEntry& e, std::string_view text) {
  const size_t n = text.size() < sizeof e.name - 1 ? text.size() : sizeof e.name - 1;
  if (n > 0) std::memcpy(e.name, text.data(), n);
  std::memset(e.name + n, 0, sizeof e.name - n);
}

// A zeroed chart block of count entries (with the spare entry); null when out
// of memory or past the entry limit.
inline ChartRec* NewChart(int count) {
  if (count < 0 || count > CHART_MAX_ENTRIES) return nullptr;
  auto* chart = static_cast<ChartRec*>(std::calloc(1, ChartBytes(static_cast<size_t>(count))));
  if (chart) chart->count = static_cast<uint16_t>(count);
  return chart;
}

// 255 x a 0..1 value, truncated to a byte.
inline uint8_t Byte255(double v) {
  const double x = v * 255.0;
  return static_cast<uint8_t>(x <= 0 ? 0 : x >= 255 ? 255 : x);
}

// Makes block (whole pages, columns and rows set) the current chart in place
// of the old one, which is freed; C_Current follows when it pointed into the
// old chart. C_Modified is left alone. false when out of memory (block kept
// by the caller, the current chart unchanged).
bool Install(ChartRec* block);

inline int Kind(const ChartEntry& e) { return e.flags & CHART_KIND_MASK; }
inline bool InUse(const ChartEntry& e) { return (e.flags & CHART_IN_USE) != 0; }

// The name a printed atlas page gives in its footer: "%d" of the page, and
// on HLS pages above 0 ".%d" of a sub-page other than 0 and "/%d" of
// the gamma in hundredths (taken in single precision, as the print dialog
// hands it over: 0.7 gives 70) for a gamma other than 1.0.
void AtlasPageName(int type, int page, int sub_page, double gamma, char* out, size_t size);

}  // namespace charts

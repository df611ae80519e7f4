// Colourway colours that follow the image's palette and ink layers: colours
// appended to the palette or layers appended are appended to every colourway,
// and a reordering of the colours or layers reorders every colourway alike.
// No state of its own: the colourways are the image's.
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "design/base/modelevents.h"
#include "design/charts/charts.h"
#include "design/imagestore/imagestore.h"

namespace {

// True when positions[0..k) is a permutation of 0..k-1.
bool is_permutation(const int* positions, uint32_t k) {
  std::vector<uint8_t> seen(k, 0);
  for (uint32_t i = 0; i < k; ++i) {
    const int p = positions[i];
    if (p < 0 || static_cast<uint32_t>(p) >= k || seen[static_cast<uint32_t>(p)]) return false;
    seen[static_cast<uint32_t>(p)] = 1;
  }
  return true;
}

}  // namespace

void CW_AddColors(int n, const ColorEntry* entries) {
  if (n <= 0 || !entries || Image.n_colorways <= 0 || !Image.colorways) return;
  for (int w = 0; w < Image.n_colorways; ++w) {
    ColorwayRec& way = Image.colorways[w];
    // The stored count is 16-bit: colours beyond it have no place.
    const int room = static_cast<int>(CW_MAX_COLORS) - way.count;
    const int added = n < room ? n : room;
    if (added <= 0) continue;
    const size_t total = static_cast<size_t>(way.count) + static_cast<size_t>(added);
    auto* colors = static_cast<ChartEntry*>(std::realloc(way.colors, sizeof(ChartEntry) * total));
    if (!colors) malloc_fatal_error("realloc", static_cast<long>(sizeof(ChartEntry) * total));
    for (int i = 0; i < added; ++i) {
      ChartEntry& e = colors[way.count + i];
      std::memset(&e, 0, sizeof e);  // kind RGB
      e.red = entries[i].r;
      e.green = entries[i].g;
      e.blue = entries[i].b;
    }
    way.colors = colors;
    way.count = static_cast<uint16_t>(total);
  }
}

void CW_Sort(const int* positions) {
  if (!positions || Image.n_colorways <= 0 || !Image.colorways) return;
  const uint32_t k = CW_ColorCount();
  // A map that is not a reordering of the rule's colours would lose some.
  if (k == 0 || !is_permutation(positions, k)) return;
  std::vector<ChartEntry> scratch(k);
  for (int w = 0; w < Image.n_colorways; ++w) {
    ColorwayRec& way = Image.colorways[w];
    if (way.count < k || !way.colors) continue;
    std::memcpy(scratch.data(), way.colors, sizeof(ChartEntry) * k);
    for (uint32_t i = 0; i < k; ++i) way.colors[positions[i]] = scratch[i];
  }
}

void CW_InstallEvents() {
  ModelEvents.colors_appended = CW_AddColors;
  ModelEvents.colors_moved = CW_Sort;
}

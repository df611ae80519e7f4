// Colour coverage: the mean ink of a bilevel or grey image, and the rows of
// the coverage window (share and pixels per colour, or ink coverage and area
// per layer) with the removal of the colours that cover little. Owns the row
// table (Perc_rows) while the window is open. Sums are 64-bit, so counts stay
// exact on images of any size.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "design/colors/colors.h"
#include "design/colors/colors_internal.h"
#include "design/drawing/drawing.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/shell/shell.h"
#include "msgcat/msgcat.h"

CoverageRow* Perc_rows = nullptr;
int Perc_count = 0;
int Perc_sort_mode = 0;
int Perc_sort_rev = 0;
float Percent = 0;
int (*COL_CoverageWindow)() = nullptr;

namespace {

uint32_t Word(const ColorEntry& c) { return uint32_t{c.r} | uint32_t{c.g} << 8 | uint32_t{c.b} << 16; }

std::vector<uint32_t> PixelCounts() {
  std::vector<uint32_t> counts(std::max<uint32_t>(Image.ncolors, 1));
  EnumerateIndexes(counts.data());
  return counts;
}

// Number order or share order, reversed by Perc_sort_rev.
bool Before(const CoverageRow& a0, const CoverageRow& b0) {
  const CoverageRow& a = Perc_sort_rev ? b0 : a0;
  const CoverageRow& b = Perc_sort_rev ? a0 : b0;
  if (Perc_sort_mode == 0) return a.number < b.number;
  if (Image.n_layers <= 0) return a.count < b.count;
  return static_cast<long>((a.share - b.share) * 1000) < 0;
}

}  // namespace

double Perc_GreyCoverage() {
  const std::vector<uint32_t> counts = PixelCounts();
  uint64_t sum = 0;
  for (uint32_t i = 0; i < Image.ncolors; ++i) sum += uint64_t{Image.colors[i].g} * counts[i];
  const double area = 255.0 * static_cast<double>(Image.width) * static_cast<double>(Image.height);
  const double percent = area > 0 ? static_cast<double>(sum) * 100.0 / area : 0.0;
  Percent = static_cast<float>(percent);
  // The share without ink is taken from the exact figure, not the f32 one.
  return 100.0 - percent;
}

void Perc_Free() {
  std::free(Perc_rows);
  Perc_rows = nullptr;
  Perc_count = 0;
}

void Perc_Sort() {
  if (Perc_rows) std::stable_sort(Perc_rows, Perc_rows + Perc_count, Before);
}

void Perc_Compute() {
  Perc_Free();
  const ImageRec& im = Image;
  const std::vector<uint32_t> counts = PixelCounts();
  const double n = static_cast<double>(im.width) * static_cast<double>(im.height);
  if (im.n_layers <= 0) {
    Perc_count = static_cast<int>(im.ncolors);
    Perc_rows = static_cast<CoverageRow*>(std::calloc(std::max(Perc_count, 1), sizeof(CoverageRow)));
    for (int i = 0; i < Perc_count; ++i)
      Perc_rows[i] = {Word(im.colors[i]), static_cast<uint32_t>(i), counts[i],
                      static_cast<float>(n > 0 ? counts[i] * 100.0 / n : 0)};
  } else {
    Perc_count = im.n_layers - 1;
    Perc_rows = static_cast<CoverageRow*>(std::calloc(std::max(Perc_count, 1), sizeof(CoverageRow)));
    for (int L = 1; L < im.n_layers; ++L) {
      uint64_t count = 0, ink = 0;
      for (uint32_t i = 0; i < im.ncolors; ++i) {
        const uint8_t v = im.combinations[static_cast<size_t>(i) * im.n_layers + L];
        if (!v) continue;
        count += counts[i];
        ink += uint64_t{im.layers[L].position[v]} * counts[i];
      }
      const LayerRec& lr = im.layers[L];
      Perc_rows[L - 1] = {uint32_t{lr.r} | uint32_t{lr.g} << 8 | uint32_t{lr.b} << 16, static_cast<uint32_t>(L),
                          count, static_cast<float>(n > 0 ? static_cast<double>(ink) * 100.0 / (255.0 * n) : 0)};
    }
  }
  Perc_Sort();
}

void Perc_SortButton(int id) {
  const int mode = id == 406 ? 0 : 1;
  if (Perc_sort_mode != mode) {
    Perc_sort_mode = mode;
    Perc_sort_rev = 0;
  } else {
    Perc_sort_rev = !Perc_sort_rev;
  }
  Perc_Sort();
}

int64_t str_to_val(std::string_view text) {
  const std::string s(text);
  const double number = std::strtod(s.c_str(), nullptr);
  if (s.find('%') != std::string::npos)
    return static_cast<int64_t>(static_cast<double>(Image.width) * Image.height / 100.0 * number);
  if (s.find_first_of("kK") != std::string::npos) return static_cast<int64_t>(1000.0 * number);
  if (s.find_first_of("mM") != std::string::npos) return static_cast<int64_t>(1000000.0 * number);
  return std::strtoll(s.c_str(), nullptr, 10);
}

int Perc_Remove(const char* text, int apply) {
  ImageRec& im = Image;
  if (im.n_layers > 0 || !Perc_rows || Perc_count <= 0) return 0;
  if (!apply) SetColormap(0x60);
  const bool reopen = LOPT_isopen() != nullptr;
  if (reopen) LOPT_close();
  LOPT_open();
  const int64_t v = str_to_val(text ? text : "0");
  const int rows = Perc_count;
  std::vector<int64_t> replace(im.ncolors, -1);  // per colour index: replacement, -1 stays
  int removed = 0;
  // The tree holds the kept colours; a removed colour goes to the kept
  // colour the tree reaches, found by its RGB (indexes may pass 16 bits).
  std::unordered_map<uint32_t, uint32_t> kept;
  auto insert = [&](const CoverageRow& r) {
    const ColorEntry& c = im.colors[r.number];
    LOPT_insert(0, c.r, c.g, c.b);
    kept[Word(c)] = r.number;  // the last insertion of a colour wins
  };
  auto lookup = [&](const CoverageRow& r) -> int64_t {
    const ColorEntry& c = im.colors[r.number];
    uint8_t rgb[3];
    if (!LOPT_search_rgb(c.r, c.g, c.b, rgb)) return -1;
    const auto it = kept.find(uint32_t{rgb[0]} | uint32_t{rgb[1]} << 8 | uint32_t{rgb[2]} << 16);
    return it == kept.end() ? -1 : static_cast<int64_t>(it->second);
  };
  if (v >= 0) {
    int stays = 0;
    for (int k = 0; k < rows; ++k)
      if (Perc_rows[k].count > static_cast<uint64_t>(v)) {
        insert(Perc_rows[k]);
        ++stays;
      }
    if (stays) {
      for (int k = 0; k < rows; ++k)
        if (Perc_rows[k].count <= static_cast<uint64_t>(v)) replace[Perc_rows[k].number] = lookup(Perc_rows[k]);
    } else {
      // Nothing stays: every colour but the first listed becomes entry 0.
      for (int k = 1; k < rows; ++k) replace[Perc_rows[k].number] = 0;
    }
  } else {
    const int k = static_cast<int>(std::min<int64_t>(-v, rows - 1));
    std::stable_sort(Perc_rows, Perc_rows + rows,
                     [](const CoverageRow& a, const CoverageRow& b) { return a.count < b.count; });
    for (int r = k; r < rows; ++r) insert(Perc_rows[r]);
    for (int r = 0; r < k; ++r) replace[Perc_rows[r].number] = lookup(Perc_rows[r]);
    Perc_Sort();
  }
  for (uint32_t i = 0; i < im.ncolors; ++i) {
    if (replace[i] < 0) continue;
    // A colour replaced by itself (entry 0 when nothing stays) is not removed.
    if (replace[i] == static_cast<int64_t>(i)) {
      replace[i] = -1;
      continue;
    }
    ++removed;
    const ColorEntry& to = im.colors[replace[i]];
    if (apply) {
      im.colors[i].r = to.r;
      im.colors[i].g = to.g;
      im.colors[i].b = to.b;
    } else if (im.display_map) {
      im.display_map[i] = Word(to);
    }
  }
  LOPT_close();
  if (reopen) LOPT_open();
  if (removed) {
    if (apply) RegenPalette(1);
    else UpdateDisplay(1);
  }
  return removed;
}

int PercentColor(int op) {
  if (op != 3) return 0;
  const int t = Image.image_type;
  if (t == IMG_TYPE_BILEVEL || t == IMG_TYPE_GREYS) {
    const double cover = Perc_GreyCoverage();
    char text[200];
    std::snprintf(text, sizeof text, "%s %.2f %%", MSX[420], cover);
    Confirm("i", text, MSX[250], nullptr);
    return 0;
  }
  SetColormap(0x1000060);
  Perc_sort_mode = 0;
  Perc_sort_rev = 0;
  Perc_Compute();
  if (COL_CoverageWindow) COL_CoverageWindow();
  ZK_ColorTable(5);
  GraphicContext(5);
  Perc_Free();
  SetColormap(0x2000060);
  return 0;
}

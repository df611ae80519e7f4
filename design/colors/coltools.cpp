// Colour table tools: change, merge, swap, sort, manual reduction, grouping
// and removal of colours picked by the user, and the reduction of a full
// colour image's ink layers to 40 levels. A change rewrites palette entries
// (one colour-table undo step) or, in mask mode 2, renumbers the pixels.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "design/charts/charts.h"
#include "design/colors/colors.h"
#include "design/colors/colors_internal.h"
#include "design/drawing/drawing.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/imagestore/undo.h"
#include "design/shell/shell.h"
#include "design/shell/view.h"
#include "msgcat/msgcat.h"

namespace {

// Turns lists of picked colours into edits of the palette or of the pixel indexes. Change, manual
// reduction, grouping and removal start from an identity map, set into[i] to the colour that
// replaces i, and leave the edit to ApplyInto; swap and sort exchange or reorder colours and do
// their own. The col_ functions run the picking with GetColors and refresh the display, while the
// COL_ functions work on a finished list. A pick equal to Image.ncolors means a colour staged just
// past the table, which is why some range tests let that value through.
constexpr uint16_t kSeparator = 65535;
constexpr int kManualPicks = 256;

bool PixelWay() { return Image.mask_mode == 2; }

std::vector<uint32_t> Identity() {
  std::vector<uint32_t> map(std::max<uint32_t>(Image.ncolors, 1));
  for (uint32_t i = 0; i < map.size(); ++i) map[i] = i;
  return map;
}

void CopyEntry(uint32_t to, uint32_t from) { Image.colors[to] = Image.colors[from]; }

// Entries of the pick list: room for every colour once, a separator and a typed colour.
std::vector<uint16_t> PickList() { return std::vector<uint16_t>(std::min<uint32_t>(Image.ncolors, 65535) + 4); }

// Applies "every colour i with into[i] != i becomes into[i]" by the image's way.
void ApplyInto(const std::vector<uint32_t>& into) {
  // A map that changes nothing returns here, so it adds no undo step and doesn't mark the image
  // modified.
  bool any = false;
  for (uint32_t i = 0; i < into.size() && i < Image.ncolors; ++i) any |= into[i] != i;
  if (!any) return;
  if (PixelWay()) {
    RebuildIndexes(Image.ncolors, into.data(), 1);
  } else {
    U_Start(U_COLORS);
    // Entries are overwritten in place in rising order, so a replacement must not itself be
    // replaced by a different colour, or later entries would copy the wrong one. The callers keep
    // to this: a target maps to itself or, in manual reduction, to an earlier pick of equal
    // colour.
    for (uint32_t i = 0; i < Image.ncolors; ++i)
      if (into[i] != i) CopyEntry(i, into[i]);
    U_Stop();
    SetColormap(0x60);
  }
  Image.state = IMG_STATE_MODIFIED;
}

void Refresh(bool graphic_context) {
  ZK_ColorTable(5);
  if (graphic_context) GraphicContext(5);
}

int Dist(const ColorEntry& a, const ColorEntry& b) {
  return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

}  // namespace

int COL_ApplyChange(const uint16_t* sources, int n, uint32_t target) {
  if (target > Image.ncolors) return 0;
  uint32_t to = target;
  if (PixelWay()) {
    const ColorEntry c = Image.colors[target];
    const int added = AddColor(c.r, c.g, c.b);
    if (added < 0) return 0;  // at the colour limit the selection is dropped
    to = static_cast<uint32_t>(added);
  } else if (target == Image.ncolors) {
    // A typed or chart colour staged in the pending slot: copied from there.
    U_Start(U_COLORS);
    for (int k = 0; k < n; ++k)
      if (sources[k] < Image.ncolors) CopyEntry(sources[k], target);
    U_Stop();
    SetColormap(0x60);
    Image.state = IMG_STATE_MODIFIED;
    return 1;
  }
  // Built after AddColor, so that the map also covers an entry appended by it.
  std::vector<uint32_t> into = Identity();
  for (int k = 0; k < n; ++k)
    if (sources[k] < Image.ncolors) into[sources[k]] = to;
  ApplyInto(into);
  return 1;
}

void COL_ApplySwap(uint32_t a, uint32_t b) {
  if (a >= Image.ncolors || b >= Image.ncolors || a == b) return;
  // Both ways look the same on screen: here the pixels trade indexes and the palette stays, below
  // the palette entries trade places and the pixels stay.
  if (PixelWay()) {
    std::vector<uint32_t> map = Identity();
    map[a] = b;
    map[b] = a;
    RebuildIndexes(Image.ncolors, map.data(), 1);
  } else {
    U_Start(U_COLORS);
    std::swap(Image.colors[a], Image.colors[b]);
    U_Stop();
    SetColormap(0x60);
  }
  Image.state = IMG_STATE_MODIFIED;
}

// Repeated and out-of-range picks are skipped, so the map stays a permutation. With count 5 and
// picks 3, 1 the new indexes of colours 0 to 4 are 2, 1, 3, 0, 4.
void COL_SortMap(const uint16_t* picks, int k, uint32_t count, uint32_t* map) {
  std::vector<uint8_t> picked(count);
  uint32_t next = 0;
  for (int j = 0; j < k; ++j) {
    if (picks[j] >= count || picked[picks[j]]) continue;
    picked[picks[j]] = 1;
    map[picks[j]] = next++;
  }
  for (uint32_t i = 0; i < count; ++i)
    if (!picked[i]) map[i] = next++;
}

void COL_ApplySort(const uint16_t* picks, int k) {
  ImageRec& im = Image;
  const uint32_t n = im.ncolors;
  if (!n || k <= 0) return;
  U_Start(U_IMAGE);
  std::vector<uint32_t> map(n);
  COL_SortMap(picks, k, n, map.data());
  // The old table is copied first because writing to map[i] in place would destroy entries not yet
  // moved.
  const std::vector<ColorEntry> old(im.colors, im.colors + n);
  for (uint32_t i = 0; i < n; ++i) im.colors[map[i]] = old[i];
  // Protection follows its colour, so a protected colour stays protected.
  if (im.extra && im.extra->protection) {
    const std::vector<uint8_t> prot(im.extra->protection, im.extra->protection + n);
    for (uint32_t i = 0; i < n; ++i) im.extra->protection[map[i]] = prot[i];
  }
  // The pixels get the same renumbering as the palette, so the picture keeps its colours.
  RebuildIndexes(n, map.data(), 0);
  std::vector<int> positions(map.begin(), map.end());
  CW_Sort(positions.data());
  U_Stop();
  ZK_ColorTable(5);
  SetColormap(0x20);
  DisplayImage(0);
  im.state = IMG_STATE_MODIFIED;
}

void COL_ManualMatch(const uint16_t* picks, int n, uint32_t* match) {
  for (uint32_t i = 0; i < Image.ncolors; ++i) {
    // Starts above the largest possible distance, 3 x 255 = 765, so any usable pick wins; without
    // one the colour keeps its own index. On a tie the earlier pick stays.
    int best = 10000;
    match[i] = i;
    for (int k = 0; k < n; ++k) {
      if (picks[k] > Image.ncolors) continue;
      const int d = Dist(Image.colors[picks[k]], Image.colors[i]);
      if (d < best) {
        best = d;
        match[i] = picks[k];
      }
    }
  }
}

void COL_ApplyManual(const uint16_t* picks, int n) {
  std::vector<uint32_t> match = Identity();
  COL_ManualMatch(picks, n, match.data());
  ApplyInto(match);
}

// Each channel is compared on its own and strictly: tolerance 40 takes a difference of 39 but not
// 40, 1 takes only exact duplicates, and 0 takes nothing. Returns how many colours joined g.
int COL_GroupApply(uint32_t g, int tolerance) {
  if (g >= Image.ncolors) return 0;
  const ColorEntry c = Image.colors[g];
  std::vector<uint32_t> into = Identity();
  int n = 0;
  for (uint32_t i = 0; i < Image.ncolors; ++i) {
    const ColorEntry& e = Image.colors[i];
    if (i != g && std::abs(e.r - c.r) < tolerance && std::abs(e.g - c.g) < tolerance &&
        std::abs(e.b - c.b) < tolerance) {
      into[i] = g;
      ++n;
    }
  }
  ApplyInto(into);
  return n;
}

// The list holds the colours to keep, a separator, then the replacement; every other colour
// becomes the replacement. With 6 colours and picks 1, 4, 65535, 2, colours 0, 3 and 5 turn into 2
// and the result is 3.
int COL_ApplyRemove(const uint16_t* picks, int n) {
  if (n <= 0) return 0;
  uint32_t r = picks[n - 1];
  if (r == kSeparator || r > Image.ncolors) return 0;
  if (r == Image.ncolors) {
    const ColorEntry c = Image.colors[r];
    const int added = AddColor(c.r, c.g, c.b);
    if (added < 0) return 0;  // no room for the replacement: nothing changes
    r = static_cast<uint32_t>(added);
  }
  std::vector<uint8_t> kept(Image.ncolors);
  for (int k = 0; k < n - 1 && picks[k] != kSeparator; ++k)
    if (picks[k] < Image.ncolors) kept[picks[k]] = 1;
  std::vector<uint32_t> into = Identity();
  int changed = 0;
  for (uint32_t i = 0; i < Image.ncolors; ++i) {
    if (kept[i] || i == r) continue;
    into[i] = r;
    ++changed;
  }
  ApplyInto(into);
  return changed;
}

// ---------------------------------------------------------------------------
// The tools as the main loop runs them

void col_change(int merge) {
  SelectColor(3, MSX[409], merge ? 3 : 2);
  for (;;) {
    // Sized anew each round, since a change made through the pixels can add a colour.
    std::vector<uint16_t> list = PickList();
    const int n = GetColors(merge ? 0 : 2, merge ? 19 : 1, list.data());
    if (n <= 0) break;
    if (!merge) {
      if (n >= 2) COL_ApplyChange(list.data(), 1, list[1]);
    } else if (n >= 3 && list[n - 2] == kSeparator) {
      COL_ApplyChange(list.data(), n - 2, list[n - 1]);
    }
    Refresh(true);
  }
  SelectColor(4, nullptr, 0);
}

void col_swap() {
  SelectColor(3, MSX[410], 2);
  for (;;) {
    std::vector<uint16_t> list = PickList();
    if (GetColors(2, 0, list.data()) < 2) break;
    COL_ApplySwap(list[0], list[1]);
    Refresh(false);
  }
  SelectColor(4, nullptr, 0);
}

void col_sort() {
  SelectColor(3, MSX[411], 3);
  std::vector<uint16_t> list = PickList();
  const int n = GetColors(0, 0, list.data());
  if (n > 0) COL_ApplySort(list.data(), n);
  SelectColor(4, nullptr, 0);
}

void col_manual_reduct() {
  SelectColor(3, MSX[413], 1);
  ZK_SetCursor(1027);
  std::vector<uint16_t> list(kManualPicks + 2);
  const int n = GetColors(kManualPicks, 0, list.data());  // further picks are refused
  if (n > 0) {
    COL_ApplyManual(list.data(), n);
    Refresh(true);
  }
  ZK_SetCursor(2048);
  SelectColor(4, nullptr, 0);
}

namespace {
// The slider callback receives only the tolerance and the live flag, so col_group leaves the
// chosen colour here before opening the slider.
uint8_t Rv, Gv, Bv;
uint32_t group_colour;
int group_tolerance = 40;

// Uses the same strict test as COL_GroupApply, so the preview shows what OK will do. It writes
// only the display map, and while live it leaves out the redraw.
void col_group_func(int t, int live) {
  for (uint32_t i = 0; i < Image.ncolors; ++i) {
    const ColorEntry& e = Image.colors[i];
    const bool near = std::abs(e.r - Rv) < t && std::abs(e.g - Gv) < t && std::abs(e.b - Bv) < t;
    Image.display_map[i] = near ? group_colour : uint32_t{e.r} | uint32_t{e.g} << 8 | uint32_t{e.b} << 16;
  }
  if (!live) UpdateDisplay(1);
}
}  // namespace

void col_group() {
  StatusBar(reinterpret_cast<intptr_t>(MSX[414]));
  ZK_SetCursor(1027);
  group_tolerance = 40;
  for (;;) {
    std::vector<uint16_t> list = PickList();
    if (GetColors(1, 0, list.data()) < 1) break;
    const uint32_t g = list[0];
    // A staged colour has no entry to group around, so the user is asked again.
    if (g >= Image.ncolors) continue;
    const ColorEntry& c = Image.colors[g];
    Rv = c.r;
    Gv = c.g;
    Bv = c.b;
    group_colour = uint32_t{c.r} | uint32_t{c.g} << 8 | uint32_t{c.b} << 16;
    int t = group_tolerance;
    if (!Slider(MSX[415], 0, 100, &t, col_group_func, nullptr)) {
      // Cancelling needs no undo, as the preview never touched the palette; the tolerance of the
      // last accepted round also stays.
      SetColormap(0x60);
      continue;
    }
    group_tolerance = t;
    COL_GroupApply(g, t);
    Refresh(true);
  }
  ZK_SetCursor(2048);
  StatusBar(0);
}

void col_remove() {
  SelectColor(3, MSX[417], 1);
  std::vector<uint16_t> list = PickList();
  const int n = GetColors(0, 19, list.data());
  // At least one kept colour, the separator and a replacement are required; a shorter list changes
  // nothing.
  if (n >= 3 && list[n - 2] == kSeparator) {
    COL_ApplyRemove(list.data(), n);
    Refresh(false);
  }
  SelectColor(4, nullptr, 0);
}

void col_reduct() {
  // Layers 1 to 3 must exist. In an image with more layers the later ones keep their levels.
  if (Image.n_layers < 4) return;
  for (int L = 1; L <= 3; ++L) Q_ChangeLevels(L, 40);
  Q_Regen(0);
  ISL_fixdepth(1);
  Image.state = IMG_STATE_MODIFIED;
}

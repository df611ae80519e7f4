// The current colour chart: the block Chart and its view state, the small
// operations every chart tool uses (whole pages, selecting, finding and
// matching colours, copying, naming, the question before changes are lost),
// and the display colour of an entry. Owns Chart (freed only when another
// chart replaces it), C_Selected and C_Current (which points into Chart or
// into an atlas page; re-pointed whenever Chart moves).
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "colorlib/colorlib.h"
#include "design/charts/charts.h"
#include "design/charts/charts_internal.h"
#include "design/shell/shell.h"
#include "msgcat/msgcat.h"

using charts::InUse;
using charts::Kind;

// Keeps one chart block in memory, always handled as whole pages of columns x rows entries, with
// the view and selection beside it. New blocks enter through ColorChart_Take, which either appends
// to Chart or hands over to charts::Install; both end in Resize, which reallocates, clears the new
// tail and updates the page count. Since Resize may move the block, entry pointers must be fetched
// again after it. Display colours are derived on demand by CW_ConvertColor and cached under a flag
// that ColorChart_UpdateColors clears.
ChartRec* Chart = nullptr;
// A copy of the selected entry, not a pointer, so it survives a move of Chart.
ChartEntry C_Selected;
ChartEntry* C_Current = nullptr;
char C_Name[CHART_NAME_SIZE] = "";
uint8_t C_Modified = 0;
// Index of the first entry on the page shown, not a page number.
int32_t C_PageStart = 0;
int32_t C_CurSel = -1;
int32_t C_NumPages = 0;
int32_t C_Zoom = 1;
int32_t C_ox = 0, C_oy = 0;
// When set, ColorChart_PagedCount sizes the chart by its last used entry rather than by the count
// asked for.
uint8_t C_EditMode = 0;

namespace {

// Zero when either side of the grid is zero, so callers test it before dividing.
int PerPage(const ChartRec* chart) { return chart->columns * chart->rows; }

// Whole pages of count entries; 0 past the limit.
int PlainPages(const ChartRec* chart, long count) {
  const int per_page = PerPage(chart);
  if (per_page == 0) return 0;
  // Rounds up: 41 entries at 20 a page give (41 + 19) / 20 = 3 pages, 60 entries. A count of 0
  // gives 0, the same answer as past the limit, so callers tell the two apart themselves.
  const long total = (count + per_page - 1) / per_page * per_page;
  return total > CHART_MAX_ENTRIES ? 0 : static_cast<int>(total);
}

// Resizes Chart to total entries (zeroing the new ones) and keeps C_Current on
// the same entry; false when memory ran out (Chart unchanged).
bool Resize(int total) {
  const int old = Chart->count;
  // The position is kept as an index because realloc may move the block. A pointer into an atlas
  // page gives -1 and is left alone.
  const long current = C_Current && C_Current >= ChartEntries(Chart) &&
                               C_Current < ChartEntries(Chart) + old
                           ? C_Current - ChartEntries(Chart)
                           : -1;
  auto* moved = static_cast<ChartRec*>(std::realloc(Chart, ChartBytes(static_cast<size_t>(total))));
  if (!moved) return false;
  Chart = moved;
  ChartEntry* e = ChartEntries(Chart);
  // Entries past the old count and the spare entry are zero.
  const int keep = old < total ? old : total;
  // Growing from 40 to 60 clears entries 40 to 59 and the spare one, 21 in all; when shrinking,
  // only the spare one is cleared.
  std::memset(static_cast<void*>(e + keep), 0, (static_cast<size_t>(total) - keep + 1) * sizeof(ChartEntry));
  Chart->count = static_cast<uint16_t>(total);
  C_NumPages = PerPage(Chart) ? total / PerPage(Chart) : 0;
  // If shrinking cut off the current entry, the first one takes its place.
  if (current >= 0) C_Current = current < total ? e + current : e;
  return true;
}

}  // namespace

int ColorChart_PagedCount(const ChartRec* chart, int count) {
  if (!chart || count < 0) return 0;
  const int per_page = PerPage(chart);
  if (per_page == 0) return 0;
  if (!C_EditMode) return PlainPages(chart, count);
  // The editor keeps exactly one page after the page of the last entry in use.
  const int scan = count < chart->count ? count : chart->count;
  const ChartEntry* e = ChartEntries(chart);
  int last = 0;
  for (int i = 0; i < scan; ++i)
    if (InUse(e[i])) last = i;
  // With 20 a page and the last used entry at 45, 45 / 20 + 2 = 4 pages: three up to that entry
  // and one blank. A chart with nothing in use gets two pages.
  const long total = (static_cast<long>(last) / per_page + 2) * per_page;
  return total > CHART_MAX_ENTRIES ? 0 : static_cast<int>(total);
}

// A count of 0 or less rounds the present count again. On 0 the chart is unchanged; on 1 it may
// have moved, and in edit mode it may have shrunk.
int ColorChart_Realloc(int count) {
  if (!Chart) return 0;
  const int asked = count > 0 ? count : Chart->count;
  const int total = ColorChart_PagedCount(Chart, asked);
  if (total == 0) return 0;
  return Resize(total) ? 1 : 0;
}

// The caller owns the copy and frees it with free; null means no chart or no memory.
ChartRec* ColorChart_Copy() {
  if (!Chart) return nullptr;
  const size_t bytes = ChartBytes(Chart->count);
  auto* copy = static_cast<ChartRec*>(std::malloc(bytes));
  if (copy) std::memcpy(copy, Chart, bytes);
  return copy;
}

void ColorChart_UpdateName(const char* path) {
  if (!path) return;
  const char* slash = std::strrchr(path, '/');
  if (!slash) slash = std::strrchr(path, '\\');
  const char* base = slash ? slash + 1 : path;
  size_t n = std::strlen(base);
  // Only the last dot ends the name, so "dir/a.b.xcd" gives "a.b".
  if (const char* dot = std::strrchr(base, '.')) n = static_cast<size_t>(dot - base);
  if (n > sizeof C_Name - 1) n = sizeof C_Name - 1;
  std::memcpy(C_Name, base, n);
  C_Name[n] = 0;
}

// Only asks: C_Modified stays set even when the user agrees to go on.
int ColorChart_Proceed() {
  if (!C_Modified) return 1;
  // Buttons 175 (go on) and 41 (cancel): the first gives 1.
  return Confirm("!", MSX[697], MSX[175], MSX[41], nullptr) == 1 ? 1 : 0;
}

void ColorChart_SelectColor(int index, int show_page) {
  // A bad index is the way to deselect; C_Selected and the page shown stay as they were.
  if (index < 0 || !Chart || index >= Chart->count) {
    C_CurSel = -1;
    ColorChart(5);
    return;
  }
  // Moves to the start of the entry's page: index 45 at 20 a page gives 40.
  if (show_page && PerPage(Chart)) C_PageStart = index - index % PerPage(Chart);
  C_CurSel = index;
  const ChartEntry& e = ChartEntries(Chart)[index];
  C_Selected = e;
  // An unused entry may still hold name bytes; they are cleared in the copy, not in the chart.
  if (!InUse(e)) std::memset(C_Selected.name, 0, sizeof C_Selected.name);
  UpdateSelectedColor();
  ColorChart(5);
}

// Name and colour must both match exactly, and the first match is selected with its page brought
// into view. An entry without a name is not looked up.
int ColorChart_FindColor(const ChartEntry* entry) {
  if (!entry || !Chart || charts::Name(*entry).empty()) return 0;
  const bool lab = Kind(*entry) == CHART_KIND_LAB;
  const ChartEntry* e = ChartEntries(Chart);
  for (int i = 0; i < Chart->count; ++i) {
    if (!InUse(e[i]) || charts::Name(e[i]) != charts::Name(*entry)) continue;
    const bool same = lab ? e[i].data.lab[0] == entry->data.lab[0] &&
                                e[i].data.lab[1] == entry->data.lab[1] &&
                                e[i].data.lab[2] == entry->data.lab[2]
                          : e[i].red == entry->red && e[i].green == entry->green &&
                                e[i].blue == entry->blue;
    if (same) {
      ColorChart_SelectColor(i, 1);
      return 1;
    }
  }
  return 0;
}

// Overwrites the caller's entry with the nearest chart entry, name and flags included. The strict
// comparison keeps the first of equal distances.
void ColorChart_Replace(ChartEntry* entry) {
  if (!entry || !Chart) return;
  ChartEntry* e = ChartEntries(Chart);
  int best = -1;
  if (Kind(*entry) == CHART_KIND_LAB) {
    // L*a*b* is compared only with the entries that hold L*a*b*.
    double bound = 2e9;
    for (int i = 0; i < Chart->count; ++i) {
      if (!InUse(e[i]) || Kind(e[i]) != CHART_KIND_LAB) continue;
      double d = 0;
      for (int k = 0; k < 3; ++k) {
        const double x = static_cast<double>(e[i].data.lab[k]) - entry->data.lab[k];
        d += x * x;
      }
      if (d < bound) bound = d, best = i;
    }
    if (best < 0) {
      CW_ConvertColor(entry);  // its display colour is what is compared next
      // The kind is cleared only after the conversion, since CW_ConvertColor reads L*a*b* only
      // while the kind says so.
      entry->flags = static_cast<uint8_t>(entry->flags & ~CHART_KIND_MASK);
    }
  }
  if (best < 0) {
    long bound = 2000000000L;
    for (int i = 0; i < Chart->count; ++i) {
      if (!InUse(e[i])) continue;
      // Brings the stored RGB of an L*a*b* entry up to date before it is compared.
      if (Kind(e[i]) == CHART_KIND_LAB) CW_ConvertColor(&e[i]);
      const long dr = e[i].red - entry->red, dg = e[i].green - entry->green,
                 db = e[i].blue - entry->blue;
      // At most 3 * 255 * 255 = 195075, well under the starting bound, so one used entry is enough
      // for a match.
      const long d = dr * dr + dg * dg + db * db;
      if (d < bound) bound = d, best = i;
    }
  }
  if (best >= 0) std::memcpy(entry, &e[best], sizeof *entry);
}

void ColorChart_UpdateColors() {
  if (!Chart) return;
  ChartEntry* e = ChartEntries(Chart);
  // Nothing is recomputed here; each entry is converted afresh when CW_ConvertColor next meets it,
  // using the display profile of that moment.
  for (int i = 0; i < Chart->count; ++i) e[i].flags = static_cast<uint8_t>(e[i].flags & ~CHART_DERIVED);
  ColorChart(5);
}

// Resets zoom and offsets only; the chart block keeps its size.
void ColorChart_Resize() {
  C_Zoom = 1;
  C_ox = C_oy = 0;
}

void CW_ConvertColor(ChartEntry* entry) {
  if (!entry || (entry->flags & CHART_DERIVED)) return;
  if (Kind(*entry) == CHART_KIND_LAB) {
    const float L = entry->data.lab[0], a = entry->data.lab[1], b = entry->data.lab[2];
    // With values that are not finite the old RGB stays, yet the entry is still marked derived
    // below, so it is not tried again until the flag is cleared.
    if (std::isfinite(L) && std::isfinite(a) && std::isfinite(b)) {
      int R = 0, G = 0, B = 0;
      CCS_lab_to_rgb(Gl.display_profile, L, a, b, &R, &G, &B);
      entry->red = static_cast<uint8_t>(R);
      entry->green = static_cast<uint8_t>(G);
      entry->blue = static_cast<uint8_t>(B);
      if (CCS_IsOutOfGamut(Gl.display_profile, L, a, b))
        entry->flags |= CHART_OUT_OF_GAMUT;
      else
        entry->flags = static_cast<uint8_t>(entry->flags & ~CHART_OUT_OF_GAMUT);
    }
  }
  entry->flags |= CHART_DERIVED;
}

// On 1 the block belongs to this module, or is already freed after an append; on 0 the caller
// still owns it and Chart keeps its entries.
int ColorChart_Take(ChartRec* block, int append) {
  if (!block || block->columns == 0 || block->rows == 0) return 0;
  // An empty block also gives 0 pages, so only a block with entries can be refused as too large.
  if (block->count > 0 && PlainPages(block, block->count) == 0) return 0;
  if (append && Chart) {
    const int old = Chart->count, added = block->count;
    // Pages follow the grid of Chart, not of the block: 40 + 25 entries at 20 a page become 80,
    // the last 15 blank.
    const int total = PlainPages(Chart, static_cast<long>(old) + added);
    if (total == 0 || !Resize(total)) return 0;
    std::memcpy(static_cast<void*>(ChartEntries(Chart) + old), ChartEntries(block),
                static_cast<size_t>(added) * sizeof(ChartEntry));
    std::free(block);
    C_Modified = 1;
    return 1;
  }
  if (!charts::Install(block)) return 0;
  C_Modified = 0;
  return 1;
}

bool charts::Install(ChartRec* block) {
  const int total = PlainPages(block, block->count);
  ChartRec* old = Chart;
  // Must be tested while the old block is still in place; the <= also takes in the spare entry
  // after the last.
  const bool pointed = C_Current && old && C_Current >= ChartEntries(old) &&
                       C_Current <= ChartEntries(old) + old->count;
  Chart = block;
  // Resize works on Chart, so the new block is put there first and the old one restored if it
  // fails. An empty block gets one blank page.
  if (!Resize(total > 0 ? total : PerPage(block))) {
    Chart = old;
    return false;
  }
  if (pointed) C_Current = ChartEntries(Chart);
  // Freed last, once C_Current no longer points into it.
  std::free(old);
  return true;
}

// Rules of the chart properties dialog over the current chart: reading the
// typed numbers, changing pages, columns, rows and gap, the order and label
// flags, and filling a new chart. The dialog window binds these to its
// boxes; every change is applied at once and the chart window redrawn by it.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "design/charts/charts.h"
#include "design/charts/charts_internal.h"
#include "design/imagestore/imagestore.h"

namespace {

// Turns typed box text and switches into changes of the one global Chart, and reads back the
// values the controls show. Numbers pass through ChartProps_ReadNumber first, so the arithmetic
// after it works on bounded values, and a new size is held against CHART_MAX_ENTRIES before
// ColorChart_Realloc applies it. The entries per page come out as 0 without a chart or with an
// empty dimension, which the division and the fill rule out beforehand.
int PerPage() { return Chart ? Chart->columns * Chart->rows : 0; }

}  // namespace

// Characters after the digits are ignored, so "12abc" reads as 12. An empty columns box reads as 0
// and is raised to 1.
int ChartProps_ReadNumber(const char* text, int low, int high) {
  long v = 0;
  if (text) {
    char* end = nullptr;
    errno = 0;
    v = strtol(text, &end, 10);
    if (end == text) v = 0;
    if (errno == ERANGE) v = v < 0 ? low : high;
  }
  return static_cast<int>(std::clamp<long>(v, low, high));
}

ChartPropsValues ChartProps_Values() {
  ChartPropsValues v{};
  if (!Chart || PerPage() == 0) return v;
  // Rounds up, so a part page counts: 25 entries on pages of 24 give (25 + 23) / 24 = 2.
  v.pages = (Chart->count + PerPage() - 1) / PerPage();
  v.columns = Chart->columns;
  v.rows = Chart->rows;
  v.gap = static_cast<int>(Chart->flags & CHART_GAP_MASK);
  v.column_order = (Chart->flags & CHART_COLUMN_ORDER) ? 1 : 0;
  v.labels = (Chart->flags & CHART_LABELS) ? 1 : 0;
  return v;
}

int ChartProps_Enter(int box, const char* text, const char* pages_text) {
  if (!Chart) return 0;
  switch (box) {
    case CHART_PROPS_PAGES: {
      // 250 pages of 16 x 16 make 64000 entries and pass; 250 of 17 x 16 make 68000 and are
      // refused.
      const long total = static_cast<long>(ChartProps_ReadNumber(text, 1, 250)) * PerPage();
      if (total > CHART_MAX_ENTRIES) return 0;
      return ColorChart_Realloc(static_cast<int>(total));
    }
    case CHART_PROPS_COLUMNS:
    case CHART_PROPS_ROWS: {
      const int n = ChartProps_ReadNumber(text, 1, 64);
      const int pages = ChartProps_ReadNumber(pages_text, 1, 250);
      const int columns = box == CHART_PROPS_COLUMNS ? n : Chart->columns;
      const int rows = box == CHART_PROPS_ROWS ? n : Chart->rows;
      const long total = static_cast<long>(pages) * columns * rows;
      if (total > CHART_MAX_ENTRIES) return 0;  // refused before anything changes
      // ColorChart_Realloc rounds to pages of the shape in the header, so the new shape must be
      // stored before the call and the old one put back if it fails.
      const uint8_t old_columns = Chart->columns, old_rows = Chart->rows;
      Chart->columns = static_cast<uint8_t>(columns);
      Chart->rows = static_cast<uint8_t>(rows);
      if (!ColorChart_Realloc(static_cast<int>(total))) {
        Chart->columns = old_columns;
        Chart->rows = old_rows;
        return 0;
      }
      // The start counts entries: 24 begins a page of 4 x 6 but lies inside one of 5 x 6.
      C_PageStart = 0;
      return 1;
    }
    case CHART_PROPS_GAP:
      Chart->flags = (Chart->flags & ~CHART_GAP_MASK) | static_cast<uint32_t>(ChartProps_ReadNumber(text, 0, 15));
      return 1;
    default: return 0;
  }
}

void ChartProps_SetFlag(uint32_t flag, int on) {
  if (!Chart) return;
  if (on)
    Chart->flags |= flag;
  else
    Chart->flags &= ~flag;
}

int ChartProps_CanFillFromImage() { return Image.state != 0 && Image.ncolors < 4096 && Image.colors; }

int ChartProps_Fill(int from_image) {
  if (!Chart || PerPage() == 0) return 0;
  const int colours = from_image && ChartProps_CanFillFromImage() ? static_cast<int>(Image.ncolors) : 0;
  const int total = colours > 0 ? ColorChart_PagedCount(Chart, colours) : PerPage();
  if (total == 0 || !ColorChart_Realloc(total)) return 0;
  // Taken after the resize, which may replace the block. Everything is cleared because
  // ColorChart_Realloc zeroes only entries past the old count.
  ChartEntry* e = ChartEntries(Chart);
  std::memset(e, 0, sizeof(ChartEntry) * Chart->count);
  for (int i = 0; i < colours && i < Chart->count; ++i) {
    e[i].red = Image.colors[i].r;
    e[i].green = Image.colors[i].g;
    e[i].blue = Image.colors[i].b;
    e[i].flags = CHART_KIND_RGB | CHART_IN_USE;
  }
  C_Name[0] = 0;
  C_PageStart = 0;
  C_Modified = 1;
  return 1;
}

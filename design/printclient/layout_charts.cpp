// Chart and atlas page layouts: a sheet of columns x rows colour-chart or
// colour-atlas pages, each drawn by the chart subsystem into its own
// rectangle. Owns the printer-converted chart copy from mode 1 to mode 3.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "colorlib/colorlib.h"
#include "design/charts/charts.h"
#include "design/printclient/printclient.h"
#include "design/shell/globals.h"
#include "design/shell/prefs.h"

namespace {

// A malloc block owned here; it is null whenever no chart sheet is prepared, and mode 2 uses that
// as its test.
ChartRec* ChartCopy = nullptr;

const PrinterRec* CurrentPrinter() {
  return Cfg.printer < PRINTER_LIST_RECORDS ? &PR_list[Cfg.printer] : &PR_list[0];
}

// Sub-page size in pixels of one chart (chart != 0) or atlas page.
void SubPage(const LayoutSettings* s, bool chart, int* cw, int* ch) {
  // Without a chart the counts stay 0, so the page shrinks to the fixed 4 mm strip.
  int pc = 0, pr = 0;
  if (chart) {
    if (Chart) pc = Chart->columns, pr = Chart->rows;
  } else {
    ColorAtlas_GetSize(&pc, &pr);
  }
  const double res = s->resolution;
  const double gw = chart ? s->gap_w : 0, gh = chart ? s->gap_h : 0;
  // The gap is counted after the last cell too. With 20 mm copies, 5 mm gaps and 4 columns the
  // page is 100 mm across; 6 rows of 15 mm with 5 mm gaps need 124 mm down. Turning swaps the two.
  const double across = (s->copy_w + gw) * pc, down = (s->copy_h + gh) * pr + 4;
  if (!s->turned) {
    *cw = static_cast<int>(across * res);
    *ch = static_cast<int>(down * res);
  } else {
    *cw = static_cast<int>(((s->copy_h + gh) * pr + 4) * res);
    *ch = static_cast<int>((s->copy_w + gw) * pc * res);
  }
}

void Layout(int mode, LayoutSettings* s, int* width, int* height, bool chart) {
  int cw = 0, ch = 0;
  const double res = s->resolution;
  switch (mode) {
    case 0:
      SubPage(s, chart, &cw, &ch);
      // Gaps lie only between sub-pages, hence one fewer than the columns.
      if (width) *width = static_cast<int>(cw * s->columns + (s->columns - 1) * Cfg.gap_x * res);
      if (height) *height = static_cast<int>(ch * s->rows + (s->rows - 1) * Cfg.gap_y * res);
      break;
    case 1: {
      // Atlas pages need no preparation, so only charts go further.
      if (!chart || !Chart) break;
      free(ChartCopy);
      const size_t bytes = ChartBytes(Chart->count);
      ChartCopy = static_cast<ChartRec*>(malloc(bytes));
      if (!ChartCopy) break;
      // Conversion works on this copy so that the printer colours never reach the global chart.
      std::memcpy(ChartCopy, Chart, bytes);
      const CcsHandle h = s->profile ? s->profile : Gl.display_profile;
      ChartEntry* e = ChartEntries(ChartCopy);
      for (int i = 0; i < ChartCopy->count; ++i) {
        // Cleared before the kind test, so marks left by an earlier conversion disappear from
        // entries that are not converted here as well.
        e[i].flags &= ~CHART_OUT_OF_GAMUT;
        if ((e[i].flags & CHART_KIND_MASK) != CHART_KIND_LAB) continue;
        int r = 0, g = 0, b = 0;
        const int out = CCS_lab_to_rgb(h, e[i].data.lab[0], e[i].data.lab[1], e[i].data.lab[2], &r, &g, &b);
        e[i].red = static_cast<uint8_t>(r);
        e[i].green = static_cast<uint8_t>(g);
        e[i].blue = static_cast<uint8_t>(b);
        // Only the low bit of the result marks a colour as out of gamut.
        if (out & 1) e[i].flags |= CHART_OUT_OF_GAMUT;
      }
      break;
    }
    case 2: {
      if (chart && !ChartCopy) break;
      SubPage(s, chart, &cw, &ch);
      int k = 0;
      // Pages fill a column downwards before moving right. With 2 columns, 3 rows and first_page
      // 4, the top of the second column is page 7.
      for (int sc = 0; sc < s->columns; ++sc)
        for (int sr = 0; sr < s->rows; ++sr) {
          // This leaves only the inner loop, but k no longer grows, so the remaining columns stop
          // at once too.
          if (s->first_page + k > s->last_page) break;
          const int x = static_cast<int>((cw + Cfg.gap_x * res) * sc);
          const int y = static_cast<int>((ch + Cfg.gap_y * res) * sr);
          PAGE_SetClip(s->page, x, y, cw, ch);
          if (chart)
            ColorChart_PrintPage(CurrentPrinter(), s->page, s->copy_w, s->copy_h, s->gap_w, s->gap_h, x, y,
                                 cw, ch, res, s->first_page + k, s->turned, ChartCopy);
          else
            ColorAtlas_PrintPage(CurrentPrinter(), s->page, s->profile, x, y, cw, ch, res,
                                 s->first_page + k, s->atlas_subpage, s->atlas_gamma / 100.0f, s->turned);
          ++k;
        }
      // Replaces the clip of the last sub-page so that it does not stay on the page record.
      PAGE_SetClip(s->page, 0, 0, 0, 0);
      break;
    }
    case 3:
      if (chart) {
        free(ChartCopy);
        // Nulling the pointer makes a later free harmless and stops mode 2 from using released
        // memory.
        ChartCopy = nullptr;
      }
      break;
    default: break;
  }
}

}  // namespace

void DrawChartLayout(int mode, LayoutSettings* s, int* width, int* height) {
  Layout(mode, s, width, height, true);
}

void DrawAtlasLayout(int mode, LayoutSettings* s, int* width, int* height) {
  Layout(mode, s, width, height, false);
}

// Releases the copy even when a sheet was left without its mode 3.
void PC_ChartLayoutReset() {
  free(ChartCopy);
  ChartCopy = nullptr;
}

// MINIMAL BODIES of the chart and atlas page drawing that the print client's
// page layouts call, standing in until the chart subsystem's printing lands.
// A chart page is drawn as its plain patches (no labels, marks or header);
// there is no atlas yet, so an atlas page has no patches and draws nothing.
#include <algorithm>

#include "design/charts/charts.h"
#include "design/printclient/printclient.h"

void ColorAtlas_GetSize(int* columns, int* rows) {
  *columns = 0;
  *rows = 0;
}

void ColorAtlas_PrintPage(const PrinterRec*, PageRec*, int, int, int, int, int, double, int, int,
                          float, int) {}

void ColorChart_PrintPage(const PrinterRec*, PageRec* page, double patch_width, double patch_height,
                          double gap_x, double gap_y, int x, int y, int, int, double scale,
                          int page_number, int rotated, const ChartRec* chart) {
  if (!chart || chart->columns == 0 || chart->rows == 0 || page_number < 1) return;
  const int per_page = chart->columns * chart->rows;
  const int first = (page_number - 1) * per_page;
  if (first >= chart->count) return;
  const ChartEntry* e = ChartEntries(chart);
  const int header = static_cast<int>(4 * scale);
  for (int i = 0; i < per_page && first + i < chart->count; ++i) {
    const int col = (chart->flags & CHART_COLUMN_ORDER) ? i / chart->rows : i % chart->columns;
    const int row = (chart->flags & CHART_COLUMN_ORDER) ? i % chart->rows : i / chart->columns;
    const ChartEntry& c = e[first + i];
    const uint32_t word = c.red | c.green << 8 | c.blue << 16;
    const int px = static_cast<int>(col * (patch_width + gap_x) * scale);
    const int py = static_cast<int>(row * (patch_height + gap_y) * scale);
    const int w = static_cast<int>(patch_width * scale), h = static_cast<int>(patch_height * scale);
    if (!rotated)
      PAGE_FillRect(page, x + px, y + header + py, w, h, word);
    else
      PAGE_FillRect(page, x + header + py, y + px, h, w, word);
  }
}

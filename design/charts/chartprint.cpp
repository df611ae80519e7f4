// Printed chart and atlas pages: one chart page or one atlas page drawn into
// its place on a sheet's page raster, patches at their printed size with
// their names, out-of-gamut marks and a footer line naming what was printed,
// when and on which printer. The print client's chart and atlas layouts call
// these for every place of their grid.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "design/base/globals.h"
#include "design/charts/charts.h"
#include "design/charts/charts_internal.h"
#include "design/printclient/printclient.h"
#include "msgcat/msgcat.h"

namespace {

// Works out positions from scale, cuts them to whole pixels, then fills each patch and labels it
// in black or white by its lightness. ColorChart_PrintPage reads the entries of the chart it is
// given, while ColorAtlas_PrintPage has its patches built for the page and frees them. Both keep a
// strip of 4 * scale for the footer, at the top or, when rotated, along the right edge; chart rows
// then run from right to left. The chart name, atlas type and code type come from globals.
constexpr int kPageWordId = 680;  // catalogue: "Page"

int T(double v) { return static_cast<int>(v); }

// "%d/%m/%y" of the local time now.
void Today(char* out, size_t size) {
  const time_t now = time(nullptr);
  struct tm lt;
  localtime_r(&now, &lt);
  // strftime leaves the buffer undefined when the text does not fit.
  if (strftime(out, size, "%d/%m/%y", &lt) == 0) out[0] = 0;
}

struct FreeEntries {
  void operator()(ChartEntry* p) const { free(p); }
};

}  // namespace

void charts::AtlasPageName(int type, int page, int sub_page, double gamma, char* out, size_t size) {
  int len = snprintf(out, size, "%d", page);
  if (type != ATLAS_HLS || page == 0) return;
  if (sub_page != 0 && len >= 0 && static_cast<size_t>(len) < size)
    len += snprintf(out + len, size - len, ".%d", sub_page);
  // Single precision rounds the product for 1.8 to 180; in double the float's 1.79999995 would
  // give 179.999995, cut to 179.
  if (gamma != 1.0 && len >= 0 && static_cast<size_t>(len) < size)
    snprintf(out + len, size - len, "/%d", T(static_cast<float>(gamma) * 100.0f));
}

int Chart_IsLight(int red, int green, int blue) {
  // Pure green gives 150 and is light, pure red gives 76 and is dark.
  return static_cast<int16_t>(T(0.3 * red + 0.59 * green + 0.11 * blue)) > 128;
}

uint32_t Chart_TextColor(int red, int green, int blue) {
  return Chart_IsLight(red, green, blue) ? 0x000000u : 0xFFFFFFu;
}

// Splits at '|'; i == len closes the last piece. Empty pieces count, so "A||B" keeps B on the
// third line, and pieces beyond max_lines are dropped.
int Chart_SplitLabel(const char* name, char lines[][CHART_NAME_BYTES], int max_lines) {
  const size_t len = strnlen(name, CHART_NAME_BYTES - 1);
  if (len == 0 || max_lines <= 0) return 0;
  int n = 0;
  size_t start = 0;
  for (size_t i = 0; i <= len && n < max_lines; ++i) {
    if (i < len && name[i] != '|') continue;
    memcpy(lines[n], name + start, i - start);
    lines[n][i - start] = 0;
    ++n;
    start = i + 1;
  }
  return n;
}

void ColorChart_PrintPage(const PrinterRec* printer, PageRec* page, double patch_width,
                          double patch_height, double gap_x, double gap_y, int x, int y,
                          int width, int, double scale, int page_number, int rotated,
                          const ChartRec* chart) {
  if (!page || !chart || chart->columns == 0 || chart->rows == 0 || page_number < 1) return;
  const int columns = chart->columns, rows = chart->rows;
  const int per_page = columns * rows;
  // Rounds up: 130 entries on a 16 by 8 grid give (130 + 127) / 128 = 2 pages.
  const int pages = (chart->count + per_page - 1) / per_page;
  if (page_number > pages) return;

  int gx = T(gap_x * scale), gy = T(gap_y * scale);
  // A gap that was asked for keeps at least one pixel: 0.75 would otherwise be cut to 0.
  if (gap_x != 0 && gx < 1) gx = 1;
  if (gap_y != 0 && gy < 1) gy = 1;

  char date[16], footer[512];
  Today(date, sizeof date);
  const PrinterRec none{};
  const PrinterRec& pr = printer ? *printer : none;
  snprintf(footer, sizeof footer, "%s %s: %d - %s - Printer: %.80s  Driver: %.80s %.40s   Profile: %.40s",
           C_Name, MSX[kPageWordId], page_number, date, pr.name, pr.driver, pr.mode, pr.profile);
  if (!rotated)
    PAGE_DrawText(page, T(4 * scale), footer, x, y, 0x000000, 0);
  else
    PAGE_DrawText(page, T(4 * scale), footer, x + width, y, 0x000000, 270);

  // The pitch from patch to patch includes the gap, which is taken off again in w and h.
  int pw = T((patch_width + gap_x) * scale), ph = T((patch_height + gap_y) * scale);
  const int iw = T(scale * 25.4 * 56 / 400), ih = T(scale * 25.4 * 44 / 400);
  const int m = T(scale * 0.5);
  const double t = 4 * scale;
  const int text = T(3 * scale);
  // On a rotated page rows advance along x and columns along y, so pitches and gaps trade places.
  if (rotated) {
    std::swap(pw, ph);
    std::swap(gx, gy);
  }
  const ChartEntry* entries = ChartEntries(chart);
  const int first = (page_number - 1) * per_page;
  for (int r = 0; r < rows; ++r)
    for (int j = 0; j < columns; ++j) {
      // Row 1, column 2 on a 16 by 8 grid is entry 2 * 8 + 1 = 17 in column order and 1 * 16 + 2 =
      // 18 in row order.
      const int k = first + ((chart->flags & CHART_COLUMN_ORDER) ? j * rows + r : r * columns + j);
      // On a partly filled page in column order, the next row can hold valid entries again, so the
      // loops go on.
      if (k >= chart->count) continue;
      const ChartEntry& e = entries[k];
      if (!(e.flags & CHART_IN_USE)) continue;
      int x1, y1, x2, y2;
      if (!rotated) {
        x1 = x + T(static_cast<double>(j) * pw);
        x2 = x + T(static_cast<double>(j + 1) * pw);
        y1 = y + T(T(static_cast<double>(r) * ph) + t);
        y2 = y + T(T(static_cast<double>(r + 1) * ph) + t);
      } else {
        x1 = x + T(width - static_cast<double>(r + 1) * pw - t);
        x2 = x + T(width - static_cast<double>(r) * pw - t);
        y1 = y + T(static_cast<double>(j) * ph);
        y2 = y + T(static_cast<double>(j + 1) * ph);
      }
      const int w = x2 - x1 - gx, h = y2 - y1 - gy;
      // Red goes into the low byte: 255, 128, 0 gives 0x0080FF.
      const uint32_t word = e.red | e.green << 8 | static_cast<uint32_t>(e.blue) << 16;
      PAGE_FillRect(page, x1, y1, w, h, word);
      const uint32_t ink = Chart_TextColor(e.red, e.green, e.blue);
      if (e.flags & CHART_OUT_OF_GAMUT) {
        // The mark sits at the lower right as the label is read; on a rotated page that is the
        // lower left, with iw as its extent along y.
        if (!rotated)
          DrawWarning(page, x1 + w - m - iw, y1 + h - m - ih, iw, ih, ink, 0);
        else
          DrawWarning(page, x1 + m, y1 + h - m - iw, iw, ih, ink, 270);
      }
      char lines[CHART_PRINT_LABEL_LINES][CHART_NAME_BYTES];
      const int n = Chart_SplitLabel(e.name, lines, CHART_PRINT_LABEL_LINES);
      for (int l = 0; l < n; ++l) {
        if (!lines[l][0]) continue;
        const int step = T(l * 3 * scale);
        if (!rotated)
          PAGE_DrawText(page, text, lines[l], x1 + m, y1 + m + step, ink, 0);
        else
          PAGE_DrawText(page, text, lines[l], x1 + w - m - step, y1 + m, ink, 270);
      }
    }
}

void ColorAtlas_PrintPage(const PrinterRec* printer, PageRec* page, int profile, int x0, int y0,
                          int w, int h, double scale, int page_number, int sub_page, float gamma,
                          int rotated) {
  if (!page || page_number < 0 || page_number > ATLAS_PAGES) return;
  // type indexes kAtlasNames below, so it has to stay within 0..2.
  const int type = std::clamp(A_AtlasType, 0, 2);
  int gap = T(0.5 * scale);
  if (gap < 1) gap = 1;
  const double mm4 = 4 * scale;
  const double g = static_cast<double>(gamma);
  int nx = 0, ny = 0;
  std::unique_ptr<ChartEntry, FreeEntries> built(ColorAtlas_CreatePage(
      type, std::clamp(A_CodeType, 0, 4), page_number, sub_page, g,
      profile ? profile : Gl.display_profile, &nx, &ny));
  if (!built || nx <= 0 || ny <= 0) return;
  const ChartEntry* patches = built.get();

  char name[48];
  charts::AtlasPageName(type, page_number, sub_page, g, name, sizeof name);
  const int text = T(3 * scale);
  auto draw = [&](const ChartEntry& e, int x1, int y1, int x2, int y2) {
    const uint32_t word = e.red | e.green << 8 | static_cast<uint32_t>(e.blue) << 16;
    PAGE_FillRect(page, x0 + x1, y0 + y1, x2 - x1 - gap, y2 - y1 - gap, word);
    char label[CHART_NAME_BYTES];
    // The copy ends in a zero even when the name fills its field.
    memcpy(label, e.name, CHART_NAME_BYTES - 1);
    label[CHART_NAME_BYTES - 1] = 0;
    if (!label[0]) return;
    const uint32_t ink = Chart_TextColor(e.red, e.green, e.blue);
    if (!rotated)
      PAGE_DrawText(page, text, label, x0 + x1 + gap, y0 + y1 + gap, ink, 0);
    else
      PAGE_DrawText(page, text, label, x0 + x2 - gap, y0 + y1 + gap, ink, 270);
  };

  if (type != ATLAS_HLS || page_number == 0) {
    if (!rotated) {
      // Cell sizes stay fractional and only edges are cut, so rounding does not build up: 1000
      // pixels in 3 columns give edges 0, 333, 666 and 1000.
      const double cw = static_cast<double>(w) / nx, ch = (h - mm4) / ny;
      for (int i = 0; i < nx * ny; ++i) {
        const int j = i % nx, r = i / nx;
        draw(patches[i], T(cw * j), T(T(ch * r) + mm4), T(cw * (j + 1)), T(T(ch * (r + 1)) + mm4));
      }
    } else {
      const double cw = (w - mm4) / ny, ch = static_cast<double>(h) / nx;
      for (int i = 0; i < nx * ny; ++i) {
        const int j = i % nx, r = i / nx;
        draw(patches[i], T(cw * (ny - r - 1)), T(ch * j), T(cw * (ny - r)), T(ch * (j + 1)));
      }
    }
  } else {
    // Column k holds 16 - k patches and starts k / 2 patches down, which centres it. 16 + 15 + ...
    // + 2 makes 135, so the columns use patches 0 to 134 and the page must supply one more for the
    // corner.
    const double cw = !rotated ? w / 15.0 : (w - mm4) / 16, ch = !rotated ? (h - mm4) / 16 : h / 15.0;
    int i = 0;
    for (int k = 0; k < 15; ++k) {
      const int n = 16 - k;
      for (int r = 0; r < n; ++r, ++i) {
        if (!rotated)
          draw(patches[i], T(cw * k), T(T(ch * r) + mm4 + ch * k / 2), T(cw * (k + 1)),
               T(T(ch * (r + 1)) + mm4 + ch * k / 2));
        else
          draw(patches[i], T(T(cw * (n - r - 1)) + cw * k / 2), T(ch * k),
               T(T(cw * (n - r)) + cw * k / 2), T(ch * (k + 1)));
      }
    }
    // The last patch stands apart at the lower right, or at the lower left when rotated, which is
    // the same corner once the sheet is turned.
    if (!rotated) {
      const int x2 = T(15 * cw), y1 = T(T(16 * ch) + mm4 - T(20 * scale));
      draw(patches[135], x2 - T(35 * scale), y1, x2, y1 + T(20 * scale));
    } else {
      const int y2 = T(15 * ch);
      draw(patches[135], 0, y2 - T(35 * scale), T(20 * scale), y2);
    }
  }
  // patches points into this block and must not be read after this.
  built.reset();

  static const char* const kAtlasNames[3] = {"HLS Color Atlas", "LCh Color Atlas", "RGB Color Atlas"};
  char date[16], footer[512];
  Today(date, sizeof date);
  const PrinterRec none{};
  const PrinterRec& pr = printer ? *printer : none;
  snprintf(footer, sizeof footer, "%s %s %s %s (%s) [%.80s - %.80s %.40s - %.40s]", "Velmora III",
           kAtlasNames[type], MSX[kPageWordId], name, date, pr.name, pr.driver, pr.mode, pr.profile);
  if (!rotated)
    PAGE_DrawText(page, T(4 * scale), footer, x0, y0, 0x000000, 0);
  else
    PAGE_DrawText(page, T(4 * scale), footer, x0 + w, y0, 0x000000, 270);
}

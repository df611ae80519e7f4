// Rules of the chart window over the current chart and its view state: the
// geometry of the drawn page, the label lines of a patch, page keys, zoom and
// its origin, panning, the name search and its blinking, and picking a patch.
// The window itself (charts_gui) draws by these and asks nothing else.
// ColorChart and ColorAtlas reach the windows through the hooks the interface
// part installs; without them every request is answered with 0.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "design/charts/charts.h"
#include "design/charts/charts_internal.h"

// Turns the chart's columns, rows and flags, together with the shared view variables, into pixel
// positions, page moves and selections. A caller takes one ChartView_Geometry for the window size
// and passes it to ChartView_Cell for each position on the page, which adds the origin C_ox, C_oy
// that zooming and panning maintain. C_PageStart is the index of the page's first entry, so page
// keys move it by whole pages and picking adds it to a page position. Picks and searches change
// the selection through ColorChart_SelectColor, and C_Blink then times the flashing of a found
// patch.
uint8_t C_Lock = 0;
int32_t C_Blink = 0;
uint8_t C_ShowOutOfGamut = 0;
char C_LastSearch[CHART_SEARCH_SIZE] = "";
int (*ColorChart_Window)(int code) = nullptr;
int (*ColorAtlas_Window)(int code) = nullptr;

int ColorChart(int code) { return ColorChart_Window ? ColorChart_Window(code) : 0; }
int ColorAtlas(int code) { return ColorAtlas_Window ? ColorAtlas_Window(code) : 0; }

namespace {

int Trunc(double v) { return static_cast<int>(std::trunc(v)); }

bool ColumnOrder() { return Chart && (Chart->flags & CHART_COLUMN_ORDER); }

// Compares bytes, so case matters. An empty text matches every entry, which is why both searches
// return before calling this when C_LastSearch is empty.
bool NameBegins(const ChartEntry& e, const char* text) {
  const size_t n = strnlen(text, CHART_SEARCH_SIZE);
  const std::string_view name = charts::Name(e);
  return name.size() >= n && std::memcmp(name.data(), text, n) == 0;
}

}  // namespace

// 0 also when columns or rows is 0, so callers test the result before dividing by it.
int ChartView_PerPage() { return Chart ? Chart->columns * Chart->rows : 0; }

ChartViewGeometry ChartView_Geometry(int w, int h, int docked) {
  ChartViewGeometry g{};
  // Cell sizes stay 0 here, and the divisions below are never reached with a zero divisor.
  if (!Chart || Chart->columns == 0 || Chart->rows == 0) return g;
  const int z = std::clamp<int>(C_Zoom, 1, 10);
  g.gap = static_cast<int>(Chart->flags & CHART_GAP_MASK);
  if (docked) {
    g.width = (w - 4) * z;
    g.height = (h - 43) * z;
    g.margin = 2;
    g.labels = 0;
  } else {
    // Row order gives up 16 pixels of width, column order 16 of height, both scaled by the zoom.
    // ChartView_SetZoomOrigin and ChartView_PanMotion use the same allowances for their patch
    // positions and pan limits, so change them together.
    g.width = ColumnOrder() ? w * z : (w - 16) * z;
    g.height = (h - 40) * z - (ColumnOrder() ? 16 * z : 0);
    g.margin = 0;
    g.labels = (Chart->flags & CHART_LABELS) || C_EditMode ? 1 : 0;
  }
  // The cell size is the step from one patch to the next, gap included. One gap is added first
  // because the last patch needs none after it: width 784, gap 4 and 8 columns give 788 / 8 = 98.
  g.cell_width = Trunc(static_cast<double>(g.width + g.gap) / Chart->columns);
  g.cell_height = Trunc(static_cast<double>(g.height + g.gap) / Chart->rows);
  return g;
}

// k counts from 0 within the page, not the chart. With 5 rows in column order, k = 7 falls in
// column 1, row 2.
void ChartView_Cell(const ChartViewGeometry& g, int k, int* x, int* y) {
  int col = 0, row = 0;
  if (Chart && Chart->columns && Chart->rows) {
    if (ColumnOrder()) {
      col = k / Chart->rows;
      row = k % Chart->rows;
    } else {
      col = k % Chart->columns;
      row = k / Chart->columns;
    }
  }
  *x = C_ox + g.margin + col * g.cell_width;
  *y = C_oy + 40 + row * g.cell_height;
}

// Returns the number of lines filled. A nameless entry gets one line chosen by its kind, or none
// for other kinds.
int ChartView_Labels(const ChartEntry& e, char lines[][CHART_NAME_BYTES]) {
  if (!charts::Name(e).empty()) return Chart_SplitLabel(e.name, lines, CHART_SCREEN_LABEL_LINES);
  switch (charts::Kind(e)) {
    case CHART_KIND_NUMBERS: {
      char code[16];
      tocod(e.data.numbers[0], e.data.numbers[1], e.data.numbers[2], code);
      std::snprintf(lines[0], CHART_NAME_BYTES, "%s", code);
      return 1;
    }
    case CHART_KIND_LAB: std::snprintf(lines[0], CHART_NAME_BYTES, "Lab"); return 1;
    case CHART_KIND_NUMBER: std::snprintf(lines[0], CHART_NAME_BYTES, "%ld", static_cast<long>(e.data.number)); return 1;
    case CHART_KIND_SPECTRUM: std::snprintf(lines[0], CHART_NAME_BYTES, "Spectrum"); return 1;
    default: return 0;
  }
}

// Counts from 1, whereas ChartView_ScrollTo takes pages from 0: start 24 with 12 per page is page
// 3.
int ChartView_ShownPage() {
  const int pp = ChartView_PerPage();
  return pp ? C_PageStart / pp + 1 : 1;
}

int ChartView_Key(int key) {
  const int pp = ChartView_PerPage();
  if (!Chart || pp == 0) return 0;
  // Start of the last page holding an entry. Taking 1 off the count avoids an empty page after a
  // full one: with 12 per page, 24 entries give 12 and 25 give 24.
  const int last = Chart->count > 0 ? (Chart->count - 1) / pp * pp : 0;
  switch (key) {
    case 522: C_PageStart = 0; return 1;  // Home
    case 523: C_PageStart = last; return 1;  // End
    case 524: C_PageStart = std::max(C_PageStart - pp, 0); return 1;  // Page Up
    case 525: C_PageStart = std::min(C_PageStart + pp, last); return 1;  // Page Down
    default: return 0;
  }
}

void ChartView_ScrollTo(int page) {
  const int pp = ChartView_PerPage();
  if (!Chart || pp == 0) return;
  const int last = Chart->count > 0 ? (Chart->count - 1) / pp : 0;
  C_PageStart = std::clamp(page, 0, last) * pp;
}

void ChartView_SetZoomOrigin(int w, int h) {
  const int zoom = C_Zoom;
  if (zoom <= 1 || !Chart || !Chart->columns || !Chart->rows) {
    C_ox = C_oy = 0;
    return;
  }
  const int pp = ChartView_PerPage();
  int x = 0, y = 0;
  if (C_CurSel < 0 || pp == 0) {
    x = w / 2 - w * zoom / 2;
    y = (h - 40) / 2 - (h - 40) * zoom / 2;
  } else {
    const int p = C_CurSel % pp;
    if (!ColumnOrder()) {
      const double fw = static_cast<double>(w - 16) * zoom / Chart->columns;
      const double fh = static_cast<double>(h - 40) * zoom / Chart->rows;
      // Moves the centre of the selected patch to the middle of the view. For w = 816, zoom 2, 8
      // columns and column 3, fw is 200 and x = 400 - 700 = -300.
      x = (w - 16) / 2 - Trunc(fw * (p % Chart->columns) + fw / 2);
      y = (h - 40) / 2 - Trunc(fh * (p / Chart->columns) + fh / 2);
    } else {
      const double fw = static_cast<double>(w) * zoom / Chart->columns;
      const double fh = static_cast<double>(h - 56) * zoom / Chart->rows;
      x = w / 2 - Trunc(fw * (p / Chart->rows) + fw / 2);
      y = (h - 56) / 2 - Trunc(fh * (p % Chart->rows) + fh / 2);
    }
  }
  C_ox = std::clamp(x, -(w * zoom - w), 0);
  C_oy = std::clamp(y, -((h - 40) * zoom - (h - 40)), 0);
}

int ChartView_Zoom(int in, int w, int h) {
  if (in ? C_Zoom >= 10 : C_Zoom <= 1) return 0;
  // The zoom must change first, since the origin is computed from C_Zoom.
  C_Zoom += in ? 1 : -1;
  ChartView_SetZoomOrigin(w, h);
  return 1;
}

void ChartView_PanStart(ChartPan* pan, int x, int y) {
  pan->press_x = x;
  pan->press_y = y;
  pan->ox = C_ox;
  pan->oy = C_oy;
  pan->panned = 0;
}

int ChartView_PanMotion(ChartPan* pan, int x, int y, int w, int h) {
  const int dx = x - pan->press_x, dy = y - pan->press_y;
  // Movement under 10 pixels both ways still counts as a click. Once panned is set the threshold
  // no longer applies, so the drag can return close to the press point.
  if (!pan->panned && std::abs(dx) < 10 && std::abs(dy) < 10) return 0;
  pan->panned = 1;
  const int z = C_Zoom;
  const int tx = (ColumnOrder() ? w : w - 16) * (z - 1);
  const int ty = (ColumnOrder() ? h - 40 - 16 : h - 40) * (z - 1);
  // Offsets are taken from the origin saved at the press, so motions do not accumulate. At zoom 1
  // both limits are 0 and nothing moves.
  const int nx = std::clamp(pan->ox + dx, -tx, 0), ny = std::clamp(pan->oy + dy, -ty, 0);
  if (nx == C_ox && ny == C_oy) return 0;
  C_ox = nx;
  C_oy = ny;
  return 1;
}

int ChartView_Pick(int item) {
  const int pp = ChartView_PerPage();
  if (item <= 0 || !Chart || item > pp) return 0;
  // item counts from 1 on the page: start 24 and item 3 give entry 26.
  const long index = static_cast<long>(C_PageStart) + item - 1;
  if (index >= Chart->count) return 0;
  // Outside edit mode, picking an unused entry clears the selection; in edit mode it can be
  // selected.
  if (!C_EditMode && !charts::InUse(ChartEntries(Chart)[index])) {
    ColorChart_SelectColor(-1, 0);
    return 0;
  }
  ColorChart_SelectColor(static_cast<int>(index), 0);
  return C_CurSel >= 0 ? 1025 : 0;
}

// The text is stored, cut to fit, even when nothing matches, so ChartView_SearchStep uses it next.
// A miss leaves the selection as it was.
int ChartView_Search(const char* text) {
  std::snprintf(C_LastSearch, sizeof C_LastSearch, "%s", text ? text : "");
  if (!C_LastSearch[0] || !Chart) return -1;
  const ChartEntry* e = ChartEntries(Chart);
  int found = -1;
  for (int i = 0; i < Chart->count && found < 0; ++i)
    if (NameBegins(e[i], C_LastSearch)) found = i;
  if (found < 0) return -1;
  ColorChart_SelectColor(found, 1);
  C_Blink = 1;
  return found;
}

int ChartView_SearchStep(int forward) {
  if (!C_LastSearch[0] || !Chart || Chart->count == 0) return -1;
  const int n = Chart->count;
  int i = forward ? C_CurSel + 1 : C_CurSel - 1;
  if (i < 1) i = 0;
  if (i >= n) i = 0;
  const ChartEntry* e = ChartEntries(Chart);
  // At most n entries are tried, wrapping at the ends. Forward from 3 of 5 the order is 4, 0, 1,
  // 2, 3, so a sole match finds itself again.
  for (int tried = 0; tried < n; ++tried) {
    if (NameBegins(e[i], C_LastSearch)) {
      ColorChart_SelectColor(i, 1);
      return i;
    }
    i += forward ? 1 : -1;
    if (i >= n) i = 0;
    if (i < 0) i = n - 1;
  }
  return -1;
}

// After a search sets C_Blink to 1, eleven ticks return 1 and the twelfth resets it and returns 0.
// Ticking must stop there, as another call would start a new count.
int ChartView_BlinkTick() {
  if (++C_Blink >= 13) {
    C_Blink = 0;
    return 0;
  }
  return 1;
}

// Odd counts flash, so a search gives six flashes, at 1, 3, 5, 7, 9 and 11.
int ChartView_Flashed(int index) { return index == C_CurSel && (C_Blink & 1); }

// The charts the program computes instead of reading them: the RGB palette
// (also the stand-in for a chart that cannot be read), the extended RGB
// chart, the RGB test page, the two LCh charts and the grey extended chart.
// Each builds a new block and only then replaces the current chart.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "colorlib/colorlib.h"
#include "design/charts/charts.h"
#include "design/charts/charts_internal.h"
#include "design/charts/codes/colorcodes.h"

using charts::Byte255;

namespace {

constexpr uint32_t kGap1 = 1;  // every built-in chart: one pixel between patches

ChartRec* Shaped(int columns, int rows, int pages, int width, int height, uint32_t flags) {
  ChartRec* chart = charts::NewChart(columns * rows * pages);
  if (!chart) return nullptr;
  chart->columns = static_cast<uint8_t>(columns);
  chart->rows = static_cast<uint8_t>(rows);
  chart->window_width = static_cast<uint16_t>(width);
  chart->window_height = static_cast<uint16_t>(height);
  chart->flags = kGap1 | flags;
  return chart;
}

void Hsv(ChartEntry& e, double h, double s, double v) {
  float r, g, b;
  hsv_to_rgb(static_cast<float>(h), static_cast<float>(s), static_cast<float>(v), &r, &g, &b);
  e.red = Byte255(r);
  e.green = Byte255(g);
  e.blue = Byte255(b);
}

int Finish(ChartRec* chart) {
  if (!chart) return 0;
  ChartEntry* e = ChartEntries(chart);
  for (int i = 0; i < chart->count; ++i) e[i].flags |= CHART_IN_USE;
  if (!charts::Install(chart)) {
    std::free(chart);
    return 0;
  }
  return 1;
}

// The tint rule of the extended charts: base + ((255 - base) / tints) x t.
uint8_t Tint(uint8_t base, int tints, int t) {
  return static_cast<uint8_t>(base + (255.0 - base) / tints * t);
}

// The extended charts: 72 hues x 20 values (value top - v / 20 x step) x
// tints, entry h x tints x 20 + t x 20 + v, named by their steps ("%02d%02d%02d"
// of h, v, t from 1) or by their colour ("%d %d %d").
void FillExtended(ChartEntry* e, int tints, double top, double step, bool step_names) {
  for (int h = 0; h < 72; ++h)
    for (int v = 0; v < 20; ++v) {
      ChartEntry base{};
      Hsv(base, h / 72.0, 1, top - (v / 20.0) * step);
      for (int t = 0; t < tints; ++t) {
        ChartEntry& x = e[h * tints * 20 + t * 20 + v];
        x.red = Tint(base.red, tints, t);
        x.green = Tint(base.green, tints, t);
        x.blue = Tint(base.blue, tints, t);
        if (step_names) std::snprintf(x.name, sizeof x.name, "%02d%02d%02d", h + 1, v + 1, t + 1);
        else std::snprintf(x.name, sizeof x.name, "%d %d %d", x.red, x.green, x.blue);
      }
    }
}

}  // namespace

int ColorChart_RGBPalette() {
  constexpr int kColumns = 17, kRows = 18;
  ChartRec* chart = Shaped(kColumns, kRows, 1, 255, 270, 0);
  if (!chart) return 0;
  ChartEntry* e = ChartEntries(chart);
  const double cx = (kColumns - 1) / 2, cy = (kRows - 2) / 2;
  const double radius = std::sqrt((0.6 * cy) * (0.6 * cy) + (0.6 * cx) * (0.6 * cx));
  constexpr double kTurn = 2 * std::numbers::pi;
  for (int r = 0; r < kRows - 1; ++r)
    for (int j = 0; j < kColumns; ++j) {
      const double dx = j - cx, dy = cy - r;
      const double hue = std::fmod(std::atan2(dy, dx) + kTurn, kTurn) / kTurn;
      double s = std::sqrt(dx * dx + dy * dy) / radius, v = 1;
      if (s > 1) v = 1 - (s - 1), s = 1;
      Hsv(e[r * kColumns + j], hue, s, v);
    }
  for (int j = 0; j < kColumns; ++j) {
    ChartEntry& grey = e[(kRows - 1) * kColumns + j];
    grey.red = grey.green = grey.blue = static_cast<uint8_t>(j * 255 / 16);
  }
  return Finish(chart);
}

int ColorChart_RGBExtended() {
  ChartRec* chart = Shaped(33, 20, 24, 495, 300, CHART_COLUMN_ORDER);
  if (!chart) return 0;
  FillExtended(ChartEntries(chart), 11, 1.0, 1.0, true);
  return Finish(chart);
}

int ColorChart_RGBTestPage() {
  ChartRec* chart = Shaped(9, 9, 9, 330, 330, CHART_COLUMN_ORDER | CHART_LABELS);
  if (!chart) return 0;
  ChartEntry* e = ChartEntries(chart);
  for (int i = 0; i < 9; ++i)
    for (int j = 0; j < 9; ++j)
      for (int k = 0; k < 9; ++k) {
        ChartEntry& x = e[i * 81 + j * 9 + k];
        x.red = static_cast<uint8_t>(255 - i * 255 / 8);
        x.green = static_cast<uint8_t>(j * 255 / 8);
        x.blue = static_cast<uint8_t>(255 - k * 255 / 8);
        std::snprintf(x.name, sizeof x.name, "%d %d %d", x.red, x.green, x.blue);
      }
  return Finish(chart);
}

int ColorChart_LChChart(int part) {
  if (part != 1 && part != 2) return 0;
  constexpr int kPageEntries = 34 * 34;
  ChartRec* chart = Shaped(34, 34, 36, 510, 510, 0);
  if (!chart) return 0;
  const CcsHandle srgb = CCS_Load("Generic sRGB");
  ChartEntry* e = ChartEntries(chart);
  int ok = 1;
  for (int k = 0; k < 36 && ok; ++k) {
    int nx = 0, ny = 0;
    ChartEntry* page = ColorAtlas_CreatePage(ATLAS_LCH, ATLAS_CODE_NONE, (part - 1) * 36 + k + 1, 0,
                                             1.0, srgb, &nx, &ny);
    if (!page || nx * ny != kPageEntries) ok = 0;
    else std::memcpy(static_cast<void*>(e + k * kPageEntries), page, sizeof(ChartEntry) * kPageEntries);
    std::free(page);
  }
  if (srgb) CCS_Unload(srgb);
  if (!ok) {
    std::free(chart);
    return 0;
  }
  return Finish(chart);
}

int ColorChart_GreyExtended() {
  ChartRec* chart = Shaped(33, 20, 72, 495, 300, CHART_COLUMN_ORDER);
  if (!chart) return 0;
  FillExtended(ChartEntries(chart), 33, 0.05, 0.05, false);
  return Finish(chart);
}

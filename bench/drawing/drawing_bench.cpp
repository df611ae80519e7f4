// Painting benchmarks on a 12000 x 12000 indexed design of 300 colours held
// in the run-length store. Figures compared in the same run:
//   Stroke/pen/1        2000-pixel strokes of a 40-pixel soft round pen in
//                       the normal mode (pen engine, accumulation buffer,
//                       undo step of the touched sub-lines, run-length store)
//   Stroke/pen/0        the same without an undo step
//   Stroke/cairo        Cairo stroking the same path at width 40 with round
//                       caps into an 8-bit surface of the same size, then
//                       compositing that mask onto a second 8-bit surface
//                       (clipped to the stroke's box)
//   Fill/ours           FillPolygon of a 24-point star across the design,
//                       spans counted
//   Fill/store          the same fill written through the line writer into
//                       the run-length store
//   Fill/cairo          Cairo's even-odd fill of the same star, no
//                       antialiasing, into an 8-bit surface
// Counters: stroke or fill pixels per second. Ratios at the end are of
// medians (peer time / our time).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "bench/bench_median.h"
#include "design/drawing/drawing.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/undo.h"
#include "design/shell/globals.h"
#include "design/shell/shell_services.h"
#include "bench/bench_main.h"

namespace {

constexpr int kSide = 12000;
constexpr int kStroke = 2000;
constexpr int kPen = 40;

bool built = false;

void BuildDesign() {
  if (built) return;
  EXP_Cache(12);
  NewFreeImage();
  Image.width = Image.height = kSide;
  Image.ncolors = 300;
  Image.image_type = IMG_TYPE_INDEXED;
  NewAllocColormap(nullptr);
  AllocImage(nullptr, 0);
  FillImage(0, 0);
  // Stripes of a few colours: runs of textile character.
  std::vector<uint32_t> row(kSide);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) row[x] = static_cast<uint32_t>(((x / 97) + (y / 131)) % 7);
    EXP_LineWrite(row.data(), y, 0, kSide);
  }
  EXP_Cache(12);
  Image.state = IMG_STATE_SAVED;
  Gl.extent_width = Gl.extent_height = kSide;
  U_Init();
  built = true;
}

// The path of stroke k: a 2000-pixel segment, alternately across and
// diagonal, moving over the design.
void StrokePath(int k, int* x0, int* y0, int* x1, int* y1) {
  const int y = 500 + (k * 173) % (kSide - 3000);
  const int x = 500 + (k * 311) % (kSide - 3000);
  *x0 = x;
  *y0 = y;
  if (k % 2 == 0) {
    *x1 = x + kStroke;
    *y1 = y;
  } else {
    *x1 = x + static_cast<int>(kStroke / std::sqrt(2.0));
    *y1 = y + static_cast<int>(kStroke / std::sqrt(2.0));
  }
}

// range(0): 1 records the undo step of every stroke, 0 paints without one.
void Stroke_pen(benchmark::State& state) {
  const bool undo = state.range(0) != 0;
  BuildDesign();
  Dw.settings = DW_DefaultSettings();
  Dw.settings.size = kPen;
  Dw.settings.softness = 60;
  Dw.color = 5;
  ActFunc = DW_FUNC_PEN;
  Dw.settings.func = DW_MODE_NORMAL;
  SetGraphicContext(0);
  MakePenShape(DW_PEN_ROUND, kPen, 1.0, 0.0, 60, &Dw.pen);
  EXP_Cache(3);
  wdx_open(0);
  ACB_alloc();
  int k = 0;
  for (auto _ : state) {
    int x0, y0, x1, y1;
    StrokePath(k++, &x0, &y0, &x1, &y1);
    if (undo) U_Start(U_LINES);
    int px = x0, py = y0, ps = kPen;
    DrawPen(nullptr, nullptr, nullptr, x0, y0, kPen, 1);
    DrawPen(&px, &py, &ps, x1, y1, kPen, 1);
    ACB_release();
    if (undo) {
      U_Stop();
      U_Reset();
    }
  }
  ACB_free();
  wdx_close();
  EXP_Cache(4);
  state.counters["pixels/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kStroke * kPen, benchmark::Counter::kIsRate);
}

cairo_surface_t* mask_surface = nullptr;
cairo_surface_t* target_surface = nullptr;

void Stroke_cairo(benchmark::State& state) {
  if (!mask_surface) {
    mask_surface = cairo_image_surface_create(CAIRO_FORMAT_A8, kSide, kSide);
    target_surface = cairo_image_surface_create(CAIRO_FORMAT_A8, kSide, kSide);
  }
  int k = 0;
  for (auto _ : state) {
    int x0, y0, x1, y1;
    StrokePath(k++, &x0, &y0, &x1, &y1);
    const double bx = std::min(x0, x1) - kPen, by = std::min(y0, y1) - kPen;
    const double bw = std::abs(x1 - x0) + 2 * kPen, bh = std::abs(y1 - y0) + 2 * kPen;
    cairo_t* cr = cairo_create(mask_surface);
    cairo_rectangle(cr, bx, by, bw, bh);
    cairo_clip(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_line_width(cr, kPen);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, x0 + 0.5, y0 + 0.5);
    cairo_line_to(cr, x1 + 0.5, y1 + 0.5);
    cairo_stroke(cr);
    cairo_destroy(cr);
    cairo_t* ct = cairo_create(target_surface);
    cairo_rectangle(ct, bx, by, bw, bh);
    cairo_clip(ct);
    cairo_set_source_rgba(ct, 0, 0, 0, 1);
    cairo_mask_surface(ct, mask_surface, 0, 0);
    cairo_destroy(ct);
    cairo_surface_flush(target_surface);
  }
  state.counters["pixels/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kStroke * kPen, benchmark::Counter::kIsRate);
}

std::vector<VertexRec> Star() {
  std::vector<VertexRec> v;
  const double c = kSide / 2.0;
  for (int i = 0; i < 24; ++i) {
    const double r = (i % 2 == 0 ? 0.48 : 0.2) * kSide;
    const double a = i * M_PI / 12;
    v.push_back(VertexRec{static_cast<int32_t>(c + r * std::cos(a)), static_cast<int32_t>(c + r * std::sin(a)), 0, 0});
  }
  return v;
}

int64_t fill_pixels = 0;
void CountSpan(int, int x1, int x2) { fill_pixels += x2 - x1 + 1; }

void Fill_ours(benchmark::State& state) {
  auto v = Star();
  Dw.settings.softness = 0;
  for (auto _ : state) {
    fill_pixels = 0;
    FillPolygon(nullptr, v.data(), static_cast<int>(v.size()), DW_FILL_BRACKET, CountSpan);
    benchmark::DoNotOptimize(fill_pixels);
  }
  state.counters["pixels/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * fill_pixels, benchmark::Counter::kIsRate);
}

void Fill_store(benchmark::State& state) {
  BuildDesign();
  Dw.settings = DW_DefaultSettings();
  Dw.settings.func = DW_MODE_NORMAL;
  SetGraphicContext(0);
  auto v = Star();
  uint32_t colour = 1;
  for (auto _ : state) {
    Dw.color = colour++ % 7;
    fill_pixels = 0;
    FillPolygon(nullptr, v.data(), static_cast<int>(v.size()), DW_FILL_BRACKET, Draw.line);
  }
}

void Fill_cairo(benchmark::State& state) {
  if (!mask_surface) {
    mask_surface = cairo_image_surface_create(CAIRO_FORMAT_A8, kSide, kSide);
    target_surface = cairo_image_surface_create(CAIRO_FORMAT_A8, kSide, kSide);
  }
  auto v = Star();
  for (auto _ : state) {
    cairo_t* cr = cairo_create(mask_surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_move_to(cr, v[0].x + 0.5, v[0].y + 0.5);
    for (size_t i = 1; i < v.size(); ++i) cairo_line_to(cr, v[i].x + 0.5, v[i].y + 0.5);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(mask_surface);
  }
}

}  // namespace

BENCHMARK(Stroke_pen)->Name("Stroke/pen")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Stroke_cairo)->Name("Stroke/cairo")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Fill_ours)->Name("Fill/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Fill_store)->Name("Fill/store")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(Fill_cairo)->Name("Fill/cairo")->Unit(benchmark::kMillisecond)->UseRealTime();

namespace {

void Report(const BenchMedianReporter& reporter) {
  std::printf("\nRatios from medians (peer time / our time):\n");
  BenchRatio(reporter, "pen stroke with undo vs cairo stroke+composite", "Stroke/pen/1/real_time",
             "Stroke/cairo/real_time", 1.0);
  BenchRatio(reporter, "pen stroke, no undo vs cairo stroke+composite", "Stroke/pen/0/real_time",
             "Stroke/cairo/real_time", 1.0);
  BenchRatio(reporter, "FillPolygon vs cairo fill", "Fill/ours/real_time", "Fill/cairo/real_time", 1.0);
  BenchRatio(reporter, "FillPolygon into the store vs cairo fill", "Fill/store/iterations:3/real_time", "Fill/cairo/real_time", 1.0);
}

}  // namespace

const BenchProgram kBenchProgram = {.report = Report};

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
//   Stroke/cairo-direct Cairo stroking the same path straight onto one
//                       8-bit surface (its fastest form for the same work)
//   Fill/ours           FillPolygon of a 24-point star across the design,
//                       spans counted
//   Fill/store          the same fill written through the line writer into
//                       the run-length store
//   Fill/store-spans    the same through a span function calling SetLine
//                       for every span (each sub-line written per span)
//   Fill/cairo          Cairo's even-odd fill of the same star, no
//                       antialiasing, into an 8-bit surface
//   Shapes/ours         1,000 filled polygons, circles and ellipses of 10 to
//                       2,000 pixels across committed through DrawPolygon
//                       (each an undo step) into the run-length store
//   Shapes/cairo        Cairo's even-odd fill of the same vertex lists, no
//                       antialiasing, into an 8-bit surface
//   Polylines/ours      1,000 open polylines of 8 vertices stroked with a
//                       15-pixel hard round pen through DrawPolygon
//   Polylines/cairo     Cairo stroking the same polylines at width 15 with
//                       round caps and joins, no antialiasing
//   Stripes/ours        a 12,000-pixel-wide repeat of 12 stripes at 30
//                       degrees painted by the stripe generator (new image)
//   Stripes/numpy       numpy rendering the same two families of bands into
//                       an array of the same size (python3, its own process)
// Counters: stroke or fill pixels per second. Ratios at the end are of
// medians (peer time / our time).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_median.h"
#include "bench/bench_run.h"
#include "design/drawing/drawing_internal.h"
#include "design/drawing/shapes.h"
#include "design/drawing/spanwrite.h"
#include "design/drawing/stripes.h"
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

// The peer's two 8-bit surfaces, each made by whichever benchmark first
// needs one (any subset of them runs, in any order).
void MakeSurfaces() {
  if (!mask_surface) mask_surface = cairo_image_surface_create(CAIRO_FORMAT_A8, kSide, kSide);
  if (!target_surface) target_surface = cairo_image_surface_create(CAIRO_FORMAT_A8, kSide, kSide);
}

void Stroke_cairo(benchmark::State& state) {
  MakeSurfaces();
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

// Cairo as its users draw a soft line into an 8-bit canvas: one stroke
// straight onto the surface, no separate mask.
void Stroke_cairo_direct(benchmark::State& state) {
  MakeSurfaces();
  int k = 0;
  for (auto _ : state) {
    int x0, y0, x1, y1;
    StrokePath(k++, &x0, &y0, &x1, &y1);
    cairo_t* cr = cairo_create(target_surface);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_set_line_width(cr, kPen);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, x0 + 0.5, y0 + 0.5);
    cairo_line_to(cr, x1 + 0.5, y1 + 0.5);
    cairo_stroke(cr);
    cairo_destroy(cr);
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

void SpanBySpan(int y, int x1, int x2) { SetLine(y, x1, x2); }

void Fill_store_spans(benchmark::State& state) {
  BuildDesign();
  Dw.settings = DW_DefaultSettings();
  Dw.settings.func = DW_MODE_NORMAL;
  SetGraphicContext(0);
  auto v = Star();
  uint32_t colour = 1;
  for (auto _ : state) {
    Dw.color = colour++ % 7;
    FillPolygon(nullptr, v.data(), static_cast<int>(v.size()), DW_FILL_BRACKET, SpanBySpan);
  }
}

void Fill_cairo(benchmark::State& state) {
  MakeSurfaces();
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

// The 1,000 shapes: in turn a polygon of 3 to 12 corners, a circle walk and
// a rotated ellipse, 10 to 2,000 pixels across, spread over the design.
std::vector<VertexList> Shapes() {
  std::vector<VertexList> out;
  std::mt19937 rng(44);
  for (int k = 0; k < 1000; ++k) {
    const int d = 10 + static_cast<int>(rng() % 1991);
    const int cx = 1100 + static_cast<int>(rng() % (kSide - 2200)), cy = 1100 + static_cast<int>(rng() % (kSide - 2200));
    VertexList v;
    if (k % 3 == 1) {
      v = SHP_CircleWalk(cx, cy, d / 2, 0);
    } else {
      const int n = k % 3 == 0 ? 3 + static_cast<int>(rng() % 10) : 360;
      const double rot = (rng() % 360) * M_PI / 180, ry = k % 3 == 0 ? 1.0 : 0.3 + (rng() % 70) / 100.0;
      for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n, x = std::cos(a) * d / 2, y = std::sin(a) * d / 2 * ry;
        v.push_back(VertexRec{static_cast<int32_t>(cx + x * std::cos(rot) - y * std::sin(rot)),
                              static_cast<int32_t>(cy + x * std::sin(rot) + y * std::cos(rot)), 1, 0});
      }
    }
    out.push_back(std::move(v));
  }
  return out;
}

// The 1,000 polylines: 8 vertices each, steps of up to 300 pixels.
std::vector<VertexList> Polylines() {
  std::vector<VertexList> out;
  std::mt19937 rng(45);
  for (int k = 0; k < 1000; ++k) {
    VertexList v;
    int x = 2500 + static_cast<int>(rng() % (kSide - 5000)), y = 2500 + static_cast<int>(rng() % (kSide - 5000));
    for (int i = 0; i < 8; ++i) {
      v.push_back(VertexRec{x, y, 15, 0});
      x += static_cast<int>(rng() % 601) - 300;
      y += static_cast<int>(rng() % 601) - 300;
    }
    out.push_back(std::move(v));
  }
  return out;
}

void SetPen(int size) {
  BuildDesign();
  Dw.settings = DW_DefaultSettings();
  Dw.settings.func = DW_MODE_NORMAL;
  Dw.settings.size = static_cast<uint16_t>(size);
  Dw.settings.softness = 0;
  ActFunc = DW_FUNC_LINE;
  SetGraphicContext(0);
  MakePenShape(DW_PEN_ROUND, size, 1.0, 0.0, 0, &Dw.pen);
}

void Shapes_ours(benchmark::State& state) {
  SetPen(1);
  static std::vector<VertexList> shapes = Shapes();
  uint32_t colour = 0;
  for (auto _ : state) {
    for (VertexList& v : shapes) {
      Dw.color = ++colour % 7;
      DrawPolygon(v.data(), static_cast<int>(v.size()), DW_POLY_FILLED | DW_POLY_CLOSED);
      U_Reset();
    }
  }
}

void Shapes_cairo(benchmark::State& state) {
  MakeSurfaces();
  static std::vector<VertexList> shapes = Shapes();
  for (auto _ : state) {
    cairo_t* cr = cairo_create(mask_surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    for (const VertexList& v : shapes) {
      cairo_move_to(cr, v[0].x + 0.5, v[0].y + 0.5);
      for (size_t i = 1; i < v.size(); ++i) cairo_line_to(cr, v[i].x + 0.5, v[i].y + 0.5);
      cairo_close_path(cr);
      cairo_fill(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(mask_surface);
  }
}

void Polylines_ours(benchmark::State& state) {
  SetPen(15);
  static std::vector<VertexList> lines = Polylines();
  uint32_t colour = 0;
  for (auto _ : state) {
    for (VertexList& v : lines) {
      Dw.color = ++colour % 7;
      DrawPolygon(v.data(), static_cast<int>(v.size()), 0);
      U_Reset();
    }
  }
}

void Polylines_cairo(benchmark::State& state) {
  MakeSurfaces();
  static std::vector<VertexList> lines = Polylines();
  for (auto _ : state) {
    cairo_t* cr = cairo_create(mask_surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_line_width(cr, 15);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    for (const VertexList& v : lines) {
      cairo_move_to(cr, v[0].x + 0.5, v[0].y + 0.5);
      for (size_t i = 1; i < v.size(); ++i) cairo_line_to(cr, v[i].x + 0.5, v[i].y + 0.5);
      cairo_stroke(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(mask_surface);
  }
}

// Twelve stripes of 500 pixels: at 30 degrees each spans 1,000 pixels along
// the top edge, so the repeat is 12,000 pixels wide (and 6,924 high).
const std::vector<int> kStripeWidths(12, 500);

void Stripes_ours(benchmark::State& state) {
  built = false;  // the generator replaces the design
  for (auto _ : state) {
    state.PauseTiming();
    STR_Open(1);
    for (int w : kStripeWidths) STR_TypeWidth(w, 0);
    Angle = 30;
    state.ResumeTiming();
    if (STR_Apply() != STR_OK) state.SkipWithError("the repeat was refused");
    state.PauseTiming();
    STR_Open(0);
    U_Reset();
    state.ResumeTiming();
  }
}

// numpy's rendering of the same two families (one repeat, as the generator's
// check compares them), in bands of 256 rows.
void Stripes_numpy(benchmark::State& state) {
  StripeExtents e;
  STR_Extents(30, kStripeWidths, &e);
  std::string cx, cy;
  int64_t ax = 0, ay = 0;
  for (size_t i = 0; i + 1 < e.dx.size(); ++i) {
    ax += e.dx[i];
    ay += e.dy[i];
    cx += std::to_string(ax) + ",";
    cy += std::to_string(ay) + ",";
  }
  const std::string script =
      "import numpy as np\nsx,sy=" + std::to_string(e.sx) + "," + std::to_string(e.sy) + "\ncx=np.array([" + cx +
      "]);cy=np.array([" + cy + "])\nout=np.empty((sy,sx),dtype=np.uint8)\nX=np.arange(1,sx+1,dtype=float)\n"
      "for y0 in range(0,sy,256):\n"
      " Y=np.arange(y0+1,min(y0+256,sy)+1,dtype=float)[:,None]\n"
      " first=X/sx+Y/sy<=1\n"
      " k1=np.zeros(first.shape,dtype=np.uint8);k2=np.zeros(first.shape,dtype=np.uint8)\n"
      " for a,b in zip(cx,cy):\n"
      "  k1+=X/a+Y/b>1\n"
      "  k2+=((a-sx)*(Y-b)-(sy-b)*(X-sx))<0\n"
      " out[y0:y0+256]=np.where(first,k1,k2)\n";
  for (auto _ : state) {
    const BenchRunResult r = BenchRunProgram({"/usr/bin/python3", "-c", script});
    if (r.status != 0) state.SkipWithError("python3 with numpy did not run");
    state.SetIterationTime(r.seconds);
  }
}

}  // namespace

BENCHMARK(Shapes_ours)->Name("Shapes/ours")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(Shapes_cairo)->Name("Shapes/cairo")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(Polylines_ours)->Name("Polylines/ours")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(Polylines_cairo)->Name("Polylines/cairo")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(Stripes_ours)->Name("Stripes/ours")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(Stripes_numpy)->Name("Stripes/numpy")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

BENCHMARK(Stroke_pen)->Name("Stroke/pen")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Stroke_cairo)->Name("Stroke/cairo")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Stroke_cairo_direct)->Name("Stroke/cairo-direct")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Fill_ours)->Name("Fill/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Fill_store)->Name("Fill/store")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(Fill_store_spans)->Name("Fill/store-spans")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(Fill_cairo)->Name("Fill/cairo")->Unit(benchmark::kMillisecond)->UseRealTime();

namespace {

void Report(const BenchMedianReporter& reporter) {
  std::printf("\nRatios from medians (peer time / our time):\n");
  BenchRatio(reporter, "pen stroke with undo vs cairo stroke+composite", "Stroke/pen/1/real_time",
             "Stroke/cairo/real_time", 1.0);
  BenchRatio(reporter, "pen stroke, no undo vs cairo stroke+composite", "Stroke/pen/0/real_time",
             "Stroke/cairo/real_time", 1.0);
  BenchRatio(reporter, "pen stroke with undo vs cairo direct stroke", "Stroke/pen/1/real_time",
             "Stroke/cairo-direct/real_time", 0.5);
  BenchRatio(reporter, "pen stroke, no undo vs cairo direct stroke", "Stroke/pen/0/real_time",
             "Stroke/cairo-direct/real_time", 0.5);
  BenchRatio(reporter, "FillPolygon vs cairo fill", "Fill/ours/real_time", "Fill/cairo/real_time", 1.0);
  BenchRatio(reporter, "FillPolygon into the store vs cairo fill", "Fill/store/iterations:3/real_time", "Fill/cairo/real_time", 1.0);
  BenchRatio(reporter, "FillPolygon span by span vs cairo fill", "Fill/store-spans/iterations:3/real_time",
             "Fill/cairo/real_time", 1.0);
  BenchRatio(reporter, "1,000 filled shapes vs cairo fill", "Shapes/ours/iterations:1/real_time",
             "Shapes/cairo/iterations:1/real_time", 1.0);
  BenchRatio(reporter, "1,000 polylines, 15-pixel pen vs cairo stroke", "Polylines/ours/iterations:1/real_time",
             "Polylines/cairo/iterations:1/real_time", 1.0 / 1.5);
  BenchRatio(reporter, "stripe repeat at 30 degrees vs numpy", "Stripes/ours/iterations:1/real_time",
             "Stripes/numpy/iterations:1/manual_time", 5.0);
}

}  // namespace

const BenchProgram kBenchProgram = {.report = Report};

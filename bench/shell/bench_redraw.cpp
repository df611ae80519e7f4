// Redrawing the whole canvas of a 12,000 x 12,000 indexed design (and of one
// of 24,000 x 24,000 at 1:8, which at 4K the smaller one cannot fill) at 1:1,
// at a 1:8 reduction and at 4:1 magnification, through the display pipeline
// (rows sampled from the line store, mapped through the colour map, copied
// into the window's backing surface), beside the plain cairo blit of a ready
// image of the same size (the limit). Compare the "fps" counters; the target
// is at least a third of the limit at every zoom. The scroll case moves the
// view by 64 pixels and reports the index-canvas entries sampled per move.
// The worker pool is started as the program starts it (one worker a
// processor); VELMORA_BENCH_WORKERS=1 measures the redraw on one thread.
// The show-canvas case times the window copy alone, for comparison with the
// copy inside a redraw and with the cairo blit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "design/imagestore/imagestore.h"
#include "platform/mt.h"
#include "design/shell/shell.h"
#include "design/shell/shell_internal.h"
#include "design/shell/shellui_toolkit.h"
#include "design/shell/view.h"
#include "toolkit/xw.h"
#include "bench/bench_cairo.h"
#include "bench/bench_main.h"

namespace {

constexpr int kSide = 12000;
// The longest run of the benchmark's design, as woven and printed designs
// have them.
constexpr int kLongestRun = 60;

// The design, side x side pixels, made again only when the side or the
// longest run changes: runs of 1 to max_run pixels of 200 colours.
void MakeDesign(int side = kSide, int max_run = kLongestRun) {
  static int made = 0, made_run = 0;
  if (made == side && made_run == max_run) return;
  if (made == 0) EXP_Cache(12);
  made = side;
  made_run = max_run;
  NewFreeImage();
  Image.width = Image.height = side;
  Image.ncolors = 200;
  Image.image_type = IMG_TYPE_INDEXED;
  NewAllocColormap(nullptr);
  AllocImage(nullptr, 0);
  std::mt19937 rng(5);
  std::vector<uint32_t> row(static_cast<size_t>(side));
  for (int y = 0; y < side; ++y) {
    if (y % 3 == 0) {
      int x = 0;
      while (x < side) {
        const uint32_t v = rng() % 200;
        const int run = 1 + static_cast<int>(rng() % static_cast<uint32_t>(max_run));
        for (int k = 0; k < run && x < side; ++k) row[static_cast<size_t>(x++)] = v;
      }
    }
    ISL_store(y, -1, row.data());
  }
  for (uint32_t v = 0; v < 2 * (RLE_size->capacity + 10); ++v) Image.display_map[v] = (v * 2654435761u) & 0xFFFFFF;
  Image.state = IMG_STATE_SAVED;
}

// VELMORA_BENCH_WALK=n: the walk level to measure (0 the general run walk the
// faster ones replace).
void WalkFromEnvironment() {
  if (const char* walk = std::getenv("VELMORA_BENCH_WALK")) SH_ReducedWalk = std::atoi(walk);
}

// A session with a canvas window of the canvas's size: window 0 a top-level
// window of its own; 1 a virtual window drawing into its top-level window's
// surface; 2 a virtual window with a ring surface of its own (the program's).
void OpenView(int w, int h, int window = 0) {
  setenv("XW_BACKEND", "headless", 1);
  WalkFromEnvironment();
  // VELMORA_BENCH_STREAM=n: rows stored past the cache from window copies of
  // n pixels (a large n: never, the caches' way).
  if (const char* stream = std::getenv("VELMORA_BENCH_STREAM")) XwStreamPixels = std::atoll(stream);
  if (const char* workers = std::getenv("VELMORA_BENCH_WORKERS")) MT_StartWith(std::atoi(workers));
  else MT_Start();
  XwSession("Bench", "Bench", 0);
  ShellUI_UseToolkit();
  if (window == 0) {
    Gl.canvas_window = XwCreate(-215, 0, 0, w, h, nullptr);
  } else {
    XwWindow* top = XwCreate(-215, 0, 0, w + 16, h + 40, nullptr);
    Gl.canvas_window = XwCreate(top, 0, 24, w, h, nullptr);
    XwShow(Gl.canvas_window, 1);
    if (window == 2 && !XwOwnSurface(Gl.canvas_window)) std::fprintf(stderr, "no ring surface for the window\n");
  }
  SH_AllocCanvases(w, h);
  Gl.tiles_across = Gl.tiles_down = 1;
}

void CloseView() {
  SH_AllocCanvases(0, 0);
  Gl.canvas_window = nullptr;
  XwEndSession();
  MT_End();
}

// block:1 stores a fixed block of groups for every run at 1:1 (the
// program's way); block:0 stores each run group by group (the old way).
// The view at magnification m and reduction r over the same place of the
// design, drawn once.
void ShowFirstFrame(int m, int r) {
  Gl.magnification = static_cast<uint8_t>(m);
  Gl.reduction = static_cast<uint8_t>(r);
  ComputeImageExtension();
  Gl.origin_x = 3000;
  Gl.origin_y = 2000;
  ComputeDisplayOrigin(0);
  DisplayImage(0);
}

// The redraw of one view; r_drawn is the reduction the view was drawn at
// (the largest reduction shows the whole design, so a small design caps it).
void Redraw(benchmark::State& state, int side, int max_run = kLongestRun) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  SH_UnitBlock = state.range(5) != 0;
  MakeDesign(side, max_run);
  OpenView(w, h, static_cast<int>(state.range(4)));
  // Untimed: the canvases and the window's surface paged in, as in a running program.
  ShowFirstFrame(static_cast<int>(state.range(2)), static_cast<int>(state.range(3)));
  for (auto _ : state) {
    DisplayImage(0);
    benchmark::ClobberMemory();
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["r_drawn"] = Gl.reduction;
  CloseView();
  SH_UnitBlock = true;
}

void BM_Redraw(benchmark::State& state) { Redraw(state, kSide); }
BENCHMARK(BM_Redraw)
    ->ArgNames({"w", "h", "m", "r", "win", "block"})
    ->Args({1920, 1080, 1, 1, 0, 1})->Args({1920, 1080, 1, 8, 0, 1})->Args({1920, 1080, 4, 1, 0, 1})
    ->Args({3840, 2160, 1, 1, 0, 1})->Args({3840, 2160, 1, 8, 0, 1})->Args({3840, 2160, 4, 1, 0, 1})
    ->Args({3840, 2160, 1, 1, 2, 1})
    ->Args({1920, 1080, 1, 1, 0, 0})->Args({3840, 2160, 1, 1, 0, 0})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// At 4K the whole 12,000-pixel design fits at 1:6, so the line above asking
// for 1:8 draws at 1:6: a design of 24,000 pixels a side fills the window at
// 1:8 (and 1080p at 1:8 from a place inside it).
void BM_RedrawLarge(benchmark::State& state) { Redraw(state, 2 * kSide); }
BENCHMARK(BM_RedrawLarge)
    ->ArgNames({"w", "h", "m", "r", "win", "block"})
    ->Args({1920, 1080, 1, 8, 0, 1})->Args({3840, 2160, 1, 8, 0, 1})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// The same redraws of a design whose runs are 1 to 4,000 pixels long, so that
// next to no runs are walked: what the pipeline costs besides the walk (the
// rows' tables, the canvases and the window).
void BM_RedrawFewRuns(benchmark::State& state) {
  Redraw(state, static_cast<int>(state.range(6)) * kSide, 4000);
}
BENCHMARK(BM_RedrawFewRuns)
    ->ArgNames({"w", "h", "m", "r", "win", "block", "design"})
    ->Args({1920, 1080, 1, 8, 0, 1, 1})->Args({3840, 2160, 1, 8, 0, 1, 1})
    ->Args({1920, 1080, 1, 1, 0, 1, 1})->Args({3840, 2160, 1, 8, 0, 1, 2})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// The 1,080 rows of a 1920-pixel view at 1:r (as much of it as the design
// fills) sampled with their colours into one pair of rows that stays in the
// cache: the walk's own time, without the canvases' memory traffic.
void BM_SampleRows(benchmark::State& state) {
  MakeDesign();
  const int r = static_cast<int>(state.range(0)), n = std::min(1920, kSide / r);
  WalkFromEnvironment();
  const uint32_t entries = 2 * (RLE_size->capacity + 10);
  std::vector<uint32_t> buf(2 * n + 64);
  uint32_t* index = buf.data() + ((64 - reinterpret_cast<uintptr_t>(buf.data()) % 64) % 64) / 4;
  uint32_t* row = index + (n + 15) / 16 * 16 + 16;  // aligned as index is, as the canvases are
  for (auto _ : state) {
    for (int y = 0; y < 1080 * r; y += r)
      ScaleLineRepeatColours(y, 0, n, r, index, Image.display_map, entries, 0xFFFFFFu, 1, row);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SampleRows)->ArgNames({"r"})->Arg(1)->Arg(2)->Arg(4)->Arg(6)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The canvas put on the window again without redrawing it (UpdateDisplay
// with redraw 0, an expose of the whole view): the window copy alone.
void BM_ShowCanvas(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  MakeDesign();
  OpenView(w, h, 0);
  ShowFirstFrame(1, 1);
  for (auto _ : state) {
    RedrawBackground(0, 0, SCRX, SCRY);
    benchmark::ClobberMemory();
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  CloseView();
}
BENCHMARK(BM_ShowCanvas)->ArgNames({"w", "h"})->Args({1920, 1080})->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CairoBlitLimit(benchmark::State& state) {
  BenchCairoBlit(state, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
}
BENCHMARK(BM_CairoBlitLimit)->ArgNames({"w", "h"})->Args({1920, 1080})->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// A scroll by 64 canvas pixels, back and forth, at 1:1, as the scroll bar
// does it: the canvas and the window's pixels move, only the uncovered band
// is sampled and shown (move:1); move:0 is the same with a window that cannot
// move its pixels and is given the whole canvas (the old way). ring:1 moves
// where the canvases begin; ring:0 moves their words (the old way). down:1
// moves up and down instead of sideways. win as OpenView's window: 2 is the
// program's canvas window, whose ring surface moves where it begins.
void BM_Scroll64(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  MakeDesign();
  SH_CanvasRing = state.range(3) != 0;
  OpenView(w, h, static_cast<int>(state.range(5)));
  ShellViewOps whole = *ShellView_Get();
  whole.scroll = nullptr;
  const ShellViewOps* before = state.range(2) ? nullptr : ShellView_Set(&whole);
  ShowFirstFrame(1, 1);
  int step = 64;
  SH_ResetShown();
  const bool down = state.range(4) != 0;
  for (auto _ : state) {
    if (down) {
      Gl.origin_y -= step;
      DisplayScroll(0, step);
    } else {
      Gl.origin_x -= step;
      DisplayScroll(step, 0);
    }
    step = -step;
    benchmark::ClobberMemory();
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["sampled_per_move"] =
      static_cast<double>(SH_Sampled) / static_cast<double>(std::max<int64_t>(1, state.iterations()));
  if (before) ShellView_Set(before);
  CloseView();
  SH_CanvasRing = true;
}
BENCHMARK(BM_Scroll64)->ArgNames({"w", "h", "move", "ring", "down", "win"})
    ->Args({1920, 1080, 0, 1, 0, 0})->Args({1920, 1080, 1, 1, 0, 0})->Args({3840, 2160, 0, 1, 0, 0})
    ->Args({3840, 2160, 1, 1, 0, 0})->Args({1920, 1080, 1, 0, 0, 0})->Args({3840, 2160, 1, 0, 0, 0})
    ->Args({3840, 2160, 1, 1, 1, 0})->Args({3840, 2160, 1, 0, 1, 0})
    ->Args({3840, 2160, 1, 1, 0, 1})->Args({3840, 2160, 1, 1, 1, 1})
    ->Args({3840, 2160, 1, 1, 0, 2})->Args({3840, 2160, 1, 1, 1, 2})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// One repetition, each benchmark shown as it runs.
const BenchProgram kBenchProgram = {.repetitions = 1};

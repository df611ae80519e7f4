// Redrawing a full-window 3840 x 2160 image buffer with XwPutImage (one
// conversion pass into the window's backing surface), side by side with a
// plain cairo blit of a native surface of the same size into another, which
// is the limit. Compare the two "fps" counters; the target is at least half
// the limit's rate.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "toolkit/xw.h"
#include "bench/bench_cairo.h"
#include "bench/bench_main.h"

namespace {

constexpr int kWidth = 3840, kHeight = 2160;

void BM_XwPutImageFullFrame(benchmark::State& state) {
  setenv("XW_BACKEND", "headless", 1);
  XwSession("Bench", "Bench", 0);
  XwWindow* w = XwCreate(-215, 0, 0, kWidth, kHeight, nullptr);
  XwImage* img = XwAllocImage(kWidth, kHeight);
  for (int i = 0; i < kWidth * kHeight; i++) img[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
  XwSet(w);
  for (auto _ : state) {
    XwPutImage(0, 0, 0, 0, kWidth, kHeight, img);
    benchmark::ClobberMemory();
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                             benchmark::Counter::kIsRate);
  XwFreeImage(img);
  XwEndSession();
}
BENCHMARK(BM_XwPutImageFullFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CairoNativeBlitLimit(benchmark::State& state) { BenchCairoBlit(state, kWidth, kHeight); }
BENCHMARK(BM_CairoNativeBlitLimit)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// One repetition, each benchmark shown as it runs.
const BenchProgram kBenchProgram = {.repetitions = 1};

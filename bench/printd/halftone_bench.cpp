// The one-thread error-diffusion kernel alone: the four planes of lines as
// wide as an A1 page at 300 dpi (7015 dots) dithered side by side
// (DT_DitherPlanes), with the HP RTL noisy filter and with plain diffusion.
// The input is the A1 benchmark's kind of page: stripes of 100 colours of
// changing width, so that every level class and both directions are met.
// Gives nanoseconds per pixel (four planes); with `perf stat -e cycles` the
// cycles per pixel. The _avx2 runs hold the path to AVX2 (DT_CapSideBySide).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/bench_main.h"
#include "printd/printd.h"


namespace {

constexpr int kWidth = 7015, kLines = 64;

std::vector<uint8_t> Page() {
  std::vector<uint8_t> px(static_cast<size_t>(kWidth) * kLines * 4);
  for (int y = 0; y < kLines; ++y) {
    const int band = (y / 8) % 7;
    for (int x = 0; x < kWidth; ++x) {
      const int c = (x / (4 + band * 48) + y / 16 + band * 13) % 100;
      uint8_t* p = &px[(static_cast<size_t>(y) * kWidth + x) * 4];
      p[0] = static_cast<uint8_t>(c * 37);
      p[1] = static_cast<uint8_t>(255 - c * 23);
      p[2] = static_cast<uint8_t>(c * 91 + 17);
      p[3] = static_cast<uint8_t>(c < 20 ? 0 : c * 7);
    }
  }
  return px;
}

void Kernel(benchmark::State& state, bool noisy, int cap) {
  const int was = DT_CapSideBySide(cap);
  const std::vector<uint8_t> px = Page();
  HalftoneState* h[4];
  for (auto& p : h) p = DT_CreateErrorDiffusion(kWidth, noisy ? RTL_Noise : nullptr, noisy ? 11 : 0);
  std::vector<uint8_t> bits(4 * ((kWidth + 7) / 8));
  uint8_t* out[4];
  for (int c = 0; c < 4; ++c) out[c] = bits.data() + c * ((kWidth + 7) / 8);
  int line = 0;
  for (auto _ : state) {
    for (int y = 0; y < kLines; ++y, ++line)
      benchmark::DoNotOptimize(DT_DitherPlanes(h, line, &px[static_cast<size_t>(y) * kWidth * 4], kWidth, out));
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_px"] = benchmark::Counter(static_cast<double>(kWidth) * kLines,
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
  state.counters["side_by_side"] = DT_PlanesSideBySide(h, kWidth);
  for (auto* p : h) DT_FreeMatrix(p);
  DT_CapSideBySide(was);
}

bool SetUp() {
  benchmark::RegisterBenchmark("diffusion_kernel/a1_rtl_noisy", Kernel, true, 2)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("diffusion_kernel/a1_plain", Kernel, false, 2)->Unit(benchmark::kMillisecond);
  // The same with the side-by-side path held to AVX2, as on processors without AVX-512.
  benchmark::RegisterBenchmark("diffusion_kernel/a1_rtl_noisy_avx2", Kernel, true, 1)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("diffusion_kernel/a1_plain_avx2", Kernel, false, 1)->Unit(benchmark::kMillisecond);
  return true;
}

}  // namespace

const BenchProgram kBenchProgram = {.set_up = SetUp, .interleave = true};

// The gamut the calibrator builds and a profile made by ArgyllCMS `colprof`,
// both from the same 729 fake readings of a known ICC profile (`fakeread`):
// the time each takes to build and its CIEDE2000 error (mean, 95th
// percentile) over a grid of in-gamut colours, reported as counters. Both
// are also timed by processor time (ours: every thread of the build;
// colprof: the child process), since the two use different numbers of
// threads; after the run the ratio of colprof's to ours (target: at least 3)
// is printed beside both accuracies.
// Needs the Debian package argyll; without it the benchmarks skip.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>

#include "calibrator/calib.h"
#include "testsupport/argyll_fake.h"
#include "platform/platform.h"
#include "bench/bench_main.h"
#include "bench/bench_run.h"
#include "bench/bench_median.h"

namespace {

constexpr const char* kProfile = "/usr/share/color/argyll/ref/sRGB.icm";
std::string dir;

struct Data {
  std::vector<argyllfake::Rgb> patches;
  std::vector<argyllfake::Lab> readings;
  std::vector<argyllfake::Rgb> grid;
  std::vector<argyllfake::Lab> wanted;
};

const Data* Readings() {
  static Data d;
  static bool done = false;
  if (done) return d.readings.empty() ? nullptr : &d;
  done = true;
  CAL_ClearSamples();
  CAL_FillGrid(9);
  for (int i = 0; i < 729; ++i) d.patches.push_back({GamutData[i].R, GamutData[i].G, GamutData[i].B});
  d.readings = argyllfake::Read(kProfile, dir + "/train", d.patches);
  d.grid = argyllfake::CheckGrid();
  d.wanted = argyllfake::Read(kProfile, dir + "/check", d.grid);
  if (d.wanted.size() != d.grid.size()) d.readings.clear();
  return d.readings.empty() ? nullptr : &d;
}

void Report(benchmark::State& state, const Data& d, const std::vector<argyllfake::Rgb>& device,
            const char* name) {
  const auto got = argyllfake::Read(kProfile, dir + "/" + name, device);
  if (got.size() != d.grid.size()) {
    state.SkipWithError("fakeread failed");
    return;
  }
  std::vector<double> e;
  for (size_t k = 0; k < got.size(); ++k) e.push_back(argyllfake::DeltaE2000(d.wanted[k], got[k]));
  state.counters["dE2000_mean"] = std::accumulate(e.begin(), e.end(), 0.0) / e.size();
  state.counters["dE2000_p95"] = argyllfake::Percentile95(e);
}

void BM_CalibratorGamut(benchmark::State& state) {
  const Data* d = Readings();
  if (!d) {
    state.SkipWithError("ArgyllCMS fakeread is not available");
    return;
  }
  std::vector<argyllfake::Rgb> device;
  for (auto _ : state) {
    CAL_ClearSamples();
    CAL_FillGrid(9);
    for (int i = 0; i < 729; ++i) {
      GamutData[i].L = static_cast<float>(std::max(d->readings[i][0], 0.01));
      GamutData[i].a = static_cast<float>(d->readings[i][1]);
      GamutData[i].b = static_cast<float>(d->readings[i][2]);
    }
    const double cpu = BenchCpuSeconds(RUSAGE_SELF);
    if (CAL_BuildRun(nullptr, 9, "Bench", "sRGB", 0) != 1) {
      state.SkipWithError("build failed");
      return;
    }
    state.counters["cpu_s"] = BenchCpuSeconds(RUSAGE_SELF) - cpu;
  }
  const CcsHandle h = CCS_Load(CAL_SavedPath());
  for (const auto& lab : d->wanted) {
    int R, G, B;
    CCS_lab_to_rgb(h, static_cast<float>(lab[0]), static_cast<float>(lab[1]),
                   static_cast<float>(lab[2]), &R, &G, &B);
    device.push_back({R, G, B});
  }
  CCS_Unload(h);
  Report(state, *d, device, "calibrator-back");
}

void BM_ColprofProfile(benchmark::State& state) {
  const Data* d = Readings();
  if (!d || !argyllfake::Have("colprof") || !argyllfake::Have("xicclu")) {
    state.SkipWithError("ArgyllCMS is not available");
    return;
  }
  const std::string base = dir + "/train";  // train.ti3 from fakeread
  for (auto _ : state) {
    const double cpu = BenchCpuSeconds(RUSAGE_CHILDREN);
    if (argyllfake::Run({"colprof", "-qm", base}) != 0) {
      state.SkipWithError("colprof failed");
      return;
    }
    state.counters["cpu_s"] = BenchCpuSeconds(RUSAGE_CHILDREN) - cpu;
  }
  // L*a*b* relative to the white to device values through the profile's
  // relative colorimetric table.
  {
    std::ofstream in(dir + "/lab.txt");
    for (const auto& lab : d->wanted) in << lab[0] << " " << lab[1] << " " << lab[2] << "\n";
  }
  if (argyllfake::Run({"xicclu", "-v0", "-fb", "-ir", "-pl", "-s", "255", base + ".icc"},
                      dir + "/lab.txt", dir + "/rgb.txt") != 0) {
    state.SkipWithError("xicclu failed");
    return;
  }
  std::ifstream out(dir + "/rgb.txt");
  std::vector<argyllfake::Rgb> device;
  double r, g, b;
  while (out >> r >> g >> b)
    device.push_back({static_cast<int>(r + 0.5), static_cast<int>(g + 0.5), static_cast<int>(b + 0.5)});
  if (device.size() != d->grid.size()) {
    state.SkipWithError("xicclu gave too few colours");
    return;
  }
  Report(state, *d, device, "colprof-back");
}

BENCHMARK(BM_CalibratorGamut)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColprofProfile)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

char root[] = "/tmp/calibrator-bench-XXXXXX";

bool SetUp() {
  if (!mkdtemp(root)) return false;
  setenv("VELMORA_ROOT", root, 1);
  dir = std::string(root) + "/fake";
  std::filesystem::create_directories(dir);
  return true;
}

void PrintReport(const BenchMedianReporter& reporter) {
  const std::string ours = "BM_CalibratorGamut/iterations:1", peer = "BM_ColprofProfile/iterations:1";
  const double a = reporter.Counter(ours, "cpu_s"), b = reporter.Counter(peer, "cpu_s");
  if (a <= 0 || b <= 0) {
    std::printf("saving a calibration vs colprof -qm: no ratio, %s did not run\n", a <= 0 ? "ours" : "colprof");
    ++reporter.failed_ratios;
    return;
  }
  std::printf("saving a calibration: processor time ours %.2f s (wall %.2f s), colprof -qm %.2f s (wall %.2f s):"
              " ratio %.2f  target 3.00  %s\n",
              a, reporter.Seconds(ours), b, reporter.Seconds(peer), b / a, b >= 3 * a ? "met" : "NOT met");
  std::printf("  accuracy (CIEDE2000 over the check grid): ours mean %.3f p95 %.3f, colprof mean %.3f p95 %.3f\n",
              reporter.Counter(ours, "dE2000_mean"), reporter.Counter(ours, "dE2000_p95"),
              reporter.Counter(peer, "dE2000_mean"), reporter.Counter(peer, "dE2000_p95"));
}

void TearDown() {
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace

const BenchProgram kBenchProgram = {.set_up = SetUp, .report = PrintReport, .tear_down = TearDown, .repetitions = 1};

// Colour library benchmarks, each beside lcms2 on the same data in the same
// run: 1 million L*a*b* colours to 8-bit RGB through a version-2 gamut table
// and through an ICC profile, and the L*a*b* table build of a 9-level
// version-1 gamut with its memory peak. Ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "colorlib/colorlib.h"

namespace {

constexpr int kColours = 1000000;
constexpr const char* kProfile = "/usr/share/color/icc/colord/sRGB.icc";

std::vector<double>& Labs() {
  static std::vector<double> labs = [] {
    std::vector<double> v(kColours * 3);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> L(0, 100), ab(-100, 100);
    for (int i = 0; i < kColours; ++i) v[i * 3] = L(rng), v[i * 3 + 1] = ab(rng), v[i * 3 + 2] = ab(rng);
    return v;
  }();
  return labs;
}

// A smooth RGB device measured on a 9-level grid (sRGB primaries, gamma 2.2).
std::vector<CalibrationSample> Samples9() {
  std::vector<CalibrationSample> s(729);
  CCS_InitSamples(9, 0, s.data());
  for (auto& c : s) {
    auto lin = [](double v) { return std::pow(v / 255.0, 2.2); };
    const double R = lin(c.R), G = lin(c.G), B = lin(c.B);
    XYZ_to_Lab_D65_10(static_cast<float>(100 * (0.4124 * R + 0.3576 * G + 0.1805 * B)),
                      static_cast<float>(100 * (0.2126 * R + 0.7152 * G + 0.0722 * B)),
                      static_cast<float>(100 * (0.0193 * R + 0.1192 * G + 0.9505 * B)), &c.L,
                      &c.a, &c.b);
  }
  return s;
}

long PeakRssKiB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

CcsHandle g_v2 = 0;

// Runs first, while the process is small, so that its peak is the build's.
void BM_BuildLabTable9(benchmark::State& state) {
  auto samples = Samples9();
  for (auto _ : state) {
    CcsHandle h = CCS_Create(9, 0, samples.data());
    const long before = PeakRssKiB();
    if (CCS_BuildLabTable(h, nullptr) != 1) state.SkipWithError("build failed");
    state.counters["peak_MiB"] = PeakRssKiB() / 1024.0;
    state.counters["peak_before_MiB"] = before / 1024.0;
    state.counters["limit_MiB"] = 192 * 1.2;
    CCS_EnableOutOfGamutCheck(h, 0);
    g_v2 = h;  // kept for the table benchmark
  }
}
BENCHMARK(BM_BuildLabTable9)->Iterations(1)->Unit(benchmark::kSecond);

// Converts every colour through a handle, one call per colour.
void ConvertAll(benchmark::State& state, CcsHandle h) {
  const auto& labs = Labs();
  for (auto _ : state) {
    int sum = 0;
    for (int i = 0; i < kColours; ++i) {
      int R, G, B;
      CCS_lab_to_rgb(h, static_cast<float>(labs[i * 3]), static_cast<float>(labs[i * 3 + 1]),
                     static_cast<float>(labs[i * 3 + 2]), &R, &G, &B);
      sum += R + G + B;
    }
    benchmark::DoNotOptimize(sum);
  }
}

// lcms2 converting the whole buffer in one cmsDoTransform call.
void ConvertLcms(benchmark::State& state, cmsUInt32Number intent, cmsUInt32Number flags) {
  const auto& labs = Labs();
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6500);
  cmsHPROFILE lab = cmsCreateLab4Profile(&white), out = cmsOpenProfileFromFile(kProfile, "r");
  cmsHTRANSFORM t =
      out ? cmsCreateTransform(lab, TYPE_Lab_DBL, out, TYPE_RGB_8, intent, flags) : nullptr;
  if (!t) {
    state.SkipWithError("no sRGB profile");
  } else {
    std::vector<uint8_t> rgb(kColours * 3);
    for (auto _ : state) {
      cmsDoTransform(t, labs.data(), rgb.data(), kColours);
      benchmark::DoNotOptimize(rgb.data());
    }
    cmsDeleteTransform(t);
  }
  if (out) cmsCloseProfile(out);
  cmsCloseProfile(lab);
}

void BM_V2Table(benchmark::State& state) {
  if (!g_v2) {  // the build benchmark was filtered out
    auto samples = Samples9();
    g_v2 = CCS_Create(9, 0, samples.data());
    CCS_BuildLabTable(g_v2, nullptr);
    CCS_EnableOutOfGamutCheck(g_v2, 0);
  }
  ConvertAll(state, g_v2);
}
BENCHMARK(BM_V2Table)->Unit(benchmark::kMillisecond);

// lcms2 with its own optimised transform.
void BM_LcmsOptimised(benchmark::State& state) { ConvertLcms(state, INTENT_PERCEPTUAL, 0); }
BENCHMARK(BM_LcmsOptimised)->Unit(benchmark::kMillisecond);

void BM_IccProfile(benchmark::State& state) {
  CcsHandle h = CCS_Load(kProfile);
  if (!h) {
    state.SkipWithError("no sRGB profile");
    return;
  }
  ConvertAll(state, h);
  CCS_Unload(h);
}
BENCHMARK(BM_IccProfile)->Unit(benchmark::kMillisecond);

// lcms2 with the transform the library makes (same profiles, intent, flags).
void BM_LcmsSameTransform(benchmark::State& state) {
  ConvertLcms(state, INTENT_ABSOLUTE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
}
BENCHMARK(BM_LcmsSameTransform)->Unit(benchmark::kMillisecond);

// Keeps each run's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // Single runs, or the mean of repetitions.
    for (const Run& r : runs)
      if (r.aggregate_name.empty() || r.aggregate_name == "mean")
        times_[r.run_name.function_name] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Ratios() const {
    auto ratio = [&](const char* ours, const char* peer, const char* what) {
      auto a = times_.find(ours), b = times_.find(peer);
      if (a == times_.end() || b == times_.end() || a->second <= 0) return;
      std::printf("%-44s lcms2/ours = %.2f\n", what, b->second / a->second);
    };
    ratio("BM_V2Table", "BM_LcmsOptimised", "version-2 table vs lcms2 optimised (>= 1.0):");
    ratio("BM_IccProfile", "BM_LcmsSameTransform", "ICC path vs lcms2 same transform (>= 0.9):");
    ratio("BM_IccProfile", "BM_LcmsOptimised", "ICC path vs lcms2 optimised:");
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Ratios();
  benchmark::Shutdown();
  return 0;
}

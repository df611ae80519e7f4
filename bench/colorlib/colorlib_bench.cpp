// Colour library benchmarks, each beside lcms2 on the same data in the same
// run: 1 million L*a*b* colours (doubles) to 8-bit RGB through a version-2
// gamut table and through an ICC profile, against lcms2 fed the same colours
// as 16-bit L*a*b* (its fast, precalculated path; the conversion of the
// doubles timed on its own) and as doubles; and the L*a*b* table build of a
// 9-level version-1 gamut with its memory peak. Ratios from medians at the end.
#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/bench_median.h"
#include "colorlib/colorlib.h"
#include "bench/bench_main.h"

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
BENCHMARK(BM_BuildLabTable9)->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond);

// Converts every colour through a handle, one call per colour, from the
// doubles (our own conversion to the call's floats is part of the time).
void ConvertAll(benchmark::State& state, CcsHandle h) {
  const auto& labs = Labs();
  std::vector<uint8_t> rgb(kColours * 3);
  for (auto _ : state) {
    for (int i = 0; i < kColours; ++i) {
      int R, G, B;
      CCS_lab_to_rgb(h, static_cast<float>(labs[i * 3]), static_cast<float>(labs[i * 3 + 1]),
                     static_cast<float>(labs[i * 3 + 2]), &R, &G, &B);
      rgb[i * 3] = static_cast<uint8_t>(R);
      rgb[i * 3 + 1] = static_cast<uint8_t>(G);
      rgb[i * 3 + 2] = static_cast<uint8_t>(B);
    }
    benchmark::DoNotOptimize(rgb.data());
  }
}

// The colours as lcms2's 16-bit L*a*b* (version-4 encoding: L* 0..100 on
// 0..65535, a* and b* -128..127 on (v + 128) * 257), clamped and rounded.
void EncodeLab16(const std::vector<double>& labs, std::vector<uint16_t>* out) {
  auto word = [](double v) -> uint16_t {
    v += 0.5;
    return v <= 0 ? 0 : (v >= 65535 ? 65535 : static_cast<uint16_t>(v));
  };
  for (size_t i = 0; i < labs.size(); i += 3) {
    (*out)[i] = word(labs[i] * 655.35);
    (*out)[i + 1] = word((labs[i + 1] + 128) * 257);
    (*out)[i + 2] = word((labs[i + 2] + 128) * 257);
  }
}

const std::vector<uint16_t>& Labs16() {
  static std::vector<uint16_t> v = [] {
    std::vector<uint16_t> out(Labs().size());
    EncodeLab16(Labs(), &out);
    return out;
  }();
  return v;
}

// The double-to-16-bit conversion lcms2's fast input needs, on its own.
void BM_Lab16Encode(benchmark::State& state) {
  std::vector<uint16_t> out(Labs().size());
  for (auto _ : state) {
    EncodeLab16(Labs(), &out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Lab16Encode)->Unit(benchmark::kMillisecond);

// lcms2 converting the whole buffer in one cmsDoTransform call, from
// L*a*b* doubles or (precalculated transform) from 16-bit L*a*b*.
void ConvertLcms(benchmark::State& state, cmsUInt32Number input, cmsUInt32Number intent,
                 cmsUInt32Number flags) {
  const void* in = input == TYPE_Lab_16 ? static_cast<const void*>(Labs16().data())
                                        : static_cast<const void*>(Labs().data());
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6500);
  cmsHPROFILE lab = cmsCreateLab4Profile(&white), out = cmsOpenProfileFromFile(kProfile, "r");
  cmsHTRANSFORM t = out ? cmsCreateTransform(lab, input, out, TYPE_RGB_8, intent, flags) : nullptr;
  if (!t) {
    state.SkipWithError("no sRGB profile");
  } else {
    std::vector<uint8_t> rgb(kColours * 3);
    for (auto _ : state) {
      cmsDoTransform(t, in, rgb.data(), kColours);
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

// lcms2 used for speed: 16-bit L*a*b* in, its precalculated transform.
void BM_LcmsLab16(benchmark::State& state) {
  ConvertLcms(state, TYPE_Lab_16, INTENT_PERCEPTUAL, 0);
}
BENCHMARK(BM_LcmsLab16)->Unit(benchmark::kMillisecond);

// lcms2 fed the doubles (it never precalculates floating-point input).
void BM_LcmsLabDouble(benchmark::State& state) {
  ConvertLcms(state, TYPE_Lab_DBL, INTENT_PERCEPTUAL, 0);
}
BENCHMARK(BM_LcmsLabDouble)->Unit(benchmark::kMillisecond);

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
  ConvertLcms(state, TYPE_Lab_DBL, INTENT_ABSOLUTE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
}
BENCHMARK(BM_LcmsSameTransform)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

void Report(const BenchMedianReporter& reporter) {
  std::printf("\nRatios from medians (peer time / our time):\n");
  const double encode = reporter.Seconds("BM_Lab16Encode");
  if (encode > 0) std::printf("%-44s %11.4g s per million colours\n", "doubles to 16-bit L*a*b*:", encode);
  BenchRatio(reporter, "version-2 table vs lcms2 16-bit L*a*b*:", "BM_V2Table", "BM_LcmsLab16", 1.0);
  if (reporter.Has("BM_LcmsLab16") && encode > 0)
    BenchRatioOf("  same, lcms2 with the conversion of doubles:", reporter.Seconds("BM_V2Table"),
                 reporter.Seconds("BM_LcmsLab16") + encode, 1.0);
  BenchRatio(reporter, "version-2 table vs lcms2 L*a*b* doubles:", "BM_V2Table", "BM_LcmsLabDouble", 1.0);
  BenchRatio(reporter, "ICC path vs lcms2 same transform:", "BM_IccProfile", "BM_LcmsSameTransform", 0.9);
  BenchRatio(reporter, "ICC path vs lcms2 16-bit L*a*b*:", "BM_IccProfile", "BM_LcmsLab16", 0.0);
}

}  // namespace

const BenchProgram kBenchProgram = {.report = Report};

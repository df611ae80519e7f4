// The colour change dialog's slider step beside a plain loop, in one run:
// a layered design of 4 million colours (4 layers of 256 levels, random
// combinations) whose ink of layer 2 changes as the slider moves. Ours: one
// preview step (the ink set, the colours recomputed on the worker pool in
// chunks of 65,536, the colour map refreshed); the peer: one thread calling
// Q_ComputeColor for every colour. Target: faster by at least 0.7 times the
// number of workers, and under 50 ms on 8 (the medians are printed at the end).
// Also the colour editor's Lab and LCh planes (154 x 154 = 23,716
// conversions each time the key value moves) beside one cmsDoTransform of the
// same Lab values into sRGB bytes: within 1.5 times.
#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_median.h"
#include "design/charts/charts.h"
#include "design/colors/colors.h"
#include "design/colors/editor_internal.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/shell/view.h"
#include "platform/mt.h"
#include "bench/bench_main.h"

namespace {

constexpr uint32_t kColors = 4000000;
constexpr int kLayers = 4;

void Design() {
  static bool ready = false;
  if (ready) return;
  NewFreeImage();
  Q_Alloc(kLayers);
  for (int L = 1; L < kLayers; ++L) {
    Q_SetColor(L, (L * 53) & 255, (L * 101) & 255, (L * 197) & 255);
    Q_SetLevels(L, 256);
  }
  Image.ncolors = 0;
  SetImageCompression(GetBestRLEsize(kColors + 2), 0);
  h_realloc(0);
  std::mt19937 rng(11);
  Image.ncolors = kColors;
  for (size_t k = 0; k < static_cast<size_t>(kColors) * kLayers; ++k)
    Image.combinations[k] = k % kLayers ? static_cast<uint8_t>(rng() % 256) : 0;
  Image.image_type = IMG_TYPE_LAYERED;
  Q_ComputePalette();
  SetColormap(0xe0);
  ready = true;
}

void BM_ChangeStep(benchmark::State& state) {
  Design();
  CCH.C_Change = 2;
  ChartEntry ink{};
  int step = 0;
  for (auto _ : state) {
    ink.red = static_cast<uint16_t>(step++ & 255);
    ink.green = 120;
    ink.blue = 33;
    ColorTable_Change_Color_Preview(&ink);
  }
  state.SetLabel(std::to_string(NumberOfProcessors) + " workers");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kColors);
}

void BM_PlainLoop(benchmark::State& state) {
  Design();
  for (auto _ : state) {
    for (uint32_t i = 0; i < Image.ncolors; ++i) {
      int r, g, b;
      Q_ComputeColor(Image.combinations + static_cast<size_t>(i) * kLayers, Q_ALL_SELECTED, &r, &g, &b);
      Image.colors[i].r = static_cast<uint8_t>(r);
      Image.colors[i].g = static_cast<uint8_t>(g);
      Image.colors[i].b = static_cast<uint8_t>(b);
    }
    benchmark::DoNotOptimize(Image.colors);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kColors);
}

// The plane of model (CE_LAB or CE_LCH) rebuilt: each step moves its key (L*
// of the a*/b* plane, the hue of the L*/chroma plane).
void BM_Plane(benchmark::State& state) {
  const int model = static_cast<int>(state.range(0));
  ColorWheel(3);
  CE.cur.model = model;
  CE.cur.lab[0] = 50;
  CE.cur.lch[2] = 30;
  int step = 0;
  for (auto _ : state) {
    ++step;
    if (model == CE_LAB) CE.cur.lab[0] = static_cast<float>(20 + step % 60);
    else CE.cur.lch[2] = static_cast<float>(step % 360);
    benchmark::DoNotOptimize(CE_BuildWheel());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * CE_WHEEL * CE_WHEEL);
  ColorWheel(4);
}

// The same Lab values as the plane of model, converted by lcms2 in one call.
void BM_PlaneLcms(benchmark::State& state) {
  const int model = static_cast<int>(state.range(0));
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr), srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  std::vector<cmsCIELab> in(static_cast<size_t>(CE_WHEEL) * CE_WHEEL);
  std::vector<uint8_t> out(3 * in.size());
  const double hue = 30 * M_PI / 180;
  for (int j = 0; j < CE_WHEEL; ++j)
    for (int i = 0; i < CE_WHEEL; ++i) {
      cmsCIELab& v = in[static_cast<size_t>(j) * CE_WHEEL + i];
      if (model == CE_LAB) {
        v = {50, i * 255.0 / CE_WHEEL - 127, j * 255.0 / CE_WHEEL - 127};
      } else {
        const double C = j * 100.0 / CE_WHEEL;
        v = {i * 100.0 / CE_WHEEL, C * std::cos(hue), C * std::sin(hue)};
      }
    }
  for (auto _ : state) {
    cmsDoTransform(t, in.data(), out.data(), static_cast<cmsUInt32Number>(in.size()));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * CE_WHEEL * CE_WHEEL);
  cmsDeleteTransform(t);
  cmsCloseProfile(lab);
  cmsCloseProfile(srgb);
}

BENCHMARK(BM_Plane)->Arg(CE_LAB)->Arg(CE_LCH)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PlaneLcms)->Arg(CE_LAB)->Arg(CE_LCH)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ChangeStep)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

bool SetUp() {
  MT_Start();
  return true;
}

void Report(const BenchMedianReporter& reporter) {
  std::printf("\nRatios from medians (peer time / our time):\n");
  BenchRatio(reporter, "change step vs plain loop", "BM_ChangeStep/real_time", "BM_PlainLoop/real_time",
             0.7 * NumberOfProcessors);
  for (int model : {CE_LAB, CE_LCH}) {
    const std::string arg = std::to_string(model);
    BenchRatio(reporter, model == CE_LAB ? "Lab plane vs cmsDoTransform" : "LCh plane vs cmsDoTransform",
               "BM_Plane/" + arg + "/real_time", "BM_PlaneLcms/" + arg + "/real_time", 1 / 1.5);
  }
  std::printf("change step: %.1f ms (target under 50 ms on 8 workers)\n",
              reporter.Seconds("BM_ChangeStep/real_time") * 1000);
}

void TearDown() {
  MT_End();
  NewFreeImage();
}

}  // namespace

const BenchProgram kBenchProgram = {.set_up = SetUp, .report = Report, .tear_down = TearDown};

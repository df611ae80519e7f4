// The whole-image effects and the region outline on the 12000 x 12000
// indexed design of textile character (motif_design.h), beside scikit-image
// and scipy on the same pixels in the same run:
//   - the frame of width 10 (round) of the motifs of colour 1 over the
//     ground, with its whole-image undo step, against scipy's
//     distance_transform_edt and a threshold (the undo step's snapshot
//     alone is measured apart);
//   - the outline of one motif against find_contours on that region's mask
//     (the mask made before the clock starts);
//   - the skeleton of the motifs of colour 1 until stable against
//     skimage.morphology.skeletonize of their mask.
// Every figure is processor time (the machine may be shared): ours of the
// whole process, the peers' inside their own process once the pixels are
// loaded.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "bench/bench_median.h"
#include "bench/drawing/motif_design.h"
#include "design/drawing/contour_trace.h"
#include "design/drawing/drawing_internal.h"
#include "design/drawing/effects.h"
#include "design/drawing/frameeffect.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/undo.h"
#include "design/shell/globals.h"
#include "design/shell/shell_services.h"

namespace {

using motifs::kSide;

constexpr int kFrameWidth = 10;
constexpr uint32_t kMotif = 1, kFrameColour = 7;

std::vector<uint8_t> pixels;
std::string raw_path;
int seed_x = -1, seed_y = kSide / 2;  // a point of the traced motif

double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Runs a Python peer on the raw pixels; the script prints its own processor
// seconds. Negative when it did not run.
double Peer(const std::string& body) {
  const std::string script =
      "import sys, time, numpy as np\n"
      "a = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(" + std::to_string(kSide) + ", " +
      std::to_string(kSide) + ")\n" + body;
  const std::string script_path = raw_path + ".py", out = raw_path + ".t";
  if (FILE* f = std::fopen(script_path.c_str(), "w")) {
    std::fputs(script.c_str(), f);
    std::fclose(f);
  } else {
    return -1;
  }
  const std::string cmd = "/usr/bin/python3 " + script_path + " " + raw_path + " " + std::to_string(seed_x) + " " +
                          std::to_string(seed_y) + " > " + out;
  double t = -1;
  if (std::system(cmd.c_str()) == 0) {
    if (FILE* f = std::fopen(out.c_str(), "r")) {
      if (std::fscanf(f, "%lf", &t) != 1) t = -1;
      std::fclose(f);
    }
  }
  std::remove(out.c_str());
  std::remove(script_path.c_str());
  return t;
}

// The frame table's answer: colour 1 spreads over the ground.
void FrameAnswer() {
  FR_SetCellWidth(static_cast<int>(kMotif), 0, kFrameWidth);
  frame_tab[kMotif][0].target = kFrameColour;
  rshape = 1;
  corrosione = 0;
}

bool SetUp() {
  SH_InstallModelEvents();
  U_Init();
  pixels = motifs::Design(nullptr);
  motifs::BuildImage(pixels);
  for (int x = 0; x < kSide; ++x)
    if (pixels[static_cast<size_t>(seed_y) * kSide + x] != 0) {
      seed_x = x;
      break;
    }
  char name[] = "/tmp/effects_bench_XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0 || seed_x < 0) return false;
  raw_path = name;
  FILE* f = fdopen(fd, "wb");
  if (!f) return false;
  const bool ok = std::fwrite(pixels.data(), 1, pixels.size(), f) == pixels.size();
  std::fclose(f);
  return ok;
}

// The frame with its undo step; the step is taken back after each run.
void BM_Frame(benchmark::State& state) {
  DW_FrameDialog = FrameAnswer;
  for (auto _ : state) {
    const double t0 = ProcessSeconds();
    Frame();
    state.SetIterationTime(ProcessSeconds() - t0);
    Undo();
  }
  DW_FrameDialog = nullptr;
}
BENCHMARK(BM_Frame)->Name("Frame/ours")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// The whole-image undo step alone: its share of the above.
void BM_FrameUndoStep(benchmark::State& state) {
  for (auto _ : state) {
    const double t0 = ProcessSeconds();
    U_Start(U_IMAGE);
    state.SetIterationTime(ProcessSeconds() - t0);
    U_Reset();
    U_Init();
  }
}
BENCHMARK(BM_FrameUndoStep)->Name("Frame/undo-step")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_FrameScipy(benchmark::State& state) {
  for (auto _ : state) {
    const double t = Peer("from scipy.ndimage import distance_transform_edt\n"
                          "t = time.process_time()\n"
                          "d = distance_transform_edt(a != 1)\n"
                          "b = np.where((a == 0) & (d <= " + std::to_string(kFrameWidth) + "), 7, a)\n"
                          "print(time.process_time() - t)\n");
    if (t < 0) {
      state.SkipWithError("python3 with scipy did not run");
      break;
    }
    state.SetIterationTime(t);
  }
}
BENCHMARK(BM_FrameScipy)->Name("Frame/scipy-edt")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_Contour(benchmark::State& state) {
  int n = 0;
  for (auto _ : state) {
    const double t0 = ProcessSeconds();
    VertexRec* v = _get_contour(seed_x, seed_y, &n);
    state.SetIterationTime(ProcessSeconds() - t0);
    if (!v) {
      state.SkipWithError("no outline");
      break;
    }
    std::free(v);
  }
  state.counters["vertices"] = n;
}
BENCHMARK(BM_Contour)->Name("Contour/ours")->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_ContourSkimage(benchmark::State& state) {
  for (auto _ : state) {
    const double t = Peer("from scipy.ndimage import label\n"
                          "from skimage.measure import find_contours\n"
                          "x, y = int(sys.argv[2]), int(sys.argv[3])\n"
                          "lab, _ = label(a == a[y, x])\n"
                          "mask = lab == lab[y, x]\n"
                          "t = time.process_time()\n"
                          "c = find_contours(mask, 0.5)\n"
                          "print(time.process_time() - t)\n");
    if (t < 0) {
      state.SkipWithError("python3 with scikit-image did not run");
      break;
    }
    state.SetIterationTime(t);
  }
}
BENCHMARK(BM_ContourSkimage)->Name("Contour/skimage")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// Until stable; the design is stored again afterwards.
void BM_Skeleton(benchmark::State& state) {
  int passes = 0;
  for (auto _ : state) {
    const double t0 = ProcessSeconds();
    SK_Thin(kMotif, SK_UNTIL_STABLE, &passes);
    state.SetIterationTime(ProcessSeconds() - t0);
    motifs::StoreRows(pixels);
  }
  state.counters["passes"] = passes;
}
BENCHMARK(BM_Skeleton)->Name("Skeleton/ours")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_SkeletonSkimage(benchmark::State& state) {
  for (auto _ : state) {
    const double t = Peer("from skimage.morphology import skeletonize\n"
                          "m = a == 1\n"
                          "t = time.process_time()\n"
                          "s = skeletonize(m)\n"
                          "print(time.process_time() - t)\n");
    if (t < 0) {
      state.SkipWithError("python3 with scikit-image did not run");
      break;
    }
    state.SetIterationTime(t);
  }
}
BENCHMARK(BM_SkeletonSkimage)->Name("Skeleton/skimage")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void Report(const BenchMedianReporter& reporter) {
  std::printf("\nRatios from medians (peer time / our time):\n");
  BenchRatio(reporter, "frame of width 10 with its undo step vs scipy edt + threshold",
             "Frame/ours/iterations:1/manual_time", "Frame/scipy-edt/iterations:1/manual_time", 0.5);
  BenchRatioOf("frame of width 10 without its undo step vs scipy edt + threshold",
               reporter.Seconds("Frame/ours/iterations:1/manual_time") -
                   reporter.Seconds("Frame/undo-step/iterations:1/manual_time"),
               reporter.Seconds("Frame/scipy-edt/iterations:1/manual_time"), 0.5);
  BenchRatio(reporter, "one motif's outline vs find_contours on its mask", "Contour/ours/manual_time",
             "Contour/skimage/iterations:1/manual_time", 10.0);
  BenchRatio(reporter, "skeleton until stable vs skeletonize", "Skeleton/ours/iterations:1/manual_time",
             "Skeleton/skimage/iterations:1/manual_time", 1.0);
}

void TearDown() {
  if (!raw_path.empty()) std::remove(raw_path.c_str());
  U_Reset();
}

}  // namespace

const BenchProgram kBenchProgram = {nullptr, SetUp, Report, TearDown, 1};

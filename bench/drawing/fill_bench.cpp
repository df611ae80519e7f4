// The flood fill on a 12000 x 12000 indexed design of textile character (a
// ground with rows of motifs and stripes, the ground connected and covering
// more than half of it), beside scikit-image's flood_fill (4-connected) and
// ImageMagick's -floodfill on the same pixels in the same run. Our figure is
// one fill of the ground with its undo step; scikit-image's is timed inside
// its own process after the pixels are loaded; ImageMagick's is the whole
// program on the raw pixels (reading them included), so its own reading time
// is measured apart. Every figure is processor time (the machine may be
// shared); the wall times are noted by the library beside them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "bench/bench_median.h"
#include "bench/bench_run.h"
#include "bench/drawing/motif_design.h"
#include "design/drawing/drawing_internal.h"
#include "design/drawing/fill_internal.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/undo.h"
#include "design/shell/globals.h"
#include "design/shell/shell_services.h"

namespace {

using motifs::kSide;
std::string raw_path;
// ImageMagick's own resource policy refuses a 144-megapixel picture; the
// peer runs with limits of its own from this folder.
std::string magick_folder;
double ground_share = 0;

uint32_t fill_colour = 0;
uint32_t FixedWrite(uint32_t, int, int) { return fill_colour; }

bool SetUp() {
  SH_InstallModelEvents();
  U_Init();
  const auto px = motifs::Design(&ground_share);
  motifs::BuildImage(px);
  char name[] = "/tmp/fill_bench_XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return false;
  raw_path = name;
  FILE* f = fdopen(fd, "wb");
  if (!f) return false;
  const bool ok = std::fwrite(px.data(), 1, px.size(), f) == px.size();
  std::fclose(f);
  char folder[] = "/tmp/fill_bench_magick_XXXXXX";
  if (!mkdtemp(folder)) return false;
  magick_folder = folder;
  FILE* policy = std::fopen((magick_folder + "/policy.xml").c_str(), "w");
  if (!policy) return false;
  std::fputs("<policymap>\n"
             "  <policy domain=\"resource\" name=\"area\" value=\"1GP\"/>\n"
             "  <policy domain=\"resource\" name=\"disk\" value=\"8GiB\"/>\n"
             "  <policy domain=\"resource\" name=\"memory\" value=\"2GiB\"/>\n"
             "  <policy domain=\"resource\" name=\"map\" value=\"4GiB\"/>\n"
             "</policymap>\n",
             policy);
  std::fclose(policy);
  return ok;
}

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// One fill of the ground with its undo step; the next iteration fills it
// back. The time is the thread's processor time: on a loaded machine the
// wall time mostly measures waiting.
void BM_Fill(benchmark::State& state) {
  FIL_Begin();
  Draw.write = FixedWrite;
  Dw.settings.func = DW_MODE_NORMAL;
  for (auto _ : state) {
    const uint32_t from = RLE_GetPixel(&Image, 0, 0);
    fill_colour = from == 0 ? 7 : 0;
    const double t0 = ThreadSeconds();
    if (FIL_Prepare(from, DW_FILL_SAME) != FIL_OK) {
      state.SkipWithError("the ground cannot be filled");
      break;
    }
    U_Start(U_LINES);
    MakeFill(0, 0);
    U_Stop();
    state.SetIterationTime(ThreadSeconds() - t0);
  }
  FIL_End();
  state.counters["ground_share"] = ground_share;
}
BENCHMARK(BM_Fill)->Unit(benchmark::kMillisecond)->UseManualTime();

// scikit-image: the fill's processor time inside the process.
void BM_SkimageFloodFill(benchmark::State& state) {
  const std::string script =
      "import sys, time, numpy as np\n"
      "from skimage.segmentation import flood_fill\n"
      "a = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(" + std::to_string(kSide) + ", " +
      std::to_string(kSide) + ")\n"
      "t = time.process_time()\n"
      "b = flood_fill(a, (0, 0), 7, connectivity=1)\n"
      "print(time.process_time() - t)\n";
  const std::string out = raw_path + ".t";
  for (auto _ : state) {
    const std::string cmd = "/usr/bin/python3 -c '" + script + "' " + raw_path + " > " + out;
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("python3 with scikit-image did not run");
      break;
    }
    double t = 0;
    if (FILE* f = std::fopen(out.c_str(), "r")) {
      if (std::fscanf(f, "%lf", &t) != 1) t = 0;
      std::fclose(f);
    }
    state.SetIterationTime(t);
  }
  std::remove(out.c_str());
}
BENCHMARK(BM_SkimageFloodFill)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

const std::string kSize = std::to_string(kSide) + "x" + std::to_string(kSide);

// ImageMagick: reading the raw grey pixels and the fill, written nowhere.
void BM_ImageMagickFloodFill(benchmark::State& state) {
  for (auto _ : state) {
    const BenchRunResult r = BenchRunProgram({"/usr/bin/convert-im6.q16", "-size", kSize, "-depth", "8",
                                              "gray:" + raw_path, "-fill", "rgb(7,7,7)", "-floodfill", "+0+0",
                                              "rgb(0,0,0)", "null:"},
                                             {"MAGICK_CONFIGURE_PATH=" + magick_folder}, true);
    if (r.status != 0) {
      state.SkipWithError("ImageMagick did not run");
      break;
    }
    state.SetIterationTime(r.cpu);
  }
}
BENCHMARK(BM_ImageMagickFloodFill)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// ImageMagick reading the same pixels without filling: its share of the above.
void BM_ImageMagickReadOnly(benchmark::State& state) {
  for (auto _ : state) {
    const BenchRunResult r = BenchRunProgram(
        {"/usr/bin/convert-im6.q16", "-size", kSize, "-depth", "8", "gray:" + raw_path, "null:"},
        {"MAGICK_CONFIGURE_PATH=" + magick_folder}, true);
    if (r.status != 0) {
      state.SkipWithError("ImageMagick did not run");
      break;
    }
    state.SetIterationTime(r.cpu);
  }
}
BENCHMARK(BM_ImageMagickReadOnly)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void TearDown() {
  if (!raw_path.empty()) std::remove(raw_path.c_str());
  if (!magick_folder.empty()) {
    std::remove((magick_folder + "/policy.xml").c_str());
    std::remove(magick_folder.c_str());
  }
  U_Reset();
}

}  // namespace

const BenchProgram kBenchProgram = {nullptr, SetUp, nullptr, TearDown, 3};

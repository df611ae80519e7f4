// Repeating a 3000 x 2000 motif of textile character to 12,000 x 12,000 with
// a brick shift of a third, side by side with the peers in the same run:
//   Repeat/ours    the repeat writer the area repeat runs, on the stored rows
//   Repeat/vips    vips replicate 4 x 6, then crop to 12,000 x 12,000 (no shift)
//   Repeat/magick  convert -size 12000x12000 tile:motif (no shift)
// After the run: the ratios (target: at least 3 times as fast as vips) and
// the peak resident memory of ours from a fresh process that only builds the
// motif and repeats it (target: a few rows beside the motif, no expansion).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "bench/bench_median.h"
#include "bench/bench_run.h"
#include "bench/files/textile_design.h"
#include "design/base/folders.h"
#include "design/files/files_services.h"
#include "design/imagestore/imagestore.h"

namespace {

// Times one repeat of a generated motif against external commands doing the same job, then
// measures its memory in a process of its own. SetUp builds the motif in the global Image, writes
// the peers' inputs and registers the runs; Ours and Peer do the timing, and Report prints the
// ratios. Report also starts this program again with --once, which Start answers by building the
// motif and repeating it once. The working folder is shared by all these steps, so it has to be
// set first and removed last.
constexpr int kW = 3000, kH = 2000, kOut = 12000, kBrick = 1000;

std::string folder;
std::string Path(const char* name) { return folder + "/" + name; }

const char* Magick() {
  return access("/usr/bin/convert-im6.q16", X_OK) == 0 ? "/usr/bin/convert-im6.q16" : "/usr/bin/convert";
}

// The sizes and the colour count go into Image before the colormap and the rows are allocated, and
// the rows are stored only after that.
void BuildMotif() {
  NewFreeImage();
  Image.width = kW;
  Image.height = kH;
  Image.ncolors = textile::kColors;
  Image.resolution = 10;
  Image.image_type = IMG_TYPE_INDEXED;
  NewAllocColormap(nullptr);
  for (uint32_t i = 0; i < textile::kColors; ++i)
    Image.colors[i] = {0, textile::Channel(i, 0), textile::Channel(i, 1), textile::Channel(i, 2)};
  AllocImage(nullptr, 0);
  std::vector<uint32_t> row;
  for (int y = 0; y < kH; ++y) {
    textile::DesignRow(y, row);
    ISL_store(y, -1, row.data());
  }
}

// Zero means success. The shift of 1000 is a third of the motif's 3000 pixel width.
int RepeatOnce() { return RepeatWrite(&Image, Path("out.xpf").c_str(), kOut, kOut, 0, kBrick, 0, 0); }

void Ours(benchmark::State& state) {
  for (auto _ : state)
    if (RepeatOnce() != 0) {
      state.SkipWithError("the repeat failed");
      return;
    }
  // Deleted after the loop, so the removal is not timed.
  unlink(Path("out.xpf").c_str());
}

// Highest resident kB by peer name, filled by Peer and read by Report; a peer that never succeeded
// reads as 0 there.
std::map<std::string, long> peer_kb;

// The steps run one after another, so their times add up while their memory peaks do not: steps of
// 2 s and 1 s with peaks of 300 and 200 MB count as 3 s and 300 MB.
void Peer(benchmark::State& state, std::string name, std::vector<std::vector<std::string>> steps) {
  for (auto _ : state) {
    double total = 0;
    for (const auto& args : steps) {
      long kb = 0;
      const double s = BenchRun(args, &kb, true);
      if (s < 0) {
        state.SkipWithError("the peer is missing or failed");
        return;
      }
      total += s;
      peer_kb[name] = std::max(peer_kb[name], kb);
    }
    state.SetIterationTime(total);
  }
}

int Start(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--once") == 0) {
    folder = argv[2];
    BuildMotif();
    // VmHWM is a high-water mark that never falls, so the reading after the repeat less this one
    // is what the repeat added to the peak.
    const long built = BenchStatusKib("VmHWM:");
    const int r = RepeatOnce();
    unlink(Path("out.xpf").c_str());
    std::printf("%ld %ld %d\n", BenchStatusKib("VmHWM:"), built, r);
    return 0;
  }
  // A negative status tells main to carry on with the normal benchmark run.
  return -1;
}

bool SetUp() {
  // The process id keeps runs at the same time out of each other's folder.
  folder = (std::filesystem::temp_directory_path() / ("velmora-repeat-bench-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(folder);
  std::snprintf(FT_AREA, SHELL_FOLDER_SIZE, "%s/area.xpf", folder.c_str());
  BuildMotif();
  textile::WriteGreyPng(Path("motif.png"), kW, kH);
  {
    // ImageMagick's default policy refuses a field this large.
    std::ofstream policy(Path("policy.xml"));
    policy << "<policymap>\n"
              "  <policy domain=\"resource\" name=\"memory\" value=\"4GiB\"/>\n"
              "  <policy domain=\"resource\" name=\"map\" value=\"4GiB\"/>\n"
              "  <policy domain=\"resource\" name=\"width\" value=\"64KP\"/>\n"
              "  <policy domain=\"resource\" name=\"height\" value=\"64KP\"/>\n"
              "  <policy domain=\"resource\" name=\"area\" value=\"4GP\"/>\n"
              "  <policy domain=\"resource\" name=\"disk\" value=\"8GiB\"/>\n"
              "</policymap>\n";
    setenv("MAGICK_CONFIGURE_PATH", folder.c_str(), 1);
  }
  // Converted here, outside the timing, so that the vips steps start from its own format.
  BenchRun({"vips", "copy", Path("motif.png"), Path("motif.v")}, nullptr, true);
  benchmark::RegisterBenchmark("Repeat/ours", Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
  // 4 x 3000 and 6 x 2000 both come to 12,000, so the replicated field covers the output exactly.
  benchmark::RegisterBenchmark("Repeat/vips", Peer, std::string("vips"),
                               std::vector<std::vector<std::string>>{
                                   {"vips", "replicate", Path("motif.v"), Path("rep.v"), "4", "6"},
                                   {"vips", "crop", Path("rep.v"), Path("out.v"), "0", "0", "12000", "12000"}})
      ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
  benchmark::RegisterBenchmark("Repeat/magick", Peer, std::string("magick"),
                               std::vector<std::vector<std::string>>{
                                   {Magick(), "-size", "12000x12000", "tile:" + Path("motif.png"), Path("out.mpc")}})
      ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
  return true;
}

void Report(const BenchMedianReporter& reporter) {
  std::printf("\n3000 x 2000 motif repeated to 12000 x 12000, brick shift %d; target: 3 times vips\n", kBrick);
  // The suffixes follow from Iterations(1) with UseRealTime or UseManualTime in SetUp; change them
  // together or the lookup finds no run.
  const std::string ours = "Repeat/ours/iterations:1/real_time";
  BenchRatio(reporter, "repeat vs vips", ours, "Repeat/vips/iterations:1/manual_time", 3);
  BenchRatio(reporter, "repeat vs magick", ours, "Repeat/magick/iterations:1/manual_time", 1);
  long hwm = 0, built = 0;
  int r = -1;
  // Fewer than three numbers from the child counts as a failed repeat.
  if (std::sscanf(BenchRunSelf({"--once", folder}).c_str(), "%ld %ld %d", &hwm, &built, &r) != 3) r = -1;
  std::printf("  peak resident: ours %.1f MB (%.1f MB with the motif built, %s): %.1f MB for the repeat; "
              "vips %.1f MB, magick %.1f MB; the expanded result would be %.0f MB\n",
              hwm / 1024.0, built / 1024.0, r == 0 ? "done" : "FAILED", (hwm - built) / 1024.0,
              peer_kb["vips"] / 1024.0, peer_kb["magick"] / 1024.0, double(kOut) * kOut / 1e6);
}

void TearDown() { std::filesystem::remove_all(folder); }

}  // namespace

const BenchProgram kBenchProgram = {.start = Start, .set_up = SetUp, .report = Report, .tear_down = TearDown};

// The four-corner stretch and one drag step of an area, side by side with
// the peers in the same run:
//   Stretch/ours    the stretch writer on a 3000 x 2000 motif of textile
//                   character onto a perspective quadrilateral (work file)
//   Stretch/magick  convert motif.png -filter point -distort BilinearReverse
//                   with the same corners, written as MPC
//   DragStep/ours   one step of dragging a 4000 x 3000 area at reduction 4
//                   on a 1600 x 1200 view: the preview composed at the new
//                   place from the colours mixed when the drag started, and
//                   drawn (Move_area), headless window backend
//   DragStep/cairo  a plain Cairo blit of a 1600 x 1200 RGB image (the view)
// After the run: the ratios (targets: the stretch at least 5 times as fast as
// ImageMagick, the drag step within 3 times the blit).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_cairo.h"
#include "bench/bench_main.h"
#include "bench/bench_median.h"
#include "bench/bench_run.h"
#include "bench/files/textile_design.h"
#include "design/areas/areas.h"
#include "design/areas/loops_internal.h"
#include "design/base/folders.h"
#include "design/files/stretch.h"
#include "design/imagestore/imagestore.h"
#include "design/shell/shell.h"
#include "design/shell/shellui_toolkit.h"
#include "design/shell/view.h"
#include "platform/mt.h"
#include "toolkit/xw.h"

namespace {

constexpr int kW = 3000, kH = 2000;
// Corners: top-left, top-right, bottom-right, bottom-left.
constexpr int kQx[4] = {200, 2900, 3100, 0}, kQy[4] = {0, 150, 2000, 1800};
constexpr int kAreaW = 4000, kAreaH = 3000, kViewW = 1600, kViewH = 1200;

std::string folder;
std::string Path(const char* name) { return folder + "/" + name; }

const char* Magick() {
  return access("/usr/bin/convert-im6.q16", X_OK) == 0 ? "/usr/bin/convert-im6.q16" : "/usr/bin/convert";
}

void BuildImage(int w, int h) {
  NewFreeImage();
  Image.width = w;
  Image.height = h;
  Image.ncolors = textile::kColors;
  Image.resolution = 10;
  Image.image_type = IMG_TYPE_INDEXED;
  NewAllocColormap(nullptr);
  for (uint32_t i = 0; i < textile::kColors; ++i)
    Image.colors[i] = {0, textile::Channel(i, 0), textile::Channel(i, 1), textile::Channel(i, 2)};
  AllocImage(nullptr, 0);
  std::vector<uint32_t> row;
  for (int y = 0; y < h; ++y) {
    textile::DesignRow(y, row);
    ISL_store(y, -1, row.data());
  }
}

void Stretch_ours(benchmark::State& state) {
  BuildImage(kW, kH);
  for (auto _ : state)
    if (StretchImage(&Image, kQx, kQy) != 0) {
      state.SkipWithError("the stretch failed");
      return;
    }
  unlink(FT_AREA);
}

void Stretch_magick(benchmark::State& state) {
  // BilinearReverse takes source, destination pairs of the four corners.
  std::string args;
  const int sx[4] = {0, kW - 1, kW - 1, 0}, sy[4] = {0, 0, kH - 1, kH - 1};
  for (int i = 0; i < 4; ++i)
    args += std::to_string(sx[i]) + "," + std::to_string(sy[i]) + " " + std::to_string(kQx[i]) + "," +
            std::to_string(kQy[i]) + " ";
  for (auto _ : state) {
    const double s = BenchRun({Magick(), Path("motif.png"), "-filter", "point", "-virtual-pixel", "transparent",
                               "+distort", "BilinearReverse", args, Path("out.mpc")},
                              nullptr, true);
    if (s < 0) {
      state.SkipWithError("ImageMagick is missing or failed");
      return;
    }
    state.SetIterationTime(s);
  }
}

// The view: a headless window of 1600 x 1200 over a 16000 x 12000 design at
// reduction 4, the area loaded and active.
bool OpenDragView() {
  setenv("XW_BACKEND", "headless", 1);
  MT_Start();
  XwSession("Bench", "Bench", 0);
  ShellUI_UseToolkit();
  Gl.canvas_window = XwCreate(-215, 0, 0, kViewW, kViewH, nullptr);
  SH_AllocCanvases(kViewW, kViewH);
  Gl.tiles_across = Gl.tiles_down = 1;
  BuildImage(textile::kSide, textile::kSide);
  Gl.magnification = 1;
  Gl.reduction = 4;
  ComputeImageExtension();
  Gl.origin_x = 0;
  Gl.origin_y = 0;
  ComputeDisplayOrigin(0);
  DisplayImage(0);
  const std::string path = Path("area.xpf");
  XpfFile* f = XPFOpen(path.c_str(), "w");
  if (!f) return false;
  XpfImageHeader h{};
  h.width = kAreaW;
  h.height = kAreaH;
  h.colors = textile::kColors;
  h.size_class = static_cast<uint8_t>(ZEF_BestClass(textile::kColors));
  h.image_type = IMG_TYPE_INDEXED;
  std::vector<ColorEntry> colors(textile::kColors);
  for (uint32_t i = 0; i < textile::kColors; ++i)
    colors[i] = {0, textile::Channel(i, 2), textile::Channel(i, 1), textile::Channel(i, 0)};
  bool ok = XPFSetField(f, XPF_FIELD_HEADER, &h, 1) == 0 &&
            XPFSetField(f, XPF_FIELD_COLORS, colors.data(), static_cast<int>(colors.size())) == 0;
  std::vector<uint32_t> row;
  for (int y = 0; ok && y < kAreaH; ++y) {
    textile::DesignRow(y + 777, row);
    ok = XPFWriteLine(f, row.data()) == 0;
  }
  if (!ok || XPFClose(f) != 0) return false;
  if (Load_area(path.c_str(), 800, 600, 0, 0) != 0) return false;
  Select_area(Next_area - 1);
  return Active_area >= 0;
}

void DragStep_ours(benchmark::State& state) {
  if (!OpenDragView()) {
    state.SkipWithError("the area could not be loaded");
    return;
  }
  int x = A[Active_area].area.pos_x, y = A[Active_area].area.pos_y, step = 8;
  AreaDragColours(1);  // as the area tool does when a drag starts
  for (auto _ : state) {
    x += step;
    y += step / 2;
    step = -step;
    Move_area(x, y);
    benchmark::ClobberMemory();
  }
  AreaDragColours(0);
  Areas_Reset();
  SH_AllocCanvases(0, 0);
  Gl.canvas_window = nullptr;
  XwEndSession();
  MT_End();
}

void DragStep_cairo(benchmark::State& state) { BenchCairoBlit(state, kViewW, kViewH); }

bool SetUp() {
  folder = (std::filesystem::temp_directory_path() / ("velmora-loops-bench-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(folder);
  std::snprintf(FT_AREA, SHELL_FOLDER_SIZE, "%s/work.xpf", folder.c_str());
  textile::WriteGreyPng(Path("motif.png"), kW, kH);
  benchmark::RegisterBenchmark("Stretch/ours", Stretch_ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
  benchmark::RegisterBenchmark("Stretch/magick", Stretch_magick)
      ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
  benchmark::RegisterBenchmark("DragStep/ours", DragStep_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("DragStep/cairo", DragStep_cairo)->Unit(benchmark::kMillisecond)->UseRealTime();
  return true;
}

void Report(const BenchMedianReporter& reporter) {
  std::printf("\n3000 x 2000 motif stretched onto a quadrilateral; target: 5 times ImageMagick\n");
  BenchRatio(reporter, "stretch vs magick", "Stretch/ours/iterations:3/real_time",
             "Stretch/magick/iterations:3/manual_time", 5);
  std::printf("\n4000 x 3000 area dragged at reduction 4 on a 1600 x 1200 view; target: within 3 times the blit\n");
  BenchRatio(reporter, "drag step vs cairo blit", "DragStep/ours/real_time", "DragStep/cairo/real_time", 1.0 / 3);
}

void TearDown() { std::filesystem::remove_all(folder); }

}  // namespace

const BenchProgram kBenchProgram = {.set_up = SetUp, .report = Report, .tear_down = TearDown};

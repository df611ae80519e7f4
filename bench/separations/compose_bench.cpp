// Layered composition benchmark: composes the single-ink files ink_1.tif ..
// ink_N.tif of a work folder into one layered design, first at 4 levels a
// layer (the last file knocking out the others), then every layer screened
// into 2 levels through a round screen. Prints the seconds and the peak
// resident size of each run, with the size of one raw layer.
// Usage: separations_compose_bench <work folder> <files> [levels|screened|screen]
// (one mode a process, so that each peak is its own; "screen" writes the
// screen and its cell for the peers and composes nothing).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "design/base/folders.h"
#include "design/imagestore/imagestore.h"
#include "design/separations/ml_internal.h"
#include "design/separations/separations.h"
#include "screens/efx.h"

namespace {

long PeakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// The composed design's stored size: its sub-lines and its table of ink
// combinations, in KB.
long long ResultKb() {
  long long bytes = static_cast<long long>(Image.ncolors) * Image.n_layers;
  const size_t n = static_cast<size_t>(Image.height) * Image.sublines;
  for (size_t i = 0; i < n; ++i) bytes += imagestore::SubLength(&Image, i);
  return bytes / 1024;
}

double Run(const std::string& work, int files, const char* screen) {
  ML_Clear();
  for (int i = 1; i <= files; ++i) {
    MLFileRec& rec = ML_info[ML_nfiles];
    std::snprintf(rec.path, sizeof rec.path, "%s/ink_%d.tif", work.c_str(), i);
    if (GetFileInfo(ML_nfiles) != 0) {
      std::fprintf(stderr, "cannot read %s\n", rec.path);
      std::exit(1);
    }
    std::snprintf(rec.screen_name, sizeof rec.screen_name, "%s", screen);
    rec.knockout = i == files;
    ++ML_nfiles;
  }
  const auto t0 = std::chrono::steady_clock::now();
  if (ML_kernel() != 0) {
    std::fprintf(stderr, "composition failed: %s\n", ML_errmsg);
    std::exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <work folder> <files> [levels|screened|screen]\n", argv[0]);
    return 2;
  }
  const std::string work = argv[1];
  const int files = std::atoi(argv[2]);
  const std::string mode = argc > 3 ? argv[3] : "both";
  EXP_Cache(12);
  const long base = PeakKb();
  if (mode == "both" || mode == "levels") {
    const double levels = Run(work, files, "#4 levels");
    std::printf("velmora 4 levels: %.2f s, %u colours, peak %ld KB (%ld KB above the start), one raw layer %lld KB\n",
                levels, Image.ncolors, PeakKb(), PeakKb() - base,
                static_cast<long long>(Image.width) * Image.height / 1024);
  }
  if (mode == "levels") return 0;

  // The round screen of the screened runs; "screen" also writes the
  // thresholds of one cell as raw bytes (cell.raw, its sides in cell.txt)
  // for the peers.
  std::snprintf(RASTERS_DIRECTORY, sizeof RASTERS_DIRECTORY, "%s", work.c_str());
  EfxScreen params{};
  params.type = EFX_ROUND;
  params.ratio = 100;
  params.levels = 256;
  params.angle = 0;
  params.ruling = 20;
  params.resolution = params.resolution_y = 10;
  EfxScreen* s = EFX_Create(&params, nullptr);
  if (!s || EFX_Write((work + "/bench.efx").c_str(), s) != 0) return 1;
  if (mode == "screen") {
    FILE* cell = std::fopen((work + "/cell.raw").c_str(), "wb");
    FILE* side = std::fopen((work + "/cell.txt").c_str(), "w");
    if (!cell || !side) return 1;
    // The thresholds the kernel compares with over one period of the cell.
    EfxScreener* screener = EFX_Open(s, nullptr, nullptr, 0);
    if (!screener) return 1;
    std::vector<uint8_t> row(s->width);
    for (int y = 0; y < s->height; ++y) {
      EFX_GetValueLine(screener, y, row.data(), s->width);
      std::fwrite(row.data(), 1, row.size(), cell);
    }
    EFX_Close(screener);
    std::fprintf(side, "%d %d\n", s->width, s->height);
    std::fclose(cell);
    std::fclose(side);
    EFX_Free(s);
    return 0;
  }
  EFX_Free(s);
  const double screened = Run(work, files, "bench.efx");
  const long long result = ResultKb();
  std::printf("velmora screened 2 levels: %.2f s, %u colours, peak %ld KB (%ld KB above the start), result %lld KB, "
              "%lld KB above the start and the result, one raw layer %lld KB\n",
              screened, Image.ncolors, PeakKb(), PeakKb() - base, result, PeakKb() - base - result,
              static_cast<long long>(Image.width) * Image.height / 1024);
  return 0;
}

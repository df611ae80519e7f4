// Screened film benchmark: a W x H design (64 colours in woven-like bands) at
// 10 pixels per mm through a round 45-degree screen of 30 lines per cm at 40
// points per mm, written as a one-bit TIFF film. Prints the seconds, the peak
// resident size and the peak above the loaded design, and writes the design's
// greys as a PGM for the peers.
// Usage: separations_film_bench <work folder> [width [height]]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "design/base/globals.h"
#include "design/imagestore/imagestore.h"
#include "design/separations/dq_internal.h"
#include "design/separations/film_internal.h"
#include "design/separations/separations.h"
#include "screens/efx.h"
#include "zef/zef.h"

namespace {

long PeakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

uint32_t ColourAt(int x, int y) { return static_cast<uint32_t>(((x / 37) * 7 + (y / 23) * 3 + ((x + y) / 301)) % 64); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <work folder> [width [height]]\n", argv[0]);
    return 2;
  }
  const std::string work = argv[1];
  const int width = argc > 2 ? std::atoi(argv[2]) : 6000;
  const int height = argc > 3 ? std::atoi(argv[3]) : width;
  EXP_Cache(12);
  NewFreeImage();
  Image.width = width;
  Image.height = height;
  Image.ncolors = 64;
  Image.image_type = IMG_TYPE_INDEXED;
  NewAllocColormap(nullptr);
  AllocImage(nullptr, 0);
  FillImage(0, 0);
  Image.resolution = 10.0;
  std::vector<uint8_t> grey(64);
  for (uint32_t c = 0; c < 64; ++c) {
    grey[c] = static_cast<uint8_t>(c * 4);
    Image.colors[c] = {0, grey[c], grey[c], grey[c]};
  }
  // The design, and its greys for the peers.
  std::vector<uint32_t> row(static_cast<size_t>(width));
  std::vector<uint8_t> line(static_cast<size_t>(width));
  FILE* pgm = std::fopen((work + "/film.pgm").c_str(), "wb");
  if (pgm) std::fprintf(pgm, "P5\n%d %d\n255\n", width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      row[x] = ColourAt(x, y);
      line[x] = grey[row[x]];
    }
    ISL_store(y, -1, row.data());
    if (pgm) std::fwrite(line.data(), 1, line.size(), pgm);
  }
  if (pgm) std::fclose(pgm);
  const long loaded = PeakKb();

  EfxScreen params{};
  params.type = EFX_ROUND;
  params.ratio = 100;
  params.levels = 256;
  params.angle = 45;
  params.ruling = 30;
  params.resolution = params.resolution_y = 40;
  ScreenData = EFX_Create(&params, nullptr);
  DQ_Begin(0);
  Film.grey = grey;
  Film.linearize = 0;
  const std::string path = work + "/film.tif";
  const auto t0 = std::chrono::steady_clock::now();
  const int result = save_film_screened(path.c_str(), ZEF_FORMAT_TIFF, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const long peak = PeakKb();
  std::printf("velmora film %dx%d -> %dx%d: %.2f s, peak %ld MB, %ld MB above the loaded design%s\n", width, height,
              width * 4, height * 4, seconds, peak / 1024, (peak - loaded) / 1024, result ? " (FAILED)" : "");
  DQ_End();
  return result ? 1 : 0;
}

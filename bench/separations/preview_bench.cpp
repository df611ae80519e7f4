// Separation preview benchmark: a design of 65,536 colours (one pixel each)
// separated into 8 inks, every ink listing the colours of its own hue band
// with tones from their components, at 4 to 256 levels and with a tone
// curve. Times the preview (the levels of every layer and the overprinted
// colour of every palette entry) over a number of runs and writes the
// layers' inputs and the preview colours for the numpy peer
// (preview_peer.py).
// Usage: separations_preview_bench <work folder> [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "design/base/globals.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/separations/dq_internal.h"
#include "design/separations/separations.h"


namespace {

constexpr uint32_t kColours = 65536;
constexpr int kInks = 8;
constexpr int kLevels[kInks] = {256, 16, 4, 64, 8, 256, 32, 4};
constexpr uint8_t kInk[kInks][3] = {{0, 160, 220}, {220, 0, 120}, {250, 220, 0}, {30, 30, 30},
                                    {230, 90, 20}, {20, 150, 60}, {90, 40, 160}, {150, 110, 70}};

bool Write(const std::string& path, const void* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <work folder> [runs]\n", argv[0]);
    return 2;
  }
  const std::string work = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
  EXP_Cache(12);
  NewFreeImage();
  Image.width = 256;
  Image.height = 256;
  Image.ncolors = kColours;
  Image.image_type = IMG_TYPE_INDEXED;
  NewAllocColormap(nullptr);
  AllocImage(nullptr, 0);
  FillImage(0, 0);
  std::vector<uint32_t> row(256);
  for (uint32_t c = 0; c < kColours; ++c)
    Image.colors[c] = {0, static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>((c * 37) >> 8)};
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) row[x] = static_cast<uint32_t>(y * 256 + x);
    ISL_store(y, -1, row.data());
  }
  if (!Image.display_map) {
    std::fprintf(stderr, "no display map\n");
    return 1;
  }
  DQ_Begin(0);
  // Ink i lists the colours whose (r + 3g + 5b) falls in its band or the
  // next, with the tone of one component; the tone curve lifts the middle.
  std::vector<uint8_t> tones(static_cast<size_t>(kInks) * kColours), listed(tones.size()), curves(kInks * 256);
  for (int i = 0; i < kInks; ++i) {
    if (i > 0) DQ_Duplicate();
    DQ_current = i;
    DQ_SetLevelCount(i, kLevels[i]);
    SeparationLayer& l = DQ_data[i];
    l.red = kInk[i][0], l.green = kInk[i][1], l.blue = kInk[i][2];
    l.color_set = 1;
    for (int t = 0; t < 256; ++t) l.tone_curve[t] = static_cast<uint8_t>(std::min(255, t + (t * (255 - t)) / (300 + 40 * i)));
    std::copy(l.tone_curve, l.tone_curve + 256, curves.begin() + i * 256);
    DQ_input.clear();
    uint8_t* flags = DQ_Flags();
    for (uint32_t c = 0; c < kColours; ++c) {
      const ColorEntry& e = Image.colors[c];
      const int band = ((e.r + 3 * e.g + 5 * e.b) / 128 + i) % kInks;
      const bool in = band == 0 || band == 1;
      flags[c] = in;
      if (!in) continue;
      const int tone = i % 3 == 0 ? e.r : i % 3 == 1 ? e.g : e.b;
      DQ_input.push_back({c, tone});
      tones[static_cast<size_t>(i) * kColours + c] = static_cast<uint8_t>(tone);
      listed[static_cast<size_t>(i) * kColours + c] = 1;
    }
    DQ_Save(i);
  }
  DQ_current = 0;
  DQ_Load(0);
  DQ_preview = 2;
  double best = 1e9, total = 0;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    DQ_ComputePreview();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    best = std::min(best, s);
    total += s;
  }
  std::printf("velmora preview of %u colours in %d inks: best %.2f ms, mean %.2f ms over %d runs\n", kColours, kInks,
              best * 1e3, total / runs * 1e3, runs);
  // The peer's inputs: per ink the tone of each colour and whether listed,
  // the tone curve, the tone-to-level table and the level colours; the paper.
  std::vector<uint8_t> qtab(kInks * 256), ctab(kInks * 256 * 3), paper(3);
  for (int i = 0; i < kInks; ++i)
    for (int t = 0; t < 256; ++t) {
      qtab[i * 256 + t] = q_int_tone[i + 1][t];
      for (int k = 0; k < 3; ++k) ctab[(i * 256 + t) * 3 + k] = Q_ctab[i + 1][t][k];
    }
  for (int k = 0; k < 3; ++k) paper[k] = Q_ctab[0][1][k];
  std::vector<uint8_t> levels(kInks);
  for (int i = 0; i < kInks; ++i) levels[i] = static_cast<uint8_t>(kLevels[i] - 1);
  const bool ok = Write(work + "/tones", tones.data(), tones.size()) && Write(work + "/listed", listed.data(), listed.size()) &&
                  Write(work + "/curves", curves.data(), curves.size()) && Write(work + "/qtab", qtab.data(), qtab.size()) &&
                  Write(work + "/ctab", ctab.data(), ctab.size()) && Write(work + "/paper", paper.data(), 3) &&
                  Write(work + "/top", levels.data(), levels.size()) &&
                  Write(work + "/preview", Image.display_map, kColours * sizeof(uint32_t));
  DQ_End();
  return ok ? 0 : 1;
}

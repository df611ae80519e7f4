// The splash logo file "Velmora.logo": a header of four 16-bit words (width,
// height, colour count, magic 25436) in either byte order, a colour table of
// red, green and blue bytes, then 16-bit colour indices, low byte first.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "design/shell/shell_internal.h"
#include "design/shell/shell.h"
#include "platform/platform.h"

namespace {

constexpr unsigned kMagic = 25436;

unsigned Word(const uint8_t* p, int swapped) {
  return swapped ? (static_cast<unsigned>(p[0]) << 8 | p[1]) : (p[0] | static_cast<unsigned>(p[1]) << 8);
}

}  // namespace

int SH_DecodeLogo(const uint8_t* bytes, size_t size, LogoPicture* out) {
  if (!out) return 0;
  *out = LogoPicture{};
  if (!bytes || size < 8) return 0;
  int swapped = 0;
  if (Word(bytes + 6, 0) != kMagic) {
    swapped = 1;
    if (Word(bytes + 6, 1) != kMagic) return 0;
  }
  const unsigned width = Word(bytes, swapped);
  const unsigned height = Word(bytes + 2, swapped);
  const unsigned count = Word(bytes + 4, swapped);
  if (width == 0 || height == 0 || width > LOGO_MAX_WIDTH || height > LOGO_MAX_HEIGHT) return 0;
  const size_t table = 8;
  const size_t rows = table + 3 * static_cast<size_t>(count);
  const size_t pixels = static_cast<size_t>(width) * height;
  if (size < rows || size - rows < 2 * pixels) return 0;
  auto* words = static_cast<uint32_t*>(std::malloc(pixels * sizeof(uint32_t)));
  if (!words) return 0;
  const uint8_t* p = bytes + rows;
  for (size_t i = 0; i < pixels; ++i, p += 2) {
    const unsigned index = p[0] | static_cast<unsigned>(p[1]) << 8;  // always low byte first
    uint32_t colour = 0;  // an index beyond the table shows black
    if (index < count) {
      const uint8_t* c = bytes + table + 3 * static_cast<size_t>(index);
      colour = c[0] | static_cast<uint32_t>(c[1]) << 8 | static_cast<uint32_t>(c[2]) << 16;
    }
    words[i] = colour;
  }
  out->width = static_cast<int>(width);
  out->height = static_cast<int>(height);
  out->pixels = words;
  return 1;
}

int SH_ReadLogoFile(const char* path, LogoPicture* out) {
  if (!out) return 0;
  *out = LogoPicture{};
  if (!path) return 0;
  FILE* f = std::fopen(path, "rb");
  if (!f) return 0;
  // The largest logo: a full colour table and 512 x 350 indices.
  constexpr size_t kMax = 8 + 3 * 65535 + 2 * LOGO_MAX_WIDTH * LOGO_MAX_HEIGHT;
  auto* bytes = static_cast<uint8_t*>(std::malloc(kMax));
  if (!bytes) {
    std::fclose(f);
    return 0;
  }
  const size_t got = std::fread(bytes, 1, kMax, f);
  std::fclose(f);
  const int ok = SH_DecodeLogo(bytes, got, out);
  std::free(bytes);
  return ok;
}

int SH_ReadLogo(LogoPicture* out) {
  char path[SHELL_FOLDER_SIZE];
  const int n = std::snprintf(path, sizeof path, "%s/Velmora.logo", OS_GetPathName(OS_PATH_BUNDLE_FOLDER));
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) {
    if (out) *out = LogoPicture{};
    return 0;
  }
  return SH_ReadLogoFile(path, out);
}

void SH_FreeLogo(LogoPicture* picture) {
  if (!picture) return;
  std::free(picture->pixels);
  *picture = LogoPicture{};
}

// The built-in utility commands: the colour table as text and the splash logo
// made from the current image.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "design/shell/shell_internal.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/shell/shell.h"
#include "platform/platform.h"

int SH_ColorTableTextPath(const char* image_path, char* out, size_t size) {
  if (!image_path || !*image_path || !out || size == 0) return 0;
  const char* slash = std::strrchr(image_path, '/');
  const char* name = slash ? slash + 1 : image_path;
  const char* dot = std::strrchr(name, '.');
  const size_t stem = dot ? static_cast<size_t>(dot - image_path) : std::strlen(image_path);
  const int n = std::snprintf(out, size, "%.*s_c.txt", static_cast<int>(stem), image_path);
  if (n < 0 || static_cast<size_t>(n) >= size) {
    out[0] = 0;
    return 0;
  }
  return 1;
}

void TARN_print_rgb() {
  if (!Gl.image_path[0]) return;
  if (Image.n_layers <= 0 && Image.ncolors > 100) return;
  char path[GL_IMAGE_PATH_SIZE + 8];
  if (!SH_ColorTableTextPath(Gl.image_path, path, sizeof path)) return;
  // The whole table replaces the file in one step, so that a failed write
  // keeps the one before.
  std::string text;
  char line[64];
  if (Image.n_layers > 0 && Image.layers) {
    for (int k = 1; k < Image.n_layers; ++k) {
      const int n = std::snprintf(line, sizeof line, "%02d %03d %03d %03d\r\n", k, Image.layers[k].r,
                                  Image.layers[k].g, Image.layers[k].b);
      text.append(line, static_cast<size_t>(n));
    }
  } else if (Image.colors) {
    for (uint32_t i = 0; i < Image.ncolors; ++i) {
      const int n = std::snprintf(line, sizeof line, "%02u %03d %03d %03d\r\n", i + 1, Image.colors[i].r,
                                  Image.colors[i].g, Image.colors[i].b);
      text.append(line, static_cast<size_t>(n));
    }
  }
  OS_ReplaceFile(path, text.data(), text.size(), 0666, OS_SAFE_UMASK);
}

int SH_WriteLogo(const char* path) {
  // The header holds 16-bit sizes: a larger image would give a file that
  // describes another picture.
  if (!path || !ImageHasRows(&Image) || !Image.colors || Image.width <= 0 || Image.height <= 0 ||
      Image.width > 0xFFFF || Image.height > 0xFFFF || Image.ncolors > 0xFFFF)
    return 0;
  // Written beside the file and renamed over it when whole: a failed write
  // keeps the previous file.
  OsSafeHolder f(OS_SafeOpen(path, 0666, OS_SAFE_UMASK));
  if (!f) return 0;
  auto put16 = [](std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  };
  std::vector<uint8_t> bytes;
  put16(bytes, static_cast<uint32_t>(Image.width));
  put16(bytes, static_cast<uint32_t>(Image.height));
  put16(bytes, Image.ncolors);
  put16(bytes, 0x635C);
  for (uint32_t i = 0; i < Image.ncolors; ++i) {
    bytes.push_back(Image.colors[i].r);
    bytes.push_back(Image.colors[i].g);
    bytes.push_back(Image.colors[i].b);
  }
  bool ok = OS_SafeWrite(f.get(), bytes.data(), bytes.size()) == 0;
  std::vector<uint32_t> row(static_cast<size_t>(Image.width));
  std::vector<uint8_t> out;
  for (int y = 0; ok && y < Image.height; ++y) {
    EXP_LineRead(row.data(), y, 0, Image.width);
    out.clear();
    for (uint32_t v : row) put16(out, v & 0xFFFF);
    ok = OS_SafeWrite(f.get(), out.data(), out.size()) == 0;
  }
  if (!ok) return 0;  // the holder discards the new file
  return OS_SafeCommit(f.release()) == 0 ? 1 : 0;
}

void CreateLogoFromImage() {
  char path[SHELL_FOLDER_SIZE + 32];
  const int n = std::snprintf(path, sizeof path, "%s/Velmora.logo", OS_GetPathName(OS_PATH_BUNDLE_FOLDER));
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) return;
  SH_WriteLogo(path);
}

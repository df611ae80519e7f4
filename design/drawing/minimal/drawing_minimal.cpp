// MINIMAL BODIES of the drawing calls the rest of the tree makes today,
// standing in until the pen engine, the graphic context and the filter window
// are built: there is no write mode to install, no panel to draw and no filter
// window holding pixels, and the spray and soft-edge lines are plain buffers
// of the image's width. Remove each body when its part of drawing lands.
#include <cstring>
#include <vector>

#include "design/drawing/drawing.h"
#include "design/imagestore/imagestore.h"

// Graphic context: nothing is installed, so there is nothing to reinstall.
void SetGraphicContext(int) {}
void GraphicContext(int) {}

// Filter window: never open, so it holds no pixels to re-encode or remap.
void conv_convertmask() {}
void conv_regen(const uint8_t*, const uint32_t*, uint32_t*) {}

namespace {
// Four spray lines of the image's width; line 0 is the current one.
std::vector<uint8_t> spray_lines[4];
std::vector<uint8_t> shade_line;

size_t Columns() { return Image.width > 0 ? static_cast<size_t>(Image.width) : 1; }
const DrawBufferHooks* buffer_hooks = nullptr;
}  // namespace

void DW_SetBufferHooks(const DrawBufferHooks* hooks) { buffer_hooks = hooks; }

uint8_t* RotateSprayBuffer() {
  if (buffer_hooks && buffer_hooks->spray) return buffer_hooks->spray();
  for (auto& line : spray_lines) line.resize(Columns(), 0);
  for (int i = 0; i < 3; ++i) spray_lines[i].swap(spray_lines[i + 1]);
  std::memset(spray_lines[3].data(), 0, spray_lines[3].size());
  return spray_lines[0].data();
}

void SetSprayBuffer(int column, int dot_size) {
  if (dot_size < 2) return;
  const int w = static_cast<int>(Columns());
  for (int i = 0; i < 4 && i < dot_size; ++i) {
    spray_lines[i].resize(Columns(), 0);
    for (int d = 0; d < dot_size; ++d) spray_lines[i][static_cast<size_t>((((column + d) % w) + w) % w)] = 1;
  }
}

// Without a polygon soft edge every pixel is fully covered.
uint8_t* RotateShadeBuffer(int row) {
  if (buffer_hooks && buffer_hooks->shade) return buffer_hooks->shade(row);
  shade_line.assign(Columns(), 255);
  return shade_line.data();
}

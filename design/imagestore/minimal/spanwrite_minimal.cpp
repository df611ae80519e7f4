// MINIMAL BODIES of what the span writers take from the drawing subsystem
// (drawing state, write function, spray and soft-edge buffers) and the shell
// (the global state's screener), standing in until those subsystems are
// built. Remove each part when its owner lands.
#include <cstring>
#include <vector>

#include "design/imagestore/imagestore.h"
#include "design/imagestore/spanwrite_neighbours.h"

DrawState Dw = {DW_MODE_NORMAL, 0, 255, 1, 255, 0};
DrawProcs Draw = {nullptr, nullptr};
GlobalState Gl = {nullptr};

namespace {
// Four spray lines of the image's width; line 0 is the current one.
std::vector<uint8_t> spray_lines[4];
std::vector<uint8_t> shade_line;

size_t Columns() { return Image.width > 0 ? static_cast<size_t>(Image.width) : 1; }
}  // namespace

uint8_t* RotateSprayBuffer() {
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

uint8_t* RotateShadeBuffer(int) {
  shade_line.assign(Columns(), 255);
  return shade_line.data();
}


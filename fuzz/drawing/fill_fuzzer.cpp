// Random bytes as a small design and a fill: size (sometimes wider than a
// sub-line), size class, colours, pixels in runs, the repeat view with its
// shifts, the seed, the option and the fill colour, now and then a write
// that grows the class. The fill must recolour exactly the 4-connected
// region a pixel model finds, and undo must give every pixel back.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "design/drawing/drawing_internal.h"
#include "design/drawing/fill_internal.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/undo.h"
#include "design/shell/globals.h"
#include "design/shell/shell_services.h"
#include "testsupport/fill_model.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

struct Reader {
  const uint8_t* p;
  size_t n;
  uint8_t Byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  uint16_t Word() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
};

uint32_t fill_colour = 0;
uint32_t FixedWrite(uint32_t, int, int) { return fill_colour; }
// Adds a colour at its grow_at-th call, growing the full class there.
int write_calls = 0, grow_at = 0;
uint32_t GrowingWrite(uint32_t, int, int) {
  if (++write_calls == grow_at) {
    ++Image.ncolors;
    if (Image.ncolors > RLE_size->capacity && Image.rle_bits < 25) SetImageCompression(Image.rle_bits + 1, 0);
  }
  return fill_colour;
}

std::vector<uint32_t> Pixels() {
  EXP_Cache(9);
  std::vector<uint32_t> out(static_cast<size_t>(Image.width) * Image.height);
  for (int y = 0; y < Image.height; ++y)
    for (int x = 0; x < Image.width; ++x) out[static_cast<size_t>(y) * Image.width + x] = RLE_GetPixel(&Image, y, x);
  return out;
}

std::vector<uint32_t> ModelFill(std::vector<uint32_t> px, int x0, int y0, uint32_t target, uint32_t colour) {
  return filltest::ModelFill(std::move(px), x0, y0, [target](uint32_t v) { return v == target; }, colour);
}

constexpr int kClasses[] = {6, 8, 11, 15, 16, 17, 18};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = false;
  if (!started) {
    SH_InstallModelEvents();
    U_Init();
    started = true;
  }
  Reader in{data, size};
  const uint8_t shape = in.Byte();
  const int w = (shape & 1) ? 1000 + in.Byte() * 2 : 1 + in.Byte() % 80;
  const int h = 1 + in.Byte() % 24;
  const int b = kClasses[in.Byte() % (sizeof kClasses / sizeof kClasses[0])];
  const uint32_t colours = 2 + in.Byte() % 30;
  DW_Reset();
  EXP_Cache(12);
  NewFreeImage();
  Image.width = w;
  Image.height = h;
  Image.ncolors = colours;
  Image.rle_bits = static_cast<uint8_t>(b);
  Image.image_type = IMG_TYPE_INDEXED;
  NewAllocColormap(nullptr);
  AllocImage(nullptr, 0);
  FillImage(0, 0);
  // Values stay below the colour count, as a sound design's do.
  const uint32_t palette = std::min<uint32_t>(1 + in.Byte() % 4, colours);
  std::vector<uint32_t> row(static_cast<size_t>(w));
  for (int y = 0; y < h; ++y) {
    int x = 0;
    while (x < w) {
      const uint8_t r = in.Byte();
      const int run = 1 + (r >> 2) % 48;
      for (int k = 0; k < run && x < w; ++k) row[static_cast<size_t>(x++)] = (r & 3) % palette;
    }
    EXP_LineWrite(row.data(), y, 0, w);
  }
  if (shape & 2) {
    Image.repeat_view = 1;
    Image.brick_shift = (shape & 4) ? in.Word() % w : 0;
    Image.drop_shift = (shape & 8) ? in.Word() % h : 0;
  }
  Gl.extent_width = w;
  Gl.extent_height = h;
  const int sx = in.Word() % w, sy = in.Byte() % h;
  const bool grow = (shape & 16) != 0;
  fill_colour = 1 + in.Byte() % (colours - 1);
  Draw.write = FixedWrite;
  if (grow) {
    Image.ncolors = RLE_size->capacity;
    write_calls = 0;
    grow_at = 2 + in.Byte() % 8;
    Draw.write = GrowingWrite;
  }
  Dw.settings.func = DW_MODE_NORMAL;
  FIL_Begin();
  const auto before = Pixels();
  const uint32_t v = before[static_cast<size_t>(sy) * w + sx];
  if (FIL_Prepare(v, DW_FILL_SAME) == FIL_OK) {
    const auto want = ModelFill(before, sx, sy, v, fill_colour);
    U_Start(U_LINES);
    Check(MakeFill(sy, sx) == FIL_OK, "fill result");
    U_Stop();
    Check(Pixels() == want, "filled region");
    Undo();
    Check(Pixels() == before, "undo");
  }
  FIL_End();
  U_Reset();
  U_Init();
  EXP_Cache(12);
  NewFreeImage();
  return 0;
}

// Screen fitting: the grey step test image, the screen cell made from the
// image and the image made from the screen cell.
#include <algorithm>
#include <cstring>
#include <vector>

#include "design/areas/areas.h"
#include "design/base/globals.h"
#include "design/base/shellui.h"
#include "design/colors/colors.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/undo.h"
#include "design/separations/separations.h"
#include "design/separations/sp_internal.h"
#include "design/shell/shell.h"
#include "design/shell/shell_services.h"
#include "msgcat/msgcat.h"

// Converts between the open image and the screen cell, and builds a grey step chart as a new
// image. CreateTestImage lays out its patches from the geometry and greys computed here,
// img_to_ret reads the open image into a cell and hands it to SP_SetScreen, and ret_to_img turns
// ScreenData back into an image. A cell holds ink, so 0 stands for white and 255 for black, the
// reverse of a grey value. The two functions that replace the image ask Proceed first and change
// nothing if it refuses.
SpTestGeometry SP_TestImageGeometry(int n) {
  SpTestGeometry g{};
  g.steps = n == 256 ? 256 : 100;
  g.grid = g.steps == 256 ? 16 : 10;
  const double resolution = 10;
  g.step_w = static_cast<int>(22 * resolution);
  g.step_h = static_cast<int>(15 * resolution);
  g.gap = static_cast<int>(2 * resolution);
  // One gap more than there are patches frames the grid on both sides: 100 steps give (220 + 20) *
  // 10 + 20 = 2420 wide and (150 + 20) * 10 + 20 = 1720 high.
  g.width = (g.step_w + g.gap) * g.grid + g.gap;
  g.height = (g.step_h + g.gap) * g.grid + g.gap;
  return g;
}

// Falls from 255 at step 0 to 0 at step n - 1, in integer division: step 1 of 100 is 255 - 255 /
// 99 = 253. n must be at least 2, since n - 1 is the divisor.
int SP_TestGrey(int i, int n) { return 255 - i * 255 / (n - 1); }

void CreateTestImage(int n) {
  if (!Proceed()) return;
  const SpTestGeometry g = SP_TestImageGeometry(n);
  Area_End();
  NewFreeImage();
  U_Reset();
  Image.width = g.width;
  Image.height = g.height;
  Image.resolution = 10;
  Image.ncolors = static_cast<uint32_t>(g.steps);
  Image.image_type = IMG_TYPE_GREYS;
  std::vector<ColorEntry> palette(static_cast<size_t>(g.steps));
  for (int i = 0; i < g.steps; ++i) {
    const uint8_t v = static_cast<uint8_t>(SP_TestGrey(i, g.steps));
    palette[static_cast<size_t>(i)] = {0, v, v, v};
  }
  NewAllocColormap(palette.data());
  AllocImage("GreyTest", 1);
  SetImageType(IMG_TYPE_GREYS);
  Gl.image_path[0] = 0;
  Image.path[0] = 0;
  FillImage(0, 1);
  std::vector<uint32_t> rect(static_cast<size_t>(g.step_w) * g.step_h);
  for (int p = 0; p < g.steps; ++p) {
    const int r = p / g.grid, q = p % g.grid;
    std::fill(rect.begin(), rect.end(), static_cast<uint32_t>(p));
    // Row comes before column and height before width: step 11 of 100 has r = 1 and q = 1, so it
    // starts at row 190, column 260.
    EXP_RectWrite(rect.data(), g.gap + r * (g.step_h + g.gap), g.gap + q * (g.step_w + g.gap), g.step_h, g.step_w);
  }
  UpdateDisplay(1);
}

int img_to_ret() {
  if (!ImageHasRows(&Image) || Image.width <= 0 || Image.height <= 0) return 0;
  // Larger images are cut to their top left 1024 by 1024 pixels, which also keeps both sizes
  // within 16 bits.
  const int w = std::min(1024, Image.width), h = std::min(1024, Image.height);
  EfxScreen header{};
  header.resolution = header.resolution_y = Image.resolution;
  header.supercell = 1;
  EfxScreen* s = EFX_Alloc(&header, w, h);
  if (!s) return 0;
  s->width = static_cast<uint16_t>(w);
  s->height = static_cast<uint16_t>(h);
  Progress(reinterpret_cast<intptr_t>(MSX[537]), -h);
  EXP_Cache(0);
  std::vector<uint32_t> row(static_cast<size_t>(w));
  uint8_t* cell = EFX_Cell(s);
  for (int y = 0; y < h; ++y) {
    EXP_LineRead(row.data(), y, 0, w);
    for (int x = 0; x < w; ++x) {
      const uint32_t i = row[static_cast<size_t>(x)];
      const ColorEntry c = i < Image.ncolors ? Image.colors[i] : ColorEntry{};
      const int grey = static_cast<int>(0.299001 * c.r + 0.586601 * c.g + 0.114401 * c.b);
      cell[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(255 - std::clamp(grey, 0, 255));
    }
    Progress(2, y);
  }
  Progress(0, 0);
  EXP_Cache(1);
  EFX_eq(s);
  Gl.screen_name[0] = 0;
  SP_SetScreen(s);
  return 1;
}

void ret_to_img() {
  if (!ScreenData || ScreenData->width == 0 || ScreenData->height == 0) return;
  if (!Proceed()) return;
  const EfxScreen* s = ScreenData;
  Area_End();
  NewFreeImage();
  U_Reset();
  Image.width = s->width;
  Image.height = s->height;
  Image.resolution = s->resolution;
  Image.ncolors = 256;
  Image.image_type = IMG_TYPE_GREYS;
  Image.repeat_width = std::max<int32_t>(SCRX, s->width);
  Image.repeat_height = std::max<int32_t>(SCRY, s->height);
  ColorEntry palette[256];
  // The inverted palette lets cell bytes serve directly as colour indices: img_to_ret turns grey
  // 200 into 55, and entry 55 is grey 200 again.
  for (int i = 0; i < 256; ++i) palette[i] = {0, static_cast<uint8_t>(255 - i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(255 - i)};
  NewAllocColormap(palette);
  AllocImage(Gl.screen_name[0] ? Gl.screen_name : nullptr, 1);
  SetImageType(IMG_TYPE_GREYS);
  Gl.image_path[0] = 0;
  Image.path[0] = 0;
  FillImage(0, 0);
  std::vector<uint32_t> row(s->width);
  const uint8_t* cell = EFX_Cell(s);
  for (int y = 0; y < s->height; ++y) {
    for (int x = 0; x < s->width; ++x) row[static_cast<size_t>(x)] = cell[static_cast<size_t>(y) * s->width + x];
    EXP_LineWrite(row.data(), y, 0, s->width);
  }
  Image.repeat_view = 2;
  ComputeImageExtension();
  ComputeDisplayOrigin(0);
  DisplayImage(2);
}

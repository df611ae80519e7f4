// The selected colour as the drawing colour of the edited image: an indexed
// image gets it as the pending palette entry just after its colours, a full
// colour or CMYK image as the tones of its ink layers.
#include "colorlib/colorlib.h"
#include "design/charts/charts.h"
#include "design/colors/colors.h"
#include "design/drawing/drawing.h"
#include "design/imagestore/imagestore.h"
#include "design/shell/shell.h"
#include "design/shell/shellui.h"
#include "design/shell/view.h"

namespace {

constexpr int kColorwaysFunction = 90;

void Indexed() {
  ImageRec& im = Image;
  const uint32_t n = im.ncolors;
  // The pending entry lies just after the palette; the palette and the
  // display map hold capacity + 10 entries of the current size class.
  if (!im.colors || !RLE_size || n >= RLE_size->capacity + 10) return;
  const uint8_t r = C_Selected.red, g = C_Selected.green, b = C_Selected.blue;
  Dw.color = n;
  im.colors[n].r = r;
  im.colors[n].g = g;
  im.colors[n].b = b;
  if (im.display_map)
    im.display_map[n] = static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16;
  if (GetFunction() != kColorwaysFunction)
    for (uint32_t i = 0; i < n; ++i)
      if (im.colors[i].r == r && im.colors[i].g == g && im.colors[i].b == b) Beep();
  ZK_ColorTable(5);
  GraphicContext(6);
  CurrentColor(5, 0);
  if (Gl.highlight) SetColormap(CMAP_REBUILD | CMAP_REDRAW);
}

}  // namespace

void UpdateSelectedColor() {
  switch (Image.image_type) {
    case IMG_TYPE_INDEXED:
      Indexed();
      break;
    case IMG_TYPE_FULLCOLOR:
      Dw.selected_count = 3;
      Dw.selected[0] = 0;
      Dw.tones[0] = 0;
      Dw.selected[1] = Dw.selected[2] = Dw.selected[3] = 1;
      Dw.tones[1] = static_cast<uint8_t>(255 - C_Selected.red);
      Dw.tones[2] = static_cast<uint8_t>(255 - C_Selected.green);
      Dw.tones[3] = static_cast<uint8_t>(255 - C_Selected.blue);
      GraphicContext(6);
      CurrentColor(5, 0);
      break;
    case IMG_TYPE_CMYK: {
      int c = 0, m = 0, y = 0, k = 0;
      rgb_to_cmyk(C_Selected.red, C_Selected.green, C_Selected.blue, &c, &m, &y, &k, nullptr);
      Dw.selected_count = 4;
      Dw.selected[0] = 0;
      Dw.tones[0] = 0;
      const int tones[4] = {c, m, y, k};
      for (int i = 0; i < 4; ++i) {
        Dw.selected[i + 1] = 1;
        Dw.tones[i + 1] = static_cast<uint8_t>(tones[i]);
      }
      GraphicContext(6);
      CurrentColor(5, 0);
      ZK_ColorTable(5);
      break;
    }
    default:
      break;
  }
  SetOverlayColor();
}

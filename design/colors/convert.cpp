// Image type conversions: bilevel, greys, indexed colour, full colour (three
// ink layers) and CMYK (four ink layers). Each replaces the colour table (and
// the layer and combination tables), resets the display map, and drops the
// colourways (after asking), the areas, the per-colour protection and the
// undo history. The black-generation curve lives in the preferences.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "design/areas/areas.h"
#include "design/charts/charts.h"
#include "design/colors/colors.h"
#include "design/colors/colors_internal.h"
#include "design/drawing/drawing.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/imagestore/undo.h"
#include "design/shell/shell.h"
#include "design/shell/view.h"
#include "msgcat/msgcat.h"

int COL_Luminance(int r, int g, int b) {
  return static_cast<int>(0.299001 * r + 0.586601 * g + 0.114401 * b);
}

void COL_BlackGeneration(const uint8_t* curve, int r, int g, int b, uint8_t out[4]) {
  int c = 255 - r, m = 255 - g, y = 255 - b;
  const int k = curve[std::min({c, m, y})];
  if (k >= 255) {
    c = m = y = 0;
  } else {
    c = (c - k) * 255 / (255 - k);
    m = (m - k) * 255 / (255 - k);
    y = (y - k) * 255 / (255 - k);
  }
  // A curve raised above the diagonal gives black above the smallest ink and
  // so negative differences: those inks are left out.
  out[0] = static_cast<uint8_t>(std::clamp(c, 0, 255));
  out[1] = static_cast<uint8_t>(std::clamp(m, 0, 255));
  out[2] = static_cast<uint8_t>(std::clamp(y, 0, 255));
  out[3] = static_cast<uint8_t>(k);
}

void COL_DefaultBlackCurve(uint8_t* curve) {
  for (int i = 0; i < 256; ++i) curve[i] = static_cast<uint8_t>(255.0 * (i / 255.0) * (i / 255.0));
}

void COL_ClearProtection() {
  if (!Image.extra || !Image.extra->protection || !RLE_size) return;
  std::memset(Image.extra->protection, 0, RLE_size->mask_bit);
}

namespace {

// What every conversion does after its tables are in place.
void Finish() {
  COL_ClearProtection();
  Area_End();
  U_Reset();
  Image.state = IMG_STATE_MODIFIED;
}

// The redraw after the pixels were renumbered: the view samples the image
// anew, since the values it holds are the old indexes.
void Redraw() {
  ZK_ColorTable(6);
  DisplayImage(0);
}

std::vector<uint8_t> LuminanceTable() {
  std::vector<uint8_t> lum(Image.ncolors);
  for (uint32_t i = 0; i < Image.ncolors; ++i) {
    const ColorEntry& c = Image.colors[i];
    lum[i] = static_cast<uint8_t>(COL_Luminance(c.r, c.g, c.b));
  }
  return lum;
}

// Builds the layer table of a full-colour (4 layers) or CMYK (5) image and
// the level of every colour, then makes the image layered of that type.
void ToLayers(int layers, int type) {
  ImageRec& im = Image;
  const uint32_t n = im.ncolors;
  std::vector<ColorEntry> palette(im.colors, im.colors + n);
  Q_Alloc(layers);
  Q_SetColor(1, 0, 255, 255);
  Q_SetColor(2, 255, 0, 255);
  Q_SetColor(3, 255, 255, 0);
  if (layers == 5) Q_SetColor(4, 0, 0, 0);
  for (int L = 1; L < layers; ++L) Q_SetLevels(L, 256);
  im.combinations = static_cast<uint8_t*>(calloc_m(std::max<size_t>(n, 1), static_cast<size_t>(layers)));
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t* q = im.combinations + static_cast<size_t>(i) * layers;
    const ColorEntry& c = palette[i];
    if (layers == 4) {
      q[1] = q_int_tone[1][255 - c.r];
      q[2] = q_int_tone[2][255 - c.g];
      q[3] = q_int_tone[3][255 - c.b];
    } else {
      uint8_t k[4];
      COL_BlackGeneration(Cfg.tone_curve, c.r, c.g, c.b, k);
      for (int L = 0; L < 4; ++L) q[L + 1] = q_int_tone[L + 1][k[L]];
    }
  }
  SetImageType(type);
  SetImageCompression(0, 1);
}

}  // namespace

int COL_ApplyBilevel(int threshold) {
  if (!CW_Free(1)) {
    SetColormap(0x60);
    return 0;
  }
  const std::vector<uint8_t> lum = LuminanceTable();
  std::vector<uint32_t> map(std::max<size_t>(lum.size(), 1));
  for (size_t i = 0; i < lum.size(); ++i) map[i] = lum[i] < threshold ? 1 : 0;
  Q_Free();
  SetImageType(IMG_TYPE_BILEVEL);
  RebuildIndexes(2, map.data(), 0);
  Image.colors[0] = {0, 255, 255, 255};
  Image.colors[1] = {0, 0, 0, 0};
  SetColormap(0x30);
  SetColorTableMode(0);
  Finish();
  Redraw();
  return 1;
}

void COL_BilevelPreview(int threshold) {
  for (uint32_t i = 0; i < Image.ncolors; ++i) {
    const ColorEntry& c = Image.colors[i];
    Image.display_map[i] = COL_Luminance(c.r, c.g, c.b) < threshold ? 0u : 0x00FFFFFFu;
  }
  UpdateDisplay(1);
}

int COL_BilevelEvent(int* threshold, int item, intptr_t value, int live) {
  switch (item) {
    case 183:
      *threshold = std::clamp(static_cast<int>(value), 0, 255);
      COL_BilevelPreview(*threshold);
      return 0;
    case 190:
      *threshold = std::clamp(static_cast<int>(value), 0, 255);
      if (!live) COL_BilevelPreview(*threshold);
      return 0;
    case 185: return 1;
    case 186: return -1;
    default: return 0;
  }
}

void Convto_bilevel() {
  int t = 128;
  COL_BilevelPreview(t);
  COL_ShowToolbar(1, 0);
  for (;;) {
    int item = 0, value = 0, live = 0;
    const int got = COL_ToolbarWait(&item, &value, &live);
    const int r = got < 0 ? -1 : got == 0 ? 0 : COL_BilevelEvent(&t, item, value, live);
    if (got > 0 && (item == 183 || item == 190)) {
      COL_SetToolbarValue(183, t);
      COL_SetToolbarValue(190, t);
    }
    if (r < 0) {
      SetColormap(0x60);
      break;
    }
    if (r > 0) {
      COL_ApplyBilevel(t);
      break;
    }
  }
  COL_ShowToolbar(0, 0);
}

void Convto_grays() {
  if (!CW_Free(1)) return;
  Area_End();
  const std::vector<uint8_t> lum = LuminanceTable();
  Q_Free();
  U_Reset();
  std::vector<uint32_t> map(std::max<size_t>(lum.size(), 1));
  for (size_t i = 0; i < lum.size(); ++i) map[i] = 255u - lum[i];
  RebuildIndexes(256, map.data(), 0);
  SetImageType(IMG_TYPE_GREYS);
  for (int v = 0; v < 256; ++v) {
    const auto g = static_cast<uint8_t>(v);
    Image.colors[255 - v] = {0, g, g, g};
  }
  SetColormap(0x30);
  SetColorTableMode(0);
  Finish();
  Redraw();
}

void Convto_color() {
  if (!CW_Free(1)) return;
  SetGraphicContext(12);
  Q_Free();
  SetImageType(IMG_TYPE_INDEXED);
  SetColormap(0x70);
  Finish();
}

void Convto_fullcolor() {
  if (!CW_Free(1)) return;
  ToLayers(4, IMG_TYPE_FULLCOLOR);
  SetColormap(0xF0);
  Finish();
}

void Convto_cmyk(int) {
  if (!CW_Free(1)) return;
  ToLayers(5, IMG_TYPE_CMYK);
  SetColormap(0xB0);
  Finish();
  UpdateDisplay(1);
}

void Convto_cmyk_setup() {
  static CurveInput input[256];
  for (int i = 0; i < 256; ++i) input[i] = {0, Cfg.tone_curve[i]};
  uint8_t output[256];
  std::memcpy(output, Cfg.tone_curve, sizeof output);
  CC_ResetLinear();
  CC_SetData(input, 256, output);
  CC_SetTitle(MSX[706]);
  CC_SetOptions(0);
  // Without an editor on the screen there is nothing to wait for: the curve
  // is taken as it stands.
  if (CC_Main(3)) {
    for (;;) {
      const int type = WaitEvent();
      if (type == XE_PRESS2 || type == EVENT_CURVE_CLOSED || type == 1030) break;
    }
  }
  std::memcpy(Cfg.tone_curve, output, sizeof output);
  CC_Main(4);
}

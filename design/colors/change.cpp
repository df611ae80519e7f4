// The colour change dialog: a palette colour, or a layer's ink colour, edited
// in the colour editor with every change applied at once. A layer's change
// recomputes the palette on the worker pool in chunks of
// CCH_CHUNK colours. Owns CCH (the entry changed and the running flag).
#include <algorithm>
#include <cstring>

#include "design/charts/charts.h"
#include "design/colors/colors.h"
#include "design/colors/editor_internal.h"
#include "design/drawing/drawing.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/shell/shell.h"
#include "design/shell/view.h"
#include "platform/mt.h"

ChangeState CCH;

void CCH_Reset() { CCH = ChangeState{}; }

int CCH_Entries() {
  if (Image.n_layers > 0) return Image.layers ? Image.n_layers : 0;
  return Image.colors ? static_cast<int>(Image.ncolors) : 0;
}

void CCH_EntryColor(int entry, ChartEntry* out) {
  std::memset(out, 0, sizeof *out);
  if (entry < 0 || entry >= CCH_Entries()) return;
  if (Image.n_layers > 0) {
    const LayerRec& l = Image.layers[entry];
    out->red = l.r;
    out->green = l.g;
    out->blue = l.b;
  } else {
    const ColorEntry& c = Image.colors[entry];
    out->red = c.r;
    out->green = c.g;
    out->blue = c.b;
  }
}

int CCH_Chunks(uint32_t n, uint32_t (*ranges)[2], int max) {
  const int count = static_cast<int>(n / CCH_CHUNK) + 1;
  for (int k = 0; k < count && k < max; ++k) {
    ranges[k][0] = static_cast<uint32_t>(k) * CCH_CHUNK;
    ranges[k][1] = std::min<uint32_t>(n, (static_cast<uint32_t>(k) + 1) * CCH_CHUNK);
  }
  return count;
}

intptr_t ColorTable_Change_Color_Compute(intptr_t first, intptr_t end, intptr_t, intptr_t, intptr_t) {
  if (Image.n_layers <= 0 || !Image.combinations || !Image.colors || first < 0 || end <= first) return 0;
  const uint32_t a = static_cast<uint32_t>(std::min<intptr_t>(first, Image.ncolors));
  const uint32_t b = static_cast<uint32_t>(std::min<intptr_t>(end, Image.ncolors));
  Q_ComputePaletteRange(a, b);
  // The piece's display words follow in the same pass, while its colours are
  // still in the cache: the view redraws through the map alone.
  if (uint32_t* map = Image.display_map) {
    for (uint32_t i = a; i < b; ++i) {
      const ColorEntry& c = Image.colors[i];
      map[i] = (map[i] & 0xFF000000u) | Q_RGB(c.r, c.g, c.b);
    }
  }
  return 0;
}

int CCH_Recompute() {
  static uint32_t ranges[CCH_MAX_CHUNKS][2];
  const int count = std::min(CCH_Chunks(Image.ncolors, ranges, CCH_MAX_CHUNKS), CCH_MAX_CHUNKS);
  Q_PreparePalette();
  for (int k = 0; k < count; ++k)
    MT_Exec(0, ColorTable_Change_Color_Compute, ranges[k][0], ranges[k][1], 0, 0, 0);
  MT_Wait(0);
  return count;
}

void ColorTable_Change_Color_Preview(ChartEntry* record) {
  if (!record) return;
  const int entry = CCH.C_Change;
  if (entry < 0 || entry >= CCH_Entries()) return;
  if (Image.n_layers > 0) {
    LayerRec& l = Image.layers[entry];
    l.r = record->red;
    l.g = record->green;
    l.b = record->blue;
    Q_SetColortab(entry, nullptr);
    CCH_Recompute();
  } else {
    if (Image.display_map) Image.display_map[entry] = Q_RGB(record->red, record->green, record->blue);
    ColorEntry& c = Image.colors[entry];
    c.r = record->red;
    c.g = record->green;
    c.b = record->blue;
  }
  // The change stays whatever way the dialog ends: the image is unsaved.
  Image.state = IMG_STATE_MODIFIED;
  SetColormap(64);
  ZK_ColorTable(5);
}

int CCH_Event(int type, ChartEntry* record) {
  switch (type) {
    case XE_PRESS1: {
      ChartEntry picked;
      if (SH_Inp->window && SH_Inp->window == Gl.canvas_window && Image.n_layers == 0 &&
          CE_PixelColor(Mouse.color, &picked)) {
        *record = picked;
        ColorWindow(2, nullptr, record);
      }
      return 0;
    }
    case EVENT_COLOR_PICKED: case EVENT_COLOR_CHOSEN: ColorWindow(6, nullptr, &C_Selected); return 0;
    case EVENT_COLOR_ACCEPTED: {
      const int n = CCH_Entries();
      if (n <= 0) return 1;
      CCH.C_Change = (CCH.C_Change + 1) % n;
      CCH_EntryColor(CCH.C_Change, record);
      if (SH_Inp->detail != 0) return 1;
      SelectCurrent(CCH.C_Change);
      ColorWindow(12, nullptr, record);
      return 0;
    }
    // Nothing more will come (0), the function changed, a secondary press or
    // the editor closed.
    case 0: case 1030: case XE_PRESS2: case EVENT_COLOR_WINDOW_CLOSED: return 1;
    default: return 0;
  }
}

void ColorTable_Change_Color(int entry) {
  if (CCH.Lock || entry < 0 || entry >= CCH_Entries()) return;
  CCH.C_Change = entry;
  CCH.Lock = 1;
  SetColorTableMode(3);
  static ChartEntry record;
  CCH_EntryColor(entry, &record);
  Menu(10);
  ZK_SetCursor(1027);
  ColorWindow(3, ColorTable_Change_Color_Preview, &record);
  while (!CCH_Event(WaitEvent(), &record)) {
  }
  SetColorTableMode(0);
  GraphicContext(6);
  CurrentColor(5, 0);
  ZK_SetCursor(2048);
  ColorWindow(4, nullptr, nullptr);
  Menu(11);
  CCH.Lock = 0;
}

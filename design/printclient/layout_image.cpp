// Image page layout: the edited design as a grid of cells, each a copy of the
// design (repeated with its own repeat from the top left) in a chosen
// colourway, with an optional caption and colour boxes. Owns, from mode 1 to
// mode 3 of one sheet, the colourway colour maps (one slot per colourway) and
// the per-cell colour lists; BoundingBoxW/H keep the last cell pitch.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "colorlib/colorlib.h"
#include "design/charts/charts.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/printclient/printclient.h"
#include "design/shell/globals.h"
#include "design/shell/prefs.h"
#include "design/shell/shell_services.h"

// Measure rewrites both values, and the drawing functions read them to place cells, so Measure
// must run with the same settings before anything is drawn.
int BoundingBoxW = 0, BoundingBoxH = 0;
LayoutSettings UI_Layout;

namespace {

constexpr int kSlots = 201;      // colourways 0..200 have a map slot
constexpr int kBoxes = 64;       // colours of a cell's list
constexpr int kCaptionBytes = 512;

// The 32 bytes of text match the limit that EntryText writes with.
struct CellColorEntry {
  uint32_t color;
  char text[32];
  uint8_t out_of_gamut;
};
// The map is borrowed: it points either into Slots or at Image.display_map. Neither may be
// released or reallocated between mode 1 and the last mode 2 of the sheet.
struct CellColors {
  const uint32_t* map = nullptr;  // null: empty cell
  uint32_t map_size = 0;          // values at or above it have no colour
  int count = 0;                  // entries filled
  CellColorEntry entries[kBoxes] = {};
};

std::vector<std::vector<uint32_t>> Slots;  // colourway maps of this sheet
std::vector<CellColors> Cells;

// 56 x 44 warning icon, 7 bytes a row, least significant bit leftmost.
constexpr uint8_t kWarning[44][7] = {
    {0x00, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x3C, 0x00, 0x00, 0x00},
    {0x00, 0x00, 0x00, 0x7E, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00},
    {0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x80, 0xFF, 0x01, 0x00, 0x00},
    {0x00, 0x00, 0xC0, 0xE7, 0x03, 0x00, 0x00}, {0x00, 0x00, 0xC0, 0xC3, 0x03, 0x00, 0x00},
    {0x00, 0x00, 0xE0, 0xC3, 0x07, 0x00, 0x00}, {0x00, 0x00, 0xF0, 0x81, 0x0F, 0x00, 0x00},
    {0x00, 0x00, 0xF0, 0x00, 0x0F, 0x00, 0x00}, {0x00, 0x00, 0xF8, 0x00, 0x1F, 0x00, 0x00},
    {0x00, 0x00, 0x7C, 0x00, 0x3E, 0x00, 0x00}, {0x00, 0x00, 0x7C, 0x18, 0x3E, 0x00, 0x00},
    {0x00, 0x00, 0x3E, 0x3C, 0x7C, 0x00, 0x00}, {0x00, 0x00, 0x1F, 0x3C, 0xF8, 0x00, 0x00},
    {0x00, 0x00, 0x1F, 0x7E, 0xF8, 0x00, 0x00}, {0x00, 0x80, 0x0F, 0x7E, 0xF0, 0x01, 0x00},
    {0x00, 0xC0, 0x07, 0x7E, 0xE0, 0x03, 0x00}, {0x00, 0xC0, 0x07, 0x7E, 0xE0, 0x03, 0x00},
    {0x00, 0xE0, 0x03, 0x7E, 0xC0, 0x07, 0x00}, {0x00, 0xE0, 0x01, 0x7E, 0x80, 0x07, 0x00},
    {0x00, 0xF0, 0x01, 0x7E, 0x80, 0x0F, 0x00}, {0x00, 0xF8, 0x00, 0x3C, 0x00, 0x1F, 0x00},
    {0x00, 0x78, 0x00, 0x3C, 0x00, 0x1E, 0x00}, {0x00, 0x7C, 0x00, 0x3C, 0x00, 0x3E, 0x00},
    {0x00, 0x3E, 0x00, 0x3C, 0x00, 0x7C, 0x00}, {0x00, 0x1E, 0x00, 0x18, 0x00, 0x78, 0x00},
    {0x00, 0x1F, 0x00, 0x18, 0x00, 0xF8, 0x00}, {0x80, 0x0F, 0x00, 0x00, 0x00, 0xF0, 0x01},
    {0x80, 0x0F, 0x00, 0x00, 0x00, 0xF0, 0x01}, {0xC0, 0x07, 0x00, 0x18, 0x00, 0xE0, 0x03},
    {0xE0, 0x03, 0x00, 0x3C, 0x00, 0xC0, 0x07}, {0xE0, 0x03, 0x00, 0x7E, 0x00, 0xC0, 0x07},
    {0xF0, 0x01, 0x00, 0x7E, 0x00, 0x80, 0x0F}, {0xF8, 0x00, 0x00, 0x3C, 0x00, 0x00, 0x1F},
    {0xF8, 0x00, 0x00, 0x18, 0x00, 0x00, 0x1F}, {0x7C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3E},
    {0x7C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3E}, {0xFC, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3F},
    {0xFC, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F}, {0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F},
    {0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, {0xE0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x07},
};

inline uint32_t Word(int r, int g, int b) {
  return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16;
}

// Black on light colours, white on dark ones. Yellow has a brightness of 226 and gets black; pure
// blue has 28 and gets white.
uint32_t Contrast(uint32_t c) {
  int luma = static_cast<int>(0.3 * (c & 0xFF) + 0.59 * ((c >> 8) & 0xFF) + 0.11 * ((c >> 16) & 0xFF));
  return luma > 128 ? 0 : 0xFFFFFF;
}

// N: ink layers of a layered image, else its colours.
int ColorNumber() { return Image.n_layers > 0 ? Image.n_layers : static_cast<int>(Image.ncolors); }

// A name wins over any value; otherwise the text depends on the entry kind, and an unknown kind
// leaves it empty. The buffer must hold at least 32 bytes.
void EntryText(const ChartEntry& c, char* out) {
  out[0] = 0;
  if (c.name[0]) {
    snprintf(out, 32, "%.*s", CHART_NAME_BYTES - 1, c.name);
    return;
  }
  switch (c.flags & CHART_KIND_MASK) {
    case CHART_KIND_RGB: snprintf(out, 32, "%s", ColorAtlas_GetCode(c.red, c.green, c.blue, 0)); break;
    case CHART_KIND_NUMBERS:
      snprintf(out, 32, "%s",
               ColorAtlas_GetCode(c.data.numbers[0], c.data.numbers[1], c.data.numbers[2], 0));
      break;
    case CHART_KIND_LAB:
      snprintf(out, 32, "%.2f %.2f %.2f", c.data.lab[0], c.data.lab[1], c.data.lab[2]);
      break;
    default: break;
  }
}

// Pixel measures shared by the drawing steps. The four margins are the room reserved around the
// copy for captions and for boxes placed outside it.
struct Geometry {
  double scale;
  int pw, ph, icon_w, icon_h, cw, ch, lw, gx, gy, t;
  int top = 0, bottom = 0, left = 0, right = 0;
  bool boxes = false;
  int bw = 0, bh = 0, label = 0, lh = 0, pos = 0, inside = 0;
};

// Turns the settings into pixels and, as a side effect, stores the cell pitch in BoundingBoxW and
// BoundingBoxH.
Geometry Measure(const LayoutSettings* s) {
  Geometry g{};
  const double res = s->resolution;
  // Image pixels per page pixel, taken from the width and used for both directions. An image 2000
  // pixels wide printed at 100 mm and 10 pixels per mm gives 2. A zero copy width gives 1 instead
  // of a division by zero.
  g.scale = s->copy_w * res > 0 ? Image.width / (s->copy_w * res) : 1.0;
  g.pw = static_cast<int>(s->page_w * res);
  g.ph = static_cast<int>(s->page_h * res);
  // The icon prints as if at 400 dots per inch, about 3.6 mm wide; at 10 pixels per mm that is 35
  // x 27 pixels.
  g.icon_w = static_cast<int>(56 * 25.4 * res / 400);
  g.icon_h = static_cast<int>(44 * 25.4 * res / 400);
  double w = s->cell_size_set ? s->cell_w : s->copy_w, h = s->cell_size_set ? s->cell_h : s->copy_h;
  g.cw = static_cast<int>(w * res);
  g.ch = static_cast<int>(h * res);
  g.lw = static_cast<int>(std::max(0.5 * res, 1.0));
  // A gap that is set never vanishes through truncation: it is at least one pixel, while a gap of
  // 0 stays 0.
  g.gx = Cfg.gap_x != 0 ? static_cast<int>(std::max(Cfg.gap_x * res, 1.0)) : 0;
  g.gy = Cfg.gap_y != 0 ? static_cast<int>(std::max(Cfg.gap_y * res, 1.0)) : 0;
  g.t = static_cast<int>(std::max(Cfg.text_mm * res, 1.0));
  const int half = static_cast<int>(0.5 * res);
  // The caption takes its text height plus half a millimetre, above the copy for position 0 and
  // below it otherwise.
  if (Cfg.caption_on) (Cfg.caption_pos == 0 ? g.top : g.bottom) += g.t + half;
  // The flags pack several choices: bit 0 switches boxes on, bit 1 puts them inside the copy, bits
  // 2 and 3 choose the side, and bits 4 to 6 the label place. The value 21 means boxes on,
  // outside, below the copy, with labels above them.
  g.boxes = (Cfg.box_flags & 1) && ColorNumber() < 64;
  if (g.boxes) {
    g.bw = static_cast<int>(Cfg.box_w * res);
    g.bh = static_cast<int>(Cfg.box_h * res);
    g.label = (Cfg.box_flags >> 4) & 7;
    // Only labels above (1) or below (4) a box need a strip of their own; 2 and 3 are written on
    // the colour itself.
    g.lh = (g.label == 1 || g.label == 4) ? static_cast<int>((Cfg.text_mm + 0.5) * res) : 0;
    g.pos = (Cfg.box_flags >> 2) & 3;
    g.inside = (Cfg.box_flags >> 1) & 1;
    // Boxes inside the copy cover part of the design and so reserve no margin.
    if (!g.inside) {
      switch (g.pos) {
        case 0: g.top += g.bh + g.lh; break;
        case 1: g.bottom += g.bh + g.lh; break;
        case 2: g.right += g.bw; break;
        default: g.left += g.bw; break;
      }
    }
  }
  const int cols = std::max(s->columns, 1), rows = std::max(s->rows, 1);
  // Shrinks cells until the grid with its gaps and margins fits the page: 2000 pixels, 3 columns
  // and gaps of 10 give at most (2000 - 20) / 3 = 660. The scale is unchanged, so a smaller cell
  // shows less of the design, not a reduced one. Tiled sheets and pages without a size keep the
  // full cell.
  if (g.pw != 0 && g.ph != 0 && !s->tiled) {
    g.cw = std::min(g.cw, (g.pw - g.gx * (cols - 1) - (g.left + g.right) * cols) / cols);
    g.ch = std::min(g.ch, (g.ph - g.gy * (rows - 1) - (g.top + g.bottom) * rows) / rows);
  }
  BoundingBoxW = g.cw + g.gx + g.left + g.right;
  BoundingBoxH = g.ch + g.gy + g.top + g.bottom;
  return g;
}

// Prepares the colours of the sheet. The global display profile is swapped for the sheet's own
// while the maps are built and must be put back at the end, so an early return added here would
// leave the wrong profile in force.
void Begin(const LayoutSettings* s) {
  const CcsHandle saved = Gl.display_profile;
  if (s->profile) Gl.display_profile = s->profile;
  Slots.assign(kSlots, {});
  // The clamp keeps the loop inside the fixed cells array, whatever the grid asks for.
  const int cells = std::clamp(s->columns * s->rows, 0, LAYOUT_CELLS);
  Cells.assign(cells, {});
  const int n = ColorNumber(), boxes = std::min(n, kBoxes);
  // Colourway maps hold one word per colour index; values past it are white.
  const uint32_t map_size = std::max<uint32_t>(Image.ncolors, 1);
  for (int k = 0; k < cells; ++k) {
    // Zero means an empty cell; other values are the colourway number plus one, so 3 selects
    // colourway index 2.
    const int byte = s->cells[k];
    if (!byte) continue;
    CellColors& c = Cells[k];
    if (Image.n_colorways > 0 && Image.colorways) {
      const int w = byte - 1;
      // A cell naming a colourway that does not exist keeps its null map, and the drawing steps
      // then skip it.
      if (w >= kSlots || w >= Image.n_colorways) continue;
      ColorwayRec& cw = Image.colorways[w];
      const int own = std::min<int>(boxes, cw.count);
      // Cells with the same colourway share one map, built at its first use. The gamut marks are
      // cleared before CW_SetColormap and copied into the list only after it, so marks from an
      // earlier sheet are not carried over.
      if (Slots[w].empty()) {
        for (int j = 0; j < own; ++j) cw.colors[j].flags &= ~CHART_OUT_OF_GAMUT;
        // White first, then the display colours, so indices that CW_SetColormap does not set still
        // have a defined colour.
        Slots[w].assign(map_size, 0xFFFFFF);
        if (Image.display_map)
          std::copy_n(Image.display_map, std::min<uint32_t>(Image.ncolors, map_size), Slots[w].begin());
        CW_SetColormap(w, Slots[w].data());
      }
      c.map = Slots[w].data();
      c.map_size = map_size;
      c.count = own;
      for (int j = 0; j < own; ++j) {
        const ChartEntry& e = cw.colors[j];
        c.entries[j].color = Word(e.red, e.green, e.blue);
        EntryText(e, c.entries[j].text);
        c.entries[j].out_of_gamut = (e.flags & CHART_OUT_OF_GAMUT) ? 1 : 0;
      }
    } else {
      // Without colourways the value of the cell no longer matters: any nonzero cell shows the
      // design in its display colours.
      if (!Image.display_map) continue;
      c.map = Image.display_map;
      c.map_size = map_size;
      c.count = boxes;
      // Only colours are filled in here; the label texts stay empty and the gamut marks stay 0
      // from the initialisation.
      for (int j = 0; j < boxes; ++j) {
        if (Image.n_layers > 0 && Image.layers)
          c.entries[j].color = Word(Image.layers[j].r, Image.layers[j].g, Image.layers[j].b);
        else if (Image.colors)
          c.entries[j].color = Word(Image.colors[j].r, Image.colors[j].g, Image.colors[j].b);
      }
    }
  }
  Gl.display_profile = saved;
}

// Paints the design line by line across the whole grid. It writes through raw pixel pointers and
// therefore limits itself to the raster instead of depending on the page clip.
void DrawCopies(const LayoutSettings* s, const Geometry& g) {
  PageRec* page = s->page;
  // Shrinking in Measure can leave no room at all and even give negative sizes, which must not
  // reach the buffer size below.
  if (g.cw <= 0 || g.ch <= 0) return;
  std::vector<uint32_t> line(static_cast<size_t>(g.cw) + 100);
  const int cells = static_cast<int>(Cells.size());
  const int cols = std::max(s->columns, 1);
  // Only the rows of the band are sampled.
  for (int y = 0; y < g.ch; ++y) {
    // The cells differ only in their colour map, so a line of colour indices is sampled once, when
    // the first visible cell needs it, and reused for the others.
    bool filled = false;
    for (int k = 0; k < cells; ++k) {
      const CellColors& c = Cells[k];
      if (!c.map) continue;
      const int x0 = (k % cols) * BoundingBoxW, y0 = (k / cols) * BoundingBoxH;
      const int py = y0 + g.top + y;
      // The raster may hold just a band of the sheet, starting at offset_y; positions here are
      // sheet positions.
      if (py < page->offset_y || py >= page->offset_y + page->height) continue;
      if (!filled) {
        FloatScaleLineRepeat(static_cast<int>(y * g.scale), 0, g.cw, g.scale, line.data());
        filled = true;
      }
      // The part of the row inside the raster.
      int from = x0 + g.left, n = g.cw;
      // Pixels left of the raster are skipped in both source and target. A copy starting at 100 on
      // a raster starting at 130 skips 30, so the first pixel written takes line[30].
      int skip = std::max(page->offset_x - from, 0);
      int end = std::min(from + n, page->offset_x + page->width);
      if (from + skip >= end) continue;
      uint32_t* dst = PAGE_GetPointer(page, from + skip, py);
      if (!dst) continue;
      for (int i = skip; i < end - from; ++i) {
        uint32_t v = line[i];
        *dst++ = v < c.map_size ? c.map[v] : 0xFFFFFF;
      }
    }
  }
}

// Draws the colour list of a cell as a row for positions 0 and 1 (top, bottom) or as a column for
// 2 and 3 (right, left).
void DrawBoxes(const LayoutSettings* s, const Geometry& g) {
  PageRec* page = s->page;
  const int cols = std::max(s->columns, 1);
  const int half = static_cast<int>(0.5 * s->resolution);
  // A caption at the top comes first, so the boxes start beneath it.
  const int above_caption = (Cfg.caption_on && Cfg.caption_pos == 0) ? g.t + half : 0;
  for (size_t k = 0; k < Cells.size(); ++k) {
    const CellColors& c = Cells[k];
    if (!c.map) continue;
    const int x0 = static_cast<int>(k % cols) * BoundingBoxW, y0 = static_cast<int>(k / cols) * BoundingBoxH;
    // The clip leaves out the gap, so a long row of boxes or a wide label cannot run into the next
    // cell.
    PAGE_SetClip(page, x0, y0, BoundingBoxW - g.gx, BoundingBoxH - g.gy);
    int bx = x0, by = y0 + above_caption, sx = 0, sy = 0;
    if (g.pos <= 1) {
      sx = g.bw;
      // Outside boxes start right below the copy; inside ones move up by their own height to end
      // at its lower edge.
      if (g.pos == 1) by += g.ch - (g.inside ? g.bh : 0);
      if (g.label == 1 && !g.inside) by += g.lh;
      if (g.label == 4 && g.inside) by -= g.lh;
    } else {
      // The step includes the label strip so that a label does not fall on the neighbouring box.
      sy = g.bh + g.lh;
      if (g.pos == 2) bx += g.cw - (g.inside ? g.bw : 0);
      if (g.label == 1) by += g.lh;
    }
    for (int j = 0; j < c.count; ++j) {
      const CellColorEntry& e = c.entries[j];
      const int X = bx + j * sx, Y = by + j * sy;
      // Inside the copy a white backing goes under box and label, otherwise the label would be
      // printed straight onto the design.
      if (g.inside)
        PAGE_FillRect(page, X, Y - (g.label == 1 ? g.lh : 0), g.bw,
                      g.bh + ((g.label == 1 || g.label == 4) ? g.lh : 0), 0xFFFFFF);
      // The inset on all four sides leaves a thin frame that separates neighbouring colours.
      PAGE_FillRect(page, X + g.lw, Y + g.lw, g.bw - 2 * g.lw, g.bh - 2 * g.lw, e.color);
      const uint32_t contrast = Contrast(e.color);
      const int tx = X + 2 * g.lw;
      // Labels 1 and 4 stand beside the colour and are black; 2 and 3 stand on it and use the
      // contrast colour.
      switch (g.label) {
        case 1: PAGE_DrawText(page, g.t, e.text, tx, Y - g.t + g.lw, 0, 0); break;
        case 2: PAGE_DrawText(page, g.t, e.text, tx, Y + 2 * g.lw, contrast, 0); break;
        case 3: PAGE_DrawText(page, g.t, e.text, tx, Y + g.bh - g.t - g.lw, contrast, 0); break;
        case 4: PAGE_DrawText(page, g.t, e.text, tx, Y + g.bh + g.lw, 0, 0); break;
        default: break;
      }
      // At 2 pixels per mm or less the icon would be at most 7 pixels wide, too small to
      // recognise, so it is left out.
      if (e.out_of_gamut && s->resolution > 2)
        DrawWarning(page, X + g.bw - 3 * g.lw - g.icon_w, Y + g.bh - 3 * g.lw - g.icon_h, g.icon_w,
                    g.icon_h, contrast, 0);
    }
  }
}

// Writes the expanded caption of a cell, clipped to that cell like the boxes.
void DrawCaptions(const LayoutSettings* s, const Geometry& g) {
  PageRec* page = s->page;
  const int cols = std::max(s->columns, 1);
  const double res = s->resolution;
  // A bottom caption must clear the box strip in both cases: boxes below lie between copy and
  // caption, and boxes above push the copy down by the same amount.
  const int band = (g.boxes && !g.inside && g.pos <= 1) ? g.bh + g.lh : 0;
  for (size_t k = 0; k < Cells.size(); ++k) {
    if (!Cells[k].map) continue;
    const int x0 = static_cast<int>(k % cols) * BoundingBoxW, y0 = static_cast<int>(k / cols) * BoundingBoxH;
    PAGE_SetClip(page, x0, y0, BoundingBoxW - g.gx, BoundingBoxH - g.gy);
    // Undoes the plus one of the cell value. Without a matching colourway the name stays null and
    // $v expands to nothing.
    const int w = s->cells[k] - 1;
    const char* cw = (Image.n_colorways > 0 && Image.colorways && w < Image.n_colorways)
                         ? Image.colorways[w].name : nullptr;
    char text[kCaptionBytes];
    PC_ExpandCaption(Cfg.caption, cw, text, sizeof text);
    int y = Cfg.caption_pos == 0 ? static_cast<int>(y0 + 0.5 * res)
                                 : static_cast<int>(y0 + g.ch + band + 0.5 * res);
    PAGE_DrawText(page, g.t, text, x0, y, 0, 0);
  }
}

// Cuts silently when the buffer is full and keeps the text terminated; *n must be below size on
// entry.
void Append(char* out, size_t size, size_t* n, const char* text) {
  for (; *text && *n + 1 < size; ++text) out[(*n)++] = *text;
  out[*n] = 0;
}

}  // namespace

void DrawWarning(PageRec* page, int x, int y, int width, int height, uint32_t color, int angle) {
  PAGE_DrawIcon(page, x, y, 56, 44, width, height, color, angle, &kWarning[0][0]);
}

// With the cell list empty, a mode 2 without a new mode 1 paints no cells.
void PC_ImageLayoutReset() {
  UI_Layout = LayoutSettings{};
  BoundingBoxW = BoundingBoxH = 0;
  Cells.clear();
}

// Replaces a $ and the letter after it by a value and copies other characters unchanged. An
// unknown letter disappears together with its $. The buffer needs at least one byte.
void PC_ExpandCaption(const char* templ, const char* colorway, char* out, size_t size) {
  size_t n = 0;
  out[0] = 0;
  const time_t now = time(nullptr);
  struct tm lt;
  localtime_r(&now, &lt);
  // Pixels per length unit, with 1 standing in when it is unset. A width of 2000 at a resolution
  // of 20 is written as 100.
  const double ppm = Image.resolution > 0 ? Image.resolution : 1;
  char buf[300];
  for (const char* p = templ; *p; ++p) {
    if (*p != '$') {
      char one[2] = {*p, 0};
      Append(out, size, &n, one);
      continue;
    }
    // A lone $ at the end is dropped; stopping here also keeps the loop from stepping past the
    // terminator.
    if (!*++p) break;
    buf[0] = 0;
    switch (*p) {
      case 'c': snprintf(buf, sizeof buf, "%u", Image.ncolors); break;
      case 'd': strftime(buf, sizeof buf, "%d", &lt); break;
      case 'e':
        snprintf(buf, sizeof buf, "%d,%d", static_cast<int>(Image.repeat_width / ppm),
                 static_cast<int>(Image.repeat_height / ppm));
        break;
      case 'm': strftime(buf, sizeof buf, "%m", &lt); break;
      case 'n': {
        const char* path = Gl.image_path;
        const char* slash = strrchr(path, '/');
        // Backslashes count as separators only when the path has no forward slash.
        if (!slash) slash = strrchr(path, '\\');
        snprintf(buf, sizeof buf, "%.250s", slash ? slash + 1 : path);
        // Cuts at the first dot, not the last: rose.v2.tif becomes rose.
        if (char* dot = strchr(buf, '.')) *dot = 0;
        break;
      }
      case 'p': {
        const int i = Cfg.printer;
        // An index outside the list gives an empty text here, not the first printer.
        if (i < PRINTER_LIST_RECORDS) snprintf(buf, sizeof buf, "%s", PR_list[i].name);
        break;
      }
      case 'r': snprintf(buf, sizeof buf, "%.2f", Image.resolution); break;
      case 's':
        snprintf(buf, sizeof buf, "%d,%d", static_cast<int>(Image.width / ppm),
                 static_cast<int>(Image.height / ppm));
        break;
      case 't': strftime(buf, sizeof buf, "%H:%M", &lt); break;
      case 'v': {
        size_t k = 0;
        int depth = 0;
        // Leaves out text in parentheses, nested ones included, and ignores a closing one without
        // a partner. "Red (warm (a)) 2" becomes "Red  2", with both spaces kept.
        for (const char* c = colorway ? colorway : ""; *c && k + 1 < sizeof buf; ++c) {
          if (*c == '(') ++depth;
          else if (*c == ')') depth = std::max(depth - 1, 0);
          else if (depth == 0) buf[k++] = *c;
        }
        buf[k] = 0;
        break;
      }
      case 'y': strftime(buf, sizeof buf, "%Y", &lt); break;
      default: break;
    }
    // Inserted values are not scanned again, so a $ inside a name stays as it is.
    Append(out, size, &n, buf);
  }
}

// Mode 0 can be called on its own, while mode 2 needs the maps and lists made by mode 1.
void DrawImageLayout(int mode, LayoutSettings* s, int* width, int* height) {
  switch (mode) {
    case 0: {
      Geometry g = Measure(s);
      // The pitch contains a gap that the last column does not need: 3 columns of 660 + 10 make
      // 2010, less 10 is 2000.
      if (width) *width = std::max(s->columns, 1) * BoundingBoxW - g.gx;
      if (height) *height = std::max(s->rows, 1) * BoundingBoxH - g.gy;
      break;
    }
    case 1: Begin(s); break;
    case 2: {
      // Measured again because another call may have changed the shared pitch since.
      Geometry g = Measure(s);
      // The order matters: boxes may lie inside the copy and would be painted over if the design
      // came later.
      DrawCopies(s, g);
      if (g.boxes) DrawBoxes(s, g);
      if (Cfg.caption_on) DrawCaptions(s, g);
      PAGE_SetClip(s->page, 0, 0, 0, 0);
      break;
    }
    case 3:
      // Both go together, since cell maps may point into Slots.
      Slots.clear();
      Cells.clear();
      break;
    default: break;
  }
}

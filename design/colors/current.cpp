// The current-colour panel's readings: what the two boxes show (colours and
// texts) for each reading mode, the current drawing colour, the densitometer
// of bilevel images and the texts of a chart colour. The panel window draws
// what CUR_Compute fills; CurrentColorMode is the reading a dialog chose.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "colorlib/colorlib.h"
#include "design/charts/charts.h"
#include "design/colors/colors.h"
#include "design/colors/current_internal.h"
#include "design/drawing/drawing.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/shell/shell.h"
#include "design/shell/view.h"

// Computes what the current-colour panel shows and leaves the drawing to its window. CUR_Compute
// takes the reading number from CUR_Mode, then fills a left and a right box from the drawing
// colour in Dw, the pointer's pixel in Mouse, the palette and display map in Image, and the chart
// entry C_Current. Colours travel as words with red in the low byte, then green, then blue. Chart
// entries get their texts from CurrentColor_CWtexts, and bilevel images get a dark share measured
// around the pointer by CurrentColor_Densitometer.
int32_t CurrentColorMode = 0;
const uint8_t* CUR_TransferCurve = nullptr;

namespace {

uint32_t Word(int r, int g, int b) {
  return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16;
}
uint32_t PaletteWord(uint32_t i) {
  if (i >= Image.ncolors + 1) return 0;
  const ColorEntry& c = Image.colors[i];
  return Word(c.r, c.g, c.b);
}
// The weights add up to 1.000003, slightly above 1, so that truncation keeps white at 255: 255 *
// 1.000003 is 255.0008. A sum just below 1 would give 254.
int Lum(uint32_t w) {
  return static_cast<int>(0.299001 * (w & 0xFF) + 0.586601 * ((w >> 8) & 0xFF) + 0.114401 * ((w >> 16) & 0xFF));
}
int TransferOutput(int p) { return CUR_TransferCurve ? CUR_TransferCurve[p] : p; }
// Multiplying by 0x010101 copies the value into all three channels, so 128 becomes 0x808080. It
// holds for 0..255 only; a larger value would carry into the next channel.
uint32_t Grey(int g) { return static_cast<uint32_t>(g) * 0x010101u; }

void ChartTexts(const ChartEntry* c, CurrentSide* side) {
  CurrentColor_CWtexts(c, side->title, side->lines[0], side->lines[1], side->lines[2]);
}

}  // namespace

uint32_t CurrentColor_GetRGB() {
  switch (Image.image_type) {
    case IMG_TYPE_BILEVEL:
    case IMG_TYPE_INDEXED: return PaletteWord(Dw.color);
    case IMG_TYPE_GREYS: {
      // For grey images the low byte of the drawing colour counts ink, not light: 0 gives white
      // (255) and 255 gives black.
      const int g = 255 - static_cast<int>(Dw.color & 0xFF);
      return Grey(g);
    }
    case IMG_TYPE_FULLCOLOR:
    case IMG_TYPE_CMYK:
    case IMG_TYPE_LAYERED: return Image.n_layers > 0 ? q_get_selected_rgb(0) : 0;
    default: return 0;
  }
}

// Returns the dark share, 0 to just under 1, of the pixels in a window around x, y. The window
// grows with the tool size (size 10 gives r = 8, so 16 columns) and is clipped to the image, so
// near an edge fewer pixels are averaged.
double CurrentColor_Densitometer(int x, int y) {
  const int r = Dw.settings.size / 2 + 3;
  const int x0 = x - r - 1;
  const int cx0 = std::max(x0, 0), cx1 = std::min(x0 + 2 * r, Image.width);
  uint64_t dark = 0, light = 0;
  if (cx1 > cx0 && ImageHasRows(&Image)) {
    std::vector<uint32_t> row(static_cast<size_t>(cx1 - cx0));
    EXP_Cache(9);  // written lines reach the store before the uncached reading
    EXP_Cache(0);
    for (int yy = y - r - 1; yy <= y + r - 1; ++yy) {
      if (yy < 0 || yy >= Image.height) continue;
      EXP_LineRead(row.data(), yy, cx0, cx1 - cx0);
      for (uint32_t v : row) (v & 1 ? dark : light) += 1;
    }
    EXP_Cache(1);
  }
  // The loop counts set bits as dark. When palette entry 0 is the darker one, the clear bits are
  // the dark pixels, so the two counts change places.
  if (Image.ncolors >= 2 && Lum(PaletteWord(0)) < Lum(PaletteWord(1))) std::swap(dark, light);
  // The 0.001 keeps the division defined when no pixel was counted; the result is then 0.
  return static_cast<double>(dark) / (static_cast<double>(dark + light) + 0.001);
}

// Fills the title and three lines from a chart entry, by its kind. The title buffer must hold
// CUR_TITLE_BYTES and each line CUR_LINE_BYTES. Texts are cleared first, so lines a kind doesn't
// use come back empty.
void CurrentColor_CWtexts(const ChartEntry* c, char* title, char* line1, char* line2, char* line3) {
  char* lines[3] = {line1, line2, line3};
  for (char* l : lines) l[0] = 0;
  title[0] = 0;
  const int kind = c->flags & CHART_KIND_MASK;
  char own[CUR_TITLE_BYTES] = {};
  switch (kind) {
    case CHART_KIND_RGB:
      tocod(c->red, c->green, c->blue, own);
      std::snprintf(line1, CUR_LINE_BYTES, "R: %d", c->red);
      std::snprintf(line2, CUR_LINE_BYTES, "G: %d", c->green);
      std::snprintf(line3, CUR_LINE_BYTES, "B: %d", c->blue);
      break;
    case CHART_KIND_NUMBERS:
      // Only the values handed to tocod are clamped to 0..255; the lines below print the stored
      // numbers unchanged.
      tocod(std::clamp<int>(c->data.numbers[0], 0, 255), std::clamp<int>(c->data.numbers[1], 0, 255),
            std::clamp<int>(c->data.numbers[2], 0, 255), own);
      std::snprintf(line1, CUR_LINE_BYTES, "R: %ld", static_cast<long>(c->data.numbers[0]));
      std::snprintf(line2, CUR_LINE_BYTES, "G: %ld", static_cast<long>(c->data.numbers[1]));
      std::snprintf(line3, CUR_LINE_BYTES, "B: %ld", static_cast<long>(c->data.numbers[2]));
      break;
    case CHART_KIND_LAB: {
      std::snprintf(own, sizeof own, "Lab");
      const float* lab = c->data.lab;
      // A name starting with '*' selects the LCh display of the same Lab values.
      if (c->name[0] == '*') {
        float L, C, h;
        Lab_to_LCh(lab[0], lab[1], lab[2], &L, &C, &h);
        std::snprintf(line1, CUR_LINE_BYTES, "L: %.2f", L);
        std::snprintf(line2, CUR_LINE_BYTES, "C: %.2f", C);
        std::snprintf(line3, CUR_LINE_BYTES, "h: %.2f", h);
      } else {
        std::snprintf(line1, CUR_LINE_BYTES, "L: %.2f", lab[0]);
        std::snprintf(line2, CUR_LINE_BYTES, "a: %.2f", lab[1]);
        std::snprintf(line3, CUR_LINE_BYTES, "b: %.2f", lab[2]);
      }
      break;
    }
    case CHART_KIND_NUMBER: std::snprintf(own, sizeof own, "%ld", static_cast<long>(c->data.number)); break;
    case CHART_KIND_SPECTRUM: std::snprintf(own, sizeof own, "Spectrum"); break;
    case CHART_KIND_INKS: {
      std::snprintf(own, sizeof own, "Spot");
      int n = 0;
      // Shows the first three channels with ink out of twelve, skipping empty ones, so the channel
      // number is printed with each. A stored 128 gives 128 / 2.55 + 0.5 = 50.7, shown as 50 %.
      for (int ch = 0; ch < 12 && n < 3; ++ch) {
        if (!c->data.inks[ch]) continue;
        std::snprintf(lines[n++], CUR_LINE_BYTES, "Ch%d: %d %%", ch + 1,
                      static_cast<int>(c->data.inks[ch] / 2.55 + 0.5));
      }
      break;
    }
    default: break;
  }
  // The entry's own name wins over the text built above. The precision bounds the read to the name
  // field, so a name filling it without a terminator is not overrun.
  if (c->name[0]) std::snprintf(title, CUR_TITLE_BYTES, "%.*s", static_cast<int>(sizeof c->name), c->name);
  else std::snprintf(title, CUR_TITLE_BYTES, "%s", own);
}

int CUR_Mode() {
  // A reading chosen by the dialog overrides the image type; an unknown type gives 0, which
  // CUR_Compute treats as nothing to show.
  if (CurrentColorMode) return CurrentColorMode;
  switch (Image.image_type) {
    case IMG_TYPE_BILEVEL: return 5;
    case IMG_TYPE_GREYS: return 6;
    case IMG_TYPE_INDEXED: return 3;
    case IMG_TYPE_FULLCOLOR:
    case IMG_TYPE_CMYK:
    case IMG_TYPE_LAYERED: return 7;
    default: return 0;
  }
}

int CUR_Compute(int full, int loading, CurrentReading* out) {
  *out = CurrentReading{};
  const int mode = CUR_Mode();
  out->mode = mode;
  // Leaves both boxes blank without a reading or a palette; PaletteWord has no null test of its
  // own and relies on this one.
  if (!mode || !Image.colors) return 0;
  const int64_t pointer = Mouse.color;
  const bool pixel = pointer >= 0;
  // The mask keeps only the index bits of the pointer value. Negative values are no pixel: -2
  // selects the chart colour in several readings below, and index then stays 0.
  const uint32_t index = pixel ? static_cast<uint32_t>(pointer) & (RLE_size ? RLE_size->index_mask : 0xFFFFFFu) : 0;
  CurrentSide& L = out->left;
  CurrentSide& R = out->right;
  // In readings 1 and 4 the left box also follows the pointer, so it has to be drawn on pointer
  // updates too.
  out->full = full || mode == 1 || mode == 4;
  switch (mode) {
    case 1: {
      if (!pixel) return mode;
      const int g = Lum(PaletteWord(index));
      L.colour = Grey(g);
      // Shown as ink percent: luminance 204 gives 100 - 80 = 20.00.
      std::snprintf(L.title, CUR_TITLE_BYTES, "%.2f", 100 - 100.0 * g / 255);
      R.colour = Image.display_map ? Image.display_map[index] & 0xFFFFFF : 0;
      // Takes the green byte of the displayed colour as its grey level.
      std::snprintf(R.title, CUR_TITLE_BYTES, "%.2f", 100 - 100.0 * ((R.colour >> 8) & 0xFF) / 255);
      out->right_has = 1;
      break;
    }
    case 2: {
      // The active colourway's entry for the current colour index; with the
      // pointer value -2 the chart or atlas colour on the right.
      const ColorwayRec* ways = reinterpret_cast<const ColorwayRec*>(Image.colorways);
      const int way = CW_Active;
      const uint32_t colour = Dw.color;
      // The active colourway may be out of range or shorter than the palette; the left box then
      // stays black with no texts.
      if (ways && way >= 0 && way < Image.n_colorways && ways[way].colors && colour < ways[way].count) {
        const ChartEntry* e = &ways[way].colors[colour];
        L.colour = Word(e->red, e->green, e->blue);
        ChartTexts(e, &L);
      }
      if (pointer == -2 && C_Current) {
        R.colour = Word(C_Current->red, C_Current->green, C_Current->blue);
        ChartTexts(C_Current, &R);
        out->right_has = 1;
      }
      break;
    }
    case 3:
      L.colour = PaletteWord(Dw.color);
      // Colour numbers are shown from 1, while the index starts at 0.
      std::snprintf(L.title, CUR_TITLE_BYTES, "%d", static_cast<int>(Dw.color) + 1);
      if (pointer == -2 && C_Current) {
        R.colour = Word(C_Current->red, C_Current->green, C_Current->blue);
        std::snprintf(R.title, CUR_TITLE_BYTES, "%.*s", static_cast<int>(sizeof C_Current->name), C_Current->name);
        out->right_has = 1;
      } else if (pixel) {
        R.colour = PaletteWord(index);
        std::snprintf(R.title, CUR_TITLE_BYTES, "%d", static_cast<int>(index) + 1);
        out->right_has = 1;
      }
      break;
    case 4: {
      const int layer = Q_Sel.current;
      if (!pixel || !Image.combinations || layer < 0 || layer >= Image.n_layers) return mode;
      const LayerRec& lr = Image.layers[layer];
      // The combinations table holds n_layers bytes per colour index, one tone number per layer;
      // position turns that tone into ink 0..255.
      const uint8_t v = Image.combinations[static_cast<size_t>(index) * Image.n_layers + layer];
      const int p = lr.position[v];
      L.colour = Grey(255 - p);
      std::snprintf(L.title, CUR_TITLE_BYTES, "%.2f", 100.0 * p / 255);
      // The right box shows the tone after the transfer curve: the ink goes through the curve,
      // then q_int_tone gives a tone number, capped at the layer's last level so that position is
      // read within its levels.
      const int v2 = std::min<int>(q_int_tone[layer][TransferOutput(p)], lr.levels - 1);
      const int p2 = lr.position[v2];
      R.colour = Grey(255 - p2);
      std::snprintf(R.title, CUR_TITLE_BYTES, "%.2f", 100.0 * p2 / 255);
      out->right_has = 1;
      break;
    }
    case 5:
      L.colour = PaletteWord(Dw.color);
      // The densitometer reads image rows, so it's left out while the image is still loading.
      if (pixel && !loading) {
        const double d = CurrentColor_Densitometer(Mouse.image_x, Mouse.image_y);
        // A dark share of 0.25 gives grey 255 - 63 = 192 and the text "25.00 %".
        R.colour = Grey(255 - static_cast<int>(255 * d));
        std::snprintf(R.title, CUR_TITLE_BYTES, "%.2f %%", 100 * d);
        out->right_has = 1;
      }
      break;
    case 6: {
      const int g = 255 - static_cast<int>(Dw.color & 0xFF);
      L.colour = Grey(g);
      std::snprintf(L.title, CUR_TITLE_BYTES, "%.2f", 100 - 100.0 * g / 255);
      // Over no pixel the box shows the entry of the largest index of the
      // class, as the pointer value -1 masked gives.
      const uint32_t at = pixel ? index : (RLE_size ? RLE_size->index_mask : 0);
      R.colour = Image.display_map ? Image.display_map[at] & 0xFFFFFF : 0;
      std::snprintf(R.title, CUR_TITLE_BYTES, "%.2f", 100 - 100.0 * ((R.colour >> 8) & 0xFF) / 255);
      out->right_has = 1;
      break;
    }
    case 7:
      // The left colour is worked out on full updates only. On pointer updates it stays 0 from the
      // reset above, and out->full tells the window not to draw it.
      if (full && Image.n_layers > 0) L.colour = q_get_selected_rgb(0);
      if (pointer == -2 && C_Current && Image.image_type != IMG_TYPE_LAYERED) {
        R.colour = Word(C_Current->red, C_Current->green, C_Current->blue);
        out->right_has = 1;
      } else if (pixel) {
        R.colour = PaletteWord(index);
        out->right_has = 1;
      }
      break;
    default: break;
  }
  return mode;
}

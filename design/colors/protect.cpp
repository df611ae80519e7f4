// Colour protection: the protection byte of a colour index, and the display
// tint of protected tones that the tones protection dialog and the full
// colour table show. The marks live in the image's extra block.
#include <algorithm>

#include "design/colors/colors.h"
#include "design/colors/colors_internal.h"
#include "design/drawing/drawing.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"

// Keeps one protection byte per colour index and shows the protected entries as a reddish tint in
// the display map, leaving the palette itself unchanged. The strip functions edit those bytes, or
// the per-level bytes of one layer, through the shared TP_Strip. TP_Begin sets the geometry that
// the hit tests divide by, so it comes before a press. A press starts painting, moves extend it,
// and the release ends it and refreshes the display.
void SetProt(uint32_t index, int op) {
  if (!Image.extra || !Image.extra->protection || !RLE_size) return;
  uint8_t& p = Image.extra->protection[index & RLE_size->index_mask];
  switch (op) {
    case 0: p = 0; break;
    case 1: p = 1; break;
    case 7: p = p ? 0 : 1; break;
    default: break;
  }
}

namespace {
// Red is raised and clipped while green and blue are lowered: v = 100 gives 190, 75, 75. From v =
// 144 on red stays at 255, and black still shows as a dark red of 40.
uint32_t Tint(int v) {
  const int red = std::min(255, static_cast<int>(1.5 * v + 40));
  const int gb = static_cast<int>(0.75 * v);
  return static_cast<uint32_t>(red) | static_cast<uint32_t>(gb) << 8 | static_cast<uint32_t>(gb) << 16;
}
}  // namespace

// Without a usable layer the whole palette is shown, and a protected colour is tinted from its red
// component alone, which stands for the tone of a grey.
void ShowProtectedTones(int layer) {
  ImageRec& im = Image;
  if (!im.display_map || !im.extra || !im.extra->protection) return;
  const uint8_t* prot = im.extra->protection;
  const bool by_layer = im.n_layers > 0 && im.image_type != IMG_TYPE_FULLCOLOR && im.combinations &&
                        layer >= 0 && layer < im.n_layers;
  for (uint32_t i = 0; i < im.ncolors; ++i) {
    if (!by_layer) {
      const ColorEntry& c = im.colors[i];
      im.display_map[i] = prot[i] ? Tint(c.r)
                                  : uint32_t{c.r} | uint32_t{c.g} << 8 | uint32_t{c.b} << 16;
      continue;
    }
    const uint8_t v = im.combinations[static_cast<size_t>(i) * im.n_layers + layer];
    const int g = 255 - im.layers[layer].density[v];
    // Level 0 of the layer is never tinted, even for a protected colour. Here green and blue
    // follow the raised red: g = 100 gives 190, 142, 142.
    if (prot[i] && v > 0) {
      const int red = std::min(255, static_cast<int>(1.5 * g + 40));
      const int gb = static_cast<int>(0.75 * red);
      im.display_map[i] = static_cast<uint32_t>(red) | static_cast<uint32_t>(gb) << 8 | static_cast<uint32_t>(gb) << 16;
    } else {
      im.display_map[i] = static_cast<uint32_t>(g) * 0x010101u;
    }
  }
  UpdateDisplay(1);
}

// ---------------------------------------------------------------------------
// Tones protection: the rules of the dialog's strip of blocks (one per level
// of a layer, or per grey tone with layer -1). The window is the interface
// library's (COL_TonesUi).

ToneStrip TP_Strip;
int (*COL_TonesUi)(int layer) = nullptr;

namespace {
// Layer flags start at byte 2 of the layer's block, so level 0 is at offset 2; tone flags start at
// offset 0.
uint8_t* Flag(int block) {
  if (!Image.extra) return nullptr;
  if (TP_Strip.layer < 0) return Image.extra->protection ? Image.extra->protection + block : nullptr;
  return &Image.extra->layer_protection[TP_Strip.layer][2 + block];
}
int FlagCount() { return TP_Strip.layer < 0 ? 256 : TP_Strip.blocks; }
}  // namespace

void TP_Begin(int layer) {
  ToneStrip& t = TP_Strip;
  t = ToneStrip{};
  t.layer = layer;
  t.blocks = layer < 0 || layer >= Image.n_layers ? 256 : std::clamp<int>(Image.layers[layer].levels, 1, 256);
  if (layer >= Image.n_layers) t.layer = -1;
  // Few blocks are widened so that the strip spans at least 250 pixels: 10 blocks get 250 / 10 + 1
  // = 26 pixels each, 260 in all, while 256 blocks keep 3 each, 768 in all.
  t.block_width = 3 * t.blocks < 250 ? 250 / t.blocks + 1 : 3;
  t.strip_width = t.blocks * t.block_width;
}

int TP_Block(int x) { return std::clamp(std::max(0, x - 7) / TP_Strip.block_width, 0, 255); }

int TP_Press(int x, int y) {
  ToneStrip& t = TP_Strip;
  const bool inside_x = x > 5 && x < 5 + t.strip_width + 4;
  // The upper band sets flags and the lower one clears them; y = 25 belongs to neither.
  if (inside_x && y > 5 && y < 25) t.painting = 1;
  else if (inside_x && y > 25 && y < 45) t.painting = 2;
  else return 0;
  t.first = TP_Block(x);
  // No block is numbered -1, so the TP_Move below always paints the pressed block.
  t.last = -1;
  TP_Move(x);
  return 1;
}

int TP_Move(int x) {
  ToneStrip& t = TP_Strip;
  if (!t.painting) return 0;
  const int cur = TP_Block(x);
  if (cur == t.last) return 0;
  t.last = cur;
  // The whole span from the pressed block is painted again, so blocks skipped by a fast drag are
  // covered. Dragging back restores nothing: 10 to 13 and back to 11 leaves 10..13 painted.
  for (int k = std::min(t.first, cur); k <= std::max(t.first, cur); ++k)
    if (uint8_t* f = Flag(k)) *f = t.painting == 1 ? 1 : 0;
  return 1;
}

void TP_Release() {
  if (!TP_Strip.painting) return;
  TP_Strip.painting = 0;
  SetGraphicContext(1);
  ShowProtectedTones(TP_Strip.layer);
}

void TP_Command(int id) {
  // Command 365 clears every flag and 271 inverts them by their lowest bit; another id changes no
  // flag but still refreshes the display.
  for (int k = 0; k < FlagCount(); ++k) {
    uint8_t* f = Flag(k);
    if (!f) continue;
    if (id == 365) *f = 0;
    else if (id == 271) *f = (*f & 1) ? 0 : 1;
  }
  SetGraphicContext(1);
  ShowProtectedTones(TP_Strip.layer);
}

// A tone counts as protected by any nonzero byte, a layer level only by bit 0.
int TP_Protected(int block) {
  const uint8_t* f = Flag(block);
  return f && (TP_Strip.layer < 0 ? *f != 0 : (*f & 1) != 0);
}

int TonesProtection(int op, int layer) {
  if (op != 3) return 0;
  if (!COL_TonesUi) return 0;
  return COL_TonesUi(layer);
}

// Colour protection: the protection byte of a colour index, and the display
// tint of protected tones that the tones protection dialog and the full
// colour table show. The marks live in the image's extra block.
#include <algorithm>

#include "design/colors/colors.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"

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
uint32_t Tint(int v) {
  const int red = std::min(255, static_cast<int>(1.5 * v + 40));
  const int gb = static_cast<int>(0.75 * v);
  return static_cast<uint32_t>(red) | static_cast<uint32_t>(gb) << 8 | static_cast<uint32_t>(gb) << 16;
}
}  // namespace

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

// The masks an area is mixed under (spray dots and the density or soft edge
// of its outline) and the protection test of image values, shared by the
// placing and the previews.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "design/areas/areas_internal.h"
#include "design/drawing/drawing.h"

bool PL_Protected(uint32_t v) {
  const uint8_t* table = Image.extra ? Image.extra->protection : nullptr;
  if (!table) return false;
  const uint32_t entries = 2 * (RLE_size->mask_bit + imagestore::kColorSpare);
  const uint32_t index = v & RLE_size->index_mask;
  return (v < entries && table[v] == 1) || (index < entries && table[index] == 1);
}

void AreaMasks::Open(const ImageRec* area, int w, int scale, int shade_extra) {
  spray = area->area.spray != 255;
  shade = area->area.softness != 0;
  if (spray) {
    previous_spray = SprayBuffer(w);
    srandom(1);  // the same dots every time
  } else {
    spray_row.assign(static_cast<size_t>(std::max(w, 0)), 255);
  }
  const int shade_w = w + shade_extra;
  if (shade) {
    std::vector<VertexRec> pts(static_cast<size_t>(std::max<int>(area->n_outline, 0)));
    const auto* op = reinterpret_cast<const OutlinePoint*>(area->outline);
    for (size_t k = 0; k < pts.size(); ++k) pts[k] = VertexRec{op[k].x, op[k].y, 0, 0};
    ShadeBuffer(pts.data(), static_cast<int>(pts.size()), scale, 0, 0, shade_w, area->area.softness,
                area->area.density);
  } else {
    density_row.assign(static_cast<size_t>(std::max(shade_w, 0)), area->area.density);
  }
}

void AreaMasks::Row(const ImageRec* area, int r, int scale, const uint8_t** sp, const uint8_t** dn) {
  if (spray) {
    uint8_t* line = RotateSprayBuffer();
    FillSprayBuffer(area->area.spray, area->area.spray_size / std::max(scale, 1));
    *sp = line;
  } else {
    *sp = spray_row.data();
  }
  *dn = shade ? RotateShadeBuffer(r) : density_row.data();
}

void AreaMasks::Close() {
  if (spray) SprayBuffer(previous_spray);
  if (shade) ShadeBuffer(nullptr, 0, 1, 0, 0, 0, 0, 0);
  spray = shade = false;
}

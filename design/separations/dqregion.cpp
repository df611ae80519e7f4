// Colour selection by region: clicks and regions drawn on the image, and
// clicks in the colour table, select the colours of a separation layer; each
// selected colour takes a tone that grows with its darkness.
#include <algorithm>
#include <vector>

#include "design/base/globals.h"
#include "design/base/modelevents.h"
#include "design/base/shellinput.h"
#include "design/base/shellui.h"
#include "design/drawing/drawing.h"
#include "design/imagestore/imagestore.h"
#include "design/separations/dq_internal.h"
#include "toolkit/xw.h"

namespace {

bool is_open = false;
constexpr int kRegionPoints = 12000;

// The colour of a stored value, or -1 when it names no colour of the palette.
int64_t ColorOf(uint32_t value) {
  if (RLE_size) value &= RLE_size->index_mask;
  return value < DQ_ColorCount() ? static_cast<int64_t>(value) : -1;
}

void Mark(uint32_t value) {
  const int64_t c = ColorOf(value);
  if (c >= 0) Selection[static_cast<size_t>(c)] = 1;
}

}  // namespace

// Span function of the region fill: marks the colour of every pixel of the
// span. Without repeat view only the part inside the image counts.
void Line_selection(int y, int x0, int x1) {
  if (x1 < x0) std::swap(x0, x1);
  if (!Image.repeat_view) {
    if (y < 0 || y >= Image.height || x1 < 0 || x0 >= Image.width) return;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, Image.width - 1);
  }
  std::vector<uint32_t> row(static_cast<size_t>(x1 - x0 + 1));
  EXP_LineRead(row.data(), y, x0, static_cast<int>(row.size()));
  for (uint32_t v : row) Mark(v);
}

bool DQ_RegionMark() {
  const bool control = SH_Inp && (SH_Inp->state & XS_CONTROL);
  std::fill(Selection.begin(), Selection.end(), uint8_t{0});
  std::vector<VertexRec> points(kRegionPoints);
  points[0] = {Mouse.image_x, Mouse.image_y, 0, 0};
  int count = 1;
  GetRegion(points.data(), &count, 0x60000, kRegionPoints);
  if (count < 3) {
    int x = points[0].x, y = points[0].y;
    GetRepeatXY(&x, &y);
    if (x >= 0 && y >= 0 && x < Image.width && y < Image.height) Mark(RLE_GetPixel(&Image, y, x));
  } else {
    FillPolygon(nullptr, points.data(), count, 0, Line_selection);
  }
  return control;
}

void DQ_ListFromFlags() {
  SeparationLayer& l = DQ_data[DQ_current];
  const uint8_t* flags = DQ_Flags();
  const uint32_t n = DQ_ColorCount();
  DQ_input.clear();
  uint64_t sum[3] = {0, 0, 0};
  for (uint32_t c = 0; c < n; ++c) {
    if (!flags[c]) continue;
    const ColorEntry& e = Image.colors[c];
    sum[0] += e.r;
    sum[1] += e.g;
    sum[2] += e.b;
    DQ_input.push_back({c, DQ_LuminanceTone(e.r, e.g, e.b)});
  }
  SomeColorSelected = !DQ_input.empty();
  if (!l.color_set && !DQ_input.empty()) {
    const uint64_t k = DQ_input.size();
    l.red = static_cast<uint8_t>(sum[0] / k);
    l.green = static_cast<uint8_t>(sum[1] / k);
    l.blue = static_cast<uint8_t>(sum[2] / k);
  }
}

int ColorSel0(int event, void*) {
  if (event == 3) {
    if (!is_open) {
      Overlay(3);
      is_open = true;
    }
    DQ_ComputeColormap(CMAP_CTX_SELECT);
    return event;
  }
  if (!is_open) return event;
  SeparationLayer& l = DQ_data[DQ_current];
  uint8_t* flags = DQ_Flags();
  const uint32_t n = DQ_ColorCount();
  switch (event) {
    case 4:
      Overlay(4);
      is_open = false;
      break;
    case 12:
      std::fill_n(flags, n, uint8_t{0});
      SomeColorSelected = false;
      DQ_ComputeColormap(CMAP_CTX_SELECT);
      break;
    case DQ_EV_COLOR_CLICK: {
      const int64_t c = Gl.picked_index;
      if (c < 0 || static_cast<uint64_t>(c) >= n) break;
      flags[c] ^= 1;
      DQ_ListFromFlags();
      DQ_ComputeColormap(CMAP_CTX_SELECT);
      break;
    }
    case XE_PRESS1: {
      const bool control = DQ_RegionMark();
      l.density_in_use = 0;
      for (uint32_t c = 0; c < n; ++c)
        if (Selection[c]) flags[c] = control ? 0 : 1;
      DQ_ListFromFlags();
      l.density_in_use = 0;
      DQ_ComputeColormap(CMAP_CTX_SELECT);
      break;
    }
    default:
      break;
  }
  return event;
}

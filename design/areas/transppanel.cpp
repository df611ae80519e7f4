// Rules of the transparency windows, over a small state record that the
// toolkit binding keeps: the rows of the panel, their labels, the
// substitution columns that fit, what a press or a menu command changes;
// and the colour under the pointer in the grey strip with its drag.
#include <algorithm>
#include <cstdio>

#include "design/areas/areas.h"
#include "design/areas/areas_internal.h"

namespace {
bool LayeredRows(const ImageRec* a) { return Image.n_layers > 0 && a->n_layers > 0; }
}  // namespace

void TP_Rows(TraspPanelState* st) {
  const ImageRec* a = GetActiveArea();
  st->colors = 0;
  if (a != &Image) st->colors = LayeredRows(a) ? std::min<int>(a->n_layers, Image.n_layers) : static_cast<int>(a->ncolors);
  st->t_line = std::max(0, (st->height - 17) / 24);
  if (st->colors <= st->t_line) st->t_start = 0;
  if (st->t_start + st->t_line > st->colors) st->t_start = std::max(0, st->colors - st->t_line);
}

int TP_Columns(int width) { return std::max(0, (width - 96) / 40); }

void TP_RowLabel(int r, char* text, size_t size) {
  const ImageRec* a = GetActiveArea();
  if (r + 1 >= 100) {
    std::snprintf(text, size, "...");
  } else if (LayeredRows(a)) {
    if (r == 0) std::snprintf(text, size, "S");
    else std::snprintf(text, size, "%d", a->area.first_layer + r);
  } else {
    std::snprintf(text, size, "%d", std::max(a->area.index_offset, 0) + r + 1);
  }
}

int TP_RowMarked(int r) {
  const ImageRec* a = GetActiveArea();
  if (a == &Image || r < 0) return 0;
  if (LayeredRows(a)) return r < imagestore::kLayerMax && a->area.layer_ignored[r] ? 1 : 0;
  return a->area.transparent && static_cast<uint32_t>(r) < a->ncolors && a->area.transparent[r] ? 1 : 0;
}

int TP_Press(TraspPanelState* st, int x, int y, int* subst_color, int* subst_pair) {
  *subst_color = *subst_pair = -1;
  ImageRec* a = GetActiveArea();
  if (st->lock || y < 18 || a == &Image) return 0;
  const int r = (y - 18) / 24 + st->t_start;
  if (r >= st->colors) return 0;
  if (x < 80) {
    if (LayeredRows(a)) {
      a->area.layer_ignored[r] = a->area.layer_ignored[r] ? 0 : 1;
      ComputeTrasp_forQ();
    } else if (Image.image_type == IMG_TYPE_BILEVEL) {
      ComputeTrasp_forGR(a->colors[r].r);
    } else {
      SetGreyTransp(r, 7);
    }
    return 1034;
  }
  if (Image.image_type != IMG_TYPE_INDEXED || Image.n_layers > 0) return 0;
  *subst_color = r;
  *subst_pair = (x - 80) / 40;
  return 0;
}

int TP_Command(TraspPanelState* st, int command) {
  ImageRec* a = GetActiveArea();
  if (a == &Image || (command != 270 && command != 271)) return 0;
  for (int r = 0; r < st->colors; ++r) {
    if (LayeredRows(a)) a->area.layer_ignored[r] = command == 270 ? 0 : (a->area.layer_ignored[r] ? 0 : 1);
    else SetGreyTransp(r, command == 270 ? 0 : 7);
  }
  if (LayeredRows(a)) ComputeTrasp_forQ();
  return 1034;
}

int TG_ColorAt(int x, int n) {
  if (n <= 0) return -1;
  const int j = static_cast<int>(std::max(x - 7, 0) / 2.0) * n / 256;
  return std::min(j, n - 1);
}

void TG_Drag(int from, int to, int transparent) {
  for (int c = std::min(from, to); c <= std::max(from, to); ++c) SetGreyTransp(c, transparent ? 1 : 0);
}

// MINIMAL BODIES of the colourway calls the rest of the program makes,
// standing in until colourways are built: an image has no colourways, so
// there is nothing to extend or reorder.
// Remove each body when its own lands.
#include "design/charts/charts.h"

void CW_AddColors(int, const ColorEntry*) {}
void CW_Sort(const int*) {}
// Colourways are dropped as a whole: ask 0 frees the image's colourways and
// colour groups; with ask 1 an image that has colourways keeps them (the
// question belongs to the colourway tool).
#include "design/imagestore/imagestore.h"
int CW_Free(int ask) {
  if (Image.n_colorways > 0 && ask) return 0;
  XPFFree(&Image.colorways, XPF_FIELD_COLORWAYS, Image.n_colorways);
  Image.n_colorways = 0;
  XPFFree(&Image.color_groups, XPF_FIELD_GROUPS, Image.n_color_groups);
  Image.n_color_groups = 0;
  return 1;
}
void CW_ToggleColormapState() {}
// No colourway is active while colourways are not built.
int16_t CW_Active = -1;

// MINIMAL BODIES of the colourway calls the rest of the program makes,
// standing in until the colourways mode is built.
// Remove each body when its own lands.
#include "design/charts/charts.h"

// Colourways are dropped as a whole: ask 0 frees the image's colourways and
// colour groups; with ask 1 an image that has colourways first asks, and
// keeps them when the user declines.
#include "design/imagestore/imagestore.h"
#include "design/shell/menus.h"
#include "design/shell/shellui.h"
#include "msgcat/msgcat.h"
int CW_Free(int ask) {
  const bool had = Image.n_colorways > 0;
  if (had && ask && Confirm("?", MSX[687], MSX[175], MSX[41], nullptr) != 1) return 0;
  XPFFree(&Image.colorways, XPF_FIELD_COLORWAYS, Image.n_colorways);
  Image.n_colorways = 0;
  XPFFree(&Image.color_groups, XPF_FIELD_GROUPS, Image.n_color_groups);
  Image.n_color_groups = 0;
  if (had) MainMenuInit(nullptr);
  return 1;
}
void CW_ToggleColormapState() {}
// No colourway is active while colourways are not built.
int16_t CW_Active = -1;

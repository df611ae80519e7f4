// The colour atlas window's state that outlives the window: the atlas type
// and code type the window shows and the print dialog's atlas pages use.
#include "design/charts/charts.h"

int32_t A_AtlasType = ATLAS_HLS;
int32_t A_CodeType = ATLAS_CODE_NONE;

void ColorAtlas_GetSize(int* columns, int* rows) {
  switch (A_AtlasType) {
    case ATLAS_LCH: *columns = 34, *rows = 34; break;
    case ATLAS_RGB: *columns = 11, *rows = 20; break;
    default: *columns = 15, *rows = 16; break;
  }
}

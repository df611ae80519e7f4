// MINIMAL BODIES of the drawing calls whose parts are not built yet: the
// filter window of the filter write modes (never open, so it holds no pixels
// to re-encode or remap, and its span writer writes nothing), the noise
// filter state and the handle cursors. Remove each body when its part lands.
#include "design/drawing/drawing.h"

void conv_convertmask() {}
void conv_regen(const uint8_t*, const uint32_t*, uint32_t*) {}
void CNV_setline_alloc(int, int, int, int) {}
void CNV_setline_free() {}
void CNV_SetLine(int, int, int) {}
void R_noise() {}

// No handle cursors are made yet: every handle shows the system arrow.
int CS_CORNER[10] = {};

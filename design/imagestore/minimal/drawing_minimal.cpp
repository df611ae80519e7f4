// MINIMAL BODIES of drawing calls, standing in until drawing and painting is
// built: there is no write mode or filter window to update.
// Remove this file when drawing and painting lands.
#include "design/imagestore/neighbours.h"

void SetGraphicContext(int) {}
void GraphicContext(int) {}
void conv_convertmask() {}
void conv_regen(const uint8_t*, const uint32_t*, uint32_t*) {}

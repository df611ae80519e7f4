// MINIMAL BODIES of the shading tool until it lands: shading a closed shape
// does nothing.
#include "design/drawing/drawing_internal.h"

void ShadingSetup(VertexRec*, int, int) {}

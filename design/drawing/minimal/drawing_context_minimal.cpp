// MINIMAL BODIES of the shading tool until it lands: shading a closed shape
// does nothing.
#include "design/drawing/drawing.h"

void ShadingSetup(VertexRec*, int, int) {}

// The transfer-curve and pressure-curve dialogs open the curve editor, which
// is not built yet: they do nothing, and the curves stay as they are.
void S_transf() {}
void PressureProperties() {}

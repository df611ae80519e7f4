// MINIMAL BODIES of the shading tool and the filter write modes until they
// land: shading a closed shape does nothing, and the filter modes install the
// filter pen, which writes nothing.
#include "design/drawing/drawing.h"

void ShadingSetup(VertexRec*, int, int) {}

void P_conv(int, int) {}
namespace {
void FilterMode() { DwSetup(P_conv, DW_LINE_FILTER, nullptr, nullptr, nullptr); }
}  // namespace
void I_clean() { FilterMode(); }
void I_noise() { FilterMode(); }
void I_smooth() { FilterMode(); }
void I_sharp() { FilterMode(); }
void I_edge() { FilterMode(); }
void I_emboss() { FilterMode(); }

// The transfer-curve and pressure-curve dialogs open the curve editor, which
// is not built yet: they do nothing, and the curves stay as they are.
void S_transf() {}
void PressureProperties() {}

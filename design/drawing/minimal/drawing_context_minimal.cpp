// MINIMAL BODIES of the graphic-context panel, the shading tool and the
// filter write modes until they land: the panel does nothing, shading a
// closed shape does nothing, and the filter modes install the filter pen,
// which writes nothing.
#include "design/drawing/drawing.h"

void GraphicContext(int) {}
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

// The panel's pen preview is not built yet: with rebuild 1 the drawing pen is
// still built from the settings (what every caller relies on); nothing is
// drawn.
void GC_DrawPen(int rebuild) {
  if (rebuild != 1) return;
  const DrawSettings& s = Dw.settings;
  MakePenShape(s.shape, s.size, s.aspect, s.angle, s.softness, &Dw.pen);
}

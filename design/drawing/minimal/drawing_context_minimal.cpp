// MINIMAL BODIES of the graphic-context panel and the shading tool until
// they land: the panel does nothing, shading a closed shape does nothing.
#include "design/drawing/drawing.h"

void GraphicContext(int) {}
void ShadingSetup(VertexRec*, int, int) {}

// The transfer-curve and pressure-curve dialogs open the curve editor, which
// is not built yet: they do nothing, and the curves stay as they are.
void S_transf() {}
void PressureProperties() {}

// The panel's pen preview is not built yet: with rebuild 1 the drawing pen is
// still built from the settings (what every caller relies on); nothing is
// drawn.
void GC_DrawPen(int rebuild) {
  if (rebuild != 1) return;
  const DrawSettings& s = Dw.settings;
  MakePenShape(s.shape, s.size, s.aspect, s.angle, s.softness, &Dw.pen);
}

// The drawing state, the installed write mode and the installed pen
// procedure. Dw starts zeroed with the default settings; nothing is installed
// until the first SetGraphicContext.
#include <cstdlib>

#include "design/drawing/drawing_internal.h"
#include "design/drawing/contour_trace.h"
#include "design/drawing/effects.h"
#include "design/drawing/frameeffect.h"
#include "design/base/modelevents.h"

namespace {

constexpr DrawState DefaultDrawState() {
  DrawState state{};
  state.settings = DW_DefaultSettings();
  return state;
}

}  // namespace

constinit DrawState Dw = DefaultDrawState();
constinit DrawProcs Draw = {};
constinit PenProc PenDraw = nullptr;

void DW_Reset() {
  std::free(Dw.poly);
  std::free(Dw.pen.shade);
  std::free(Dw.dash_mask);
  Dw = DefaultDrawState();
  Draw = {};
  PenDraw = nullptr;
  Pressure_Reset();  // its valuator points into the settings just replaced
  Contour_Reset();
  Effects_Reset();
  Frame_Reset();
}

void DW_InstallEvents() {
  ModelEvents.graphic_context = GraphicContext;
  ModelEvents.set_graphic_context = SetGraphicContext;
  ModelEvents.regen_conversion = conv_regen;
  ModelEvents.convert_masks = conv_convertmask;
}

// The drawing state, the installed write mode and the installed pen
// procedure. Dw starts zeroed with the default settings; nothing is installed
// until the first SetGraphicContext.
#include "design/drawing/drawing.h"

namespace {

constexpr DrawState DefaultDrawState() {
  DrawState state{};
  state.settings = DW_DefaultSettings();
  return state;
}

}  // namespace

constinit DrawState Dw = DefaultDrawState();
constinit DrawProcs Draw = {nullptr, nullptr, nullptr, nullptr};
constinit PenProc PenDraw = nullptr;

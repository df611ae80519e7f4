// Tablet pressure: the user's pressure curve (preferences) maps the pen's raw
// pressure onto the range of the one drawing setting it drives. Pressure
// comes from the toolkit's device axes (GTK's pressure axis of a pen or
// eraser device). A plain mouse reports no pressure: a stroke that has seen
// no pressure at all paints at full pressure, so the mouse draws as if the
// pen were pressed fully down.
#include <algorithm>
#include <cstring>

#include "design/colors/colors.h"
#include "design/drawing/drawing_internal.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/shell/prefs.h"
#include "design/shell/shell_services.h"
#include "design/shell/shellui.h"
#include "design/shell/view.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"

PressureTable Wacom = {};
uint8_t* PressureValuator = nullptr;

namespace {
int lpress = 0;              // the controlled setting's value before pressure took it
bool tablet_seen = false;    // a pressure above 0 came during this stroke
}  // namespace

void Pressure_Reset() {
  Wacom = {};
  PressureValuator = nullptr;
  lpress = 0;
  tablet_seen = false;
}

void SetPressureRange() {
  DrawSettings& s = Dw.settings;
  const int target = s.pressure_target;
  double lo = s.pressure_min, hi = s.pressure_max;
  if (target != DW_PRESSURE_SIZE && target != DW_PRESSURE_RADIUS) {
    lo = static_cast<int>(lo * 2.55);
    hi = static_cast<int>(hi * 2.55);
  }
  Wacom.value = 0;
  const int l = static_cast<int>(std::min(lo, hi)), h = static_cast<int>(std::max(lo, hi));
  for (int p = 0; p < 256; ++p) {
    const int v = static_cast<int>(lo + (hi - lo) * Cfg.pressure_curve[p] / 255.0);
    Wacom.table[p] = static_cast<uint8_t>(std::clamp(v, l, h));
  }
  // The previously controlled setting gets its own value back.
  if (PressureValuator) {
    if (PressureValuator == reinterpret_cast<uint8_t*>(&s.size)) s.size = static_cast<uint16_t>(lpress);
    else *PressureValuator = static_cast<uint8_t>(lpress);
  }
  PressureValuator = nullptr;
  switch (target) {
    case DW_PRESSURE_SIZE: PressureValuator = reinterpret_cast<uint8_t*>(&s.size); lpress = s.size; return;
    case DW_PRESSURE_SPRAY: PressureValuator = &s.spray; break;
    case DW_PRESSURE_OPACITY: PressureValuator = &s.opacity; break;
    case DW_PRESSURE_RADIUS: PressureValuator = &s.radius; break;
    case DW_PRESSURE_PATTERN: PressureValuator = &s.pattern; break;
    case DW_PRESSURE_DENSITY: PressureValuator = &s.density; break;
    case DW_PRESSURE_SOFTNESS: PressureValuator = &s.softness; break;
    default: return;
  }
  lpress = *PressureValuator;
}

void DW_SetDensity(int v) {
  Dw.settings.density = static_cast<uint8_t>(v);
  if (Image.n_layers == 0) {
    if (Image.image_type == IMG_TYPE_BILEVEL) Dw.color = v >= 128 ? 1 : 0;
  } else {
    Q_Sel.density = static_cast<uint8_t>(v);
    qselect();
    for (int L = 0; L < Image.n_layers && L < DW_LAYER_MAX; ++L) Dw.tones[L] = static_cast<uint8_t>(v);
  }
}

void DW_PressureStrokeStart() { tablet_seen = false; }

void UpdatePressureValue() {
  int raw = SH_Inp ? SH_Inp->pressure : 0;
  if (raw > 0) tablet_seen = true;
  if (!tablet_seen) raw = 255;  // a mouse: full pressure
  Wacom.value = Wacom.table[std::clamp(raw, 0, 255)];
  DrawSettings& s = Dw.settings;
  const int v = static_cast<int>(Wacom.value);
  switch (s.pressure_target) {
    case DW_PRESSURE_NONE: return;
    case DW_PRESSURE_DENSITY: DW_SetDensity(v); return;
    case DW_PRESSURE_SOFTNESS:
      s.softness = static_cast<uint8_t>(255 - v);
      MakePenShade(s.shape, s.size, s.aspect, s.angle, s.softness, &Dw.pen);
      Dw.pen.last_softness = s.softness;
      return;
    case DW_PRESSURE_SIZE: s.size = static_cast<uint16_t>(std::max(v, 1)); return;
    default:
      if (PressureValuator) *PressureValuator = static_cast<uint8_t>(v);
      return;
  }
}

// The pressure curve in the curve editor; it is taken when the editor is
// closed (the table follows at the next write-mode install).
void PressureProperties() {
  static CurveInput input[256];
  static uint8_t curve[256];
  for (int p = 0; p < 256; ++p) input[p] = {0, Cfg.pressure_curve[p]};
  std::memcpy(curve, Cfg.pressure_curve, sizeof curve);
  CC_ResetLinear();
  CC_SetData(input, 256, curve);
  CC_SetTitle(MSX[638]);
  CC_SetOptions(0);
  CC_Main(3);
  for (;;) {
    const int type = WaitEvent();
    if (type == XE_PRESS2 || type == EVENT_CURVE_CLOSED || type == 1030 || type == 0) break;
  }
  std::memcpy(Cfg.pressure_curve, curve, sizeof curve);
  CC_Main(4);
}

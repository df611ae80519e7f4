// Committing shapes of the geometric tools (stroked with the pen or filled),
// the pen-size keys, the drawing status line and the option cycling.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "design/colors/colors.h"
#include "design/drawing/drawing.h"
#include "design/drawing/drawing_internal.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/undo.h"
#include "design/shell/shell_services.h"
#include "design/shell/shellui.h"
#include "design/shell/view.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"


namespace {

int ltime = 0;  // event time of the last digit typed, 0 after a step

}  // namespace

int ModifyDrawCursor(int key) {
  DrawSettings& s = Dw.settings;
  if (s.pressure_target == DW_PRESSURE_SIZE) return 0;
  const int now = SH_Inp ? SH_Inp->time : 0;
  const bool option = SH_Inp && (SH_Inp->state & 0x80);
  const bool quick = ltime != 0 && now - ltime < 300;
  int size = s.size;
  if (key == '0') {
    if (quick) {
      size = (size > 99 ? 1 : size) * 10;
      ltime = now;
    } else {
      size = std::clamp(size - (option ? 10 : 1), 1, DW_PEN_MAX_SIZE);
      ltime = 0;
    }
  } else if (key == '.') {
    size = std::min(size + (option ? 10 : 1), DW_PEN_MAX_SIZE);
    ltime = 0;
  } else if (key >= '1' && key <= '9') {
    const int digit = key - '0';
    size = quick ? (size > 99 ? 0 : size) * 10 + digit : digit;
    ltime = now ? now : 1;
  } else {
    return 0;
  }
  size = std::clamp(size, 1, DW_PEN_MAX_SIZE);
  if (size == s.size) return 0;
  s.size = static_cast<uint16_t>(size);
  GC_DrawPen(1);
  GC_UpdateValues();
  ZK_SetCursor(16384);
  return 1;
}

// ---------------------------------------------------------------------------
// Dashes as text, and the dialogs (answered by the toolkit once installed)

int (*DW_PenSetupDialog)(int code) = nullptr;
int (*DW_SliderDialog)(const char* title, int min, int max, int* value, void (*callback)(int, int),
                       const char* extra) = nullptr;
int (*DW_ColorsPopupDialog)(int current, int allow_new, int first, int end) = nullptr;

void DW_SetDashText(const char* text) {
  std::memset(Dw.settings.dash, 0, sizeof Dw.settings.dash);
  int n = 0;
  const char* p = text ? text : "";
  while (*p) {
    while (*p && std::strchr("| ,;.:-_/", *p)) ++p;
    if (!*p) break;
    long v = 0;
    while (*p && !std::strchr("| ,;.:-_/", *p)) {
      if (*p >= '0' && *p <= '9') v = std::min<long>(v * 10 + (*p - '0'), 65535);
      ++p;
    }
    // At most 29 lengths: the last entry stays 0 to end the list; a length
    // of 0 would end it early and is left out.
    if (v > 0 && n < DW_DASH_LENGTHS - 1) Dw.settings.dash[n++] = static_cast<uint16_t>(v);
  }
  Dw.settings.dash_on = 1;
  DW_BuildDashMask();
}

void DW_DashText(char* out, size_t size) {
  if (!out || size == 0) return;
  out[0] = 0;
  size_t used = 0;
  for (int i = 0; i < DW_DASH_LENGTHS && Dw.settings.dash[i]; ++i) {
    const int w = std::snprintf(out + used, size - used, i ? ",%d" : "%d", Dw.settings.dash[i]);
    if (w < 0 || used + static_cast<size_t>(w) >= size) break;
    used += static_cast<size_t>(w);
  }
}

int PenSetup(int code) {
  if (DW_PenSetupDialog) return DW_PenSetupDialog(code);
  if (code == 3) DW_BuildDashMask();
  return 0;
}

int Slider(const char* title, int min, int max, int* value, void (*callback)(int, int), const char* extra) {
  return DW_SliderDialog ? DW_SliderDialog(title, min, max, value, callback, extra) : 0;
}

int ColorsPopup(int current, int allow_new, int first, int end) {
  return DW_ColorsPopupDialog ? DW_ColorsPopupDialog(current, allow_new, first, end) : current;
}

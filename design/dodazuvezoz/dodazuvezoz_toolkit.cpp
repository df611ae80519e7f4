// DodaZuvezoz's windows through the toolkit: the mode window in the lower
// right corner that carries the mode's timer and shows the board's status,
// the toolbar controls the mode reads and enables, the drop-size pop-up and
// the voltage window. Owns the two window slots (none while closed).
#include "design/dodazuvezoz/dodazuvezoz_toolkit.h"

#include <cstdio>

#include "design/dodazuvezoz/dodazuvezoz.h"
#include "design/dodazuvezoz/dwmode_internal.h"
#include "design/dodazuvezoz/hcc_internal.h"
#include "design/shell/shell.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

namespace {

// Connects the mode's rules with real windows. The rules call in through kToolkitOps; the windows'
// events go back the other way, from ModeWindowEvent to DodaZuvezoz and from VoltageWindowEvent to
// VoltageDialog, with a one-second timer on each window to keep it current. Both windows show
// board state and only read it. A null slot means closed: opening, drawing and closing test it, so
// a repeated open or close does nothing.
XwWindow* DW_Wid = nullptr;       // the mode window
XwWindow* Voltage_Wid = nullptr;  // the voltage window

XwMenuItem DropSize[] = {
    {"0", XM_COLOR, 0xFFFFFF, nullptr}, {"1", XM_COLOR, 0xC0C0C0, nullptr},
    {"2", XM_COLOR, 0x606060, nullptr}, {"3", XM_COLOR, 0x000000, nullptr},
    {nullptr, 0, 0, nullptr},
};

// ShowVoltages finds the boxes by their ids: 10000 for v_offset, 10001 to 10004 for the four
// units. They are read-only, so they show values without taking any.
const XwDialogItem VoltageDialogTable[] = {
    {XD_LABEL, "Offset", 0, 5, 5, 55, 22, XWS_VISIBLE | XWS_ENABLED, 0, 0, 0, 0, 0},
    {XD_EDIT, "", 10000, 62, 5, 55, 22, XWS_VISIBLE | XWS_ENABLED | XWS_READONLY, 0, 0, 0, 0, 0},
    {XD_LABEL, "Unit 1", 0, 5, 33, 55, 22, XWS_VISIBLE | XWS_ENABLED, 0, 0, 0, 0, 0},
    {XD_EDIT, "", 10001, 62, 33, 55, 22, XWS_VISIBLE | XWS_ENABLED | XWS_READONLY, 0, 0, 0, 0, 0},
    {XD_LABEL, "Unit 2", 0, 5, 61, 55, 22, XWS_VISIBLE | XWS_ENABLED, 0, 0, 0, 0, 0},
    {XD_EDIT, "", 10002, 62, 61, 55, 22, XWS_VISIBLE | XWS_ENABLED | XWS_READONLY, 0, 0, 0, 0, 0},
    {XD_LABEL, "Unit 3", 0, 5, 89, 55, 22, XWS_VISIBLE | XWS_ENABLED, 0, 0, 0, 0, 0},
    {XD_EDIT, "", 10003, 62, 89, 55, 22, XWS_VISIBLE | XWS_ENABLED | XWS_READONLY, 0, 0, 0, 0, 0},
    {XD_LABEL, "Unit 4", 0, 5, 117, 55, 22, XWS_VISIBLE | XWS_ENABLED, 0, 0, 0, 0, 0},
    {XD_EDIT, "", 10004, 62, 117, 55, 22, XWS_VISIBLE | XWS_ENABLED | XWS_READONLY, 0, 0, 0, 0, 0},
    {XD_BUTTON, "Apply", 185, 30, 145, 65, 24, XWS_VISIBLE | XWS_ENABLED, 0, 0, 0, 0, 0},
    {XD_END, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

XwWindow* ToolbarControl(int id) { return XwGetToolbarItem(Gl.main_window, id); }

// The board's state and status in the mode window.
void DrawModeWindow() {
  if (!DW_Wid) return;
  static const char* const kStates[] = {"Not connected", "Connecting", "Ready", "Not ready", "Firing"};
  // Read once, since a board thread may change dw_status between the range test and the lookup; a
  // value outside 0 to 4 shows as Error.
  const int state = dw_status;
  char status[hcc::kStatusBytes];
  HCC_GetStatus(status, sizeof status);
  XwPush(DW_Wid);
  XwClear(0, 0, DW_Wid->width, DW_Wid->height);
  const uint32_t ink = 0, none = 0xFFFFFFFF;
  XwDrawText(XWF_BOLD, 0, 10, 10, DW_Wid->width - 20, 20, state >= 0 && state <= 4 ? kStates[state] : "Error",
             ink, none);
  XwDrawText(XWF_NORMAL, 0, 10, 40, DW_Wid->width - 20, 20, status, ink, none);
  char line[100];
  // The atomic needs load() here, because a variable argument list does not convert it to a
  // double.
  std::snprintf(line, sizeof line, "Temperature: %.1f", cur_temp.load());
  XwDrawText(XWF_NORMAL, 0, 10, 70, DW_Wid->width - 20, 20, line, ink, none);
  std::snprintf(line, sizeof line, "Waveform: %s", cur_wf);
  XwDrawText(XWF_NORMAL, 0, 10, 100, DW_Wid->width - 20, 20, line, ink, none);
  XwPop();
  XwFlush();
}

// The mode's handler runs first, so that the drawing shows what it has just changed. Timers with
// another id are dropped, and after a close there is no window left to draw.
int ModeWindowEvent(int type) {
  if (type == XE_TIMER && Inp.detail != dw::kTimerId) return 0;
  DodaZuvezoz(type);
  if (type != XE_CLOSE) DrawModeWindow();
  return 0;
}

void OpenWindow() {
  if (DW_Wid) return;
  // Leaves 5 pixels free at the right (360 - 355) and 30 below (180 - 150). On failure the slot
  // stays null and the mode runs on without its window.
  DW_Wid = XwCreate(-4, XW_SCREENX - 360, XW_SCREENY - 180, 355, 150, ModeWindowEvent);
  if (!DW_Wid) return;
  XwSetTitle(DW_Wid, "DodaZuvezoz");
  const uint32_t white = 0xFFFFFF;
  XwSetGround(DW_Wid, &white, 0);
  XwTimer(DW_Wid, dw::kTimerId, dw::kTimerMs);
  XwShow(DW_Wid, 1);
  DrawModeWindow();
}

void CloseWindow() {
  if (!DW_Wid) return;
  XwTimer(DW_Wid, dw::kTimerId, 0);
  XwDestroy(DW_Wid);
  DW_Wid = nullptr;
}

void Enable(int id, int on) {
  if (XwWindow* c = ToolbarControl(id)) XwEnable(c, on);
}
void SetText(int id, const char* text) {
  if (XwWindow* c = ToolbarControl(id)) XwSetText(c, text);
}
// Returns 0 and leaves the buffer untouched when the control is absent, so the caller has to test
// the result before it uses the text.
int GetText(int id, char* buffer, int size) {
  XwWindow* c = ToolbarControl(id);
  if (!c || size < 1) return 0;
  XwGetText(c, buffer, static_cast<size_t>(size));
  return 1;
}
int GetValue(int id) {
  XwWindow* c = ToolbarControl(id);
  return c ? XwGetValue(c) : 0;
}
void SetWell(uint32_t colour) {
  if (XwWindow* c = ToolbarControl(dw::kDropSize)) XwSetValue(c, colour);
}
int PopupDropSize() {
  const int chosen = XwPopupMenu(DropSize);
  // A choice arrives as a negative number: -1 is drop size 0 and -4 is drop size 3. Anything else
  // counts as no choice.
  return chosen < 0 ? -chosen - 1 : -1;
}

void ShowVoltages() {
  if (!Voltage_Wid) return;
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v_offset.load());
  if (XwWindow* c = XwFind(Voltage_Wid, 10000)) XwSetText(c, text);
  for (int i = 0; i < 4; ++i) {
    std::snprintf(text, sizeof text, "%.1f", v_offset_unit[i].load());
    if (XwWindow* c = XwFind(Voltage_Wid, 10001 + i)) XwSetText(c, text);
  }
}

int VoltageWindowEvent(int type) {
  if (type == XE_TIMER && Inp.detail != dw::kTimerId) return 0;
  VoltageDialog(type);
  return 0;
}

// Filled by position, so the order must follow the fields of DwUiOps.
const DwUiOps kToolkitOps = {OpenWindow, CloseWindow, Enable, SetText, GetText, GetValue, SetWell,
                             PopupDropSize, VoltageDialog};

}  // namespace

void DW_InstallToolkit() { DW_SetUi(&kToolkitOps); }

int VoltageDialog(int code) {
  switch (code) {
    case 3:
      if (Voltage_Wid) break;
      Voltage_Wid = XwCreate(-0x24, Inp.root_x, Inp.root_y + 40, 125, 180, VoltageWindowEvent);
      if (!Voltage_Wid) break;
      XwSetTitle(Voltage_Wid, "Voltages");
      // The boxes have to exist before ShowVoltages below can fill them.
      XwCreateDialogItems(Voltage_Wid, VoltageDialogTable, 0, 5);
      XwTimer(Voltage_Wid, dw::kTimerId, dw::kTimerMs);
      XwShow(Voltage_Wid, 1);
      ShowVoltages();
      break;
    case 4:
    case XE_CLOSE:
      if (!Voltage_Wid) break;
      XwTimer(Voltage_Wid, dw::kTimerId, 0);
      XwDestroy(Voltage_Wid);
      Voltage_Wid = nullptr;
      break;
    case 5:
    case 6:
    case XE_TIMER:
      ShowVoltages();
      break;
    case XE_EXPOSE:
      if (Inp.detail == 0) ShowVoltages();
      break;
    case 7:
      // Toggles by calling itself with close or open, whichever the slot calls for.
      return VoltageDialog(Voltage_Wid ? 4 : 3);
  }
  return Inp.type;
}

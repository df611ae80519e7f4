// The graphic-context panel through the toolkit: the window (docked in the
// main window or floating), its controls from the dialog table GC_dialog, the
// well with the pen preview, and the window procedure that hands the
// controls' events to the rules in gcpanel.cpp. The window is
// Gl.graphic_context_window; its place is panel record 7 of the preferences.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "design/drawing/drawing_internal.h"
#include "design/drawing/drawing_toolkit.h"
#include "design/drawing/gcpanel_internal.h"
#include "design/shell/menus.h"
#include "design/shell/prefs.h"
#include "design/shell/shell.h"
#include "design/shell/shellui.h"
#include "design/shell/view.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

namespace {

// Controls built with kOn appear as soon as the panel opens. Those built with kHidden are enabled
// but stay unseen until the rules show them, which lets several of them share the same place on
// the bottom row.
constexpr uint32_t kOn = XWS_ENABLED | XWS_VISIBLE;
constexpr uint32_t kHidden = XWS_ENABLED;

// These tables end with null. A choice reaches GC_OnControl as its position in the table, so
// reordering or inserting entries changes what a position means to the rules.
const char* const kRadius[] = {"Mat. 1", "Mat. 2", "Mat. 3", "Mat. 4", "Mat. 5", "Mat. 6", "Mat. 7", nullptr};
const char* const kOps[] = {"add", "sub", "min", "max", "mul", "mix", nullptr};
const char* const kTexture[] = {MSX[688], MSX[689], nullptr};
const char* const kClean[] = {MSX[152], MSX[377], MSX[378], "", MSX[379], nullptr};
const char* const kEdge[] = {MSX[399], MSX[400], MSX[147], nullptr};
const char* const kMasks[] = {MSX[380], MSX[8], MSX[260], nullptr};
// The write-mode list is created from this empty table and gets its labels later through SetList.
const char* const kNone[] = {nullptr};

// Ids and coordinates are narrowed to 16 bits, so an id must stay below 32768. The largest one in
// use, GC_MAX_LABEL at 23259, fits.
constexpr XwDialogItem Item(uint8_t kind, const void* text, int id, int x, int y, int w, int h, uint32_t style,
                            uint32_t value = 0, uint32_t minimum = 0, uint32_t maximum = 0, uint32_t step = 0,
                            uint32_t page = 0) {
  return XwDialogItem{kind, text, static_cast<int16_t>(id), static_cast<int16_t>(x), static_cast<int16_t>(y),
                      static_cast<int16_t>(w), static_cast<int16_t>(h), style, value, minimum, maximum, step, page};
}
constexpr XwDialogItem Label(const void* text, int id, int x, int y, int w, uint32_t style = kOn) {
  return Item(XD_LABEL, text, id, x, y, w, 24, style);
}
// The range is 0 to 255 even where the edit box beside the slider carries a percent sign. Both
// numbers are handed to the rules unconverted, so any scaling belongs there.
constexpr XwDialogItem Slider(int id, int x, int y) { return Item(XD_SLIDER, nullptr, id, x, y, 117, 24, kOn, 0, 0, 255); }
constexpr XwDialogItem Edit(int id, int x, int y, int w = 35) { return Item(XD_EDIT, "", id, x, y, w, 24, kOn); }
constexpr XwDialogItem Box(int id, int x, int y, int w) { return Item(XD_COLOR, "", id, x, y, w, 24, kHidden); }
// k counts from 0 and fills a grid of four columns, 25 pixels apart. Memory("6", 5) gets id 246
// and lands in column 1, row 1, at x = 435, y = 30.
constexpr XwDialogItem Memory(const char* text, int k) {
  return Item(XD_BUTTON, text, GC_MEMORY_FIRST + k, 410 + 25 * (k % 4), 5 + 25 * (k / 4), 23, 24, kOn | XWS_TOGGLE);
}

// The panel's controls; the write-mode list, the noise list and the
// pressure menu button are made beside it.
const XwDialogItem GC_dialog[] = {
    Item(XD_SCROLL, nullptr, GC_ASPECT, 7, 7, 16, 80, kOn, 40, 0, 80, 1, 10),
    Item(XD_SCROLL, nullptr, GC_SIZE, 23, 87, 80, 16, kOn, 1, 1, 80, 1, 10),
    Label(MSX[234], 0, 107, 5, 90),
    Slider(GC_SPRAY, 197, 5),
    Edit(GC_SPRAY + GC_EDIT, 314, 5),
    Item(XD_LABEL, "%", 0, 349, 5, 22, 24, kOn),
    Item(XD_BUTTON, "x1", GC_DOTS, 372, 5, 27, 24, kOn),
    Label(MSX[368], 0, 107, 30, 90),
    Slider(GC_PATTERN, 197, 30),
    Edit(GC_PATTERN + GC_EDIT, 314, 30),
    Item(XD_LABEL, "%", 0, 349, 30, 22, 24, kOn),
    Item(XD_BUTTON, "...", 215, 372, 30, 27, 24, kOn),
    Label(MSX[337], 0, 107, 55, 90),
    Slider(GC_SOFTNESS, 197, 55),
    Edit(GC_SOFTNESS + GC_EDIT, 314, 55),
    Label("%", GC_SOFT_UNIT, 349, 55, 35),
    Label(MSX[366], 0, 107, 80, 90),
    Slider(GC_OPACITY, 197, 80),
    Edit(GC_OPACITY + GC_EDIT, 314, 80),
    Item(XD_LABEL, "%", 0, 349, 80, 22, 24, kOn),
    Label(MSX[387], GC_FUNCS_LABEL, 5, 110, 80),
    Item(XD_SLIDER, nullptr, GC_DENSITY, 197, 110, 117, 24, kHidden, 0, 0, 255),
    Item(XD_EDIT, "", GC_DENSITY + GC_EDIT, 314, 110, 35, 24, kHidden),
    Label("%", GC_DENSITY_UNIT, 349, 110, 22, kHidden),
    Box(GC_COLOR, 197, 110, 173),
    Item(XD_BUTTON, "R", GC_RESERVE, 372, 110, 27, 24, kHidden | XWS_TOGGLE),
    Item(XD_BUTTON, MSX[389], GC_TRANSF_SETUP, 197, 110, 117, 24, kHidden),
    Item(XD_BUTTON, MSX[767], GC_TRANSF_APPLY, 316, 110, 83, 24, kHidden),
    Box(GC_FROM, 197, 110, 90),
    Item(XD_LABEL, &IC_FWDARROW, GC_ARROW, 290, 110, 16, 24, kHidden | XWS_ICON),
    Box(GC_TO, 309, 110, 90),
    Box(GC_RFROM, 197, 110, 43),
    Item(XD_LABEL, &IC_FWDARROW, GC_RARROW, 245, 110, 16, 24, kHidden | XWS_ICON),
    Box(GC_RTO, 264, 110, 43),
    Item(XD_COMBO, kTexture, GC_TEXTURE, 197, 110, 90, 24, kHidden),
    Box(GC_OPS_RES, 197, 110, 30),
    Item(XD_LABEL, "=", GC_OPS_EQ, 229, 110, 16, 24, kHidden),
    Box(GC_OPS_OP1, 245, 110, 30),
    Item(XD_COMBO, kOps, GC_OPS_FUNC, 277, 110, 70, 24, kHidden),
    Box(GC_OPS_OP2, 349, 110, 30),
    Item(XD_COMBO, kRadius, GC_RADIUS, 197, 110, 95, 24, kHidden),
    Item(XD_COMBO, kClean, GC_CLEAN, 294, 110, 105, 24, kHidden),
    Item(XD_COMBO, kEdge, GC_EDGE, 294, 110, 105, 24, kHidden),
    Item(XD_COMBO, kMasks, GC_MASKS, 197, 110, 90, 24, kHidden),
    Memory("1", 0), Memory("2", 1), Memory("3", 2), Memory("4", 3),
    Memory("5", 4), Memory("6", 5), Memory("7", 6), Memory("8", 7),
    Memory("9", 8), Memory("10", 9), Memory("11", 10), Memory("12", 11),
    Memory("13", 12), Memory("14", 13), Memory("15", 14), Memory("16", 15),
    Label(MSX[385], GC_P_SIZE, 7, 7, 90, kHidden),
    Label("Min:", GC_MIN_LABEL, 7, 45, 45, kHidden),
    Label("Max:", GC_MAX_LABEL, 7, 75, 45, kHidden),
    Item(XD_EDIT, "", GC_P_MIN, 52, 45, 45, 24, kHidden),
    Item(XD_EDIT, "", GC_P_MAX, 52, 75, 45, 24, kHidden),
    Label(MSX[385], GC_P_SPRAY, 192, 5, 80, kHidden),
    Label(MSX[385], GC_P_PATTERN, 192, 30, 80, kHidden),
    Label(MSX[385], GC_P_SOFTNESS, 192, 55, 80, kHidden),
    Label(MSX[385], GC_P_OPACITY, 192, 80, 80, kHidden),
    Label(MSX[385], GC_P_DENSITY, 197, 110, 80, kHidden),
    Label(MSX[385], GC_P_RADIUS, 197, 110, 95, kHidden),
    Item(XD_END, nullptr, 0, 0, 0, 0, 0, 0),
};

// The array has static storage because its address travels to the pressure button as an integer. A
// chosen entry comes back to GC_OnControl with the entry's id as the control id.
XwMenuItem PressureMenu[] = {
    {MSX[303], 0, GC_P_OFF, nullptr},    {"", 0, 0, nullptr},
    {MSX[19], 0, GC_P_SIZE, nullptr},    {MSX[234], 0, GC_P_SPRAY, nullptr},
    {MSX[368], 0, GC_PATTERN, nullptr},  {MSX[337], 0, GC_P_SOFTNESS, nullptr},
    {MSX[369], 0, GC_P_RADIUS, nullptr}, {"", 0, 0, nullptr},
    {MSX[638], 0, GC_P_CURVE, nullptr},  {nullptr, 0, 0, nullptr},
};

// Nonzero while Rotate runs its own event loop. Callback then leaves motions and releases alone,
// so that the loop sees their types.
int rotating = 0;
// This reads the preference flag, not the window itself. The flag must therefore keep describing
// the open window until Close has finished with it.
bool Docked() { return (Cfg.win_graphic_context.flags & PREFS_WIN_DOCKED) != 0; }
XwWindow* Panel() { return Gl.graphic_context_window; }
XwWindow* Control(int id) { return XwFind(Panel(), id); }

int Callback(int type);

int Open(int docked) {
  PrefsWindowRec& r = Cfg.win_graphic_context;
  XwWindow* w;
  // A docked panel needs the main window as its parent, while a floating one opens at the place
  // that Callback saved from its last XE_CONFIGURE.
  if (docked) {
    if (!Gl.main_window) return 0;
    w = XwCreateDocked(Gl.main_window, 0, 0, GC_WIDTH, GC_HEIGHT, Callback);
  } else {
    w = XwCreate(-222, r.x, r.y, GC_WIDTH, GC_HEIGHT, Callback);
  }
  if (!w) return 0;
  // The pointer is stored before any control is made because Control() searches through it.
  // Without it the loop at the end of this function would not reach the new window's controls.
  Gl.graphic_context_window = w;
  // The theme's ground, which hidden controls also leave behind.
  XwSetGround(w, nullptr, docked ? 3 : 7);
  XwPush(w);
  XwClear(0, 0, 0, 0);
  XwPop();
  if (docked) SetWindowsLayout();
  else XwSetTitle(w, MSX[482]);
  XwCreateDialogItems(w, GC_dialog, 0, 0);
  XwComboBox(w, kNone, GC_FUNCS, 85, 110, 110, 24, kOn, -1);
  // The noise labels must be complete by now, since GC_NoiseList is handed over here and this part
  // does not fill it in.
  XwComboBox(w, GC_NoiseList, GC_NOISE, 294, 110, 105, 24, kHidden, 0);
  XwButton(w, MSX[385], GC_PRESSURE, 410, 110, 98, 24, kOn | XWS_MENU, reinterpret_cast<intptr_t>(PressureMenu));
  for (int id : {GC_P_SIZE, GC_P_SPRAY, GC_P_PATTERN, GC_P_SOFTNESS, GC_P_OPACITY, GC_P_RADIUS, GC_P_DENSITY})
    if (XwWindow* c = Control(id)) XwSetValue(c, 1);
  // Showing the window comes last, once its controls exist and have their starting values.
  XwShow(w, 1);
  return 1;
}

void Close() {
  XwWindow* w = Panel();
  if (!w) return;
  // The pointer is cleared before the window is destroyed, so an event delivered during the
  // destruction finds no panel, and a second Close returns at once.
  Gl.graphic_context_window = nullptr;
  XwDestroy(w);
  if (Docked()) SetWindowsLayout();
}

void Redraw() {
  XwWindow* w = Panel();
  if (!w) return;
  XwPush(w);
  if (Docked()) XwDrawBorder();
  // With the area tool, or with pen size as the pressure target, the well becomes an empty frame
  // and no preview is drawn. The pressure label and the Min and Max boxes lie in that same area.
  // Clearing 98 x 98 inside the 100 x 100 rectangle leaves a border of one pixel.
  if (GCmode || Dw.settings.pressure_target == DW_PRESSURE_SIZE) {
    XwSetColor(0);
    XwDrawRect(5, 5, 100, 100);
    XwClear(6, 6, 98, 98);
  } else {
    XwDrawHole(5, 5, 100, 100, 0xFFFFFF);
    // The reset icon: a small circle with a mark at twelve o'clock.
    XwBox(7, 87, 16, 16, 0xFFFFFF);
    XwSetColor(0);
    XwDrawEllipse(9, 89, 12, 12);
    XwDrawLine(15, 88, 15, 94);
    GC_DrawPen(0);
  }
  XwPop();
  GC_UpdateColors();
}

void Hide() {
  if (Panel()) ZK_HideWindow(Panel());
}

// An id without a control is ignored here and in the setters below, so the rules need not check
// whether a control was made.
void ShowControl(int id, int show) {
  if (XwWindow* c = Control(id)) XwShow(c, show);
}
void EnableControl(int id, int enable) {
  if (XwWindow* c = Control(id)) XwEnable(c, enable);
}
void SetValue(int id, int value) {
  if (XwWindow* c = Control(id)) XwSetValue(c, value);
}
void SetText(int id, const char* text) {
  if (XwWindow* c = Control(id)) XwSetText(c, text);
}
void SetList(int id, const char* const* labels, int selected) {
  XwWindow* c = Control(id);
  if (!c) return;
  XwSetText(c, labels);
  // The labels are replaced first, so the position refers to the new list. A negative position
  // sets no selection.
  if (selected >= 0) XwSetValue(c, selected);
}
void MoveControl(int id, int x, int y, int width, int height) {
  if (XwWindow* c = Control(id)) XwMove(c, x, y, width, height);
}
void SetColor(int id, const char* text, uint32_t colour) {
  XwWindow* c = Control(id);
  if (!c) return;
  // For a colour box the control's value is the colour itself, and the text is its caption.
  XwSetValue(c, colour);
  XwSetText(c, text);
}
// The ramp lies as a strip under the density slider; none clears the strip.
void SetRamp(const uint32_t* colours, int count) {
  XwWindow* w = Panel();
  if (!w) return;
  XwPush(w);
  if (!colours || count <= 0) XwClear(197, 134, 117, 4);
  else
    for (int x = 0; x < 117; ++x) XwBox(197 + x, 134, 1, 4, colours[x * count / 117]);
  XwPop();
}
void DrawPenPreview(const uint32_t* pixels, const char* size_text, const char* angle_text) {
  XwWindow* w = Panel();
  if (!w) return;
  XwPush(w);
  // The image goes down first because the texts are drawn on top of it.
  XwPutImageData(GC_PREVIEW_X, GC_PREVIEW_Y, GC_PREVIEW, GC_PREVIEW, pixels);
  // Black on white, each text on a background of its own width.
  for (const auto& [text, y] : {std::pair{size_text, 7}, std::pair{angle_text, 75}})
    if (text) XwDrawText(FT_SMALL, XT_LEFT, 25, y, std::min(XwTextWidth(FT_SMALL, text) + 8, 78), 12, text, 0, 0xFFFFFF);
  XwPop();
}
int Popup(const char* const* strings, int current) {
  XwWindow* b = Control(GC_DOTS);
  // The list opens at the corner of the GC_DOTS button, whichever control asked for it.
  if (b && Panel()) XwPopupLocation(Panel(), b->x, b->y);
  return XwPopupList(strings, current);
}

// PenRotate: the panel's pointer motions turn the pen until the release.
int Rotate() {
  XwWindow* w = Panel();
  if (!w) return 0;
  // Inp still holds the press that started the turn. It has to be read before the first
  // XwWaitEvent, after which Inp describes a newer event.
  GC_RotateStart(Inp.x, Inp.y);
  rotating = 1;
  XwGrabPointer(w);
  for (;;) {
    const int type = XwWaitEvent(w);
    if (type == XE_MOTION && Inp.window == w) GC_RotateMove(Inp.x, Inp.y);
    else if (type == XE_RELEASE || type == XE_CLOSE || type == 0) break;
  }
  XwUngrabPointer();
  rotating = 0;
  // The event that ended the loop counts as handled, in the same way as Callback marks its own
  // events with 0.
  Inp.type = 0;
  return 0;
}

int Callback(int type) {
  XwWindow* w = Panel();
  // Returning before the switch leaves Inp.type as it was, which Rotate's loop depends on.
  if (rotating && (type == XE_MOTION || type == XE_RELEASE)) return type;
  int result = 0;
  switch (type) {
    case XE_CONFIGURE:
      // A docked panel's rectangle is not saved, because it would overwrite the floating place
      // that Open reads back. Width and height are recorded too, but Open uses the fixed GC_WIDTH
      // and GC_HEIGHT.
      if (w && !Docked()) {
        Cfg.win_graphic_context.x = static_cast<int16_t>(Inp.rect_x);
        Cfg.win_graphic_context.y = static_cast<int16_t>(Inp.rect_y);
        Cfg.win_graphic_context.width = w->width;
        Cfg.win_graphic_context.height = w->height;
      }
      Redraw();
      break;
    case XE_EXPOSE:
      if (Inp.detail == 0) Redraw();
      break;
    case XE_PRESS1: GC_OnClick(Inp.x, Inp.y, (Inp.state & XS_OPTION) ? 1 : 0); break;
    case XE_PRESS2: {
      const int id = WindowsMenu(Docked() ? 1 : 0);
      if (id == 123 && w && !Docked()) ZK_HideWindow(w);
      if (id == 124 || id == 125) {
        // The order matters: the panel closes while the flag still describes it, since Close asks
        // Docked() whether to lay the main window out again. Then the flag flips, and the panel
        // opens in the other form.
        GraphicContext(4);
        Cfg.win_graphic_context.flags ^= PREFS_WIN_DOCKED;
        GraphicContext(3);
      }
      if (id == 126) GraphicContext(4);
      break;
    }
    case XE_CLOSE: GraphicContext(4); break;
    case XE_TIMER:
    case 32:
      if (w && !Docked()) ZK_HideWindow(w);
      break;
    case XE_CONTROL: GC_OnControl(Inp.item, static_cast<int>(Inp.detail)); break;
    case XE_EDIT_RETURN: {
      char text[64];
      // Text that does not start with a number is read as 0, and trailing characters are dropped,
      // so "12%" gives 12. Range limits are left to the rules.
      if (XwWindow* c = Control(Inp.item)) GC_OnEditReturn(Inp.item, std::atoi(XwGetText(c, text)));
      break;
    }
    case XE_SCROLL_END:
    // The last argument is 1 while the slider is being dragged and 0 when the movement ends.
    case XE_SCROLL_TRACK: GC_OnScroll(Inp.item, static_cast<int>(Inp.detail), type == XE_SCROLL_TRACK); break;
    case XK_F1 + 11: result = type; break;  // F12 reaches the event layer, which toggles the panel
    default: break;
  }
  // The result goes both to Inp.type and to the caller: 0 means the event was dealt with here, and
  // a type passes it on.
  Inp.type = result;
  return result;
}

// The entries are matched to the fields of GCPanelUi by position. ShowControl, EnableControl and
// SetValue share one signature, so swapping them would compile without a complaint and misdirect
// the rules' calls.
const GCPanelUi kPanelUi = {Open,     Close,     Redraw,       Hide,          ShowControl,
                            EnableControl, SetValue, SetText,  SetList,       MoveControl,
                            SetColor, SetRamp,   DrawPenPreview, Popup,       Rotate};

}  // namespace

// This must run before the rules make a call through GC_Ui. The table is static, so the pointer
// stays valid for the whole run.
void ZK_InstallGraphicContext() { GC_Ui = &kPanelUi; }

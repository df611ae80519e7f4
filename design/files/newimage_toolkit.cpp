// The new-image dialog through the toolkit; its rules are in newimage.cpp.
#include <cstdio>
#include <cstdlib>

#include "design/charts/charts.h"
#include "design/colors/colors.h"
#include "design/files/geomdialogs_toolkit.h"
#include "design/files/newimage.h"
#include "design/shell/shell.h"
#include "design/shell/shellui_toolkit.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

namespace {

// A control that is shown and usable as it is made.
constexpr uint32_t kOn = XWS_ENABLED | XWS_VISIBLE;

constexpr int kWidthBox = 368, kHeightBox = 369, kResolutionBox = 390, kKindCombo = 187;
// No control made directly below gets the two unit ids; the event loop expects them from the
// controls that CreateUnitsWidget adds.
constexpr int kSwatch = 221, kOk = 185, kSizeUnit = 306, kResolutionUnit = 401;

// Searches the direct children only. The result is null for a missing control or a null window, so
// callers test it before use.
XwWindow* Control(XwWindow* w, int id) {
  for (int i = 0; w && i < w->nchild; ++i)
    if (w->children[i] && w->children[i]->id == id) return w->children[i];
  return nullptr;
}

// The numbers in the state's units: sizes in the size unit (pixels whole,
// millimetres and inches with three decimals), the resolution in its unit.
void ShowValues(XwWindow* w, const NewImageState& s) {
  char text[64];
  for (int id : {kWidthBox, kHeightBox}) {
    const int64_t v = id == kWidthBox ? s.width : s.height;
    if (s.size_unit == 1) std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v / 10000));
    else std::snprintf(text, sizeof text, "%.3f", static_cast<double>(v) / 10000);
    if (XwWindow* c = Control(w, id)) XwSetText(c, text);
  }
  // The state holds pixels per millimetre: 10.0 is shown as 254.00 when the unit is dots per inch.
  const double shown = s.resolution_unit == 5 ? s.resolution * 25.4 : s.resolution;
  std::snprintf(text, sizeof text, "%.2f", shown);
  if (XwWindow* c = Control(w, kResolutionBox)) XwSetText(c, text);
  if (XwWindow* c = Control(w, kSwatch)) XwSetValue(c, NI_ColorWord(s));
  // Each refresh also settles whether OK can be pressed, so it has to follow every change of the
  // state.
  if (XwWindow* c = Control(w, kOk)) XwEnable(c, NI_OkEnabled(&s));
}

// Takes what the boxes hold (Return in a box, and OK).
void ReadValues(XwWindow* w, NewImageState& s) {
  char text[64];
  // Text that is not a number reads as 0, which NI_OkEnabled then refuses; 12.5 becomes 125000.
  if (XwWindow* c = Control(w, kWidthBox)) s.width = static_cast<int64_t>(std::atof(XwGetText(c, text)) * 10000);
  if (XwWindow* c = Control(w, kHeightBox)) s.height = static_cast<int64_t>(std::atof(XwGetText(c, text)) * 10000);
  if (XwWindow* c = Control(w, kResolutionBox))
    s.resolution = strtopixel(XwGetText(c, text), s.resolution_unit) / 1000000.0;
}

}  // namespace

// Edits the caller's record in place while the window is open. After a 0 the record may hold
// abandoned choices, which NewImage discards with its local copy.
int NewImageDialogToolkit(NewImageState* state) {
  NewImageState& s = *state;
  static const char* kinds[NI_KINDS + 1];
  // The labels follow the NI_ enumeration, because the combo box's value goes to NI_SetKind as the
  // kind.
  const int labels[NI_KINDS] = {219, 147, 64, 220, 221, 65};
  for (int k = 0; k < NI_KINDS; ++k) kinds[k] = MSX[labels[k]];
  kinds[NI_KINDS] = nullptr;
  // Centres the 435 by 95 window: 217 and 47 are half its sides. Across, it follows the pointer if
  // pointer_x is positive, otherwise the middle of the main window.
  const int x = Gl.pointer_x > 0 ? Gl.main_x + Gl.pointer_x - 217 : Gl.main_x + Gl.main_width / 2 - 217;
  const int y = Gl.main_y + Gl.main_height / 2 - 47;
  XwWindow* w = XwCreate(-221, x, y, 435, 95, nullptr);
  if (!w) return 0;
  XwSetTitle(w, MSX[344]);
  XwLabel(w, MSX[67], 0, 5, 5, 100, 24, kOn);
  XwEditBox(w, "", kWidthBox, 105, 5, 75, 24, kOn);
  XwEditBox(w, "", kHeightBox, 175, 5, 75, 24, kOn);
  XwLabel(w, MSX[66], 0, 255, 5, 100, 24, kOn);
  XwEditBox(w, "", kResolutionBox, 355, 5, 75, 24, kOn);
  XwLabel(w, MSX[17], 0, 5, 35, 100, 24, kOn);
  XwComboBox(w, kinds, kKindCombo, 105, 35, 150, 24, 0x30000, s.kind);
  XwLabel(w, MSX[352], 0, 255, 35, 100, 24, kOn);
  XwColor(w, "", kSwatch, 355, 35, 75, 24, kOn, NI_ColorWord(s));
  XwButton(w, MSX[52], kOk, w->width - 95, w->height - 30, 90, 24, kOn, 0);
  CreateUnitsWidget(w, 5, 65, 100, 75, 75, s.size_unit, s.resolution_unit);
  // NI_PixelSize and NI_Build fix height, kind, resolution and colour in this mode, so only the
  // width and its unit are left to choose.
  if (Gl.dodazuvezoz_mode) {
    if (XwWindow* c = Control(w, kHeightBox)) XwShow(c, 0);
    for (int id : {kResolutionBox, kKindCombo, kSwatch, kResolutionUnit})
      if (XwWindow* c = Control(w, id)) XwEnable(c, 0);
  }
  // The boxes were made empty, so they are filled before the window is shown.
  ShowValues(w, s);
  XwShow(w, 1);
  if (XwWindow* c = Control(w, kWidthBox)) XwSetFocus(c);
  if (GeomDialogOpened) GeomDialogOpened(w);
  int accepted = 0;
  for (;;) {
    const int type = XwWaitEvent(w);
    if (type == 0 || type == XE_PRESS2 || type == XE_CLOSE) break;
    if (type == XE_EDIT_RETURN) {
      ReadValues(w, s);
      ShowValues(w, s);
      continue;
    }
    if (type != XE_CONTROL) continue;
    if (Inp.item == kOk) {
      // The boxes may hold text typed without Return, so OK reads them and checks the rule again,
      // whatever the button showed. A refused state keeps the dialog open.
      ReadValues(w, s);
      if (NI_OkEnabled(&s)) {
        accepted = 1;
        break;
      }
      ShowValues(w, s);
    } else if (Inp.item == kKindCombo) {
      if (XwWindow* c = Control(w, kKindCombo)) NI_SetKind(&s, XwGetValue(c));
    } else if (Inp.item == kSwatch) {
      // The panel starts from the present background. Its answer goes through NI_ColorPicked,
      // which ignores the colour on a cancel.
      ChartEntry colour{};
      colour.red = s.r;
      colour.green = s.g;
      colour.blue = s.b;
      const int ok = ColorPanel(nullptr, &colour);
      NI_ColorPicked(&s, ok, colour.red, colour.green, colour.blue);
    } else if (Inp.item == kSizeUnit) {
      // Only the unit changes and the number stays: 1000 pixels become 1000 millimetres if that is
      // the next unit. The resolution unit below is different, as it alters only how the same
      // resolution is shown.
      s.size_unit = change_unit(s.size_unit);
    } else if (Inp.item == kResolutionUnit) {
      s.resolution_unit = s.resolution_unit == 5 ? 4 : 5;
    }
    // Writes the state over the boxes. Only Return and OK read them, so text not yet entered is
    // replaced when another control is used.
    ShowValues(w, s);
  }
  Inp.type = 0;
  XwDestroy(w);
  return accepted;
}

// The text tool's Fonts panel through the toolkit: a floating window with the
// family and style lists, the size box with its unit, the anti-aliasing box
// and the buttons that write the text and end the tool. The rules are the
// core's (text.*). Owns the panel's window while it is open.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "design/base/units.h"
#include "design/drawing/drawing_toolkit.h"
#include "design/drawing/text.h"
#include "design/shell/shell.h"
#include "design/shell/shell_services.h"
#include "design/shell/shellui_toolkit.h"
#include "design/shell/view.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

// Null while the panel is closed. Open sets it after XwCreate has succeeded, and Close clears it
// before XwDestroy, so Find and Panel already treat the panel as gone while the window is being
// destroyed.
XwWindow* Fonts_Wid = nullptr;
void (*DW_FontsOpened)(XwWindow* panel) = nullptr;

namespace {

constexpr int kWidth = 345, kHeight = 260;
constexpr int kFamilies = 502, kStyles = 503, kSize = 369, kUnit = 306, kAntialias = 216;
constexpr int kWrite = 185, kEnd = 186;
constexpr uint32_t kShown = XWS_ENABLED | XWS_VISIBLE;
// The null entry marks the end, since no count is passed. The numbers are read in the current
// unit: 72 is 72 pixels with unit 1 but 72 mm with unit 2.
const char* const kSizes[] = {"18", "24", "36", "48", "64", "72", "96", "144", "288", nullptr};

// The position outlives the window: the first opening computes it, XE_CONFIGURE records later
// moves, and the next opening returns there.
bool placed = false;
int panel_x = 0, panel_y = 0;
std::vector<const char*> family_names, style_names;

XwWindow* Find(int id) { return Fonts_Wid ? XwFind(Fonts_Wid, id) : nullptr; }

void ShowSize() {
  char text[64];
  if (XwWindow* c = Find(kSize)) XwSetText(c, strunit(text, Txt.height, Txt.unit));
}

// Rebuilds the style list from the current family, ends it with a null for the list box, then
// moves both selections to CurrentFont and CurrentStyle. The font state decides what is shown, not
// the lists.
void Refill() {
  style_names.clear();
  const int n = TXT_StyleCount();
  for (int k = 0; k < n; ++k) style_names.push_back(Fonts[CurrentFont].styles[k].name);
  style_names.push_back(nullptr);
  if (XwWindow* c = Find(kStyles)) XwUpdateListBox(c, style_names.data());
  if (XwWindow* c = Find(kFamilies)) XwSetValue(c, CurrentFont);
  if (XwWindow* c = Find(kStyles)) XwSetValue(c, CurrentStyle);
}

void Preview() {
  Overlay(6);
  ZK_DrawText(1);
}

void Open() {
  if (Fonts_Wid) return;
  Txt.unit = set_default_unit(Txt.unit);
  family_names.clear();
  for (int i = 0; i < NumFonts; ++i) family_names.push_back(Fonts[i].name);
  family_names.push_back(nullptr);
  if (!placed) {
    // Bottom right with a margin of 20: on a 1024 x 768 screen the panel starts at (659, 488).
    panel_x = XW_SCREENX - kWidth - 20;
    panel_y = XW_SCREENY - kHeight - 20;
    placed = true;
  }
  XwWindow* w = XwCreate(-222, panel_x, panel_y, kWidth, kHeight, nullptr);
  if (!w) return;
  Fonts_Wid = w;
  XwSetTitle(w, "Fonts");
  XwListBox(w, family_names.data(), kFamilies, 5, 5, 165, 220, kShown);
  XwListBox(w, nullptr, kStyles, 175, 5, 165, 190, kShown);
  XwComboBox(w, kSizes, kSize, 175, 200, 85, 24, kShown | XWS_EDITABLE, -1);
  CreateUnitsWidget(w, 265, 200, 0, 75, 0, Txt.unit, 0);
  XwCheckBox(w, "Antialias", kAntialias, 5, kHeight - 30, kShown, Txt.antialias);
  XwButton(w, MSX[52], kWrite, kWidth - 95, kHeight - 30, 90, 24, kShown, 0);
  XwButton(w, MSX[41], kEnd, kWidth - 190, kHeight - 30, 90, 24, kShown, 0);
  // The fill comes after the controls exist, because ShowSize and Refill find them by their ids
  // and skip those that are missing.
  ShowSize();
  Refill();
  XwShow(w, 1);
  if (DW_FontsOpened) DW_FontsOpened(w);
}

void Close() {
  if (!Fonts_Wid) return;
  XwWindow* w = Fonts_Wid;
  Fonts_Wid = nullptr;
  XwDestroy(w);
  family_names.clear();
  style_names.clear();
  Inp.type = 0;
  SetFunction(0, 1);
}

int Control(int id) {
  XwWindow* c = Find(id);
  switch (id) {
    case kWrite:
      // The text is written between Overlay(4) and Overlay(3), and the preview is drawn again
      // afterwards for the next write.
      Overlay(4);
      ZK_DrawText(0);
      Overlay(3);
      Preview();
      break;
    case kEnd: SetFunction(0, 1); break;
    case kAntialias:
      if (c) Txt.antialias = XwGetValue(c) ? 1 : 0;
      Preview();
      break;
    case kUnit:
      // The list counts from 0 and Txt.unit from 1, so the third entry gives 3, inches. The height
      // stays in pixels; just its display changes.
      if (c) Txt.unit = XwGetValue(c) + 1;
      ShowSize();
      break;
    case kSize: {
      char text[64] = "";
      if (c) XwGetText(c, text);
      if (TXT_SetHeight(strtopixel(text, Txt.unit)) == TXT_OK) Preview();
      break;
    }
    case kFamilies:
      if (c && TXT_SetFamily(XwGetValue(c)) == TXT_OK) {
        // The style names belong to the family, so the list is rebuilt before the preview.
        Refill();
        Preview();
      }
      break;
    case kStyles:
      if (c && TXT_SetStyle(XwGetValue(c)) == TXT_OK) {
        XwSetValue(c, CurrentStyle);
        Preview();
      }
      break;
    default: break;
  }
  return 0;
}

// Codes 3, 4 and 6 are commands. Code 5 and events of other windows go back unchanged for the
// caller to handle; the panel's own events return 0.
int Panel(int code) {
  if (code == 3) {
    Open();
    return 3;
  }
  if (code == 4) {
    Close();
    return 0;
  }
  if (code == 6) {
    Refill();
    return 0;
  }
  if (code == 5 || !Fonts_Wid || Inp.window != Fonts_Wid) return code;
  switch (code) {
    case XE_CLOSE: Close(); return 0;
    case XE_CONFIGURE:
      panel_x = Fonts_Wid->x;
      panel_y = Fonts_Wid->y;
      return 0;
    case 32:
    case XE_TIMER: ZK_HideWindow(Fonts_Wid); return 0;
    case XE_CONTROL:
    case XE_EDIT_RETURN: return Control(Inp.item);
    default: return 0;
  }
}

}  // namespace

void ZK_InstallFontsPanel() { DW_FontsPanel = Panel; }

// The chart editor through the toolkit: the chart window turned into a form
// (free, 1000 x 700 in the middle of the screen) with the editor's toolbar of
// name and value boxes, patches dragged to rearrange them, the colour picker
// on the current patch and instrument readings. The rules are ChartEdit_* of
// the chart core.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "design/base/globals.h"
#include "design/base/prefs.h"
#include "design/base/shellui.h"
#include "design/charts/charts.h"
#include "design/charts/charts_internal.h"
#include "design/charts/charts_toolkit.h"
#include "design/colors/colors.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

namespace {

// Connects the chart window and its toolbar to the editing rules. ColorChart_Edit passes each
// event to a handler, which calls a ChartEdit function and then either MoveTo, to settle on an
// entry, or a plain redraw. Run holds the session: ColorChart_EditStart prepares window and
// toolbar, an event loop waits for closing or readings, and ColorChart_EditEnd restores the
// window. ColorChart_Wid can become null during the session, so it is tested before use.
constexpr int kNameBox = 311, kValueBox = 531, kCodeType = 506;

const char* const Ctypes[] = {"Velmora", "Velmora #", "HTML #", "RGB", nullptr};

// The null texts of the first, third, fourth and sixth items are filled in by BuildToolbar, which
// has to run before the menu is shown.
XwMenuItem M_ChartDef[] = {{nullptr, XM_DOTS, 25, nullptr},  {"", 0, 0, nullptr},
                           {nullptr, XM_DOTS, 208, nullptr}, {nullptr, XM_DOTS, 209, nullptr},
                           {"", 0, 0, nullptr},              {nullptr, XM_DOTS, 471, nullptr},
                           {nullptr, 0, 0, nullptr}};
XwToolbarItem T_ChartDef[16];

XwToolbarItem Button(int id, const char* text, XwMenuItem* menu = nullptr, uint32_t width = 26) {
  return {XTB_KIND(XTB_TEXT) | width, text, id, menu};
}
XwToolbarItem Space() { return {XTB_KIND(XTB_SPACE) | 6, nullptr, 0, nullptr}; }

void BuildToolbar() {
  M_ChartDef[0].text = MSX[31];
  M_ChartDef[2].text = MSX[710];
  M_ChartDef[3].text = MSX[711];
  M_ChartDef[5].text = MSX[476];
  const XwToolbarItem items[] = {
      Button(584, "=", M_ChartDef), Space(), Button(137, "U"), Space(), Button(314, "+"), Button(315, "-"),
      Button(270, "0"), {XTB_KIND(XTB_LABEL), MSX[62], 0, nullptr}, {XTB_KIND(XTB_EDIT) | 200, "", kNameBox, nullptr},
      {XTB_KIND(XTB_LABEL), MSX[596], 0, nullptr}, {XTB_KIND(XTB_EDIT) | 150, "", kValueBox, nullptr},
      {XTB_KIND(XTB_COMBO), Ctypes, kCodeType, nullptr}, Space(), Button(515, MSX[9], nullptr, 0),
  };
  // The strict comparison leaves at least one zeroed item after the copied ones.
  static_assert(sizeof items / sizeof items[0] < sizeof T_ChartDef / sizeof T_ChartDef[0]);
  std::memset(T_ChartDef, 0, sizeof T_ChartDef);
  int n = 0;
  for (const XwToolbarItem& item : items) T_ChartDef[n++] = item;
}

// Null when the window is gone, which is why callers test the result.
XwWindow* Box(int id) { return ColorChart_Wid ? XwGetToolbarItem(ColorChart_Wid, id) : nullptr; }

// Empties both boxes when no entry is selected. Otherwise the entry's name also becomes last_name,
// so numbering continues from what the box shows.
void Refresh() {
  ChartEntry* e = Chart && C_CurSel >= 0 && C_CurSel < Chart->count ? &ChartEntries(Chart)[C_CurSel] : nullptr;
  char value[64] = "", name[CHART_NAME_BYTES] = "";
  if (e) {
    ChartEdit_ValueText(*e, value, sizeof value);
    std::snprintf(name, sizeof name, "%.*s", static_cast<int>(charts::Name(*e).size()), e->name);
    std::snprintf(ChartEd.last_name, sizeof ChartEd.last_name, "%s", name);
  }
  if (XwWindow* b = Box(kNameBox)) XwSetText(b, name);
  if (XwWindow* b = Box(kValueBox)) XwSetText(b, value);
  ColorChart_Redraw();
}

void MoveTo() {
  // Comes first because it may change C_CurSel and name the entry, which Refresh then reads.
  ChartEdit_MoveTo();
  Refresh();
  if (XwWindow* b = Box(kNameBox)) XwSetFocus(b);
  ColorChart_Redraw();
}

void Focus(int id) {
  if (XwWindow* b = Box(id)) XwSetFocus(b);
}

// The entry under hit box item of the shown page, -1 outside the patches.
int EntryOf(int item) {
  // Hit boxes count from 1: item 3 on the page that starts at 40 is entry 42.
  const int pp = ChartView_PerPage();
  if (!Chart || item <= 0 || item > pp) return -1;
  const long index = static_cast<long>(C_PageStart) + item - 1;
  return index < Chart->count ? static_cast<int>(index) : -1;
}

// Follows the mouse until release. A press without a move on the current patch opens the colour
// picker; any other press or drag selects the patch where it ended.
int Press() {
  const int index = EntryOf(Inp.item);
  if (index < 0) return 0;
  ChartDrag drag;
  ChartEdit_DragStart(&drag, index);
  for (;;) {
    const int type = XwGrabEvent();
    if (type == XE_RELEASE || type == 0 || !ColorChart_Wid) break;
    if (type != XE_MOTION || Inp.window != ColorChart_Wid) continue;
    const int over = EntryOf(Inp.item);
    // Outside the patches nothing changes, so a release there keeps the last arrangement.
    if (over >= 0 && ChartEdit_DragOver(&drag, over, (Inp.state & XS_CONTROL) ? 1 : 0)) ColorChart_Redraw();
  }
  if (!drag.moved && index == C_CurSel && Chart) {
    // The picker works on a copy: cancelling leaves the chart alone, and the snapshot is taken
    // only once a colour is accepted.
    ChartEntry colour = ChartEntries(Chart)[index];
    if (ColorPanel(nullptr, &colour)) {
      ColorChart_Undo(1);
      ChartEntry& e = ChartEntries(Chart)[index];
      e.red = colour.red;
      e.green = colour.green;
      e.blue = colour.blue;
      // Tells ChartEdit_Value to keep this display colour when a value is typed for the same
      // entry.
      ChartEd.hand_set = 1;
      ColorChart_Redraw();
    }
    return 0;
  }
  // For a drag this is where the moved patch now lies; for a click it is the patch pressed.
  C_CurSel = drag.last;
  MoveTo();
  return 0;
}

void Command(int item) {
  if (item == 515) {
    if (CW_SearchColor(3, nullptr, 0) && ChartEdit_TakeFound(1)) MoveTo();
    return;
  }
  const int done = ChartEdit_Command(item);
  if (done < 0) Beep();  // the chart would hold more entries than its count can say
  ColorChart_Redraw();
  // After 208 and 209 the page shown has to stay; MoveTo would jump to the page of C_CurSel.
  if (item == 137 ? done > 0 : done > 0 && item != 208 && item != 209) MoveTo();
}

// Return in the name box leads to the value box, and an accepted value leads to the name box of
// the next entry, so a chart can be typed in without the mouse.
void Return(int item) {
  char text[256] = "";
  if (XwWindow* b = Box(item)) XwGetText(b, text);
  if (item == kNameBox) {
    const int done = ChartEdit_Name(text);
    if (done == 3) {
      if (CW_SearchColor(3, text + 1, 0) && ChartEdit_TakeFound(0)) MoveTo();
      Focus(kNameBox);
    } else if (done == 1) {
      Refresh();
      Focus(kValueBox);
    }
    return;
  }
  // Rejected text has changed nothing, so the focus just goes back for another try.
  if (!ChartEdit_Value(text)) {
    Beep();
    Focus(kValueBox);
    return;
  }
  MoveTo();
}

// Kept from ColorChart_EditStart to ColorChart_EditEnd, which docks the window again.
bool was_docked = false;

}  // namespace

int ColorChart_EditStart() {
  was_docked = Cfg.win_chart.flags & PREFS_WIN_DOCKED;
  if (!ColorChart_Wid) ColorChart(3);
  // The docking flag is changed between closing and reopening, so that the new window comes up
  // free.
  if (was_docked) {
    ColorChart(4);
    Cfg.win_chart.flags ^= PREFS_WIN_DOCKED;
    ColorChart(3);
  }
  if (!ColorChart_Wid) return 0;
  ChartEdit_Begin();
  Menu(10);
  Spectro(1);
  BuildToolbar();
  XwSetToolbar(ColorChart_Wid, T_ChartDef);
  if (XwWindow* b = Box(kCodeType)) XwSetValue(b, CodeType);
  // On a 1920 wide screen x is 460; on one narrower than 1000 the max keeps the left edge at 0.
  XwMove(ColorChart_Wid, std::max((XW_SCREENX - 1000) / 2, 0), std::max((XW_SCREENY - 700) / 2, 0), 1000, 700);
  // Needs the toolbar installed above, since it fills the name and value boxes and sets the focus.
  MoveTo();
  return 1;
}

void ColorChart_EditReading() {
  if (ChartEdit_Reading() == 2) MoveTo();
  else ColorChart_Redraw();
}

void ColorChart_EditEnd() {
  // Runs even when the window is gone, so the chart is still trimmed and the undo copies are
  // freed.
  ChartEdit_End();
  Spectro(0);
  Menu(11);
  if (!ColorChart_Wid) return;
  ColorChart_InstallToolbar();
  if (was_docked) {
    ColorChart(4);
    Cfg.win_chart.flags ^= PREFS_WIN_DOCKED;
    ColorChart(3);
  } else if (Chart) {
    // A free window returns to its stored position and the chart's own size, at least 150 x 100.
    XwMove(ColorChart_Wid, Cfg.win_chart.x, Cfg.win_chart.y, std::max<int>(Chart->window_width, 150),
           std::max<int>(Chart->window_height, 100));
    ColorChart_Redraw();
  }
}

namespace {

// Runs the editor until the chart window's close box.
void Run() {
  if (!ColorChart_EditStart()) return;
  for (;;) {
    const int type = XwWaitEvent(0);
    // Handling an event may have closed the window, so this is tested before the event is looked
    // at.
    if (!ColorChart_Wid) break;
    if (type == XE_CLOSE && Inp.window == ColorChart_Wid) break;
    if (type == EVENT_SPECTRO_READING) ColorChart_EditReading();
  }
  ColorChart_EditEnd();
}

}  // namespace

int ColorChart_Edit(int code) {
  XwPush(ColorChart_Wid);
  switch (code) {
    // Does not return until the session ends; other codes can arrive meanwhile in nested calls,
    // each with its own push and pop.
    case 3: Run(); break;
    case 2: MoveTo(); break;
    case 6: Refresh(); break;
    case XE_PRESS1: Press(); break;
    case XE_CONTROL: Command(Inp.item); break;
    case XE_EDIT_RETURN: Return(Inp.item); break;
    default: break;
  }
  XwPop();
  return 0;
}

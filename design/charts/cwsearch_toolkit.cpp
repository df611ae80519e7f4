// The colour search dialog: a colour typed as a code, numbers or channel
// percentages (box 0), or a colour name looked up in the chart files' colour
// database (box 1), whose several results are browsed one at a time. The
// syntax and the browsing keys are the chart core's (cwsearch.cpp).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "design/base/shellinput.h"
#include "design/base/globals.h"
#include "design/charts/charts.h"
#include "design/colors/colors.h"
#include "design/printclient/printclient.h"
#include "design/printclient/printwin.h"
#include "design/shell/shell_services.h"
#include "design/shell/shellui.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

namespace {

constexpr int kBox0 = 310, kSwatch = 221, kAccept = 185, kBack = 186, kProfileButton = 484;
// The profile row below the boxes: the window grows to show it.
constexpr int kProfileRowY = 65, kWindowHeight = kProfileRowY + 24 + 5;
constexpr uint32_t kShown = XWS_ENABLED | XWS_VISIBLE;
constexpr uint32_t kGrey = 0x808080;

struct SearchDialog {
  XwWindow* wnd = nullptr;
  XwWindow* label[4] = {};
  XwWindow* edit[4] = {};
  XwWindow* col = nullptr;
  XwWindow* profile = nullptr;  // the profile menu button
  int id = 0;         // the box with the focus (0 or 1)
  int browsing = 0;   // results of the colour database shown
  int k = 0;          // the result shown
};

void Focus(SearchDialog& d, int box) {
  d.id = box;
  XwSetFocus(d.edit[box]);
}

void ShowBoxes(SearchDialog& d, int results) {
  for (int i = 0; i < 4; ++i) {
    const bool shown = (i >= 2) == (results != 0);
    XwShow(d.label[i], shown);
    XwShow(d.edit[i], shown);
  }
}

void ShowResult(SearchDialog& d) {
  const ColorDBRec& r = Clist[d.k];
  XwSetText(d.edit[2], r.file);
  XwSetText(d.edit[3], r.entry.name);
  char text[32];
  std::snprintf(text, sizeof text, "%d / %d", d.k + 1, Ccnt);
  XwSetText(d.col, text);
  XwSetValue(d.col, r.entry.red | r.entry.green << 8 | r.entry.blue << 16);
}

void ShowProfile(SearchDialog& d) {
  XwSetText(d.profile, Gl.search_profile_name[0] ? Gl.search_profile_name : MSX[280]);
}

void EndBrowsing(SearchDialog& d) {
  d.browsing = 0;
  XwEnable(d.profile, 1);
  XwSetText(d.edit[2], "");
  XwSetText(d.edit[3], "");
  XwSetText(d.col, "");
  XwSetValue(d.col, kGrey);
  ShowBoxes(d, 0);
  Focus(d, 1);
}

// Return in box 0: the typed colour. 1 when accepted.
int TypedColor(SearchDialog& d) {
  char text[256];
  XwGetText(d.edit[0], text);
  if (!text[0]) {
    Focus(d, 1);
    return 0;
  }
  ChartEntry e{};
  if (!CW_ParseColor(text, Gl.search_profile, &e)) {
    Focus(d, 0);
    XwBeep(-1, 200);
    return 0;
  }
  C_Selected = e;
  return 1;
}

// Return in box 1: the name lookup. 1 when one colour matched.
int LookUp(SearchDialog& d, const char* text) {
  if (!text[0]) {
    if (d.wnd) Focus(d, 0);
    return 0;
  }
  ColorDB_Scan(text);
  if (Ccnt <= 0 || !Clist) {
    XwBeep(-1, 200);
    if (d.wnd) Focus(d, 1);
    return 0;
  }
  if (Ccnt == 1) {
    C_Selected = Clist[0].entry;
    return 1;
  }
  if (!d.wnd) return 0;
  d.browsing = 1;
  d.k = 0;
  XwEnable(d.profile, 0);
  ShowBoxes(d, 1);
  ShowResult(d);
  return 0;
}

void Create(SearchDialog& d, const char* text, XwMenuItem* profiles) {
  d.wnd = XwCreate(-221, Inp.root_x - 280, Inp.root_y - 32, 560, kWindowHeight, nullptr);
  if (!d.wnd) return;
  XwSetTitle(d.wnd, MSX[595]);
  const int labels[4] = {279, 62, 682, 62};
  for (int i = 0; i < 4; ++i) {
    const int w = XwTextWidth(XWF_NORMAL, MSX[labels[i]]) + 15;
    const int y = (i % 2) * 30 + 5;
    d.label[i] = XwLabel(d.wnd, MSX[labels[i]], 324 + i, 5, y, w, 24, i < 2 ? kShown : 0);
    d.edit[i] = XwEditBox(d.wnd, i == 1 && text ? text : "", kBox0 + i, w + 5, y, std::max(290 - w, 40), 24,
                          i < 2 ? kShown : 0);
  }
  d.col = XwColor(d.wnd, "", kSwatch, 300, 5, d.wnd->width - 305, 54, kShown, kGrey);
  // The printer profile typed R G B values are read through.
  const int w = XwTextWidth(XWF_NORMAL, MSX[179]) + 15;
  XwLabel(d.wnd, MSX[179], 0, 5, kProfileRowY, w, 24, kShown);
  d.profile = XwButton(d.wnd, MSX[280], kProfileButton, w + 5, kProfileRowY, std::max(d.wnd->width - w - 15, 40), 24,
                       kShown | XWS_MENU, reinterpret_cast<intptr_t>(profiles));
}

}  // namespace

int CW_SearchColor(int code, const char* text, int) {
  if (code != 3) return 0;
  SearchDialog d;
  // Called with a name: one match is taken without the dialog.
  if (text && text[0] && LookUp(d, text)) return 1;
  Menu(10);
  XwMenuItem* profiles = GetProfilesMenu();
  const int wheel = CW_Mode.cwheel;
  if (wheel) ColorWindow(4, nullptr, nullptr);
  CW_SetSearchProfile(0);
  Create(d, text, profiles);
  int accepted = 0;
  if (d.wnd) {
    XwShow(d.wnd, 1);
    Focus(d, 0);
    if (text && text[0]) LookUp(d, text);
    for (;;) {
      const int type = XwWaitEvent(0);
      if (type == 0) break;
      if (d.browsing) {
        const int key = type == XE_CONTROL && Inp.item == kAccept ? XK_RETURN
                        : type == XE_CONTROL && Inp.item == kBack ? 515
                                                                   : type;
        const int k = d.k;
        const int step = CW_SearchBrowseKey(key, &d.k, Ccnt);
        if (step > 0) {
          C_Selected = Clist[d.k].entry;
          accepted = 1;
          break;
        }
        if (step < 0) EndBrowsing(d);
        else if (d.k != k) ShowResult(d);
        continue;
      }
      if (type == XK_TAB) {
        Focus(d, 1 - d.id);
      } else if (type == 515 || type == XE_PRESS2 || type == XE_CLOSE) {
        break;
      } else if (type == XE_EDIT_RETURN && Inp.item == kBox0) {
        if ((accepted = TypedColor(d))) break;
      } else if (type == XE_CONTROL && Inp.item >= PC_MENU_FIRST && Inp.item < PC_MENU_FIRST + PC_MENU_SLOTS) {
        CW_SetSearchProfile(static_cast<int>(Inp.item));
        ShowProfile(d);
        Focus(d, d.id);
      } else if (type == XE_EDIT_RETURN && Inp.item == kBox0 + 1) {
        char name[256];
        XwGetText(d.edit[1], name);
        if ((accepted = LookUp(d, name))) break;
      }
    }
    Inp.type = 0;
    XwDestroy(d.wnd);
  }
  Menu(11);
  if (wheel) ColorWindow(3, nullptr, nullptr);
  if (accepted && (C_Selected.flags & CHART_KIND_MASK) == CHART_KIND_LAB) CW_ConvertColor(&C_Selected);
  return accepted;
}

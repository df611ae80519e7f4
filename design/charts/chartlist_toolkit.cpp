// The chart chooser through the toolkit: a list of the colour folder's chart
// files and a name box; its rules are ColorChart_List* of the chart core.
#include <vector>

#include "design/charts/charts.h"
#include "design/charts/charts_toolkit.h"
#include "platform/platform.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

namespace {

// Runs a chooser window on a ChartListState: events change the state, and the state decides
// whether OK is enabled and whether a choice is accepted. The state stays open until the window is
// gone, since the list box rows point into its file names. ColorChart_UseToolkit must run first,
// because ColorChart_List returns 0 while no window is installed.
constexpr int kList = 399, kName = 310, kOk = 185, kCancel = 186;

}  // namespace

int ColorChart_ListDialog(const char* title, char* name, int save) {
  ChartListState s;
  ColorChart_ListOpen(&s, save);
  std::vector<const char*> rows;
  for (int i = 0; i < s.count; ++i) rows.push_back(s.files[i].name);
  // XwListBox gets no count, so the null marks the end of the rows.
  rows.push_back(nullptr);
  XwWindow* w = XwCreate(-221, Inp.root_x - 155, Inp.root_y - 150, 310, 300, nullptr);
  if (!w) {
    ColorChart_ListClose(&s);
    return 0;
  }
  XwSetTitle(w, title ? title : "");
  XwListBox(w, rows.data(), kList, 5, 5, 300, 230, XWS_ENABLED | XWS_VISIBLE);
  XwWindow* edit = XwEditBox(w, "", kName, 5, 237, 300, 24,
                             XWS_ENABLED | XWS_VISIBLE | (save ? 0 : XWS_READONLY));
  XwWindow* ok = XwButton(w, MSX[52], kOk, w->width - 190, w->height - 30, 90, 24, XWS_VISIBLE, 0);
  XwButton(w, MSX[41], kCancel, w->width - 95, w->height - 30, 90, 24, XWS_ENABLED | XWS_VISIBLE, 0);
  XwShow(w, 1);
  int accepted = 0;
  for (;;) {
    const int type = XwWaitEvent(w);
    if (type == 0 || type == XE_PRESS2 || type == XE_CLOSE) break;
    char text[256];
    if (type == XE_EDIT_KEY && Inp.item == kName) {
      ColorChart_ListTyped(&s, XwGetText(edit, text));
    } else if (type == XE_EDIT_RETURN && Inp.item == kName) {
      ColorChart_ListTyped(&s, XwGetText(edit, text));
      // Return on an empty name leaves ok at 0, and the window stays open.
      accepted = s.ok;
      if (accepted) break;
    } else if (type == XE_CONTROL && Inp.item == kCancel) {
      break;
    } else if (type == XE_CONTROL && Inp.item == kOk) {
      if (s.ok) {
        accepted = 1;
        break;
      }
    } else if (type == XE_CONTROL && Inp.item == kList && Inp.detail >= 0) {
      // Choosing the same row twice accepts it; typing in between resets last_row, so two choices
      // are needed again.
      const int again = ColorChart_ListRow(&s, static_cast<int>(Inp.detail));
      XwSetText(edit, s.name);
      if (again) {
        accepted = 1;
        break;
      }
    }
    XwEnable(ok, s.ok);
  }
  Inp.type = 0;
  XwDestroy(w);
  // A name such as "a/b" is still refused here, and the caller gets 0 as on cancel.
  if (accepted) accepted = ColorChart_ListResult(s.name, save, name, 256);
  ColorChart_ListClose(&s);
  return accepted;
}

void ColorChart_UseToolkit() {
  ColorChart_ListWindow = ColorChart_ListDialog;
  ColorChart_UseWindow();
  ColorAtlas_UseWindow();
}

// The colourway import windows: another design's colourways (or its inks or
// colour table as one colourway "# 1") in a small floating window, up to 30
// at once. A name imports its colourway as a new one (Ctrl: over the active
// one), a colour becomes the current colour (Ctrl: it and the following
// colours are copied from the current colour on). The file is read by the
// chart core (CW_ImportRead); this file draws and answers the pointer.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "design/base/globals.h"
#include "design/base/shellinput.h"
#include "design/charts/charts.h"
#include "design/colors/colors.h"
#include "design/files/files.h"
#include "design/files/files_services.h"
#include "design/shell/shell_services.h"
#include "design/shell/shellui.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"
#include "zef/zef.h"

namespace {

constexpr int kSlots = 30, kRow = 30, kScroll = 383;

struct ImportWindow {
  XwWindow* window = nullptr;
  CwImportRec rec;
};
ImportWindow* cw = nullptr;  // the slot table, made at the first open

ImportWindow* FindWnd(XwWindow* w) {
  if (!cw || !w) return nullptr;
  for (int i = 0; i < kSlots; ++i)
    if (cw[i].window == w) return &cw[i];
  return nullptr;
}

void Draw(ImportWindow& iw) {
  XwWindow* w = iw.window;
  CwImportRec& r = iw.rec;
  XwPush(w);
  XwClear(0, 0, w->width, w->height);
  XwSetColor(0x808080);
  XwDrawLine(120, 0, 120, w->height);
  if (XwWindow* s = XwFind(w, kScroll)) XwSetScrollRange(s, 0, std::max(r.count - 1, 0), 1, r.rows, r.origin);
  XwBoxList(3, 0, 0, 0, 0);
  for (int i = 0; i < r.rows; ++i) {
    const int top = i * kRow, k = r.origin + i;
    if (i > 0) XwDrawLine(0, top, w->width, top);
    if (k >= r.count) continue;
    XwBoxList(1, 0, top, 120, kRow);
    XwDrawText(XWF_NARROW, 0, 0, top + 4, 118, 22, r.table[k].name, 0, XC_BACKGROUND);
    // Every row by its own colour count; the boxes of a short row are
    // reserved so that box numbers keep their columns.
    const int own = CW_ImportColorCount(&r, k);
    for (int j = 0; j < r.colours; ++j) {
      const int x = 125 + j * 26;
      if (j >= own) {
        XwBoxList(1, -1, -1, 0, 0);
        continue;
      }
      CW_ConvertColor(&r.table[k].colors[j]);
      const ChartEntry& e = r.table[k].colors[j];
      DrawColor(x, top + 4, 22, 22, e.red | e.green << 8 | e.blue << 16);
      XwBoxList(1, x, top + 4, 22, 22);
    }
  }
  XwBoxList(4, 0, 0, 0, 0);
  XwPop();
  XwFlush();
}

void Rebuilt() {
  CW_SetColormap(CW_Active, nullptr);
  CW_Main(6);
  DisplayImage(10);
}

void NewColorway(const CwImportRec& r, int row) {
  if (Image.n_colorways >= CW_MAX) return;
  char name[sizeof(ColorwayRec::name)];
  const int j = CW_UniqueName(r.table[row].name, name);
  if (j < 0) return;
  if (j > 0 && Confirm("!", "Variante esistente", MSX[175], MSX[41], nullptr) != 1) return;
  if (!CW_Add_Command()) return;
  std::memcpy(Image.colorways[CW_Active].name, name, sizeof name);
  CW_ImportCopy(&r, row, CW_Active);
  CW_SetColormap(CW_Active, nullptr);
  CW_SetCurrCol(0);
  CW_Main(2);
  DisplayImage(8);
}

int Press(ImportWindow& iw) {
  CwImportRec& r = iw.rec;
  const int box = Inp.item;
  if (box <= 0) return 0;
  const int per_row = r.colours + 1;
  const int row = r.origin + (box - 1) / per_row, column = (box - 1) % per_row;
  if (row >= r.count) return 0;
  const bool control = Inp.state & XS_CONTROL;
  if (column == 0) {
    if (!control) {
      NewColorway(r, row);
    } else if (CW_ImportCopy(&r, row, CW_Active) > 0) {
      Rebuilt();
    }
    return 0;
  }
  const int f = column - 1;
  if (f >= CW_ImportColorCount(&r, row)) return 0;
  if (!control) {
    // Taken as a colour picked from a chart, with its undo record.
    C_Selected = r.table[row].colors[f];
    Inp.type = EVENT_COLOR_CHOSEN;
    return EVENT_COLOR_CHOSEN;
  }
  if (CW_ImportCopyFrom(&r, row, f, CW_Active, std::max(CW_CurrCol, 0)) > 0) Rebuilt();
  return 0;
}

void Release(ImportWindow& iw) {
  CW_ImportFree(&iw.rec);
  if (iw.window) XwDestroy(iw.window);
  iw.window = nullptr;
}

int ImportProc(int type) {
  ImportWindow* iw = FindWnd(Inp.window);
  if (!iw) return type;
  CwImportRec& r = iw->rec;
  switch (type) {
    case XE_CONFIGURE: {
      r.rows = std::max(iw->window->height / kRow, 1);
      if (r.rows > r.count) r.origin = 0;
      else if (r.origin + r.rows > r.count) r.origin = r.count - r.rows;
      if (XwWindow* s = XwFind(iw->window, kScroll))
        XwMove(s, iw->window->width - 16, 0, 16, iw->window->height);
      return 0;
    }
    case XE_EXPOSE:
      if (Inp.detail == 0) Draw(*iw);
      return 0;
    case XE_MOTION:
    case XE_MODIFIERS:
      XwSetCursor(iw->window, (Inp.state & XS_CONTROL) ? 5 : Inp.x < 125 ? 4 : 0);
      return 0;
    case XE_PRESS1: return Press(*iw);
    case XE_CLOSE: Release(*iw); return 0;
    case XE_SCROLL_END:
    case XE_SCROLL_TRACK:
      r.origin = std::clamp(static_cast<int>(Inp.detail), 0, std::max(r.count - 1, 0));
      Draw(*iw);
      return 0;
  }
  return type;
}

void Open() {
  if (!cw) cw = new ImportWindow[kSlots];
  ImportWindow* slot = nullptr;
  for (int i = 0; i < kSlots && !slot; ++i)
    if (!cw[i].window) slot = &cw[i];
  if (!slot) return;
  char path[ZEF_DIALOG_PATH] = "";
  char folder[ZEF_DIALOG_PATH];
  std::snprintf(folder, sizeof folder, "%s", ZK_OpenFolder);
  if (!ZK_OpenFileDialog(MSX[587], path, folder, VelmoraFiletype) || !path[0]) return;
  CwImportRec r;
  const int result = CW_ImportRead(path, &r);
  if (result == CW_IMPORT_TOO_MANY) {
    Error(MSX[247]);
    return;
  }
  if (result != 0) {
    errno = result;
    Error(nullptr);
    return;
  }
  const int width = r.colours * 26 + 125 + (r.count > 1 ? 18 : 0);
  const int height = r.rows * kRow;
  XwWindow* w = XwCreate(-94, 0, 0, width, height, ImportProc);
  if (!w) {
    CW_ImportFree(&r);
    return;
  }
  if (Gl.main_window) XwCenter(w, Gl.main_window);
  if (r.count > 1) XwSetSizes(w, width, 60, width, (r.count + 1) * kRow, 0, kRow);
  XwScrollBar(w, kScroll, width - 16, 0, 16, height, r.count > 1 ? 0x30000 : 0, 0, std::max(r.count - 1, 0), 1,
              r.rows, 0);
  XwSetTitle(w, path);
  slot->window = w;
  slot->rec = r;
  XwShow(w, 1);
  Draw(*slot);
}

}  // namespace

int CW_Import(int code) {
  if (code == 3) {
    Open();
    return 0;
  }
  if (code == 4) {
    if (!cw) return 0;
    for (int i = 0; i < kSlots; ++i) Release(cw[i]);
    delete[] cw;
    cw = nullptr;
    return 0;
  }
  return ImportProc(code);
}

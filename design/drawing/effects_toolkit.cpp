// The dialogs of the skeleton and matte effects through the toolkit: thin
// bindings of their rules (effects.h) to the dialog items.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "design/drawing/drawing_internal.h"
#include "design/drawing/drawing_toolkit.h"
#include "design/drawing/effects.h"
#include "design/drawing/frameeffect.h"
#include "design/imagestore/imagestore.h"
#include "design/shell/shell.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

namespace {

constexpr uint32_t kShown = XWS_ENABLED | XWS_VISIBLE;
constexpr int kOk = 185, kCancel = 126;

XwWindow* Control(XwWindow* w, int id) {
  for (int i = 0; w && i < w->nchild; ++i)
    if (w->children[i] && w->children[i]->id == id) return w->children[i];
  return nullptr;
}

uint32_t Rgb(uint32_t i) {
  if (!Image.colors || i >= Image.ncolors) return 0;
  const ColorEntry& e = Image.colors[i];
  return e.r | (e.g << 8) | (e.b << 16);
}

// ---------------------------------------------------------------------------
// Skeleton

constexpr int kSkColour = 67, kSkNumber = 73, kSkPasses = 80;

void ShowSkeleton(XwWindow* w) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", SKcol);
  if (XwWindow* c = Control(w, kSkNumber)) XwSetText(c, text);
  if (XwWindow* c = Control(w, kSkColour)) XwSetValue(c, Rgb(static_cast<uint32_t>(SKcol - 1)));
  if (XwWindow* c = Control(w, kSkPasses)) XwSetValue(c, SKpass);
}

void SkeletonToolkit() {
  const int x = Gl.main_x + Gl.pointer_x - 130, y = Gl.main_y + Gl.pointer_y - 52;
  XwWindow* w = XwCreate(-221, x, y, 260, 105, nullptr);
  if (!w) {
    SKpass = -1;
    return;
  }
  XwSetTitle(w, MSX[452]);
  XwLabel(w, MSX[699], 0, 5, 10, 100, 24, kShown);
  XwColor(w, "", kSkColour, 110, 10, 38, 24, kShown, Rgb(static_cast<uint32_t>(SKcol - 1)));
  XwEditBox(w, "", kSkNumber, 155, 10, 60, 24, kShown);
  XwLabel(w, MSX[700], 0, 5, 40, 100, 24, kShown);
  const char* passes[] = {MSX[669], "1", "2", "3", nullptr};
  XwComboBox(w, passes, kSkPasses, 110, 40, 105, 24, kShown, SKpass);
  XwButton(w, MSX[52], kOk, 160, 75, 95, 24, kShown, 0);
  XwButton(w, MSX[41], kCancel, 60, 75, 95, 24, kShown, 0);
  XwShow(w, 1);
  ShowSkeleton(w);
  for (;;) {
    const int type = XwWaitEvent(w);
    char text[64];
    if (type == 0 || type == XE_PRESS2 || type == XE_CLOSE || (type == XE_CONTROL && Inp.item == kCancel)) {
      SKpass = -1;
      break;
    }
    if (type == XE_CONTROL && Inp.item == kOk) break;
    if (type == XE_EDIT_RETURN && Inp.item == kSkNumber) {
      if (XwWindow* c = Control(w, kSkNumber)) SK_SetColourText(XwGetText(c, text));
    } else if (type == XE_CONTROL && Inp.item == kSkPasses) {
      SKpass = std::clamp(static_cast<int>(Inp.detail), 0, 3);
    } else if (type == XE_CONTROL && Inp.item == kSkColour && Image.ncolors < 32) {
      SKcol = ColorsPopup(SKcol - 1, 0, 0, static_cast<int>(Image.ncolors)) + 1;
    }
    ShowSkeleton(w);
  }
  XwDestroy(w);
  Inp.type = 0;
}

// ---------------------------------------------------------------------------
// Matte

constexpr int kMtDistance = 310, kMtColour = 400, kMtFirst = 1000;

void ShowMatte(XwWindow* w) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", rdim);
  if (XwWindow* c = Control(w, kMtDistance)) XwSetText(c, text);
  if (XwWindow* c = Control(w, kMtColour)) XwSetValue(c, Rgb(static_cast<uint32_t>(luster)));
  for (uint32_t c = 0; c < Image.ncolors && c < surround.size(); ++c)
    if (XwWindow* b = Control(w, kMtFirst + static_cast<int>(c))) XwSetText(b, surround[c] ? "x" : "");
}

void MatteToolkit() {
  const int n = static_cast<int>(std::min<uint32_t>(Image.ncolors, 32));
  const int width = std::max(n, 8) * 22 + 80;
  const int x = Gl.main_x + Gl.pointer_x - width / 2, y = Gl.main_y + Gl.pointer_y - 55;
  XwWindow* w = XwCreate(-221, x, y, width, 110, nullptr);
  if (!w) {
    rdim = 0;
    return;
  }
  XwSetTitle(w, "Matte");
  XwColor(w, "", kMtColour, 25, 21, 38, 18, kShown, Rgb(static_cast<uint32_t>(luster)));
  for (int c = 0; c < n; ++c) XwColor(w, "", kMtFirst + c, c * 22 + 75, 21, 20, 18, kShown, Rgb(static_cast<uint32_t>(c)));
  XwLabel(w, MSX[19], 0, 5, 50, 95, 24, kShown);
  XwEditBox(w, "", kMtDistance, 105, 50, 60, 24, kShown);
  XwButton(w, MSX[52], kOk, width - 200, 80, 95, 24, kShown, 0);
  XwButton(w, MSX[41], kCancel, width - 100, 80, 95, 24, kShown, 0);
  XwShow(w, 1);
  ShowMatte(w);
  for (;;) {
    const int type = XwWaitEvent(w);
    char text[64];
    if (type == 0 || type == XE_PRESS2 || type == XE_CLOSE || (type == XE_CONTROL && Inp.item == kCancel)) {
      rdim = 0;
      break;
    }
    if (type == XE_CONTROL && Inp.item == kOk) {
      if (XwWindow* c = Control(w, kMtDistance)) MT_SetDistanceText(XwGetText(c, text));
      break;
    }
    if (type == XE_EDIT_RETURN && Inp.item == kMtDistance) {
      if (XwWindow* c = Control(w, kMtDistance)) MT_SetDistanceText(XwGetText(c, text));
    } else if (type == XE_CONTROL && Inp.item == kMtColour) {
      luster = ColorsPopup(luster, 0, 0, n);
    } else if (type == XE_CONTROL && Inp.item >= kMtFirst && Inp.item < kMtFirst + n) {
      MT_ToggleSurround(Inp.item - kMtFirst);
    }
    ShowMatte(w);
  }
  XwDestroy(w);
  Inp.type = 0;
}

}  // namespace

void ZK_InstallEffectDialogs() {
  DW_SkeletonDialog = SkeletonToolkit;
  DW_MatteDialog = MatteToolkit;
  ZK_InstallFrameDialog();
}

// ---------------------------------------------------------------------------
// Frame table

namespace {

constexpr int kFrDefault = 310, kFrShape = 415, kFrShading = 216, kFrCorrosion = 417, kFrOk = 185, kFrCancel = 186;

struct FrDialog {
  XwWindow* w = nullptr;
  int n = 0;                    // shown rows and columns
  int drag_row = -1, drag_column = -1, drag_value = 0;
};

void DrawFrameTable(const FrDialog& d) {
  XwPush(d.w);
  for (int r = 0; r < d.n; ++r) {
    const int y = r * 24 + 21;
    char text[16];
    std::snprintf(text, sizeof text, "%d", r + 1);
    XwDrawText(XWF_NORMAL, XT_LEFT, 1, y, 22, 18, text, 0x000000, XC_BACKGROUND);
    XwBox(25, y, 38, 18, Rgb(static_cast<uint32_t>(r)));
    for (int c = 0; c < d.n; ++c) {
      if (c == r) continue;
      const int x = c * 29 + 75;
      const uint32_t colour = Rgb(static_cast<uint32_t>(c));
      XwBox(x, y, 30, 18, colour);
      const FrameTabEntry& e = frame_tab[r][c];
      if (e.target != static_cast<uint32_t>(r)) XwBox(x + 1, y + 12, 28, 5, Rgb(e.target));
      const int lum = static_cast<int>(0.3 * (colour & 0xFF) + 0.59 * (colour >> 8 & 0xFF) + 0.11 * (colour >> 16 & 0xFF));
      const uint32_t ink = lum < 129 ? 0xFFFFFF : 0x000000;
      if (e.width == static_cast<uint32_t>(fr_default_width)) XwDrawText(XWF_NORMAL, 0, x, y, 30, 12, "\xC3", ink, XC_NONE);
      else if (e.width) {
        std::snprintf(text, sizeof text, "%u", e.width);
        XwDrawText(XWF_NORMAL, 0, x, y, 30, 12, text, ink, XC_NONE);
      }
    }
  }
  XwPop();
  XwEnable(Control(d.w, kFrOk), FR_OkEnabled(d.n));
}

// The cell under the pointer, or false.
bool CellAt(const FrDialog& d, int x, int y, int* row, int* column) {
  if (x < 75 || y < 21) return false;
  const int c = (x - 75) / 29, r = (y - 21) / 24;
  if (c >= d.n || r >= d.n || (x - 75) % 29 >= 30 || (y - 21) % 24 >= 18) return false;
  *row = r;
  *column = c;
  return true;
}

void FrameToolkit() {
  FrDialog d;
  d.n = static_cast<int>(std::min<uint32_t>(Image.ncolors, FR_TABLE));
  const int width = std::max(d.n * 29 + 81, 400), height = (d.n + 1) * 24 + 65;
  XwWindow* w = XwCreate(-221, Gl.main_x + 40, Gl.main_y + 40, width, height, nullptr);
  if (!w) return;
  d.w = w;
  XwSetTitle(w, MSX[300]);
  char text[64];
  std::snprintf(text, sizeof text, "%d", fr_default_width);
  XwLabel(w, MSX[300], 0, 5, height - 60, 110, 24, kShown);
  XwEditBox(w, text, kFrDefault, 120, height - 60, 50, 24, kShown);
  const char* shapes[] = {MSX[521], MSX[522], nullptr};
  XwComboBox(w, shapes, kFrShape, 180, height - 60, 110, 24, kShown, rshape ? 0 : 1);
  XwCheckBox(w, MSX[668], kFrCorrosion, 300, height - 60, kShown, corrosione);
  XwButton(w, MSX[52], kFrOk, width - 95, height - 30, 90, 24, kShown, 0);
  XwButton(w, MSX[41], kFrCancel, width - 190, height - 30, 90, 24, kShown, 0);
  XwShow(w, 1);
  DrawFrameTable(d);
  if (DW_FrameTableOpened) DW_FrameTableOpened(w);
  bool ok = false;
  for (;;) {
    const int type = XwWaitEvent(w);
    if (type == 0 || type == XE_CLOSE || (type == XE_CONTROL && Inp.item == kFrCancel)) break;
    if (type == XE_CONTROL && Inp.item == kFrOk) {
      ok = FR_OkEnabled(d.n) != 0;
      if (ok) break;
      continue;
    }
    int r = 0, c = 0;
    if (type == XE_PRESS1 && CellAt(d, Inp.x, Inp.y, &r, &c)) {
      if (Inp.state & 0x20) {
        const int chosen = ColorsPopup(static_cast<int>(frame_tab[r][c].target), 0, 0, d.n);
        if (chosen >= 0) FR_SetTarget(r, c, static_cast<uint32_t>(chosen), d.n);
      } else if (r != c) {
        d.drag_value = FR_Toggle(r, c);
        d.drag_row = r;
        d.drag_column = c;
      }
    } else if (type == XE_MOTION && d.drag_row >= 0 && CellAt(d, Inp.x, Inp.y, &r, &c)) {
      FR_Drag(d.drag_row, d.drag_column, r, c, d.drag_value);
    } else if (type == XE_RELEASE) {
      d.drag_row = d.drag_column = -1;
    } else if (type == XE_EDIT_RETURN && Inp.item == kFrDefault) {
      if (XwWindow* e = Control(w, kFrDefault)) FR_SetDefaultWidth(std::atoi(XwGetText(e, text)), d.n);
      std::snprintf(text, sizeof text, "%d", fr_default_width);
      if (XwWindow* e = Control(w, kFrDefault)) XwSetText(e, text);
    } else if (type == XE_CONTROL && Inp.item == kFrShape) {
      rshape = Inp.detail == 0 ? 1 : 0;
    } else if (type == XE_CONTROL && Inp.item == kFrCorrosion) {
      if (XwWindow* e = Control(w, kFrCorrosion)) corrosione = XwGetValue(e) ? 1 : 0;
    } else {
      continue;
    }
    DrawFrameTable(d);
  }
  if (!ok) FR_Open(d.n);  // cancelled: no width left, so the effect does nothing
  XwDestroy(w);
  Inp.type = 0;
}

}  // namespace

void (*DW_FrameTableOpened)(XwWindow* dialog) = nullptr;

void ZK_InstallFrameDialog() { DW_FrameDialog = FrameToolkit; }

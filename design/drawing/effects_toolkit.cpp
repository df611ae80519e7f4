// The dialogs of the skeleton and matte effects through the toolkit: thin
// bindings of their rules (effects.h) to the dialog items.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "design/drawing/drawing.h"
#include "design/drawing/drawing_toolkit.h"
#include "design/drawing/effects.h"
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
}

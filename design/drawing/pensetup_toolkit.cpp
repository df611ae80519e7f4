// The small drawing dialogs through the toolkit: the pen setup (shape,
// dashes, dab spacing), the slider dialog and the colour or layer popup.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "design/charts/charts.h"
#include "design/colors/colors.h"
#include "design/drawing/drawing_internal.h"
#include "design/drawing/drawing_toolkit.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/shell/shell.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

namespace {

constexpr int kDashCheck = 511, kDashList = 512, kSpacingEdit = 513, kSpacingSlider = 514;
constexpr int kBox = 37, kPitch = 40;
constexpr uint32_t kShown = XWS_ENABLED | XWS_VISIBLE;
// The null ends the list for the combo box. PenSetupToolkit accepts the indices 0 to 4 as presets,
// so a longer or shorter list needs that test changed too.
const char* const kPresets[] = {"10,10", "20,20", "40,40", "40,40,10,40", "40,40,5,35,5,35", nullptr};

XwWindow* setup_window = nullptr;

// Shape is the box drawn pressed and saved on closing; Sel is what a new click is compared with,
// so that a second click on the same box ends the dialog.
int Shape = 0, Sel = 0;

XwWindow* Control(XwWindow* w, int id) {
  for (int i = 0; w && i < w->nchild; ++i)
    if (w->children[i] && w->children[i]->id == id) return w->children[i];
  return nullptr;
}

}  // namespace

void (*DW_PenSetupOpened)(XwWindow* dialog) = nullptr;

// Softness -1 makes MakePenShape build the spans without a coverage buffer, so the static pen's
// shade stays null.
void PenSetupDrawPen(int x, int y, int shape, double aspect, double angle) {
  static PenShape pen;
  pen.last_shape = -1;
  MakePenShape(shape, 27, aspect, angle, -1, &pen);
  XwSetColor(0x000000);
  // Puts the pen's centre on (x + 15, y + 15). For the first box x is 8, so the centre is 23, the
  // middle of the 37 pixels from 5; a round pen of 27 has cx 13 and spans 10 to 36.
  const int left = x + 15 - pen.cx, top = y + 15 - pen.cy;
  for (int r = 0; r < pen.height && r < DW_PEN_ROWS; ++r) {
    const PenSpan sp = pen.spans[r];
    // Span ends are inclusive, hence the + 1; an empty row is stored as 0 to -1 and skipped.
    if (sp.x1 >= sp.x0) XwFillRect(left + sp.x0, top + r, sp.x1 - sp.x0 + 1, 1);
  }
}

namespace {

void DrawSetup(XwWindow* w) {
  XwPush(w);
  for (int i = 0; i < 6; ++i) {
    XwBox(5 + kPitch * i, 5, kBox, kBox, 0xFFFFFF);
    XwDrawBevel(5 + kPitch * i, 5, kBox, kBox, i == Shape ? 1 : 0);
    PenSetupDrawPen(8 + kPitch * i, 8, i, 1.0, 0.0);
  }
  // The dash preview: 230 pixels, drawn and skipped lengths in turn.
  XwBox(5, 88, 240, 16, 0xFFFFFF);
  // A zero ends the dash list early; a full table has no zero, so the index is tested first.
  int lengths = 0;
  while (lengths < DW_DASH_LENGTHS && Dw.settings.dash[lengths]) ++lengths;
  // left counts down the pixels remaining in length k, and even k are black. With 40,10 the pixels
  // 0 to 39 are black, 40 to 49 white, then k wraps to 0. Without lengths the line is solid.
  for (int x = 0, k = 0, left = lengths ? Dw.settings.dash[0] : 230; x < 230; ++x) {
    const bool black = lengths == 0 || k % 2 == 0;
    XwBox(10 + x, 95, 1, 2, black ? 0x000000 : 0xFFFFFF);
    if (lengths && --left == 0) {
      k = (k + 1) % lengths;
      left = Dw.settings.dash[k];
    }
  }
  XwPop();
  char text[256];
  DW_DashText(text, sizeof text);
  if (XwWindow* c = Control(w, kDashList)) XwSetText(c, text);
  std::snprintf(text, sizeof text, "%d", Dw.settings.spacing);
  if (XwWindow* c = Control(w, kSpacingEdit)) XwSetText(c, text);
}

int SetupProc(int type) {
  if (type == XE_EXPOSE && setup_window) DrawSetup(setup_window);
  return type;
}

// Code 3 runs the dialog until it closes, code 5 redraws an open one, and other codes do nothing.
// Dash and spacing edits go into Dw.settings at once, while the shape is stored after the loop;
// there is no way out that undoes them.
int PenSetupToolkit(int code) {
  if (code == 5 && setup_window) {
    DrawSetup(setup_window);
    return 0;
  }
  if (code != 3) return 0;
  Menu(10);
  Shape = Sel = Dw.settings.shape;
  // 125 is half the dialog's width, so it opens centred on the pointer unless that would pass the
  // main window's left edge: pointer 300 gives offset 175, pointer 50 gives 0.
  const int x = Gl.main_x + std::max(Gl.pointer_x, 125) - 125;
  const int y = Gl.main_y + 100;
  XwWindow* w = XwCreate(-221, x, y, 250, 150, SetupProc);
  if (!w) {
    Menu(11);
    return 0;
  }
  setup_window = w;
  XwSetTitle(w, MSX[386]);
  XwLabel(w, "Dash", 0, 25, 52, 60, 24, kShown);
  XwCheckBox(w, "", kDashCheck, 5, 55, kShown, Dw.settings.dash_on);
  XwComboBox(w, kPresets, kDashList, 80, 55, 165, 24, kShown | XWS_EDITABLE, -1);
  char label[96];
  std::snprintf(label, sizeof label, "%s %%", MSX[571]);
  XwLabel(w, label, 0, 5, 115, 80, 24, kShown);
  XwSlider(w, kSpacingSlider, 85, 115, 115, 24, kShown, 0, 1000, Dw.settings.spacing);
  XwEditBox(w, "", kSpacingEdit, 205, 115, 40, 24, kShown);
  XwShow(w, 1);
  DrawSetup(w);
  if (DW_PenSetupOpened) DW_PenSetupOpened(w);
  for (;;) {
    const int type = XwWaitEvent(w);
    if (type == 0 || type == XE_PRESS2 || type == XE_CLOSE) break;
    if (type == XE_PRESS1) {
      // Finds the box under the pointer and rejects the 3 pixel gaps: x 130 gives bx 125,
      // remainder 5, box 3, while x 43 gives remainder 38 and no box. Negative bx must go first,
      // since % and / truncate towards zero.
      const int bx = Inp.x - 5, by = Inp.y - 5;
      if (bx >= 0 && by >= 0 && by < kBox && bx % kPitch < kBox && bx / kPitch < 6) {
        const int clicked = bx / kPitch;
        if (clicked == Sel) break;
        Sel = Shape = clicked;
        DrawSetup(w);
      }
      continue;
    }
    char text[256];
    if (type == XE_CONTROL && Inp.item == kDashCheck) {
      if (XwWindow* c = Control(w, kDashCheck)) Dw.settings.dash_on = static_cast<uint8_t>(XwGetValue(c) ? 1 : 0);
    } else if (type == XE_CONTROL && Inp.item == kDashList) {
      // The event's detail is the preset chosen.
      XwWindow* c = Control(w, kDashList);
      const int k = static_cast<int>(Inp.detail);
      if (k >= 0 && k < 5) {
        if (c) XwSetText(c, kPresets[k]);
        DW_SetDashText(kPresets[k]);
      } else if (c) {
        DW_SetDashText(XwGetText(c, text));
      }
      if (XwWindow* b = Control(w, kDashCheck)) XwSetValue(b, 1);
      DrawSetup(w);
    } else if (type == XE_EDIT_RETURN && Inp.item == kDashList) {
      if (XwWindow* c = Control(w, kDashList)) DW_SetDashText(XwGetText(c, text));
      if (XwWindow* b = Control(w, kDashCheck)) XwSetValue(b, 1);
      DrawSetup(w);
    } else if (type == XE_EDIT_RETURN && Inp.item == kSpacingEdit) {
      // Text without a number reads as 0. Clamping before the cast stops a negative or large entry
      // from wrapping in 16 bits, and DrawSetup then shows the value really stored.
      if (XwWindow* c = Control(w, kSpacingEdit))
        Dw.settings.spacing = static_cast<uint16_t>(std::clamp(std::atoi(XwGetText(c, text)), 0, 1000));
      if (XwWindow* s = Control(w, kSpacingSlider)) XwSetValue(s, Dw.settings.spacing);
      DrawSetup(w);
    } else if ((type == XE_SCROLL_TRACK || type == XE_SCROLL_END) && Inp.item == kSpacingSlider) {
      if (XwWindow* s = Control(w, kSpacingSlider)) Dw.settings.spacing = static_cast<uint16_t>(std::clamp(XwGetValue(s), 0, 1000));
      std::snprintf(text, sizeof text, "%d", Dw.settings.spacing);
      if (XwWindow* c = Control(w, kSpacingEdit)) XwSetText(c, text);
    }
  }
  DW_BuildDashMask();
  if (!Dw.settings.dash_on) Dw.dash_period = Dw.dash_period ? Dw.dash_period : 2;
  Dw.settings.shape = static_cast<uint8_t>(Shape);
  Dw.settings.aspect = 1.0;
  Dw.settings.angle = 0.0;
  const DrawSettings& s = Dw.settings;
  MakePenShape(s.shape, s.size, s.aspect, s.angle, s.softness, &Dw.pen);
  Inp.type = 0;
  // Cleared before the window is destroyed so that a late expose cannot draw into it.
  setup_window = nullptr;
  XwDestroy(w);
  Menu(11);
  return 0;
}

// Returns 1 with *value set by OK or the extra button; a cancel, a bad range or a failed window
// returns 0 and leaves *value alone. The callback's second argument is 1 while the slider is
// dragged and 0 otherwise.
int SliderToolkit(const char* title, int min, int max, int* value, void (*callback)(int, int), const char* extra) {
  constexpr int kSlider = 21324, kEdit = 17732, kOk = 185, kCancel = 186, kExtra = 16980;
  if (!value || max < min) return 0;
  Menu(10);
  ZK_SetCursor(1026);
  const int x = Gl.main_x + std::max(Gl.pointer_x, 182) - 182;
  const int y = Gl.main_y + 100;
  XwWindow* w = XwCreate(-221, x, y, 365, 65, nullptr);
  if (!w) {
    ZK_SetCursor(2048);
    Menu(11);
    return 0;
  }
  // Clamped so that slider, edit box and callback start in range; cancelling hands this value back
  // to the callback to undo the preview.
  const int entry = std::clamp(*value, min, max);
  int v = entry;
  XwSlider(w, kSlider, 5, 5, 300, 24, kShown, min, max, v);
  XwEditBox(w, "", kEdit, 305, 5, 55, 24, kShown);
  XwButton(w, MSX[52], kOk, 175, 35, 90, 24, kShown, 0);
  XwButton(w, MSX[41], kCancel, 270, 35, 90, 24, kShown, 0);
  // This button answers max + 1, which lies just above the slider's range: 256 for a range of 0 to
  // 255.
  if (extra) XwButton(w, extra, kExtra, 5, 35, 90, 24, kShown, 0);
  auto show = [&](int n) {
    char text[32];
    std::snprintf(text, sizeof text, "%d", n);
    if (XwWindow* c = Control(w, kEdit)) XwSetText(c, text);
  };
  show(v);
  if (callback) callback(v, 0);
  XwSetTitle(w, title ? title : "");
  XwShow(w, 1);
  int result = 0;
  for (;;) {
    const int type = XwWaitEvent(w);
    if (type == XE_SCROLL_END || type == XE_SCROLL_TRACK) {
      if (XwWindow* s = Control(w, kSlider)) v = XwGetValue(s);
      show(v);
      if (callback) callback(v, type == XE_SCROLL_TRACK ? 1 : 0);
    } else if (type == XE_EDIT_RETURN) {
      char text[32];
      if (XwWindow* c = Control(w, kEdit)) v = std::clamp(std::atoi(XwGetText(c, text)), min, max);
      if (XwWindow* s = Control(w, kSlider)) XwSetValue(s, v);
      show(v);
      if (callback) callback(v, 0);
    } else if (type == XE_CONTROL && Inp.item == kOk) {
      *value = v;
      result = 1;
      break;
    } else if (type == XE_CONTROL && Inp.item == kExtra) {
      *value = max + 1;
      result = 1;
      break;
    } else if ((type == XE_CONTROL && Inp.item == kCancel) || type == XE_PRESS2 || type == XE_CLOSE || type == 0) {
      if (callback) callback(entry, 0);
      break;
    }
  }
  XwDestroy(w);
  ZK_SetCursor(2048);
  Menu(11);
  Inp.type = 0;
  return result;
}

int ColorsPopupToolkit(int current, int allow_new, int first, int end) {
  if (end <= first) return current;
  const bool layered = Image.n_layers > 0 && Image.layers;
  const int n = end - first;
  std::vector<XwMenuItem> items(static_cast<size_t>(n) + 2);
  // The menu items point into these buffers, so they must live until XwPopupMenu returns. The
  // outer vector gets its full size here and does not grow.
  std::vector<std::vector<char>> texts(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) {
    const int i = first + k;
    texts[static_cast<size_t>(k)].resize(16);
    char* t = texts[static_cast<size_t>(k)].data();
    uint32_t colour = 0;
    if (layered) {
      if (i == 0) std::snprintf(t, 16, " S");
      else std::snprintf(t, 16, " %d", i);
      // An index beyond the layers keeps colour 0. Red sits in the low byte: r 255, g 128, b 0
      // packs to 0x0080FF.
      if (i < Image.n_layers) colour = Image.layers[i].r | (Image.layers[i].g << 8) | (Image.layers[i].b << 16);
    } else {
      std::snprintf(t, 16, " %d", i + 1);
      if (Image.colors && static_cast<uint32_t>(i) < Image.ncolors)
        colour = Image.colors[i].r | (Image.colors[i].g << 8) | (Image.colors[i].b << 16);
    }
    items[static_cast<size_t>(k)] = XwMenuItem{t, XM_COLOR, static_cast<intptr_t>(colour), nullptr};
  }
  size_t count = static_cast<size_t>(n);
  if (allow_new) items[count++] = XwMenuItem{MSX[660], 0, 26, nullptr};
  items[count] = XwMenuItem{};
  const int chosen = XwPopupMenu(items.data());
  if (chosen == 26 && allow_new) {
    Inp.type = 0;
    ChartEntry colour{};
    // The panel starts at white; if it returns 0, current is returned and no colour is added.
    colour.red = colour.green = colour.blue = 255;
    if (!ColorPanel(nullptr, &colour)) return current;
    return AddColor(colour.red, colour.green, colour.blue);
  }
  // A colour item answers with minus its 1-based position.
  if (chosen < 0 && -chosen <= n) return -chosen - 1;
  return current;
}

}  // namespace

// The functions above are reached through these pointers, so this must run before the dialogs are
// wanted.
void ZK_InstallDrawingDialogs() {
  DW_PenSetupDialog = PenSetupToolkit;
  DW_SliderDialog = SliderToolkit;
  DW_ColorsPopupDialog = ColorsPopupToolkit;
  ZK_InstallGraphicContext();
  ZK_InstallStripes();
  ZK_InstallKaleidoscope();
  ZK_InstallShading();
  ZK_InstallFontsPanel();
  ZK_InstallEffectDialogs();
}

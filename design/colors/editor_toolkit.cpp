// The colour editor's window and the full colour table's window through the
// window toolkit: controls from dialog tables, the strips, wheel and colour
// boxes drawn from the core's pixel buffers, and the pointer drags. Every rule
// is the core's (editor_internal.h); CE_UseToolkit installs the windows.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "design/colors/colors.h"
#include "design/colors/colors_toolkit.h"
#include "design/colors/editor_internal.h"
#include "design/imagestore/layers.h"
#include "design/shell/shell.h"
#include "design/shell/view.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

// The out-of-gamut mark: a warning triangle with an exclamation mark, 15 x 14
// pixels of a 16 x 16 icon.
namespace {
// Connects the colour editor and the full colour table to toolkit windows. The core reaches the
// editor through the function table that CE_UseToolkit installs: Open builds the window, while
// Redraw, Values and Models copy the shared CE state into pixels, edit fields and radio buttons.
// In the other direction Callback turns toolkit events into CE_ calls and leaves pointer presses
// to Press. The colour table instead runs its own blocking event loop in FctWindow, between
// FCT_Begin and FCT_End. The two window pointers double as open flags: the refresh functions
// return at once when theirs is null.
const uint8_t kOutOfGamutRows[32] = {0x80, 0x00, 0x40, 0x01, 0x40, 0x01, 0x20, 0x02, 0xA0, 0x02, 0x90, 0x04,
                                     0x90, 0x04, 0x88, 0x08, 0x88, 0x08, 0x84, 0x10, 0x04, 0x10, 0x82, 0x20,
                                     0x02, 0x20, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x00};
}  // namespace
XwIcon IC_OUT_OF_GAMUT = {16, 16, nullptr, kOutOfGamutRows};

namespace {

constexpr uint32_t kOn = XWS_ENABLED | XWS_VISIBLE;
// Radio button i has the id kRadio + i; Callback subtracts kRadio again to get the model number.
constexpr int kAccept = 185, kCancel = 186, kConvToLab = 505, kRadio = 28000;
// Indexed by channel, in the same order as the strips. The label of each field has the id one
// below it.
constexpr int kValueId[3] = {455, 457, 459};

XwWindow* win = nullptr;
// One letter and its terminator per label. The dialog table points straight at these arrays, so
// they must have static storage.
char letters[3][2];

// The controls of the editor window; labels and texts are filled when it opens.
XwDialogItem items[] = {
    {XD_LABEL, letters[0], 454, 0, 5, 20, 24, kOn | XWS_RIGHT, 0, 0, 0, 0, 0},
    {XD_LABEL, letters[1], 456, 0, 30, 20, 24, kOn | XWS_RIGHT, 0, 0, 0, 0, 0},
    {XD_LABEL, letters[2], 458, 0, 55, 20, 24, kOn | XWS_RIGHT, 0, 0, 0, 0, 0},
    {XD_EDIT, "", 455, 285, 5, 60, 24, kOn, 0, 0, 0, 0, 0},
    {XD_EDIT, "", 457, 285, 30, 60, 24, kOn, 0, 0, 0, 0, 0},
    {XD_EDIT, "", 459, 285, 55, 60, 24, kOn, 0, 0, 0, 0, 0},
    {XD_BUTTON, nullptr, kAccept, -80, -30, 75, 24, kOn, 0, 0, 0, 0, 0},
    {XD_END, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

// A picture without its spare bytes, as the toolkit draws colour words.
void Put(int x, int y, int w, int h, const uint32_t* px) {
  // Keeps its capacity between calls, which spares an allocation at each step of a wheel drag.
  static std::vector<uint32_t> buffer;
  buffer.assign(px, px + static_cast<size_t>(w) * h);
  for (uint32_t& p : buffer) p &= 0xFFFFFF;
  XwPutImageData(x, y, w, h, buffer.data());
}

uint32_t Word(const ChartEntry& c) { return Q_RGB(c.red, c.green, c.blue); }

// Repaints what depends on the current colour. The sunken frames are left to Wells, which both
// callers run first so that the pictures land on top of them.
void Redraw() {
  if (!win) return;
  XwPush(win);
  DrawColorSliders();
  for (int k = 0; k < 3; ++k) Put(CE_STRIP_X, CE_STRIP_Y + CE_STRIP_STEP * k, CE_STRIP_W, CE_STRIP_H, CE.strips[k]);
  ColorWheel(5);
  if (CWheel.wheel) Put(CE_WHEEL_X, CE_WHEEL_Y, CE_WHEEL, CE_WHEEL, CWheel.wheel);
  XwBox(CE_OLD_X, CE_OLD_Y, CE_BOX_W, CE_BOX_H, Word(CE.Corig));
  XwBox(CE_OLD_X, CE_NEW_Y, CE_BOX_W, CE_BOX_H, Word(CE.Cnew));
  const int m = CE.cur.model;
  if ((m == CE_LAB || m == CE_LCH) && CE.out_of_gamut) {
    const ChartEntry& c = CE.Cnew;
    // The mark takes the shade that contrasts with the new colour it is drawn over. Pure green
    // gives 0.59 * 255 = 150, above 128, so the mark is black; pure red gives 76, so it is white.
    const int lum = static_cast<int>(0.3 * c.red + 0.59 * c.green + 0.11 * c.blue);
    XwDrawIcon(&IC_OUT_OF_GAMUT, 175, 170, 0, 0, lum > 128 ? 0u : 0xFFFFFFu, XC_NONE);
  }
  XwPop();
}

void Wells() {
  XwPush(win);
  for (int k = 0; k < 3; ++k) XwDrawHole(20, 6 + 25 * k, 262, 20, XC_BACKGROUND);
  XwDrawHole(5, 85, 158, 158, XC_BACKGROUND);
  XwDrawHole(170, 85, 120, 78, XC_BACKGROUND);
  XwDrawHole(170, 165, 120, 78, XC_BACKGROUND);
  XwPop();
}

void Values() {
  if (!win) return;
  char text[3][16];
  CE_ValueTexts(text);
  for (int k = 0; k < 3; ++k)
    if (XwWindow* c = XwFind(win, kValueId[k])) XwSetText(c, text[k]);
}

void SetValue(int k, const char* text) {
  if (XwWindow* c = win ? XwFind(win, kValueId[k]) : nullptr) XwSetText(c, text);
}

void Models() {
  if (!win) return;
  const int m = CE.cur.model;
  for (int k = 0; k < 3; ++k) {
    std::snprintf(letters[k], sizeof letters[k], "%c", Cmodel_str[m][k]);
    if (XwWindow* l = XwFind(win, 454 + 2 * k)) XwSetText(l, letters[k]);
  }
  // The CE_LAB and CE_LCH buttons are disabled while the new colour is an ink and enabled again
  // for other kinds, so this has to run after a change of kind as well as of model.
  const bool inks = (CE.Cnew.flags & CHART_KIND_MASK) == CHART_KIND_INKS;
  for (int i = 0; i < CE_MODELS; ++i) {
    XwWindow* r = XwFind(win, kRadio + i);
    if (!r) continue;
    XwSetValue(r, i == m);
    if (i == CE_LAB || i == CE_LCH) XwEnable(r, !inks);
  }
}

// Strict inside test (a point on the edge is outside).
bool In(int x, int y, int rx, int ry, int rw, int rh) { return x > rx && x < rx + rw && y > ry && y < ry + rh; }

// Follows the pointer while the first button is down.
template <class F>
void Track(F at) {
  // The drag ends when the button bit clears, on a release, or when the grab reports 0. Other
  // event types are dropped without ending it.
  while (Inp.state & 1) {
    const int type = XwGrabEvent();
    if (type == 0 || type == XE_RELEASE) break;
    if (type == XE_MOTION) at(Inp.x, Inp.y);
  }
}

int Press() {
  // Copied because Inp is read again for each motion while Track runs.
  const int x = Inp.x, y = Inp.y;
  for (int k = 0; k < 3; ++k) {
    if (!In(x, y, CE_STRIP_X, CE_STRIP_Y + CE_STRIP_STEP * k, CE_STRIP_W, CE_STRIP_H)) continue;
    // Applied once before tracking, so that a click without any motion still sets the value.
    CE_DragSlider(k, x);
    Track([k](int px, int) { CE_DragSlider(k, px); });
    CE_CallBack();
    return 0;
  }
  if (In(x, y, CE_OLD_X, CE_OLD_Y, CE_BOX_W, CE_BOX_H)) {
    // A local copy is handed over, so the argument does not alias CE.Corig while ColorWindow works
    // on the editor's state.
    const ChartEntry start = CE.Corig;
    ColorWindow(6, nullptr, const_cast<ChartEntry*>(&start));
    return 0;
  }
  if (In(x, y, CE_OLD_X, CE_NEW_Y, CE_BOX_W, CE_BOX_H)) {
    CE_Accept(0);
    return EVENT_COLOR_ACCEPTED;
  }
  if (In(x, y, CE_WHEEL_X, CE_WHEEL_Y, CE_WHEEL, CE_WHEEL)) {
    auto point = [](int px, int py) {
      // The core takes coordinates relative to the wheel's corner. A zero result skips the refresh
      // of the fields and the picture.
      if (CE_WheelPoint(px - CE_WHEEL_X, py - CE_WHEEL_Y)) {
        Values();
        Redraw();
      }
    };
    point(x, y);
    Track(point);
    // Called once when the drag is over, not at each step.
    CE_CallBack();
  }
  return 0;
}

int Callback(int type) {
  switch (type) {
    case XE_EXPOSE:
      if (Inp.detail == 0) {
        Wells();
        Redraw();
      }
      return 0;
    case XE_CONFIGURE:
      // Opened from the colourways window: where it was moved is remembered.
      if (win && GetFunction() == 90) {
        Cfg.win_color_editor.x = win->x;
        Cfg.win_color_editor.y = win->y;
      }
      return 0;
    case XE_PRESS1: return Press();
    case XE_EDIT_RETURN:
      for (int k = 0; k < 3; ++k) {
        if (Inp.item != kValueId[k]) continue;
        char text[64] = "";
        if (XwWindow* c = XwFind(win, kValueId[k])) XwGetText(c, text);
        CE_TypeValue(k, text);
      }
      return 0;
    case XE_CONTROL:
      if (Inp.item == kAccept) {
        CE_Accept(1);
        return EVENT_COLOR_ACCEPTED;
      }
      if (Inp.item == kConvToLab) {
        if (XwWindow* c = XwFind(win, kConvToLab)) CE.conv_to_lab = XwGetValue(c) != 0;
        return 0;
      }
      if (Inp.item >= kRadio && Inp.item < kRadio + CE_MODELS) {
        // On a refusal the radio buttons are set back from CE.cur.model, so they do not show a
        // model that is not in use.
        if (!CE_SetModel(Inp.item - kRadio)) Models();
        return 0;
      }
      return 0;
    case XE_CLOSE:
      // The window is not destroyed here: the close request goes through ColorWindow, and the
      // returned event reports it.
      ColorWindow(4, nullptr, nullptr);
      return EVENT_COLOR_WINDOW_CLOSED;
    default: return type;
  }
}

void Open() {
  if (win) return;
  const bool colourways = GetFunction() == 90;
  // By default the window is centred on the pointer; the colourways case below replaces this with
  // the remembered place.
  int x = Inp.root_x - CE_WIDTH / 2, y = Inp.root_y - CE_HEIGHT / 2;
  if (colourways) {
    x = Cfg.win_color_editor.x;
    y = Cfg.win_color_editor.y;
    // Not placed yet: the lower right corner of the main window.
    if (x == 0 && y == 0 && Gl.main_window) {
      x = Gl.main_window->x + Gl.main_window->width - 370;
      y = Gl.main_window->y + Gl.main_window->height - 330;
    }
  }
  win = XwCreate(colourways ? -0x22 : -0x23, x, y, CE_WIDTH, CE_HEIGHT, Callback);
  if (!win) return;
  XwSetTitle(win, MSX[287]);
  // Index 6 is the accept button's row in the table, so a row inserted before it must change this
  // index too.
  items[6].text = MSX[250];
  XwCreateDialogItems(win, items, 0, 0);
  for (int i = 0; i < CE_MODELS; ++i)
    XwCheckBox(win, Cmodel_str[i], kRadio + i, CE_WIDTH - 55, 85 + 25 * i, kOn | XWS_RADIO, i == CE.cur.model);
  XwCheckBox(win, MSX[782], kConvToLab, 5, CE_HEIGHT - 30, kOn, CE.conv_to_lab);
  // In the colourways case the accept button is created but hidden; a press on the new colour's
  // box still accepts.
  if (colourways)
    if (XwWindow* b = XwFind(win, kAccept)) XwShow(b, 0);
  Models();
  Values();
  XwShow(win, 1);
  Wells();
  Redraw();
}

void Show() {
  if (win) XwShow(win, 1);
}

void Close() {
  if (win) XwDestroy(win);
  win = nullptr;
}

// The entries are positional, so their order must match the fields of ColorEditorUi.
const ColorEditorUi kEditor = {Open, Show, Close, Redraw, Values, Models, SetValue};

// --- full colour table

constexpr int kFctSize = 200;
XwWindow* fct = nullptr;
// Owned here and released with std::free when the window closes. It may be null, in which case
// FctDraw leaves the wheel out.
uint32_t* fct_wheel = nullptr;

void Dot(int x, int y, uint32_t colour) {
  // A 7 x 7 filled circle.
  static constexpr int kHalf[7] = {1, 2, 3, 3, 3, 2, 1};
  // Each row is one box of width 2 * half + 1: the first covers x - 1 to x + 1, the fourth x - 3
  // to x + 3.
  for (int r = 0; r < 7; ++r) XwBox(x - kHalf[r], y - 3 + r, 2 * kHalf[r] + 1, 1, colour);
}

void FctDraw() {
  if (!fct) return;
  XwPush(fct);
  XwDrawHole(5, 5, 204, 204, XC_BACKGROUND);
  // With its corner at 7 and a side of 200, the wheel's centre is at 107, where the hands start
  // and which FCT_Polar measures from.
  if (fct_wheel) Put(7, 7, kFctSize, kFctSize, fct_wheel);
  int x, y;
  FCT_Point(95, FCT.angle, &x, &y);
  XwSetColor(0xFFFFFF);
  XwDrawLine(107, 107, x, y);
  Dot(x, y, 0xFFFFFF);
  // The two black hands mark the sector's limits. They are shorter than the white middle hand, 85
  // against 95, and FCT_Press relies on that difference.
  for (const int side : {-1, 1}) {
    FCT_Point(85, FCT.angle + side * FCT.delta, &x, &y);
    XwSetColor(0);
    XwDrawLine(107, 107, x, y);
    Dot(x, y, 0);
  }
  XwPop();
}

int FctWindow() {
  // The test of fct comes first, so a second call does not reach FCT_Begin while the window is up.
  if (fct || !FCT_Begin()) return 0;
  fct = XwCreate(-221, Inp.root_x - 107, Inp.root_y - 122, 215, 245, nullptr);
  if (!fct) {
    // FCT_Begin has already cleared the protection, so a failed window must restore it and free
    // the saved copy.
    FCT_End(0);
    return 0;
  }
  XwSetTitle(fct, MSX[298]);
  fct_wheel = CreateColorWheel(kFctSize);
  XwButton(fct, MSX[52], kAccept, 5, 215, 100, 24, kOn, 0);
  XwButton(fct, MSX[41], kCancel, 110, 215, 100, 24, kOn, 0);
  XwShow(fct, 1);
  FctDraw();
  SetColormap(64);
  // Only the accept button sets this, so every other way out restores the protection found at the
  // start.
  int keep = 0;
  for (bool done = false; !done;) {
    const int type = XwWaitEvent(fct);
    switch (type) {
      case 0: case 266: case XE_PRESS2: case XE_CLOSE: done = true; break;
      case XE_EXPOSE: FctDraw(); break;
      case 43: case 263: case 264: case 265: EventManager(); break;
      case XE_PRESS1: FCT_Press(Inp.x, Inp.y); break;
      case XE_MOTION:
        if ((Inp.state & 1) && FCT_Move(Inp.x, Inp.y)) FctDraw();
        break;
      case XE_RELEASE:
        // Motion only moves the hands; the protection is worked out once on release, because that
        // pass visits every colour of the image.
        FCT_Protect();
        FCT.grabbed = 0;
        SetColormap(64);
        break;
      case XE_CONTROL:
        if (Inp.item == kAccept) keep = 1;
        if (Inp.item == kAccept || Inp.item == kCancel) done = true;
        break;
      default:
        if (type >= 522 && type <= 529) EventManager();
        break;
    }
  }
  // The wheel is freed only after the loop has ended and fct is null, so FctDraw cannot use it
  // afterwards.
  XwDestroy(fct);
  fct = nullptr;
  FCT_End(keep);
  std::free(fct_wheel);
  fct_wheel = nullptr;
  return 0;
}

}  // namespace

// Until this runs COL_FullTableUi stays null and FullColorTable opens nothing.
void CE_UseToolkit() {
  COL_EditorUi = &kEditor;
  COL_FullTableUi = FctWindow;
}

XwWindow* CE_Window() { return win; }
XwWindow* FCT_Window() { return fct; }

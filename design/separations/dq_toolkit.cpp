// The separation tool and film mode through the toolkit: their toolbars in
// place of the main one, the docked layer list, and the windows of the hue
// wheel, channel slider and colour-model plot methods. The rules behind them
// are the core's (dq_internal.h); this file draws and forwards events.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "colorlib/colorlib.h"
#include "design/base/globals.h"
#include "design/base/shellinput.h"
#include "design/base/shellui.h"
#include "design/charts/chartentry.h"
#include "design/colors/colors.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/separations/dq_internal.h"
#include "design/separations/dqmethods.h"
#include "design/separations/separations.h"
#include "design/shell/menus.h"
#include "design/shell/shell.h"
#include "design/shell/shell_services.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

namespace {

constexpr uint32_t kShown = XWS_ENABLED | XWS_VISIBLE;
// The width is ORed into the same word as the item's kind, so it has to stay clear of the bits
// that XTB_KIND fills.
constexpr int kButtonWidth = 28;
constexpr int kTextWidth = 70;
// The child id under which DrawList and the resize code find the scroll bar again with XwFind.
constexpr int kScrollId = 191;

XwToolbarItem Tool(int id, const char* text) { return {XTB_KIND(XTB_TEXT) | kButtonWidth, text, id, nullptr}; }
XwToolbarItem Text(int id, const char* text) { return {XTB_KIND(XTB_TEXT) | kTextWidth, text, id, nullptr}; }
XwToolbarItem Space() { return {XTB_KIND(XTB_SPACE) | 6, nullptr, 0, nullptr}; }

// Short texts stand in for the icons, as on the main toolbar.
XwToolbarItem TB_Colorsel[19];
// The tables hold their items and one closing place: 13 + 1 here, 18 + 1 for the table above and 9
// + 1 for the one below. The loops in BuildToolbars don't check bounds, so a new item there needs
// a larger array here.
XwToolbarItem TB_Colorwayssel[14];
XwToolbarItem TB_makefilm[10];

// The tables are filled at run time because some of their texts come from the message table MSX.
// Toolbar calls this at each opening, before it hands a table out.
void BuildToolbars() {
  int k = 0;
  for (XwToolbarItem i : {Tool(DQ_CMD_DUPLICATE, "+"), Tool(DQ_CMD_REMOVE, "-"), Space(), Tool(DQ_CMD_PREVIEW, "Pv"),
                          Tool(DQ_CMD_SPLIT, "2v"), Space(), Space(), Tool(DQ_CMD_CLEAR, "Cl"),
                          Tool(DQ_CMD_METHOD0, "Rg"), Tool(DQ_CMD_METHOD0 + 1, "Hu"), Tool(DQ_CMD_METHOD0 + 2, "Ch"),
                          Tool(DQ_CMD_METHOD0 + 3, "Pl"), Tool(DQ_CMD_DENSITY, "Dn"), Tool(DQ_CMD_TONE, "Tc"), Space(),
                          Space(), Text(DQ_CMD_DONE, MSX[52]), Text(DQ_CMD_CANCEL, MSX[13])})
    TB_Colorsel[k++] = i;
  // SetToolbar is given no length, so a zeroed item closes the table.
  TB_Colorsel[k] = XwToolbarItem{};
  k = 0;
  for (XwToolbarItem i : {Tool(DQ_CMD_DUPLICATE, "+"), Tool(DQ_CMD_REMOVE, "-"), Space(), Space(), Tool(DQ_CMD_CLEAR, "Cl"),
                          Tool(DQ_CMD_METHOD0, "Rg"), Tool(DQ_CMD_METHOD0 + 1, "Hu"), Tool(DQ_CMD_METHOD0 + 2, "Ch"),
                          Tool(DQ_CMD_METHOD0 + 3, "Pl"), Space(), Space(), Text(DQ_CMD_DONE, MSX[52]),
                          Text(DQ_CMD_CANCEL, MSX[13])})
    TB_Colorwayssel[k++] = i;
  TB_Colorwayssel[k] = XwToolbarItem{};
  k = 0;
  for (XwToolbarItem i : {Text(386, MSX[15]), Tool(DQ_CMD_CLEAR, "Cl"), Tool(DQ_CMD_DENSITY, "Dn"), Tool(312, "Sc"),
                          Tool(388, "Ln"), Space(), Space(), Text(DQ_CMD_DONE, MSX[31]), Text(DQ_CMD_CANCEL, MSX[13])})
    TB_makefilm[k++] = i;
  TB_makefilm[k] = XwToolbarItem{};
}

// The tool's toolbar reaches its waiting loop as an event of the main window.
void ToolHandler(int code) {
  if (Gl.main_window) XwSendEvent(Gl.main_window, DQ_EV_TOOLBAR, code, 0, 0);
}

// A negative mode gives the main toolbar back. Otherwise 0 picks the separation's table, 1 the
// colour groups' and other values the film's. DQ_Main passes its own mode on entry and -1 on the
// way out.
void Toolbar(int mode) {
  if (!Gl.main_window) return;
  if (mode < 0) {
    SetToolbar(nullptr, nullptr);  // the main toolbar, its handler and the menus' lock back
    return;
  }
  BuildToolbars();
  XwToolbarItem* table = mode == 0 ? TB_Colorsel : mode == 1 ? TB_Colorwayssel : TB_makefilm;
  SetToolbar(table, ToolHandler);  // the menu titles stay locked, the tool's toolbar works
}

void SetItem(int id, int state) {
  if (Gl.main_window) XwSetToolbarItem(Gl.main_window, id, state);
}

// A result of 0 stands both for no main window and for no event to report. Otherwise the event has
// been taken into Inp and its type is returned.
int PollEvent() {
  if (!Gl.main_window) return 0;
  return XwGetEvent(nullptr, 1) ? Inp.type : 0;
}

// ---------------------------------------------------------------------------
// Layer list

int first_shown = 0;
// The place in this list gives the number of levels: entry k stands for 2 << k, so the order must
// stay as it is. The null closes the list for XwPopupList.
const char* const kLevels[] = {"2", "4", "8", "16", "32", "64", "128", "256", nullptr};

uint32_t InkWord(const SeparationLayer& l) { return Q_RGB(l.red, l.green, l.blue); }

void DrawList() {
  XwWindow* w = Gl.separations_window;
  if (!w) return;
  const int rows = DQ_ListRows(w->height);
  // The first row is corrected before the scroll bar and the rows use it, since layers may have
  // been removed or the panel resized after the last drawing.
  first_shown = DQ_ListFirst(first_shown, rows, DQ_layers);
  if (XwWindow* s = XwFind(w, kScrollId)) XwSetScrollRange(s, 0, std::max(DQ_layers - 1, 0), 1, rows, first_shown);
  XwPush(w);
  const int width = DQ_colorways ? dq::kListWidthGroups : dq::kListWidth;
  for (int r = 0; r < rows; ++r) {
    const int i = first_shown + r;
    const int y = dq::kListTop + r * dq::kRowHeight;
    // Rows beyond the last layer are cleared too, so a removed layer leaves nothing behind. The 16
    // pixels at the right belong to the scroll bar.
    XwClear(0, y, width - 16, dq::kRowHeight);
    if (i >= DQ_layers) continue;
    const SeparationLayer& l = DQ_data[i];
    char number[16];
    std::snprintf(number, sizeof number, "%d", i + 1);
    const bool current = i == DQ_current;
    if (current) XwBox(1, y + 3, 27, 18, CL_HILIGHT);
    XwDrawText(XWF_NARROW, 0, 2, y + 3, 26, 18, number, current ? CL_HILIGHTTEXT : 0, XC_NONE);
    XwBox(30, y + 3, 33, 18, InkWord(l));
    if (!DQ_colorways) {
      char levels[16];
      std::snprintf(levels, sizeof levels, "%d", l.levels);
      XwDrawText(XWF_NORMAL, 0, 67, y + 3, 40, 18, levels, 0, XC_NONE);
    }
  }
  XwPop();
}

// The column under x decides what a press does: choose the layer, edit its ink or pick its levels.
// The result leaves through DQ_Window as the event that DQ_ColorSel acts on, and 0 means that
// nothing changed there.
int ListPress(int x, int y) {
  const int row = DQ_ListRowAt(y, first_shown, DQ_layers);
  if (row < 0) return 0;
  SeparationLayer& l = DQ_data[row];
  if (x < dq::kChooseRight) {
    if (row == DQ_current) return 0;
    // DQ_current already names the new layer when DQ_EV_LAYER reaches the loop, which is why
    // DQ_ColorSel saves the lists under the index it was called with.
    DQ_current = row;
    DrawList();
    return DQ_EV_LAYER;
  }
  if (x < dq::kColorRight) {
    // The panel edits a copy, so the layer's ink changes only when the panel returns nonzero.
    ChartEntry colour{};
    colour.red = l.red;
    colour.green = l.green;
    colour.blue = l.blue;
    const int ok = ColorPanel(nullptr, &colour);
    if (ok) {
      l.red = colour.red;
      l.green = colour.green;
      l.blue = colour.blue;
    }
    l.color_set = ok ? 1 : 0;
    DrawList();
    return DQ_EV_INK;
  }
  if (x < dq::kLevelsRight && !DQ_colorways) {
    // row counts from the first layer, not from the first visible one, so first_shown is taken off
    // to find its place in the panel.
    XwPopupLocation(Gl.separations_window, 67, dq::kListTop + (row - first_shown) * dq::kRowHeight);
    const int k = XwPopupList(kLevels, -1);
    if (k < 0) return 0;
    // The fourth entry, k = 3, gives 2 << 3 = 16 levels, and the last, k = 7, gives 256. A
    // negative k has already left without a change.
    DQ_SetLevelCount(row, 2 << k);
    DrawList();
    return DQ_EV_LEVELS;
  }
  return 0;
}

// This serves both as the window's event procedure and as DQ_Ui.layer_list: 3 opens the panel, 4
// closes it, and 5 and 6 redraw it. Events it doesn't handle are returned unchanged to the caller.
int DQ_Window(int event) {
  XwWindow* w = Gl.separations_window;
  switch (event) {
    case 3: {
      if (w || !Gl.main_window) return 0;
      const int width = DQ_colorways ? dq::kListWidthGroups : dq::kListWidth;
      w = XwCreateDocked(Gl.main_window, 0, 0, width, Gl.main_window->height, DQ_Window);
      if (!w) return 0;
      // The pointer must be set before the first DrawList, which does nothing while it is null. It
      // also makes a second open request return early.
      Gl.separations_window = w;
      XwButton(w, MSX[197], 0, 0, 0, 66, 18, kShown, 0);
      // Colour groups have no levels, so their narrower panel gets neither this heading nor the
      // column under it.
      if (!DQ_colorways) XwButton(w, MSX[203], 0, 66, 0, 60, 18, kShown, 0);
      XwScrollBar(w, kScrollId, width - 16, 18, 16, std::max(w->height - 18, 16), kShown, 0, 0, 1, 1, 0);
      XwShow(w, 1);
      first_shown = 0;
      SetWindowsLayout();
      DrawList();
      return 0;
    }
    case 4:
    case XE_CLOSE:
      if (!w) return 0;
      // The pointer is cleared before the window is destroyed, so a DrawList reached from then on
      // returns at once.
      Gl.separations_window = nullptr;
      XwDestroy(w);
      SetWindowsLayout();
      return 0;
    case 5:
    case 6: DrawList(); return 0;
    case XE_EXPOSE:
      if (Inp.detail == 0) DrawList();
      return 0;
    case XE_CONFIGURE:
      if (w)
        if (XwWindow* s = XwFind(w, kScrollId)) XwMove(s, w->width - 16, 18, 16, std::max(w->height - 18, 16));
      DrawList();
      return 0;
    case XE_PRESS1: return ListPress(Inp.x, Inp.y);
    case XE_SCROLL_END:
    case XE_SCROLL_TRACK:
      // The bar's value counts layers, not pixels, because DrawList gives it the range 0 to
      // DQ_layers - 1. DrawList then corrects the value and writes it back to the bar.
      if (w)
        if (XwWindow* s = XwFind(w, kScrollId)) first_shown = XwGetValue(s);
      DrawList();
      return 0;
    default: return event;
  }
}

// ---------------------------------------------------------------------------
// Method windows

XwWindow* method_wnd = nullptr;
// The methods share the single window method_wnd, and this holds the number of the method that
// opened it, or 0 when it is closed.
int method_of = 0;
// The wheel's pixels, made when method 1 opens its window and freed here when it closes. Null at
// other times, which DrawWheel allows for.
uint32_t* wheel_pixels = nullptr;
constexpr int kWheelSize = 150;
// It has to hold dqsliders::kPlanes items and the closing one.
XwMenuItem base_menu[16];

// The window goes near the lower left corner of the main window, either with its top 255 above the
// bottom edge or with its foot 35 above it. For the bar window, 220 high, both give the same
// place, since 220 + 35 = 255.
void PlaceMethod(XwWindow* w, int width, int height, bool from_top) {
  if (!Gl.main_window) return;
  const int x = Gl.main_x + 10;
  const int bottom = Gl.main_y + Gl.main_window->height;
  XwMove(w, x, from_top ? bottom - 255 : bottom - 35 - height, width, height);
}

void DrawWheel() {
  const DqHueSettings& s = DQ_data[DQ_current].settings.wheel;
  XwPush(method_wnd);
  XwDrawHole(5, 5, 154, 154, XC_BACKGROUND);
  if (wheel_pixels)
    for (int y = 0; y < kWheelSize; ++y)
      for (int x = 0; x < kWheelSize; ++x) {
        const uint32_t c = wheel_pixels[y * kWheelSize + x];
        // Words with something in the top byte aren't drawn, so the background of the hole shows
        // through there.
        if ((c >> 24) == 0) {
          XwSetColor(c & 0xFFFFFF);
          XwFillRect(7 + x, 7 + y, 1, 1);
        }
      }
  // The centre 82 is the wheel's origin 7 plus half its size of 150. Screen y grows downwards, so
  // rising angles turn clockwise: 0 degrees with length 70 ends at (152, 82).
  auto handle = [](double degrees, int length, uint32_t colour) {
    const double a = degrees / 57.2957795132;
    const int x = 82 + static_cast<int>(length * std::cos(a)), y = 82 + static_cast<int>(length * std::sin(a));
    XwSetColor(colour);
    XwDrawLine(82, 82, x, y);
    XwFillEllipse(x - 4, y - 4, 7, 7);
  };
  handle(s.hue, 70, 0xFFFFFF);
  // The limits may fall below 0 or above 360 degrees. They need no wrapping, because the sine and
  // cosine repeat.
  handle(s.hue - s.width, 60, 0);
  handle(s.hue + s.width, 60, 0);
  XwPop();
}

// Draws the hue, saturation and value bars from the layer's plot settings. Over each bar lies a
// trapezoid whose four corners are the handles, stored as entries 4 * bar to 4 * bar + 3 of one
// array.
void DrawBars() {
  const DqPlotSettings& s = DQ_data[DQ_current].settings.plot;
  const DqPlotView& v = DQ_Method.view;
  XwPush(method_wnd);
  XwBoxList(0, 0, 0, 0, 0);
  const int tops[3] = {10, 70, 130};
  for (int bar = 0; bar < 3; ++bar) {
    XwDrawHole(10, tops[bar], v.W + 2, 40, XC_BACKGROUND);
    for (int i = 0; i < v.W; ++i) {
      float h = 0, sat = 0, val = 0;
      float fh, fs, fv;
      rgb_to_hsv(s.red / 255.0f, s.green / 255.0f, s.blue / 255.0f, &fh, &fs, &fv);
      // The hue bar starts half a turn away, so the layer's own hue falls near its middle. With
      // hue 120 and a bar 378 wide, column 0 shows 300 and column 189 shows (120 + 180 + 179) %
      // 360 = 119.
      if (bar == 0) h = static_cast<float>((s.hue + 180 + i * 359 / v.W) % 360) / 359.0f, sat = 1, val = 1;
      else if (bar == 1) h = fh, sat = static_cast<float>(i) / v.W, val = fv;
      else h = fh, sat = 0, val = static_cast<float>(i) / v.W;
      XwSetColor(DQ_HsvWord(h, sat, val));
      XwFillRect(11 + i, tops[bar] + 1, 1, 38);
    }
    const int centre = bar == 0 ? v.oh : bar == 1 ? v.os : v.ol;
    const int scale = bar == 0 ? 359 : 255;
    int xs[4];
    for (int k = 0; k < 4; ++k) {
      // Corners are kept as offsets from the centre, in units of 359 to the full hue bar or 255 to
      // the others. On a bar 378 wide, a saturation offset of 51 lies 51 * 378 / 255 = 75 pixels
      // away.
      xs[k] = 10 + centre + s.trapezoid[4 * bar + k] * v.W / scale;
      // Corners 0 and 3 are the feet on the bar's lower edge, and 1 and 2 the shoulders on its
      // upper edge. The two lines drawn after the loop join them into the slopes.
      const int y = k == 0 || k == 3 ? tops[bar] + 36 : tops[bar] - 4;
      XwSetColor(0);
      XwFillEllipse(xs[k] - 4, y, 8, 8);
      // The hit box is 17 pixels square around a dot of 8, which makes the handle easier to catch.
      // Op 11 of MethodWindow reports the box under the press.
      XwBoxList(1, xs[k] - 8, y - 4, 17, 17);
    }
    XwDrawLine(xs[0], tops[bar] + 40, xs[1], tops[bar]);
    XwDrawLine(xs[3], tops[bar] + 40, xs[2], tops[bar]);
  }
  XwBox(method_wnd->width - 110, method_wnd->height - 30, 100, 24, Q_RGB(s.red, s.green, s.blue));
  XwPop();
}

// The window of method 2 consists of child controls alone, so an expose has nothing to draw for it
// here.
int MethodProc(int event) {
  if (event == XE_EXPOSE && Inp.detail == 0) {
    if (method_of == 1) DrawWheel();
    if (method_of == 3) DrawBars();
    return 0;
  }
  return event;  // the tool's loop hands it to the method
}

// The methods reach their window through this one entry. Op 3 opens, 4 closes and 5 refreshes; 9
// tells whether the event lies in the window, 10 asks for a plane, 11 gives the hit box and 12
// tests for the top bar.
int MethodWindow(int method, int op) {
  switch (op) {
    case 3: {
      // An open window is left alone, whichever method asks, so one method's window must be closed
      // before another can open its own.
      if (method_wnd) return 0;
      method_of = method;
      const int width = method == 1 ? 165 : method == 2 ? 255 : 400;
      const int height = method == 1 ? 194 : method == 2 ? 240 : 220;
      method_wnd = XwCreate(-222, 0, 0, width, height, MethodProc);
      if (!method_wnd) return 0;
      PlaceMethod(method_wnd, width, height, method == 3);
      XwSetTitle(method_wnd, MSX[550]);
      if (method == 1) {
        wheel_pixels = CreateColorWheel(kWheelSize);
        XwCheckBox(method_wnd, MSX[556], 271, 5, 165, kShown, DQ_data[DQ_current].settings.wheel.invert);
      } else if (method == 2) {
        const DqSliderSettings& s = DQ_data[DQ_current].settings.sliders;
        XwLabel(method_wnd, MSX[789], 0, 5, 5, 165, 24, kShown);
        // The stored base is clamped to 0..13 before it is used as a plane number, here and in the
        // refresh of op 5.
        XwColor(method_wnd, "", 221, 170, 5, 78, 24, kShown, DQ_PlaneColor(std::clamp<int>(s.base, 0, 13)));
        for (int i = 0; i < dqsliders::kSliders; ++i) {
          // Slider i has the id 10000 + i. It shows the weight in hundredths, so 0.25 stands at
          // 25.
          XwLabel(method_wnd, dqsliders::kLabels[i], 0, 5, 35 + 25 * i, 25, 24, kShown);
          XwSlider(method_wnd, 10000 + i, 30, 35 + 25 * i, 218, 24, kShown, -100, 100,
                   static_cast<int>(s.weight[i] * 100));
        }
      } else {
        // DrawBars takes the bar width from here, so it is set before the window is first drawn. A
        // window of 400 gives 378, and with the frame's 2 pixels the bars run from 10 to 390.
        DQ_Method.view.W = width - 22;
        if (!DQ_colorways) {
          // Only six of the seven places are written. The last stays null because the array is
          // static, and it closes the list.
          static const char* modes[7];
          const int ids[6] = {799, 800, 801, 415, 802, 803};
          for (int k = 0; k < 6; ++k) modes[k] = MSX[ids[k]];
          XwLabel(method_wnd, MSX[367], 0, 5, height - 30, 75, 24, kShown);
          XwComboBox(method_wnd, modes, 528, 85, height - 30, 170, 24, kShown, DQ_PlotToneMode);
        }
      }
      XwShow(method_wnd, 1);
      MethodProc(XE_EXPOSE);
      return 0;
    }
    case 4:
      // Only the method that opened the window may close it, so a close request made for another
      // method leaves it standing.
      if (method_wnd && method_of == method) {
        XwDestroy(method_wnd);
        method_wnd = nullptr;
        std::free(wheel_pixels);
        wheel_pixels = nullptr;
        method_of = 0;
      }
      return 0;
    case 5:
      if (!method_wnd) return 0;
      if (method == 2)
        if (XwWindow* b = XwFind(method_wnd, 221))
          XwSetValue(b, static_cast<intptr_t>(DQ_PlaneColor(std::clamp<int>(DQ_data[DQ_current].settings.sliders.base, 0, 13))));
      MethodProc(XE_EXPOSE);
      return 0;
    // The answer is 0 when no window is open or the event names none, so the caller needs no check
    // beforehand.
    case 9: return method_wnd && Inp.window && IsSubWindow(method_wnd, Inp.window) ? 1 : 0;
    case 10: {
      for (int k = 0; k < dqsliders::kPlanes; ++k)
        base_menu[k] = XwMenuItem{};
      int n = 0;
      // The menu items hold pointers to these texts, so the buffers are static.
      static char texts[dqsliders::kPlanes][16];
      for (int k = 0; k < dqsliders::kPlanes; ++k) {
        std::snprintf(texts[k], sizeof texts[k], "%d", k);
        base_menu[n].text = texts[k];
        base_menu[n].id = 1 + k;
        ++n;
      }
      base_menu[n] = XwMenuItem{};
      // Ids start at 1, which leaves 0 and below free to mean no choice. Picking the text "3"
      // returns id 4 and so plane 3, and leaving the menu gives -1.
      const int chosen = XwPopupMenu(base_menu);
      return chosen > 0 ? chosen - 1 : -1;
    }
    case 11: return method_wnd ? Inp.item : 0;  // the hit box under the press
    // The rectangle repeats the frame of the first bar in DrawBars, 40 high from y = 10, so the
    // two must change together.
    case 12: return Inp.x >= 10 && Inp.x < 10 + DQ_Method.view.W + 2 && Inp.y >= 10 && Inp.y < 50 ? 1 : 0;
    default: return 0;
  }
}

}  // namespace

// Until this has run, the entries of DQ_Ui are null. The tool's code tests them before calling, so
// it can work without windows.
void DQ_InstallToolkit() {
  DQ_Ui.toolbar = Toolbar;
  DQ_Ui.set_item = SetItem;
  DQ_Ui.layer_list = DQ_Window;
  DQ_Ui.method_window = MethodWindow;
  DQ_Ui.poll_event = PollEvent;
}

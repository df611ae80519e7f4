// The main frame through the toolkit: the main window with its canvas,
// rulers and scroll bars, the main window's events (resizing, scroll bars,
// menus, toolbar, timers, documents opened from the system), and the view's
// window table: canvas rectangles copied to the canvas window, scroll-bar
// ranges, the rulers drawn, the windows placed by the layout.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "design/shell/shell_internal.h"
#include "design/areas/areas.h"
#include "design/charts/charts.h"
#include "design/dodazuvezoz/dodazuvezoz.h"
#include "design/drawing/drawing.h"
#include "design/files/files_services.h"
#include "design/imagestore/imagestore.h"
#include "design/shell/menus.h"
#include "platform/mt.h"
#include "design/shell/shell.h"
#include "design/shell/shellui_toolkit.h"
#include "design/shell/view.h"
#include "design/shell/view2.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"
#include "toolkit/xwrows.h"

// CreateMainFrame builds the frame's windows once and keeps them in Gl, and the functions gathered
// in kToolkitView draw into and place those windows once ShellView_UseToolkit has installed the
// table. The functions that push the canvas window check it for null first, so they do nothing
// before the frame exists. Events of the main window arrive in TopLevelWindow, which reads their
// details from Inp and hands them to the layout, scrolling, menu, toolbar and loading code.
// Scrolling runs in two stages: ScrollTrack shifts the canvas while the bar moves, and the end of
// the scroll redraws it in full.
XwFont* FT_TINY = nullptr;
XwFont* FT_CODES = nullptr;

namespace {

constexpr int kHScrollId = 191;
constexpr int kVScrollId = 192;
constexpr int kSaveReminderTimer = 492;
constexpr int kSaveReminderMs = 10000;

// Large copies of a canvas drawn in bands run on the worker pool.
void RangeOnPool(int n, int grain, XwRangeFunction fn, void* ctx) {
  // Fits MT_ForRange to the signature the toolkit expects of a range runner, with the number of
  // workers fixed here.
  MT_ForRange(n, grain, view::kDisplayWorkers, fn, ctx);
}

// pixels is the start of the whole canvas, not of the rectangle, so the first pixel is found from
// x and y: with SCRX 1000, the rectangle at (20, 3) starts at word 3020. The row stride stays SCRX
// whatever w is.
void Show(const uint32_t* pixels, int x, int y, int w, int h) {
  if (!Gl.canvas_window || !pixels) return;
  XwPush(Gl.canvas_window);
  const bool shared = SH_ShowShared();
  // The runner is a setting of the toolkit, not of this one call, so it is lent for the copy and
  // taken back at once; otherwise later toolkit drawing would go to the pool as well.
  if (shared) XwSetRangeRunner(RangeOnPool);
  XwPutImageRows(x, y, w, h, pixels + static_cast<size_t>(y) * SCRX + x, static_cast<size_t>(SCRX));
  if (shared) XwSetRangeRunner(nullptr);
  XwPop();
}

void ClearWindow() {
  if (!Gl.canvas_window) return;
  XwPush(Gl.canvas_window);
  XwClear(0, 0, Gl.canvas_window->width, Gl.canvas_window->height);
  XwFlush();
  XwPop();
}

// Bar 0 is the horizontal one and bar 1 the vertical one, the same order as the rows of
// SH_ScrollRanges. Another index or a bar not yet created is ignored.
void ScrollRange(int bar, int minimum, int maximum, int step, int page, int value) {
  if (bar < 0 || bar > 1 || !Gl.scroll_bars[bar]) return;
  XwSetScrollRange(Gl.scroll_bars[bar], minimum, maximum, step, page, value);
}

// Clears the ruler to white, then draws the marks that SH_RulerMarks computes from the current
// origin and zoom. With no image loaded the ruler stays blank, and a hidden ruler is left alone.
void DrawRuler(int vertical) {
  XwWindow* w = Gl.ruler_windows[vertical ? 1 : 0];
  if (!w || !(w->state & XW_STATE_SHOWN)) return;
  XwPush(w);
  XwBox(0, 0, w->width, w->height, 0xFFFFFF);
  if (Image.state != IMG_STATE_NONE) {
    XwSetColor(0);
    XwDrawRect(0, 0, w->width - 1, w->height - 1);
    // Static because of its size, so the one array serves both rulers and a call must finish
    // before the next begins.
    static RulerMark marks[4096];
    const int n = SH_RulerMarks(vertical, vertical ? w->height : w->width, marks, 4096);
    for (int i = 0; i < n; ++i) {
      const RulerMark& mk = marks[i];
      // pos runs along the ruler and off across it, so the two swap places between the vertical
      // and the horizontal ruler. The marks are boxes one pixel thick.
      if (vertical) XwBox(mk.off, mk.pos, mk.len, 1, 0);
      else XwBox(mk.pos, mk.off, 1, mk.len, 0);
      // A label of -1 stands for a mark without a number.
      if (mk.label >= 0) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", mk.label);
        XwDrawText(FT_TINY ? FT_TINY : XWF_NORMAL, XT_LEFT, mk.label_x, mk.label_y, 40, 10, text, 0,
                   XC_NONE);
      }
    }
  }
  XwFlush();
  XwPop();
}

// The layout hides a window by giving it an empty rectangle; a window with a real one is moved
// before it is shown, so that it does not appear at its old place.
void Place(XwWindow* w, const LayoutRect& r) {
  if (!w) return;
  if (r.width > 0 && r.height > 0) {
    XwMove(w, r.x, r.y, r.width, r.height);
    XwShow(w, 1);
  } else {
    XwShow(w, 0);
  }
}

// Windows that go through Place are shown or hidden by the layout. The others are only moved, so
// their visibility stays as it was, and apart from the status bar they also stay where they are
// when the size tested here is 0.
void PlaceAll(const LayoutResult& lay) {
  if (!Gl.main_window) return;
  XwPush(Gl.main_window);
  if (Gl.color_table_window && lay.color_table.width) XwMove(Gl.color_table_window, lay.color_table.x, lay.color_table.y, lay.color_table.width, lay.color_table.height);
  if (Gl.graphic_context_window && lay.graphic_context.height) XwMove(Gl.graphic_context_window, lay.graphic_context.x, lay.graphic_context.y, lay.graphic_context.width, lay.graphic_context.height);
  if (Gl.status_bar_window) XwMove(Gl.status_bar_window, lay.status_bar.x, lay.status_bar.y, lay.status_bar.width, lay.status_bar.height);
  Place(Gl.scroll_bars[0], lay.hscroll);
  Place(Gl.scroll_bars[1], lay.vscroll);
  Place(Gl.ruler_windows[0], lay.hruler);
  Place(Gl.ruler_windows[1], lay.vruler);
  if (Gl.coords_window && lay.coords.height) XwMove(Gl.coords_window, lay.coords.x, lay.coords.y, lay.coords.width, lay.coords.height);
  if (Gl.current_color_window && lay.current_color.height) XwMove(Gl.current_color_window, lay.current_color.x, lay.current_color.y, lay.current_color.width, lay.current_color.height);
  if (Gl.chart_window && lay.chart.height) XwMove(Gl.chart_window, lay.chart.x, lay.chart.y, lay.chart.width, lay.chart.height);
  if (Gl.separations_window && lay.separations.width) XwMove(Gl.separations_window, lay.separations.x, lay.separations.y, lay.separations.width, lay.separations.height);
  Place(Gl.canvas_window, lay.canvas);
  Place(Gl.second_view_window, lay.second_view);
  XwPop();
}

void Sync() { XwSync(); }
int Grab() { return XwGrabEvent(); }
void ShowWindow(XwWindow* w, int show) { XwShow(w, show); }
void Timer(XwWindow* w, int id, int ms) { XwTimer(w, id, ms); }
int Grabbed() { return XwPointerIsGrabbed() != nullptr; }
void SetCursor(int cursor) {
  if (Gl.canvas_window) XwSetCursor(Gl.canvas_window, cursor);
}

void FullScreen(int on) {
  if (!Gl.main_window) return;
  if (on) {
    XwSetFullScreen();
  } else {
    // Going back to a window relies on the rectangle in Cfg, which XE_CONFIGURE leaves alone while
    // PREFS_FULLSCREEN is set. If that flag were not set during full screen, the screen's size
    // would be saved as the window's.
    XwMove(Gl.main_window, Cfg.main_x, Cfg.main_y, Cfg.main_width >= 640 ? Cfg.main_width : 640,
           Cfg.main_height >= 480 ? Cfg.main_height : 480);
  }
}

void DashedLines(const int16_t* points, int n, int dash) {
  if (!Gl.canvas_window || !points || n < 2) return;
  // A zero-terminated list of run lengths: a dash and a gap of equal length.
  const char lengths[3] = {static_cast<char>(dash), static_cast<char>(dash), 0};
  XwPush(Gl.canvas_window);
  XwSetDashes(lengths, 0, 0xFFFFFF, 0x000000);
  XwDrawLines(points, n);
  // The pattern is a drawing setting that would outlive this call, so it is taken off again before
  // the window is popped.
  XwSetDashes(nullptr, 0, 0, 0);
  XwPop();
}

// The rows of a whole redraw go into the canvas window's surface as the
// workers make them, while they are still in the workers' caches.
XwDirect direct_rows{};

// Starts a direct redraw whose state lives in direct_rows. ShowRow and EndRows use that state
// without checks of their own, so they belong after a BeginRows that returned nonzero, and only
// one such redraw can be open at a time.
int BeginRows(int w, int h) {
  direct_rows = XwDirect{};
  if (!Gl.canvas_window) return 0;
  XwPush(Gl.canvas_window);
  const int ok = XwDirectBegin(0, 0, w, h, &direct_rows);
  XwPop();
  return ok;
}
void ShowRow(int y, const uint32_t* pixels) { XwDirectRow(&direct_rows, y, pixels); }
void EndRows() {
  XwDirectEnd(&direct_rows);
  direct_rows = XwDirect{};
}

// Unlike in Show, block points at the rectangle's own first pixel, yet its rows are still SCRX
// words apart. That is why the rows are sent one by one: row k starts at block + k * SCRX.
void PutBlock(const uint32_t* block, int x, int y, int w, int h) {
  if (!Gl.canvas_window || !block) return;
  XwPush(Gl.canvas_window);
  for (int k = 0; k < h; ++k) XwPutImageData(x, y + k, w, 1, block + static_cast<size_t>(k) * SCRX);
  XwPop();
}

// Moves the pixels already in the window and hands back the toolkit's result; without a canvas
// window it returns 0.
int Scroll(int dx, int dy) {
  if (!Gl.canvas_window) return 0;
  XwPush(Gl.canvas_window);
  XwSetRangeRunner(RangeOnPool);
  const int moved = XwScrollArea(0, 0, SCRX, SCRY, dx, dy);
  XwSetRangeRunner(nullptr);
  XwPop();
  return moved;
}

// The entries are matched by position, so their order must follow the fields of ShellViewOps. Two
// functions of the same type that changed places would still compile.
const ShellViewOps kToolkitView = {Show, ClearWindow, ScrollRange, DrawRuler, PlaceAll, Sync,
                                   Grab, ShowWindow,  Timer,       Grabbed,   SetCursor, FullScreen,
                                   DashedLines, BeginRows, ShowRow, EndRows, PutBlock, Scroll};

int RulersCallback(int type) { return Rulers(type); }

// The scroll bar moved (live): the origin follows, the canvas scrolls.
int ScrollTrack() {
  // The old origin is kept because the distance to scroll is known only after the clamp has run.
  const int ox = Gl.origin_x, oy = Gl.origin_y;
  // The bar counts in image pixels divided by the reduction, as SH_ScrollRanges sets it, so the
  // value is multiplied back: 50 at reduction 4 gives origin 200.
  const int r = Gl.reduction ? Gl.reduction : 1;
  if (Inp.item == kVScrollId) Gl.origin_y = static_cast<int>(Inp.detail) * r;
  else Gl.origin_x = static_cast<int>(Inp.detail) * r;
  ComputeDisplayOrigin(0);
  // When the clamp brings the origin back to where it was, for instance at the end of the range,
  // there is nothing to scroll.
  if (Gl.origin_x == ox && Gl.origin_y == oy) return Inp.type;
  // The bound is taken off before the pixels move, or it would be shifted along with them; it is
  // drawn again for the new origin. A growing origin gives a negative distance, so the picture
  // moves left or up.
  Area_HideBound();
  DisplayScroll(ox - Gl.origin_x, oy - Gl.origin_y);
  Area_ShowBound();
  return 1031;
}

// Changes to the document's folder and loads it by its bare name: for /work/a.tif the current
// folder becomes /work and a.tif is loaded. Nothing happens when Proceed refuses or the folder
// cannot be entered; Gl.image_path then keeps its value.
void OpenDocument(const char* given) {
  if (!given || !Proceed()) return;
  char path[GL_IMAGE_PATH_SIZE];
  // The path is split in place below, so this works on a copy and leaves the event's string
  // untouched.
  std::snprintf(path, sizeof path, "%s", given);
  char* cut = std::strrchr(path, '\\');
  if (!cut) cut = std::strrchr(path, '/');
  const char* name = path;
  if (cut) {
    *cut = 0;
    if (path[0] && chdir(path) != 0) return;
    name = cut + 1;
  }
  std::snprintf(Gl.image_path, sizeof Gl.image_path, "%s", name);
  LoadImage(name, 4, 0);
}

}  // namespace

// Callback of the main window. An event dealt with here mostly returns 0, and one it does not know
// is returned unchanged for the caller to handle.
int TopLevelWindow(int event) {
  switch (event) {
    case 1030: return 1030;
    case XE_CONFIGURE: {
      XwWindow* w = Gl.main_window;
      if (!w) return 0;
      Gl.main_x = static_cast<int16_t>(Inp.rect_x);
      Gl.main_y = static_cast<int16_t>(Inp.rect_y);
      Gl.main_width = static_cast<int16_t>(w->width);
      Gl.main_height = static_cast<int16_t>(w->height);
      // Cfg holds the rectangle to return to from full screen, so only a windowed size is stored
      // there, while Gl follows the actual window in both modes.
      if (!(Cfg.flags & PREFS_FULLSCREEN)) {
        Cfg.main_x = static_cast<int16_t>(Inp.rect_x);
        Cfg.main_y = static_cast<int16_t>(Inp.rect_y);
        Cfg.main_width = static_cast<int16_t>(w->width);
        Cfg.main_height = static_cast<int16_t>(w->height);
      }
      // A window whose size still matches TOPX by TOPY needs no new layout; only a real change of
      // size pays for one.
      if (w->width == TOPX && w->height == TOPY) Area_refresh(1);
      else SetWindowsLayout();
      return 0;
    }
    case XE_EXPOSE:
      if (Gl.main_window) {
        XwPush(Gl.main_window);
        XwClear(0, 0, Gl.main_window->width, Gl.main_window->height);
        XwPop();
      }
      return 0;
    case XE_PRESS1: return 0;
    case XE_CLOSE: case XE_QUIT: End(0); return 0;
    case XE_TIMER:
      // Both timers arrive as the same event, and detail carries the id that tells them apart. A
      // reminder setting of 0 minutes turns the reminder off.
      if (Inp.detail == kSaveReminderTimer && Cfg.save_reminder_minutes != 0) TimerSave();
      if (Inp.detail == SPECTRO_TIMER) SpectroTick();
      return 0;
    case XE_SCROLL_END:
      // Tracking only shifted the canvas, so the whole picture is made afresh now. The areas come
      // last because they lie on top of the image and its background.
      DisplayImage(0);
      DrawBorders();
      RefreshCanvas();
      RedrawBackground(0, 0, SCRX, SCRY);
      Area_refresh(1);
      XwFlush();
      return 0;
    case XE_SCROLL_TRACK: return ScrollTrack();
    // For this event detail carries a pointer to the menu's items; for XE_OPEN_DOCUMENT it carries
    // the path string.
    case XE_MENU_OPEN: MainMenuInit(reinterpret_cast<XwMenuItem*>(Inp.detail)); return 0;
    case XE_MENU_COMMAND: MainMenuSelect(Inp.item); return 0;
    case XE_TOOLBAR:
      // A tool's toolbar without a handler: the click reaches its loop.
      if (MNU_ShownToolbar && !ToolbarHandler && TB_locked <= 0) return event;
      ToolbarSelect(Inp.item);
      return 0;
    case XE_PREFERENCES: ChangePreferences(3); return 0;
    case XE_OPEN_DOCUMENT: OpenDocument(reinterpret_cast<const char*>(Inp.detail)); return 0;
  }
  return event;
}

void ShellView_UseToolkit() {
  ShellView_Set(&kToolkitView);
  // The geometry code reads the pointer position and modifier keys through SH_Inp, so it must
  // point to a record before ComputeDisplayOrigin is called.
  SH_Inp = &Inp;
}

void CreateMainFrame() {
  // An existing main window makes a second call do nothing.
  if (Gl.main_window) return;
  for (int l = 0; l < 3; ++l) {
    CB_CanvasRedraw[l] = nullptr;
    CB_CanvasRefresh[l] = nullptr;
  }
  FT_TINY = XwLoadFont("-*-helvetica-medium-r-normal-*-10-*-*-*-*-*-*-*");
  FT_CODES = XWF_NARROW;
  const bool full = Cfg.flags & PREFS_FULLSCREEN;
  // A saved size below the minimum is replaced by the default, so a width of 500 gives 1000, not
  // 640. In full screen the size is kept as 0 in Gl, and the window is created at 1000 by 700
  // before it is enlarged.
  const int width = full ? 0 : (Cfg.main_width >= 640 ? Cfg.main_width : 1000);
  const int height = full ? 0 : (Cfg.main_height >= 480 ? Cfg.main_height : 700);
  Gl.main_x = full ? 0 : Cfg.main_x;
  Gl.main_y = full ? 0 : Cfg.main_y;
  Gl.main_width = static_cast<int16_t>(width);
  Gl.main_height = static_cast<int16_t>(height);
  Gl.main_window = XwCreate(0, Gl.main_x, Gl.main_y, width ? width : 1000, height ? height : 700,
                            TopLevelWindow);
  XwSetTitle(Gl.main_window, "Velmora III");
  XwSetSizes(Gl.main_window, 640, 480, 0, 0, 2, 1);
  // The size limits may shrink a new window to its minimum: keep its size.
  XwMove(Gl.main_window, Gl.main_x, Gl.main_y, width ? width : 1000, height ? height : 700);
  XwSetGround(Gl.main_window, nullptr, 4);
  XwPush(Gl.main_window);
  const uint32_t grey = 0x808080, white = 0xFFFFFF;
  Gl.canvas_window = XwCreate(Gl.main_window, 0, 0, Gl.main_window->width, Gl.main_window->height, MainWindow);
  XwSetGround(Gl.canvas_window, &grey, 0);
  XwShow(Gl.canvas_window, 1);
  // The canvas window draws into a ring of its own, so that a scroll moves
  // where it begins rather than its pixels (else it shares the main window's).
  XwOwnSurface(Gl.canvas_window);
  // Made with a token size and not shown here: Place shows it once the layout gives it a
  // rectangle. The scroll bars and rulers below get their real positions the same way.
  Gl.second_view_window = XwCreate(Gl.main_window, 0, 0, 30, 30, SecondViewWindow);
  XwSetGround(Gl.second_view_window, &grey, 0);
  Gl.scroll_bars[0] = XwScrollBar(Gl.main_window, kHScrollId, 0, 0, 100, 16, XWS_ENABLED, 0, 10, 1, 100, 0);
  Gl.scroll_bars[1] = XwScrollBar(Gl.main_window, kVScrollId, 0, 0, 16, 100, XWS_ENABLED, 0, 10, 1, 100, 0);
  Gl.ruler_windows[1] = XwCreate(Gl.main_window, 0, 0, 2, 2, RulersCallback);
  XwSetGround(Gl.ruler_windows[1], &white, 0);
  Gl.ruler_windows[0] = XwCreate(Gl.main_window, 0, 0, 2, 2, RulersCallback);
  XwSetGround(Gl.ruler_windows[0], &white, 0);
  XwTimer(Gl.main_window, kSaveReminderTimer, kSaveReminderMs);
  // With main_window_hidden set, all windows are still created, but the frame is not shown and the
  // saved panels stay closed.
  if (!Gl.main_window_hidden) {
    XwShow(Gl.main_window, 1);
    if (full) XwSetFullScreen();
  }
  MainMenuInit(nullptr);
  ToolBar(3);
  StatusBar(3);
  // The layout comes after the toolbar and status bar calls because PlaceAll passes over windows
  // that are still null.
  SetWindowsLayout();
  XwPop();
  ToolBar(6);
  // The panels open at the last exit open again, once the frame is laid out.
  if (!Gl.main_window_hidden && Cfg.win_atlas.open) ColorAtlas(3);
  if (!Gl.main_window_hidden && Cfg.win_chart.open) ColorChart(3);
  if (!Gl.main_window_hidden && Cfg.win_graphic_context.open) GraphicContext(3);
  if (Gl.dodazuvezoz_mode) DodaZuvezoz(3);
}

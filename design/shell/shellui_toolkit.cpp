// The toolkit's table of interface operations: message boxes, the menu bar
// and the main toolbar, the status bar and progress, events, and the main
// frame they live in.
#include "design/shell/shell_internal.h"
#include "design/shell/shellui_toolkit.h"
#include "design/shell/tools_toolkit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "design/charts/charts.h"
#include "design/colors/colors_toolkit.h"
#include "design/dodazuvezoz/dodazuvezoz.h"
#include "design/drawing/drawing.h"
#include "design/imagestore/imagestore.h"
#include "design/printclient/printclient.h"
#include "design/separations/separations.h"
#include "design/shell/menus.h"
#include "design/shell/shell.h"
#include "platform/platform.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

namespace {

// XwConfirm takes the button labels as a list ended by null, so each count has its own call. Any
// count other than 1 to 3 reads four labels, so b must hold that many.
int ToolkitBox(const char* kind, const char* title, const char* message, const char* const* b,
               int count) {
  const char* t = title ? title : "";
  ZK_SetCursor(0x402);
  int r;
  switch (count) {
    case 1: r = XwConfirm(kind, t, message, b[0], nullptr); break;
    case 2: r = XwConfirm(kind, t, message, b[0], b[1], nullptr); break;
    case 3: r = XwConfirm(kind, t, message, b[0], b[1], b[2], nullptr); break;
    default: r = XwConfirm(kind, t, message, b[0], b[1], b[2], b[3], nullptr); break;
  }
  ZK_SetCursor(2048);
  return r;
}

void ToolkitBeep() { XwBeep(-1, 0); }

// --- menus and toolbar

void ApplyTitleLocks() {
  // The flag is cleared as well as set here, so the same pass serves locking and unlocking. The
  // View, Utilities and Waveforms titles stay usable under any number of locks.
  for (int t = 0; t < MNU_TITLES; ++t) {
    const int stays = t == MNU_VIEW || t == MNU_UTILITIES || t == MNU_WAVEFORMS;
    if (MenuBar_locked > 0 && !stays) MainMenu[t].flags |= XM_DISABLED;
    else MainMenu[t].flags &= ~XM_DISABLED;
  }
  if (Gl.main_window && !Gl.main_window_hidden) XwSetMenu(Gl.main_window, MainMenu);
}

// Op 3 builds the main toolbar and shows it, 12 shows whichever toolbar is current, 6 refreshes
// the item states, and 10 and 11 raise and lower a nesting lock count that stops at 0.
int ToolkitToolBar(int op) {
  switch (op) {
    case 3:
      MNU_BuildToolbar();
      if (Gl.main_window) Gl.toolbar_window = XwSetToolbar(Gl.main_window, TB_Main);
      break;
    case 12:  // the toolbar a tool shows, or the main one
      if (Gl.main_window) Gl.toolbar_window = XwSetToolbar(Gl.main_window, MNU_ShownToolbar ? MNU_ShownToolbar : TB_Main);
      break;
    case 6:
      // A tool's toolbar keeps the states the tool gives its items.
      if (!Gl.main_window || MNU_ShownToolbar) break;
      // The table ends at the item with a null word. Items whose id is 0 or less have no state to
      // refresh.
      for (const XwToolbarItem* t = TB_Main; t->word; ++t) {
        // DodaZuvezoz's own controls keep their values; the mode enables them.
        if (Gl.dodazuvezoz_mode && t->id >= DW_FIRST_CODE && t->id <= DW_LAST_CODE) continue;
        if (t->id > 0) XwSetToolbarItem(Gl.main_window, t->id, MNU_ToolbarState(t->id));
      }
      if (Gl.dodazuvezoz_mode) DodaZuvezoz(6);
      break;
    case 10: ++TB_locked; break;
    case 11: if (TB_locked > 0) --TB_locked; break;
  }
  return 0;
}

// Op 1 marks the menu as ready. Until then the lock ops 10 and 11 do nothing, neither to the menu
// titles nor, from here, to the toolbar.
int ToolkitMenu(int op) {
  if (op == 1) {
    Menu_state = 1;
    ApplyTitleLocks();
    return 0;
  }
  if (!Menu_state || (op != 10 && op != 11)) return 0;
  if (op == 10) ++MenuBar_locked;
  else if (MenuBar_locked > 0) --MenuBar_locked;
  ApplyTitleLocks();
  // The same op goes on to the toolbar, so one call moves both lock counts. Locks nest: two of op
  // 10 need two of op 11 before the titles come back.
  ToolkitToolBar(op);
  return 0;
}

// A tool's toolbar: the handler and lock it replaced, and its event type.

void ToolkitMenuItem(XwMenuItem* table, intptr_t id, uint32_t flags, const char* text) {
  // A null text keeps the item's present wording; the flags are replaced in either case.
  if (text) XwChangeMenuItemText(table, id, text);
  XwChangeMenuItemFlags(table, id, flags);
}

int ToolkitPopup(XwMenuItem* table) { return XwPopupMenu(table); }
void ToolkitSetEvent(int type, int item) {
  // A negative argument leaves its field of Inp as it was, so type and item can be set separately.
  if (type >= 0) Inp.type = type;
  if (item >= 0) Inp.item = item;
}

// --- status bar and progress

char status_text[100];
// While above 0, clicks on the fields and timer ticks are ignored. Direct redraws and new status
// texts still go through.
int status_lock = 0;
// Number of open progress levels. While it is not 0 the progress display owns the bar and
// DrawStatus returns without drawing.
int in_progress = 0;
struct Level {
  char name[80];
  int stop;  // width of the stop button, 25 or 0
  // range 0 means a level with a name but no bar. value keeps the last report, so an outer level's
  // bar can be restored when an inner one closes.
  intptr_t range, value;
};
// Indexed by in_progress, which is 1 for the outermost level, so entry 0 is not used.
Level levels[5];
// What the bar shows now: lstep is its filled length on a scale of 300, ltext the percentage,
// which is lstep / 3.
int lstep = 0, ltext = 0;

int BarWidth() { return Gl.status_bar_window ? Gl.status_bar_window->width : TOPX; }

// The icons of the fields, 16 x 16, drawn from these pictures ('#' set).
const char* const kIconPictures[4][16] = {
    {// print jobs: a printer
     "                ", "    ########    ", "    #      #    ", "    #      #    ",
     "  ############  ", " #            # ", " #            # ", " #         ## # ",
     " #            # ", " #            # ", " ############## ", "   #        #   ",
     "   #        #   ", "   #        #   ", "   ##########   ", "                "},
    {// waiting output: a sheet and an arrow
     "                ", " #######        ", " #     ##       ", " #     # #      ",
     " #     ####     ", " #        #    ", " #  ##    #    ", " #  ##    #    ",
     " #  ##    #    #", " # ###### #   ##", " #  ####  #  # #", " #   ##   # #  #",
     " #        # #  #", " ########## ####", "                ", "                "},
    {// undo: an arrow turning back
     "                ", "     #          ", "    ##          ", "   ##########   ",
     "  ###        #  ", "   ##         # ", "    #         # ", "              # ",
     "              # ", "              # ", "             #  ", "   ##########   ",
     "                ", "                ", "                ", "                "},
    {// zoom: a magnifier
     "                ", "    #####       ", "   #     #      ", "  #       #     ",
     "  #       #     ", "  #       #     ", "  #       #     ", "   #     #      ",
     "    ######      ", "         ###    ", "          ###   ", "           ###  ",
     "            ### ", "             ## ", "                ", "                "},
};
// Each picture takes 16 rows of two bytes, the leftmost pixel in the lowest bit. The icons point
// into this storage, so it has to last as long as they do.
uint8_t icon_rows[4][32];
XwIcon icons[4];

// Builds the icon from its picture on first use; a set rows pointer marks it as done. Kinds
// without a picture, such as SB_ICON_DOTS, give null and the caller draws no icon.
XwIcon* FieldIcon(int kind) {
  int i;
  switch (kind) {
    case SB_PRINT: i = 0; break;
    case SB_OUTPUT: i = 1; break;
    case SB_UNDO: i = 2; break;
    case SB_ZOOM: i = 3; break;
    default: return nullptr;
  }
  if (!icons[i].rows) {
    // The pixel at x = 10 of row y, for example, sets bit 2 of byte y * 2 + 1.
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        if (kIconPictures[i][y][x] == '#') icon_rows[i][y * 2 + x / 8] |= static_cast<uint8_t>(1u << (x % 8));
    icons[i] = XwIcon{16, 16, nullptr, icon_rows[i]};
  }
  return &icons[i];
}

// Click handlers by hit box (1-based), as drawn.
int field_click[16];

// One field ending at *x; *x becomes its left edge.
void StatusBarField(int* x, const char* text, int icon) {
  // The 20 pixels are padding around the text. An icon adds 8 more, and the text then moves to the
  // right edge to leave the left side free.
  int width = XwTextWidth(XWF_BOLD, text) + 20;
  if (icon != SB_ICON_NONE) width += 8;
  *x -= width;
  XwBoxList(1, *x, 2, width, 21);
  XwDrawSeparator(*x, 1, 1, 23);
  XwClear(*x + 1, 1, width - 2, 23);
  XwDrawText(XWF_BOLD, icon != SB_ICON_NONE ? XT_RIGHT : 0, *x, 2, width, 21, text, 0, XC_NONE);
  if (icon == SB_ICON_DOTS) {
    XwBox(*x + 14, 7, 3, 3, 0x0000FF);
    XwBox(*x + 8, 12, 3, 3, 0x00FF00);
    XwBox(*x + 18, 14, 3, 3, 0xFF0000);
  } else if (XwIcon* i = FieldIcon(icon)) {
    XwDrawIcon(i, *x + 4, 5, 16, 16, 0, XC_NONE);
  }
}

// Lays the fields out from the right edge leftwards and gives the status text whatever width
// remains. It also passes the image's modified state to the main window, but not while progress is
// showing.
void DrawStatus() {
  XwWindow* w = Gl.status_bar_window;
  if (!w || in_progress) return;
  if (Gl.main_window) XwSetValue(Gl.main_window, Image.state == IMG_STATE_MODIFIED ? 1 : 0);
  XwPush(w);
  XwBoxList(3, 0, 0, 0, 0);
  int x = BarWidth() - 18;
  StatusField fields[8];
  const int n = SB_Fields(fields, 8, PrintJobs, SB_nsep);
  for (int i = 0; i < n; ++i) {
    StatusBarField(&x, fields[i].text, fields[i].icon);
    // Boxes count from 1 in drawing order, so field i answers to box i + 1. A field that cannot be
    // clicked stores 0, which StatusBarCallback ignores.
    field_click[i + 1] = fields[i].clickable ? fields[i].kind : 0;
  }
  // Clears the entries left from an earlier drawing with more fields, so that an old box number
  // cannot start a command.
  for (int i = n + 1; i < 16; ++i) field_click[i] = 0;
  XwBoxList(4, 0, 0, 0, 0);
  const int tlen = x - 2;
  XwClear(2, 1, tlen, 23);
  XwDrawText(XWF_BOLD, XT_LEFT, 2, 2, tlen, 21, status_text, 0, XC_NONE);
  XwDrawSeparator(0, 0, XW_SCREENX, 1);
  XwFlush();
  XwPop();
}

void DrawLevel() {
  XwWindow* w = Gl.status_bar_window;
  if (!w || in_progress < 1) return;
  const Level& l = levels[in_progress];
  const int width = BarWidth();
  XwPush(w);
  XwClear(1, 1, width - 2, 23);
  XwDrawText(XWF_BOLD, XT_LEFT, 2, 2, 500, 21, l.name, 0, XC_NONE);
  if (l.range != 0) {
    // Positions count back from the right edge and move left by the width of the stop button. With
    // a bar 1000 wide and a stop of 25, the progress bar starts at 599 and the percentage at 909.
    XwDrawProgress(width - 16 - l.stop - 360, 3, 308, 19, lstep);
    char text[16];
    std::snprintf(text, sizeof text, "%d %%", ltext);
    XwClear(width - 16 - l.stop - 50, 2, 48, 21);
    XwDrawText(XWF_BOLD, 0, width - 16 - l.stop - 50, 2, 48, 21, text, 0, XC_NONE);
  }
  if (l.stop) {
    XwBox(width - 41, 3, 19, 19, 0x0000FF);
    XwDrawText(XWF_BOLD, 0, width - 41, 3, 19, 19, "X", 0xFFFFFF, XC_NONE);
  }
  XwFlush();
  XwPop();
}

int StatusBarCallback(int type) {
  if (type == XE_EXPOSE && Inp.detail == 0 && Inp.window == Gl.status_bar_window) {
    if (in_progress) DrawLevel();
    else DrawStatus();
  } else if (type == XE_PRESS1) {
    // The range check keeps Inp.item inside field_click, whose entry 0 stands for no box.
    if (status_lock || in_progress || Inp.item <= 0 || Inp.item >= 16) return 0;
    if (field_click[Inp.item] && SB_OnClick) SB_OnClick(field_click[Inp.item]);
  } else if (type == XE_TIMER) {
    if (status_lock || in_progress) return 0;
    if (SB_Tick(SB_CountWaiting(), PrintJobs)) DrawStatus();
  }
  return 0;
}

int ToolkitStatusBar(intptr_t op) {
  // op is either a small code or the address of a text; values from 65536 up are taken as an
  // address. The text is copied, cut to 99 characters, and if progress is showing it appears once
  // the last level closes.
  if (op >= 65536) {
    std::snprintf(status_text, sizeof status_text, "%s", reinterpret_cast<const char*>(op));
    DrawStatus();
    return 0;
  }
  switch (op) {
    case 0:
      std::snprintf(status_text, sizeof status_text, "%s Version %s", "Velmora III", "9.84");
      DrawStatus();
      break;
    case 3:
      // Needs the main window and creates the bar only once; a repeated op 3 changes nothing.
      if (Gl.status_bar_window || !Gl.main_window) break;
      std::snprintf(status_text, sizeof status_text, "%s Version %s", "Velmora III", "9.84");
      Gl.status_bar_window = XwCreate(Gl.main_window, 0, Gl.main_window->height - 25,
                                      Gl.main_window->width, 25, StatusBarCallback);
      XwSetGround(Gl.status_bar_window, nullptr, 2);
      XwShow(Gl.status_bar_window, 1);
      DrawStatus();
      // This timer brings the XE_TIMER events on which StatusBarCallback calls SB_Tick and redraws
      // when it reports a change.
      XwTimer(Gl.status_bar_window, 17227, 4000);
      break;
    case 5: case 6: DrawStatus(); break;
    case XE_EXPOSE: case XE_PRESS1: case XE_TIMER: StatusBarCallback(static_cast<int>(op)); break;
    case 10: ++status_lock; break;
    case 11: if (status_lock > 0) --status_lock; break;
  }
  return 0;
}

// An op from 4096 up is the address of a name and opens a level, 0 closes the innermost, 2 reports
// a value. Only op 2 can return 1, which means the user asked to stop.
int ToolkitProgress(intptr_t op, intptr_t value) {
  if (op >= 4096) {
    // At most four levels nest; a fifth is counted but shares the fourth's place.
    if (in_progress >= 4) {
      ++in_progress;
      return 0;
    }
    ++in_progress;
    Level& l = levels[in_progress];
    std::snprintf(l.name, sizeof l.name, "%s...", reinterpret_cast<const char*>(op));
    // The sign of value chooses the stop button and its size is the range: -200 gives a range of
    // 200 without a button, 200 the same range with one, 0 a button but no bar.
    l.range = value < 0 ? -value : value;
    l.value = 0;
    l.stop = value >= 0 ? 25 : 0;
    lstep = ltext = 0;
    // With the main window hidden the auto-mounter's window shows the text.
    if (Gl.main_window_hidden) Tarnello_ML_Window(6, l.name);
    DrawLevel();
    return 0;
  }
  if (op == 0) {
    if (in_progress <= 0) return 0;
    --in_progress;
    if (in_progress == 0) {
      DrawStatus();
    } else if (in_progress <= 4) {
      // The outer level's bar is worked out again from its stored value, since lstep and ltext
      // held the inner level's figures.
      const Level& l = levels[in_progress];
      lstep = l.range ? static_cast<int>(l.value * 300.0 / l.range) : 0;
      ltext = lstep / 3;
      DrawLevel();
    }
    return 0;
  }
  if (op == XE_EXPOSE) {
    if (Inp.detail == 0) DrawLevel();
    return 0;
  }
  if (op != 2 || in_progress < 1) return 0;
  Level& l = levels[in_progress > 4 ? 4 : in_progress];
  if (l.range != 0) {
    // A value of 50 in a range of 200 gives step 75, shown as 25 %.
    const int step = static_cast<int>(value * 300.0 / l.range);
    l.value = value;
    // Must come before ltext is updated below, because the comparison with the old percentage
    // limits the hidden window's text to one update per change.
    if (step / 3 != ltext && Gl.main_window_hidden) {
      char text[100];
      std::snprintf(text, sizeof text, "%s %d %%", l.name, step / 3);
      Tarnello_ML_Window(6, text);
    }
    // Redraws only when the bar or the percentage would look different, so callers may report very
    // often at little cost.
    if (step / 3 != ltext || step != lstep) {
      ltext = step / 3;
      lstep = step;
      DrawLevel();
    }
  }
  // Input is polled at each report, so a level that seldom reports is slow to notice a stop.
  // Without a status bar window no stop can be asked for.
  if (!Gl.status_bar_window || !XwGetEvent(Gl.status_bar_window, 0)) return 0;
  if (!l.stop) return 0;
  if (Inp.type == XK_ESCAPE) {
    // Clearing the type marks the key as used, so later code reading Inp does not act on it again.
    Inp.type = 0;
    return 1;
  }
  if (Inp.type == XE_PRESS1 && Inp.window == Gl.status_bar_window) {
    Inp.type = 0;
    const int width = BarWidth();
    // Accepts the full height of the bar and a little to the right of the drawn button: x from 959
    // to 983 when the bar is 1000 wide. A press elsewhere on the bar is used up and returns 0.
    return Inp.x >= width - 41 && Inp.x < width - 16 && Inp.y >= 0 && Inp.y < 25;
  }
  return 0;
}

// --- events

int ToolkitWaitEvent() {
  const int type = XwWaitEvent(0);
  if (type == 0 && std::strcmp(XwBackendName(), "headless") == 0) {
    // Nothing will ever come: the headless program ends as if quit.
    End(0);
    // Reached only if End returns; it keeps the caller from waiting again.
    std::exit(1);
  }
  return type;
}

void ToolkitPostEvent(int type) {
  if (Gl.main_window) XwSendEvent(Gl.main_window, type, 0, 0, 0);
}

void ToolkitMainTimer(int id, int milliseconds) {
  if (Gl.main_window && id != 0) XwTimer(Gl.main_window, id, milliseconds);
}

void ToolkitDrainEvents() { XwPeekEvents(nullptr, 0); }

void ToolkitEnd(int) {
  if (Gl.main_window) XwDestroy(Gl.main_window);
  // Both pointers are cleared because the drawing and event functions here test them, so calls
  // made after the end find no window and return.
  Gl.main_window = nullptr;
  Gl.status_bar_window = nullptr;
  XwEndSession();
}

// Static because ShellUI_Set is handed its address.
ShellUiOps toolkit_ops;

}  // namespace

int ImageInfoToolkit(int op);
int PrefsDialogToolkit(int op);

void ShellUI_UseToolkit() {
  // Has to come before the copy below, since it fills entries of the headless table that the copy
  // is to carry over.
  SH_InstallHooks();
  // Starting from the headless table gives each operation not replaced below its headless body.
  toolkit_ops = *ShellUI_Headless();
  toolkit_ops.message_box = ToolkitBox;
  toolkit_ops.beep = ToolkitBeep;
  toolkit_ops.progress = ToolkitProgress;
  toolkit_ops.status_bar = ToolkitStatusBar;
  toolkit_ops.menu = ToolkitMenu;
  toolkit_ops.tool_bar = ToolkitToolBar;
  toolkit_ops.menu_item = ToolkitMenuItem;
  toolkit_ops.popup_menu = ToolkitPopup;
  toolkit_ops.set_event = ToolkitSetEvent;
  toolkit_ops.wait_event = ToolkitWaitEvent;
  toolkit_ops.post_event = ToolkitPostEvent;
  toolkit_ops.end_session = ToolkitEnd;
  toolkit_ops.main_timer = ToolkitMainTimer;
  toolkit_ops.drain_events = ToolkitDrainEvents;
  // Adds the tools' entries before the table is handed to ShellUI_Set.
  ShellTools_UseToolkit(&toolkit_ops);
  ShellUI_Set(&toolkit_ops);
  SH_ImageInfoWindow = ImageInfoToolkit;
  SH_PrefsDialogWindow = PrefsDialogToolkit;
  ShellView_UseToolkit();
  COL_UseToolkit();
}

void SHUI_ToolbarToLoop(int code) {
  // Detail and extra are taken from Inp, so this must run while Inp still describes the click.
  if (Gl.main_window) XwSendEvent(Gl.main_window, DW_EVENT_TOOLBAR, code, Inp.detail, Inp.extra);
}

// The toolkit's table of interface operations: message boxes, the menu bar
// and the main toolbar, the status bar and progress, events, and the main
// frame they live in.
#include "design/shell/shellui_toolkit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "design/imagestore/imagestore.h"
#include "design/shell/menus.h"
#include "design/shell/shell.h"
#include "platform/platform.h"
#include "toolkit/msgcat.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

namespace {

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
  for (int t = 0; t < MNU_TITLES; ++t) {
    const int stays = t == MNU_VIEW || t == MNU_UTILITIES || t == MNU_WAVEFORMS;
    if (MenuBar_locked > 0 && !stays) MainMenu[t].flags |= XM_DISABLED;
    else MainMenu[t].flags &= ~XM_DISABLED;
  }
  if (Gl.main_window && !Gl.main_window_hidden) XwSetMenu(Gl.main_window, MainMenu);
}

int ToolkitToolBar(int op) {
  switch (op) {
    case 3:
      MNU_BuildToolbar();
      if (Gl.main_window) Gl.toolbar_window = XwSetToolbar(Gl.main_window, TB_Main);
      break;
    case 6:
      if (!Gl.main_window) break;
      for (const XwToolbarItem* t = TB_Main; t->word; ++t)
        if (t->id > 0) XwSetToolbarItem(Gl.main_window, t->id, MNU_ToolbarState(t->id));
      break;
    case 10: ++TB_locked; break;
    case 11: if (TB_locked > 0) --TB_locked; break;
  }
  return 0;
}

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
  ToolkitToolBar(op);
  return 0;
}

void ToolkitMenuItem(XwMenuItem* table, intptr_t id, uint32_t flags, const char* text) {
  if (text) XwChangeMenuItemText(table, id, text);
  XwChangeMenuItemFlags(table, id, flags);
}

int ToolkitPopup(XwMenuItem* table) { return XwPopupMenu(table); }
void ToolkitSetEvent(int type, int item) {
  if (type >= 0) Inp.type = type;
  if (item >= 0) Inp.item = item;
}

// --- status bar and progress

char status_text[100];
int status_lock = 0;
int in_progress = 0;
struct Level {
  char name[80];
  int stop;  // width of the stop button, 25 or 0
  intptr_t range, value;
};
Level levels[5];
int lstep = 0, ltext = 0;

int BarWidth() { return Gl.status_bar_window ? Gl.status_bar_window->width : TOPX; }

void DrawStatus() {
  XwWindow* w = Gl.status_bar_window;
  if (!w || in_progress) return;
  if (Gl.main_window) XwSetValue(Gl.main_window, Image.state == IMG_STATE_MODIFIED ? 1 : 0);
  XwPush(w);
  XwBoxList(3, 0, 0, 0, 0);
  int x = BarWidth() - 18;
  char text[64];
  if (Image.state) {
    std::snprintf(text, sizeof text, "%d:%d", Gl.magnification, Gl.reduction);
    const int width = XwTextWidth(XWF_BOLD, text) + 20;
    x -= width;
    XwClear(x + 1, 1, width - 2, 23);
    XwDrawText(XWF_BOLD, 0, x, 2, width, 21, text, 0, XC_NONE);
    std::snprintf(text, sizeof text, "%d/%d", Gl.undo_steps, Gl.redo_steps);
    const int w2 = XwTextWidth(XWF_BOLD, text) + 20;
    x -= w2;
    XwClear(x + 1, 1, w2 - 2, 23);
    XwDrawText(XWF_BOLD, 0, x, 2, w2, 21, text, 0, XC_NONE);
  }
  if (Gl.image_path[0]) {
    const char* name = std::strrchr(Gl.image_path, '/');
    if (!name) name = std::strrchr(Gl.image_path, '\\');
    name = name ? name + 1 : Gl.image_path;
    char field[200];
    std::snprintf(field, sizeof field, "%s: %.120s", MSX[1], name);
    const int width = XwTextWidth(XWF_BOLD, field) + 20;
    x -= width;
    XwClear(x + 1, 1, width - 2, 23);
    XwDrawText(XWF_BOLD, 0, x, 2, width, 21, field, 0, XC_NONE);
  }
  XwBoxList(4, 0, 0, 0, 0);
  const int tlen = x - 2;
  XwClear(2, 1, tlen, 23);
  XwDrawText(XWF_BOLD, XT_LEFT, 2, 2, tlen, 21, status_text, 0, XC_NONE);
  XwDrawSeparator(0, 0, BarWidth(), 1);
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
  if (type == XE_EXPOSE && Inp.detail == 0) {
    if (in_progress) DrawLevel();
    else DrawStatus();
  }
  return 0;
}

int ToolkitStatusBar(intptr_t op) {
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
      if (Gl.status_bar_window || !Gl.main_window) break;
      std::snprintf(status_text, sizeof status_text, "%s Version %s", "Velmora III", "9.84");
      Gl.status_bar_window = XwCreate(Gl.main_window, 0, Gl.main_window->height - 25,
                                      Gl.main_window->width, 25, StatusBarCallback);
      XwSetGround(Gl.status_bar_window, nullptr, 2);
      XwShow(Gl.status_bar_window, 1);
      DrawStatus();
      break;
    case 5: case 6: DrawStatus(); break;
    case 10: ++status_lock; break;
    case 11: if (status_lock > 0) --status_lock; break;
  }
  return 0;
}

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
    l.range = value < 0 ? -value : value;
    l.value = 0;
    l.stop = value >= 0 ? 25 : 0;
    lstep = ltext = 0;
    DrawLevel();
    return 0;
  }
  if (op == 0) {
    if (in_progress <= 0) return 0;
    --in_progress;
    if (in_progress == 0) {
      DrawStatus();
    } else if (in_progress <= 4) {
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
    const int step = static_cast<int>(value * 300.0 / l.range);
    l.value = value;
    if (step / 3 != ltext || step != lstep) {
      ltext = step / 3;
      lstep = step;
      DrawLevel();
    }
  }
  if (!Gl.status_bar_window || !XwGetEvent(Gl.status_bar_window, 0)) return 0;
  if (!l.stop) return 0;
  if (Inp.type == XK_ESCAPE) {
    Inp.type = 0;
    return 1;
  }
  if (Inp.type == XE_PRESS1 && Inp.window == Gl.status_bar_window) {
    Inp.type = 0;
    const int width = BarWidth();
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
    std::exit(1);
  }
  return type;
}

void ToolkitPostEvent(int type) {
  if (Gl.main_window) XwSendEvent(Gl.main_window, type, 0, 0, 0);
}

void ToolkitEnd(int) {
  if (Gl.main_window) XwDestroy(Gl.main_window);
  Gl.main_window = nullptr;
  Gl.status_bar_window = nullptr;
  XwEndSession();
}

ShellUiOps toolkit_ops;

int MainWindowCallback(int type) {
  switch (type) {
    case 1030: return 1030;
    case XE_MENU_COMMAND: MainMenuSelect(Inp.item); return 0;
    case XE_MENU_OPEN: MainMenuInit(reinterpret_cast<XwMenuItem*>(Inp.detail)); return 0;
    case XE_TOOLBAR: ToolbarSelect(Inp.item); return 0;
    case XE_QUIT: case XE_CLOSE: End(0); return 0;
    case XE_PREFERENCES: ChangePreferences(3); return 0;
    case XE_CONFIGURE:
      Gl.main_x = static_cast<int16_t>(Inp.rect_x);
      Gl.main_y = static_cast<int16_t>(Inp.rect_y);
      return 0;
  }
  return 0;
}

}  // namespace

void ShellUI_UseToolkit() {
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
  toolkit_ops.end = ToolkitEnd;
  ShellUI_Set(&toolkit_ops);
}

void CreateMainFrame() {
  if (Gl.main_window) return;
  const int width = Cfg.main_width > 200 ? Cfg.main_width : 1000;
  const int height = Cfg.main_height > 200 ? Cfg.main_height : 700;
  Gl.main_window = XwCreate(0, Cfg.main_x, Cfg.main_y, width, height, MainWindowCallback);
  XwSetTitle(Gl.main_window, "Velmora III");
  TOPX = width;
  TOPY = height;
  MainMenuInit(nullptr);
  ToolBar(3);
  StatusBar(3);
  XwShow(Gl.main_window, 1);
  ToolBar(6);
}

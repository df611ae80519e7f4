// Internals of menus, toolbars and controls shared by their modules and the
// control backends: the menu record built from a table, the platform side of
// a control, and the interface a windowing system offers for them. Not for
// use outside toolkit/.
#pragma once

#include <string>
#include <vector>

#include "toolkit/xwctl.h"

// A menu made from a table (menu bar menu or pop-up). Owned by the toolkit:
// menu-bar menus live until the bar is replaced, pop-up menus until the
// pop-up returns.
struct XwMenuRec;

struct XwMenuEntry {
  std::string text;        // as shown: the entry's text, "..." appended for XM_DOTS
  bool separator = false;
  bool checked = false;
  bool disabled = false;
  bool hidden = false;
  bool radio = false;      // shown with a radio mark (table flag 8)
  bool mark = false;       // has a place for a mark: a check or radio entry, or checked when built
  intptr_t command = 0;    // the entry's id
  XwMenuRec* sub = nullptr;
  XwImage* swatch = nullptr;  // colour entry's swatch (kept by the swatch table)
};

struct XwMenuRec {
  int number = 0;
  std::string title;
  XwMenuItem* table = nullptr;
  std::vector<XwMenuEntry> entries;
  bool disabled = false;   // a menu of the bar disabled as a whole
  bool in_bar = false;
  void* native = nullptr;  // backend's menu
};

// Platform kinds of controls.
enum XwCtlKind : int {
  XP_PUSH = 1, XP_BEVEL, XP_PANE, XP_CHECK, XP_RADIO, XP_EDIT, XP_POPUP, XP_STATIC,
  XP_SLIDER, XP_SCROLLBAR, XP_LIST,
};

// The platform side of a control (XwWindow::ctl): what a platform control
// would hold. The toolkit reads and writes it; the backend mirrors it.
struct XwCtl {
  XwWindow* owner = nullptr;
  int kind = 0;                    // XwCtlKind
  std::string title;               // title, static text or edit text
  std::vector<std::string> items;  // menu of a combo box, rows of a list
  int value = 0;                   // platform value
  int minimum = 0, maximum = 0;
  int view = 0;                    // view size of a scroll bar
  int last_click = -1;             // list: last clicked row
  bool active = true;
  bool visible = false;
  bool bold = false;
  int align = 0;                   // static text: 0x100, 0x200, 0x400
  int x = 0, y = 0, width = 0, height = 0;  // rectangle in its top-level window
  void* native = nullptr;          // backend's widget
};

// What the backend is asked to bring up to date.
enum : int {
  XU_TITLE = 1, XU_VALUE = 2, XU_RANGE = 4, XU_ITEMS = 8, XU_ACTIVE = 16,
  XU_VISIBLE = 32, XU_GEOMETRY = 64, XU_ALL = 127,
};

struct XwCtlBackend {
  const char* name;
  void (*create)(XwCtl* c);                   // make the native control
  void (*destroy)(XwCtl* c);
  void (*update)(XwCtl* c, int what);
  void (*focus)(XwCtl* c);                    // none: take the focus away
  void (*select_text)(XwCtl* c);              // select the whole edit text
  std::string (*text)(XwCtl* c);              // the edit text as the user left it
  void (*bar)(XwWindow* window, const std::vector<XwMenuRec*>& menus);
  void (*menu_update)(XwMenuRec* menu);       // entries changed
  void (*menu_destroy)(XwMenuRec* menu);
  // Shows a pop-up at the screen position until the user chooses or gives up;
  // sets the chosen menu and 1-based position, or leaves them untouched.
  void (*popup)(XwMenuRec* top, int root_x, int root_y, XwMenuRec** chosen, int* position);
  // Runs a modal file chooser (texts in UTF-8); fills the chosen path and
  // returns true, or false when the user gave up.
  bool (*file_chooser)(int kind, const char* title, const char* start_folder,
                       const char* start_name, const char* filter, std::string* chosen);
};

extern const XwCtlBackend XwCtlHeadless;
// Headless: the top menu of the last pop-up as it was shown (sub-menus left out).
const XwMenuRec& XwHeadlessLastPopup();
extern const XwCtlBackend XwCtlGtk;

// What the GTK backend shows of a control, for layout checks: the widget's
// allocated rectangle in its top-level window's content; the slider of a
// scroll bar, or of a list's scroll bar, as a rectangle (zero size when none
// shows); for a list, how many rows are not wholly in view.
struct XwCtlShown {
  int x, y, width, height;
  int slider_x, slider_y, slider_width, slider_height;
  int rows_hidden;
};
// 1 when the control has a GTK widget that is allocated, else 0.
int XwGtkShown(XwCtl* c, XwCtlShown* out);
// The backend of the session's windowing system.
const XwCtlBackend* XwCtlB();

// The control module's answer to the window module's calls (XwControlHook).
void XwControlOp(XwWindow* w, int op);

// Control records (xwcontrol.cpp).
XwCtl* XwCtlOf(XwWindow* w);
// Draws a toolkit-drawn control (icon, menu and toggle buttons, icon labels,
// colour swatches) into its parent's surface.
void XwCtlDraw(XwWindow* w);
// Menu building shared by the menu bar, pop-ups and menu buttons (xwmenu.cpp).
int XwPopupTable(XwMenuItem* table, int root_x, int root_y);
// The item's text with the flag's "..." as a menu shows it.
std::string XwMenuText(const XwMenuItem& item);
// A string list ended by none, read up to XC_LIST_MAX entries.
std::vector<std::string> XwStringList(const char* const* strings);

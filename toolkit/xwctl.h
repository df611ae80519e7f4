// Window toolkit, part two: menus and toolbars declared by static tables,
// the controls (button, check box, edit box, combo box, label, slider, scroll
// bar, colour swatch, list box) with their texts, values and events, dialogs
// laid out from dialog tables, the in-place edit field and the toolkit's own
// message box. Programs keep the menu, toolbar and dialog tables; the toolkit
// writes flags, built marks and menu references into them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "toolkit/xw.h"
#include "toolkit/xwctl_limits.h"

// ---------------------------------------------------------------------------
// Menus

// One menu entry; a table ends with a record without text. A menu-bar table
// uses the same record for each menu: title, flags (1 disabled, 32 not put
// into the bar), its item table as id, the built menu.
struct XwMenuItem {
  const char* text;  // pointed to, not copied; "" is a separator
  uint32_t flags;    // XM_ bits
  intptr_t id;       // command id (< 0x10000), colour word, or a sub-table
  void* menu;        // first record of a built table: the menu made from it
};

constexpr uint32_t XM_DISABLED = 1;
constexpr uint32_t XM_DOTS = 2;       // "..." appended to the text
constexpr uint32_t XM_CHECK_ITEM = 4; // an entry that carries a check mark
constexpr uint32_t XM_RADIO_ITEM = 8; // an entry of a radio run
constexpr uint32_t XM_CHECKED = 16;
constexpr uint32_t XM_HIDDEN = 32;
constexpr uint32_t XM_COLOR = 64;     // colour entry: id is its colour word
constexpr uint32_t XM_BUILT = 0x8000; // first record: the table has been built
constexpr intptr_t XM_SUBMENU_MIN = 0x10000;  // ids from here on are sub-tables

// The id of an entry that opens a sub-menu.
inline intptr_t XwSubMenu(XwMenuItem* table) { return reinterpret_cast<intptr_t>(table); }

void XwSetMenu(XwWindow* window, XwMenuItem* bar);
void XwEnableMenuItem(XwMenuItem* table, intptr_t id, int enable);
void XwChangeMenuItemText(XwMenuItem* table, intptr_t id, const char* text);
void XwChangeMenuItemFlags(XwMenuItem* table, intptr_t id, uint32_t flags);
void XwCheckMenuItem(XwMenuItem* table, intptr_t id, int on);
void XwCheckMenuRadioItem(XwMenuItem* table, intptr_t first, intptr_t last, intptr_t chosen);
int XwGetMenuItemState(XwMenuItem* table, intptr_t id);
intptr_t XwGetMenuRadioItem(XwMenuItem* table, intptr_t first, intptr_t last);
// Copies the entry's text (cut to size - 1 bytes), "" when there is none.
void XwGetMenuItemText(XwMenuItem* table, intptr_t id, char* buffer, size_t size);
template <size_t N>
void XwGetMenuItemText(XwMenuItem* table, intptr_t id, char (&buffer)[N]) {
  XwGetMenuItemText(table, id, buffer, N);
}
// The chosen command id (colour entries: minus their 1-based position), 0
// when nothing was chosen.
int XwPopupMenu(XwMenuItem* table);
// The 0-based index chosen from strings (ended by none), -1 for none.
int XwPopupList(const char* const* strings, int current);
void XwPopupLocation(XwWindow* window, int x, int y);

extern XwWindow* W_MenuBar;  // the window that installed the menu bar

// ---------------------------------------------------------------------------
// Toolbars

// One toolbar element; the table ends with a record whose word is 0.
struct XwToolbarItem {
  uint32_t word;       // XTB_KIND(kind) | width | XTB_OVERLAP | XTB_DISABLED | XTB_TRACKING
  const void* data;    // text, string list, colour word or XwIcon*, by kind
  int32_t id;          // control id reported in events
  XwMenuItem* extra;   // menu of a text or icon button, or none
};

constexpr uint32_t XTB_KIND(uint32_t kind) { return kind << 24; }
constexpr uint32_t XTB_WIDTH_MASK = 0x7FF;
constexpr uint32_t XTB_TRACKING = 0x20000000;  // slider: every step of a drag is reported, extra 1
constexpr uint32_t XTB_OVERLAP = 0x40000000;   // next element starts 3 pixels left
constexpr uint32_t XTB_DISABLED = 0x80000000;
enum : uint32_t {
  XTB_TEXT = 1, XTB_EDITCOMBO, XTB_COMBO, XTB_COLOR, XTB_SPACE, XTB_ICON, XTB_OPTION,
  XTB_LABEL, XTB_SLIDER, XTB_EDIT, XTB_CHECK,
};
// A colour word as a toolbar element's data.
inline const void* XwColorData(uint32_t colour) {
  return reinterpret_cast<const void*>(static_cast<uintptr_t>(colour));
}

XwWindow* XwSetToolbar(XwWindow* window, XwToolbarItem* table);
void XwShowToolbar(XwWindow* window, int show);
void XwSetToolbarItem(XwWindow* window, int id, int state);
XwWindow* XwGetToolbarItem(XwWindow* window, int id);

// ---------------------------------------------------------------------------
// Controls

// Style word: common bits.
constexpr uint32_t XWS_ENABLED = 0x10000;
constexpr uint32_t XWS_VISIBLE = 0x20000;
constexpr uint32_t XWS_DOTS = 0x40000;    // " ..." appended to the text
constexpr uint32_t XWS_COLON = 0x80000;   // ":" appended to the text
// Buttons.
constexpr uint32_t XWS_BEVEL = 0x100000;
constexpr uint32_t XWS_ICON = 0x200000;    // toolkit-drawn, text is an XwIcon*
constexpr uint32_t XWS_MENU = 0x400000;    // toolkit-drawn, value is a menu table
constexpr uint32_t XWS_TOGGLE = 0x800000;  // toolkit-drawn, value 1 = on
constexpr uint32_t XWS_LEFT_TEXT = 0x400;  // toolkit-drawn text 5 pixels in
// Check boxes.
constexpr uint32_t XWS_RADIO = 0x100000;
// Edit boxes.
constexpr uint32_t XWS_READONLY = 0x100000;
constexpr uint32_t XWS_RETURN_UNFOCUS = 0x400000;
// Combo boxes.
constexpr uint32_t XWS_EDITABLE = 0x200000;
constexpr uint32_t XWS_ALWAYS_MENU = 0x100000;
// Labels.
constexpr uint32_t XWS_CENTER = 0x100;
constexpr uint32_t XWS_RIGHT = 0x200;
constexpr uint32_t XWS_LEFT = 0x400;
constexpr uint32_t XWS_BOLD = 0x100000;
// Scroll bars.
constexpr uint32_t XWS_NO_TRACKING = 0x100000;
// Colour swatches.
constexpr uint32_t XWS_WELL = 0x100000;
constexpr uint32_t XWS_SWATCH_BEVEL = 0x200000;

// Range of a slider or scroll bar (the control's owned data).
struct XwScrollRange {
  int32_t minimum, maximum, step, page;
};

// text: a Mac Roman text, or an XwIcon* for icon buttons and icon labels.
// value of a menu button: its menu table.
XwWindow* XwButton(XwWindow* parent, const void* text, int id, int x, int y, int width,
                   int height, uint32_t style, intptr_t value);
XwWindow* XwCheckBox(XwWindow* parent, const char* text, int id, int x, int y, uint32_t style,
                     int value);
XwWindow* XwEditBox(XwWindow* parent, const char* text, int id, int x, int y, int width,
                    int height, uint32_t style);
XwWindow* XwComboBox(XwWindow* parent, const char* const* strings, int id, int x, int y,
                     int width, int height, uint32_t style, int current);
XwWindow* XwLabel(XwWindow* parent, const void* text, int id, int x, int y, int width,
                  int height, uint32_t style);
XwWindow* XwSlider(XwWindow* parent, int id, int x, int y, int width, int height,
                   uint32_t style, int minimum, int maximum, int value);
XwWindow* XwScrollBar(XwWindow* parent, int id, int x, int y, int width, int height,
                      uint32_t style, int minimum, int maximum, int step, int page, int value);
XwWindow* XwColor(XwWindow* parent, const char* text, int id, int x, int y, int width,
                  int height, uint32_t style, uint32_t colour);
XwWindow* XwListBox(XwWindow* parent, const char* const* strings, int id, int x, int y,
                    int width, int height, uint32_t style);

// text: a text, or for combo and list boxes a list of strings ended by none.
void XwSetText(XwWindow* control, const void* text);
// Copies the control's text (edit boxes: at most 256 bytes) cut to size - 1;
// returns buffer.
char* XwGetText(XwWindow* control, char* buffer, size_t size);
template <size_t N>
char* XwGetText(XwWindow* control, char (&buffer)[N]) {
  return XwGetText(control, buffer, N);
}
// value: a number; for an editable combo box a new list of strings.
void XwSetValue(XwWindow* control, intptr_t value);
int XwGetValue(XwWindow* control);
void XwSetSliderRange(XwWindow* slider, int minimum, int maximum, int value);
void XwSetScrollRange(XwWindow* scroll, int minimum, int maximum, int step, int page,
                      int value);
void XwUpdateListBox(XwWindow* list, const char* const* strings);

// ---------------------------------------------------------------------------
// Dialog tables, in-place edit field and the message box

enum : uint8_t {
  XD_END = 0, XD_BUTTON, XD_CHECK, XD_EDIT, XD_COMBO, XD_LABEL, XD_SLIDER, XD_SCROLL,
  XD_COLOR, XD_LIST,
};

// One control of a dialog table; the table ends with a record of kind 0.
// Negative x and y count from the window's right and bottom edges.
struct XwDialogItem {
  uint8_t kind;
  const void* text;  // text (none = ""), or the strings of a combo or list box
  int16_t id;
  int16_t x, y, width, height;
  uint32_t style;
  uint32_t value;
  uint32_t minimum, maximum;
  uint32_t step, page;
};

void XwCreateDialogItems(XwWindow* window, const XwDialogItem* table, int x_offset,
                         int y_offset);
// Edits buffer (size bytes) in place over the rectangle: 1 accepted, 0 cancelled.
int XwEditField(XwWindow* window, int x, int y, int width, int height, char* buffer,
                size_t size);
template <size_t N>
int XwEditField(XwWindow* window, int x, int y, int width, int height, char (&buffer)[N]) {
  return XwEditField(window, x, y, width, height, buffer, N);
}
// The 1-based number of the button pressed. Buttons follow message, ended by
// none.
int XwConfirm(const char* kind, const char* title, const char* message, ...);

// File chooser kinds.
enum : int { XW_CHOOSE_OPEN = 1, XW_CHOOSE_SAVE = 2, XW_CHOOSE_FOLDER = 3 };
// The modal file chooser. path (path_size bytes) brings the start name in and
// takes the chosen path out; folder (folder_size bytes, may be null) brings
// the start folder in and takes the chosen file's folder (or the chosen
// folder) out. filter: patterns separated by "|" or "," (null: every file).
// Texts are Mac Roman. 1 when chosen, 0 when cancelled or when the choice
// does not fit the buffers (they are then left as they were).
int XwFileChooser(int kind, const char* title, char* path, int path_size, char* folder,
                  int folder_size, const char* filter);

// ---------------------------------------------------------------------------
// User actions, as the platform reports them. The GTK backend calls these
// from its signal handlers; headless tests call them to act as the user.

void XwCtlHit(XwWindow* control);                  // button, check box, radio
void XwCtlClick(XwWindow* control);                // click on the control
void XwCtlChoose(XwWindow* combo, int index);      // entry of a combo box's menu
int XwCtlKey(XwWindow* edit, int key);             // 1 when the key passes
void XwCtlFocus(XwWindow* edit);                   // keyboard focus moves (none: away)
void XwCtlTyped(XwWindow* edit, const char* text); // the edit text as typed
enum : int { XP_UP = 1, XP_DOWN, XP_PAGE_UP, XP_PAGE_DOWN, XP_THUMB };
void XwCtlTrack(XwWindow* scroll, int part, int thumb_value);  // while tracking
void XwCtlTrackEnd(XwWindow* scroll, int first_part);          // mouse released
void XwCtlListClick(XwWindow* list, int row);
// Menus of the menu bar: about to open, and an entry chosen.
void XwMenuOpening(XwMenuItem* table);
void XwMenuChosen(intptr_t id);

// Headless pop-up menus: the entries the next pop-ups choose, each a path of
// 1-based positions from the top menu into its sub-menus ({} = no choice).
void XwHeadlessPopupChoice(const int* path, int depth);
// Headless file choosers: the path the next chooser answers with (a folder
// for a folder chooser); null makes it answer "cancelled".
void XwHeadlessFileChoice(const char* path);
// Headless modal helpers (message box, in-place edit): called once the modal
// window is up, before waiting, so that tests can answer it.
extern void (*XwModalHook)(XwWindow* modal);

// What the toolkit keeps of a control's platform side (tests read it).
struct XwCtlInfo {
  const char* title;      // platform title, static or edit text
  int items;              // entries of a combo box's menu, rows of a list
  const char* item0;      // first entry or row
  int value;              // platform value
  int minimum, maximum;   // platform range
  int active;             // the platform control takes input
  int x, y, width, height;  // the platform control's rectangle
  int focus;              // holds the keyboard focus
};
XwCtlInfo XwControlInfo(XwWindow* control);

// ---------------------------------------------------------------------------
// Layout picker

// A pop-up grid at the pointer in which the user drags out at most
// max_columns x max_rows cells of cell_width x cell_height pixels; button 1
// chooses (columns and rows set, each at least 1) and returns 1, button 2
// cancels and returns 0 (columns and rows untouched).
int SelectLayout(int max_columns, int max_rows, int cell_width, int cell_height, int* columns,
                 int* rows);
// The cell (u, v) under window point (x, y) of such a grid, held to the grid.
void XwPickerCell(int x, int y, int max_columns, int max_rows, int cell_width, int cell_height, int* u,
                  int* v);

// Menus and toolbars: menus built from the programs' static item tables (menu
// bar, pop-up menus and lists), the table functions that keep tables and built
// menus in step, and the toolbar window laid out from a toolbar table.
// Owns the menu-bar menus (kept until the session ends: their tables point to
// them) and, during a pop-up, the pop-up's menus and colour swatches. At the
// session's end (MenusEnd) every menu goes and the built marks and menu
// references leave the tables.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "toolkit/xw_internal.h"
#include "toolkit/xwctl_internal.h"

XwWindow* W_MenuBar = nullptr;

namespace {

std::vector<XwMenuRec*> MenuList;    // menus of the current pop-up, by number - 100
std::vector<XwImage*> MenuColor;     // swatches of the current pop-up
std::vector<XwImage*> BarColor;      // swatches of the menu-bar menus
std::vector<XwMenuRec*> BarMenus;    // every menu built from a table for a bar
std::vector<XwMenuItem*> BarTables;  // every table given to XwSetMenu
int SubMenuCount = 0;                // next menu number
XwMenuItem* BarTable = nullptr;      // the table of the menu bar

void MenusEnd();

bool IsSubTable(const XwMenuItem& item) {
  return !(item.flags & XM_COLOR) && item.id >= XM_SUBMENU_MIN;
}

XwMenuItem* SubTable(const XwMenuItem& item) { return reinterpret_cast<XwMenuItem*>(item.id); }

// A 25 x 16 swatch of the colour with a one-pixel black frame.
XwImage* MakeSwatch(uint32_t colour) {
  XwImage* pixels = XwAllocImage(XM_SWATCH_W, XM_SWATCH_H);
  if (!pixels) return nullptr;
  for (int y = 0; y < XM_SWATCH_H; y++)
    for (int x = 0; x < XM_SWATCH_W; x++) {
      bool frame = y == 0 || y == XM_SWATCH_H - 1 || x == 0 || x == XM_SWATCH_W - 1;
      pixels[y * XM_SWATCH_W + x] = frame ? 0 : (colour & 0xFFFFFF);
    }
  return pixels;
}

XwMenuRec* CreateMenuTree(const char* title, XwMenuItem* table, int number, bool popup,
                          int depth) {
  if (!table || depth > XM_DEPTH_MAX) return nullptr;
  if (!popup && (table[0].flags & XM_BUILT) && table[0].menu)
    return static_cast<XwMenuRec*>(table[0].menu);
  if (popup && int(MenuList.size()) >= XM_POPUP_MENUS) return nullptr;
  XwAtSessionEnd(MenusEnd);
  auto* menu = new XwMenuRec;
  menu->number = number;
  menu->table = table;
  if (popup)
    MenuList.push_back(menu);
  else
    BarMenus.push_back(menu);
  if (title) menu->title = title;
  std::vector<XwImage*>& swatches = popup ? MenuColor : BarColor;
  for (int p = 0; table[p].text; p++) {
    const XwMenuItem& item = table[p];
    XwMenuEntry entry;
    entry.text = XwMenuText(item);
    if ((item.flags & XM_COLOR) && int(swatches.size()) < XM_COLOR_SWATCHES) {
      entry.swatch = MakeSwatch(static_cast<uint32_t>(item.id));
      if (entry.swatch) swatches.push_back(entry.swatch);
    }
    if (!IsSubTable(item)) {
      entry.separator = item.text[0] == 0;
      entry.checked = (item.flags & XM_CHECKED) && !entry.separator;
    } else {
      int sub_number = popup ? ++SubMenuCount : 1000 + ++SubMenuCount;
      entry.sub = CreateMenuTree(nullptr, SubTable(item), sub_number, popup, depth + 1);
    }
    entry.disabled = item.flags & XM_DISABLED;
    entry.hidden = item.flags & XM_HIDDEN;
    entry.radio = item.flags & XM_RADIO_ITEM;
    entry.mark = !entry.separator && (item.flags & (XM_CHECK_ITEM | XM_RADIO_ITEM | XM_CHECKED));
    entry.command = item.id;
    menu->entries.push_back(std::move(entry));
  }
  if (!popup) {
    table[0].flags |= XM_BUILT;
    table[0].menu = menu;
  }
  return menu;
}

// Finds the entry with id in table or, depth first, its sub-tables.
bool FindItem(XwMenuItem* table, intptr_t id, XwMenuItem** found_table, int* index, int depth = 0) {
  if (!table || depth > XM_DEPTH_MAX) return false;
  for (int p = 0; table[p].text; p++) {
    if (table[p].id == id) {
      *found_table = table;
      *index = p;
      return true;
    }
    if (IsSubTable(table[p]) && FindItem(SubTable(table[p]), id, found_table, index, depth + 1))
      return true;
  }
  return false;
}

// The built menu of a table, or none while it is only a table.
XwMenuRec* BuiltMenu(XwMenuItem* table) {
  return (table[0].flags & XM_BUILT) ? static_cast<XwMenuRec*>(table[0].menu) : nullptr;
}

// Hands the menus of the bar table that are put into the bar to the backend.
void ShowBar() {
  std::vector<XwMenuRec*> menus;
  for (int i = 0; BarTable[i].text; i++) {
    auto* menu = static_cast<XwMenuRec*>(BarTable[i].menu);
    if (!menu) continue;
    menu->disabled = BarTable[i].flags & XM_DISABLED;
    menu->in_bar = !(BarTable[i].flags & XM_HIDDEN);
    if (menu->in_bar) menus.push_back(menu);
  }
  XwCtlB()->bar(W_MenuBar, menus);
}

// Brings entry p of a table's built menu in line with the table; a record of
// the menu-bar table disables or leaves out its whole menu.
void SyncEntry(XwMenuItem* table, int p) {
  if (table == BarTable && W_MenuBar) {
    ShowBar();
    return;
  }
  XwMenuRec* menu = BuiltMenu(table);
  if (!menu || p >= int(menu->entries.size())) return;
  const XwMenuItem& item = table[p];
  XwMenuEntry& entry = menu->entries[size_t(p)];
  entry.text = XwMenuText(item);
  if (!IsSubTable(item)) {
    entry.separator = item.text[0] == 0;
    entry.checked = (item.flags & XM_CHECKED) && !entry.separator;
  }
  entry.disabled = item.flags & XM_DISABLED;
  entry.hidden = item.flags & XM_HIDDEN;
  XwCtlB()->menu_update(menu);
}

void SetFlag(XwMenuItem* table, int p, uint32_t flag, bool on) {
  if (on)
    table[p].flags |= flag;
  else
    table[p].flags &= ~flag;
  SyncEntry(table, p);
}

// The run of entries [begin, end) that first and last name: the whole table
// for first 0, else from first's entry up to and including last's (or to the
// end of the table holding first).
bool RadioRun(XwMenuItem* table, intptr_t first, intptr_t last, XwMenuItem** run, int* begin,
              int* end) {
  if (!table) return false;
  if (first == 0) {
    *run = table;
    *begin = 0;
  } else if (!FindItem(table, first, run, begin)) {
    return false;
  }
  int p = *begin;
  while ((*run)[p].text) {
    p++;
    if ((*run)[p - 1].id == last && first != 0) break;
  }
  *end = p;
  return true;
}

void FreePopup() {
  for (XwMenuRec* menu : MenuList) {
    XwCtlB()->menu_destroy(menu);
    delete menu;
  }
  MenuList.clear();
  for (XwImage* swatch : MenuColor) XwFreeImage(swatch);
  MenuColor.clear();
}

// The session ends: pop-up and bar menus go with their native menus and
// swatches, and the tables forget them (their built marks and references
// would name freed menus in the next session).
void MenusEnd() {
  FreePopup();
  MenuList.shrink_to_fit();
  MenuColor.shrink_to_fit();
  for (XwMenuRec* menu : BarMenus) {
    XwCtlB()->menu_destroy(menu);
    if (menu->table && menu->table[0].menu == menu) {
      menu->table[0].flags &= ~XM_BUILT;
      menu->table[0].menu = nullptr;
    }
  }
  for (XwMenuItem* bar : BarTables)
    for (int i = 0; bar[i].text; i++) bar[i].menu = nullptr;
  for (XwMenuRec* menu : BarMenus) delete menu;
  BarMenus.clear();
  BarMenus.shrink_to_fit();
  BarTables.clear();
  BarTables.shrink_to_fit();
  for (XwImage* swatch : BarColor) XwFreeImage(swatch);
  BarColor.clear();
  BarColor.shrink_to_fit();
  SubMenuCount = 0;
  BarTable = nullptr;
  W_MenuBar = nullptr;
}

}  // namespace

std::string XwMenuText(const XwMenuItem& item) {
  std::string text = item.text ? item.text : "";
  if (item.flags & XM_DOTS) text += "...";
  return text;
}

std::vector<std::string> XwStringList(const char* const* strings) {
  std::vector<std::string> list;
  if (!strings) return list;
  for (int i = 0; i < XC_LIST_MAX && strings[i]; i++) list.emplace_back(strings[i]);
  return list;
}

// ---------------------------------------------------------------------------
// Menu bar and table functions

void XwSetMenu(XwWindow* window, XwMenuItem* bar) {
  if (!window || window != W_Start || !bar) return;
  XwAtSessionEnd(MenusEnd);
  if (std::find(BarTables.begin(), BarTables.end(), bar) == BarTables.end()) BarTables.push_back(bar);
  for (int i = 0; bar[i].text; i++)
    bar[i].menu = CreateMenuTree(bar[i].text, SubTable(bar[i]), i + 1, false, 0);
  W_MenuBar = window;
  BarTable = bar;
  ShowBar();
}

void XwEnableMenuItem(XwMenuItem* table, intptr_t id, int enable) {
  XwMenuItem* t;
  int p;
  if (FindItem(table, id, &t, &p)) SetFlag(t, p, XM_DISABLED, !enable);
}

void XwChangeMenuItemText(XwMenuItem* table, intptr_t id, const char* text) {
  XwMenuItem* t;
  int p;
  if (!text || !FindItem(table, id, &t, &p)) return;
  t[p].text = text;
  SyncEntry(t, p);
}

void XwChangeMenuItemFlags(XwMenuItem* table, intptr_t id, uint32_t flags) {
  XwMenuItem* t;
  int p;
  if (!FindItem(table, id, &t, &p)) return;
  // The first record keeps its built mark: the table still has its menu.
  if (p == 0) flags = (flags & ~XM_BUILT) | (t[0].flags & XM_BUILT);
  t[p].flags = flags;
  SyncEntry(t, p);
}

void XwCheckMenuItem(XwMenuItem* table, intptr_t id, int on) {
  XwMenuItem* t;
  int p;
  if (FindItem(table, id, &t, &p)) SetFlag(t, p, XM_CHECKED, on != 0);
}

void XwCheckMenuRadioItem(XwMenuItem* table, intptr_t first, intptr_t last, intptr_t chosen) {
  XwMenuItem* run;
  int begin, end;
  if (!RadioRun(table, first, last, &run, &begin, &end)) return;
  for (int p = begin; p < end; p++) SetFlag(run, p, XM_CHECKED, run[p].id == chosen);
}

int XwGetMenuItemState(XwMenuItem* table, intptr_t id) {
  XwMenuItem* t;
  int p;
  return FindItem(table, id, &t, &p) && (t[p].flags & XM_CHECKED) ? 1 : 0;
}

intptr_t XwGetMenuRadioItem(XwMenuItem* table, intptr_t first, intptr_t last) {
  XwMenuItem* run;
  int begin, end;
  if (!RadioRun(table, first, last, &run, &begin, &end)) return 0;
  for (int p = begin; p < end; p++)
    if (run[p].flags & XM_CHECKED) return run[p].id;
  return 0;
}

void XwGetMenuItemText(XwMenuItem* table, intptr_t id, char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  buffer[0] = 0;
  XwMenuItem* t;
  int p;
  if (FindItem(table, id, &t, &p)) snprintf(buffer, size, "%s", t[p].text);
}

// The window that installed the menu bar, while it exists.
static XwWindow* MenuBarWindow() {
  for (XwWindow* w = W_Start; w && W_MenuBar; w = w->next)
    if (w == W_MenuBar) return w;
  W_MenuBar = nullptr;
  return nullptr;
}

void XwMenuOpening(XwMenuItem* table) {
  if (XwWindow* w = MenuBarWindow())
    DirectSendEvent(w, XE_MENU_OPEN, 0, reinterpret_cast<intptr_t>(table));
}

void XwMenuChosen(intptr_t id) {
  if (XwWindow* w = MenuBarWindow()) XwSendEvent(w, XE_MENU_COMMAND, static_cast<int>(id), 0, 0);
}

// ---------------------------------------------------------------------------
// Pop-up menus and lists

void XwPopupLocation(XwWindow* window, int x, int y) {
  if (!window) return;
  Inp.root_x = window->x + x;
  Inp.root_y = window->y + y;
}

int XwPopupTable(XwMenuItem* table, int root_x, int root_y) {
  FreePopup();
  SubMenuCount = XM_POPUP_FIRST;
  XwMenuRec* top = CreateMenuTree(nullptr, table, XM_POPUP_FIRST, true, 0);
  XwMenuRec* chosen = nullptr;
  int position = 0;
  if (top) XwCtlB()->popup(top, root_x, root_y, &chosen, &position);
  int result = 0;
  if (chosen && position > 0) {
    size_t index = size_t(chosen->number - XM_POPUP_FIRST);
    if (index < MenuList.size() && MenuList[index] == chosen &&
        position <= int(chosen->entries.size())) {
      const XwMenuItem& item = chosen->table[position - 1];
      if (item.flags & XM_COLOR)
        result = -position;
      else if (!IsSubTable(item) && item.text[0])
        result = static_cast<int>(item.id);
    }
  }
  FreePopup();
  return result;
}

int XwPopupMenu(XwMenuItem* table) {
  if (!table) return 0;
  return XwPopupTable(table, Inp.root_x, Inp.root_y);
}

int XwPopupList(const char* const* strings, int current) {
  std::vector<std::string> list = XwStringList(strings);
  std::vector<XwMenuItem> table(list.size() + 1);
  for (size_t i = 0; i < list.size(); i++) {
    table[i].text = list[i].c_str();
    table[i].id = intptr_t(i) + 1;
    table[i].flags = int(i) == current ? XM_CHECKED : 0;
  }
  int chosen = list.empty() ? 0 : XwPopupTable(table.data(), Inp.root_x, Inp.root_y);
  GrabWindow = nullptr;
  return chosen > 0 ? chosen - 1 : -1;
}

// ---------------------------------------------------------------------------
// Toolbars

namespace {

// Whether the toolbar's element id asks for the steps of a drag.
bool Tracking(const XwWindow* tb, int id) {
  const auto* table = static_cast<const XwToolbarItem*>(tb->data);
  for (int i = 0; table && table[i].word; i++)
    if (table[i].id == id) return (table[i].word & XTB_TRACKING) != 0;
  return false;
}

int ToolBar(int type) {
  XwWindow* tb = Inp.window;
  if (!tb) return 0;
  if (type == XE_EXPOSE) {
    XwPush(tb);
    XwBox(0, 38, XW_SCREENX, 2, XwBrushColour(tb->brush));
    XwDrawSeparator(0, 38, XW_SCREENX, 2);
    XwWindow* owner = tb->parent;
    if (owner && (owner->state & XW_STATE_DOCKED)) {
      XwDrawSeparator(0, 0, tb->width, 2);
      XwDrawSeparator(0, 0, 2, tb->height);
      XwDrawSeparator(tb->width - 2, 0, 2, tb->height);
    }
    XwPop();
    return 0;
  }
  if (type == XE_CONTROL || type == XE_EDIT_RETURN || type == XE_SCROLL_END) {
    if (tb->parent) XwSendEvent(tb->parent, XE_TOOLBAR, Inp.item, Inp.detail, 0);
  } else if (type == XE_SCROLL_TRACK && Tracking(tb, Inp.item)) {
    // A slider that reports its drag: extra 1 while the thumb is still held.
    if (tb->parent) XwSendEvent(tb->parent, XE_TOOLBAR, Inp.item, Inp.detail, 1);
  }
  return 0;
}

int WidestString(const XwFont* font, const char* const* strings) {
  int widest = 0;
  for (const std::string& s : XwStringList(strings)) widest = std::max(widest, XwTextWidth(font, s.c_str()));
  return widest;
}

void LayOut(XwWindow* tb, XwToolbarItem* table) {
  int x = 7;
  for (int i = 0; table[i].word; i++) {
    const XwToolbarItem& e = table[i];
    uint32_t kind = (e.word >> 24) & 0xF;
    int given = static_cast<int>(e.word & XTB_WIDTH_MASK);
    uint32_t style = (e.word & XTB_DISABLED) ? 0x20000 : 0x30000;
    auto text = static_cast<const char*>(e.data);
    auto strings = static_cast<const char* const*>(e.data);
    intptr_t menu = reinterpret_cast<intptr_t>(e.extra);
    int w = 0;
    int advance = 0;
    switch (kind) {
      case XTB_TEXT:
        if (!e.extra) {
          w = given ? given : std::max(XwTextWidth(FT_BUTTON, text) + 30, 15);
          XwButton(tb, text ? text : "", e.id, x, 9, w, 24, style, 0);
          advance = w + 5;
        } else {
          int tw = XwTextWidth(FT_BUTTON, text);
          w = given ? given : std::max(tw ? tw + 20 : 0, 15);
          XwButton(tb, text ? text : "", e.id, x, 7, w, 26, style + XWS_MENU, menu);
          advance = w + 10;
        }
        break;
      case XTB_EDITCOMBO:
        w = std::max(given, WidestString(XWF_NORMAL, strings) + 55);
        XwComboBox(tb, strings, e.id, x, 7, w, 26, style + 0x300200, 0);
        advance = w + 2;
        break;
      case XTB_COMBO:
        w = std::max(given, WidestString(XWF_NORMAL, strings) + 45);
        XwComboBox(tb, strings, e.id, x, 7, w, 26, style + 0x100000, 0);
        advance = w + 2;
        break;
      case XTB_COLOR:
        XwColor(tb, "", e.id, x, 7, 50, 26, style + 0x200000,
                static_cast<uint32_t>(reinterpret_cast<uintptr_t>(e.data)));
        advance = 52;
        break;
      case XTB_SPACE:
        advance = 5;
        break;
      case XTB_ICON:
        if (!e.extra) {
          XwButton(tb, e.data, e.id, x, 7, 26, 26, style + XWS_ICON, 0);
          advance = 28;
        } else {
          XwButton(tb, e.data, e.id, x, 7, 34, 26, style + XWS_ICON + XWS_MENU, menu);
          advance = 36;
        }
        break;
      case XTB_OPTION:
        XwButton(tb, &IC_OPT_DIALOG, e.id, x - 3, 7, 15, 26, style + XWS_ICON, 0);
        advance = 14;
        break;
      case XTB_LABEL:
        w = given ? given : XwTextWidth(XWF_NORMAL, text) + 25;
        XwLabel(tb, text ? text : "", e.id, x, 7, w, 26, style + 0x100200);
        advance = w;
        break;
      case XTB_SLIDER: {
        int minimum = 0, maximum = 0, value = 0;
        if (text) sscanf(text, "%d,%d,%d", &minimum, &maximum, &value);
        XwSlider(tb, e.id, x, 7, given, 26, style, minimum, maximum, value);
        advance = given + 2;
        break;
      }
      case XTB_EDIT:
        XwEditBox(tb, text ? text : "", e.id, x, 9, given, 24, style + 0x400200);
        advance = given + 2;
        break;
      case XTB_CHECK:
        w = given ? given : XwTextWidth(XWF_NORMAL, text) + 45;
        XwCheckBox(tb, text ? text : "", e.id, x, 10, style, 0);
        advance = w;
        break;
      default:
        continue;  // makes nothing and does not advance
    }
    x += advance;
    if (e.word & XTB_OVERLAP) x -= 3;
  }
}

}  // namespace

XwWindow* XwSetToolbar(XwWindow* window, XwToolbarItem* table) {
  if (!window) return nullptr;
  XwWindow* tb = window->toolbar;
  if (!table) {
    if (tb) XwDestroy(tb);
    window->toolbar = nullptr;
    return nullptr;
  }
  if (tb) {
    for (int i = 0; i < tb->nchild; i++)
      if (tb->children[i]) XwDestroy(tb->children[i]);
  } else {
    tb = XwCreate(window, 0, 0, XW_SCREENX, 40, ToolBar);
    if (!tb) return nullptr;
    XwSetGround(tb, nullptr, 52);
    XwShow(tb, 1);
    window->toolbar = tb;
  }
  tb->data = table;
  tb->state |= XW_STATE_DATA_NOT_OWNED;
  LayOut(tb, table);
  return tb;
}

void XwShowToolbar(XwWindow* window, int show) {
  if (window && window->toolbar) XwShow(window->toolbar, show);
}

void XwSetToolbarItem(XwWindow* window, int id, int state) {
  XwWindow* control = XwGetToolbarItem(window, id);
  if (!control) return;
  XwSetValue(control, (state & 2) ? 1 : 0);
  XwEnable(control, state != 0);
}

XwWindow* XwGetToolbarItem(XwWindow* window, int id) {
  if (!window || !window->toolbar) return nullptr;
  return XwFind(window->toolbar, id);
}

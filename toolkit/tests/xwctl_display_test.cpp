// Controls, menus and toolbars as GTK widgets on a real X display (run under
// Xvfb): a dialog built from a table with every control kind, a main window
// with its menu strip and toolbar. Synthetic clicks and keys reach the
// widgets and come back as toolkit events; screenshots of both windows are
// kept as xwctl_dialog.png and xwctl_menustrip.png in the test's folder. The
// layout test checks where the widgets were drawn.
#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "toolkit/xw_internal.h"
#include "toolkit/xwctl_internal.h"

namespace {

const char* const kUnits[] = {"Millimetres", "Inches", "Pixels", nullptr};
const char* const kRows[] = {"Cotton", "Silk", "Wool", "Linen", nullptr};
const char* const kSizes[] = {"10", "20", "50", nullptr};

const XwDialogItem kDialog[] = {
    {XD_LABEL, "Name", 0, 5, 5, 80, 24, 0x30000 | XWS_COLON, 0, 0, 0, 0, 0},
    {XD_EDIT, "Velmora", 301, 90, 5, 150, 24, 0x30000, 0, 0, 0, 0, 0},
    {XD_CHECK, "Repeat", 303, 5, 35, 0, 0, 0x30000, 1, 0, 0, 0, 0},
    {XD_CHECK, "Radio", 311, 100, 35, 0, 0, 0x30000 | XWS_RADIO, 0, 0, 0, 0, 0},
    {XD_COMBO, kUnits, 304, 90, 65, 150, 24, 0x30000, 1, 0, 0, 0, 0},
    {XD_SLIDER, nullptr, 305, 5, 95, 235, 24, 0x30000, 40, 0, 100, 0, 0},
    {XD_SCROLL, nullptr, 306, -21, 5, 16, 200, 0x30000, 0, 0, 99, 1, 10},
    {XD_COLOR, "Ink", 307, 5, 125, 70, 26, 0x30000, 0x0000FF, 0, 0, 0, 0},
    {XD_LIST, kRows, 308, 90, 125, 150, 80, 0x30000, 0, 0, 0, 0, 0},
    {XD_BUTTON, "OK", 185, -190, -30, 90, 24, 0x30000, 0, 0, 0, 0, 0},
    {XD_BUTTON, "Cancel", 186, -95, -30, 90, 24, 0x30000, 0, 0, 0, 0, 0},
    {XD_END, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

std::vector<std::pair<int, int>> Events;  // type, item

int Record(int type) {
  if (type >= XE_CONTROL && type <= XE_TOOLBAR) Events.push_back({type, Inp.item});
  return 0;
}

bool Seen(int type, int item) {
  for (auto& e : Events)
    if (e.first == type && e.second == item) return true;
  return false;
}

template <typename F>
void PumpUntil(F cond, int ms) {
  int64_t end = XwNowUs() + int64_t{ms} * 1000;
  while (!cond() && XwNowUs() < end) {
    while (XwGetEvent(nullptr, 1) != 0) {
    }
    while (gtk_events_pending()) gtk_main_iteration();
    g_usleep(5000);
  }
}

uint32_t ScreenPixel(GdkPixbuf* shot, int x, int y) {
  const guchar* p = gdk_pixbuf_get_pixels(shot) + y * gdk_pixbuf_get_rowstride(shot) +
                    x * gdk_pixbuf_get_n_channels(shot);
  return p[0] | (p[1] << 8) | (p[2] << 16);
}

GdkPixbuf* Shot(XwWindow* w, int strip, const char* file) {
  PumpUntil([] { return false; }, 300);
  XwSync();
  PumpUntil([] { return false; }, 100);
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), w->x, w->y - strip,
                                               w->width, w->height + strip);
  std::string path = std::string(SHOT_DIR) + "/" + file;
  if (shot) gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr);
  return shot;
}

GdkWindow* GdkOf(XwWindow* w) {
  return gtk_widget_get_window(static_cast<GtkWidget*>(w->platform->native));
}

// A key as GDK delivers it to the window (Xvfb has no window manager to give
// the X keyboard focus, so the event is handed to GTK directly).
void SendKey(XwWindow* w, guint keyval) {
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* e = gdk_event_new(type);
    e->key.window = GDK_WINDOW(g_object_ref(GdkOf(w)));
    e->key.send_event = TRUE;
    e->key.time = GDK_CURRENT_TIME;
    e->key.keyval = keyval;
    GdkKeymapKey* keys = nullptr;
    gint n = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval,
                                          &keys, &n) && n > 0) {
      e->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
      g_free(keys);
    }
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    gdk_event_set_device(e, gdk_seat_get_keyboard(seat));
    gtk_main_do_event(e);
    gdk_event_free(e);
  }
}

// Height of the strip above the content (the menu bar).
int StripOf(XwWindow* w) {
  GtkAllocation a;
  gtk_widget_get_allocation(static_cast<GtkWidget*>(w->platform->fixed), &a);
  return a.y;
}

TEST(XwCtlDisplay, DialogMenuStripAndToolbarAreWidgets) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  unsetenv("XW_BACKEND");
  setenv("GDK_CORE_DEVICE_EVENTS", "1", 1);
  Events.clear();  // a repeated run starts afresh
  XwSession("Controls", "Velmora Controls", 0);
  ASSERT_STREQ(XwBackendName(), "gtk");

  // The main window with its menu strip and toolbar.
  XwMenuItem colours[] = {{"Red", XM_COLOR, 0x0000FF, nullptr}, {"Green", XM_COLOR, 0x00FF00, nullptr}, {}};
  XwMenuItem file[] = {{"Open", XM_DOTS, 10, nullptr}, {"Save", 0, 11, nullptr}, {"", 0, 0, nullptr},
                       {"Colours", 0, XwSubMenu(colours), nullptr}, {"Quit", 0, 12, nullptr}, {}};
  XwMenuItem view[] = {{"Grid", XM_CHECKED, 20, nullptr}, {"Rulers", 0, 21, nullptr}, {}};
  XwMenuItem bar[] = {{"File", 0, XwSubMenu(file), nullptr}, {"View", 0, XwSubMenu(view), nullptr}, {}};
  XwToolbarItem tools[] = {
      {XTB_KIND(XTB_TEXT), "Print", 40, nullptr},
      {XTB_KIND(XTB_SPACE), nullptr, 0, nullptr},
      {XTB_KIND(XTB_ICON), &IC_OPT_MENU, 41, file},
      {XTB_KIND(XTB_OPTION), nullptr, 42, nullptr},
      {XTB_KIND(XTB_COLOR), XwColorData(0x00FF00), 43, nullptr},
      {XTB_KIND(XTB_LABEL), "Size", 0, nullptr},
      {XTB_KIND(XTB_EDITCOMBO), kSizes, 44, nullptr},
      {XTB_KIND(XTB_CHECK), "Snap", 45, nullptr},
      {0, nullptr, 0, nullptr},
  };
  XwWindow* main = XwCreate(-215, 40, 60, 560, 160, Record);
  XwSetMenu(main, bar);
  XwSetToolbar(main, tools);
  XwShow(main, 1);

  XwWindow* dialog = XwCreate(-221, 40, 320, 300, 260, Record);
  XwCreateDialogItems(dialog, kDialog, 0, 0);
  XwShow(dialog, 1);
  PumpUntil([&] { return StripOf(main) > 0 && gdk_window_is_viewable(GdkOf(dialog)); }, 5000);
  ASSERT_GT(StripOf(main), 0) << "the menu strip sits above the content";

  // A click on the OK button and a key typed into the focused edit box.
  XwWindow* ok = XwFind(dialog, 185);
  XwCtlInfo okp = XwControlInfo(ok);
  gdk_test_simulate_button(GdkOf(dialog), okp.x + okp.width / 2, okp.y + okp.height / 2, 1,
                           GdkModifierType(0), GDK_BUTTON_PRESS);
  gdk_test_simulate_button(GdkOf(dialog), okp.x + okp.width / 2, okp.y + okp.height / 2, 1,
                           GDK_BUTTON1_MASK, GDK_BUTTON_RELEASE);
  PumpUntil([] { return Seen(XE_CONTROL, 185); }, 3000);
  EXPECT_TRUE(Seen(XE_CONTROL, 185));

  XwWindow* edit = XwFind(dialog, 301);
  XwSetFocus(edit);
  PumpUntil([&] { return XwControlInfo(edit).focus != 0; }, 2000);
  SendKey(dialog, GDK_KEY_x);
  PumpUntil([] { return Seen(XE_EDIT_KEY, 301); }, 3000);
  EXPECT_TRUE(Seen(XE_EDIT_KEY, 301));
  char text[64];
  XwGetText(edit, text);
  EXPECT_STREQ(text, "x");  // the focus selected the old text, the key replaced it

  // A click on the check box toggles the real widget and reports its value.
  XwWindow* check = XwFind(dialog, 303);
  XwCtlInfo cp = XwControlInfo(check);
  gdk_test_simulate_button(GdkOf(dialog), cp.x + 6, cp.y + cp.height / 2, 1, GdkModifierType(0),
                           GDK_BUTTON_PRESS);
  gdk_test_simulate_button(GdkOf(dialog), cp.x + 6, cp.y + cp.height / 2, 1, GDK_BUTTON1_MASK,
                           GDK_BUTTON_RELEASE);
  PumpUntil([] { return Seen(XE_CONTROL, 303); }, 3000);
  EXPECT_TRUE(Seen(XE_CONTROL, 303));
  EXPECT_EQ(XwGetValue(check), 0);

  // Down and Up on a focused pop-up choose the next and the previous entry
  // and report them as choices; the focus stays on it (GTK would otherwise
  // move it to the control below, whose list a Return would then open).
  XwWindow* units = XwFind(dialog, 304);
  const XwCtlInfo up = XwControlInfo(units);
  GtkWidget* units_button = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(dialog->platform->fixed));
  for (GList* l = children; l && !units_button; l = l->next) {
    GtkAllocation a;
    gtk_widget_get_allocation(GTK_WIDGET(l->data), &a);
    const int cx = up.x + up.width / 2, cy = up.y + up.height / 2;
    if (GTK_IS_BUTTON(l->data) && cx >= a.x && cx < a.x + a.width && cy >= a.y && cy < a.y + a.height)
      units_button = GTK_WIDGET(l->data);
  }
  g_list_free(children);
  ASSERT_NE(units_button, nullptr);
  gtk_widget_grab_focus(units_button);
  PumpUntil([&] { return gtk_widget_has_focus(units_button); }, 2000);
  ASSERT_EQ(XwGetValue(units), 1);
  Events.clear();
  SendKey(dialog, GDK_KEY_Down);
  PumpUntil([] { return Seen(XE_CONTROL, 304); }, 3000);
  EXPECT_TRUE(Seen(XE_CONTROL, 304));
  EXPECT_EQ(XwGetValue(units), 2);
  EXPECT_TRUE(gtk_widget_has_focus(units_button)) << "Down moved the focus off the pop-up";
  Events.clear();
  SendKey(dialog, GDK_KEY_Down);  // the last entry stays
  PumpUntil([] { return false; }, 200);
  EXPECT_EQ(XwGetValue(units), 2);
  EXPECT_FALSE(Seen(XE_CONTROL, 304));
  SendKey(dialog, GDK_KEY_Up);
  PumpUntil([] { return Seen(XE_CONTROL, 304); }, 3000);
  EXPECT_EQ(XwGetValue(units), 1);
  EXPECT_TRUE(gtk_widget_has_focus(units_button));

  // The toolbar's option button, drawn by the toolkit, takes a click.
  XwWindow* option = XwGetToolbarItem(main, 42);
  gdk_test_simulate_button(GdkOf(main), option->x + 7, StripOf(main) + option->y + 13, 1,
                           GdkModifierType(0), GDK_BUTTON_PRESS);
  gdk_test_simulate_button(GdkOf(main), option->x + 7, StripOf(main) + option->y + 13, 1,
                           GDK_BUTTON1_MASK, GDK_BUTTON_RELEASE);
  PumpUntil([] { return Seen(XE_TOOLBAR, 42); }, 3000);
  EXPECT_TRUE(Seen(XE_TOOLBAR, 42));

  // The menu strip: opening File reports 793 first, its entry "Save" 794.
  GList* boxed = gtk_container_get_children(GTK_CONTAINER(main->platform->box));
  GtkWidget* menubar = nullptr;
  for (GList* l = boxed; l; l = l->next)
    if (GTK_IS_MENU_BAR(l->data)) menubar = GTK_WIDGET(l->data);
  g_list_free(boxed);
  ASSERT_NE(menubar, nullptr);
  GList* titles = gtk_container_get_children(GTK_CONTAINER(menubar));
  ASSERT_EQ(g_list_length(titles), 2u);
  GtkWidget* file_menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(titles->data));
  g_list_free(titles);
  gtk_widget_show(file_menu);
  EXPECT_TRUE(Seen(XE_MENU_OPEN, 0));
  gtk_widget_hide(file_menu);
  GList* entries = gtk_container_get_children(GTK_CONTAINER(file_menu));
  gtk_menu_item_activate(GTK_MENU_ITEM(g_list_nth_data(entries, 1)));
  g_list_free(entries);
  PumpUntil([] { return Seen(XE_MENU_COMMAND, 11); }, 2000);
  EXPECT_TRUE(Seen(XE_MENU_COMMAND, 11));
  XwCheckMenuItem(view, 21, 1);  // the built menu follows the table
  XwEnableMenuItem(file, 12, 0);

  // A pop-up menu: the user (a timer here) opens the sub-menu's second entry.
  static int step = 0;
  step = 0;
  g_timeout_add(300, [](gpointer) -> gboolean {
    // The shown pop-up menus, top menu first.
    std::vector<GtkWidget*> menus;
    GList* tops = gtk_window_list_toplevels();
    for (GList* l = tops; l; l = l->next) {
      GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
      if (child && GTK_IS_MENU(child) && gtk_widget_get_visible(child)) menus.push_back(child);
    }
    g_list_free(tops);
    if (menus.empty()) return step++ < 20 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    for (GtkWidget* menu : menus) {
      GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
      GtkWidget* item = GTK_WIDGET(g_list_nth_data(items, 1));
      g_list_free(items);
      if (item && gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)) == nullptr) {
        gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), item, TRUE);
        return G_SOURCE_REMOVE;
      }
    }
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(menus[0]));
    return G_SOURCE_REMOVE;
  }, nullptr);
  Inp.root_x = main->x + 50;
  Inp.root_y = main->y + 50;
  EXPECT_EQ(XwPopupMenu(view), 21);
  // With no answer the pop-up is closed and gives 0.
  g_timeout_add(300, [](gpointer) -> gboolean {
    GList* tops = gtk_window_list_toplevels();
    for (GList* l = tops; l; l = l->next) {
      GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
      if (child && GTK_IS_MENU(child) && gtk_widget_get_visible(child))
        gtk_menu_shell_deactivate(GTK_MENU_SHELL(child));
    }
    g_list_free(tops);
    return G_SOURCE_REMOVE;
  }, nullptr);
  EXPECT_EQ(XwPopupList(kUnits, 1), -1);

  // Screenshots: the swatch shows its colour, the toolbar its green swatch.
  GdkPixbuf* shot = Shot(dialog, 0, "xwctl_dialog.png");
  ASSERT_NE(shot, nullptr);
  XwWindow* swatch = XwFind(dialog, 307);
  EXPECT_EQ(ScreenPixel(shot, swatch->x + 3, swatch->y + 3), 0x0000FFu);
  g_object_unref(shot);
  int strip = StripOf(main);
  shot = Shot(main, strip, "xwctl_menustrip.png");
  ASSERT_NE(shot, nullptr);
  XwWindow* green = XwGetToolbarItem(main, 43);
  EXPECT_EQ(ScreenPixel(shot, green->x + 10, strip + green->y + 5), 0x00FF00u);
  g_object_unref(shot);

  // The message box: shown, drawn with its icon and message, answered.
  static int dark;
  dark = 0;
  XwModalHook = [](XwWindow* box) {
    PumpUntil([box] { return gdk_window_is_viewable(GdkOf(box)); }, 3000);
    GdkPixbuf* shot = Shot(box, 0, "xwctl_confirm.png");
    if (shot) {
      for (int y = 15; y < 45; y++)
        for (int x = 100; x < 300; x++) dark += ScreenPixel(shot, x, y) == 0;
      g_object_unref(shot);
    }
    XwCtlHit(XwFind(box, 10002));
  };
  Inp.root_x = 400;
  Inp.root_y = 500;
  EXPECT_EQ(XwConfirm("?", "Velmora", "Replace the existing file?", "Replace", "Keep", nullptr), 2);
  XwModalHook = nullptr;
  EXPECT_GT(dark, 10);  // the message's text

  XwEndSession();
}

// The layout the user sees: every control's widget inside its rectangle and
// its rectangle inside its parent (the dialog, or the toolbar's band), a list
// whose rows all show or that shows a scroll bar to reach them, scroll bars
// with a slider that can be seen, toolbar items on one line inside a band
// drawn all along. Screenshots: xwctl_layout_dialog.png, xwctl_layout_main.png.
struct Box {
  int x, y, width, height;
};

bool Inside(const Box& in, const Box& out, int slack = 0) {
  return in.x >= out.x - slack && in.y >= out.y - slack && in.x + in.width <= out.x + out.width + slack &&
         in.y + in.height <= out.y + out.height + slack;
}

std::string Text(const Box& b) {
  return std::to_string(b.x) + "," + std::to_string(b.y) + " " + std::to_string(b.width) + "x" +
         std::to_string(b.height);
}

// A slider that shows: some length, and drawn in another colour than the
// trough beside it (along the bar, before or after the slider).
void ExpectVisibleSlider(GdkPixbuf* shot, const XwCtlShown& s, const Box& bar, bool vertical, const char* what) {
  ASSERT_GE(std::min(s.slider_width, s.slider_height), 4) << what << ": no slider shows";
  const int cx = s.slider_x + s.slider_width / 2, cy = s.slider_y + s.slider_height / 2;
  int tx = cx, ty = cy;
  if (vertical)
    ty = s.slider_y + s.slider_height + 4 < bar.y + bar.height ? s.slider_y + s.slider_height + 3 : s.slider_y - 4;
  else
    tx = s.slider_x + s.slider_width + 4 < bar.x + bar.width ? s.slider_x + s.slider_width + 3 : s.slider_x - 4;
  EXPECT_NE(ScreenPixel(shot, cx, cy), ScreenPixel(shot, tx, ty))
      << what << ": the slider at " << cx << "," << cy << " looks like its trough at " << tx << "," << ty;
}

TEST(XwCtlDisplay, ControlsAreDrawnInsideTheirRectangles) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  unsetenv("XW_BACKEND");
  // GDK reads its device set-up once per process: the same as the test that
  // sends synthetic input, whichever of the two runs first.
  setenv("GDK_CORE_DEVICE_EVENTS", "1", 1);
  XwSession("Layout", "Velmora Layout", 0);
  ASSERT_STREQ(XwBackendName(), "gtk");

  XwMenuItem file[] = {{"Open", XM_DOTS, 10, nullptr}, {"Quit", 0, 12, nullptr}, {}};
  XwMenuItem bar[] = {{"File", 0, XwSubMenu(file), nullptr}, {}};
  XwToolbarItem tools[] = {
      {XTB_KIND(XTB_TEXT), "Print", 40, nullptr},
      {XTB_KIND(XTB_SPACE), nullptr, 0, nullptr},
      {XTB_KIND(XTB_ICON), &IC_OPT_MENU, 41, file},
      {XTB_KIND(XTB_OPTION), nullptr, 42, nullptr},
      {XTB_KIND(XTB_COLOR), XwColorData(0x00FF00), 43, nullptr},
      {XTB_KIND(XTB_LABEL), "Size", 0, nullptr},
      {XTB_KIND(XTB_EDITCOMBO), kSizes, 44, nullptr},
      {XTB_KIND(XTB_CHECK), "Snap", 45, nullptr},
      {0, nullptr, 0, nullptr},
  };
  XwWindow* main = XwCreate(-215, 40, 60, 560, 160, Record);
  XwSetMenu(main, bar);
  XwWindow* tb = XwSetToolbar(main, tools);
  ASSERT_NE(tb, nullptr);
  XwShow(main, 1);
  XwWindow* dialog = XwCreate(-221, 640, 60, 300, 260, Record);
  XwCreateDialogItems(dialog, kDialog, 0, 0);
  XwShow(dialog, 1);
  PumpUntil([&] { return StripOf(main) > 0 && gdk_window_is_viewable(GdkOf(dialog)); }, 5000);
  GdkPixbuf* dshot = Shot(dialog, 0, "xwctl_layout_dialog.png");
  const int strip = StripOf(main);
  GdkPixbuf* mshot = Shot(main, strip, "xwctl_layout_main.png");
  ASSERT_NE(dshot, nullptr);
  ASSERT_NE(mshot, nullptr);

  // Every control of the dialog.
  const Box whole = {0, 0, dialog->width, dialog->height};
  int checked = 0;
  for (int i = 0; i < dialog->nchild; i++) {
    XwCtl* c = XwCtlOf(dialog->children[i]);
    if (!c) continue;
    const Box rect = {c->x, c->y, c->width, c->height};
    XwCtlShown s;
    ASSERT_EQ(XwGtkShown(c, &s), 1) << "control " << dialog->children[i]->id;
    const Box shown = {s.x, s.y, s.width, s.height};
    const std::string what = "control " + std::to_string(dialog->children[i]->id);
    EXPECT_TRUE(Inside(rect, whole)) << what << " at " << Text(rect) << " outside the dialog";
    EXPECT_TRUE(Inside(shown, rect, 1)) << what << " drawn at " << Text(shown) << ", its rectangle " << Text(rect);
    if (c->kind == XP_LIST) {
      if (s.rows_hidden > 0) {
        const Box bar = {s.slider_x, shown.y, s.slider_width, shown.height};
        ExpectVisibleSlider(dshot, s, bar, true, "list");
      }
    }
    if (c->kind == XP_SCROLLBAR) ExpectVisibleSlider(dshot, s, shown, shown.height > shown.width, "scroll bar");
    ++checked;
  }
  EXPECT_EQ(checked, 11);

  // The toolbar: every item inside the band and on its middle line, the band
  // drawn past the last item.
  const int band = 38;
  const Box band_box = {0, 0, main->width, band};
  int right = 0;
  for (int i = 0; i < tb->nchild; i++) {
    XwCtl* c = XwCtlOf(tb->children[i]);
    if (!c) continue;
    const Box rect = {c->x, c->y, c->width, c->height};
    XwCtlShown s;
    ASSERT_EQ(XwGtkShown(c, &s), 1);
    const Box shown = {s.x, s.y, s.width, s.height};
    const std::string what = "toolbar item " + std::to_string(tb->children[i]->id);
    EXPECT_TRUE(Inside(rect, band_box)) << what << " at " << Text(rect) << " outside the band";
    EXPECT_TRUE(Inside(shown, rect, 1)) << what << " drawn at " << Text(shown) << ", its rectangle " << Text(rect);
    EXPECT_NEAR(shown.y + shown.height / 2.0, rect.y + rect.height / 2.0, 2.0) << what << " drawn at " << Text(shown);
    // The check box on the line of the buttons and combo boxes.
    if (c->kind == XP_CHECK) {
      EXPECT_NEAR(shown.y + shown.height / 2.0, 20.0, 2.5) << what << " drawn at " << Text(shown);
    }
    right = std::max(right, shown.x + shown.width);
  }
  ASSERT_LT(right + 10, main->width);
  const uint32_t ground = XwBrushColour(tb->brush);
  for (int x : {2, right + 6, main->width - 3})
    EXPECT_EQ(ScreenPixel(mshot, x, strip + 20), ground) << "no toolbar band at x " << x;
  g_object_unref(dshot);
  g_object_unref(mshot);
  XwEndSession();
}

}  // namespace

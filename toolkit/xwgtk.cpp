// GTK 3 backend on X11: every top-level window and docked panel is a GtkWindow
// holding a vertical box (room for a menu strip on top) with a GtkFixed for the
// content; the draw handler of the GtkFixed only copies the damaged part of the
// backing surface to the screen, and controls added later sit in the GtkFixed
// above it. Input is queued as raw records for the toolkit's handlers; keys
// are mapped to the toolkit's key codes here. Owns the GTK widgets of each
// XwPlatform and the list of docked panels' positions.
#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "toolkit/xw_internal.h"

namespace {

struct Native {
  XwPlatform* p;
  int x, y;        // screen position of the content as last known
  int docked;
};

std::vector<Native> Natives;
GdkDisplay* Display = nullptr;
int Modifiers = 0;  // XS_ bits of the keyboard, kept from key events
uint8_t Held[XW_KEYCODES];  // keys down as the display reported them

Native* Find(XwPlatform* p) {
  for (Native& n : Natives)
    if (n.p == p) return &n;
  return nullptr;
}

GtkWidget* Win(XwPlatform* p) { return static_cast<GtkWidget*>(p->native); }
GtkWidget* Fixed(XwPlatform* p) { return static_cast<GtkWidget*>(p->fixed); }

int Ms(guint32 time) { return static_cast<int>(time); }

int ModifierBits(guint state) {
  int bits = 0;
  if (state & GDK_SHIFT_MASK) bits |= XS_SHIFT;
  if (state & GDK_LOCK_MASK) bits |= XS_CAPSLOCK;
  if (state & GDK_CONTROL_MASK) bits |= XS_COMMAND;  // Ctrl is the command key
  if (state & GDK_MOD1_MASK) bits |= XS_OPTION;       // Alt is option
  if (state & (GDK_SUPER_MASK | GDK_MOD4_MASK)) bits |= XS_CONTROL;
  return bits;
}

// Screen position of the content (the GtkFixed) of p.
void ContentOrigin(XwPlatform* p, int* x, int* y) {
  GtkWidget* w = Win(p);
  GdkWindow* gw = gtk_widget_get_window(w);
  if (gw && gtk_widget_get_realized(w)) {
    gdk_window_get_origin(gw, x, y);
    GtkAllocation a;
    gtk_widget_get_allocation(Fixed(p), &a);
    *x += a.x;
    *y += a.y;
  }
}

XwRaw Base(XwPlatform* p, int kind) {
  XwRaw r{};
  r.kind = kind;
  r.window = p->owner;
  r.modifiers = Modifiers;
  return r;
}

void TabletAxes(GdkEvent* e, XwRaw* r) {
  GdkDevice* device = gdk_event_get_source_device(e);
  if (!device) return;
  GdkInputSource source = gdk_device_get_source(device);
  if (source != GDK_SOURCE_PEN && source != GDK_SOURCE_ERASER) return;
  double v = 0;
  r->tablet = 1;
  if (gdk_event_get_axis(e, GDK_AXIS_PRESSURE, &v))
    r->pressure = static_cast<int>(std::clamp(v, 0.0, 1.0) * 65535);
  if (gdk_event_get_axis(e, GDK_AXIS_XTILT, &v))
    r->tilt_x = static_cast<int>(std::clamp(v, -1.0, 1.0) * 32767);
  if (gdk_event_get_axis(e, GDK_AXIS_YTILT, &v))
    r->tilt_y = static_cast<int>(std::clamp(v, -1.0, 1.0) * 32767);
}

// X buttons: 1 left, 2 middle, 3 right; the toolkit's 2 is the right button.
int MapButton(guint button) {
  switch (button) {
    case 1: return 1;
    case 2: return 3;
    case 3: return 2;
    case 4: return 4;
    case 5: return 5;
    default: return 6;  // not a toolkit button
  }
}

gboolean OnButton(GtkWidget*, GdkEventButton* e, gpointer data) {
  auto* p = static_cast<XwPlatform*>(data);
  if (e->type != GDK_BUTTON_PRESS && e->type != GDK_BUTTON_RELEASE) return TRUE;
  XwRaw r = Base(p, e->type == GDK_BUTTON_PRESS ? XR_DOWN : XR_UP);
  r.root_x = static_cast<int>(e->x_root);
  r.root_y = static_cast<int>(e->y_root);
  r.button = MapButton(e->button);
  r.time = Ms(e->time);
  TabletAxes(reinterpret_cast<GdkEvent*>(e), &r);  // a pen press keeps its pressure
  if (r.button > 5) return FALSE;
  XwQueueRaw(r);
  return TRUE;
}

gboolean OnScroll(GtkWidget*, GdkEventScroll* e, gpointer data) {
  auto* p = static_cast<XwPlatform*>(data);
  int button = e->direction == GDK_SCROLL_UP ? 4 : e->direction == GDK_SCROLL_DOWN ? 5 : 0;
  if (!button) return FALSE;
  for (int kind : {XR_DOWN, XR_UP}) {
    XwRaw r = Base(p, kind);
    r.root_x = static_cast<int>(e->x_root);
    r.root_y = static_cast<int>(e->y_root);
    r.button = button;
    r.time = Ms(e->time);
    XwQueueRaw(r);
  }
  return TRUE;
}

gboolean OnMotion(GtkWidget*, GdkEventMotion* e, gpointer data) {
  auto* p = static_cast<XwPlatform*>(data);
  XwRaw r = Base(p, XR_MOTION);
  r.root_x = static_cast<int>(e->x_root);
  r.root_y = static_cast<int>(e->y_root);
  r.time = Ms(e->time);
  TabletAxes(reinterpret_cast<GdkEvent*>(e), &r);
  XwQueueRaw(r);
  return FALSE;
}

int ModifierKeyBit(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Shift_L: case GDK_KEY_Shift_R: return XS_SHIFT;
    case GDK_KEY_Control_L: case GDK_KEY_Control_R: return XS_COMMAND;
    case GDK_KEY_Alt_L: case GDK_KEY_Alt_R: case GDK_KEY_Meta_L: case GDK_KEY_Meta_R:
      return XS_OPTION;
    case GDK_KEY_Super_L: case GDK_KEY_Super_R: return XS_CONTROL;
    case GDK_KEY_Caps_Lock: return XS_CAPSLOCK;
    default: return 0;
  }
}

}  // namespace

// The toolkit's key code of a GDK key symbol; 0 for keys that give nothing.
int XwGtkKeyCode(unsigned keyval) {
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12) return XK_F1 + static_cast<int>(keyval - GDK_KEY_F1);
  switch (keyval) {
    case GDK_KEY_F13: return XK_F13;
    case GDK_KEY_BackSpace: return XK_BACKSPACE;
    case GDK_KEY_Tab: case GDK_KEY_ISO_Left_Tab: case GDK_KEY_KP_Tab: return XK_TAB;
    case GDK_KEY_Return: case GDK_KEY_KP_Enter: case GDK_KEY_ISO_Enter: return XK_RETURN;
    case GDK_KEY_Escape: return XK_ESCAPE;
    case GDK_KEY_Help: case GDK_KEY_Insert: case GDK_KEY_KP_Insert: return XK_HELP;
    case GDK_KEY_Delete: case GDK_KEY_KP_Delete: return XK_DELETE;
    case GDK_KEY_Home: case GDK_KEY_KP_Home: return XK_HOME;
    case GDK_KEY_End: case GDK_KEY_KP_End: return XK_END;
    case GDK_KEY_Page_Up: case GDK_KEY_KP_Page_Up: return XK_PAGEUP;
    case GDK_KEY_Page_Down: case GDK_KEY_KP_Page_Down: return XK_PAGEDOWN;
    case GDK_KEY_Up: case GDK_KEY_KP_Up: return XK_UP;
    case GDK_KEY_Left: case GDK_KEY_KP_Left: return XK_LEFT;
    case GDK_KEY_Down: case GDK_KEY_KP_Down: return XK_DOWN;
    case GDK_KEY_Right: case GDK_KEY_KP_Right: return XK_RIGHT;
    case GDK_KEY_KP_Decimal: case GDK_KEY_KP_Separator: return '.';  // whatever the layout
    case GDK_KEY_Clear: return 0;
    default: break;
  }
  guint32 c = gdk_keyval_to_unicode(keyval);
  if (c >= 32 && c <= 126) return static_cast<int>(c);
  return 0;
}

namespace {

gboolean OnKey(GtkWidget*, GdkEventKey* e, gpointer data) {
  auto* p = static_cast<XwPlatform*>(data);
  bool press = e->type == GDK_KEY_PRESS;
  if (int bit = ModifierKeyBit(e->keyval)) {
    Modifiers = ModifierBits(e->state);
    if (bit == XS_CAPSLOCK) {
      if (press) Modifiers ^= XS_CAPSLOCK;  // the state is the one before the key
    } else if (press) {
      Modifiers |= bit;
    } else {
      Modifiers &= ~bit;
    }
    XwRaw r = Base(p, XR_MODIFIERS);
    r.modifiers = Modifiers;
    r.time = Ms(e->time);
    XwQueueRaw(r);
    return FALSE;
  }
  Modifiers = ModifierBits(e->state);
  int key = XwGtkKeyCode(e->keyval);
  if (key == 0) return FALSE;
  // X repeats a held key as further presses (with or without releases
  // between them); a press of a key already held is a repeat.
  bool repeat = press && Held[key];
  Held[key] = press ? 1 : 0;
  XwRaw r = Base(p, press ? (repeat ? XR_KEY_REPEAT : XR_KEY_DOWN) : XR_KEY_UP);
  r.key = key;
  r.time = Ms(e->time);
  XwQueueRaw(r);
  return FALSE;  // the focused control still gets the key
}

// Docked panels move with the window they are docked to.
void MoveDocked(XwPlatform* p, int dx, int dy) {
  if (!dx && !dy) return;
  for (Native& d : Natives) {
    if (!d.docked || !d.p->owner || d.p->owner->parent != p->owner) continue;
    d.x += dx;
    d.y += dy;
    gtk_window_move(GTK_WINDOW(Win(d.p)), d.x, d.y);
  }
}

void QueueBounds(XwPlatform* p) {
  Native* n = Find(p);
  if (!n) return;
  int x = n->x, y = n->y;
  ContentOrigin(p, &x, &y);
  GtkAllocation a;
  gtk_widget_get_allocation(Fixed(p), &a);
  int dx = x - n->x, dy = y - n->y;
  n->x = x;
  n->y = y;
  if (!n->docked) MoveDocked(p, dx, dy);
  if (a.width < 1 || a.height < 1) return;
  XwRaw r = Base(p, XR_BOUNDS);
  r.rect_x = x;
  r.rect_y = y;
  r.rect_w = a.width;
  r.rect_h = a.height;
  XwQueueRaw(r);
}

gboolean OnConfigure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  QueueBounds(static_cast<XwPlatform*>(data));
  return FALSE;
}

void OnAllocate(GtkWidget*, GdkRectangle*, gpointer data) {
  QueueBounds(static_cast<XwPlatform*>(data));
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  XwQueueRaw(Base(static_cast<XwPlatform*>(data), XR_CLOSE));
  return TRUE;  // the window stays open; the program decides
}

gboolean OnMap(GtkWidget*, GdkEvent*, gpointer data) {
  auto* p = static_cast<XwPlatform*>(data);
  QueueBounds(p);
  XwQueueRaw(Base(p, XR_DRAW));
  return FALSE;
}

gboolean OnFocusIn(GtkWidget*, GdkEvent*, gpointer data) {
  XwRaw r = Base(static_cast<XwPlatform*>(data), XR_ACTIVATE);
  r.detail = 1;
  XwQueueRaw(r);
  return FALSE;
}

gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer data) {
  auto* p = static_cast<XwPlatform*>(data);
  if (p->surface) {
    cairo_surface_flush(p->surface);
    cairo_set_source_surface(cr, p->surface, 0, 0);
    cairo_paint(cr);
    XwPaintLayers(p, cr);
  }
  return FALSE;  // the controls in the GtkFixed draw over it
}

}  // namespace

void XwSettingsWithoutBus() {
  if (getenv("GSETTINGS_BACKEND")) return;
  const char* address = getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return;
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) {
    const std::string socket = std::string(runtime) + "/bus";
    struct stat st;
    if (stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return;
  }
  setenv("GSETTINGS_BACKEND", "memory", 1);
}

namespace {

// ---------------------------------------------------------------------------
// The interface

bool Open(int argc, char** argv) {
  if (!getenv("GDK_BACKEND")) setenv("GDK_BACKEND", "x11", 1);
  XwSettingsWithoutBus();
  if (!gtk_init_check(argc > 0 ? &argc : nullptr, argc > 0 ? &argv : nullptr)) return false;
  Display = gdk_display_get_default();
  // F10 is the program's key: GTK must not open the menu bar with it.
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_set(settings, "gtk-menu-bar-accel", "", nullptr);
  return Display != nullptr;
}

// The display stays open for the next session (GTK cannot open it twice);
// what the backend kept of the session goes.
void Close() {
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  Natives.clear();
  Natives.shrink_to_fit();
  Modifiers = 0;
  memset(Held, 0, sizeof Held);
}

void Screen(int* width, int* height, int* menubar) {
  GdkMonitor* m = gdk_display_get_primary_monitor(Display);
  if (!m) m = gdk_display_get_monitor(Display, 0);
  GdkRectangle r = {0, 0, 1600, 1200};
  if (m) gdk_monitor_get_geometry(m, &r);
  *width = r.width;
  *height = r.height;
  *menubar = 0;
}

void WinCreate(XwPlatform* p, int type, int style, int x, int y, int width, int height) {
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* fixed = gtk_fixed_new();
  gtk_widget_set_size_request(fixed, width, height);
  gtk_box_pack_end(GTK_BOX(box), fixed, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(win), box);
  p->native = win;
  p->box = box;
  p->fixed = fixed;
  bool docked = type == -2;
  gtk_window_set_resizable(GTK_WINDOW(win), FALSE);
  // Positions are those of the window itself, never of a frame a window
  // manager adds: what is read back is what is given.
  gtk_window_set_gravity(GTK_WINDOW(win), GDK_GRAVITY_STATIC);
  if (docked) {
    gtk_window_set_decorated(GTK_WINDOW(win), FALSE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(win), TRUE);
    gtk_window_set_type_hint(GTK_WINDOW(win), GDK_WINDOW_TYPE_HINT_UTILITY);
    XwWindow* parent = p->owner ? XwTopLevel(p->owner->parent) : nullptr;
    if (parent && parent->platform)
      gtk_window_set_transient_for(GTK_WINDOW(win), GTK_WINDOW(Win(parent->platform)));
  } else {
    switch (type) {
      case 0: case 6: gtk_window_set_type_hint(GTK_WINDOW(win), GDK_WINDOW_TYPE_HINT_DIALOG); break;
      case 2: case 4: gtk_window_set_type_hint(GTK_WINDOW(win), GDK_WINDOW_TYPE_HINT_UTILITY); break;
      case 7: gtk_window_set_type_hint(GTK_WINDOW(win), GDK_WINDOW_TYPE_HINT_TOOLBAR); break;
      default: break;
    }
    gtk_window_set_deletable(GTK_WINDOW(win), (style & 0x20) ? TRUE : FALSE);
    if (type == 3 && W_Start && W_Start->platform)
      gtk_window_set_transient_for(GTK_WINDOW(win), GTK_WINDOW(Win(W_Start->platform)));
  }
  gtk_window_move(GTK_WINDOW(win), x, y);
  gtk_widget_add_events(win, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                                 GDK_BUTTON_RELEASE_MASK | GDK_KEY_PRESS_MASK |
                                 GDK_KEY_RELEASE_MASK | GDK_STRUCTURE_MASK |
                                 GDK_FOCUS_CHANGE_MASK | GDK_SCROLL_MASK);
  g_signal_connect(win, "button-press-event", G_CALLBACK(OnButton), p);
  g_signal_connect(win, "button-release-event", G_CALLBACK(OnButton), p);
  g_signal_connect(win, "motion-notify-event", G_CALLBACK(OnMotion), p);
  g_signal_connect(win, "scroll-event", G_CALLBACK(OnScroll), p);
  g_signal_connect(win, "key-press-event", G_CALLBACK(OnKey), p);
  g_signal_connect(win, "key-release-event", G_CALLBACK(OnKey), p);
  g_signal_connect(win, "configure-event", G_CALLBACK(OnConfigure), p);
  g_signal_connect(win, "delete-event", G_CALLBACK(OnDelete), p);
  g_signal_connect(win, "map-event", G_CALLBACK(OnMap), p);
  g_signal_connect(win, "focus-in-event", G_CALLBACK(OnFocusIn), p);
  g_signal_connect(fixed, "draw", G_CALLBACK(OnDraw), p);
  g_signal_connect(fixed, "size-allocate", G_CALLBACK(OnAllocate), p);
  gtk_widget_show_all(box);
  Natives.push_back(Native{p, x, y, docked ? 1 : 0});
}

void WinDestroy(XwPlatform* p) {
  std::erase_if(Natives, [p](const Native& n) { return n.p == p; });
  if (p->native) {
    g_signal_handlers_disconnect_matched(Win(p), G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, p);
    g_signal_handlers_disconnect_matched(Fixed(p), G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, p);
    gtk_widget_destroy(Win(p));
  }
  p->native = p->box = p->fixed = nullptr;
}

// Height of what the box holds above the content (the menu strip), from what
// those widgets ask for: known before the window is laid out, so that a
// window is placed right before it is first shown.
int StripHeight(XwPlatform* p) {
  if (!p->box) return 0;
  int strip = 0;
  GList* children = gtk_container_get_children(GTK_CONTAINER(p->box));
  for (GList* l = children; l; l = l->next) {
    GtkWidget* c = GTK_WIDGET(l->data);
    if (c == Fixed(p) || !gtk_widget_get_visible(c)) continue;
    int minimum = 0, natural = 0;
    gtk_widget_get_preferred_height(c, &minimum, &natural);
    strip += natural;
  }
  g_list_free(children);
  return strip;
}

// x, y, width and height are the content's, as the bounds reported by
// QueueBounds: the window (static gravity: without its frame) goes the strip
// higher and is the strip taller, so that reading the bounds back gives the
// same numbers.
void WinBounds(XwPlatform* p, int x, int y, int width, int height) {
  if (Native* n = Find(p)) {
    if (!n->docked) MoveDocked(p, x - n->x, y - n->y);
    n->x = x;
    n->y = y;
  }
  // A content placed so high that the strip would leave the screen goes
  // down by what is missing: it then stays there from start to start.
  const int strip = StripHeight(p);
  gtk_window_move(GTK_WINDOW(Win(p)), x, std::max(y - strip, 0));
  if (!gtk_window_get_resizable(GTK_WINDOW(Win(p))))
    gtk_widget_set_size_request(Fixed(p), width, height);
  gtk_window_resize(GTK_WINDOW(Win(p)), width, height + strip);
}

void WinGetBounds(XwPlatform* p, int* x, int* y, int*, int*) {
  Native* n = Find(p);
  if (!n) return;
  *x = n->x;
  *y = n->y;
}

void WinShow(XwPlatform* p, int show) {
  if (show)
    gtk_widget_show(Win(p));
  else
    gtk_widget_hide(Win(p));
}

// Raises a shown window; a hidden one stays hidden until XwShow.
void WinFront(XwPlatform* p) {
  if (gtk_widget_get_visible(Win(p))) gtk_window_present(GTK_WINDOW(Win(p)));
}

void WinTitle(XwPlatform* p, const char* utf8) { gtk_window_set_title(GTK_WINDOW(Win(p)), utf8); }

void WinSizes(XwPlatform* p, int minw, int minh, int maxw, int maxh, int stepw, int steph) {
  GtkWindow* win = GTK_WINDOW(Win(p));
  gtk_window_set_resizable(win, TRUE);
  gtk_widget_set_size_request(Fixed(p), std::max(minw, 1), std::max(minh, 1));
  GdkGeometry g{};
  g.min_width = std::max(minw, 1);
  g.min_height = std::max(minh, 1);
  g.max_width = std::max(maxw, g.min_width);
  g.max_height = std::max(maxh, g.min_height);
  g.base_width = p->width;
  g.base_height = p->height;
  g.width_inc = std::max(stepw, 1);
  g.height_inc = std::max(steph, 1);
  gtk_window_set_geometry_hints(
      win, nullptr, &g,
      static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE | GDK_HINT_RESIZE_INC |
                                  GDK_HINT_BASE_SIZE));
}

void WinEnable(XwPlatform* p, int enable) { gtk_widget_set_sensitive(Win(p), enable ? TRUE : FALSE); }

// The damaged part of the surface, in the content's coordinates, is
// invalidated on the GDK window that shows it: the content (a GtkFixed
// without a window of its own) sits below the menu strip, at its allocation
// in that window.
void WinDamage(XwPlatform* p, int x, int y, int width, int height) {
  if (!p->fixed) return;
  GdkWindow* window = gtk_widget_get_window(Fixed(p));
  if (!window) return;
  GdkRectangle r = {x, y, width, height};
  if (!gtk_widget_get_has_window(Fixed(p))) {
    GtkAllocation a;
    gtk_widget_get_allocation(Fixed(p), &a);
    r.x += a.x;
    r.y += a.y;
  }
  gdk_window_invalidate_rect(window, &r, TRUE);
}

void WinSync(XwPlatform*) {
  for (int i = 0; i < 1000 && g_main_context_pending(nullptr); i++)
    g_main_context_iteration(nullptr, FALSE);
  gdk_display_flush(Display);
}

void WinCursor(XwPlatform* p, void* cursor) {
  GdkWindow* gw = gtk_widget_get_window(Win(p));
  if (gw) gdk_window_set_cursor(gw, static_cast<GdkCursor*>(cursor));
}

void WinFullscreen(XwPlatform*, int) {}  // no dock to hide on X11

void* CursorCreate(const uint32_t* argb, int width, int height, int hotx, int hoty) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  uint8_t* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < height; y++)
    memcpy(data + y * stride, argb + y * width, static_cast<size_t>(width) * 4);
  cairo_surface_mark_dirty(s);
  GdkCursor* c = gdk_cursor_new_from_surface(Display, s, hotx, hoty);
  cairo_surface_destroy(s);
  return c;
}

void* CursorSystem(int which) {
  static const char* const kNames[3] = {"default", "crosshair", "grab"};
  GdkCursor* c = gdk_cursor_new_from_name(Display, kNames[which < 0 || which > 2 ? 0 : which]);
  if (!c) c = gdk_cursor_new_for_display(Display, GDK_LEFT_PTR);
  return c;
}

void CursorFree(void* cursor) {
  if (cursor) g_object_unref(static_cast<GdkCursor*>(cursor));
}

gboolean Wake(gpointer flag) {
  *static_cast<int*>(flag) = 1;
  return G_SOURCE_REMOVE;
}

void Pump(int timeout_ms) {
  if (timeout_ms == 0) {
    for (int i = 0; i < 1000 && g_main_context_pending(nullptr); i++)
      g_main_context_iteration(nullptr, FALSE);
    return;
  }
  int before = XwQueueLength();
  int fired = 0;
  guint source = timeout_ms > 0 ? g_timeout_add(static_cast<guint>(timeout_ms), Wake, &fired) : 0;
  while (!fired && XwQueueLength() == before) g_main_context_iteration(nullptr, TRUE);
  if (source && !fired) g_source_remove(source);
}

int64_t NowUs() { return g_get_monotonic_time(); }

void Beep() {
  if (Display) gdk_display_beep(Display);
}

}  // namespace

const XwBackend XwGtkBackend = {
    "gtk",       Open,         Close,     Screen,    WinCreate,     WinDestroy,
    WinBounds,   WinGetBounds, WinShow,   WinFront,  WinTitle,      WinSizes,
    WinEnable,   WinDamage,    WinSync,   WinCursor, WinFullscreen, CursorCreate,
    CursorSystem, CursorFree,  Pump,      NowUs,     Beep,
};

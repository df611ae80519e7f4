// Toolkit internals shared by the toolkit's own modules and its backends: the
// backing store of a top-level window, raw input from the backend, the event
// queue and the backend interface. Not for use outside toolkit/.
#pragma once

#include <cairo.h>

#include "toolkit/xw.h"

// A top-level window or docked panel as the toolkit keeps it: its backing
// surface (every drawing call draws here, at any time) and the backend's
// native window. Owned by the top-level record; virtual windows share it.
struct XwPlatform {
  XwWindow* owner;
  cairo_surface_t* surface;  // CAIRO_FORMAT_RGB24, width x height of the content
  int width, height;
  int damage_x0, damage_y0, damage_x1, damage_y1;  // not yet on the screen; x1 <= x0: none
  int shown;
  int docked;
  void* native;       // backend: GtkWindow*
  void* box;          // backend: vertical box (menu strip on top, content below)
  void* fixed;        // backend: GtkFixed of the content (controls go here)
  void* cursor;       // cursor currently shown over the native window
};

// Raw input as the backend delivers it; the toolkit's handlers turn it into
// Inp when it is taken from the queue (so grabs and hit boxes are decided in
// event order).
enum XwRawKind : int {
  XR_MOTION = 1,
  XR_DOWN,
  XR_UP,
  XR_KEY_DOWN,
  XR_KEY_REPEAT,
  XR_KEY_UP,
  XR_MODIFIERS,
  XR_BOUNDS,   // the window's content rectangle changed (screen coordinates)
  XR_DRAW,     // the window needs its content (first shown, grown)
  XR_CLOSE,
  XR_QUIT,
  XR_PREFERENCES,
  XR_OPEN,     // path (Mac Roman) of a document to open
  XR_ACTIVATE, // detail 1 activated, 0 deactivated
};

struct XwRaw {
  int kind;
  XwWindow* window;     // top-level record the input arrived at
  int root_x, root_y;   // pointer on the screen
  int button;           // 1..5 (toolkit numbering), 0 none
  int key;              // toolkit key code (mapped by the backend), 0 unmapped
  int modifiers;        // XS_ bits of the keyboard
  int time;             // ms
  int tablet;           // 1 for a tablet point: pressure and tilt valid
  int pressure;         // 0..65535
  int tilt_x, tilt_y;
  int tablet_buttons;   // tablet button bits (bit 0 tip)
  int rect_x, rect_y, rect_w, rect_h;  // XR_BOUNDS: new content rectangle
  int detail;
  char path[XW_PATH_MAX];
};

// Queues raw input behind everything queued so far (backends and tests).
void XwQueueRaw(const XwRaw& raw);
// Number of entries in the toolkit's queue.
int XwQueueLength();
// Clock of the toolkit in microseconds (the backend's).
int64_t XwNowUs();

// The backend interface: what the toolkit needs of a windowing system.
struct XwBackend {
  const char* name;
  bool (*open)(int argc, char** argv);
  void (*close)();
  void (*screen)(int* width, int* height, int* menubar);
  // Makes the native window of p at the content rectangle; type 0..7 from the
  // style byte (-1 the default document window), style the whole style byte.
  void (*win_create)(XwPlatform* p, int type, int style, int x, int y, int width,
                     int height);
  void (*win_destroy)(XwPlatform* p);
  void (*win_bounds)(XwPlatform* p, int x, int y, int width, int height);
  void (*win_get_bounds)(XwPlatform* p, int* x, int* y, int* width, int* height);
  void (*win_show)(XwPlatform* p, int show);  // p->shown still holds the old state
  void (*win_front)(XwPlatform* p);
  void (*win_title)(XwPlatform* p, const char* utf8);
  void (*win_sizes)(XwPlatform* p, int minw, int minh, int maxw, int maxh, int stepw,
                    int steph);
  void (*win_enable)(XwPlatform* p, int enable);
  void (*win_damage)(XwPlatform* p, int x, int y, int width, int height);
  void (*win_sync)(XwPlatform* p);
  void (*win_cursor)(XwPlatform* p, void* cursor);
  void (*win_fullscreen)(XwPlatform* p, int on);
  void* (*cursor_create)(const uint32_t* argb, int width, int height, int hotx, int hoty);
  void* (*cursor_system)(int which);  // 0 arrow, 1 crosshair, 2 open hand
  void (*cursor_free)(void* cursor);  // a cursor of cursor_create or cursor_system
  // Handles native events for at most timeout_ms (-1: until one arrives, 0: poll).
  void (*pump)(int timeout_ms);
  int64_t (*now_us)();
  void (*beep)();
};

extern const XwBackend* XwB;        // the backend in use (set by XwSession)
extern const XwBackend XwHeadlessBackend;
extern const XwBackend XwGtkBackend;

// The toolkit's key code of a GDK key symbol (GTK backend); 0 for none.
int XwGtkKeyCode(unsigned keyval);

// Before GTK starts: without a session bus, GSettings (the file chooser's
// settings) would go to dconf, which warns on the terminal at every read and
// write; its memory backend is chosen then (GSETTINGS_BACKEND=memory). A
// backend the user chose, a bus address or the user's bus socket
// ($XDG_RUNTIME_DIR/bus) leave the environment as it is.
void XwSettingsWithoutBus();

// Headless clock: moves the toolkit clock forward (tests).
void XwHeadlessAdvance(int milliseconds);

// Set by the control module: selects an edit box's text when it gains the
// focus (event 788 with detail 1 taken from the queue).
extern void (*XwEditFocusHook)(XwWindow* window, int item);

// The window module's calls for controls, made through XwControlHook when the
// control module has set it: the record is being destroyed, was moved (the
// record holds the new rectangle), shown or hidden (the shown bit is set),
// enabled or disabled (the enabled byte is set), or given the keyboard focus.
enum : int { XH_DESTROY = 1, XH_MOVE, XH_SHOW, XH_ENABLE, XH_FOCUS };
extern void (*XwControlHook)(XwWindow* control, int op);

// A new zero-initialised record (background none, cursor entry 0, enabled),
// appended to the global list and to parent's children; for the constructors
// of controls.
XwWindow* XwNewChild(XwWindow* parent);

// Module hooks between the toolkit's files.
void XwEventsReset();                       // session start and end: queue, timers, grabs
void XwDrawReset();                         // session start and end: colour and dashes
void XwFontsEnd();                          // session end: font records, measuring context
void XwImagesEnd();                         // session end: cursors, icon caches, cursor bitmaps
// The end of a module that keeps state of its own (menus, controls, their
// backends): registered by the module when it first makes such state, called
// by XwEndSession, last registered first, once every window record is gone
// and before the backend closes. Each end leaves its module as it was before
// the first session. Registering an end again does nothing.
void XwAtSessionEnd(void (*end)());
void XwPurgeWindowEvents(XwWindow* window); // destroy: queued events of window
void XwTimerRemoveAll(XwWindow* window);
void XwFontsInit();                         // theme fonts
void XwDamage(XwWindow* window, int x, int y, int width, int height);  // window coords
void XwFlushDamage();                       // hands pending damage to the backend
cairo_t* XwContext();                       // context of XW, built on demand
void XwClearWindowArea(XwWindow* window, int x, int y, int width, int height);
uint32_t XwBrushColour(int brush);
XwWindow* XwTopLevel(XwWindow* window);

// The surface a window draws into: a virtual window's own (XwOwnSurface) or
// its top-level window's; (ox, oy) added to the window's coordinates give the
// surface's; width x height the surface's size. surface null: none.
struct XwSurfaceRef {
  cairo_surface_t* surface;
  int ox, oy;
  int width, height;
};
XwSurfaceRef XwSurfaceOf(const XwWindow* window);
// The surface shown at (x, y) of top-level window p's content, with the
// offset from the content's coordinates to its own.
XwSurfaceRef XwShownSurfaceAt(const XwPlatform* p, int x, int y);
// Own surfaces: sized again after the window's size changed, dropped with the
// window, moved as a whole (1 when the window's ring moved by (dx, dy), 0:
// move the pixels), and painted over the content of p where they are shown.
void XwLayerFit(XwWindow* window);
void XwLayerDrop(XwWindow* window);
int XwLayerScroll(XwWindow* window, int dx, int dy);
void XwPaintLayers(const XwPlatform* p, cairo_t* cr);

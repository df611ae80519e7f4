// Toolkit session, window records, the tree and global list of all records,
// geometry, showing and focus, and the current drawing window with its stack
// and clip. Owns W_Root, the global list (W_Start .. W_End), XW and XStack;
// each top-level record owns its XwPlatform (backing surface).
#include <cairo.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <vector>

#include "toolkit/xw_internal.h"

XwWindow* W_Root = nullptr;
XwWindow* W_Start = nullptr;
XwWindow* W_End = nullptr;
XwWindow* XW = nullptr;
XwWindow* XStack[XW_STACK_MAX];
int XStackCount = 0;
char SessionName[XW_NAME_MAX];
char SessionTitle[XW_NAME_MAX];
int OSversion = 0x1040;
int XW_SCREENX = 0, XW_SCREENY = 0;
double XW_SCREENRES = 72.0 / 25.4;
uint32_t CL_HILIGHT = 0xD77538;
uint32_t CL_HILIGHTTEXT = 0xFFFFFF;
const XwBackend* XwB = nullptr;

void (*XwControlHook)(XwWindow* control, int op) = nullptr;

static int MenuBarHeight = 0;
// Saved windows beyond the XW_STACK_MAX entries of XStack, so that deeper
// nesting still pops back in order.
static std::vector<XwWindow*> StackOverflow;
// Ends of the modules that registered one (XwAtSessionEnd).
static void (*SessionEnds[XW_SESSION_ENDS])();
static int SessionEndCount = 0;

// ---------------------------------------------------------------------------
// Small helpers

static void CopyText(char* out, size_t size, const char* text) {
  if (!text) text = "";
  size_t n = strnlen(text, size - 1);
  memcpy(out, text, n);
  out[n] = 0;
}

static XwWindow* NewRecord() {
  auto* w = static_cast<XwWindow*>(calloc(1, sizeof(XwWindow)));
  if (!w) abort();  // the toolkit cannot go on without its records
  w->background = XC_NONE;
  w->cursor = XWcursors[0];
  w->enabled = 1;
  return w;
}

static void AddChild(XwWindow* parent, XwWindow* child) {
  for (int i = 0; i < parent->nchild; i++) {
    if (!parent->children[i]) {
      parent->children[i] = child;
      return;
    }
  }
  if (parent->nchild == parent->childcap) {
    int cap = parent->childcap + XW_CHILD_STEP;
    auto* grown = static_cast<XwWindow**>(realloc(parent->children, cap * sizeof(XwWindow*)));
    if (!grown) abort();
    parent->children = grown;
    parent->childcap = static_cast<int16_t>(cap);
  }
  parent->children[parent->nchild++] = child;
}

static void AppendToList(XwWindow* w) {
  if (!W_Start) {
    W_Start = W_End = w;
    return;
  }
  w->prev = W_End;
  W_End->next = w;
  W_End = w;
}

static bool IsControl(const XwWindow* w) {
  return w->kind != XW_KIND_WINDOW && w->kind != XW_KIND_VIRTUAL;
}

static void ControlOp(XwWindow* w, int op) {
  if (XwControlHook && IsControl(w)) XwControlHook(w, op);
}

XwWindow* XwNewChild(XwWindow* parent) {
  if (!parent) return nullptr;
  XwWindow* w = NewRecord();
  w->parent = parent;
  AppendToList(w);
  AddChild(parent, w);
  return w;
}

XwWindow* XwTopLevel(XwWindow* w) {
  while (w && w->kind != XW_KIND_WINDOW) w = w->parent;
  return w;
}

uint32_t XwBrushColour(int brush) {
  // Theme brushes as plain colours: dialog and alert backgrounds light grey,
  // floating and toolbar backgrounds a little darker.
  switch (brush) {
    case 1: return 0xECECEC;    // modeless dialog
    case 3: return 0xE0E0E0;    // docked panels
    case 7: return 0xE8E8E8;    // floating / utility windows
    case 15: return 0xD8D8D8;   // list view background
    case 52: return 0xEDEDED;   // document window background
    default: return 0xECECEC;
  }
}

static void SetSurfaceSize(XwPlatform* p, int width, int height) {
  width = std::clamp(width, 1, XW_SIDE_MAX);
  height = std::clamp(height, 1, XW_SIDE_MAX);
  if (p->surface && p->width == width && p->height == height) return;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  if (p->surface) {
    cairo_set_source_surface(cr, p->surface, 0, 0);
    cairo_paint(cr);
    cairo_surface_destroy(p->surface);
  }
  cairo_destroy(cr);
  p->surface = s;
  p->width = width;
  p->height = height;
}

// Drops the cached context and clip of w and of every record below it that
// shares its surface.
static void ResetTree(XwWindow* w) {
  if (!w) return;
  ResetClipMask(w);
  for (int i = 0; i < w->nchild; i++) {
    XwWindow* c = w->children[i];
    if (c && c->kind != XW_KIND_WINDOW) ResetTree(c);
  }
}

// ---------------------------------------------------------------------------
// Session

void XwSession(const char* name, const char* title, int flags, int argc, char** argv) {
  (void)flags;  // the preferences command has no place outside the Mac menu
  const char* which = getenv("XW_BACKEND");
  if (which && strcmp(which, "headless") == 0) {
    XwB = &XwHeadlessBackend;
    XwB->open(argc, argv);
  } else if (XwGtkBackend.open(argc, argv)) {
    XwB = &XwGtkBackend;
  } else {
    // A graphical program without its display cannot do anything useful;
    // say so instead of running blind.
    fprintf(stderr, "%s: cannot open the display (set DISPLAY, or XW_BACKEND=headless)\n",
            name && *name ? name : "Velmora");
    exit(1);
  }
  // Every session takes the user's locale from the environment (GTK does so
  // only the first time a process starts it); numbers in the suite's files
  // and texts always use the "C" form (a decimal point, no grouping).
  if (XwBackendName() && std::strcmp(XwBackendName(), "gtk") == 0) setlocale(LC_ALL, "");
  setlocale(LC_NUMERIC, "C");
  XwCocoaInit();
  XwDrawReset();
  CopyText(SessionName, sizeof SessionName, name);
  CopyText(SessionTitle, sizeof SessionTitle, title);
  XwEventsReset();
  CL_HILIGHT = 0xD77538;
  CL_HILIGHTTEXT = 0xFFFFFF;
  if (!W_Root) W_Root = NewRecord();
  XwB->screen(&XW_SCREENX, &XW_SCREENY, &MenuBarHeight);
  XW_SCREENRES = 72.0 / 25.4;
  XwFontsInit();
  const char* home = getenv("HOME");
  if (home && *home && chdir(home) != 0) {
    // staying in the current folder is harmless
  }
}

void XwAtSessionEnd(void (*end)()) {
  if (!end) return;
  for (int i = 0; i < SessionEndCount; i++)
    if (SessionEnds[i] == end) return;
  if (SessionEndCount == XW_SESSION_ENDS) abort();  // more modules than the table holds
  SessionEnds[SessionEndCount++] = end;
}

// Ends the session: every window record goes, then each module drops what it
// made (menus, controls, queued events, timers, cursors, icon caches, fonts),
// and the backend closes. Afterwards the toolkit is as it was before the first
// XwSession, so that a new session starts the same way. Nothing happens
// without a session.
void XwEndSession() {
  if (!XwB && !W_Root) return;
  for (int k = 0; k < XW_TIMER_SLOTS; k++) Timers[k].id = 0;
  while (W_Start) {
    XwWindow* w = W_Start;
    while (w && w->parent != W_Root) w = w->next;
    if (!w) break;
    XwDestroy(w);
  }
  // Records that hang off no top-level window (none should) go as well.
  while (W_Start) XwDestroy(W_Start);
  for (int i = SessionEndCount - 1; i >= 0; i--) SessionEnds[i]();
  XwEventsReset();
  XwImagesEnd();
  XwFontsEnd();
  XwDrawReset();
  if (W_Root) {
    free(W_Root->children);
    free(W_Root);
    W_Root = nullptr;
  }
  W_Start = W_End = nullptr;
  XW = nullptr;
  memset(XStack, 0, sizeof XStack);
  XStackCount = 0;
  StackOverflow.clear();
  StackOverflow.shrink_to_fit();
  SessionName[0] = SessionTitle[0] = 0;
  XW_SCREENX = XW_SCREENY = 0;
  MenuBarHeight = 0;
  if (XwB) XwB->close();
  XwB = nullptr;
}

const char* XwBackendName() { return XwB ? XwB->name : "none"; }

// ---------------------------------------------------------------------------
// Creation

static XwWindow* CreateTopLevel(int style_value, int x, int y, int width, int height,
                                XwCallback callback) {
  XwWindow* w = NewRecord();
  int style = -1, type = -1;
  if (style_value >= -256 && style_value <= -1) {
    style = style_value & 0xFF;
    type = style & 7;
  }
  static const int16_t kBrush[8] = {52, 0, 7, 1, 7, 0, 3, 0};
  w->brush = type < 0 ? 52 : kBrush[type];
  bool cover = width == 0 || height == 0;
  if (cover) {
    x = 0;
    y = MenuBarHeight;
    width = XW_SCREENX;
    height = XW_SCREENY - MenuBarHeight;
  }
  width = std::clamp(width, 1, XW_SIDE_MAX);
  height = std::clamp(height, 1, XW_SIDE_MAX);
  auto* p = static_cast<XwPlatform*>(calloc(1, sizeof(XwPlatform)));
  if (!p) abort();
  p->owner = w;
  p->damage_x1 = -1;
  SetSurfaceSize(p, width, height);
  w->platform = p;
  w->x = static_cast<int16_t>(x);
  w->y = static_cast<int16_t>(y);
  w->width = static_cast<int16_t>(width);
  w->height = static_cast<int16_t>(height);
  XwB->win_create(p, type, style < 0 ? 0x38 : style, x, y, width, height);
  int bx = x, by = y, bw = width, bh = height;
  XwB->win_get_bounds(p, &bx, &by, &bw, &bh);
  w->x = static_cast<int16_t>(bx);
  w->y = static_cast<int16_t>(by);
  if (cover) XwB->win_fullscreen(p, 1);
  if (type == 3 || type == 6) XwB->win_front(p);
  w->minw = w->maxw = w->width;
  w->minh = w->maxh = w->height;
  bool first = W_Start == nullptr;
  AppendToList(w);
  if (first) XwB->win_title(p, SessionTitle);
  w->parent = W_Root;
  AddChild(W_Root, w);
  w->callback = callback;
  return w;
}

static XwWindow* CreateVirtual(XwWindow* parent, int x, int y, int width, int height,
                               XwCallback callback) {
  XwWindow* w = NewRecord();
  w->kind = XW_KIND_VIRTUAL;
  int sx = 0, sy = 0;
  XwWindow* top = parent;
  while (top && top->kind == XW_KIND_VIRTUAL) {
    sx += top->x;
    sy += top->y;
    top = top->parent;
  }
  if (!top) top = parent;
  w->ox = static_cast<int16_t>(x + sx);
  w->oy = static_cast<int16_t>(y + sy);
  w->x = static_cast<int16_t>(x);
  w->y = static_cast<int16_t>(y);
  w->width = static_cast<int16_t>(width);
  w->height = static_cast<int16_t>(height);
  w->platform = top->platform;
  w->parent = top;
  w->callback = callback;
  top->state |= XW_STATE_HAS_VIRTUAL;
  AppendToList(w);
  AddChild(top, w);
  return w;
}

XwWindow* XwCreate(XwRef parent, int x, int y, int width, int height,
                   XwCallback callback) {
  if (!XwB || !W_Root) return nullptr;
  if (parent.v < 1)
    return CreateTopLevel(static_cast<int>(std::max<intptr_t>(parent.v, -100000)), x, y,
                          width, height, callback);
  return CreateVirtual(parent.window(), x, y, width, height, callback);
}

XwWindow* XwCreateDocked(XwWindow* parent, int x, int y, int width, int height,
                         XwCallback callback) {
  if (!XwB || !parent) return nullptr;
  XwWindow* w = NewRecord();
  auto* p = static_cast<XwPlatform*>(calloc(1, sizeof(XwPlatform)));
  if (!p) abort();
  p->owner = w;
  p->docked = 1;
  p->damage_x1 = -1;
  width = std::clamp(width, 1, XW_SIDE_MAX);
  height = std::clamp(height, 1, XW_SIDE_MAX);
  SetSurfaceSize(p, width, height);
  w->platform = p;
  w->brush = 3;
  w->x = static_cast<int16_t>(x);
  w->y = static_cast<int16_t>(y);
  w->width = static_cast<int16_t>(width);
  w->height = static_cast<int16_t>(height);
  w->minw = w->maxw = w->width;
  w->minh = w->maxh = w->height;
  w->state = XW_STATE_DOCKED;
  w->parent = parent;
  w->callback = callback;
  XwB->win_create(p, -2, 0, x, y, width, height);
  AppendToList(w);
  AddChild(parent, w);
  return w;
}

// ---------------------------------------------------------------------------
// Destruction

void XwDestroy(XwWindow* w) {
  if (!w || w == W_Root) return;
  XwTimerRemoveAll(w);
  if (w->parent) ResetClipMask(w->parent);
  if (GrabWindow == w && !ActiveGrab) {
    GrabWindow = nullptr;
    PassiveGrab = 0;
  }
  if (GrabWindow == w) {  // an active grab of a window that goes: end it
    GrabWindow = nullptr;
    ActiveGrab = 0;
    PassiveGrab = 0;
    GrabCursor = nullptr;
  }
  if (Inp.focus == w) Inp.focus = nullptr;
  if (Inp.window == w) Inp.window = nullptr;
  for (int i = 0; i < w->nchild; i++) {
    if (w->children[i]) XwDestroy(w->children[i]);
  }
  free(w->children);
  w->children = nullptr;
  if (w->boxes) {
    free(w->boxes->boxes);
    free(w->boxes);
  }
  if (!(w->state & XW_STATE_DATA_NOT_OWNED)) free(w->data);
  ResetClipMask(w);
  XwLayerDrop(w);
  if (w->kind == XW_KIND_WINDOW && w->platform) {
    XwPlatform* p = w->platform;
    XwB->win_destroy(p);
    if ((w->state & XW_STATE_DOCKED) && W_Start && W_Start != w && W_Start->platform)
      XwB->win_front(W_Start->platform);  // activation goes back to the main window
    if (p->surface) cairo_surface_destroy(p->surface);
    free(p);
    w->platform = nullptr;
  }
  ControlOp(w, XH_DESTROY);
  free(w->text);
  // unlink from the global list
  if (w->prev) w->prev->next = w->next;
  if (w->next) w->next->prev = w->prev;
  if (W_Start == w) W_Start = w->next;
  if (W_End == w) W_End = w->prev;
  // empty the slot in the parent
  XwWindow* parent = w->parent;
  if (parent) {
    for (int i = 0; i < parent->nchild; i++)
      if (parent->children[i] == w) parent->children[i] = nullptr;
    if (w->kind == XW_KIND_VIRTUAL) {
      parent->state &= ~XW_STATE_HAS_VIRTUAL;
      for (int i = 0; i < parent->nchild; i++)
        if (parent->children[i] && parent->children[i]->kind == XW_KIND_VIRTUAL)
          parent->state |= XW_STATE_HAS_VIRTUAL;
    }
  }
  XwPurgeWindowEvents(w);
  // The current window and the stack never keep a freed record.
  if (XW == w) XW = nullptr;
  for (int i = 0; i < XStackCount; i++)
    if (XStack[i] == w) XStack[i] = nullptr;
  for (XwWindow*& saved : StackOverflow)
    if (saved == w) saved = nullptr;
  free(w);
}

// ---------------------------------------------------------------------------
// Geometry

static void PostExpose(XwWindow* w, int width, int height) {
  Inp.rect_x = 0;
  Inp.rect_y = 0;
  Inp.rect_w = width;
  Inp.rect_h = height;
  XwSendEvent(w, XE_EXPOSE, 0, 0, 0);
}

void XwMove(XwWindow* w, int x, int y, int width, int height) {
  if (!w) return;
  if (w == W_Start && XwB && w->platform) XwB->win_fullscreen(w->platform, 0);
  width = std::clamp(width, 0, XW_SIDE_MAX);
  height = std::clamp(height, 0, XW_SIDE_MAX);
  if (w->kind == XW_KIND_VIRTUAL) {
    if (w->x == x && w->y == y && w->width == width && w->height == height) return;
    w->x = w->ox = static_cast<int16_t>(x);
    w->y = w->oy = static_cast<int16_t>(y);
    w->width = static_cast<int16_t>(width);
    w->height = static_cast<int16_t>(height);
    XwWindow* parent = w->parent;
    ResetClipMask(w);
    XwLayerFit(w);
    ResetTree(parent);
    PostExpose(parent, parent->width, parent->height);
    PostExpose(w, w->width, w->height);
    for (int i = 0; i < parent->nchild; i++) {
      XwWindow* c = parent->children[i];
      if (c && c->kind == XW_KIND_VIRTUAL && c != w) PostExpose(c, c->width, c->height);
    }
    return;
  }
  if (w->kind != XW_KIND_WINDOW) {
    // Controls: a shown control's new rectangle is first erased in its
    // parent's background; the control module then places the native control
    // and the record keeps the rectangle (push buttons three pixels higher).
    if ((w->state & XW_STATE_SHOWN) && w->parent)
      XwClearWindowArea(w->parent, x, y, width, height);
    if (w->kind == XW_KIND_BUTTON && w->style < 0x100000) height += 3;
    w->x = static_cast<int16_t>(x);
    w->y = static_cast<int16_t>(y);
    w->width = static_cast<int16_t>(width);
    w->height = static_cast<int16_t>(height);
    ControlOp(w, XH_MOVE);
    if (w->parent) ResetClipMask(w->parent);
    return;
  }
  XwPlatform* p = w->platform;
  if (w->state & XW_STATE_DOCKED && w->parent) {
    x += w->parent->x;
    y += w->parent->y;
  }
  ResetTree(w);
  width = std::max(width, 1);
  height = std::max(height, 1);
  SetSurfaceSize(p, width, height);
  w->x = static_cast<int16_t>(x);
  w->y = static_cast<int16_t>(y);
  w->width = static_cast<int16_t>(width);
  w->height = static_cast<int16_t>(height);
  XwB->win_bounds(p, x, y, width, height);
  if (w == W_Start) {  // docked panels moved with it
    for (int i = 0; i < w->nchild; i++) {
      XwWindow* c = w->children[i];
      if (!c || !(c->state & XW_STATE_DOCKED) || !c->platform) continue;
      int cx = c->x, cy = c->y, cw = c->width, ch = c->height;
      XwB->win_get_bounds(c->platform, &cx, &cy, &cw, &ch);
      c->x = static_cast<int16_t>(cx);
      c->y = static_cast<int16_t>(cy);
    }
  }
  Inp.rect_x = x;
  Inp.rect_y = y;
  Inp.rect_w = width;
  Inp.rect_h = height;
  XwSendEvent(w, XE_CONFIGURE, 0, 0, 0);
}

void XwCenter(XwWindow* w, const XwWindow* ref) {
  if (!w || !ref) return;
  XwMove(w, ref->x + ref->width / 2 - w->width / 2, ref->y + ref->height / 2 - w->height / 2,
         w->width, w->height);
}

void XwSetFullScreen() {
  XwWindow* w = W_Start;
  if (!w) return;
  XwMove(w, 0, MenuBarHeight, XW_SCREENX, XW_SCREENY - MenuBarHeight);
  XwB->win_fullscreen(w->platform, 1);
}

void XwShow(XwWindow* w, int show) {
  if (!w) return;
  show = show ? 1 : 0;
  if (w->kind == XW_KIND_WINDOW) {
    XwPlatform* p = w->platform;
    XwB->win_show(p, show);  // sees the old p->shown
    p->shown = show;
    if (show) {
      int x = w->x, y = w->y, width = w->width, height = w->height;
      XwB->win_get_bounds(p, &x, &y, &width, &height);
      w->x = static_cast<int16_t>(x);
      w->y = static_cast<int16_t>(y);
    }
    return;
  }
  int shown = (w->state & XW_STATE_SHOWN) ? 1 : 0;
  if (shown == show) return;
  if (show)
    w->state |= XW_STATE_SHOWN;
  else
    w->state &= ~XW_STATE_SHOWN;
  XwWindow* parent = w->parent;
  if (w->kind == XW_KIND_VIRTUAL) {
    ResetTree(parent);
    if (show)
      PostExpose(w, w->width, w->height);
    else
      PostExpose(parent, parent->width, parent->height);
    for (int i = 0; i < w->nchild; i++) {
      XwWindow* c = w->children[i];
      if (c && IsControl(c)) XwShow(c, show);
    }
    return;
  }
  if (parent) ResetClipMask(parent);
  if (show && parent) XwClearWindowArea(parent, w->x, w->y, w->width, w->height);
  ControlOp(w, XH_SHOW);
}

void XwEnable(XwWindow* w, int enable) {
  if (!w) return;
  w->enabled = enable ? 1 : 0;
  if (w->kind == XW_KIND_WINDOW && w->platform) XwB->win_enable(w->platform, w->enabled);
  ControlOp(w, XH_ENABLE);
}

void XwSetFocus(XwWindow* w, int) {
  XwWindow* top = XwTopLevel(w);
  if (!top) return;
  if (top->platform) XwB->win_front(top->platform);
  Inp.focus = top;
  ControlOp(w, XH_FOCUS);
}

void XwSetSizes(XwWindow* w, int minw, int minh, int maxw, int maxh, int stepw, int steph,
                int, int) {
  if (!w) return;
  w->minw = static_cast<int16_t>(minw);
  w->minh = static_cast<int16_t>(minh);
  w->maxw = static_cast<int16_t>(maxw);
  w->maxh = static_cast<int16_t>(maxh);
  w->stepw = static_cast<int16_t>(stepw);
  w->steph = static_cast<int16_t>(steph);
  if (w->kind == XW_KIND_WINDOW && w->platform)
    XwB->win_sizes(w->platform, minw, minh, maxw ? maxw : XW_SCREENX,
                   maxh ? maxh : XW_SCREENY, stepw, steph);
}

void XwSetGround(XwWindow* w, const uint32_t* colour, int kind) {
  if (!w) return;
  if (colour) {
    w->brush = 0;
    w->background = *colour;
    return;
  }
  switch (kind) {
    case 1: w->brush = 15; break;
    case 2: w->brush = 1; break;
    case 3: w->brush = 7; break;
    case 4: w->brush = 52; break;
    default: w->brush = static_cast<int16_t>(kind); break;
  }
}

void XwSetTitle(XwWindow* w, const char* text) {
  if (!w || w->kind != XW_KIND_WINDOW || !w->platform) return;
  char utf8[1024];
  XwMacRomanToUtf8(text ? text : "", utf8, sizeof utf8);
  XwB->win_title(w->platform, utf8);
}

XwWindow* XwFind(XwWindow* w, int id) {
  if (!w) return nullptr;
  for (int i = 0; i < w->nchild; i++)
    if (w->children[i] && w->children[i]->id == id) return w->children[i];
  return nullptr;
}

int IsSubWindow(const XwWindow* ancestor, const XwWindow* w) {
  if (!ancestor || !w) return 0;
  for (int i = 0; i < ancestor->nchild; i++) {
    const XwWindow* c = ancestor->children[i];
    if (!c) continue;
    if (c == w || IsSubWindow(c, w)) return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Current window, stack and clip

void ResetClipMask(XwWindow* w) {
  if (!w) return;
  if (w->gc) {
    cairo_destroy(static_cast<cairo_t*>(w->gc));
    w->gc = nullptr;
  }
  if (w->clip) {
    cairo_region_destroy(static_cast<cairo_region_t*>(w->clip));
    w->clip = nullptr;
  }
}

// The clip of w in its own coordinates: its clip rectangle (or the whole
// window), less every shown child; empty for a hidden virtual window.
static cairo_region_t* BuildClip(const XwWindow* w) {
  cairo_rectangle_int_t r = {0, 0, w->width, w->height};
  if (w->cw != 0 && w->ch != 0) r = {w->cx, w->cy, w->cw, w->ch};
  if (w->kind == XW_KIND_VIRTUAL && !(w->state & XW_STATE_SHOWN)) r = {0, 0, 0, 0};
  cairo_region_t* region = cairo_region_create_rectangle(&r);
  for (int i = 0; i < w->nchild; i++) {
    const XwWindow* c = w->children[i];
    if (!c || c->kind == XW_KIND_WINDOW || !(c->state & XW_STATE_SHOWN)) continue;
    // A virtual window nested in a virtual window keeps x, y relative to that
    // one; its place in the top-level window is its origin.
    int cx = c->kind == XW_KIND_VIRTUAL ? c->ox : c->x;
    int cy = c->kind == XW_KIND_VIRTUAL ? c->oy : c->y;
    cairo_rectangle_int_t cr = {cx, cy, c->width, c->height};
    cairo_region_subtract_rectangle(region, &cr);
  }
  return region;
}

static void BuildContext(XwWindow* w) {
  const XwSurfaceRef s = XwSurfaceOf(w);
  if (!s.surface) return;
  cairo_t* cr = cairo_create(s.surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_line_width(cr, 1.0);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_set_source_rgb(cr, 0, 0, 0);
  if (s.ox != 0 || s.oy != 0) cairo_translate(cr, s.ox, s.oy);
  auto* region = BuildClip(w);
  int n = cairo_region_num_rectangles(region);
  for (int i = 0; i < n; i++) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(region, i, &r);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
  }
  cairo_clip(cr);
  w->clip = region;
  w->gc = cr;
}

void XwSet(XwWindow* w) {
  if (w == XW && (!w || w->gc)) return;
  XW = w;
  if (!w) return;
  if (!w->gc) BuildContext(w);
}

cairo_t* XwContext() {
  if (!XW) return nullptr;
  if (!XW->gc) BuildContext(XW);
  return static_cast<cairo_t*>(XW->gc);
}

void XwPush(XwWindow* w) {
  if (XStackCount < XW_STACK_MAX)
    XStack[XStackCount++] = XW;
  else
    StackOverflow.push_back(XW);
  XwSet(w);
}

void XwPop() {
  if (!StackOverflow.empty()) {
    XwWindow* w = StackOverflow.back();
    StackOverflow.pop_back();
    XwSet(w);
    return;
  }
  if (XStackCount <= 0) return;
  XwSet(XStack[--XStackCount]);
}

void XwClip(int x, int y, int width, int height) {
  if (!XW) return;
  if (width == 0 || height == 0) x = y = width = height = 0;
  XW->cx = static_cast<int16_t>(x);
  XW->cy = static_cast<int16_t>(y);
  XW->cw = static_cast<int16_t>(width);
  XW->ch = static_cast<int16_t>(height);
  ResetClipMask(XW);
  BuildContext(XW);
}

// ---------------------------------------------------------------------------
// Damage: what was drawn reaches the screen at the next pump or XwSync.

void XwDamage(XwWindow* w, int x, int y, int width, int height) {
  if (!w || !w->platform || width <= 0 || height <= 0) return;
  XwPlatform* p = w->platform;
  if (w->kind == XW_KIND_VIRTUAL) {
    x += w->ox;
    y += w->oy;
  }
  int x0 = std::max(x, 0), y0 = std::max(y, 0);
  int x1 = std::min(x + width, p->width), y1 = std::min(y + height, p->height);
  if (x1 <= x0 || y1 <= y0) return;
  if (p->damage_x1 <= p->damage_x0) {
    p->damage_x0 = x0;
    p->damage_y0 = y0;
    p->damage_x1 = x1;
    p->damage_y1 = y1;
  } else {
    p->damage_x0 = std::min(p->damage_x0, x0);
    p->damage_y0 = std::min(p->damage_y0, y0);
    p->damage_x1 = std::max(p->damage_x1, x1);
    p->damage_y1 = std::max(p->damage_y1, y1);
  }
}

void XwFlushDamage() {
  for (XwWindow* w = W_Start; w; w = w->next) {
    if (w->kind != XW_KIND_WINDOW || !w->platform) continue;
    XwPlatform* p = w->platform;
    if (p->damage_x1 <= p->damage_x0) continue;
    if (p->surface) cairo_surface_flush(p->surface);
    XwB->win_damage(p, p->damage_x0, p->damage_y0, p->damage_x1 - p->damage_x0,
                    p->damage_y1 - p->damage_y0);
    p->damage_x0 = p->damage_x1 = 0;
  }
}

int64_t XwReadPixel(XwWindow* w, int x, int y) {
  if (!w || !w->platform || !w->platform->surface) return -1;
  // What the window shows there: its own surface, or whichever surface is
  // shown at the point of the top-level window's.
  XwSurfaceRef s = XwSurfaceOf(w);
  if (s.surface == w->platform->surface) {
    x += s.ox;
    y += s.oy;
    s = XwShownSurfaceAt(w->platform, x, y);
  }
  x += s.ox;
  y += s.oy;
  if (!s.surface || x < 0 || y < 0 || x >= s.width || y >= s.height) return -1;
  cairo_surface_flush(s.surface);
  const unsigned char* data = cairo_image_surface_get_data(s.surface);
  int stride = cairo_image_surface_get_stride(s.surface);
  uint32_t v;
  memcpy(&v, data + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4, 4);
  // native 0x00RRGGBB to the colour word 0x00BBGGRR
  return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
}

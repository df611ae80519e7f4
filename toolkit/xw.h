// Window toolkit ("Xw"): the procedural layer through which every graphical
// program of the suite opens its session, creates windows, draws and receives
// numbered events. One record type (XwWindow) for windows, docked panels,
// virtual sub-windows and controls; a global event record (Inp); the current
// drawing window (XW) with its stack. The toolkit owns every record it hands
// out and frees it in XwDestroy. It reports no errors: calls given no window
// return without effect. Single-threaded: use it from the event-loop thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "msgcat/macroman.h"
#include "toolkit/xw_limits.h"

// ---------------------------------------------------------------------------
// Records

struct XwWindow;
struct XwPlatform;  // a top-level window's backing surface and native window
struct XwBoxListRec;

// Event handler of a window: reads Inp, returns 0 (handled), 768 or 769 (go
// on waiting) or any other value, which the waiting function returns.
typedef int (*XwCallback)(int type);

// Window kinds.
constexpr uint8_t XW_KIND_WINDOW = 0;    // top-level window or docked panel
constexpr uint8_t XW_KIND_BUTTON = 1;
constexpr uint8_t XW_KIND_CHECK = 2;
constexpr uint8_t XW_KIND_EDIT = 3;
constexpr uint8_t XW_KIND_COMBO = 4;
constexpr uint8_t XW_KIND_LABEL = 5;
constexpr uint8_t XW_KIND_SLIDER = 7;
constexpr uint8_t XW_KIND_COLOR = 8;
constexpr uint8_t XW_KIND_LIST = 9;
constexpr uint8_t XW_KIND_VIRTUAL = 12;  // rectangle of its top-level window

// State bits of XwWindow::state.
constexpr uint16_t XW_STATE_DATA_NOT_OWNED = 0x4;
constexpr uint16_t XW_STATE_EDIT_FOCUS = 0x8;
constexpr uint16_t XW_STATE_SHOWN = 0x10;
constexpr uint16_t XW_STATE_HAS_VIRTUAL = 0x20;
constexpr uint16_t XW_STATE_DOCKED = 0x100;

// One record for every top-level window, docked panel, virtual sub-window and
// control. Callers read position, size, id, kind and value directly.
struct XwWindow {
  XwWindow* parent;     // W_Root for top-level windows; see the kinds
  XwWindow* toolbar;    // virtual sub-window holding the toolbar, or none
  XwWindow* companion;  // edit box of an editable combo box, or none
  XwPlatform* platform; // top-level window's platform window (virtual windows
                        // share their top-level window's); controls: see ctl
  int16_t brush;        // theme background brush, 0 = none
  uint32_t background;  // colour word 0x00BBGGRR, 0xFFFFFFFF (-1) = none
  void* gc;             // drawing context (cairo_t*), built by XwSet
  void* menu;           // menu of a combo box (controls)
  void* clip;           // computed drawing clip (cairo_region_t*), built by XwSet
  void* cursor;         // cursor shown over the window (entry of XWcursors)
  int16_t minw, minh, maxw, maxh;  // resize limits; maximum 0 = screen size
  int16_t stepw, steph;            // resize steps, 0 = free
  XwCallback callback;
  int16_t cx, cy, cw, ch;          // clip rectangle of XwClip; cw or ch 0 = whole
  int16_t ox, oy;                  // origin of a virtual window in its top-level window
  int16_t x, y, width, height;     // see the kinds: screen or parent-relative
  XwBoxListRec* boxes;             // hit boxes, or none
  char* text;                      // owned text of toolkit-drawn controls (malloc, freed with free)
  uint8_t enabled;
  uint8_t kind;
  int16_t nchild;                  // slots in use in children
  int16_t childcap;                // slots allocated in children
  XwWindow** children;             // a destroyed child leaves an empty slot
  XwWindow* next;                  // global list in creation order
  XwWindow* prev;
  int32_t id;                      // control id; 0 for windows
  uint32_t style;                  // control style word; 0 for windows
  int32_t value;                   // control value
  void* data;                      // owned (malloc, freed with free) unless XW_STATE_DATA_NOT_OWNED
  void* extra;                     // menu table of a menu button
  uint16_t state;
  void* ctl;                       // native control of a control (backend's)
};

// The event record: the global Inp and every queued copy.
struct XwEvent {
  XwWindow* window;   // window the event is for
  XwWindow* focus;    // window that receives key events
  int32_t time;       // milliseconds of the event time
  int32_t type;       // event type or key code; 0 = nothing for the caller
  intptr_t detail;    // per type (timer id, value, key code, path buffer ...)
  int32_t item;       // control id, command id or hit-box number
  intptr_t extra;     // per type; 0 for events of DirectSendEvent
  int32_t rect_x, rect_y, rect_w, rect_h;  // configure, expose, hit box
  int32_t root_x, root_y;                  // pointer on the screen
  int32_t x, y;                            // pointer in the event window
  int32_t state;      // bits 0-4 buttons 1-5; 0x20 control; 0x40 shift; 0x80
                      // option; 0x200 caps lock; 0x800 command
  int32_t pressure;   // 0..255 from a tablet
  int32_t tilt_x, tilt_y;
};

// Event types.
constexpr int XE_CONFIGURE = 768;
constexpr int XE_EXPOSE = 769;
constexpr int XE_MOTION = 770;
constexpr int XE_PRESS = 770;       // + button number 1..5
constexpr int XE_PRESS1 = 771;
constexpr int XE_PRESS2 = 772;
constexpr int XE_PRESS3 = 773;
constexpr int XE_RELEASE = 776;
constexpr int XE_MODIFIERS = 777;
constexpr int XE_CLOSE = 778;
constexpr int XE_TIMER = 779;
constexpr int XE_CONTROL = 783;
constexpr int XE_EDIT_FOCUS = 788;
constexpr int XE_EDIT_KEY = 789;
constexpr int XE_EDIT_RETURN = 790;
constexpr int XE_SCROLL_END = 791;
constexpr int XE_SCROLL_TRACK = 792;
constexpr int XE_MENU_OPEN = 793;
constexpr int XE_MENU_COMMAND = 794;
constexpr int XE_TOOLBAR = 795;
constexpr int XE_QUIT = 796;
constexpr int XE_PREFERENCES = 797;
constexpr int XE_OPEN_DOCUMENT = 798;
constexpr int XE_KEY_RELEASE = 800;

// State bits of XwEvent::state.
constexpr int XS_BUTTONS = 0x1F;
constexpr int XS_CONTROL = 0x20;
constexpr int XS_SHIFT = 0x40;
constexpr int XS_OPTION = 0x80;
constexpr int XS_CAPSLOCK = 0x200;
constexpr int XS_COMMAND = 0x800;

// Key codes (event types of key presses); printable characters are 32..126.
constexpr int XK_F1 = 256;  // F1..F12 = 256..267
constexpr int XK_BACKSPACE = 512;
constexpr int XK_TAB = 513;
constexpr int XK_RETURN = 514;
constexpr int XK_ESCAPE = 515;
constexpr int XK_F13 = 517;
constexpr int XK_HELP = 520;
constexpr int XK_DELETE = 521;
constexpr int XK_HOME = 522;
constexpr int XK_END = 523;
constexpr int XK_PAGEUP = 524;
constexpr int XK_PAGEDOWN = 525;
constexpr int XK_UP = 526;
constexpr int XK_LEFT = 527;
constexpr int XK_DOWN = 528;
constexpr int XK_RIGHT = 529;

// One hit box; id 0 reports nothing and hides the boxes added before it.
struct XwHitBox {
  int16_t x, y, width, height;
  uint16_t id;
};

struct XwBoxListRec {
  XwHitBox* boxes;
  XwWindow* window;
  int16_t count;
  int16_t capacity;  // -1 = closed
};

// One of the 32 timer slots.
struct XwTimerSlot {
  XwWindow* window;
  int32_t id;          // 0 = free slot
  int32_t period;      // repeat interval in ms (kept when rescheduled)
  int64_t due;         // next tick, ms on the toolkit clock
};

// Font record, made by LoadFont and freed by XwEndSession (a font loaded
// outside a session lives until the next session ends).
struct XwFont {
  char name[82];   // PostScript or family name that was found
  uint32_t flags;  // 1 bold, 2 italic, 32 narrow (as asked for)
  int32_t size;    // pixels
  int32_t ascent;
  int32_t descent; // positive
  int32_t leading;
  void* face;      // cairo_font_face_t*
};

constexpr uint32_t XWF_FLAG_BOLD = 1;
constexpr uint32_t XWF_FLAG_ITALIC = 2;
constexpr uint32_t XWF_FLAG_NARROW = 32;

// A pixel buffer of colour words 0x00BBGGRR, rows top down. The caller holds
// the pixel pointer; the head lies before it.
typedef uint32_t XwImage;

struct XwImageHead {
  int32_t zero;
  int32_t width;
  int32_t height;
  int32_t pad;
  void* image;     // reserved for a native image over the pixels
  void* provider;  // reserved
};
static_assert(sizeof(XwImageHead) % 16 == 0, "pixels must stay 16-byte aligned");

// One-bit icon: rows of (width + 7) / 8 bytes, leftmost pixel in the least
// significant bit of the first byte.
struct XwIcon {
  int32_t width;
  int32_t height;
  void* cache;            // drawing cache, built by XwLoadIcon, dropped by XwEndSession
  const uint8_t* rows;
};

// A cursor in two colours: shape and outline planes of width x height bits,
// packed without row padding, first pixel of a byte in its least significant bit.
struct XwCursorBitmap {
  uint8_t red, green, blue;       // shape
  uint8_t ored, ogreen, oblue;    // outline
  uint8_t width, height;
  uint8_t hotx, hoty;
  uint8_t planes[256];            // shape plane, then outline plane
};

// A window, or a number where a call takes either (a style value of XwCreate,
// 0 or -1 of XwWaitEvent).
struct XwRef {
  intptr_t v;
  XwRef(int value) : v(value) {}
  XwRef(long value) : v(static_cast<intptr_t>(value)) {}
  XwRef(std::nullptr_t) : v(0) {}
  XwRef(XwWindow* window) : v(reinterpret_cast<intptr_t>(window)) {}
  XwWindow* window() const { return v >= 1 ? reinterpret_cast<XwWindow*>(v) : nullptr; }
};

// ---------------------------------------------------------------------------
// Globals

extern XwWindow* W_Root;   // parent of every top-level window
extern XwWindow* W_Start;  // first top-level window (the main window)
extern XwWindow* W_End;    // last record of the global list
extern XwWindow* XW;       // current drawing window
extern XwWindow* XStack[XW_STACK_MAX];
extern int XStackCount;
extern XwEvent Inp;
extern XwTimerSlot Timers[XW_TIMER_SLOTS];
extern uint8_t KeyState[XW_KEYCODES];
extern XwWindow* GrabWindow;
extern int ActiveGrab;
extern int PassiveGrab;
extern void* GrabCursor;
extern int AppActive;
extern char SessionName[XW_NAME_MAX];
extern char SessionTitle[XW_NAME_MAX];
extern int OSversion;
extern int XW_SCREENX, XW_SCREENY;
extern double XW_SCREENRES;
extern uint32_t CL_HILIGHT, CL_HILIGHTTEXT;
extern XwFont* XWF_NORMAL;
extern XwFont* XWF_BOLD;
extern XwFont* XWF_NARROW;
extern XwFont* FT_SMALL;
extern XwFont* FT_BUTTON;
extern XwFont* FT_ALERT;
extern XwFont* XWF_VIEW;
extern int DashCount;
extern float DashOffset;
extern float DashArray1[XW_DASH_MAX];
extern float DashCol1[4], DashCol2[4];
extern void* XWcursors[XW_CURSORS];
extern XwIcon IC_OPT_MENU, IC_OPT_DIALOG;
extern XwIcon IC_CHECK, IC_OBLIQUE, IC_FILLEDX, IC_UNFILLEDX, IC_LOCK, IC_TARGET,
    IC_FWDARROW;
extern XwCursorBitmap NullCursor, ArrowCursor, ArrowCursorAdd, ArrowCursorRight,
    SizeNW, SizeSW, SizeSE, SizeNE, SizeN, SizeW, SizeS, SizeE, MoveCursor,
    RotateCursor, ZoomInCursor, ZoomOutCursor;

// ---------------------------------------------------------------------------
// Session and windows

// Opens the session (flags bit value 4 drops the preferences command). The
// argument list, when given, is handed to the backend.
void XwSession(const char* name, const char* title, int flags, int argc = 0,
               char** argv = nullptr);
// Destroys every window and frees what the session made: menu-bar and pop-up
// menus (the built marks leave the menu tables, which must live until then),
// cursors, icon caches, font records, timers and queued events. A session
// started afterwards starts as the first one did.
void XwEndSession();
// parent < 1: a top-level window of that style; else a virtual sub-window.
XwWindow* XwCreate(XwRef parent_or_style, int x, int y, int width, int height,
                   XwCallback callback);
XwWindow* XwCreateDocked(XwWindow* parent, int x, int y, int width, int height,
                         XwCallback callback);
void XwDestroy(XwWindow* window);
void XwMove(XwWindow* window, int x, int y, int width, int height);
void XwCenter(XwWindow* window, const XwWindow* reference);
void XwSetFullScreen();
void XwShow(XwWindow* window, int show);
void XwEnable(XwWindow* window, int enable);
void XwSetFocus(XwWindow* window, int = 0);
// Some callers pass two further zeros; they are not used.
void XwSetSizes(XwWindow* window, int minw, int minh, int maxw, int maxh, int stepw,
                int steph, int = 0, int = 0);
void XwSetGround(XwWindow* window, const uint32_t* colour, int kind);
void XwSetTitle(XwWindow* window, const char* text);  // title of a top-level window
XwWindow* XwFind(XwWindow* window, int id);
int IsSubWindow(const XwWindow* ancestor, const XwWindow* window);
void XwSet(XwWindow* window);
void XwPush(XwWindow* window);
void XwPop();
void XwClip(int x, int y, int width, int height);
void ResetClipMask(XwWindow* window);

// ---------------------------------------------------------------------------
// Events, event loop and timers

void XwSendEvent(XwWindow* window, int type, int item, intptr_t detail, intptr_t extra);
void DirectSendEvent(XwWindow* window, int type, int item, intptr_t detail);
int XwWaitEvent(XwRef window);  // a window, 0 (all windows) or -1 (no dispatch)
void XwRunEventLoop();
int XwGetEvent(XwWindow* window, int dispatch);
void XwPeekEvents(XwWindow* window, int dispatch);
int XwGrabEvent();
void XwTimer(XwWindow* window, int id, int milliseconds);
void XwBoxList(int operation, int x, int y, int width, int height);
int XwCheckPointer(int x, int y, int width, int height);
int XwDoubleClick(int32_t* last_time);
int XwGetKeyState(int key);
void XwBeep(int = -1, int = 0);
void XwGrabPointer(XwWindow* window, int cursor = 0, int = 0);
void XwUngrabPointer();
XwWindow* XwPointerIsGrabbed();

// ---------------------------------------------------------------------------
// Drawing, colours, fonts and text (into XW)

void XwSetColor(uint32_t colour);
void XwSetDashes(const char* lengths, float offset, uint32_t colour1, uint32_t colour2);
void XwFlush();
void XwSync();
void XwClear(int x, int y, int width, int height);
void XwBox(int x, int y, int width, int height, uint32_t colour);
void XwFillRect(int x, int y, int width, int height);
void XwDrawRect(int x, int y, int width, int height);
void XwDrawLine(int x1, int y1, int x2, int y2);
void XwDrawLines(const int16_t* points, int n);
void XwFillPolygon(const int16_t* points, int n);
void XwDrawEllipse(int x, int y, int width, int height);
void XwFillEllipse(int x, int y, int width, int height);
void XwDrawBevel(int x, int y, int width, int height, int kind);
void XwDrawHole(int x, int y, int width, int height, uint32_t colour);
void XwDrawBorder();
void XwDrawSeparator(int x, int y, int width, int height);
void XwDrawTable(int x, int y, int rows, int row_height, const int* widths);
void XwDrawProgress(int x, int y, int width, int height, int value, int = 0);
void XwDrawText(const XwFont* font, int flags, int x, int y, int width, int height,
                const char* text, uint32_t colour, uint32_t background);
int XwTextWidth(const XwFont* font, const char* text);
const char* XwTextTrim(const XwFont* font, const char* text, int width);
const char* XwTextFit(const XwFont* font, const char* text, int width);
XwFont* XwLoadFont(const char* xname);
XwFont* LoadFont(const char* name, int size, uint32_t style);
void GetFontParm(const char* name, int n, char* buffer);

// Text flags of XwDrawText.
constexpr int XT_RIGHT = 0x200;
constexpr int XT_LEFT = 0x400;
constexpr int XT_UNDERLINE = 0x800;

// Special colour words where a background is asked for.
constexpr uint32_t XC_NONE = 0xFFFFFFFFu;        // -1: nothing painted
constexpr uint32_t XC_BACKGROUND = 0xFFFFFFFEu;  // -2: the window's background

// Mac Roman texts of the suite and UTF-8 at the boundary to the system:
// XwMacRomanToUtf8 and XwUtf8ToMacRoman (msgcat/macroman.h, included above).

// ---------------------------------------------------------------------------
// Image buffers, icons and cursors

XwImage* XwAllocImage(int width, int height);
XwImage* XwReallocImage(XwImage* pixels, int width, int height);
void XwFreeImage(XwImage* pixels);
int XwImageWidth(const XwImage* pixels);
int XwImageHeight(const XwImage* pixels);
void XwPutImage(int sx, int sy, int tx, int ty, int width, int height,
                const XwImage* pixels);
void XwPutImageData(int x, int y, int width, int height, const uint32_t* pixels);
// Large image copies convert their rows through runner when one is set: it
// calls fn(ctx, lo, hi) for pieces [lo, hi) of [0, n), each at most grain
// rows, on any threads, and returns when all are done (the application's
// worker pool). Null: the rows are converted by the calling thread.
using XwRangeFunction = void (*)(void* ctx, int lo, int hi);
using XwRangeRunner = void (*)(int n, int grain, XwRangeFunction fn, void* ctx);
void XwSetRangeRunner(XwRangeRunner runner);
// Rows written straight into the backing surface of the current window, from
// any thread, for a caller that makes a rectangle row by row: XwDirectBegin
// returns 1 when the rectangle (x, y, width, height) lies wholly inside the
// window's clip and surface (0: copy it with XwPutImage); XwDirectRow then
// converts the width colour words of pixels into row y (0 .. height - 1) of
// the rectangle, the same as XwPutImage would (a large rectangle with stores
// past the cache: each thread that wrote rows calls OS_StreamFence before
// XwDirectEnd); XwDirectEnd, on the thread that began, marks the rectangle
// changed.
struct XwDirect {
  XwWindow* window;
  uint8_t* data;  // the rectangle's first pixel in the surface
  size_t stride;  // bytes from one surface row to the next
  int x, y, width, height;
  bool stream;  // a rectangle too large for the cache: rows stored past it
};
int XwDirectBegin(int x, int y, int width, int height, XwDirect* direct);
// Image copies and direct rectangles of at least this many pixels are stored
// into the surface past the cache (no line of it read first); a smaller one
// stays in the cache for what reads it next. 0: every copy (tests compare
// both ways).
extern int64_t XwStreamPixels;
void XwDirectRow(const XwDirect* direct, int y, const uint32_t* pixels);
void XwDirectEnd(const XwDirect* direct);
// Moves the pixels of the rectangle (x, y, width, height) of the current
// window's surface by (dx, dy), inside the rectangle: what moves out of it is
// dropped and the uncovered band keeps its old pixels until the caller draws
// it (a window with its own surface moved as a whole: pixels wrapped round
// from the other end). Returns 1 when done; 0 when the rectangle does not lie wholly inside the
// window's clip and surface or the move is not smaller than it (nothing
// moved: the caller draws the whole rectangle).
int XwScrollArea(int x, int y, int width, int height, int dx, int dy);
// Gives virtual window w a backing surface of its own, shown over its
// top-level window's surface where w is shown, and holding what w showed.
// It is a ring: XwScrollArea over the whole window then moves where the
// surface begins instead of its pixels. Returns 1 when w has one, 0 where the
// system cannot map a ring (w keeps drawing into its top-level window).
int XwOwnSurface(XwWindow* w);
XwIcon* XwLoadIcon(XwIcon* icon);
void XwDrawIcon(XwIcon* icon, int x, int y, int width, int height, uint32_t colour,
                uint32_t background);
void XwCocoaInit();
void* XwCocoaCreateCursor(const XwCursorBitmap* bitmap);
void XwSetCursor(XwWindow* window, int index);
void XwCocoaSetCursor(void* cursor);
// The RGBA picture of a cursor bitmap: one word 0xAARRGGBB a pixel (shape wins
// over outline, every other pixel transparent). out holds width x height words.
void XwCursorPixels(const XwCursorBitmap* bitmap, uint32_t* out);

// ---------------------------------------------------------------------------
// Backend access for tests and the toolkit's other modules

// Input for tests of programs, queued behind everything queued so far as if
// it came from the display. Pointer: (x, y) in window's coordinates (a virtual
// window's own), button 0 a motion, n > 0 a press of button n, -n its release.
void XwTestPointer(XwWindow* window, int x, int y, int button);
// A key code of the toolkit pressed (down 1) or released (down 0) in the
// window that has the focus (else window).
void XwTestKey(XwWindow* window, int key, int down);
// Moves the headless clock forward (timers fire on the next wait or poll).
void XwTestAdvance(int milliseconds);

// Name of the backend in use ("gtk" or "headless").
const char* XwBackendName();
// Reads one pixel (0x00BBGGRR) of what a top-level window shows, in the
// coordinates of the window (or virtual window) given; -1 outside.
int64_t XwReadPixel(XwWindow* window, int x, int y);

// Headless backend: top-level windows are only their backing surfaces, nothing
// comes from a display, and the clock is virtual: waiting for a timer moves the
// clock to it at once, so timer tests are exact and quick. Tests post input
// with XwQueueRaw and read pixels back with XwReadPixel.
#include "toolkit/xw_internal.h"

namespace {

constexpr int64_t kClockStartUs = 1000000;  // 1 s, so that time 0 never looks special
int64_t ClockUs = kClockStartUs;

// Distinct non-null tokens for cursors (the table compares them by address).
struct Token {
  int which;
};
Token SystemCursors[3] = {{0}, {1}, {2}};
Token MadeCursors[64];
int MadeCount = 0;

bool Open(int, char**) { return true; }
// Each session starts with the clock and the cursor tokens of the first.
void Close() {
  ClockUs = kClockStartUs;
  MadeCount = 0;
}
void Screen(int* width, int* height, int* menubar) {
  *width = 1600;
  *height = 1200;
  *menubar = 0;
}
void WinCreate(XwPlatform*, int, int, int, int, int, int) {}
void WinDestroy(XwPlatform*) {}
void WinBounds(XwPlatform*, int, int, int, int) {}
void WinGetBounds(XwPlatform*, int*, int*, int*, int*) {}
// A window that appears asks for its content, as on a display.
void WinShow(XwPlatform* p, int show) {
  if (!show || p->shown) return;
  XwRaw r{};
  r.kind = XR_DRAW;
  r.window = p->owner;
  XwQueueRaw(r);
}
void WinFront(XwPlatform*) {}
void WinTitle(XwPlatform*, const char*) {}
void WinSizes(XwPlatform*, int, int, int, int, int, int) {}
void WinEnable(XwPlatform*, int) {}
void WinDamage(XwPlatform*, int, int, int, int) {}
void WinSync(XwPlatform*) {}
void WinCursor(XwPlatform*, void*) {}
void WinFullscreen(XwPlatform*, int) {}
void* CursorCreate(const uint32_t*, int, int, int, int) {
  Token* t = &MadeCursors[MadeCount % 64];
  t->which = 100 + MadeCount++;
  return t;
}
void* CursorSystem(int which) { return &SystemCursors[which < 0 || which > 2 ? 0 : which]; }
void CursorFree(void*) {}
void Pump(int timeout_ms) {
  if (timeout_ms > 0) ClockUs += int64_t{timeout_ms} * 1000;
}
int64_t NowUs() { return ClockUs; }
void Beep() {}

}  // namespace

void XwHeadlessAdvance(int milliseconds) {
  if (milliseconds > 0) ClockUs += int64_t{milliseconds} * 1000;
}

const XwBackend XwHeadlessBackend = {
    "headless",  Open,         Close,     Screen,   WinCreate,     WinDestroy,
    WinBounds,   WinGetBounds, WinShow,   WinFront, WinTitle,      WinSizes,
    WinEnable,   WinDamage,    WinSync,   WinCursor, WinFullscreen, CursorCreate,
    CursorSystem, CursorFree,  Pump,      NowUs,     Beep,
};

void XwTestPointer(XwWindow* window, int x, int y, int button) {
  XwWindow* top = XwTopLevel(window);
  if (!top) return;
  XwRaw r{};
  r.kind = button == 0 ? XR_MOTION : button > 0 ? XR_DOWN : XR_UP;
  r.window = top;
  r.root_x = top->x + x + (window->kind == XW_KIND_VIRTUAL ? window->ox : 0);
  r.root_y = top->y + y + (window->kind == XW_KIND_VIRTUAL ? window->oy : 0);
  r.button = button < 0 ? -button : button;
  r.time = static_cast<int>(XwNowUs() / 1000);
  XwQueueRaw(r);
}

void XwTestKey(XwWindow* window, int key, int down) {
  XwRaw r{};
  r.kind = down ? XR_KEY_DOWN : XR_KEY_UP;
  r.window = XwTopLevel(window);
  r.key = key;
  r.time = static_cast<int>(XwNowUs() / 1000);
  XwQueueRaw(r);
}

void XwTestAdvance(int milliseconds) { XwHeadlessAdvance(milliseconds); }

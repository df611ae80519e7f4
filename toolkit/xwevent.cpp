// Events, the event loop and timers: the event record Inp, the toolkit's own
// queue (own events and raw backend input in arrival order), the handlers that
// turn raw input into Inp, the waiting and polling loops, the 32 timer slots,
// hit boxes, pointer grabs, double clicks and key states. Owns the queue; each
// queued entry is a copy that is freed when taken or purged.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <cstdio>

#include "toolkit/xw_internal.h"

// Delivers input, window changes and timer ticks one at a time through the shared record Inp.
// XwWaitEvent and XwGetEvent call TakeNext, which pumps the backend, posts due ticks and takes the
// front entry of Queue; a posted event is copied into Inp, a raw one is worked out by the mouse,
// keyboard or window handler. An Inp.type of 0 means there is nothing to report, and a callback's
// return value becomes the new type. Position, button state and focus carry over in Inp between
// raw records, so these must be handled in order of arrival.
XwEvent Inp;
// A slot is free when its id is 0, which is why 0 cannot name a timer.
XwTimerSlot Timers[XW_TIMER_SLOTS];
// Indexed by toolkit key code: 0 is up, 1 pressed, 2 repeating.
uint8_t KeyState[XW_KEYCODES];
// Shared by two kinds of grab: ActiveGrab marks one set by XwGrabPointer, PassiveGrab one that a
// press of button 1 starts and the release ends.
XwWindow* GrabWindow = nullptr;
int ActiveGrab = 0;
int PassiveGrab = 0;
void* GrabCursor = nullptr;
int AppActive = 1;

// Called when an edit-box focus event (788, detail 1) is taken, so that the
// control module can select the edit box's text; none until controls exist.
void (*XwEditFocusHook)(XwWindow* window, int item) = nullptr;

namespace {

struct Queued {
  bool own;     // an event the toolkit posted (a copy of Inp)
  XwEvent ev;
  XwRaw raw;    // raw input of the backend when !own
};

std::deque<Queued> Queue;
// XwGetEvent measures its poll interval from here; the value counts only once PollStarted is set.
int64_t LastPollUs = 0;
bool PollStarted = false;
int LastTabletX = -100000, LastTabletY = -100000;
// An open-document event carries only a pointer to this buffer, so the path must outlive the raw
// record; the next XR_OPEN handled overwrites it.
char OpenPath[XW_PATH_MAX];
// Item of the last click passed to XwDoubleClick; -1 matches no item that HitBox reports.
int DoubleClickItem = -1;

int64_t NowMs() { return XwNowUs() / 1000; }

}  // namespace

int64_t XwNowUs() { return XwB ? XwB->now_us() : 0; }
int XwQueueLength() { return static_cast<int>(Queue.size()); }

// Cursors and windows are only forgotten here, not freed. XwEditFocusHook stays installed.
void XwEventsReset() {
  Queue.clear();
  Queue.shrink_to_fit();
  memset(Timers, 0, sizeof Timers);
  memset(KeyState, 0, sizeof KeyState);
  memset(&Inp, 0, sizeof Inp);
  GrabWindow = nullptr;
  ActiveGrab = PassiveGrab = 0;
  GrabCursor = nullptr;
  AppActive = 1;
  PollStarted = false;
  LastPollUs = 0;
  LastTabletX = LastTabletY = -100000;
  OpenPath[0] = 0;
  DoubleClickItem = -1;
}

void XwQueueRaw(const XwRaw& raw) {
  Queued q{};
  q.own = false;
  q.raw = raw;
  // Ends the path within its array, whatever the backend left there.
  q.raw.path[sizeof q.raw.path - 1] = 0;
  Queue.push_back(q);
}

void XwSendEvent(XwWindow* window, int type, int item, intptr_t detail, intptr_t extra) {
  Queued q{};
  q.own = true;
  // Starting from Inp gives the posted event the current position, state, time and rectangle.
  // PostDrawContent and BoundsChanged therefore set Inp.rect_* before they post.
  q.ev = Inp;
  q.ev.window = window;
  q.ev.type = type;
  q.ev.item = item;
  q.ev.detail = detail;
  q.ev.extra = extra;
  Queue.push_back(q);
}

// Overwrites Inp and runs the callback at once, ahead of anything queued; its result is left in
// Inp.type. A window without a callback gets the event through the queue instead.
void DirectSendEvent(XwWindow* window, int type, int item, intptr_t detail) {
  Inp.window = window;
  Inp.type = type;
  Inp.item = item;
  Inp.detail = detail;
  Inp.extra = 0;
  if (window && window->callback)
    Inp.type = window->callback(type);
  else
    XwSendEvent(window, type, item, detail, 0);
}

// A destroyed window takes its queued events with it; events that merely name
// it as their focus window forget it.
void XwPurgeWindowEvents(XwWindow* w) {
  std::erase_if(Queue, [w](const Queued& q) {
    return q.own ? q.ev.window == w : q.raw.window == w;
  });
  for (Queued& q : Queue)
    if (q.own && q.ev.focus == w) q.ev.focus = nullptr;
}

// Drops the waiting ticks of all timers, not just those of the one removed. A timer still in its
// slot ticks again at its next due time, which FireDueTimers had already set when it posted the
// tick.
static void PurgeTimerEvents() {
  std::erase_if(Queue, [](const Queued& q) { return q.own && q.ev.type == XE_TIMER; });
}

// ---------------------------------------------------------------------------
// Timers

void XwTimer(XwWindow* window, int id, int milliseconds) {
  if (id == 0) {
    XwTimerRemoveAll(window);
    return;
  }
  // One pass looks for both the timer itself and the first free slot, since a running timer must
  // be moved and not entered twice.
  int found = -1, free_slot = -1;
  for (int k = 0; k < XW_TIMER_SLOTS; k++) {
    if (Timers[k].id == 0) {
      if (free_slot < 0) free_slot = k;
    } else if (Timers[k].window == window && Timers[k].id == id) {
      found = k;
    }
  }
  // Zero or a negative time stops the timer; ticks already queued go too, so none arrives after
  // the stop.
  if (milliseconds <= 0) {
    if (found < 0) return;
    Timers[found] = XwTimerSlot{};
    PurgeTimerEvents();
    return;
  }
  if (found >= 0) {  // rescheduled: the next tick moves, the interval stays
    // For example, a timer with period 100 set again with 500 ticks once after 500 ms and then
    // every 100 ms.
    Timers[found].due = NowMs() + milliseconds;
    return;
  }
  if (free_slot < 0) return;  // all slots in use: the request is refused
  Timers[free_slot] = XwTimerSlot{window, id, milliseconds, NowMs() + milliseconds};
}

void XwTimerRemoveAll(XwWindow* window) {
  bool any = false;
  for (auto& slot : Timers) {
    if (slot.id != 0 && slot.window == window) {
      slot = XwTimerSlot{};
      any = true;
    }
  }
  if (any) PurgeTimerEvents();
}

// Posts a tick for every slot that is due; a slot that fell more than one
// period behind ticks once and starts again from now.
static void FireDueTimers() {
  int64_t now = NowMs();
  for (int k = 0; k < XW_TIMER_SLOTS; k++) {
    XwTimerSlot& slot = Timers[k];
    if (slot.id == 0 || slot.due > now) continue;
    slot.due += slot.period;
    // With due 1000 and period 100, a call at 1030 sets due to 1100 and keeps the rhythm. A call
    // at 1250 gets 1100, still past, so due becomes 1350 and the missed ticks are dropped.
    if (slot.due <= now) slot.due = now + slot.period;
    XwSendEvent(slot.window, XE_TIMER, Inp.item, slot.id, 0);
  }
}

// Milliseconds to the next tick, -1 when no timer runs.
static int TimeToNextTimer() {
  int64_t now = NowMs(), best = -1;
  for (auto& slot : Timers) {
    if (slot.id == 0) continue;
    int64_t d = std::max<int64_t>(slot.due - now, 0);
    if (best < 0 || d < best) best = d;
  }
  // An overdue timer gives 0, not a negative number, because -1 is kept for "no timer"; the upper
  // limit keeps the result within an int.
  return static_cast<int>(std::min<int64_t>(best, 1 << 30));
}

// ---------------------------------------------------------------------------
// Raw input handlers

static XwWindow* VirtualUnder(XwWindow* top, int x, int y) {
  if (!top || !(top->state & XW_STATE_HAS_VIRTUAL)) return nullptr;
  // Searched from the end, so where children overlap the later one gets the input.
  for (int i = top->nchild - 1; i >= 0; i--) {
    XwWindow* c = top->children[i];
    if (!c || c->kind != XW_KIND_VIRTUAL || !(c->state & XW_STATE_SHOWN)) continue;
    // The edges do not count: with ox 10 and width 20, x hits from 11 to 29.
    if (x > c->ox && x < c->ox + c->width && y > c->oy && y < c->oy + c->height) return c;
  }
  return nullptr;
}

// Turns the screen position into one relative to w. With root_x 250, a top-level window at 100 and
// a virtual child at 30 in it, Inp.x is 120.
static void LocalPosition(XwWindow* w) {
  XwWindow* top = XwTopLevel(w);
  if (!top) return;
  Inp.x = Inp.root_x - top->x;
  Inp.y = Inp.root_y - top->y;
  if (w->kind == XW_KIND_VIRTUAL) {
    Inp.x -= w->ox;
    Inp.y -= w->oy;
  }
}

// Item of the hit box under (Inp.x, Inp.y) in w's list: the last added box
// that strictly contains the point wins; a box with id 0 reports 0.
static void HitBox(XwWindow* w) {
  Inp.item = 0;
  if (!w || !w->boxes) return;
  XwBoxListRec* list = w->boxes;
  for (int i = list->count - 1; i >= 0; i--) {
    const XwHitBox& b = list->boxes[i];
    if (Inp.x > b.x && Inp.x < b.x + b.width && Inp.y > b.y && Inp.y < b.y + b.height) {
      // Ending the search here lets a box with id 0 cover the boxes added before it.
      if (b.id == 0) return;
      // The item is the box's place in the list counted from 1, not its id.
      Inp.item = i + 1;
      Inp.rect_x = b.x;
      Inp.rect_y = b.y;
      Inp.rect_w = b.width;
      Inp.rect_h = b.height;
      return;
    }
  }
}

// Picks the cursor of an active grab first, then that of the child under the pointer, then the
// top-level window's own.
static void ShowCursorFor(XwWindow* top, XwWindow* under) {
  if (!top || !top->platform) return;
  void* cursor = nullptr;
  if (ActiveGrab && GrabCursor)
    cursor = GrabCursor;
  else if (under && under->cursor)
    cursor = under->cursor;
  else
    cursor = top->cursor;
  // For these two entries, as for no cursor, the one on screen is left as it is.
  if (!cursor || cursor == XWcursors[19] || cursor == XWcursors[20]) return;
  // Remembering the cursor last set saves a backend call on each motion.
  if (top->platform->cursor != cursor) {
    top->platform->cursor = cursor;
    XwB->win_cursor(top->platform, cursor);
  }
}

static void MouseHandler(const XwRaw& r) {
  Inp.pressure = 0;
  // Each early return below leaves the type 0, so the waiting loop passes over the record.
  Inp.type = 0;
  XwWindow* top = r.window;
  if (!top) return;
  Inp.root_x = r.root_x;
  Inp.root_y = r.root_y;
  int lx = r.root_x - top->x, ly = r.root_y - top->y;
  if (r.kind == XR_MOTION) {
    if (r.tablet) {
      // A pen record at an unchanged position is dropped, even if its pressure or tilt differs.
      if (r.root_x == LastTabletX && r.root_y == LastTabletY) return;
      // Scales 0..65535 down to 0..255, as 65535 / 257 is 255.
      Inp.pressure = r.pressure / 257;
      Inp.tilt_x = r.tilt_x;
      Inp.tilt_y = r.tilt_y;
      LastTabletX = r.root_x;
      LastTabletY = r.root_y;
    }
    Inp.type = XE_MOTION;
    // Focus follows the pointer: KeyboardHandler sends keys to the window set here, or to the
    // grabbing window or child chosen below.
    Inp.window = Inp.focus = top;
    XwWindow* under = VirtualUnder(top, lx, ly);
    if (GrabWindow)
      Inp.window = Inp.focus = GrabWindow;
    else if (under)
      Inp.window = Inp.focus = under;
    ShowCursorFor(top, under);
  } else {
    int button = r.button;
    if (r.tablet) {
      // a pen's button bits, unless the backend already named the button
      int bits = r.tablet_buttons;
      // The first bit that matches wins, so bits 6 give button 3.
      if (button == 0) button = (bits & 1) ? 1 : (bits & 2) ? 3 : (bits & 4) ? 2 : 0;
      Inp.pressure = r.pressure / 257;
      Inp.tilt_x = r.tilt_x;
      Inp.tilt_y = r.tilt_y;
    }
    if (button > 5 || button < 0) return;  // not a toolkit button
    Inp.window = Inp.focus = top;
    Inp.time = r.time;
    if (r.kind == XR_DOWN) {
      int bit = button ? 1 << (button - 1) : XS_BUTTONS;
      Inp.type = XE_PRESS + button;
      // The new button replaces those held before; button 3, for example, leaves only bit 4 set.
      // Button 0 sets all button bits.
      Inp.state = (Inp.state & ~XS_BUTTONS) | bit;
      // The first click into an inactive program only brings it to the front; no press is reported
      // and no grab starts.
      if (!AppActive) {
        AppActive = 1;
        XwB->win_front(top->platform);
        Inp.type = 0;
        return;
      }
      if (GrabWindow) {
        Inp.window = Inp.focus = GrabWindow;
      } else {
        XwWindow* under = VirtualUnder(top, lx, ly);
        if (under) Inp.window = Inp.focus = under;
        // From here on motion and release go to the pressed window, even when the pointer leaves
        // it during a drag.
        GrabWindow = Inp.window;
        PassiveGrab = 1;
      }
      // A press of another button ends any grab, including one set by XwGrabPointer.
      if (button != 1) {
        GrabWindow = nullptr;
        ActiveGrab = 0;
        PassiveGrab = 0;
      }
    } else {
      // A release sets the window but, unlike a press, leaves the focus as the press or last
      // motion set it.
      if (GrabWindow)
        Inp.window = GrabWindow;
      else if (XwWindow* under = VirtualUnder(top, lx, ly))
        Inp.window = under;
      Inp.type = XE_RELEASE;
      if (button) Inp.state &= ~(1 << (button - 1));
      // A passive grab ends when no button is left down; an active one stays until XwUngrabPointer
      // or a press of another button.
      if (!(Inp.state & XS_BUTTONS)) {
        PassiveGrab = 0;
        if (!ActiveGrab) GrabWindow = nullptr;
      }
    }
  }
  // The position must come first, because HitBox compares Inp.x and Inp.y with the boxes.
  LocalPosition(Inp.window);
  HitBox(Inp.window);
}

static void KeyboardHandler(const XwRaw& r) {
  Inp.type = 0;
  XwWindow* target = Inp.focus ? Inp.focus : r.window;
  switch (r.kind) {
    case XR_KEY_DOWN:
    case XR_KEY_REPEAT: {
      if (r.key <= 0 || r.key >= XW_KEYCODES) return;  // unmapped key
      // Changes when the record is taken, not when it arrives, so XwGetKeyState agrees with the
      // events the program has seen.
      KeyState[r.key] = r.kind == XR_KEY_DOWN ? 1 : 2;
      Inp.window = target;
      Inp.time = r.time;
      // A key press has no event type of its own: the key code is the type. A release has one, so
      // its key goes into detail.
      Inp.type = r.key;
      // Uses the position left by earlier events, so a key press also names the box under the
      // pointer.
      if (target) HitBox(target);
      break;
    }
    case XR_KEY_UP:
      if (r.key <= 0 || r.key >= XW_KEYCODES) return;
      KeyState[r.key] = 0;
      Inp.window = target;
      Inp.detail = r.key;
      Inp.type = XE_KEY_RELEASE;
      break;
    case XR_MODIFIERS:
      Inp.window = target;
      // Button bits belong to MouseHandler and are kept; the modifier bits are replaced as a
      // whole.
      Inp.state = (Inp.state & XS_BUTTONS) |
                  (r.modifiers & (XS_COMMAND | XS_CAPSLOCK | XS_SHIFT | XS_OPTION | XS_CONTROL));
      Inp.type = XE_MODIFIERS;
      break;
    default:
      break;
  }
}

// Posts the window's expose before those of its shown virtual children, so that the children are
// drawn on top of it.
static void PostDrawContent(XwWindow* w) {
  Inp.rect_x = Inp.rect_y = 0;
  Inp.rect_w = w->width;
  Inp.rect_h = w->height;
  XwSendEvent(w, XE_EXPOSE, 0, 0, 0);
  for (int i = 0; i < w->nchild; i++) {
    XwWindow* c = w->children[i];
    if (!c || c->kind != XW_KIND_VIRTUAL || !(c->state & XW_STATE_SHOWN)) continue;
    Inp.rect_w = c->width;
    Inp.rect_h = c->height;
    XwSendEvent(c, XE_EXPOSE, 0, 0, 0);
  }
}

static void ResetWindowTree(XwWindow* w) {
  ResetClipMask(w);
  // Children that are real windows are skipped, along with everything below them.
  for (int i = 0; i < w->nchild; i++)
    if (w->children[i] && w->children[i]->kind != XW_KIND_WINDOW) ResetWindowTree(w->children[i]);
}

static void BoundsChanged(const XwRaw& r) {
  XwWindow* w = r.window;
  // A side of 0 becomes 1, so the surface created below is never empty.
  int width = std::clamp(r.rect_w, 1, XW_SIDE_MAX), height = std::clamp(r.rect_h, 1, XW_SIDE_MAX);
  Inp.rect_x = r.rect_x;
  Inp.rect_y = r.rect_y;
  Inp.rect_w = width;
  Inp.rect_h = height;
  Inp.window = w;
  bool sized = width != w->width || height != w->height;
  bool moved = r.rect_x != w->x || r.rect_y != w->y;
  // Backends may report the same bounds repeatedly, as GTK does on configure, allocate and map;
  // these repeats end here with type 0.
  if (!sized && !moved) return;
  if (sized) {
    // A new size is posted, so the configure event reaches the callback ahead of the expose events
    // posted below. A mere move is reported directly through Inp.
    XwSendEvent(w, XE_CONFIGURE, 0, 0, 0);
  } else {
    Inp.type = XE_CONFIGURE;
    Inp.item = 0;
    Inp.detail = 0;
  }
  ResetWindowTree(w);
  // Must be worked out before w takes the new size. Going from 300x200 to 250x260 counts as growth
  // because of the height.
  bool grew = width > w->width || height > w->height;
  XwPlatform* p = w->platform;
  if (sized && p) {
    // keep what was drawn; the new part starts white
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_surface(cr, p->surface, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    // The old surface may go only now, after its content has been copied. Code that needs the
    // surface must read it from p again after a resize.
    cairo_surface_destroy(p->surface);
    p->surface = s;
    p->width = width;
    p->height = height;
  }
  int old_x = w->x, old_y = w->y;
  w->x = static_cast<int16_t>(r.rect_x);
  w->y = static_cast<int16_t>(r.rect_y);
  w->width = static_cast<int16_t>(width);
  w->height = static_cast<int16_t>(height);
  // The backend moves docked panels along with the main window, so their stored positions are read
  // back from it. The size it may return is not used.
  if (w == W_Start && (old_x != w->x || old_y != w->y)) {
    for (int i = 0; i < w->nchild; i++) {
      XwWindow* c = w->children[i];
      if (!c || !(c->state & XW_STATE_DOCKED) || !c->platform) continue;
      int x = c->x, y = c->y, cw = c->width, ch = c->height;
      XwB->win_get_bounds(c->platform, &x, &y, &cw, &ch);
      c->x = static_cast<int16_t>(x);
      c->y = static_cast<int16_t>(y);
    }
  }
  if (sized) {
    // Growth exposes the window and its virtual children; a window that only shrank gets a single
    // expose for itself.
    if (grew) {
      PostDrawContent(w);
    } else {
      Inp.rect_x = Inp.rect_y = 0;
      Inp.rect_w = width;
      Inp.rect_h = height;
      XwSendEvent(w, XE_EXPOSE, 0, 0, 0);
    }
  }
}

static void WindowHandler(const XwRaw& r) {
  // Most cases only post an event and leave the type 0, so the result comes later, behind what is
  // already queued.
  Inp.type = 0;
  switch (r.kind) {
    case XR_BOUNDS:
      if (r.window) BoundsChanged(r);
      break;
    case XR_DRAW:
      if (r.window) PostDrawContent(r.window);
      break;
    case XR_CLOSE:
      if (r.window) XwSendEvent(r.window, XE_CLOSE, 0, 0, 0);
      break;
    case XR_QUIT:
      if (W_Start) XwSendEvent(W_Start, XE_QUIT, 0, 0, 0);
      break;
    case XR_PREFERENCES:
      if (W_Start) XwSendEvent(W_Start, XE_PREFERENCES, 0, 0, 0);
      break;
    case XR_OPEN:
      memcpy(OpenPath, r.path, sizeof OpenPath);
      OpenPath[sizeof OpenPath - 1] = 0;
      if (W_Start) XwSendEvent(W_Start, XE_OPEN_DOCUMENT, 0, reinterpret_cast<intptr_t>(OpenPath), 0);
      break;
    case XR_ACTIVATE:
      // No event is posted; MouseHandler reads the flag at the next press.
      AppActive = r.detail ? 1 : 0;
      break;
    default:
      break;
  }
}

static void HandleRaw(const XwRaw& r) {
  switch (r.kind) {
    case XR_MOTION:
    case XR_DOWN:
    case XR_UP:
      MouseHandler(r);
      break;
    case XR_KEY_DOWN:
    case XR_KEY_REPEAT:
    case XR_KEY_UP:
    case XR_MODIFIERS:
      KeyboardHandler(r);
      break;
    default:
      WindowHandler(r);
      break;
  }
}

// ---------------------------------------------------------------------------
// Taking events

// Takes the next entry into Inp (own events copied, raw input through the
// handlers). wait: block until one comes; false when none came (a poll that
// found nothing, or a headless wait with nothing that could ever arrive).
static bool TakeNext(bool wait, bool* own) {
  // Drawing done so far is shown before any wait. Input is pumped before timers are checked, so
  // input at hand comes ahead of ticks now due.
  XwFlushDamage();
  XwB->pump(0);
  FireDueTimers();
  while (Queue.empty()) {
    if (!wait) return false;
    int timeout = TimeToNextTimer();
    // Without a timer the headless backend would wait forever.
    if (timeout < 0 && XwB == &XwHeadlessBackend) return false;
    // The wait lasts at most until the next tick; -1 sets no limit.
    XwB->pump(timeout);
    FireDueTimers();
  }
  // Copied out before the pop, since handlers and callbacks may post to the queue while this entry
  // is in use.
  Queued q = Queue.front();
  Queue.pop_front();
  *own = q.own;
  if (q.own) {
    Inp = q.ev;
    if (Inp.type == XE_EDIT_FOCUS && Inp.detail == 1 && XwEditFocusHook)
      XwEditFocusHook(Inp.window, Inp.item);
  } else {
    Inp.type = 0;
    HandleRaw(q.raw);
  }
  return true;
}

static void ClearWindow(XwWindow* w) {
  XwPush(w);
  XwClear(0, 0, 0, 0);
  XwPop();
}

int XwWaitEvent(XwRef target) {
  intptr_t wv = target.v;
  // The target may be a window, which makes the wait modal to it and its subwindows, or -1, which
  // returns events without running callbacks.
  XwWindow* modal = target.window();
  if (!XwB || !W_Root) return 0;  // no session (or it has ended)
  for (;;) {
    Inp.type = 0;
    bool own = false;
    if (!TakeNext(true, &own)) {
      Inp.type = 0;
      return 0;
    }
    if (Inp.type == 0) continue;
    XwWindow* ew = Inp.window;
    // Outside the modal window, a press of button 1 or a close only beeps and the wait goes on;
    // other events are returned, but their callback is not run.
    if (modal && ew != modal && !IsSubWindow(modal, ew)) {
      if (Inp.type == XE_PRESS1 || Inp.type == XE_CLOSE) {
        XwBeep();
        continue;
      }
      return Inp.type;
    }
    if (wv != -1 && ew && ew->callback) {
      // The window is cleared before its callback redraws it. The callback's result is ignored and
      // the wait goes on.
      if (Inp.type == XE_EXPOSE) {
        ClearWindow(ew);
        ew->callback(XE_EXPOSE);
        continue;
      }
      int result = ew->callback(Inp.type);
      Inp.type = result;
      // With these results the callback has dealt with the event and the wait continues; any other
      // value goes to the caller as the event type.
      if (result == 0 || result == XE_CONFIGURE || result == XE_EXPOSE) continue;
      return result;
    }
    return Inp.type;
  }
}

void XwRunEventLoop() {
  while (W_Root) {
    // A result of 0 alone does not end the loop; it must also be certain that no entry or timer is
    // left.
    if (XwWaitEvent(0) == 0 && XwB == &XwHeadlessBackend && Queue.empty() &&
        TimeToNextTimer() < 0)
      return;  // headless: nothing can ever arrive
  }
}

int XwGetEvent(XwWindow* w, int dispatch) {
  Inp.type = 0;
  if (!XwB || !W_Root) return 0;
  int64_t now = XwNowUs();
  // The first poll only starts the clock and reports nothing.
  if (!PollStarted) {
    PollStarted = true;
    LastPollUs = now;
    return 0;
  }
  if (now - LastPollUs < XW_POLL_INTERVAL_US) return 0;
  LastPollUs = now;
  bool own = false;
  if (!TakeNext(false, &own)) return 0;
  // Events made from raw input are returned as they are; only posted ones can reach a callback
  // here.
  if (!own) return Inp.type;
  XwWindow* ew = Inp.window;
  // Comes before the test against w and ignores dispatch, so windows outside w are still redrawn.
  if ((Inp.type == XE_CONFIGURE || Inp.type == XE_EXPOSE) && ew && ew->callback) {
    int type = Inp.type;
    ClearWindow(ew);
    ew->callback(type);
    // The callback may have changed Inp, so the type is put back.
    Inp.type = type;
    return type;
  }
  if (w && ew != w && !IsSubWindow(w, ew)) {
    if (Inp.type == XE_PRESS1) XwBeep();
    return Inp.type;
  }
  if (dispatch && ew && ew->callback) Inp.type = ew->callback(Inp.type);
  return Inp.type;
}

void XwPeekEvents(XwWindow* w, int dispatch) {
  // XwGetEvent also gives 0 while the poll interval has not passed, so the loop can end with
  // entries still queued.
  while (XwGetEvent(w, dispatch) != 0) {
  }
}

int XwGrabEvent() {
  for (;;) {
    int type = XwWaitEvent(-1);
    // Waiting with -1 runs no callbacks, so ticks meant for a window with a callback are dropped
    // here; a tick for any other window is returned.
    if (type == XE_TIMER && Inp.window && Inp.window->callback) continue;
    return type;
  }
}

// ---------------------------------------------------------------------------
// Hit boxes, pointer, keys, grabs

void XwBoxList(int operation, int x, int y, int width, int height) {
  XwWindow* w = XW;
  if (!w) return;
  if (!w->boxes) {
    w->boxes = static_cast<XwBoxListRec*>(calloc(1, sizeof(XwBoxListRec)));
    if (!w->boxes) abort();
    w->boxes->window = w;
  }
  XwBoxListRec* list = w->boxes;
  // Operation 3 empties the list and opens it for adding, 4 closes it, and any other value is the
  // id of a box to add.
  if (operation == 3) {
    free(list->boxes);
    list->boxes = static_cast<XwHitBox*>(calloc(XW_BOX_STEP, sizeof(XwHitBox)));
    if (!list->boxes) abort();
    list->count = 0;
    list->capacity = XW_BOX_STEP;
    return;
  }
  if (operation == 4) {
    list->capacity = -1;
    return;
  }
  // Additions to a closed or full list are ignored without notice.
  if (list->capacity < 0 || list->count >= XW_BOX_MAX) return;
  if (list->count >= list->capacity) {
    int cap = list->capacity + XW_BOX_STEP;
    auto* grown = static_cast<XwHitBox*>(realloc(list->boxes, cap * sizeof(XwHitBox)));
    if (!grown) abort();
    list->boxes = grown;
    list->capacity = static_cast<int16_t>(cap);
  }
  list->boxes[list->count++] =
      XwHitBox{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(width),
               static_cast<int16_t>(height), static_cast<uint16_t>(operation)};
}

int XwCheckPointer(int x, int y, int width, int height) {
  return Inp.x > x && Inp.x < x + width && Inp.y > y && Inp.y < y + height;
}

// The caller keeps the time, but the item is shared by all callers. Both are updated on each call,
// so a third quick click on the same item counts as a double click again.
int XwDoubleClick(int32_t* last_time) {
  if (!last_time) return 0;
  int32_t diff = Inp.time - *last_time;
  int result = diff >= 0 && diff < XW_DOUBLE_CLICK_MS && Inp.item == DoubleClickItem;
  DoubleClickItem = Inp.item;
  *last_time = Inp.time;
  return result;
}

int XwGetKeyState(int key) {
  if (key < 0 || key >= XW_KEYCODES) return 0;
  return KeyState[key];
}

void XwBeep(int, int) {
  if (XwB) XwB->beep();
}

// Takes over from a passive grab. A cursor number out of range gives the first cursor, and the new
// one appears with the next motion, through ShowCursorFor.
void XwGrabPointer(XwWindow* window, int cursor, int) {
  GrabWindow = window;
  ActiveGrab = window ? 1 : 0;
  GrabCursor = (cursor >= 0 && cursor < XW_CURSORS) ? XWcursors[cursor] : XWcursors[0];
}

// PassiveGrab is left alone; the button release clears it.
void XwUngrabPointer() {
  GrabWindow = nullptr;
  ActiveGrab = 0;
  GrabCursor = nullptr;
}

// Also gives a window during a passive grab, that is, while button 1 is held after a press.
XwWindow* XwPointerIsGrabbed() { return GrabWindow; }

// Event queue, own events, waiting and polling, callbacks, timers, grabs, hit
// boxes, keys and double clicks.
#include <cstring>
#include <vector>

#include "toolkit/tests/xwtest.h"

namespace {

// Builds one piece of raw display input. Positions are in root coordinates, so the tests add the
// origin of the target window, which is (100, 100) for main. The value initialisation leaves the
// remaining fields zero, and a test that needs more sets them on the returned copy before queueing
// it. The window may be null, as for XR_QUIT and XR_OPEN.
XwRaw Raw(int kind, XwWindow* w, int root_x = 0, int root_y = 0, int button = 0) {
  XwRaw r{};
  r.kind = kind;
  r.window = w;
  r.root_x = root_x;
  r.root_y = root_y;
  r.button = button;
  return r;
}

XwRaw Key(int kind, XwWindow* w, int key) {
  XwRaw r = Raw(kind, w);
  r.key = key;
  return r;
}

std::vector<int> Seen;  // types the callbacks saw
int Answer = 0;         // what the recording callback returns
// Stands in for a window's callback. It reads Answer when it is called, not when the event is
// sent, so a test must set Answer before the wait that dispatches the event.
int Record(int type) {
  Seen.push_back(type);
  return Answer;
}

// Seen and Answer are globals and outlive a test, so SetUp resets them. main starts without a
// callback, so its events come straight back from the wait; a test of dispatching installs Record
// or its own function first.
class Events : public XwTest {
 protected:
  void SetUp() override {
    XwTest::SetUp();
    Seen.clear();
    Answer = 0;
    main = XwCreate(-215, 100, 100, 400, 300, nullptr);
  }
  XwWindow* main = nullptr;
};

TEST_F(Events, OwnEventsQueueBehindInputInOrder) {
  XwQueueRaw(Raw(XR_DOWN, main, 150, 160, 1));
  XwSendEvent(main, 1030, 7, 8, 9);
  XwQueueRaw(Raw(XR_UP, main, 150, 160, 1));
  EXPECT_EQ(XwWaitEvent(0), XE_PRESS1);
  // The press at root (150, 160) is reported relative to main at (100, 100), which gives (50, 60).
  EXPECT_EQ(Inp.x, 50);
  EXPECT_EQ(Inp.y, 60);
  EXPECT_EQ(XwWaitEvent(0), 1030);
  EXPECT_EQ(Inp.item, 7);
  EXPECT_EQ(Inp.detail, 8);
  EXPECT_EQ(Inp.extra, 9);
  EXPECT_EQ(XwWaitEvent(0), XE_RELEASE);
  EXPECT_EQ(XwWaitEvent(0), 0);  // headless and nothing left: the wait ends
}

TEST_F(Events, DestroyPurgesQueuedEventsOfTheWindowOnly) {
  XwWindow* dialog = XwCreate(-221, 0, 0, 100, 100, nullptr);
  XwWindow* inner = XwCreate(dialog, 0, 0, 10, 10, nullptr);
  XwSendEvent(dialog, 1030, 1, 0, 0);
  XwSendEvent(main, 1030, 2, 0, 0);
  XwSendEvent(inner, 1030, 3, 0, 0);
  XwQueueRaw(Raw(XR_DOWN, dialog, 5, 5, 1));
  XwDestroy(dialog);
  // Four events were queued. The two for the dialog go with it, and so does the one for its child
  // window; only item 2, sent to main, is left.
  EXPECT_EQ(XwQueueLength(), 1);
  EXPECT_EQ(XwWaitEvent(0), 1030);
  EXPECT_EQ(Inp.item, 2);
  EXPECT_EQ(Inp.window, main);
}

TEST_F(Events, CallbackResultsDecideWhetherTheWaitEnds) {
  main->callback = Record;
  Answer = 768;  // keeps the loop going
  XwSendEvent(main, 1030, 0, 0, 0);
  Answer = 0;
  XwSendEvent(main, 1031, 0, 0, 0);
  EXPECT_EQ(XwWaitEvent(0), 0);
  EXPECT_EQ(Seen, (std::vector<int>{1030, 1031}));
  Seen.clear();
  Answer = 1;
  XwSendEvent(main, 1030, 0, 0, 0);
  // A non-zero answer ends the wait and takes the place of the event's own type, both in the
  // result and in Inp.type: 1030 goes in and 1 comes out.
  EXPECT_EQ(XwWaitEvent(0), 1);
  EXPECT_EQ(Inp.type, 1);
}

TEST_F(Events, ExposeClearsToBackgroundAndNeverEndsTheWait) {
  main->callback = Record;
  Answer = 5;  // would end the wait for any other type
  uint32_t green = 0x00FF00;
  XwSetGround(main, &green, 0);
  XwSet(main);
  // Paints over the background first, so that the background colour read back below can only come
  // from the clearing done for the expose.
  XwBox(0, 0, 400, 300, 0x0000FF);
  Inp.rect_w = 400;
  XwSendEvent(main, XE_EXPOSE, 0, 0, 0);
  EXPECT_EQ(XwWaitEvent(0), 0);
  EXPECT_EQ(Seen, (std::vector<int>{XE_EXPOSE}));
  EXPECT_EQ(XwReadPixel(main, 10, 10), 0x00FF00);
  // without a callback, or with -1, the expose is the caller's
  main->callback = nullptr;
  XwSendEvent(main, XE_EXPOSE, 0, 0, 0);
  EXPECT_EQ(XwWaitEvent(0), XE_EXPOSE);
  main->callback = Record;
  XwSendEvent(main, XE_EXPOSE, 0, 0, 0);
  EXPECT_EQ(XwWaitEvent(-1), XE_EXPOSE);
}

TEST_F(Events, ModalWaitDropsClicksOnOtherWindowsAndReturnsTheRest) {
  XwWindow* dialog = XwCreate(-221, 600, 600, 100, 100, Record);
  main->callback = Record;
  Answer = 0;
  XwQueueRaw(Raw(XR_DOWN, main, 110, 110, 1));   // beeps, dropped
  XwSendEvent(main, XE_CLOSE, 0, 0, 0);          // beeps, dropped
  XwSendEvent(main, XE_TIMER, 0, 4, 0);          // returned undispatched
  // The timer event belongs to main, which has a callback, yet the modal wait hands it to the
  // caller. The empty Seen below shows that neither the dropped events nor this one reached
  // Record.
  EXPECT_EQ(XwWaitEvent(dialog), XE_TIMER);
  EXPECT_EQ(Inp.window, main);
  EXPECT_TRUE(Seen.empty());
  Answer = 2;
  // Events of the dialog itself are still dispatched during its modal wait, and the callback's
  // answer ends it as usual.
  XwSendEvent(dialog, 1030, 0, 0, 0);
  EXPECT_EQ(XwWaitEvent(dialog), 2);
}

// A tool waits inside a callback that itself runs inside a wait: the inner
// loop dispatches and ends on its own event, then the outer one goes on.
XwWindow* ToolWindow = nullptr;
// Number of callbacks that are inside their own wait at the moment; it must be back at 0 when the
// outermost wait returns.
int Depth = 0;
// Ends the innermost wait by answering 1032 with itself. For 1031 it starts that wait and passes
// 1031 outwards only if the wait ended on 1032; the -1 for any other ending keeps the test from
// getting its 77.
int Leaf(int type) {
  if (type == 1032) return 1032;
  if (type != 1031) return 0;
  Depth++;
  XwSendEvent(ToolWindow, 1032, 0, 0, 0);
  int inner = XwWaitEvent(0);  // the innermost loop
  Depth--;
  return inner == 1032 ? 1031 : -1;
}
int Outer(int type) {
  if (type != 1030) return 0;
  Depth++;
  XwSendEvent(ToolWindow, 1031, 0, 0, 0);
  int inner = XwWaitEvent(0);
  Depth--;
  return inner == 1031 ? 77 : -1;
}

TEST_F(Events, NestedModalLoops) {
  ToolWindow = XwCreate(-222, 0, 0, 50, 50, Leaf);
  main->callback = Outer;
  XwSendEvent(main, 1030, 0, 0, 0);
  // The calls nest as 1030 to Outer, 1031 to Leaf, 1032 to Leaf again. The results then travel
  // back out: 1032 ends the inner wait, 1031 the middle one and 77 this one.
  EXPECT_EQ(XwWaitEvent(0), 77);
  EXPECT_EQ(Depth, 0);
  EXPECT_EQ(XwQueueLength(), 0);
}

TEST_F(Events, GetEventIsThrottledAndFirstCallOnlyRecordsTheTime) {
  XwSendEvent(main, 1030, 0, 0, 0);
  XwSendEvent(main, 1031, 0, 0, 0);
  EXPECT_EQ(XwGetEvent(nullptr, 0), 0);  // first call
  XwHeadlessAdvance(25);
  EXPECT_EQ(XwGetEvent(nullptr, 0), 1030);
  XwHeadlessAdvance(24);
  // A refused call must not restart the interval. The last accepted call was 24 ago, and one more
  // step makes 25, which is enough for the next line to deliver 1031.
  EXPECT_EQ(XwGetEvent(nullptr, 0), 0);  // too soon
  XwHeadlessAdvance(1);
  EXPECT_EQ(XwGetEvent(nullptr, 0), 1031);
  XwHeadlessAdvance(30);
  EXPECT_EQ(XwGetEvent(nullptr, 0), 0);  // nothing pending
}

TEST_F(Events, GetEventDispatchesOnlyWhenAsked) {
  main->callback = Record;
  Answer = 9;
  // Uses up the first call, which only records the time, so that the next one can return an event.
  XwGetEvent(nullptr, 0);
  XwSendEvent(main, 1030, 0, 0, 0);
  XwHeadlessAdvance(30);
  // With 0 as the second argument the event type comes back undelivered, although main has a
  // callback. With 1, below, the callback runs and its answer 9 is returned instead.
  EXPECT_EQ(XwGetEvent(nullptr, 0), 1030);
  EXPECT_TRUE(Seen.empty());
  XwSendEvent(main, 1030, 0, 0, 0);
  XwHeadlessAdvance(30);
  EXPECT_EQ(XwGetEvent(nullptr, 1), 9);
  EXPECT_EQ(Seen.size(), 1u);
}

TEST_F(Events, DirectSendEventCallsTheCallbackAtOnce) {
  main->callback = Record;
  Answer = 3;
  DirectSendEvent(main, 1030, 4, 5);
  EXPECT_EQ(Inp.type, 3);
  EXPECT_EQ(Seen, (std::vector<int>{1030}));
  EXPECT_EQ(XwQueueLength(), 0);
  XwWindow* plain = XwCreate(-222, 0, 0, 10, 10, nullptr);
  DirectSendEvent(plain, 1030, 4, 5);
  // Without a callback there is nothing to call at once, so the event goes into the queue.
  EXPECT_EQ(XwQueueLength(), 1);
}

// ---------------------------------------------------------------------------
// Timers

TEST_F(Events, TimerTicksRepeatWithTheirId) {
  XwTimer(main, 17, 100);
  EXPECT_EQ(XwWaitEvent(0), XE_TIMER);
  EXPECT_EQ(Inp.detail, 17);
  EXPECT_EQ(Inp.window, main);
  int64_t first = XwNowUs();
  EXPECT_EQ(XwWaitEvent(0), XE_TIMER);
  // The timer interval is in milliseconds and the clock in microseconds, so 100 becomes 100000.
  // Nothing here advances the clock: the headless wait moves it to the next tick itself.
  EXPECT_EQ(XwNowUs() - first, 100000);
}

TEST_F(Events, RemovingATimerPurgesEveryQueuedTick) {
  XwWindow* other = XwCreate(-222, 0, 0, 10, 10, nullptr);
  XwTimer(main, 1, 10);
  XwTimer(other, 2, 10);
  XwSendEvent(main, XE_TIMER, 0, 1, 0);
  XwSendEvent(other, XE_TIMER, 0, 2, 0);
  XwSendEvent(main, 1030, 0, 0, 0);
  XwTimer(main, 1, 0);
  EXPECT_EQ(XwQueueLength(), 1);  // the tick of the other timer went too
  // The second timer keeps slot 1; removing the first does not move the others down.
  EXPECT_EQ(Timers[1].id, 2);     // but the other timer runs on
  XwTimer(main, 99, 0);           // not a timer: nothing happens
  EXPECT_EQ(XwQueueLength(), 1);
}

TEST_F(Events, RestartingChangesOnlyTheTimeToTheNextTick) {
  XwTimer(main, 5, 100);
  XwHeadlessAdvance(50);
  XwTimer(main, 5, 300);  // next tick 300 ms from now, then every 100 ms
  int64_t t0 = XwNowUs();
  EXPECT_EQ(XwWaitEvent(0), XE_TIMER);
  // With the first start as time 0, the restart happens at 50, so the ticks fall at 350 and 450.
  // Measured from t0 that is 300 ms, then 400 ms: the old interval of 100 ms is kept.
  EXPECT_EQ(XwNowUs() - t0, 300000);
  EXPECT_EQ(XwWaitEvent(0), XE_TIMER);
  EXPECT_EQ(XwNowUs() - t0, 400000);
}

TEST_F(Events, TimerSlotsAreLimitedAndIdZeroRemovesAllOfAWindow) {
  // Ids start at 1 because 0 marks a free slot. The three starts beyond the limit must not make
  // the table grow.
  for (int k = 1; k <= XW_TIMER_SLOTS + 3; k++) XwTimer(main, k, 1000);
  int used = 0;
  for (auto& slot : Timers) used += slot.id != 0;
  EXPECT_EQ(used, XW_TIMER_SLOTS);
  XwTimer(main, 0, 0);
  for (auto& slot : Timers) EXPECT_EQ(slot.id, 0);
}

TEST_F(Events, DestroyRemovesTheWindowsTimers) {
  XwWindow* panel = XwCreate(-222, 0, 0, 10, 10, nullptr);
  XwTimer(panel, 3, 10);
  XwDestroy(panel);
  for (auto& slot : Timers) EXPECT_EQ(slot.id, 0);
  EXPECT_EQ(XwWaitEvent(0), 0);
}

TEST_F(Events, GrabEventDropsTicksOfWindowsWithCallbacks) {
  XwWindow* ticking = XwCreate(-222, 0, 0, 10, 10, Record);
  XwSendEvent(ticking, XE_TIMER, 0, 1, 0);
  XwSendEvent(main, XE_TIMER, 0, 2, 0);  // main has no callback: returned
  // The tick of the window with a callback is first in the queue, so getting id 2 here shows that
  // it was discarded, not merely passed over for later.
  EXPECT_EQ(XwGrabEvent(), XE_TIMER);
  EXPECT_EQ(Inp.detail, 2);
  EXPECT_TRUE(Seen.empty());
}

// ---------------------------------------------------------------------------
// Pointer, grabs, hit boxes

TEST_F(Events, ReleaseOutsideAfterADragGoesToTheGrabWindow) {
  XwWindow* view = XwCreate(main, 50, 50, 100, 100, nullptr);
  XwShow(view, 1);
  // Showing the view queued an expose, which has to be taken before the pointer events can be
  // checked.
  EXPECT_EQ(XwWaitEvent(0), XE_EXPOSE);
  XwWindow* other = XwCreate(-222, 800, 800, 100, 100, nullptr);
  // The view's origin is main's (100, 100) plus (50, 50), so root (160, 170) is (10, 20) inside
  // it.
  XwQueueRaw(Raw(XR_DOWN, main, 100 + 60, 100 + 70, 1));
  EXPECT_EQ(XwWaitEvent(0), XE_PRESS1);
  EXPECT_EQ(Inp.window, view);  // the virtual window under the pointer
  EXPECT_EQ(Inp.x, 10);
  EXPECT_EQ(Inp.y, 20);
  EXPECT_EQ(XwPointerIsGrabbed(), view);
  // The raw event names the other window, but the grab begun by the press sends it to the view.
  XwQueueRaw(Raw(XR_MOTION, other, 850, 850));
  EXPECT_EQ(XwWaitEvent(0), XE_MOTION);
  EXPECT_EQ(Inp.window, view);
  XwQueueRaw(Raw(XR_UP, other, 850, 850, 1));
  EXPECT_EQ(XwWaitEvent(0), XE_RELEASE);
  EXPECT_EQ(Inp.window, view);
  // Coordinates stay relative to the grab window even far outside it: 850 - 100 - 50 is 700 in a
  // view only 100 wide.
  EXPECT_EQ(Inp.x, 850 - 100 - 50);
  EXPECT_EQ(Inp.state & XS_BUTTONS, 0);
  EXPECT_EQ(XwPointerIsGrabbed(), nullptr);  // passive grab over
}

TEST_F(Events, ActiveGrabOutlivesReleaseAndOtherButtonsClearIt) {
  XwWindow* popup = XwCreate(-221, 0, 0, 50, 50, nullptr);
  XwGrabPointer(popup, 0, 0);
  XwQueueRaw(Raw(XR_DOWN, main, 150, 150, 1));
  XwQueueRaw(Raw(XR_UP, main, 150, 150, 1));
  EXPECT_EQ(XwWaitEvent(0), XE_PRESS1);
  EXPECT_EQ(Inp.window, popup);
  EXPECT_EQ(XwWaitEvent(0), XE_RELEASE);
  // A grab made by XwGrabPointer is not ended by the release of button 1, unlike the one that a
  // press starts by itself. The press of button 2 below is still delivered, and clears it.
  EXPECT_EQ(XwPointerIsGrabbed(), popup);
  XwQueueRaw(Raw(XR_DOWN, main, 150, 150, 2));
  EXPECT_EQ(XwWaitEvent(0), XE_PRESS2);
  EXPECT_EQ(XwPointerIsGrabbed(), nullptr);
  XwGrabPointer(popup, 0, 0);
  XwUngrabPointer();
  EXPECT_EQ(XwPointerIsGrabbed(), nullptr);
}

TEST_F(Events, HitBoxesLastAddedWinsAndIdZeroHides) {
  XwSet(main);
  // The calls with 3 and 4 open and close the list. The item reported for a hit is the box's place
  // in the list, not its first argument: the box added with 5 is item 1.
  XwBoxList(3, 0, 0, 0, 0);
  XwBoxList(5, 10, 10, 100, 100);  // box 1
  XwBoxList(2, 20, 20, 10, 10);    // box 2, inside box 1
  XwBoxList(0, 60, 60, 20, 20);    // box 3, id 0: reports nothing
  XwBoxList(4, 0, 0, 0, 0);
  XwBoxList(2, 0, 0, 400, 300);    // after closing: ignored
  struct Case {
    int x, y, item;
  } cases[] = {{25, 25, 2}, {15, 15, 1}, {70, 70, 0}, {200, 200, 0}, {10, 50, 0}};
  for (const Case& c : cases) {
    XwQueueRaw(Raw(XR_DOWN, main, 100 + c.x, 100 + c.y, 1));
    XwQueueRaw(Raw(XR_UP, main, 100 + c.x, 100 + c.y, 1));
    EXPECT_EQ(XwWaitEvent(0), XE_PRESS1);
    EXPECT_EQ(Inp.item, c.item) << c.x << "," << c.y;
    if (c.item == 2) {
      EXPECT_EQ(Inp.rect_x, 20);
      EXPECT_EQ(Inp.rect_w, 10);
    }
    // Takes the release, so that the next case starts with its own press.
    XwWaitEvent(0);
  }
}

TEST_F(Events, CheckPointerIsStrict) {
  Inp.x = 10;
  Inp.y = 10;
  EXPECT_TRUE(XwCheckPointer(9, 9, 2, 2));
  // A point on an edge is outside. Here x 10 equals the left edge; in the next check it equals the
  // right edge, 5 + 5. The accepted case has 9 < 10 < 11 on both axes.
  EXPECT_FALSE(XwCheckPointer(10, 9, 5, 5));
  EXPECT_FALSE(XwCheckPointer(5, 5, 5, 10));
}

TEST_F(Events, DoubleClickNeedsTheSameItemWithin220ms) {
  int32_t last = 0;
  Inp.time = 1000;
  Inp.item = 3;
  // Nothing was clicked before: 1000 - 0 is far more than 220. The call stores the time in last,
  // so the click at 1200 is only 200 later and counts.
  EXPECT_FALSE(XwDoubleClick(&last));
  Inp.time = 1200;
  EXPECT_TRUE(XwDoubleClick(&last));
  Inp.time = 1300;
  Inp.item = 4;
  EXPECT_FALSE(XwDoubleClick(&last));  // another item
  Inp.time = 1600;
  EXPECT_FALSE(XwDoubleClick(&last));  // too late
  // A click that is not a double click still records its time, so it can be the first half of the
  // next pair.
  EXPECT_EQ(last, 1600);
}

TEST_F(Events, KeysGoToTheFocusWindowAndKeepTheirState) {
  XwWindow* dialog = XwCreate(-221, 0, 0, 50, 50, nullptr);
  XwSetFocus(dialog);
  XwQueueRaw(Key(XR_KEY_DOWN, main, 'a'));
  XwQueueRaw(Key(XR_KEY_REPEAT, main, 'a'));
  XwQueueRaw(Key(XR_KEY_DOWN, main, 0));  // unmapped: nothing
  XwQueueRaw(Key(XR_KEY_UP, main, 'a'));
  EXPECT_EQ(XwWaitEvent(0), 'a');
  EXPECT_EQ(Inp.window, dialog);
  // All the key input was queued before the first wait, yet the state reads 1 here, 2 after the
  // repeat and 0 after the release: it changes as each event is delivered, not when it is queued.
  EXPECT_EQ(XwGetKeyState('a'), 1);
  EXPECT_EQ(XwWaitEvent(0), 'a');
  EXPECT_EQ(XwGetKeyState('a'), 2);
  EXPECT_EQ(XwWaitEvent(0), XE_KEY_RELEASE);
  EXPECT_EQ(Inp.detail, 'a');
  EXPECT_EQ(XwGetKeyState('a'), 0);
  XwRaw mods = Raw(XR_MODIFIERS, main);
  mods.modifiers = XS_COMMAND | XS_SHIFT;
  XwQueueRaw(mods);
  EXPECT_EQ(XwWaitEvent(0), XE_MODIFIERS);
  EXPECT_EQ(Inp.state, XS_COMMAND | XS_SHIFT);
  XwDestroy(dialog);
  // Destroying the window that has the focus must clear the focus, or later keys would go to a
  // window that is gone.
  EXPECT_EQ(Inp.focus, nullptr);
}

TEST_F(Events, WindowInputBecomesEvents) {
  XwQueueRaw(Raw(XR_CLOSE, main));
  XwQueueRaw(Raw(XR_QUIT, nullptr));
  XwRaw open = Raw(XR_OPEN, nullptr);
  strcpy(open.path, "/tmp/design.xpf");
  XwQueueRaw(open);
  EXPECT_EQ(XwWaitEvent(0), XE_CLOSE);
  EXPECT_EQ(XwWaitEvent(0), XE_QUIT);
  // The raw quit names no window; the event is delivered with main.
  EXPECT_EQ(Inp.window, main);
  EXPECT_EQ(XwWaitEvent(0), XE_OPEN_DOCUMENT);
  // For this event detail holds a pointer to the path, not a number.
  EXPECT_STREQ(reinterpret_cast<const char*>(Inp.detail), "/tmp/design.xpf");
}

TEST_F(Events, ResizeSendsConfigureAndExposeAndKeepsTheDrawing) {
  XwSet(main);
  XwBox(0, 0, 10, 10, 0x0000FF);
  // The bounds are in root coordinates and repeat main's origin (100, 100), so only the width
  // changes, from 400 to 500.
  XwRaw b = Raw(XR_BOUNDS, main);
  b.rect_x = 100;
  b.rect_y = 100;
  b.rect_w = 500;
  b.rect_h = 300;
  XwQueueRaw(b);
  EXPECT_EQ(XwWaitEvent(0), XE_CONFIGURE);
  EXPECT_EQ(Inp.rect_w, 500);
  EXPECT_EQ(main->width, 500);
  EXPECT_EQ(XwWaitEvent(0), XE_EXPOSE);
  EXPECT_EQ(XwReadPixel(main, 5, 5), 0x0000FF);
  // Column 499 is in the strip added by the resize, which starts out white, while the old drawing
  // at (5, 5) is kept.
  EXPECT_EQ(XwReadPixel(main, 499, 5), 0xFFFFFF);
  // a pure move is a configure event at once, with nothing posted
  b.rect_x = 120;
  b.rect_w = 500;
  XwQueueRaw(b);
  EXPECT_EQ(XwWaitEvent(0), XE_CONFIGURE);
  EXPECT_EQ(main->x, 120);
  EXPECT_EQ(XwQueueLength(), 0);
}

TEST_F(Events, MovingAVirtualWindowExposesItsParentAndSiblings) {
  XwWindow* a = XwCreate(main, 0, 0, 10, 10, nullptr);
  XwWindow* b = XwCreate(main, 20, 0, 10, 10, nullptr);
  XwMove(a, 0, 0, 10, 10);  // unchanged: nothing
  EXPECT_EQ(XwQueueLength(), 0);
  XwMove(a, 5, 5, 10, 10);
  std::vector<XwWindow*> exposed;
  while (XwWaitEvent(0) == XE_EXPOSE) exposed.push_back(Inp.window);
  // The parent comes first, then its virtual windows in the order they were created, the moved one
  // included.
  EXPECT_EQ(exposed, (std::vector<XwWindow*>{main, a, b}));
}

TEST_F(Events, ShowingTwicePostsNothing) {
  XwWindow* a = XwCreate(main, 0, 0, 10, 10, nullptr);
  XwShow(a, 1);
  EXPECT_EQ(XwQueueLength(), 1);
  XwShow(a, 1);
  EXPECT_EQ(XwQueueLength(), 1);
  XwShow(a, 0);
  // Hiding changes the state again, so it posts one more event.
  EXPECT_EQ(XwQueueLength(), 2);
}

}  // namespace

namespace {

// Characters keep their own code, F1 to F12 run on from 256 to 267, and F13 falls outside that
// run. Both Enter keys share 514, and both keypad decimal keys give a period. A key with no
// toolkit code gives 0, which the input side ignores as unmapped.
TEST(KeyMapping, GdkKeysBecomeToolkitKeyCodes) {
  struct Case {
    unsigned keyval;
    int code;
  } cases[] = {
      {0x061 /* a */, 'a'},      {0x02c /* comma */, ','},   {0xffae /* KP_Decimal */, '.'},
      {0xffac /* KP_Separator */, '.'}, {0xffbe /* F1 */, 256}, {0xffc9 /* F12 */, 267},
      {0xffca /* F13 */, 517},   {0xff08 /* BackSpace */, 512}, {0xff09 /* Tab */, 513},
      {0xff0d /* Return */, 514}, {0xff8d /* KP_Enter */, 514}, {0xff1b /* Escape */, 515},
      {0xff0b /* Clear */, 0},   {0xff6a /* Help */, 520},   {0xffff /* Delete */, 521},
      {0xff50 /* Home */, 522},  {0xff57 /* End */, 523},    {0xff55 /* Prior */, 524},
      {0xff56 /* Next */, 525},  {0xff52 /* Up */, 526},     {0xff51 /* Left */, 527},
      {0xff54 /* Down */, 528},  {0xff53 /* Right */, 529},  {0x0e9 /* eacute */, 0},
      {0xffe1 /* Shift_L */, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(XwGtkKeyCode(c.keyval), c.code) << std::hex << c.keyval;
}

}  // namespace

namespace {

using Panels = Events;

TEST_F(Panels, DockedPanelMovesRelativeToItsWindow) {
  XwWindow* panel = XwCreateDocked(main, 510, 100, 80, 200, nullptr);
  EXPECT_EQ(panel->kind, XW_KIND_WINDOW);
  EXPECT_TRUE(panel->state & XW_STATE_DOCKED);
  EXPECT_EQ(panel->parent, main);
  EXPECT_EQ(panel->brush, 3);
  EXPECT_EQ(panel->minw, 80);
  EXPECT_EQ(panel->maxh, 200);
  // 100 + 410 is 510 and 100 + 0 is 100, so the panel stays where it was created and only its
  // height changes, from 200 to 150.
  XwMove(panel, 410, 0, 80, 150);  // relative to the main window at (100, 100)
  EXPECT_EQ(panel->x, 510);
  EXPECT_EQ(panel->y, 100);
  EXPECT_EQ(XwWaitEvent(0), XE_CONFIGURE);
  EXPECT_EQ(Inp.window, panel);
  EXPECT_EQ(Inp.rect_h, 150);
}

TEST_F(Panels, TabletPressureAndRepeatedPointsAreDropped) {
  XwRaw pen = Raw(XR_MOTION, main, 150, 150);
  pen.tablet = 1;
  pen.pressure = 65535;
  pen.tilt_x = 100;
  XwQueueRaw(pen);
  XwQueueRaw(pen);  // the same place again: dropped
  pen.root_x = 151;
  // Raw pressure has 16 bits and the event's has 8, with a factor of 257: 65535 becomes 255 and
  // 2570 becomes 10.
  pen.pressure = 257 * 10;
  XwQueueRaw(pen);
  EXPECT_EQ(XwWaitEvent(0), XE_MOTION);
  EXPECT_EQ(Inp.pressure, 255);
  EXPECT_EQ(Inp.tilt_x, 100);
  // The repeated point left no event behind, so this is already the motion to root x 151, which is
  // 51 in main.
  EXPECT_EQ(XwWaitEvent(0), XE_MOTION);
  EXPECT_EQ(Inp.pressure, 10);
  EXPECT_EQ(Inp.x, 51);
  XwQueueRaw(Raw(XR_MOTION, main, 152, 150));  // a mouse: no pressure
  EXPECT_EQ(XwWaitEvent(0), XE_MOTION);
  EXPECT_EQ(Inp.pressure, 0);
  // The button number is 0 here; for a tablet the button is taken from tablet_buttons.
  XwRaw tip = Raw(XR_DOWN, main, 150, 150, 0);
  tip.tablet = 1;
  tip.tablet_buttons = 2;  // the pen's second button is button 3
  XwQueueRaw(tip);
  EXPECT_EQ(XwWaitEvent(0), XE_PRESS3);
}

TEST_F(Panels, CursorFollowsTheVirtualWindowUnderThePointer) {
  XwWindow* view = XwCreate(main, 0, 0, 50, 50, nullptr);
  XwShow(view, 1);
  XwSetCursor(view, 2);
  XwSetCursor(main, 7);
  XwQueueRaw(Raw(XR_MOTION, main, 110, 110));
  XwQueueRaw(Raw(XR_MOTION, main, 300, 300));
  // Skips the expose that showing the view has queued and stops at the first motion.
  while (XwWaitEvent(0) != XE_MOTION) {
  }
  // Root (110, 110) is (10, 10) in main and so over the view, whose cursor applies. The second
  // motion, at (200, 200) in main, is outside the view and brings back main's own cursor.
  EXPECT_EQ(main->platform->cursor, XWcursors[2]);
  XwWaitEvent(0);
  EXPECT_EQ(main->platform->cursor, XWcursors[7]);
}

}  // namespace

namespace {

TEST_F(Events, ShowingAWindowAsksForItsContent) {
  XwWindow* view = XwCreate(main, 0, 0, 50, 40, nullptr);
  XwShow(view, 1);
  EXPECT_EQ(XwWaitEvent(0), XE_EXPOSE);
  XwShow(main, 1);
  XwShow(main, 1);  // already shown: asks nothing more
  std::vector<XwWindow*> exposed;
  while (XwWaitEvent(0) == XE_EXPOSE) exposed.push_back(Inp.window);
  EXPECT_EQ(exposed, (std::vector<XwWindow*>{main, view}));  // and its shown virtual windows
}

}  // namespace

namespace {

TEST_F(Events, TestInputHelpersActLikeTheDisplay) {
  XwWindow* view = XwCreate(main, 40, 30, 100, 100, nullptr);
  XwShow(view, 1);
  XwWaitEvent(0);
  // The helper takes positions relative to the view, even a virtual one, and 1 presses while -1
  // releases button 1. The event must report the same (5, 6) after the trip through root
  // coordinates.
  XwTestPointer(view, 5, 6, 1);
  XwTestPointer(view, 5, 6, -1);
  XwTestKey(view, XK_ESCAPE, 1);
  EXPECT_EQ(XwWaitEvent(0), XE_PRESS1);
  EXPECT_EQ(Inp.window, view);
  EXPECT_EQ(Inp.x, 5);
  EXPECT_EQ(Inp.y, 6);
  EXPECT_EQ(XwWaitEvent(0), XE_RELEASE);
  EXPECT_EQ(XwWaitEvent(0), XK_ESCAPE);
  EXPECT_EQ(Inp.window, main);  // a release leaves the focus on the top-level window
}

}  // namespace

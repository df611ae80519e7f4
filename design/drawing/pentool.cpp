// The freehand pen tool: strokes from press to release through the pen
// engine, the airbrush repeat while the pointer rests, the clone origin and
// start of the clone mode, erasing strokes and the pen-size keys.
#include <algorithm>
#include <cstring>

#include "design/colors/colors.h"
#include "design/drawing/drawing_internal.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/imagestore/undo.h"
#include "design/shell/menus.h"
#include "design/shell/shell_services.h"
#include "design/shell/shellui.h"
#include "design/shell/view.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"

namespace {

// Also the timer's identity: Stroke compares it with the detail of a timer event to tell its own
// ticks from other timers' ticks.
constexpr int kRepeatTimer = 80;
constexpr int kRepeatMs = 30;

bool AtColorLimit() { return Image.ncolors >= MAXCOLORSCRITICAL; }

void Cursor() {
  Overlay(8);
  ZK_SetCursor(4096);
  Overlay(5);
}

// With no current event the button counts as released, so a stroke ends rather than waiting for a
// release.
bool Held() { return SH_Inp && (SH_Inp->state & 1); }

// One stroke from the press to the release.
void Stroke(bool erasing) {
  DrawSettings& s = Dw.settings;
  // A negative Pen_Orx means that no clone origin is set. Leaving here, before the undo step is
  // opened, means nothing has to be undone.
  if (s.func == DW_MODE_PANTO && Pen_Orx < 0) return;
  if (!ConditionalAddColor()) return;
  ZK_ColorTable(0);
  U_Start(U_LINES);
  // The first stroke after a new origin fixes the clone's start. Later strokes find Pen_Srcx set
  // and keep it, until another origin puts it back to -1.
  if (s.func == DW_MODE_PANTO && Pen_Srcx < 0) {
    Pen_Srcx = Mouse.image_x;
    Pen_Srcy = Mouse.image_y;
    ZK_SetCursorMarks(2, Pen_Srcx, Pen_Srcy);
  }
  DW_PressureStrokeStart();
  UpdatePressureValue();
  erasing = erasing || (SH_Inp && (SH_Inp->state & 0x40));
  // Erasing works by zeroing the shared density and tones, so both are saved here. Every way out
  // of the loop below is a break, so the restoring code is always reached.
  const uint8_t density = s.density;
  uint8_t tones[DW_LAYER_MAX];
  std::memcpy(tones, Dw.tones, sizeof tones);
  if (erasing) {
    s.density = 0;
    std::memset(Dw.tones, 0, sizeof Dw.tones);
    // The write functions take the density at install time on some kinds.
    if (Image.image_type == IMG_TYPE_BILEVEL) Dw.color = 0;
  }
  int px = Mouse.image_x, py = Mouse.image_y, psize = s.size;
  // The first dab has no previous point to connect to. In one-dab mode it is the whole stroke.
  DrawPen(nullptr, nullptr, nullptr, px, py, s.size, 1);
  bool repeat = false;
  int ax = px, ay = py;
  while (!AtColorLimit() && Pen_mode != DW_PEN_ONE_DAB) {
    const int e = WaitEvent();
    if (e == XE_TIMER && SH_Inp && SH_Inp->detail == kRepeatTimer) {
      UpdatePressureValue();
      // The first tick at rest goes through DrawPen, which is given the previous point and size;
      // further ticks only repeat the dab in place.
      if (repeat) {
        PenDraw(Mouse.image_x, Mouse.image_y);
      } else {
        repeat = true;
        ax = Mouse.image_x;
        ay = Mouse.image_y;
        DrawPen(&px, &py, &psize, Mouse.image_x, Mouse.image_y, s.size, 1);
      }
      MainTimer(kRepeatTimer, kRepeatMs);
    } else if (e == XE_TIMER) {
      // The worker pool's poll: only the cursor follows.
    } else if (e == XE_MOTION) {
      UpdateMousePosition();
      UpdatePressureValue();
      const int dx = Mouse.image_x - ax, dy = Mouse.image_y - ay;
      // A step of (2, 1) gives 5 and still counts as resting, while (2, 2) gives 8 and ends the
      // repeat. The distance is taken from the last event, so slow drift in small steps does not
      // end it.
      if (dx * dx + dy * dy > 5) repeat = false;
      ax = Mouse.image_x;
      ay = Mouse.image_y;
      DrawPen(&px, &py, &psize, Mouse.image_x, Mouse.image_y, s.size, 1);
    } else if (e == '0' || e == '.') {
      ModifyDrawCursor(e);
    } else if (e == XE_RELEASE || e == 1030) {
      break;
    }
    Cursor();
    // Ends the stroke also when the release event itself never arrived.
    if (!Held()) break;
  }
  // The undo step stays open until pending output is flushed and the writer closed.
  wdx_flush();
  if (Draw.close) Draw.close();
  ACB_release();
  ZK_ColorTable(1);
  U_Stop();
  if (Image.n_layers > 0) Q_Compress(MAXCOLORSWARNING);
  if (erasing) {
    s.density = density;
    std::memcpy(Dw.tones, tones, sizeof tones);
    // Bilevel colour is derived again from the restored density: 127 gives 0, 128 gives 1.
    if (Image.image_type == IMG_TYPE_BILEVEL) Dw.color = s.density >= 128 ? 1 : 0;
  }
  if (ACB_undo_failed) {
    Confirm("!", MSX[47], nullptr);
    ACB_undo_failed = 0;
  }
}

}  // namespace

int DwPen() {
  EXP_Cache(3);
  wdx_open(0);
  ACB_alloc();
  ShowDrawStatus(MSX[386], Pen_opt, Image.n_layers > 0 ? 4 : 1);
  Overlay(3);
  ZK_SetCursor(1078);
  SetGraphicContext(0);
  if (Pen_Progressive) MainTimer(kRepeatTimer, kRepeatMs);
  int result = 0;
  for (;;) {
    const int e = WaitEvent();
    if (e == 1030) {
      result = 1030;
      break;
    }
    const DrawSettings& s = Dw.settings;
    switch (e) {
      case ' ':
      case XE_PRESS3:
        if (s.func == DW_MODE_PANTO) {
          Pen_Orx = Mouse.image_x;
          Pen_Ory = Mouse.image_y;
          // Makes the next clone stroke take its own press position as the start.
          Pen_Srcx = Pen_Srcy = -1;
          ZK_SetCursorMarks(1, Pen_Orx, Pen_Ory);
        } else if (s.func == DW_MODE_TRANSF) {
          S_transf();
        }
        break;
      case 513:  // Tab: the next pen option
        SetNextDrawOption();
        if (Pen_Progressive) MainTimer(kRepeatTimer, kRepeatMs);
        break;
      case 514:  // Return: the clone starts here
        if (s.func == DW_MODE_PANTO && Pen_Orx >= 0) {
          Pen_Srcx = Mouse.image_x;
          Pen_Srcy = Mouse.image_y;
          ZK_SetCursorMarks(0, 0, 0);
          ZK_SetCursorMarks(1, Pen_Orx, Pen_Ory);
          ZK_SetCursorMarks(2, Pen_Srcx, Pen_Srcy);
        }
        break;
      case XE_MODIFIERS:
        if (SH_Inp && (SH_Inp->state & 0x20)) {
          Pen_Progressive = !Pen_Progressive;
          ShowDrawStatus(nullptr, nullptr, 0);
          MainTimer(kRepeatTimer, Pen_Progressive ? kRepeatMs : 0);
        }
        break;
      case 1031:
      case XE_MOTION:
        Cursor();
        break;
      case XE_PRESS1:
      case 774:
        Stroke(e == 774);
        break;
      default:
        // Keys other than digits and the point are ignored there, as are all keys while pressure
        // controls the size.
        if (e > 0) ModifyDrawCursor(e);
        ZK_SetCursor(4096);
        break;
    }
  }
  MainTimer(kRepeatTimer, 0);
  ZK_SetCursorMarks(0, 0, 0);
  // Clone strokes need a new origin in the next session; setting one also resets the start.
  Pen_Orx = -1;
  ACB_free();
  wdx_close();
  EXP_Cache(4);
  ZK_SetCursor(2048);
  Overlay(4);
  return result;
}

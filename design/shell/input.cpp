// Interactive point, region and rectangle input: GetVertex places one vertex
// of a caller's list under the pointer with a live preview, GetRegion builds
// a polygon or freehand region from it with step-wise undo, and GetWindow
// with the GW_ steps takes a rectangle and lets its handles be dragged. Every
// loop stays within the capacity of the caller's vertex array. Owns GW_v and
// GW_curs.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "design/drawing/drawing.h"
#include "design/imagestore/imagestore.h"
#include "design/shell/shell.h"
#include "design/shell/view.h"
#include "msgcat/msgcat.h"

// Collects points from pointer and key events while an overlay preview follows them. SH_GetVertex
// is the inner loop and returns an event code saying why it stopped; SH_GetRegion and SH_GetWindow
// call it repeatedly and decide from that code whether to keep, undo or cancel. Once a rectangle
// has two corners, the GW_ steps work on it through this pointer, which refers to the caller's two
// vertices and isn't a copy, so they must stay valid while those steps are used.
VertexRec* GW_v = nullptr;
// The handle whose cursor was set last; -1 matches no handle, so the next move sets the cursor.
int GW_curs = -1;

namespace {

constexpr int kHeld = XS_CONTROL | XS_OPTION;

int Pen() { return Dw.settings.size; }

// The pointer of the current event in image pixels (grid snapped), with the
// 15-degree constraint from the previous vertex while shift is held.
void PointerVertex(VertexRec* v, int index) {
  int x = SH_Inp->x, y = SH_Inp->y;
  GetRealXY(&x, &y);
  if ((SH_Inp->state & XS_SHIFT) && index >= 1) align_on_15deg(x, y, v[index - 1].x, v[index - 1].y, &x, &y);
  v[index].x = x;
  v[index].y = y;
}

void Normalise(VertexRec* v) {
  if (v[0].x > v[1].x) std::swap(v[0].x, v[1].x);
  if (v[0].y > v[1].y) std::swap(v[0].y, v[1].y);
}

// The smallest side of a rectangle, in image pixels.
void MinimumSize(VertexRec* v) {
  // Keeps the rectangle large enough at reduced views: reduction 4 at magnification 1 gives 12
  // pixels, while magnification 8 gives the floor of 3. Only v[1] moves, so the corners must
  // already be in order.
  const int m = std::max<int>(1, Gl.magnification), r = std::max<int>(1, Gl.reduction);
  const int d = std::max(3, (3 * r) / m);
  if (v[1].x - v[0].x < d) v[1].x = v[0].x + d;
  if (v[1].y - v[0].y < d) v[1].y = v[0].y + d;
}

}  // namespace

// The preview gets index + 1 vertices because the one under the pointer is drawn too.
void GetVertexDraw(VertexRec* vertices, int index, int flags, VertexPreview preview) {
  SH_Overlay(8);
  if (preview) preview(vertices, index + 1, flags);
  SH_SetCursor(4096);
  SH_Overlay(5);
}

// Follows the pointer with v[index] until an event ends the input. XE_PRESS1 means the vertex is
// placed, also when its coordinates were typed after Return; 1030 is also the answer when the
// array has no slot for index.
int SH_GetVertex(VertexRec* v, int index, int flags, VertexPreview preview, int capacity) {
  if (!v || index < 0 || index >= capacity) return 1030;
  int held = SH_Inp->state & kHeld;
  {
    int x = SH_Inp->x, y = SH_Inp->y;
    GetRealXY(&x, &y);
    v[index].x = x;
    v[index].y = y;
    v[index].size = static_cast<int16_t>(Pen());
  }
  flags = (flags & ~0x6) | 0x100;
  GetVertexDraw(v, index, flags, preview);
  for (;;) {
    const int type = SH_WaitEvent();
    switch (type) {
      case ' ': case XE_PRESS3:
        if (flags & 0x10000) return XE_PRESS3;
        break;
      case XK_TAB: return XK_TAB;
      case XK_RETURN:
        if (GetCoords()) {
          v[index].x = Gl.current_x;
          v[index].y = Gl.current_y;
          return XE_PRESS1;
        }
        break;
      case XE_MOTION: {
        if (SH_Inp->window != Gl.canvas_window) break;
        PointerVertex(v, index);
        if ((flags & 0x40000) && (SH_Inp->state & 1)) {
          // In freehand input a point counts once it is more than 2 pixels from the previous
          // vertex on either axis. The first vertex is compared with -5, so even 0, 0 is accepted.
          const int px = index > 0 ? v[index - 1].x : -5, py = index > 0 ? v[index - 1].y : -5;
          if (std::abs(v[index].x - px) > 2 || std::abs(v[index].y - py) > 2) return 1029;
        }
        GetVertexDraw(v, index, flags, preview);
        break;
      }
      case XE_PRESS1:
        PointerVertex(v, index);
        v[index].size = static_cast<int16_t>(Pen());
        return XE_PRESS1;
      case XE_PRESS2: return XE_PRESS2;
      case XE_RELEASE:
        if ((flags & 0x60000) == 0x60000) return XE_PRESS3;
        break;
      case XE_MODIFIERS: {
        // Modifiers already held at the start don't end the input. Releasing them sets held to 0,
        // so pressing them again does.
        const int now = SH_Inp->state & kHeld;
        if (now && now != held) return XE_MODIFIERS;
        held = now;
        break;
      }
      case 1030: return 1030;
      case 1035: return 1035;
      case 1031:
        GetVertexDraw(v, index, flags, preview);
        return 1031;
      case 0: break;
      default:
        if (ModifyDrawCursor(type)) {
          v[index].size = static_cast<int16_t>(Pen());
          GetVertexDraw(v, index, flags, preview);
        }
        break;
    }
  }
}

// Returns the number of vertices, 0 when cancelled. The history holds the counts to go back to:
// two clicks store 0 and 1, and a freehand stroke after them stores only 2, so one XE_PRESS2
// removes the whole stroke and the next one the second click.
int SH_GetRegion(VertexRec* v, int* count, int flags, int capacity) {
  SH_SetCursor(0x435);
  std::vector<int> history;
  history.reserve(1024);
  int n = 0;
  bool dragging = false;
  if ((flags & 0x60000) == 0x60000 && capacity > 0) {
    int x = SH_Inp->x, y = SH_Inp->y;
    GetRealXY(&x, &y);
    v[0].x = x;
    v[0].y = y;
    v[0].size = static_cast<int16_t>(Pen());
    n = 1;
  }
  auto remember = [&](int k) {
    if (static_cast<int>(history.size()) < view::kRegionSteps) history.push_back(k);
  };
  // The input stops when the array is full: the vertex under the pointer
  // needs the last slot.
  for (bool done = false; !done && n < capacity;) {
    // Finishing is allowed from n = 2, because XE_PRESS3 also counts the vertex under the pointer
    // and so gives at least three.
    const int result = SH_GetVertex(v, n, flags | 0x1 | (n >= 2 ? 0x10010 : 0), DrawPolygon, capacity);
    switch (result) {
      case XE_PRESS1:
        remember(n);
        ++n;
        dragging = false;
        break;
      case XE_PRESS2:
        if (n == 0) {
          done = true;
        } else if (!history.empty()) {
          n = history.back();
          history.pop_back();
        }
        dragging = false;
        break;
      case XE_PRESS3:
        ++n;
        done = true;
        break;
      case 1029:
        if (!dragging) {
          remember(n);
          dragging = true;
        }
        ++n;
        break;
      case 1030:
        n = 0;
        done = true;
        break;
      default: break;
    }
  }
  SH_SetCursor(2048);
  if (count) *count = n;
  return n;
}

void SH_GW_SetVertex(VertexRec* rectangle) {
  GW_v = rectangle;
  GW_curs = -1;
}

// Returns the handle under the pointer, numbered like a numeric keypad with v[0].y on the top row:
// 7 is the corner v[0], 3 the corner v[1], 5 the inside, and 0 no handle. The tolerance keeps its
// size on screen: differences below 9 image pixels count at 1:1 and below 2 at magnification 8.
int GW_Check() {
  if (!GW_v) return 0;
  const int m = std::max<int>(1, Gl.magnification), r = std::max<int>(1, Gl.reduction);
  const int t = (8 * r) / m + 1;
  int x = SH_Inp->x, y = SH_Inp->y;
  GetRealXY(&x, &y);
  const VertexRec* v = GW_v;
  const int bits = (std::abs(x - v[0].x) < t ? 1 : 0) | (std::abs(x - v[1].x) < t ? 2 : 0) |
                   (std::abs(y - v[0].y) < t ? 4 : 0) | (std::abs(y - v[1].y) < t ? 8 : 0);
  if (bits == 0) return (x > v[0].x && x < v[1].x && y > v[0].y && y < v[1].y) ? 5 : 0;
  switch (bits) {
    case 1: return 4;
    case 2: return 6;
    case 4: return 8;
    case 5: return 7;
    case 6: return 9;
    case 8: return 2;
    case 9: return 1;
    case 10: return 3;
    default: return 0;
  }
}

void SH_GW_Move() {
  const int handle = GW_Check();
  if (handle == GW_curs) return;
  ShellView_Get()->set_cursor(CS_CORNER[handle <= 9 ? handle : 0]);
  GW_curs = handle;
}

void SH_GW_Draw(int show) {
  if (!GW_v) return;
  SH_Overlay(8);
  DrawRect(GW_v, 2, 0x101);
  SH_Overlay(5);
  if (!show) return;
  Gl.reference_x = GW_v[0].x;
  Gl.reference_y = GW_v[0].y;
  Gl.pointer_x = GW_v[1].x;
  Gl.pointer_y = GW_v[1].y;
  CoordsPanel(5, 0);
  // Both edges belong to the rectangle, so 10 to 19 is 10 pixels wide.
  const int w = std::abs(GW_v[1].x - GW_v[0].x) + 1, h = std::abs(GW_v[1].y - GW_v[0].y) + 1;
  const int unit = Cfg.units_system ? UNIT_INCH : UNIT_MM;
  char sw[32], sh[32], line[200];
  strunit(sw, w, unit);
  strunit(sh, h, unit);
  std::snprintf(line, sizeof line, "%s: %d x %d pt , %s x %s %s", MSX[67], w, h, sw, sh, text_unit(unit));
  StatusBar(reinterpret_cast<intptr_t>(line));
}

int SH_GW_Select(int show, void (*callback)(VertexRec* rectangle)) {
  const int handle = GW_Check();
  if (handle == 0 || !GW_v) return 0;
  // Each motion is applied to these starting corners, not to the last result, so rounding and the
  // minimum size don't add up during a drag.
  const VertexRec start[2] = {GW_v[0], GW_v[1]};
  const int sx = SH_Inp->x, sy = SH_Inp->y;
  const int m = std::max<int>(1, Gl.magnification), r = std::max<int>(1, Gl.reduction);
  for (;;) {
    // These events don't come through SH_WaitEvent, so they are counted here for MainLoopStep's
    // check.
    ++SH_EventsTaken;
    const int type = ShellView_Get()->grab_event();
    if (type == XE_RELEASE || type == 1030) break;
    if (type != XE_MOTION) continue;
    // Dividing first moves the rectangle in whole image steps: 10 screen pixels give 2 at
    // magnification 4, and 40 at reduction 4.
    const int dx = ((SH_Inp->x - sx) / m) * r, dy = ((SH_Inp->y - sy) / m) * r;
    VertexRec* v = GW_v;
    v[0] = start[0];
    v[1] = start[1];
    switch (handle) {
      case 1: v[0].x += dx; v[1].y += dy; break;
      case 2: v[1].y += dy; break;
      case 3: v[1].x += dx; v[1].y += dy; break;
      case 4: v[0].x += dx; break;
      case 5: v[0].x += dx; v[0].y += dy; v[1].x += dx; v[1].y += dy; break;
      case 6: v[1].x += dx; break;
      case 7: v[0].x += dx; v[0].y += dy; break;
      case 8: v[0].y += dy; break;
      case 9: v[1].x += dx; v[0].y += dy; break;
      default: break;
    }
    Normalise(v);
    MinimumSize(v);
    SH_GW_Draw(show);
    if (callback) callback(v);
  }
  return 1;
}

// Takes two corners, then lets the handles be dragged until space or XE_PRESS3 accepts. XE_PRESS2
// after one corner starts again from the first; before it, or during dragging, it cancels. Returns
// 1 only when accepted, but the caller's vertices are changed either way.
int SH_GetWindow(VertexRec* rectangle) {
  SH_Overlay(3);
  GW_v = rectangle;
  SH_SetCursor(0x5B5);
  int n = 0;
  bool accepted = false, cancelled = false;
  while (n < 2 && !cancelled) {
    switch (SH_GetVertex(rectangle, n, 0x1, DrawRect, 2)) {
      case XE_PRESS1: ++n; break;
      case XE_PRESS2:
        if (n == 0) cancelled = true;
        n = 0;
        break;
      case 1030: cancelled = true; break;
      default: break;
    }
  }
  if (cancelled) {
    SH_SetCursor(2048);
    SH_Overlay(4);
    return 0;
  }
  SH_SetCursor(2);
  Normalise(rectangle);
  MinimumSize(rectangle);
  SH_GW_SetVertex(rectangle);
  CoordsPanel(2, 1);
  SH_GW_Draw(1);
  while (!accepted && !cancelled) {
    switch (SH_WaitEvent()) {
      case ' ': case XE_PRESS3: accepted = true; break;
      case XE_MOTION: SH_GW_Move(); break;
      case XE_PRESS1:
        if (SH_GW_Select(1, nullptr)) SH_GW_Draw(1);
        break;
      case XE_PRESS2: case 1030: cancelled = true; break;
      case 1031: SH_GW_Draw(1); break;
      default: break;
    }
  }
  CoordsPanel(2, 0);
  StatusBar(0);
  SH_SetCursor(2048);
  SH_Overlay(4);
  return accepted ? 1 : 0;
}

// Which area lies under the pointer (by its outline, at every repeat copy in
// repeat view), the active area's stored value under it, and the pivot
// points: chosen by hand, and the active area moved onto the image's pivot.
#include <cstdint>
#include <vector>

#include "design/areas/areas.h"
#include "design/areas/areas_internal.h"
#include "design/base/globals.h"
#include "design/base/shellinput.h"
#include "design/base/shellui.h"
#include "design/drawing/drawing.h"
#include "design/shell/shell_services.h"
#include "design/shell/view.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"

namespace {

// Answers, for the position in the current event, which floating area is hit and where inside it,
// and sets or applies pivot points. The pointer is first turned into image pixels, then CopyUnder
// looks for a copy of an area whose outline holds that point. Check_area and Area_getcol both rest
// on that search, and AssignPivot uses Area_getcol to turn a click into area coordinates. As they
// read SH_Inp afresh on each call, their results hold only while that event is current.
int R() { return Gl.reduction > 0 ? Gl.reduction : 1; }
int M() { return Gl.magnification > 0 ? Gl.magnification : 1; }

// The pointer of the current event in image pixels, without grid snapping.
void PointerImageXY(int* x, int* y) {
  *x = static_cast<int>(static_cast<int64_t>(SH_Inp->x) * R() / M()) + Gl.origin_x;
  *y = static_cast<int>(static_cast<int64_t>(SH_Inp->y) * R() / M()) + Gl.origin_y;
}

bool InsideOutline(const ImageRec* a, int x, int y) {
  return Area_inside(reinterpret_cast<const int32_t*>(a->outline), a->n_outline, x, y) != 0;
}

// The top-left corner of the copy of area i that holds image point (px, py):
// the area itself without repeat view, else the first repeat copy found.
bool CopyUnder(int i, int px, int py, int* cx, int* cy) {
  const ImageRec* a = &A[i];
  const int w = a->width, h = a->height;
  // The strict box test comes first: it spares the outline walk for distant copies and leaves both
  // differences between 1 and the side minus 1, so the narrowing casts lose nothing.
  auto holds = [&](int64_t x, int64_t y) {
    return px > x && py > y && px < x + w && py < y + h &&
           InsideOutline(a, static_cast<int>(px - x), static_cast<int>(py - y));
  };
  if (!Image.repeat_view) {
    if (!InsideOutline(a, px - a->area.pos_x, py - a->area.pos_y)) return false;
    *cx = a->area.pos_x;
    *cy = a->area.pos_y;
    return true;
  }
  const int W = Image.width, H = Image.height;
  // The tile steps below must be positive, or the scans would never reach their ends, and the
  // remainders need a nonzero divisor.
  if (W <= 0 || H <= 0) return false;
  int x0, y0, x1, y1;
  GetOnScreenRepeat(&x0, &y0, &x1, &y1);
  (void)x0;
  (void)y0;
  const int64_t px0 = a->area.pos_x, py0 = a->area.pos_y;
  // With no drop shift, tile rows are the outer loop because each row slides sideways as a whole.
  // With W = 100 and brick_shift = 30, row 4 slides by 120 % 100 = 20 and row -1 by -30.
  if (Image.drop_shift == 0) {
    for (int ty = -1;; ++ty) {
      const int64_t y = py0 + static_cast<int64_t>(ty) * H;
      for (int tx = -1;; ++tx) {
        const int64_t x = px0 + static_cast<int64_t>(tx) * W + (static_cast<int64_t>(ty) * Image.brick_shift) % W;
        if (holds(x, y)) {
          *cx = static_cast<int>(x);
          *cy = static_cast<int>(y);
          return true;
        }
        // Tested after the hit check, so the first copy at or past the end is still examined
        // before the row is left.
        if (x >= x1) break;
      }
      if (y >= y1) break;
    }
  } else {
    // A drop shift moves whole columns down, so columns are the outer loop here; brick_shift is
    // ignored in this case.
    for (int tx = -1;; ++tx) {
      const int64_t x = px0 + static_cast<int64_t>(tx) * W;
      for (int ty = -1;; ++ty) {
        const int64_t y = py0 + static_cast<int64_t>(ty) * H + (static_cast<int64_t>(tx) * Image.drop_shift) % H;
        if (holds(x, y)) {
          *cx = static_cast<int>(x);
          *cy = static_cast<int>(y);
          return true;
        }
        if (y >= y1) break;
      }
      if (x >= x1) break;
    }
  }
  return false;
}

// The stored value at area point (x, y) read from the area file; -1 when it
// cannot be read.
int64_t FileValue(const ImageRec* a, int x, int y) {
  if (x < 0 || y < 0 || x >= a->width || y >= a->height) return -1;
  XpfFile* f = XPFOpen(a->path, "r");
  if (!f) return -1;
  std::vector<uint32_t> row(static_cast<size_t>(a->width));
  const int got = XPFReadLine(f, y, row.data());
  XPFClose(f);
  return got < 0 ? -1 : static_cast<int64_t>(row[static_cast<size_t>(x)]);
}

}  // namespace

void (*AreaPivotButton)(int state) = nullptr;

// Toggles a flag at each edge that crosses the ray, starting with the closing edge from the last
// point to the first. For the square (0,0), (10,0), (10,10), (0,10) and point (5,5), only the edge
// at x = 10 toggles, giving 1.
int Area_inside(const int32_t* points, int n, int px, int py) {
  if (!points || n < 1) return 0;
  int x0 = points[2 * (n - 1)], y0 = points[2 * (n - 1) + 1];
  int x1 = points[0], y1 = points[1];
  int inside = 0;
  // Counting a vertex at exactly py as on the far side makes two edges meeting there count
  // consistently, and horizontal edges never cross.
  bool f0 = y0 >= py;
  for (int k = 0; k < n; ++k) {
    const bool f1 = y1 >= py;
    if (f0 != f1) {
      if ((x0 >= px) == (x1 >= px)) {
        if (x0 >= px) inside ^= 1;
      } else if (x1 - static_cast<int64_t>(y1 - py) * (x0 - x1) / (y0 - y1) >= px) {
        inside ^= 1;
      }
    }
    x0 = x1;
    y0 = y1;
    f0 = f1;
    // The wrap keeps the read after the last edge inside the array.
    const int next = (k + 1) % n;
    x1 = points[2 * next];
    y1 = points[2 * next + 1];
  }
  return inside;
}

int _Check_area(int i) {
  if (i < 0 || i >= Next_area) return 0;
  int px, py, cx, cy;
  PointerImageXY(&px, &py);
  return CopyUnder(i, px, py, &cx, &cy) ? 1 : 0;
}

int Check_area() {
  if (Active_area >= 0 && Active_area < Next_area && !is_iconized(Active_area) && _Check_area(Active_area))
    return Active_area;
  for (int i = 0; i < Next_area; ++i)
    if (!is_iconized(i) && _Check_area(i)) return i;
  return -1;
}

int Area_getcol(int, int, int* out_x, int* out_y) {
  // Check_area tries the active area first, so another area overlapping it does not hide it; an
  // iconised active area gives -1.
  if (Active_area < 0 || Active_area >= Next_area || Check_area() != Active_area) return -1;
  const ImageRec* a = &A[Active_area];
  int px, py, cx = 0, cy = 0;
  PointerImageXY(&px, &py);
  int rx = 0, ry = 0;
  if (CopyUnder(Active_area, px, py, &cx, &cy)) {
    rx = px - cx;
    ry = py - cy;
  }
  if (out_x && out_y) {
    *out_x = rx;
    *out_y = ry;
  }
  const int r = R();
  // Display copy cells are r image pixels apart: with cache_x = 40 and r = 4, rx = 50 falls in
  // column 2. Division truncates towards zero, so rx = 38 would also give column 0; hence the test
  // below compares rx and ry themselves with the cache origin.
  const int col = (rx - a->area.cache_x) / r, row = (ry - a->area.cache_y) / r;
  // The display copy holds only what the view showed when it was fetched:
  // any other point is read from the area file.
  if (rx >= a->area.cache_x && ry >= a->area.cache_y && col < a->area.cache_w && row < a->area.cache_h &&
      Area_buffer.size() >= static_cast<size_t>(a->area.cache_w) * a->area.cache_h)
    return static_cast<int>(Area_buffer[static_cast<size_t>(row) * a->area.cache_w + col]);
  return static_cast<int>(FileValue(a, rx, ry));
}

void AssignPivot() {
  static int Lock = 0;
  // The choice runs its own event loop, so a second call made while it waits returns at once.
  if (Lock) return;
  StatusBar(reinterpret_cast<intptr_t>(MSX[255]));
  if (AreaPivotButton) AreaPivotButton(2);
  Lock = 1;
  for (;;) {
    bool pushed = false;
    if (Next_area == 0) {
      Overlay(3);
      pushed = true;
      ZK_SetCursor(1411);
    } else {
      ZK_SetCursor(1027);
    }
    // Remembered to tell, after the press, whether the current position changed during the wait.
    const int ref_x = Gl.current_x, ref_y = Gl.current_y;
    VertexRec v[1] = {};
    int type;
    for (;;) {
      type = GetVertex(v, 0, 0, nullptr, 1);
      if (type == XE_PRESS1 || type == XE_PRESS2 || type == 1030) break;
      if (type == 1031 && Next_area > 0) Area_refresh(1);
    }
    ZK_SetCursor(2048);
    if (pushed) Overlay(4);
    // Any other ending leaves the pivots as they were.
    if (type != XE_PRESS1) break;
    if (Active_area < 0) {
      int x = v[0].x, y = v[0].y;
      GetRepeatXY(&x, &y);
      if (x < 0 || y < 0 || x >= Image.width || y >= Image.height) {
        Beep();
        // A refused point starts the choice over, setting the cursor and, without areas, the
        // overlay again.
        continue;
      }
      Image.pivot_x = x;
      Image.pivot_y = y;
      if (Gl.pivot_mark_on) DisplayImage(2);
    } else {
      ImageRec* a = &A[Active_area];
      // With the position unchanged, the pivot is the area point under the pointer, in whichever
      // repeat copy was hit; otherwise the vertex itself is taken as area coordinates.
      if (Gl.current_x == ref_x && Gl.current_y == ref_y) {
        int x = 0, y = 0;
        if (Area_getcol(0, 0, &x, &y) < 0) {
          Beep();
          continue;
        }
        a->pivot_x = x;
        a->pivot_y = y;
      } else {
        // Zero is refused too, which keeps (0, 0) free for RotationCentre's meaning of no pivot,
        // the centre.
        if (v[0].x <= 0 || v[0].y <= 0 || v[0].x >= a->width || v[0].y >= a->height) {
          Beep();
          continue;
        }
        a->pivot_x = v[0].x;
        a->pivot_y = v[0].y;
      }
    }
    WaitSelectReleased();
    break;
  }
  // Both ways out of the loop arrive here, so the status bar, button and lock are restored after a
  // choice and after a cancel.
  StatusBar(0);
  if (AreaPivotButton) AreaPivotButton(1);
  SH_Inp->type = 0;
  Lock = 0;
}

void MoveToPivot() {
  if (Active_area < 0 || Active_area >= Next_area) return;
  const ImageRec* a = &A[Active_area];
  Area_HideBound();
  // An area's position is its top-left corner, so the difference of the pivots is the new corner:
  // image pivot (200, 150) and area pivot (30, 20) give (170, 130). The outline is hidden before
  // the move and drawn again at the new place.
  Move_area(Image.pivot_x - a->pivot_x, Image.pivot_y - a->pivot_y);
  Display_area(1);
  Area_ShowBound();
}

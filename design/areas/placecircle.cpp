// Circular placing: copies of the active area set at equal angles on a circle
// around a centre, each optionally turned to follow the circle, as in a
// rosette. The dialog is the interface library's; the placing is here.
#include <cmath>

#include "design/areas/areas.h"
#include "design/areas/areas_internal.h"
#include "design/base/globals.h"
#include "design/base/shellinput.h"
#include "design/base/shellui.h"
#include "design/drawing/drawing.h"
#include "msgcat/msgcat.h"

int (*CirclePlace_Dialog)(CircleRequest* request) = nullptr;

void CircleDefaults(CircleRequest* rq) {
  rq->cx = Image.width / 2;
  rq->cy = Image.height / 2;
  rq->radius = (rq->cx < rq->cy ? rq->cx : rq->cy) / 2;
  rq->divisions = 12;
  rq->copies = 12;
  rq->rotate = 1;
}

int Place_area_circle(int n, int m, int rotate, int r, int cx, int cy) {
  if (Active_area < 0 || Active_area >= Next_area) return -1;
  // 2 pi / 0 gives no position; no copy leaves nothing to do.
  if (n < 1 || m < 1) {
    Beep();
    return -1;
  }
  // Each turned copy is a duplicate: a free record is needed before anything
  // is drawn.
  if (rotate && !AreaRoomLeft()) return -1;
  const double s = 2.0 * M_PI / n;
  const int original = Active_area;
  const int pos_x = A[original].area.pos_x, pos_y = A[original].area.pos_y;
  int pivot_x = A[original].pivot_x, pivot_y = A[original].pivot_y;
  if (pivot_x == 0 && pivot_y == 0) pivot_y = 1;
  ZK_SetCursor(1028);
  Progress(reinterpret_cast<intptr_t>(MSX[734]), m);
  int result = 0;
  for (int i = 0; i < m; ++i) {
    const double a = std::fmod(M_PI + i * s, 2.0 * M_PI);
    if (rotate) {
      const int before = Next_area;
      Duplicate_area(0);
      // Without its duplicate the run stops: the user's area is never turned.
      if (Next_area == before || Active_area == original) {
        result = -1;
        break;
      }
      A[Active_area].pivot_x = pivot_x;
      A[Active_area].pivot_y = pivot_y;
      A[Active_area].area.pos_x = pos_x;
      A[Active_area].area.pos_y = pos_y;
      // The writer never turns by nothing (it nudges a zero angle): the
      // copy at no angle is placed as it is.
      const double turn = std::fmod(M_PI + a, 2.0 * M_PI);
      if (std::trunc(1000.0 * turn) != 0 && std::trunc(1000.0 * (turn - 2.0 * M_PI)) != 0 &&
          Rotate_Area(turn) != 0) {
        Remove_area(0);
        Active_area = original;
        result = -1;
        break;
      }
    }
    ImageRec* area = &A[Active_area];
    Image.pivot_x = static_cast<int>(cx - r * std::sin(a));
    Image.pivot_y = static_cast<int>(cy + r * std::cos(a));
    area->area.pos_x = Image.pivot_x - area->pivot_x;
    area->area.pos_y = Image.pivot_y - area->pivot_y;
    if (Place_area(Active_area) == 3000) {
      result = 3000;
      break;
    }
    if (rotate) {
      Remove_area(0);
      Active_area = original;
    }
    if (Progress(2, i + 1)) break;
  }
  Progress(0, 0);
  if (original < Next_area) {
    A[original].area.pos_x = pos_x;
    A[original].area.pos_y = pos_y;
    if (result != 3000) Active_area = original;
  }
  ZK_SetCursor(2048);
  return result;
}

void Place_circular() {
  if (Active_area < 0 || Active_area >= Next_area) return;
  CircleRequest rq;
  CircleDefaults(&rq);
  if (!CirclePlace_Dialog || !CirclePlace_Dialog(&rq)) return;
  if (rq.divisions < 1 || rq.copies < 1) {
    Beep();
    return;
  }
  if (rq.rotate && !AreaRoomLeft()) return;
  GraphicContext(5);
  Place_area_circle(rq.divisions, rq.copies, rq.rotate, rq.radius, rq.cx, rq.cy);
  Area_refresh(1);
}

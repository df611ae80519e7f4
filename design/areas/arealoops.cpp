// The interactive transforms of the active area: rotation about its pivot or
// centre, resizing or tiling to a dragged box, and the four-corner stretch.
// Each is a modal loop on the canvas fed by the event layer: a dashed outline
// follows the pointer, a preview of the display copy is drawn on every
// release, and nothing of the area changes before the user accepts (space or
// the third button); the second button cancels. The previews use the scratch
// record after the last area in use, which is never counted in Next_area.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "design/areas/areas.h"
#include "design/areas/loops_internal.h"
#include "design/base/globals.h"
#include "design/base/shellinput.h"
#include "design/base/shellui.h"
#include "design/base/folders.h"
#include "design/drawing/drawing.h"
#include "design/files/stretch.h"
#include "design/shell/shell_services.h"
#include "design/shell/view.h"
#include "numeric/numeric.h"
#include "platform/platform.h"
#include "toolkit/xw.h"

LoopTrace AreaLoopTrace{};

namespace {

constexpr int kShift = 0x40;

int R() { return Gl.reduction > 0 ? Gl.reduction : 1; }

bool Active() { return Active_area >= 0 && Active_area < Next_area; }

// The pointer of the current event in image coordinates.
void Pointer(int* x, int* y) {
  *x = SH_Inp->x;
  *y = SH_Inp->y;
  GetRealXY(x, y);
}

// The frame the three loops share: the scratch record, the outline points
// and the box drawn over every repeat copy.
struct LoopFrame {
  ImageRec* temp = nullptr;
  std::vector<int32_t> bound;  // x, y pairs relative to the area's position
  bool has_box = false;
  AreaBox box{};
};

uint32_t MaskValue(const ImageRec* a) { return a->rle_bits > 0 ? 1u << (a->rle_bits - 1) : 0; }

// Takes the scratch record (a copy of the active one) and locks the menus;
// false when there is none (the user is told).
bool Begin(LoopFrame* f) {
  if (!Active()) return false;
  f->temp = GetTempArea();
  if (!f->temp) {
    AreaRoomLeft();
    return false;
  }
  std::memcpy(static_cast<void*>(f->temp), &A[Active_area], sizeof(ImageRec));
  Menu(10);
  std::memset(&AreaLoopTrace, 0, sizeof AreaLoopTrace);
  return true;
}

void DrawBox(const AreaBox& b, int dx, int dy) {
  const VertexRec v[5] = {{b.x0 + dx, b.y0 + dy, 0, 0},
                          {b.x1 + dx, b.y0 + dy, 0, 0},
                          {b.x1 + dx, b.y1 + dy, 0, 0},
                          {b.x0 + dx, b.y1 + dy, 0, 0},
                          {b.x0 + dx, b.y0 + dy, 0, 0}};
  DrawSelectionPolyLine(v, 5, 4);
}

void DrawPoints(const LoopFrame& f, int dx, int dy) {
  const int n = static_cast<int>(f.bound.size() / 2);
  if (n < 2) return;
  const ImageRec* a = &A[Active_area];
  std::vector<VertexRec> v(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k)
    v[static_cast<size_t>(k)] = {a->area.pos_x + f.bound[2 * k] + dx, a->area.pos_y + f.bound[2 * k + 1] + dy, 0, 0};
  DrawSelectionPolyLine(v.data(), n, 8);
}

// The outline and the box at every repeat copy (show 1); show 0 puts the
// canvas back, which takes them away.
void Draw_bound(const LoopFrame& f, int show) {
  if (!show) {
    Area_HideBound();
    return;
  }
  if (!Image.repeat_view) {
    DrawPoints(f, 0, 0);
    if (f.has_box) DrawBox(f.box, 0, 0);
  } else {
    AreaRepeatCopies(0, AreaViewNow(), [&](int dx, int dy) {
      DrawPoints(f, dx, dy);
      if (f.has_box) DrawBox(f.box, dx, dy);
      return true;
    });
  }
  Overlay(5);
}

// In repeat view, the repeat copy of (x, y) nearest to the pointer.
void GetNearestCenter(int px, int py, int* x, int* y) {
  if (!Image.repeat_view) return;
  int best = -1, bx = *x, by = *y;
  AreaRepeatCopies(0, AreaViewNow(), [&](int dx, int dy) {
    const int d = ddist(px, py, *x + dx, *y + dy);
    if (best < 0 || d < best) best = d, bx = *x + dx, by = *y + dy;
    return true;
  });
  *x = bx;
  *y = by;
}

// Draws a preview held in buffer with the scratch record (null: only the
// last preview taken away).
void Draw_Temp_Area(ImageRec* rec, std::vector<uint32_t>* buffer) {
  Clear_area(Old_display_x, Old_display_y, Old_display_w, Old_display_h);
  Old_display_w = Old_display_h = 0;
  if (!rec || !buffer || buffer->empty()) return;
  const int active = Active_area, next = Next_area;
  Active_area = Next_area;
  ++Next_area;
  Area_buffer.swap(*buffer);
  if (Compute_area(rec->area.pos_x, rec->area.pos_y)) Display_area(1);
  Area_buffer.swap(*buffer);
  Active_area = active;
  Next_area = next;
  ++AreaLoopTrace.previews;
}

// Gives the scratch record a preview of dw x dh display pixels at image
// (x, y) and draws the part of it that the screen shows.
template <class Build>
void ShowPreview(ImageRec* temp, int x, int y, int dw, int dh, Build build) {
  if (dw < 1 || dh < 1) {
    Draw_Temp_Area(nullptr, nullptr);
    return;
  }
  const PreviewWindow win = PreviewWindowOf(x, y, dw, dh, AreaViewNow(), Image.repeat_view);
  std::vector<uint32_t> buffer = build(win);
  temp->area.pos_x = x;
  temp->area.pos_y = y;
  temp->area.cache_x = win.x * R();
  temp->area.cache_y = win.y * R();
  temp->area.cache_w = win.w;
  temp->area.cache_h = win.h;
  Draw_Temp_Area(temp, &buffer);
}

// The active area drawn at its place as it is.
void ShowActive() {
  if (!Active()) return;
  const ImageRec* a = &A[Active_area];
  if (Compute_area(a->area.pos_x, a->area.pos_y)) Display_area(1);
}

void ShowActiveWithOutline() {
  ShowActive();
  Area_ShowBound();
}

// Ends a loop: cursor, menus, status bar, outline and preview back.
void End(LoopFrame* f) {
  ZK_SetCursor(2048);
  Menu(11);
  StatusBar(0);
  Draw_bound(*f, 0);
  Draw_Temp_Area(nullptr, nullptr);
  // The scratch record only borrowed the active record's blocks.
  if (f->temp) std::memset(static_cast<void*>(f->temp), 0, sizeof(ImageRec));
}

bool Ends(int type) { return type == 0 || type == 1030; }

// ---------------------------------------------------------------------------
// Rotation

void Rotate_preview(LoopFrame* f, double t) {
  ImageRec* a = &A[Active_area];
  std::memcpy(static_cast<void*>(f->temp), a, sizeof(ImageRec));
  const int r = R();
  if (!AngleShowsTurned(a, t, r)) {
    Draw_Temp_Area(nullptr, nullptr);
    ShowActive();
    return;
  }
  const int cw = a->area.cache_w, ch = a->area.cache_h;
  if (cw < 1 || ch < 1 || Area_buffer.size() < static_cast<size_t>(cw) * ch) return;
  int nw, nh, ox, oy;
  RotatePreviewSize(cw, ch, t, &nw, &nh, &ox, &oy);
  int x = a->area.pos_x, y = a->area.pos_y;
  const double c = std::cos(t), s = std::sin(t);
  if (a->pivot_x != 0 || a->pivot_y != 0) {
    const int px = a->pivot_x, py = a->pivot_y;
    y += py - static_cast<int>(std::trunc(oy * r + py * c + px * s));
    x += px - static_cast<int>(std::trunc(ox * r + px * c - py * s));
  } else {
    y -= (nh * r - a->height) / 2;
    x -= (nw * r - a->width) / 2;
  }
  const uint32_t fill = MaskValue(a);
  ShowPreview(f->temp, x, y, nw, nh, [&](const PreviewWindow& win) {
    return RotatePreview(Area_buffer.data(), cw, ch, t, fill, ox, oy, win);
  });
}

}  // namespace

void Manual_Rotate() {
  LoopFrame f;
  if (!Begin(&f)) return;
  ImageRec* a = &A[Active_area];
  const int r = R();
  int cx, cy;
  RotationCentre(a, &cx, &cy);
  const int n = std::max<int>(a->n_outline, 0);
  std::vector<int32_t> points(2 * static_cast<size_t>(n));
  if (n > 0) std::memcpy(points.data(), a->outline, points.size() * sizeof(int32_t));
  f.bound.assign(points.size(), 0);
  double angle = ValidateAngle(a, 0, r), committed = 0;
  auto turn = [&] {
    if (n > 0) TurnOutline(points.data(), n, angle, cx, cy, f.bound.data());
  };
  turn();
  Area_HideBound();
  Draw_bound(f, 1);
  ZK_SetCursor(1024);
  int cursor = 6;
  ZK_SetCursor(cursor);
  auto centre = [&](int px, int py, int* x, int* y) {
    *x = a->area.pos_x + cx;
    *y = a->area.pos_y + cy;
    GetNearestCenter(px, py, x, y);
  };
  int accepted = 0;
  bool ended = false;
  while (!ended) {
    const int type = WaitEvent();
    if (Ends(type) || type == XE_PRESS2) break;
    if (type == ' ' || type == XE_PRESS3) {
      accepted = 1;
      break;
    }
    if (type == XE_MOTION) {
      int px, py, x, y;
      Pointer(&px, &py);
      centre(px, py, &x, &y);
      const int want = ddist(px, py, x, y) > 80 * r ? 6 : 7;
      if (want != cursor) ZK_SetCursor(cursor = want);
    } else if (type == XE_PRESS1) {
      int px, py, x, y;
      Pointer(&px, &py);
      centre(px, py, &x, &y);
      const double a0 = std::atan2(y - py, x - px);
      for (;;) {
        const int t = WaitEvent();
        if (Ends(t)) ended = true;  // the function changed: the loop ends cancelled
        if (t == XE_RELEASE || Ends(t)) break;
        if (t != XE_MOTION) continue;
        Pointer(&px, &py);
        angle = RotateDragAngle(a, r, committed, a0, x, y, px, py);
        AngleStatusText(angle, AreaLoopTrace.status, sizeof AreaLoopTrace.status);
        StatusBar(reinterpret_cast<intptr_t>(AreaLoopTrace.status));
        Draw_bound(f, 0);
        turn();
        Draw_bound(f, 1);
      }
      committed = angle;
      Rotate_preview(&f, -committed);
    } else if (type == 1031) {
      ZK_SetCursor(cursor = 6);
      Draw_bound(f, 1);
      for (int i = 0; i < Next_area; ++i)
        if (i != Active_area) Compute_inactive_area(i);
      Download_area();
      Rotate_preview(&f, -committed);
    }
  }
  End(&f);
  AreaLoopTrace.angle = committed;
  if (accepted && std::trunc(1000 * committed) != 0 && Rotate_Area(-committed) == 0) return;
  ShowActiveWithOutline();
}

// ---------------------------------------------------------------------------
// Resize and repeat

namespace {

void Resize_preview(LoopFrame* f, int x0, int y0, int nh, int nw, int repeat) {
  const ImageRec* a = &A[Active_area];
  if (nh <= 0 || nw <= 0) return;
  const int cw = a->area.cache_w, ch = a->area.cache_h, r = R();
  if (cw < 1 || ch < 1 || Area_buffer.size() < static_cast<size_t>(cw) * ch) return;
  const double sy = static_cast<double>(nh) / a->height, sx = static_cast<double>(nw) / a->width;
  if (!repeat) {
    const int dw = static_cast<int>(std::trunc(cw * sx)), dh = static_cast<int>(std::trunc(ch * sy));
    ShowPreview(f->temp, x0, y0, dw, dh, [&](const PreviewWindow& win) {
      return ResizePreview(Area_buffer.data(), cw, ch, sx, sy, win);
    });
    return;
  }
  // Tiles are drawn only from a display copy of the whole area.
  if (a->area.cache_x != 0 || a->area.cache_y != 0 || cw != a->width / r || ch != a->height / r) return;
  const int dh = static_cast<int>(std::trunc(static_cast<double>(nh) / a->height * ch));
  const int dw = static_cast<int>(std::trunc(static_cast<double>(nw) / a->width * cw));
  const int w = a->width, h = a->height;
  const int drop = ((h - a->drop_shift) % h + h) % h / r, brick = ((w - a->brick_shift) % w + w) % w / r;
  ShowPreview(f->temp, x0, y0, dw, dh, [&](const PreviewWindow& win) {
    return RepeatPreview(Area_buffer.data(), cw, ch, drop, brick, win);
  });
}

}  // namespace

void Manual_Resize(int repeat) {
  LoopFrame f;
  if (!Begin(&f)) return;
  ImageRec* a = &A[Active_area];
  const int r = R(), m = 16 * r;
  const int w = a->width, h = a->height, x = a->area.pos_x, y = a->area.pos_y;
  f.has_box = true;
  f.box = {x, y, x + w - 1, y + h - 1};
  AreaBox saved = f.box;
  const int n = std::max<int>(a->n_outline, 0);
  std::vector<int32_t> points(2 * static_cast<size_t>(n));
  if (n > 0) std::memcpy(points.data(), a->outline, points.size() * sizeof(int32_t));
  if (!repeat) f.bound = points;
  ZK_SetCursor(1024);
  Area_HideBound();
  Draw_bound(f, 1);
  int mask = 0, accepted = 0;
  bool ended = false;
  auto preview = [&] {
    Resize_preview(&f, f.box.x0, f.box.y0, f.box.y1 - f.box.y0 + 1, f.box.x1 - f.box.x0 + 1, repeat);
  };
  while (!ended) {
    const int type = WaitEvent();
    if (Ends(type) || type == XE_PRESS2) break;
    if (type == ' ' || type == XE_PRESS3) {
      if (f.box.y1 - f.box.y0 + 1 == 0 || f.box.x1 - f.box.x0 + 1 == 0) continue;
      accepted = 1;
      break;
    }
    if (type == XE_MOTION) {
      int px, py;
      Pointer(&px, &py);
      if (Image.repeat_view) {
        const int bw = saved.x1 - saved.x0, bh = saved.y1 - saved.y0;
        int cx = saved.x0 + bw / 2, cy = saved.y0 + bh / 2;
        GetNearestCenter(px, py, &cx, &cy);
        f.box = {cx - bw / 2, cy - bh / 2, cx - bw / 2 + bw, cy - bh / 2 + bh};
      }
      const int now = BoxHandleMask(f.box, px, py, m);
      if (now != mask) {
        mask = now;
        ZK_SetCursor(BoxCursor(mask));
      }
    } else if (type == XE_PRESS1) {
      int px, py;
      Pointer(&px, &py);
      saved = f.box;
      for (;;) {
        const int t = WaitEvent();
        if (Ends(t)) ended = true;  // the function changed: the loop ends cancelled
        if (t == XE_RELEASE || Ends(t)) break;
        if (t != XE_MOTION) continue;
        int qx, qy;
        Pointer(&qx, &qy);
        Draw_bound(f, 0);
        f.box = BoxDragStep(saved, mask, qx - px, qy - py, qx, qy, m, (SH_Inp->state & kShift) != 0, w, h);
        if (!repeat && n > 0) BoxOutline(points.data(), n, f.box, x, y, w, h, f.bound.data());
        Draw_bound(f, 1);
        saved = f.box;
        px = qx;
        py = qy;
      }
      preview();
    } else if (type == 1031) {
      Draw_bound(f, 1);
      for (int i = 0; i < Next_area; ++i)
        if (i != Active_area) Compute_inactive_area(i);
      Download_area();
      preview();
    }
  }
  End(&f);
  AreaLoopTrace.box = f.box;
  const int nw = f.box.x1 - f.box.x0 + 1, nh = f.box.y1 - f.box.y0 + 1;
  if (accepted && (nw != w || nh != h)) {
    // The result stands at the box's corner, where the preview showed it;
    // a failure leaves the area where it was.
    a->area.pos_x = f.box.x0;
    a->area.pos_y = f.box.y0;
    const int result = repeat ? Repeat_Area(nh, nw, ((h - a->drop_shift) % h + h) % h,
                                            ((w - a->brick_shift) % w + w) % w, 0)
                              : Resize_Area(nh, nw);
    if (result == 0) return;
    a->area.pos_x = x;
    a->area.pos_y = y;
  }
  ShowActiveWithOutline();
}

// ---------------------------------------------------------------------------
// Four-corner stretch

namespace {

void Stretch_preview(LoopFrame* f, const StretchState& s) {
  const ImageRec* a = &A[Active_area];
  std::memcpy(static_cast<void*>(f->temp), a, sizeof(ImageRec));
  const int cw = a->area.cache_w, ch = a->area.cache_h, r = R();
  if (cw < 1 || ch < 1 || Area_buffer.size() < static_cast<size_t>(cw) * ch) return;
  int dx[4], dy[4];
  for (int i = 0; i < 4; ++i) dx[i] = s.x[i] / r, dy[i] = s.y[i] / r;
  const int minx = *std::min_element(dx, dx + 4), miny = *std::min_element(dy, dy + 4);
  const int dw = *std::max_element(dx, dx + 4) - minx, dh = *std::max_element(dy, dy + 4) - miny;
  for (int i = 0; i < 4; ++i) dx[i] -= minx, dy[i] -= miny;
  double k[8];
  if (StretchCoefficients(dx, dy, cw, ch, k) != 0) {
    Draw_Temp_Area(nullptr, nullptr);
    return;
  }
  const uint32_t fill = MaskValue(a);
  ShowPreview(f->temp, minx * r, miny * r, dw, dh, [&](const PreviewWindow& win) {
    return StretchPreview(Area_buffer.data(), cw, ch, k, fill, win);
  });
}

void StretchBound(LoopFrame* f, const StretchState& s) {
  const ImageRec* a = &A[Active_area];
  f->bound.resize(10);
  for (int i = 0; i < 5; ++i) {
    f->bound[2 * i] = s.x[i % 4] - a->area.pos_x;
    f->bound[2 * i + 1] = s.y[i % 4] - a->area.pos_y;
  }
}

}  // namespace

int Strech_Area(const StretchState& s) {
  if (!Active()) return 1;
  ImageRec* a = &A[Active_area];
  const int result = StretchImage(a, s.x, s.y);
  if (result != 0) return result == -2 ? -2 : 1;
  // The record takes the new file's form only once it is written: the
  // reloader brings its header (mask mode 2) and its outline.
  char path[imagestore::kPathBytes];
  std::snprintf(path, sizeof path, "%s", OS_TempFile("area"));
  if (!path[0] || std::rename(FT_AREA, path) != 0) {
    const int e = errno;
    unlink(FT_AREA);
    errno = e ? e : ENAMETOOLONG;
    Error(nullptr);
    return 1;
  }
  const int old_x = a->area.pos_x, old_y = a->area.pos_y;
  a->area.pos_x = *std::min_element(s.x, s.x + 4);
  a->area.pos_y = *std::min_element(s.y, s.y + 4);
  Area_HideBound();
  const int reloaded = Reload_Area(path, 0);
  if (reloaded != 0) {
    unlink(path);
    a->area.pos_x = old_x;
    a->area.pos_y = old_y;
  }
  Area_ShowBound();
  return reloaded;
}

void Manual_Stretch() {
  LoopFrame f;
  if (!Begin(&f)) return;
  ImageRec* a = &A[Active_area];
  StretchState s{};
  StretchStart(&s, a->area.pos_x, a->area.pos_y, a->width, a->height);
  StretchBound(&f, s);
  f.temp->n_outline = 5;
  Area_HideBound();
  Draw_bound(f, 1);
  ZK_SetCursor(1024);
  int accepted = 0;
  bool ended = false;
  while (!ended) {
    const int type = WaitEvent();
    if (Ends(type) || type == XE_PRESS2) break;
    if (type == ' ' || type == XE_PRESS3) {
      // A quadrilateral the map cannot invert is refused; the loop goes on.
      int qx[4], qy[4];
      for (int i = 0; i < 4; ++i) qx[i] = s.x[i], qy[i] = s.y[i];
      double k[8];
      if (StretchCoefficients(qx, qy, a->width, a->height, k) != 0) {
        Beep();
        continue;
      }
      accepted = 1;
      break;
    }
    if (type == XE_MOTION) {
      int px, py;
      Pointer(&px, &py);
      int cx = s.cx, cy = s.cy;
      GetNearestCenter(px, py, &cx, &cy);
      s.selected = StretchNearest(s, cx, cy, px, py);
    } else if (type == XE_PRESS1) {
      int p0x, p0y;
      Pointer(&p0x, &p0y);
      for (;;) {
        const int t = WaitEvent();
        if (Ends(t)) ended = true;  // the function changed: the loop ends cancelled
        if (t == XE_RELEASE || Ends(t)) break;
        if (t != XE_MOTION) continue;
        int px, py;
        Pointer(&px, &py);
        Draw_bound(f, 0);
        StretchMove(&s, px - p0x, py - p0y);
        StretchBound(&f, s);
        Draw_bound(f, 1);
      }
      StretchCentre(&s);
      Stretch_preview(&f, s);
      Draw_bound(f, 1);
    } else if (type == 1031) {
      for (int i = 0; i < Next_area; ++i)
        if (i != Active_area) Compute_inactive_area(i);
      Download_area();
      Stretch_preview(&f, s);
      Draw_bound(f, 1);
    }
  }
  End(&f);
  AreaLoopTrace.stretch = s;
  if (accepted && Strech_Area(s) == 0) return;
  ShowActiveWithOutline();
}

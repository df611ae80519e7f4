// The geometric drawing tools (line, rectangle, polygon, arc, circle,
// ellipse, curve): modal loops that take vertices through the vertex input,
// show the shape as a rubber band on an overlay level of their own and commit
// it through DrawPolygon or a shape function. Each runs until the function
// code changes (1030); the vertex stores live for one run.
#include <algorithm>
#include <vector>

#include "design/drawing/drawing_internal.h"
#include "design/drawing/drawopts.h"
#include "design/drawing/shapes.h"
#include "design/imagestore/imagestore.h"
#include "design/shell/menus.h"
#include "design/shell/shell_services.h"
#include "design/shell/shellui.h"
#include "design/shell/view.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"

namespace {

// These are flags combined with a cursor number. A tool pushes once at its start and EndTool pops
// once, so a new way out of a tool has to pass through EndTool after the push.
constexpr int kCursorPush = 1024, kCursorPop = 2048, kCursorRedraw = 4096;
constexpr int kCursorFill = 53, kCursorLine = 54, kCursorHandles = 0x180;

bool Filling() { return GetFillMode() == 2; }
int ShapeCursor() { return Filling() ? kCursorFill : kCursorLine; }
bool ControlDown() { return SH_Inp && (SH_Inp->state & XS_CONTROL); }

// The shape goes into the image between Overlay(4) and Overlay(3), the level the tools opened at
// their start. The same function draws the rubber band in GetVertex, so preview and result share
// one geometry.
void Commit(VertexPreview shape, VertexRec* v, int n, int flags) {
  Overlay(4);
  shape(v, n, flags);
  Overlay(3);
}

void EndTool() {
  ZK_SetCursor(kCursorPop);
  Overlay(4);
}

// The inner max covers an image of width or height 0: the upper bound would be -1, below the lower
// one, which std::clamp does not allow.
void ClampIntoImage(VertexRec& v) {
  v.x = std::clamp(v.x, 0, std::max(Image.width - 1, 0));
  v.y = std::clamp(v.y, 0, std::max(Image.height - 1, 0));
}

// The coordinates are 64 bits wide so that a step past the end of the int range can be tested
// without overflow.
bool InImage(int64_t x, int64_t y) { return x >= 0 && y >= 0 && x < Image.width && y < Image.height; }

// One keyboard line from (x, y); the start of its continuation across the
// repeat tile, or false when it ends. budget counts the pixels walked so
// that a write mode that leaves the pixels as they were cannot make the
// continuation run for ever; origin is where the whole line began.
bool KeyboardSegment(int& x, int& y, int dx, int dy, int64_t& budget, int ox, int oy, bool first) {
  // The point is mapped first, because a continuation arrives one step outside the border and
  // would fail the InImage test as it stands.
  GetRepeatXY(&x, &y);
  if (!InImage(x, y)) return false;
  // A continuation that lands on the origin has gone full circle, so the line ends.
  if (!first && x == ox && y == oy) return false;
  const uint32_t run = RLE_GetPixel(&Image, y, x);
  // The line runs over pixels that share the value of its first one. A start on the drawing colour
  // has nothing to cover and ends at once.
  if (run == Dw.color) return false;
  int64_t ex = x, ey = y;
  bool border = false, back = false;
  for (;;) {
    // The next pixel is examined before the step is taken, so (ex, ey) stays on the last pixel
    // that belongs to the segment, whichever test ends the loop.
    const int64_t nx = ex + dx, ny = ey + dy;
    if (!InImage(nx, ny)) {
      border = true;
      break;
    }
    if (RLE_GetPixel(&Image, static_cast<int>(ny), static_cast<int>(nx)) != run) break;
    if (--budget <= 0) break;
    if (nx == ox && ny == oy && !first) {
      back = true;
      break;
    }
    ex = nx;
    ey = ny;
  }
  VertexRec seg[2] = {{x, y, 1, 0}, {static_cast<int32_t>(ex), static_cast<int32_t>(ey), 1, 0}};
  DrawPolygon(seg, 2, 0);
  // A line goes on just when it stopped at the border in the repeat view with budget left; a
  // change of value, a return to the origin or a spent budget ends it.
  if (!border || back || !Image.repeat_view || budget <= 0) return false;
  // One step beyond the border: in an image 100 wide, a line to the right that ended at 99 hands
  // on x = 100, which the next call maps.
  x = static_cast<int>(ex + dx);
  y = static_cast<int>(ey + dy);
  return true;
}

void KeyboardLine(int x, int y, int dx, int dy) {
  int ox = x, oy = y;
  GetRepeatXY(&ox, &oy);
  // The budget is shared by the segments of one line. An image of 100 x 50 gives 5001, which lets
  // 5000 steps pass; the product is formed in 64 bits.
  int64_t budget = int64_t{std::max(Image.width, 1)} * std::max(Image.height, 1) + 1;
  for (bool first = true; KeyboardSegment(x, y, dx, dy, budget, ox, oy, first); first = false) {
  }
}

}  // namespace

// Direction (0, 0), which key 5 gives, would stay on its first pixel until the budget ran out, so
// it is turned away here.
void DwLineMan(int x, int y, int dx, int dy, int both) {
  if (dx == 0 && dy == 0) return;
  KeyboardLine(x, y, dx, dy);
  // The opposite half starts one step back: the first half has drawn on (x, y), and a start on the
  // drawing colour would end at once.
  if (both) KeyboardLine(x - dx, y - dy, -dx, -dy);
}

void DwLine() {
  ShowDrawStatus(MSX[317], Line_opt, 1);
  Overlay(3);
  ZK_SetCursor(kCursorPush + kCursorLine);
  VertexRec v[2] = {};
  for (;;) {
    const int option = DW_MarkedOption(Line_opt);
    // Options 147 and 148 draw with the digit keys, one way or both ways, and need raw events; the
    // other options go through GetVertex. The option is read again on each turn because Tab can
    // change it.
    if (option == 147 || option == 148) {
      const int type = WaitEvent();
      if (type == 1030) break;
      if (type == XK_TAB) {
        SetNextDrawOption();
      } else if (type == XE_MOTION) {
        Overlay(8);
        ZK_SetCursor(kCursorRedraw);
        Overlay(5);
      } else if (type == '0' || type == '.') {
        ModifyDrawCursor(type);
      } else if (type >= '1' && type <= '9') {
        // Indexed by digit - 1 in the layout of a numeric keypad: key 1 is (-1, 1), down and left,
        // and key 9 is (1, -1), up and right.
        static constexpr int kDir[9][2] = {{-1, 1}, {0, 1}, {1, 1}, {-1, 0}, {0, 0}, {1, 0}, {-1, -1}, {0, -1}, {1, -1}};
        int x = SH_Inp->x, y = SH_Inp->y;
        GetRealXY(&x, &y);
        DwLineMan(x, y, kDir[type - '1'][0], kDir[type - '1'][1], option == 148);
      }
      continue;
    }
    const int first = GetVertex(v, 0, 0, DrawPolygon, 2);
    if (first == 1030) break;
    if (first == XK_TAB) SetNextDrawOption();
    if (first != XE_PRESS1) continue;
    bool end = false;
    for (bool again = true; again;) {
      const int r = GetVertex(v, 1, 0, DrawPolygon, 2);
      if (r == 1030) {
        end = true;
        break;
      }
      if (r == XE_PRESS2) break;
      if (r != XE_PRESS1) continue;
      Gl.current_x = v[1].x;
      Gl.current_y = v[1].y;
      Commit(DrawPolygon, v, 2, 0);
      const int mode = DW_MarkedOption(Line_opt);
      // Option 145 chains and 146 fans out. After a line from A to B, a press at C draws B-C with
      // 145 and A-C with 146; other options go back to a new first vertex.
      if (mode == 145) v[0] = v[1];
      again = mode == 145 || mode == 146;
    }
    if (end) break;
  }
  EndTool();
}

// The inner loop takes corners and the outer one reads fill mode and options again. The corner
// count k is declared outside both, so a change of fill or option in mid-shape keeps the corner
// already placed.
void DwRect() {
  ZK_SetCursor(kCursorPush + kCursorLine);
  Overlay(3);
  VertexRec v[2] = {};
  int k = 0;
  for (;;) {
    const int flags = Filling() ? DW_POLY_FILLED | DW_POLY_FAST : 0;
    ShowDrawStatus(MSX[320], Rect_opt, 2);
    ZK_SetCursor(ShapeCursor() | kCursorHandles);
    int r;
    for (;;) {
      r = GetVertex(v, k, flags, DrawRect, 2);
      if (r == XE_PRESS1) {
        // Corners are pulled into the image except in the repeat view, where they stay as
        // GetVertex gave them.
        if (!Image.repeat_view) {
          ClampIntoImage(v[k]);
          if (k == 0) {
            Gl.reference_x = Gl.current_x = Gl.pointer_x = v[0].x;
            Gl.reference_y = Gl.current_y = Gl.pointer_y = v[0].y;
          } else {
            // The three points move down by one: current to reference, pointer to current, the new
            // corner to pointer. The order matters, because each assignment overwrites the source
            // of the one before it.
            Gl.reference_x = Gl.current_x;
            Gl.reference_y = Gl.current_y;
            Gl.current_x = Gl.pointer_x;
            Gl.current_y = Gl.pointer_y;
            Gl.pointer_x = v[1].x;
            Gl.pointer_y = v[1].y;
          }
          CoordsPanel(6, 0);
        }
        if (++k < 2) continue;
        Commit(DrawRect, v, 2, flags);
        const int option = DW_MarkedOption(Rect_opt);
        // Option 150 starts the next rectangle at the last corner, 151 keeps the first corner, and
        // the others start afresh.
        if (option == 150) v[0] = v[1];
        k = option == 150 || option == 151 ? 1 : 0;
        continue;
      }
      if (r == XE_PRESS2) {
        k = 0;
        continue;
      }
      // A modifier event with Control not held changes nothing here and must not leave the inner
      // loop.
      if (r == XE_MODIFIERS && !ControlDown()) continue;
      if (r == XE_MODIFIERS || r == 1035 || r == XK_TAB || r == 1030) break;
    }
    if (r == 1030) break;
    if (r == XE_MODIFIERS) SetFillMode(7);
    if (r == XK_TAB) SetNextDrawOption();
  }
  EndTool();
}

void DwPolygon() {
  ShowDrawStatus(MSX[322], Poly_opt, 2);
  int option = DW_MarkedOption(Poly_opt);
  if (option == 307) {
    int count = 0;
    VertexRec* outline = get_contour(&count);
    if (outline) {
      // The contour is drawn at the current pen size, so the size is set in its vertices. The
      // buffer belongs to this function, which frees it; a null result draws nothing.
      for (int i = 0; i < count; ++i) outline[i].size = static_cast<int16_t>(Dw.settings.size);
      DrawPolygon(outline, count, 0);
      std::free(outline);
    }
    return;
  }
  std::vector<VertexRec> list(SHP_POLY_VERTICES);
  // The stack holds the vertex count from before each press or freehand stroke, so that one undo
  // can take back a whole stroke.
  std::vector<uint16_t> stack(SHP_POLY_VERTICES);
  ZK_SetCursor(kCursorPush + kCursorLine);
  Overlay(3);
  int n = 0, depth = 0;
  VertexPreview shape = DrawPolygon;
  bool regular = false, kept = false;
  auto push = [&](int value) {
    if (depth >= SHP_POLY_VERTICES) return false;
    stack[static_cast<size_t>(depth++)] = static_cast<uint16_t>(value);
    return true;
  };
  for (;;) {
    ShowDrawStatus(nullptr, nullptr, 0);
    ZK_SetCursor(ShapeCursor());
    option = DW_MarkedOption(Poly_opt);
    int flags = 0x10010 | (Filling() ? DW_POLY_FILLED : 0) | (option == 154 ? 0x40000 : 0);
    switch (option) {
      case 152: shape = DrawRegPoly, regular = true, kept = false; break;
      case 153: shape = DrawRegPoly, regular = true, kept = true; break;
      case 154: shape = DrawPolygon, regular = false, kept = false; break;
      case 155: shape = DrawParall, regular = false, kept = false; break;
      case 156: shape = DrawStar, regular = true, kept = false; break;
      case 157: shape = DrawStar, regular = true, kept = true; break;
      default: break;  // the contour option keeps the shape of the option before it
    }
    int r;
    bool dragging = false;
    for (;;) {
      // Flag 0x10000 is dropped while a free shape has fewer than two placed vertices; the regular
      // shapes keep it from the start.
      flags = (n > 1 || regular) ? flags | 0x10000 : flags & ~0x10000;
      r = GetVertex(list.data(), n, flags, shape, SHP_POLY_VERTICES);
      bool commit = false;
      if (r == XE_PRESS1 || r == 1029) {
        // Code 1029 adds vertices while dragging, with option 154 alone. The first one pushes the
        // count: a stroke begun at n = 4 may reach 30, and a single XE_PRESS2 brings n back to 4.
        const bool drag_start = r == 1029 && !dragging;
        if (r == 1029 && option != 154) continue;
        // The vertex under the pointer needs the last slot.
        if (n + 1 >= SHP_POLY_VERTICES || ((r == XE_PRESS1 || drag_start) && !push(n))) {
          Beep();
          dragging = false;
          continue;
        }
        dragging = r == 1029;
        ++n;
        // Regular shapes are complete with two vertices and the parallelogram with three. A free
        // polygon has no fixed count and ends with XE_PRESS3.
        commit = r == XE_PRESS1 && ((regular && n == 2) || (shape == DrawParall && n == 3));
      } else {
        dragging = false;
        if (r == XE_PRESS2) {
          if (n > 0 && depth > 0) n = stack[static_cast<size_t>(--depth)];
          else if (n > 0) n = 0;
          continue;
        }
        if (r == XE_PRESS3) {
          if (regular) {
            // Cycles the vertex count through 3 to 12: 5 becomes 3 % 10 + 3 = 6, and 12 becomes 10
            // % 10 + 3 = 3.
            RegPolyVertexCount = ((RegPolyVertexCount - 2) % 10) + 3;
            continue;
          }
          // Counts in the vertex under the pointer, which GetVertex keeps in slot n; the test
          // above leaves that slot free.
          ++n;
          commit = true;
        }
        if (r == XE_MODIFIERS && !ControlDown()) continue;
        if (r == XE_MODIFIERS || r == 1035 || r == XK_TAB || r == 1030) break;
      }
      if (!commit) continue;
      Commit(shape, list.data(), n, DW_POLY_CLOSED | (Filling() ? DW_POLY_FILLED : 0));
      if (kept) {
        // The first vertex stays for the next shape, and the 0 on the stack lets XE_PRESS2 remove
        // it too.
        n = depth = 1;
        stack[0] = 0;
      } else {
        n = depth = 0;
      }
    }
    if (r == 1030) break;
    if (r == XE_MODIFIERS) SetFillMode(7);
    if (r == XK_TAB) {
      SetNextDrawOption();
      // Tab drops the vertices, since the next option may need another number of them; a change of
      // fill keeps them.
      n = depth = 0;
    }
  }
  EndTool();
}

void DwArc() {
  Overlay(3);
  ZK_SetCursor(kCursorPush + kCursorLine);
  VertexRec v[3] = {};
  int k = 0;
  for (;;) {
    ShowDrawStatus(MSX[326], Arc_opt, 1);
    const int option = DW_MarkedOption(Arc_opt);
    Arc_mode = option;
    VertexPreview shape = option == 158 ? DrawArcR : DrawArc3P;
    int r;
    for (;;) {
      r = GetVertex(v, k, 0, shape, 3);
      // The increment is part of the test: the first two presses raise k, fail the comparison and
      // match no later branch. The third commits.
      if (r == XE_PRESS1 && ++k == 3) {
        Commit(shape, v, 3, 0);
        k = 0;
        // Option 160 chains arcs: the second vertex of the finished arc becomes the first of the
        // next.
        if (option == 160) {
          v[0] = v[1];
          k = 1;
        }
      } else if (r == XE_PRESS2 && k > 0) {
        --k;
      } else if (r == XK_TAB || r == 1030) {
        break;
      }
    }
    if (r == 1030) break;
    SetNextDrawOption();
    k = 0;
  }
  EndTool();
}

void DwCircle() {
  Overlay(3);
  ZK_SetCursor(kCursorPush + kCursorLine);
  VertexRec v[3] = {};
  int k = 0;
  for (;;) {
    const int flags = Filling() ? DW_POLY_FILLED | DW_POLY_FAST : 0;
    const int option = DW_MarkedOption(Circle_opt);
    VertexPreview shape = option == 162 ? DrawCircleD : option == 163 ? DrawCircle3P : DrawCircleR;
    ZK_SetCursor(ShapeCursor());
    ShowDrawStatus(MSX[329], Circle_opt, 2);
    int r;
    for (;;) {
      r = GetVertex(v, k, flags, shape, 3);
      if (r == XE_PRESS1) {
        // Option 163 needs three vertices and the others two; k then holds the count that Commit
        // passes on.
        if (++k < (option == 163 ? 3 : 2)) continue;
        Commit(shape, v, k, flags);
        // Option 164 keeps the first vertex, so the next circle needs one more press.
        k = option == 164 ? 1 : 0;
        continue;
      }
      if (r == XE_PRESS2) {
        k = 0;
        continue;
      }
      if (r == XE_MODIFIERS && !ControlDown()) continue;
      if (r == XE_MODIFIERS || r == 1035 || r == XK_TAB || r == 1030) break;
    }
    if (r == 1030) break;
    if (r == XE_MODIFIERS) SetFillMode(7);
    if (r == XK_TAB) {
      SetNextDrawOption();
      k = 0;
    }
  }
  EndTool();
}

void DwEllipse() {
  Overlay(3);
  ZK_SetCursor(kCursorPush + kCursorLine);
  VertexRec v[3] = {};
  int k = 0;
  for (;;) {
    const int option = DW_MarkedOption(Ellipse_opt);
    const int flags = Filling() ? DW_POLY_FILLED | DW_POLY_FAST : 0;
    VertexPreview shape = option == 166 ? DrawEllipseC : DrawEllipseA;
    ShowDrawStatus(MSX[332], Ellipse_opt, 2);
    int r;
    for (;;) {
      // The cursor is set inside the loop because it depends on k: option 165 shows the handles
      // until two vertices are placed.
      ZK_SetCursor(ShapeCursor() | (option == 165 && k < 2 ? kCursorHandles : 0));
      r = GetVertex(v, k, flags, shape, 3);
      if (r == XE_PRESS1) {
        if (++k < 3) continue;
        Commit(shape, v, 3, flags);
        k = 0;
        continue;
      }
      if (r == XE_PRESS2) {
        k = 0;
        continue;
      }
      if (r == XE_MODIFIERS && !ControlDown()) continue;
      if (r == XE_MODIFIERS || r == 1035 || r == XK_TAB || r == 1030) break;
    }
    if (r == 1030) break;
    // The control key flips the fill state itself: the toolbar keeps its look.
    if (r == XE_MODIFIERS) FillMode = !FillMode;
    if (r == XK_TAB) {
      SetNextDrawOption();
      k = 0;
    }
  }
  EndTool();
}

void DwCurve() {
  Overlay(3);
  ZK_SetCursor(kCursorPush + kCursorLine);
  std::vector<VertexRec> list(SHP_CURVE_POINTS);
  // k counts the placed vertices and is also the slot of the one under the pointer.
  int k = 0;
  for (;;) {
    int flags = 0x10000 | (Filling() ? DW_POLY_FILLED : 0);
    ZK_SetCursor(ShapeCursor());
    ShowDrawStatus(MSX[333], Spline_opt, 5);
    const int option = DW_MarkedOption(Spline_opt);
    VertexPreview shape = DrawSpline;
    // CurveMode is global and is set together with the shape before GetVertex draws the preview,
    // so preview and commit use the same pair.
    switch (option) {
      case 308: CurveMode = SHP_CATMULL; break;
      case 168: CurveMode = SHP_CSPLINE; break;
      case 309: CurveMode = SHP_BSPLINE5, shape = DrawBSpline; break;
      case 169: CurveMode = SHP_CSPLINE, shape = DrawCurve; break;
      default: CurveMode = SHP_BSPLINE; break;
    }
    int r;
    for (;;) {
      flags = k > 1 ? flags | 0x10000 : flags & ~0x10000;
      r = GetVertex(list.data(), k, flags, shape, SHP_CURVE_POINTS);
      bool commit = false;
      if (r == XE_PRESS1) {
        // With option 169 the third press commits by itself: k is 2 and slot 2 already holds the
        // pressed vertex.
        if (option == 169 && k == 2) {
          commit = true;
        } else if (k + 1 >= SHP_CURVE_POINTS) {
          Beep();  // the store is full: the vertex under the pointer needs the last slot
        } else {
          ++k;
        }
      } else if (r == XE_PRESS2) {
        if (k > 0) --k;
      } else if (r == XE_PRESS3) {
        commit = k > 1;
      } else if ((r == XE_MODIFIERS && ControlDown()) || r == 1035 || r == XK_TAB || r == 1030) {
        break;
      }
      if (!commit) continue;
      // The vertex under the pointer counts too: two placed vertices followed by XE_PRESS3 give a
      // curve of three.
      Commit(shape, list.data(), k + 1, Filling() ? DW_POLY_FILLED : 0);
      k = 0;
      if (option == 169) {
        // The next curve of option 169 starts from the second vertex of this one, with k = 1 to
        // keep it.
        list[0] = list[1];
        k = 1;
      }
    }
    if (r == 1030) break;
    if (r == XE_MODIFIERS) SetFillMode(7);
    if (r == XK_TAB) {
      SetNextDrawOption();
      k = 0;
    }
  }
  EndTool();
}

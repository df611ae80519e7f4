// The interactive parts of the repeat view, the step-and-repeat tool and the
// insert and remove commands: points taken from the vertex input, the work
// done by the writers.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "design/areas/areas.h"
#include "design/drawing/drawing.h"
#include "design/files/files.h"
#include "design/files/files_services.h"
#include "design/files/geomdialogs.h"
#include "design/imagestore/undo.h"
#include "design/shell/shell.h"
#include "design/shell/view.h"
#include "msgcat/msgcat.h"

int (*InsertRemove_SizeDialog)(const char* title) = nullptr;

void UpdateRepeat() {
  Gl.reduction = static_cast<uint8_t>(ComputeImageExtension());
  if (Gl.reduction != 1) Gl.magnification = 1;
  Gl.origin_x = Gl.origin_y = 0;
  ComputeDisplayOrigin(0);
  ClearCanvas(0);
  DisplayImage(0);
  Area_refresh(1);
}

namespace {

// The parallelogram of the points placed so far, and the tile it gives on the
// status bar.
int DrawStepXY(VertexRec* points, int count, int flags) {
  if (count < 3) return DrawPolygon(points, count, flags);
  VertexRec p[5] = {points[0], points[1], points[2], {}, {}};
  int W = 0, H = 0, S = 0;
  const int ok = interact_step_xy(p, 3, &W, &H, &S);
  p[4] = p[0];
  DrawPolygon(p, 5, flags | 16);
  if (ok == 0) {
    MakeRepeat_Raso_x = W;
    MakeRepeat_Raso_y = H;
    MakeRepeat_Raso_sx = S;
    char text[160], a[32], b[32];
    const int unit = Cfg.units_system ? UNIT_INCH : UNIT_MM;
    std::snprintf(text, sizeof text, "%s: %d x %d pt , %s x %s %s", MSX[67], W, H, strunit(a, W, unit),
                  strunit(b, H, unit), text_unit(unit));
    StatusBar(reinterpret_cast<intptr_t>(text));
  }
  return 0;
}

}  // namespace

void MakeRepeat_Raso() {
  if (Image.state == IMG_STATE_NONE) return;
  MakeRepeat_Raso_vx = MakeRepeat_Raso_vy = static_cast<int32_t>(std::trunc(1000.0 * Image.resolution));
  Overlay(3);
  ZK_SetCursor(1077);
  VertexRec points[4] = {};
  int n = 0;
  for (;;) {
    const int r = GetVertex(points, n, n >= 2 ? 17 : 1, DrawStepXY, 4);
    if (r == 771) {
      if (++n == 3) break;
    } else if (r == 772) {
      if (n == 0) break;
      --n;
    } else if (r == 1030) {
      n = 0;
      break;
    }
  }
  ZK_SetCursor(2048);
  Overlay(4);
  StatusBar(0);
  if (n < 3) return;
  int W, H, S;
  if (interact_step_xy(points, 3, &W, &H, &S) != 0) {
    Beep();  // collinear or unbounded lattice: the image stays as it is
    return;
  }
  create_stepxy_rect(H, W, S, MakeRepeat_Raso_vx, MakeRepeat_Raso_vy);
}

// ---------------------------------------------------------------------------
// Insert and remove

namespace {

// The band being sized: its boundary and whether it is removed (the second
// edge then stays inside the image).
struct BandEdge {
  const VertexRec* line = nullptr;
  int count = 0;
  int insert = 1;
};
BandEdge band_edge;

// The pointer as the second edge takes it: clamped into the image when removing.
void ClampEdge(int* px, int* py) {
  if (band_edge.insert) return;
  *px = std::clamp(*px, 0, std::max(0, Image.width - 1));
  *py = std::clamp(*py, 0, std::max(0, Image.height - 1));
}

// Preview of the vertex input while the size is chosen.
int BandPreview(VertexRec* v, int count, int) {
  if (count < 1) return 0;
  int px = v[count - 1].x, py = v[count - 1].y;
  ClampEdge(&px, &py);
  DrawInsertBound(px, py, band_edge.line, band_edge.count);
  return 0;
}

}  // namespace

void DrawInsertBound(int px, int py, const VertexRec* line, int count) {
  if (!line || count < 1) return;
  const int w = Image.width, h = Image.height;
  constexpr int kFlags = 0x100;
  if (InsDelMode == 0) {
    const VertexRec edges[2][2] = {{{0, line[0].y, 0, 0}, {w - 1, line[0].y, 0, 0}}, {{0, py, 0, 0}, {w - 1, py, 0, 0}}};
    DrawPolygon_display(edges[0], 2, kFlags);
    DrawPolygon_display(edges[1], 2, kFlags);
    return;
  }
  if (InsDelMode == 1) {
    const VertexRec edges[2][2] = {{{line[0].x, 0, 0, 0}, {line[0].x, h - 1, 0, 0}}, {{px, 0, 0, 0}, {px, h - 1, 0, 0}}};
    DrawPolygon_display(edges[0], 2, kFlags);
    DrawPolygon_display(edges[1], 2, kFlags);
    return;
  }
  // The boundary line, and the same line moved sideways with the pointer.
  std::vector<VertexRec> moved(line, line + count);
  const int dx = px - line[0].x;
  for (VertexRec& v : moved) v.x += dx;
  if (count == 1) {
    const VertexRec one[2][2] = {{line[0], {line[0].x, h - 1, 0, 0}}, {moved[0], {moved[0].x, h - 1, 0, 0}}};
    DrawPolygon_display(one[0], 2, kFlags);
    DrawPolygon_display(one[1], 2, kFlags);
    return;
  }
  DrawPolygon_display(line, count, kFlags);
  DrawPolygon_display(moved.data(), count, kFlags);
}

int Insert_Remove_Selection(const char* title, int* positions, int insert) {
  const int mode = InsDelMode;
  const int w = Image.width, h = Image.height;
  constexpr int kBoundary = 20000;  // vertices of a boundary line
  std::vector<VertexRec> line(kBoundary);
  std::vector<int> history;  // vertex counts before each click or stroke
  int n = 0;
  Overlay(3);
  ZK_SetCursor(1077 | (mode == 0 ? 256 : mode == 1 ? 128 : 0));
  int size = 0;
  bool placed = false, stroke = false;
  // The boundary: one point for rows and columns, a line down the image.
  for (;;) {
    // The line is open: rubber-banded, ended by space or the third button,
    // drawn on by dragging.
    const int flags = mode == 2 ? 0x1 | 0x10000 | 0x40000 : 1;
    const int r = GetVertex(line.data(), n, flags, mode == 2 ? DrawPolygon : nullptr, kBoundary - 1);
    if (r == 771 || r == 1029) {
      VertexRec v = line[static_cast<size_t>(n)];
      if (mode == 0) {
        line[0] = {0, std::max(0, std::min(v.y, h - 1 + insert)), 0, 0};
        n = 1;
        placed = true;
        break;
      }
      if (mode == 1) {
        line[0] = {std::max(0, std::min(v.x, w - 1 + insert)), 0, 0, 0};
        n = 1;
        placed = true;
        break;
      }
      const bool starts = r == 771 || !stroke;  // a click, or the first step of a drag
      stroke = r == 1029;
      v.y = std::max(v.y, 0);
      if (r == 1029 && v.y >= h) continue;
      if (n > 0 && v.y <= line[static_cast<size_t>(n - 1)].y) continue;  // not lower: ignored
      if (n + 2 >= kBoundary) continue;
      if (starts) history.push_back(n);
      if (n == 0 && v.y != 0) line[static_cast<size_t>(n++)] = {v.x, 0, 0, 0};
      line[static_cast<size_t>(n++)] = v;
    } else if (r == 772) {
      stroke = false;
      if (n == 0) break;
      n = history.empty() ? 0 : history.back();
      if (!history.empty()) history.pop_back();
    } else if (r == 773 && mode == 2 && n > 0) {
      placed = true;
      break;
    } else if (r == 1030) {
      break;
    } else {
      stroke = false;
    }
  }
  if (placed) {
    // The size: the second edge follows the pointer until it is set, or the
    // size is typed.
    ZK_SetCursor(1025);
    band_edge = {line.data(), n, insert};
    VertexRec p[2] = {};
    for (;;) {
      const int r = GetVertex(p, 0, 1, BandPreview, 2);
      if (r == 771) {
        int px = p[0].x, py = p[0].y;
        ClampEdge(&px, &py);
        const int d = mode == 0 ? line[0].y - py : line[0].x - px;
        size = d >= 0 ? d + 1 : d - 1;
        if (mode != 2 && size >= 1) {
          if (mode == 0) line[0].y = py;
          else line[0].x = px;
        }
        break;
      }
      if ((r == 513 || r == 514) && InsertRemove_SizeDialog) {  // the size typed
        size = InsertRemove_SizeDialog(title);
        if (size > 0 && !insert)
          size = std::max(0, std::min(size, mode == 0 ? h - line[0].y : w - line[0].x));
        break;
      }
      if (r == 772 || r == 1030) break;
    }
    band_edge = {};
    ZK_SetCursor(2048);
  }
  ZK_SetCursor(2048);
  Overlay(4);
  if (size != 0) InsertBandPositions(mode, line.data(), n, h, positions);
  return std::abs(size);
}

void Insert_Remove(int insert, int mode) {
  InsDelMode = mode;
  static const int kMsgs[3] = {610, 611, 612};
  char title[256];
  std::snprintf(title, sizeof title, "%s: %s", MSX[insert ? 613 : 614], MSX[kMsgs[std::clamp(mode, 0, 2)]]);
  std::vector<int> positions(static_cast<size_t>(std::max(1, Image.height)));
  const int size = Insert_Remove_Selection(title, positions.data(), insert);
  if (size <= 0) return;
  const int left = mode == 0 ? Image.height : Image.width;
  if (!insert && left - size < 1) {
    Beep();  // a band that would leave no pixel: no change and no undo step
    return;
  }
  U_Start(U_IMAGE);
  const uint32_t fill = insert ? static_cast<uint32_t>(InsertRemoveFill()) : 0;
  _Insert_Remove(title, positions.data(), insert ? size : -size, fill);
}

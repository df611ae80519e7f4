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
#include "toolkit/msgcat.h"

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

int Insert_Remove_Selection(const char* title, int* positions, int insert) {
  const int mode = InsDelMode;
  const int w = Image.width, h = Image.height;
  std::vector<VertexRec> line(20000);
  int n = 0;
  Overlay(3);
  ZK_SetCursor(1077 | (mode == 0 ? 256 : mode == 1 ? 128 : 0));
  int size = 0;
  bool placed = false;
  // The boundary: one point for rows and columns, a line down the image.
  for (;;) {
    const int r = GetVertex(line.data(), n, mode == 2 ? 0x10 : 1, nullptr, static_cast<int>(line.size()));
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
      v.y = std::max(v.y, 0);
      if (r == 1029 && v.y >= h) continue;
      if (n == 0 && v.y != 0) line[static_cast<size_t>(n++)] = {v.x, 0, 0, 0};
      if (n > 0 && v.y <= line[static_cast<size_t>(n - 1)].y) continue;
      if (n + 1 < static_cast<int>(line.size())) line[static_cast<size_t>(n++)] = v;
    } else if (r == 772) {
      if (n == 0) break;
      --n;
    } else if (r == 773 && mode == 2 && n > 0) {
      placed = true;
      break;
    } else if (r == 1030) {
      break;
    }
  }
  if (placed) {
    // The size: a second point, or typed.
    VertexRec p[2] = {};
    for (;;) {
      const int r = GetVertex(p, 0, 1, nullptr, 2);
      if (r == 771) {
        int px = p[0].x, py = p[0].y;
        if (!insert) px = std::clamp(px, 0, w - 1), py = std::clamp(py, 0, h - 1);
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

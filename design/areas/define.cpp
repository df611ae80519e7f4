// Cutting or copying a selection of the edited image into a new area: the
// cut-out routines write the selection's bounding rectangle into the work
// file (pixels outside the shape masked, so that they load transparent);
// the work file becomes the area's own temporary file.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "design/areas/areas.h"
#include "design/areas/areas_internal.h"
#include "design/base/folders.h"
#include "design/base/globals.h"
#include "design/base/shellinput.h"
#include "design/base/shellui.h"
#include "design/drawing/drawing.h"
#include "design/drawing/spanwrite.h"
#include "design/files/files.h"
#include "design/files/files_services.h"
#include "design/imagestore/layers.h"
#include "design/imagestore/undo.h"
#include "design/shell/menus.h"
#include "design/shell/view.h"
#include "msgcat/msgcat.h"
#include "platform/platform.h"

namespace {

constexpr int kVertices = 20000;  // the most the cut-out routines return

// The shape item checked in a radio menu, 0 when none.
int CheckedItem(const XwMenuItem* table) {
  for (int p = 0; table[p].text; ++p)
    if (table[p].flags & XM_CHECKED) return static_cast<int>(table[p].id);
  return 0;
}

bool NotAbortFunc(int code) { return code == 177 || code == 178 || code == 136; }

}  // namespace

int AreaDefineShape(int cut) {
  const int item = CheckedItem(cut ? M_Area_cut_mode : M_Area_def_mode);
  if (item == 67 || item == 70) return 0;
  if (item == 68 || item == 71 || item == 0) return 1;
  return 2;
}

void Define_area(int cut) {
  if (!AreaRoomLeft()) {
    SetFunction(Next_area > 0 ? 181 : 0, 0);
    return;
  }
  char name[imagestore::kPathBytes];
  std::snprintf(name, sizeof name, "%s", OS_TempFile("area"));
  const char* prompt = MSX[cut ? 244 : 245];
  if (Next_area > 0) {
    Display_mode = 0;
    DisplayImage(2);
    Display_mode = 1;
  }
  FillLineSetColor(Image.n_layers > 0 ? Q_GetBackgroundColor(0) : 0);
  std::vector<VertexRec> buffer;
  VertexRec* vertices = nullptr;
  VertexRec* traced = nullptr;
  int x = 0, y = 0, count = 0, status = -1;
  const int shape = AreaDefineShape(cut);
  if (shape == 2) {
    traced = Cut_Contour(prompt, &x, &y, &status, &count);
    vertices = traced;
    if (!traced) status = -1;
  } else {
    buffer.resize(kVertices);
    vertices = buffer.data();
    status = shape == 0 ? Cut_Rectangle(prompt, &x, &y, vertices, &count)
                        : Cut_Polygon(prompt, &x, &y, vertices, &count);
    if (status == 0 && shape == 0 && count == 2) {
      // The rectangle's two corners become its four.
      const VertexRec a = vertices[0], b = vertices[1];
      vertices[1] = VertexRec{b.x, a.y, 0, 0};
      vertices[2] = b;
      vertices[3] = VertexRec{a.x, b.y, 0, 0};
      count = 4;
    }
  }
  if (status == 0 && cut && vertices && count > 0) {
    U_Start(U_LINES);
    FillPolygon(nullptr, vertices, count, 0, FillLine);
    U_Stop();
  }
  std::free(traced);
  if (status == 0) {
    SetFunction(181, 0);
    if (std::rename(FT_AREA, name) != 0) {
      Error(nullptr);
      unlink(FT_AREA);
    } else if (Load_area(name, x, y, areas::LOAD_OWN_COLORS, 0) != 0) {
      unlink(name);
    }
  } else {
    unlink(FT_AREA);
    if (SH_Inp->type != 1030 && Next_area > 0) {
      for (int i = 0; i < Next_area; ++i)
        if (i != Active_area) Compute_inactive_area(i);
      Overlay(6);
      if (SCRX > 0 && SCRY > 0) RedrawBackground(0, 0, SCRX, SCRY);
      Area_ShowBound();
      return;
    }
    if (!NotAbortFunc(GetFunction())) {
      for (int i = 0; i < Next_area; ++i)
        if (!A[i].area.iconized) Iconify_area(i);
      Select_area(-1);
      Area_HideBound();
    }
  }
  if (Active_area >= 0 && Active_area < Next_area) {
    Gl.current_x = A[Active_area].area.pos_x;
    Gl.current_y = A[Active_area].area.pos_y;
  }
}

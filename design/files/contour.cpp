// The contour cut: the outline of a clicked colour region (traced by the
// drawing tools' region tracer) cut into the work file like a polygon.
#include <algorithm>
#include <cstdlib>

#include "design/drawing/drawing.h"
#include "design/files/files.h"
#include "design/files/files_services.h"
#include "design/files/geom_internal.h"
#include "design/imagestore/imagestore.h"
#include "design/shell/shell.h"

VertexRec* Cut_Contour(const char* title, int* x, int* y, int* error, int* count) {
  int n = 0;
  VertexRec* list = get_contour(&n);
  if (error) *error = -1;
  if (count) *count = 0;
  if (!list) return nullptr;
  if (_CutPolygon(title, FT_AREA, list, n) != 0) {
    Error(nullptr);
    std::free(list);
    return nullptr;
  }
  int left, top, w, h;
  PolygonExtents(list, n, &left, &top, &w, &h);
  if (!Image.repeat_view) left = std::max(left, 0), top = std::max(top, 0);
  if (x) *x = left;
  if (y) *y = top;
  if (error) *error = 0;
  if (count) *count = n;
  return list;
}


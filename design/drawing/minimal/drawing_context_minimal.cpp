// MINIMAL BODIES of the graphic context until the write-mode registry lands.
#include "design/drawing/drawing.h"
#include "design/shell/view.h"

void SetGraphicContext(int) {}
void GraphicContext(int) {}
int ModifyDrawCursor(int) { return 0; }
int DrawPolygon(VertexRec* vertices, int count, int flags) {
  if (flags & 0x100) DrawPolygon_display(vertices, count, flags);
  return 0;
}
int DrawRect(VertexRec* vertices, int count, int flags) {
  if (count < 2 || !(flags & 0x100)) return 0;
  VertexRec box[4] = {vertices[0], vertices[0], vertices[1], vertices[1]};
  box[1].x = vertices[1].x;
  box[3].x = vertices[0].x;
  DrawPolygon_display(box, 4, flags | 0x10);
  return 0;
}

// MINIMAL BODIES of the commands of drawing and painting that the application
// shell's menus and main loop call, standing in until the subsystem lands:
// each command does nothing, so no image, file or setting changes, and a
// command that reports a result reports that nothing was done. Remove each
// body when its command lands.
#include "design/drawing/drawing.h"

int Caleidoscopio(int) { return 0; }
int CreateLines(int) { return 0; }
void DwArc() {}
void DwCircle() {}
void DwCurve() {}
void DwEllipse() {}
void DwFill() {}
void DwLine() {}
void DwPolygon() {}
void DwRect() {}
void DwText() {}
int Frame() { return 0; }
int GetFillMode() { return 1; }  // filling off
void Matte() {}
void SelectDrawOption() {}
void SetFillMode(int) {}
int Skeleton() { return 0; }
void ZK_init_cursors() {}


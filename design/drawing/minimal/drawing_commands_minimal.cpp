// MINIMAL BODIES of the commands of drawing and painting that the application
// shell's menus and main loop call, standing in until the subsystem lands:
// each command does nothing, so no image, file or setting changes, and a
// command that reports a result reports that nothing was done. Remove each
// body when its command lands. A tool that is not built says so and hands
// back to the pen.
#include "design/drawing/drawing.h"
#include "design/shell/shell.h"
#include "msgcat/msgcat.h"

int Caleidoscopio(int) { return 0; }
int CreateLines(int) { return 0; }
void DwArc() { ToolNotAvailable(MSX[326]); }
void DwCircle() { ToolNotAvailable(MSX[329]); }
void DwCurve() { ToolNotAvailable(MSX[333]); }
void DwEllipse() { ToolNotAvailable(MSX[332]); }
void DwFill() { ToolNotAvailable(MSX[338]); }
void DwLine() { ToolNotAvailable(MSX[317]); }
void DwPolygon() { ToolNotAvailable(MSX[322]); }
void DwRect() { ToolNotAvailable(MSX[320]); }
void DwText() { ToolNotAvailable(MSX[780]); }
int Frame() { return 0; }
int GetFillMode() { return 1; }  // filling off
void Matte() {}
void SelectDrawOption() {}
void SetFillMode(int) {}
int Skeleton() { return 0; }
void ZK_init_cursors() {}


// MINIMAL BODIES of the commands of drawing and painting that the application
// shell's menus and main loop call, standing in until the subsystem lands:
// each command does nothing, so no image, file or setting changes, and a
// command that reports a result reports that nothing was done. Remove each
// body when its command lands. A tool that is not built says so and hands
// back to the pen.
#include "design/drawing/drawing_internal.h"
#include "design/shell/shell.h"
#include "msgcat/msgcat.h"

void DwText() { ToolNotAvailable(MSX[780]); }

// MINIMAL BODIES of the area commands whose windows and tools are not built
// yet: each says that it is not available (or does nothing) and changes no
// image, file or setting. Remove each body when its command lands. The tools
// hand back to the pen.
#include "design/areas/areas.h"
#include "design/imagestore/imagestore.h"
#include "design/shell/shell.h"
#include "msgcat/msgcat.h"

void Area_Manager() { ToolNotAvailable("Area manager"); }

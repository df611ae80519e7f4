// MINIMAL BODIES of the commands of floating areas that the application
// shell's menus and main loop call, standing in until the subsystem lands:
// each command does nothing, so no image, file or setting changes, and a
// command that reports a result reports that nothing was done. Remove each
// body when its command lands. The tools say that they are not available
// and hand back to the pen.
#include "design/areas/areas.h"
#include "design/imagestore/imagestore.h"
#include "design/shell/shell.h"
#include "msgcat/msgcat.h"

int32_t Active_area = -1;
void Area_HideBound() {}
void Area_Manager() { ToolNotAvailable("Area manager"); }
void Area_ShowBound() {}
void AssignPivot() {}
void Define_area(int cut) { ToolNotAvailable(MSX[cut ? 459 : 7]); }
void Duplicate_area(int) {}
// No area is ever active: the active record is the image record.
ImageRec* GetActiveArea() { return &Image; }
const char* GetAreaName() { return ""; }
void Iconify_area(int) {}
void Import_area(int) { ToolNotAvailable(MSX[32]); }
void MoveToPivot() {}
int32_t Next_area = 0;
int Place_area(int) { return 0; }
int Place_background(int) { return 0; }
void Place_circular() {}
void Remove_area(int) {}
void Save_area() {}
void Select_area(int) {}
int TraspTable(int) { return 0; }
// No area is ever active without the areas: their transforms report that
// nothing was done.
int Rotate_Area(double) { return 1; }
int Resize_Area(int, int) { return 1; }
int Mirror_Area(int) { return 1; }
int Repeat_Area(int, int, int, int, int) { return 1; }

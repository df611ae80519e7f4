// MINIMAL BODIES of the shell's windows and tools that are not built yet:
// each does nothing, so that no image or setting changes. Remove each body
// when its window or tool lands.
#include "design/shell/shell.h"

int ChangePreferences(int) { return 0; }
int ImageInfo(int) { return 0; }
void ChangeResolution() {}
void ToggleMask() {}
void ModifyMask(int) {}
void RecolorMask(uint32_t) {}
void SetupGrid() {}
int CoordsPanel(int, int) { return 0; }
void SetWindowsLayout() {}
void SetFullScreen(int) {}
int ViewTextData(int, int) { return 0; }
int View2ndImage(int) { return 0; }
int ZK_SetCursor(int) { return 0; }
void TARN_print_rgb() {}
void CreateLogoFromImage() {}

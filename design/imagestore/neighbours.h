// Calls the image store makes into the colour editing, drawing, image-file,
// areas, colourways, shell and toolkit subsystems, as those subsystems offer
// them. Where a subsystem is not in the build yet, a minimal body stands in
// for each call: design/imagestore/minimal/ for the colour editing and
// drawing calls, the owner's own minimal/ folder for the others.
#pragma once

#include <cstdint>

struct ColorEntry;

// Colour editing
int SetColormap(int flags);
void SetMaskColormap(int first, int count);
void CurrentColor(int op, int argument);
void ZK_ColorTable(int op);
// Picking mode of the colour table panel (3 start with a prompt, 4 end) and
// the entries (layer numbers) picked into list; max 0 = no limit.
void SelectColor(int op, const char* prompt, int flags);
int GetColors(int max, int flags, uint16_t* list);
// Loads a curve file into 256 bytes (density in -> out); non-zero on success.
int CC_GetCurve(const char* path, uint8_t* curve);

// Drawing and painting
void SetGraphicContext(int code);
void GraphicContext(int op);
void conv_convertmask();
// Remaps the pixels a running colour conversion holds through old -> new.
void conv_regen(const uint8_t* old_combinations, const uint32_t* map, uint32_t* count);

// Areas (Area_refresh) and colourways (CW_AddColors, CW_Sort)
#include "design/areas/areas.h"
#include "design/charts/charts.h"

// Application shell
int ToolBar(int op);
// The screens folder ("Rasters" of the user's suite folder), made at start-up.
extern char RASTERS_DIRECTORY[];

// Image files (LoadImage)
#include "files.h"
#include "design/files/files_services.h"

// Window toolkit and message catalogue
#include "msgcat.h"
#include "xwctl.h"

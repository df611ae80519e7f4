// Floating areas: pieces of image (cut or copied selections, imported files,
// duplicates, transformed copies) that float over the edited image in image
// files of their own until they are placed into it. The area records
// themselves are the array A of the image store (design/imagestore/imagestore.h),
// each of the ImageRec layout with its area tail; this module owns which of
// them are in use and everything done with them. All of it runs on the
// user-interface thread.
#pragma once

#include <cstdint>

struct ImageRec;

// ---------------------------------------------------------------------------
// State

extern int32_t Active_area;  // index of the active area, -1 when none
extern int32_t Next_area;    // number of floating areas (records of A in use)

// The record of the active area, or the image record (Image) when no area is
// active: callers that act on "the active record" reach the image then.
ImageRec* GetActiveArea();
// The active area's file name (its last path component), or "" when the area
// has no file of the user's. Called only while an area is active.
const char* GetAreaName();
// Index of the area under the pointer: the active one first, then the lowest
// shown (not iconised) area containing it; -1 when none.
int Check_area();

// ---------------------------------------------------------------------------
// Display

// When areas are shown and exist, recomputes and redraws every floating area
// over the image (inactive ones first, then the active one) and the active
// area's outline. Mode 1 first takes the active area's pixels up again.
void Area_refresh(int mode);
// Draws the dashed outline of the active area (every repeat copy in repeat
// view) into the overlay and shows it.
void Area_ShowBound();
// Removes the outline by showing the canvas again.
void Area_HideBound();
// Recomposes and redraws the active area after a change of its settings,
// then writes them to the status bar.
void Area_update();

// ---------------------------------------------------------------------------
// Commands, each run to its end on the user-interface thread

// Removes every floating area and closes the area icons window. Called before
// a new image is loaded, created or imported, before a type conversion and
// before a generator replaces the image.
void Area_End();
// Interactive choice of the pivot (the active area's, else the image's).
void AssignPivot();
// Moves the active area so that its pivot lies on the image's pivot.
void MoveToPivot();
// 0 removes the active area, 1 every area.
void Remove_area(int all);
// Places the area into the image: 0 done (or nothing to do), -1 the area file
// cannot be opened, 3000 stopped by the user, else the error number of a
// failed read.
int Place_area(int area);
// Places the area as background: the error number at the end (0 after a
// complete or stopped run, 12 out of memory).
int Place_background(int area);
// The circular placing dialog and its placing.
void Place_circular();
// Saves the active area to a file chosen by the user.
void Save_area();
// Copies the active area to a new area (select 1: the copy becomes active).
void Duplicate_area(int select);
// The area transparency panel: 3 open, 4 close, 5 redraw, 6 redraw the rows,
// 7 open or close (menu), 32 hide; as the panel's callback the toolkit events.
// Returns the current event's type word after handling (0 consumed).
int TraspTable(int code);
// Iconises that area.
void Iconify_area(int area);
// Makes that area the active one (-1 none) and redraws.
void Select_area(int area);

// Loads an area file at image position (x, y) with the loader flags and the
// colourway to take: 0, or -1 when refused. An area loaded as the image drops
// the image's colourways.
int Load_area(const char* path, int x, int y, int flags, int colorway);

// Transforms of the active area through the whole-image writers; each hides the
// outline, writes the transformed copy, reloads the area from it and shows the
// outline again. 0 on success, else the writer's or reloader's status.
int Rotate_Area(double radians);
int Resize_Area(int new_height, int new_width);
int Mirror_Area(int mode);  // mirror kind as chosen in the mirror dialog
// The active area repeated to the new size; drop and brick are the phases
// (tile - shift) mod tile.
int Repeat_Area(int new_height, int new_width, int drop, int brick, int mask_option);

// ---------------------------------------------------------------------------
// Tools: each returns when the function code changes (event 1030) and is
// called again while its code stays current.

// Imports a file as an area: add 1 adds its colours to the image, 0 shares
// the image's colours.
void Import_area(int add);
// 0 copies, 1 cuts a selection into a new area; the shape comes from the
// checked radio item of the copy or cut shape menu.
void Define_area(int cut);
// The area tool.
void Area_Manager();

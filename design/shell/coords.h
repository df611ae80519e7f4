// Rules of the coordinates panel, the typed-coordinates box, the navigator
// and the grid (CoordsPanel, GetCoords, SetupGrid in shell_services.h and
// view.h; Orient in shellui.h; ShowGrid below). Their windows are the
// interface part's.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Coordinates panel

// The degree sign in the suite's character set (Mac Roman).
constexpr char CP_DEGREE = static_cast<char>(0xA1);

struct CoordsFigures {
  int width, height;  // abs(pointer - reference) + 1
  int distance;       // trunc(sqrt(w^2 + h^2))
  double angle;       // counterclockwise from +x, in (-180, 180]
};
CoordsFigures CP_Figures(int x0, int y0, int x1, int y1);
// The panel's unit and mode back to their start values (the window entries
// stay installed).
void CP_Reset();

// The eight texts of the panel's rows 0..3 (two a row) for the reference
// and pointer points of Gl in unit; rows 1..3 empty when pointer_outside.
struct CoordsTexts {
  char text[4][2][48];
};
void CP_Texts(int unit, int pointer_outside, CoordsTexts* out);
// The panel's labels (catalogue messages) of rows 0..3 in mode 0 or 1.
void CP_Labels(int mode, int out[4]);

// The panel's state and its window (set by the interface part).
extern int CP_Unit, CP_Mode;
extern int (*SH_CoordsPanelWindow)(int op);

// ---------------------------------------------------------------------------
// Typed coordinates (GetCoords)

// A typed coordinate: text read with strtopixel in unit; a leading "+" or
// "-" makes it relative to the reference coordinate, one pixel toward 0 so
// that +10 spans 10 pixels from the reference pixel itself.
int GC_Typed(const char* text, int unit, int reference);
// A choice of the field's menu: 0 the pivot, 1 half the size, 2 size - 1.
int GC_Choice(int choice, int pivot, int size);
// The box's window (set by the interface part); 1 point entered, 0 cancelled.
extern int (*SH_GetCoordsWindow)();

// ---------------------------------------------------------------------------
// Navigator

struct NavigatorGeometry {
  int k;                 // repeat multiplier
  int extent_w, extent_h;
  double f;              // image pixels per thumbnail pixel
  int thumb_w, thumb_h;
};
// The navigator of the image at opening in a record of width x height (0
// meaning 400): f = max of the integer ceilings.
NavigatorGeometry NAV_Geometry(int image_w, int image_h, int repeat_view, int record_w, int record_h);
// After a resize to new_w x new_h: f as the larger quotient, no rounding.
void NAV_Resize(NavigatorGeometry* g, int new_w, int new_h);
// The view rectangle in thumbnail pixels for Gl's origin and zoom.
void NAV_ViewRect(const NavigatorGeometry& g, int rect[4]);
// 1 when the view shows less than the whole image (the rectangle is drawn).
int NAV_ShowsPart();
// The origin after the rectangle was dragged by (dx, dy) thumbnail pixels:
// folded into the repeat and made a multiple of r; stored in Gl.
void NAV_Drop(const NavigatorGeometry& g, const int rect[4], int dx, int dy);
// Builds the thumbnail (thumb_w x thumb_h colour words) through the display
// map; 0 when it cannot.
int NAV_Thumbnail(const NavigatorGeometry& g, uint32_t* pixels);

// ---------------------------------------------------------------------------
// Grid

// 1 when the grid crosses are drawn at the present reduction.
int GRID_Shown();
// Draws the grid crosses that fall into the canvas rectangle into Canvas[0].
void ShowGrid(int x, int y, int width, int height);
// The end of the grid dialog: a step of 0 (or below) switches the grid off.
void GRID_Close();
// The grid dialog's window (set by the interface part).
extern int (*SH_GridDialogWindow)();

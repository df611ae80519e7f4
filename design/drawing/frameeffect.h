// Private to the drawing folder: the frame effect's table, settings and
// passes, and the table dialog's rules.
#pragma once

#include <cstdint>

inline constexpr int FR_TABLE = 48;      // rows and columns of the frame table
inline constexpr int FR_WIDTH_MAX = 125; // the distance table and shape half-widths hold 256 entries

struct FrameTabEntry {
  uint32_t target;  // colour given to neighbour pixels of the column colour
  uint32_t width;   // border width in pixels over the column colour; 0 = none
};
static_assert(sizeof(FrameTabEntry) == 8);

extern FrameTabEntry frame_tab[FR_TABLE][FR_TABLE];
extern int32_t fr_default_width;  // 1..125; 1 at every opening
extern int32_t rshape;            // 1 round, 0 square; kept between openings
extern int32_t sfumatura;         // shading 0..4; 4 at every opening
extern int32_t corrosione;        // corrosion on or off; off at every opening
extern uint16_t edist_tab[256][256];
extern uint16_t frame_shape[256];

// The table dialog's answer: with the hook unset the dialog counts as
// cancelled.
extern void (*DW_FrameDialog)();
// Runs the dialog (mode 3): the largest width on OK, 0 on cancel.
int FrameUI(int mode);

// Dialog rules over the table. n is the shown size (colours, or layers).
// Opening: targets = own row, widths 0, default width 1, shading 100 %,
// corrosion off.
void FR_Open(int n);
// A width typed for a cell or the default, kept within 0..125 (1..125 for
// the default); every cell that had the old default takes the new one.
void FR_SetCellWidth(int row, int column, int width);
void FR_SetDefaultWidth(int width, int n);
// A click: the width toggles between 0 and the default; the value spread
// by a drag over the rectangle from the first cell (diagonal cells kept).
int FR_Toggle(int row, int column);
void FR_Drag(int row0, int column0, int row1, int column1, int value);
// A target chosen for a cell (a diagonal cell: the whole row); a cell
// without a width gets the default.
void FR_SetTarget(int row, int column, uint32_t target, int n);
// 1 while some shown cell has a width.
int FR_OkEnabled(int n);

// The largest width over the n x n cells; sets each row's non-empty flag.
int init_frame_vars();
// The shape half-widths for window lines 0..2r.
void define_shape(int shape, int r, uint16_t* out);
// Frames an indexed (bilevel, greys, indexed) image with radius r by the
// table; 1 when the user stopped it.
int FR_IndexedPass(int r);
// Frames a layered image with radius r: each framed layer in turn spreads
// over the neighbouring colours at the source's level (fading with the
// distance by the shading); 1 when the user stopped it.
int FR_LayeredPass(int r);
// Puts the frame settings back as at start-up.
void Frame_Reset();

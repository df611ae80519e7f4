// Private to the drawing folder: the whole-image effects (skeleton, matte)
// with their settings and the hooks through which their dialogs run.
#pragma once

#include <cstdint>
#include <vector>

// ---------------------------------------------------------------------------
// Skeleton

inline constexpr int SK_UNTIL_STABLE = 10000;  // pass limit of "until stable"

extern int SKcol;   // the colour to thin, 1-based
extern int SKpass;  // 0 until stable, 1..3 passes, -1 cancelled

// The removal table: 1 for a neighbourhood code (bits 8..0: up-left, up,
// up-right, left, centre, right, down-left, down, down-right) whose centre
// may go.
int SK_Deletable(int code);

// The dialog: with the hook unset it counts as cancelled (SKpass -1).
extern void (*DW_SkeletonDialog)();
void SkeletonUI(int mode);
// Dialog rules: a typed colour number is taken when it starts with a digit
// and lies within 1..colour count; 1 when taken.
int SK_SetColourText(const char* text);

// Thins colour K (exact value) with at most pass_limit passes (each of four
// directional sub-passes); 1 when the user stopped it, else 0. passes (may
// be null) gets the passes run.
int SK_Thin(uint32_t K, int pass_limit, int* passes);
// The same thinning reading and writing every row in each sub-pass: the
// path for images too large for one flag byte per pixel, and the reference
// the faster pass is held to.
int SK_ThinByRows(uint32_t K, int pass_limit, int* passes);

// ---------------------------------------------------------------------------
// Matte

inline constexpr int MT_DISTANCE_MAX = 1000;  // matte distance: the window is 2 x (d + 2) + 1 rows

extern int32_t luster;     // the matte colour (shared with the frame effect)
extern uint16_t rdim;      // the matte distance; 0 after Cancel
extern std::vector<uint8_t> surround;  // dialog: 1 = chosen; run: the colour's 1-based mix slot
extern std::vector<uint32_t> newcol;   // the mix colour of each slot

// The dialog: with the hook unset it counts as cancelled (rdim 0).
extern void (*DW_MatteDialog)();
void MatteUI(int mode);
// Dialog rules: the matte colour a dialog opens on (a valid colour), the
// toggle of a surrounding colour, the typed distance.
void MT_Open();
void MT_ToggleSurround(int colour);
int MT_SetDistanceText(const char* text);

// Adds the mix colours of the chosen surrounding colours (slots in colour
// order) and mattes every row; 1 when the user stopped it.
int MT_Run();

// Puts the skeleton and matte settings back as at start-up (the dialog
// hooks stay as the toolkit layer installed them).
void Effects_Reset();

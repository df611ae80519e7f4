// Rules of the whole-image commands' dialogs and tools as plain state records
// (what enables OK, how typed and listed values reduce, how the shifts
// exclude each other), and the pure computations behind the commands. The
// toolkit layer around each dialog only shows these records and feeds them
// the user's input.
#pragma once

#include <cstdint>

struct ImageRec;

// ---------------------------------------------------------------------------
// Mirror

// What a mirror mode does (keypad cell, plus 10 with the duplicate option).
struct MirrorFlags {
  bool reverse_rows, reverse_columns, double_height, double_width;
};
MirrorFlags MirrorDecode(int mode);
// The mode of picker box n (1..8) with the duplicate option.
int MirrorModeOfBox(int box, int duplicate);

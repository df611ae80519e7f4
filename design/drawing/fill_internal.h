// The flood fill of the fill tool: the region's values (targets), the fill
// colour, and the fill itself, which grows the region run by run on the
// stored sub-lines and rewrites each run in place.
#pragma once

#include <cstdint>

// Fill options of the tool's menu: the clicked colour (or, in a grey image,
// the colours near it), or every connected colour that is not protected.
enum : int { DW_FILL_SAME = 170, DW_FILL_UNPROTECTED = 171 };

// Results of FIL_Prepare and MakeFill.
enum : int {
  FIL_OK = 1,
  FIL_NOTHING = 0,     // protected, or the fill would not change the pixel
  FIL_STOPPED = -1,    // stopped by the user; what was filled stays
  FIL_NO_MEMORY = -2,  // the seed stack could not grow; what was filled stays
};

// The reserve fill: on, the fill writes riserva_index whatever the old value.
extern int riserva;
extern uint32_t riserva_index;

// Allocates the region table for the current class (the tool's start).
void FIL_Begin();
// Frees the region table (the tool's end).
void FIL_End();
// Chooses the fill colour and the region's values for a click on a pixel of
// value v (mask bit included) with the option given; FIL_NOTHING when the
// click is to be ignored (protected, or nothing would change).
int FIL_Prepare(uint32_t v, int option);
// Fills the region around image pixel (row, column), already folded into the
// repeat tile; the caller opens and closes the undo step.
int MakeFill(int row, int column);

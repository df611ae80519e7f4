// Private to colour editing: the current-colour panel's readings, computed
// without a window.
#pragma once

#include <cstdint>

constexpr int CUR_TITLE_BYTES = 60;
constexpr int CUR_LINE_BYTES = 20;

struct CurrentSide {
  uint32_t colour;
  char title[CUR_TITLE_BYTES];
  char lines[3][CUR_LINE_BYTES];
};

struct CurrentReading {
  int mode;       // the reading used (1..7), 0 none
  int full;       // the left box is drawn too
  int right_has;  // the right box has a colour
  CurrentSide left, right;
};

// The transfer write mode's output curve shown by reading 4 (null: identity).
extern const uint8_t* CUR_TransferCurve;
extern int32_t CurrentColorMode;  // 0: chosen by image type
// The reading by CurrentColorMode or the image type.
int CUR_Mode();
// Both boxes for a full (1) or pointer (0) update; loading 1 while the image
// is still being read. Returns the mode.
int CUR_Compute(int full, int loading, CurrentReading* out);

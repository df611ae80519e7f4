// Rules of the mask and resolution commands (ToggleMask, ModifyMask,
// RecolorMask and ChangeResolution are declared in shell_services.h).
#pragma once

#include <cstdint>

// One pixel value after a mask operation: mode 0 flips the mask bit, 1
// clears it, 2 replaces a masked value by fill (which carries no mask bit).
uint32_t MASK_Apply(uint32_t value, int mode, uint32_t mask_bit, uint32_t fill);
// Runs a mask operation over every sub-line of the image in the current size
// class, as one undo step (the history is dropped when the step cannot hold
// every sub-line). No question, no progress level of its own. 0 without an image.
int MASK_Modify(int mode, uint32_t fill);

// The resolution dialog's state.
struct ResolutionDialog {
  int32_t width, height;  // the image's size in pixels
  double old_resolution;  // pixels per mm
  double new_resolution;
  int resample;           // check box 434
  int resolution_unit;    // UNIT_PPM or UNIT_DPI (combo 401)
  int length_unit;        // the default length unit
  int ok_enabled;
};
// The texts of boxes 435, 436 (pixels), 368, 369 (length unit) and 390.
struct ResolutionFields {
  char width_px[24], height_px[24];
  char width[64], height[64];
  char resolution[64];
};
void RES_Init(ResolutionDialog* dialog);
// The size the image will have: trunc(size x new / old) with resampling,
// else the present size; 64-bit.
void RES_NewSize(const ResolutionDialog* dialog, int64_t* width, int64_t* height);
void RES_Fields(const ResolutionDialog* dialog, ResolutionFields* out);
// Return in the resolution box (text) or any other box (null): reads the new
// resolution and decides whether OK is enabled; the result.
int RES_Typed(ResolutionDialog* dialog, const char* text);
// The accepted dialog: resamples first when asked (Resize_Image) and sets the
// resolution only once that succeeded. 0 done, -1 not acceptable, else the
// resize's error number (nothing changed).
int RES_Apply(const ResolutionDialog* dialog);
// The dialog's window (set by the interface part): runs it modally over the
// state; 1 accepted, 0 cancelled. Null: the command cancels.
extern int (*SH_ResolutionDialogWindow)(ResolutionDialog* dialog);

// The new-image dialog's state and rules, shared by the core and the dialog
// of the interface part.
#pragma once

#include <cstdint>

// Kinds of the kind list, in list order.
enum : int { NI_BILEVEL, NI_GREYS, NI_INDEXED, NI_FULLCOLOR, NI_CMYK, NI_ONE_INK, NI_KINDS };

struct NewImageState {
  int64_t width = 0, height = 0;  // ten-thousandths of the size unit
  int size_unit = 1;              // 1 pixels, 2 millimetres, 3 inches
  double resolution = 10.0;       // pixels per millimetre
  int resolution_unit = 4;        // 4 pixels per millimetre, 5 dots per inch
  int kind = NI_FULLCOLOR;
  uint8_t r = 255, g = 255, b = 255;  // background colour (index 0)
  bool color_chosen = false;
};

void NI_Defaults(NewImageState* s);
// A kind from the list: its default background unless a colour was chosen.
void NI_SetKind(NewImageState* s, int kind);
// The colour picker's end: an accepted colour is the background and counts as
// chosen; a cancelled one clears the mark.
void NI_ColorPicked(NewImageState* s, int accepted, int r, int g, int b);
// OK is enabled while the resolution is at least 1 and both sides exceed 1 unit.
int NI_OkEnabled(const NewImageState* s);
void NI_PixelSize(const NewImageState* s, int* width, int* height);
// Replaces the edited image by the empty design; 0 when the state is refused.
int NI_Build(const NewImageState* s);

// The dialog of the interface part: 1 on OK with the state filled in, 0 when
// it was closed. Null while no interface is installed.
extern int (*NewImage_Dialog)(NewImageState* state);

// The toolkit's dialog (the interface part); ZK_InstallFileDialogs installs it.
int NewImageDialogToolkit(NewImageState* state);
// The background colour as a colour word 0x00BBGGRR.
uint32_t NI_ColorWord(const NewImageState& s);

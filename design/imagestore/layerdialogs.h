// Rules of the layer-properties dialog and the clear-overlap window over the
// layered model (LayerProperties and ClearLayersOverlay in layers.h). Their
// windows are the interface part's, bound through the hooks at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "design/imagestore/layers.h"

// ---------------------------------------------------------------------------
// Layer properties

struct LayerDialog {
  int mode;                 // 2 add layers, 3 edit the selected layers
  int several;              // mode 3 with more than one selected layer
  LayerRec work;            // the record being edited
  int levels_changed, screen_changed, curve_changed, opacity_changed;
  int previewed;            // the opacity was previewed
  char curve_path[1024];    // the chosen curve file; "" none (or removed)
  std::vector<std::string> screens;  // "" (no screen), then the screen files
};

// The screen files of the screens folder, sorted, after a blank entry.
std::vector<std::string> LP_ScreenList();
// Prepares the dialog for mode 2 or 3 from the image and the layer selection
// (Q_Sel); 0 for another mode or an image without layers.
int LP_Init(LayerDialog* d, int mode);
// The ink as the swatch's colour word.
uint32_t LP_Swatch(const LayerDialog* d);
// Return in (or choice of) a field: 311 name, 312 screen, 392 levels (2..256,
// else ignored), 21217 opacity (previewed). 1 when taken.
int LP_Text(LayerDialog* d, int id, const char* text);
// The opacity slider: moved (released 0) or released (previewed).
void LP_Slider(LayerDialog* d, int value, int released);
// Button 175: the curve goes.
void LP_RemoveCurve(LayerDialog* d);
// A curve file chosen: kept; its shown name (after the last slash or
// backslash, at most 39 characters) into shown.
void LP_ChooseCurve(LayerDialog* d, const char* path, char shown[40]);
// OK: mode 2 appends the layer and prepares the next (the dialog stays);
// mode 3 applies the changes and the dialog closes. 1 when the dialog
// closes.
int LP_Apply(LayerDialog* d);
// Cancel or close: the previewed opacities are shown as they are.
void LP_Cancel(LayerDialog* d);
// The image as if every selected layer had this opacity.
void OpacityPreview(int opacity);

// The dialog's window (set by the interface part): runs it modally.
extern int (*LP_Window)(LayerDialog* dialog);

// ---------------------------------------------------------------------------
// Clear overlap

struct OverlapState {
  int clear;                  // the layer to clear
  uint64_t chosen;            // bit k: layer k chosen
  std::vector<uint64_t> sets; // per colour: the layers (1 and up) with ink
};
extern OverlapState CO_State;

// Starts: layer 1 to clear, chosen {1}, the per-colour sets, the marks table
// (Gl.marks) allocated. 0 without a layered image.
int CO_Begin();
// The layer to clear becomes layer, the chosen set that layer alone.
void CO_ChooseClear(int layer);
// Toggles layer k in the chosen set.
void CO_Toggle(int layer);
// Marks with the layer to clear every colour whose set holds the whole
// chosen set; 1 when OK is enabled (the set is more than the layer alone).
int CO_Mark();
// Applies the marks (level 0 in the layer to clear) and regenerates.
void CO_Apply();
// Frees the marks table and the sets.
void CO_End();
// The window (set by the interface part): 1 apply, 0 close.
extern int (*CO_Window)();

// The separation tool's data: the table of separation layers, the working
// set of the current layer, saving and loading a layer's lists, duplicating
// and removing layers, the levels rule, and the rules of the toolbar and the
// layer list.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "design/base/globals.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/separations/dq_internal.h"

// Between DQ_Begin and DQ_End the table keeps dq::kTablePlaces entries, of which the first
// DQ_layers are in use.
std::vector<SeparationLayer> DQ_data;
// DQ_preview and DQ_split hold 1 for off and 2 for on, because they are passed on unchanged as the
// states of their toolbar items.
int DQ_layers = 0, DQ_current = 0, DQ_colorways = 0, DQ_preview = 1, DQ_split = 1;
// 0 means that no curve is being edited, 1 the density curve and 2 the tone curve.
int CurveTool = 0;
bool SomeColorSelected = false;
std::vector<uint8_t> Selection;
std::vector<DqEntry> DQ_input;
// Entry k is the density for entry k of the sorted DQ_input. It has a place for every colour, so
// it may be longer than that list.
std::vector<uint8_t> DQ_output;
DqUiOps DQ_Ui{};

namespace {
uint32_t n_colors = 0;
// The memory behind Gl.color_choice while the tool runs, with one flag for each colour.
std::vector<uint8_t> flags_store;
}  // namespace

uint8_t* DQ_Flags() { return Gl.color_choice; }
uint32_t DQ_ColorCount() { return n_colors; }

// Starts with one empty layer, after releasing what an earlier run may have left.
int DQ_Begin(int colorways) {
  DQ_End();
  n_colors = Image.ncolors;
  // At least one place is kept, so the arrays have memory even when the image has no colours.
  const size_t n = std::max<size_t>(n_colors, 1);
  DQ_data.assign(dq::kTablePlaces, SeparationLayer{});
  DQ_layers = 1;
  DQ_current = 0;
  DQ_colorways = colorways;
  DQ_preview = 1;
  DQ_split = 1;
  CurveTool = 0;
  SomeColorSelected = false;
  Selection.assign(n, 0);
  flags_store.assign(n, 0);
  Gl.color_choice = flags_store.data();
  DQ_input.clear();
  DQ_input.reserve(n);
  DQ_output.assign(n, 0);
  // This comes after the table is made, because DQ_InitLayer ignores an index outside it. Palettes
  // below 256 colours start with two levels, others with 256.
  DQ_InitLayer(0, n_colors < 256 ? 2 : 256);
  return 0;
}

void DQ_End() {
  DQ_data.clear();
  DQ_data.shrink_to_fit();
  Selection.clear();
  Selection.shrink_to_fit();
  DQ_input.clear();
  DQ_input.shrink_to_fit();
  DQ_output.clear();
  DQ_output.shrink_to_fit();
  // This must come before the store is released. The pointer is cleared only if it still refers to
  // this store.
  if (Gl.color_choice == flags_store.data()) Gl.color_choice = nullptr;
  flags_store.clear();
  flags_store.shrink_to_fit();
  DQ_layers = 0;
  n_colors = 0;
}

// The index is checked against the whole table, not against DQ_layers. The count is held to
// 2..256, so 1 becomes 2, and the level table is refilled for it from a name such as "#16".
void DQ_SetLevelCount(int i, int levels) {
  if (i < 0 || i >= static_cast<int>(DQ_data.size())) return;
  SeparationLayer& l = DQ_data[i];
  l.levels = std::clamp(levels, 2, 256);
  char name[16];
  std::snprintf(name, sizeof name, "#%d", l.levels);
  q_getlintab(name, nullptr, l.level_table);
}

void DQ_InitLayer(int i, int levels) {
  if (i < 0 || i >= static_cast<int>(DQ_data.size())) return;
  DQ_data[i] = SeparationLayer{};
  // The reset above wipes the whole record, so the levels and the straight tone curve are filled
  // in after it.
  DQ_SetLevelCount(i, levels);
  for (int t = 0; t < 256; ++t) DQ_data[i].tone_curve[t] = static_cast<uint8_t>(t);
}

// ---------------------------------------------------------------------------
// Lists

void DQ_Save(int i) {
  if (i < 0 || i >= DQ_layers) return;
  SeparationLayer& l = DQ_data[i];
  const uint8_t* flags = DQ_Flags();
  // The length follows the same rule as in DQ_Load, which rejects a store of another size.
  l.stored.flags.assign(flags, flags + std::max<size_t>(n_colors, 1));
  l.stored.entries = DQ_input;
  l.stored.output = DQ_output;
  std::memcpy(l.stored.tone_curve, l.tone_curve, 256);
  l.saved = 1;
}

// The list is emptied before the checks, so a bad index or a layer not yet saved gives an empty
// list.
void DQ_Load(int i) {
  DQ_input.clear();
  if (i < 0 || i >= DQ_layers) return;
  SeparationLayer& l = DQ_data[i];
  if (!l.saved) return;
  const size_t n = std::max<size_t>(n_colors, 1);
  // What comes back was written for this colour count; a store of another
  // size or with an index past the palette loads as an empty list.
  if (l.stored.flags.size() != n || l.stored.output.size() != n || l.stored.entries.size() > n_colors) {
    l.saved = 0;
    return;
  }
  for (const DqEntry& e : l.stored.entries)
    if (e.color >= n_colors) {
      l.saved = 0;
      return;
    }
  std::memcpy(DQ_Flags(), l.stored.flags.data(), n);
  DQ_input = l.stored.entries;
  DQ_output = l.stored.output;
  // The stored curve replaces the layer's own, so a change to the curve is lost unless DQ_Save
  // runs before the next load.
  std::memcpy(l.tone_curve, l.stored.tone_curve, 256);
}

// Orders by rising tone. qsort leaves entries with equal tones in no fixed order.
int g_comp(const void* a, const void* b) {
  return static_cast<const DqEntry*>(a)->tone - static_cast<const DqEntry*>(b)->tone;
}

void DQ_SortList() {
  if (!DQ_input.empty()) std::qsort(DQ_input.data(), DQ_input.size(), sizeof(DqEntry), g_comp);
}

// ---------------------------------------------------------------------------
// Layers

int DQ_Remove() {
  // The last layer can't be removed, so DQ_current has a layer to name.
  if (DQ_layers <= 1) return 0;
  DQ_data.erase(DQ_data.begin() + DQ_current);
  // An empty record at the end keeps the table at its full size.
  DQ_data.emplace_back();
  --DQ_layers;
  // Removing the last of three layers moves the choice from 2 to 1. Removing an earlier one leaves
  // the index, which now names the layer that followed.
  DQ_current = std::min(DQ_current, DQ_layers - 1);
  return 1;
}

bool DQ_CanDuplicate() { return DQ_layers < dq::kMaxLayers; }

// The copy takes the stored lists, not the working ones, so the current layer must be saved first,
// as DQ_ColorSel does. It goes after the last layer and becomes the current one.
int DQ_Duplicate() {
  if (!DQ_CanDuplicate()) return 0;
  SeparationLayer copy = DQ_data[DQ_current];
  copy.density_in_use = 0;
  copy.curve_tool = 0;
  copy.color_set = 0;
  DQ_data[DQ_layers] = std::move(copy);
  DQ_current = DQ_layers;
  ++DQ_layers;
  return 1;
}

// ---------------------------------------------------------------------------
// Levels

void DQ_ApplyLevels(int i) {
  // Layer 0 of the image is the paper, so separation layer i is image layer i + 1.
  const int layer = i + 1;
  if (i < 0 || i >= DQ_layers || !Image.layers || layer >= Image.n_layers || !Image.combinations) return;
  SeparationLayer& l = DQ_data[i];
  // This replaces the working lists with those of layer i. Callers have to save the current layer
  // before and load it again if they still need it.
  DQ_Load(i);
  Q_SetLevels(layer, l.levels);
  const int stride = Image.n_layers;
  // The table has one row for each colour, with a cell for each layer: with 4 layers, colour 5 on
  // layer 2 is cell 5 * 4 + 2 = 22.
  auto cell = [&](uint32_t color) -> uint8_t& {
    return Image.combinations[static_cast<size_t>(color) * stride + layer];
  };
  const uint8_t* flags = DQ_Flags();
  // With two levels and no density curve, the selection flags alone decide, and tones and the tone
  // curve play no part.
  if (l.levels == 2 && !l.density_in_use) {
    for (uint32_t c = 0; c < n_colors; ++c) cell(c) = flags[c] ? 1 : 0;
    return;
  }
  if (!l.density_in_use) {
    // Only listed colours are written here. The others keep what the table held, which is why
    // BuildLayers works on a zeroed one.
    for (const DqEntry& e : DQ_input) {
      if (e.color >= n_colors) continue;
      const int t = std::clamp<int>(e.tone, 0, dq::kMaxTone);
      cell(e.color) = q_int_tone[layer][l.tone_curve[t]];
    }
    return;
  }
  // Densities belong to entries by position, so the list must be in tone order before the two are
  // paired.
  DQ_SortList();
  for (size_t k = 0; k < DQ_input.size() && k < DQ_output.size(); ++k) {
    if (DQ_input[k].color >= n_colors) continue;
    cell(DQ_input[k].color) = q_int_tone[layer][l.tone_curve[DQ_output[k]]];
  }
}

// ---------------------------------------------------------------------------
// Toolbar and layer list rules

int DQ_ToolbarStates(DqItemState* out, int capacity) {
  int n = 0;
  auto put = [&](int id, int state) {
    if (n < capacity) out[n++] = {id, state};
  };
  const SeparationLayer& l = DQ_data[DQ_current];
  // A method other than 0 counts as a selection even while its list is empty.
  SomeColorSelected = l.method != 0 || !DQ_input.empty();
  const int some = SomeColorSelected ? 1 : 0;
  put(DQ_CMD_REMOVE, DQ_layers > 1 ? 1 : 0);
  put(DQ_CMD_DUPLICATE, DQ_CanDuplicate() ? 1 : 0);
  put(DQ_CMD_CLEAR, some);
  // State 2 marks the method in use, and 1 one that can be chosen.
  for (int m = 0; m < 4; ++m) put(DQ_CMD_METHOD0 + m, l.method == m ? 2 : 1);
  if (!DQ_colorways) {
    put(DQ_CMD_PREVIEW, DQ_preview);
    put(DQ_CMD_SPLIT, DQ_split);
    // An open curve adds 2 to the plain state, so with colours selected its item gets 1 + 2 = 3.
    put(DQ_CMD_DENSITY, some + (CurveTool == 1 ? 2 : 0));
    put(DQ_CMD_TONE, some + (CurveTool == 2 ? 2 : 0));
  }
  return n;
}

// The 17 pixels of the heading are taken off first. Even a very low panel counts as one row.
int DQ_ListRows(int panel_height) { return std::max((panel_height - 17) / dq::kRowHeight, 1); }

int DQ_ListFirst(int first, int rows, int layers) {
  if (layers <= rows) return 0;
  first = std::max(first, 0);
  if (first + rows > layers) first = layers - rows + 1;
  return std::max(first, 0);
}

// Gives -1 for a press on the heading or below the last layer.
int DQ_ListRowAt(int y, int first, int layers) {
  if (y < dq::kListTop) return -1;
  const int row = (y - dq::kListTop) / dq::kRowHeight + first;
  return row >= 0 && row < layers ? row : -1;
}

// Dark colours get high tones: black gives 255, and grey 100 gives 155. The weights add up to
// slightly more than 1, so white still reaches 255 after the cut to a whole number and gives
// exactly 0.
int DQ_LuminanceTone(int r, int g, int b) {
  const double y = 0.299001 * r + 0.586601 * g + 0.114401 * b;
  return 255 - static_cast<int>(y);
}

// The separation tool: its start (CMYK images, colourways, the direct
// separation), the loop over layers, the per-layer event loop, the display
// of a layer's state and of the whole separation, and the layered image or
// colour groups it makes when done.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "design/areas/areas.h"
#include "design/base/globals.h"
#include "design/base/modelevents.h"
#include "design/base/shellinput.h"
#include "design/base/shellui.h"
#include "design/charts/charts.h"
#include "design/colors/colors.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/separations/dq_internal.h"
#include "design/separations/separations.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"

namespace {

using MethodFunc = int (*)(int event, void* argument);

// Indexed by a layer's method number, which is also the offset from DQ_CMD_METHOD0, so the order
// here must match the toolbar's commands.
MethodFunc ColorSel[4] = {ColorSel0, ColorSel1, ColorSel2, ColorSel3};

// The pointer leads into the layer's own record in DQ_data, so it goes stale when layers are moved
// or the table is released. Method 0 has no settings.
void* MethodSettings(SeparationLayer& l) {
  switch (l.method) {
    case 1: return &l.settings.wheel;
    case 2: return &l.settings.sliders;
    case 3: return &l.settings.plot;
    default: return nullptr;
  }
}

// All four are told to close, so the caller needn't know which one is open.
void CloseMethods() {
  for (MethodFunc m : ColorSel) m(4, nullptr);
}

void SetItems() {
  if (!DQ_Ui.set_item) return;
  // DQ_ToolbarStates gives at most 11 states and drops those beyond the capacity, so 16 places are
  // enough.
  DqItemState items[16];
  const int n = DQ_ToolbarStates(items, 16);
  for (int i = 0; i < n; ++i) DQ_Ui.set_item(items[i].id, items[i].state);
}

void LayerList(int event) {
  if (DQ_Ui.layer_list) DQ_Ui.layer_list(event);
}

// A fresh layer table of the separation's layers above the paper, with a
// zeroed combination table (the given one, else a new one the image owns);
// every layer's levels and ink set.
void BuildLayers(uint8_t* combinations = nullptr) {
  // One more than the separation's layers, for the paper at index 0.
  const int layers = DQ_layers + 1;
  Q_Alloc(layers);
  Image.combinations = combinations ? combinations
                                    : static_cast<uint8_t*>(calloc_m(std::max<size_t>(Image.ncolors, 1), static_cast<size_t>(layers)));
  for (int i = 0; i < DQ_layers; ++i) {
    // This loads the layer's stored lists, so after the loop the working set is that of the last
    // layer. Callers must have saved the current one.
    DQ_ApplyLevels(i);
    const SeparationLayer& l = DQ_data[i];
    Q_SetColor(i + 1, l.red, l.green, l.blue);
  }
}

// Only the flag goes. The old densities stay in DQ_output until they are filled again from the
// tones.
void DropDensity(SeparationLayer& l) { l.density_in_use = 0; }

int MethodContext(const SeparationLayer& l) { return l.method == 0 ? CMAP_CTX_SELECT : CMAP_CTX_AUTOSEP; }

// The colour groups of the separation into the image record.
void BuildGroups() {
  // The old groups are released with their own count, so this must come before the count is set to
  // 0. If the allocation below then fails, the image is left with no groups.
  XPFFree(&Image.color_groups, XPF_FIELD_GROUPS, Image.n_color_groups);
  Image.n_color_groups = 0;
  auto* groups = static_cast<ColorGroupRec*>(std::calloc(static_cast<size_t>(DQ_layers), sizeof(ColorGroupRec)));
  if (!groups) return;
  for (int i = 0; i < DQ_layers; ++i) {
    DQ_Load(i);
    const SeparationLayer& l = DQ_data[i];
    ColorGroupRec& g = groups[i];
    g.red = l.red;
    g.green = l.green;
    g.blue = l.blue;
    g.count = static_cast<int32_t>(DQ_input.size());
    // An empty group still asks for one element, because malloc(0) may return null and would look
    // like a failure.
    g.members = static_cast<uint32_t*>(std::malloc(std::max<size_t>(DQ_input.size(), 1) * sizeof(uint32_t)));
    if (!g.members) {
      // A group whose memory fails keeps its place and ink but has no members, so the groups after
      // it keep their numbers.
      g.count = 0;
      continue;
    }
    for (size_t k = 0; k < DQ_input.size(); ++k) g.members[k] = DQ_input[k].color;
  }
  // The image record takes over the array and its member lists, which the next BuildGroups
  // releases through XPFFree.
  Image.color_groups = groups;
  Image.n_color_groups = static_cast<int16_t>(DQ_layers);
}

// The preview's combination table, kept from one preview to the next while
// the tool runs: a fresh table would cost its first touch at every preview.
std::vector<uint8_t> preview_combinations;

}  // namespace

// ---------------------------------------------------------------------------
// Display of the current layer and of the whole separation

void DQ_ComputePreview() {
  // BuildLayers overwrites the working lists, so they are stored first and loaded again at the
  // end.
  DQ_Save(DQ_current);
  LayerRec* kept_layers = Image.layers;
  const int16_t kept_n = Image.n_layers;
  uint8_t* kept_comb = Image.combinations;
  // The image's own layers are detached before BuildLayers, so Q_Alloc and Q_Free work on the
  // preview's layers alone.
  Image.layers = nullptr;
  Image.n_layers = 0;
  Image.combinations = nullptr;
  // assign zeroes the whole table and reuses the memory it already has. With 100 colours and 3
  // layers it takes 100 * 4 = 400 bytes.
  preview_combinations.assign(std::max<size_t>(Image.ncolors, 1) * static_cast<size_t>(DQ_layers + 1), 0);
  BuildLayers(preview_combinations.data());
  if (Image.display_map && Image.colors) {
    // The layer model composes the overprint into the palette (on the worker
    // pool); the separation's own colours are put back afterwards.
    const uint32_t n = Image.ncolors;
    // Q_ComputePalette writes its result into Image.colors. The copy lets the display map take
    // that result while the palette itself is put back.
    std::vector<ColorEntry> kept_colors(Image.colors, Image.colors + n);
    Q_ComputePalette();
    for (uint32_t c = 0; c < n; ++c) {
      const ColorEntry& e = Image.colors[c];
      Image.display_map[c] = Q_RGB(e.r, e.g, e.b);
    }
    std::copy(kept_colors.begin(), kept_colors.end(), Image.colors);
  }
  SetColormap(static_cast<int>((CMAP_CTX_NONE + 1u) << 24));
  DisplayImage(8);
  // Cleared before Q_Free, so that call can't reach memory that belongs to the vector.
  Image.combinations = nullptr;  // the preview's own table
  Q_Free();
  Image.layers = kept_layers;
  Image.n_layers = kept_n;
  Image.combinations = kept_comb;
  DQ_Load(DQ_current);
}

// While the preview is on, the whole separation is shown instead and the context is ignored.
// Otherwise the current layer's lists are written into the map the context uses, and the display
// is rebuilt from it.
void DQ_ComputeColormap(int context) {
  if (DQ_preview == 2) {
    DQ_ComputePreview();
    return;
  }
  const uint32_t n = DQ_ColorCount();
  SeparationLayer& l = DQ_data[DQ_current];
  if (context == CMAP_CTX_DEFQUAD && Cmap_DefQuad) {
    // Colours outside the layer's list stay at -1, which sets them apart from a listed colour with
    // level 0.
    std::fill_n(Cmap_DefQuad, n, int16_t{-1});
    // Group members have no tones, so they all get the full value 255.
    if (DQ_colorways) {
      for (const DqEntry& e : DQ_input)
        if (e.color < n) Cmap_DefQuad[e.color] = 255;
    } else if (!l.density_in_use) {
      // The tone passes first through the tone curve and then through the level table. It is
      // clamped before use as an index, so a tone of 300 would read place 255.
      for (const DqEntry& e : DQ_input)
        if (e.color < n) Cmap_DefQuad[e.color] = l.level_table[l.tone_curve[std::clamp(e.tone, 0, 255)]];
    } else {
      // Pairs entry k with density k, so the list must still be in the order in which the
      // densities were made.
      for (size_t k = 0; k < DQ_input.size() && k < DQ_output.size(); ++k)
        if (DQ_input[k].color < n) Cmap_DefQuad[DQ_input[k].color] = l.level_table[l.tone_curve[DQ_output[k]]];
    }
  }
  if (context == CMAP_CTX_AUTOSEP && DQ_colorways && Cmap_AutoSep) {
    for (const DqEntry& e : DQ_input)
      if (e.color < n) Cmap_AutoSep[e.color] = 0;
  }
  // The context travels in the top byte as its number plus one, so a context of 0 still leaves
  // that byte nonzero.
  SetColormap(static_cast<int>((context + 1u) << 24) | CMAP_REBUILD | CMAP_REDRAW);
}

// ---------------------------------------------------------------------------
// One layer

namespace {

// The curve editor on the layer's tone curve (tool 2) or density curve (tool
// 1). The curves stay in the layer's memory: the editor writes the tone
// curve or the output list in place.
std::vector<CurveInput> tone_input;
void OpenCurve(SeparationLayer& l) {
  // An editor still open is closed before the lists it was given are sorted or refilled.
  CC_Main(4);
  // The density editor pairs input k with output k, so the entries must be in tone order before it
  // gets them.
  DQ_SortList();
  if (CurveTool == 2) {
    // The tone curve is defined over all 256 tones and not over the layer's colours, so its input
    // is a plain run from 0 to 255.
    tone_input.resize(256);
    for (int t = 0; t < 256; ++t) tone_input[t] = {static_cast<uint32_t>(t), static_cast<uint32_t>(t)};
    CC_SetData(tone_input.data(), 256, l.tone_curve);
    CC_SetOptions(0x41);
    CC_SetTitle(MSX[644]);
  } else {
    // Without a density curve in use, the output starts as the tones themselves, so the curve
    // begins without changing anything.
    if (!l.density_in_use)
      for (size_t k = 0; k < DQ_input.size() && k < DQ_output.size(); ++k)
        DQ_output[k] = static_cast<uint8_t>(std::clamp(DQ_input[k].tone, 0, 255));
    // The entries are read as CurveInput through the cast, so DqEntry must keep the same layout.
    CC_SetData(reinterpret_cast<const CurveInput*>(DQ_input.data()), static_cast<int>(DQ_input.size()), DQ_output.data());
    CC_SetOptions(0x61);
    CC_SetTitle(MSX[553]);
  }
  CC_Main(3);
  CC_SetLinear(l.level_table);
  CC_Update();
}

// With open_method set, this also opens the window that CurveTool calls for: the method's own at
// 0, otherwise the curve editor. The two exclude each other, so one is closed before the other
// opens. Without it, only the list, the colour table and the toolbar are brought up to date.
void Refresh(bool open_method) {
  SeparationLayer& l = DQ_data[DQ_current];
  if (open_method) {
    if (CurveTool == 0) {
      CC_Main(4);
      CurrentColor(2, 3);
      ColorSel[l.method](3, MethodSettings(l));
    } else {
      CloseMethods();
      OpenCurve(l);
      DQ_ComputeColormap(CMAP_CTX_DEFQUAD);
      CurrentColor(2, 1);
    }
  }
  LayerList(5);
  ZK_ColorTable(5);
  SetItems();
}

}  // namespace

// Runs one layer until something ends its turn, and returns why: a toolbar command such as done,
// cancel, remove or duplicate, or DQ_RET_LAYER or DQ_RET_METHOD when DQ_Main should simply call it
// again.
int DQ_ColorSel(int layer) {
  DQ_current = layer;
  DQ_split = 1;
  DQ_Load(layer);
  CurveTool = DQ_data[layer].curve_tool;
  Refresh(true);
  int result = 0;
  while (!result) {
    // Fetched anew at each turn, because a press in the layer list may change DQ_current while the
    // loop waits.
    SeparationLayer& l = DQ_data[DQ_current];
    const int e = WaitEvent();
    const int item = SH_Inp ? SH_Inp->item : 0;
    if (e == 0 || e == DQ_EV_FUNCTION) {
      // No more events (or another function chosen): leave without asking.
      result = DQ_CMD_CANCEL;
    } else if (e == XE_PRESS1 || e == DQ_EV_COLOR_CLICK) {
      if (CurveTool == 0) ColorSel[l.method](e, nullptr);
      Refresh(false);
    } else if (e == DQ_EV_LAYER) {
      // Saved under layer and not DQ_current, which the layer list has already moved to the new
      // row.
      DQ_Save(layer);
      result = DQ_RET_LAYER;
    } else if (e == DQ_EV_LEVELS) {
      if (CurveTool == 0) DQ_ComputeColormap(MethodContext(l));
      else DQ_ComputeColormap(CMAP_CTX_DEFQUAD);
      Refresh(false);
    } else if (e == DQ_EV_INK) {
      if (DQ_preview == 2) DQ_ComputePreview();
      Refresh(false);
    } else if (e == XE_MOTION || e == XE_RELEASE || e == XE_CONTROL || e == XE_SCROLL_END ||
               e == XE_SCROLL_TRACK || e == XE_EXPOSE) {
      // Events of the method's own window.
      if (CurveTool == 0) ColorSel[l.method](e, nullptr);
      // Motion, scroll tracking and expose events leave the toolbar alone. It is updated when a
      // drag or a control's action ends.
      if (e == XE_RELEASE || e == XE_CONTROL || e == XE_SCROLL_END) SetItems();
    } else if (e == DQ_EV_CURVE_EDITED) {
      DQ_ComputeColormap(CMAP_CTX_DEFQUAD);
    } else if (e == DQ_EV_CURVE_CLOSED) {
      // With the editor gone, the refresh brings back the window of the layer's method.
      CurveTool = 0;
      Refresh(true);
    } else if (e == XE_TOOLBAR || e == DQ_EV_TOOLBAR) {
      switch (item) {
        case DQ_CMD_REMOVE:
        case DQ_CMD_DONE:
        case DQ_CMD_DUPLICATE:
          // The limits are tested here as well as in the item states, so a command that arrives
          // anyway has no effect.
          if (item == DQ_CMD_REMOVE && DQ_layers <= 1) break;
          if (item == DQ_CMD_DUPLICATE && !DQ_CanDuplicate()) break;
          // The working lists are stored before leaving, since DQ_Duplicate, BuildLayers and
          // BuildGroups read only the stored ones.
          DQ_Save(layer);
          result = item;
          break;
        case DQ_CMD_CANCEL:
          if (Confirm("?", MSX[643], nullptr) == 1) result = DQ_CMD_CANCEL;
          break;
        case DQ_CMD_CLEAR:
          if (CurveTool != 0) break;
          ColorSel[l.method](12, nullptr);
          DQ_Save(layer);
          DropDensity(l);
          DQ_input.clear();
          Refresh(false);
          break;
        case DQ_CMD_SPLIT:
          DQ_split = DQ_split == 2 ? 1 : 2;
          SetItems();
          break;
        case DQ_CMD_TONE:
          // A second press on the same button closes the curve. Pressing it while the density
          // curve is open changes over to the tone curve.
          CurveTool = CurveTool == 2 ? 0 : 2;
          Refresh(true);
          break;
        case DQ_CMD_DENSITY:
          // The first opening starts the densities as the clamped tones in sorted order. It has to
          // happen here, because density_in_use is set before Refresh and OpenCurve then skips its
          // own fill.
          if (CurveTool != 1 && !l.density_in_use) DQ_SortList();
          if (CurveTool != 1 && !l.density_in_use)
            for (size_t k = 0; k < DQ_input.size() && k < DQ_output.size(); ++k)
              DQ_output[k] = static_cast<uint8_t>(std::clamp(DQ_input[k].tone, 0, 255));
          CurveTool = CurveTool == 1 ? 0 : 1;
          // The flag stays set when the curve is closed again, so the densities remain in force
          // until the layer is cleared or its method changes.
          l.density_in_use = 1;
          Refresh(true);
          break;
        case DQ_CMD_PREVIEW:
          DQ_preview = DQ_preview == 2 ? 1 : 2;
          SetItems();
          DQ_ComputeColormap(CurveTool ? CMAP_CTX_DEFQUAD : MethodContext(l));
          break;
        default:
          if (item >= DQ_CMD_METHOD0 && item <= DQ_CMD_METHOD0 + 3) {
            const int method = item - DQ_CMD_METHOD0;
            if (method == l.method) break;
            if (method == 0) DQ_input.clear();
            // DQ_Main calls DQ_ColorSel again for the same layer, and that starts with DQ_Load, so
            // the lists must be stored now to survive the change.
            DQ_Save(layer);
            DropDensity(l);
            l.method = method;
            CurveTool = 0;
            result = DQ_RET_METHOD;
          }
          break;
      }
    }
  }
  DQ_data[DQ_current].curve_tool = static_cast<uint8_t>(CurveTool);
  // Every way out of the loop passes here, so neither a method window nor the curve editor
  // outlives the layer's turn.
  CloseMethods();
  CC_Main(4);
  return result;
}

// ---------------------------------------------------------------------------
// The tool

int DQ_DirectSeparation() {
  const uint32_t n = Image.ncolors;
  // Each colour needs a layer of its own besides the paper, and the total must fit in kLayerMax.
  // When it doesn't, 0 is returned before the image has been touched.
  if (n == 0 || n + 1 > static_cast<uint32_t>(imagestore::kLayerMax)) return 0;
  const int layers = static_cast<int>(n) + 1;
  // The inks are read from this copy, and the palette is written back from it at the end, so
  // changes made to Image.colors in between don't last.
  std::vector<ColorEntry> palette(Image.colors, Image.colors + n);
  Q_Alloc(layers);
  Image.combinations = static_cast<uint8_t*>(calloc_m(n, static_cast<size_t>(layers)));
  for (uint32_t i = 0; i < n; ++i) {
    Q_SetLevels(static_cast<int>(i) + 1, 2);
    Q_SetColor(static_cast<int>(i) + 1, palette[i].r, palette[i].g, palette[i].b);
    // Marks colour i on layer i + 1 alone. With 4 colours there are 5 layers, and colour 2 sets
    // cell 2 * 5 + 3 = 13.
    Image.combinations[static_cast<size_t>(i) * layers + i + 1] = 1;
  }
  SetImageType(IMG_TYPE_LAYERED);
  Image.state = IMG_STATE_MODIFIED;
  SetImageCompression(0, 1);
  std::copy(palette.begin(), palette.end(), Image.colors);
  return 1;
}

// Mode 0 separates the image into layers and mode 1 makes colour groups. The result is 1 when
// either was made, and 0 when the user left, something refused, or a CMYK image was only marked as
// layered.
int DQ_Main(int mode) {
  const int entry_type = Image.image_type;
  // In colour-group mode the tool runs as function 19 inside the colourways
  // mode, whose loop goes on afterwards: its function comes back at the end.
  const int entry_function = GetFunction();
  if (mode == 1) SetFunction(19, 0);
  // The destructor puts the function back on every return below, so the early exits need no code
  // for it.
  struct RestoreFunction {
    int mode, code;
    ~RestoreFunction() {
      if (mode == 1) SetFunction(code, 0);
    }
  } restore{mode, entry_function};
  if (mode == 0 && entry_type == IMG_TYPE_CMYK) {
    SetImageType(IMG_TYPE_LAYERED);
    return 0;
  }
  // Existing colourways have to go before the tool starts. If CW_Free returns 0, the tool ends
  // here.
  if (Image.n_colorways > 0 && !CW_Free(1)) return 0;
  if (mode == 0 && Image.ncolors < dq::kDirectBelow) {
    // Offered only for small palettes. Answer 2 makes the direct separation, 0 leaves, and other
    // answers go on to the full tool.
    const int answer = Confirm("?", MSX[739], MSX[178], MSX[177], MSX[41], nullptr);
    if (answer == 2) {
      const int made = DQ_DirectSeparation();
      if (made) DisplayImage(0);
      return made;
    }
    if (answer == 0) return 0;
  }

  if (DQ_Begin(mode) != 0) return 0;
  const uint32_t n = DQ_ColorCount();
  // Cmap_DefQuad points into this local vector while the tool runs, so the former pointer must be
  // back in place before the function returns.
  std::vector<int16_t> defquad(std::max<size_t>(n, 1), -1);
  int16_t* kept_defquad = Cmap_DefQuad;
  Cmap_DefQuad = defquad.data();
  Area_End();
  // The image counts as indexed while the tool works on it. The type it came with returns on
  // cancel and for colour groups.
  SetImageType(IMG_TYPE_INDEXED);
  StatusBar(reinterpret_cast<intptr_t>(MSX[739]));
  Menu(10);
  if (DQ_Ui.toolbar) DQ_Ui.toolbar(mode);
  SetColorTableMode(1);
  LayerList(3);

  int code = DQ_RET_LAYER;
  while (code != DQ_CMD_DONE && code != DQ_CMD_CANCEL) {
    // A changed layer or method needs no branch below: the next turn opens whatever DQ_current and
    // its record now say.
    code = DQ_ColorSel(DQ_current);
    if (code == DQ_CMD_REMOVE) {
      DQ_Remove();
      DQ_Load(DQ_current);
    } else if (code == DQ_CMD_DUPLICATE) {
      DQ_Duplicate();
    }
  }

  int made = 0;
  if (code == DQ_CMD_DONE && !DQ_colorways) {
    // The loop has ended with the current layer saved, so the stored lists are complete. DQ_End
    // must wait until they have been read.
    BuildLayers();
    SetImageType(IMG_TYPE_LAYERED);
    SetImageCompression(0, 1);
    Q_Regen(0);
    Image.state = IMG_STATE_MODIFIED;
    made = 1;
  } else if (code == DQ_CMD_DONE) {
    BuildGroups();
    SetImageType(entry_type);
    made = 1;
  } else {
    SetImageType(entry_type);
  }

  SetColorTableMode(0);
  if (DQ_Ui.toolbar) DQ_Ui.toolbar(-1);
  LayerList(4);
  Menu(11);
  // Restored before SetColormap, so the rebuild no longer goes through the tool's local map.
  Cmap_DefQuad = kept_defquad;
  SetColormap(CMAP_NORMAL | CMAP_REBUILD | CMAP_REDRAW | (made && !DQ_colorways ? CMAP_LAYERS : 0));
  DQ_End();
  preview_combinations = {};
  return made;
}

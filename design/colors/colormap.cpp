// The display colour map: one colour word 0x00BBGGRR per pixel value, through
// which the view shows every pixel. Its seven modes explain the image (the
// current colour highlighted, chosen colours marked, a transfer curve
// previewed, layer overlaps, separation tones), a fade table thins out what
// is not highlighted, and the masked half tints masked pixels. SetColormap is
// the one entry through which every caller rebuilds the map and redisplays;
// for layered images it also recomputes the palette from the combinations.
#include <algorithm>
#include <cstring>

#include "design/areas/areas.h"
#include "design/charts/charts.h"
#include "design/colors/colors.h"
#include "design/drawing/drawing.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/shell/shell.h"
#include "msgcat/msgcat.h"

// Selects the builder that Build() runs; an unknown value falls back to the plain palette.
// SetColormap changes it, either through CMAP_NORMAL, a restored save, or the top byte of its
// flags.
int32_t Cmap_context = CMAP_CTX_NONE;
// The curve previewed by CM_transf, indexed by ink amount and not by brightness: 0 is white paper
// and 255 full black, so grey images look up 255 - r.
uint8_t Cmap_Transf[256];
// One tone per palette index while CM_Defquad is in use. A negative tone means the colour has none
// and is faded; a null table is read as if every tone were negative.
int16_t* Cmap_DefQuad = nullptr;
// One grey per palette index for CM_Autosep. 255 marks a colour outside the separation, and a null
// table counts as 255 throughout.
uint8_t* Cmap_AutoSep = nullptr;

namespace {

constexpr uint32_t kWhiteWord = 0xFFFFFFFFu;
constexpr int kMasksWriteMode = 12;

struct SavedMap {
  int32_t context;
  uint8_t highlight;
};
SavedMap saved[8];
int saved_count = 0;

// Red sits in the low byte and the top byte is left 0. The arguments are not clamped, so a
// component above 255 would spill into its neighbour; Grey() clamps for that reason.
uint32_t Word(int r, int g, int b) {
  return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16;
}
uint32_t Grey(int v) {
  v = std::clamp(v, 0, 255);
  return Word(v, v, v);
}
uint32_t Palette(uint32_t i) {
  const ColorEntry& c = Image.colors[i];
  return Word(c.r, c.g, c.b);
}
// The faded form: only the three colour bytes of the entry are written.
void Fade(uint32_t i) {
  const ColorEntry& c = Image.colors[i];
  // The table holds the fade for the current Cfg.density, so SetCmapDensity has to run after a
  // density change and before the map is rebuilt.
  const uint8_t* f = Gl.density_table;
  uint32_t& w = Image.display_map[i];
  w = (w & 0xFF000000u) | Word(f[c.r], f[c.g], f[c.b]);
}

bool Ready() { return Image.display_map && Image.colors; }
uint32_t Count() {
  // Never past the map's unmasked half, whatever the count says.
  const uint32_t cap = RLE_size->capacity + imagestore::kColorSpare;
  return std::min(Image.ncolors, cap);
}
bool Layered() { return Image.n_layers > 0 && Image.layers && Image.combinations; }
const uint8_t* Combination(uint32_t i) { return Image.combinations + static_cast<size_t>(i) * Image.n_layers; }
int LevelCount(int L) { return std::clamp<int>(Image.layers[L].levels, 1, 256); }
// A stored level beyond the layer's last one is pulled back so that it can index density[] and
// position[]. With 16 levels a stored 20 reads as 15.
int Level(uint32_t i, int L) { return std::min(Combination(i)[L], static_cast<uint8_t>(LevelCount(L) - 1)); }

// Composition of colour i's combination over all layers with layer L's level
// replaced by v.
uint32_t ComposeWith(uint32_t i, int L, int v) {
  // Works on a copy, so the stored combination keeps its own level. An L outside the layers
  // replaces nothing and gives the unchanged composition.
  uint8_t q[imagestore::kLayerMax];
  const int n = std::min<int>(Image.n_layers, imagestore::kLayerMax);
  std::memcpy(q, Combination(i), static_cast<size_t>(n));
  if (L >= 0 && L < n) q[L] = static_cast<uint8_t>(v);
  int r, g, b;
  Q_ComputeColor(q, Q_ALL_SELECTED, &r, &g, &b);
  return Word(r, g, b);
}

int CurrentLayer() {
  const int L = Q_Sel.current;
  return L >= 0 && L < Image.n_layers && L < imagestore::kLayerMax ? L : -1;
}

void Build() {
  switch (Cmap_context) {
    case CMAP_CTX_NORMAL: CM_normal(); break;
    case CMAP_CTX_SELECT: CM_select(); break;
    case CMAP_CTX_TRANSF: CM_transf(); break;
    case CMAP_CTX_SOVRAPP: CM_Sovrapp(); break;
    case CMAP_CTX_DEFQUAD: CM_Defquad(); break;
    case CMAP_CTX_AUTOSEP: CM_Autosep(); break;
    default: CM_none(); break;
  }
}

// The two flags are kept equal and reduced to 0 or 1; change them here and not one by one.
void SetHighlight(int on) {
  Gl.highlight = static_cast<uint8_t>(on != 0);
  Gl.selection_view = Gl.highlight;
}

}  // namespace

void Cmap_Reset() {
  Cmap_context = CMAP_CTX_NONE;
  std::memset(Cmap_Transf, 0, sizeof Cmap_Transf);
  Cmap_DefQuad = nullptr;
  Cmap_AutoSep = nullptr;
  saved_count = 0;
}

void CM_none() {
  if (!Ready()) return;
  const uint32_t n = Count();
  for (uint32_t i = 0; i < n; ++i) Image.display_map[i] = Palette(i);
}

// Without highlight this is the plain palette. With it, a palette image fades everything but the
// current colour, a single selected layer shows as its own greys, and any other layer selection
// shows the composition of the selected layers.
void CM_normal() {
  if (!Ready()) return;
  const uint32_t n = Count();
  uint32_t* map = Image.display_map;
  if (!Gl.highlight) {
    CM_none();
    return;
  }
  const int density = Cfg.density;
  if (!Layered()) {
    for (uint32_t i = 0; i < n; ++i) {
      if (density == 0) map[i] = kWhiteWord;
      else Fade(i);
    }
    // The current colour shows black, also when it is the pending slot.
    const uint32_t current = Image.image_type == IMG_TYPE_GREYS ? Dw.settings.density : Dw.color;
    if (current < RLE_size->capacity + imagestore::kColorSpare) map[current] = 0;
    return;
  }
  const int L = CurrentLayer();
  if (Q_Sel.n_selected != 1 || L < 0) {
    uint8_t mask[imagestore::kLayerMax] = {};
    std::memcpy(mask, Q_Sel.selected, sizeof mask);
    for (uint32_t i = 0; i < n; ++i) {
      int r, g, b;
      Q_ComputeColor(Combination(i), mask, &r, &g, &b);
      map[i] = Word(r, g, b);
    }
    return;
  }
  const LayerRec& layer = Image.layers[L];
  for (uint32_t i = 0; i < n; ++i) {
    const int v = Level(i, L);
    // At density 100 the layer becomes a black and white stencil: any level above 0 is black.
    // Below 100 its levels keep their tones, and colours with level 0 fall back to the faded form.
    if (density == 100) map[i] = v ? 0u : Grey(255);
    else if (v) map[i] = Grey(255 - layer.density[v]);
    else Fade(i);
  }
}

// Marked colours turn black on the normal palette; with highlight on it is the other way round,
// and the unmarked ones fade while the marked keep their colour.
void CM_select() {
  if (!Ready()) return;
  const uint32_t n = Count();
  for (uint32_t i = 0; i < n; ++i) {
    const bool marked = Gl.marks && Gl.marks[i];
    if (!Gl.highlight) Image.display_map[i] = marked ? 0u : Palette(i);
    else if (marked) Image.display_map[i] = Palette(i);
    else Fade(i);
  }
}

void CM_transf() {
  if (!Ready()) return;
  const uint32_t n = Count();
  uint32_t* map = Image.display_map;
  const uint8_t* T = Cmap_Transf;
  if (Layered()) {
    const int L = CurrentLayer();
    if (L < 0) {
      CM_none();
      return;
    }
    const LayerRec& layer = Image.layers[L];
    for (uint32_t i = 0; i < n; ++i) {
      const int v = Level(i, L);
      // Level to tone, tone through the curve, then back to a level of this layer through
      // q_int_tone. The clamp keeps the result a valid index for density[].
      const int moved = std::min<int>(q_int_tone[L][T[layer.position[v]]], LevelCount(L) - 1);
      map[i] = Gl.highlight ? Grey(255 - layer.density[moved]) : ComposeWith(i, L, moved);
    }
    return;
  }
  if (Image.image_type == IMG_TYPE_GREYS) {
    // The curve works on ink, so the grey is inverted before and after. For r = 200 the entry
    // T[55] is read; if that is 80, the colour shows as grey 175.
    for (uint32_t i = 0; i < n; ++i) map[i] = Grey(255 - T[255 - Image.colors[i].r]);
    return;
  }
  CM_none();
}

// A mark here is a layer number, with 0 for no overlap, so layer 0 cannot be marked. Without
// highlight the marked colour is shown as it would look with that layer's level set to 0.
void CM_Sovrapp() {
  if (!Ready()) return;
  const uint32_t n = Count();
  const bool layered = Layered();
  for (uint32_t i = 0; i < n; ++i) {
    const int m = Gl.marks ? Gl.marks[i] : 0;
    if (Gl.highlight) {
      if (m == 0) Fade(i);
      else Image.display_map[i] = 0;
    } else if (m == 0 || !layered || m >= Image.n_layers) {
      Image.display_map[i] = Palette(i);
    } else {
      Image.display_map[i] = ComposeWith(i, m, 0);
    }
  }
}

void CM_Defquad() {
  if (!Ready()) return;
  const uint32_t n = Count();
  for (uint32_t i = 0; i < n; ++i) {
    const int t = Cmap_DefQuad ? Cmap_DefQuad[i] : -1;
    if (Gl.highlight) Image.display_map[i] = Palette(i);
    else if (t >= 0) Image.display_map[i] = Grey(255 - t);
    else Fade(i);
  }
}

void CM_Autosep() {
  if (!Ready()) return;
  const uint32_t n = Count();
  const int density = Cfg.density;
  for (uint32_t i = 0; i < n; ++i) {
    const int g = Cmap_AutoSep ? Cmap_AutoSep[i] : 255;
    if (!Gl.highlight) {
      if (density == 0 || g < 255) Image.display_map[i] = Grey(g);
      else Fade(i);
    } else {
      if (density == 0 || g < 255) Image.display_map[i] = Palette(i);
      else Fade(i);
    }
  }
}

// Derives the masked words, mask_bit further up the map, from the unmasked ones, which must be
// built first. Mode 1 copies them, mode 2 averages each component with the tint, and any other
// mode leaves the masked half as it was.
void SetMaskColormap(int first, int count) {
  ImageRec& im = Image;
  if (!im.display_map || first < 0 || count <= 0) return;
  const uint64_t entries = static_cast<uint64_t>(RLE_size->capacity) + imagestore::kColorSpare;
  const uint64_t mask_bit = RLE_size->mask_bit;
  if (mask_bit == 0) return;
  // Both halves stay inside the map of 2 x entries words.
  const uint64_t end = std::min<uint64_t>({static_cast<uint64_t>(first) + count, entries,
                                           2 * entries - mask_bit});
  uint32_t* map = im.display_map;
  if (im.mask_mode == 1) {
    for (uint64_t i = first; i < end; ++i) map[i + mask_bit] = map[i];
  } else if (im.mask_mode == 2) {
    const uint32_t tint = Dw.settings.func == kMasksWriteMode ? Cfg.mask_color_2 : Cfg.mask_color_1;
    for (uint64_t i = first; i < end; ++i) {
      const uint32_t c = map[i];
      uint32_t& m = map[i + mask_bit];
      uint32_t w = m & 0xFF000000u;
      for (int shift = 0; shift < 24; shift += 8)
        w |= ((((c >> shift) & 0xFF) + ((tint >> shift) & 0xFF)) / 2) << shift;
      m = w;
    }
  }
}

void SetCmapDensity() {
  const int d = std::min<int>(Cfg.density, 100);
  // Scales the distance from white by the density. At 25, value 55 becomes 255 - 200 * 25 / 100 =
  // 205; at 100 the table changes nothing and at 0 it is all white.
  for (int v = 0; v < 256; ++v) Gl.density_table[v] = static_cast<uint8_t>(255 - (255 - v) * d / 100);
}

// The flags are handled in a fixed order, so one call may combine them: save or restore the state,
// choose the mode, set the highlight, recompute, build, redraw. A push therefore saves the state
// from before the call, and a pop with nothing saved changes nothing.
int SetColormap(int flags) {
  if (flags & CMAP_PUSH) {
    if (saved_count < 8) saved[saved_count++] = {Cmap_context, Gl.highlight};
  }
  if (flags & CMAP_POP) {
    if (saved_count > 0) {
      const SavedMap s = saved[--saved_count];
      Cmap_context = s.context;
      SetHighlight(s.highlight);
    }
  }
  if (flags & CMAP_NORMAL) {
    Cmap_context = CMAP_CTX_NORMAL;
    SetHighlight(0);
  }
  // The top byte carries the mode plus one, so 0 can mean "keep the mode": a byte of 3 selects
  // mode 2. Choosing a mode drops the highlight, which CMAP_VIEW below can set again.
  const int top = (flags >> 24) & 0xFF;
  if (top) {
    Cmap_context = std::clamp(top - 1, 0, 6);
    SetHighlight(0);
  }
  if (flags & CMAP_VIEW) SetHighlight(1);
  // Has to come before Build(), because the builders read Image.colors.
  if ((flags & CMAP_LAYERS) && Layered()) Q_ComputePalette(0);
  if (flags & CMAP_REBUILD) {
    Build();
    SetMaskColormap(0, static_cast<int>(Count()));
  }
  if (flags & CMAP_REDRAW) DisplayImage(8);
  return 0;
}

void ChangeCmapDensityFunc(int value, int live) {
  // Movement of the slider is ignored; the map is rebuilt when a final value arrives.
  if (live) return;
  Cfg.density = static_cast<uint8_t>(std::clamp(value, 0, 100));
  SetCmapDensity();
  SetColormap(CMAP_REBUILD | CMAP_REDRAW);
}

void ChangeCmapDensity() {
  int value = Cfg.density;
  if (Slider(MSX[299], 0, 100, &value, ChangeCmapDensityFunc, nullptr))
    Cfg.density = static_cast<uint8_t>(std::clamp(value, 0, 100));
  SetCmapDensity();
  SetColormap(CMAP_REBUILD | CMAP_REDRAW);
}

void ToggleColormapState() {
  if (GetFunction() == 90) {
    CW_ToggleColormapState();
    return;
  }
  if (Image.image_type == IMG_TYPE_FULLCOLOR || Cmap_context == CMAP_CTX_NONE) return;
  // Flipped before the rebuild because the builders read Gl.highlight. The flags passed next
  // contain nothing that would reset it.
  SetHighlight(!Gl.highlight);
  SetColormap(CMAP_REBUILD | CMAP_REDRAW);
  if (GetFunction() == 181) Area_refresh(1);
}

void UpdateDisplay(int full) {
  ZK_ColorTable(6);
  (void)full;  // the view re-maps its scaled lines either way
  DisplayImage(8);
}

void COL_InstallEvents() {
  ModelEvents.set_colormap = SetColormap;
  ModelEvents.set_mask_colormap = SetMaskColormap;
  ModelEvents.color_table = ZK_ColorTable;
  ModelEvents.current_color = CurrentColor;
  ModelEvents.read_curve = CC_GetCurve;
  ModelEvents.select_color = SelectColor;
  ModelEvents.get_colors = GetColors;
}

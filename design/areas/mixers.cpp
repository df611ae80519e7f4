// Channel operators and the placing and display mixers of areas: mix_init
// chooses, for one area and the edited image's type, the operator and the
// pair of mixers that placing and the area display then call per pixel.
// Owns the mixing state (mix_*) and the substitution cache PL_subst.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "design/areas/areas_internal.h"
#include "design/colors/colors.h"
#include "design/imagestore/layers.h"

// Each pixel goes through a pair of mixers: the index mixer yields the value to store and may add
// a colour to the image's table, while the rgb mixer yields a display word and adds none. Both
// first strip the area value's mask bit, then combine it with the image value through mix_op
// (layered and grey images), a substitution list, or a plain index offset. mix_init has to run
// before the function pointers are used for another area or image type, because it also sets
// mix_valid and empties the one-entry result cache. PL_AllocSubst only speeds up averaged
// substitutions; the mixers work without it.
int mix_op = 0;
uint32_t mix_valid[imagestore::kLayerMax];
// The keys are 64 bits wide so that -1 marks an empty cache without matching a 32-bit colour
// value.
int64_t mix_m = -1, mix_f = -1, mix_dens = -1;
uint32_t mix_r = 0;
uint16_t* PL_subst = nullptr;
MixFunc mix_index_op = d_mix_index;
MixFunc mix_rgb_op = d_mix_rgb;
int mix_addcolor_calls = 0;

int op_RES(int a, int) { return a; }
int op_ADD(int a, int b) { return a + b > 255 ? 255 : a + b; }
// The area's value is taken away from the image's, not the reverse: a = 60 over b = 200 gives 140,
// and a = 200 over b = 60 stops at 0.
int op_SUB(int a, int b) {
  const int r = b - a;
  return r < 0 ? 0 : (r > 255 ? 255 : r);
}
int op_MIN(int a, int b) { return a < b ? a : b; }
int op_MAX(int a, int b) { return a > b ? a : b; }
int op_MUL(int a, int b) { return (a * b) / 255; }
// Multiplies the complements, so 0 on either side leaves the other value as it is; 128 with 128
// gives 255 - 63 = 192, where op_MUL gives 64.
int op_DIV(int a, int b) { return 255 - ((255 - a) * (255 - b)) / 255; }

int mix_apply(int op, int a, int b) {
  switch (op) {
    case 1: return op_ADD(a, b);
    case 2: return op_SUB(a, b);
    case 3: return op_MIN(a, b);
    case 4: return op_MAX(a, b);
    case 5: return op_MUL(a, b);
    case 6: return op_DIV(a, b);
    default: return op_RES(a, b);
  }
}

namespace {

uint32_t Word(const ColorEntry& e) { return Q_RGB(e.r, e.g, e.b); }

// Index bits of an area value (its mask bit removed).
uint32_t AreaIndex(const ImageRec* area, uint32_t s) {
  // With 9 bits the mask is 0xFF, so 0x105 becomes 5. Widths outside 1 to 31 would make the shift
  // undefined, so the value then passes unchanged.
  const int b = area->rle_bits;
  return b >= 1 && b <= 31 ? s & ((1u << (b - 1)) - 1) : s;
}

// The level of area colour s on area layer k (0 outside the table).
int AreaLevel(const ImageRec* area, uint32_t s, int k) {
  if (!area->combinations || k < 0 || k >= area->n_layers || s >= area->ncolors) return 0;
  return area->combinations[static_cast<size_t>(s) * area->n_layers + k];
}

int ImageLevel(uint32_t v, int L) {
  if (!Image.combinations || v >= Image.ncolors) return 0;
  return Image.combinations[static_cast<size_t>(v) * Image.n_layers + L];
}

// Operator result r of image layer L for area colour s over image colour v at
// density d.
int LayerResult(const ImageRec* area, uint32_t v, uint32_t s, int d, int L) {
  // A layer the area does not supply still goes through the operator with density 0: replacing or
  // taking the minimum clears it, while adding or taking the maximum keeps the image's density.
  int a = 0;
  if (mix_valid[L]) {
    const int k = L - area->area.first_layer;
    a = area->layers ? area->layers[k].density[AreaLevel(area, s, k)] : 0;
  }
  const int b = Image.layers[L].density[ImageLevel(v, L)];
  int r = mix_apply(mix_op, a, b);
  // Blends towards the image's own density b: r = 200, b = 100 and d = 128 give 38300 / 255 = 150.
  if (d != 255) r = (d * r + (255 - d) * b) / 255;
  return r;
}

int DitheredLevel(int L, int r) {
  // The fraction of the exact tone level is the chance of rounding up, scaled to the 2^31 range of
  // random(): 12.25 becomes 13 in about a quarter of the calls.
  const float f = q_float_tone[L][r];
  const float t = std::trunc(f);
  const float fr = (f - t) * 2147483648.0f;
  return static_cast<int>(t) + (fr > static_cast<float>(random()) ? 1 : 0);
}

// The colour word of an image colour (black outside the table).
uint32_t ImageWord(uint32_t index) {
  return index < Image.ncolors && Image.colors ? Word(Image.colors[index]) : 0;
}

// Walks colour s's list for image colour v: the matching pair's result, or
// -1 for no substitution.
int SubstResult(const ImageRec* area, uint32_t v, uint32_t s) {
  if (!area->area.subst_lists || s >= area->ncolors) return -1;
  const AreaSubstList* list = area->area.subst_lists[s];
  if (!list) return -1;
  // The first match wins, so pairs behind a kSubstAny key are not reached. The returned p[1] may
  // itself be kSubstAny, which the callers take as a request to average both colours.
  for (const auto& p : list->pair) {
    if (p[0] == areas::kSubstEnd) return -1;
    if (p[0] == v || p[0] == areas::kSubstAny) return p[1];
  }
  return -1;
}

}  // namespace

void mix_init(const ImageRec* area) {
  mix_op = area->area.place_op <= 6 ? area->area.place_op : 0;
  if (Image.n_layers >= 1) {
    mix_index_op = q_mix_index;
    mix_rgb_op = q_mix_rgb;
    for (int L = 0; L < imagestore::kLayerMax; ++L) {
      const int k = L - area->area.first_layer;
      // k is checked before it indexes layer_ignored, and LayerResult relies on the flag to index
      // the area's layers without checking again.
      mix_valid[L] = (L < Image.n_layers && k >= 0 && k < area->n_layers && k < imagestore::kLayerMax &&
                      !area->area.layer_ignored[k])
                         ? 1
                         : 0;
    }
    // The cache key holds neither area nor operator, so a result from an earlier area must not
    // survive this call.
    mix_m = mix_f = -1;
    mix_dens = -1;
  } else if (Image.image_type == IMG_TYPE_GREYS) {
    mix_index_op = g_mix_index;
    mix_rgb_op = g_mix_rgb;
  } else if (Image.image_type == IMG_TYPE_BILEVEL) {
    mix_index_op = b_mix_index;
    mix_rgb_op = b_mix_rgb;
  } else if (area->area.subst_lists) {
    // Substitution lists are looked at last, so they have no effect in layered, grey or bilevel
    // images.
    mix_index_op = c_mix_index;
    mix_rgb_op = c_mix_rgb;
  } else {
    mix_index_op = d_mix_index;
    mix_rgb_op = d_mix_rgb;
  }
}

uint32_t q_mix_index(const ImageRec* area, uint32_t v, uint32_t s, int d) {
  s = AreaIndex(area, s);
  // A run of equal pixels is answered here without adding a colour again; with softness set, the
  // run also shares one dithered result.
  if (d == mix_dens && s == mix_m && v == mix_f) return mix_r;
  uint8_t q[imagestore::kLayerMax] = {};
  for (int L = 1; L < Image.n_layers; ++L) {
    const int r = LayerResult(area, v, s, d, L);
    q[L] = static_cast<uint8_t>(area->area.softness ? DitheredLevel(L, r) : q_int_tone[L][r]);
  }
  ++mix_addcolor_calls;
  const uint32_t result = Q_AddColor(q);
  mix_dens = d;
  mix_m = s;
  mix_f = v;
  mix_r = result;
  return result;
}

uint32_t q_mix_rgb(const ImageRec* area, uint32_t v, uint32_t s, int d) {
  s = AreaIndex(area, s);
  // With a single layer on show, the preview is that layer's density as a grey, taken after
  // rounding to a tone level so that it shows what the level can hold.
  if (Q_Sel.n_selected == 1 && Q_Display.show_selection && Q_Sel.current > 0 &&
      Q_Sel.current < Image.n_layers) {
    const int L = Q_Sel.current;
    const int r = LayerResult(area, v, s, d, L);
    const int g = 255 - Image.layers[L].density[q_int_tone[L][r]];
    return Q_RGB(g, g, g);
  }
  uint8_t q[imagestore::kLayerMax] = {};
  for (int L = 1; L < Image.n_layers; ++L) q[L] = q_int_tone[L][LayerResult(area, v, s, d, L)];
  int r = 0, g = 0, b = 0;
  Q_ComputeColor(q, Q_Display.show_selection ? Q_Sel.selected : Q_ALL_SELECTED, &r, &g, &b);
  return Q_RGB(r, g, b);
}

namespace {
int GreyOp(const ImageRec* area, uint32_t v, uint32_t s) {
  s = AreaIndex(area, s);
  const int a = s < area->ncolors && area->colors ? area->colors[s].work : 0;
  return mix_apply(mix_op, a, static_cast<int>(v & 255));
}
}  // namespace

uint32_t g_mix_index(const ImageRec* area, uint32_t v, uint32_t s, int d) {
  const int x = GreyOp(area, v, s);
  if (d == 255) return static_cast<uint32_t>(x);
  const int vv = static_cast<int>(v & 255);
  // Blending the complements makes the stored value agree with g_mix_rgb, which shows 255 minus
  // it: x = 200 over 100 at d = 128 gives 255 - 104 = 151, shown as 104.
  return static_cast<uint32_t>(255 - (d * (255 - x) + (255 - d) * (255 - vv)) / 255);
}

uint32_t g_mix_rgb(const ImageRec* area, uint32_t v, uint32_t s, int d) {
  int t = 255 - GreyOp(area, v, s);
  if (d != 255) t = (d * t + (255 - d) * (255 - static_cast<int>(v & 255))) / 255;
  return Q_RGB(t, t, t);
}

uint32_t b_mix_index(const ImageRec* area, uint32_t, uint32_t s, int) {
  s = AreaIndex(area, s);
  return s < area->ncolors && area->colors ? area->colors[s].work : 0;
}

uint32_t d_mix_index(const ImageRec* area, uint32_t, uint32_t s, int) {
  // Density plays no part in this mixer; a negative offset counts as none.
  const int32_t offset = area->area.index_offset > 0 ? area->area.index_offset : 0;
  return AreaIndex(area, s) + static_cast<uint32_t>(offset);
}

uint32_t b_mix_rgb(const ImageRec* area, uint32_t, uint32_t s, int) {
  s = AreaIndex(area, s);
  return area->display_map && s < area->ncolors ? area->display_map[s] & 0xFFFFFF : 0;
}

uint32_t d_mix_rgb(const ImageRec* area, uint32_t v, uint32_t s, int d) { return b_mix_rgb(area, v, s, d); }

uint32_t c_mix_index(const ImageRec* area, uint32_t v, uint32_t s, int d) {
  s = AreaIndex(area, s);
  const uint32_t o = d_mix_index(area, v, s, d);
  const int result = SubstResult(area, v, s);
  if (result < 0) return o;
  if (result != areas::kSubstAny) return static_cast<uint32_t>(result);
  // The area's colour is looked up in the image's table at its offset index, not in the area's own
  // colours.
  const uint32_t wo = ImageWord(o), wv = ImageWord(v);
  const int R = static_cast<int>(((wo & 255) + (wv & 255)) / 2);
  const int G = static_cast<int>((((wo >> 8) & 255) + ((wv >> 8) & 255)) / 2);
  const int B = static_cast<int>((((wo >> 16) & 255) + ((wv >> 16) & 255)) / 2);
  // Seven bits per channel make a 21-bit key, so averages that differ only in the lowest bit, such
  // as red 200 and 201, share the first one's colour.
  const uint32_t key = static_cast<uint32_t>(((R & 254) << 13) | ((G & 254) << 6) | (B >> 1));
  if (PL_subst && PL_subst[key] != 0xFFFF) return PL_subst[key];
  const int added = AddColor(R, G, B);
  // An average the full colour table cannot take leaves the area colour.
  if (added < 0) return o;
  if (PL_subst) PL_subst[key] = static_cast<uint16_t>(added);
  return static_cast<uint16_t>(added);
}

uint32_t c_mix_rgb(const ImageRec* area, uint32_t v, uint32_t s, int d) {
  s = AreaIndex(area, s);
  const int result = SubstResult(area, v, s);
  if (result < 0) return d_mix_rgb(area, v, s, d);
  if (result != areas::kSubstAny) return ImageWord(static_cast<uint32_t>(result));
  // The preview shows the exact average and leaves the colour table alone, so it can differ
  // slightly from the colour c_mix_index finds under its coarser key.
  const uint32_t wo = ImageWord(d_mix_index(area, v, s, d)), wv = ImageWord(v);
  const uint32_t R = ((wo & 255) + (wv & 255)) / 2;
  const uint32_t G = (((wo >> 8) & 255) + ((wv >> 8) & 255)) / 2;
  const uint32_t B = (((wo >> 16) & 255) + ((wv >> 16) & 255)) / 2;
  return R | G << 8 | B << 16;
}

int PL_AllocSubst() {
  PL_FreeSubst();
  PL_subst = static_cast<uint16_t*>(std::malloc(sizeof(uint16_t) * areas::kSubstKeys));
  if (!PL_subst) return 0;
  // Filling with 0xFF bytes makes each entry 0xFFFF, the mark c_mix_index reads as not yet
  // computed.
  std::memset(PL_subst, 0xFF, sizeof(uint16_t) * areas::kSubstKeys);
  return 1;
}

void PL_FreeSubst() {
  std::free(PL_subst);
  // Clearing the pointer lets this be called again without harm and sends c_mix_index back to
  // working uncached.
  PL_subst = nullptr;
}

// The write modes and their registry: FuncList in panel order, installing
// the current mode (SetGraphicContext), the tools each mode allows, and every
// paint mode's init, write function and hooks: normal (with the reserve
// variant), clone, transfer curve, move, copy, reserve, smudge, texture,
// layer operations and masks.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "design/charts/charts.h"
#include "design/colors/colors.h"
#include "design/drawing/drawing_internal.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/drawing/spanwrite.h"
#include "design/imagestore/undo.h"
#include "design/shell/menus.h"
#include "design/shell/shell_services.h"
#include "design/shell/shellui.h"
#include "design/shell/globals.h"
#include "design/shell/view.h"
#include "screens/efx.h"
#include "msgcat/msgcat.h"

// Globals of the modes.
uint32_t ReserveIndex = 0;
// The transfer curve as output density for each input density. I_transf fills it with the identity
// once; afterwards the curve editor writes into it.
uint8_t qt_output[256];
// The layer W_transf_q works on, or -1 when none is selected; both layered transfer functions then
// leave the pixel as it was.
int qt_sel = -1;
// The band in which the sum of two layers' densities may lie for W_riserva_p. With both at 255 the
// two densities are brought to fill each other up to 255.
int q_minsov = 255, q_maxsov = 255;
// Three layer indexes and the entry of op_array. W_ops checks the layers against the image at each
// pixel, and I_ops clamps the operation.
int QOPS_op1 = 1, QOPS_op2 = 2, QOPS_res = 3, QOPS_func = 0;
int lopt_is_open = 0;

namespace {

// ---------------------------------------------------------------------------
// Layer model helpers

int NL() { return Image.n_layers; }
// Gate for the layer helpers below: they read the layer and combination tables without a test of
// their own, so their callers check this first.
bool Layered() { return Image.n_layers > 0 && Image.layers && Image.combinations; }
// A colour index is a row of one level byte per layer: with 4 layers, index 10 starts at byte 40.
// An index beyond the table reads row 0.
const uint8_t* Comb(uint32_t v) {
  if (v >= Image.ncolors) v = 0;
  return Image.combinations + static_cast<size_t>(v) * static_cast<size_t>(NL());
}
int Lv(int L, uint32_t v) { return Comb(v)[L]; }
// Turns a level into its density from 0 to 255. Blending is done in densities because layers can
// have different numbers of levels.
int Pos(int L, int l) { return Image.layers[L].position[std::clamp(l, 0, 255)]; }
int Levels(int L) { return Image.layers[L].levels; }
int ClampLevel(int L, int l) { return std::clamp(l, 0, std::max(Levels(L) - 1, 0)); }
int Clamp255(int t) { return std::clamp(t, 0, 255); }

// The level for density t, rounded at random by the tone tables.
int Level(int L, int t) {
  // The density falls between two levels, and the random choice between them keeps the average
  // over an area near the wanted tone instead of forming steps.
  t = Clamp255(t);
  const float f = q_float_tone[L][t];
  const int base = static_cast<int>(f);
  return ClampLevel(L, (EFX_random() & 32767) < q_float_tone_rand[L][t] ? base + 1 : base);
}

// The level for density t, rounded at random by the fraction itself.
int LevelFrac(int L, int t) {
  t = Clamp255(t);
  const float f = q_float_tone[L][t];
  const int base = static_cast<int>(f);
  // The fraction is scaled to 2^31 for the comparison: a value of 3.25 gives 536870912, and a
  // smaller random number picks level 4, any other level 3.
  return ClampLevel(L, (f - base) * 2147483648.0 > EFX_random() ? base + 1 : base);
}

// Looks up or adds the combination. An addition can widen the pixel format of the image, which
// P_ditino has to watch for.
uint32_t New(const uint8_t* q) { return Q_AddColor(q); }

// Scales the pen's coverage by the opacity: coverage 200 at opacity 128 gives 100.
int Cov(int coverage) { return coverage * Dw.settings.opacity / 255; }

// ---------------------------------------------------------------------------
// Normal

uint32_t W_normal_g(uint32_t old, int coverage, int) {
  // Weighted mean of the pen's density and the old value: a = 100, density 200 and old 50 give
  // 27750 / 255 = 108.
  const int a = Cov(coverage);
  return static_cast<uint32_t>(std::min((a * Dw.settings.density + (255 - a) * static_cast<int>(old)) / 255, 255));
}

uint32_t W_normal_q(uint32_t old, int coverage, int) {
  const int a = Cov(coverage);
  uint8_t q[DW_LAYER_MAX];
  // Unselected layers keep their level. Layers with three or more levels blend by coverage; with
  // fewer levels there is nothing between, so the tone is set whole wherever the pen writes.
  for (int L = 0; L < NL(); ++L) {
    const int lo = Lv(L, old);
    if (!Dw.selected[L]) q[L] = static_cast<uint8_t>(lo);
    else if (Levels(L) >= 3)
      q[L] = static_cast<uint8_t>(Level(L, std::min((a * Dw.tones[L] + (255 - a) * Pos(L, lo)) / 255, 255)));
    else
      q[L] = q_int_tone[L][Dw.tones[L]];
  }
  return New(q);
}

uint32_t W_riserva_t(uint32_t old, int coverage, int) {
  const int a = Cov(coverage);
  // Full coverage needs no blending and takes the index that I_normal prepared, which saves a
  // lookup per pixel.
  if (a == 255) return ReserveIndex;
  uint8_t q[DW_LAYER_MAX];
  // Under partial coverage layer 0 keeps its level, while the other unselected layers fade towards
  // 0: density 200 with a = 128 goes to 99.
  q[0] = static_cast<uint8_t>(Lv(0, old));
  for (int L = 1; L < NL(); ++L) {
    const int p = Pos(L, Lv(L, old));
    const int t = Dw.selected[L] ? (a * Dw.tones[L] + (255 - a) * p) / 255 : (255 - a) * p / 255;
    q[L] = static_cast<uint8_t>(Level(L, std::min(t, 255)));
  }
  return New(q);
}

// ---------------------------------------------------------------------------
// Clone: the third value is the source pixel with its mask bit.

bool MaskedSource(int source) {
  // Mask mode 2 makes masked source pixels transparent: the clone functions return the old value
  // for them.
  return Image.mask_mode == 2 && (static_cast<uint32_t>(source) & RLE_size->mask_bit);
}
uint32_t SourceIndex(int source) { return static_cast<uint32_t>(source) & RLE_size->index_mask; }

uint32_t W_panto_c(uint32_t old, int, int source) { return MaskedSource(source) ? old : SourceIndex(source); }

uint32_t W_panto_g(uint32_t old, int coverage, int source) {
  if (MaskedSource(source)) return old;
  const int a = Cov(coverage);
  const int s = static_cast<int>(SourceIndex(source));
  return static_cast<uint32_t>(std::min((a * s + (255 - a) * static_cast<int>(old)) / 255, 255));
}

uint32_t W_panto_q(uint32_t old, int coverage, int source) {
  if (MaskedSource(source)) return old;
  const uint32_t src = SourceIndex(source);
  const int a = Cov(coverage);
  uint8_t q[DW_LAYER_MAX];
  for (int L = 0; L < NL(); ++L) {
    const int lo = Lv(L, old), ls = Lv(L, src);
    if (!Dw.selected[L]) q[L] = static_cast<uint8_t>(lo);
    else if (Levels(L) < 3) q[L] = static_cast<uint8_t>(ls);
    else q[L] = static_cast<uint8_t>(Level(L, std::min((a * Pos(L, ls) + (255 - a) * Pos(L, lo)) / 255, 255)));
  }
  return New(q);
}

// Runs when a mode is replaced, at which point settings.func already names the new one. Installing
// clone again therefore keeps the marks and the origin, and a real change of mode drops them.
void C_panto() {
  if (Dw.settings.func != DW_MODE_PANTO) {
    ZK_SetCursorMarks(0, 0, 0);
    Pen_Orx = -1;
  }
}

// ---------------------------------------------------------------------------
// Transfer curve

bool qt_ready = false;

// Coverage 0 keeps d and 255 gives the curve's value. With d = 100, a curve value of 200 and c =
// 128 the result is 38300 / 255 = 150. The opacity plays no part.
int TransferOf(int d, int c) { return ((255 - c) * d + c * qt_output[Clamp255(d)]) / 255; }

uint32_t W_transf_g(uint32_t old, int coverage, int) {
  return static_cast<uint32_t>(Clamp255(TransferOf(static_cast<int>(old & 255), coverage)));
}

uint32_t W_transf_q(uint32_t old, int coverage, int) {
  if (qt_sel < 0 || qt_sel >= NL()) return old;
  uint8_t q[DW_LAYER_MAX];
  std::memcpy(q, Comb(old), static_cast<size_t>(NL()));
  const int S = qt_sel;
  q[S] = static_cast<uint8_t>(Level(S, TransferOf(Pos(S, q[S]), coverage)));
  return New(q);
}

uint32_t W_transf_qmult(uint32_t old, int coverage, int) {
  // The variant for the whole image: it changes the selected layers together, where W_transf_q
  // changes one. Layers at level 0 are left out, so a curve that lifts 0 does not fill empty
  // areas.
  if (qt_sel < 0) return old;
  uint8_t q[DW_LAYER_MAX];
  std::memcpy(q, Comb(old), static_cast<size_t>(NL()));
  for (int L = 0; L < NL(); ++L)
    if (Dw.selected[L] && q[L] != 0) q[L] = static_cast<uint8_t>(Level(L, TransferOf(Pos(L, q[L]), coverage)));
  return New(q);
}

// ---------------------------------------------------------------------------
// Move, copy, reserve

uint32_t W_move_c(uint32_t old, int, int) { return old == Dw.from_layer ? Dw.to_layer : old; }

// The source and target layers of move, copy and reserve, with the
// combination of old; false when a layer is not in the image.
bool PairOf(uint32_t old, int* F, int* T, uint8_t* q) {
  *F = static_cast<int>(Dw.from_layer);
  *T = static_cast<int>(Dw.to_layer);
  // q is filled in only on success, so callers return the old index when this fails.
  if (*F < 0 || *F >= NL() || *T < 0 || *T >= NL()) return false;
  std::memcpy(q, Comb(old), static_cast<size_t>(NL()));
  return true;
}

uint32_t W_move_q(uint32_t old, int coverage, int) {
  int F, T;
  uint8_t q[DW_LAYER_MAX];
  if (!PairOf(old, &F, &T, q)) return old;
  const int a = Cov(coverage);
  // The source density is read before either layer changes, since both results depend on it. With
  // df = 200 and a = 128, the target gains 100 and the source keeps 99; the divisions round down.
  const int df = Pos(F, q[F]);
  if (df == 0) return old;
  q[T] = static_cast<uint8_t>(Level(T, std::min(Pos(T, q[T]) + a * df / 255, 255)));
  q[F] = static_cast<uint8_t>(Level(F, (255 - a) * df / 255));
  return New(q);
}

uint32_t W_copy(uint32_t old, int coverage, int) {
  int F, T;
  uint8_t q[DW_LAYER_MAX];
  if (!PairOf(old, &F, &T, q)) return old;
  const int a = Cov(coverage);
  const int df = Pos(F, q[F]), dt = Pos(T, q[T]);
  // Copying can only raise the target: a source that is no denser leaves the pixel alone, and the
  // max below stops a thin coverage from lightening it.
  if (df <= dt) return old;
  const int t = std::max(a * df / 255, dt);
  // A target with fewer than three levels uses the fixed tone table, so that it gets no random
  // grain.
  q[T] = static_cast<uint8_t>(Levels(T) < 3 ? q_int_tone[T][t] : Level(T, t));
  return New(q);
}

uint32_t W_riserva_p(uint32_t old, int coverage, int) {
  int F, T;
  uint8_t q[DW_LAYER_MAX];
  if (!PairOf(old, &F, &T, q)) return old;
  const int a = Cov(coverage);
  const int dA = Pos(F, q[F]), dB = Pos(T, q[T]);
  const int sum = dA + dB;
  // A sum already inside the band keeps its index, so no new combination is made.
  if (q_minsov <= sum && sum <= q_maxsov) return old;
  // Aims at the nearer limit of the band. With both limits at 255, dA = 100 and dB = 50, t is 155;
  // a = 128 reduces it to 77. Coverage scales an increase, while a decrease is taken whole.
  int t = Clamp255((sum < q_minsov ? q_minsov : q_maxsov) - dA);
  if (t > dB) t = std::max(a * t / 255, dB);
  q[T] = static_cast<uint8_t>(Level(T, t));
  return New(q);
}

// ---------------------------------------------------------------------------
// Texture

uint32_t W_texture(uint32_t old, int coverage, int source) {
  // A texture value of 128 is neutral, and the setting decides which side of it darkens or
  // lightens.
  const int d = Dw.settings.texture == 1 ? source - 128 : 128 - source;
  const int a = Cov(coverage);
  if (Image.image_type == IMG_TYPE_GREYS) {
    const int o = static_cast<int>(old & 255);
    return static_cast<uint32_t>(Clamp255(((255 - a) * o + a * (o + d)) / 255));
  }
  if (!Layered()) {
    const ColorEntry& e = Image.colors[old < Image.ncolors ? old : 0];
    // Without layers the three colour components shift by the same amount and lopt_assign finds an
    // index for the result. It depends on what I_texture opened for indexed images.
    return lopt_assign(Clamp255(e.r + d), Clamp255(e.g + d), Clamp255(e.b + d), 75);
  }
  uint8_t q[DW_LAYER_MAX];
  std::memcpy(q, Comb(old), static_cast<size_t>(NL()));
  for (int L = 0; L < NL(); ++L) {
    // Level 0 is skipped so that the texture does not put tone where the layer is empty.
    if (!Dw.selected[L] || q[L] == 0) continue;
    const int p = Pos(L, q[L]);
    q[L] = static_cast<uint8_t>(Level(L, Clamp255((a * (p + d) + (255 - a) * p) / 255)));
  }
  return New(q);
}

void C_texture() {
  if (lopt_is_open) {
    LOPT_close();
    lopt_is_open = 0;
  }
}

// ---------------------------------------------------------------------------
// Layer operations

int op_add(int a, int b) { return a + b * Dw.settings.opacity / 255; }
int op_sub(int a, int b) { return a - b * Dw.settings.opacity / 255; }
int op_min(int a, int b) { return std::min(a, b); }
int op_max(int a, int b) { return std::max(a, b); }
int op_mul(int a, int b) { return a * b / 255; }
// Multiplies what is missing to 255, so the result is at least as dense as either operand: 128
// with 128 gives 255 - 63 = 192.
int op_mix(int a, int b) { return 255 - (255 - a) * (255 - b) / 255; }
// The order is the meaning of QOPS_func, 0 to 5. The opacity enters through add and subtract
// alone.
int (*const op_array[6])(int, int) = {op_add, op_sub, op_min, op_max, op_mul, op_mix};
int (*op_func)(int, int) = op_add;

uint32_t W_ops(uint32_t old, int coverage, int) {
  const int n = NL();
  if (QOPS_op1 < 0 || QOPS_op1 >= n || QOPS_op2 < 0 || QOPS_op2 >= n || QOPS_res < 0 || QOPS_res >= n) return old;
  uint8_t q[DW_LAYER_MAX];
  std::memcpy(q, Comb(old), static_cast<size_t>(n));
  // The result may leave 0 to 255, as 200 + 200 = 400 does. It is blended with the old density
  // first and clamped afterwards, so coverage 128 over 0 still gives 200.
  const int r = op_func(Pos(QOPS_op1, q[QOPS_op1]), Pos(QOPS_op2, q[QOPS_op2]));
  const int R = QOPS_res;
  const int t = Clamp255((coverage * r + (255 - coverage) * Pos(R, q[R])) / 255);
  q[R] = static_cast<uint8_t>(Levels(R) < 3 ? q_int_tone[R][t] : LevelFrac(R, t));
  return New(q);
}

// ---------------------------------------------------------------------------
// Masks: the value comes and goes with its mask bit.

uint32_t W_wmask(uint32_t v, int, int) { return v | RLE_size->mask_bit; }
uint32_t W_cmask(uint32_t v, int, int) { return v & ~RLE_size->mask_bit; }
uint32_t W_tmask(uint32_t v, int, int) { return v ^ RLE_size->mask_bit; }

// ---------------------------------------------------------------------------
// Smudge

std::vector<uint32_t> dt_buf1, dt_buf2;  // pick-up and work squares
// Side of both squares, fixed when a stroke starts. A change of pen size during the stroke cannot
// put the indexes out of step with the buffers.
int dt_n = 0;

}  // namespace

// Returns 1 when no selected layer has more than two levels, which includes an empty selection;
// I_normal stores the answer in Dw.flat.
int selection_is_flat() {
  if (!Layered()) return 0;
  for (int L = 0; L < NL(); ++L)
    if (Dw.selected[L] && Levels(L) > 2) return 0;
  return 1;
}

void R_ditino() {
  // Swapping with a temporary gives the memory back, which clear would not do. The empty dt_buf1
  // also tells P_ditino that the next call starts a stroke.
  std::vector<uint32_t>().swap(dt_buf1);
  std::vector<uint32_t>().swap(dt_buf2);
  dt_n = 0;
}

void P_ditino(int x, int y) {
  const bool greys = Image.image_type == IMG_TYPE_GREYS;
  if (!greys && !Layered()) return;
  // The first call of a stroke picks up the square under the pen and prepares the edge table, and
  // writes nothing; smearing starts with the second.
  if (dt_buf1.empty()) {
    dt_n = std::clamp<int>(Dw.settings.size, 1, DW_PEN_MAX_SIZE);
    const size_t cells = static_cast<size_t>(dt_n) * dt_n;
    dt_buf1.assign(cells, 0);
    dt_buf2.assign(cells, 0);
    const int h = dt_n / 2;
    EXP_RectRead(dt_buf1.data(), y - h, x - h, dt_n, dt_n);
    Compute_Gauss_Tab(&Dw.pen);
    // The divisions are whole numbers: size 30 gives 2 x 2 = 4, and sizes below 12 give 0.
    Dw.pen.step2 = (Dw.settings.size / 12) * (Dw.settings.size / 12);
    return;
  }
  const int n = dt_n, h = n / 2;
  // A new combination can widen the pixel format halfway through, and the square already read
  // would then be in the old one. The second pass reads it again and repeats the work.
  for (int pass = 0; pass < 2; ++pass) {
    EXP_RectRead(dt_buf2.data(), y - h, x - h, n, n);
    const int b0 = Image.rle_bits;
    bool grown = false;
    for (int r = 0; r < n && !grown; ++r) {
      for (int k = 0; k < n; ++k) {
        uint32_t& cur = dt_buf2[static_cast<size_t>(r) * n + k];
        if (SL_Protected(cur)) continue;
        const float d = std::hypot(static_cast<float>(h - r), static_cast<float>(h - k));
        if (d >= h) continue;
        // The edge table has ten entries per pixel of distance: d = 3.27 reads entry 32. The
        // weight is capped at 200, so at least 55 parts in 255 of the old pixel remain at any
        // opacity.
        const int w = std::min<int>(Dw.pen.edge[std::min(static_cast<int>(10 * d), DW_PEN_EDGE - 1)], 200) *
                      Dw.settings.opacity / 255;
        if (w == 0) continue;
        uint32_t& pick = dt_buf1[static_cast<size_t>(r) * n + k];
        pick &= RLE_size->index_mask;
        // The mask bit is taken off before the mixing and put back on the result, so smudging
        // moves colour but no mask.
        const uint32_t m = cur & RLE_size->mask_bit;
        const uint32_t c = cur & RLE_size->index_mask;
        uint32_t nv;
        if (greys) {
          nv = static_cast<uint32_t>(Clamp255((w * static_cast<int>(pick & 255) + (255 - w) * static_cast<int>(c & 255)) / 255));
        } else {
          uint8_t q[DW_LAYER_MAX];
          for (int L = 0; L < NL(); ++L) {
            const int lc = Lv(L, c);
            q[L] = Dw.selected[L] ? static_cast<uint8_t>(LevelFrac(L, (w * Pos(L, Lv(L, pick)) + (255 - w) * Pos(L, lc)) / 255))
                                  : static_cast<uint8_t>(lc);
          }
          nv = New(q);
          if (Image.rle_bits != b0) {
            grown = true;
            break;
          }
        }
        cur = nv | m;
      }
    }
    if (!grown) break;
    RLE_CHANGED = 0;
  }
  EXP_RectWrite(dt_buf2.data(), y - h, x - h, n, n);
  // The square just written becomes the pick-up of the next step, so the colour thins out
  // gradually along the stroke.
  dt_buf1.swap(dt_buf2);
}

// ---------------------------------------------------------------------------
// Inits

void I_normal() {
  const DrawSettings& s = Dw.settings;
  PenProc pen = P_shade;
  // With no softness, no spray and pressure acting on the size, the edge has no partial coverage
  // to compute and the flat pen serves.
  if (s.pressure_target == DW_PRESSURE_SIZE && s.softness == 0 && s.spray == DW_SPRAY_OFF) {
    pen = P_flat;
    EXP_Cache(9);
  }
  DrawWriteFunc write;
  if (Image.image_type == IMG_TYPE_GREYS) {
    write = W_normal_g;
    Dw.flat = 1;
  } else if (!Layered()) {
    write = W_normal_c;
    Dw.flat = 1;
    // A bilevel image has two values, so the density is cut at 128: 127 draws 0 and 128 draws 1.
    if (Image.image_type == IMG_TYPE_BILEVEL) Dw.color = s.density >= 128 ? 1 : 0;
  } else {
    Dw.flat = static_cast<uint32_t>(selection_is_flat());
    if (s.reserve) {
      // Must be ready before the first write, because W_riserva_t returns it unchecked at full
      // coverage.
      ReserveIndex = qcreate_currentcolor();
      write = W_riserva_t;
    } else {
      write = W_normal_q;
    }
  }
  DwSetup(pen, DW_LINE_SETLINE, write, nullptr, nullptr);
}

void I_panto() {
  DrawWriteFunc write = Image.image_type == IMG_TYPE_GREYS ? W_panto_g : Layered() ? W_panto_q : W_panto_c;
  DwSetup(P_shade, DW_LINE_SETLINE, write, nullptr, C_panto);
}

void I_transf() {
  // The identity is set a single time, so a curve the user has made survives a change of mode.
  if (!qt_ready) {
    for (int i = 0; i < 256; ++i) qt_output[i] = static_cast<uint8_t>(i);
    qt_ready = true;
  }
  if (!Layered()) {
    Dw.flat = 1;
    DwSetup(P_shade, DW_LINE_SETLINE, W_transf_g, nullptr, nullptr);
    return;
  }
  qt_sel = -1;
  // The curve editor also works on the first selected layer, so pen and dialog agree on it.
  for (int L = 0; L < NL(); ++L)
    if (Dw.selected[L]) {
      qt_sel = L;
      break;
    }
  DwSetup(P_shade, DW_LINE_SETLINE, W_transf_q, nullptr, nullptr);
}

void I_move() { DwSetup(P_shade, DW_LINE_SETLINE, Layered() ? W_move_q : W_move_c, nullptr, nullptr); }

void I_copy() {
  const int T = static_cast<int>(Dw.to_layer);
  // Flat when the target layer has exactly two levels, where W_copy sets tones without random
  // rounding.
  Dw.flat = Layered() && T >= 0 && T < NL() && Levels(T) == 2 ? 1 : 0;
  DwSetup(P_shade, DW_LINE_SETLINE, W_copy, nullptr, nullptr);
}

void I_riserva() {
  q_minsov = q_maxsov = 255;
  DwSetup(P_shade, DW_LINE_SETLINE, W_riserva_p, nullptr, nullptr);
}

// There is no write function: P_ditino reads and writes whole squares itself, and R_ditino frees
// its buffers.
void I_ditino() { DwSetup(P_ditino, DW_LINE_SETLINE, nullptr, R_ditino, nullptr); }

void I_texture() {
  if (Image.image_type == IMG_TYPE_INDEXED) {
    lopt_init();
    lopt_is_open = 1;
  }
  DwSetup(P_shade, DW_LINE_SETLINE, W_texture, nullptr, C_texture);
}

void I_ops() {
  // The clamp keeps a stored operation number from reaching past the six entries.
  op_func = op_array[std::clamp(QOPS_func, 0, 5)];
  DwSetup(P_shade, DW_LINE_SETLINE, W_ops, nullptr, nullptr);
}

void I_masks() {
  // Settings 0, 1 and 2 set, clear and toggle the mask bit; a larger value is taken as 2.
  static constexpr DrawWriteFunc kMask[3] = {W_wmask, W_cmask, W_tmask};
  DwSetup(P_shade, DW_LINE_SETLINE, kMask[std::min<int>(Dw.settings.masks, 2)], nullptr, nullptr);
  Dw.flat = 1;
  if (Image.mask_mode == 0) Image.mask_mode = 2;
  SetImageCompression(0, 0);
}

void I_shade() { DwSetup(nullptr, DW_LINE_SETLINE, nullptr, nullptr, nullptr); }

// ---------------------------------------------------------------------------
// The registry

namespace {
// Octal, with one digit per image type and type 1 at the right. T2456 = 0111010 has ones at places
// 2, 4, 5 and 6. The digits are three bits apart, hence the factor 3 in the tests.
constexpr uint32_t T16 = 0111111, T256 = 0110010, T56 = 0110000, T2456 = 0111010, T26 = 0111110, T6 = 0100000,
                   T23 = 0000110;
// The same scheme for the tools: DW_FUNC_FILL is the digit at the right and earlier tool codes lie
// further left, so NOFILL ends in 0.
constexpr uint32_t ALL = 0111111111, PEN = 0100000000, NOFILL = 0111111110, CLOSED = 0001101110;
}  // namespace

// The normal mode must stay first, since SetGraphicContext falls back to the first row. The null
// label ends the search, and rows without an init cannot be installed.
const FuncListEntry FuncList[] = {
    {DW_MODE_NORMAL, MSX[380], T16, ALL, I_normal},
    {DW_MODE_PANTO, MSX[354], T16, PEN, I_panto},
    {DW_MODE_TRANSF, MSX[355], T256, NOFILL, I_transf},
    {DW_MODE_MOVE, MSX[357], T56, NOFILL, I_move},
    {DW_MODE_COPY, MSX[7], T56, NOFILL, I_copy},
    {DW_MODE_RISERVA, MSX[227], T56, NOFILL, I_riserva},
    {DW_MODE_DITINO, MSX[358], T2456, PEN, I_ditino},
    {DW_MODE_TEXTURE, MSX[359], T26, NOFILL, I_texture},
    {DW_MODE_OPS, MSX[659], T6, NOFILL, I_ops},
    {DW_MODE_SHADE, MSX[337], T16, CLOSED, I_shade},
    {DW_MODE_SEPARATOR, "", T16, 0, nullptr},
    {DW_MODE_CLEAN, MSX[360], T16, NOFILL, I_clean},
    {DW_MODE_NOISE, MSX[361], T16, NOFILL, I_noise},
    {DW_MODE_SMOOTH, MSX[362], T26, NOFILL, I_smooth},
    {DW_MODE_SHARP, MSX[165], T26, NOFILL, I_sharp},
    {DW_MODE_EDGE, MSX[363], T23, CLOSED, I_edge},
    {DW_MODE_EMBOSS, MSX[364], T23, CLOSED, I_emboss},
    {DW_MODE_SEPARATOR, "", T16, 0, nullptr},
    {DW_MODE_MASK, MSX[365], T16, ALL, I_masks},
    {0, nullptr, 0, 0, nullptr},
};

const FuncListEntry* DW_FindFunc(int func) {
  // Separators have rows of their own in the table, so their id is refused before the search can
  // find one.
  if (func == DW_MODE_SEPARATOR) return nullptr;
  for (const FuncListEntry* e = FuncList; e->label; ++e)
    if ((e->id & 255) == static_cast<uint32_t>(func & 255)) return e;
  return nullptr;
}

int DW_ValidSettings(const DrawSettings* s, int image_type) {
  if (!s) return 0;
  const FuncListEntry* e = DW_FindFunc(s->func);
  if (!e || !e->init) return 0;
  // The type mask is consulted for types 1 to 6; for any other value the remaining checks decide.
  if (image_type >= 1 && image_type <= 6 && !(e->types & (1u << ((image_type - 1) * 3)))) return 0;
  // Written as a negated range so that a NaN aspect, which fails each comparison, is refused as
  // well.
  if (!(s->aspect >= 0.0 && s->aspect <= 2.0) || !std::isfinite(s->angle) || std::fabs(s->angle) > 1000) return 0;
  if (s->size < 1 || s->size > DW_PEN_MAX_SIZE || s->spacing > 1000) return 0;
  if (s->shape > DW_PEN_HEXAGON || s->spray_size < 1 || s->spray_size > 4) return 0;
  if (s->radius < 1 || s->radius > 7 || s->clean > 4 || s->masks > 2 || s->texture > 1) return 0;
  const uint8_t t = s->pressure_target;
  if (t == 1 || t > DW_PRESSURE_SOFTNESS) return 0;
  return 1;
}

void SetGraphicContext(int how) {
  static int installed = 0;
  if (Image.state == IMG_STATE_NONE) return;
  DrawSettings& s = Dw.settings;
  // Code 12 returns to the normal mode with colour 0, then carries on as code 1 to rebuild the
  // protection and colour tables.
  if (how == 12) {
    s.func = DW_MODE_NORMAL;
    Dw.color = 0;
    GraphicContext(12);
    StatusBar(5);
    MainMenuInit(nullptr);
    ColorChart(2);
    how = 1;
  }
  // A mode that is not in the table (or that the image type lacks) falls
  // back to the normal mode.
  const FuncListEntry* row = DW_FindFunc(s.func);
  const int type = Image.image_type;
  if (!row || !row->init || (type >= 1 && type <= 6 && !(row->types & (1u << ((type - 1) * 3))))) {
    s.func = DW_MODE_NORMAL;
    row = FuncList;
  }
  // True on entering or leaving the mask mode, but not when it is installed again; both changes
  // need the tables rebuilt, hence how = 1.
  if ((installed == DW_MODE_MASK || s.func == DW_MODE_MASK) && installed != s.func) {
    how = 1;
    if (s.func == DW_MODE_MASK) Image.mask_mode = 2;
    SetColormap(96);
    ToolBar(6);
  }
  installed = s.func;
  if (how == 1) {
    if (Image.mask_mode && Image.extra && Image.extra->protection && RLE_size) {
      // The upper half of the table belongs to values with the mask bit set. They are protected in
      // mask mode 2, except while the mask tool itself works, since it has to change them.
      const uint32_t half = RLE_size->mask_bit;
      const uint8_t v = (Image.mask_mode == 2 && s.func != DW_MODE_MASK) ? 1 : 0;
      std::memset(Image.extra->protection + half, v, half);
    }
    if (Layered() && type != IMG_TYPE_FULLCOLOR) Q_Update_iprt();
    ZK_ColorTable(5);
  }
  // The old mode's end hook runs before the new init, because DwSetup replaces the hooks. Dw.flat
  // is cleared in between, as the inits set it only where they need it.
  if (Draw.end) Draw.end();
  Dw.flat = 0;
  row->init();
  SetPressureRange();
  ToolBar(6);
  ShowDrawStatus(nullptr, nullptr, 0);
  CurrentColor(5, 0);
  GraphicContext(5);
  SetOverlayColor();
  // The background colours of a layered image are looked up where they are
  // used; installing a mode adds no colour to the image.
}

int IsValidDrawFunc(int code) {
  // Codes outside the drawing tools are no concern of the write mode and pass; within the range
  // the mode's row decides.
  if (code < DW_FUNC_PEN || code > DW_FUNC_FILL) return 1;
  if (Image.state == IMG_STATE_NONE) return 0;
  const FuncListEntry* row = DW_FindFunc(Dw.settings.func);
  if (!row) return 0;
  return (row->tools >> ((DW_FUNC_FILL - code) * 3)) & 1;
}

// ---------------------------------------------------------------------------
// The transfer-curve dialog

namespace {

CurveInput qt_input[256];  // the editor's inputs: the curve of the last opening
bool qt_used = false;      // the dialog has been opened once
int qt_mode = 1;           // the editor's interpolation mode of the last use
uint8_t qt_lin[256];       // densities reachable on the selected layer

int FirstSelected() {
  for (int L = 0; L < NL(); ++L)
    if (Dw.selected[L]) return L;
  return -1;
}

// The linearisation: on a layered image the density that the selected layer
// really reaches for each density, else the identity.
void TransfLinear() {
  const int S = Layered() ? FirstSelected() : -1;
  // Goes from density to the nearest level the tables offer and back to a density, so the editor
  // shows the steps the layer can really print.
  for (int i = 0; i < 256; ++i) qt_lin[i] = static_cast<uint8_t>(S >= 0 ? Pos(S, q_int_tone[S][i]) : i);
  CC_SetLinear(qt_lin);
  CC_Update();
}

void TransfPreview() {
  for (int i = 0; i < 256; ++i) Cmap_Transf[i] = qt_lin[qt_output[i]];
}

}  // namespace

void S_transf() {
  int first = 0;
  if (!qt_used) {
    for (int i = 0; i < 256; ++i) qt_input[i] = {0, static_cast<uint32_t>(i)};
    qt_used = true;
    first = 0x2000;
    // Makes sure the curve table holds at least the identity before the editor receives it.
    I_transf();
  }
  Menu(10);
  ZK_SetCursor(1027);
  CC_ResetLinear();
  if (Layered()) {
    CurrentColor(2, 4);
    TransfLinear();
  } else {
    for (int i = 0; i < 256; ++i) qt_lin[i] = static_cast<uint8_t>(i);
  }
  int selected = 0;
  // Option 0x40 is given to the editor unless several layers are selected.
  for (int L = 0; L < NL(); ++L) selected += Dw.selected[L] ? 1 : 0;
  CC_SetData(qt_input, 256, qt_output);
  CC_SetOptions((qt_mode << 28) | (selected > 1 ? 0 : 0x40) | first);
  CC_Main(3);
  const int highlight = Gl.highlight ? 1024 : 0;
  TransfPreview();
  SetColormap(0x4000000 | 0x20 | 0x40 | highlight);
  for (;;) {
    const int type = WaitEvent();
    // Any of these ends the dialog and passes on to the clean-up below, which undoes the menu,
    // cursor and colour map changes made above.
    if (type == XE_PRESS2 || type == EVENT_CURVE_CLOSED || type == 1030 || type == 0) break;
    if (type == EVENT_CURVE_CHANGED) {
      TransfPreview();
      SetColormap(0x60);
    } else if (type == EVENT_COLOR_PICKED && Layered()) {
      // A picked colour can change which layer comes first in the selection, so the reachable
      // densities are computed anew before the preview.
      TransfLinear();
      TransfPreview();
      SetColormap(0x60);
    }
  }
  // Read before CC_Main(4) ends the editor, and passed back in at the next opening.
  qt_mode = CC_GetInterpMode();
  CC_Main(4);
  if (Layered()) CurrentColor(2, 0);
  // The finished curve becomes the 256 inputs of the next opening, which then starts from the
  // result.
  for (int i = 0; i < 256; ++i) qt_input[i].tone = qt_output[i];
  SetColormap(0x2000000 | 0x20 | 0x40 | highlight);
  Menu(11);
  ZK_SetCursor(2048);
}

const char* GetFunctionName() {
  // The buffer is shared by all calls: the returned name holds until the next call, and callers
  // must not free it. The normal mode returns null instead of a name.
  static char name[MSG_SLOT_BYTES];
  if (Dw.settings.func == DW_MODE_NORMAL) return nullptr;
  const FuncListEntry* row = DW_FindFunc(Dw.settings.func);
  if (!row) return nullptr;
  std::snprintf(name, sizeof name, "%s", row->label);
  for (char* c = name; *c; ++c) *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  return name;
}

// ---------------------------------------------------------------------------
// Applying the transfer curve to the whole image

void A_transf() {
  if (Image.state == IMG_STATE_NONE || !RLE_size) return;
  if (!Layered()) {
    // Greys: every value through the curve, run by run; the whole image is
    // recorded first so that the change can be undone.
    U_Save();
    std::vector<uint32_t> line(static_cast<size_t>(std::max(Image.width, 1)));
    const uint32_t m = RLE_size->mask_bit;
    Progress(reinterpret_cast<intptr_t>(MSX[290]), Image.height);
    EXP_Cache(9);
    for (int y = 0; y < Image.height; ++y) {
      EXP_LineRead(line.data(), y, 0, Image.width);
      // The low eight bits go through the curve and the mask bit is carried over unchanged.
      for (uint32_t& v : line) v = (v & m) | qt_output[v & 255];
      EXP_LineWrite(line.data(), y, 0, Image.width);
      // Stopping leaves the lines done so far changed; the copy recorded by U_Save covers them as
      // well.
      if (Progress(2, y + 1)) break;
    }
    Progress(0, 0);
    DisplayImage(0);
    return;
  }
  const int choice = Confirm("?", MSX[355], MSX[215], MSX[408], MSX[41], nullptr);
  if (choice == 2) {
    // The colour table.
    U_Start(U_COMBOS);
    Progress(reinterpret_cast<intptr_t>(MSX[290]), Image.ncolors);
    for (uint32_t i = 0; i < Image.ncolors; ++i) {
      // The rows are edited in place, so each pixel that uses a combination changes without being
      // touched itself, and no index is added.
      uint8_t* q = Image.combinations + static_cast<size_t>(i) * NL();
      for (int L = 0; L < NL(); ++L)
        if (Dw.selected[L]) q[L] = q_int_tone[L][qt_output[Pos(L, q[L])]];
      if (Progress(2, i + 1)) break;
    }
    Progress(0, 0);
    U_Stop();
    SetColormap(224);
  } else if (choice == 1) {
    // The pixels.
    EXP_Cache(9);
    // The function for several layers is installed just for this fill; W_transf_q returns
    // afterwards so that the pen goes on as before.
    DwSetup(P_shade, DW_LINE_SETLINE, W_transf_qmult, nullptr, nullptr);
    U_Start(U_LINES);
    // The corners are pixel positions, so the far ones are at width - 1 and height - 1: an image
    // 100 wide ends at x = 99.
    VertexRec box[4] = {{0, 0, 0, 0}, {Image.width - 1, 0, 0, 0}, {Image.width - 1, Image.height - 1, 0, 0},
                        {0, Image.height - 1, 0, 0}};
    FillPolygon(MSX[355], box, 4, 16, Draw.line);
    U_Stop();
    DwSetup(P_shade, DW_LINE_SETLINE, W_transf_q, nullptr, nullptr);
  }
}

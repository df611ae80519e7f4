// The fill tool: recolours the connected region (4-connected) around a
// clicked pixel. The region grows run by run on the stored sub-lines: each
// run-length word, raw 16-bit or raw 24-bit pixel of the region is rewritten
// in place, and no row is ever expanded. Each click is one undo step.
#include "design/drawing/fill_internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "design/colors/colors.h"
#include "design/drawing/drawing_internal.h"
#include "design/drawing/drawopts.h"
#include "design/drawing/spanwrite.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/imagestore/undo.h"
#include "design/shell/menus.h"
#include "design/shell/shell_services.h"
#include "design/shell/shellui.h"
#include "design/shell/view.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"

using namespace imagestore;

int riserva = 0;
uint32_t riserva_index = 0;

namespace {

constexpr int kStackStep = 16384;     // seeds the stack grows by
constexpr int kProgressEvery = 128;   // seeds between two progress steps
constexpr int kGreyNear = 384;        // squared red distance of a grey region

// The region's values, one byte per colour index and mask state (index x 2
// + masked): 1 = pixels of this value belong to the region. Keyed so that a
// class that grows during a fill keeps every entry where it is.
std::vector<uint8_t> is_target;

size_t Key(uint32_t v) {
  return 2 * static_cast<size_t>(v & RLE_size->index_mask) + ((v & RLE_size->mask_bit) ? 1 : 0);
}

bool IsTarget(uint32_t v) {
  const size_t k = Key(v);
  return k < is_target.size() && is_target[k];
}

void ClearTarget(uint32_t v) {
  const size_t k = Key(v);
  if (k < is_target.size()) is_target[k] = 0;
}

// Enlarges the table to the current class (the new entries 0).
void SizeTargets() {
  const size_t want = 2 * static_cast<size_t>(RLE_size->capacity);
  if (is_target.size() < want) is_target.resize(want, 0);
}

// Per sub-line of the image during one fill: bit 0 its words were found to
// cover its width in the current class, bit 1 it was handed to the undo step.
std::vector<uint8_t> sub_state;
constexpr uint8_t kSubSound = 1, kSubSaved = 2;

// The class grew: every sub-line is checked again in its new form.
int fill_epoch = 0;  // counts class growths: word positions of an older epoch are void

void ClassGrew() {
  ++fill_epoch;
  RLE_CHANGED = 0;
  SizeTargets();
  for (uint8_t& f : sub_state) f &= static_cast<uint8_t>(~kSubSound);
}

// Where a word lies: its sub-line, its index and first offset there, and its
// run, as found in one epoch (p < 0: not known).
struct Pos {
  int s = 0, p = -1, start = 0, run = 0, epoch = -1;
  bool Known() const { return p >= 0 && epoch == fill_epoch; }
};

// One seed: a pixel of a row, with the word holding it when known.
struct Seed {
  int row, column;
  Pos at;
};

// The seed stack: grows by kStackStep entries, freed after each fill.
Seed* STACK = nullptr;
int SP = 0, SSZ = 0;
bool stack_failed = false;

void PUSH(int row, int column, const Pos& at = Pos{}) {
  if (SP == SSZ) {
    void* grown = std::realloc(STACK, sizeof(Seed) * (static_cast<size_t>(SSZ) + kStackStep));
    if (!grown) {
      stack_failed = true;
      return;
    }
    STACK = static_cast<Seed*>(grown);
    SSZ += kStackStep;
  }
  STACK[SP++] = {row, column, at};
}

int POP(Seed* seed) {
  if (SP == 0) return 0;
  *seed = STACK[--SP];
  return 1;
}

void FreeStack() {
  std::free(STACK);
  STACK = nullptr;
  SP = SSZ = 0;
}

// The value written over a region pixel of value v, with the mask bit put
// back as the span writers do; the write function may grow the class.
uint32_t FillValue(uint32_t v) {
  const RleSizeClass* cls = RLE_size;
  const bool masks = Dw.settings.func == DW_MODE_MASK;
  const uint32_t kept = masks ? 0 : (v & cls->mask_bit);
  if (riserva) return (riserva_index & cls->index_mask) | kept;
  if (!Draw.write) return v;
  const uint32_t nv = Draw.write(v & (masks ? cls->value_mask : cls->index_mask), 255, 0);
  return (nv | kept) & RLE_size->value_mask;
}

// A stored sub-line open for walking: its words (run-length) or pixels (raw).
struct Sub {
  int row = 0, s = -1;
  uint8_t* d = nullptr;
  int n = 0;       // words or pixels
  int width = 0;   // pixels
  uint32_t storage = RLE_STORE_RUNS;
  bool saved = false;  // handed to the undo step
  bool sound = false;  // the words cover exactly the width

  uint32_t Value(int p) const {
    if (storage == RLE_STORE_RAW24) return load24(d + 3 * p) & RLE_size->value_mask;
    const uint32_t w = load16(d + 2 * p);
    return storage == RLE_STORE_RUNS ? w & RLE_size->value_mask : w;
  }
  int Run(int p) const { return storage == RLE_STORE_RUNS ? ZEF_RunOf(load16(d + 2 * p), RLE_size->bits) : 1; }
  void Store(int p, uint32_t v) {
    if (storage == RLE_STORE_RAW24) store24(d + 3 * p, v);
    else if (storage == RLE_STORE_RAW16) store16(d + 2 * p, v);
    else store16(d + 2 * p, (load16(d + 2 * p) & RLE_size->run_mask) | v);
  }
};

// Opens sub-line s of row in the current class. For writing it is saved to
// the undo step first and given data of its own.
void OpenSub(Sub& u, int row, int s, bool write) {
  u.row = row;
  u.s = s;
  const size_t i = SubIndex(&Image, row, s);
  uint8_t* state = i < sub_state.size() ? &sub_state[i] : nullptr;
  u.saved = state && (*state & kSubSaved);
  if (write && !u.saved) {
    U_StoreImage(row, s, 0);
    u.saved = true;
    if (state) *state |= kSubSaved;
  }
  ISL_convert(row, s);
  if (write) SL_EnsureOwned(row, s);
  u.width = SubWidth(&Image, s);
  u.storage = RLE_size->storage;
  u.d = SubData(&Image, i);
  const int length = u.d ? SubLength(&Image, i) : 0;
  u.n = u.storage == RLE_STORE_RAW24 ? length / 3 : length / 2;
  if (state && (*state & kSubSound)) {
    u.sound = true;
    return;
  }
  int total = 0;
  for (int p = 0; p < u.n && total <= u.width; ++p) total += u.Run(p);
  u.sound = u.d && total == u.width;
  if (!u.sound && u.d) {
    // Damaged words: repaired once, else the sub-line takes no part.
    CheckSubLine(row, s);
    ISL_convert(row, s);
    if (write) SL_EnsureOwned(row, s);
    u.d = SubData(&Image, i);
    const int l2 = u.d ? SubLength(&Image, i) : 0;
    u.n = u.storage == RLE_STORE_RAW24 ? l2 / 3 : l2 / 2;
    total = 0;
    for (int p = 0; p < u.n && total <= u.width; ++p) total += u.Run(p);
    u.sound = u.d && total == u.width;
  }
  if (state && u.sound) *state |= kSubSound;
}

// The word (pixel) of an open sub-line holding offset o, and its first
// offset. Run-length words are summed from the nearer end.
int FindPos(const Sub& u, int o, int* start) {
  if (u.storage != RLE_STORE_RUNS) {
    *start = o;
    return o;
  }
  if (o > u.width / 2) {
    int x = u.width;
    for (int p = u.n - 1; p >= 0; --p) {
      x -= u.Run(p);
      if (x <= o) {
        *start = x;
        return p;
      }
    }
  }
  int x = 0;
  for (int p = 0; p < u.n; ++p) {
    const int r = u.Run(p);
    if (o < x + r) {
      *start = x;
      return p;
    }
    x += r;
  }
  *start = u.width;
  return u.n;
}

bool Repeat() { return Image.repeat_view != 0; }

// In repeat view: the pixel at (column, row), folded into the tile, joins
// the stack when it belongs to the region.
void push_point(int row, int column) {
  if (!Repeat()) return;
  int x = column, y = row;
  GetRepeatXY(&x, &y);
  if (x < 0 || y < 0 || x >= Image.width || y >= Image.height) return;
  if (IsTarget(RLE_GetPixel(&Image, y, x))) PUSH(y, x);
}

enum { kWalkDone, kWalkGrew };

// Recolours region words leftwards from column x of row (the word holding
// x first). *left and *right widen to the columns recoloured. kWalkGrew when
// a write grew the class: the word at hand is left as it was.
int WalkLeft(int row, int x, const Pos& hint, int* left, int* right, Pos* first) {
  Sub u;
  int s = hint.Known() ? hint.s : x >> ZEF_SUBLINE_SHIFT;
  OpenSub(u, row, s, true);
  if (!u.sound) return kWalkDone;
  int start = hint.start;
  int p = hint.Known() ? hint.p : FindPos(u, x - (s << ZEF_SUBLINE_SHIFT), &start);
  if (p >= u.n) return kWalkDone;
  *first = Pos{s, p, start, p >= 0 ? u.Run(p) : 0, fill_epoch};
  for (;;) {
    if (p < 0) {
      if (s == 0) {
        push_point(row, -1);
        return kWalkDone;
      }
      OpenSub(u, row, --s, true);
      if (!u.sound) return kWalkDone;
      p = u.n - 1;
      start = u.width - u.Run(p);
    }
    const uint32_t v = u.Value(p);
    if (!IsTarget(v)) return kWalkDone;
    const int b0 = Image.rle_bits;
    const uint32_t nv = FillValue(v);
    if (Image.rle_bits != b0) {
      ClassGrew();
      return kWalkGrew;
    }
    u.Store(p, nv);
    ClearTarget(nv);
    const int x0 = (s << ZEF_SUBLINE_SHIFT) + start;
    *left = x0;
    if (*right < 0) *right = x0 + u.Run(p) - 1;
    --p;
    if (p >= 0) start -= u.Run(p);
  }
}

// The same rightwards from column x (the word holding x first).
int WalkRight(int row, int x, const Pos& hint, int* right) {
  if (x >= Image.width) {
    push_point(row, Image.width);
    return kWalkDone;
  }
  Sub u;
  int s = hint.Known() ? hint.s : x >> ZEF_SUBLINE_SHIFT;
  OpenSub(u, row, s, true);
  if (!u.sound) return kWalkDone;
  int start = hint.start;
  int p = hint.Known() ? hint.p : FindPos(u, x - (s << ZEF_SUBLINE_SHIFT), &start);
  for (;;) {
    if (p >= u.n) {
      if (s + 1 >= Image.sublines) {
        push_point(row, Image.width);
        return kWalkDone;
      }
      OpenSub(u, row, ++s, true);
      if (!u.sound) return kWalkDone;
      p = 0;
      start = 0;
    }
    const uint32_t v = u.Value(p);
    if (!IsTarget(v)) return kWalkDone;
    const int b0 = Image.rle_bits;
    const uint32_t nv = FillValue(v);
    if (Image.rle_bits != b0) {
      ClassGrew();
      return kWalkGrew;
    }
    u.Store(p, nv);
    ClearTarget(nv);
    const int r = u.Run(p);
    *right = (s << ZEF_SUBLINE_SHIFT) + start + r - 1;
    start += r;
    ++p;
  }
}

// Recolours the horizontal run of region pixels through the seed and gives
// its first and last column (the seed's word when the seed is no longer in
// the region). A class that grows on the way is taken up where the walk
// stood, so the whole run is recoloured whatever word grew it.
void expandcolor(const Seed& seed, int* left, int* right) {
  SizeTargets();
  const int row = seed.row, column = seed.column;
  int l = -1, r = -1;
  Pos first, hint = seed.at;
  bool grew = false;
  while (WalkLeft(row, l < 0 ? column : l - 1, hint, &l, &r, &first) == kWalkGrew) {
    hint = Pos{};
    grew = true;
  }
  if (r < 0) {
    // Not in the region: the seed's own word.
    if (first.Known() && first.run > 0) {
      *left = (first.s << ZEF_SUBLINE_SHIFT) + first.start;
      *right = *left + first.run - 1;
      return;
    }
    Sub u;
    const int s = column >> ZEF_SUBLINE_SHIFT;
    OpenSub(u, row, s, false);
    int start = column - (s << ZEF_SUBLINE_SHIFT);
    const int p = u.sound ? FindPos(u, start, &start) : -1;
    const int run = p >= 0 && p < u.n ? u.Run(p) : 1;
    *left = (s << ZEF_SUBLINE_SHIFT) + start;
    *right = *left + run - 1;
    return;
  }
  // The word right of the seed's, unless the class grew since.
  hint = !grew && first.Known() ? Pos{first.s, first.p + 1, first.start + first.run, 0, fill_epoch} : Pos{};
  while (WalkRight(row, r + 1, hint, &r) == kWalkGrew) hint = Pos{};
  *left = l;
  *right = r;
  Image.state = IMG_STATE_MODIFIED;
  GetLine(row, l, r);
}

// Pushes a seed for every separate stretch of region pixels of the row
// between two columns (folded through the repeat when the row lies outside).
void find_links(int row, int left, int right) {
  if (row < 0 || row >= Image.height) {
    if (!Repeat()) return;
    if (Image.brick_shift == 0) {
      find_links((row % Image.height + Image.height) % Image.height, left, right);
      return;
    }
    bool inside = false;
    for (int x = left; x <= right; ++x) {
      int fx = x, fy = row;
      GetRepeatXY(&fx, &fy);
      const bool t = fx >= 0 && fy >= 0 && fx < Image.width && fy < Image.height &&
                     IsTarget(RLE_GetPixel(&Image, fy, fx));
      if (t && !inside) PUSH(fy, fx);
      inside = t;
    }
    return;
  }
  left = std::max(left, 0);
  right = std::min(right, Image.width - 1);
  bool inside = false;
  for (int s = left >> ZEF_SUBLINE_SHIFT; s <= (right >> ZEF_SUBLINE_SHIFT); ++s) {
    Sub u;
    OpenSub(u, row, s, false);
    const int base = s << ZEF_SUBLINE_SHIFT;
    if (!u.sound) {
      inside = false;
      continue;
    }
    int start = 0;
    int p = FindPos(u, std::max(left - base, 0), &start);
    for (; p < u.n && base + start <= right; ++p) {
      const bool t = IsTarget(u.Value(p));
      if (t && !inside) PUSH(row, std::max(base + start, left), Pos{s, p, start, 0, fill_epoch});
      inside = t;
      start += u.Run(p);
    }
  }
}

bool Layered() { return Image.n_layers > 0; }

bool MarkedUnprotected() {
  for (uint32_t k = 0; k < Image.ncolors && k < RLE_size->capacity; ++k)
    if (!SL_Protected(k)) is_target[Key(k)] = 1;
  return true;
}

// The write function gives the clicked value back: the fill changes nothing.
bool WriteKeeps(uint32_t v) {
  const int saved = riserva;
  riserva = 0;
  const bool same = FillValue(v) == (v & RLE_size->value_mask);
  riserva = saved;
  return same;
}

}  // namespace

void FIL_Begin() {
  is_target.assign(2 * static_cast<size_t>(RLE_size->capacity), 0);
  riserva = 0;
}

void FIL_End() { std::vector<uint8_t>().swap(is_target); }

int FIL_Prepare(uint32_t v, int option) {
  const RleSizeClass* cls = RLE_size;
  if (!((v & cls->mask_bit) && Dw.settings.func == DW_MODE_MASK) && SL_Protected(v)) return FIL_NOTHING;
  SizeTargets();
  std::fill(is_target.begin(), is_target.end(), 0);
  const bool all = option == DW_FILL_UNPROTECTED;
  if (Layered()) {
    Q_Update_iprt();
    if (riserva) {
      riserva_index = qcreate_currentcolor();
      if (riserva_index == v) return FIL_NOTHING;
    } else if (WriteKeeps(v)) {
      return FIL_NOTHING;
    }
  } else if (Image.image_type == IMG_TYPE_GREYS) {
    if (Dw.settings.func == DW_MODE_MASK) {
      riserva = 0;
      if (WriteKeeps(v)) return FIL_NOTHING;
    } else {
      riserva = 1;
      riserva_index = Dw.settings.density;
    }
    if (!all) {
      const int rv = Image.colors[v & cls->index_mask].r;
      for (uint32_t k = 0; k < Image.ncolors && k < cls->capacity; ++k) {
        const int d = rv - Image.colors[k].r;
        if (d * d < kGreyNear) is_target[Key(k)] = 1;
      }
      return FIL_OK;
    }
  } else if (WriteKeeps(v)) {
    return FIL_NOTHING;
  }
  if (all) MarkedUnprotected();
  else is_target[Key(v)] = 1;
  return FIL_OK;
}

int GetReserveFillMode() { return riserva ? 0 : 1; }

int MakeFill(int row, int column) {
  if (!ConditionalAddColor()) return FIL_NOTHING;
  if (row < 0 || row >= Image.height || column < 0 || column >= Image.width) return FIL_NOTHING;
  EXP_Cache(9);
  sub_state.assign(static_cast<size_t>(Image.height) * Image.sublines, 0);
  stack_failed = false;
  Progress(reinterpret_cast<intptr_t>(MSX[338]), Image.height);
  PUSH(row, column);
  int result = FIL_OK;
  long popped = 0;
  Seed seed{};
  while (POP(&seed)) {
    const int y = seed.row;
    if (++popped % kProgressEvery == 0 && Progress(2, y)) {
      result = FIL_STOPPED;
      break;
    }
    int left = 0, right = 0;
    expandcolor(seed, &left, &right);
    find_links(y - 1, left, right);
    find_links(y + 1, left, right);
    if (stack_failed) {
      result = FIL_NO_MEMORY;
      break;
    }
  }
  Progress(0, 0);
  FreeStack();
  std::vector<uint8_t>().swap(sub_state);
  if (result == FIL_NO_MEMORY) Error(MSX[198]);
  return result;
}

// ---------------------------------------------------------------------------
// The tool

namespace {

bool ButtonHeld() { return SH_Inp && (SH_Inp->state & 1); }

// Fills at the pointer; beeps for an ignored press.
void FillAtPointer(bool may_beep, int option) {
  int x = Mouse.image_x, y = Mouse.image_y;
  if (x < 0 || y < 0 || x >= Gl.extent_width || y >= Gl.extent_height) return;
  GetRepeatXY(&x, &y);
  if (x < 0 || y < 0 || x >= Image.width || y >= Image.height) return;
  const uint32_t v = RLE_GetPixel(&Image, y, x);
  if (FIL_Prepare(v, option) != FIL_OK) {
    if (may_beep) Beep();
    return;
  }
  ZK_ColorTable(0);
  U_Start(U_LINES);
  MakeFill(y, x);
  U_Stop();
  ZK_ColorTable(1);
  if (Layered()) Q_Compress(MAXCOLORSWARNING);
  DrainEvents();
}

}  // namespace

void DwFill() {
  ZK_SetCursor(1027);
  FIL_Begin();
  bool pressed = false;
  for (;;) {
    ShowDrawStatus(MSX[338], Fill_opt, Layered() ? 4 : 1);
    const int option = DW_MarkedOption(Fill_opt);
    const int e = WaitEvent();
    if (e == 513) {
      SetNextDrawOption();
    } else if (e == XE_PRESS1) {
      pressed = true;
      FillAtPointer(true, option);
    } else if (e == XE_MOTION) {
      if (pressed && ButtonHeld()) FillAtPointer(false, option);
    } else if (e == XE_RELEASE) {
      pressed = ButtonHeld();
    } else if (e == XE_MODIFIERS) {
      if (Layered() && !(SH_Inp && (SH_Inp->state & XS_CONTROL))) riserva = !riserva;
    } else if (e == XE_PRESS2 || e == 1030) {
      break;
    }
  }
  FIL_End();
  ZK_SetCursor(2048);
}

// The transparency and substitution settings of the active area: the rules
// behind the transparency panel, the grey strip and the substitution dialog
// (flags toggled, layered transparency recomputed, substitution pairs stored
// and deleted). The windows call these; they keep no state of their own.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "design/areas/areas.h"
#include "design/areas/areas_internal.h"
#include "design/base/shellui.h"
#include "design/drawing/drawing.h"

// Edits, on whichever area is active, the per-colour transparency flags and the per-colour lists
// of substitution pairs; with no active area GetActiveArea gives &Image and the calls change
// nothing. The dialog functions keep their progress in the caller's SubstDialogState: SD_Begin
// fills it, entries typed, picked or chosen from a popup land in its three fields, and SD_Store
// writes the finished pair through SubstStore. The array of lists exists only while needed, so a
// null array or null entry means no substitution.
void SetGreyTransp(int color, int how) {
  ImageRec* a = GetActiveArea();
  if (a == &Image || !a->area.transparent || color < 0 || static_cast<uint32_t>(color) >= a->ncolors) return;
  uint8_t& t = a->area.transparent[color];
  if (how == 0) t = 0;
  else if (how == 1) t = 1;
  else if (how == 7) t = t ? 0 : 1;
}

// Flips every colour whose red equals grey, each from its own state, so entries that share a grey
// but differed before still differ afterwards.
void ComputeTrasp_forGR(int grey) {
  ImageRec* a = GetActiveArea();
  if (a == &Image || !a->area.transparent || !a->colors) return;
  for (uint32_t i = 0; i < a->ncolors; ++i)
    if (a->colors[i].r == grey) a->area.transparent[i] = a->area.transparent[i] ? 0 : 1;
}

// Overwrites each flag with the answer of is_transp, then has the area's colours recomputed from
// the result. Callers change layer_ignored first.
void ComputeTrasp_forQ() {
  ImageRec* a = GetActiveArea();
  if (a == &Image || !a->area.transparent) return;
  for (uint32_t i = 0; i < a->ncolors; ++i) a->area.transparent[i] = static_cast<uint8_t>(is_transp(a, i));
  Compute_area_colors(a);
}

// Writes one pair for area colour c, creating the array and the list on first use. Returns 0 when
// stored and -1 when refused or out of memory; a failed list allocation leaves the array behind,
// which SD_End clears up.
int SubstStore(ImageRec* a, int c, int k, uint16_t found, uint16_t result) {
  if (c < 0 || static_cast<uint32_t>(c) >= a->ncolors || k < 0) {
    Beep();
    return -1;
  }
  if (!a->area.subst_lists) {
    a->area.subst_lists = static_cast<AreaSubstList**>(std::calloc(a->ncolors, sizeof(AreaSubstList*)));
    if (!a->area.subst_lists) return -1;
  }
  AreaSubstList*& list = a->area.subst_lists[c];
  if (!list) {
    list = static_cast<AreaSubstList*>(std::malloc(sizeof(AreaSubstList)));
    if (!list) return -1;
    // The fill makes every slot read as an end marker, so the scan below stops at slot 0 in a new
    // list.
    std::memset(list, 0xFF, sizeof(AreaSubstList));
  }
  // The scan counts the pairs in use. With two pairs at is 2: k = 0 replaces the first, while k =
  // 7 appends in slot 2. A full list still accepts replacements but no additions.
  int at = 0;
  while (at < areas::kSubstUsable && list->pair[at][0] != areas::kSubstEnd) ++at;
  // k names an existing pair, or anything past the end appends.
  const int slot = k < at ? k : at;
  if (slot >= areas::kSubstUsable) {
    Beep();  // the last slot stays an end marker
    return -1;
  }
  list->pair[slot][0] = found;
  list->pair[slot][1] = result;
  return 0;
}

// Closes the gap left by pair k, so later pairs move down one index. It may free the list and then
// the whole array, so pointers to either must be read again afterwards.
void SubstDelete(ImageRec* a, int c, int k) {
  if (!a->area.subst_lists || c < 0 || static_cast<uint32_t>(c) >= a->ncolors || k < 0 || k >= areas::kSubstPairs) return;
  AreaSubstList*& list = a->area.subst_lists[c];
  if (!list) return;
  for (int j = k; j + 1 < areas::kSubstPairs; ++j) {
    list->pair[j][0] = list->pair[j + 1][0];
    list->pair[j][1] = list->pair[j + 1][1];
  }
  if (list->pair[0][0] == areas::kSubstEnd) {
    std::free(list);
    list = nullptr;
  }
  for (uint32_t i = 0; i < a->ncolors; ++i)
    if (a->area.subst_lists[i]) return;
  std::free(a->area.subst_lists);
  a->area.subst_lists = nullptr;
}

// ---------------------------------------------------------------------------
// The substitution dialog's rules

void SD_Show(SubstDialogState* st, int k) {
  const ImageRec* a = GetActiveArea();
  st->pair = k;
  st->replace = 0;
  st->values[1] = st->values[2] = -1;
  const AreaSubstList* list = a != &Image && a->area.subst_lists && st->values[0] >= 0 &&
                                      static_cast<uint32_t>(st->values[0]) < a->ncolors
                                  ? a->area.subst_lists[st->values[0]]
                                  : nullptr;
  if (list && k >= 0 && k < areas::kSubstPairs && list->pair[k][0] != areas::kSubstEnd) {
    st->values[1] = list->pair[k][0];
    st->values[2] = list->pair[k][1];
    st->replace = 1;
  }
}

void SD_Begin(SubstDialogState* st, int color, int k) {
  *st = SubstDialogState{};
  st->values[0] = color;
  // The area colour is already known, so entry starts at the found colour.
  st->field = 1;
  SD_Show(st, k);
}

// Returns 2 once a pair is written and 0 when a value is missing or the store was refused; the
// state then stays as it was.
int SD_Store(SubstDialogState* st) {
  ImageRec* a = GetActiveArea();
  if (a == &Image || st->values[1] < 0 || st->values[2] < 0) return 0;
  const int k = st->replace ? st->pair : areas::kSubstPairs;  // past the end appends
  if (SubstStore(a, st->values[0], k, static_cast<uint16_t>(st->values[1]), static_cast<uint16_t>(st->values[2])) != 0)
    return 0;
  Area_update();
  const AreaSubstList* list = a->area.subst_lists ? a->area.subst_lists[st->values[0]] : nullptr;
  int stored = st->pair;
  // An appended pair lies wherever the list ended, not necessarily at st->pair, so its index is
  // counted again. A first pair gives a count of 1 and index 0, and the dialog moves on to pair 1.
  if (!st->replace && list) {
    stored = 0;
    while (stored < areas::kSubstUsable && list->pair[stored][0] != areas::kSubstEnd) ++stored;
    --stored;
  }
  st->field = 0;
  SD_Show(st, stored + 1);
  TraspTable(5);
  return 2;
}

namespace {
// A value taken into the current field: the next field, or the store after
// the last.
int Take(SubstDialogState* st, int value) {
  st->values[st->field] = value;
  if (st->field < 2) {
    ++st->field;
    // A new area colour has its own list, so fields 1 and 2 are reloaded from it. Going from field
    // 1 to 2 reloads nothing and keeps the value just entered.
    if (st->field == 1 && st->values[0] >= 0) SD_Show(st, st->pair);
    return 1;
  }
  return SD_Store(st);
}
}  // namespace

int SD_Return(SubstDialogState* st, int field, const char* text) {
  const ImageRec* a = GetActiveArea();
  if (a == &Image || field < 0 || field > 2 || !text) return 0;
  // Set before the text is checked, so a rejected entry leaves the dialog in the field that was
  // typed in.
  st->field = field;
  const bool digit = text[0] >= '0' && text[0] <= '9';
  const long n = digit ? std::strtol(text, nullptr, 10) : 0;
  if (field == 0) {
    // Typed numbers are 1-based in the image's numbering. With index_offset 10, typing 13 gives
    // area colour 2; a negative offset counts as 0.
    const long c = n - 1 - std::max(a->area.index_offset, 0);
    if (!digit || c < 0 || c >= static_cast<long>(a->ncolors)) return 0;
    return Take(st, static_cast<int>(c));
  }
  if (field == 1 && text[0] == '*') return Take(st, areas::kSubstAny);
  // Empty text also lands here, since its first character is no digit.
  if (field == 2 && !digit) return Take(st, areas::kSubstAny);
  // The bound against kSubstAny keeps n - 1 below it, so no typed colour can be mistaken for the
  // wildcard.
  if (!digit || n < 1 || n > static_cast<long>(Image.ncolors) || n > areas::kSubstAny) return 0;
  return Take(st, static_cast<int>(n - 1));
}

int SD_Picked(SubstDialogState* st, uint32_t index) {
  const ImageRec* a = GetActiveArea();
  if (a == &Image || index >= Image.ncolors) return 0;
  if (st->field == 0) {
    // Signed 64-bit arithmetic lets a colour below the area's range come out negative instead of
    // wrapping: index 4 with offset 10 gives -6 and is refused.
    const int64_t c = static_cast<int64_t>(index) - std::max(a->area.index_offset, 0);
    if (c < 0 || c >= static_cast<int64_t>(a->ncolors)) {
      Beep();
      return -1;
    }
    return Take(st, static_cast<int>(c));
  }
  if (index >= areas::kSubstAny) return 0;
  return Take(st, static_cast<int>(index));
}

void SD_Delete(SubstDialogState* st) {
  ImageRec* a = GetActiveArea();
  if (a == &Image) return;
  if (a->area.subst_lists && st->values[0] >= 0 && static_cast<uint32_t>(st->values[0]) < a->ncolors &&
      a->area.subst_lists[st->values[0]])
    SubstDelete(a, st->values[0], st->pair);
  TraspTable(5);
  st->field = 0;
  // The following pair has moved into the same index, so showing it again offers that pair, or
  // empty fields at the end of the list.
  SD_Show(st, st->pair);
}

void SD_End(SubstDialogState*) {
  ImageRec* a = GetActiveArea();
  if (a == &Image || !a->area.subst_lists) return;
  for (uint32_t i = 0; i < a->ncolors; ++i)
    if (a->area.subst_lists[i]) return;
  std::free(a->area.subst_lists);
  a->area.subst_lists = nullptr;
}

// Offers the colours from first up to, not including, end in a popup. Returns 2 after a store, 1
// for a value taken, 0 for nothing and -1 when the edit box must serve instead.
int SD_Swatch(SubstDialogState* st, int field) {
  const ImageRec* a = GetActiveArea();
  if (a == &Image || field < 0 || field > 2) return 0;
  st->field = field;
  const int offset = std::max(a->area.index_offset, 0);
  int first = 0, end = static_cast<int>(Image.ncolors);
  if (field == 0) {
    first = offset;
    end = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(offset) + a->ncolors, Image.ncolors));
  } else if (field == 1) {
    int64_t held = 0;
    for (int i = 0; i < Next_area; ++i)
      if (!A[i].area.mixable) held += A[i].ncolors;
    // Colours held by areas that are not mixable are cut from the top of the range: 16 image
    // colours less 6 leave 0 to 9.
    end = static_cast<int>(std::max<int64_t>(0, static_cast<int64_t>(Image.ncolors) - held));
  }
  const int allow_new = field == 2 && Image.n_colorways == 0 ? 1 : 0;
  // The extra entry for a new colour counts too: field 2 with 50 colours and that entry reaches 51
  // and is refused.
  if (end - first + allow_new >= 51 || end <= first) {
    Beep();
    return -1;  // the edit box takes the focus
  }
  const int v = st->values[field];
  const int current = v < 0 || v == areas::kSubstAny ? first : (field == 0 ? v + offset : v);
  const int chosen = ColorsPopup(current, allow_new, first, end);
  if (chosen < 0 || chosen >= static_cast<int>(Image.ncolors) || chosen >= areas::kSubstAny) {
    // Without a usable answer field 2 still tries to store the value it already held; SD_Store
    // does nothing if that is -1.
    return field == 2 ? SD_Store(st) : 0;
  }
  st->values[field] = field == 0 ? chosen - offset : chosen;
  if (field == 0) SD_Show(st, st->pair);
  return field == 2 ? SD_Store(st) : 1;
}

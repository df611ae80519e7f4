// The transparency and substitution settings of the active area: the rules
// behind the transparency panel, the grey strip and the substitution dialog
// (flags toggled, layered transparency recomputed, substitution pairs stored
// and deleted). The windows call these; they keep no state of their own.
#include <cstdlib>
#include <cstring>

#include "design/areas/areas.h"
#include "design/areas/areas_internal.h"
#include "design/base/shellui.h"

void SetGreyTransp(int color, int how) {
  ImageRec* a = GetActiveArea();
  if (a == &Image || !a->area.transparent || color < 0 || static_cast<uint32_t>(color) >= a->ncolors) return;
  uint8_t& t = a->area.transparent[color];
  if (how == 0) t = 0;
  else if (how == 1) t = 1;
  else if (how == 7) t = t ? 0 : 1;
}

void ComputeTrasp_forGR(int grey) {
  ImageRec* a = GetActiveArea();
  if (a == &Image || !a->area.transparent || !a->colors) return;
  for (uint32_t i = 0; i < a->ncolors; ++i)
    if (a->colors[i].r == grey) a->area.transparent[i] = a->area.transparent[i] ? 0 : 1;
}

void ComputeTrasp_forQ() {
  ImageRec* a = GetActiveArea();
  if (a == &Image || !a->area.transparent) return;
  for (uint32_t i = 0; i < a->ncolors; ++i) a->area.transparent[i] = static_cast<uint8_t>(is_transp(a, i));
  Compute_area_colors(a);
}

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
    std::memset(list, 0xFF, sizeof(AreaSubstList));
  }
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

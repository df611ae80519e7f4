// The icons window's rules: the iconised areas listed in index order as
// 88 x 88 thumbnails in slots of 94 pixels, the first slot shown, the
// scroll range, a click that brings an area back. The window itself is
// reached through AreaIconsOps (the toolkit layer installs it; without it the
// state is kept and nothing is shown).
#include <algorithm>
#include <cstdlib>

#include "design/areas/areas.h"
#include "design/areas/areas_internal.h"
#include "design/base/globals.h"
#include "design/base/prefs.h"
#include "design/base/shellinput.h"
#include "design/shell/shell_services.h"

// The icons list is derived from the iconised flags in A, so after a flag or an index changes
// Icons_manager(5) must rebuild it. A click finds its area through the list and clears the flag.
// It then either selects the area directly or, when the area tool is not running, leaves the index
// in Deiconify_area and asks for the tool, which selects it on starting.
int Deiconify_area = -1;
IconsState Icons;

namespace {
const AreaIconsOps* icons_ops = nullptr;
}  // namespace

// Only the pointer is kept, so the operations must outlive their use. The previous ones are
// returned so that a caller can put them back.
const AreaIconsOps* AreaIcons_Set(const AreaIconsOps* ops) {
  const AreaIconsOps* previous = icons_ops;
  icons_ops = ops;
  return previous;
}

void AreaIcons_Reset() {
  if (Icons.open && icons_ops && icons_ops->destroy) icons_ops->destroy();
  Icons = IconsState{};
  Deiconify_area = -1;
}

void IC_List(IconsState* st) {
  st->cn = 0;
  for (int i = 0; i < Next_area && st->cn < IconsState::kMaxIcons; ++i)
    if (A[i].area.iconized) st->list[st->cn++] = i;
}

// One pixel short still counts as a full slot: 187 pixels hold 2 slots, 186 only 1. There is at
// least one.
void IC_Layout(IconsState* st, int height) { st->nl = std::max(1, (height + 1) / IconsState::kSlot); }

int IC_Rebuild(IconsState* st) {
  IC_List(st);
  // Pulls the first slot back so that no room is wasted at the end: 5 icons, 3 slots and a first
  // of 4 give 2. With fewer icons than slots it goes negative and becomes 0.
  if (st->sl + st->nl > st->cn) st->sl = st->cn - st->nl;
  if (st->sl < 0) st->sl = 0;
  return st->cn;
}

int IC_SlotArea(const IconsState* st, int y) {
  // Needed before the division, which would round -5 to slot 0.
  if (y < 0) return -1;
  const int slot = y / IconsState::kSlot + st->sl;
  return slot >= 0 && slot < st->cn ? st->list[slot] : -1;
}

// Only changes the record; selecting it and refreshing the list are left to the caller. Returns -1
// for an area that is not iconised.
int IC_Deiconify(int index) {
  if (index < 0 || index >= Next_area || !A[index].area.iconized) return -1;
  ImageRec* a = &A[index];
  std::free(a->area.thumbnail);
  a->area.thumbnail = nullptr;
  a->area.iconized = 0;
  if (Image.repeat_view) {
    GetRepeatXY(&a->area.pos_x, &a->area.pos_y);
  } else {
    // An area wholly off the image is brought back to the nearer edge: at 1200 with width 300 and
    // extent 1000 it goes to 700. The sum is 64-bit so that it cannot overflow.
    if (static_cast<int64_t>(a->area.pos_x) + a->width < 0) a->area.pos_x = 0;
    if (a->area.pos_x > Gl.extent_width) a->area.pos_x = Gl.extent_width - a->width;
    if (static_cast<int64_t>(a->area.pos_y) + a->height < 0) a->area.pos_y = 0;
    if (a->area.pos_y > Gl.extent_height) a->area.pos_y = Gl.extent_height - a->height;
  }
  return index;
}

// 3 opens, or refreshes when already open; 4 closes; 5 rebuilds the list and closes when it is
// empty; 6 only redraws.
int Icons_manager(int code) {
  IconsState* st = &Icons;
  const AreaIconsOps* ops = icons_ops;
  switch (code) {
    case 3:
      if (st->open) return Icons_manager(5);
      st->open = 1;
      st->sl = 0;
      IC_Layout(st, ops && ops->create ? ops->create() : IconsState::kSlot - 1);
      IC_Rebuild(st);
      if (ops && ops->scroll) ops->scroll(st->cn, st->nl, st->sl);
      if (ops && ops->redraw) ops->redraw();
      return 0;
    case 4:
      if (st->open && ops && ops->destroy) ops->destroy();
      st->open = 0;
      return 0;
    case 5:
      if (!st->open) return 0;
      if (IC_Rebuild(st) == 0) return Icons_manager(4);
      if (ops && ops->scroll) ops->scroll(st->cn, st->nl, st->sl);
      [[fallthrough]];
    case 6:
      if (st->open && ops && ops->redraw) ops->redraw();
      return 0;
    default:
      return 0;
  }
}

int Icons_Event(int type, int detail, int x, int y, int width, int height) {
  IconsState* st = &Icons;
  switch (type) {
    case 768:  // size changed
      Cfg.win_area_icons.x = static_cast<int16_t>(x);
      Cfg.win_area_icons.y = static_cast<int16_t>(y);
      Cfg.win_area_icons.width = static_cast<int16_t>(width);
      Cfg.win_area_icons.height = static_cast<int16_t>(height);
      IC_Layout(st, height);
      if (icons_ops && icons_ops->scroll) icons_ops->scroll(st->cn, st->nl, st->sl);
      return type;
    case 769:
      if (detail == 0) Icons_manager(5);
      return type;
    case 771: {
      Area_HideBound();
      const int n = IC_SlotArea(st, y);
      if (n < 0) return type;
      // Must come before Select_area, which ignores an iconised area.
      IC_Deiconify(n);
      int result = type;
      if (GetFunction() == 181) {
        Select_area(n);
      } else {
        Deiconify_area = n;
        SetFunction(181, 0);
        result = 1030;
      }
      Icons_manager(5);
      return result;
    }
    case 792:
      st->sl = std::clamp(detail, 0, std::max(0, st->cn - 1));
      Icons_manager(6);
      return type;
    default:
      return type;
  }
}

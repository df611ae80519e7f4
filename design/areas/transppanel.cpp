// Rules of the transparency windows, over a small state record that the
// toolkit binding keeps: the rows of the panel, their labels, the
// substitution columns that fit, what a press or a menu command changes;
// and the colour under the pointer in the grey strip with its drag.
#include <algorithm>
#include <cstdio>

#include "design/areas/areas.h"
#include "design/areas/areas_internal.h"
#include "design/base/prefs.h"
#include "design/base/shellui.h"

namespace {
// Turns pointer positions, menu commands and window events into changes of the active area's
// transparency, and keeps the panel's scroll and size state in step. TP_Event passes presses to
// TP_Press and commands to TP_Command, then recounts the rows, redraws and updates the area when
// they answer 1034. TraspTable opens, closes and refreshes the window through the table given to
// TraspPanel_Set. Rows stand for layers when both image and area have them, otherwise for colours.
// Press and command trust the row count in the state, so TP_Rows must run after the active area
// changes.
bool LayeredRows(const ImageRec* a) { return Image.n_layers > 0 && a->n_layers > 0; }
}  // namespace

// Works out the row count, the lines that fit and a scroll start that leaves no blank lines while
// rows remain above. Height 257 fits (257 - 17) / 24 = 10 lines; with 120 colours a start of 115
// is pulled back to 110.
void TP_Rows(TraspPanelState* st) {
  const ImageRec* a = GetActiveArea();
  st->colors = 0;
  if (a != &Image) st->colors = LayeredRows(a) ? std::min<int>(a->n_layers, Image.n_layers) : static_cast<int>(a->ncolors);
  st->t_line = std::max(0, (st->height - 17) / 24);
  if (st->colors <= st->t_line) st->t_start = 0;
  if (st->t_start + st->t_line > st->colors) st->t_start = std::max(0, st->colors - st->t_line);
}

// Width 176 gives 80 / 40 = 2 columns and 256 gives 4; widths under 96 give none.
int TP_Columns(int width) { return std::max(0, (width - 96) / 40); }

void TP_RowLabel(int r, char* text, size_t size) {
  const ImageRec* a = GetActiveArea();
  // The limit goes by row, not by the printed number: row 98 without an offset prints 99, and row
  // 99 prints the dots.
  if (r + 1 >= 100) {
    std::snprintf(text, size, "...");
  } else if (LayeredRows(a)) {
    if (r == 0) std::snprintf(text, size, "S");
    else std::snprintf(text, size, "%d", a->area.first_layer + r);
  } else {
    std::snprintf(text, size, "%d", std::max(a->area.index_offset, 0) + r + 1);
  }
}

int TP_RowMarked(int r) {
  const ImageRec* a = GetActiveArea();
  if (a == &Image || r < 0) return 0;
  if (LayeredRows(a)) return r < imagestore::kLayerMax && a->area.layer_ignored[r] ? 1 : 0;
  return a->area.transparent && static_cast<uint32_t>(r) < a->ncolors && a->area.transparent[r] ? 1 : 0;
}

// Returns 1034 when a flag changed. A press on a substitution cell returns 0 and reports through
// subst_color and subst_pair, which otherwise stay -1, so callers must check those as well.
int TP_Press(TraspPanelState* st, int x, int y, int* subst_color, int* subst_pair) {
  *subst_color = *subst_pair = -1;
  ImageRec* a = GetActiveArea();
  if (st->lock || y < 18 || a == &Image) return 0;
  // With t_start 2, a press at y = 69 gives 51 / 24 = 2 and so row 4.
  const int r = (y - 18) / 24 + st->t_start;
  if (r >= st->colors) return 0;
  if (x < 80) {
    if (LayeredRows(a)) {
      a->area.layer_ignored[r] = a->area.layer_ignored[r] ? 0 : 1;
      // The colour flags follow from the ignored layers and must be recomputed after each flip.
      ComputeTrasp_forQ();
    } else if (Image.image_type == IMG_TYPE_BILEVEL) {
      ComputeTrasp_forGR(a->colors[r].r);
    } else {
      SetGreyTransp(r, 7);
    }
    return 1034;
  }
  if (Image.image_type != IMG_TYPE_INDEXED || Image.n_layers > 0) return 0;
  *subst_color = r;
  *subst_pair = (x - 80) / 40;
  return 0;
}

int TP_Command(TraspPanelState* st, int command) {
  ImageRec* a = GetActiveArea();
  if (a == &Image || (command != 270 && command != 271)) return 0;
  for (int r = 0; r < st->colors; ++r) {
    // Command 270 clears and 271 inverts. Each row is handled once by index, even in bilevel
    // images, where flipping by grey would turn colours sharing a grey more than once.
    if (LayeredRows(a)) a->area.layer_ignored[r] = command == 270 ? 0 : (a->area.layer_ignored[r] ? 0 : 1);
    else SetGreyTransp(r, command == 270 ? 0 : 7);
  }
  if (LayeredRows(a)) ComputeTrasp_forQ();
  return 1034;
}

// The strip starts at x = 7 and gives two pixels to each of 256 levels, scaled to n colours. With
// 16 colours x = 71 gives level 32 and colour 2; positions beyond either end take the first or
// last colour.
int TG_ColorAt(int x, int n) {
  if (n <= 0) return -1;
  const int j = static_cast<int>(std::max(x - 7, 0) / 2.0) * n / 256;
  return std::min(j, n - 1);
}

void TG_Drag(int from, int to, int transparent) {
  // Both ends are included whichever way the drag went. Flags are set, not flipped, so passing
  // over a colour twice changes nothing more.
  for (int c = std::min(from, to); c <= std::max(from, to); ++c) SetGreyTransp(c, transparent ? 1 : 0);
}

// ---------------------------------------------------------------------------
// The panel's commands and events over its window table

TraspPanelState TraspPanel;

namespace {
// Borrowed, not owned: the table must outlive its use here. Null means no window, and each entry
// is tested before it is called.
const TraspPanelUi* panel_ui = nullptr;
bool PanelOpen() { return panel_ui && panel_ui->is_open && panel_ui->is_open(); }
void Full(TraspPanelState* st) {
  // The rows are counted even with the window closed, so the state is current for whoever reads it
  // next.
  TP_Rows(st);
  if (PanelOpen() && panel_ui->redraw) panel_ui->redraw(0);
}
}  // namespace

// Hands back the table it replaces so that a caller can restore it.
const TraspPanelUi* TraspPanel_Set(const TraspPanelUi* ui) {
  const TraspPanelUi* previous = panel_ui;
  panel_ui = ui;
  return previous;
}

void TraspPanel_Reset() { TraspPanel = TraspPanelState{}; }

int TranspGreyTable(int code) {
  if ((code == 3 || code == 7) && panel_ui && panel_ui->grey_strip) return panel_ui->grey_strip();
  return code == 515 ? 515 : 0;
}

int TraspTable(int code) {
  TraspPanelState* st = &TraspPanel;
  // Grey images use the strip, so an open panel is closed before the code is passed on.
  if (Image.image_type == IMG_TYPE_GREYS) {
    if (PanelOpen() && panel_ui->close) panel_ui->close();
    Cfg.win_transparency.open = 0;
    return TranspGreyTable(code);
  }
  switch (code) {
    case 7:
      return TraspTable(PanelOpen() ? 4 : 3);
    case 3: {
      if (PanelOpen()) return TraspTable(5);
      PrefsWindowRec& r = Cfg.win_transparency;
      // A zero size counts as unset. The defaults give two substitution columns and (401 - 17) /
      // 24 = 16 lines.
      if (r.width == 0) r.width = 176;
      if (r.height == 0) r.height = 401;
      st->width = r.width;
      st->height = r.height;
      st->t_start = 0;
      if (!panel_ui || !panel_ui->open || !panel_ui->open(r.x, r.y, r.width, r.height)) return 0;
      r.open = 1;
      Full(st);
      ToolBar(6);
      return 0;
    }
    case 4:
      // The substitution dialog runs under this lock and works on the panel's state, so closing is
      // refused until it ends.
      if (st->lock) return 0;
      if (PanelOpen() && panel_ui->close) panel_ui->close();
      Cfg.win_transparency.open = 0;
      ToolBar(6);
      return 0;
    case 5:
      Full(st);
      return 0;
    case 6:
      TP_Rows(st);
      if (PanelOpen() && panel_ui->redraw) panel_ui->redraw(1);
      return 0;
    case 32:
      if (PanelOpen() && panel_ui->hide) panel_ui->hide();
      return 0;
    case 515:
      return 515;
    default:
      return 0;
  }
}

// Returns 1034 after a change to the area, and an unhandled type comes back unchanged.
int TP_Event(int type, int detail, int x, int y, int width, int height) {
  TraspPanelState* st = &TraspPanel;
  switch (type) {
    case 768:
      Cfg.win_transparency.x = static_cast<int16_t>(x);
      Cfg.win_transparency.y = static_cast<int16_t>(y);
      Cfg.win_transparency.width = static_cast<int16_t>(width);
      Cfg.win_transparency.height = static_cast<int16_t>(height);
      st->width = width;
      st->height = height;
      Full(st);
      return 0;
    case 769:
      if (detail == 0) Full(st);
      return 0;
    case 771: {
      int color = -1, pair = -1;
      int result = TP_Press(st, x, y, &color, &pair);
      if (color >= 0 && panel_ui && panel_ui->subst_setup) {
        // The dialog may send further events before it returns; the lock makes TP_Press ignore
        // presses and TraspTable refuse to close meanwhile.
        st->lock = 1;
        panel_ui->subst_setup(color, pair);
        st->lock = 0;
        result = 1034;
      }
      if (result == 1034) {
        Full(st);
        Area_update();
      }
      return result;
    }
    case 778:
      TraspTable(4);
      return 0;
    case 779:
      return TraspTable(32);
    case 783: {
      const int result = TP_Command(st, detail);
      if (result == 1034) {
        Full(st);
        Area_update();
      }
      return result;
    }
    case 792:
      // The inner max keeps the upper bound from being -1 when there are no rows, which std::clamp
      // does not allow. TP_Rows then pulls the start back to a full page.
      st->t_start = std::clamp(detail, 0, std::max(0, st->colors - 1));
      TP_Rows(st);
      if (PanelOpen() && panel_ui->redraw) panel_ui->redraw(1);
      return 0;
    default:
      return type;
  }
}

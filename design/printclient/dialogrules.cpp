// Rules of the print dialog, its preview, the paper windows and the printer
// setup window with its printer dialogs: geometry, value reductions, what a
// click changes and what enables a button. Keeps no state; every function
// works on the caller's records.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "design/printclient/printwin.h"
#include "msgcat/msgcat.h"

// ---------------------------------------------------------------------------
// Print preview

namespace {

constexpr double kSheetOverlap = 3.0;  // mm: sheets of a tiled print overlap by this much

// The 1e-9 slack stops a value that is already a whole number of steps from gaining one through
// floating-point noise. With step 207, 414 stays 414 and 415 becomes 621. The step must be above
// zero.
double RoundUpTo(double value, double step) { return std::ceil(value / step - 1e-9) * step; }

}  // namespace

// The frame is the page, or for a tiled print the measured size grown to whole sheets, and is
// fitted into the PV_WIDTH by PV_HEIGHT area and centred there. An empty frame returns with scale
// still 0, which PV_Redraw takes as nothing to draw.
PreviewGeometry PV_Geometry(const LayoutSettings* s, int measured_w, int measured_h, double paper_w,
                            double paper_h) {
  PreviewGeometry g{};
  g.frame_w = s->page_w;
  g.frame_h = s->page_h;
  // Neighbouring sheets share the overlap, so each further sheet adds only this much: 207 mm for
  // 210 mm paper. Paper no larger than the overlap would give a step of zero or less, hence the
  // test in sheets.
  const double step_w = paper_w - kSheetOverlap, step_h = paper_h - kSheetOverlap;
  const bool sheets = s->tiled && step_w > 0 && step_h > 0;
  if (s->tiled) {
    g.frame_w = measured_w;
    g.frame_h = measured_h;
    if (sheets) {
      // At least 1 mm is assumed, so a layout that measures as empty still shows one sheet step.
      g.frame_w = RoundUpTo(std::max(measured_w, 1), step_w);
      g.frame_h = RoundUpTo(std::max(measured_h, 1), step_h);
    }
  }
  // A missing height is filled in with A4 proportions: a width of 210 gives 297.
  if (g.frame_h <= 0) g.frame_h = g.frame_w * 297.0 / 210.0;
  if (g.frame_w <= 0 || g.frame_h <= 0) return g;
  // Scale is frame units per preview pixel. The larger ratio wins, because the smaller one would
  // push the other side out of the area.
  g.scale = std::max(static_cast<float>(g.frame_w) / PV_WIDTH, static_cast<float>(g.frame_h) / PV_HEIGHT);
  // The lower bound keeps a very narrow frame visible as one pixel; the upper one absorbs float
  // rounding.
  g.width = std::clamp(static_cast<int>(static_cast<float>(g.frame_w) / g.scale), 1, PV_WIDTH);
  g.height = std::clamp(static_cast<int>(static_cast<float>(g.frame_h) / g.scale), 1, PV_HEIGHT);
  g.x = PV_X + (PV_WIDTH - g.width) / 2;
  g.y = PV_Y + (PV_HEIGHT - g.height) / 2;
  if (sheets) {
    g.step_x = static_cast<int>(static_cast<float>(step_w) / g.scale);
    g.step_y = static_cast<int>(static_cast<float>(step_h) / g.scale);
    if (g.step_x < 1 || g.step_y < 1) g.step_x = g.step_y = 0;  // a line per pixel shows nothing
  }
  return g;
}

// Works on a copy of the settings, so the page, profile and resolution set here don't reach the
// caller. The page is cleared to white even when there is no layout procedure or no usable scale.
PreviewGeometry PV_Redraw(const LayoutSettings* layout, double paper_w, double paper_h, PageRec* page) {
  LayoutSettings s = *layout;
  const LayoutProc proc = PC_LayoutOfKind(s.kind);
  s.profile = 0;
  s.page = page;
  s.resolution = 1;
  int mw = 0, mh = 0;
  // Only a tiled print needs the measuring call (0), since PV_Geometry ignores the measured size
  // otherwise. It runs at resolution 1, before the scale is known.
  if (s.tiled && proc) proc(0, &s, &mw, &mh);
  const PreviewGeometry g = PV_Geometry(&s, mw, mh, paper_w, paper_h);
  PAGE_Offset(page, 0, 0);
  PAGE_SetClip(page, 0, 0, 0, 0);
  PAGE_Clear(page, 0xFFFFFF);
  if (!proc || g.scale <= 0) return g;
  DrawLayout = proc;
  // Scale is units per pixel and resolution is pixels per unit, so one is the inverse of the
  // other: scale 0.5 gives resolution 2. This must be set before the drawing calls 1 to 3.
  s.resolution = 1.0 / g.scale;
  proc(1, &s, nullptr, nullptr);
  proc(2, &s, nullptr, nullptr);
  proc(3, &s, nullptr, nullptr);
  // The layout procedure draws on this same page and may have moved the offset or clip; the sheet
  // lines below count from the preview's own corner.
  PAGE_Offset(page, 0, 0);
  PAGE_SetClip(page, 0, 0, 0, 0);
  // A step of 0 means no sheet lines, and the test also keeps the loop from running forever
  // without advancing.
  if (g.step_x > 0)
    for (int x = 0; x < g.width; x += g.step_x) PAGE_FillRect(page, x, 0, 1, g.height, 0);
  if (g.step_y > 0)
    for (int y = 0; y < g.height; y += g.step_y) PAGE_FillRect(page, 0, y, g.width, 1, 0);
  return g;
}

// Relies on the global cell size BoundingBoxW by BoundingBoxH. With cells of 50 by 40 and 3
// columns, the point (120, 50) is column 2, row 1, so cell 5. Negative points are refused first
// because integer division would round -10 / 50 to column 0.
int PV_CellAt(const LayoutSettings* s, int x, int y) {
  if (BoundingBoxW <= 0 || BoundingBoxH <= 0 || x < 0 || y < 0) return -1;
  const int col = x / BoundingBoxW, row = y / BoundingBoxH;
  if (col >= s->columns || row >= s->rows) return -1;
  const int cell = row * s->columns + col;
  return cell < LAYOUT_CELLS ? cell : -1;
}

// A grid of one cell can't be switched off. A cell that is switched back on gets 1, whatever
// number it held before. Returns 1 only when a cell changed.
int PV_ToggleCell(LayoutSettings* s, int cell) {
  if (cell < 0 || cell >= LAYOUT_CELLS || s->columns * s->rows <= 1) return 0;
  s->cells[cell] = s->cells[cell] ? 0 : 1;
  return 1;
}

// ---------------------------------------------------------------------------
// Print dialog

void PD_FillCells(LayoutSettings* s, int columns, int rows, int colorways) {
  // Columns are settled first and rows take what is left, so the product never exceeds
  // LAYOUT_CELLS. If that were 100, 30 columns would allow at most 3 rows.
  s->columns = std::clamp(columns, 1, LAYOUT_CELLS);
  s->rows = std::clamp(rows, 1, LAYOUT_CELLS / s->columns);
  const int n = s->columns * s->rows;
  for (int i = 0; i < LAYOUT_CELLS; ++i) {
    // Cells beyond the grid are cleared. Without colorways each grid cell gets 1; otherwise cells
    // are numbered from 1 until the colorways run out, so 3 by 2 cells with 4 colorways hold 1, 2,
    // 3, 4, 0, 0. Numbers stop at 255, the most a cell's byte can hold.
    if (i >= n) s->cells[i] = 0;
    else if (colorways < 1) s->cells[i] = 1;
    else s->cells[i] = static_cast<uint8_t>(i < colorways && i < 255 ? i + 1 : 0);
  }
}

// Reads "page", optionally followed by ".subpage" and "/gamma": "12.3/220" gives page 12, subpage
// 3, gamma 220. A bad page returns 0 and changes nothing; a bad subpage or gamma is skipped and
// keeps its old value.
int PD_AtlasPage(LayoutSettings* s, const char* text, int* page, int max_page) {
  char* end = nullptr;
  const long p = strtol(text, &end, 10);
  if (end == text || p < 0 || p > max_page) return 0;
  *page = static_cast<int>(p);
  if (*end == '.') {
    const char* from = end + 1;
    const long sub = strtol(from, &end, 10);
    if (end != from && sub >= 0 && sub <= 135) s->atlas_subpage = static_cast<int32_t>(sub);
  }
  // When no digits follow the dot, strtol leaves end just behind it, so "12./220" still reaches
  // the gamma.
  if (*end == '/') {
    const char* from = end + 1;
    const long gamma = strtol(from, &end, 10);
    // Gamma is rounded down to a multiple of 5, so 223 is stored as 220. Values outside 20 to 500
    // are ignored, not clamped.
    if (end != from && gamma >= 20 && gamma <= 500) s->atlas_gamma = static_cast<int32_t>(gamma / 5 * 5);
  }
  return 1;
}

// Sets one side of the copy and derives the other from the image's proportions: a 400 by 300 image
// given width 200 gets height 150. The negated tests also turn away NaN.
void PD_CopySize(LayoutSettings* s, int width, double value, double image_w, double image_h) {
  if (!(value > 0) || !(image_w > 0) || !(image_h > 0)) return;
  if (width) {
    s->copy_w = value;
    s->copy_h = value * image_h / image_w;
  } else {
    s->copy_h = value;
    s->copy_w = value * image_w / image_h;
  }
  s->size_mode = 2;
}

// Each cell gets an equal share of the page, gaps not counted, and the smaller ratio makes the
// image fit both ways. A 200 by 280 page in 2 by 2 cells gives 100 by 140; a 50 by 100 image
// scales by 1.4 to 70 by 140. Unlike PD_CopySize, this leaves size_mode alone.
void PD_FitImage(LayoutSettings* s, double image_w, double image_h) {
  if (!(image_w > 0) || !(image_h > 0) || s->columns < 1 || s->rows < 1) return;
  const float scale = std::min(static_cast<float>(s->page_w / s->columns) / static_cast<float>(image_w),
                               static_cast<float>(s->page_h / s->rows) / static_cast<float>(image_h));
  s->copy_w = image_w * scale;
  s->copy_h = image_h * scale;
}

// Zero is accepted here, unlike in PD_CopySize, while negative values and NaN leave the record as
// it was.
void PD_CellSize(LayoutSettings* s, int width, double value) {
  if (!(value >= 0)) return;
  (width ? s->cell_w : s->cell_h) = value;
  s->size_mode = 2;
}

// Rounds up, so a partly filled last page counts: 25 entries at 4 by 6 per page give (25 + 23) /
// 24 = 2.
int PD_ChartPages(int entries, int columns, int rows) {
  if (entries <= 0 || columns < 1 || rows < 1) return 0;
  const int per_page = columns * rows;
  return (entries + per_page - 1) / per_page;
}

namespace {

constexpr double kPageCaptionMm = 4.0;  // a chart or atlas page's caption line

}  // namespace

// Divides the page among the grid cells after taking off the gaps between them, then each cell
// among its patches. A 200 mm page with 2 columns and a 10 mm gap leaves 95 mm each, or 19 mm for
// each of 5 patches. The caption is taken off once for the whole page.
void PD_AtlasPatch(LayoutSettings* s, int patch_columns, int patch_rows, double gap_x, double gap_y) {
  if (patch_columns < 1 || patch_rows < 1 || s->columns < 1 || s->rows < 1) return;
  const double across = (s->page_w - (s->columns - 1) * gap_x) / s->columns;
  const double down = (s->page_h - kPageCaptionMm - (s->rows - 1) * gap_y) / s->rows;
  s->copy_w = std::max(across / patch_columns, 0.0);
  s->copy_h = std::max(down / patch_rows, 0.0);
}

// Unlike PD_AtlasPatch, this reserves a caption line for each chart and takes the patch gap off
// each patch. On a 210 mm page, 2 columns with a 10 mm gap get 100 mm each; 8 patches get 12.5 mm,
// less a gap_w of 0.5 is 12.
void PD_FitPatches(LayoutSettings* s, int patch_columns, int patch_rows, double gap_x, double gap_y) {
  if (patch_columns < 1 || patch_rows < 1 || s->columns < 1 || s->rows < 1) return;
  const int c = s->columns, r = s->rows;
  double w, h;
  // In a turned chart the patch rows run across the page, so height and captions come out of the
  // page width. The grid of charts itself isn't turned.
  if (s->turned) {
    h = ((s->page_w - kPageCaptionMm * c - (c - 1) * gap_x) / c) / patch_rows - s->gap_h;
    w = ((s->page_h - (r - 1) * gap_y) / r) / patch_columns - s->gap_w;
  } else {
    w = ((s->page_w - (c - 1) * gap_x) / c) / patch_columns - s->gap_w;
    h = ((s->page_h - kPageCaptionMm * r - (r - 1) * gap_y) / r) / patch_rows - s->gap_h;
  }
  // Gaps and captions can use up more than the page has; the size then stops at zero instead of
  // going negative.
  s->copy_w = std::max(w, 0.0);
  s->copy_h = std::max(h, 0.0);
}

namespace {

// Layout of box_flags: bit 0 boxes on, bit 1 inside, bits 2-3 position, bits 4-6 label. Boxes on
// with position 2 and label 3 is 1 + 8 + 48 = 57.
constexpr uint8_t kBoxPositionShift = 2, kBoxPositionMask = 3 << kBoxPositionShift;
constexpr uint8_t kBoxLabelShift = 4, kBoxLabelMask = 7 << kBoxLabelShift;
constexpr int kBoxPositions = 4, kBoxLabels = 5, kCaptionPositions = 2;
constexpr int kTextMmMin = 3, kTextMmMax = 8;

// Takes a mask, not a bit number, and leaves the other flags as they are.
uint8_t Bit(uint8_t flags, uint8_t bit, int on) {
  return static_cast<uint8_t>(on ? flags | bit : flags & ~bit);
}

}  // namespace

// Stores one control's value in the preferences. An unknown control or a list index out of range
// returns 0 and leaves them untouched. PD_PrintChoiceValue is the inverse and must use the same
// encoding.
int PD_PrintChoice(PrefsRec* cfg, int control, int value) {
  switch (control) {
    case PD_BOXES: cfg->box_flags = Bit(cfg->box_flags, 1, value); return 1;
    case PD_BOXES_INSIDE: cfg->box_flags = Bit(cfg->box_flags, 2, value); return 1;
    case PD_BOX_POSITION:
      if (value < 0 || value >= kBoxPositions) return 0;
      // The old field has to be cleared before the new value goes in; otherwise changing position
      // 1 to 2 would leave 3.
      cfg->box_flags = static_cast<uint8_t>((cfg->box_flags & ~kBoxPositionMask) | (value << kBoxPositionShift));
      return 1;
    case PD_BOX_LABEL:
      if (value < 0 || value >= kBoxLabels) return 0;
      cfg->box_flags = static_cast<uint8_t>((cfg->box_flags & ~kBoxLabelMask) | (value << kBoxLabelShift));
      return 1;
    case PD_CAPTION_ON: cfg->caption_on = value ? 1 : 0; return 1;
    case PD_CAPTION_POSITION:
      if (value < 0 || value >= kCaptionPositions) return 0;
      cfg->caption_pos = static_cast<uint8_t>(value);
      return 1;
    case PD_TEXT_SIZE:
      if (value < 0 || value > kTextMmMax - kTextMmMin) return 0;
      // The list starts at 3 mm, so index 2 stores 5.
      cfg->text_mm = static_cast<uint8_t>(kTextMmMin + value);
      return 1;
    default: return 0;
  }
}

// Stored values outside a control's list are pulled back into it, so the result can be used as a
// list index.
int PD_PrintChoiceValue(const PrefsRec* cfg, int control) {
  switch (control) {
    case PD_BOXES: return cfg->box_flags & 1;
    case PD_BOXES_INSIDE: return (cfg->box_flags >> 1) & 1;
    case PD_BOX_POSITION: return (cfg->box_flags & kBoxPositionMask) >> kBoxPositionShift;
    // The three bits can hold up to 7 but only five labels exist; a stored 7 reads as 4.
    case PD_BOX_LABEL: return std::min((cfg->box_flags & kBoxLabelMask) >> kBoxLabelShift, kBoxLabels - 1);
    case PD_CAPTION_ON: return cfg->caption_on ? 1 : 0;
    case PD_CAPTION_POSITION: return cfg->caption_pos ? 1 : 0;
    case PD_TEXT_SIZE: return std::clamp(static_cast<int>(cfg->text_mm), kTextMmMin, kTextMmMax) - kTextMmMin;
    default: return 0;
  }
}

// Pairs each macro with the index of its description in MSX, which PD_MacroLabel joins into one
// line.
const PdMacro PD_MacroList[PD_MACROS] = {{"$p", 113}, {"$n", 96}, {"$v", 97},  {"$c", 98},
                                         {"$s", 67},  {"$r", 66}, {"$e", 68},  {"$t", 99},
                                         {"$d", 100}, {"$m", 101}, {"$y", 102}};

// A bad index gives an empty string, and a size of 0 writes nothing.
void PD_MacroLabel(int i, char* out, size_t size) {
  if (i < 0 || i >= PD_MACROS) {
    if (size) out[0] = 0;
    return;
  }
  snprintf(out, size, "%s = %s", PD_MacroList[i].macro, MSX[PD_MacroList[i].message]);
}

// ---------------------------------------------------------------------------
// Papers

const char* const PC_StandardPapers[10] = {"A4: 210x297", "A3: 297x420", "A2: 420x594", "A1: 594x840",
                                           "A0: 840x1188", "A4R: 297x210", "A3R: 420x297", "A2R: 594x420",
                                           "A1R: 840x594", "A0R: 1188x840"};

// The measures are read out of the list text itself, so each entry must keep the form "name: WxH"
// with no space inside the name. The whole text, measures included, becomes the paper's name.
int PP_Standard(int index, char* name, size_t size, int* width, int* height) {
  if (index < 0 || index >= 10) return 0;
  int w = 0, h = 0;
  // The skipped word doesn't count in sscanf's result, so 2 means both numbers were read.
  if (sscanf(PC_StandardPapers[index], "%*s %dx%d", &w, &h) != 2) return 0;
  snprintf(name, size, "%s", PC_StandardPapers[index]);
  *width = w;
  *height = h;
  return 1;
}

int PP_OkEnabled(const char* name, int width, int height) {
  // Looking one character past the limit is enough to tell a name that is too long from one that
  // just fits.
  const size_t n = strnlen(name, PC_PAPER_NAME_MAX + 1);
  return n > 0 && n <= static_cast<size_t>(PC_PAPER_NAME_MAX) && width >= 1 && width <= PC_PAPER_MM_MAX &&
         height >= 1 && height <= PC_PAPER_MM_MAX;
}

// The first empty name ends the list, so papers must be stored without gaps.
int PP_Count(const PrinterRec* p) {
  int n = 0;
  while (n < PRINTER_PAPERS && p->papers[n].name[0]) ++n;
  return n;
}

// A name that is too long is tested before PP_OkEnabled so that it gets its own result code. An
// index beyond PP_Count would put the paper behind the empty name that ends the list; PP_Add
// passes exactly the count.
int PP_Set(PrinterRec* p, int index, const char* name, int width, int height) {
  if (index < 0 || index >= PRINTER_PAPERS) return PC_REFUSED;
  if (strnlen(name, PC_PAPER_NAME_MAX + 1) > static_cast<size_t>(PC_PAPER_NAME_MAX)) return PC_TOO_LONG;
  if (!PP_OkEnabled(name, width, height)) return PC_REFUSED;
  PaperSize& s = p->papers[index];
  memset(s.name, 0, sizeof s.name);
  snprintf(s.name, sizeof s.name, "%s", name);
  s.width = static_cast<uint16_t>(width);
  s.height = static_cast<uint16_t>(height);
  return PC_OK;
}

int PP_Add(PrinterRec* p, const char* name, int width, int height) {
  const int n = PP_Count(p);
  if (n >= PRINTER_PAPERS) return PC_FULL;
  return PP_Set(p, n, name, width, height);
}

// Later papers move down one place and the freed last record is zeroed, which keeps the list free
// of gaps and properly ended.
void PP_Remove(PrinterRec* p, int index) {
  const int n = PP_Count(p);
  if (index < 0 || index >= n) return;
  std::copy(p->papers + index + 1, p->papers + n, p->papers + index);
  memset(&p->papers[n - 1], 0, sizeof p->papers[n - 1]);
  // A selection on the last paper would now point past the end: with 3 papers, 2 becomes 1. Index
  // 0 stays 0 even when the list becomes empty.
  if (p->paper >= n - 1 && p->paper > 0) p->paper = static_cast<uint8_t>(p->paper - 1);
}

void PP_Text(const PaperSize* paper, char* out, size_t size) {
  // The precision limits the read to the name field, so a name that fills it without a final zero
  // is still printed correctly.
  snprintf(out, size, "'%.*s' [%d x %d mm]", static_cast<int>(sizeof paper->name), paper->name, paper->width,
           paper->height);
}

// ---------------------------------------------------------------------------
// Printer setup window

namespace {

constexpr int kSetupRows = 14;

}  // namespace

// Copies the whole record behind the last one, or returns PC_FULL with the list unchanged.
int PS_Append(PrinterRec* list, const PrinterRec* printer) {
  const int n = PR_Count(list);
  if (n >= PRINTER_LIST_RECORDS) return PC_FULL;
  list[n] = *printer;
  return PC_OK;
}

// Closes the gap and zeroes the freed record, as PP_Remove does for papers. The selection isn't
// adjusted here; PS_Buttons treats a cursel past the end as no selection.
void PS_Remove(PrinterRec* list, int index) {
  const int n = PR_Count(list);
  if (index < 0 || index >= n) return;
  std::copy(list + index + 1, list + n, list + index);
  memset(&list[n - 1], 0, sizeof list[n - 1]);
}

// Rows are 16 pixels high from y 25, so y 60 is row 2. A click with x from 22 to 36 on a printer's
// row flips its hidden flag and keeps the selection; other clicks select the row, or clear the
// selection when no printer is there.
void PS_Click(SetupState* st, PrinterRec* list, int x, int y) {
  const int row = (y - 25) / 16;
  const bool named = row >= 0 && row < kSetupRows && row < PR_Count(list);
  if (x > 21 && x < 37 && named) {
    list[row].hidden = list[row].hidden ? 0 : 1;
    return;
  }
  st->cursel = named ? row : -1;
}

// Without a valid selection all three buttons are off. The second needs only a selection; the
// first and third also depend on the printer's port type.
SetupButtons PS_Buttons(const SetupState* st, const PrinterRec* list) {
  if (st->cursel < 0 || st->cursel >= PR_Count(list)) return {0, 0, 0};
  const char t = list[st->cursel].port_type;
  return {!PR_PortIn(t, "H"), 1, !PR_PortIn(t, "WXL")};
}

void PS_PortText(const PrinterRec* p, char* out, size_t size) {
  // The copies are one byte longer than the fields, so an address or queue that fills its field
  // still ends in a zero.
  char addr[sizeof p->port_address + 1] = {}, queue[sizeof p->queue + 1] = {};
  memcpy(addr, p->port_address, sizeof p->port_address);
  memcpy(queue, p->queue, sizeof p->queue);
  // Parallel, SCSI and GPIB ports keep plain numbers in the first address bytes, as PL_Port writes
  // them, not text. The cast keeps values above 127 from turning negative.
  const int b0 = static_cast<uint8_t>(p->port_address[0]), b1 = static_cast<uint8_t>(p->port_address[1]);
  switch (p->port_type) {
    case PORT_PARALLEL: snprintf(out, size, "Velmora - Parallel port %d", b0); break;
    case PORT_SCSI: snprintf(out, size, "Velmora - SCSI Controller %d Device %d", b1, b0); break;
    case PORT_GPIB: snprintf(out, size, "Velmora - GPIB Device %d", b0); break;
    case PORT_FILE:
      snprintf(out, size, "Velmora - Output to file %s %s", addr[0] ? "into dir" : "", addr);
      break;
    case PORT_COMMAND: snprintf(out, size, "Velmora - Command pipe (%s)", addr); break;
    case PORT_LPR:
      // Gives "host,queue", the form PL_HostQueue reads, and drops the comma when there is no
      // queue.
      snprintf(out, size, "Velmora - LPR network printer at %s%s%s", addr, queue[0] ? "," : "", queue);
      break;
    case PORT_RAW: snprintf(out, size, "Velmora - RAW network printer at %s", addr); break;
    case PORT_REMOTE: snprintf(out, size, "Connected to remote host '%s'", addr); break;
    case PORT_SYSTEM: snprintf(out, size, "MacOS X - System printer (%s)", addr); break;
    case PORT_WINDOWS: snprintf(out, size, "Windows - System printer (%s)", addr); break;
    case PORT_LINUX: snprintf(out, size, "Linux - System printer (%s)", addr); break;
    default: snprintf(out, size, "System printer"); break;
  }
}

// ---------------------------------------------------------------------------
// Local printer dialog

int PL_PortEnabled(const PrinterRec* p, int code) {
  const DriverRec* d = PR_FindDriver(p->driver);
  const uint32_t mask = d ? d->port_mask : 0;
  switch (code) {
    case PS_PORT_NETWORK:
    case PS_PORT_COMMAND: return (mask & 2) ? 1 : 0;
    case PS_PORT_FILE: return (mask & 1) ? 1 : 0;
    default: return 0;  // parallel and SCSI entries stay disabled
  }
}

// Replaces the whole record, name and papers included, so earlier entries in it are lost. Unused
// template slots are ignored.
void PL_Template(PrinterRec* p, int index) {
  if (index < 0 || index >= 23 || !Prns[index].name[0]) return;
  *p = Prns[index];
}

void PL_Driver(PrinterRec* p, int index) {
  if (index < 0 || index >= 15 || !Drvs[index].name) return;
  memset(p->driver, 0, sizeof p->driver);
  snprintf(p->driver, sizeof p->driver, "%s", Drvs[index].name);
  p->dpi = static_cast<uint16_t>(Drvs[index].dpi);
  // The old port may not suit the new driver, so it has to be chosen again; PL_OkEnabled refuses a
  // record without a port when the mask is above 1.
  p->port_type = 0;
}

// The mode is cleared first, so an unknown driver or an index outside its list leaves it empty.
// The loop stops at the first null entry and so never reads a mode past the list's end.
void PL_Mode(PrinterRec* p, int index) {
  const DriverRec* d = PR_FindDriver(p->driver);
  memset(p->mode, 0, sizeof p->mode);
  if (!d || index < 0) return;
  for (int i = 0; i < 20 && d->modes[i]; ++i)
    if (i == index) {
      snprintf(p->mode, sizeof p->mode, "%s", d->modes[i]);
      return;
    }
}

// The code holds the port type in bits 8-15 and two small numbers in the low byte. For a SCSI port
// a low byte of 0x25 stores 2 and 5, which the label functions show as device 2 on controller 5.
void PL_Port(PrinterRec* p, int code) {
  p->port_type = 0;
  memset(p->port_address, 0, sizeof p->port_address);
  memset(p->queue, 0, 40);
  p->port_type = static_cast<char>((code >> 8) & 0xFF);
  if (p->port_type == PORT_SCSI || p->port_type == PORT_GPIB || p->port_type == PORT_PARALLEL) {
    p->port_address[0] = static_cast<char>((code >> 4) & 15);
    p->port_address[1] = static_cast<char>(code & 15);
  }
}

// Splits at the first comma into host and queue. Both lengths are checked before anything is
// written, so PC_TOO_LONG leaves the record as it was. Text without a comma keeps the old queue.
int PL_HostQueue(PrinterRec* p, const char* text) {
  const char* comma = strchr(text, ',');
  const size_t host = comma ? static_cast<size_t>(comma - text) : strlen(text);
  if (host > static_cast<size_t>(PC_PORT_TEXT_MAX)) return PC_TOO_LONG;
  if (comma && strlen(comma + 1) > static_cast<size_t>(PC_QUEUE_MAX)) return PC_TOO_LONG;
  memset(p->port_address, 0, sizeof p->port_address);
  // Copies no final zero; the memset before it supplies the end.
  memcpy(p->port_address, text, host);
  if (comma) {
    memset(p->queue, 0, sizeof p->queue);
    snprintf(p->queue, sizeof p->queue, "%s", comma + 1);
  }
  return PC_OK;
}

// Types without a case here, including the 0 that PL_Driver leaves, show as "Undefined".
void PL_PortLabel(const PrinterRec* p, char* out, size_t size) {
  const int b0 = static_cast<uint8_t>(p->port_address[0]), b1 = static_cast<uint8_t>(p->port_address[1]);
  switch (p->port_type) {
    case PORT_PARALLEL: snprintf(out, size, "Parallel port %d", b0); break;
    case PORT_SCSI: snprintf(out, size, "SCSI controller %d device %d", b1, b0); break;
    case PORT_GPIB: snprintf(out, size, "GPIB device %d", b0); break;
    case PORT_FILE: snprintf(out, size, "Output to file"); break;
    case PORT_LPR: snprintf(out, size, "LPR network printer"); break;
    case PORT_COMMAND: snprintf(out, size, "Command pipe"); break;
    default: snprintf(out, size, "Undefined"); break;
  }
}

// A null typed_name or typed_port means no text was typed for it, and the record's own value is
// judged instead.
int PL_OkEnabled(const PrinterRec* p, const char* typed_name, const char* typed_port) {
  const DriverRec* d = PR_FindDriver(p->driver);
  if (!d) return 0;  // a record whose driver the suite does not have cannot be kept
  if (typed_name && (!typed_name[0] || strlen(typed_name) > static_cast<size_t>(PC_PRINTER_NAME_MAX))) return 0;
  if (!typed_name && !p->name[0]) return 0;
  if (typed_port) {
    // Only an LPR address has a queue part; for other ports a comma is ordinary text and counts
    // towards the length.
    const char* comma = p->port_type == PORT_LPR ? strchr(typed_port, ',') : nullptr;
    const size_t host = comma ? static_cast<size_t>(comma - typed_port) : strlen(typed_port);
    if (host > static_cast<size_t>(PC_PORT_TEXT_MAX)) return 0;
    if (comma && strlen(comma + 1) > static_cast<size_t>(PC_QUEUE_MAX)) return 0;
  }
  if (p->port_type == PORT_COMMAND || p->port_type == PORT_LPR) {
    if (!typed_port && !p->port_address[0]) return 0;
    if (typed_port && !typed_port[0]) return 0;
  }
  // A missing port is accepted only when the mask is 0 or 1, that is, when PL_PortEnabled offers
  // neither network nor command ports.
  return p->port_type != 0 || d->port_mask <= 1;
}

// Turns the printer table received from another host into records that print through that host.
// The result list is emptied first, so a refused host name or an unreadable table leaves no old
// entries behind.
int PL_RemoteList(uint8_t mark, std::span<const uint8_t> bytes, const char* host, std::vector<PrinterRec>* out) {
  out->clear();
  if (strlen(host) > static_cast<size_t>(PC_PORT_TEXT_MAX) || !host[0]) return 0;
  // The table reader checks the whole file: the order mark it expects, then
  // the records as received (at most the table's size).
  std::vector<uint8_t> file(PRINTER_LIST_BYTES, 0);
  file[0] = 'I';
  memcpy(file.data() + 1, bytes.data(), std::min(bytes.size(), PRINTER_LIST_BYTES - 1));
  // A short reply also shortens the file, so the reader sees the length that arrived and not the
  // zero padding.
  if (bytes.size() < PRINTER_LIST_BYTES - 1) file.resize(1 + bytes.size());
  std::vector<PrinterRec> list(PRINTER_LIST_RECORDS);
  const int n = PR_ParseTable(file, list.data());
  auto swap16 = [](uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); };
  for (int i = 0; i < n; ++i) {
    PrinterRec r = list[i];
    // The file was marked 'I' whatever the sender's order, so its 16-bit fields are swapped here
    // when the real mark differs: 600 dpi read as 22530 becomes 600 again. Papers end at the first
    // empty name, as in PP_Count.
    if (mark != 'I') {
      r.dpi = swap16(r.dpi);
      for (int k = 0; k < PRINTER_PAPERS && r.papers[k].name[0]; ++k) {
        r.papers[k].width = swap16(r.papers[k].width);
        r.papers[k].height = swap16(r.papers[k].height);
      }
    }
    // Printers that are themselves remote or print to a file on that host are left out, so the
    // result can be shorter than the table.
    if (r.port_type == PORT_REMOTE || r.port_type == PORT_FILE) continue;
    // The original port type and address are replaced by the host's name, which was checked for
    // length above. Other fields, such as driver, mode and papers, stay as received.
    r.port_type = PORT_REMOTE;
    memset(r.port_address, 0, sizeof r.port_address);
    snprintf(r.port_address, sizeof r.port_address, "%s", host);
    out->push_back(r);
  }
  return static_cast<int>(out->size());
}

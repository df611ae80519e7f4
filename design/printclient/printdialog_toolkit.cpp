// The print dialog through the toolkit, with its live preview: the printer,
// paper and profile choice, the layout settings of an image, a chart or an
// atlas page, and printing through the page writer. The rules live in
// dialogrules.cpp and profiles.cpp; the preview raster and window live while
// the dialog is open.
#include "design/printclient/printclient_toolkit.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "design/base/globals.h"
#include "design/base/prefs.h"
#include "design/base/shellui.h"
#include "design/charts/charts.h"
#include "design/imagestore/imagestore.h"
#include "design/printclient/printwin.h"
#include "msgcat/msgcat.h"
#include "platform/platform.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

namespace {

// The state of a normal control. Controls created with XWS_ENABLED alone start hidden.
constexpr uint32_t kOn = XWS_ENABLED | XWS_VISIBLE;
// Controls: by the catalogue message of their label where there is one.
enum {
  // XwFind looks controls up by these numbers, so they must stay distinct within the window. The
  // second box of a pair mostly has the first one's number with a zero added, as 126 and 1260. The
  // macro labels take PD_MACROS consecutive numbers from kMacroLabel.
  kPrinter = 113, kPaper = 114, kProfile = 389, kProfiles = 813, kPrint = 104, kCancel = 41,
  kCopies = 122, kWidth = 67, kHeight = 68, kReal = 118, kFit = 123, kCustom = 716, kTiled = 807,
  kGrid = 125, kGapX = 126, kGapY = 1260, kCaption = 1210, kFirst = 185, kLast = 186,
  kTurned = 808, kCellOn = 124, kCellW = 1240, kCellH = 1241, kBoxW = 1270, kBoxH = 1271,
  kPatchGapX = 830, kPatchGapY = 8300, kMacroLabel = 2000,
};

// The pop-ups of the colour boxes, the caption and the text size.
const char* const kBoxPositions[] = {"Sopra", "Sotto", "A destra", "A sinistra", nullptr};
// The row picked in one of these pop-ups is handed to PD_PrintChoice as it is, so the order of the
// texts is part of their meaning. The null ends the list.
const char* const kBoxLabels[] = {"Nessuno", "Sopra", "In alto", "In basso", "Sotto", nullptr};
const char* const kCaptionPositions[] = {"Sopra", "Sotto", nullptr};
const char* const kTextSizes[] = {"3mm", "4mm", "5mm", "6mm", "7mm", "8mm", nullptr};
// The choices that Refresh reads back from Cfg into their controls.
constexpr int kChoices[] = {PD_BOXES, PD_BOXES_INSIDE, PD_BOX_POSITION, PD_BOX_LABEL,
                            PD_CAPTION_ON, PD_CAPTION_POSITION, PD_TEXT_SIZE};

// One instance lives on the stack of PC_PrintDialog while the dialog runs, and D points to it so
// that the helpers can reach it.
struct Dialog {
  XwWindow* wnd = nullptr;
  XwWindow* preview = nullptr;
  PageRec* page = nullptr;
  PreviewGeometry geometry{};
  int kind = 0;
  bool image = false;
  double image_w = 0, image_h = 0;   // mm
  int colorways = 0;
  int max_page = 0;
  int patch_columns = 0, patch_rows = 0;  // of a chart or atlas page
  bool macros_shown = false;              // the caption macro labels in place of the preview
  // Hidden printers get no row, so rows and indexes drift apart: with record 1 hidden, rows 0 and
  // 1 stand for records 0 and 2.
  std::vector<int> printer_of_row;   // pop-up row -> table index
  std::vector<PcProfileEntry> profiles;
  // Owned by the dialog: Refresh replaces it, and PC_PrintDialog unloads the last one after
  // printing.
  CcsHandle gamut = 0;
  // The texts of three pop-ups: slot 0 printers, 1 papers, 2 profiles. ptrs holds pointers into
  // them for the toolkit.
  std::vector<std::string> texts[3];
  std::vector<const char*> ptrs[3];
};

// Non-null from the start of the dialog until after printing, which also keeps a second dialog
// from starting meanwhile.
Dialog* D = nullptr;

PrinterRec& Printer() { return PR_list[Cfg.printer < PRINTER_LIST_RECORDS ? Cfg.printer : 0]; }

// Null for a control that this kind of dialog did not create; callers test for it, which lets
// Refresh serve all kinds with one body.
XwWindow* Ctl(int id) { return D && D->wnd ? XwFind(D->wnd, id) : nullptr; }

// The pointers lead into texts[slot], so whoever changes those strings must come back here to
// rebuild them before the list is used again.
void SetList(int slot, int id, int current) {
  D->ptrs[slot].clear();
  for (const std::string& t : D->texts[slot]) D->ptrs[slot].push_back(t.c_str());
  D->ptrs[slot].push_back(nullptr);
  if (XwWindow* c = Ctl(id)) {
    XwSetText(c, D->ptrs[slot].data());
    XwSetValue(c, current);
  }
}

void SetNumber(int id, double v) {
  char text[32];
  snprintf(text, sizeof text, "%.3f", v);
  if (XwWindow* c = Ctl(id)) XwSetText(c, text);
}

void ShowPreview() {
  // The macro labels cover the same area, so nothing may be painted over them while they show.
  if (!D->preview || !D->page || D->macros_shown) return;
  const PreviewGeometry& g = D->geometry;
  // The width is still zero until RedrawPreview has worked out a geometry.
  if (g.width <= 0 || UI_Layout.page_w == 0) return;
  XwMove(D->preview, g.x, g.y, g.width, g.height);
  XwShow(D->preview, 1);
  XwSet(D->preview);
  XwPutImageData(0, 0, g.width, g.height, D->page->pixels);
  XwFlush();
}

// Draws into the raster and keeps the resulting geometry; ShowPreview can then repaint after an
// expose without drawing the layout again.
void RedrawPreview() {
  if (!D->page) return;
  const PrinterRec& p = Printer();
  const PaperSize& paper = p.papers[p.paper < PRINTER_PAPERS ? p.paper : 0];
  D->geometry = PV_Redraw(&UI_Layout, paper.width, paper.height ? paper.height : 297, D->page);
  ShowPreview();
}

// Reports the first thing that is missing, in the order profile, connection, gamut. Called by
// Refresh, on expose and by the timer, so the line and the Print button follow a server that
// connects or drops out while the dialog is open.
void StatusLine() {
  const PrinterRec& p = Printer();
  char text[200];
  // Kept for the two states that prevent printing; the others set it to 0.
  uint32_t colour = 0x0000FF;
  PrintServerEntry* server = FindPrintServer(&p);
  const bool connected = server && server->connection > 0;
  if (!p.profile[0] || D->profiles.empty()) {
    snprintf(text, sizeof text, "%s", MSX[814]);
  } else if (!connected) {
    if (p.port_type == PORT_REMOTE) snprintf(text, sizeof text, "%s %.*s", MSX[816], 40, p.port_address);
    else snprintf(text, sizeof text, "%s", MSX[815]);
  } else if (!D->gamut) {
    colour = 0;
    snprintf(text, sizeof text, "%s", MSX[817]);
  } else {
    colour = 0;
    uint32_t when = 0;
    CCS_GetInfo(D->gamut, nullptr, &when, nullptr, nullptr, nullptr);
    const time_t t = when;
    struct tm lt;
    char date[80] = "";
    if (localtime_r(&t, &lt)) strftime(date, sizeof date, "%c", &lt);
    snprintf(text, sizeof text, "%s %s", MSX[818], date);
  }
  XwSet(D->wnd);
  XwDrawText(FT_SMALL, 0, 102, 58, 420, 20, text, colour, 0xFFFFFFFF);
  // A missing gamut does not disable printing: only the profile and the connection count here.
  if (XwWindow* c = Ctl(kPrint)) XwEnable(c, p.profile[0] && !D->profiles.empty() && connected);
}

// Brings every control in line with Cfg, the printer record and UI_Layout, after each change. The
// order matters: the printer decides the papers and profiles, the paper sets the page size, and
// fitting and preview need that size.
void Refresh() {
  PrinterRec& p = Printer();
  // Printer and paper.
  int row = 0;
  for (size_t i = 0; i < D->printer_of_row.size(); ++i)
    if (D->printer_of_row[i] == Cfg.printer) row = static_cast<int>(i);
  if (XwWindow* c = Ctl(kPrinter)) XwSetValue(c, row);
  D->texts[1].clear();
  const int papers = PP_Count(&p);
  // The length is limited because a name may fill its 40 bytes without a terminator.
  for (int i = 0; i < papers; ++i) D->texts[1].push_back(std::string(p.papers[i].name, strnlen(p.papers[i].name, 40)));
  // Done before the paper is used as an index: the number may be left from a longer paper list.
  if (p.paper >= papers) p.paper = 0;
  SetList(1, kPaper, p.paper);
  UI_Layout.page_w = p.papers[p.paper].width;
  UI_Layout.page_h = p.papers[p.paper].height ? p.papers[p.paper].height : 297;
  // Profiles.
  D->profiles = PC_PrinterProfiles(&p);
  const int sel = PC_SelectCurrentProfile(&p, D->profiles);
  D->texts[2].clear();
  for (const auto& e : D->profiles) D->texts[2].push_back(e.name);
  SetList(2, kProfile, sel);
  if (XwWindow* c = Ctl(kProfiles)) XwEnable(c, !PR_PortIn(p.port_type, "H") || p.port_type == 0);
  // The old gamut is released before the new one is loaded, as nothing else would unload it once
  // the handle is overwritten.
  if (D->gamut) CCS_Unload(D->gamut);
  D->gamut = LoadPrinterGamut(&p);
  // Settings.
  char text[64];
  snprintf(text, sizeof text, "%d", UI_Layout.copies);
  if (XwWindow* c = Ctl(kCopies)) XwSetText(c, text);
  if (D->kind == PRINT_IMAGE) {
    SetNumber(kWidth, UI_Layout.copy_w);
    SetNumber(kHeight, UI_Layout.copy_h);
  }
  SetNumber(kGapX, Cfg.gap_x);
  SetNumber(kGapY, Cfg.gap_y);
  if (D->kind == PRINT_IMAGE) {
    SetNumber(kCellW, UI_Layout.cell_w);
    SetNumber(kCellH, UI_Layout.cell_h);
    if (XwWindow* c = Ctl(kCellOn)) XwSetValue(c, UI_Layout.cell_size_set);
    SetNumber(kBoxW, Cfg.box_w);
    SetNumber(kBoxH, Cfg.box_h);
    for (int id : kChoices)
      if (XwWindow* c = Ctl(id)) XwSetValue(c, PD_PrintChoiceValue(&Cfg, id));
  } else {
    SetNumber(kWidth, UI_Layout.copy_w);
    SetNumber(kHeight, UI_Layout.copy_h);
    SetNumber(kPatchGapX, UI_Layout.gap_w);
    SetNumber(kPatchGapY, UI_Layout.gap_h);
    if (XwWindow* c = Ctl(kTurned)) XwSetValue(c, UI_Layout.turned);
  }
  snprintf(text, sizeof text, "%dx%d", UI_Layout.columns, UI_Layout.rows);
  if (XwWindow* c = Ctl(kGrid)) XwSetText(c, text);
  if (XwWindow* c = Ctl(kTiled)) XwSetValue(c, UI_Layout.tiled);
  if (XwWindow* c = Ctl(kFit)) XwSetValue(c, UI_Layout.size_mode == 1);
  if (D->kind != PRINT_IMAGE) {
    // The first page is limited before the last, since it is the lower bound for the last and
    // std::clamp needs its bounds in order. First 5 and last 3 become 5 and 5.
    UI_Layout.first_page = static_cast<uint8_t>(std::clamp<int>(UI_Layout.first_page, 0, D->max_page));
    UI_Layout.last_page = static_cast<uint8_t>(std::clamp<int>(UI_Layout.last_page, UI_Layout.first_page, D->max_page));
    UI_Layout.atlas_subpage = std::clamp(UI_Layout.atlas_subpage, 0, 135);
    for (int id : {kFirst, kLast}) {
      const int page = id == kFirst ? UI_Layout.first_page : UI_Layout.last_page;
      int n = snprintf(text, sizeof text, "%d", page);
      // Page 12 with sub-page 3 and gamma 90 reads "12.3/090"; without a sub-page it is "12/090".
      if (D->kind == PRINT_ATLAS) {
        if (UI_Layout.atlas_subpage) n += snprintf(text + n, sizeof text - static_cast<size_t>(n), ".%d", UI_Layout.atlas_subpage);
        snprintf(text + n, sizeof text - static_cast<size_t>(n), "/%03d", UI_Layout.atlas_gamma);
      }
      if (XwWindow* c = Ctl(id)) XwSetText(c, text);
    }
  }
  // Fit is worked out anew on each refresh, so the copy or patch size follows a change of paper,
  // grid or gaps.
  if (UI_Layout.size_mode == 1) {
    if (D->kind == PRINT_IMAGE) PD_FitImage(&UI_Layout, D->image_w, D->image_h);
    else PD_FitPatches(&UI_Layout, D->patch_columns, D->patch_rows, Cfg.gap_x, Cfg.gap_y);
    if (D->kind != PRINT_IMAGE) {
      // The boxes were filled before fitting, so the patch size is written to them once more.
      SetNumber(kWidth, UI_Layout.copy_w);
      SetNumber(kHeight, UI_Layout.copy_h);
    }
  }
  RedrawPreview();
  StatusLine();
}

// The layout the pages are written with: the dialog's at the printer's
// resolution, through the loaded profile.
LayoutSettings PrintSettings() {
  const PrinterRec& p = Printer();
  LayoutSettings s = UI_Layout;
  // Converts dots per inch to the pixels per mm of the layouts: 300 dpi gives about 11.81. A
  // printer without a resolution counts as 300 dpi.
  s.resolution = (p.dpi ? p.dpi : 300) / 25.4;
  // The handle is only borrowed, so the gamut must stay loaded until the pages have been written.
  s.profile = D->gamut;
  // SavePrintPages puts its own band raster here.
  s.page = nullptr;
  return s;
}

// The caption box has the focus: its macro labels in place of the preview.
void ShowMacros(bool on) {
  // Set before anything else, because ShowPreview returns at once while it is true.
  D->macros_shown = on;
  for (int i = 0; i < PD_MACROS; ++i)
    if (XwWindow* c = Ctl(kMacroLabel + i)) XwShow(c, on);
  if (D->preview) XwShow(D->preview, !on);
  if (!on) ShowPreview();
}

// Changes the settings and nothing on screen; the event loop calls Refresh afterwards. Rows
// outside a list are ignored, which leaves the earlier choice in place.
void Control(int item, int detail) {
  PrinterRec& p = Printer();
  switch (item) {
    case kPrinter:
      if (detail >= 0 && detail < static_cast<int>(D->printer_of_row.size()))
        Cfg.printer = static_cast<uint8_t>(D->printer_of_row[static_cast<size_t>(detail)]);
      break;
    case kPaper:
      if (detail >= 0 && detail < PP_Count(&p)) p.paper = static_cast<uint8_t>(detail);
      break;
    case kProfile:
      if (detail >= 0 && detail < static_cast<int>(D->profiles.size())) {
        // The whole field is cleared so that no end of a longer name stays in the record.
        memset(p.profile, 0, sizeof p.profile);
        snprintf(p.profile, sizeof p.profile, "%s", D->profiles[static_cast<size_t>(detail)].name);
      }
      break;
    // The profile window may change the list, which the Refresh after this call reads again.
    case kProfiles: EditProfile(3); break;
    case kGrid: {
      int columns = UI_Layout.columns, rows = UI_Layout.rows;
      if (SelectLayout(10, 10, 20, 20, &columns, &rows)) PD_FillCells(&UI_Layout, columns, rows, D->colorways);
      break;
    }
    case kReal:
      UI_Layout.size_mode = 0;
      // Real size sets the cell as well as the copy to the size of the image.
      UI_Layout.copy_w = UI_Layout.cell_w = D->image_w;
      UI_Layout.copy_h = UI_Layout.cell_h = D->image_h;
      break;
    case kFit:
      // For an image this is one of three radio buttons and always selects mode 1. For patches it
      // is a check box, so clearing it has to give 0.
      UI_Layout.size_mode = D->kind == PRINT_IMAGE ? 1 : static_cast<uint8_t>(Ctl(kFit) ? XwGetValue(Ctl(kFit)) : 1);
      break;
    case kCustom: UI_Layout.size_mode = 2; break;
    case kTiled: UI_Layout.tiled = static_cast<uint8_t>(Ctl(kTiled) && XwGetValue(Ctl(kTiled)) ? 1 : 0); break;
    case kTurned: UI_Layout.turned = static_cast<uint8_t>(Ctl(kTurned) && XwGetValue(Ctl(kTurned)) ? 1 : 0); break;
    case kCellOn: UI_Layout.cell_size_set = static_cast<uint8_t>(Ctl(kCellOn) && XwGetValue(Ctl(kCellOn)) ? 1 : 0); break;
    case PD_BOXES:
    case PD_BOXES_INSIDE:
    case PD_CAPTION_ON:
      // Check boxes are asked for their state, whereas the pop-ups below bring the chosen row in
      // detail.
      if (XwWindow* c = Ctl(item)) PD_PrintChoice(&Cfg, item, XwGetValue(c));
      break;
    case PD_BOX_POSITION:
    case PD_BOX_LABEL:
    case PD_CAPTION_POSITION:
    case PD_TEXT_SIZE: PD_PrintChoice(&Cfg, item, detail); break;
    default: break;
  }
}

// Takes over the text of one edit box when Return is pressed; Refresh then writes the accepted
// value back, so the user sees any limit that was applied.
void Typed(int item) {
  char text[300] = "";
  if (XwWindow* c = Ctl(item)) XwGetText(c, text);
  switch (item) {
    // Text that is no number reads as 0 and becomes 1, and 300 becomes 255, the most the byte can
    // hold.
    case kCopies: UI_Layout.copies = static_cast<uint8_t>(std::clamp(atoi(text), 1, 255)); break;
    case kWidth:
    case kHeight:
      if (D->kind == PRINT_IMAGE) PD_CopySize(&UI_Layout, item == kWidth, strtod(text, nullptr), D->image_w, D->image_h);
      else if (item == kWidth) UI_Layout.copy_w = std::max(strtod(text, nullptr), 0.0), UI_Layout.size_mode = 2;
      else UI_Layout.copy_h = std::max(strtod(text, nullptr), 0.0), UI_Layout.size_mode = 2;
      break;
    case kGapX: Cfg.gap_x = std::clamp(strtod(text, nullptr), 0.0, 1000.0); break;
    case kGapY: Cfg.gap_y = std::clamp(strtod(text, nullptr), 0.0, 1000.0); break;
    case kCellW:
    case kCellH: PD_CellSize(&UI_Layout, item == kCellW, strtod(text, nullptr)); break;
    case kBoxW: Cfg.box_w = std::clamp(strtod(text, nullptr), 0.0, 1000.0); break;
    case kBoxH: Cfg.box_h = std::clamp(strtod(text, nullptr), 0.0, 1000.0); break;
    case kPatchGapX: UI_Layout.gap_w = std::clamp(strtod(text, nullptr), 0.0, 1000.0); break;
    case kPatchGapY: UI_Layout.gap_h = std::clamp(strtod(text, nullptr), 0.0, 1000.0); break;
    case kCaption: snprintf(Cfg.caption, sizeof Cfg.caption, "%s", text); break;
    case kFirst:
    case kLast: {
      int page = item == kFirst ? UI_Layout.first_page : UI_Layout.last_page;
      if (D->kind == PRINT_ATLAS) {
        // The settings go along because the atlas text, as Refresh writes it, holds the sub-page
        // and gamma besides the page.
        PD_AtlasPage(&UI_Layout, text, &page, D->max_page);
      } else {
        const int v = atoi(text);
        // Text that is no page number of the chart leaves the old page standing.
        if (v >= 1 && v <= D->max_page) page = v;
      }
      (item == kFirst ? UI_Layout.first_page : UI_Layout.last_page) = static_cast<uint8_t>(page);
      break;
    }
    default: break;
  }
}

}  // namespace

// Runs the dialog from start to end: it sets up D and UI_Layout, builds the controls for the kind,
// handles events until closed or printed, and writes the pages only after the window is gone.
// Every early return after D is set must clear it again, or no later dialog could open.
void PC_PrintDialog(int kind, int page, int sub_page, int gamma, int) {
  if (D) return;
  // Asks again after each half second until the printing thread is ready; an answer other than 1
  // gives up.
  while (PrintingSubSystemReady <= 0) {
    if (Confirm("i", MSX[811], MSX[812], MSX[41], nullptr) != 1) return;
    OS_Sleep(500);
  }
  if (PR_Count(PR_list) == 0) return;
  Dialog dialog;
  D = &dialog;
  dialog.kind = kind;
  dialog.image = kind == PRINT_IMAGE && Image.width > 0 && Image.height > 0;
  // The 1 avoids a division by zero when the image has no resolution. At 10 pixels per mm an image
  // 1000 pixels wide is 100 mm.
  const double res = Image.resolution > 0 ? Image.resolution : 1;
  dialog.image_w = Image.width / res;
  dialog.image_h = Image.height / res;
  dialog.colorways = Image.colorways ? Image.n_colorways : 0;
  if (kind == PRINT_CHART && Chart) {
    dialog.patch_columns = Chart->columns;
    dialog.patch_rows = Chart->rows;
    // Page numbers are kept in bytes, hence the limit of 255.
    dialog.max_page = std::min(PD_ChartPages(Chart->count, Chart->columns, Chart->rows), 255);
  } else if (kind == PRINT_ATLAS) {
    ColorAtlas_GetSize(&dialog.patch_columns, &dialog.patch_rows);
    dialog.max_page = 72;
  }
  if (kind == PRINT_CHART) dialog.max_page = std::max(dialog.max_page, 1);
  for (int i = 0; i < PRINTER_LIST_RECORDS && PR_list[i].name[0]; ++i)
    if (!PR_list[i].hidden) {
      dialog.printer_of_row.push_back(i);
      dialog.texts[0].push_back(PR_list[i].name);
    }
  if (dialog.printer_of_row.empty()) {
    D = nullptr;
    return;
  }
  // The saved printer may since have been hidden or removed; the first listed one then takes its
  // place.
  if (std::find(dialog.printer_of_row.begin(), dialog.printer_of_row.end(), Cfg.printer) == dialog.printer_of_row.end())
    Cfg.printer = static_cast<uint8_t>(dialog.printer_of_row[0]);
  UI_Layout = LayoutSettings{};
  UI_Layout.kind = static_cast<uint8_t>(kind);
  UI_Layout.columns = UI_Layout.rows = 1;
  UI_Layout.copies = 1;
  UI_Layout.atlas_gamma = gamma > 0 ? gamma : 100;
  UI_Layout.atlas_subpage = sub_page;
  UI_Layout.first_page = UI_Layout.last_page = static_cast<uint8_t>(std::clamp(page, 0, 255));
  {
    const PrinterRec& p = Printer();
    const PaperSize& paper = p.papers[p.paper < PRINTER_PAPERS ? p.paper : 0];
    UI_Layout.page_w = paper.width;
    UI_Layout.page_h = paper.height ? paper.height : 297;
  }
  if (dialog.image) {
    PD_FillCells(&UI_Layout, 1, 1, 0);
    UI_Layout.cell_size_set = Image.repeat_view == 2 ? 1 : 0;
    UI_Layout.copy_w = UI_Layout.cell_w = dialog.image_w;
    UI_Layout.copy_h = UI_Layout.cell_h = dialog.image_h;
    // A repeat size set in the image replaces the image size as cell size, separately for width
    // and height.
    if (Image.repeat_width > 0) UI_Layout.cell_w = Image.repeat_width / res;
    if (Image.repeat_height > 0) UI_Layout.cell_h = Image.repeat_height / res;
  } else if (kind == PRINT_CHART) {
    UI_Layout.copy_w = 15;
    UI_Layout.copy_h = 12;
    UI_Layout.gap_w = UI_Layout.gap_h = 0.5;
  } else if (kind == PRINT_ATLAS) {
    PD_AtlasPatch(&UI_Layout, dialog.patch_columns, dialog.patch_rows, Cfg.gap_x, Cfg.gap_y);
  }
  // Without an image only the printer, paper and profile rows are built, and a low window is
  // enough.
  const int height = kind == PRINT_IMAGE ? (dialog.image ? 540 : 120) : 480;
  // Centred on the main window; 265 is half the dialog's width of 530.
  const int x = Gl.main_x + Gl.main_width / 2 - 265, y = Gl.main_y + Gl.main_height / 2 - height / 2;
  XwWindow* w = XwCreate(-221, x, y, 530, height, nullptr);
  if (!w) {
    D = nullptr;
    return;
  }
  dialog.wnd = w;
  XwSetTitle(w, MSX[104]);
  XwLabel(w, MSX[113], 0, 5, 5, 95, 24, kOn);
  // The pop-ups are created empty: SetList fills the printers once, just below, and Refresh fills
  // papers and profiles each time.
  static const char* const kNone[] = {nullptr};
  XwComboBox(w, kNone, kPrinter, 100, 5, 210, 24, kOn, 0);
  SetList(0, kPrinter, 0);
  XwComboBox(w, kNone, kPaper, 315, 5, 210, 24, kOn, 0);
  XwLabel(w, MSX[389], 0, 5, 32, 95, 24, kOn);
  XwComboBox(w, kNone, kProfile, 100, 32, 210, 24, kOn, 0);
  const bool layout = dialog.image || kind != PRINT_IMAGE;
  XwButton(w, MSX[813], kProfiles, 5, height - 30, 150, 24, kOn, 0);
  // Created hidden when there is nothing to lay out, so the dialog then serves for choosing the
  // printer, paper and profile.
  XwButton(w, MSX[104], kPrint, 530 - 190, height - 30, 90, 24, layout ? kOn : XWS_ENABLED, 0);
  XwButton(w, MSX[layout ? 41 : 297], kCancel, 530 - 95, height - 30, 90, 24, kOn, 0);
  if (layout) {
    int row = 90;
    // A label, or a check box standing for it, and one or two number boxes.
    auto line = [&](int label, int check, int id, int id2) {
      if (check) XwCheckBox(w, MSX[label], check, 5, row, kOn, 0);
      else XwLabel(w, MSX[label], 0, 5, row, 110, 24, kOn);
      XwEditBox(w, "", id, 115, row, 65, 24, kOn);
      if (id2) XwEditBox(w, "", id2, 185, row, 65, 24, kOn);
      row += 30;
    };
    // Unlike line, this does not move row on, so a label and further controls can share the row.
    auto popup = [&](const char* const* texts, int id, int x0, int width) {
      XwComboBox(w, texts, id, x0, row, width, 24, kOn, 0);
    };
    line(122, 0, kCopies, 0);
    if (kind == PRINT_IMAGE) {
      line(67, 0, kWidth, kHeight);
      XwCheckBox(w, MSX[118], kReal, 5, row, kOn | XWS_RADIO, 0);
      XwCheckBox(w, MSX[123], kFit, 90, row, kOn | XWS_RADIO, 0);
      XwCheckBox(w, MSX[716], kCustom, 170, row, kOn | XWS_RADIO, 1);
      row += 30;
      line(124, kCellOn, kCellW, kCellH);
    } else {
      line(kind == PRINT_CHART ? 761 : 185, 0, kFirst, kind == PRINT_CHART ? kLast : 0);
      if (kind == PRINT_ATLAS) line(186, 0, kLast, 0);
      line(127, 0, kWidth, kHeight);
      XwCheckBox(w, MSX[123], kFit, 5, row, kOn, 0);
      XwCheckBox(w, MSX[808], kTurned, 120, row, kOn, 0);
      row += 30;
      if (kind == PRINT_CHART) line(830, 0, kPatchGapX, kPatchGapY);
    }
    XwLabel(w, MSX[125], 0, 5, row, 110, 24, kOn);
    XwButton(w, "1x1", kGrid, 115, row, 65, 24, kOn, 0);
    row += 30;
    line(126, 0, kGapX, kGapY);
    XwCheckBox(w, MSX[807], kTiled, 5, row, kOn, 0);
    row += 30;
    if (kind == PRINT_IMAGE) {
      line(127, PD_BOXES, kBoxW, kBoxH);
      XwLabel(w, MSX[554], 0, 5, row, 60, 24, kOn);
      popup(kBoxPositions, PD_BOX_POSITION, 65, 95);
      XwCheckBox(w, MSX[718], PD_BOXES_INSIDE, 165, row, kOn, 0);
      row += 30;
      XwLabel(w, MSX[775], 0, 5, row, 110, 24, kOn);
      popup(kBoxLabels, PD_BOX_LABEL, 115, 135);
      row += 30;
      XwCheckBox(w, MSX[121], PD_CAPTION_ON, 5, row, kOn, Cfg.caption_on);
      XwEditBox(w, Cfg.caption, kCaption, 115, row, 135, 24, kOn);
      row += 30;
      XwLabel(w, MSX[554], 0, 5, row, 60, 24, kOn);
      popup(kCaptionPositions, PD_CAPTION_POSITION, 65, 85);
      XwLabel(w, MSX[829], 0, 155, row, 40, 24, kOn);
      popup(kTextSizes, PD_TEXT_SIZE, 195, 55);
      char label[300];
      for (int i = 0; i < PD_MACROS; ++i) {
        PD_MacroLabel(i, label, sizeof label);
        // Hidden at first and placed where the preview is; ShowMacros swaps the two while the
        // caption box has the focus.
        XwLabel(w, label, kMacroLabel + i, 260, 95 + 20 * i, 250, 24, XWS_ENABLED);
      }
    }
    dialog.page = PAGE_Alloc(PV_WIDTH, PV_HEIGHT);
    dialog.preview = XwCreate(w, PV_X, PV_Y, PV_WIDTH, PV_HEIGHT, nullptr);
  }
  // Drives the XE_TIMER events that renew the status line and the state of the Print button.
  XwTimer(w, 85, 1500);
  Refresh();
  XwShow(w, 1);
  // Declared outside the loop because it is filled while the dialog is open and used after it has
  // closed.
  PrintRequest request{};
  bool print = false;
  for (;;) {
    const int type = XwWaitEvent(w);
    if (type == 0 || type == XE_CLOSE) break;
    if (type == XE_TIMER) {
      StatusLine();
      continue;
    }
    if (type == XE_EXPOSE) {
      if (dialog.preview) {
        XwSet(w);
        XwDrawBevel(255, 90, 270, 350, 1);
        ShowPreview();
      }
      StatusLine();
      continue;
    }
    if (type == XE_PRESS1 && Inp.window == dialog.preview && kind == PRINT_IMAGE) {
      const int cell = PV_CellAt(&UI_Layout, Inp.x, Inp.y);
      if (cell >= 0) {
        // With fewer than two colourways a click has nothing to choose between and just toggles
        // the cell.
        if (dialog.colorways < 2) {
          PV_ToggleCell(&UI_Layout, cell);
        } else {
          // Row 0 empties the cell and row k puts in colourway k - 1, which is exactly how cells
          // are stored: row 2 shows Image.colorways[1].
          std::vector<const char*> names = {MSX[129]};
          for (int k = 0; k < dialog.colorways; ++k) names.push_back(Image.colorways[k].name);
          names.push_back(nullptr);
          const int k = XwPopupList(names.data(), UI_Layout.cells[cell]);
          // A result outside the list leaves the cell as it was.
          if (k >= 0 && k <= dialog.colorways) UI_Layout.cells[cell] = static_cast<uint8_t>(k);
        }
        RedrawPreview();
      }
      continue;
    }
    if (type == XE_EDIT_FOCUS) {
      if (Inp.item == kCaption && kind == PRINT_IMAGE) ShowMacros(Inp.detail != 0);
      continue;
    }
    if (type == XE_EDIT_RETURN) {
      Typed(Inp.item);
      Refresh();
      continue;
    }
    if (type != XE_CONTROL) continue;
    if (Inp.item == kCancel) break;
    if (Inp.item == kPrint) {
      // The dialog closes only once the page file has a name: a cancelled
      // name dialog leaves it open as it was.
      const LayoutSettings s = PrintSettings();
      if (!PC_NameRequest(&Printer(), &s, &request)) continue;
      print = true;
      break;
    }
    Control(Inp.item, static_cast<int>(Inp.detail));
    Refresh();
  }
  Inp.type = 0;
  XwTimer(w, 85, 0);
  XwDestroy(w);
  if (dialog.page) PAGE_Free(dialog.page);
  dialog.page = nullptr;
  dialog.preview = nullptr;
  // From here on Ctl finds nothing and PC_PrintDialogWindow returns null, although D stays set
  // while the pages are written.
  dialog.wnd = nullptr;
  // Paper and profile choices go straight into the printer table, so they are saved even when the
  // dialog was cancelled.
  if (!SavePrinterList()) Confirm("e", MSX[193], MSX[250], nullptr);
  if (print) {
    // Gives the settings the request was named with, since nothing has changed UI_Layout, the
    // printer or the gamut after the loop ended.
    const LayoutSettings s = PrintSettings();
    DrawLayout = PC_LayoutOfKind(s.kind);
    PC_PrintNamed(&Printer(), &s, &request);
  }
  // Must follow the printing, which draws through this profile.
  if (dialog.gamut) CCS_Unload(dialog.gamut);
  // Comes last because Printer settings for the pages are still read through D above.
  D = nullptr;
}

XwWindow* PC_PrintDialogWindow() { return D ? D->wnd : nullptr; }

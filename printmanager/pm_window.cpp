// Printer manager windows over the toolkit: builds the main window from its
// two dialog tables, binds each control to the core's rules, draws the queue
// list and the preview (outline from the core's geometry, or the canvas the
// preview server filled). Owns PM_MainWnd, PM_PreviewWnd and the canvas.
#include "printmanager/pm_window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "design/printclient/nc/nc.h"
#include "msgcat/msgcat.h"
#include "platform/platform.h"
#include "printmanager/printmanager.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"
#include "zef/zef.h"

// Runs the main window and its preview child: toolkit events become calls on the queue and layout
// code, and the controls are then refilled from the shared state. PM_Run opens the session,
// PM_OpenWindows sets up servers, image and windows in that order, and a timer polls the queue
// through Refill. Choices and typed values go into PM_Prefs, PM_Image or the printer record first,
// and MW_UpdateInfo, MW_UpdatePrinter and MW_UpdateButtons copy them back to the screen. Both
// window pointers are null before creation and after PM_End, and the drawing and update code tests
// for that.
XwWindow* PM_MainWnd = nullptr;
XwWindow* PM_PreviewWnd = nullptr;
uint32_t* PM_Canvas = nullptr;
// Ends the loop in PM_Run and tells it that PM_End has already done the closing work.
int PM_Ended = 0;
int PM_EndStatus = 0;

namespace {

constexpr uint32_t kOn = XWS_ENABLED | XWS_VISIBLE;
// Row i of the list starts at 272 + 16 * i, so row 2 is drawn at 304.
constexpr int kListTop = 272, kRowHeight = 16;
constexpr int kTimer = 1;

// The size the canvas was allocated for. Zero means no canvas: Redraw asks for at least 1 by 1, so
// a zero size forces a new allocation.
int XFRAME = 0, YFRAME = 0;
// Owns the pixels; PM_Canvas is a bare pointer into it and must be changed whenever this is
// replaced or reset.
PmCanvas Canvas;
int CaptionHelpShown = 0;
// The frame size last drawn by LayoutWindow(2), kept so that moving the window without resizing it
// does not build the preview again.
int LastFrameW = 0, LastFrameH = 0;

// Texts of the pop-ups, kept alive while the controls show them.
std::vector<std::string> PrinterNames, PaperNames, ProfileNames;
// These hold pointers into the strings above, so a change to a name vector makes its list stale
// until Strings builds it again.
std::vector<const char*> PrinterList, PaperList, ProfileList;
const char* SizeModes[4] = {};

// The numbers 38, 1 and 39 are the ids tested after XwPopupMenu in PM_MainWindow; they have to
// change together.
XwMenuItem QueueMenu[] = {
    {MSX[110], XM_CHECK_ITEM, 38, nullptr},
    {MSX[111], XM_CHECK_ITEM, 1, nullptr},
    {MSX[112], XM_CHECK_ITEM, 39, nullptr},
    {nullptr, 0, 0, nullptr},
};
const char* kNoStrings[] = {nullptr};

// Gives null without a main window, so the small setters below do nothing before creation and
// after the end.
XwWindow* Ctl(int id) { return PM_MainWnd ? XwFind(PM_MainWnd, id) : nullptr; }
void Enable(int id, int on) {
  if (XwWindow* c = Ctl(id)) XwEnable(c, on ? 1 : 0);
}
void SetText(int id, const char* text) {
  if (XwWindow* c = Ctl(id)) XwSetText(c, text);
}
void SetNumber(int id, int value) {
  char text[24];
  snprintf(text, sizeof text, "%d", value);
  SetText(id, text);
}
std::string GetText(int id) {
  char buffer[300] = "";
  if (XwWindow* c = Ctl(id)) XwGetText(c, buffer);
  return buffer;
}

// Builds the null-ended pointer array the controls take. The result is valid until names or list
// changes again.
const char* const* Strings(std::vector<std::string>& names, std::vector<const char*>& list) {
  list.clear();
  for (const std::string& n : names) list.push_back(n.c_str());
  list.push_back(nullptr);
  return list.data();
}

int ListHeight() { return PM_MainWnd ? std::max(PM_ListHeight(PM_MainWnd->height), 0) : 0; }

const XwDialogItem* FirstTable() {
  static XwDialogItem table[] = {
      {XD_LABEL, MSX[113], 0, 0, 3, 95, 18, kOn | XWS_RIGHT, 0, 0, 0, 0, 0},
      {XD_COMBO, kNoStrings, PMC_PRINTER, 100, 0, 220, 24, kOn, 0, 0, 0, 0, 0},
      {XD_COMBO, kNoStrings, PMC_PAPER, 325, 0, 155, 24, kOn, 0, 0, 0, 0, 0},
      {XD_LABEL, MSX[769], 0, 0, 33, 95, 18, kOn | XWS_RIGHT, 0, 0, 0, 0, 0},
      {XD_COMBO, kNoStrings, PMC_PROFILE, 100, 30, 380, 24, kOn, 0, 0, 0, 0, 0},
      {XD_END, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  return table;
}

// Fields marked read-only show values set elsewhere; the layout field, for instance, changes
// through SelectLayout. The other edit fields reach PM_Typed when Return is pressed.
const XwDialogItem* SecondTable() {
  static XwDialogItem table[] = {
      {XD_LABEL, MSX[598], 0, 0, 3, 95, 18, kOn | XWS_RIGHT, 0, 0, 0, 0, 0},
      {XD_EDIT, "", PMC_PATH, 100, 0, 380, 24, kOn | XWS_READONLY, 0, 0, 0, 0, 0},
      {XD_LABEL, MSX[122], 0, 0, 33, 95, 18, kOn | XWS_RIGHT, 0, 0, 0, 0, 0},
      {XD_EDIT, "", PMC_COPIES, 100, 30, 35, 24, kOn | XWS_RETURN_UNFOCUS, 0, 0, 0, 0, 0},
      {XD_LABEL, MSX[125], 0, 140, 33, 55, 18, kOn | XWS_RIGHT, 0, 0, 0, 0, 0},
      {XD_EDIT, "", PMC_LAYOUT, 200, 30, 40, 24, kOn | XWS_READONLY, 0, 0, 0, 0, 0},
      {XD_LABEL, MSX[126], 0, 245, 33, 90, 18, kOn | XWS_RIGHT, 0, 0, 0, 0, 0},
      {XD_EDIT, "", PMC_GAP_X, 340, 30, 69, 24, kOn | XWS_RETURN_UNFOCUS, 0, 0, 0, 0, 0},
      {XD_EDIT, "", PMC_GAP_Y, 411, 30, 69, 24, kOn | XWS_RETURN_UNFOCUS, 0, 0, 0, 0, 0},
      {XD_LABEL, MSX[67], 0, 0, 63, 95, 18, kOn | XWS_RIGHT, 0, 0, 0, 0, 0},
      {XD_EDIT, "", PMC_IMAGE_W, 100, 60, 69, 24, kOn | XWS_RETURN_UNFOCUS, 0, 0, 0, 0, 0},
      {XD_EDIT, "", PMC_IMAGE_H, 171, 60, 69, 24, kOn | XWS_RETURN_UNFOCUS, 0, 0, 0, 0, 0},
      {XD_LABEL, MSX[236], 0, 245, 63, 90, 18, kOn | XWS_RIGHT, 0, 0, 0, 0, 0},
      {XD_COMBO, kNoStrings, PMC_SIZE_MODE, 340, 60, 140, 24, kOn, 0, 0, 0, 0, 0},
      {XD_LABEL, MSX[124], 0, 0, 93, 95, 18, kOn | XWS_RIGHT, 0, 0, 0, 0, 0},
      {XD_EDIT, "", PMC_CELL_W, 100, 90, 69, 24, kOn | XWS_RETURN_UNFOCUS, 0, 0, 0, 0, 0},
      {XD_EDIT, "", PMC_CELL_H, 171, 90, 69, 24, kOn | XWS_RETURN_UNFOCUS, 0, 0, 0, 0, 0},
      {XD_LABEL, MSX[599], 0, 245, 93, 90, 18, kOn | XWS_RIGHT, 0, 0, 0, 0, 0},
      {XD_EDIT, "", PMC_SHIFT_X, 340, 90, 69, 24, kOn | XWS_READONLY, 0, 0, 0, 0, 0},
      {XD_EDIT, "", PMC_SHIFT_Y, 411, 90, 69, 24, kOn | XWS_READONLY, 0, 0, 0, 0, 0},
      {XD_CHECK, MSX[121], PMC_CAPTION_ON, 0, 127, 95, 18, kOn, 0, 0, 0, 0, 0},
      {XD_EDIT, "", PMC_CAPTION, 100, 125, 380, 24, kOn | XWS_RETURN_UNFOCUS, 0, 0, 0, 0, 0},
      {XD_CHECK, MSX[127], PMC_BOXES, 0, 157, 95, 18, kOn, 0, 0, 0, 0, 0},
      {XD_EDIT, "", PMC_BOX_W, 100, 155, 69, 24, kOn | XWS_RETURN_UNFOCUS, 0, 0, 0, 0, 0},
      {XD_EDIT, "", PMC_BOX_H, 171, 155, 69, 24, kOn | XWS_RETURN_UNFOCUS, 0, 0, 0, 0, 0},
      {XD_CHECK, MSX[718], PMC_BOXES_OVER, 250, 157, 115, 18, kOn, 0, 0, 0, 0, 0},
      {XD_CHECK, MSX[108], PMC_CODES, 370, 157, 110, 18, kOn, 0, 0, 0, 0, 0},
      {XD_END, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  return table;
}

constexpr const char* kCaptionKeys[11] = {"$p", "$n", "$v", "$c", "$s", "$r", "$e", "$t", "$d", "$m", "$y"};
// Runs parallel to kCaptionKeys: the message at index i explains the key at index i, so an entry
// is added to or removed from both.
constexpr int kCaptionTexts[11] = {113, 96, 97, 98, 67, 66, 68, 99, 100, 101, 102};
// Pair i uses 200 + 2 * i for the key and the next id for its text: "$v" at index 2 has 204 and
// 205. The 11 pairs fill 200 to 221, the range ShowCaptionHelp walks.
constexpr int kHelpFirst = 200;  // ids of the caption help labels: key, text pairs

// The help labels occupy the area of the preview, so one is hidden while the other shows. The flag
// is kept for Redraw, which would otherwise bring the preview back over the labels.
void ShowCaptionHelp(int on) {
  CaptionHelpShown = on;
  for (int i = 0; i < 22; ++i)
    if (XwWindow* c = Ctl(kHelpFirst + i)) XwShow(c, on);
  if (PM_PreviewWnd) XwShow(PM_PreviewWnd, on ? 0 : PM.paper_w != 0);
}

// Keeps the bottom row tied to the lower edge after a resize: at height 600 the buttons move to
// 570. The positions repeat those in Create and have to stay equal to them.
void PlaceBottom() {
  XwWindow* w = PM_MainWnd;
  const int bottom = w->height - 30;
  const int places[5][2] = {{PMC_BROWSE, 5}, {PMC_PRINT, 95}, {PMC_REMOVE, 220}, {PMC_RESUME, 310}, {PMC_PAUSE, 400}};
  for (const auto& p : places)
    if (XwWindow* c = Ctl(p[0])) XwMove(c, p[1], bottom, 85, 24);
  if (XwWindow* c = Ctl(PMC_PREVIEW)) XwMove(c, 500, w->height - 28, c->width, c->height);
  if (XwWindow* s = Ctl(PMC_SCROLL)) {
    XwMove(s, 467, kListTop, 16, std::max(ListHeight(), 16));
    XwSetScrollRange(s, 0, PM.requests, 1, std::max(ListHeight() / kRowHeight, 1), PM.first_row);
  }
}

void DrawList() {
  XwWindow* w = PM_MainWnd;
  if (!w) return;
  // The queue may have become shorter since the last drawing, which would leave the first row
  // beyond its end.
  PM.first_row = std::clamp(PM.first_row, 0, std::max(PM.requests, 0));
  const int rows = ListHeight() / kRowHeight;
  if (XwWindow* s = Ctl(PMC_SCROLL)) XwSetScrollRange(s, 0, PM.requests, 1, std::max(rows, 1), PM.first_row);
  XwSet(w);
  XwClip(7, kListTop, 476, std::max(w->height - 305, 1));
  const int selected = PM_SelectedIndex();
  for (int i = 0; i < rows; ++i) {
    // Rows after the last request get -1 and are painted blank, which wipes old text. With
    // first_row 4 and 6 requests, the first two rows show 4 and 5 and the rest are empty.
    const int index = PM.first_row + i < PM.requests ? PM.first_row + i : -1;
    DisplayRequest(kListTop + kRowHeight * i, index, index >= 0 && index == selected);
  }
  XwClip(0, 0, 0, 0);
  XwFlush();
}

// Toolkit file chooser for the image-file library's dialogs.
int FileDialog(ZefDialogRequest* request) {
  return request ? XwFileChooser(request->kind, request->title, request->path, request->path_size,
                                 request->folder, request->folder_size, request->filter)
                 : 0;
}

void ChooseImage() {
  char path[ZEF_DIALOG_PATH] = {}, folder[ZEF_DIALOG_PATH] = {};
  snprintf(folder, sizeof folder, "%s", PM_Prefs.folder);
  // Cancelling leaves both the current image and the remembered folder as they were.
  if (!ZEF_OpenFileDialog(MSX[114], path, folder, nullptr)) return;
  // A folder too long for the preference is not stored, since a shortened path would name a
  // different place.
  if (strlen(folder) < sizeof PM_Prefs.folder) snprintf(PM_Prefs.folder, sizeof PM_Prefs.folder, "%s", folder);
  if (PM_SetImage(path) < 0) XwBeep(-1, 700);  // not accessible; a readable non-image stays, not loaded
  MW_UpdateInfo();
  MW_UpdateButtons();
}

// The list is read first because that can drop the selection, on which both the buttons and the
// highlighted row depend.
void Refill() {
  GetRequestList(MW_UpdatePrinter);
  MW_UpdateButtons();
  DrawList();
}

// Returns 0 for a handled control and XE_CONTROL for an unknown one. Cases that break share the
// refresh at the end; those that return have done their own or, after PM_End, have no window left
// to refresh.
int Control(int item) {
  switch (item) {
    case PMC_PRINTER:
      if (Inp.detail >= 0 && Inp.detail < PM_PrinterCount) PM_ChoosePrinter(static_cast<int>(Inp.detail));
      MW_UpdatePrinter();
      MW_UpdateButtons();
      break;
    case PMC_PAPER:
      PM_ChoosePaper(static_cast<int>(Inp.detail));
      MW_UpdatePrinter();
      break;
    case PMC_PROFILE:
      if (PM.printer >= 0 && Inp.detail >= 0 && Inp.detail < static_cast<intptr_t>(ProfileNames.size())) {
        PrinterRec* p = &PM_Printers[PM.printer];
        snprintf(p->profile, sizeof p->profile, "%s", ProfileNames[Inp.detail].c_str());
        // Removes the date MW_UpdatePrinter adds for display: "Cotton   (dd/mm/yy)" is stored as
        // "Cotton", the form in which it is compared with the server's names.
        if (char* paren = strstr(p->profile, "   (")) *paren = 0;
      }
      MW_UpdatePrinter();
      break;
    case PMC_LAYOUT: {
      int columns = 0, rows = 0;
      if (SelectLayout(PM_GRID_MAX, PM_GRID_MAX, 18, 18, &columns, &rows)) PM_SetGrid(columns, rows);
      break;
    }
    case PMC_SIZE_MODE:
      // The range matches the three texts in SizeModes; PM_FillRequest treats 2 as the mode with
      // an explicit size.
      if (Inp.detail >= 0 && Inp.detail <= 2) PM_Prefs.size_mode = static_cast<uint8_t>(Inp.detail);
      break;
    // The preference is flipped here and the box is set from it by MW_UpdateInfo, so the two
    // cannot drift apart.
    case PMC_CAPTION_ON: PM_Prefs.caption_on ^= 1; break;
    case PMC_BOXES: PM_Prefs.boxes ^= 1; break;
    case PMC_BOXES_OVER: PM_Prefs.boxes_over ^= 1; break;
    case PMC_CODES: PM_Prefs.codes ^= 1; break;
    case PMC_PRINT:
      // The condition is checked again at the moment of the click. A result of 0, such as a
      // cancelled file dialog, shows no message.
      if (PM_Buttons().print && SendRequest(nullptr) < 0) PM_ReportError();
      break;
    case PMC_QUIT: PM_End(0); return 0;
    case PMC_BROWSE: ChooseImage(); return 0;
    case PMC_PREVIEW:
      PM_Prefs.preview ^= 1;
      // Type 5 draws unconditionally; type 2 would do nothing here because the window size has not
      // changed.
      LayoutWindow(5);
      return 0;
    case PMC_PAUSE:
    case PMC_RESUME:
      // One call serves both buttons, because PauseRequest picks the direction from the status of
      // the job.
      if (PauseRequest() < 0) PM_ReportError();
      break;
    case PMC_REMOVE:
      if (RemoveRequest() < 0) PM_ReportError();
      break;
    default: return XE_CONTROL;
  }
  // Commands that change the queue read it again at once instead of waiting for the next timer
  // tick.
  if (item == PMC_PRINT || item == PMC_PAUSE || item == PMC_RESUME || item == PMC_REMOVE) Refill();
  else MW_UpdateInfo();
  MW_UpdateButtons();
  return 0;
}

void Create() {
  // A stored size below the minimum, such as zero from empty preferences, is raised to it.
  const int width = std::max<int>(PM_Prefs.width, PM_MIN_WIDTH);
  const int height = std::max<int>(PM_Prefs.height, PM_MIN_HEIGHT);
  XwWindow* w = XwCreate(-71, PM_Prefs.x, PM_Prefs.y, width, height, PM_MainWindow);
  if (!w) return;
  // Must be set before the controls are filled: Ctl, ListHeight and the MW_ functions all reach
  // the window through this pointer.
  PM_MainWnd = w;
  XwSetTitle(w, PM_TITLE);
  XwSetSizes(w, PM_MIN_WIDTH, PM_MIN_HEIGHT, 0, 0, 0, 16);
  XwCreateDialogItems(w, FirstTable(), 5, 5);
  SizeModes[0] = MSX[118];
  SizeModes[1] = MSX[123];
  // The fourth entry of SizeModes stays null and ends the list.
  SizeModes[2] = MSX[716];
  XwCreateDialogItems(w, SecondTable(), 5, 75);
  if (XwWindow* c = Ctl(PMC_SIZE_MODE)) XwSetText(c, SizeModes);
  XwScrollBar(w, PMC_SCROLL, 467, kListTop, 16, std::max(ListHeight(), 16), kOn, 0, 0, 1, 1, 0);
  XwButton(w, MSX[103], PMC_BROWSE, 5, height - 30, 85, 24, kOn, 0);
  XwButton(w, MSX[104], PMC_PRINT, 95, height - 30, 85, 24, kOn, 0);
  XwButton(w, MSX[115], PMC_REMOVE, 220, height - 30, 85, 24, kOn, 0);
  XwButton(w, MSX[116], PMC_RESUME, 310, height - 30, 85, 24, kOn, 0);
  XwButton(w, MSX[117], PMC_PAUSE, 400, height - 30, 85, 24, kOn, 0);
  XwCheckBox(w, MSX[145], PMC_PREVIEW, 500, height - 28, kOn, PM_Prefs.preview);
  // No server is marked connected yet at this point, so the profile box starts disabled.
  // GetRequestList calls this function again when a server becomes ready.
  MW_UpdatePrinter();
  MW_UpdateInfo();
  for (int i = 0; i < 11; ++i) {
    // Created without XWS_VISIBLE, so the help stays hidden until the caption field gets the
    // focus.
    XwLabel(w, kCaptionKeys[i], kHelpFirst + 2 * i, 510, 10 + 25 * i, 30, 18, XWS_ENABLED);
    XwLabel(w, MSX[kCaptionTexts[i]], kHelpFirst + 2 * i + 1, 540, 10 + 25 * i, 180, 18, XWS_ENABLED);
  }
  XwSetGround(w, nullptr, 2);
  XwShow(w, 1);
}

// Draws the page either as outlines or from the canvas. With from_expose true the canvas is shown
// as it stands; with false the preview is built again first.
void Redraw(bool from_expose) {
  XwWindow* v = PM_PreviewWnd;
  if (!v || !PM_MainWnd) return;
  // The frame lies 4 pixels inside the hole drawn by PM_MainWindow, which is width - 505 by height
  // - 40; 8 less each way gives 513 and 48. A window of 1000 by 700 gives 487 by 652.
  const int xf = std::max(PM_MainWnd->width - 513, 1), yf = std::max(PM_MainWnd->height - 48, 1);
  if (xf != XFRAME || yf != YFRAME) {
    XFRAME = xf;
    YFRAME = yf;
    Canvas = PM_NewCanvas(XFRAME, YFRAME);
    if (!Canvas) {  // no memory for the preview: none shown
      // The zero size makes the next Redraw try the allocation again.
      XFRAME = YFRAME = 0;
      PM_Canvas = nullptr;
      XwShow(v, 0);
      return;
    }
    std::fill(Canvas.get(), Canvas.get() + static_cast<size_t>(XFRAME) * static_cast<size_t>(YFRAME), 0xFFFFFFFFu);
    PM_Canvas = Canvas.get();
  }
  const PmGeometry g = PM_Layout(XFRAME, YFRAME);
  if (!g.shown) {
    XwShow(v, 0);
    return;
  }
  XwMove(v, g.win_x, g.win_y, std::max(g.pw, 1), std::max(g.ph, 1));
  // While the caption help is up the window stays hidden, but its contents are still brought up to
  // date.
  XwShow(v, CaptionHelpShown ? 0 : 1);
  XwSet(v);
  XwBoxList(3, 0, 0, 0, 0);
  // Without an image or a canvas to cover it, the background has to be cleared here.
  if (!PM_Image.loaded || !PM_Prefs.preview) XwBox(0, 0, v->width, v->height, 0xFFFFFF);
  if (!PM_Image.loaded) {
    XwFlush();
    return;
  }
  const int columns = std::max(PM_Image.columns, 1), rows = std::max(PM_Image.rows, 1);
  for (int r = 0; r < rows; ++r)
    for (int j = 0; j < columns; ++j) {
      const PmCellRect c = PM_CellRect(g, r, j);
      const bool outline = !PM_Prefs.preview && g.valid;
      if (outline && c.dashed) {
        XwSetDashes("\2\2", 0, c.frame_color, 0xFFFFFF);
        XwDrawRect(c.x, c.y, std::min(c.iw, c.cw) + 1, std::min(c.ih, c.ch) + 1);
        // The dash pattern is switched off again so that the cell frame below is drawn solid.
        XwSetDashes(nullptr, 0, 0, 0);
      }
      if (outline) {
        XwSetColor(c.frame_color);
        XwDrawRect(c.x, c.y, c.cw, c.ch);
      }
      // Cells are entered row by row in both display modes, because LayoutWindow takes Inp.item -
      // 1 as the cell number in this same order.
      XwBoxList(1, c.x, c.y, c.cw, c.ch);
      if (outline && c.boxes > 0) {
        // The boxes are stacked with one pixel between them: at a height of 10 they start 0, 11
        // and 22 below the top of the cell.
        for (int i = 0; i < c.boxes; ++i) XwBox(c.box_x, c.y + i * (c.bh + 1), c.bw, c.bh, c.frame_color);
      }
      if (outline && (g.cut_right || g.cut_bottom)) {
        XwSetDashes("\4\4", 0, c.frame_color, 0xFFFFFF);
        if (g.cut_right) XwDrawLine(c.x + c.cw - 1, c.y, c.x + c.cw - 1, c.y + c.ch);
        if (g.cut_bottom) XwDrawLine(c.x, c.y + c.ch - 1, c.x + c.cw - 1, c.y + c.ch - 1);
        XwSetDashes(nullptr, 0, 0, 0);
      }
      // Row 1, column 2 of a grid with 4 columns is cell 6, the numbering used by PM.cells and the
      // request.
      const int cell = r * columns + j;
      if (outline && PM_Image.colorways >= 2 && cell < PR_GRID_CELLS) {
        const int way = PM.cells[cell];
        // Colorways count from 1 and their names from 0, so way 3 reads entry 2. Zero or a number
        // beyond the image's colorways shows no name.
        const char* name = way > 0 && way <= PM_Image.colorways ? PM_Image.colorway_names[way - 1] : "";
        XwDrawText(XWF_NARROW, 0, c.x + 3, c.y + 2, std::max(c.cw - 4, 0), 14,
                   XwTextTrim(XWF_NARROW, name, std::max(c.cw - 4, 0)), c.frame_color, 0xFFFFFFFF);
      }
    }
  XwBoxList(4, 0, 0, 0, 0);
  if (PM_Prefs.preview) {
    // Uncovering the window shows the existing canvas, which spares a new BuildPreview for each
    // expose.
    if (!from_expose) BuildPreview(PM_Canvas, XFRAME, YFRAME, g.pw, g.ph);
    XwPutImageData(0, 0, XFRAME, YFRAME, PM_Canvas);
  }
  XwFlush();
}

}  // namespace

// Paints one whole row. An index outside the list gives a white one, so the caller can fill the
// space below the last request.
void DisplayRequest(int y, int index, int selected) {
  if (index < 0 || index >= PM.requests) {
    XwBox(7, y, 460, kRowHeight, 0xFFFFFF);
    return;
  }
  const PrintRequest& rq = RQ_list[index];
  // The selection colours take precedence over the colour of the status.
  const uint32_t bg = selected ? 0x000000 : PM_RowColor(rq.status);
  const uint32_t fg = selected ? 0xFFFFFF : 0x000000;
  char text[400];
  PM_RowText(&rq, text, sizeof text);
  XwBox(7, y, 460, kRowHeight, bg);
  XwDrawText(XWF_BOLD, 0, 10, y, 455, kRowHeight, XwTextTrim(XWF_BOLD, text, 455), fg, bg);
}

// Refills the three pop-ups for the current printer and settles which profile is in force. It also
// runs as the callback of GetRequestList, since profiles can be fetched only once the server is
// connected.
void MW_UpdatePrinter() {
  if (!PM_MainWnd) return;
  // From here until the XwSetText calls the pointer lists are stale, so nothing in between may
  // make these pop-ups draw.
  PrinterNames.clear();
  PaperNames.clear();
  ProfileNames.clear();
  PM.profiles = 0;
  if (PM_ChoosePrinter(PM_Prefs.printer) < 0) {
    if (XwWindow* c = Ctl(PMC_PRINTER)) XwSetText(c, Strings(PrinterNames, PrinterList));
    if (XwWindow* c = Ctl(PMC_PAPER)) XwSetText(c, Strings(PaperNames, PaperList));
    if (XwWindow* c = Ctl(PMC_PROFILE)) XwSetText(c, Strings(ProfileNames, ProfileList));
    Enable(PMC_BROWSE, 0);
    return;
  }
  for (int i = 0; i < PM_PrinterCount; ++i)
    PrinterNames.emplace_back(PM_Printers[i].name, strnlen(PM_Printers[i].name, sizeof PM_Printers[i].name));
  PrinterRec* p = &PM_Printers[PM.printer];
  // The papers end at the first empty name or at the end of the array.
  for (int i = 0; i < PRINTER_PAPERS && p->papers[i].name[0]; ++i)
    PaperNames.emplace_back(p->papers[i].name, strnlen(p->papers[i].name, sizeof p->papers[i].name));
  const int server = FindServerIndex(p);
  // Stays 0 when the stored profile is not among the names received, so the first one takes its
  // place.
  int chosen = 0;
  if (server >= 0) {
    char id[PRINTER_ID_BYTES];
    GetPrinterID(p, id);
    ProfileListEntry entries[50];
    const int n = NC_GetProfileList(PM_Servers[server].connection, id, entries, 50);
    // A negative count also skips the loop below and clears the stored profile, just as an empty
    // list does.
    if (n < 0) DisconnectServer(server);
    for (int i = 0; i < n; ++i) {
      std::string name(entries[i].name, strnlen(entries[i].name, sizeof entries[i].name));
      // Compared before the date is added, because the printer record holds the bare name.
      if (name == p->profile) chosen = i;
      if (entries[i].time) {
        const time_t t = entries[i].time;
        char date[40];
        strftime(date, sizeof date, "   (%d/%m/%y)", localtime(&t));
        name += date;
      }
      ProfileNames.push_back(name);
    }
    PM.profiles = std::max(n, 0);
    if (n > 0) {
      // Writes the choice back to the printer record, from which PM_FillRequest takes it, so the
      // request names the profile shown. Without a connected server this block is skipped and the
      // stored name is kept.
      std::string stored(entries[chosen].name, strnlen(entries[chosen].name, sizeof entries[chosen].name));
      snprintf(p->profile, sizeof p->profile, "%s", stored.c_str());
    } else {
      p->profile[0] = 0;
    }
  }
  if (XwWindow* c = Ctl(PMC_PRINTER)) {
    XwSetText(c, Strings(PrinterNames, PrinterList));
    XwSetValue(c, PM.printer);
  }
  if (XwWindow* c = Ctl(PMC_PAPER)) {
    XwSetText(c, Strings(PaperNames, PaperList));
    XwSetValue(c, p->paper);
  }
  if (XwWindow* c = Ctl(PMC_PROFILE)) {
    XwSetText(c, Strings(ProfileNames, ProfileList));
    XwSetValue(c, chosen);
    XwEnable(c, server >= 0 ? 1 : 0);
  }
  Enable(PMC_BROWSE, 1);
}

// Overwrites the fields with the values in force, so typed text that was not accepted disappears.
void MW_UpdateInfo() {
  if (!PM_MainWnd) return;
  Redraw(false);
  // A chosen file that could not be loaded as an image keeps its path in PM but is shown here as
  // empty.
  SetText(PMC_PATH, PM_Image.loaded ? PM.image_path : "");
  char text[32];
  PM_LayoutText(text, sizeof text);
  SetText(PMC_LAYOUT, text);
  SetNumber(PMC_COPIES, PM_Prefs.copies);
  SetNumber(PMC_GAP_X, PM_Prefs.gap_x);
  SetNumber(PMC_GAP_Y, PM_Prefs.gap_y);
  SetNumber(PMC_IMAGE_W, PM_Image.image_w);
  SetNumber(PMC_IMAGE_H, PM_Image.image_h);
  if (XwWindow* c = Ctl(PMC_SIZE_MODE)) XwSetValue(c, PM_Prefs.size_mode);
  SetNumber(PMC_CELL_W, PM_Image.cell_w);
  SetNumber(PMC_CELL_H, PM_Image.cell_h);
  SetNumber(PMC_SHIFT_X, PM_Image.shift_x);
  SetNumber(PMC_SHIFT_Y, PM_Image.shift_y);
  SetText(PMC_CAPTION, PM_Prefs.caption);
  SetNumber(PMC_BOX_W, PM_Prefs.box_width);
  SetNumber(PMC_BOX_H, PM_Prefs.box_height);
  const int checks[4][2] = {{PMC_CAPTION_ON, PM_Prefs.caption_on}, {PMC_BOXES, PM_Prefs.boxes},
                            {PMC_BOXES_OVER, PM_Prefs.boxes_over}, {PMC_CODES, PM_Prefs.codes}};
  for (const auto& c : checks)
    if (XwWindow* box = Ctl(c[0])) XwSetValue(box, c[1]);
}

void MW_UpdateButtons() {
  const PmButtons b = PM_Buttons();
  Enable(PMC_PRINT, b.print);
  Enable(PMC_PAUSE, b.pause);
  Enable(PMC_RESUME, b.resume);
  Enable(PMC_REMOVE, b.remove);
}

// Serves as the toolkit's handler and as a function called directly: 3 creates the window, 5 draws
// the frames and the list, 6 the list alone. Those come before the test of Inp, which need not
// describe this window then. A handled event returns 0, others return their type.
int PM_MainWindow(int type) {
  if (type == 3) {
    Create();
    return 0;
  }
  if (type == 5 || type == 6) {
    XwWindow* w = PM_MainWnd;
    if (!w) return 0;
    if (type == 5) {
      XwSet(w);
      // The frame starts 2 pixels above and left of the list at 7, 272 and is 4 larger each way,
      // leaving an even border.
      XwDrawHole(5, 270, 480, std::max(ListHeight(), 0) + 4, 0xFFFFFF);
      XwDrawHole(500, 5, w->width - 505, w->height - 40, 0xFFFFFF);
    }
    DrawList();
    return 0;
  }
  // Events of the child controls are accepted with those of the window itself; events of other
  // windows go back untouched.
  if (!PM_MainWnd || (Inp.window != PM_MainWnd && !(Inp.window && IsSubWindow(PM_MainWnd, Inp.window)))) return type;
  switch (type) {
    case XE_CONFIGURE:
      // Position and size are noted at each change, so they are already in the preferences when
      // PM_End calls SaveConfig.
      PM_Prefs.x = static_cast<int16_t>(PM_MainWnd->x);
      PM_Prefs.y = static_cast<int16_t>(PM_MainWnd->y);
      PM_Prefs.width = static_cast<int16_t>(PM_MainWnd->width);
      PM_Prefs.height = static_cast<int16_t>(PM_MainWnd->height);
      PlaceBottom();
      LayoutWindow(2);
      return 0;
    case XE_EXPOSE:
      // Exposes with another detail are accepted without drawing, so a series of them paints once.
      if (Inp.window == PM_MainWnd && Inp.detail == 0) PM_MainWindow(5);
      return 0;
    case XE_PRESS1:
      if (Inp.window != PM_MainWnd || Inp.y < 255) return type;
      PM_ClickList(Inp.y, PM_MainWnd->height);
      DrawList();
      MW_UpdateButtons();
      return 0;
    case XE_PRESS2:
      if (Inp.window == PM_MainWnd && Inp.x >= 7 && Inp.x < 483 && Inp.y >= kListTop) {
        // The marks are set from the preferences each time, as the menu table itself is not the
        // record of these options.
        XwCheckMenuItem(QueueMenu, 38, PM_Prefs.beep);
        XwCheckMenuItem(QueueMenu, 1, PM_Prefs.show_printer);
        XwCheckMenuItem(QueueMenu, 39, PM_Prefs.option39);
        switch (XwPopupMenu(QueueMenu)) {
          case 38: PM_Prefs.beep ^= 1; break;
          case 1: PM_Prefs.show_printer ^= 1; break;
          case 39: PM_Prefs.option39 ^= 1; break;
          default: break;
        }
        DrawList();
        return 0;
      }
      return type;
    case XE_CLOSE:
    case XE_QUIT: PM_End(0); return 0;
    case XE_TIMER:
      if (Inp.detail != kTimer) return type;
      // The timer is stopped during the poll and started again afterwards, so a slow server cannot
      // make ticks pile up; the interval runs from the end of one poll.
      XwTimer(PM_MainWnd, kTimer, 0);
      // Cleared before the refill so that the beep reports a change found in this round, and
      // sounds once however many jobs changed.
      PM.changed = 0;
      Refill();
      if (PM.changed && PM_Prefs.beep) XwBeep();
      XwTimer(PM_MainWnd, kTimer, PM_TIMER_MS);
      return 0;
    case XE_CONTROL: return Control(Inp.item);
    case XE_EDIT_FOCUS:
      if (Inp.item == PMC_CAPTION) ShowCaptionHelp(Inp.detail ? 1 : 0);
      return 0;
    case XE_EDIT_RETURN:
      PM_Typed(Inp.item, GetText(Inp.item).c_str());
      MW_UpdateInfo();
      MW_UpdateButtons();
      return 0;
    case XE_SCROLL_END:
    case XE_SCROLL_TRACK:
      if (Inp.item != PMC_SCROLL) return type;
      PM.first_row = static_cast<int>(Inp.detail);
      DrawList();
      return 0;
    default: return type;
  }
}

// Handler of the preview window, also called directly: 3 creates it, 2 follows a resize, 5 forces
// a drawing. The other types are toolkit events and are judged by Inp.
int LayoutWindow(int type) {
  switch (type) {
    case 3:
      PM_PreviewWnd = PM_MainWnd ? XwCreate(PM_MainWnd, 504, 9, 100, 100, LayoutWindow) : nullptr;
      // Dropping the canvas with its size makes the first Redraw allocate one to fit.
      Canvas.reset();
      PM_Canvas = nullptr;
      XFRAME = YFRAME = 0;
      return 0;
    case 2:
      if (PM_PreviewWnd && PM_MainWnd &&
          (PM_MainWnd->width - 513 != LastFrameW || PM_MainWnd->height - 48 != LastFrameH)) {
        LastFrameW = PM_MainWnd->width - 513;
        LastFrameH = PM_MainWnd->height - 48;
        Redraw(false);
      }
      return 0;
    case 5:
      Redraw(false);
      return 0;
    default: break;
  }
  if (!PM_PreviewWnd || Inp.window != PM_PreviewWnd) return type;
  if (type == XE_EXPOSE) {
    if (Inp.detail == 0) Redraw(true);
    return 0;
  }
  if (type == XE_PRESS1) {
    // Items count from 1, so item 0, a press outside the cells, becomes -1 and is ignored.
    const int cell = Inp.item - 1;
    if (cell < 0) return 0;
    int choice = 0;
    if (PM_Image.colorways >= 2) {
      // MSX[129] takes place 0 so that the position in the list equals the number kept in
      // PM.cells: with 3 colorways, choice 3 is colorway 3 and 0 assigns none.
      std::vector<const char*> names = {MSX[129]};
      for (int i = 0; i < PM_Image.colorways; ++i) names.push_back(PM_Image.colorway_names[i]);
      names.push_back(nullptr);
      choice = XwPopupList(names.data(), cell < PR_GRID_CELLS ? PM.cells[cell] : 0);
      // Closing the list without a choice leaves the cell as it is.
      if (choice < 0) return 0;
    }
    if (PM_CellClick(cell, choice)) Redraw(false);
    MW_UpdateButtons();
    return 0;
  }
  return type;
}

void PM_Error(const char* message) { XwConfirm("!", PM_ERROR_TITLE, message, MSX[250], static_cast<const char*>(nullptr)); }

void PM_ReportError() {
  if (!PM_LastError) return;
  const int n = PM_LastError;
  // Cleared before the message opens, so an error is reported once even if events are handled
  // while it is shown.
  PM_LastError = 0;
  PM_Error(MSX[n]);
}

// The order matters: the configuration is saved before PM_Reset, the timer is stopped while its
// window pointer is still valid, and the pointers are cleared before the session ends, so that a
// late event finds no window to draw in.
void PM_End(int status) {
  SaveConfig();
  PM_Ended = 1;
  PM_EndStatus = status;
  if (PM_MainWnd) XwTimer(PM_MainWnd, kTimer, 0);
  PM_MainWnd = PM_PreviewWnd = nullptr;
  XwEndSession();
  PM_Reset();
}

void PM_OpenWindows() {
  PM_Ended = 0;
  CaptionHelpShown = 0;
  LastFrameW = LastFrameH = 0;
  ZEF_SetDialogHandler(FileDialog);
  // The server table has to exist before the windows, since filling the printer pop-ups looks up
  // servers in it.
  CreateServerList();
  GetImageInfo();
  PM_MainWindow(3);
  // The preview is a child, so it comes after the main window. MW_UpdateInfo runs again below
  // because the call inside Create came before there was a preview to draw.
  LayoutWindow(3);
  MW_UpdateInfo();
  if (PM_MainWnd) XwTimer(PM_MainWnd, kTimer, PM_TIMER_MS);
  if (PM_PrinterCount == 0)
    XwConfirm("!", "Velmora III Printer Manager Version ", MSX[95], MSX[297], static_cast<const char*>(nullptr));
  // The first poll is made directly, since the timer fires only after a full interval.
  GetRequestList(MW_UpdatePrinter);
  MW_UpdateButtons();
  PM_MainWindow(5);
}

int PM_Run(int argc, char** argv) {
  MSG_SetLocale("Printer");
  XwSession("Printer", PM_TITLE, 7, argc, argv);
  ZEF_SetLocale(MSX[MSG_ZEF_FIRST]);
  PM_OpenWindows();
  while (!PM_Ended && W_Root) XwWaitEvent(0);
  // The loop can also end because W_Root is gone; PM_End is then still due, and the test keeps it
  // from running twice.
  if (!PM_Ended) PM_End(0);
  return PM_EndStatus;
}

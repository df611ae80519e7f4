// The file manager window through the toolkit: builds the controls, draws
// the folder tree, the file list, the preview with its colour bar and the
// information rows from FM (fman.cpp), and turns events into the core's
// rules and operations. Also the stand-alone program's entry.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "design/files/filedialogs_toolkit.h"
#include "design/files/files.h"
#include "design/files/files_services.h"
#include "design/files/fman_internal.h"
#include "design/files/fman_toolkit.h"
#include "design/shell/shell.h"
#include "design/shell/shellui_toolkit.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

// Keeps one window in step with the core's state in FM. FMW_Open builds the controls, the folder
// tree and the first list; FMW_Handle then receives each event type and returns 1 when the loop in
// FileManWindowToolkit must end; FMW_Close frees everything. FMW holds the window side (tree, its
// visible rows, scroll position, chosen file), while FM holds the folder, list and selection. A
// change of folder sets FM.cwd first and then calls ReadFolder, which refreshes the place, list,
// preview and buttons. During long operations the core calls back through FM_Progress.
FmWindowState FMW;

namespace {

constexpr uint32_t kOn = XWS_ENABLED | XWS_VISIBLE;
constexpr int kW = 1000, kH = 680;
constexpr int kTimer = 73;
constexpr int kTreeX = 7, kTreeY = 37, kTreeW = 276, kRow = 16;
// The rows start at 55 because the column buttons take 18 pixels from 37; 31 rows of 16 then end
// at 551.
constexpr int kListX = 292, kListY = 55, kListW = 696;
constexpr int kNameW = 250;
// Message numbers of the captions, in the same order as the texts from FM_InfoTexts.
constexpr int kInfoCaptions[8] = {64, 71, 65, 66, 67, 68, 69, 70};

// Null when the window is closed or has no such control, as with the Load button of the
// stand-alone program, so callers test the result.
XwWindow* Ctl(int id) { return FMW.window ? XwFind(FMW.window, id) : nullptr; }

// Unselected rows alternate by their index in the list, not by screen position, so a row keeps its
// shade while scrolling.
void Colors(bool selected, int row, uint32_t* icon, uint32_t* text, uint32_t* back) {
  if (selected) {
    *back = CL_HILIGHT;
    *text = CL_HILIGHTTEXT;
    *icon = 0x603419;
  } else {
    *text = 0;
    *icon = 0x737373;
    *back = row & 1 ? 0xFFFFFF : 0xF6F6F6;
  }
}

// Rebuilds the visible rows from the tree. The rows are plain pointers into its nodes, so this
// must run after the tree is replaced or a node is opened or closed, and before the next draw or
// click.
void Flatten() {
  FMW.rows.clear();
  if (!FMW.tree) return;
  FMW.rows.push_back(FMW.tree);
  std::vector<OsTreeNode*> below(FM_TREE_ROWS_MAX);
  // The root already takes one row, so the scan may add 2047 to stay within 2048. A negative
  // result counts as no rows.
  const int n = OS_TreeScan(FMW.tree, below.data(), FM_TREE_ROWS_MAX - 1);
  FMW.rows.insert(FMW.rows.end(), below.begin(), below.begin() + std::max(n, 0));
  // With fewer rows than fit, an old scroll position could push them out of view, so it returns to
  // the top.
  if (static_cast<int>(FMW.rows.size()) < FM_TREE_SHOWN) FMW.s_tree = 0;
  if (XwWindow* bar = Ctl(FM_TREE_BAR))
    XwSetScrollRange(bar, 0, std::max(0, static_cast<int>(FMW.rows.size()) - 1), 1, FM_TREE_SHOWN, FMW.s_tree);
}

void DrawTree() {
  if (!FMW.window) return;
  XwPush(FMW.window);
  for (int i = 0; i < FM_TREE_SHOWN; ++i) {
    const int r = FMW.s_tree + i;
    const int y = kTreeY + i * kRow;
    uint32_t icon, text, back;
    const OsTreeNode* node = r < static_cast<int>(FMW.rows.size()) ? FMW.rows[static_cast<size_t>(r)] : nullptr;
    Colors(node && node->selected, r, &icon, &text, &back);
    XwBox(kTreeX, y, kTreeW - 16, kRow, node ? back : 0xFFFFFF);
    if (!node) continue;
    // Depth 2 gives 48: the name starts 48 pixels in and the open marker sits in the 14 before it.
    // ClickTree uses the same formula, so both must change together.
    const int indent = node->depth * 16 + 16;
    if (node->depth > 0 && node->child_count > 0)
      XwDrawText(XWF_NORMAL, XT_LEFT, kTreeX + indent - 14, y, 14, kRow, node->open ? "v" : ">", icon, XC_NONE);
    XwDrawText(XWF_NORMAL, XT_LEFT, kTreeX + indent, y, kTreeW - 16 - indent, kRow, node->name ? node->name : node->path,
               text, XC_NONE);
  }
  XwPop();
}

void DrawList() {
  if (!FMW.window) return;
  XwPush(FMW.window);
  for (int i = 0; i < FM_LIST_ROWS; ++i) {
    // The loop runs over all 31 screen rows, also past the end of the list, so that rows left from
    // a longer list are painted white.
    const int r = FM.s_files + i;
    const int y = kListY + i * kRow;
    const FileListEntry* f = r < static_cast<int>(FM.files.size()) ? &FM.files[static_cast<size_t>(r)] : nullptr;
    uint32_t icon, text, back;
    Colors(f && f->selected, r, &icon, &text, &back);
    XwBox(kListX, y, kListW - 16, kRow, f ? back : 0xFFFFFF);
    if (!f) continue;
    char number[32], unit[8], date[32] = "";
    FM_SizeText(f->size, number, sizeof number, unit, sizeof unit);
    const time_t t = static_cast<time_t>(f->time);
    struct tm local {};
    // When the time can't be converted, the date stays the empty text set above.
    if (localtime_r(&t, &local)) std::strftime(date, sizeof date, "%d/%m/%y %H:%M", &local);
    XwDrawText(XWF_NORMAL, XT_LEFT, kListX + 2, y, kNameW - 4, kRow, f->name.c_str(), text, XC_NONE);
    XwDrawText(XWF_NORMAL, XT_RIGHT, kListX + kNameW, y, 60, kRow, number, text, XC_NONE);
    XwDrawText(XWF_NORMAL, XT_LEFT, kListX + kNameW + 62, y, 28, kRow, unit, text, XC_NONE);
    XwDrawText(XWF_NORMAL, XT_LEFT, kListX + kNameW + 90, y, 130, kRow, date, text, XC_NONE);
    XwDrawText(XWF_NORMAL, XT_LEFT, kListX + kNameW + 220, y, 210, kRow, f->type ? f->type->desc.c_str() : "", text,
               XC_NONE);
  }
  XwPop();
  if (XwWindow* bar = Ctl(FM_LIST_BAR))
    XwSetScrollRange(bar, 0, std::max(0, static_cast<int>(FM.files.size()) - 1), 1, FM_LIST_ROWS, FM.s_files);
  // The column buttons take their sort mark from FM_ColumnState here, so a changed sort shows as
  // soon as the list is drawn.
  for (int id : {FM_COL_NAME, FM_COL_SIZE, FM_COL_DATE, FM_COL_TYPE})
    if (XwWindow* c = Ctl(id)) XwSetValue(c, FM_ColumnState(id));
}

void DrawPreview() {
  if (!FMW.window) return;
  // Static because the picture needs 276 * 246 * 4 = 271584 bytes, a lot for a stack. The preview
  // thread may still be writing: each atomic load gives a whole pixel, though the picture can be
  // partly new.
  static uint32_t pixels[FM_ICON_W * FM_ICON_H];
  for (int i = 0; i < FM_ICON_W * FM_ICON_H; ++i) pixels[i] = Icon[i].load(std::memory_order_relaxed);
  XwPush(FMW.window);
  XwPutImageData(7, 366, FM_ICON_W, FM_ICON_H, pixels);
  XwPop();
}

void DrawBar() {
  if (!FMW.window) return;
  XwPush(FMW.window);
  XwBox(5, 614, 280, 28, 0xFFFFFF);
  // Boxes are cut at the bar's right edge: one at x 270 with width 20 is drawn 6 wide.
  for (const FmBarBox& b : FM_Bar) XwBox(7 + b.x, 616, std::min(b.width, 276 - b.x), 24, b.color);
  XwPop();
}

void UpdateInfo() {
  std::string rows[8];
  FM_InfoTexts(rows);
  for (int i = 0; i < 8; ++i) {
    // Each row owns two ids, the caption's even and the value's odd: row 3 has 10006 and 10007. An
    // empty value greys its caption.
    if (XwWindow* c = Ctl(10000 + 2 * i)) XwEnable(c, !rows[i].empty());
    if (XwWindow* c = Ctl(10001 + 2 * i)) XwSetText(c, rows[i].c_str());
  }
}

void UpdateButtons() {
  const FmButtons b = FM_Buttons();
  if (XwWindow* c = Ctl(FM_COPY)) XwEnable(c, b.copy);
  if (XwWindow* c = Ctl(FM_MOVE)) XwEnable(c, b.move);
  if (XwWindow* c = Ctl(FM_DELETE)) XwEnable(c, b.remove);
  if (XwWindow* c = Ctl(FM_LOAD)) XwEnable(c, b.load);
}

void ShowPlace() {
  int n = 0;
  const OsDeviceEntry* devs = OS_ListDev(&n);
  std::string rest;
  // Without a matching place this gives 0 and the whole folder, so the box then shows the first
  // entry beside the full path.
  const int place = FM_PlaceOf(devs, n, FM.cwd, &rest);
  if (XwWindow* c = Ctl(FM_PATH)) XwSetText(c, rest.c_str());
  if (XwWindow* c = Ctl(FM_PLACES)) XwSetValue(c, place);
}

// Shows the file in this row if its type has FT_IMAGE. Another kind of file, or a row outside the
// list such as -1, passes null and so clears the preview.
void Preview(int row) {
  const bool image = row >= 0 && row < static_cast<int>(FM.files.size()) && FM.files[static_cast<size_t>(row)].type &&
                     (FM.files[static_cast<size_t>(row)].type->flags & FT_IMAGE);
  const std::string path = image ? FM.cwd + "/" + FM.files[static_cast<size_t>(row)].name : "";
  StartDisplayImageInfo(image ? path.c_str() : nullptr);
  DrawPreview();
  DrawBar();
  UpdateInfo();
}

// Run after each change of FM.cwd or of the files in it. The fresh list has nothing selected, so
// the preview is cleared and the buttons are set again before drawing.
void ReadFolder() {
  ShowPlace();
  FM_ReadFolder();
  Preview(-1);
  UpdateButtons();
  DrawList();
}

// Makes the folder the root of a new tree, opened and selected. It leaves FM.cwd and the file list
// alone; callers set the one and call ReadFolder for the other.
void BuildTree(const std::string& folder) {
  if (FMW.tree) OS_TreeDestroy(FMW.tree);
  FMW.tree = OS_TreeCreate(folder.c_str());
  if (FMW.tree) {
    FMW.tree->open = 1;
    FMW.tree->selected = 1;
  }
  FM.tree_root_selected = true;
  FMW.s_tree = 0;
  // Replaces the row pointers, which still point into the destroyed tree until here.
  Flatten();
  DrawTree();
}

// Progress in the button row.
void ProgressButtons(bool show) {
  for (int id : {FM_NEW_FOLDER, FM_COPY, FM_MOVE, FM_DELETE, FM_LOAD, FM_UNITS_LABEL, FM_DIM_UNIT, FM_RES_UNIT})
    if (XwWindow* c = Ctl(id)) XwShow(c, show && !(id == FM_LOAD && FM.stand_alone));
}
void ProgressStart() {
  // No real percentage or bar length is -1, so the first step draws both, even at zero.
  FMW.last_percent = FMW.last_bar = -1;
  FMW.stop_shown = false;
  if (!FMW.window) return;
  ProgressButtons(false);
  XwPush(FMW.window);
  XwBox(0, FMW.window->height - 30, FMW.window->width, 30, XC_BACKGROUND);
  XwPop();
}
void ProgressEnd() {
  if (!FMW.window) return;
  XwPush(FMW.window);
  XwBox(0, FMW.window->height - 30, FMW.window->width, 30, XC_BACKGROUND);
  XwPop();
  ProgressButtons(true);
  UpdateButtons();
}
void ProgressMessage(const char* text) {
  if (!FMW.window) return;
  XwPush(FMW.window);
  // The text ends at width - 395, just before the progress bar at width - 390.
  XwDrawText(XWF_BOLD, XT_LEFT, 5, FMW.window->height - 30, FMW.window->width - 400, 24, text, 0, XC_BACKGROUND);
  XwPop();
}
// Called again and again by a running operation: redraws only what changed, then looks for a stop.
// Returns 1 to stop, and 0 when there is no window.
int ProgressStep() {
  if (!FMW.window) return 0;
  const int w = FMW.window->width, y = FMW.window->height - 30;
  // The bar runs from 0 to 300, three steps per percent: 50 of 200 gives 75, shown as 25 %.
  // Multiplying as double avoids 64-bit overflow, and a total of 0 gives an empty bar instead of a
  // division by zero.
  const int bar = FM.progress_total ? static_cast<int>(std::min<double>(300.0, FM.progress_count * 300.0 / FM.progress_total)) : 0;
  XwPush(FMW.window);
  if (FM.progress_count == 0 || !FMW.stop_shown) {
    XwBox(w - 25, FMW.window->height - 27, 19, 19, 0x0000FF);
    XwDrawText(XWF_BOLD, 0, w - 25, FMW.window->height - 27, 19, 19, "x", 0xFFFFFF, XC_NONE);
    FMW.stop_shown = true;
  }
  if (bar / 3 != FMW.last_percent) {
    char text[16];
    std::snprintf(text, sizeof text, "%d %%", bar / 3);
    XwDrawText(XWF_NORMAL, XT_RIGHT, w - 80, y, 48, 24, text, 0, XC_BACKGROUND);
    FMW.last_percent = bar / 3;
  }
  if (bar != FMW.last_bar) {
    XwDrawProgress(w - 390, y + 3, 308, 24, bar * 100 / 300);
    FMW.last_bar = bar;
  }
  XwPop();
  int stop = 0;
  // Takes the waiting events without blocking. They don't pass through FMW_Handle, so a click on a
  // control here can't start a second operation inside the running one.
  while (XwGetEvent(FMW.window, 0)) {
    if (Inp.type == 515) stop = 1;
    if (Inp.type == XE_PRESS1 && Inp.x >= w - 30 && Inp.x < w - 5 && Inp.y >= y && Inp.y < y + 25) stop = 1;
  }
  return stop;
}

void ClickTree(int x, int y) {
  const int r = (y - kTreeY) / kRow + FMW.s_tree;
  // The test on y is needed because integer division rounds toward zero: y 30 gives -7 / 16 = 0,
  // which would pass as the first row.
  if (y < kTreeY || r < 0 || r >= static_cast<int>(FMW.rows.size())) return;
  OsTreeNode* node = FMW.rows[static_cast<size_t>(r)];
  const int indent = node->depth * 16 + 16;
  const int dx = x - kTreeX;
  // From the indent on, a click selects the folder; the 16 pixels before it open or close the
  // node; further left nothing happens.
  if (dx >= indent) {
    OS_TreeClearSel(FMW.tree);
    node->selected = 1;
    FM.cwd = node->path;
    FM.tree_root_selected = node == FMW.tree;
    DrawTree();
    ReadFolder();
    return;
  }
  if (dx < indent - 16 || node->child_count <= 0) return;
  if (!node->open) {
    node->open = 1;
    // The children are expanded one level ahead, but their own open flags are not changed here.
    for (int i = 0; i < node->child_count; ++i) OS_TreeExpand(&node->children[i]);
  } else {
    node->open = 0;
    // Closing a node that hides the selected folder moves the selection up to the node itself, and
    // the folder and file list follow. Otherwise the current folder would have no visible row.
    if (!node->selected && OS_TreeIsSelected(node)) {
      OS_TreeClearSel(node);
      node->selected = 1;
      FM.cwd = node->path;
      FM.tree_root_selected = node == FMW.tree;
      ReadFolder();
    }
  }
  Flatten();
  DrawTree();
}

void Rename(int row) {
  if (row < 0 || row >= static_cast<int>(FM.files.size())) return;
  const std::string old = FM.files[static_cast<size_t>(row)].name;
  char name[256];
  std::snprintf(name, sizeof name, "%s", old.c_str());
  // The field lies over the row's place on screen: row 35 with first shown row 30 gives 55 + 5 *
  // 16 = 135.
  const int top = kListY + (row - FM.s_files) * kRow;
  if (!XwEditField(FMW.window, kListX, top - 4, 285, 24, name)) return;
  std::string typed = name;
  const size_t dot = old.rfind('.');
  // A typed name without a dot keeps the old extension: "a.tif" renamed to "b" becomes "b.tif",
  // while "b.png" stays as typed.
  if (dot != std::string::npos && typed.find('.') == std::string::npos) typed += old.substr(dot);
  if (RenameFile(row, typed)) ReadFolder();
}

void ClickList(int y) {
  const int r = (y - kListY) / kRow + FM.s_files;
  if (y < kListY || r < 0 || r >= static_cast<int>(FM.files.size())) return;
  const bool shift = Inp.state & 0x40, command = Inp.state & (0x800 | 0x20);
  const int result = FM_ListClick(r, shift, command, XwDoubleClick(&FMW.ltime));
  if (result == FM_CLICK_RENAME) {
    Rename(r);
    return;
  }
  if (result == FM_CLICK_NONE) return;
  Preview(r);
  DrawList();
  UpdateButtons();
}

// Rebuilds from the same root after a whole tree was copied, moved or deleted, and makes that root
// the current folder. The path is copied into a string first, since BuildTree destroys the tree
// before using it.
void AfterTreeChange() {
  BuildTree(FMW.tree ? std::string(FMW.tree->path) : FM.cwd);
  if (FMW.tree) FM.cwd = FMW.tree->path;
  ReadFolder();
}

void Control(int id) {
  switch (id) {
    case FM_COL_NAME:
    case FM_COL_SIZE:
    case FM_COL_DATE:
    case FM_COL_TYPE:
      FM_ColumnClick(id);
      DrawList();
      return;
    case FM_DIM_UNIT:
      FM.dim_unit = change_unit(FM.dim_unit);
      UpdateInfo();
      return;
    case FM_RES_UNIT:
      // Switches between 5 and 4; any value other than 5 becomes 5.
      FM.res_unit = FM.res_unit == 5 ? 4 : 5;
      UpdateInfo();
      return;
    case FM_PLACES: {
      int n = 0;
      const OsDeviceEntry* devs = OS_ListDev(&n);
      const int k = XwGetValue(Ctl(FM_PLACES));
      if (k >= 0 && k < n) {
        FM.cwd = devs[k].path;
        BuildTree(FM.cwd);
        ReadFolder();
      }
      return;
    }
    case FM_COPY:
    case FM_MOVE: {
      char folder[ZEF_DIALOG_PATH];
      std::snprintf(folder, sizeof folder, "%s", FM.cwd.c_str());
      if (!ZEF_ListDirDialog(folder)) return;
      // Selected files take precedence; with none selected the command applies to the whole
      // current folder.
      if (FM.filesel > 0) {
        // The comparison doubles as the copy argument: 1 for copy, 0 for move.
        if (MoveCopyFiles(folder, id == FM_COPY)) ReadFolder();
      } else if (id == FM_COPY ? CopyTree(folder, 0) != 0 : MoveTree(folder) > 0) {
        AfterTreeChange();
      }
      return;
    }
    case FM_DELETE:
      if (FM.filesel > 0) {
        if (DeleteFiles()) ReadFolder();
      } else if (DeleteTree(1)) {
        AfterTreeChange();
      }
      return;
    case FM_NEW_FOLDER: {
      char name[256] = "";
      // The input field covers x 130 to 530, where these four buttons stand, so they are hidden
      // until it closes.
      for (int b : {FM_COPY, FM_MOVE, FM_DELETE, FM_LOAD})
        if (XwWindow* c = Ctl(b)) XwShow(c, 0);
      const int typed = XwEditField(FMW.window, 130, FMW.window->height - 30, 400, 24, name);
      ProgressButtons(true);
      if (typed && name[0] && FM_NewFolder(name)) {
        for (OsTreeNode* node : FMW.rows)
          if (node->selected) {
            // Reads the selected node again and opens it so that the new folder can show below it;
            // Flatten must then collect the rows anew.
            OS_TreeExpand(node);
            node->open = 1;
            for (int i = 0; i < node->child_count; ++i) OS_TreeExpand(&node->children[i]);
          }
        Flatten();
        DrawTree();
      }
      UpdateButtons();
      return;
    }
    case FM_LOAD:
      if (FM.filesel == 1 && Proceed()) {
        for (const FileListEntry& f : FM.files)
          if (f.selected) {
            // Only the path is noted here. FMW_Close loads the image once the window and tree are
            // gone.
            FMW.chosen = FM.cwd + "/" + f.name;
            break;
          }
        FMW.closing = true;
      }
      return;
    default: return;
  }
}

}  // namespace

XwWindow* FMW_Open() {
  // A choice left from an earlier opening would otherwise be loaded again on closing.
  FMW.chosen.clear();
  FMW.closing = false;
  if (!FM.stand_alone) Menu(10);
  FM.dim_unit = set_default_unit(FM.dim_unit);
  // Chosen only on first use; later openings keep the unit the user set.
  if (!FM.res_unit) FM.res_unit = Cfg.units_system ? 5 : 4;
  SetFtypes();
  const int style = FM.stand_alone ? -0x29 : -0x23;
  int x = (XW_SCREENX - kW) / 2, y = (XW_SCREENY - kH) / 2;
  if (!FM.stand_alone && Gl.main_window) {
    x = Gl.main_x + (Gl.main_width - kW) / 2;
    y = Gl.main_y + (Gl.main_height - kH) / 2;
  }
  // Centring over a smaller main window can go negative: width 800 at x 0 gives -100, which
  // becomes 0.
  XwWindow* w = XwCreate(style, std::max(0, x), std::max(0, y), kW, kH, nullptr);
  if (!w) {
    // Undoes the Menu(10) above, because FMW_Close is not run when opening fails.
    if (!FM.stand_alone) Menu(11);
    return nullptr;
  }
  FMW.window = w;
  if (!FM.stand_alone) XwSetTitle(w, MSX[489]);
  int n_devs = 0;
  const OsDeviceEntry* devs = OS_ListDev(&n_devs);
  FMW.place_names.clear();
  for (int i = 0; i < n_devs; ++i) FMW.place_names.push_back(devs[i].name);
  FMW.place_list.clear();
  // A second loop, because the pointers must be taken after all names are stored: a growing vector
  // moves its strings and would leave earlier pointers dangling.
  for (const std::string& s : FMW.place_names) FMW.place_list.push_back(s.c_str());
  FMW.place_list.push_back(nullptr);
  XwComboBox(w, FMW.place_list.data(), FM_PLACES, 5, 5, 280, 24, kOn, n_devs > 1 ? 1 : 0);
  // Visible but not enabled: the path is for display, and folders are chosen through the tree or
  // the places.
  XwEditBox(w, "", FM_PATH, 290, 5, 700, 24, XWS_VISIBLE);
  XwButton(w, MSX[62], FM_COL_NAME, 292, 37, 250, 18, kOn, 0);
  XwButton(w, MSX[19], FM_COL_SIZE, 542, 37, 90, 18, kOn, 0);
  XwButton(w, MSX[18], FM_COL_DATE, 632, 37, 130, 18, kOn, 0);
  XwButton(w, MSX[17], FM_COL_TYPE, 762, 37, 210, 18, kOn, 0);
  XwScrollBar(w, FM_TREE_BAR, 267, 37, 16, 320, kOn, 0, 0, 1, FM_TREE_SHOWN, 0);
  XwScrollBar(w, FM_LIST_BAR, 972, 37, 16, 514, kOn, 0, 0, 1, FM_LIST_ROWS, 0);
  for (int i = 0; i < 8; ++i) {
    // Two columns of four rows: entry 5 lies at x 595, y 596.
    const int cx = 295 + (i % 2) * 300, cy = 560 + (i / 2) * 18;
    XwLabel(w, MSX[kInfoCaptions[i]], 10000 + 2 * i, cx, cy, 140, 24, XWS_VISIBLE);
    XwLabel(w, "", 10001 + 2 * i, cx + 140, cy, 180, 24, kOn);
  }
  XwButton(w, MSX[10], FM_NEW_FOLDER, 5, kH - 30, 120, 24, kOn, 0);
  XwButton(w, MSX[7], FM_COPY, 130, kH - 30, 90, 24, kOn, 0);
  XwButton(w, MSX[6], FM_MOVE, 225, kH - 30, 90, 24, kOn, 0);
  XwButton(w, MSX[115], FM_DELETE, 320, kH - 30, 90, 24, kOn, 0);
  if (!FM.stand_alone) XwButton(w, MSX[32], FM_LOAD, 415, kH - 30, 90, 24, kOn, 0);
  CreateUnitsWidget(w, kW - 275, kH - 30, 130, 70, 75, FM.dim_unit, FM.res_unit);
  XwPush(w);
  XwBoxList(0, 0, 0, 0, 0);
  XwBoxList(1, kTreeX, kTreeY, kTreeW, 320);
  XwBoxList(1, kListX, kTreeY, kListW, 518);
  XwDrawHole(5, 35, 280, 324, 0xFFFFFF);
  XwDrawHole(5, 364, 280, 250, 0xFFFFFF);
  XwDrawHole(5, 614, 280, 28, 0xFFFFFF);
  XwDrawHole(290, 35, 700, 518, 0xFFFFFF);
  XwDrawHole(290, 555, 700, 87, XC_BACKGROUND);
  XwPop();
  XwTimer(w, kTimer, 10);
  XwShow(w, 1);
  // From here until FMW_Close the core's operations report to this window.
  FM_Progress = {ProgressStart, ProgressEnd, ProgressMessage, ProgressStep};
  char here[1024];
  // The folder of the last opening is kept; the first time it is the process's working directory,
  // or "/" if that can't be read.
  if (FM.cwd.empty()) FM.cwd = getcwd(here, sizeof here) ? here : "/";
  BuildTree(FM.cwd);
  ReadFolder();
  return w;
}

// Carries out one event and returns 1 when the window should close, otherwise 0.
int FMW_Handle(int type) {
  switch (type) {
    case 0: return FMW.window ? 0 : 1;
    case XE_CLOSE: return 1;
    case XE_QUIT: return FM.stand_alone ? 1 : 0;
    case XE_EXPOSE:
      DrawTree();
      DrawList();
      DrawPreview();
      DrawBar();
      return 0;
    case XE_TIMER:
      if (FM_PreviewTick()) DrawPreview();
      return 0;
    case XE_SCROLL_END:
    case XE_SCROLL_TRACK:
      if (Inp.item == FM_TREE_BAR) {
        FMW.s_tree = XwGetValue(Ctl(FM_TREE_BAR));
        DrawTree();
      } else if (Inp.item == FM_LIST_BAR) {
        FM.s_files = XwGetValue(Ctl(FM_LIST_BAR));
        DrawList();
      }
      return 0;
    case XE_PRESS1:
      if (Inp.x >= kTreeX && Inp.x < kTreeX + kTreeW - 16 && Inp.y >= kTreeY && Inp.y < kTreeY + 320)
        ClickTree(Inp.x, Inp.y);
      else if (Inp.x >= kListX && Inp.x < kListX + kListW - 16 && Inp.y >= kListY && Inp.y < kTreeY + 518)
        ClickList(Inp.y);
      return 0;
    case XE_CONTROL:
      Control(Inp.item);
      // Control sets closing when a file was chosen to load, and that ends the event loop.
      return FMW.closing ? 1 : 0;
    case 521:
      // Acts on selected files only; unlike the Delete button it never goes on to delete the
      // folder.
      if (FM.filesel > 0 && DeleteFiles()) ReadFolder();
      return 0;
    // Here 524 and 525 are key events. FM_MOVE and FM_NEW_FOLDER have the same numbers but arrive
    // as XE_CONTROL with the id in Inp.item.
    case 524:
    case 525:
    case 526:
    case 528: {
      const int before = FM.l_sel;
      if (FM_Key(type, Inp.state & 0x40)) {
        // The preview changes only when the anchor row moved; plain scrolling leaves it running.
        if (FM.l_sel != before) Preview(FM.l_sel);
        DrawList();
        UpdateButtons();
      }
      return 0;
    }
    default: return 0;
  }
}

void FMW_Close() {
  // The preview is stopped before the list, tree and window it serves are taken down.
  StopDisplayImageInfo();
  FM.files.clear();
  if (FMW.tree) OS_TreeDestroy(FMW.tree);
  FMW.tree = nullptr;
  FMW.rows.clear();
  // Empty entries do nothing, so a later operation can't draw into the destroyed window.
  FM_Progress = FmProgressOps{};
  if (FMW.window) XwDestroy(FMW.window);
  FMW.window = nullptr;
  if (!FM.stand_alone) Menu(11);
  if (!FMW.chosen.empty()) {
    const std::string path = FMW.chosen;
    LoadImage(path.c_str(), LOAD_GIVEN, 0);
    // The path becomes the current image's only if an image is loaded and the name is a native
    // one; for other formats Gl.image_path keeps its value.
    if (Image.state != IMG_STATE_NONE && ZK_IsNativeName(path.c_str()))
      std::snprintf(Gl.image_path, sizeof Gl.image_path, "%s", path.c_str());
  }
}

int FileManWindowToolkit() {
  XwWindow* w = FMW_Open();
  if (!w) return 0;
  while (!FMW_Handle(XwWaitEvent(w))) {
  }
  FMW_Close();
  return 0;
}

void FileManager(int argc, char** argv) {
  XwSession("fman", "Velmora III Files Manager  Version 9.84", 5, argc, argv);
  ShellUI_UseToolkit();
  ZK_InstallFileDialogs();
  LoadPreferences();
  // Must be set before FileMan runs, since FMW_Open reads it to leave out the menu calls and the
  // Load button.
  FM.stand_alone = 1;
  FileMan(3);
}

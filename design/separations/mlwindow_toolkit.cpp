// The layered composition window and the order auto-mounter's window through
// the toolkit. The rules behind them are the core's (ml_internal.h): this
// file lays out the controls, draws the file table and forwards events.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "design/base/globals.h"
#include "design/base/shellinput.h"
#include "design/base/shellui.h"
#include "design/charts/chartentry.h"
#include "design/colors/colors.h"
#include "design/imagestore/layers.h"
#include "design/separations/ml_internal.h"
#include "design/separations/separations.h"
#include "design/separations/separations_toolkit.h"
#include "msgcat/msgcat.h"
#include "platform/platform.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"
#include "zef/zef.h"

namespace {

// Runs two windows, each in its own loop over XwWaitEvent, and hands their entry points to the
// core through two hooks. In the composition window, events reach WindowCallback, which turns them
// into ML_ calls or edits of ML_info, redraws the table from those records and ends the loop by
// setting B.result. B holds the strings behind the lists and combo boxes, and the pointer arrays
// beside them must be rebuilt whenever those strings change. The auto-mounter window keeps its
// state in TarnWnd, TarnDone and TN, and its timer events drive TN_Tick.
constexpr uint32_t kOn = XWS_ENABLED | XWS_VISIBLE;

// Control ids of the composition window.
enum : int {
  kFormat = 0x464D54, kPlace = 522, kFolderEdit = 414, kParent = 0x5550, kFiles = 0x4C46, kDirs = 0x4C44,
  kScale = 59, kHq = 323, kAccept = 185, kCancel = 186, kCurveAll = 331, kNoiseAll = 188, kScreenAll = 312,
  kKnockAll = 321, kPivotAll = 322, kReset = 270,
};
// Row r starts at kRowsY + (r - 1) * kRowH, so row 3 is drawn at 255 + 48 = 303. WindowCallback
// also uses kRowsY to ignore presses above the first row.
constexpr int kTableX = 5, kTableY = 253, kRowsY = 255, kRowH = 24;

// State of one opening of the composition window; MlWindow replaces it with a fresh Browser before
// filling it.
struct Browser {
  XwWindow* w = nullptr;
  std::vector<std::string> formats, format_patterns;
  std::vector<std::string> files, dirs, places, place_paths;
  // These point into the strings of the vectors above and end with a null, so they go stale as
  // soon as those vectors change.
  std::vector<const char*> file_ptrs, dir_ptrs, format_ptrs, place_ptrs;
  // Index into formats and format_patterns, which run in parallel; 0 is the entry that joins the
  // patterns.
  int format = 0;
  // Held from GetScreensList until FreeScreensList at the end of MlWindow; when null, no screen
  // can be chosen.
  char** screens = nullptr;
  // Negative while the window is open, 0 when cancelled, 1 when accepted.
  int result = -1;
};
Browser B;

// The result borrows the text of v, which must outlive it unchanged. An empty v gives an array
// holding just the closing null.
std::vector<const char*> Pointers(const std::vector<std::string>& v) {
  std::vector<const char*> p;
  for (const std::string& s : v) p.push_back(s.c_str());
  p.push_back(nullptr);
  return p;
}

// The folder being browsed is the working directory of the process. The root stands in when getcwd
// fails, for example when the path does not fit the buffer.
std::string CurrentFolder() {
  char buf[1024];
  return getcwd(buf, sizeof buf) ? buf : "/";
}

void BuildFormats() {
  B.formats.clear();
  B.format_patterns.clear();
  int count = 0;
  const ZefFormatRec* table = ZEF_FormatInfo(&count);
  std::string all;
  std::vector<std::pair<std::string, std::string>> readable;
  for (int i = 0; i < count && readable.size() < 29; ++i) {
    if (!(table[i].flags & ZEF_CAN_READ)) continue;
    readable.emplace_back(table[i].name, table[i].patterns);
    // A pattern that would take the joined text past 255 characters is left out whole, yet its
    // format still gets an entry of its own. With 250 characters so far, a pattern of 4 fits (250
    // + 4 + 1 = 255) and one of 5 does not.
    if (all.size() + std::strlen(table[i].patterns) + 1 <= 255) all += (all.empty() ? "" : "|") + std::string(table[i].patterns);
  }
  B.formats.push_back("All image files");
  B.format_patterns.push_back(all);
  for (auto& [n, p] : readable) {
    B.formats.push_back(n);
    B.format_patterns.push_back(p);
  }
  B.format_ptrs = Pointers(B.formats);
}

void ListAll() {
  const std::string folder = CurrentFolder();
  B.files.clear();
  B.dirs.clear();
  int n = 0;
  // The clamp turns a negative index into the first entry. It needs at least one pattern, which
  // BuildFormats provides even when no format is readable.
  const std::string& patterns = B.format_patterns[static_cast<size_t>(std::clamp<int>(B.format, 0, static_cast<int>(B.format_patterns.size()) - 1))];
  if (OsFileEntry* list = OS_ListDir(folder.c_str(), patterns.c_str(), &n, OS_LIST_FILES, OS_SORT_NAME)) {
    for (int i = 0; i < n && i < 4999; ++i) B.files.emplace_back(list[i].name);
    OS_ListFree(list);
  }
  if (OsFileEntry* list = OS_ListDir(folder.c_str(), "*", &n, OS_LIST_FOLDERS, OS_SORT_NAME)) {
    for (int i = 0; i < n && i < 999; ++i)
      if (std::strcmp(list[i].name, "..") != 0 && std::strcmp(list[i].name, ".") != 0) B.dirs.emplace_back(list[i].name);
    OS_ListFree(list);
  }
  // Pointers are taken only once both lists are complete, because a growing vector can move its
  // strings and leave earlier pointers dangling.
  B.file_ptrs = Pointers(B.files);
  B.dir_ptrs = Pointers(B.dirs);
  if (XwWindow* c = XwFind(B.w, kFiles)) XwUpdateListBox(c, B.file_ptrs.data());
  if (XwWindow* c = XwFind(B.w, kDirs)) XwUpdateListBox(c, B.dir_ptrs.data());
  if (XwWindow* c = XwFind(B.w, kFolderEdit)) XwSetText(c, folder.c_str());
}

// Names and paths are filled in step, so the index chosen in the combo box also finds the folder
// to change to.
void ListPlaces() {
  B.places.clear();
  B.place_paths.clear();
  int n = 0;
  const OsDeviceEntry* devs = OS_ListDev(&n);
  for (int i = 0; i < n; ++i) {
    B.places.emplace_back(devs[i].name);
    B.place_paths.emplace_back(devs[i].path);
  }
  B.place_ptrs = Pointers(B.places);
}

// Returns a pointer into path, just after the later of the two kinds of separator: "a/b\c.tif"
// gives "c.tif". Without a separator the whole text is returned.
const char* Leaf(const char* path) {
  const char* a = std::strrchr(path, '/');
  const char* b = std::strrchr(path, '\\');
  const char* cut = std::max(a ? a + 1 : path, b ? b + 1 : path);
  return cut;
}

void DrawGrid() {
  if (!B.w) return;
  XwSet(B.w);
  const int rows = ML_VisibleRows(B.w->height);
  XwDrawTable(kTableX, kTableY, std::max(rows, 0), kRowH, ML_ColumnWidths);
}

// Redraws the visible cells and rebuilds the hit boxes with them, so it must follow every change
// in the number or order of files.
void DrawRows() {
  if (!B.w) return;
  XwSet(B.w);
  // Recomputes the spread of hues for the present number of files; once the user has picked a
  // colour this does nothing.
  ML_AutoColors();
  XwBoxList(3, 0, 0, 0, 0);
  const int rows = ML_VisibleRows(B.w->height);
  for (int r = 1; r <= rows; ++r) {
    const int y = kRowsY + (r - 1) * kRowH;
    int x = kTableX;
    // Record 0 is not a table row: the files are records 1 to ML_nfiles - 1. Rows beyond them are
    // wiped, so the last row disappears after a removal, and they get no hit box.
    if (r >= ML_nfiles) {
      XwClear(kTableX + 1, y, B.w->width - 12, kRowH - 2);
      continue;
    }
    const MLFileRec& rec = ML_info[r];
    char text[96];
    for (int c = 0; c < ML_COLUMNS; ++c) {
      const int cw = ML_ColumnWidths[c];
      // ML_CellOf relies on one box per cell, added row by row from left to right. With eight
      // columns, column 3 of row 2 is the twelfth box; CellPressed gets 11, and 11 / 8 + 1 = 2
      // with 11 % 8 = 3 lead back to it.
      XwBoxList(1, x + 1, y, cw - 2, 22);
      XwClear(x + 1, y, cw - 2, 22);
      switch (c) {
        case ML_COL_NUMBER:
          std::snprintf(text, sizeof text, "%d", r);
          XwDrawText(XWF_NARROW, 0, x, y, cw, 22, text, 0, 0xFFFFFF);
          break;
        case ML_COL_COLOR:
          DrawColor(x + 3, y + 2, cw - 6, 18, Q_RGB(rec.red, rec.green, rec.blue));
          break;
        case ML_COL_FILE: XwDrawText(XWF_NORMAL, XT_LEFT, x + 2, y, cw - 4, 22, Leaf(rec.path), 0, 0xFFFFFF); break;
        case ML_COL_CURVE: XwDrawText(XWF_NORMAL, 0, x, y, cw, 22, Leaf(rec.curve_path), 0, 0xFFFFFF); break;
        case ML_COL_NOISE:
          std::snprintf(text, sizeof text, "%d", rec.noise);
          XwDrawText(XWF_NORMAL, 0, x, y, cw, 22, text, 0, 0xFFFFFF);
          break;
        case ML_COL_SCREEN:
          // The name is drawn only for a record whose state is 1; otherwise the cell stays blank,
          // even if ML_SetScreen has filled it.
          XwDrawText(XWF_NORMAL, XT_LEFT, x + 2, y, cw - 4, 22, rec.state == 1 ? rec.screen_name : "", 0, 0xFFFFFF);
          break;
        case ML_COL_KNOCKOUT:
        case ML_COL_PIVOT:
          if (c == ML_COL_KNOCKOUT ? rec.knockout : rec.use_pivot) XwDrawIcon(&IC_CHECK, x + 4, y + 3, 16, 16, 0, 0);
          break;
      }
      x += cw;
    }
  }
  XwBoxList(4, 0, 0, 0, 0);
}

// The items stand in order from 0, so the chosen index is itself the noise value. Adding or
// reordering items breaks that.
int PopupNoise() {
  static const char* const items[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", nullptr};
  return XwPopupList(items, 0);
}

int PopupScreen() {
  if (!B.screens) return -1;
  return XwPopupList(B.screens, 0);
}

// A curve file chosen by the user; false when cancelled.
bool ChooseCurve(char (&path)[ZEF_DIALOG_PATH]) {
  char folder[ZEF_DIALOG_PATH] = "";
  path[0] = 0;
  return ZEF_OpenFileDialog(MSX[634], path, folder, "*.crv") != 0;
}

// Applies a choice of column c to file i (0: every file).
void Choose(int i, int c) {
  if (c == ML_COL_NOISE) {
    const int k = PopupNoise();
    if (k >= 0) ML_SetNoise(i, k);
  } else if (c == ML_COL_SCREEN) {
    const int k = PopupScreen();
    // ML_SetScreen copies the name into the records, so they do not depend on B.screens after the
    // list is freed.
    if (k >= 0 && B.screens[k]) ML_SetScreen(i, B.screens[k]);
  } else if (c == ML_COL_CURVE) {
    char path[ZEF_DIALOG_PATH];
    // Cancelling the file dialog clears the curve: the null becomes an empty curve_path, for every
    // file when i is 0.
    ML_SetCurve(i, ChooseCurve(path) ? path : nullptr);
  }
}

// The box counts from 0 here. ML_CellOf gives 0 for a box outside the files, and then nothing is
// redrawn.
void CellPressed(int box) {
  int c = 0;
  const int i = ML_CellOf(box, &c);
  if (!i) return;
  switch (c) {
    case ML_COL_NUMBER:
    case ML_COL_FILE:
      // The 0x20 bit of Inp.state skips the question. Removal moves the later records down by one,
      // so an index taken before it no longer names the same file.
      if ((Inp.state & 0x20) || Confirm("?", MSX[405], nullptr) == 1) ML_RemoveFile(i);
      break;
    case ML_COL_COLOR: {
      MLFileRec& r = ML_info[i];
      ChartEntry pick{};
      pick.red = r.red, pick.green = r.green, pick.blue = r.blue;
      if (ColorPanel(nullptr, &pick)) {
        r.red = pick.red, r.green = pick.green, r.blue = pick.blue;
        // Without this mark, ML_AutoColors would overwrite the picked colour in the DrawRows call
        // below.
        ML_Win.col_mod = 1;
      }
      break;
    }
    case ML_COL_KNOCKOUT: ML_info[i].knockout ^= 1; break;
    case ML_COL_PIVOT: ML_info[i].use_pivot ^= 1; break;
    default: XwPopupLocation(B.w, Inp.x, Inp.y); Choose(i, c); break;
  }
  DrawGrid();
  DrawRows();
}

// A failed chdir leaves folder and lists as they were. The argument may be a string inside B.dirs,
// which ListAll destroys, so it must not be used after that call.
void ChangeFolder(const std::string& to) {
  if (chdir(to.c_str()) == 0) ListAll();
}

// Returns 0 for an event that is used up and the type for one handed back. Events of other
// windows, and those arriving before B.w is set, pass through untouched.
int WindowCallback(int type) {
  if (!B.w || Inp.window != B.w) return type;
  switch (type) {
    case XE_CONFIGURE:
      // The bottom controls keep their distance from the lower edge, and accept and cancel from
      // the right edge too. The offsets repeat those in MlWindow and must change together with
      // them.
      for (int id : {kScale, kHq})
        if (XwWindow* c = XwFind(B.w, id)) XwMove(c, id == kScale ? 5 : 105, B.w->height - 30, c->width, c->height);
      for (int id : {kAccept, kCancel})
        if (XwWindow* c = XwFind(B.w, id))
          XwMove(c, B.w->width - (id == kAccept ? 206 : 111), B.w->height - 30, 90, 24);
      DrawGrid();
      DrawRows();
      return 0;
    case XE_EXPOSE:
      DrawGrid();
      DrawRows();
      return 0;
    case XE_PRESS1:
      if (Inp.item > 0 && Inp.y >= kRowsY) CellPressed(Inp.item - 1);  // hit boxes count from 1
      return 0;
    case XE_PRESS2:
    case XE_CLOSE:
      B.result = 0;
      return type;  // handed back: the window's loop sees its end at once
    case XE_CONTROL:
      switch (Inp.item) {
        case kScale: ML_do_scale ^= 1; break;
        case kHq: ML_hq ^= 1; break;
        case kAccept: B.result = 1; break;
        case kCancel: B.result = 0; break;
        case kKnockAll: ML_ToggleAll(ML_COL_KNOCKOUT); break;
        case kPivotAll: ML_ToggleAll(ML_COL_PIVOT); break;
        // File 0 stands for every file, as in the two cases below.
        case kNoiseAll: Choose(0, ML_COL_NOISE); break;
        case kScreenAll: Choose(0, ML_COL_SCREEN); break;
        case kCurveAll: Choose(0, ML_COL_CURVE); break;
        case kParent: ChangeFolder(".."); break;
        case kPlace: {
          const int k = XwGetValue(XwFind(B.w, kPlace));
          if (k >= 0 && k < static_cast<int>(B.place_paths.size())) ChangeFolder(B.place_paths[static_cast<size_t>(k)]);
          break;
        }
        case kDirs: {
          const int k = XwGetValue(XwFind(B.w, kDirs));
          if (k >= 0 && k < static_cast<int>(B.dirs.size())) ChangeFolder(B.dirs[static_cast<size_t>(k)]);
          break;
        }
        case kFormat:
          B.format = XwGetValue(XwFind(B.w, kFormat));
          ListAll();
          break;
        case kFiles: {
          const int k = XwGetValue(XwFind(B.w, kFiles));
          if (k >= 0 && k < static_cast<int>(B.files.size()))
            ML_AddChosen(CurrentFolder(), B.files[static_cast<size_t>(k)], B.files);
          break;
        }
        default: return type;
      }
      DrawRows();
      // Accept and cancel are handed back so that the window's loop ends at
      // once rather than at the next event.
      return B.result >= 0 ? type : 0;
    default:
      return type;
  }
}

// Blocks until the user decides and returns 1 only for accept; on any other value ML_Main stops
// before the kernel. Menu(10) is matched by Menu(11) on both later ways out.
int MlWindow(int code) {
  if (code != 3) return 0;
  Menu(10);
  B = Browser{};
  B.screens = GetScreensList(2);
  BuildFormats();
  ListPlaces();
  // Centres the window on the main one: 310 and 289 are half of 620 and 578.
  const int x = Gl.main_x + Gl.main_width / 2 - 310, y = Gl.main_y + Gl.main_height / 2 - 289;
  XwWindow* w = XwCreate(-94, x, y, 620, 578, WindowCallback);
  if (!w) {
    Menu(11);
    FreeScreensList(B.screens);
    return 0;
  }
  B.w = w;
  XwSetSizes(w, 620, 409, 620, 889, 0, 24);
  XwSetTitle(w, MSX[404]);
  XwLabel(w, MSX[63], 0, 5, 5, 70, 24, kOn);
  XwComboBox(w, B.format_ptrs.data(), kFormat, 75, 5, 155, 24, kOn, 0);
  XwLabel(w, "Directory", 0, 240, 5, 80, 24, kOn);
  XwComboBox(w, B.place_ptrs.data(), kPlace, 320, 5, 100, 24, kOn, 1);
  XwEditBox(w, "", kFolderEdit, 425, 5, 160, 24, kOn);
  XwButton(w, "..", kParent, 590, 5, 24, 24, kOn, 0);
  XwListBox(w, nullptr, kFiles, 5, 35, 355, 196, kOn);
  XwListBox(w, nullptr, kDirs, 365, 35, 250, 196, kOn);
  static char noise_title[64], screen_title[160];
  std::snprintf(screen_title, sizeof screen_title, "%s - %s", MSX[203], MSX[497]);
  std::snprintf(noise_title, sizeof noise_title, "%s", MSX[361]);
  const struct {
    const char* text;
    int id;
  } headers[ML_COLUMNS] = {{"R", kReset}, {MSX[352], 0}, {MSX[407], 0}, {MSX[333], kCurveAll},
                           {noise_title, kNoiseAll}, {screen_title, kScreenAll}, {"K", kKnockAll}, {"P", kPivotAll}};
  // The headers use the widths of the table columns and start one pixel inside kTableX, like the
  // cells, so each button stands above its column. An id of 0 marks a header without an action.
  int hx = 6;
  for (int c = 0; c < ML_COLUMNS; ++c) {
    XwButton(w, headers[c].text, headers[c].id, hx, 236, ML_ColumnWidths[c], 18, kOn, 0);
    hx += ML_ColumnWidths[c];
  }
  XwCheckBox(w, MSX[236], kScale, 5, w->height - 30, kOn, ML_do_scale);
  XwCheckBox(w, MSX[408], kHq, 105, w->height - 30, kOn, ML_hq);
  XwButton(w, MSX[52], kAccept, w->width - 206, w->height - 30, 90, 24, kOn, 0);
  XwButton(w, MSX[41], kCancel, w->width - 111, w->height - 30, 90, 24, kOn, 0);
  XwShow(w, 1);
  // Must follow the creation of the controls, since it finds the list boxes and the folder field
  // by id to fill them.
  ListAll();
  DrawGrid();
  DrawRows();
  // If the current function changes while the window waits, the window ends as if cancelled.
  const int function = GetFunction();
  while (B.result < 0) {
    XwWaitEvent(0);
    if (GetFunction() != function) B.result = 0;
  }
  const int result = B.result;
  XwDestroy(w);
  B.w = nullptr;
  Menu(11);
  FreeScreensList(B.screens);
  B.screens = nullptr;
  return result;
}

// ---------------------------------------------------------------------------
// The auto-mounter's window

XwWindow* TarnWnd = nullptr;
// Declared early because TarnCallback closes the window through it.
int TarnWindow(int code, const char* text);
std::vector<const char*> HistoryPtrs;
int TarnDone = 0;

void TarnLine(int line, const char* text) {
  if (!TarnWnd) return;
  if (XwWindow* c = XwFind(TarnWnd, line == 1 ? 557 : 558)) XwSetText(c, text ? text : "");
  XwFlush();
}

// Rebuilds the pointers from TN.history each time, because a changed history can move or drop the
// strings they point to.
void TarnHistory() {
  if (!TarnWnd) return;
  HistoryPtrs.clear();
  for (const std::string& s : TN.history) HistoryPtrs.push_back(s.c_str());
  HistoryPtrs.push_back(nullptr);
  if (XwWindow* c = XwFind(TarnWnd, 399)) XwUpdateListBox(c, HistoryPtrs.data());
}

int TarnCallback(int type) {
  if (!TarnWnd || Inp.window != TarnWnd) return type;
  if (type == XE_CLOSE) {
    TarnWindow(4, nullptr);
    return type;  // handed back: the window's loop sees its end at once
  }
  if (type == XE_TIMER) {
    if (TN_Tick()) TarnHistory();
    return 0;
  }
  return 0;  // the current event is always consumed
}

// Code 3 opens the window and returns only after it has closed, code 6 writes the lower line, and
// code 4 closes it and lets the loop of code 3 end.
int TarnWindow(int code, const char* text) {
  switch (code) {
    case 3: {
      // The folders come first, so no window appears when they cannot be made.
      if (TN_MakeFolders() != 0) {
        std::fprintf(stderr, "VelmoraX: the folder inkjet cannot be made in %s\n", OS_GetPathName(OS_PATH_DOCUMENTS));
        return 0;
      }
      TN.history.clear();
      TarnDone = 0;
      // Places the window near the lower right corner of the main one; max keeps it from starting
      // left of or above the screen when the main window is small.
      const int x = std::max(0, Gl.main_x + Gl.main_width - 500), y = std::max(0, Gl.main_y + Gl.main_height - 250);
      TarnWnd = XwCreate(-94, x, y, 450, 155, TarnCallback);
      if (!TarnWnd) return 0;
      XwSetTitle(TarnWnd, "Kalvion AutoMounter for Tarnello");
      XwLabel(TarnWnd, "In attesa...", 557, 5, 5, 440, 20, kOn);
      XwLabel(TarnWnd, "", 558, 5, 25, 440, 20, kOn);
      XwListBox(TarnWnd, nullptr, 399, 5, 50, 440, 100, kOn);
      TN_ShowLine = TarnLine;
      // This timer brings the XE_TIMER events that run TN_Tick; code 4 stops it with an interval
      // of 0 before destroying the window.
      XwTimer(TarnWnd, 85, 5000);
      XwShow(TarnWnd, 1);
      while (!TarnDone) XwWaitEvent(0);
      return 0;
    }
    case 6:
      TarnLine(2, text);
      return 0;
    case 4:
      if (TarnWnd) {
        XwTimer(TarnWnd, 85, 0);
        XwDestroy(TarnWnd);
      }
      // With both pointers cleared, later lines and events find no window and are not applied to
      // the destroyed one.
      TarnWnd = nullptr;
      TN_ShowLine = nullptr;
      TarnDone = 1;
      End(0);
      return 0;
    default:
      return 0;
  }
}

}  // namespace

// Must run before ML_Main, which otherwise reports the function as not available.
void ML_InstallToolkit() {
  ML_WindowHook = MlWindow;
  TN_WindowHook = TarnWindow;
}

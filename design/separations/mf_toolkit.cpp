// The separation output dialog and the output request window through the
// toolkit: the layer table drawn with its hit boxes, the dialog's controls,
// and the list of request files refreshed every second. The rules are the
// core's (mf_internal.h).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "design/base/globals.h"
#include "design/base/prefs.h"
#include "design/base/shellui.h"
#include "design/base/units.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/separations/mf_internal.h"
#include "design/separations/separations.h"
#include "design/separations/separations_toolkit.h"
#include "design/separations/sp_internal.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

namespace {

constexpr uint32_t kShown = XWS_ENABLED | XWS_VISIBLE;
// Row height of the layer table; Create, DrawTable and DrawCells must all use it, or the hit boxes
// drift away from the grid drawn beneath them.
constexpr int kRow = 24;
constexpr int kTop = 18;

// ---------------------------------------------------------------------------
// The output dialog

XwWindow* dialog = nullptr;
// Owned by one run of Dialog, which fetches the list before Create and frees it after the window
// is destroyed; null between runs.
char** screens = nullptr;
// Handlers only set this flag. Dialog's loop sees it after the current event and destroys the
// window itself, so no handler pulls the window from under its caller.
bool done = false;
int32_t last_click = 0;
// Filled by Create; MF_dlg.format and the position in the format list both index this array, so
// its order must match format_names.
const ZefFormatRec* formats[MF_MAX_FORMATS];
int n_formats = 0;
const char* format_names[MF_MAX_FORMATS + 1];
// MF_TypeNames and MF_CompressionNames write up to MF_MAX_CHOICES + 1 texts; the extra place gives
// the pointer arrays below room for their closing null.
char type_texts[MF_MAX_CHOICES + 2][32], compression_texts[MF_MAX_CHOICES + 2][32];
const char* type_names[MF_MAX_CHOICES + 2];
const char* compression_names[MF_MAX_CHOICES + 2];
char threshold_texts[8][100];
const char* threshold_names[9];
const char* const _sfumo[] = {" 0 %", " 25 %", " 50 %", " 75 %", " 100 %", nullptr};
const char* _shape[3];

// Spread cells are 30 wide but step by 29, so neighbours share a border and the last one adds 1.
// The minimum of nine columns makes the window at least 526 wide, enough for the controls below,
// which reach x = 521.
int TableWidth() { return std::max(9, MF_dlg.n) * 29 + 1; }

// Packs a colour as 0x00BBGGRR: red 255, green 128, blue 0 gives 0x0080FF. Layer 0 and an index
// outside the image's layers come out white.
uint32_t LayerColor(int j) {
  if (j <= 0 || !Image.layers || j >= Image.n_layers) return 0xFFFFFF;
  const LayerRec& l = Image.layers[j];
  return l.r | l.g << 8 | static_cast<uint32_t>(l.b) << 16;
}

// Rebuilds the type and compression lists for one format and puts both controls back to entry 0.
// The caller resets sep_data to match. An index outside the format list leaves both lists empty
// but still null-terminated.
void FillChoices(int format) {
  int nt = 0, nc = 0;
  if (format >= 0 && format < n_formats) {
    nt = MF_TypeNames(formats[format], type_texts);
    nc = MF_CompressionNames(formats[format], compression_texts);
  }
  for (int i = 0; i < nt; ++i) type_names[i] = type_texts[i];
  type_names[nt] = nullptr;
  for (int i = 0; i < nc; ++i) compression_names[i] = compression_texts[i];
  compression_names[nc] = nullptr;
  if (!dialog) return;
  if (XwWindow* c = XwFind(dialog, MF_ID_TYPE)) {
    XwSetText(c, type_names);
    XwSetValue(c, 0);
  }
  if (XwWindow* c = XwFind(dialog, MF_ID_COMPRESSION)) {
    XwSetText(c, compression_names);
    XwSetValue(c, 0);
  }
}

// Redraws the rows and rebuilds the hit boxes together. MF_HitCell turns a box number back into a
// cell, so each row must add its boxes in the order layer, screen name, screen, then n spread
// cells. With n = 4 a row has 7 boxes, and box 8 is the layer cell of row 2.
void DrawCells() {
  if (!dialog) return;
  XwPush(dialog);
  XwBoxList(3, 0, 0, 0, 0);
  const int n = MF_dlg.n, cw = TableWidth();
  char text[32];
  for (int r = 1; r < n; ++r) {
    const int t = (r - 1) * kRow + kTop;
    const OutputLayerEntry& e = sep_data.layer[r];
    XwClear(1, t + 1, 93, kRow - 2);
    if (e.separate) XwDrawIcon(&IC_CHECK, 3, t + 4, 16, 16, 0, XC_NONE);
    std::snprintf(text, sizeof text, "%d", r);
    XwDrawText(XWF_NORMAL, XT_LEFT, 25, t, 30, kRow, text, 0, XC_NONE);
    XwBox(60, t + 4, 30, 16, LayerColor(r));
    XwClear(cw + 107, t + 1, 133, kRow - 2);
    XwDrawText(XWF_NORMAL, XT_LEFT, cw + 108, t, 130, kRow, e.screen_name, 0, XC_NONE);
    XwClear(cw + 242, t + 1, 22, kRow - 2);
    if (e.screen) XwDrawIcon(&IC_TARGET, cw + 245, t + 4, 16, 16, 0, XC_NONE);
    XwBoxList(1, 0, t, 95, kRow);
    XwBoxList(1, cw + 106, t, 135, kRow);
    XwBoxList(1, cw + 241, t, 24, kRow);
    for (int j = 0; j < n; ++j) {
      const int x = j * 29 + 100;
      // The box is added before the diagonal is skipped: a layer has no spread towards itself, but
      // leaving its box out would shift the number of every later cell.
      XwBoxList(1, x, t + 3, 30, 18);
      if (j == r) continue;
      const uint32_t c = LayerColor(j);
      XwBox(x + 1, t + 4, 28, 16, c);
      if (!e.spread[j]) continue;
      // Weighted brightness of the cell's colour picks a readable ink: pure red gives 76 and white
      // ink, pure green gives 150 and black ink.
      const int lum = static_cast<int>(0.3 * (c & 0xFF) + 0.59 * (c >> 8 & 0xFF) + 0.11 * (c >> 16 & 0xFF));
      const uint32_t ink = lum > 128 ? 0 : 0xFFFFFF;
      // A cell holding the common width shows a check mark, another non-zero width shows its
      // value. A change of the common width or the unit therefore needs the cells redrawn.
      if (e.spread[j] == MF_dlg.common) {
        XwDrawIcon(&IC_CHECK, x + 7, t + 5, 16, 16, ink, XC_NONE);
      } else {
        strunit(text, e.spread[j], MF_dlg.unit);
        XwDrawText(FT_SMALL, XWS_CENTER, x + 1, t + 4, 28, 16, text, ink, XC_NONE);
      }
    }
  }
  XwPop();
}

void DrawTable() {
  if (!dialog) return;
  XwPush(dialog);
  // The column widths add up to the x positions used in DrawCells: 25 + 70 = 95 for the layer
  // cell, then cw + 106 for the screen name and cw + 241 for the screen flag. Change them
  // together.
  const int widths[] = {25, 70, TableWidth() + 11, 135, 25, 0};
  XwDrawTable(0, 17, std::max(1, MF_dlg.n - 1), kRow, widths);
  XwPop();
  DrawCells();
}

void CommonText() {
  char text[32];
  strunit(text, MF_dlg.common, MF_dlg.unit);
  if (XwWindow* c = XwFind(dialog, MF_ID_COMMON)) XwSetText(c, text);
}

int PopScreens() {
  const int k = XwPopupList(screens, 0);
  return k;
}

// Handles a press by column: the screen name opens the list, a double click on a spread cell edits
// its width, and anything else goes to MF_Press, which toggles and starts a drag. The first press
// of a double click has thus already toggled the cell, and the editor opens on the toggled value.
void Press() {
  int row = 0, column = 0;
  if (!MF_HitCell(Inp.item, MF_dlg.n, &row, &column)) return;
  if (column == 1) {
    const int k = PopScreens();
    if (k >= 0 && screens[k])
      std::snprintf(sep_data.layer[row].screen_name, sizeof sep_data.layer[row].screen_name, "%s", screens[k]);
  } else if (column >= 3 && XwDoubleClick(&last_click) && column - 3 != row) {
    char text[32];
    strunit(text, sep_data.layer[row].spread[column - 3], MF_dlg.unit);
    if (XwEditField(dialog, Inp.rect_x, Inp.rect_y, Inp.rect_w, Inp.rect_h, text))
      MF_SetCell(row, column - 3, strtopixel(text, MF_dlg.unit));
    // The first press of the double click began a drag; ending it here keeps later pointer motion
    // from painting over the typed width.
    MF_dlg.dragging = false;
  } else {
    MF_Press(row, column);
  }
  DrawCells();
}

// Ends the dialog only when MF_Send returns 0 or -2. After a failed save or a refusal by the
// checks, the window and its settings stay for the user to correct.
void Confirm(bool save) {
  char why[160] = "";
  const int r = MF_Send(save, why, sizeof why);
  if (r == 1) return;  // the save failed and said so: the dialog stays
  if (r == -1) {
    Error(why);
    return;
  }
  if (r == -2) Error(nullptr);
  StatusBar(5);
  done = true;
}

// Copies a changed control into sep_data or MF_dlg, where MF_Send later finds it. A control that
// is not found reads as value 0.
void Control() {
  XwWindow* control = XwFind(dialog, Inp.item);
  const int value = control ? XwGetValue(control) : 0;
  switch (Inp.item) {
    case MF_ID_COVERAGE: sep_data.flags = static_cast<uint8_t>((sep_data.flags & ~OUTPUT_COVERAGE) | (value ? OUTPUT_COVERAGE : 0)); break;
    case MF_ID_REPEAT: sep_data.flags = static_cast<uint8_t>((sep_data.flags & ~OUTPUT_REPEAT) | (value ? OUTPUT_REPEAT : 0)); break;
    case MF_ID_FADE: MF_dlg.fade_index = std::clamp(value, 0, 4); break;
    case MF_ID_THRESHOLD: sep_data.threshold = static_cast<uint8_t>(std::clamp(value, 0, 7)); break;
    // The list position is the inverse of the stored value: entry 0 stores 1 and entry 1 stores 0.
    // Create applies the reverse mapping when it fills the control.
    case MF_ID_SHAPE: sep_data.trap_shape = value == 0 ? 1 : 0; break;
    case MF_ID_UNIT:
      // Widths are held in pixels, so a change of unit alters only the texts shown.
      MF_dlg.unit = change_unit(MF_dlg.unit);
      CommonText();
      DrawCells();
      break;
    case MF_ID_ALL_SCREENS: MF_ToggleScreens(); DrawCells(); break;
    case MF_ID_SCREEN_HEADER: {
      const int k = PopScreens();
      if (k >= 0 && screens[k]) MF_SetScreens(screens[k]);
      DrawCells();
      break;
    }
    case MF_ID_FORMAT:
      // The inner max keeps the upper bound at 0 when there are no formats; a bound of -1 below
      // the lower one would be invalid for std::clamp.
      MF_dlg.format = std::clamp(value, 0, std::max(0, n_formats - 1));
      // Both values are positions in the old format's lists and mean nothing in the new ones.
      sep_data.output_type = sep_data.compression = 0;
      FillChoices(MF_dlg.format);
      break;
    case MF_ID_TYPE: sep_data.output_type = static_cast<uint8_t>(std::max(0, value)); break;
    case MF_ID_COMPRESSION: sep_data.compression = static_cast<uint8_t>(std::max(0, value)); break;
    case MF_ID_FOLDER:
      if (ZEF_ListDirDialog(MF_dlg.folder))
        if (XwWindow* c = XwFind(dialog, MF_ID_FOLDER)) XwSetText(c, MF_dlg.folder);
      break;
    case MF_ID_CANCEL: done = true; break;
    case MF_ID_SAVE_SEND: Confirm(true); break;
    case MF_ID_SEND: Confirm(false); break;
    default: break;
  }
}

// Builds the window in a fixed order: the text arrays first, because the item table points into
// them, then the controls, then their values, which need the controls to exist. On failure dialog
// stays null and Dialog's loop does not start.
void Create() {
  const int n = MF_dlg.n, cw = TableWidth();
  // The 178 is 18 for the header buttons and 160 for the controls under the table. Three rows (n =
  // 4) give a height of 72 + 178 = 250.
  const int width = std::max(9, n) * 29 + 265, height = (n - 1) * kRow + 178;
  dialog = XwCreate(0x23 - 256, 0, 0, width, height, MF_output);
  if (!dialog) return;
  XwCenter(dialog, Gl.main_window);
  XwSetTitle(dialog, MSX[437]);
  XwButton(dialog, MSX[197], 0, 0, 0, 95, 18, kShown, 0);
  XwButton(dialog, MSX[300], 0, 95, 0, cw + 10, 18, kShown, 0);
  XwButton(dialog, MSX[497], MF_ID_SCREEN_HEADER, cw + 105, 0, 135, 18, kShown, 0);
  XwButton(dialog, "#", MF_ID_ALL_SCREENS, cw + 240, 0, 25, 18, kShown, 0);
  _shape[0] = MSX[521];
  _shape[1] = MSX[522];
  _shape[2] = nullptr;
  for (int i = 0; i < 8; ++i) {
    // Each step is 100/255 per cent, so the list runs from 0.00 through 0.39 to 2.75, and the
    // position itself is what sep_data.threshold stores.
    std::snprintf(threshold_texts[i], sizeof threshold_texts[i], "%s %0.2f %%", MSX[794], i * 0.39215686274509803);
    threshold_names[i] = threshold_texts[i];
  }
  threshold_names[8] = nullptr;
  n_formats = MF_Formats(formats, MF_MAX_FORMATS);
  for (int i = 0; i < n_formats; ++i) format_names[i] = formats[i]->name;
  format_names[n_formats] = nullptr;
  FillChoices(0);
  static const char* const kEmpty[] = {nullptr};
  const XwDialogItem MF_dialog[] = {
      {XD_LABEL, MSX[300], 0, 5, -150, 80, 24, kShown, 0, 0, 0, 0, 0},
      {XD_EDIT, "1", MF_ID_COMMON, 85, -150, 58, 24, kShown, 0, 0, 0, 0, 0},
      {XD_COMBO, get_unit_list(), MF_ID_UNIT, 145, -150, 70, 24, kShown, 0, 0, 0, 0, 0},
      {XD_COMBO, _shape, MF_ID_SHAPE, 217, -150, 105, 24, kShown, 0, 0, 0, 0, 0},
      {XD_LABEL, MSX[337], 0, 322, -150, 95, 24, kShown, 0, 0, 0, 0, 0},
      {XD_COMBO, _sfumo, MF_ID_FADE, 419, -150, 102, 24, kShown, 0, 0, 0, 0, 0},
      {XD_LABEL, MSX[40], 0, 5, -120, 80, 24, kShown, 0, 0, 0, 0, 0},
      {XD_EDIT, MF_dlg.folder, MF_ID_FOLDER, 85, -120, 436, 24, kShown | XWS_READONLY, 0, 0, 0, 0, 0},
      {XD_LABEL, MSX[63], 0, 5, -90, 80, 24, kShown, 0, 0, 0, 0, 0},
      {XD_COMBO, n_formats ? format_names : kEmpty, MF_ID_FORMAT, 85, -90, 203, 24, kShown, 0, 0, 0, 0, 0},
      {XD_COMBO, type_names, MF_ID_TYPE, 290, -90, 115, 24, kShown, 0, 0, 0, 0, 0},
      {XD_COMBO, compression_names, MF_ID_COMPRESSION, 407, -90, 114, 24, kShown, 0, 0, 0, 0, 0},
      {XD_LABEL, MSX[115], 0, 5, -60, 80, 24, kShown, 0, 0, 0, 0, 0},
      {XD_COMBO, threshold_names, MF_ID_THRESHOLD, 85, -60, 203, 24, kShown, 0, 0, 0, 0, 0},
      {XD_CHECK, MSX[124], MF_ID_REPEAT, 290, -60, 110, 24, kShown, 0, 0, 0, 0, 0},
      {XD_CHECK, MSX[809], MF_ID_COVERAGE, 407, -60, 110, 24, kShown, 0, 0, 0, 0, 0},
      {XD_BUTTON, MSX[797], MF_ID_SAVE_SEND, -380, -30, 185, 24, kShown, 0, 0, 0, 0, 0},
      {XD_BUTTON, MSX[52], MF_ID_SEND, -190, -30, 90, 24, kShown, 0, 0, 0, 0, 0},
      {XD_BUTTON, MSX[41], MF_ID_CANCEL, -95, -30, 90, 24, kShown, 0, 0, 0, 0, 0},
      {},
  };
  XwCreateDialogItems(dialog, MF_dialog, 0, 0);
  // Decided once, as the dialog opens; when sending alone is not allowed, the save-and-send button
  // remains.
  if (XwWindow* c = XwFind(dialog, MF_ID_SEND)) XwEnable(c, MF_SendAllowed() ? 1 : 0);
  // Repeat output is offered only in repeat view, with an image no larger than the repeat in
  // either direction.
  const bool repeat_ok = Image.repeat_view && Image.width <= Image.repeat_width && Image.height <= Image.repeat_height;
  if (XwWindow* c = XwFind(dialog, MF_ID_REPEAT)) {
    XwEnable(c, repeat_ok ? 1 : 0);
    XwSetValue(c, (sep_data.flags & OUTPUT_REPEAT) ? 1 : 0);
  }
  // This may change the unit, so the unit control and the common width's text are set after it.
  MF_dlg.unit = set_default_unit(MF_dlg.unit);
  if (XwWindow* c = XwFind(dialog, MF_ID_UNIT)) XwSetValue(c, MF_dlg.unit == UNIT_PIXELS ? 0 : 1);
  CommonText();
  if (XwWindow* c = XwFind(dialog, MF_ID_FADE)) XwSetValue(c, MF_dlg.fade_index);
  if (XwWindow* c = XwFind(dialog, MF_ID_SHAPE)) XwSetValue(c, sep_data.trap_shape == 1 ? 0 : 1);
  if (XwWindow* c = XwFind(dialog, MF_ID_THRESHOLD)) XwSetValue(c, sep_data.threshold);
  XwShow(dialog, 1);
  DrawTable();
}

// Code 3 runs the whole dialog and returns when it closes; codes 5, 6 and exposure only redraw. A
// second code 3 while the dialog is open returns at once, as does an image without a row to show
// (n below 2).
int Dialog(int code) {
  switch (code) {
    case 3: {
      if (dialog) return 0;
      // Must come first: the table's size, the hit boxes and the controls' starting values all
      // come from the state it sets.
      MF_Begin();
      if (MF_dlg.n < 2) return 0;
      screens = GetScreensList(1);
      Menu(10);
      done = false;
      Create();
      while (dialog && !done) {
        const int e = XwWaitEvent(dialog);
        if (e == 0) break;  // nothing more will come (the session ended)
        // Only timer events are passed on to other windows; their other events are dropped, which
        // makes the dialog modal.
        if (Inp.window != dialog && !IsSubWindow(dialog, Inp.window)) {
          // Timers and requests of other windows (the request window, the
          // instrument polling) go on while the dialog waits.
          if (e == XE_TIMER && Inp.window && Inp.window->callback) Inp.window->callback(e);
          continue;
        }
        if (e == XE_PRESS1) Press();
        if (e == XE_MOTION && MF_dlg.dragging && Inp.item) {
          int row = 0, column = 0;
          if (MF_HitCell(Inp.item, MF_dlg.n, &row, &column) && MF_DragTo(row, column)) DrawCells();
        }
        if (e == XE_RELEASE) MF_dlg.dragging = false;
        if (e == XE_EDIT_RETURN && Inp.item == MF_ID_COMMON) {
          char text[64];
          if (XwWindow* c = XwFind(dialog, MF_ID_COMMON)) XwGetText(c, text);
          // The width is limited to 1..MF_MAX_WIDTH, so the field is rewritten afterwards: 300
          // typed in pixels comes back as 125.
          MF_SetCommon(strtopixel(text, MF_dlg.unit));
          CommonText();
          DrawCells();
        }
        if (e == XE_CONTROL) Control();
        if (e == XE_CLOSE) done = true;
      }
      // Reached also when Create failed, so the menu state and the screen list are restored either
      // way.
      if (dialog) XwDestroy(dialog);
      dialog = nullptr;
      Menu(11);
      FreeScreensList(screens);
      screens = nullptr;
      return 0;
    }
    case 5: DrawTable(); return 0;
    case 6: DrawCells(); return 0;
    case XE_EXPOSE:
      if (Inp.detail == 0) DrawTable();
      return 0;
    default: return code;
  }
}

// ---------------------------------------------------------------------------
// The output request window

XwWindow* status_wnd = nullptr;
// Sized to MF_MAX_REQUESTS at the first refresh and kept; only the first `listed` entries belong
// to the latest reading.
std::vector<MfListEntry> Ls;
int listed = 0;
int selected = -1;
// Identifies the selection across refreshes, since an index alone may point to another request
// once files come or go.
char selected_path[256];

// Leaves an empty text when the spool folder cannot be had; RefreshStatus takes that as an empty
// list.
void Spool(char* out, size_t size) {
  if (MF_SpoolFolder(out, size) != 0) out[0] = 0;
}

// Also called from RefreshStatus, so code that refreshes must not assume that status_wnd is still
// set afterwards.
void CloseStatus() {
  if (!status_wnd) return;
  XwTimer(status_wnd, 85, 0);
  XwDestroy(status_wnd);
  status_wnd = nullptr;
  Cfg.win_output_status.open = 0;
}

void DisplayRequest(int line, int entry, bool sel) {
  XwPush(status_wnd);
  const int x = 7, y = (line - 1) * 16 + 7, w = status_wnd->width - 14;
  if (entry < 0) {
    XwBox(x, y, w, 16, 0xFFFFFF);
  } else {
    char text[240];
    uint32_t fg, bg;
    MF_RequestLine(&Ls[entry].request, sel, text, sizeof text, &fg, &bg);
    XwBox(x, y, w, 16, bg);
    XwDrawText(XWF_NORMAL, XT_LEFT, x + 2, y, w - 4, 16, text, fg, XC_NONE);
  }
  XwPop();
}

// Reads the folder anew, closes the window when no request is left, and otherwise repaints the
// lines and sets the delete button's state.
void RefreshStatus() {
  if (!status_wnd) return;
  char spool[600];
  Spool(spool, sizeof spool);
  if (Ls.size() < MF_MAX_REQUESTS) Ls.resize(MF_MAX_REQUESTS);
  listed = spool[0] ? MF_ReadRequestList(spool, Ls.data(), MF_MAX_REQUESTS) : 0;
  if (listed == 0) {
    CloseStatus();
    return;
  }
  // The range test must come before the path test, which reads Ls[selected]. If a new file sorts
  // ahead of the selected one, the index now holds another path, and the selection is dropped
  // rather than moved to the wrong request.
  if (selected >= listed || (selected >= 0 && std::strcmp(Ls[selected].path, selected_path) != 0)) selected = -1;
  for (int l = 0; l < MF_LIST_LINES; ++l) DisplayRequest(l + 1, l < listed ? l : -1, l == selected);
  if (XwWindow* b = XwFind(status_wnd, 175)) XwEnable(b, selected >= 0 ? 1 : 0);
}

// Codes 3 to 7 are commands: open, close, refresh (5 and 6) and toggle. Other codes are events,
// handled only when they belong to this window and otherwise returned unchanged for the caller.
int StatusWindow(int code) {
  switch (code) {
    case 3:
      if (!status_wnd) {
        selected = -1;
        status_wnd = XwCreate(0xa2 - 256, Cfg.win_output_status.x, Cfg.win_output_status.y, 415,
                              MF_LIST_LINES * 16 + 44, MF_status);
        if (!status_wnd) return 0;
        XwSetTitle(status_wnd, MSX[498]);
        // Created without XWS_ENABLED; RefreshStatus enables it once a request is selected.
        XwButton(status_wnd, MSX[115], 175, 5, status_wnd->height - 30, 80, 24, XWS_VISIBLE, 0);
        XwButton(status_wnd, MSX[297], 126, status_wnd->width - 85, status_wnd->height - 30, 80, 24, kShown, 0);
        XwTimer(status_wnd, 85, 1000);
        XwShow(status_wnd, 1);
        Cfg.win_output_status.open = 1;
      }
      // With no requests waiting, this closes the window that was just opened.
      RefreshStatus();
      return 0;
    case 4: CloseStatus(); return 0;
    case 5:
    case 6: RefreshStatus(); return 0;
    case 7:
      if (status_wnd) CloseStatus();
      else StatusWindow(3);
      return 0;
    default: break;
  }
  if (!status_wnd || (Inp.window != status_wnd && !IsSubWindow(status_wnd, Inp.window))) return code;
  switch (code) {
    case XE_TIMER: RefreshStatus(); return 0;
    case XE_EXPOSE:
      if (Inp.detail == 0) RefreshStatus();
      return 0;
    case XE_CONFIGURE:
      // Remembers the position, which the next opening uses.
      Cfg.win_output_status.x = status_wnd->x;
      Cfg.win_output_status.y = status_wnd->y;
      return 0;
    case XE_PRESS1: {
      // A press outside the filled lines therefore clears the selection.
      selected = -1;
      if (Inp.window == status_wnd && Inp.x >= 7 && Inp.x < status_wnd->width - 7 && Inp.y >= 7 &&
          Inp.y < status_wnd->height - 44 + 7) {
        // With the window 108 high, y from 7 to 70 covers the four lines: y = 40 gives 33 / 16 =
        // 2, the third line.
        const int line = (Inp.y - 7) / 16;
        if (line < listed && line < MF_LIST_LINES) selected = line;
      }
      // Must be stored before the refresh, which compares it with the list and would otherwise
      // drop the new selection.
      if (selected >= 0) std::snprintf(selected_path, sizeof selected_path, "%s", Ls[selected].path);
      RefreshStatus();
      return 0;
    }
    case XE_CONTROL:
      if (Inp.item == 175 && selected >= 0) {
        char spool[600];
        Spool(spool, sizeof spool);
        // Deletes by the stored path and not by the index, so the file removed is the one the user
        // picked. A file already gone counts as deleted.
        const int r = MF_DeleteRequest(spool, selected_path);
        selected = -1;
        if (r == -2) Error(nullptr);
        if (r == -1) Error("This request file is not yours: it cannot be deleted");
        RefreshStatus();
        StatusBar(5);
      } else if (Inp.item == 126) {
        CloseStatus();
      }
      return 0;
    case XE_CLOSE: CloseStatus(); return 0;
    default: return code;
  }
}

}  // namespace

// Dialog and StatusWindow are local to this file, so other code reaches them through these two
// hooks; this has to run before either window is asked for.
void MF_InstallToolkit() {
  SP_Windows.output_dialog = Dialog;
  SP_Windows.request_window = StatusWindow;
}

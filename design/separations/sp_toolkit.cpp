// The screen editor window through the toolkit: its dialog table, toolbar,
// preview of the threshold cell and level curve, and the screen chooser. The
// rules behind the controls are the core's (sp_internal.h).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "design/base/globals.h"
#include "design/base/prefs.h"
#include "design/base/shellinput.h"
#include "design/base/shellui.h"
#include "design/charts/chartentry.h"
#include "design/charts/charts.h"
#include "design/charts/spm/spm.h"
#include "design/colors/colors.h"
#include "design/files/files.h"
#include "design/separations/separations.h"
#include "design/separations/separations_toolkit.h"
#include "design/separations/sp_internal.h"
#include "design/shell/shell.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

namespace {

// Noise, type and typed numbers go into the header copy Template, genera_retino builds a new
// ScreenData from it, and Redraw and Refresh show the result. When a generation fails or the cell
// is taken from the image, Template is copied back from ScreenData so that the two agree. Panel
// receives the open, close and redraw commands as well as the window's events, and hands the
// events on to ControlChanged and Toolbar. The curve editor, the test reading and the screen
// chooser run event loops of their own and return only when they end; Lintab_open and reading mark
// the first two as running. SP_InstallToolkit has to run first, since it connects Panel and
// Progress to the core.
constexpr uint32_t kShown = XWS_ENABLED | XWS_VISIBLE;
constexpr int kWidth = 422;
constexpr int kHeight = 262;

// A reference to the global pointer, so that Open and Close assign through it and code elsewhere
// sees at once whether the panel exists.
XwWindow*& Wnd() { return Gl.screen_panel_window; }
// The names behind the file combo, with the blank entry at index 0. Kept after Refresh because
// ControlChanged turns the combo's position back into a name through it.
char** file_list = nullptr;
// The percentage Progress drew last; -1 before a generation, so that even a first report of 0 is
// drawn.
int last_percent = -1;
// The curve editor's interpolation mode, read back when it closes and handed over again at the
// next opening.
int interp_mode = 0;

// Holds only the labelled entries of R_types, packed together, so a position here is not an index
// of R_types once an unlabelled entry has been passed.
const char* R_names[SP_TYPE_ENTRIES + 1];
const char* R_noise_level[] = {"0", "1", "2", "3", nullptr};
const char* MST_mode[4];
// Entry i must stay the label of 50 + 25 i micron, because SP_SpacingEntry and
// SP_SpacingResolution work with the position alone.
const char* MST_resy[] = {"50 micron", "75 micron", "100 micron", "125 micron", "150 micron", "175 micron", "200 micron", nullptr};

XwMenuItem LN_create_levels[] = {{"100", 0, SP_CMD_TEST_100, nullptr}, {"256", 0, SP_CMD_TEST_256, nullptr}, {}};
XwMenuItem LN_read_levels[] = {{"100", 0, SP_CMD_READ_100, nullptr}, {"256", 0, SP_CMD_READ_256, nullptr}, {}};
XwMenuItem CV_menu[3];
XwMenuItem LN_menu[4];
XwToolbarItem TB_screens[5];

// The labels come from the message catalogue, so the tables are filled each time the panel opens
// instead of in their initialisers.
void BuildTables() {
  int n = 0;
  for (int i = 0; i < SP_TYPE_ENTRIES; ++i)
    if (R_types[i].message) R_names[n++] = MSX[R_types[i].message];
  R_names[n] = nullptr;
  MST_mode[0] = MSX[528];
  MST_mode[1] = MSX[526];
  MST_mode[2] = MSX[527];
  MST_mode[3] = nullptr;
  CV_menu[0] = {MSX[532], 0, SP_CMD_CELL_FROM_IMAGE, nullptr};
  CV_menu[1] = {MSX[531], 0, SP_CMD_IMAGE_FROM_CELL, nullptr};
  CV_menu[2] = {};
  LN_menu[0] = {MSX[675], 0, XwSubMenu(LN_create_levels), nullptr};
  LN_menu[1] = {MSX[778], 0, XwSubMenu(LN_read_levels), nullptr};
  LN_menu[2] = {MSX[779], 0, SP_CMD_IMPORT_CURVE, nullptr};
  LN_menu[3] = {};
  TB_screens[0] = {XTB_KIND(XTB_TEXT) | 40, MSX[64], SP_CMD_SAVE, nullptr};
  TB_screens[1] = {XTB_KIND(XTB_SPACE) | 6, nullptr, 0, nullptr};
  TB_screens[2] = {XTB_KIND(XTB_TEXT) | 90, MSX[758], 0, CV_menu};
  TB_screens[3] = {XTB_KIND(XTB_TEXT) | 90, MSX[293], 0, LN_menu};
  TB_screens[4] = {};
}

void Control(XwWindow* w, int id, int value) {
  if (XwWindow* c = XwFind(w, id)) XwSetValue(c, value);
}
void Text(XwWindow* w, int id, const char* text) {
  if (XwWindow* c = XwFind(w, id)) XwSetText(c, text);
}

// Loads every control from Template and Gl.screen_name. It also puts back the old value after a
// refused entry, and it replaces file_list, so no name taken from the old list may be used
// afterwards.
void Refresh() {
  XwWindow* w = Wnd();
  if (!w) return;
  FreeScreensList(file_list);
  file_list = GetScreensList(1);
  int chosen = 0;
  // Starts at 1 to pass over the blank entry. A screen without a name, or one whose file is not in
  // the list, leaves chosen at 0 and so shows the blank.
  for (int i = 1; Gl.screen_name[0] && file_list[i]; ++i)
    if (std::strcmp(file_list[i], Gl.screen_name) == 0) chosen = i;
  if (XwWindow* c = XwFind(w, SP_ID_FILE)) {
    XwSetText(c, file_list);
    XwSetValue(c, chosen);
  }
  // SP_TypeEntry may clear the variant in Template itself, so this call can change the header as
  // well as read it.
  const int entry = SP_TypeEntry(&Template);
  int shown = 0;  // position among the labelled entries
  // Turns the table index into the combo position by counting the labelled entries before it: if
  // entry 8 had no label, entry 9 would be shown at position 8. ControlChanged does the reverse.
  for (int i = 0; i < entry; ++i) shown += R_types[i].message ? 1 : 0;
  Control(w, SP_ID_TYPE, entry < 0 ? -1 : shown);
  // The combo ends at 3. A higher noise in the header is shown as 3 but stays as it is in
  // Template.
  Control(w, SP_ID_NOISE, std::min<int>(Template.noise, 3));
  char text[40];
  std::snprintf(text, sizeof text, "%.3lf", Template.angle);
  Text(w, SP_ID_ANGLE, text);
  std::snprintf(text, sizeof text, "%.3lf", Template.ruling);
  Text(w, SP_ID_RULING, text);
  SP_ResolutionText(Template.resolution, SP_ResUnit, text, sizeof text);
  Text(w, SP_ID_RESOLUTION, text);
  Text(w, SP_ID_UNIT_LABEL, SP_ResUnit == SP_UNIT_DPI ? "dpi" : "ppm");
  std::snprintf(text, sizeof text, "%d", Template.ratio);
  Text(w, SP_ID_ASPECT, text);
  Control(w, SP_ID_ENGRAVING, std::min<int>(Template.engraving, 2));
  Control(w, SP_ID_SPACING, SP_SpacingEntry(Template.resolution_y));
}

void StatusStrip(const char* text) {
  XwWindow* w = Wnd();
  XwClear(0, w->height - 23, w->width, 23);
  XwDrawSeparator(0, w->height - 25, w->width, 2);
  XwDrawText(XWF_BOLD, XT_LEFT, 5, w->height - 22, w->width - 10, 20, text, 0, XC_NONE);
}

// Paints what the toolkit controls do not: the status strip, the cell preview and the level curve.
// The fixed coordinates of the curve field are used again by the click test in Panel.
void Redraw() {
  XwWindow* w = Wnd();
  if (!w) return;
  XwPush(w);
  char text[120];
  std::snprintf(text, sizeof text, "%.3lf\xA1 %.3lf l/cm %s", Template.eff_angle, Template.eff_ruling,
                Template.rotation != 0 ? "" : MSX[535]);
  StatusStrip(text);
  XwDrawHole(215, 100, 94, 105, XC_NONE);
  // Without a screen and its screener the preview frame stays empty. The image is 90 by 101 and
  // starts 2 pixels inside the 94 by 105 frame.
  if (ScreenData && Gl.screener) {
    std::vector<uint32_t> px(90 * 101);
    for (int y = 0; y < 101; ++y)
      for (int x = 0; x < 90; ++x) {
        const uint32_t v = static_cast<uint32_t>(EFX_GetValue(Gl.screener, x, y)) & 0xFF;
        // Repeats the value in all three colour bytes to give a grey: 0x40 becomes 0x404040.
        px[static_cast<size_t>(y) * 90 + x] = v | v << 8 | v << 16;
      }
    XwPutImageData(217, 102, 90, 101, px.data());
    std::snprintf(text, sizeof text, " %dx%dx%d ", ScreenData->width, ScreenData->height, ScreenData->distinct_levels);
    XwDrawText(FT_SMALL, XT_LEFT, 217, 102, 90, 12, text, 0, 0xFFFFFF);
  }
  XwDrawHole(312, 100, 105, 105, XC_NONE);
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 10; ++j) XwBox(315 + i * 10, 103 + j * 10, 9, 9, 0xD2D2D2);
  XwSetColor(0x808080);
  for (int i = 0; i <= 10; ++i) {
    XwDrawLine(314 + i * 10, 102, 314 + i * 10, 202);
    XwDrawLine(314, 102 + i * 10, 414, 102 + i * 10);
  }
  if (ScreenData) {
    XwSetColor(0x0000FF);
    // The curve starts on the bottom line. Pixel rows count downwards, so 0 percent lies at y 202
    // and 100 percent at y 102.
    int previous = 100;
    for (int x = 0; x < 100; ++x) {
      // The 100 columns sample the tones 0 to 252 (column 99 gives 99 * 255 / 100 = 252). Each
      // column is a vertical stroke from the previous height to the new one, so jumps in the curve
      // stay connected.
      const int end = 100 - SP_CurveAt(ScreenData, x * 255 / 100);
      XwDrawLine(314 + x, 102 + previous, 314 + x, 102 + end);
      previous = end;
    }
  }
  XwPop();
}

int Progress(int percent) {
  XwWindow* w = Wnd();
  // A generation can report the same percentage many times, and only a change is drawn. The return
  // value is 0 in either case.
  if (!w || percent == last_percent) return 0;
  last_percent = percent;
  XwPush(w);
  // The bar must keep the place and size Regenerate gave it when it drew the empty one. Its length
  // argument is twice the percentage, so 50 percent passes 100.
  XwDrawProgress(w->width - 213, w->height - 21, 208, 19, 2 * percent);
  // The generation is still running and no event loop turns meanwhile, so the drawing has to be
  // pushed out here to be seen.
  XwFlush();
  XwPop();
  return 0;
}

// Regenerates and redraws; a failed generation says so and keeps the screen.
void Regenerate() {
  // A custom cell gets neither the waiting text nor the progress bar, and on success it does not
  // set event 1033 below either.
  if (Template.type != EFX_CUSTOM && Wnd()) {
    char text[120];
    std::snprintf(text, sizeof text, "%s...", MSX[541]);
    XwPush(Wnd());
    StatusStrip(text);
    XwDrawProgress(Wnd()->width - 213, Wnd()->height - 21, 208, 19, 0);
    XwPop();
  }
  last_percent = -1;
  if (genera_retino() != 0) {
    // The current screen was kept, so its header replaces the edited values that could not be
    // generated. On success genera_retino has already loaded Template from the new header.
    std::memcpy(&Template, ScreenData, sizeof Template);
    Error(MSX[51]);
  } else if (Template.type != EFX_CUSTOM) {
    ShellUI_Get()->set_event(1033, -1);
  }
  Redraw();
}

void EditCurve() {
  if (!ScreenData) return;
  // Stays set while the loop below runs: Close then leaves the window standing, a file choice is
  // ignored and a second click on the curve does not start another editor.
  Lintab_open = true;
  static CurveInput in[256];
  static uint8_t out[256];
  // Only the low 16 bits count, where 0 stands for 256, and the result is held to the 256 bytes of
  // the table: 16 gives 16, 0 and 300 both give 256.
  const int levels = (ScreenData->levels & 0xFFFF) == 0 ? 256 : std::min<int>(ScreenData->levels & 0xFFFF, 256);
  for (int i = 0; i < levels; ++i) in[i] = {0, ScreenData->level_pos[i]};
  // The whole table is copied although only the first entries are edited, so the editor starts
  // from defined values throughout.
  std::memcpy(out, ScreenData->level_pos, 256);
  CC_ResetLinear();
  CC_SetData(in, levels, out);
  CC_SetTitle(MSX[647]);
  CC_SetOptions(interp_mode << 28);
  CC_Main(3);
  for (;;) {
    const int e = WaitEvent();
    if (e == XE_PRESS2 || e == 1038 || e == 1030 || !W_Root) break;
  }
  // The curve is stored whichever event ended the loop; there is no way out that drops the
  // changes. Only the used levels are written, and the cell is not regenerated.
  std::memcpy(ScreenData->level_pos, out, static_cast<size_t>(levels));
  interp_mode = CC_GetInterpMode();
  CC_Main(4);
  Lintab_open = false;
  Redraw();
}

void ImportCurve() {
  uint8_t inverse[256];
  if (ImportCorrectionCurve(inverse) != 1) return;
  SP_ApplyInverse(inverse);
  Redraw();
}

void Save() {
  char name[SCREEN_NAME_BYTES] = "";
  for (;;) {
    if (!SelectScreen(MSX[542], name, 1)) return;
    char with[SCREEN_NAME_BYTES + 8], path[SHELL_FOLDER_SIZE + 64];
    // Builds the name by the same rule as SP_SaveScreen, so that the overwrite question is about
    // the file that will be written. An ".efx" anywhere in the name counts: "a.efx.old" gets no
    // further ending.
    std::snprintf(with, sizeof with, "%s%s", name, std::strstr(name, ".efx") ? "" : ".efx");
    SP_ScreenPath(with, path, sizeof path);
    // A refused overwrite goes back to the chooser, with the typed name still in the buffer. Only
    // cancelling there or an attempt to save leaves the loop.
    if (!OverWrite(path)) continue;
    const int r = SP_SaveScreen(name, nullptr, 0);
    if (r == -1) Error(MSX[51]);
    if (r == -2) Error(nullptr);
    return;
  }
}

void Close() {
  ShellUI_Get()->set_event(0, -1);
  // The panel must not go away under the loop in EditCurve, which redraws it at the end, so
  // closing is refused until the curve editor has ended.
  if (Lintab_open || !Wnd()) return;
  XwDestroy(Wnd());
  Wnd() = nullptr;
  Cfg.win_screen_panel.open = 0;
  FreeScreensList(file_list);
  file_list = nullptr;
}

void Open() {
  if (Wnd()) return;
  BuildTables();
  XwWindow* w = XwCreate(-222, Cfg.win_screen_panel.x, Cfg.win_screen_panel.y, kWidth, kHeight, RasterPanel);
  if (!w) return;
  // Has to be set before Refresh at the end, which finds the window through Wnd and does nothing
  // without it.
  Wnd() = w;
  // Exactly full: 21 items and the empty one that ends the table. Another control needs a larger
  // array.
  static XwDialogItem SP_dialog[22];
  int k = 0;
  auto label = [&](int id, int x, int y, int wd, uint32_t style, const char* t) {
    SP_dialog[k++] = {XD_LABEL, t, static_cast<int16_t>(id), static_cast<int16_t>(x), static_cast<int16_t>(y),
                      static_cast<int16_t>(wd), 24, style, 0, 0, 0, 0, 0};
  };
  auto combo = [&](int id, int x, int y, int wd, const char* const* list) {
    SP_dialog[k++] = {XD_COMBO, list, static_cast<int16_t>(id), static_cast<int16_t>(x), static_cast<int16_t>(y),
                      static_cast<int16_t>(wd), 24, 0x30000, 0, 0, 0, 0, 0};
  };
  auto edit = [&](int id, int y, const char* t) {
    SP_dialog[k++] = {XD_EDIT, t, static_cast<int16_t>(id), 110, static_cast<int16_t>(y), 60, 24, 0x430200, 0, 0, 0, 0, 0};
  };
  static const char* const kNone[] = {" ", nullptr};
  label(0, 0, 33, 110, 0x1b0200, MSX[497]);
  combo(SP_ID_FILE, 110, 33, 307, kNone);
  label(0, 0, 60, 110, 0x1b0200, MSX[17]);
  combo(SP_ID_TYPE, 110, 60, 170, R_names);
  label(0, 282, 60, 65, 0x1b0200, MSX[361]);
  combo(SP_ID_NOISE, 347, 60, 70, R_noise_level);
  // A caption has its edit box's id plus 2000 and the unit text behind the box the id plus 3000:
  // 20335, 22335 and 23335 for the angle. SP_ID_UNIT_LABEL, 23390, follows the same pattern.
  label(22335, 0, 87, 110, 0x1b0200, MSX[341]);
  edit(SP_ID_ANGLE, 87, "0.000");
  label(23335, 170, 87, 40, 0x30400, "\xA1");
  label(22389, 0, 114, 110, 0x1b0200, MSX[533]);
  edit(SP_ID_RULING, 114, "0.000");
  label(23389, 170, 114, 40, 0x30400, "l/cm");
  label(22390, 0, 141, 110, 0x1b0200, MSX[66]);
  edit(SP_ID_RESOLUTION, 141, "0.000");
  label(SP_ID_UNIT_LABEL, 170, 141, 40, 0x30400, "ppm");
  label(22391, 0, 168, 110, 0x1b0200, MSX[238]);
  edit(SP_ID_ASPECT, 168, "100.000");
  label(23391, 170, 168, 40, 0x30400, "%");
  label(0, 0, 195, 110, 0x1b0200, MSX[757]);
  combo(SP_ID_ENGRAVING, 110, 195, 150, MST_mode);
  combo(SP_ID_SPACING, 265, 195, 152, MST_resy);
  SP_dialog[k] = {};
  XwCreateDialogItems(w, SP_dialog, 0, 13);
  XwSetTitle(w, MSX[480]);
  XwSetToolbar(w, TB_screens);
  XwShow(w, 1);
  Cfg.win_screen_panel.open = 1;
  // Starts from the header of the current screen, so edits left in Template from an earlier
  // opening are not shown. The copy must come before Refresh, which fills the boxes from Template.
  if (ScreenData) std::memcpy(&Template, ScreenData, sizeof Template);
  Refresh();
}

int ControlChanged() {
  XwWindow* w = Wnd();
  XwWindow* control = XwFind(w, Inp.item);
  const int value = control ? XwGetValue(control) : 0;
  switch (Inp.item) {
    case SP_ID_NOISE:
      Template.noise = static_cast<uint8_t>(std::clamp(value, 0, 3));
      // The level count goes back to 256 before the screen is made anew, as SP_EditNumber does for
      // typed values.
      Template.levels = 256;
      Regenerate();
      break;
    case SP_ID_FILE:
      // Choosing the blank entry loads nothing; the Refresh at the end then shows the current name
      // again.
      if (Lintab_open || value <= 0 || !file_list) break;
      // Walks to the position instead of indexing directly, so a value beyond the end of the list
      // finds no name and nothing is read past the terminator.
      for (int i = 1; file_list[i]; ++i)
        if (i == value) {
          load_efx(file_list[i]);
          ShellUI_Get()->set_event(1033, -1);
          Redraw();
          break;
        }
      break;
    case SP_ID_TYPE: {
      int entry = -1;  // the chosen label's entry of the type table
      // Counts labels from -1, so that value 0 finds the first labelled entry. When nothing
      // matches, entry stays -1 and SP_ChooseType refuses it.
      for (int i = 0, shown = -1; i < SP_TYPE_ENTRIES; ++i)
        if (R_types[i].message && ++shown == value) entry = i;
      if (SP_ChooseType(entry)) Regenerate();
      break;
    }
    case SP_ID_ENGRAVING:
      Template.engraving = static_cast<uint8_t>(std::clamp(value, 0, 2));
      // Engraving, like the line spacing below, is written to the working copy and the current
      // screen alike, so the two agree without a regeneration.
      if (ScreenData) ScreenData->engraving = Template.engraving;
      break;
    case SP_ID_SPACING:
      Template.resolution_y = SP_SpacingResolution(value);
      if (ScreenData) ScreenData->resolution_y = Template.resolution_y;
      break;
    // Only the unit of the display changes. The stored resolution is untouched, and Refresh
    // rewrites the number and the unit text.
    case SP_ID_UNIT_LABEL: SP_ResUnit = SP_ResUnit == SP_UNIT_PPM ? SP_UNIT_DPI : SP_UNIT_PPM; break;
    default: return Inp.type;
  }
  (void)w;
  Refresh();
  return Inp.type;
}

int Toolbar() {
  switch (Inp.item) {
    // Refresh follows because a successful save adds a file and changes the current screen name.
    case SP_CMD_SAVE: Save(); Refresh(); break;
    case SP_CMD_IMPORT_CURVE: ImportCurve(); break;
    case SP_CMD_IMAGE_FROM_CELL: ret_to_img(); break;
    case SP_CMD_CELL_FROM_IMAGE:
      // The cell now comes from the image, so the header copy is renewed before Redraw and
      // Refresh, which both read Template.
      if (img_to_ret()) {
        std::memcpy(&Template, ScreenData, sizeof Template);
        Redraw();
        Refresh();
      }
      break;
    case SP_CMD_TEST_100: CreateTestImage(100); break;
    case SP_CMD_TEST_256: CreateTestImage(256); break;
    case SP_CMD_READ_100: ReadTestImage(3, 100); break;
    case SP_CMD_READ_256: ReadTestImage(3, 256); break;
    default: break;
  }
  return Inp.type;
}

// Codes 3 to 7 are commands and work without a window. Anything else is an event, handled only
// when it belongs to the panel or one of its controls, and otherwise handed back unchanged.
int Panel(int code) {
  switch (code) {
    case 3: Open(); return 0;
    case 4: Close(); return 0;
    case 5: Redraw(); return 0;
    case 6: Refresh(); return 0;
    case 7:
      if (Wnd()) Close();
      else Open();
      return 0;
    default: break;
  }
  XwWindow* w = Wnd();
  if (!w || (Inp.window != w && !IsSubWindow(w, Inp.window))) return code;
  switch (code) {
    case XE_CONFIGURE:
      Cfg.win_screen_panel.x = w->x;
      Cfg.win_screen_panel.y = w->y;
      return Inp.type;
    case XE_EXPOSE:
      if (Inp.detail == 0) Redraw();
      return Inp.type;
    case XE_PRESS1:
      // The area is that of the curve frame drawn in Redraw, 105 by 105 from (312, 100); move both
      // together.
      if (!Lintab_open && Inp.window == w && Inp.x >= 312 && Inp.x < 417 && Inp.y >= 100 && Inp.y < 205) EditCurve();
      return Inp.type;
    case XE_CLOSE: Close(); return Inp.type;
    case XE_EDIT_RETURN: {
      char text[64] = "";
      if (XwWindow* c = XwFind(w, Inp.item)) XwGetText(c, text);
      // Only a real change regenerates. For an unchanged number or unreadable text the Refresh
      // below just writes Template's value back into the box.
      if (SP_EditNumber(Inp.item, text) == 1) {
        Gl.screen_name[0] = 0;
        Regenerate();
      }
      Refresh();
      return Inp.type;
    }
    case XE_CONTROL: return ControlChanged();
    case XE_TOOLBAR: return Toolbar();
    default: return code;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading measured test steps

namespace {

XwWindow* reading = nullptr;
// Kept outside the function because the curve editor is given this array and goes on running after
// ReadingCurves returns.
CurveInput rd_in[256];
constexpr int kReadWidth = 156;

void ReadingCurves() {
  SP_Recompute();
  for (int t = 0; t < 256; ++t) rd_in[t] = {0, SP_rd.cc_in[t]};
  CC_SetData(rd_in, 256, SP_rd.cc_out);
  CC_SetViewCurve(0, SP_rd.cc_view2);
}

void ReadingInverse() {
  // Until every step has a value nothing is computed, and the curve editor's second reference
  // curve is left alone.
  if (SP_RecomputeInverse()) CC_SetViewCurve(1, SP_rd.cc_view3);
}

void ReadingList() {
  if (!reading) return;
  XwPush(reading);
  const int widths[] = {41, 100, 0};
  XwDrawTable(-2, 17, SP_READ_ROWS, 24, widths);
  char text[32];
  for (int i = 0; i < SP_READ_ROWS; ++i) {
    const int step = SP_rd.start + i;
    // Rows past the last step stay empty.
    if (step >= SP_rd.line_num) break;
    std::snprintf(text, sizeof text, "%d", step + 1);
    XwDrawText(XWF_NARROW, XWS_CENTER, 2, i * 24 + 21, 35, 18, text, 0, SP_rd.col[step]);
    // A negative value means not measured and gives a blank cell; 0 is a valid reading and is
    // shown as 0.00.
    if (SP_rd.lin_data[step] >= 0) std::snprintf(text, sizeof text, "%.2f", SP_rd.lin_data[step]);
    else std::snprintf(text, sizeof text, " ");
    XwClear(41, i * 24 + 18, 93, 22);
    XwDrawText(XWF_NORMAL, XT_RIGHT, 41, i * 24 + 18, 93, 22, text, 0, XC_NONE);
  }
  if (XwWindow* e = XwFind(reading, 310)) {
    const double v = SP_rd.lin_data[SP_rd.curr_sel];
    if (v >= 0) std::snprintf(text, sizeof text, "%.2f", v);
    else text[0] = 0;
    // A single edit box serves the whole list and is moved over the selected row. The row height
    // of 24 here must match the table and the click test in ReadTestImage.
    XwMove(e, 43, SP_rd.curr_edit * 24 + 19, 91, 21);
    XwSetText(e, text);
    XwSetFocus(e);
  }
  XwPop();
}

int ReadingProc(int type) {
  if (type == XE_EXPOSE && Inp.detail == 0) {
    ReadingList();
    return 0;
  }
  if (type == XE_SCROLL_TRACK && Inp.item == 383) {
    // The last start still fills all 15 rows: 85 for 100 steps, 241 for 256. The clamp needs at
    // least 15 steps, which both runs have.
    if (XwWindow* sb = XwFind(reading, 383)) SP_rd.start = std::clamp(XwGetValue(sb), 0, SP_rd.line_num - SP_READ_ROWS);
    ReadingList();
    return 0;
  }
  return type;
}

void Entered(double value) {
  if (!SP_EnterValue(value)) return;
  // SP_EnterValue has moved the selection on and may have scrolled the list, so the scroll bar is
  // brought up to date.
  if (XwWindow* sb = XwFind(reading, 383)) XwSetValue(sb, SP_rd.start);
  CC_Reset();
  ReadingCurves();
  ReadingList();
  // Comes last because the inverse is taken from the output curve, which has to reflect the new
  // value first.
  ReadingInverse();
}

}  // namespace

int ReadTestImage(int op, int n) {
  switch (op) {
    case 2: ReadingCurves(); ReadingList(); ReadingInverse(); return 0;
    case 5: ReadingList(); return 0;
    case 6: ReadingInverse(); return 0;
    case 3: break;
    default: return ReadingProc(op);
  }
  // The loop below also delivers events to other windows, so the toolbar could ask for a second
  // run; it is turned away here.
  if (reading) return 0;
  Menu(10);
  // Must come before the window is built, since the range of the scroll bar depends on the number
  // of steps set here.
  SP_ReadingStart(n);
  Spectro(1);
  SPM_SetMaxRead(500);
  // 413 pixels: 18 for the headings, 360 for the 15 rows and 35 for the smoothing line.
  const int height = SP_READ_ROWS * 24 + 53;
  int x = 100, y = 100;
  if (Gl.main_window) {
    x = Gl.main_window->x + Gl.main_window->width / 2 - kReadWidth / 2;
    y = Gl.main_window->y + Gl.main_window->height / 2 - height / 2;
  }
  reading = XwCreate(-222, x, y, kReadWidth, height, ReadingProc);
  if (reading) {
    XwSetTitle(reading, " ");
    XwButton(reading, "N", 0, 0, 0, 40, 18, 0x830100, 0);
    XwButton(reading, "L-Value", 0, 40, 0, 116, 18, 0x830100, 0);
    XwScrollBar(reading, 383, 140, 18, 16, 360, kShown, 0, SP_rd.line_num - 1, 1, SP_READ_ROWS, 0);
    XwEditBox(reading, "", 310, 43, 19, 91, 21, kShown);
    XwLabel(reading, "Smooth", 0, 5, height - 30, 85, 24, kShown);
    static const char* const levels[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", nullptr};
    XwComboBox(reading, levels, 292, 90, height - 30, 60, 24, kShown, SP_rd.sm_level);
    CC_ResetLinear();
    ReadingCurves();
    CC_SetOptions(1);
    if (Gl.main_window) CC_SetGeometry(static_cast<int16_t>(Gl.main_window->x + 20), static_cast<int16_t>(Gl.main_window->y + 40), 3);
    CC_Main(3);
    XwShow(reading, 1);
    ReadingList();
    for (;;) {
      const int e = WaitEvent();
      if (!W_Root || e == 1030) break;
      if (e == XE_CLOSE && Inp.window == reading) break;
      if (e == XE_PRESS1 && Inp.window == reading) {
        const int row = (Inp.y - 18) / 24;
        // The test of y is needed because integer division rounds towards zero: a click at y 10 in
        // the headings gives -8 / 24 = 0 and would otherwise select the first row.
        if (Inp.y >= 18 && row >= 0 && row < SP_READ_ROWS && SP_rd.start + row < SP_rd.line_num) {
          SP_rd.curr_sel = SP_rd.start + row;
          SP_rd.curr_edit = row;
          ReadingList();
        }
      }
      if (e == XE_EDIT_RETURN && Inp.item == 310) {
        char text[64] = "";
        if (XwWindow* c = XwFind(reading, 310)) XwGetText(c, text);
        Entered(std::strtod(text, nullptr));
      }
      // The lightness of the measured colour, L*, goes the same way as a typed value, so an
      // instrument can fill the list step by step.
      if (e == EVENT_SPECTRO_READING) Entered(C_Selected.data.lab[0]);
      if (e == XE_CONTROL && Inp.item == 292) {
        if (XwWindow* c = XwFind(reading, 292)) SP_rd.sm_level = std::clamp(XwGetValue(c), 0, 8);
        // A new smoothing level changes no measured value, only what is derived from them, so the
        // curves, the list and the inverse are redone. The step count is not used by this op.
        ReadTestImage(2, 0);
      }
      if (e == 1028) ReadingInverse();
    }
    XwDestroy(reading);
    reading = nullptr;
  }
  // Closes the curve editor, the instrument and the menu state begun above. These calls also run
  // when the window could not be made.
  CC_Main(4);
  Spectro(0);
  Menu(11);
  return 0;
}

// The name must have room for SCREEN_NAME_BYTES bytes. It is written as soon as an entry is
// clicked or a key typed, so after a return of 0 it may have changed and must not be used.
int SelectScreen(const char* title, char* name, int editable) {
  char** list = GetScreensList(0);
  int cx = 0, cy = 0;
  if (Gl.main_window) {
    cx = Gl.main_window->x + Gl.main_window->width / 2;
    cy = Gl.main_window->y + Gl.main_window->height / 2;
  }
  XwWindow* w = XwCreate(-222, cx - 155, cy - 150, 310, 300, nullptr);
  if (!w) {
    FreeScreensList(list);
    return 0;
  }
  XwSetTitle(w, title);
  XwListBox(w, list, 399, 5, 5, 300, 230, kShown);
  XwWindow* box = XwEditBox(w, name, 310, 5, 237, 300, 24, kShown | (editable ? 0 : XWS_READONLY));
  XwWindow* ok = XwButton(w, MSX[52], 185, 120, 270, 90, 24, XWS_VISIBLE, 0);
  XwButton(w, MSX[41], 186, 215, 270, 90, 24, kShown, 0);
  XwShow(w, 1);
  // A result of -1 means still choosing. If the session ends it stays -1, which the return
  // statement turns into 0, the same as cancelled.
  int previous = -1, result = -1;
  while (result < 0) {
    const int e = XwWaitEvent(w);
    if (e == 0) break;  // nothing more will come (the session ended)
    if (Inp.window != w && !IsSubWindow(w, Inp.window) && e != XE_EXPOSE) {
      // Timers of other windows (the request window, the instrument polling)
      // go on while the chooser waits.
      if (e == XE_TIMER && Inp.window && Inp.window->callback) Inp.window->callback(e);
      continue;
    }
    if (e == XE_CLOSE || e == XE_PRESS2) result = 0;
    if (e == XE_CONTROL && Inp.item == 399) {
      const int k = XwGetValue(XwFind(w, 399));
      int n = 0;
      while (list[n]) ++n;
      // Checks the position against the counted list, so that no selection or a stale value reads
      // no name.
      if (k >= 0 && k < n) {
        std::snprintf(name, SCREEN_NAME_BYTES, "%s", list[k]);
        XwSetText(box, name);
        XwEnable(ok, 1);
        // A second click on the same entry accepts it, however much time lies between the two;
        // clicking another entry first starts over.
        if (k == previous) result = 1;
        previous = k;
      }
    }
    if (e == XE_EDIT_KEY || e == XE_EDIT_RETURN) {
      XwGetText(box, name, SCREEN_NAME_BYTES);
      XwEnable(ok, name[0] != 0);
      if (e == XE_EDIT_RETURN && name[0]) result = 1;
    }
    if (e == XE_CONTROL && Inp.item == 185 && name[0]) result = 1;
    if (e == XE_CONTROL && Inp.item == 186) result = 0;
  }
  XwDestroy(w);
  FreeScreensList(list);
  return result > 0 ? 1 : 0;
}

void SP_InstallToolkit() {
  // Only the panel's own entry is set here; the output dialog and the request window are filled in
  // by MF_InstallToolkit.
  SP_Windows.raster_panel = Panel;
  SP_ProgressHook = Progress;
  MF_InstallToolkit();
}

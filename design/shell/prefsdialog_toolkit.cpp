// The preferences dialog through the toolkit; its rules are in
// design/shell/prefsdialog.cpp.
#include <cstdio>
#include <cstring>

#include "design/shell/shell_internal.h"
#include "design/charts/charts.h"
#include "design/colors/colors.h"
#include "design/files/files.h"
#include "design/printclient/printclient.h"
#include "design/shell/shell.h"
#include "design/shell/shellui_toolkit.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

// Builds the dialog, runs its own event loop until the window closes, then stores the results. The
// menus are static arrays filled before the window is created, because the buttons receive their
// addresses. Each event's item code selects a rule of prefsdialog.cpp or another dialog, and
// Relabel then brings check marks and button texts back in line with the settings. Prefs_Wid
// doubles as the mark that the dialog is open. Flags, units, instrument and profile change as they
// are chosen; minutes and undo choice are read only at the end.
XwWindow* Prefs_Wid = nullptr;

namespace {

// Counts the leading MSX[744] entry, so at most 29 models fit; the menu array has one more slot
// for its terminator.
constexpr int kInstruments = 30;
constexpr int kProfiles = 64;

// The ids must match the item numbers in the CheckItem tables. Loops over these menus stop at a
// null text, so the placeholders are empty strings, not null.
XwMenuItem M_Curs[] = {{"", 0, 1, nullptr}, {"", 0, 3, nullptr}, {"", 0, 4, nullptr}, {nullptr, 0, 0, nullptr}};
XwMenuItem M_Rubber[] = {{"", 0, 5, nullptr}, {"", 0, 423, nullptr}, {"", 0, 424, nullptr}, {nullptr, 0, 0, nullptr}};
XwMenuItem instrument_menu[kInstruments + 1];
XwMenuItem profile_menu[kProfiles + 1];
// The menu entries point into this storage, so it has to outlive the menu.
char profile_names[kProfiles][GL_PROFILE_NAME_SIZE];
int profile_count = 0;
const char* m_type[3];
const char* m_undo[3];

// Null when the dialog is not open or has no child with this id; callers test for it before
// setting texts.
XwWindow* Control(int id) {
  if (!Prefs_Wid) return nullptr;
  for (int i = 0; i < Prefs_Wid->nchild; ++i)
    if (Prefs_Wid->children[i] && Prefs_Wid->children[i]->id == id) return Prefs_Wid->children[i];
  return nullptr;
}

void Relabel() {
  // Comparing with 1 makes an unknown item (-1) show as unchecked.
  for (XwMenuItem* t : {M_Curs, M_Rubber})
    for (int i = 0; t[i].text; ++i) XwCheckMenuItem(t, t[i].id, PD_ItemChecked(static_cast<int>(t[i].id)) == 1);
  char text[300];
  PD_ButtonText(541, text, sizeof text);
  if (XwWindow* b = Control(541)) XwSetText(b, text);
  PD_ButtonText(542, text, sizeof text);
  if (XwWindow* b = Control(542)) XwSetText(b, text);
  char model[48] = "";
  int port = 0;
  // MSX[744] stands in when no configuration is read or its model name is empty.
  if (XwWindow* b = Control(426)) XwSetText(b, SPM_GetConfig(model, &port) && model[0] ? model : MSX[744]);
  if (XwWindow* b = Control(484)) XwSetText(b, Gl.display_profile_name);
}

void ChooseInstrument(int code) {
  if (code == 10000) {
    SPM_SaveConfig(nullptr, 0);
    return;
  }
  // Entry 0 has code 10000, so models start one later: code 10003 gives i = 2 and
  // instrument_menu[3]. The bound keeps i + 1 within the entries, and the text test refuses a
  // missing one.
  const int i = code - 10001;
  if (i < 0 || i >= kInstruments - 1 || !instrument_menu[i + 1].text) return;
  const char* model = instrument_menu[i + 1].text;
  int opened = 0;
  // Port 1 is tried before port 2 and the first that opens is saved with the model. If neither
  // opens, nothing is saved, so the earlier configuration stays.
  for (int port = 1; port <= 2 && !opened; ++port)
    if (SPM_Open(model, port, 1)) {
      SPM_SaveConfig(model, port);
      opened = 1;
    }
  if (!opened) Error(MSX[732]);
  SPM_Close();
}

void BuildMenus() {
  M_Curs[0].text = MSX[428];
  M_Curs[1].text = MSX[19];
  M_Curs[2].text = MSX[285];
  M_Rubber[0].text = MSX[285];
  M_Rubber[1].text = MSX[784];
  M_Rubber[2].text = MSX[298];
  for (XwMenuItem* t : {M_Curs, M_Rubber})
    for (int i = 0; t[i].text; ++i) t[i].flags |= XM_CHECK_ITEM;
  int n = 0;
  instrument_menu[n++] = XwMenuItem{MSX[744], 0, 10000, nullptr};
  const char** models = SPM_GetModels();
  // The limit leaves n at 30 at most, the last slot of the array, for the terminator below.
  for (int i = 0; models && models[i] && n < kInstruments; ++i)
    instrument_menu[n++] = XwMenuItem{models[i], 0, 10001 + i, nullptr};
  instrument_menu[n] = XwMenuItem{nullptr, 0, 0, nullptr};
  // At most 64 names come back, so the terminator fits at index 64 even when the list is full.
  profile_count = PD_ProfileList(profile_names, kProfiles);
  for (int i = 0; i < profile_count; ++i) profile_menu[i] = XwMenuItem{profile_names[i], 0, 11000 + i, nullptr};
  profile_menu[profile_count] = XwMenuItem{nullptr, 0, 0, nullptr};
}

}  // namespace

int PrefsDialogToolkit(int op) {
  // A second call while the dialog is open returns at once, so the shared menus are not rebuilt
  // under it.
  if (op != 3 || Prefs_Wid) return 0;
  Menu(10);
  BuildMenus();
  // 235 and 130 are half the dialog's 470 by 260, which centres it on the main window: with main_x
  // 0 and main_width 1000, x is 265.
  const int x = Gl.main_x + Gl.main_width / 2 - 235;
  const int y = Gl.main_y + Gl.main_height / 2 - 130;
  Prefs_Wid = XwCreate(-221, x, y, 470, 260, nullptr);
  if (!Prefs_Wid) {
    // Pairs with Menu(10) above, as the normal end does.
    Menu(11);
    return 0;
  }
  XwSetTitle(Prefs_Wid, MSX[204]);
  m_type[0] = MSX[206];
  m_type[1] = MSX[207];
  m_type[2] = nullptr;
  m_undo[0] = MSX[805];
  m_undo[1] = MSX[806];
  m_undo[2] = nullptr;
  XwWindow* w = Prefs_Wid;
  const int oy = 5;
  struct LabelRec {
    int message, x, y, width;
  } labels[] = {{208, 0, 0, 165}, {217, 0, 30, 165}, {218, 215, 30, 65}, {216, 0, 60, 165},
                {430, 0, 90, 165}, {760, 0, 120, 165}, {743, 0, 150, 165}, {804, 0, 180, 165}};
  for (const LabelRec& l : labels) XwLabel(w, MSX[l.message], 0, l.x, l.y + oy, l.width, 24, 0x130200);
  XwComboBox(w, m_type, 420, 170, oy, 145, 24, 0x30000, Cfg.units_system ? 1 : 0);
  XwComboBox(w, PD_UnitList(), 306, 320, oy, 145, 24, 0x30000, Cfg.unit_in_system ? 1 : 0);
  char minutes[16];
  std::snprintf(minutes, sizeof minutes, "%d", Cfg.save_reminder_minutes);
  XwEditBox(w, minutes, 25, 170, 30 + oy, 45, 24, 0x430000);
  XwComboBox(w, m_undo, 137, 170, 60 + oy, 150, 24, 0x30000, Cfg.whole_image_undo ? 1 : 0);
  // The four option buttons start empty and get their texts from Relabel below.
  XwButton(w, "", 541, 170, 90 + oy, 295, 24, 0x430000, reinterpret_cast<intptr_t>(M_Curs));
  XwButton(w, "", 542, 170, 120 + oy, 295, 24, 0x430000, reinterpret_cast<intptr_t>(M_Rubber));
  XwButton(w, "", 426, 170, 150 + oy, 295, 24, 0x430000, reinterpret_cast<intptr_t>(instrument_menu));
  XwButton(w, "", 484, 170, 180 + oy, 295, 24, 0x430000, reinterpret_cast<intptr_t>(profile_menu));
  XwButton(w, MSX[745], 597, 5, w->height - 30, 150, 24, 0x70000, 0);
  XwButton(w, MSX[705], 12, 160, w->height - 30, 150, 24, 0x70000, 0);
  XwButton(w, MSX[431], 13, 315, w->height - 30, 150, 24, 0x70000, 0);
  Relabel();
  XwShow(w, 1);
  for (;;) {
    const int type = XwWaitEvent(w);
    if (type == 0 || type == XE_CLOSE || type == XE_PRESS2) break;
    if (type != XE_CONTROL && type != XE_MENU_COMMAND) continue;
    const int code = Inp.item;
    if (code == 420) {
      PD_SetUnitsSystem(XwGetValue(Control(420)));
      if (XwWindow* c = Control(306)) {
        // The other system has another list, so the combo is refilled first and the kept index
        // selected again afterwards.
        XwSetText(c, PD_UnitList());
        XwSetValue(c, Cfg.unit_in_system);
      }
    } else if (code == 306) {
      PD_SetUnit(XwGetValue(Control(306)));
    } else if (PD_Toggle(code)) {
      Relabel();
    } else if (code >= 10000 && code < 10000 + kInstruments) {
      ChooseInstrument(code);
      Relabel();
    } else if (code >= 11000 && code < 11000 + kProfiles) {
      PD_ChooseProfile(code, profile_names, profile_count);
      Relabel();
    } else if (code == 597) {
      PrinterSetup(3);
    } else if (code == 12) {
      Convto_cmyk_setup();
    } else if (code == 13) {
      ViewTextData(3, 2);
    }
  }
  char text[32] = "";
  // Both controls must be read before XwDestroy removes them. Every way out of the loop arrives
  // here, so closing the window also saves.
  if (XwWindow* e = Control(25)) XwGetText(e, text);
  // Without the combo the current setting is passed on unchanged.
  const int undo = Control(137) ? XwGetValue(Control(137)) : Cfg.whole_image_undo;
  XwDestroy(Prefs_Wid);
  // Cleared so that Control finds nothing in the destroyed window and the dialog can be opened
  // again.
  Prefs_Wid = nullptr;
  Inp.type = 0;
  PD_End(text, undo);
  ZK_SetCursor(16384);
  ZK_ColorTable(5);
  CurrentColor(5, 0);
  Menu(11);
  return 0;
}

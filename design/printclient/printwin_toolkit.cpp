// The print client's windows through the toolkit: the settings and profile
// name dialogs, the printer profile window, the print queue window, the print
// dialog with its preview, the paper windows and the printer setup window with
// its printer dialogs. Each is a thin layer over the rules of printwin.h; the
// window statics live only while a window is open (the queue window's until
// it is closed).
#include "design/printclient/printclient_toolkit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "design/base/folders.h"
#include "design/base/globals.h"
#include "design/base/prefs.h"
#include "design/base/shellui.h"
#include "design/files/files.h"
#include "design/imagestore/imagestore.h"
#include "design/printclient/nc/nc.h"
#include "design/printclient/printwin.h"
#include "design/shell/shell_services.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

namespace {

// Style shared by nearly every control here. A control made with XWS_VISIBLE alone is shown but
// cannot be used, as the resolution list is when it has no rows.
constexpr uint32_t kOn = XWS_ENABLED | XWS_VISIBLE;
constexpr int kOk = 185, kCancel = 186;

// Gives null for a null window or an id the window does not hold, so the helpers below do nothing
// in that case and callers need no test of their own.
XwWindow* Ctl(XwWindow* w, int id) { return w ? XwFind(w, id) : nullptr; }
void Enable(XwWindow* w, int id, int on) {
  if (XwWindow* c = Ctl(w, id)) XwEnable(c, on ? 1 : 0);
}
void Show(XwWindow* w, int id, int on) {
  if (XwWindow* c = Ctl(w, id)) XwShow(c, on ? 1 : 0);
}
void SetText(XwWindow* w, int id, const char* text) {
  if (XwWindow* c = Ctl(w, id)) XwSetText(c, text);
}
// Returns a copy, so the text stays valid after the control changes or goes. A missing control
// reads as an empty string.
std::string GetText(XwWindow* w, int id) {
  char buffer[300] = "";
  if (XwWindow* c = Ctl(w, id)) XwGetText(c, buffer);
  return buffer;
}

// A window of width x height centred over the main window.
XwWindow* Centred(int style, int width, int height, XwCallback callback) {
  // The offset is from the main window's centre. With main_x 100, main_width 1000 and width 360, x
  // is 100 + 500 - 180 = 420.
  const int x = Gl.main_x + Gl.main_width / 2 - width / 2, y = Gl.main_y + Gl.main_height / 2 - height / 2;
  return XwCreate(style, x, y, width, height, callback);
}

// Buttons are 90 wide with 5 between them and 5 to the right edge. In a window 360 wide, OK starts
// at 170 and Cancel at 265; without Cancel, OK takes the right-hand place.
void OkCancel(XwWindow* w, bool cancel = true) {
  XwButton(w, MSX[52], kOk, w->width - (cancel ? 190 : 95), w->height - 30, 90, 24, kOn, 0);
  if (cancel) XwButton(w, MSX[41], kCancel, w->width - 95, w->height - 30, 90, 24, kOn, 0);
}

// The strings of a list of names, kept alive with the list.
struct Strings {
  // The pointers made by Build point into these strings. Any change to texts makes the earlier
  // array stale, so callers refill texts, call Build and hand the new array to the control before
  // waiting for another event.
  std::vector<std::string> texts;
  std::vector<const char*> ptrs;
  const char* const* Build() {
    ptrs.clear();
    for (const std::string& t : texts) ptrs.push_back(t.c_str());
    // The null ends the list, so an empty texts still gives a valid list of no entries.
    ptrs.push_back(nullptr);
    return ptrs.data();
  }
};

// An index at or past the table's end falls back to the first record. The result is a reference
// into PR_list, so writing to its profile field changes the table itself.
PrinterRec& CurrentPrinter() { return PR_list[Cfg.printer < PRINTER_LIST_RECORDS ? Cfg.printer : 0]; }

// ---------------------------------------------------------------------------
// Settings dialog

void ShowSettings(XwWindow* w, const SettingsState& s) {
  char text[32];
  const int values[3] = {s.preset.gamma, s.preset.contrast, s.preset.max_density};
  const int sliders[3] = {PCS_GAMMA_SLIDER, PCS_CONTRAST_SLIDER, PCS_DENSITY_SLIDER};
  const int fields[3] = {PCS_GAMMA_FIELD, PCS_CONTRAST_FIELD, PCS_DENSITY_FIELD};
  for (int k = 0; k < 3; ++k) {
    if (XwWindow* c = Ctl(w, sliders[k])) XwSetValue(c, values[k]);
    PCS_FieldText(&s, fields[k], text, sizeof text);
    SetText(w, fields[k], text);
  }
  // The order here is the option number k, the same number that is added to PCS_OPTION_FIRST and
  // stored in row_option.
  const int16_t* options[5] = {&s.preset.quality, &s.preset.halftone, &s.preset.print_mode, &s.preset.dot_size,
                               &s.preset.microweave};
  // A driver may show just some of the options, so rows are mapped through row_option. With rows 2
  // and row_option {0, 3}, control 10000 gets the quality and control 10003 the dot size.
  for (int r = 0; r < s.rows; ++r)
    if (XwWindow* c = Ctl(w, PCS_OPTION_FIRST + s.row_option[r])) XwSetValue(c, *options[s.row_option[r]]);
}

}  // namespace

// Edits a local state and touches the profile's file on OK alone. Each handled event changes the
// state through a PCS_ function and then ShowSettings writes the state back to the controls, so
// the user sees the value as reduced. Returns 1 after a successful save, 0 when cancelled, closed
// or not opened; the New action of the profile window depends on that result.
int Velmora_PrinterProperties() {
  SettingsState s;
  if (!PCS_Open(&s, &CurrentPrinter())) return 0;
  XwWindow* w = Centred(-221, 360, s.height, nullptr);
  if (!w) return 0;
  XwSetTitle(w, s.title);
  const int labels[3] = {164, 165, 367};
  const int sliders[3] = {PCS_GAMMA_SLIDER, PCS_CONTRAST_SLIDER, PCS_DENSITY_SLIDER};
  const int fields[3] = {PCS_GAMMA_FIELD, PCS_CONTRAST_FIELD, PCS_DENSITY_FIELD};
  const int lo[3] = {PC_GAMMA_MIN, PC_CONTRAST_MIN, PC_DENSITY_MIN};
  const int hi[3] = {PC_GAMMA_MAX, PC_CONTRAST_MAX, PC_DENSITY_MAX};
  // The three slider rows sit at y 5, 35 and 65, which is why the option rows below start at 95.
  for (int k = 0; k < 3; ++k) {
    XwLabel(w, MSX[labels[k]], 0, 5, 5 + 30 * k, 95, 24, kOn);
    XwSlider(w, sliders[k], 100, 5 + 30 * k, 210, 24, kOn, lo[k], hi[k], lo[k]);
    XwEditBox(w, "", fields[k], 310, 5 + 30 * k, 45, 24, kOn);
  }
  static const char* const kRowNames[5] = {"Quality", "Dithering", "Print mode", "Dot size", "Microweave"};
  for (int r = 0; r < s.rows; ++r) {
    // The id and the list follow the option number k, while the position follows the row r, so
    // hidden options leave no gap.
    const int k = s.row_option[r];
    XwLabel(w, kRowNames[k], 0, 5, 95 + 30 * r, 95, 24, kOn);
    XwComboBox(w, PC_OptionList(s.driver, k), PCS_OPTION_FIRST + k, 100, 95 + 30 * r, 255, 24, kOn, 0);
  }
  // Static, because the menu refers to this array after the button is made. It is cleared on each
  // opening, or entries of a driver with more presets would remain behind a shorter list; the
  // extra element keeps an empty entry at the end even when the driver fills its preset table.
  static XwMenuItem presets[DRIVER_PRESETS + 1];
  memset(presets, 0, sizeof presets);
  int npresets = 0;
  // Stops at a null driver, at the first preset without a name or at the table's end, so presets
  // after an unnamed one are not offered.
  for (int k = 0; s.driver && k < DRIVER_PRESETS && s.driver->presets[k].name[0]; ++k) {
    presets[k].text = s.driver->presets[k].name;
    presets[k].id = PCS_PRESET_FIRST + k;
    ++npresets;
  }
  if (npresets) XwButton(w, "Presets", PCS_PRESETS, 5, 95 + 30 * s.rows + 5, 90, 24, kOn | XWS_MENU, XwSubMenu(presets));
  OkCancel(w);
  ShowSettings(w, s);
  XwShow(w, 1);
  int result = 0;
  for (;;) {
    const int type = XwWaitEvent(w);
    if (type == 0 || type == XE_CLOSE) break;
    // Handled while the slider is dragged as well as at the end, so that the number field follows
    // the movement.
    if (type == XE_SCROLL_END || type == XE_SCROLL_TRACK) {
      if (XwWindow* c = Ctl(w, Inp.item)) PCS_Slider(&s, Inp.item, XwGetValue(c));
    } else if (type == XE_EDIT_RETURN) {
      PCS_Typed(&s, Inp.item, GetText(w, Inp.item).c_str());
    } else if (type == XE_MENU_COMMAND || (type == XE_CONTROL && Inp.item >= PCS_PRESET_FIRST)) {
      // Preset ids are tested before the general control branch because they may arrive as control
      // events too. Item 20003 goes to PCS_Preset, while 10003 falls through to PCS_Choose.
      PCS_Preset(&s, Inp.item);
    } else if (type == XE_CONTROL) {
      if (Inp.item == kCancel) break;
      if (Inp.item == kOk) {
        // A number typed without Return has not reached the state yet, so the three fields are
        // read once more before saving.
        for (int f : fields) PCS_Typed(&s, f, GetText(w, f).c_str());
        if (PCS_Save(&s)) {
          result = 1;
          break;
        }
        Error(nullptr);  // the file is unchanged: say why and stay
        continue;
      }
      // Just the five option ids are passed on; another control's event changes nothing and leads
      // to a plain refresh.
      if (Inp.item >= PCS_OPTION_FIRST && Inp.item < PCS_OPTION_FIRST + 5) PCS_Choose(&s, Inp.item, static_cast<int>(Inp.detail));
    } else {
      // Other events, such as a key in a number field, must skip the refresh: ShowSettings would
      // overwrite the text while it is being typed.
      continue;
    }
    ShowSettings(w, s);
  }
  // Inp is global and also used by the loop of the window that opened this dialog, so the last
  // event's type is cleared before returning.
  Inp.type = 0;
  XwDestroy(w);
  return result;
}

// Works like the driver settings dialog above but on the system print service's options: choices
// go into the local state, and OK writes them. The pop-up rows have the same order as the state's
// media and dpi lists, so a row index can be passed on unchanged.
int MacOSX_PrinterProperties() {
  const PrinterRec& printer = CurrentPrinter();
  SysSettingsState s;
  if (!PCX_Open(&s, &printer)) return 0;
  enum { kMedia = 114, kResolution = 115 };
  XwWindow* w = Centred(-221, 360, 100, nullptr);
  if (!w) return 0;
  XwSetTitle(w, printer.name);
  Strings media, dpi;
  media.texts = s.media;
  // Replaces the text of row 0, the service's default, in the displayed copy alone. It relies on
  // PCX_Open having put that row first, so the list is not empty here.
  media.texts[0] = "Default";
  // The unit is added for display; s.dpi keeps the bare "600" or "600x300".
  for (const std::string& d : s.dpi) dpi.texts.push_back(d + " dpi");
  XwLabel(w, "Paper", 0, 5, 5, 95, 24, kOn);
  XwComboBox(w, media.Build(), kMedia, 100, 5, 255, 24, kOn, s.media_row);
  XwLabel(w, "Resolution", 0, 5, 35, 95, 24, kOn);
  // Without any resolution the pop-up is still drawn but disabled, so no choice can come from it.
  XwComboBox(w, dpi.Build(), kResolution, 100, 35, 255, 24, s.dpi.empty() ? XWS_VISIBLE : kOn, s.dpi_row);
  OkCancel(w);
  XwShow(w, 1);
  int result = 0;
  for (;;) {
    const int type = XwWaitEvent(w);
    if (type == 0 || type == XE_CLOSE) break;
    if (type != XE_CONTROL) continue;
    if (Inp.item == kCancel) break;
    if (Inp.item == kMedia) PCX_ChooseMedia(&s, static_cast<int>(Inp.detail));
    if (Inp.item == kResolution) PCX_ChooseResolution(&s, static_cast<int>(Inp.detail));
    if (Inp.item == kOk) {
      if (PCX_Save(&s)) {
        result = 1;
        break;
      }
      Error(nullptr);  // the file is unchanged: say why and stay
    }
  }
  Inp.type = 0;
  XwDestroy(w);
  return result;
}

// There is nothing to edit for these two port types. Their 0 reads as "not saved", so a new
// profile started on such a printer gets its former profile name back.
int Windows_PrinterProperties(XwWindow*) { return 0; }
int Linux_PrinterProperties() { return 0; }

// ---------------------------------------------------------------------------
// Profile name dialog

int ProfileNameDialog(char* name) {
  // name is both input and result and must hold PC_PROFILE_NAME_MAX + 1 bytes. When it comes in
  // empty the proposed name is written into it at once and stays there even if the user cancels,
  // so callers must go by the return value.
  const PrinterRec& printer = CurrentPrinter();
  if (!name[0]) PC_ProposeProfileName(&printer, name, PC_PROFILE_NAME_MAX + 1);
  XwWindow* w = Centred(-221, 365, 65, nullptr);
  if (!w) return 0;
  XwSetTitle(w, "Nome profilo");
  XwEditBox(w, name, 311, 5, 5, 355, 24, kOn);
  OkCancel(w);
  // Run once before the window shows and again on each key. In a rename the box starts with the
  // current name, whose settings file normally exists, so OK stays off until the name is changed.
  auto check = [&] { Enable(w, kOk, PC_ProfileNameFree(&printer, GetText(w, 311).c_str())); };
  check();
  XwShow(w, 1);
  if (XwWindow* c = Ctl(w, 311)) XwSetFocus(c);
  int result = 0;
  for (;;) {
    const int type = XwWaitEvent(w);
    if (type == 0 || type == XE_CLOSE) break;
    if (type == XE_EDIT_RETURN || type == XE_EDIT_KEY) check();
    if (type != XE_CONTROL) continue;
    if (Inp.item == kCancel) break;
    if (Inp.item == kOk) {
      // The text is read and tested again at the click, because a file of that name may have
      // appeared since the last key. A refused name turns OK off and leaves the dialog open.
      const std::string typed = GetText(w, 311);
      if (PC_ProfileNameFree(&printer, typed.c_str())) {  // never cut: a longer name is refused
        snprintf(name, PC_PROFILE_NAME_MAX + 1, "%s", typed.c_str());
        result = 1;
        break;
      }
      Enable(w, kOk, 0);
    }
  }
  Inp.type = 0;
  XwDestroy(w);
  return result;
}

// ---------------------------------------------------------------------------
// Printer profile window

namespace {

// Lives on the stack of EditProfile for as long as the window is open. It owns the gamut handle,
// which RefreshProfiles replaces and EditProfile unloads at the end, and the strings shown in the
// profile list.
struct ProfileWindow {
  XwWindow* wnd = nullptr;
  std::vector<PcProfileEntry> plist;
  Strings names;
  CcsHandle gamut = 0;
  char state[160] = "";
};
// Doubles as the flag that the window is open. It points to a local of EditProfile, so each way
// out of that function after setting it must put it back to null.
ProfileWindow* PW = nullptr;

constexpr int kPwList = 700, kPwNew = 474, kPwDelete = 115, kPwRename = 795, kPwSettings = 494;
constexpr int kPwState = 820, kPwImport = 715, kPwExport = 719, kPwWithdraw = 721, kPwPrint = 822,
              kPwMeasure = 823;
// Three entries and an empty one that ends the menu. Static storage starts zeroed and EditProfile
// fills entries 0 to 2 alone, so the last stays empty.
XwMenuItem PrintMenu[4], MeasureMenu[4];

// Picks the settings dialog by the printer's port type; types not named here use the suite's own
// driver dialog. The result is 1 when a settings file was saved.
int ProfileSettings() {
  const char t = CurrentPrinter().port_type;
  if (t == PORT_LINUX) return Linux_PrinterProperties();
  if (t == PORT_WINDOWS) return Windows_PrinterProperties(PW ? PW->wnd : nullptr);
  if (t == PORT_SYSTEM) return MacOSX_PrinterProperties();
  return Velmora_PrinterProperties();
}

void RefreshProfiles() {
  // Brings the window in line with the files on disk: list, selection, characterisation and button
  // states. PW must be set. It runs on opening, after most actions and on operation 6, so an
  // action just changes files or the record and leaves the display to this function.
  ProfileWindow& p = *PW;
  PrinterRec& printer = CurrentPrinter();
  p.plist = PC_PrinterProfiles(&printer);
  // Cut before the selection is made, so that the selected index lies within the rows shown.
  if (p.plist.size() > 49) p.plist.resize(49);
  // This may change printer.profile to the first listed profile when the current one is not in the
  // list, for instance after a delete. It must therefore come before LoadPrinterGamut, which loads
  // by the current profile.
  const int sel = PC_SelectCurrentProfile(&printer, p.plist);
  p.names.texts.clear();
  for (const auto& e : p.plist) p.names.texts.push_back(e.name);
  if (XwWindow* c = Ctl(p.wnd, kPwList)) {
    XwSetText(c, p.names.Build());
    XwSetValue(c, sel);
  }
  // The old handle is released before its variable is overwritten, or each refresh would leak one.
  if (p.gamut) CCS_Unload(p.gamut);
  p.gamut = LoadPrinterGamut(&printer);
  if (!p.gamut) {
    snprintf(p.state, sizeof p.state, "%s", MSX[817]);
  } else {
    uint32_t when = 0;
    CCS_GetInfo(p.gamut, nullptr, &when, nullptr, nullptr, nullptr);
    // localtime_r needs a time_t, so the 32-bit time is widened first. If the conversion fails,
    // date stays empty and the state shows the message alone.
    const time_t t = when;
    struct tm lt;
    char date[80] = "";
    if (localtime_r(&t, &lt)) strftime(date, sizeof date, "%c", &lt);
    snprintf(p.state, sizeof p.state, "%s %s", MSX[818], date);
  }
  SetText(p.wnd, kPwState, p.state);
  // Export and withdraw need a characterisation; the three buttons below need at least one listed
  // profile.
  Enable(p.wnd, kPwExport, p.gamut != 0);
  Enable(p.wnd, kPwWithdraw, p.gamut != 0);
  Enable(p.wnd, kPwDelete, !p.plist.empty());
  Enable(p.wnd, kPwRename, !p.plist.empty());
  Enable(p.wnd, kPwSettings, !p.plist.empty());
}

// Shows message 831 and prints nothing when the current paper is too small for the chosen kind.
void PrintCalibration(int kind) {
  PrinterRec& printer = CurrentPrinter();
  LayoutSettings s;
  if (!PC_CalibrationLayout(&printer, kind, &s)) {
    Confirm("e", MSX[831], MSX[250], nullptr);
    return;
  }
  // The handle is the open window's own and is lent to the layout, so the window keeps the duty to
  // unload it.
  s.profile = PW && PW->gamut ? PW->gamut : 0;
  // DrawLayout is a global, so it is set to the function of this kind before the printing call.
  DrawLayout = PC_LayoutOfKind(s.kind);
  PC_PrintLayout(&printer, &s);
}

// Runs one command of the profile window. Cases that end in break go on to restore the working
// directory and refresh the window; those that return skip both.
void ProfileAction(int item, int detail) {
  PrinterRec& printer = CurrentPrinter();
  // Remembered so that relative paths keep their meaning if something in the action, such as a
  // file dialog, moves the working directory.
  char cwd[1024];
  const bool have_cwd = getcwd(cwd, sizeof cwd) != nullptr;
  switch (item) {
    case kPwList:
      // A list may report no row or a row that is gone, so the index is checked before use.
      if (detail >= 0 && detail < static_cast<int>(PW->plist.size())) {
        // Cleared in full first, so no tail of a longer former name stays behind in the fixed-size
        // record.
        memset(printer.profile, 0, sizeof printer.profile);
        snprintf(printer.profile, sizeof printer.profile, "%s", PW->plist[static_cast<size_t>(detail)].name);
      }
      break;
    case kPwNew: {
      char name[PC_PROFILE_NAME_MAX + 1] = "";
      if (!ProfileNameDialog(name)) return;
      // The settings dialog opens on the printer's current profile, so the new name has to be made
      // current before it runs. If nothing is saved, no profile of that name exists and the
      // previous name is copied back.
      char previous[sizeof printer.profile];
      memcpy(previous, printer.profile, sizeof previous);
      memset(printer.profile, 0, sizeof printer.profile);
      snprintf(printer.profile, sizeof printer.profile, "%s", name);
      if (!ProfileSettings()) memcpy(printer.profile, previous, sizeof previous);
      break;
    }
    case kPwDelete: {
      char text[200];
      snprintf(text, sizeof text, "%s (%s)", MSX[824], printer.profile);
      // Confirm answers 1 for its first button. After a delete the name in the record has no file,
      // and the refresh below selects another profile.
      if (Confirm("?", text, MSX[52], MSX[41], nullptr) == 1) PC_DeleteProfile(&printer, printer.profile);
      break;
    }
    case kPwRename: {
      char name[PC_PROFILE_NAME_MAX + 1];
      // The dialog gets the current name to start from; the record changes in PC_RenameProfile,
      // not in the dialog's buffer.
      snprintf(name, sizeof name, "%s", printer.profile);
      if (ProfileNameDialog(name)) PC_RenameProfile(&printer, name);
      break;
    }
    case kPwSettings: ProfileSettings(); return;
    case kPwImport: {
      char path[ZEF_DIALOG_PATH] = "", folder[ZEF_DIALOG_PATH] = "";
      if (ZK_OpenFileDialog(MSX[729], path, folder, "*.gamut|*.icc|*.icm|*.dcc")) PC_ImportGamut(&printer, path);
      break;
    }
    case kPwExport: {
      char path[ZEF_DIALOG_PATH] = "", folder[ZEF_DIALOG_PATH] = "";
      char filter[32];
      snprintf(filter, sizeof filter, "*%s", CCS_GetDefaultExtension(PW->gamut));
      int format = 0, option = 0;
      // The order matters: without a handle no dialog opens, and a cancelled dialog ends the test
      // there, so an error is shown just for a save that was tried and failed.
      if (PW->gamut && ZK_SaveFileDialog(MSX[746], path, &format, &option, folder, filter) &&
          CCS_Save(PW->gamut, path) != 1)
        Error(nullptr);
      break;
    }
    case kPwWithdraw:
      if (Confirm("?", MSX[730], MSX[52], MSX[41], nullptr) == 1) PC_WithdrawGamut(&printer);
      break;
    default:
      // Taking the base off the command gives the calibration kind: 30001 prints kind 1, and 30011
      // measures kind 1. Both ranges hold three commands, matching the PC_CAL_ values 0 to 2.
      if (item >= 30000 && item < 30003) PrintCalibration(item - 30000);
      if (item >= 30010 && item < 30013) {
        // The calibration program runs on its own and writes the profile's
        // characterisation; the next refresh shows it.
        PcCalibratorArgs args;
        // A result of 0 or less is treated as a failed start. When the profile name is not usable
        // PC_CalibratorArgs gives 0 and nothing is started.
        if (PC_CalibratorArgs(&printer, item - 30010, &args) &&
            ExecuteCalibrator(args.mode, args.printer_id, args.profile) <= 0)
          Error(nullptr);
      }
      break;
  }
  // The empty body is deliberate: a failed return to the old folder is ignored and the refresh
  // still runs.
  if (have_cwd && chdir(cwd) != 0) {
  }
  RefreshProfiles();
}

}  // namespace

// Operation 3 opens the window and runs its loop until it closes; 6 refreshes an open window and
// otherwise does nothing. A second open while one is running returns at once, because PW allows a
// single window.
int EditProfile(int op) {
  if (op == 6) {
    if (PW) RefreshProfiles();
    return 0;
  }
  if (op != 3 || PW) return op;
  ProfileWindow window;
  PW = &window;
  window.wnd = Centred(-221, 405, 205, nullptr);
  if (!window.wnd) {
    PW = nullptr;
    return 0;
  }
  XwWindow* w = window.wnd;
  XwSetTitle(w, CurrentPrinter().name);
  XwLabel(w, MSX[819], 0, 5, 5, 100, 24, kOn);
  // The list starts empty; the RefreshProfiles call below fills it before the window is shown.
  static const char* const kNone[] = {nullptr};
  XwComboBox(w, kNone, kPwList, 105, 5, 295, 24, kOn, -1);
  XwButton(w, MSX[474], kPwNew, 5, 35, 95, 24, kOn, 0);
  XwButton(w, MSX[115], kPwDelete, 105, 35, 95, 24, kOn, 0);
  XwButton(w, MSX[795], kPwRename, 205, 35, 95, 24, kOn, 0);
  XwButton(w, MSX[494], kPwSettings, 305, 35, 95, 24, kOn, 0);
  XwLabel(w, MSX[820], kPwState, 5, 70, 395, 24, kOn);
  XwButton(w, MSX[715], kPwImport, 5, 115, 130, 24, kOn, 0);
  XwButton(w, MSX[719], kPwExport, 140, 115, 130, 24, kOn, 0);
  // Has the same text as the profile delete button, so just the id tells the two apart in
  // ProfileAction.
  XwButton(w, MSX[115], kPwWithdraw, 275, 115, 125, 24, kOn, 0);
  // The position in this array becomes the calibration kind, so the order must follow
  // PC_CAL_MANUAL, PC_CAL_SPECTROSCAN, PC_CAL_STRIPES.
  const char* kinds[3] = {MSX[177], "SpectroScan", "EyeOne"};
  for (int k = 0; k < 3; ++k) {
    PrintMenu[k] = XwMenuItem{kinds[k], 0, 30000 + k, nullptr};
    MeasureMenu[k] = XwMenuItem{kinds[k], 0, 30010 + k, nullptr};
  }
  XwButton(w, MSX[822], kPwPrint, 5, 145, 195, 24, kOn | XWS_MENU, XwSubMenu(PrintMenu));
  XwButton(w, MSX[823], kPwMeasure, 205, 145, 195, 24, kOn | XWS_MENU, XwSubMenu(MeasureMenu));
  RefreshProfiles();
  XwShow(w, 1);
  for (;;) {
    const int type = XwWaitEvent(w);
    if (type == 0 || type == XE_CLOSE || (type == XE_CONTROL && Inp.item == kCancel)) break;
    if (type == XE_CONTROL || type == XE_MENU_COMMAND) ProfileAction(Inp.item, static_cast<int>(Inp.detail));
  }
  Inp.type = 0;
  XwDestroy(w);
  // Frees the handle left by the last refresh. PW is cleared after it, before the structure goes
  // out of scope.
  if (window.gamut) CCS_Unload(window.gamut);
  PW = nullptr;
  return 3;
}

// ---------------------------------------------------------------------------
// Print queue window

namespace {

// Null while the queue window is closed. This window has no loop of its own: it stays open beside
// others and QueueCallback handles its events.
XwWindow* QueueWnd = nullptr;
QueueState Queue;
constexpr int kQRemove = 175, kQResume = 615, kQPause = 616, kQClose = 126, kQScroll = 383, kQHeader = 617;

// Whole rows of 16 pixels that fit. The opening height of 142 gives (142 - 62) / 16 = 5 rows; a
// window too low gives 0, not a negative count.
int QueueRows() { return QueueWnd ? std::max((QueueWnd->height - 62) / 16, 0) : 0; }

void DrawQueue() {
  XwWindow* w = QueueWnd;
  if (!w) return;
  // The list is held from here until the last use of a request, because it can change between
  // drawings. Nothing in between may return early, or the list would stay reserved.
  ReservePrintJobList();
  // The count indexes PrintJobList, so it is held to the table's size.
  const int count = std::clamp(PrintJobs, 0, PR_JOBS);
  // Must come before the rows and buttons are worked out, as it may drop a selection that no
  // longer matches its request.
  PCQ_Sync(&Queue, PrintJobList, count);
  XwSet(w);
  XwDrawHole(5, 5, w->width - 10, w->height - 45, 0xFFFFFF);
  const int rows = QueueRows();
  // The status column takes what is left of the width: 630 - 7 - 427 = 196 in the opening window,
  // and at least 10.
  const int c3 = std::max(w->width - 7 - 427, 10);
  for (int i = 0; i < rows; ++i) {
    const int y = 25 + 16 * i;
    // Rows past the last job are painted white to wipe text left from a longer list.
    if (i >= count) {
      XwBox(7, y, w->width - 14, 16, 0xFFFFFF);
      continue;
    }
    const PrintRequest& rq = PrintJobList[i];
    const bool selected = i == Queue.cursel;
    const uint32_t bg = selected ? CL_HILIGHT : PCQ_RowColor(rq.status);
    const uint32_t fg = selected ? CL_HILIGHTTEXT : 0;
    // printer is one byte longer than the record's field and zeroed, so a name that fills the
    // field still ends in a null.
    char name[300], status[200], printer[sizeof rq.printer + 1] = {};
    PCQ_NameText(&rq, name, sizeof name);
    PCQ_StatusText(&rq, status, sizeof status);
    memcpy(printer, rq.printer, sizeof rq.printer);
    XwDrawText(XWF_NORMAL, 0, 7, y, 220, 16, XwTextTrim(XWF_NORMAL, name, 220), fg, bg);
    XwDrawText(XWF_NORMAL, 0, 227, y, 200, 16, printer, fg, bg);
    XwDrawText(XWF_NORMAL, 0, 427, y, c3, 16, status, fg, bg);
  }
  // Takes a pointer into the shared list, so it has to run before the release. The returned flags
  // are a copy and can be used after it.
  const QueueButtons b = PCQ_Buttons(Queue.cursel >= 0 ? &PrintJobList[Queue.cursel] : nullptr);
  ReleasePrintJobList();
  Enable(w, kQRemove, b.remove);
  Enable(w, kQPause, b.pause);
  Enable(w, kQResume, b.resume);
  if (XwWindow* s = Ctl(w, kQScroll)) XwSetScrollRange(s, 0, std::max(count - 1, 0), 1, std::max(rows, 1), 0);
  XwFlush();
}

// Puts the controls back in place after a size change. The positions repeat those in
// PC_ShowPrintQ, so a button moved in one place must be moved in the other.
void LayoutQueue() {
  XwWindow* w = QueueWnd;
  const int bottom = w->height - 30;
  if (XwWindow* c = Ctl(w, kQRemove)) XwMove(c, 5, bottom, 90, 24);
  if (XwWindow* c = Ctl(w, kQResume)) XwMove(c, 100, bottom, 90, 24);
  if (XwWindow* c = Ctl(w, kQPause)) XwMove(c, 195, bottom, 90, 24);
  if (XwWindow* c = Ctl(w, kQClose)) XwMove(c, w->width - 95, bottom, 90, 24);
  if (XwWindow* c = Ctl(w, kQHeader)) XwMove(c, 427, 7, std::max(w->width - 7 - 427, 10), 18);
  if (XwWindow* c = Ctl(w, kQScroll)) XwMove(c, w->width - 21, 25, 16, QueueRows() * 16);
}

// The request is looked up again by id under the reservation, because the row it was drawn in may
// hold another job by now. If it is gone, nothing is sent, but the list is still updated and
// redrawn.
void QueueCommand(int item) {
  ReservePrintJobList();
  const int at = PCQ_Find(&Queue, PrintJobList, std::clamp(PrintJobs, 0, PR_JOBS));
  if (at >= 0) {  // only the request that was selected, wherever the poll put it
    // The action works on a copy of the request, not on the entry in the list.
    PrintRequest rq = PrintJobList[at];
    // Pause and resume share one function, which is given the request but not which button was
    // pressed.
    if (item == kQRemove) DeletePrintJob(&rq);
    else PauseOrReprintPrintJob(&rq);
  }
  ReleasePrintJobList();
  UpdatePrintJobList();
  DrawQueue();
  StatusBar(6);
}

// Returns 0 for an event it has dealt with and the type unchanged for the rest, including events
// of other windows.
int QueueCallback(int type) {
  if (!QueueWnd || Inp.window != QueueWnd) return type;
  switch (type) {
    case XE_CONFIGURE: LayoutQueue(); DrawQueue(); return 0;
    case XE_EXPOSE:
    // The timer started in PC_ShowPrintQ ends up here, so changes in the job list appear without
    // any action of the user.
    case XE_TIMER: DrawQueue(); return 0;
    case XE_PRESS1:
      ReservePrintJobList();
      PCQ_Click(&Queue, PrintJobList, std::clamp(PrintJobs, 0, PR_JOBS), Inp.y, QueueRows());
      ReleasePrintJobList();
      DrawQueue();
      return 0;
    // Closing destroys the window, so nothing after this call may touch it.
    case XE_CLOSE: ShowPrintQ(4); return 0;
    case XE_CONTROL:
      if (Inp.item == kQClose) ShowPrintQ(4);
      else if (Inp.item == kQRemove || Inp.item == kQPause || Inp.item == kQResume) QueueCommand(Inp.item);
      else return type;
      return 0;
    default: return type;
  }
}

}  // namespace

// Operation 3 opens the window, 4 closes it and 6 redraws it; the result is 0 in each case.
// Opening twice or closing a closed window does nothing.
int PC_ShowPrintQ(int op) {
  if (op == 3) {
    if (QueueWnd) return 0;
    QueueWnd = Centred(-94, 630, 142, QueueCallback);
    if (!QueueWnd) return 0;
    XwWindow* w = QueueWnd;
    // The heights fit whole rows: by QueueRows, 110 gives 3 rows, 142 gives 5 and 302 gives 15,
    // and 16 is the height of one row.
    XwSetSizes(w, 530, 110, 800, 302, 0, 16);
    XwSetTitle(w, MSX[826]);
    XwLabel(w, MSX[62], 0, 7, 7, 220, 18, kOn);
    XwLabel(w, MSX[113], 0, 227, 7, 200, 18, kOn);
    XwLabel(w, MSX[825], kQHeader, 427, 7, w->width - 7 - 427, 18, kOn);
    XwScrollBar(w, kQScroll, w->width - 21, 25, 16, 16 * QueueRows(), kOn, 0, 0, 1, 1, 0);
    XwButton(w, MSX[115], kQRemove, 5, w->height - 30, 90, 24, kOn, 0);
    XwButton(w, MSX[116], kQResume, 100, w->height - 30, 90, 24, kOn, 0);
    XwButton(w, MSX[117], kQPause, 195, w->height - 30, 90, 24, kOn, 0);
    XwButton(w, MSX[297], kQClose, w->width - 95, w->height - 30, 90, 24, kOn, 0);
    PCQ_Reset(&Queue);
    // Set after the reset to the present count, so that the first drawing does not take the jobs
    // already there for a change.
    Queue.njobs = PrintJobs;
    XwTimer(w, 85, 2500);
    XwShow(w, 1);
    DrawQueue();
    return 0;
  }
  if (op == 4) {  // closed
    if (QueueWnd) {
      // An interval of 0 stops the timer, and this is done while the window still exists.
      XwTimer(QueueWnd, 85, 0);
      XwDestroy(QueueWnd);
    }
    QueueWnd = nullptr;
    return 0;
  }
  if (op == 6) DrawQueue();
  return 0;
}

XwWindow* PC_QueueWindow() { return QueueWnd; }

// ---------------------------------------------------------------------------
// Paper windows

int EditPaperSize(char* name, int* width, int* height) {
  // name, width and height are changed during editing, also when the dialog is then cancelled, so
  // callers pass local copies and use them on a result of 1. name must have room for 84 bytes, the
  // size used in the calls below.
  XwWindow* w = Centred(-221, 260, 95, nullptr);
  if (!w) return 0;
  XwSetTitle(w, MSX[726]);
  static const char* standards[11];
  for (int i = 0; i < 10; ++i) standards[i] = PC_StandardPapers[i];
  standards[10] = nullptr;
  XwLabel(w, MSX[62], 0, 5, 5, 95, 24, kOn);
  XwComboBox(w, standards, 411, 95, 5, 160, 24, kOn | XWS_EDITABLE, -1);
  SetText(w, 411, name);
  XwLabel(w, MSX[67], 0, 5, 35, 95, 24, kOn);
  XwEditBox(w, "", 368, 95, 35, 78, 24, kOn);
  XwEditBox(w, "", 369, 175, 35, 78, 24, kOn);
  OkCancel(w);
  // Rewrites both number boxes from the values and decides OK. Text that atoi cannot read becomes
  // 0, which is outside 1 to 65,535, so the box shows 0 and OK goes off.
  auto show = [&] {
    char n[16];
    snprintf(n, sizeof n, "%d", *width);
    SetText(w, 368, n);
    snprintf(n, sizeof n, "%d", *height);
    SetText(w, 369, n);
    Enable(w, kOk, PP_OkEnabled(name, *width, *height));
  };
  show();
  XwShow(w, 1);
  int result = 0;
  for (;;) {
    const int type = XwWaitEvent(w);
    if (type == 0 || type == XE_CLOSE) break;
    if (type == XE_EDIT_RETURN) {
      const std::string text = GetText(w, Inp.item);
      if (Inp.item == 368) *width = atoi(text.c_str());
      if (Inp.item == 369) *height = atoi(text.c_str());
      if (Inp.item == 411) snprintf(name, 84, "%s", text.c_str());
      show();
      continue;
    }
    if (type != XE_CONTROL) continue;
    if (Inp.item == kCancel) break;
    if (Inp.item == 411) {
      // A chosen standard may set all three values; the box is then given the plain name in place
      // of the list entry's text.
      PP_Standard(static_cast<int>(Inp.detail), name, 84, width, height);
      SetText(w, 411, name);
      show();
    } else if (Inp.item == kOk && PP_OkEnabled(name, *width, *height)) {
      result = 1;
      break;
    }
  }
  Inp.type = 0;
  XwDestroy(w);
  return result;
}

// Edits the papers of the record directly, without a copy or a Cancel button; the setup window
// saves the printer table once this returns.
void PaperSizeList(PrinterRec* printer) {
  if (PR_PortIn(printer->port_type, "WXL")) MacOSX_UpdatePaperSizeList(printer);
  XwWindow* w = Centred(-221, 360, 200, nullptr);
  if (!w) return;
  XwSetTitle(w, MSX[726]);
  static const char* const kNone[] = {nullptr};
  XwListBox(w, kNone, 602, 5, 5, 350, 160, kOn);
  XwButton(w, MSX[474], 314, w->width - 285, w->height - 30, 90, 24, kOn, 0);
  XwButton(w, MSX[494], 310, w->width - 190, w->height - 30, 90, 24, kOn, 0);
  XwButton(w, MSX[115], 175, w->width - 95, w->height - 30, 90, 24, kOn, 0);
  // For these port types the list can be viewed but not edited. The flag is tested both when
  // enabling the buttons and again when a button event arrives.
  const bool fixed = PR_PortIn(printer->port_type, "WXLH");
  Strings texts;
  int csel = -1;
  auto rebuild = [&] {
    texts.texts.clear();
    for (int i = 0; i < PP_Count(printer); ++i) {
      char t[120];
      PP_Text(&printer->papers[i], t, sizeof t);
      texts.texts.push_back(t);
    }
    // Adding or removing shifts the entries, so an old index could point to another paper; the
    // selection is dropped on each rebuild.
    csel = -1;
    if (XwWindow* c = Ctl(w, 602)) XwUpdateListBox(c, texts.Build());
  };
  auto enable = [&] {
    Enable(w, 314, !fixed && PP_Count(printer) < PRINTER_PAPERS);
    Enable(w, 310, !fixed && csel >= 0);
    Enable(w, 175, !fixed && csel >= 0);
  };
  rebuild();
  enable();
  XwShow(w, 1);
  for (;;) {
    const int type = XwWaitEvent(w);
    if (type == 0 || type == XE_CLOSE) break;
    if (type != XE_CONTROL) continue;
    if (Inp.item == 602) {
      csel = static_cast<int>(Inp.detail);
      // An index past the papers counts as no selection, which also keeps the edit and delete
      // branches from using it.
      if (csel >= PP_Count(printer)) csel = -1;
    } else if (Inp.item == 314 && !fixed) {
      char name[84] = "New paper size";
      int pw = 180, ph = 280;
      if (EditPaperSize(name, &pw, &ph)) {
        if (PP_Add(printer, name, pw, ph) == PC_FULL) Confirm("e", "The paper list is full", MSX[250], nullptr);
        rebuild();
      }
    } else if (Inp.item == 310 && !fixed && csel >= 0) {
      char name[84];
      // The precision limits the read to the field's size, so a name that fills its field without
      // a null is still copied correctly.
      snprintf(name, sizeof name, "%.*s", static_cast<int>(sizeof printer->papers[0].name), printer->papers[csel].name);
      int pw = printer->papers[csel].width, ph = printer->papers[csel].height;
      if (EditPaperSize(name, &pw, &ph)) {
        PP_Set(printer, csel, name, pw, ph);
        rebuild();
      }
    } else if (Inp.item == 175 && !fixed && csel >= 0) {
      if (Confirm("?", "Conferma eliminazione ?", MSX[175], MSX[41], nullptr) == 1) {
        PP_Remove(printer, csel);
        rebuild();
      }
    }
    enable();
  }
  Inp.type = 0;
  XwDestroy(w);
}

// ---------------------------------------------------------------------------
// Printer dialogs

namespace {

XwMenuItem ParallelMenu[4], ScsiMenu[15], PortMenu[6];
// The menu items point to these texts, so they need the same lifetime as the static menus.
char ScsiTexts[14][16];

// Fills the static menus in place. The port button keeps the menu it was given when made, so
// SyncLocal calls this again after each change to update which ports can be chosen.
void BuildPortMenu(const PrinterRec* p) {
  static const char* const kNumbers[3] = {"1", "2", "3"};
  for (int i = 0; i < 3; ++i) ParallelMenu[i] = XwMenuItem{kNumbers[i], XM_DISABLED, 0x5010 + 0x10 * i, nullptr};
  ParallelMenu[3] = XwMenuItem{};
  for (int c = 0; c < 2; ++c)
    for (int d = 1; d <= 7; ++d) {
      // Controller 1 with ID 3 gives k = 7 + 3 - 1 = 9 and the command 0x5300 + 0x30 + 1 = 0x5331.
      // k runs from 0 to 13, leaving entry 14 to end the menu.
      const int k = c * 7 + d - 1;
      snprintf(ScsiTexts[k], sizeof ScsiTexts[k], "CTRL %d  ID %d", c, d);
      ScsiMenu[k] = XwMenuItem{ScsiTexts[k], XM_DISABLED, 0x5300 + (d << 4) + c, nullptr};
    }
  ScsiMenu[14] = XwMenuItem{};
  auto flag = [&](int code) { return PL_PortEnabled(p, code) ? 0u : XM_DISABLED; };
  PortMenu[0] = XwMenuItem{"Parallel port", XM_DISABLED, XwSubMenu(ParallelMenu), nullptr};
  PortMenu[1] = XwMenuItem{"Network connection", flag(PS_PORT_NETWORK), PS_PORT_NETWORK, nullptr};
  PortMenu[2] = XwMenuItem{"Scsi interface", XM_DISABLED, XwSubMenu(ScsiMenu), nullptr};
  PortMenu[3] = XwMenuItem{"Output to file", flag(PS_PORT_FILE), PS_PORT_FILE, nullptr};
  PortMenu[4] = XwMenuItem{"Execute command pipe", flag(PS_PORT_COMMAND), PS_PORT_COMMAND, nullptr};
  PortMenu[5] = XwMenuItem{};
}

// Builds the text of the port box, the counterpart of PL_HostQueue: host "plotter" with queue
// "raw" gives "plotter,raw", and without a queue the host stands alone. The buffers have a spare
// byte for fields that are full.
std::string PortField(const PrinterRec& p) {
  char addr[sizeof p.port_address + 1] = {}, queue[sizeof p.queue + 1] = {};
  memcpy(addr, p.port_address, sizeof p.port_address);
  memcpy(queue, p.queue, sizeof p.queue);
  if (p.port_type == PORT_LPR) return std::string(addr) + (queue[0] ? "," : "") + queue;
  return addr;
}

// The edit box that belongs to a port type, or 0 when the type has none. The label of each box has
// the id one lower, which SyncLocal uses to show and hide the pair.
int PortEdit(char t) { return t == PORT_LPR ? 609 : t == PORT_COMMAND ? 611 : t == PORT_FILE ? 613 : 0; }

// Writes the whole dialog anew from the record. It is called after changes of driver, mode,
// template or port, but not on single keys, because it replaces the text in the boxes.
void SyncLocal(XwWindow* w, PrinterRec* p, Strings* modes) {
  const DriverRec* d = PR_FindDriver(p->driver);
  // A driver with this mask leaves no other choice of port, so the record is set to file output
  // before the controls are filled from it.
  if (d && d->port_mask == 1) p->port_type = PORT_FILE;
  SetText(w, 603, p->name);
  int di = -1;
  for (int i = 0; Drvs[i].name; ++i)
    if (d == &Drvs[i]) di = i;
  if (XwWindow* c = Ctl(w, 604)) XwSetValue(c, di);
  modes->texts.clear();
  int mi = -1;
  for (int i = 0; d && i < 20 && d->modes[i]; ++i) {
    modes->texts.push_back(d->modes[i]);
    // Compared within the field's size, as the stored mode may fill its field. A mode the driver
    // does not have leaves mi at -1, so nothing is shown as selected.
    if (strncmp(d->modes[i], p->mode, sizeof p->mode) == 0) mi = i;
  }
  if (XwWindow* c = Ctl(w, 605)) {
    // The list must be replaced before the value is set, since the index refers to the new
    // driver's modes.
    XwSetText(c, modes->Build());
    XwSetValue(c, mi);
  }
  char n[16];
  snprintf(n, sizeof n, "%d", p->dpi);
  SetText(w, 390, n);
  char label[80];
  PL_PortLabel(p, label, sizeof label);
  SetText(w, 607, label);
  const bool port = d && d->port_mask != 0;
  Show(w, 606, port);
  Show(w, 607, port);
  // The three label and box pairs lie on the same spot, so at most the pair of the current port
  // type may be visible.
  for (char t : {PORT_LPR, PORT_COMMAND, PORT_FILE}) {
    const int e = PortEdit(t);
    Show(w, e - 1, p->port_type == t);
    Show(w, e, p->port_type == t);
  }
  if (const int e = PortEdit(p->port_type)) SetText(w, e, PortField(*p).c_str());
  BuildPortMenu(p);
  const int e = PortEdit(p->port_type);
  // Tested on the texts in the boxes, not on the record: a text too long for its field is kept out
  // of the record and would otherwise go unnoticed. Null means that the port type has no box.
  Enable(w, kOk, PL_OkEnabled(p, GetText(w, 603).c_str(), e ? GetText(w, e).c_str() : nullptr));
}

}  // namespace

// Works directly on *p, which is changed even when the user cancels, so callers pass a copy. title
// may point into *p, as it does when editing, and is therefore used before anything changes.
int AddLocalPrinter(const char* title, PrinterRec* p) {
  XwWindow* w = Centred(-221, 400, 160, nullptr);
  if (!w) return 0;
  XwSetTitle(w, title);
  Strings templates, drivers, modes;
  for (int i = 0; i < 23 && Prns[i].name[0]; ++i) templates.texts.push_back(Prns[i].name);
  for (int i = 0; Drvs[i].name; ++i) drivers.texts.push_back(Drvs[i].name);
  XwLabel(w, MSX[62], 0, 5, 5, 70, 24, kOn);
  XwComboBox(w, templates.Build(), 603, 75, 5, 320, 24, kOn | XWS_EDITABLE, -1);
  XwLabel(w, "Driver", 0, 5, 35, 70, 24, kOn);
  XwComboBox(w, drivers.Build(), 604, 75, 35, 123, 24, kOn, -1);
  XwComboBox(w, modes.Build(), 605, 200, 35, 125, 24, kOn, -1);
  XwEditBox(w, "", 390, 327, 35, 43, 24, kOn);
  XwLabel(w, "dpi", 0, 370, 35, 35, 24, kOn);
  XwLabel(w, MSX[727], 606, 5, 65, 70, 24, kOn);
  BuildPortMenu(p);
  XwButton(w, "", 607, 75, 65, 320, 24, kOn | XWS_MENU, XwSubMenu(PortMenu));
  XwLabel(w, "IP addr", 608, 5, 95, 70, 24, kOn);
  XwEditBox(w, "", 609, 75, 95, 320, 24, kOn);
  XwLabel(w, "Cmd", 610, 5, 95, 70, 24, kOn);
  XwEditBox(w, "", 611, 75, 95, 320, 24, kOn);
  XwLabel(w, "Dir", 612, 5, 95, 70, 24, kOn);
  XwEditBox(w, "", 613, 75, 95, 320, 24, kOn);
  OkCancel(w);
  // Done before the window is shown, so the overlapping port boxes are not seen together.
  SyncLocal(w, p, &modes);
  XwShow(w, 1);
  int result = 0;
  for (;;) {
    const int type = XwWaitEvent(w);
    if (type == 0 || type == XE_CLOSE) break;
    const int item = Inp.item;
    if (type == XE_EDIT_RETURN || type == XE_EDIT_KEY) {
      const std::string text = GetText(w, item);
      // The field has 16 bits, so the number is held to 1 to 65,535: "0" becomes 1 and "70000"
      // becomes 65535.
      if (type == XE_EDIT_RETURN && item == 390) p->dpi = static_cast<uint16_t>(std::clamp(atoi(text.c_str()), 1, 65535));
      // A name that does not fit is left in the box and not cut into the record; the OK test below
      // sees it and turns OK off.
      if (item == 603 && text.size() <= static_cast<size_t>(PC_PRINTER_NAME_MAX)) {
        memset(p->name, 0, sizeof p->name);
        snprintf(p->name, sizeof p->name, "%s", text.c_str());
      }
      if (type == XE_EDIT_RETURN && item == 609) PL_HostQueue(p, text.c_str());
      if ((item == 611 || item == 613) && text.size() <= static_cast<size_t>(PC_PORT_TEXT_MAX)) {
        memset(p->port_address, 0, sizeof p->port_address);
        snprintf(p->port_address, sizeof p->port_address, "%s", text.c_str());
      }
      // Keys end here with just the OK state updated, since a full SyncLocal would rewrite the box
      // under the cursor. Return in the dpi or host box goes on to the sync, which shows the value
      // as stored.
      if (item == 603 || item == 611 || item == 613 || type == XE_EDIT_KEY) {
        const int e = PortEdit(p->port_type);
        Enable(w, kOk, PL_OkEnabled(p, GetText(w, 603).c_str(), e ? GetText(w, e).c_str() : nullptr));
        continue;
      }
    } else if (type == XE_MENU_COMMAND || (type == XE_CONTROL && (item & 0xFF00) >= 0x4300 && item < 0x5400)) {
      // Port commands may arrive as menu or control events with ids from 0x4300 up to 0x53FF. They
      // are checked again here, so a port the driver does not allow changes nothing.
      if (PL_PortEnabled(p, item)) PL_Port(p, item);
    } else if (type == XE_CONTROL) {
      if (item == kCancel) break;
      if (item == 603 && Inp.detail >= 0) PL_Template(p, static_cast<int>(Inp.detail));
      if (item == 604) PL_Driver(p, static_cast<int>(Inp.detail));
      if (item == 605) PL_Mode(p, static_cast<int>(Inp.detail));
      if (item == kOk) {
        const int e = PortEdit(p->port_type);
        // Texts typed without Return, such as a host, are not in the record yet, so OK reads the
        // boxes again, tests them and then stores them.
        const std::string name = GetText(w, 603), port = e ? GetText(w, e) : std::string();
        if (!PL_OkEnabled(p, name.c_str(), e ? port.c_str() : nullptr)) continue;
        memset(p->name, 0, sizeof p->name);
        snprintf(p->name, sizeof p->name, "%s", name.c_str());
        if (e == 609) PL_HostQueue(p, port.c_str());
        else if (e) {
          memset(p->port_address, 0, sizeof p->port_address);
          snprintf(p->port_address, sizeof p->port_address, "%s", port.c_str());
        }
        p->dpi = static_cast<uint16_t>(std::clamp(atoi(GetText(w, 390).c_str()), 1, 65535));
        // The mode shown, not the one kept from a driver chosen before.
        if (XwWindow* c = Ctl(w, 605)) PL_Mode(p, XwGetValue(c));
        result = 1;
        break;
      }
    } else {
      continue;
    }
    SyncLocal(w, p, &modes);
  }
  Inp.type = 0;
  XwDestroy(w);
  return result;
}

// Return in the host box fetches that machine's printers; a row must then be chosen before OK is
// enabled. *out is written on OK alone.
int AddRemotePrinter(PrinterRec* out) {
  XwWindow* w = Centred(-221, 260, 260, nullptr);
  if (!w) return 0;
  XwSetTitle(w, MSX[724]);
  XwLabel(w, MSX[728], 0, 3, 5, 250, 24, kOn);
  XwEditBox(w, "", 614, 5, 30, 250, 24, kOn);
  XwLabel(w, MSX[725], 0, 3, 60, 250, 24, kOn);
  static const char* const kNone[] = {nullptr};
  XwListBox(w, kNone, 601, 5, 85, 250, 132, kOn);
  OkCancel(w);
  Enable(w, kOk, 0);
  // Holds the fetched records in the order of the names shown, so the selected row is the index of
  // the record to return.
  std::vector<PrinterRec> kept;
  Strings names;
  int sel = -1;
  XwShow(w, 1);
  int result = 0;
  for (;;) {
    const int type = XwWaitEvent(w);
    if (type == 0) break;
    if (type == XE_EDIT_RETURN && Inp.item == 614) {
      const std::string host = GetText(w, 614);
      // The former host's printers are dropped before the new attempt, so a failed connection
      // leaves an empty list and OK disabled.
      kept.clear();
      sel = -1;
      Enable(w, kOk, 0);
      // The host must later fit the port address field, so an empty or longer text is not tried at
      // all and counts as a failed connection.
      const int fd = host.size() <= static_cast<size_t>(PC_PORT_TEXT_MAX) && !host.empty()
                         ? NC_Connect(host.c_str(), 3) : -1;
      if (fd >= 0) {
        // The leading mark is received in its own byte, so the buffer is one byte smaller than the
        // table.
        std::vector<uint8_t> bytes(PRINTER_LIST_BYTES - 1);
        uint8_t mark = 0;
        const int n = NC_GetPrinterList(fd, &mark, bytes.data(), bytes.size());
        // The span covers the bytes received, not the whole buffer, so zeroed filler is not read
        // as printers.
        if (n > 0) PL_RemoteList(mark, std::span<const uint8_t>(bytes.data(), static_cast<size_t>(n)), host.c_str(), &kept);
        NC_Disconnect(fd);
      }
      names.texts.clear();
      for (const PrinterRec& r : kept) names.texts.push_back(r.name);
      if (XwWindow* c = Ctl(w, 601)) XwUpdateListBox(c, names.Build());
      continue;
    }
    if (type != XE_CONTROL) continue;
    if (Inp.item == 601) {
      sel = static_cast<int>(Inp.detail);
      if (sel >= static_cast<int>(kept.size())) sel = -1;
      Enable(w, kOk, sel >= 0);
    } else if (Inp.item == kOk && sel >= 0) {
      *out = kept[static_cast<size_t>(sel)];
      result = 1;
      break;
    } else if (Inp.item == kCancel) {
      break;
    }
  }
  Inp.type = 0;
  XwDestroy(w);
  return result;
}

int SetRenderResolution(PrinterRec* p) {
  // Used for system, Windows and Linux printers, of which this window edits the resolution alone.
  // There is no Cancel button; closing the window returns 0 and leaves the record as it was.
  XwWindow* w = Centred(-221, 180, 70, nullptr);
  if (!w) return 0;
  XwSetTitle(w, p->name);
  XwLabel(w, MSX[66], 0, 5, 5, 120, 24, kOn);
  char n[16];
  snprintf(n, sizeof n, "%d", p->dpi);
  XwEditBox(w, n, 390, 125, 5, 50, 24, kOn);
  OkCancel(w, false);
  XwShow(w, 1);
  int result = 0;
  for (;;) {
    const int type = XwWaitEvent(w);
    if (type == 0 || type == XE_CLOSE) break;
    if (type == XE_CONTROL && Inp.item == kOk) {
      const int dpi = atoi(GetText(w, 390).c_str());
      // Unlike the local printer dialog, a number out of range is not adjusted: with 0 or 70000
      // the window stays open and waits for another value.
      if (dpi < 1 || dpi > 65535) continue;
      p->dpi = static_cast<uint16_t>(dpi);
      result = 1;
      break;
    }
  }
  Inp.type = 0;
  XwDestroy(w);
  return result;
}

// ---------------------------------------------------------------------------
// Printer setup window

namespace {

// Set while the setup window is open; PC_PrinterSetup also uses it to refuse a second one.
XwWindow* SetupWnd = nullptr;
SetupState Setup{-1};

void Save() {
  if (!SavePrinterList()) Error(nullptr);
}

void DrawSetup() {
  XwWindow* w = SetupWnd;
  if (!w) return;
  XwSet(w);
  XwDrawHole(5, 5, w->width - 10, 246, 0xFFFFFF);
  const int count = PR_Count(PR_list);
  for (int i = 0; i < 14; ++i) {
    const int y = 25 + 16 * i;
    if (i >= count) {
      // The right margin leaves room for the scroll bar: 7 + 700 - 14 - 16 = 677, which is where
      // the bar starts.
      XwBox(7, y, w->width - 14 - 16, 16, 0xFFFFFF);
      continue;
    }
    const bool selected = i == Setup.cursel;
    const uint32_t bg = selected ? CL_HILIGHT : 0xFFFFFF, fg = selected ? CL_HILIGHTTEXT : 0;
    XwBox(7, y, w->width - 14 - 16, 16, bg);
    // The mark shows the opposite of the stored flag: a check means that the printer is not
    // hidden.
    if (!PR_list[i].hidden) XwDrawIcon(&IC_CHECK, 21, y, 16, 16, fg, bg);
    char port[200];
    PS_PortText(&PR_list[i], port, sizeof port);
    XwDrawText(XWF_NORMAL, 0, 51, y, 200, 16, PR_list[i].name, fg, bg);
    XwDrawText(XWF_NORMAL, 0, 251, y, 426, 16, port, fg, bg);
  }
  const SetupButtons b = PS_Buttons(&Setup, PR_list);
  Enable(w, 600, b.edit);
  Enable(w, 602, b.papers);
  Enable(w, 175, b.remove);
  // Both ways of adding a printer are off once the table is full; Append still handles a full
  // table by itself.
  Enable(w, 598, count < PRINTER_LIST_RECORDS);
  Enable(w, 599, count < PRINTER_LIST_RECORDS);
  XwFlush();
}

// Saves after a successful append; when the table is full it reports that and leaves the saved
// list alone.
void Append(const PrinterRec& p) {
  if (PS_Append(PR_list, &p) == PC_FULL) {
    Confirm("e", "The printer table is full", MSX[250], nullptr);
    return;
  }
  DrawSetup();
  Save();
}

int SetupCallback(int type) {
  if (!SetupWnd || Inp.window != SetupWnd) return type;
  if (type == XE_EXPOSE) {
    DrawSetup();
    return 0;
  }
  if (type == XE_PRESS1) {
    PS_Click(&Setup, PR_list, Inp.x, Inp.y);
    DrawSetup();
    return 0;
  }
  if (type != XE_CONTROL) return type;
  // Kept in a local, because the two add commands clear the selection before they open their
  // dialogs.
  const int sel = Setup.cursel;
  switch (Inp.item) {
    case 598: {
      Setup.cursel = -1;
      DrawSetup();
      // A new local printer starts from a copy of the first template, which the dialog then edits.
      PrinterRec p = Prns[0];
      if (AddLocalPrinter(MSX[723], &p)) Append(p);
      break;
    }
    case 599: {
      Setup.cursel = -1;
      DrawSetup();
      PrinterRec p{};
      if (AddRemotePrinter(&p)) Append(p);
      break;
    }
    case 600:
      if (sel >= 0 && sel < PR_Count(PR_list)) {
        // The dialogs change the record they are given, so they get a copy; the table is updated
        // and saved after OK, and a cancelled edit leaves no trace.
        PrinterRec p = PR_list[sel];
        const int ok = PR_PortIn(p.port_type, "WXL") ? SetRenderResolution(&p) : AddLocalPrinter(p.name, &p);
        if (ok) {
          PR_list[sel] = p;
          Save();
        }
      }
      break;
    case 602:
      if (sel >= 0 && sel < PR_Count(PR_list)) {
        PaperSizeList(&PR_list[sel]);
        Save();
      }
      break;
    case 175:
      // The port type is tested before the question, so a printer of these types is not removed
      // and the user is not asked.
      if (sel >= 0 && sel < PR_Count(PR_list) && !PR_PortIn(PR_list[sel].port_type, "WXL") &&
          Confirm("?", "Conferma eliminazione ?", MSX[175], MSX[41], nullptr) == 1) {
        PS_Remove(PR_list, sel);
        Setup.cursel = -1;
        Save();
      }
      break;
    default: return type;
  }
  DrawSetup();
  return 0;
}

}  // namespace

// Operation 6 redraws an open window, 3 opens it; any other value, or an open window, returns 0.
// Opening blocks until the window is closed.
int PC_PrinterSetup(int op) {
  if (op == 6) {
    DrawSetup();
    return 0;
  }
  if (op != 3 || SetupWnd) return 0;
  Setup.cursel = -1;
  SetupWnd = Centred(-221, 700, 290, SetupCallback);
  if (!SetupWnd) return 0;
  XwWindow* w = SetupWnd;
  XwSetTitle(w, "Stampanti");
  XwLabel(w, "Menu", 0, 7, 7, 44, 18, kOn);
  XwLabel(w, MSX[113], 0, 51, 7, 200, 18, kOn);
  XwLabel(w, "Driver - Port", 0, 251, 7, 442, 18, kOn);
  XwScrollBar(w, 383, 677, 25, 16, 224, kOn, 0, 12, 1, 14, 0);
  XwButton(w, MSX[723], 598, 5, w->height - 30, 155, 24, kOn, 0);
  XwButton(w, MSX[724], 599, 165, w->height - 30, 155, 24, kOn, 0);
  XwButton(w, MSX[726], 602, 325, w->height - 30, 155, 24, kOn, 0);
  XwButton(w, MSX[476], 600, 485, w->height - 30, 110, 24, kOn, 0);
  XwButton(w, MSX[115], 175, w->width - 95, w->height - 30, 90, 24, kOn, 0);
  DrawSetup();
  XwShow(w, 1);
  // The loop just waits for the end; clicks, drawing and buttons are handled in SetupCallback
  // while XwWaitEvent runs.
  for (;;) {
    const int type = XwWaitEvent(w);
    if (type == 0 || type == XE_CLOSE) break;
  }
  Inp.type = 0;
  XwDestroy(w);
  // Cleared before reconnecting, so that later redraw requests find no window. The print servers
  // are connected anew because the printer table may have changed.
  SetupWnd = nullptr;
  ReconnectToPrintServers();
  return 3;
}

XwWindow* PC_SetupWindow() { return SetupWnd; }

// Must run before the windows are requested through PC_Windows, whose pointers are null until
// then.
void PC_InstallToolkit() {
  PC_Windows.print_dialog = PC_PrintDialog;
  PC_Windows.show_print_q = PC_ShowPrintQ;
  PC_Windows.printer_setup = PC_PrinterSetup;
}

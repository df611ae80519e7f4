// Printer profiles: the settings files (".cfg") and characterisations
// (".gamut") of a printer's profile folder, their lists, the settings
// dialog's rules, the profile-name rules, the profile menu of every printer's
// calibrated profiles and the profile window's file actions.
// Owns the profile menu's tables (PC_Menu*), rebuilt by GetProfilesMenu.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "design/base/folders.h"
#include "design/printclient/printwin.h"
#include "msgcat/msgcat.h"
#include "platform/platform.h"
#include "toolkit/xwctl.h"

namespace {

// The base name of file when it ends in ext and is a usable profile name.
bool BaseName(const char* file, const char* ext, char* base) {
  const size_t n = strlen(file), e = strlen(ext);
  // The "<=" also refuses a file called just ".cfg", whose base name would be empty.
  if (n <= e || strcmp(file + n - e, ext) != 0) return false;
  // Checked before the copy, so base needs room for PC_PROFILE_NAME_MAX characters and the NUL, no
  // more.
  if (n - e > static_cast<size_t>(PC_PROFILE_NAME_MAX)) return false;
  memcpy(base, file, n - e);
  base[n - e] = 0;
  return PR_SafeName(base, PC_PROFILE_NAME_MAX + 1) == 1;
}

// Takes an int so that the limits apply before narrowing: 70000 cast straight to 16 bits would
// wrap to 4464 and pass as a small value. Both limits must fit in int16_t.
int16_t Clamp16(int v, int lo, int hi) { return static_cast<int16_t>(std::clamp(v, lo, hi)); }

}  // namespace

// ---------------------------------------------------------------------------
// Paths and lists

int PC_ProfileFolder(const PrinterRec* printer, char* out, size_t size) {
  char id[PRINTER_ID_BYTES];
  GetPrinterID(printer, id);
  const int n = snprintf(out, size, "%s/%s", GAMUT_DIRECTORY, id);
  // A cut path would name another folder, and an empty GAMUT_DIRECTORY would give "/<id>" at the
  // file system's root, so both fail with an empty out.
  if (n < 0 || static_cast<size_t>(n) >= size || !GAMUT_DIRECTORY[0]) {
    if (size) out[0] = 0;
    return 0;
  }
  return 1;
}

// Builds "<folder>/<name><ext>"; ext brings its own dot. The name is checked before it becomes
// part of a path, a null name is refused, and every failure returns 0 with out empty (when size is
// not 0).
int PC_ProfilePath(const PrinterRec* printer, const char* name, const char* ext, char* out, size_t size) {
  if (size) out[0] = 0;
  if (!name || !PR_SafeName(name, PC_PROFILE_NAME_MAX + 1)) return 0;
  char folder[SHELL_FOLDER_SIZE + PRINTER_ID_BYTES];
  if (!PC_ProfileFolder(printer, folder, sizeof folder)) return 0;
  const int n = snprintf(out, size, "%s/%s%s", folder, name, ext);
  if (n < 0 || static_cast<size_t>(n) >= size) {
    if (size) out[0] = 0;
    return 0;
  }
  return 1;
}

// Lists the regular files of folder that end in ext, oldest first. A folder that cannot be opened
// gives an empty list, and a negative max means no limit.
std::vector<PcProfileEntry> PC_ListProfiles(const char* folder, const char* ext, int max) {
  std::vector<PcProfileEntry> list;
  DIR* dir = opendir(folder);
  if (!dir) return list;
  while (dirent* d = readdir(dir)) {
    PcProfileEntry e{};
    if (!BaseName(d->d_name, ext, e.name)) continue;
    struct stat st;
    // The name is looked up relative to the open directory and links are not followed, so a link
    // or a subfolder called "x.cfg" is skipped, as is a file that vanished since readdir.
    if (fstatat(dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    e.time = st.st_mtime;
    list.push_back(e);
  }
  closedir(dir);
  std::sort(list.begin(), list.end(), [](const PcProfileEntry& a, const PcProfileEntry& b) {
    // Equal times are ordered by name, so the result does not depend on the order readdir
    // delivers.
    return a.time != b.time ? a.time < b.time : strcmp(a.name, b.name) < 0;
  });
  // Cut only after sorting: the entries kept are the oldest max files, not the first ones read.
  if (max >= 0 && list.size() > static_cast<size_t>(max)) list.resize(static_cast<size_t>(max));
  return list;
}

std::vector<PcProfileEntry> PC_PrinterProfiles(const PrinterRec* printer) {
  char folder[SHELL_FOLDER_SIZE + PRINTER_ID_BYTES];
  if (!PC_ProfileFolder(printer, folder, sizeof folder)) return {};
  return PC_ListProfiles(folder, ".cfg", PC_PROFILE_LIST_MAX);
}

// Returns the row of the printer's current profile. When the list lacks it, the oldest entry (row
// 0) becomes the current profile in the record; an empty list returns -1 and leaves the record
// alone.
int PC_SelectCurrentProfile(PrinterRec* printer, const std::vector<PcProfileEntry>& list) {
  if (list.empty()) return -1;
  for (size_t i = 0; i < list.size(); ++i)
    if (strncmp(list[i].name, printer->profile, sizeof printer->profile) == 0) return static_cast<int>(i);
  snprintf(printer->profile, sizeof printer->profile, "%s", list[0].name);
  return 0;
}

// ---------------------------------------------------------------------------
// Settings files

int PC_LoadPreset(const char* path, const DriverRec* driver, DriverPreset* out) {
  *out = PC_DefaultPreset();
  // A missing file or a link returns 0, and out then holds the defaults set above.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return 0;
  uint8_t bytes[sizeof(DriverPreset)];
  // Reads one preset's size at most; anything after it in a longer file is ignored. A failed read
  // is parsed as zero bytes, so the result 1 says only that the file could be opened.
  const ssize_t n = OS_ReadFull(fd, bytes, sizeof bytes);
  close(fd);
  *out = PC_ParsePreset(std::span<const uint8_t>(bytes, n > 0 ? static_cast<size_t>(n) : 0), driver);
  return 1;
}

// The file is the struct's bytes as they lie in memory, so a change to the layout of DriverPreset
// changes the file format too.
int PC_SavePreset(const char* path, const DriverPreset* preset) {
  return OS_ReplaceFile(path, preset, sizeof *preset, 0664) == 1 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Settings dialog

int PCS_Open(SettingsState* s, const PrinterRec* printer) {
  *s = SettingsState{};
  if (!PC_ProfilePath(printer, printer->profile, ".cfg", s->path, sizeof s->path)) return 0;
  s->driver = PR_FindDriver(printer->driver);
  // The result is not needed: without a file the dialog opens on the default settings.
  PC_LoadPreset(s->path, s->driver, &s->preset);
  // Cleared to its full length because PC_SavePreset writes every byte of the struct; remains of a
  // longer name would otherwise end up in the file.
  memset(s->preset.name, 0, sizeof s->preset.name);
  snprintf(s->preset.name, sizeof s->preset.name, "%s", printer->profile);
  snprintf(s->title, sizeof s->title, "%s", printer->profile);
  // Only options the driver offers get a row. row_option maps the visible row back to k, the same
  // index PCS_Choose uses for its options array, so both must keep one order.
  for (int k = 0; k < 5; ++k)
    if (PC_OptionCount(s->driver, k) > 0) s->row_option[s->rows++] = k;
  // Each row adds 30 to the height: three rows give 130 + 90 = 220.
  s->height = 130 + 30 * s->rows;
  return 1;
}

// Slider values are already in the preset's units, hundredths for gamma and contrast, so they are
// only clamped.
void PCS_Slider(SettingsState* s, int id, int value) {
  switch (id) {
    case PCS_GAMMA_SLIDER: s->preset.gamma = Clamp16(value, PC_GAMMA_MIN, PC_GAMMA_MAX); break;
    case PCS_CONTRAST_SLIDER: s->preset.contrast = Clamp16(value, PC_CONTRAST_MIN, PC_CONTRAST_MAX); break;
    case PCS_DENSITY_SLIDER: s->preset.max_density = Clamp16(value, PC_DENSITY_MIN, PC_DENSITY_MAX); break;
    default: break;
  }
}

// Text without a number counts as 0 and is then clamped into the field's range. Density is a whole
// number with a lower limit of its own, PC_DENSITY_TYPED_MIN, where the slider uses
// PC_DENSITY_MIN.
void PCS_Typed(SettingsState* s, int id, const char* text) {
  if (id == PCS_DENSITY_FIELD) {
    const long v = strtol(text, nullptr, 10);
    // Narrowed in two steps, since a long may not fit the int that Clamp16 takes.
    s->preset.max_density = Clamp16(static_cast<int>(std::clamp<long>(v, -100000, 100000)), PC_DENSITY_TYPED_MIN,
                                    PC_DENSITY_MAX);
    return;
  }
  double v = strtod(text, nullptr);
  // strtod accepts "inf" and "nan". NaN fails the comparison and so goes to the lower end, like
  // minus infinity.
  if (!std::isfinite(v)) v = v > 0 ? 1e6 : -1e6;
  // Gamma and contrast are kept in hundredths and further digits are cut, not rounded: "1.239"
  // becomes 123. The clamp comes first because converting a double outside int's range is
  // undefined.
  const int h = static_cast<int>(std::trunc(std::clamp(v * 100.0, -1e6, 1e6)));
  if (id == PCS_GAMMA_FIELD) s->preset.gamma = Clamp16(h, PC_GAMMA_MIN, PC_GAMMA_MAX);
  if (id == PCS_CONTRAST_FIELD) s->preset.contrast = Clamp16(h, PC_CONTRAST_MIN, PC_CONTRAST_MAX);
}

// The option controls have consecutive ids from PCS_OPTION_FIRST. An index the driver does not
// offer is ignored, so the preset keeps its old choice.
void PCS_Choose(SettingsState* s, int id, int index) {
  const int k = id - PCS_OPTION_FIRST;
  if (k < 0 || k > 4 || index < 0 || index >= PC_OptionCount(s->driver, k)) return;
  int16_t* options[5] = {&s->preset.quality, &s->preset.halftone, &s->preset.print_mode, &s->preset.dot_size,
                         &s->preset.microweave};
  *options[k] = static_cast<int16_t>(index);
}

void PCS_Preset(SettingsState* s, int command) {
  const int k = command - PCS_PRESET_FIRST;
  if (!s->driver || k < 0 || k >= DRIVER_PRESETS || !s->driver->presets[k].name[0]) return;
  // Presets count only up to the first unnamed one: with names in 0 and 2 but not in 1, the
  // command for 2 does nothing.
  for (int j = 0; j < k; ++j)
    if (!s->driver->presets[j].name[0]) return;
  s->preset = s->driver->presets[k];
}

// The reverse of PCS_Typed: a stored gamma of 180 is shown as "1.80". An unknown id gives an empty
// text.
void PCS_FieldText(const SettingsState* s, int id, char* out, size_t size) {
  switch (id) {
    case PCS_GAMMA_FIELD: snprintf(out, size, "%.2f", s->preset.gamma / 100.0); break;
    case PCS_CONTRAST_FIELD: snprintf(out, size, "%.2f", s->preset.contrast / 100.0); break;
    case PCS_DENSITY_FIELD: snprintf(out, size, "%d", s->preset.max_density); break;
    default: if (size) out[0] = 0;
  }
}

// Writes to the path fixed by PCS_Open, so a later change of the printer's current profile does
// not redirect the save.
int PCS_Save(const SettingsState* s) { return PC_SavePreset(s->path, &s->preset); }

// ---------------------------------------------------------------------------
// Profile names

int PC_ProfileNameFree(const PrinterRec* printer, const char* text) {
  char path[1024];
  if (!PC_ProfilePath(printer, text, ".cfg", path, sizeof path)) return 0;
  struct stat st;
  // Free means surely absent. lstat sees a link even when its target is gone, and any error but
  // ENOENT, such as a denied folder, counts as taken.
  return lstat(path, &st) != 0 && errno == ENOENT;
}

// Takes the lowest free number, so gaps are filled: with Profile1 and Profile3 present it proposes
// Profile2. If no number is free, name comes back empty.
void PC_ProposeProfileName(const PrinterRec* printer, char* name, size_t size) {
  for (int k = 1; k < 100000; ++k) {
    char candidate[PC_PROFILE_NAME_MAX + 1];
    snprintf(candidate, sizeof candidate, "Profile%d", k);
    if (PC_ProfileNameFree(printer, candidate)) {
      snprintf(name, size, "%s", candidate);
      return;
    }
  }
  if (size) name[0] = 0;
}

// ---------------------------------------------------------------------------
// Profile menu: slot n (1..63) is a calibrated profile; slot 0 stands for none.

namespace {

struct MenuSlot {
  char printer[PC_MENU_PRINTER_MAX + 1];
  char profile[PC_MENU_PROFILE_BYTES];
  char path[PC_MENU_PATH_BYTES];
};
MenuSlot PC_MenuSlots[PC_MENU_SLOTS];
int PC_MenuUsed = 0;   // built slots, slot 0 included
// One entry more than there are slots, so a zeroed entry always remains to end the menu.
XwMenuItem PC_MenuTop[PC_MENU_SLOTS + 1];
// Owns the submenu arrays. They live on the heap, so the pointers given to XwSubMenu stay good
// when this vector grows.
std::vector<std::unique_ptr<XwMenuItem[]>> PC_MenuSubs;
char PC_MenuNone[MSG_SLOT_BYTES];

}  // namespace

// Frees the submenus that PC_MenuTop refers to, so a menu built earlier must no longer be in use.
// Until the next build PC_MenuSlot answers -1 for every command.
void PC_MenuReset() {
  PC_MenuSubs.clear();
  memset(PC_MenuSlots, 0, sizeof PC_MenuSlots);
  memset(PC_MenuTop, 0, sizeof PC_MenuTop);
  PC_MenuUsed = 0;
}

int PC_MenuSlot(int command) {
  const int k = command - PC_MENU_FIRST;
  return k >= 0 && k < PC_MenuUsed ? k : -1;
}

// Item texts point into the tables here and into PR_list rather than being copied, so the returned
// menu holds only until the next call and while the printer table stays put.
XwMenuItem* GetProfilesMenu() {
  PC_MenuReset();
  snprintf(PC_MenuNone, sizeof PC_MenuNone, "%s", MSX[280]);
  PC_MenuTop[0].text = PC_MenuNone;
  PC_MenuTop[0].id = PC_MENU_FIRST;
  // n is the next free slot across all printers, m the next entry of the top menu.
  int n = 1, m = 1;
  for (int i = 0; i < PRINTER_LIST_RECORDS && PR_list[i].name[0] && n < PC_MENU_SLOTS; ++i) {
    char folder[SHELL_FOLDER_SIZE + PRINTER_ID_BYTES];
    if (!PC_ProfileFolder(&PR_list[i], folder, sizeof folder)) continue;
    const std::vector<PcProfileEntry> list = PC_ListProfiles(folder, ".gamut", -1);
    // One extra item, zeroed by make_unique, ends the submenu.
    auto sub = std::make_unique<XwMenuItem[]>(list.size() + 1);
    int j = 0;
    for (const PcProfileEntry& e : list) {
      if (n >= PC_MENU_SLOTS) break;
      MenuSlot& s = PC_MenuSlots[n];
      const int len = snprintf(s.path, sizeof s.path, "%s/%s.gamut", folder, e.name);
      if (len < 0 || len > PC_MENU_PATH_MAX) {  // a path that does not fit is left out
        s.path[0] = 0;
        // n has not advanced, so the next profile reuses this slot and command numbers stay
        // without gaps.
        continue;
      }
      snprintf(s.profile, sizeof s.profile, "%s", e.name);
      snprintf(s.printer, sizeof s.printer, "%.*s", PC_MENU_PRINTER_MAX, PR_list[i].name);
      sub[j].text = s.profile;
      sub[j].id = PC_MENU_FIRST + n;
      ++j;
      ++n;
    }
    // A printer without a usable ".gamut" gets no top entry, and its empty submenu is freed here.
    if (j == 0) continue;
    PC_MenuTop[m].text = PR_list[i].name;
    PC_MenuTop[m].id = XwSubMenu(sub.get());
    PC_MenuSubs.push_back(std::move(sub));
    ++m;
  }
  PC_MenuUsed = n;
  return PC_MenuTop;
}

// name and path must hold PC_MENU_NAME_BYTES and PC_MENU_PATH_BYTES. Slot 0 gives " - " with an
// empty path; a command outside the built menu empties both.
void GetProfileNameAndPath(int command, char* name, char* path) {
  const int k = PC_MenuSlot(command);
  if (k <= 0) {
    snprintf(name, PC_MENU_NAME_BYTES, "%s", k == 0 ? " - " : "");
    path[0] = 0;
    return;
  }
  snprintf(name, PC_MENU_NAME_BYTES, "%s - %s", PC_MenuSlots[k].printer, PC_MenuSlots[k].profile);
  snprintf(path, PC_MENU_PATH_BYTES, "%s", PC_MenuSlots[k].path);
}

// ---------------------------------------------------------------------------
// Profile window actions

int LoadPrinterGamut(const PrinterRec* printer) {
  char path[1024];
  if (!PC_ProfilePath(printer, printer->profile, ".gamut", path, sizeof path)) return 0;
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return CCS_Load(path);
}

int SavePrinterGamut(const PrinterRec* printer, int handle) {
  char path[1024];
  if (!PC_ProfilePath(printer, printer->profile, ".gamut", path, sizeof path)) return 0;
  return CCS_Save(handle, path);
}

// Both paths are built before anything is unlinked, so a bad name removes nothing. A profile may
// lack either file, so the unlink results do not count.
int PC_DeleteProfile(const PrinterRec* printer, const char* name) {
  char cfg[1024], gamut[1024];
  if (!PC_ProfilePath(printer, name, ".cfg", cfg, sizeof cfg) ||
      !PC_ProfilePath(printer, name, ".gamut", gamut, sizeof gamut))
    return 0;
  unlink(cfg);
  unlink(gamut);
  return 1;
}

int PC_RenameProfile(PrinterRec* printer, const char* new_name) {
  char from_cfg[1024], from_gamut[1024], to_cfg[1024], to_gamut[1024];
  if (!PC_ProfilePath(printer, new_name, ".cfg", to_cfg, sizeof to_cfg) ||
      !PC_ProfilePath(printer, new_name, ".gamut", to_gamut, sizeof to_gamut))
    return PC_BAD_NAME;
  // Must come before the renames, because rename silently replaces an existing target.
  if (!PC_ProfileNameFree(printer, new_name)) return PC_REFUSED;
  if (!PC_ProfilePath(printer, printer->profile, ".cfg", from_cfg, sizeof from_cfg) ||
      !PC_ProfilePath(printer, printer->profile, ".gamut", from_gamut, sizeof from_gamut))
    return PC_BAD_NAME;
  // ENOENT is accepted, so a profile that has only one of its two files can still be renamed.
  if (rename(from_cfg, to_cfg) != 0 && errno != ENOENT) return PC_REFUSED;
  if (rename(from_gamut, to_gamut) != 0 && errno != ENOENT) {
    rename(to_cfg, from_cfg);  // keep the pair together
    return PC_REFUSED;
  }
  // The record takes the new name only after both files have moved; on each earlier return it
  // still names the old ones.
  memset(printer->profile, 0, sizeof printer->profile);
  snprintf(printer->profile, sizeof printer->profile, "%s", new_name);
  return PC_OK;
}

int PC_WithdrawGamut(const PrinterRec* printer) {
  char from[1024], to[1024], removed[PC_PROFILE_NAME_MAX + 9];
  snprintf(removed, sizeof removed, "removed-%s", printer->profile);
  if (!PC_ProfilePath(printer, printer->profile, ".gamut", from, sizeof from)) return 0;
  // "removed-" and a long name may not be a profile name; the path itself is checked
  char folder[SHELL_FOLDER_SIZE + PRINTER_ID_BYTES];
  if (!PC_ProfileFolder(printer, folder, sizeof folder)) return 0;
  const int n = snprintf(to, sizeof to, "%s/%s.gamut", folder, removed);
  if (n < 0 || static_cast<size_t>(n) >= sizeof to) return 0;
  // Both paths lie in one folder, so this is a plain rename; it replaces the file left by an
  // earlier withdrawal of the same profile.
  return rename(from, to) == 0;
}

int PC_ImportGamut(const PrinterRec* printer, const char* file) {
  const CcsHandle h = CCS_Load(file);
  if (!h) return 0;
  int saved = 0;
  // A characterisation whose default extension is ".icc" is not stored and returns 0; the handle
  // is unloaded either way.
  if (strcmp(CCS_GetDefaultExtension(h), ".icc") != 0) saved = SavePrinterGamut(printer, h) == 1;
  CCS_Unload(h);
  return saved;
}

int PC_CalibrationLayout(const PrinterRec* printer, int kind, LayoutSettings* s) {
  *s = LayoutSettings{};
  // A paper index out of range falls back to the first paper.
  const PaperSize& paper = printer->papers[printer->paper < PRINTER_PAPERS ? printer->paper : 0];
  const int w = paper.width, h = paper.height;
  s->kind = static_cast<uint8_t>(LAYOUT_CAL_MANUAL + std::clamp(kind, 0, 2));
  s->page_w = w;
  // A paper with no length gets A4's proportions: width 210 gives 297. The size tests below still
  // use the stored 0, so such paper passes only for the manual sheet.
  s->page_h = h ? h : w * 297.0 / 210.0;
  s->resolution = 10;
  s->copies = 1;
  // The sheet may lie either way: A3 (297 x 420) passes, A4 (210 x 297) does not. On failure s is
  // already filled in.
  if (kind == PC_CAL_SPECTROSCAN && !((w >= 311 && h >= 250) || (w >= 250 && h >= 311))) return 0;
  if (kind == PC_CAL_STRIPES) {
    if (w < 180 || h < 195) return 0;
    // Paper too small for all stripes on one sheet is spread over pages 0 and 1: A4 needs both, A3
    // fits on one.
    if (!((w >= 315 && h >= 280) || (w >= 280 && h >= 315))) {
      s->first_page = 0;
      s->last_page = 1;
      s->two_pages = 2;
    }
  }
  return 1;
}

int PC_CalibratorArgs(const PrinterRec* printer, int kind, PcCalibratorArgs* out) {
  static constexpr const char* kModes[3] = {"Manual", "SpectroScan", "Stripes"};
  *out = PcCalibratorArgs{};
  if (kind < PC_CAL_MANUAL || kind > PC_CAL_STRIPES) return 0;
  // The extra zero byte ends the name even when it fills the whole field.
  char name[sizeof printer->profile + 1] = {};
  memcpy(name, printer->profile, sizeof printer->profile);
  // The calibrator writes "<PrinterID>/<profile>.gamut": the name must be one
  // a profile file can have.
  if (!PR_SafeName(name, PC_PROFILE_NAME_MAX + 1)) return 0;
  // Points to a constant string, so nobody frees it. kModes is indexed by kind and must follow the
  // order of the PC_CAL_ values.
  out->mode = kModes[kind];
  GetPrinterID(printer, out->printer_id);
  snprintf(out->profile, sizeof out->profile, "%s", name);
  return 1;
}

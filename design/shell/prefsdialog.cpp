// The preferences dialog's rules: what its option buttons read, what each
// check item toggles, how the unit combos follow the units system, how the
// typed reminder minutes are read, and the display profiles it offers.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "design/shell/shell_internal.h"
#include "design/shell/shell.h"
#include "platform/platform.h"
#include "msgcat/msgcat.h"

namespace {

// Two tables tie dialog item numbers to message texts and bits of Cfg.flags, and button texts,
// check states and toggles are all derived from them. Toggles and unit setters change Cfg in
// memory at once; PD_End adds the minutes and the undo choice and then saves the preferences.
// Profile names go from PD_ProfileList into the caller's array, and PD_ChooseProfile maps a menu
// code back to an index into that same array.
struct CheckItem {
  int item;
  int message;
  uint16_t bit;
};
// In the order their texts join on the buttons.
const CheckItem kCursorItems[3] = {{1, 428, PREFS_CROSSHAIR}, {3, 19, PREFS_SIZE_TEXT},
                                   {4, 285, PREFS_CURSOR_COLOR}};
const CheckItem kPreviewItems[3] = {{5, 285, PREFS_OVERLAY_COLOR}, {423, 784, PREFS_REAL_PEN},
                                    {424, 298, PREFS_PREVIEW_PROTECT}};

const char* const kMetric[] = {"pt", "mm", nullptr};
const char* const kEnglish[] = {"pt", "in", nullptr};

// Zero in used means nothing is written yet, so the separator goes only between texts: with the
// first and third bits set the result is "first, third".
void Join(char* out, size_t size, const CheckItem* items) {
  out[0] = 0;
  size_t used = 0;
  for (int i = 0; i < 3; ++i) {
    if (!(Cfg.flags & items[i].bit)) continue;
    const int n = std::snprintf(out + used, size - used, "%s%s", used ? ", " : "", MSX[items[i].message]);
    // snprintf returns the length it wanted, not what it wrote. Adding that after a cut would push
    // used past size and make size - used wrap, so a cut text ends the loop.
    if (n < 0 || static_cast<size_t>(n) >= size - used) {
      used = std::strlen(out);
      break;
    }
    used += static_cast<size_t>(n);
  }
  if (!out[0]) std::snprintf(out, size, "%s", " . . .");
}

}  // namespace

void PD_ButtonText(int button, char* out, size_t size) {
  if (!out || size == 0) return;
  if (button == 541) Join(out, size, kCursorItems);
  else if (button == 542) Join(out, size, kPreviewItems);
  else out[0] = 0;
}

int PD_ItemChecked(int item) {
  for (const CheckItem* table : {kCursorItems, kPreviewItems})
    for (int i = 0; i < 3; ++i)
      if (table[i].item == item) return (Cfg.flags & table[i].bit) ? 1 : 0;
  // Keeps an unknown item distinct from an unchecked one, which gives 0.
  return -1;
}

int PD_Toggle(int item) {
  for (const CheckItem* table : {kCursorItems, kPreviewItems})
    for (int i = 0; i < 3; ++i)
      if (table[i].item == item) {
        Cfg.flags = static_cast<uint16_t>(Cfg.flags ^ table[i].bit);
        return 1;
      }
  return 0;
}

// Index 0 is "pt" in both lists, so Cfg.unit_in_system stays a valid index when the system
// changes; index 1 turns from "mm" into "in".
const char* const* PD_UnitList() { return Cfg.units_system ? kEnglish : kMetric; }

void PD_SetUnitsSystem(int index) {
  // Checked before the cast, which would store -1 as 255.
  if (index < 0 || index > 1) return;
  Cfg.units_system = static_cast<uint8_t>(index);
}

void PD_SetUnit(int index) {
  if (index < 0 || index > 1) return;
  Cfg.unit_in_system = static_cast<uint8_t>(index);
}

int PD_ReadMinutes(const char* text) {
  if (!text) return 0;
  while (*text == ' ' || *text == '\t') ++text;
  long v = 0;
  // Nine digits reach at most 999999999, so v cannot overflow a 32-bit long. " 90 min" gives 90,
  // "2000" is cut to 1440 and "-5" gives 0.
  for (int n = 0; *text >= '0' && *text <= '9' && n < 9; ++text, ++n) v = v * 10 + (*text - '0');
  if (v > PD_MAX_MINUTES) v = PD_MAX_MINUTES;
  return static_cast<int>(v);
}

void PD_End(const char* minutes_text, int undo_choice) {
  // The cap of 1440 keeps the value within int16_t.
  Cfg.save_reminder_minutes = static_cast<int16_t>(PD_ReadMinutes(minutes_text));
  Cfg.whole_image_undo = undo_choice == 1 ? 1 : 0;
  SavePreferences();
}

int PD_ProfileNameOk(const char* name) {
  if (!name || !name[0]) return 0;
  // The bounded scan also copes with a field that has no terminating NUL: n then equals the field
  // size and the name is refused before strchr and strcmp run on it.
  const size_t n = strnlen(name, GL_PROFILE_NAME_SIZE);
  if (n >= GL_PROFILE_NAME_SIZE) return 0;
  if (std::strchr(name, '/') || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return 0;
  return 1;
}

int PD_ProfileList(char (*names)[GL_PROFILE_NAME_SIZE], int max) {
  if (!names || max <= 0) return 0;
  int n = 0;
  // Needs no file and is always entry 0; the check of max above guarantees its room.
  std::snprintf(names[n++], GL_PROFILE_NAME_SIZE, "%s", "Generic sRGB");
  int count = 0;
  OsFileEntry* list = PROFILES_DIRECTORY[0]
                          ? OS_ListDir(PROFILES_DIRECTORY, "*.gamut|*.icc|*.icm|*.dcc", &count,
                                       OS_LIST_FILES, OS_SORT_NAME | OS_SORT_WHOLE)
                          : nullptr;
  for (int i = 0; i < count && n < max; ++i) {
    if (!PD_ProfileNameOk(list[i].name)) continue;
    // The listing cuts long names: offer only names that are the file's own.
    char path[SHELL_FOLDER_SIZE + GL_PROFILE_NAME_SIZE + 2];
    std::snprintf(path, sizeof path, "%s/%s", PROFILES_DIRECTORY, list[i].name);
    struct stat st;
    // stat follows symbolic links, so a link to a regular file is offered, while directories and
    // dangling links are skipped.
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::snprintf(names[n++], GL_PROFILE_NAME_SIZE, "%s", list[i].name);
  }
  OS_ListFree(list);
  return n;
}

int PD_ChooseProfile(int code, char (*names)[GL_PROFILE_NAME_SIZE], int count) {
  const int i = code - 11000;
  // Code 11002 gives i = 2, the second file after the built-in entry. The name is checked again
  // before it is stored.
  if (!names || i < 0 || i >= count || !PD_ProfileNameOk(names[i])) return 0;
  // The name must be in Gl first: saving and loading both take it from there.
  std::snprintf(Gl.display_profile_name, sizeof Gl.display_profile_name, "%s", names[i]);
  SaveDisplayProfileName();
  LoadDisplayProfile();
  return 1;
}

int (*SH_PrefsDialogWindow)(int op) = nullptr;

int ChangePreferences(int op) {
  // Without an installed interface the call does nothing and returns 0.
  if (op != 3 || !SH_PrefsDialogWindow) return 0;
  return SH_PrefsDialogWindow(op);
}

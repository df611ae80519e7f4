// Preferences (MainPrefs-979), the recent-files list (RecentLoaded) and the
// display profile name (DisplayProfileName), all in the user's own folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "design/shell/shell_internal.h"
#include "design/colors/colors.h"
#include "design/drawing/drawing.h"
#include "design/shell/menus.h"
#include "design/shell/shell.h"
#include "platform/platform.h"

// Settings live in Cfg as one fixed record that is read and written as raw bytes. LoadPreferences
// falls back to defaults when the record fails CheckPreferences or has another version, then
// PrefsClamp repairs single fields. SavePreferences writes the record and the recent list
// together, with the designer's own panel layout put back if the other one is in use.
// AddToRecentFilesList changes the list in memory and rebuilds its menu; the file follows at the
// next save. The profile name is kept apart from both and is checked against the profiles folder
// when read.
char RecentFilesList[RECENT_FILES][RECENT_PATH_SIZE];

namespace {

constexpr char kPrefsFile[] = "MainPrefs-979";
constexpr char kRecentFile[] = "RecentLoaded";
constexpr char kProfileNameFile[] = "DisplayProfileName";
static_assert(sizeof RecentFilesList == 2560, "RecentLoaded is 10 paths of 256 bytes");

}  // namespace

const char* SH_UserFolder() { return OS_UserFolder(); }
long SH_ReadUserFile(const char* name, void* buffer, size_t size) {
  return OS_ReadUserFile(name, buffer, size);
}
int SH_WriteUserFile(const char* name, const void* buffer, size_t size) {
  return OS_WriteUserFile(name, buffer, size);
}

// ---------------------------------------------------------------------------
// Preferences record

int CheckPreferences() {
  if (Cfg.main_x < -50 || Cfg.main_y < -50) return 0;
  if (Cfg.main_width > SCREEN_WIDTH + 50 || Cfg.main_height > SCREEN_HEIGHT + 50) return 0;
  if (Cfg.units_system > 1 || Cfg.unit_in_system > 1) return 0;
  if (Cfg.density > 100) return 0;
  Cfg.chart_name[PREFS_CHART_NAME_SIZE - 1] = 0;
  Cfg.spare_text[sizeof Cfg.spare_text - 1] = 0;
  if (Cfg.win_check.width < 0 || Cfg.win_check.width > 3000) return 0;
  if (Cfg.win_check.height < 0 || Cfg.win_check.height > 3000) return 0;
  return 1;
}

namespace {

int DrawMemoryIsSane(const DrawSettings& d) {
  if (d.used != 1) return 0;
  // A NaN compares false with both limits and would pass them, hence isfinite first.
  if (!std::isfinite(d.aspect) || d.aspect < 0.0 || d.aspect > 2.0) return 0;
  if (!std::isfinite(d.angle) || std::fabs(d.angle) > 100.0) return 0;
  if (d.size < 1 || d.func > DW_MODE_OPS) return 0;
  if (d.spray_size > 4 || d.radius > 7 || d.clean > 4 || d.masks > 2) return 0;
  // Crossed pressure limits matter only when pressure drives something.
  if (d.pressure_min > d.pressure_max && d.pressure_target != DW_PRESSURE_NONE) return 0;
  return 1;
}

double SaneLength(double v, double fallback) {
  return std::isfinite(v) && v >= 0.0 && v <= 1000.0 ? v : fallback;
}

}  // namespace

void PrefsClamp() {
  // A negative count is taken by its size, so -5 becomes 5.
  if (Cfg.text_box_count < 0) Cfg.text_box_count = static_cast<int16_t>(-Cfg.text_box_count);
  if (Cfg.text_box_count < 0 || Cfg.text_box_count > PREFS_TEXT_BOXES)
    Cfg.text_box_count = PREFS_TEXT_BOXES;  // -32768 stays negative after the sign change
  for (TextBoxData& t : Cfg.text_boxes) {
    t.label[sizeof t.label - 1] = 0;
    t.text[sizeof t.text - 1] = 0;
    if (t.column > 79) t.column = 79;
    if (t.row > 24) t.row = 24;
  }
  Cfg.chart_name[PREFS_CHART_NAME_SIZE - 1] = 0;
  Cfg.spare_text[sizeof Cfg.spare_text - 1] = 0;
  for (auto& memory : Cfg.draw_memories) {
    DrawSettings d;
    // The memories are stored as plain bytes, so each is copied into a real DrawSettings before
    // its fields are read. An unused slot is left alone, and a bad one is emptied whole, not
    // mended field by field.
    std::memcpy(&d, memory, sizeof d);
    if (d.used != 0 && !DrawMemoryIsSane(d)) std::memset(memory, 0, sizeof memory);
  }
  static_assert(sizeof(DrawSettings) == PREFS_DRAW_MEMORY_SIZE);
  Cfg.caption[PREFS_CAPTION_SIZE - 1] = 0;
  if (Cfg.text_mm < 3 || Cfg.text_mm > 8) Cfg.text_mm = 3;
  if (Cfg.caption_pos > 1) Cfg.caption_pos = 1;
  if (Cfg.caption_on > 1) Cfg.caption_on = 1;
  Cfg.box_flags &= 0x7F;
  // A label value above 4 becomes 2, with the other flag bits kept.
  if (((Cfg.box_flags & PRINT_BOXES_LABEL_MASK) >> PRINT_BOXES_LABEL_SHIFT) > 4)
    Cfg.box_flags = static_cast<uint8_t>((Cfg.box_flags & ~PRINT_BOXES_LABEL_MASK) |
                                         (2 << PRINT_BOXES_LABEL_SHIFT));
  Cfg.box_w = SaneLength(Cfg.box_w, 20.0);
  Cfg.box_h = SaneLength(Cfg.box_h, 15.0);
  Cfg.gap_x = SaneLength(Cfg.gap_x, 2.0);
  Cfg.gap_y = SaneLength(Cfg.gap_y, 2.0);
  if (Cfg.save_reminder_minutes < 0) Cfg.save_reminder_minutes = 0;
}

namespace {

// The seven panels that DodaZuvezoz's layout closes.
PrefsWindowRec* DwClosedPanel(PrefsRec& p, int k) {
  // Works on any record, so the same list serves Cfg and the copy made for saving. The order must
  // match designer_open, which is indexed by the same k.
  PrefsWindowRec* list[] = {&p.win_coords,       &p.win_atlas,       &p.win_chart,
                            &p.win_current_color, &p.win_screen_panel, &p.win_color_table,
                            &p.win_graphic_context};
  return list[k];
}
constexpr int kDwClosedPanels = 7;
constexpr uint16_t kDwFlags = PREFS_RULERS | PREFS_SCROLLBARS;

// The designer's own layout while DodaZuvezoz's is in use.
bool dw_layout = false;
uint8_t designer_open[kDwClosedPanels];
uint16_t designer_flags = 0;

}  // namespace

void SH_UseDodaZuvezozLayout(int on) {
  // The dw_layout test makes a repeated call harmless: a second "on" would otherwise store the
  // closed panels as the designer's own.
  if (on && !dw_layout) {
    for (int k = 0; k < kDwClosedPanels; ++k) {
      designer_open[k] = DwClosedPanel(Cfg, k)->open;
      DwClosedPanel(Cfg, k)->open = 0;
    }
    designer_flags = static_cast<uint16_t>(Cfg.flags & kDwFlags);
    Cfg.flags = static_cast<uint16_t>((Cfg.flags & ~PREFS_RULERS) | PREFS_SCROLLBARS);
    dw_layout = true;
  } else if (!on && dw_layout) {
    // Panels opened or closed under the other layout are overwritten here; nothing of that layout
    // is carried over.
    for (int k = 0; k < kDwClosedPanels; ++k) DwClosedPanel(Cfg, k)->open = designer_open[k];
    Cfg.flags = static_cast<uint16_t>((Cfg.flags & ~kDwFlags) | designer_flags);
    dw_layout = false;
  }
}

void SavePreferences() {
  // The return comes before both writes, so the recent list is not saved either.
  if (!CheckPreferences()) return;  // the file keeps its older content
  if (dw_layout) {
    // DodaZuvezoz's layout is its own: the designer's goes back to the file.
    PrefsRec saved = Cfg;
    for (int k = 0; k < kDwClosedPanels; ++k) DwClosedPanel(saved, k)->open = designer_open[k];
    saved.flags = static_cast<uint16_t>((saved.flags & ~kDwFlags) | designer_flags);
    SH_WriteUserFile(kPrefsFile, &saved, sizeof saved);
  } else {
    SH_WriteUserFile(kPrefsFile, &Cfg, sizeof Cfg);
  }
  SH_WriteUserFile(kRecentFile, RecentFilesList, sizeof RecentFilesList);
}

void LoadPreferences() {
  // The recent list is read first: a save of defaults below writes it too,
  // and must not replace it with an empty one.
  std::memset(RecentFilesList, 0, sizeof RecentFilesList);
  if (SH_ReadUserFile(kRecentFile, RecentFilesList, sizeof RecentFilesList) < 0)
    std::memset(RecentFilesList, 0, sizeof RecentFilesList);
  for (auto& entry : RecentFilesList) entry[RECENT_PATH_SIZE - 1] = 0;

  // Zeroed first, so a shorter file leaves the fields it lacks at zero.
  std::memset(&Cfg, 0, sizeof Cfg);
  long got = SH_ReadUserFile(kPrefsFile, &Cfg, sizeof Cfg);
  if (got < 0) {
    std::memset(&Cfg, 0, sizeof Cfg);
    got = 0;
  }
  // A version of 0 sends a bad record down the same path as one of another version.
  if (!CheckPreferences()) Cfg.version = 0;
  if (Cfg.version != PREFS_VERSION) {
    PrefsDefaults();
    SavePreferences();
  }
  PrefsClamp();
  SetCmapDensity();
  // Session flags and the transparency window do not carry over from the last run.
  Cfg.flags = static_cast<uint16_t>(Cfg.flags & ~PREFS_SESSION);
  Cfg.win_transparency.open = 0;
  // A missing or short file is written again at full length, now with the clamped values.
  if (got < static_cast<long>(sizeof Cfg)) SavePreferences();
  // With null nothing is added; the call only builds the menu from the list just read.
  AddToRecentFilesList(nullptr);
}

// ---------------------------------------------------------------------------
// Recent files

void AddToRecentFilesList(const char* given) {
  // Puts the path at the head of the list, as a full path if it came without a folder. Every way
  // out passes through the menu build, also when nothing was added.
  if (given && *given) {
    char path[RECENT_PATH_SIZE];
    const size_t length = std::strlen(given);
    char copy[RECENT_PATH_SIZE];
    // A path that does not fit would be listed cut short, naming another
    // file: it is not listed at all.
    if (length >= sizeof copy) goto menu;
    std::memcpy(copy, given, length + 1);
    for (char* c = copy; *c; ++c)
      if (*c == '\\') *c = '/';
    // A bare name gets the current folder in front, while a relative path that has a slash is kept
    // as given.
    if (!std::strchr(copy, '/')) {
      char cwd[200];
      if (!getcwd(cwd, sizeof cwd)) goto menu;
      for (char* c = cwd; *c; ++c)
        if (*c == '\\') *c = '/';
      const int n = std::snprintf(path, sizeof path, "%s/%s", cwd, copy);
      if (n <= 0 || n >= static_cast<int>(sizeof path)) goto menu;
    } else {
      std::memcpy(path, copy, length + 1);
    }
    // An unknown path takes the place of the last entry. A known one at index 3 moves entries 0..2
    // to 1..3 over its old place, so it is not listed twice.
    int found = RECENT_FILES - 1;
    for (int i = 0; i < RECENT_FILES; ++i)
      if (std::strcmp(RecentFilesList[i], path) == 0) {
        found = i;
        break;
      }
    std::memmove(RecentFilesList[1], RecentFilesList[0],
                 static_cast<size_t>(found) * RECENT_PATH_SIZE);
    // The whole entry is cleared because all 256 bytes go to the file, and the tail of a longer
    // path would go with it.
    std::memset(RecentFilesList[0], 0, RECENT_PATH_SIZE);
    std::memcpy(RecentFilesList[0], path, std::strlen(path) + 1);
  }
menu:
  MNU_BuildRecentFiles();
}

// ---------------------------------------------------------------------------
// Display profile name

void SaveDisplayProfileName() {
  // Only the text: the field past it is written as zeros, whatever an
  // earlier, longer name left in Gl.
  char name[GL_PROFILE_NAME_SIZE] = {};
  // The limit of one byte less keeps the final zero even when the name in Gl fills its field.
  std::memcpy(name, Gl.display_profile_name, strnlen(Gl.display_profile_name, sizeof name - 1));
  SH_WriteUserFile(kProfileNameFile, name, sizeof name);
}

void GetDisplayProfileName() {
  char name[GL_PROFILE_NAME_SIZE] = {};
  if (SH_ReadUserFile(kProfileNameFile, name, sizeof name) > 0) {
    name[sizeof name - 1] = 0;
    // A name from the file becomes a path below: one component only.
    if (std::strchr(name, '/') || std::strcmp(name, "..") == 0 || std::strcmp(name, ".") == 0)
      name[0] = 0;
    std::memcpy(Gl.display_profile_name, name, sizeof name);
  }
  Gl.display_profile_name[GL_PROFILE_NAME_SIZE - 1] = 0;
  // This one name is accepted without a file; any other must exist in the profiles folder.
  if (std::strcmp(Gl.display_profile_name, "Generic sRGB") != 0) {
    char path[800];
    struct stat st;
    int keep = 0;
    // An empty name would make the path the folder itself, and stat would succeed on it.
    if (Gl.display_profile_name[0]) {
      std::snprintf(path, sizeof path, "%s/%s", PROFILES_DIRECTORY, Gl.display_profile_name);
      keep = stat(path, &st) == 0;
    }
    if (!keep) {
      std::snprintf(path, sizeof path, "%s/%s", PROFILES_DIRECTORY, "Velmora Calibrated.gamut");
      std::snprintf(Gl.display_profile_name, sizeof Gl.display_profile_name, "%s",
                    stat(path, &st) == 0 ? "Velmora Calibrated.gamut" : "Velmora Default.gamut");
    }
  }
  // Written back at once, so a replaced name is also the one found at the next start.
  SaveDisplayProfileName();
}

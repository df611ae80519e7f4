// The current halftone screen of the design application and the screen
// editor's rules: loading and saving named screen files, the lists of screen
// files offered by every screen menu, and how each control of the editor
// changes the working header and regenerates the screen.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "design/base/folders.h"
#include "design/base/globals.h"
#include "design/colors/colors.h"
#include "design/files/files.h"
#include "design/separations/separations.h"
#include "design/separations/sp_internal.h"
#include "design/shell/shell.h"
#include "msgcat/msgcat.h"
#include "platform/platform.h"

// Two records carry the screen work: ScreenData is the finished screen, owned here, and Template
// is the working header that the editor's controls change. SP_EditNumber and SP_ChooseType touch
// Template alone, and genera_retino then builds a new screen from it. Loading and generating both
// pass through SP_SetScreen, which replaces the screen and its screener, and then copy the header
// back into Template. The later half turns measured steps in SP_rd into curves, whose inverse
// SP_ApplyInverse can write into the current screen.
EfxScreen* ScreenData = nullptr;
EfxScreen Template{};
// Affects only how a resolution is typed; Template keeps pixels per millimetre whatever the unit.
int SP_ResUnit = SP_UNIT_PPM;
bool Lintab_open = false;
int (*SP_ProgressHook)(int percent) = nullptr;

// The index in this table is the entry number that SP_TypeEntry returns and SP_ChooseType takes. A
// third number of 0 marks a type that cannot be chosen, and type -1 ends the search.
const SpTypeEntry R_types[SP_TYPE_ENTRIES + 1] = {
    {0, 0, 518}, {1, 0, 519}, {2, 0, 756}, {3, 0, 521}, {3, 1, 754}, {4, 0, 522}, {4, 1, 793},
    {5, 0, 523}, {6, 0, 524}, {6, 1, 755}, {7, 0, 525}, {8, 0, 396}, {9, 0, 0}, {-1, -1, 0},
};

namespace {

EfxScreener* display_screener = nullptr;  // the one opened here for Gl.screener

// One list handed out by GetScreensList: the array and the names it points to.
struct ScreenList {
  std::vector<std::string> names;
  std::vector<char*> array;
};
// Each list is held by pointer, so adding or erasing one leaves the arrays already handed out
// where they are.
std::vector<std::unique_ptr<ScreenList>> lists;

int gen_ret_prg(int percent) { return SP_ProgressHook ? SP_ProgressHook(percent) : 0; }

// Copies just the sizeof(EfxScreen) bytes of the record, which is enough for Template as a set of
// parameters.
void CopyHeader(EfxScreen* to, const EfxScreen* from) { std::memcpy(to, from, sizeof(EfxScreen)); }

void SetName(const char* name) { std::snprintf(Gl.screen_name, sizeof Gl.screen_name, "%s", name ? name : ""); }

}  // namespace

// Takes ownership of the screen. The screener goes first because it was opened on the old
// ScreenData, which is freed next. Passing the current ScreenData frees nothing and only reopens
// its screener; null leaves no screen and no screener.
void SP_SetScreen(EfxScreen* screen) {
  if (display_screener) {
    if (Gl.screener == display_screener) Gl.screener = nullptr;
    EFX_Close(display_screener);
    display_screener = nullptr;
  }
  if (screen != ScreenData) {
    EFX_Free(ScreenData);
    ScreenData = screen;
  }
  if (ScreenData) display_screener = EFX_Open(ScreenData, nullptr, nullptr, 0);
  Gl.screener = display_screener;
}

// Returns 1 when the screen cannot be read, and then the current screen, its name and Template are
// untouched.
int load_efx(const char* name) {
  EfxScreen* screen = EFX_ReadNamed(name);
  if (!screen) return 1;
  SP_SetScreen(screen);
  SetName(name);
  CopyHeader(&Template, ScreenData);
  return 0;
}

// Mode 1 puts a blank entry first, mode 2 puts the eight entries from #2 to #256 first; the file
// names follow in name order. The array ends with a null pointer and stays valid until it is given
// to FreeScreensList.
char** GetScreensList(int mode) {
  auto list = std::make_unique<ScreenList>();
  if (mode == 1) list->names.emplace_back(" ");
  if (mode == 2)
    for (int n = 2; n <= 256; n *= 2) {
      char text[100];
      std::snprintf(text, sizeof text, "#%d %s", n, MSX[203]);
      list->names.emplace_back(text);
    }
  int count = 0;
  OsFileEntry* files = nullptr;
  if (RASTERS_DIRECTORY[0]) files = OS_ListDir(RASTERS_DIRECTORY, "*", &count, OS_LIST_FILES, OS_SORT_NAME);
  for (int i = 0; i < count; ++i) list->names.emplace_back(files[i].name);
  OS_ListFree(files);
  // Pointers are taken only once all names are in, since a growing vector moves its strings and
  // would leave earlier pointers dangling.
  for (std::string& s : list->names) list->array.push_back(s.data());
  list->array.push_back(nullptr);
  char** array = list->array.data();
  lists.push_back(std::move(list));
  return array;
}

// Finds the list by the address of its array, so it needs the very pointer GetScreensList
// returned; another pointer is ignored.
void FreeScreensList(char** list) {
  if (!list) return;
  for (size_t i = 0; i < lists.size(); ++i)
    if (lists[i]->array.data() == list) {
      lists.erase(lists.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

// Only types 3, 4 and 6 have a second variant, so rotate is cleared in the caller's header for the
// others before the search.
int SP_TypeEntry(EfxScreen* t) {
  if (t->type != 3 && t->type != 4 && t->type != 6) t->rotate = 0;
  for (int i = 0; i < SP_TYPE_ENTRIES && R_types[i].type >= 0; ++i)
    if (R_types[i].type == t->type && R_types[i].variant == t->rotate) return R_types[i].message ? i : -1;
  return -1;
}

// Inverse of SP_SpacingResolution: entry 2 gives 1000 / 100 = 10, and 40 / 10.001 = 3.9996 is cut
// to 3, less 1 is 2 again. The clamp before the cast keeps huge values inside the range of int.
int SP_SpacingEntry(double resolution_y) {
  const double v = 40.0 / (resolution_y + 0.001);
  if (!std::isfinite(v)) return 0;
  const int i = static_cast<int>(std::clamp(v, -1e6, 1e6)) - 1;
  return std::clamp(i, 0, SP_SPACINGS - 1);
}

double SP_SpacingResolution(int entry) { return 1000.0 / (25.0 * std::clamp(entry, 0, SP_SPACINGS - 1) + 50.0); }

void SP_ResolutionText(double resolution, int unit, char* out, size_t size) {
  if (unit == SP_UNIT_DPI)
    std::snprintf(out, size, "%d", static_cast<int>(std::lround(25.4 * resolution)));
  else
    std::snprintf(out, size, "%.3lf", resolution);
}

// Returns 1 when Template changed, 0 when the value is the one already held, -1 for a number that
// is not finite or an unknown id. Comparisons are made in float because the typed value has only
// that precision.
int SP_EditNumber(int id, const char* text) {
  char* end = nullptr;
  const float typed = std::strtof(text ? text : "", &end);
  if (!std::isfinite(typed)) return -1;
  double v = typed;
  switch (id) {
    case SP_ID_ANGLE:
      if (static_cast<float>(Template.angle) == typed) return 0;
      Template.angle = v;
      break;
    case SP_ID_RULING:
      if (static_cast<float>(Template.ruling) == typed) return 0;
      Template.ruling = v;
      Template.ratio = 100;
      break;
    case SP_ID_RESOLUTION:
      // Converted before the comparison, as Template holds pixels per millimetre: 2540 dpi becomes
      // 100.
      if (SP_ResUnit == SP_UNIT_DPI) v /= 25.4;
      if (static_cast<float>(Template.resolution) == static_cast<float>(v)) return 0;
      Template.resolution = Template.resolution_y = v;
      break;
    case SP_ID_ASPECT: {
      // Kept to the engine's range before it enters its byte.
      const int ratio = static_cast<int>(std::clamp(v, double{SP_ASPECT_MIN}, double{SP_ASPECT_MAX}));
      if (Template.ratio == ratio) return 0;
      Template.ratio = static_cast<uint8_t>(ratio);
      break;
    }
    default: return -1;
  }
  Template.levels = 256;
  return 1;
}

int SP_ChooseType(int entry) {
  if (entry <= 0 || entry >= SP_TYPE_ENTRIES || !R_types[entry].message) return 0;
  Template.type = static_cast<uint8_t>(R_types[entry].type);
  Template.rotate = static_cast<uint8_t>(R_types[entry].variant);
  Template.ratio = 100;
  Template.levels = 256;
  return 1;
}

// A custom screen is not generated: it only takes the angle and resolutions of Template in place.
// Otherwise returns -1 when no screen could be made.
int genera_retino() {
  if (Template.type == EFX_CUSTOM) {
    if (ScreenData) {
      ScreenData->rotation = Template.angle;
      ScreenData->resolution = Template.resolution;
      ScreenData->resolution_y = Template.resolution_y;
    }
    return 0;
  }
  // The new screen is made from a copy: a failure leaves the current screen,
  // its name and the working header as they were.
  EfxScreen params;
  CopyHeader(&params, &Template);
  EfxScreen* made = EFX_Create(&params, gen_ret_prg);
  if (!made) return -1;
  // The generated screen has no file yet, so it loses the old name until SP_SaveScreen gives it
  // one.
  SetName("");
  SP_SetScreen(made);
  CopyHeader(&Template, ScreenData);
  return 0;
}

// Spreads tones 0..255 over the screen's levels and returns percent: with 16 levels tone 255 reads
// entry 255 * 16 / 256 = 15, and a stored 128 gives 50. A level count of 0 or above 256 counts as
// 256.
int SP_CurveAt(const EfxScreen* s, int t) {
  const int levels = (s->levels & 0xFFFF) == 0 || (s->levels & 0xFFFF) > 256 ? 256 : static_cast<int>(s->levels & 0xFFFF);
  return s->level_pos[std::clamp(t, 0, 255) * levels / 256] * 100 / 255;
}

void SP_ScreenPath(const char* name, char* out, size_t size) {
  std::snprintf(out, size, "%s/%s", RASTERS_DIRECTORY, name);
}

// Returns -1 for a refused name or when there is no screen, -2 when writing fails; the current
// name changes only after a successful write.
int SP_SaveScreen(const char* typed, char* final_name, size_t size) {
  if (!typed || !typed[0] || !ScreenData) return -1;
  char name[SCREEN_NAME_BYTES + 8];
  // snprintf returns the uncut length, so the test also catches names that did not fit. With
  // ".efx" added, 35 typed characters make 39 and pass, 36 are refused.
  if (std::snprintf(name, sizeof name, "%s%s", typed, std::strstr(typed, ".efx") ? "" : ".efx") >= SCREEN_NAME_BYTES)
    return -1;  // a name longer than requests and designs can carry
  if (std::strchr(name, '/') || std::strstr(name, "..")) return -1;
  char path[SHELL_FOLDER_SIZE + SCREEN_NAME_BYTES + 2];
  SP_ScreenPath(name, path, sizeof path);
  if (EFX_Write(path, ScreenData) != 0) return -2;
  SetName(name);
  if (final_name && size) std::snprintf(final_name, size, "%s", name);
  return 0;
}

// For each value v finds the position whose curve value is nearest; the strict comparison keeps
// the lowest position on a tie. If curve[j] is j / 2, v = 10 gives 20 and v = 200 gives 254, the
// first position holding 127.
void SP_Invert(const uint8_t curve[256], uint8_t inverse[256]) {
  for (int v = 0; v < 256; ++v) {
    int best = 1000, at = 0;
    for (int j = 0; j < 256; ++j) {
      const int d = std::abs(curve[j] - v);
      if (d < best) {
        best = d;
        at = j;
      }
    }
    inverse[v] = static_cast<uint8_t>(at);
  }
}

// Replaces the level curve instead of combining with it, so applying the same inverse twice
// changes nothing more. With 16 levels, level 5 takes inverse[85].
void SP_ApplyInverse(const uint8_t inverse[256]) {
  if (!ScreenData) return;
  int levels = static_cast<int>(ScreenData->levels & 0xFFFF);
  if (levels == 0 || levels > 256) levels = 256;
  // A one-level screen takes the inverse of tone 0 (no division by zero).
  for (int i = 0; i < levels; ++i) ScreenData->level_pos[i] = inverse[levels > 1 ? i * 255 / (levels - 1) : 0];
}

SpWindowOps SP_Windows{};

int RasterPanel(int code) {
  if (SP_Windows.raster_panel) return SP_Windows.raster_panel(code);
  if (code == 3 || code == 7) NotAvailable("Screen editor");
  return 0;
}

// ---------------------------------------------------------------------------
// Correction curves

void ApplyCorrection(const double* in, int count, int passes, double* out) {
  count = std::clamp(count, 0, 256);
  for (int i = 0; i < count; ++i) out[i] = in[i];
  double work[256];
  for (int pass = 0; pass < passes; ++pass) {
    // Each pass reads this snapshot, so a step's neighbours are values of the previous pass, not
    // ones already smoothed.
    std::memcpy(work, out, sizeof(double) * static_cast<size_t>(count));
    // Smoothing stops at the first negative value, which marks an unread step.
    for (int i = 0; i < count && work[i] >= 0; ++i) {
      if (pass > 0 && (i < 2 || i > count - 2)) continue;
      double sum = work[i];
      int n = 1;
      if (i >= 2) sum += work[i - 2], ++n;
      if (i >= 1) sum += work[i - 1], ++n;
      // A missing right neighbour is replaced by the step's own value and still counted, while a
      // missing left one is left out. For 10, 20, 30 the middle step becomes (20 + 10 + 30 + 20) /
      // 4 = 20.
      sum += (i <= count - 2 && work[i + 1] >= 0) ? work[i + 1] : work[i];
      sum += (i <= count - 3 && work[i + 2] >= 0) ? work[i + 2] : work[i];
      out[i] = sum / (n + 2);
    }
  }
}

// Returns 0, with inverse untouched, when the dialog is cancelled or the curve cannot be read.
int ImportCorrectionCurve(uint8_t inverse[256]) {
  char path[1024] = "", folder[1024] = "";
  if (!ZK_OpenFileDialog(MSX[634], path, folder, "*.crv")) return 0;
  uint8_t curve[256];
  if (!CC_GetCurve(path, curve)) return 0;
  SP_Invert(curve, inverse);
  return 1;
}

// ---------------------------------------------------------------------------
// Reading measured test steps

SpReading SP_rd{{}, 100, 0, 0, 0, {}, 2, {}, {}, {}, {}};

void SP_ReadingStart(int n) {
  SP_rd.line_num = n == 256 ? 256 : 100;
  // -1 means not yet read; SP_EnterValue stores only 0..100, so a reading cannot be mistaken for
  // it.
  for (double& v : SP_rd.lin_data) v = -1.0;
  SP_rd.start = SP_rd.curr_sel = SP_rd.curr_edit = 0;
  SP_rd.sm_level = std::clamp(SP_rd.sm_level, 0, 8);
}

void SP_Recompute() {
  SpReading& r = SP_rd;
  const int n = std::clamp(r.line_num, 2, 256);
  double low = 100, high = 0;
  // Becomes the index of the first unread step, or stays n when all are read; only this leading
  // run is checked and smoothed.
  int count = n;
  for (int i = 0; i < n; ++i) {
    r.col[i] = SP_ROW_PLAIN;
    if (r.lin_data[i] >= 0) {
      low = std::min(low, r.lin_data[i]);
      high = std::max(high, r.lin_data[i]);
    } else if (count == n) {
      count = i;
    }
  }
  const bool complete = count == n;
  // Until every step is read the real extremes are unknown, so the raw view uses the full range
  // 0..100.
  if (!complete) low = 0, high = 100;
  // Lightness must fall as the steps get darker.
  for (int i = 0; i < count; ++i)
    for (int j = 0; j < i; ++j)
      if (r.lin_data[j] < r.lin_data[i]) {
        // With readings 90, 70, 80 the third step is lighter than the second, so both are marked;
        // equal readings are not.
        r.col[i] = SP_ROW_DARKER;
        r.col[j] = SP_ROW_LIGHTER;
      }
  double smooth[256];
  ApplyCorrection(r.lin_data, count, r.sm_level, smooth);
  double slow = 100, shigh = 0;
  for (int i = 0; i < count; ++i) {
    slow = std::min(slow, smooth[i]);
    shigh = std::max(shigh, smooth[i]);
  }
  // A range of zero width has no scale: its curve stays flat at 0.
  auto scale = [](double v, double lo, double hi) {
    if (!(hi > lo)) return 0;
    // The lightest reading maps to 0 and the darkest to 255: between 20 and 90, a reading of 55
    // gives 127.
    return std::clamp(static_cast<int>(255 - (v - lo) * 255 / (hi - lo)), 0, 255);
  };
  for (int t = 0; t < 256; ++t) {
    // Maps a tone to its measured step: with 100 steps tone 128 uses step 49 and tone 255 step 99.
    const int k = t * (n - 1) / 255;
    r.cc_in[t] = 0;
    r.cc_view2[t] = 0;
    if (r.lin_data[k] < 0) continue;
    if (k < count) r.cc_in[t] = static_cast<uint32_t>(scale(smooth[k], slow, shigh));
    r.cc_view2[t] = static_cast<uint8_t>(scale(r.lin_data[k], low, high));
  }
}

// Refuses while any step is unread. It inverts cc_out, which SP_Recompute does not fill, so that
// curve must be in place beforehand.
bool SP_RecomputeInverse() {
  for (int i = 0; i < SP_rd.line_num; ++i)
    if (SP_rd.lin_data[i] < 0) return false;
  SP_Invert(SP_rd.cc_out, SP_rd.cc_view3);
  return true;
}

bool SP_EnterValue(double value) {
  if (!std::isfinite(value)) return false;
  SpReading& r = SP_rd;
  r.lin_data[std::clamp(r.curr_sel, 0, 255)] = std::clamp(value, 0.0, 100.0);
  if (r.curr_edit < SP_READ_ROWS - 1) ++r.curr_edit;
  if (r.curr_sel < r.line_num - 1) {
    ++r.curr_sel;
    // Scrolls just far enough to keep the selected step on the last visible row.
    if (r.curr_sel >= r.start + SP_READ_ROWS) r.start = r.curr_sel - SP_READ_ROWS + 1;
  }
  return true;
}

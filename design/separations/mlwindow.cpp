// Rules of the layered composition window over ML_info: adding files and
// numbered series, removing them, the cells of the table and the choices made
// for one file or for all; and ML_Main, which runs the window through the
// interface part and then the kernel. Owns ML_Win.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "colorlib/colorlib.h"
#include "design/base/shellui.h"
#include "design/drawing/drawing.h"
#include "design/separations/ml_internal.h"
#include "design/separations/separations.h"
#include "design/shell/shellui.h"
#include "platform/platform.h"

MlWindowState ML_Win;
int (*ML_WindowHook)(int code) = nullptr;

std::string ML_SeriesPattern(std::string_view name) {
  const size_t at = name.find("_01.");
  if (at == std::string_view::npos) return {};
  return std::string(name.substr(0, at)) + "_??" + std::string(name.substr(at + 3));
}

namespace {

// Appends one path as the next record; false when the list is full.
bool append(const std::string& path) {
  if (ML_nfiles >= ML_RECORDS || path.size() >= sizeof ML_info[0].path) return false;
  MLFileRec& rec = ML_info[ML_nfiles++];
  rec = MLFileRec{};
  std::snprintf(rec.path, sizeof rec.path, "%s", path.c_str());
  return true;
}

}  // namespace

int ML_AddChosen(const std::string& folder, const std::string& name, std::vector<std::string> listing) {
  int added = 0;
  const std::string pattern = ML_SeriesPattern(name);
  if (!pattern.empty() && (!ML_Win.auto_mult || ML_nfiles <= 1)) {
    std::sort(listing.begin(), listing.end());
    for (const std::string& n : listing)
      if (OS_MatchName(pattern.c_str(), n.c_str()) && append(folder + "/" + n)) ++added;
    ML_Win.auto_mult = 1;
  } else if (append(folder + "/" + name)) {
    ++added;
  }
  for (int i = 1; i < ML_nfiles; ++i)
    if (ML_info[i].state == 0) GetFileInfo(i);
  return added;
}

void ML_RemoveFile(int i) {
  if (i < 1 || i >= ML_nfiles) return;
  for (int k = i; k + 1 < ML_nfiles; ++k) ML_info[k] = ML_info[k + 1];
  ML_info[--ML_nfiles] = MLFileRec{};
}

int ML_CellOf(int box, int* column) {
  if (box < 0) return 0;
  const int file = box / ML_COLUMNS + 1;
  if (file >= ML_nfiles) return 0;
  if (column) *column = box % ML_COLUMNS;
  return file;
}

void ML_AutoColors() {
  if (ML_Win.col_mod || ML_nfiles < 2) return;
  for (int i = 1; i < ML_nfiles; ++i) {
    float r = 0, g = 0, b = 0;
    hsv_to_rgb(static_cast<float>(i - 1) / static_cast<float>(ML_nfiles - 1), 1, 1, &r, &g, &b);
    ML_info[i].red = static_cast<uint8_t>(255 * r);
    ML_info[i].green = static_cast<uint8_t>(255 * g);
    ML_info[i].blue = static_cast<uint8_t>(255 * b);
  }
}

void ML_ToggleAll(int column) {
  for (int i = 1; i < ML_nfiles; ++i) {
    if (column == ML_COL_KNOCKOUT) ML_info[i].knockout ^= 1;
    if (column == ML_COL_PIVOT) ML_info[i].use_pivot ^= 1;
  }
}

namespace {

template <typename F>
void each(int i, F f) {
  if (i == 0) {
    for (int k = 1; k < ML_nfiles; ++k) f(ML_info[k]);
  } else if (i > 0 && i < ML_nfiles) {
    f(ML_info[i]);
  }
}

}  // namespace

void ML_SetNoise(int i, int noise) {
  each(i, [&](MLFileRec& r) { r.noise = std::clamp(noise, 0, ml::kMaxNoise); });
}

void ML_SetScreen(int i, const char* name) {
  each(i, [&](MLFileRec& r) { std::snprintf(r.screen_name, sizeof r.screen_name, "%s", name ? name : ""); });
}

void ML_SetCurve(int i, const char* path) {
  each(i, [&](MLFileRec& r) { std::snprintf(r.curve_path, sizeof r.curve_path, "%s", path ? path : ""); });
}

void ML_Main() {
  if (!Proceed()) return;
  ML_Clear();
  ML_Win = MlWindowState{};
  if (!ML_WindowHook) {
    NotAvailable("Layer composition from separation files");
    return;
  }
  if (ML_WindowHook(3) != 1) return;
  ML_AutoColors();
  const int result = ML_kernel();
  if (result == 1) {
    Error(ML_errmsg);  // nothing composed: the design is as it was
    return;
  }
  if (result == 2 && ML_errmsg[0]) Error(ML_errmsg);  // a file failed part way
  SetGraphicContext(12);
}

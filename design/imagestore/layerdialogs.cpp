// The layer-properties dialog and the clear-overlap window: their rules over
// the layered model, and the commands that run their windows.
#include "design/imagestore/layerdialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "design/base/modelevents.h"
#include "design/imagestore/imagestore.h"
#include "design/base/base.h"
#include "platform/platform.h"

// Both dialogs work on a copy and touch the image only on apply. For layer properties, LP_Init
// fills a LayerDialog, the field handlers edit its work record and raise changed flags, and
// LP_Apply turns those into model changes. For overlaps, CO_Begin turns the combination table into
// one bit set per colour in CO_State, CO_ChooseClear and CO_Toggle alter the choice, CO_Mark fills
// Gl.marks from it and CO_Apply zeroes the marked entries. CO_End releases what CO_Begin set up.
int (*LP_Window)(LayerDialog* dialog) = nullptr;
int (*CO_Window)() = nullptr;
OverlapState CO_State;

namespace {

bool Layered() { return Image.layers && Image.n_layers > 0 && Image.combinations; }

uint8_t RandomByte() {
  static std::mt19937 rng(std::random_device{}());
  return static_cast<uint8_t>(rng() & 0xFF);
}

void NewLayerRecord(LayerRec* l) {
  *l = LayerRec{};
  l->r = RandomByte();
  l->g = RandomByte();
  l->b = RandomByte();
  l->levels = 64;
  // The number is the index the layer will get once appended: with layers 0 to 3 present the name
  // is "Layer 4".
  std::snprintf(l->name, sizeof l->name, "Layer %d", static_cast<int>(Image.n_layers));
}

template <size_t N>
void CopyText(char (&out)[N], const char* text) {
  // Zeroing the whole array first leaves no bytes of a longer earlier text behind the terminator;
  // text that does not fit is cut to N - 1 characters.
  std::memset(out, 0, N);
  std::snprintf(out, N, "%s", text ? text : "");
}

// The selected layers from 1 up, as the layer selection holds them.
std::vector<int> Selected() {
  std::vector<int> out;
  for (int L = 1; L < Image.n_layers && L < imagestore::kLayerMax; ++L)
    if (Q_Sel.selected[L]) out.push_back(L);
  return out;
}

}  // namespace

std::vector<std::string> LP_ScreenList() {
  std::vector<std::string> out{""};
  int count = 0;
  OsFileEntry* list = OS_ListDir(RASTERS_DIRECTORY[0] ? RASTERS_DIRECTORY : "", "*.efx", &count, OS_LIST_FILES, OS_SORT_NAME);
  for (int i = 0; list && i < count; ++i) out.emplace_back(list[i].name);
  OS_ListFree(list);
  return out;
}

int LP_Init(LayerDialog* d, int mode) {
  *d = LayerDialog{};
  if ((mode != 2 && mode != 3) || !Layered()) return 0;
  d->mode = mode;
  d->screens = LP_ScreenList();
  if (mode == 2) {
    NewLayerRecord(&d->work);
    return 1;
  }
  const std::vector<int> sel = Selected();
  if (sel.size() > 1) {
    d->several = 1;
    // A neutral grey for the swatch only: with several layers LP_Apply never writes the ink, so
    // their own colours stay.
    d->work.r = d->work.g = d->work.b = 128;
  } else {
    // Layered() has ensured at least one layer, so the upper bound is never below 0 and a stale
    // current index still lands on a real record.
    const int L = std::clamp<int>(Q_Sel.current, 0, Image.n_layers - 1);
    d->work = Image.layers[L];
    d->work.name[sizeof d->work.name - 1] = 0;
    d->work.screen[sizeof d->work.screen - 1] = 0;
    d->work.curve_name[sizeof d->work.curve_name - 1] = 0;
  }
  return 1;
}

uint32_t LP_Swatch(const LayerDialog* d) { return Q_RGB(d->work.r, d->work.g, d->work.b); }

int LP_Text(LayerDialog* d, int id, const char* text) {
  if (!text) return 0;
  switch (id) {
    case 311:
      if (d->several) return 0;
      CopyText(d->work.name, text);
      return 1;
    case 312:
      CopyText(d->work.screen, text);
      d->screen_changed = 1;
      return 1;
    case 392: {
      char* end = nullptr;
      const long n = std::strtol(text, &end, 10);
      // Text without leading digits or out of range leaves both the old value and the flag alone;
      // "12abc" is taken as 12.
      if (end == text || n < 2 || n > 256) return 0;
      d->work.levels = static_cast<int16_t>(n);
      d->levels_changed = 1;
      return 1;
    }
    case 21217: {
      // Clamped while still a long, because 250 would not fit the int8_t; it becomes 100. Text
      // that is no number reads as 0.
      const long v = std::clamp<long>(std::strtol(text, nullptr, 10), -100, 100);
      d->work.opacity = static_cast<int8_t>(v);
      d->opacity_changed = 1;
      OpacityPreview(d->work.opacity);
      d->previewed = 1;
      return 1;
    }
    default:
      return 0;
  }
}

void LP_Slider(LayerDialog* d, int value, int released) {
  d->work.opacity = static_cast<int8_t>(std::clamp(value, -100, 100));
  d->opacity_changed = 1;
  if (released) {
    OpacityPreview(d->work.opacity);
    d->previewed = 1;
  }
}

void LP_RemoveCurve(LayerDialog* d) {
  d->curve_path[0] = 0;
  std::memset(d->work.curve_name, 0, sizeof d->work.curve_name);
  // An empty path together with this flag is what makes ApplyTo pass a null curve, which differs
  // from leaving the curve untouched.
  d->curve_changed = 1;
}

void LP_ChooseCurve(LayerDialog* d, const char* path, char shown[40]) {
  if (!path || !*path) return;
  std::snprintf(d->curve_path, sizeof d->curve_path, "%s", path);
  const char* slash = std::strrchr(path, '/');
  const char* back = std::strrchr(path, '\\');
  // The later of the two separators wins, so "a/b\c" is shown as "c".
  const char* base = std::max(slash, back);
  std::snprintf(shown, 40, "%s", base ? base + 1 : path);
  CopyText(d->work.curve_name, shown);
  d->curve_changed = 1;
}

void OpacityPreview(int opacity) {
  if (!Layered()) return;
  std::vector<int8_t> kept;
  const std::vector<int> sel = Selected();
  for (int L : sel) {
    kept.push_back(Image.layers[L].opacity);
    Image.layers[L].opacity = static_cast<int8_t>(std::clamp(opacity, -100, 100));
  }
  ME_SetColormap(224);
  // The real opacities return as soon as the colormap has been set, so the preview lives only in
  // the display. That is why LP_Cancel merely sets the colormap again.
  for (size_t i = 0; i < sel.size(); ++i) Image.layers[sel[i]].opacity = kept[i];
}

namespace {

void ApplyTo(LayerDialog* d, int L) {
  if (d->levels_changed) Q_ChangeLevels(L, d->work.levels);
  if (d->screen_changed) {
    char screen[40];
    CopyText(screen, d->work.screen);
    Q_ChangeScreen(L, screen);
  }
  if (d->curve_changed) Q_ChangeCurve(L, d->curve_path[0] ? d->curve_path : nullptr);
}

}  // namespace

int LP_Apply(LayerDialog* d) {
  if (!Layered()) return 1;
  if (d->mode == 2) {
    if (Image.n_layers >= imagestore::kLayerMax) return 1;
    SetImageType(IMG_TYPE_LAYERED);
    const int L = Image.n_layers;
    Q_Add(1, &d->work);
    // Q_Add can refuse, for instance when the colourways cannot follow; without the new record,
    // index L would be out of range below.
    if (Image.n_layers != L + 1) return 1;
    char screen[40];
    CopyText(screen, d->work.screen);
    Q_ChangeScreen(L, screen);
    if (d->curve_path[0]) Q_ChangeCurve(L, d->curve_path);
    Image.state = IMG_STATE_MODIFIED;
    // The next layer.
    const LayerRec kept = d->work;
    // Runs after the append, so the default name already carries the next number. The screen is
    // carried over to the next layer, the curve is not.
    NewLayerRecord(&d->work);
    std::memcpy(d->work.screen, kept.screen, sizeof d->work.screen);
    d->curve_path[0] = 0;
    return 0;
  }
  if (d->mode != 3) return 1;
  if (!d->several) {
    const int L = std::clamp<int>(Q_Sel.current, 0, Image.n_layers - 1);
    // Levels, screen and curve go through their Q_Change functions; only ink, opacity and name are
    // then copied straight into the record.
    ApplyTo(d, L);
    LayerRec& l = Image.layers[L];
    l.r = d->work.r;
    l.g = d->work.g;
    l.b = d->work.b;
    l.opacity = d->work.opacity;
    std::memcpy(l.name, d->work.name, sizeof l.name);
    l.name[sizeof l.name - 1] = 0;
  } else {
    for (int L : Selected()) {
      ApplyTo(d, L);
      // Only flagged values reach a multiple selection, so layers that differ in an untouched
      // property keep their differences.
      if (d->opacity_changed) Image.layers[L].opacity = d->work.opacity;
    }
  }
  ME_SetColormap(224);
  if (d->levels_changed) {
    Q_Regen(0);
    SetImageType(IMG_TYPE_LAYERED);
  }
  ME_ColorTable(5);
  if (d->opacity_changed) {
    if (Image.image_type != IMG_TYPE_LAYERED) SetImageType(IMG_TYPE_LAYERED);
    ME_SetColormap(224);
  }
  Image.state = IMG_STATE_MODIFIED;
  return 1;
}

void LP_Cancel(LayerDialog* d) {
  if (d->previewed) ME_SetColormap(224);
  d->previewed = 0;
}

int LayerProperties(int mode) {
  if (mode != 2 && mode != 3) return 0;
  LayerDialog d;
  if (!LP_Init(&d, mode)) return 0;
  if (!LP_Window) return 0;
  return LP_Window(&d);
}

// ---------------------------------------------------------------------------
// Clear overlap

int CO_Begin() {
  CO_End();
  if (!Layered() || Image.n_layers < 2) return 0;
  const int n = Image.n_layers;
  CO_State.clear = 1;
  CO_State.chosen = uint64_t{1} << 1;
  CO_State.sets.assign(Image.ncolors, 0);
  for (uint32_t i = 0; i < Image.ncolors; ++i) {
    const uint8_t* row = Image.combinations + static_cast<size_t>(i) * n;
    uint64_t set = 0;
    // Bit L stands for layer L, so a row of 0, 3, 0, 7 gives bits 1 and 3, the value 10. Layer 0
    // is left out, and a 64-bit word has no room beyond layer 63.
    for (int L = 1; L < n && L < 64; ++L)
      if (row[L]) set |= uint64_t{1} << L;
    CO_State.sets[i] = set;
  }
  std::free(Gl.marks);
  // At least one byte is requested, since calloc may return null for a size of zero and that would
  // pass for a failure.
  Gl.marks = static_cast<uint8_t*>(std::calloc(std::max<uint32_t>(Image.ncolors, 1), 1));
  return Gl.marks ? 1 : 0;
}

void CO_ChooseClear(int layer) {
  if (layer < 1 || layer >= Image.n_layers || layer >= 64) return;
  CO_State.clear = layer;
  CO_State.chosen = uint64_t{1} << layer;
}

void CO_Toggle(int layer) {
  if (layer < 1 || layer >= Image.n_layers || layer >= 64) return;
  CO_State.chosen ^= uint64_t{1} << layer;
}

int CO_Mark() {
  const uint64_t alone = uint64_t{1} << CO_State.clear;
  const int enabled = (CO_State.chosen | alone) != alone;
  if (!Gl.marks) return 0;
  // Old marks go before the enabled test, so a choice that selects nothing further also leaves no
  // marks behind.
  std::memset(Gl.marks, 0, std::min<size_t>(CO_State.sets.size(), Image.ncolors));
  if (!enabled) return 0;
  // The layer to clear is required even if it was toggled off. Clearing 1 with 3 chosen needs 10:
  // a colour with layers 1, 2 and 3 (14) matches, one with layer 1 alone (2) does not.
  const uint64_t need = CO_State.chosen | alone;
  for (size_t i = 0; i < CO_State.sets.size() && i < Image.ncolors; ++i)
    if ((CO_State.sets[i] & need) == need) Gl.marks[i] = static_cast<uint8_t>(CO_State.clear);
  return 1;
}

void CO_Apply() {
  if (!Gl.marks || !Layered()) return;
  const int n = Image.n_layers;
  int changed = 0;
  for (size_t i = 0; i < CO_State.sets.size() && i < Image.ncolors; ++i)
    if (Gl.marks[i]) {
      Image.combinations[i * static_cast<size_t>(n) + static_cast<size_t>(CO_State.clear)] = 0;
      changed = 1;
    }
  // With no colour marked, the image is neither regenerated nor flagged as modified.
  if (!changed) return;
  Q_Regen(0);
  SetImageType(IMG_TYPE_LAYERED);
  Image.state = IMG_STATE_MODIFIED;
}

void CO_End() {
  std::free(Gl.marks);
  Gl.marks = nullptr;
  CO_State.sets.clear();
}

int ClearLayersOverlay(int request) {
  if (request != 3) return 0;
  if (!CO_Begin()) {
    CO_End();
    return 0;
  }
  Menu(10);
  ME_SetColormap(CMAP_CONTEXT(CMAP_CTX_SOVRAPP));
  const int apply = CO_Window ? CO_Window() : 0;
  ME_SetColormap(CMAP_CONTEXT(CMAP_CTX_NORMAL) | CMAP_REBUILD | CMAP_REDRAW);
  // Marks are computed afresh from the final choice, and a choice of the cleared layer alone
  // applies nothing.
  if (apply && CO_Mark()) CO_Apply();
  CO_End();
  Menu(11);
  return 0;
}

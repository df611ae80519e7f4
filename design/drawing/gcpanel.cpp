// The graphic-context panel's rules: the write-mode list, which controls show
// for the mode, the pressure target and the area tool, the values they show,
// what each control event changes in Dw's settings, the 16 drawing memories,
// the pen preview image and the pen rotation's angle. Owns the panel's
// statics; the window and its controls come from GC_Ui (gcpanel_toolkit.cpp),
// and without it the panel stays closed and only Dw changes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "design/areas/areas.h"
#include "design/drawing/drawing.h"
#include "design/drawing/drawing_internal.h"
#include "design/drawing/gcpanel_internal.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/shell/prefs.h"
#include "design/shell/shell_services.h"
#include "design/shell/shellui.h"
#include "design/shell/view.h"
#include "screens/efx.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"

const GCPanelUi* GC_Ui = nullptr;
int GCmode = 0;
int GC_Open = 0;
// The memory whose button is lit, 1 to DW_MEMORIES, or 0 when the current settings no longer stand
// for a stored one.
int GC_mem = 0;
// The range accepted in the two pressure edits. GC_OnControl sets it from the pressure target and
// GC_OnEditReturn checks typed numbers against it.
int P_min = 0, P_max = 0;
// Runs parallel to GC_Labels: F_ids[i] is the mode id of list row i, so a chosen row is turned
// into a mode through this array. GC_Count rows are valid.
int F_ids[GC_LIST_MAX] = {};
const char* GC_Labels[GC_LIST_MAX + 1] = {};
int GC_Count = 0;
uint32_t GC_Preview[GC_PREVIEW * GC_PREVIEW];
uint32_t GC_Ramp[GC_RAMP];
const char* GC_NoiseList[GC_NOISE_ITEMS + 1] = {};

namespace {

// The 8 spare bytes hold the space, up to three digits, the sign and the terminator. The storage
// is static because GC_NoiseList keeps pointers into it.
char noise_texts[8][MSG_SLOT_BYTES + 8];  // a slot's text, the angle and the sign
// The right shift that brings pen shades down to 0..255; -1 means not worked out yet. GC_DrawPen
// fills it on its next call.
int preview_shift = -1;
std::minstd_rand preview_random(12345);
// Pointer angle minus pen angle at the start of a rotation drag, in radians.
double rotate_offset = 0.0;

constexpr uint32_t kWhite = 0xFFFFFF;
uint32_t Grey(int g) { return static_cast<uint32_t>(g) * 0x010101u; }
uint32_t Word(int r, int g, int b) {
  return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16;
}
// Percentages and stored bytes: trunc(v / 2.55 + 0.5) and trunc(p x 2.55 +
// 0.5), worked out in integers, where 2.55 is exact (50 per cent is 128).
int Percent(int v) { return v <= 0 ? 0 : (200 * v + 255) / 510; }
// Capping n at 1000 before multiplying keeps a huge typed number from overflowing; the outer cap
// then limits the byte, so 101 gives 257 and ends as 255. Percentages 0 to 100 survive the trip
// through Percent: 50 is stored as 128, and 128 reads back as 50.
int FromPercent(int n) { return n <= 0 ? 0 : std::min((255 * std::min(n, 1000) + 50) / 100, 255); }

bool Drawing() { return GCmode == 0; }
bool Layered() { return Image.n_layers > 0 && Image.layers; }
// Both tests matter: GC_Open tells that the window was opened, GC_Ui that there is a toolkit to
// call. Code that uses GC_Ui directly must pass this check first.
bool IsOpen() { return GC_Open && GC_Ui; }

void Show(int id, bool show) {
  if (IsOpen()) GC_Ui->show(id, show ? 1 : 0);
}
void Value(int id, int v) {
  if (IsOpen()) GC_Ui->set_value(id, v);
}
void Text(int id, const char* text) {
  if (IsOpen()) GC_Ui->set_text(id, text);
}
void PercentText(int id, int v) {
  char t[16];
  std::snprintf(t, sizeof t, "%d", Percent(v));
  Text(id, t);
}

// The area being placed, when there is one (the image record is none).
ImageRec* ActiveArea() {
  ImageRec* a = GetActiveArea();
  return a == &Image ? nullptr : a;
}

// The setting a control edits: while an area is active its spray, pattern,
// softness and opacity are the area's placing values (its tail; opacity is
// the area's density), the rest those of Dw.
uint8_t* SettingOf(int id) {
  // The pointer goes straight into the active area or Dw, so fetch it again rather than keep it
  // across a change of area. GC_DENSITY stays with Dw even while an area is active. Null for any
  // other id is how the edit and scroll handlers recognise controls that are not byte settings.
  DrawSettings& s = Dw.settings;
  if (ImageRec* a = ActiveArea()) {
    switch (id) {
      case GC_SPRAY: return &a->area.spray;
      case GC_PATTERN: return &a->area.pattern;
      case GC_SOFTNESS: return &a->area.softness;
      case GC_OPACITY: return &a->area.density;
      default: break;
    }
  }
  switch (id) {
    case GC_SPRAY: return &s.spray;
    case GC_PATTERN: return &s.pattern;
    case GC_SOFTNESS: return &s.softness;
    case GC_OPACITY: return &s.opacity;
    case GC_DENSITY: return &s.density;
    default: return nullptr;
  }
}

// A colour or layer shown in a box of the move, copy, riserva and ops modes.
void ShowLayerBox(int id, uint32_t value) {
  // In a layered image layer 0 is shown as "S" and the others by number. An index past the layers
  // or colours still shows its text, with the colour left at 0.
  char text[16];
  uint32_t colour = 0;
  if (Layered()) {
    if (value == 0) std::snprintf(text, sizeof text, "S");
    else std::snprintf(text, sizeof text, "%u", value);
    if (value < static_cast<uint32_t>(Image.n_layers)) {
      const LayerRec& l = Image.layers[value];
      colour = Word(l.r, l.g, l.b);
    }
  } else {
    std::snprintf(text, sizeof text, "%u", value);
    if (Image.colors && value < Image.ncolors) colour = Word(Image.colors[value].r, Image.colors[value].g, Image.colors[value].b);
  }
  if (IsOpen()) GC_Ui->set_color(id, text, colour);
}

// The entries a colour popup offers: the layers, or the image's colours.
int PopupEnd() { return Layered() ? Image.n_layers : static_cast<int>(Image.ncolors); }

void Refresh() {
  GC_DrawPen(1);
  GC_UpdateValues();
  ZK_SetCursor(16384);
}

// Relies on the filter modes having consecutive ids from DW_MODE_CLEAN to DW_MODE_EMBOSS; a mode
// numbered between them would count as a filter too.
bool IsFilter(int func) { return func >= DW_MODE_CLEAN && func <= DW_MODE_EMBOSS; }

}  // namespace

// ---------------------------------------------------------------------------
// Commands

void GC_MakeNoiseList() {
  // A filled first entry marks the list as built, so later openings reuse it.
  if (GC_NoiseList[0]) return;
  static const int angles[8] = {165, 160, 150, 120, 60, 30, 20, 15};
  GC_NoiseList[0] = MSX[209];
  GC_NoiseList[1] = MSX[397];
  for (int i = 0; i < 8; ++i) {
    // The degree sign of Mac Roman.
    std::snprintf(noise_texts[i], sizeof noise_texts[i], "%.*s %d%c", MSG_SLOT_BYTES - 1, MSX[396], angles[i], static_cast<char>(0xA1));
    GC_NoiseList[2 + i] = noise_texts[i];
  }
  GC_NoiseList[GC_NOISE_ITEMS] = nullptr;
}

// Takes window commands by code: 3 opens, 4 closes, 5 and 6 redraw, 7 toggles by calling itself
// with 3 or 4, 12 rebuilds the mode list and visibility, 32 hides an undocked panel. Other codes
// are ignored.
void GraphicContext(int code) {
  PrefsWindowRec& r = Cfg.win_graphic_context;
  switch (code) {
    case 3:
      if (GC_Open || !GC_Ui) return;
      GC_MakeNoiseList();
      r.open = 1;
      r.width = GC_WIDTH;
      r.height = GC_HEIGHT;
      // The preference record is marked open before the window is made, and the mark is taken back
      // if opening fails, leaving GC_Open at 0.
      if (!GC_Ui->open((r.flags & PREFS_WIN_DOCKED) ? 1 : 0)) {
        r.open = 0;
        return;
      }
      // Must be set before the three updates below, since they skip the controls while IsOpen is
      // false. The list comes first because it may change the mode that the other two read.
      GC_Open = 1;
      GC_SetFuncList();
      GC_UpdateValues();
      GC_UpdateFunc();
      GC_Ui->redraw();
      return;
    case 4:
      if (!GC_Open) return;
      // Cleared before the window closes, so that an update arriving during the close finds the
      // panel shut and leaves its controls alone.
      GC_Open = 0;
      r.open = 0;
      GC_Ui->close();
      return;
    case 5:
    case 6:
      if (IsOpen()) GC_Ui->redraw();
      return;
    case 7:
      GraphicContext(GC_Open ? 4 : 3);
      return;
    case 12:
      GC_SetFuncList();
      GC_UpdateFunc();
      return;
    case 32:
      if (IsOpen() && !(r.flags & PREFS_WIN_DOCKED)) GC_Ui->hide();
      return;
    default: return;
  }
}

void GC_SetMode(int mode) {
  GCmode = mode;
  GC_UpdateValues();
  GC_UpdateFunc();
  GraphicContext(5);
}

void GC_ShowControls(const int* ids, int show) {
  // The id list ends with 0; a null list shows nothing.
  for (; ids && *ids; ++ids) Show(*ids, show != 0);
}

// ---------------------------------------------------------------------------
// The write-mode list

void GC_SetFuncList() {
  // Works even with the panel closed, because it also corrects Dw: a mode the current image type
  // does not offer is replaced by the normal mode. Call it after a change of image type or mode.
  DrawSettings& s = Dw.settings;
  GC_Count = 0;
  int selected = -1;
  const int type = Image.image_type;
  const bool ways = type == IMG_TYPE_INDEXED && Image.n_colorways > 0;
  if (type >= 1 && type <= 6) {
    // The types word has three bits per image type and the lowest of each group is tested: type 1
    // uses bit 0, type 3 uses bit 6.
    const uint32_t bit = 1u << ((type - 1) * 3);
    for (const FuncListEntry* e = FuncList; e->label && GC_Count < GC_LIST_MAX; ++e) {
      if (!(e->types & bit)) continue;
      const int id = static_cast<int>(e->id & 0xFF);
      // An indexed image with colorways loses the texture mode and the modes from smooth to
      // emboss, so these also drop out of Dw when they were current.
      if (ways && (id == DW_MODE_TEXTURE || (id >= DW_MODE_SMOOTH && id <= DW_MODE_EMBOSS))) continue;
      if (id == s.func && id != DW_MODE_SEPARATOR && selected < 0) selected = GC_Count;
      GC_Labels[GC_Count] = e->label;
      F_ids[GC_Count] = id;
      ++GC_Count;
    }
  }
  GC_Labels[GC_Count] = nullptr;
  // Nothing matched, so the mode falls back to normal and the first row is marked. With an empty
  // list the toolkit is given -1 instead of a row.
  if (selected < 0) {
    s.func = DW_MODE_NORMAL;
    selected = 0;
  }
  if (IsOpen()) GC_Ui->set_list(GC_FUNCS, GC_Labels, GC_Count ? selected : -1);
}

// ---------------------------------------------------------------------------
// Visible controls

void GC_UpdateFunc() {
  if (!IsOpen()) return;
  const DrawSettings& s = Dw.settings;
  const bool draw = Drawing();
  const int f = s.func, t = s.pressure_target;
  for (int id : {GC_FUNCS_LABEL, GC_FUNCS}) Show(id, draw);
  GC_Ui->enable(GC_PRESSURE, draw);
  for (int id = GC_MEMORY_FIRST; id <= GC_MEMORY_LAST; ++id) GC_Ui->enable(id, draw);
  // When pressure drives the radius, the fixed radius list is hidden and the minimum and maximum
  // edits are placed further down for the same filter modes.
  const bool filter = draw && t != DW_PRESSURE_RADIUS && IsFilter(f);
  Show(GC_RADIUS, filter);
  Show(GC_RESERVE, draw && f == DW_MODE_NORMAL && Layered());
  // Colour and density controls have their own rules, which depend on the image type as well as
  // the mode, so they are settled there and not repeated here.
  GC_UpdateColors();
  Show(GC_TRANSF_SETUP, draw && f == DW_MODE_TRANSF);
  Show(GC_TRANSF_APPLY, draw && f == DW_MODE_TRANSF);
  for (int id : {GC_FROM, GC_ARROW, GC_TO}) Show(id, draw && (f == DW_MODE_MOVE || f == DW_MODE_COPY));
  for (int id : {GC_RFROM, GC_RARROW, GC_RTO}) Show(id, draw && f == DW_MODE_RISERVA);
  Show(GC_TEXTURE, draw && f == DW_MODE_TEXTURE);
  for (int id = GC_OPS_RES; id <= GC_OPS_OP2; ++id) Show(id, draw && f == DW_MODE_OPS);
  Show(GC_NOISE, draw && f == DW_MODE_NOISE);
  Show(GC_CLEAN, draw && f == DW_MODE_CLEAN);
  Show(GC_EDGE, draw && f == DW_MODE_EDGE);
  Show(GC_MASKS, draw && f == DW_MODE_MASK);
  // Pressure: the controlled setting's own controls make room for its marker.
  const bool size = draw && t == DW_PRESSURE_SIZE;
  for (int id : {GC_P_SIZE, GC_MIN_LABEL, GC_MAX_LABEL}) Show(id, size);
  Show(GC_ASPECT, draw && !size);
  Show(GC_SIZE, draw && !size);
  struct Row {
    int target, marker, slider;
  };
  static const Row rows[] = {{DW_PRESSURE_SPRAY, GC_P_SPRAY, GC_SPRAY},
                             {DW_PRESSURE_PATTERN, GC_P_PATTERN, GC_PATTERN},
                             {DW_PRESSURE_SOFTNESS, GC_P_SOFTNESS, GC_SOFTNESS},
                             {DW_PRESSURE_OPACITY, GC_P_OPACITY, GC_OPACITY}};
  for (const Row& row : rows) {
    // Outside drawing mode no row counts as pressed, so the four sliders and their edits stay
    // visible whatever the pressure target is.
    const bool pressed = draw && t == row.target;
    Show(row.marker, pressed);
    Show(row.slider, !pressed);
    Show(row.slider + GC_EDIT, !pressed);
  }
  Show(GC_P_DENSITY, draw && t == DW_PRESSURE_DENSITY && f == DW_MODE_NORMAL);
  Show(GC_P_RADIUS, false);  // its place belongs to the range edits
  GC_Ui->set_text(GC_SOFT_UNIT, GCmode ? "mm" : "%");
  // The range edits, placed for the target.
  struct Place {
    int x288, y288, x290, y290, width;
  };
  Place p{};
  bool place = draw;
  switch (t) {
    case DW_PRESSURE_SIZE: p = {52, 45, 52, 75, 45}; break;
    case DW_PRESSURE_SPRAY: p = {279, 5, 314, 5, 35}; break;
    case DW_PRESSURE_PATTERN: p = {279, 30, 314, 30, 35}; break;
    case DW_PRESSURE_SOFTNESS: p = {279, 55, 314, 55, 35}; break;
    case DW_PRESSURE_OPACITY: p = {279, 80, 314, 80, 35}; break;
    case DW_PRESSURE_RADIUS:
      p = {197, 110, 245, 110, 48};
      place = place && IsFilter(f);
      break;
    case DW_PRESSURE_DENSITY:
      p = {279, 110, 314, 110, 35};
      place = place && f == DW_MODE_NORMAL;
      break;
    default: place = false; break;
  }
  if (place) {
    GC_Ui->move(GC_P_MIN, p.x288, p.y288, p.width, 24);
    GC_Ui->move(GC_P_MAX, p.x290, p.y290, p.width, 24);
  }
  Show(GC_P_MIN, place);
  Show(GC_P_MAX, place);
}

// ---------------------------------------------------------------------------
// Values

void GC_UpdateValues() {
  if (!IsOpen()) return;
  const DrawSettings& s = Dw.settings;
  // The slider ends at 80, but the size may be larger: a size of 120 puts the slider at 80 and the
  // setting itself is not changed here.
  Value(GC_SIZE, std::min<int>(s.size, 80));
  // The middle of the slider is a round pen: aspect 1.0 gives 40 and 2.0 gives 80. GC_OnScroll
  // divides by the same 40.
  Value(GC_ASPECT, static_cast<int>(40 * s.aspect));
  for (int id : {GC_SOFTNESS, GC_SPRAY, GC_PATTERN, GC_OPACITY, GC_DENSITY}) {
    // Dereferenced without a test because SettingOf has a case for each of these five ids. An id
    // added to this loop needs one there too.
    const int v = *SettingOf(id);
    Value(id, v);
    PercentText(id + GC_EDIT, v);
  }
  // The radius is stored from 1 but the list counts from 0; GC_OnControl adds the 1 back.
  Value(GC_RADIUS, s.radius - 1);
  Value(GC_OPS_FUNC, QOPS_func);
  Value(GC_RESERVE, s.reserve);
  char text[16];
  std::snprintf(text, sizeof text, "x%d", s.spray_size);
  Text(GC_DOTS, text);
  switch (s.func) {
    case DW_MODE_TEXTURE: Value(GC_TEXTURE, s.texture); break;
    case DW_MODE_CLEAN: Value(GC_CLEAN, s.clean); break;
    case DW_MODE_MASK: Value(GC_MASKS, s.masks); break;
    case DW_MODE_NOISE: Value(GC_NOISE, NoiseMode); break;
    case DW_MODE_EDGE: Value(GC_EDGE, EdgeMode); break;
    default: break;
  }
  std::snprintf(text, sizeof text, "%d", s.pressure_min);
  Text(GC_P_MIN, text);
  std::snprintf(text, sizeof text, "%d", s.pressure_max);
  Text(GC_P_MAX, text);
}

void GC_UpdateColors() {
  if (!IsOpen()) return;
  // Chooses between a ramp with the density slider and a plain colour box, from the image type,
  // and keeps neither outside the normal mode. It is not purely display: in a layered image it
  // writes s.density, and in the ops mode it limits the QOPS layer numbers.
  DrawSettings& s = Dw.settings;
  bool ramp = false, box = false;
  char text[256] = {};
  uint32_t colour = 0;
  if (s.func == DW_MODE_NORMAL) {
    switch (Image.image_type) {
      case IMG_TYPE_BILEVEL:
        // Dark from the middle on: entry 56 gives 127 and stays white, entry 57 gives 129 and
        // turns black.
        for (int i = 0; i < GC_RAMP; ++i) GC_Ramp[i] = i * 255 / 112 < 128 ? kWhite : 0;
        ramp = true;
        break;
      case IMG_TYPE_GREYS:
        for (int i = 0; i < GC_RAMP; ++i) GC_Ramp[i] = Grey(255 - i * 255 / 112);
        ramp = true;
        break;
      case IMG_TYPE_INDEXED:
        if (Image.colors && Dw.color < Image.ncolors) {
          const ColorEntry& c = Image.colors[Dw.color];
          std::snprintf(text, sizeof text, "%d,%d,%d", c.r, c.g, c.b);
          colour = Word(c.r, c.g, c.b);
          box = true;
        }
        break;
      case IMG_TYPE_FULLCOLOR:
        // Tones count ink, so they are turned round to show light: a tone of 55 reads as 200.
        std::snprintf(text, sizeof text, "%d,%d,%d", 255 - Dw.tones[1], 255 - Dw.tones[2], 255 - Dw.tones[3]);
        colour = Layered() ? q_get_selected_rgb(0) : 0;
        box = true;
        break;
      case IMG_TYPE_CMYK:
      case IMG_TYPE_LAYERED: {
        if (!Layered()) break;
        const uint32_t q = q_get_selected_rgb(1);
        int first = -1;
        bool mixed = false;
        for (int L = 0; L < Image.n_layers && L < DW_LAYER_MAX; ++L) {
          if (!Dw.selected[L]) continue;
          if (first < 0) {
            first = L;
            // The first selected layer supplies the density for the slider. If another selected
            // layer has a different tone, one slider cannot stand for them, and the box below
            // lists the tones instead.
            s.density = Dw.tones[L];
            Value(GC_DENSITY, s.density);
            PercentText(GC_DENSITY + GC_EDIT, s.density);
          } else if (Dw.tones[L] != Dw.tones[first]) {
            mixed = true;
          }
        }
        if (mixed) {
          size_t used = 0;
          // Layer 0 is left out of the list. The margin of 8 leaves room for one more percentage
          // and its comma, and the last comma is then overwritten by the terminator.
          for (int L = 1; L < Image.n_layers && L < DW_LAYER_MAX && used + 8 < sizeof text; ++L)
            used += static_cast<size_t>(std::snprintf(text + used, sizeof text - used, "%d,", Percent(Dw.tones[L])));
          if (used) text[used - 1] = 0;
          colour = q_get_selected_rgb(0);
          box = true;
        } else {
          for (int i = 0; i < GC_RAMP; ++i) {
            // Blends from white at entry 0 to the selected colour at entry 112. For a red of 31,
            // entry 56 gives (56 x 31 + 56 x 255) / 112 = 143.
            const int r = (i * static_cast<int>(q & 0xFF) + (112 - i) * 255) / 112;
            const int g = (i * static_cast<int>((q >> 8) & 0xFF) + (112 - i) * 255) / 112;
            const int b = (i * static_cast<int>((q >> 16) & 0xFF) + (112 - i) * 255) / 112;
            GC_Ramp[i] = Word(r, g, b);
          }
          ramp = true;
        }
        break;
      }
      default: break;
    }
  }
  // The density under pressure shows its marker in the slider's place.
  const bool pressed = s.pressure_target == DW_PRESSURE_DENSITY;
  const bool shown = GCmode != 1;
  const bool slider = ramp && shown && !pressed;
  GC_Ui->set_ramp(slider ? GC_Ramp : nullptr, slider ? GC_RAMP : 0);
  // The int braces give the list elements one type, which a braced list in a range loop requires.
  for (int id : {int{GC_DENSITY}, GC_DENSITY + GC_EDIT, int{GC_DENSITY_UNIT}}) Show(id, slider);
  if (box) GC_Ui->set_color(GC_COLOR, text, colour);
  Show(GC_COLOR, box && shown && !pressed);
  const int f = s.func;
  if (f == DW_MODE_MOVE || f == DW_MODE_COPY || f == DW_MODE_RISERVA) {
    ShowLayerBox(GC_FROM, Dw.from_layer);
    ShowLayerBox(GC_RFROM, Dw.from_layer);
    ShowLayerBox(GC_TO, Dw.to_layer);
    ShowLayerBox(GC_RTO, Dw.to_layer);
  }
  if (f == DW_MODE_OPS) {
    // Without layers the count minus one would be -1, and std::clamp needs an upper limit not
    // below the lower one.
    const int top = std::max(Image.n_layers - 1, 0);
    QOPS_res = std::clamp(QOPS_res, 0, top);
    QOPS_op1 = std::clamp(QOPS_op1, 0, top);
    QOPS_op2 = std::clamp(QOPS_op2, 0, top);
    if (Layered()) {
      ShowLayerBox(GC_OPS_RES, static_cast<uint32_t>(QOPS_res));
      ShowLayerBox(GC_OPS_OP1, static_cast<uint32_t>(QOPS_op1));
      ShowLayerBox(GC_OPS_OP2, static_cast<uint32_t>(QOPS_op2));
    }
  }
}

// ---------------------------------------------------------------------------
// Memories

void GC_Memory(int id) {
  // With Control held the current settings are stored in the slot, otherwise the slot is recalled;
  // 0 just drops the mark, which handlers do after changing a setting. Pressing the lit memory
  // again recalls nothing.
  if (id == 0) {
    GC_mem = 0;
  } else if (id >= GC_MEMORY_FIRST && id <= GC_MEMORY_LAST) {
    const int n = id - 240;
    const bool control = SH_Inp && (SH_Inp->state & XS_CONTROL);
    uint8_t* slot = Cfg.draw_memories[n - 1];
    static_assert(sizeof Cfg.draw_memories[0] == sizeof(DrawSettings));
    if (n != GC_mem || control) {
      if (control) {
        DrawSettings copy = Dw.settings;
        copy.used = 1;
        std::memcpy(slot, &copy, sizeof copy);
        Beep();
        GC_mem = n;
      } else {
        // The slot is checked in a local copy, so a refused memory leaves both Dw and the stored
        // bytes as they were. The mode is replaced before the validity test, so a memory that
        // merely has an unsuitable mode can still be recalled.
        DrawSettings m;
        std::memcpy(&m, slot, sizeof m);
        // A mode the image type lacks (or that the table does not hold)
        // falls back to the normal mode. Memories come from the preferences
        // file: only a used memory whose values are all in range is recalled.
        const int type = Image.image_type;
        const FuncListEntry* row = DW_FindFunc(m.func);
        if (!row || !row->init || !(type >= 1 && type <= 6 && (row->types & (1u << ((type - 1) * 3)))))
          m.func = DW_MODE_NORMAL;
        if (m.used == 1 && DW_ValidSettings(&m, type)) {
          Dw.settings = m;
          DW_BuildDashMask();
          GC_DrawPen(1);
          GC_UpdateValues();
          ZK_SetCursor(16384);
          GC_mem = n;
        } else {
          GC_mem = 0;
        }
      }
    }
  }
  // A recall may have brought another mode, so the list is rebuilt to mark it. The buttons are
  // then set one by one, which leaves at most one lit.
  GC_SetFuncList();
  for (int k = 1; k <= DW_MEMORIES; ++k) Value(240 + k, k == GC_mem ? 1 : 0);
}

// ---------------------------------------------------------------------------
// Events

void GC_OnControl(int id, int chosen) {
  DrawSettings& s = Dw.settings;
  // Remembered so that the end of the method can tell a new pressure target from other changes.
  // The switch applies the event; the range, fill mode, graphic context and visibility are then
  // brought up to date for whatever was changed.
  const int old_target = s.pressure_target;
  switch (id) {
    case GC_DOTS: {
      static const char* const dots[] = {"x1", "x2", "x3", "x4", nullptr};
      const int k = GC_Ui ? GC_Ui->popup(dots, s.spray_size - 1) : -1;
      if (k >= 0 && k < 4) {
        s.spray_size = static_cast<uint8_t>(k + 1);
        GC_Memory(0);
        GC_UpdateValues();
      }
      break;
    }
    case GC_FUNCS:
      // Separator rows and rows outside the list keep the current mode.
      if (chosen >= 0 && chosen < GC_Count && F_ids[chosen] != DW_MODE_SEPARATOR) s.func = static_cast<uint8_t>(F_ids[chosen]);
      GC_Memory(0);
      GC_UpdateValues();
      break;
    case GC_RESERVE:
      s.reserve = s.reserve ? 0 : 1;
      GC_UpdateFunc();
      GC_UpdateValues();
      GC_Memory(0);
      if (ActFunc == DW_FUNC_TEXT) PostEvent(1031);
      break;
    case GC_TRANSF_SETUP: S_transf(); break;
    case GC_TRANSF_APPLY: A_transf(); break;
    case GC_FROM:
    case GC_RFROM:
      Dw.from_layer = static_cast<uint32_t>(ColorsPopup(static_cast<int>(Dw.from_layer), 0, 0, PopupEnd()));
      break;
    case GC_TO:
    case GC_RTO:
      Dw.to_layer = static_cast<uint32_t>(ColorsPopup(static_cast<int>(Dw.to_layer), 0, 0, PopupEnd()));
      break;
    case GC_TEXTURE:
    case GC_RADIUS:
    case GC_CLEAN:
    case GC_MASKS:
    case GC_NOISE:
    case GC_EDGE:
      if (chosen >= 0) {
        if (id == GC_TEXTURE) s.texture = static_cast<uint8_t>(std::min(chosen, 1));
        // List row 0 is radius 1 and row 6 is radius 7, the largest.
        if (id == GC_RADIUS) s.radius = static_cast<uint8_t>(std::min(chosen + 1, 7));
        if (id == GC_CLEAN) s.clean = static_cast<uint8_t>(std::min(chosen, 4));
        if (id == GC_MASKS) s.masks = static_cast<uint8_t>(std::min(chosen, 2));
        if (id == GC_NOISE) NoiseMode = static_cast<uint8_t>(std::min(chosen, GC_NOISE_ITEMS - 1));
        if (id == GC_EDGE) EdgeMode = static_cast<uint8_t>(std::min(chosen, 2));
      }
      GC_Memory(0);
      break;
    case GC_OPS_RES: QOPS_res = ColorsPopup(QOPS_res, 0, 0, PopupEnd()); break;
    case GC_OPS_OP1: QOPS_op1 = ColorsPopup(QOPS_op1, 0, 0, PopupEnd()); break;
    case GC_OPS_OP2: QOPS_op2 = ColorsPopup(QOPS_op2, 0, 0, PopupEnd()); break;
    case GC_OPS_FUNC:
      if (chosen >= 0 && chosen <= 5) QOPS_func = chosen;
      break;
    case GC_P_SIZE: s.pressure_target = DW_PRESSURE_SIZE; break;
    case GC_P_SPRAY: s.pressure_target = DW_PRESSURE_SPRAY; break;
    // The pressure menu's pattern entry has the pattern slider's id, which
    // as a slider sends only scroll events.
    case GC_PATTERN: s.pressure_target = DW_PRESSURE_PATTERN; break;
    case GC_P_SOFTNESS: s.pressure_target = DW_PRESSURE_SOFTNESS; break;
    case GC_P_OPACITY: s.pressure_target = DW_PRESSURE_OPACITY; break;
    case GC_P_DENSITY: s.pressure_target = DW_PRESSURE_DENSITY; break;
    case GC_P_RADIUS: s.pressure_target = DW_PRESSURE_RADIUS; break;
    case GC_P_OFF: s.pressure_target = DW_PRESSURE_NONE; break;
    case GC_P_CURVE: PressureProperties(); break;
    default:
      if (id >= GC_MEMORY_FIRST && id <= GC_MEMORY_LAST) GC_Memory(id);
      break;
  }
  const int t = s.pressure_target;
  // Targets outside this span leave P_min and P_max as they were. The widest range, 1 to 250 for
  // the size, still fits the byte fields.
  if (t >= DW_PRESSURE_SIZE && t <= DW_PRESSURE_SOFTNESS) {
    if (t == DW_PRESSURE_SIZE) {
      P_min = 1;
      P_max = 250;
    } else if (t == DW_PRESSURE_RADIUS) {
      P_min = 1;
      P_max = 7;
    } else {
      P_min = 0;
      P_max = 100;
    }
  }
  // The old limits were typed for another quantity, so a new target starts with its full range:
  // going from size to radius replaces, say, 20 to 200 with 1 to 7.
  if (t != old_target) {
    s.pressure_min = static_cast<uint8_t>(P_min);
    s.pressure_max = static_cast<uint8_t>(P_max);
    GC_UpdateValues();
  }
  GetFillMode();
  SetGraphicContext(0);
  // The change may leave the active function unusable, in which case function 0 takes over with a
  // beep. Visibility is updated last, from the settled state.
  if (!IsValidDrawFunc(ActFunc)) {
    Beep();
    SetFunction(0, 1);
  }
  GC_UpdateFunc();
}

void GC_OnEditReturn(int id, int n) {
  DrawSettings& s = Dw.settings;
  if (id == GC_P_MIN || id == GC_P_MAX) {
    // A number outside the target's range leaves that end as it was.
    if (n < P_min || n > P_max) return;
    if (id == GC_P_MIN) {
      s.pressure_min = static_cast<uint8_t>(n);
      // The end just typed wins and pushes the other: a minimum of 60 with a maximum of 40 makes
      // both 60.
      if (s.pressure_max < s.pressure_min) s.pressure_max = s.pressure_min;
    }
    if (id == GC_P_MAX) {
      s.pressure_max = static_cast<uint8_t>(n);
      if (s.pressure_min > s.pressure_max) s.pressure_min = s.pressure_max;
    }
  } else if (uint8_t* field = SettingOf(id - GC_EDIT)) {
    *field = static_cast<uint8_t>(FromPercent(n));
    if (id - GC_EDIT == GC_DENSITY) DW_SetDensity(s.density);
  } else {
    return;
  }
  if (ActiveArea()) Area_update();
  else GC_DrawPen(1);
  GC_UpdateValues();
  SetGraphicContext(0);
  GC_Memory(0);
}

void GC_OnScroll(int id, int v, int dragging) {
  DrawSettings& s = Dw.settings;
  // During a drag only the value, the pen picture and the percentage follow the slider; the
  // costlier steps wait for the release, when dragging is 0.
  if (uint8_t* field = SettingOf(id)) {
    *field = static_cast<uint8_t>(std::clamp(v, 0, 255));
  } else if (id == GC_ASPECT) {
    s.aspect = std::clamp(v, 0, 80) / 40.0;
  } else if (id == GC_SIZE) {
    s.size = static_cast<uint16_t>(std::clamp(v, 1, 80));
  } else {
    return;
  }
  const bool area = ActiveArea() != nullptr;
  // With an area active the byte sliders do not alter the pen, but aspect and size still belong to
  // Dw and need a rebuild.
  if (!area || id == GC_ASPECT || id == GC_SIZE) GC_DrawPen(1);
  if (SettingOf(id) && !area) PercentText(id + GC_EDIT, std::clamp(v, 0, 255));
  if (dragging) return;
  if (area) {
    Area_update();
    return;
  }
  if (id == GC_DENSITY) DW_SetDensity(s.density);
  ZK_SetCursor(16384);
  SetGraphicContext(0);
  GC_Memory(0);
  if (ActFunc == DW_FUNC_TEXT) PostEvent(1031);
}

void GC_OnClick(int x, int y, int option) {
  // A click on the preview opens the pen setup, or starts a rotation with option held. The 16 by
  // 16 pixel square at 7,87 puts the angle back to 0.
  if (x >= GC_PREVIEW_X && x < GC_PREVIEW_X + GC_PREVIEW && y >= GC_PREVIEW_Y && y < GC_PREVIEW_Y + GC_PREVIEW) {
    if (option) PenRotate();
    else PenSetup(3);
    Refresh();
  } else if (x >= 7 && x < 23 && y >= 87 && y < 103) {
    Dw.settings.angle = 0.0;
    GC_DrawPen(1);
    ZK_SetCursor(16384);
  }
}

// ---------------------------------------------------------------------------
// Pen preview and rotation

void GC_Reset() {
  GCmode = 0;
  GC_mem = 0;
  P_min = P_max = 0;
  preview_shift = -1;
  // Reseeding makes the grain of the preview repeat from the same sequence after a reset.
  preview_random.seed(12345);
  rotate_offset = 0.0;
}

// The angle is taken around the point 63,47 and, with x as the first argument, is 0 straight below
// it and a quarter turn to its right.
double GC_PointerAngle(int x, int y) { return std::atan2(static_cast<double>(x - 63), static_cast<double>(y - 47)); }

// Keeps the pen from jumping when the drag begins: with the pen at 0.5 and the pointer at 1.2 the
// offset is 0.7, so moving to 1.3 turns the pen to 0.6. Call it before GC_RotateMove.
void GC_RotateStart(int x, int y) { rotate_offset = GC_PointerAngle(x, y) - Dw.settings.angle; }

void GC_RotateMove(int x, int y) {
  Dw.settings.angle = GC_PointerAngle(x, y) - rotate_offset;
  GC_DrawPen(1);
}

void PenRotate() {
  if (IsOpen() && GC_Ui->rotate) GC_Ui->rotate();
}

void GC_DrawPen(int rebuild) {
  // Rebuilding comes before the test for an open panel, because Dw.pen must follow the settings
  // even when nothing is displayed. Pass 1 after changing shape, size, aspect, angle or softness;
  // another value redraws the existing picture.
  const DrawSettings& s = Dw.settings;
  if (preview_shift < 0) {
    // Counts the halvings down to 1: a divisor of 8 gives a shift of 3. Raising it to at least 1
    // makes a zero or negative divisor mean no shift.
    int d = std::max(GetACBdivisor(), 1);
    preview_shift = 0;
    while (d > 1) {
      d >>= 1;
      ++preview_shift;
    }
  }
  // A panel opened before the first pen was built shows the current one.
  static bool built = false;
  if (rebuild == 1 || !built) {
    built = true;
    PenShape& pen = Dw.pen;
    MakePenShape(s.shape, s.size, s.aspect, s.angle, s.softness, &pen);
    std::fill(std::begin(GC_Preview), std::end(GC_Preview), kWhite);
    const int w = pen.width, h = pen.height;
    const bool indexed = Image.image_type == IMG_TYPE_INDEXED;
    // Draws pen cell c,r at preview pixel px,py, dropping anything outside either one. Spray thins
    // the pixels at random: at 127 the values 0 to 127 pass, which is half of them. The pattern
    // then drops pixels whose screen value is above it.
    auto plot = [&](int px, int py, int c, int r) {
      if (px < 0 || py < 0 || px >= GC_PREVIEW || py >= GC_PREVIEW) return;
      if (!pen.shade || c < 0 || r < 0 || c >= w || r >= h) return;
      int g = 255 - std::min(pen.shade[static_cast<size_t>(r) * w + c] >> preview_shift, 255);
      if (g == 255) return;
      if (s.spray < 255 && static_cast<int>(preview_random() & 255) > s.spray) return;
      if (s.pattern < 255 && Gl.screener && EFX_GetValue(Gl.screener, px, py) > s.pattern) return;
      // An indexed image has no greys to show, so the shade becomes a density of black dots: a g
      // of 64 turns white for 64 of the 256 random values.
      if (indexed) g = static_cast<int>(preview_random() & 255) < g ? 255 : 0;
      GC_Preview[py * GC_PREVIEW + px] = Grey(g);
    };
    // A pen too large for the preview is sampled down by one factor for both directions, which
    // keeps its proportions, and is centred. A pen twice the preview's size has k = 2 and shows
    // every second cell. Smaller pens are drawn cell for cell with their centre at 39,39.
    if (std::max(w, h) - 1 > GC_PREVIEW) {
      const double k = std::max(w, h) / static_cast<double>(GC_PREVIEW);
      const int sw = static_cast<int>(w / k), sh = static_cast<int>(h / k);
      const int ox = (GC_PREVIEW - sw) / 2, oy = (GC_PREVIEW - sh) / 2;
      for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x) plot(ox + x, oy + y, static_cast<int>(x * k), static_cast<int>(y * k));
    } else {
      for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) plot(39 - pen.cx + c, 39 - pen.cy + r, c, r);
    }
  }
  // While pressure controls the size, the pen's place holds the size marker and the range edits,
  // so the picture is not drawn over them.
  if (!IsOpen() || GCmode != 0 || s.pressure_target == DW_PRESSURE_SIZE) return;
  char size_text[24], angle_text[16];
  // The aspect is compared to three decimals, so 1.0004 still counts as round and shows a single
  // size; otherwise the built pen's width and height are shown.
  if (static_cast<int>(s.aspect * 1000) != 1000) std::snprintf(size_text, sizeof size_text, "%d,%d", Dw.pen.width, Dw.pen.height);
  else std::snprintf(size_text, sizeof size_text, "%d", s.size);
  const bool turned = s.angle != 0.0;
  // Radians to whole degrees, cut towards zero: 1.0 shows as 57.
  if (turned) std::snprintf(angle_text, sizeof angle_text, "%d", static_cast<int>(57.2957795132 * s.angle));
  GC_Ui->draw_pen(GC_Preview, size_text, turned ? angle_text : nullptr);
}

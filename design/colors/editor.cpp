// The colour editor's rules: one colour edited in six colour models (the value
// update between them, typed values, slider drags, model changes, accepting),
// the slider strips as pixels, ColorWindow's commands and the modal picker
// ColorPanel. Owns CE (one editor); the window is the interface library's
// (COL_EditorUi), and without it the editor keeps its state only.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "colorlib/colorlib.h"
#include "design/charts/charts.h"
#include "design/colors/colors.h"
#include "design/colors/editor_internal.h"
#include "design/drawing/drawing.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/shell/shell.h"
#include "design/shell/view.h"

// CE.cur.shown is the editor's working input: a typed value, a slider drag or a loaded record
// fills it, and UpdateColorFromValues spreads it through RGB and L*a*b* to the other models and
// into CE.Cnew. SetNewColor runs the opposite way first, reading Cnew into shown. The numbers in
// shown mean nothing without CE.cur.model, so a model change has to reload them before the next
// update. ColorWindow opens, feeds and closes this state, while ColorPanel wraps it in an event
// loop that ends when CE_Accept or a close is reported through SH_Inp.
const char* const Cmodel_str[CE_MODELS + 1] = {"RGB", "HSV", "CMY", "HLS", "Lab", "LCh", nullptr};
// Indexed by model, channel, then minimum and maximum; the rows must stay in the order of the CE_
// enum. Typing, dragging and handle placement all read it, so a changed limit moves all three
// together.
const int16_t Crange[CE_MODELS][3][2] = {
    {{0, 255}, {0, 255}, {0, 255}},    {{0, 360}, {0, 100}, {0, 100}},
    {{0, 100}, {0, 100}, {0, 100}},    {{0, 360}, {0, 100}, {0, 100}},
    {{0, 100}, {-127, 127}, {-127, 127}}, {{0, 100}, {0, 100}, {0, 360}},
};

ColorEditorRec CE;
const ColorEditorUi* COL_EditorUi = nullptr;

namespace {

constexpr char kGenericSrgb[] = "Generic sRGB";

int Kind(const ChartEntry& c) { return c.flags & CHART_KIND_MASK; }
// Replaces the kind bits alone; the other flags of the entry survive an edit.
void SetKind(ChartEntry& c, int kind) {
  c.flags = static_cast<uint8_t>((c.flags & ~CHART_KIND_MASK) | (kind & CHART_KIND_MASK));
}
bool LabModel(int m) { return m == CE_LAB || m == CE_LCH; }
// A stored float as the editor reads it: non-finite values are 0.
float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }
// A colour byte from a computed channel, truncated. The conversions through
// the other models come back a few millionths below a whole level (200 in
// HSV and back is 199.99998): that much is taken as the level, so that a
// colour shown in any model keeps its bytes.
uint8_t Byte(float v) { return static_cast<uint8_t>(std::clamp(Finite(v) + 1e-3f, 0.0f, 255.0f)); }

// The pointer leads into CE.cur itself, so writing through it changes the editor's state.
float* Triple(int model) {
  ColorEditorState& s = CE.cur;
  switch (model) {
    case CE_RGB: return s.rgb;
    case CE_HSV: return s.hsv;
    case CE_CMY: return s.cmy;
    case CE_HLS: return s.hls;
    case CE_LAB: return s.lab;
    default: return s.lch;
  }
}

// The library works in 0..1, the editor in degrees and percent. A negative hue is raised to 0.
void HsvOf(const float* rgb, float* out) {
  rgb_to_hsv(rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f, &out[0], &out[1], &out[2]);
  out[0] = std::max(out[0] * 360.0f, 0.0f);
  out[1] *= 100.0f;
  out[2] *= 100.0f;
}
void HlsOf(const float* rgb, float* out) {
  rgb_to_hls(rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f, &out[0], &out[1], &out[2]);
  out[0] = std::max(out[0] * 360.0f, 0.0f);
  out[1] *= 100.0f;
  out[2] *= 100.0f;
}
// Full light is no ink: 255 gives 0, 0 gives 100, and 51 gives 204 * 100 / 255 = 80.
void CmyOf(const float* rgb, float* out) {
  for (int c = 0; c < 3; ++c) out[c] = (255.0f - rgb[c]) * 100.0f / 255.0f;
}

}  // namespace

// Lab and LCh have no conversion here and would get a plain copy of the RGB values, so SetNewColor
// handles those two before calling.
void CE_FromRgb(int model, const float* rgb, float* out) {
  switch (model) {
    case CE_HSV: HsvOf(rgb, out); break;
    case CE_CMY: CmyOf(rgb, out); break;
    case CE_HLS: HlsOf(rgb, out); break;
    default: std::memcpy(out, rgb, 3 * sizeof *out); break;
  }
}

namespace {

void Redraw() {
  if (CE.open && COL_EditorUi && COL_EditorUi->redraw) COL_EditorUi->redraw();
}
void ShowValues() {
  UpdateCurrentValues();
  if (CE.open && COL_EditorUi && COL_EditorUi->values) COL_EditorUi->values();
}
void UpdateColorModel() {
  if (CE.open && COL_EditorUi && COL_EditorUi->models) COL_EditorUi->models();
}

}  // namespace

// Clearing CE also drops the callback, the caller's record and the open flag; first_open makes the
// next opening start in HSV.
void CE_Reset() {
  ColorWheel(4);
  std::memset(&CE, 0, sizeof CE);
  CE.first_open = 1;
}

// The handle is kept in Gl.srgb; as long as it is 0, each call tries the load again.
int CE_Srgb() {
  if (!Gl.srgb) Gl.srgb = CCS_Load(kGenericSrgb);
  return Gl.srgb;
}
int CE_Display() { return Gl.display_profile ? Gl.display_profile : CE_Srgb(); }

void SetNewColor() {
  ChartEntry& c = CE.Cnew;
  ColorEditorState& s = CE.cur;
  const int kind = Kind(c);
  // The model must fit the record before any value is read: an L*a*b* record moves RGB, HSV, CMY
  // or HLS to Lab but leaves LCh alone, and any other kind leaves Lab and LCh for RGB.
  if (kind == CHART_KIND_LAB && !LabModel(s.model)) s.model = CE_LAB;
  if (kind != CHART_KIND_LAB && LabModel(s.model)) s.model = CE_RGB;
  CE.out_of_gamut = 0;
  s.rgb[0] = c.red;
  s.rgb[1] = c.green;
  s.rgb[2] = c.blue;
  // An ink record is edited in RGB whatever model was current, which agrees with CE_SetModel
  // refusing it Lab and LCh.
  if (kind == CHART_KIND_INKS) {
    s.model = CE_RGB;
    std::memcpy(s.shown, s.rgb, sizeof s.shown);
  } else {
    switch (s.model) {
      case CE_LAB:
        for (int i = 0; i < 3; ++i) s.shown[i] = Finite(c.data.lab[i]);
        break;
      case CE_LCH:
        // Taken from the stored L*a*b* floats, not from the RGB bytes, so no precision is lost to
        // byte rounding.
        Lab_to_LCh(Finite(c.data.lab[0]), Finite(c.data.lab[1]), Finite(c.data.lab[2]), &s.shown[0],
                   &s.shown[1], &s.shown[2]);
        break;
      default: CE_FromRgb(s.model, s.rgb, s.shown); break;
    }
  }
  // This also rewrites Cnew: an L*a*b* record gets its red, green and blue anew from the display
  // profile.
  UpdateColorFromValues();
  ShowValues();
}

void UpdateColorFromValues() {
  ColorEditorState& s = CE.cur;
  const int m = s.model;
  CE.out_of_gamut = 0;
  // The current model's triple is the source and is not recomputed below. HSV 200, 0, 50 is a grey
  // of 127.5; converting it back would turn the chosen hue 200 into 0.
  std::memcpy(Triple(m), s.shown, sizeof s.shown);
  float* rgb = s.rgb;
  switch (m) {
    case CE_RGB: break;
    case CE_HSV:
      hsv_to_rgb(s.hsv[0] / 360.0f, s.hsv[1] / 100.0f, s.hsv[2] / 100.0f, &rgb[0], &rgb[1], &rgb[2]);
      for (int c = 0; c < 3; ++c) rgb[c] *= 255.0f;
      break;
    case CE_CMY:
      for (int c = 0; c < 3; ++c) rgb[c] = (100.0f - s.cmy[c]) * 255.0f / 100.0f;
      break;
    case CE_HLS:
      hls_to_rgb(s.hls[0] / 360.0f, s.hls[1] / 100.0f, s.hls[2] / 100.0f, &rgb[0], &rgb[1], &rgb[2]);
      for (int c = 0; c < 3; ++c) rgb[c] *= 255.0f;
      break;
    default: {
      // LCh has to become L*a*b* first, because both models share the profile conversion that
      // follows.
      if (m == CE_LCH) LCh_to_Lab(s.lch[0], s.lch[1], s.lch[2], &s.lab[0], &s.lab[1], &s.lab[2]);
      int R = 0, G = 0, B = 0;
      CE.out_of_gamut = CCS_lab_to_rgb(CE_Display(), s.lab[0], s.lab[1], s.lab[2], &R, &G, &B) != 0;
      rgb[0] = static_cast<float>(R);
      rgb[1] = static_cast<float>(G);
      rgb[2] = static_cast<float>(B);
      break;
    }
  }
  if (m != CE_HSV) HsvOf(rgb, s.hsv);
  if (m != CE_CMY) CmyOf(rgb, s.cmy);
  if (m != CE_HLS) HlsOf(rgb, s.hls);
  // Uses the same bytes that Cnew receives, so the L*a*b* values describe the stored colour and
  // not its fractions.
  if (!LabModel(m))
    CCS_rgb_to_lab(CE_Display(), Byte(rgb[0]), Byte(rgb[1]), Byte(rgb[2]), &s.lab[0], &s.lab[1], &s.lab[2]);
  // Needs s.lab finished, whether it was entered directly or just computed from RGB.
  if (m != CE_LCH) Lab_to_LCh(s.lab[0], s.lab[1], s.lab[2], &s.lch[0], &s.lch[1], &s.lch[2]);
  ChartEntry& c = CE.Cnew;
  // Read before the kind is rewritten: an ink record keeps its kind, even with conv_to_lab set.
  const bool inks = Kind(c) == CHART_KIND_INKS;
  if (!inks) SetKind(c, CHART_KIND_RGB);
  c.red = Byte(rgb[0]);
  c.green = Byte(rgb[1]);
  c.blue = Byte(rgb[2]);
  // With conv_to_lab the record becomes L*a*b* even while an RGB-based model is shown; a later
  // SetNewColor on it then switches the editor to Lab.
  if (LabModel(m) || (CE.conv_to_lab && !inks)) {
    SetKind(c, CHART_KIND_LAB);
    for (int i = 0; i < 3; ++i) c.data.lab[i] = s.lab[i];
  }
}

// Overwrites shown, so a new value placed there must go through UpdateColorFromValues first or it
// is lost.
void UpdateCurrentValues() { std::memcpy(CE.cur.shown, Triple(CE.cur.model), sizeof CE.cur.shown); }

void CE_ValueTexts(char text[3][16]) {
  // Only the text is rounded: a channel of 127.5 reads "128" while shown keeps the fraction.
  const bool two = LabModel(CE.cur.model);
  for (int k = 0; k < 3; ++k)
    std::snprintf(text[k], 16, two ? "%.2f" : "%.0f", static_cast<double>(Finite(CE.cur.shown[k])));
}

int CE_ParseValue(const char* text, int lo, int hi) {
  // 64 bits hold the step before the cap: 1000000000 * 10 + 9 would overflow an int.
  int64_t v = 0;
  bool negative = false;
  const char* p = text ? text : "";
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  // Digits past a billion only push the number further out of every range.
  for (; *p >= '0' && *p <= '9'; ++p) v = std::min<int64_t>(v * 10 + (*p - '0'), 1000000000);
  if (negative) v = -v;
  // Clamped before narrowing to int. "-200" in -127..127 gives -127, "12.7" gives 12, and empty or
  // null text gives 0 moved into the range.
  return static_cast<int>(std::clamp<int64_t>(v, lo, hi));
}

int CE_TypeValue(int k, const char* text) {
  if (k < 0 || k > 2) return 0;
  const int m = CE.cur.model;
  CE.cur.shown[k] = static_cast<float>(CE_ParseValue(text, Crange[m][k][0], Crange[m][k][1]));
  // An edited colour no longer matches its name, so the name is cleared. The callback comes last
  // and sees a finished Cnew.
  CE.Cnew.name[0] = 0;
  UpdateColorFromValues();
  ShowValues();
  Redraw();
  CE_CallBack();
  return 1;
}

int CE_DragSlider(int k, int x) {
  if (k < 0 || k > 2) return 0;
  const int m = CE.cur.model;
  const int lo = Crange[m][k][0], hi = Crange[m][k][1];
  // Inverse of CE_HandleColumn, in window coordinates. For RGB, x = 151 gives 127 * 256 / 254 =
  // 128; x = 278 gives 256, which the clamp brings to 255.
  const int v = std::clamp(lo + (x - 24) * (hi - lo + 1) / 254, lo, hi);
  CE.cur.shown[k] = static_cast<float>(v);
  CE.Cnew.name[0] = 0;
  UpdateColorFromValues();
  // Only the dragged box gets new text, and the callback is not run, unlike in CE_TypeValue.
  if (CE.open && COL_EditorUi && COL_EditorUi->set_value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", v);
    COL_EditorUi->set_value(k, text);
  }
  Redraw();
  return v;
}

int CE_SetModel(int m) {
  if (m < 0 || m >= CE_MODELS) return 0;
  if (LabModel(m) && Kind(CE.Cnew) == CHART_KIND_INKS) return 0;
  CE.Cnew.name[0] = 0;
  CE.cur.model = m;
  UpdateColorModel();
  // Loads the new model's triple into shown before the update reads it. Without this, going from
  // RGB to HSV would take a red of 200 as a hue of 200 degrees.
  ShowValues();
  UpdateColorFromValues();
  ShowValues();
  Redraw();
  CE_CallBack();
  return 1;
}

void CE_Accept(int detail) {
  C_Selected = CE.Cnew;
  SH_Inp->type = EVENT_COLOR_ACCEPTED;
  SH_Inp->detail = detail;
  // The pointer was given at opening, so the caller's record must stay valid until the editor
  // closes.
  if (CE.caller) *CE.caller = C_Selected;
}

int CE_PixelColor(int64_t value, ChartEntry* out) {
  std::memset(out, 0, sizeof *out);
  if (value < 0 || !Image.colors) return 0;
  // Without a size class the low 24 bits are the index: 0x1000005 gives entry 5.
  const uint32_t mask = RLE_size ? RLE_size->index_mask : 0xFFFFFFu;
  const uint32_t index = static_cast<uint32_t>(value) & mask;
  // A value past the palette (a damaged pixel) is not a colour.
  if (index >= Image.ncolors) return 0;
  out->red = Image.colors[index].r;
  out->green = Image.colors[index].g;
  out->blue = Image.colors[index].b;
  return 1;
}

void CE_CallBack() {
  // The callback gets the live record, not a copy.
  if (CE.callback) CE.callback(&CE.Cnew);
}

void CE_Recompute() {
  // May change the model, so the model controls are refreshed after it.
  SetNewColor();
  UpdateColorModel();
  ShowValues();
}

// ---------------------------------------------------------------------------
// Slider strips

int CE_HandleColumn(int k) {
  const int m = CE.cur.model;
  const double lo = Crange[m][k][0], hi = Crange[m][k][1];
  const double v = Finite(CE.cur.shown[k]);
  // RGB 128 gives 128 * 254 / 256 + 2 = 129; with CE_STRIP_X that is window x 151, where
  // CE_DragSlider reads 128 again.
  const double p = (v - lo) * 254.0 / (hi - lo + 1) + 2;
  // A stored colour beyond the range (a* of 150, a chroma of 180) keeps the
  // handle at the strip's end.
  return static_cast<int>(std::clamp(p, 1.0, static_cast<double>(CE_STRIP_W - 2)));
}

void DrawColorSliders() {
  const ColorEditorState& s = CE.cur;
  const int m = s.model;
  // The Lab and LCh strips are drawn through the built-in sRGB, while the edited colour itself is
  // converted with CE_Display.
  const int srgb = LabModel(m) ? CE_Srgb() : 0;
  for (int k = 0; k < 3; ++k) {
    uint32_t* px = CE.strips[k];
    for (int i = 0; i < CE_STRIP_W; ++i) {
      // A fresh copy for each column, since channel k is overwritten while the other two hold the
      // current colour.
      float v[3] = {s.shown[0], s.shown[1], s.shown[2]};
      float r = 0, g = 0, b = 0;
      int R = 0, G = 0, B = 0;
      switch (m) {
        case CE_RGB: case CE_CMY: {
          float c[3];
          if (m == CE_RGB) {
            std::memcpy(c, v, sizeof c);
          } else {
            for (int j = 0; j < 3; ++j) c[j] = (100.0f - v[j]) * 255.0f / 100.0f;
          }
          // CMY: column 257 - i takes the channel of column i.
          const int col = m == CE_RGB ? i : CE_STRIP_W - 1 - i;
          // Runs from 0 to 257 * 255 / 258 = 254. In CMY the first column gets 254, so ink grows
          // to the right.
          c[k] = static_cast<float>(col * 255 / CE_STRIP_W);
          R = static_cast<int>(Byte(c[0]));
          G = static_cast<int>(Byte(c[1]));
          B = static_cast<int>(Byte(c[2]));
          break;
        }
        case CE_HSV: case CE_HLS: {
          float f[3] = {v[0] / 360.0f, v[1] / 100.0f, v[2] / 100.0f};
          // Hue, saturation and the rest are all 0..1 here, so one formula serves any k.
          f[k] = static_cast<float>(i) / CE_STRIP_W;
          if (m == CE_HSV) hsv_to_rgb(f[0], f[1], f[2], &r, &g, &b);
          else hls_to_rgb(f[0], f[1], f[2], &r, &g, &b);
          R = Byte(r * 255.0f);
          G = Byte(g * 255.0f);
          B = Byte(b * 255.0f);
          break;
        }
        case CE_LAB: {
          // a* and b* start at -127; column 129 gives 127.5 - 127 = 0.5, close to neutral.
          v[k] = k == 0 ? static_cast<float>(i * 100) / CE_STRIP_W : static_cast<float>(i * 255) / CE_STRIP_W - 127.0f;
          CCS_lab_to_rgb(srgb, Finite(v[0]), Finite(v[1]), Finite(v[2]), &R, &G, &B);
          break;
        }
        default: {
          v[k] = k < 2 ? static_cast<float>(i * 100) / CE_STRIP_W : static_cast<float>(i * 360) / CE_STRIP_W;
          float L, a, bb;
          LCh_to_Lab(Finite(v[0]), Finite(v[1]), Finite(v[2]), &L, &a, &bb);
          CCS_lab_to_rgb(srgb, L, a, bb, &R, &G, &B);
          break;
        }
      }
      // Keeps an out-of-range channel from spilling into its neighbour in the packed pixel.
      px[i] = Q_RGB(std::clamp(R, 0, 255), std::clamp(G, 0, 255), std::clamp(B, 0, 255));
    }
    // Row 0 is copied down before the handle is drawn; afterwards the copy would wipe the handle
    // out.
    for (int row = 1; row < CE_STRIP_H; ++row) std::memcpy(px + row * CE_STRIP_W, px, CE_STRIP_W * sizeof *px);
    // p is 1..256, so p - 1 and p + 1 stay inside the 258 columns and the handle cannot wrap into
    // another row.
    const int p = CE_HandleColumn(k);
    for (int d = -1; d <= 1; ++d) {
      px[1 * CE_STRIP_W + p + d] = 0xFFFFFF;
      px[13 * CE_STRIP_W + p + d] = 0;
    }
    for (int row = 2; row <= 12; ++row) {
      px[row * CE_STRIP_W + p - 1] = 0xFFFFFF;
      px[row * CE_STRIP_W + p] = 0x808080;
      px[row * CE_STRIP_W + p + 1] = 0;
    }
  }
}

// ---------------------------------------------------------------------------
// ColorWindow and ColorPanel

int ColorWindow(int op, ColorwayFunc callback, ChartEntry* colour) {
  const ColorEditorUi* ui = COL_EditorUi;
  switch (op) {
    case 3: {
      // An open editor is only brought forward: the new callback and colour are not taken.
      if (CE.open) {
        if (ui && ui->show) ui->show();
        break;
      }
      if (CE.first_open) {
        CE.cur.model = CE_HSV;
        CE.first_open = 0;
      }
      CE.callback = callback;
      CE.caller = colour;
      if (colour) {
        CE.Cnew = *colour;
      } else {
        std::memset(&CE.Cnew, 0, sizeof CE.Cnew);
        // Without a record the editor starts from the current palette colour, or from black when
        // that index is outside the palette.
        const uint32_t i = Dw.color;
        if (Image.colors && i < Image.ncolors) {
          CE.Cnew.red = Image.colors[i].r;
          CE.Cnew.green = Image.colors[i].g;
          CE.Cnew.blue = Image.colors[i].b;
        }
      }
      // Saved before CE_Recompute, which may rewrite Cnew.
      CE.Corig = CE.Cnew;
      CE.open = 1;
      ColorWheel(3);
      CE_Recompute();
      if (ui && ui->open) ui->open();
      // Repeated after ui->open so that the newly created controls receive the model and values.
      UpdateColorModel();
      ShowValues();
      Redraw();
      break;
    }
    // All three load a colour into an open editor. 2 and 12 also make it the starting colour,
    // while 6 keeps the old one; 12 skips the callback.
    case 2: case 6: case 12:
      if (!CE.open || !colour) break;
      if (op != 6) CE.Corig = *colour;
      CE.Cnew = *colour;
      CE_Recompute();
      Redraw();
      if (op != 12) CE_CallBack();
      break;
    case 5: Redraw(); break;
    case 4:
      // Closing a closed editor leaves SH_Inp alone, so no second close event is reported.
      if (!CE.open) break;
      ColorWheel(4);
      if (ui && ui->close) ui->close();
      CE.open = 0;
      SH_Inp->type = EVENT_COLOR_WINDOW_CLOSED;
      SH_Inp->window = nullptr;
      break;
    default: break;
  }
  return SH_Inp->type;
}

int ColorPanel(ColorwayFunc callback, ChartEntry* colour) {
  Menu(10);
  ZK_SetCursor(1027);
  ColorWindow(3, callback, colour);
  int accepted = 0;
  for (bool done = false; !done;) {
    const int type = WaitEvent();
    switch (type) {
      case XE_PRESS1: {
        ChartEntry e;
        // CE_PixelColor is tested last, so e is used only once it has been filled. A press on an
        // image with layers is ignored.
        if (SH_Inp->window && SH_Inp->window == Gl.canvas_window && Image.n_layers == 0 &&
            CE_PixelColor(Mouse.color, &e))
          ColorWindow(2, nullptr, &e);
        break;
      }
      case EVENT_COLOR_PICKED: case EVENT_COLOR_CHOSEN: ColorWindow(6, nullptr, &C_Selected); break;
      case EVENT_COLOR_ACCEPTED: accepted = 1; done = true; break;
      // Nothing more will come (0), or the function changed: not accepted.
      case 0: case 1030: case XE_PRESS2: case EVENT_COLOR_WINDOW_CLOSED: done = true; break;
      default: break;
    }
  }
  ZK_SetCursor(2048);
  CurrentColor(5, 0);
  // Does nothing if the window was already closed. The result is kept in accepted because this
  // close overwrites SH_Inp->type; without an accept, the caller's record is not written here.
  ColorWindow(4, nullptr, nullptr);
  Menu(11);
  return accepted;
}

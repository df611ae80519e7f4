// The colour wheel of the editor: the hue and saturation disc (also built at
// other sizes for the full colour table), the a*/b* and L*/chroma planes, the
// cross of the current colour, and the mappings between disc pixels and hue
// and saturation. Owns CWheel's three 154 x 154 pictures (malloc'd).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "colorlib/colorlib.h"
#include "design/colors/colors.h"
#include "design/colors/editor_internal.h"
#include "design/imagestore/layers.h"

// Renders the picture from which a colour is picked and marks the current colour on it. Data runs
// through three buffers: s_wheel keeps the full-brightness disc, l_wheel the disc or plane for the
// current colour, and wheel a copy of l_wheel with the cross drawn in. ColorWheel(3) has to
// allocate them before CE_BuildWheel does anything; the last model, key and cross position let it
// skip needless redrawing. CE_WheelPoint goes the other way, from a picked pixel to the editor's
// values.
ColorWheelImages CWheel = {nullptr, nullptr, nullptr, -1, -1, -1, -1};

namespace {

constexpr int kN = CE_WHEEL;
constexpr uint32_t kOutside = 0x01000000u;  // spare byte of a disc pixel outside the disc

// A float as an int without overflow (non-finite: 0).
int Whole(double v) { return std::isfinite(v) ? static_cast<int>(std::clamp(v, -1e6, 1e6)) : 0; }

bool LabModel(int m) { return m == CE_LAB || m == CE_LCH; }

// Gives the one component the picture does not span, so that a change of it calls for a new
// picture: lightness, hue, or the brightness turned round and scaled (100 gives 0, 50 gives
// 12750). Fractions are cut, so a lightness going from 50.2 to 50.9 keeps the picture.
int Key() {
  const ColorEditorState& s = CE.cur;
  if (s.model == CE_LAB) return Whole(s.lab[0]);
  if (s.model == CE_LCH) return Whole(s.lch[2]);
  return Whole((100.0 - s.hsv[2]) * 255.0);
}

// Column and row are the two free axes. For CE_LAB pixel 0 stands for -127 and pixel 153 for about
// 126.3; otherwise the column is the lightness and the row the chroma, both from 0 to about 99.4.
void BuildPlane(int model) {
  const ColorEditorState& s = CE.cur;
  const int srgb = CE_Srgb();
  // A row at a time through the colour library: the values are computed as
  // floats, as one colour's conversion takes them.
  double lab[3 * kN];
  uint8_t rgb[3 * kN];
  for (int j = 0; j < kN; ++j) {
    for (int i = 0; i < kN; ++i) {
      float L, a, b;
      if (model == CE_LAB) {
        L = s.lab[0];
        a = static_cast<float>(i * 255.0 / kN - 127);
        b = static_cast<float>(j * 255.0 / kN - 127);
      } else {
        LCh_to_Lab(static_cast<float>(i * 100.0 / kN), static_cast<float>(j * 100.0 / kN), s.lch[2], &L, &a, &b);
      }
      lab[3 * i] = L;
      lab[3 * i + 1] = a;
      lab[3 * i + 2] = b;
    }
    if (!CCS_lab_to_rgb_row(srgb, lab, kN, rgb)) std::memset(rgb, 0, sizeof rgb);
    for (int i = 0; i < kN; ++i) CWheel.l_wheel[j * kN + i] = Q_RGB(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
  }
}

void BuildDisc() {
  const double v = std::clamp(static_cast<double>(CE.cur.hsv[2]), 0.0, 100.0) / 100.0;
  for (int p = 0; p < kN * kN; ++p) {
    // Scaling starts from s_wheel, not from the last result, so going dark and bright again loses
    // nothing; a byte of 200 at brightness 50 becomes 100.
    const uint32_t s = CWheel.s_wheel[p];
    if (s & kOutside) {
      CWheel.l_wheel[p] = 0xFFFFFFFFu;
      continue;
    }
    uint32_t out = 0;
    for (int c = 0; c < 3; ++c) out |= static_cast<uint32_t>(((s >> (8 * c)) & 0xFF) * v) << (8 * c);
    CWheel.l_wheel[p] = out;
  }
}

}  // namespace

uint32_t* CreateColorWheel(int size) {
  if (size <= 0 || size > 4096) return nullptr;
  auto* px = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * size * size));
  if (!px) return nullptr;
  const int half = size / 2;
  constexpr double kTurn = 2 * std::numbers::pi;
  for (int r = 0; r < size; ++r) {
    for (int k = 0; k < size; ++k) {
      const double angle = std::atan2(half - r, k - half);
      // Adding a full turn before fmod lifts the negative angles of the lower half: straight down
      // is -pi/2 and comes out as hue 0.75.
      const double hue = std::fmod(kTurn + angle, kTurn) / kTurn;
      const int sq = (r - half) * (r - half) + (k - half) * (k - half);
      // For 154 pixels the radius is 0.95 * 77 = 73.15, so a fully saturated colour, which
      // hs_to_xy puts 73 pixels out, still lands on the disc.
      const double ratio = std::sqrt(static_cast<double>(sq)) / (0.95 * half);
      if (ratio > 1.0) {
        px[r * size + k] = 0xFFFFFFu | kOutside;
        continue;
      }
      float R = 0, G = 0, B = 0;
      hsv_to_rgb(static_cast<float>(hue), static_cast<float>(ratio), 1.0f, &R, &G, &B);
      px[r * size + k] = Q_RGB(static_cast<int>(R * 255), static_cast<int>(G * 255), static_cast<int>(B * 255));
    }
  }
  return px;
}

void hs_to_xy(float h, float s, int* x, int* y) {
  const double angle = 2 * std::numbers::pi * h;
  *x = Whole(std::cos(angle) * s * 73 + 77);
  *y = Whole(-std::sin(angle) * s * 73 + 77);
}

void xy_to_hs(int x, int y, float* h, float* s) {
  const double fx = (2.0 * x - 154) / 153, fy = -(2.0 * y - 154) / 153;
  *s = static_cast<float>(std::min(std::sqrt(fx * fx + fy * fy), 1.0));
  double t = std::atan2(fy, fx) / (2 * std::numbers::pi);
  if (t < 0) t += 1;
  *h = static_cast<float>(t);
}

// The result may lie outside the picture: a chroma of 120 gives row 183, and the caller has to
// allow for that.
void CE_CrossAt(int* x, int* y) {
  const ColorEditorState& s = CE.cur;
  switch (s.model) {
    case CE_LAB:
      *x = Whole(153.0 * s.lab[1] / 255 + 77);
      *y = Whole(153.0 * s.lab[2] / 255 + 77);
      break;
    case CE_LCH:
      *x = Whole(s.lch[0]) * 153 / 100;
      *y = Whole(s.lch[1]) * 153 / 100;
      break;
    default: hs_to_xy(s.hsv[0] / 360.0f, s.hsv[1] / 100.0f, x, y); break;
  }
}

int CE_BuildWheel() {
  if (!CWheel.wheel || !CWheel.s_wheel || !CWheel.l_wheel) return 0;
  const int m = CE.cur.model;
  const int key = Key();
  const bool plane_model = LabModel(m);
  if (key != CWheel.ll || m != CWheel.lm) {
    if (plane_model) BuildPlane(m);
    else BuildDisc();
  }
  int cx, cy;
  CE_CrossAt(&cx, &cy);
  // lm and ll still hold the values of the last drawing here, so a picture just rebuilt above is
  // not mistaken for an unchanged one.
  if (m == CWheel.lm && key == CWheel.ll && cx == CWheel.lx && cy == CWheel.ly) return 0;
  std::memcpy(CWheel.wheel, CWheel.l_wheel, sizeof(uint32_t) * kN * kN);
  // A cross outside the picture (a stored colour beyond the plane) takes its
  // colour from the nearest pixel inside.
  const uint32_t under = CWheel.l_wheel[std::clamp(cy, 0, kN - 1) * kN + std::clamp(cx, 0, kN - 1)];
  // Weighs the low byte as red and the third as blue. Pure blue gives 28 and so a white cross,
  // pure white a black one.
  const int lum = static_cast<int>(0.3 * (under & 0xFF) + 0.59 * ((under >> 8) & 0xFF) + 0.11 * ((under >> 16) & 0xFF));
  const uint32_t ink = lum < 129 ? 0xFFFFFFu : 0u;
  for (int d = -3; d <= 3; ++d) {
    if (d == 0) continue;
    // Each arm pixel is tested by itself, so a cross at the edge is clipped: at column 152 the
    // right arm is one pixel long.
    if (cx + d >= 0 && cx + d < kN && cy >= 0 && cy < kN) CWheel.wheel[cy * kN + cx + d] = ink;
    if (cy + d >= 0 && cy + d < kN && cx >= 0 && cx < kN) CWheel.wheel[(cy + d) * kN + cx] = ink;
  }
  CWheel.lm = m;
  CWheel.ll = key;
  CWheel.lx = cx;
  CWheel.ly = cy;
  return 1;
}

void ColorWheel(int command) {
  switch (command) {
    case 3:
      if (CWheel.wheel) break;
      CWheel.wheel = CreateColorWheel(kN);
      CWheel.s_wheel = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * kN * kN));
      CWheel.l_wheel = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * kN * kN));
      // free accepts null, so command 4 cleans up after a partial failure and leaves the closed
      // state.
      if (!CWheel.wheel || !CWheel.s_wheel || !CWheel.l_wheel) {
        ColorWheel(4);
        break;
      }
      // s_wheel has to be copied while wheel is still the bare disc, before a cross is drawn into
      // it.
      std::memcpy(CWheel.s_wheel, CWheel.wheel, sizeof(uint32_t) * kN * kN);
      std::memcpy(CWheel.l_wheel, CWheel.wheel, sizeof(uint32_t) * kN * kN);
      CWheel.lm = CWheel.ll = CWheel.lx = CWheel.ly = -1;
      break;
    case 4:
      std::free(CWheel.wheel);
      std::free(CWheel.s_wheel);
      std::free(CWheel.l_wheel);
      CWheel = {nullptr, nullptr, nullptr, -1, -1, -1, -1};
      break;
    case 5: CE_BuildWheel(); break;
    default: break;
  }
}

// Returns 0 for a point outside a plane and changes nothing then. The disc takes points anywhere,
// as xy_to_hs limits the saturation to 1.
int CE_WheelPoint(int x, int y) {
  ColorEditorState& s = CE.cur;
  const int m = s.model;
  if (LabModel(m)) {
    if (x < 0 || x >= kN || y < 0 || y >= kN) return 0;
    if (m == CE_LAB) {
      s.shown[0] = s.lab[0];
      // Integer division makes the centre exactly neutral: 77 * 255 / 154 is 127, less 127 is 0.
      s.shown[1] = static_cast<float>(x * 255 / kN - 127);
      s.shown[2] = static_cast<float>(y * 255 / kN - 127);
    } else {
      s.shown[0] = static_cast<float>(x * 100 / kN);
      s.shown[1] = static_cast<float>(y * 100 / kN);
      s.shown[2] = s.lch[2];
    }
  } else {
    float h, sat, rgb[3] = {0, 0, 0};
    xy_to_hs(x, y, &h, &sat);
    hsv_to_rgb(h, sat, s.hsv[2] / 100.0f, &rgb[0], &rgb[1], &rgb[2]);
    for (float& c : rgb) c *= 255.0f;
    CE.out_of_gamut = 0;
    CE_FromRgb(m, rgb, s.shown);
  }
  CE.Cnew.name[0] = 0;
  UpdateColorFromValues();
  UpdateCurrentValues();
  return 1;
}

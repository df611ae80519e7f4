// Rules of the hue wheel, the channel sliders and the colour-model plot.
#include "design/separations/dqmethods.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "colorlib/colorlib.h"
#include "design/colors/colors.h"
#include "design/imagestore/imagestore.h"
#include "numeric/numeric.h"

namespace {
// Decides which palette colours a layer takes and how strongly, by three independent rule sets
// that keep no state between calls. Pointer functions turn window coordinates into settings; the
// list functions then walk the palette in index order, push index and tone into the list and write
// 255 minus the tone into autosep, so 255 there means unselected. The slider list needs planes
// built beforehand by DQ_Planes. The plot list reads the hue, saturation and value that
// DQ_PlotDerive works out from the reference colour, so that call comes first.
constexpr double kDegrees = 57.2957795132;

uint8_t ToByte(float v) { return static_cast<uint8_t>(std::clamp(static_cast<int>(v * 255.0f), 0, 255)); }

// The weights add up to slightly more than 1, so white (255, 255, 255) gives 255.0008 and
// truncates to 255 instead of 254.
int Luma(const ColorEntry& c) { return static_cast<int>(0.299001 * c.r + 0.586601 * c.g + 0.114401 * c.b); }
}  // namespace

uint32_t DQ_HsvWord(float h, float s, float v) {
  float r, g, b;
  hsv_to_rgb(h, s, v, &r, &g, &b);
  return ToByte(r) | (ToByte(g) << 8) | (static_cast<uint32_t>(ToByte(b)) << 16);
}

// ---------------------------------------------------------------------------
// Hue wheel

int DQ_WheelAngle(int x, int y) {
  // Window y grows downwards, which makes the angle run clockwise. Adding 360 lifts the negative
  // half of atan2 before truncation, and the modulo folds the rest back: a point straight below
  // the centre gives 90 + 360 = 450, hence 90.
  const double a = std::atan2(y - dqwheel::kCentre, x - dqwheel::kCentre) * kDegrees + 360;
  return static_cast<int>(a) % 360;
}

double DQ_WheelDistance(int x, int y) {
  const double dx = x - dqwheel::kCentre, dy = y - dqwheel::kCentre;
  return std::sqrt(dx * dx + dy * dy);
}

int DQ_WheelPick(const DqHueSettings& s, int x, int y) {
  const int a = DQ_WheelAngle(x, y);
  // Handles may lie within a few degrees of each other when the width is small. Beyond 60 pixels
  // from the centre the hue handle wins such a tie; nearer in, the width handles are tested first.
  if (DQ_WheelDistance(x, y) > 60 && std::abs(a - s.hue) < 4) return 1;
  // The width handles sit on both sides of the hue and wrap round the circle: hue 350 with width
  // 20 puts one at 10 and the other at 330.
  if (std::abs(a - (s.hue + s.width + 360) % 360) <= 3 || std::abs(a - (s.hue - s.width + 360) % 360) <= 3) return 2;
  if (std::abs(a - s.hue) < 4) return 1;
  return 0;
}

void DQ_WheelDrag(DqHueSettings* s, int mode, int x, int y) {
  const int a = DQ_WheelAngle(x, y);
  if (mode == 1) {
    s->hue = a;
  } else if (mode == 2) {
    s->width = std::abs(s->hue - a);
    // The width is the shorter way round, so either handle can be dragged across 0: hue 10 and
    // pointer 350 differ by 340, which becomes 20.
    if (s->width > 180) s->width = 360 - s->width;
  }
}

void DQ_WheelList(const DqHueSettings& s, const ColorEntry* colors, const ColorModelEntry* model, uint32_t n,
                  std::vector<DqEntry>* list, uint8_t* autosep, uint8_t ink[3]) {
  list->clear();
  const int width = s.width > 0 ? s.width : 5;
  // The wheel angle runs against the model's hue and is a fraction here: angle 90 looks for hue
  // 0.75.
  const double centre = 1.0 - s.hue / 360.0;
  for (uint32_t c = 0; c < n; ++c) {
    const int y = Luma(colors[c]);
    // Without invert dark colours get the high tones, with it the light ones.
    const int base = s.invert ? y : 255 - y;
    const double g = smooth_filter(model[c].hue, centre, width / 256.0);
    // Dark saturated colours reach past 255; tones stop at the top of the
    // 256-entry curves.
    const int tone = std::min(static_cast<int>(std::pow(model[c].saturation + 0.1, 0.2) * base * g), dq::kMaxTone);
    if (autosep) autosep[c] = static_cast<uint8_t>(255 - std::max(tone, 0));
    if (tone != 0) list->push_back({c, tone});
  }
  const uint32_t w = DQ_HsvWord(static_cast<float>(centre), 1, 1);
  ink[0] = static_cast<uint8_t>(w);
  ink[1] = static_cast<uint8_t>(w >> 8);
  ink[2] = static_cast<uint8_t>(w >> 16);
}

// ---------------------------------------------------------------------------
// Channel sliders

void DQ_Planes(int r, int g, int b, uint8_t p[dqsliders::kPlanes]) {
  // Splits the colour into a black part, a white part and the remainders of both triples. For
  // (200, 100, 50) black is 55, cyan, magenta, yellow are 0, 100, 150, white is 50 and red, green,
  // blue are 150, 50, 0. With inputs of 0..255 each plane stays in that range.
  const int black = std::min({255 - r, 255 - g, 255 - b});
  const int cyan = 255 - r - black, magenta = 255 - g - black, yellow = 255 - b - black;
  const int white = std::min({r, g, b});
  const int red = r - white, green = g - white, blue = b - white;
  // The order is a contract: twelve hues in steps of 30 degrees, each odd one the mean of its
  // neighbours, then white and black. DQ_PlaneColor and kSliderPlane index by it.
  const int v[dqsliders::kPlanes] = {red,  (red + yellow) / 2,    yellow,  (green + yellow) / 2, green,
                                     (green + cyan) / 2, cyan, (blue + cyan) / 2, blue, (blue + magenta) / 2,
                                     magenta, (red + magenta) / 2, white, black};
  for (int i = 0; i < dqsliders::kPlanes; ++i) p[i] = static_cast<uint8_t>(v[i]);
}

uint32_t DQ_PlaneColor(int i) {
  if (i == 12) return 0xFFFFFF;
  if (i == 13) return 0;
  // Planes 0 to 11 lie evenly round the hue circle; plane 2, for instance, is 2/12 of a turn,
  // yellow.
  return DQ_HsvWord(static_cast<float>(i) / 12.0f, 1, 1);
}

void DQ_SliderList(const DqSliderSettings& s, const uint8_t* planes, uint32_t n, std::vector<DqEntry>* list,
                   uint8_t* autosep) {
  list->clear();
  const int base = std::clamp<int>(s.base, 0, dqsliders::kPlanes - 1);
  for (uint32_t c = 0; c < n; ++c) {
    const uint8_t* p = planes + static_cast<size_t>(c) * dqsliders::kPlanes;
    int final = 0;
    // A colour without any of the base plane stays out, whatever the weights say.
    if (p[base] != 0) {
      // Each slider adds up to twice its plane: a base of 100 with weight 0.5 on a plane of 80
      // gives 180. The sum is truncated after each slider but limited to 0..255 only at the end,
      // so a later slider can bring back a value that went out of range.
      float v = p[base];
      for (int k = 0; k < dqsliders::kSliders; ++k)
        v = std::trunc(v + 2.0f * s.weight[k] * static_cast<float>(p[dqsliders::kSliderPlane[k]]));
      final = std::clamp(static_cast<int>(v), 0, 255);
    }
    if (autosep) autosep[c] = static_cast<uint8_t>(255 - final);
    if (final != 0) list->push_back({c, final});
  }
}

// ---------------------------------------------------------------------------
// Colour-model plot

namespace {
void SetTrapezoid(int32_t* t, int a, int b, int c, int d) {
  // Offsets from the reference value: the two outer ones are the bottom corners, the two inner
  // ones the top corners. Other code relies on their ascending order.
  t[0] = a;
  t[1] = b;
  t[2] = c;
  t[3] = d;
}

// The slope factor of a value x on a trapezoid around ref (o the offsets,
// lo and hi its bottom ends), 1 off the slopes.
float Slope(int x, int ref_left, int ref_right, int lo, int hi, const int32_t* o) {
  // Equal corners mean a vertical side, which must not divide by zero. With a reference of 100 and
  // offsets -10 and -5, x = 92 gives (92 - 90) / 5 = 0.4; at x = 90 the factor is 0.
  if (x < ref_left && o[0] != o[1]) return static_cast<float>(x - lo) / static_cast<float>(o[1] - o[0]);
  if (x > ref_right && o[2] != o[3]) return static_cast<float>(hi - x) / static_cast<float>(o[3] - o[2]);
  return 1.0f;
}

// The remainder of a negative number is negative in C++, hence the second step: -30 becomes 330.
int Mod360(int v) { return ((v % 360) + 360) % 360; }
}  // namespace

void DQ_PlotDefaults(DqPlotSettings* s, int groups) {
  // A nonzero mark keeps ColorSel3 from applying these defaults again over the user's settings.
  s->initialised = 5;
  s->red = 255;
  s->green = 0;
  s->blue = 0;
  for (int k = 0; k < 3; ++k) {
    if (groups) SetTrapezoid(s->trapezoid + 4 * k, -10, -10, 10, 10);
    else SetTrapezoid(s->trapezoid + 4 * k, -10, -5, 5, 10);
  }
}

void DQ_PlotPickDefaults(DqPlotSettings* s, int groups) {
  // Hue stays within 10 degrees as in DQ_PlotDefaults, but saturation and value reach 50 either
  // way, so a picked colour brings in its lighter, darker and duller relatives.
  if (groups) {
    SetTrapezoid(s->trapezoid, -10, -10, 10, 10);
    SetTrapezoid(s->trapezoid + 4, -50, -50, 50, 50);
    SetTrapezoid(s->trapezoid + 8, -50, -50, 50, 50);
  } else {
    SetTrapezoid(s->trapezoid, -10, -5, 5, 10);
    SetTrapezoid(s->trapezoid + 4, -50, -40, 40, 50);
    SetTrapezoid(s->trapezoid + 8, -50, -40, 40, 50);
  }
}

void DQ_PlotDerive(DqPlotSettings* s, DqPlotView* view) {
  float h, sat, v;
  rgb_to_hsv(s->red / 255.0f, s->green / 255.0f, s->blue / 255.0f, &h, &sat, &v);
  s->hue = static_cast<int>(h * 359);
  s->value = static_cast<int>(v * 255);
  s->saturation = static_cast<int>(sat * 255);
  for (int k = 0; k < 4; ++k) {
    // Keeps reference plus offset within 0..256: at saturation 230 an offset of 50 becomes 26. Hue
    // offsets are left alone because hue wraps round. Limiting keeps the ascending order of the
    // corners.
    s->trapezoid[4 + k] = std::clamp(s->trapezoid[4 + k], -s->saturation, 256 - s->saturation);
    s->trapezoid[8 + k] = std::clamp(s->trapezoid[8 + k], -s->value, 256 - s->value);
  }
  if (view && view->W > 0) {
    view->oh = view->W / 2;
    view->os = s->saturation * view->W / 255;
    view->ol = s->value * view->W / 255;
  }
}

void DQ_PlotList(const DqPlotSettings& s, int tone_mode, const ColorModelEntry* model, uint32_t n,
                 std::vector<DqEntry>* list, uint8_t* autosep) {
  list->clear();
  const int32_t* hu = s.trapezoid;
  const int32_t* sa = s.trapezoid + 4;
  const int32_t* va = s.trapezoid + 8;
  int lo_h = s.hue + hu[0], hi_h = s.hue + hu[3], shift = 0;
  // Makes a hue range that crosses 0 contiguous by turning the circle. Hue 355 with offsets -10
  // and 10 spans 345..365, then -15..5, and a shift of 15 gives 0..20; a colour of hue 350 lands
  // on 5 and is inside.
  if (hi_h > 359) {
    lo_h -= 360;
    hi_h -= 360;
  }
  if (lo_h < 0) {
    shift = -lo_h;
    hi_h += shift;
    lo_h = 0;
  }
  const int lo_s = s.saturation + sa[0], hi_s = s.saturation + sa[3];
  const int lo_v = s.value + va[0], hi_v = s.value + va[3];
  auto hue_of = [&](uint32_t c) { return static_cast<int>(model[c].hue * 359 + 0.5f); };
  auto sat_of = [&](uint32_t c) { return static_cast<int>(model[c].saturation * 255 + 0.5f); };
  auto val_of = [&](uint32_t c) { return static_cast<int>(model[c].value * 255 + 0.5f); };

  std::vector<uint32_t> chosen;
  for (uint32_t c = 0; c < n; ++c) {
    const int hc = Mod360(hue_of(c) + shift), sc = sat_of(c), vc = val_of(c);
    const bool in = lo_h <= hc && hc <= hi_h && lo_s <= sc && sc <= hi_s && lo_v <= vc && vc <= hi_v;
    // Provisional byte; chosen colours get their real one in the last loop.
    if (autosep) autosep[c] = in ? 0 : 255;
    if (in) chosen.push_back(c);
  }

  float low = 1000, high = -1000, maxdist = 0;
  std::vector<float> dist;
  if (tone_mode == 2 || tone_mode == 5) {
    for (uint32_t c : chosen) {
      const float x = tone_mode == 2 ? model[c].value : model[c].saturation;
      low = std::min(low, x);
      high = std::max(high, x);
    }
  } else if (tone_mode == 3) {
    dist.reserve(chosen.size());
    for (uint32_t c : chosen) {
      const int x = hue_of(c);
      // Distance round the circle: a reference of 355 and a colour of 5 are 10 degrees apart, not
      // 350.
      const int dh = std::min({std::abs(s.hue - x), std::abs(s.hue + 360 - x), std::abs(s.hue - (x + 360))});
      const int ds = s.saturation - sat_of(c), dv = s.value - val_of(c);
      const float d = std::sqrt(static_cast<float>(dh * dh + ds * ds + dv * dv));
      dist.push_back(d);
      maxdist = std::max(maxdist, d);
    }
  }
  // A range or distance of zero leaves nothing to scale by: such colours
  // take the full tone.
  const bool flat = (tone_mode == 2 || tone_mode == 5) ? !(high > low) : tone_mode == 3 && !(maxdist > 0);
  // Stretches the range found among the chosen colours to 0..255. In mode 2 with values from 0.2
  // to 0.6 the factor is 637.5, so a value of 0.3 gets 255 - 63 = 192.
  const float factor = (tone_mode == 2 || tone_mode == 5) && !flat ? 255.0f / (high - low) : 0.0f;

  for (size_t k = 0; k < chosen.size(); ++k) {
    const uint32_t c = chosen[k];
    const ColorModelEntry& m = model[c];
    float base = 255;
    if (!flat) {
      switch (tone_mode) {
        case 1: base = static_cast<float>(255 - static_cast<int>(m.value * 255)); break;
        case 2: base = static_cast<float>(255 - static_cast<int>((m.value - low) * factor)); break;
        case 3: base = static_cast<float>(static_cast<int>(255 - 255 * dist[k] / maxdist)); break;
        case 4: base = static_cast<float>(static_cast<int>(m.saturation * 255 + 0.5f)); break;
        case 5: base = static_cast<float>(static_cast<int>((m.saturation - low) * factor)); break;
        default: break;
      }
    }
    const int hc = Mod360(hue_of(c) + shift), sc = sat_of(c), vc = val_of(c);
    // The top corners need the same shift as the colour's hue, or the comparison would be made on
    // a differently turned circle.
    const float fh = Slope(hc, Mod360(s.hue + hu[1] + shift), Mod360(s.hue + hu[2] + shift), lo_h, hi_h, hu);
    const float fs = Slope(sc, s.saturation + sa[1], s.saturation + sa[2], lo_s, hi_s, sa);
    const float fv = Slope(vc, s.value + va[1], s.value + va[2], lo_v, hi_v, va);
    // The three slopes multiply, so a colour half way up two of them keeps a quarter: 255 becomes
    // 63.
    const int tone = std::clamp(static_cast<int>(base * fh * fs * fv), 0, 255);
    if (autosep) autosep[c] = static_cast<uint8_t>(255 - tone);
    list->push_back({c, tone});
  }
}

void DQ_PlotDrag(DqPlotSettings* s, const DqPlotView& view, int k, int x, int groups) {
  if (k < 1 || k > 12 || view.W <= 0) return;
  // Corners are numbered through the hue, saturation and value bars, four each: k = 7 is the
  // saturation bar's upper right corner.
  const int bar = (k - 1) / 4, corner = (k - 1) % 4;
  const int xp = std::clamp(x - 10, 0, view.W);
  int32_t* o = s->trapezoid + 4 * bar;
  // Pixels become degrees relative to the reference's place on the bar. With W = 378 and oh = 189,
  // x = 220 gives xp = 210 and an offset of 21 * 360 / 378 = 20.
  if (bar == 0) o[corner] = (xp - view.oh) * 360 / view.W;
  else o[corner] = (xp - (bar == 1 ? view.os : view.ol)) * 255 / view.W;
  // Corners 0 and 1, and 2 and 3, move as pairs, which keeps the sides vertical for colour groups.
  if (groups) o[corner ^ 1] = o[corner];
  if (corner <= 1) {
    if (corner == 1) o[0] = std::min(o[0], o[1]);
    // Restores ascending order by pushing the corners that were passed: -10, -5, 5, 10 with corner
    // 0 dragged to 7 becomes 7, 7, 7, 10.
    for (int j = 1; j < 4; ++j) o[j] = std::max(o[j], o[j - 1]);
  } else {
    if (corner == 2) o[3] = std::max(o[3], o[2]);
    for (int j = 2; j >= 0; --j) o[j] = std::min(o[j], o[j + 1]);
  }
}

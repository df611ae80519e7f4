// Colour filters: up to ten tone curves (hue, saturation, value, red, green,
// blue, cyan, magenta, yellow, black) and a global tone correction recolour
// the palette, previewed through the display map and applied on OK as one
// undoable colour-table step. Each channel's curve stays in its record and
// its editor state in a curve file of the temporary folder for the time of
// the dialog.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "colorlib/colorlib.h"
#include "platform/platform.h"
#include "design/colors/colors.h"
#include "design/colors/colors_internal.h"
#include "design/drawing/drawing.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/undo.h"
#include "design/shell/shell.h"
#include "design/shell/view.h"
#include "msgcat/msgcat.h"

namespace {
enum { kHue, kSat, kVal, kRed, kGreen, kBlue, kCyan, kMagenta, kYellow, kBlack };

inline bool Active(const FilterState& f, int k) { return f.curves[k][0] != 0; }
inline int Curve(const FilterState& f, int k, int i) { return f.curves[k][1 + std::clamp(i, 0, 255)]; }
}  // namespace

void CF_ToneTable(int s1, int s2, int s3, int* T) {
  if (!s1 && !s2 && !s3) {
    for (int i = 0; i < 256; ++i) T[i] = i;
    return;
  }
  const double a = s1 > 0 ? 0.2 : 0.05;
  const double e1 = 1.0 / (1.0 + s1 * a);
  const double e2 = 1.0 + 0.1 * s2;
  const int offset = 10 * s3;
  for (int i = 0; i < 128; ++i) T[i] = static_cast<int>(std::pow(i / 128.0, e2) * 128.0);
  for (int i = 128; i < 256; ++i) T[i] = 255 - static_cast<int>(std::pow((255 - i) / 128.0, e2) * 128.0);
  for (int i = 0; i < 256; ++i) {
    T[i] = static_cast<int>(std::pow(T[i] / 255.0, e1) * 255.0) + offset;
    T[i] = std::clamp(T[i], 0, 255);
  }
}

void CF_SetCurve(FilterState& f, const uint8_t* output) {
  uint8_t* rec = f.curves[f.current];
  rec[0] = 0;
  for (int i = 0; i < 256; ++i)
    if (output[i] != i) rec[0] = 1;
  std::memcpy(rec + 1, output, 256);
}

void CF_Preview(const FilterState& f) {
  int T[256];
  CF_ToneTable(f.s1, f.s2, f.s3, T);
  const bool hsv = Active(f, kHue) || Active(f, kSat) || Active(f, kVal) || Active(f, kBlack);
  for (uint32_t i = 0; i < Image.ncolors; ++i) {
    const ColorEntry& c = Image.colors[i];
    int rgb[3] = {c.r, c.g, c.b};
    if (hsv && ColorModel) {
      float h = ColorModel[i].hue, s = ColorModel[i].saturation, v = ColorModel[i].value;
      if (Active(f, kHue)) {
        if (h < 0) h = 1 - h;
        h = Curve(f, kHue, static_cast<int>(255 * h)) / 255.0f;
      }
      if (Active(f, kSat)) s = Curve(f, kSat, static_cast<int>(255 * s)) / 255.0f;
      if (Active(f, kVal)) v = Curve(f, kVal, static_cast<int>(255 * v)) / 255.0f;
      if (Active(f, kBlack)) v = (255 - Curve(f, kBlack, static_cast<int>(255 * (1 - v)))) / 255.0f;
      float r, g, b;
      hsv_to_rgb(h, s, v, &r, &g, &b);
      rgb[0] = static_cast<int>(255 * r);
      rgb[1] = static_cast<int>(255 * g);
      rgb[2] = static_cast<int>(255 * b);
    }
    for (int ch = 0; ch < 3; ++ch) {
      if (Active(f, kRed + ch)) rgb[ch] = Curve(f, kRed + ch, rgb[ch]);
      if (Active(f, kCyan + ch)) rgb[ch] = 255 - Curve(f, kCyan + ch, 255 - rgb[ch]);
      rgb[ch] = T[std::clamp(rgb[ch], 0, 255)];
    }
    Image.display_map[i] = static_cast<uint32_t>(rgb[0]) | static_cast<uint32_t>(rgb[1]) << 8 |
                           static_cast<uint32_t>(rgb[2]) << 16;
  }
  SetColormap(0x40);
}

void CF_Apply() {
  U_Start(U_COLORS);  // the recolouring can be undone
  for (uint32_t i = 0; i < Image.ncolors; ++i) {
    const uint32_t w = Image.display_map[i];
    Image.colors[i].r = static_cast<uint8_t>(w);
    Image.colors[i].g = static_cast<uint8_t>(w >> 8);
    Image.colors[i].b = static_cast<uint8_t>(w >> 16);
  }
  U_Stop();
  if (Image.image_type == IMG_TYPE_FULLCOLOR) Convto_fullcolor();
  Image.state = IMG_STATE_MODIFIED;
}

namespace {
// The editor's state of channel c, kept in the temporary folder while the
// dialog runs.
std::string CF_CurveFile(int c) {
  char name[64];
  std::snprintf(name, sizeof name, "/CFCRV%02d", c);
  return std::string(OS_GetPathName(2)) + name;
}

// The temporary folder is shared by every user: a channel's file is read back
// only when it is a plain file of our own (never through a link another user
// left there).
bool CF_OwnFile(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
}

void CF_RemoveCurveFiles() {
  for (int c = 0; c <= 12; ++c) unlink(CF_CurveFile(c).c_str());
}
}  // namespace

void ColorFilters() {
  static FilterState f;
  static CurveInput input[256];
  static uint8_t output[256];
  std::memset(&f, 0, sizeof f);
  f.current = kVal;
  AllocColorModels();
  SetColormap(0x1000000);
  for (int i = 0; i < 256; ++i) input[i] = {0, static_cast<uint32_t>(i)};
  CC_ResetLinear();
  CC_SetData(input, 256, output);
  CC_SetOptions(0x10002001);
  CC_SetTitle(MSX[639]);
  CC_Main(3);
  // Files an earlier session left (it may have ended without its clean-up)
  // hold none of this session's channels.
  CF_RemoveCurveFiles();
  COL_ShowToolbar(3, 0);
  for (;;) {
    const int type = WaitEvent();
    if (type == EVENT_CURVE_CHANGED) {
      CF_SetCurve(f, output);
      CF_Preview(f);
      continue;
    }
    if (type == 1030 || type == XE_PRESS2) break;
    if (type != XE_TOOLBAR && type != EVENT_COLOR_TOOLBAR) continue;
    const int item = SH_Inp->item;
    if (item == 185) {
      CF_Preview(f);  // the map holds exactly the filtered colours, not a faded display
      CF_Apply();
      break;
    }
    if (item == 186) break;
    if (item == 292) {
      // The current channel's editor state goes to its file; the chosen
      // channel's comes back from its own (a loaded curve arrives as 1028).
      const int to = std::clamp(COL_ToolbarValue(item, SH_Inp->detail), 0, 9);
      CC_Save(CF_CurveFile(f.current).c_str());
      f.current = to;
      const std::string path = CF_CurveFile(to);
      if (!CF_OwnFile(path) || !CC_Load(path.c_str())) CC_Reset();
      continue;
    }
    if (item >= 293 && item <= 295) {
      int* s[3] = {&f.s1, &f.s2, &f.s3};
      *s[item - 293] = std::clamp(COL_ToolbarValue(item, SH_Inp->detail), -10, 10);
      if (!SH_Inp->extra) CF_Preview(f);
    }
  }
  CF_RemoveCurveFiles();
  CC_Main(4);
  ZK_ColorTable(5);
  GraphicContext(5);
  FreeColorModels();
  SetColormap(0x2000060);
  COL_ShowToolbar(0, 0);
}

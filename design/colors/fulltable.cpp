// The full colour table (protection of a full-colour image's colours by a
// sector of hues on a colour wheel) and the palette import (the colours of
// another native file become this image's palette or ink colours). Owns FCT:
// the sector and, while the window is open, the saved protection bytes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "design/colors/colors.h"
#include "design/colors/editor_internal.h"
#include "design/drawing/drawing.h"
#include "design/files/files.h"
#include "design/files/files_services.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/shell/shell.h"
#include "msgcat/msgcat.h"
#include "zef/zef.h"

// Turns a sector of hues, held as a middle angle and a half-width in whole degrees, into one
// protection byte per palette colour, and separately copies colours from a native file into the
// image. A sector session starts with FCT_Begin, which saves the old bytes; FCT_Press and FCT_Move
// then change the sector, FCT_Protect writes the bytes, and FCT_End keeps them or puts the saved
// ones back. CT_ImportFile does not use the sector: it reads and checks the whole file before it
// changes layers or palette.
FullTableState FCT;
int (*COL_FullTableUi)() = nullptr;

namespace {
constexpr double kDegrees = 57.2957795132;
constexpr int kCentre = 107;
// A native image file holds at most this many colours.
constexpr int64_t kColorLimit = 16777216;
}  // namespace

void FCT_Reset() {
  // Freed before the assignment below overwrites the only pointer to it.
  std::free(FCT.saved);
  FCT = FullTableState{};
}

// Angles are whole degrees from 0 to 359. Since y grows downwards they run clockwise: the point
// (107, 207), straight below the centre, gives 90.
void FCT_Polar(int x, int y, int* a, double* r) {
  const int dx = x - kCentre, dy = y - kCentre;
  *a = static_cast<int>(std::atan2(dy, dx) * kDegrees + 360) % 360;
  *r = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
}

void FCT_Point(int radius, double degrees, int* x, int* y) {
  const double t = degrees / kDegrees;
  *x = kCentre + static_cast<int>(radius * std::cos(t));
  *y = kCentre + static_cast<int>(radius * std::sin(t));
}

int FCT_Press(int x, int y) {
  int a;
  double r;
  FCT_Polar(x, y, &a, &r);
  // Both limits are brought into 0 to 359 to match FCT_Polar: angle 10 with delta 30 gives 40 and
  // 340.
  const int up = (FCT.angle + FCT.delta + 360) % 360, down = (FCT.angle - FCT.delta + 360) % 360;
  // Beyond radius 85 only the middle hand reaches, so it wins there. Further in the limits are
  // tested first: with delta 0 all three hands coincide, and a press inside opens the sector while
  // one outside turns it.
  if (r > 85 && std::abs(a - FCT.angle) <= 3) FCT.grabbed = 1;
  else if (std::abs(a - up) <= 3 || std::abs(a - down) <= 3) FCT.grabbed = 2;
  else if (std::abs(a - FCT.angle) <= 3) FCT.grabbed = 1;
  else FCT.grabbed = 0;
  return FCT.grabbed;
}

int FCT_Move(int x, int y) {
  if (!FCT.grabbed) return 0;
  int a;
  double r;
  FCT_Polar(x, y, &a, &r);
  if (FCT.grabbed == 1) {
    FCT.angle = a;
  } else {
    // The sector is symmetric, so dragging either limit sets the same half-width. The shorter way
    // round counts: angle 350 and pointer 20 differ by 330, which becomes 30.
    FCT.delta = std::abs(FCT.angle - a);
    if (FCT.delta > 180) FCT.delta = 360 - FCT.delta;
  }
  return 1;
}

void FCT_Protect() {
  uint8_t* prot = Image.extra ? Image.extra->protection : nullptr;
  const uint32_t n = Image.ncolors;
  if (!prot) return;
  if (FCT.delta == 0 || !ColorModel) {
    std::memset(prot, 0, n);
  } else {
    // Hues run from 0 to 1, so the limits are scaled and wrapped. Angle 10 with delta 30 gives lo
    // 0.944 and hi 0.111; hi below lo means the sector crosses zero and is tested as two pieces.
    float lo = static_cast<float>(FCT.angle - FCT.delta) / 360, hi = static_cast<float>(FCT.angle + FCT.delta) / 360;
    if (lo < 0) lo += 1;
    if (lo > 1) lo -= 1;
    if (hi < 0) hi += 1;
    if (hi > 1) hi -= 1;
    for (uint32_t i = 0; i < n; ++i) {
      const float h = ColorModel[i].hue;
      prot[i] = hi > lo ? (lo < h && h < hi) : ((0 < h && h < hi) || (lo < h && h < 1));
    }
  }
  SetGraphicContext(1);
  ShowProtectedTones(-1);
}

int FCT_Begin() {
  if (FCT.open || !Image.colors) return 0;
  FCT.angle = FCT.delta = FCT.grabbed = 0;
  AllocColorModels();
  const uint8_t* prot = Image.extra ? Image.extra->protection : nullptr;
  std::free(FCT.saved);
  // At least one byte is requested, because malloc(0) may return null and would look like a
  // failure.
  FCT.saved = static_cast<uint8_t*>(std::malloc(std::max<uint32_t>(Image.ncolors, 1)));
  if (!FCT.saved) {
    FreeColorModels();
    return 0;
  }
  if (prot) std::memcpy(FCT.saved, prot, Image.ncolors);
  FCT.open = 1;
  // The sector was just reset to zero width, so this clears all protection; the copy above has to
  // be made first.
  FCT_Protect();
  return 1;
}

void FCT_End(int keep) {
  if (!FCT.open) return;
  uint8_t* prot = Image.extra ? Image.extra->protection : nullptr;
  // The saved block was sized from the colour count at FCT_Begin, so the palette must not grow
  // while the table is open.
  if (!keep && prot && FCT.saved) std::memcpy(prot, FCT.saved, Image.ncolors);
  FCT.open = 0;
  SetColormap(96);
  FreeColorModels();
  std::free(FCT.saved);
  FCT.saved = nullptr;
}

int FullColorTable(int op) {
  // The window is the interface library's; without it there is nothing to show.
  if (op == 3 && COL_FullTableUi && !FCT.open) return COL_FullTableUi();
  if (op == 6 && FCT.open) FCT_Protect();
  return 0;
}

// ---------------------------------------------------------------------------
// Palette import

namespace {
// Lets the unique_ptr close the file on every return path.
struct XpfCloser {
  void operator()(XpfFile* f) const { XPFClose(f); }
};
}  // namespace

// Returns 0 when done, 1 without an image or a readable file, 2 when the file has no colours, 3
// when there are too many and 4 when its layers cannot be read.
int CT_ImportFile(const char* path) {
  if (!Image.colors) return 1;
  std::unique_ptr<XpfFile, XpfCloser> file(path ? XPFOpen(path, "r") : nullptr);
  if (!file || !file->header) return 1;
  if (file->header->colors > kColorLimit) return 3;
  ColorEntry* table = nullptr;
  LayerRec* layers = nullptr;
  // The counts are those of the fields as read, whatever the header says.
  const int m = XPFGetField(file.get(), XPF_FIELD_COLORS, &table);
  if (m <= 0) return 2;
  std::unique_ptr<ColorEntry, decltype(&std::free)> colours(table, &std::free);
  const int n_read = XPFGetField(file.get(), XPF_FIELD_LAYERS, &layers);
  if (n_read < 0) return 4;
  std::unique_ptr<LayerRec, decltype(&std::free)> file_layers(n_read > 0 ? layers : nullptr, &std::free);
  const int n = n_read;
  const int L = Image.layers ? Image.n_layers : 0;
  const int K = static_cast<int>(Image.ncolors);
  // Colours the palette would gain: refused before anything changes when they
  // do not fit.
  const int64_t gain = L > 0 ? 0 : std::max(0, (n > 0 ? n : m) - K);
  // Reaching the limit exactly is refused too. With 100 colours here and 120 in the file the gain
  // is 20; an image with layers gains none, as its entries are only overwritten.
  if (gain > 0 && K + gain >= static_cast<int64_t>(MAXCOLORSLIMIT)) return 3;
  if (L > 0) {
    if (n > 0) {
      for (int j = 0; j < std::min(n, L); ++j) {
        Image.layers[j].r = layers[j].r;
        Image.layers[j].g = layers[j].g;
        Image.layers[j].b = layers[j].b;
      }
    } else {
      // Plain palette colours start at layer 1 and leave layer 0 alone: three colours go to layers
      // 1 to 3.
      for (int j = 0; j < std::min(m, L - 1); ++j) {
        Image.layers[j + 1].r = table[j].r;
        Image.layers[j + 1].g = table[j].g;
        Image.layers[j + 1].b = table[j].b;
      }
    }
    SetImageType(IMG_TYPE_LAYERED);
  } else if (n > 0) {
    for (int i = 0; i < std::min(n, K); ++i) {
      Image.colors[i].r = layers[i].r;
      Image.colors[i].g = layers[i].g;
      Image.colors[i].b = layers[i].b;
    }
    // K was taken before the palette grows, so the entries overwritten above and those appended
    // here do not overlap.
    for (int i = K; i < n; ++i) AddColor(layers[i].r, layers[i].g, layers[i].b);
  } else {
    for (int i = 0; i < std::min(m, K); ++i) {
      Image.colors[i].r = table[i].r;
      Image.colors[i].g = table[i].g;
      Image.colors[i].b = table[i].b;
    }
    if (m > K) AddColors(m - K, table + K);
  }
  SetColormap(0xe0);
  return 0;
}

void ColorTable_Import() {
  Menu(10);
  char path[ZEF_DIALOG_PATH] = "";
  char folder[ZEF_DIALOG_PATH];
  std::snprintf(folder, sizeof folder, "%s", ZK_OpenFolder);
  if (!ZK_OpenFileDialog(MSX[158], path, folder, VelmoraFiletype)) {
    Menu(11);
    return;
  }
  // Each nonzero result ends in the same error call, and the menu is still released below.
  if (CT_ImportFile(path) != 0) Error(nullptr);
  ZK_ColorTable(5);
  Menu(11);
}

// The matte effect: pixels of the matte colour with a chosen surrounding
// colour close by on both sides along a line take the mix of the two. Owns
// the matte settings (luster, rdim, the surrounding choice and the mix
// slots); the rows are read through the filter window, so every decision is
// taken on the image as it was before the run.
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "design/base/shellui.h"
#include "design/colors/colors.h"
#include "design/drawing/drawing_internal.h"
#include "design/drawing/effects.h"
#include "design/drawing/filterwin_internal.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/undo.h"
#include "msgcat/msgcat.h"

int32_t luster = 0;
uint16_t rdim = 3;
std::vector<uint8_t> surround;
std::vector<uint32_t> newcol;
void (*DW_MatteDialog)() = nullptr;

namespace {

uint32_t first_mix = 0;  // index of the first mix colour; 0 while none was added

constexpr int kDirections[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};

// Where a scan from position i of the centre row along (dx, dy) ends: the
// colour index of a surrounding or mix colour, or -1.
int64_t Scan(int i, int dx, int dy, uint32_t index_mask) {
  for (int k = 0; k < om2; ++k) {
    const uint32_t idx = conv_buf[static_cast<size_t>(om2 + k * dy)][i + om2 + k * dx] & index_mask;
    if (idx < surround.size() && surround[idx]) return idx;
    if (first_mix && idx >= first_mix) return idx;
  }
  return -1;
}

void conv_matte(uint32_t* dst, int first, int last) {
  const uint32_t index_mask = RLE_size->index_mask;
  const uint32_t L = static_cast<uint32_t>(luster);
  for (int i = 0; i < conv_maxlen; ++i) {
    const uint32_t v = conv_buf[static_cast<size_t>(om2)][i + om2];
    dst[i] = v;
    if (i < first || i > last || v != L || conv_protected(v)) continue;
    for (const auto& d : kDirections) {
      if (Scan(i, d[0], d[1], index_mask) < 0) continue;
      const int64_t b = Scan(i, -d[0], -d[1], index_mask);
      if (b < 0) continue;
      const uint32_t idx = static_cast<uint32_t>(b);
      // A mix colour met (rows folded by the repeat view) leads to itself.
      if (idx < surround.size() && surround[idx] && surround[idx] <= newcol.size())
        dst[i] = newcol[surround[idx] - 1u];
      else
        dst[i] = idx;
      break;
    }
  }
}

}  // namespace

void MT_Open() {
  if (luster < 0 || static_cast<uint32_t>(luster) >= Image.ncolors) luster = 0;
  rdim = 3;
  surround.assign(2 * static_cast<size_t>(std::max<uint32_t>(Image.ncolors, 1)), 0);
  newcol.assign(std::max<uint32_t>(Image.ncolors, 1), 0u);
}

void MT_ToggleSurround(int colour) {
  if (colour < 0 || static_cast<uint32_t>(colour) >= Image.ncolors || static_cast<size_t>(colour) >= surround.size())
    return;
  surround[static_cast<size_t>(colour)] ^= 1;
}

int MT_SetDistanceText(const char* text) {
  if (!text || !std::isdigit(static_cast<unsigned char>(text[0]))) return 0;
  const long n = std::strtol(text, nullptr, 10);
  rdim = static_cast<uint16_t>(std::clamp<long>(n, 0, MT_DISTANCE_MAX));
  return 1;
}

int MT_Run() {
  if (!ImageHasRows(&Image) || !Image.colors || rdim == 0) return 0;
  const uint32_t L = static_cast<uint32_t>(luster);
  first_mix = 0;
  size_t slots = 0;
  const uint32_t count = Image.ncolors;
  for (uint32_t c = 0; c < count && c < surround.size(); ++c) {
    if (!surround[c]) continue;
    const ColorEntry &a = Image.colors[L], &b = Image.colors[c];
    const int added = AddColor((a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2);
    if (added < 0) {
      surround[c] = 0;  // a full palette: this colour is not matted
      continue;
    }
    if (!first_mix) first_mix = static_cast<uint32_t>(added);
    if (slots >= newcol.size()) newcol.resize(slots + 1);
    newcol[slots++] = static_cast<uint32_t>(added);
    surround[c] = static_cast<uint8_t>(slots);
  }
  ZK_ColorTable(5);
  if (!slots) return 0;
  const int w = Image.width, h = Image.height;
  std::vector<uint32_t> out(static_cast<size_t>(w));
  Progress(reinterpret_cast<intptr_t>(MSX[302]), h);
  conv_open(rdim + 2, w, 0, 0, 1);
  int stopped = 0;
  for (int y = 0; y < h && !stopped; ++y) {
    if (Progress(2, y)) {
      stopped = 1;
      break;
    }
    conv_matte(out.data(), 0, w - 1);
    EXP_LineWrite(out.data(), y, 0, w);
    conv_update(y);
  }
  conv_close();
  Progress(0, 0);
  first_mix = 0;
  return stopped;
}

void MatteUI(int mode) {
  if (mode != 3) return;
  if (DW_MatteDialog) DW_MatteDialog();
  else rdim = 0;
}

void Matte() {
  if (!ImageHasRows(&Image) || Image.image_type != IMG_TYPE_INDEXED || !Image.colors) return;
  MT_Open();
  MatteUI(3);
  if (rdim == 0) return;
  // One whole-image step, so that an unwanted or stopped run is taken back.
  U_Start(U_IMAGE);
  MT_Run();
  EXP_Cache(9);
  DisplayImage(0);
}

void Effects_Reset() {
  SKcol = 1;
  SKpass = 0;
  luster = 0;
  rdim = 3;
  std::vector<uint8_t>().swap(surround);
  std::vector<uint32_t>().swap(newcol);
  first_mix = 0;
}

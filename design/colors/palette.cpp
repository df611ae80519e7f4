// The palette of the edited image: appending colours (the only way a tool
// creates one), committing the pending colour before painting, regenerating
// the table (merging equal colours, dropping unused ones, renumbering the
// pixels) and the per-colour colour model of the sorting and filtering tools.
//
// Renumbering maps are 32-bit (one entry per old colour), so that every
// colour index of every size class keeps its identity.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "colorlib/colorlib.h"
#include "design/charts/charts.h"
#include "design/colors/colors.h"
#include "design/drawing/drawing.h"
#include "design/files/files.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/undo.h"
#include "design/shell/shell.h"
#include "msgcat/msgcat.h"

ColorModelEntry* ColorModel = nullptr;

namespace {

constexpr uint32_t kDropped = 0xFFFFFFFFu;

uint32_t Word(const ColorEntry& c) {
  return static_cast<uint32_t>(c.r) | static_cast<uint32_t>(c.g) << 8 | static_cast<uint32_t>(c.b) << 16;
}

ColorwayRec* Colorways() { return reinterpret_cast<ColorwayRec*>(Image.colorways); }

}  // namespace

int AddColor(int r, int g, int b) {
  ImageRec& im = Image;
  const uint32_t count = im.ncolors;
  if (count >= RLE_size->capacity) {
    if (count >= MAXCOLORSLIMIT || im.rle_bits >= imagestore::kMaxClass) {
      Error(MSX[247]);
      return -1;
    }
    SetImageCompression(im.rle_bits + 1, 1);
    RLE_CHANGED = 1;
  }
  ColorEntry& e = im.colors[count];
  e.r = static_cast<uint8_t>(r);
  e.g = static_cast<uint8_t>(g);
  e.b = static_cast<uint8_t>(b);
  if (im.n_layers <= 0) {
    if (im.display_map) im.display_map[count] = Gl.highlight ? 0u : Word(e);
    ZK_ColorTable(5);
    Dw.color = count;
  }
  if (im.mask_mode) SetMaskColormap(static_cast<int>(count), 1);
  im.ncolors = count + 1;
  if (im.n_colorways > 0 && im.colorways) CW_AddColors(1, &e);
  return static_cast<int>(count);
}

int AddColors(int n, const ColorEntry* entries) {
  ImageRec& im = Image;
  if (n <= 0) return 1;
  const uint64_t count = im.ncolors;
  if (count + static_cast<uint64_t>(n) >= MAXCOLORSLIMIT) return 0;
  SetImageCompression(GetBestRLEsize(static_cast<int64_t>(count) + n), 1);
  RLE_CHANGED = 1;
  for (int i = 0; i < n; ++i) {
    ColorEntry& e = im.colors[count + static_cast<uint64_t>(i)];
    e.r = entries[i].r;
    e.g = entries[i].g;
    e.b = entries[i].b;
    if (im.display_map) im.display_map[count + static_cast<uint64_t>(i)] = Word(e);
  }
  if (im.mask_mode) SetMaskColormap(static_cast<int>(count), n);
  im.ncolors = static_cast<uint32_t>(count + static_cast<uint64_t>(n));
  ZK_ColorTable(5);
  if (im.n_colorways > 0 && im.colorways) CW_AddColors(n, im.colors + count);
  return 1;
}

int ConditionalAddColor() {
  if (Image.image_type != IMG_TYPE_INDEXED || Dw.settings.func != 0) return 1;
  if (Dw.color < Image.ncolors) return 1;
  // The pending slot lies at the colour count; a current index further out
  // names no colour and is taken as the pending one.
  const ColorEntry pending = Image.colors[Image.ncolors];
  const int index = AddColor(pending.r, pending.g, pending.b);
  if (index < 0) return 0;
  Dw.color = static_cast<uint32_t>(index);
  GraphicContext(5);
  return 1;
}

void FindIndexes16(uint8_t* used) {
  const uint32_t count = Image.ncolors;
  uint32_t* pixels = EnumerateIndexes(nullptr);
  for (uint32_t i = 0; i < count; ++i) used[i] = pixels[i] != 0;
  std::free(pixels);
}

void MoveIndexes16(int title, const uint32_t* map, uint8_t* used) {
  (void)title;  // the pixel pass shows its own progress title
  ImageRec& im = Image;
  const uint32_t count = im.ncolors;
  uint32_t kept = 0;
  ColorwayRec* ways = Colorways();
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t to = map[i];
    // The first (lowest) old index of each new one brings its records; a
    // merged duplicate only renumbers its pixels.
    if (to == kDropped || to < kept) continue;
    kept = to + 1;
    if (to == i) continue;
    if (im.extra && im.extra->protection) im.extra->protection[to] = im.extra->protection[i];
    im.colors[to] = im.colors[i];
    for (int w = 0; ways && w < im.n_colorways; ++w)
      if (ways[w].colors && i < ways[w].count) ways[w].colors[to] = ways[w].colors[i];
  }
  // Dropped colours occur in no pixel; a damaged pixel naming one becomes 0.
  std::vector<uint32_t> full(map, map + count);
  for (uint32_t& m : full)
    if (m == kDropped) m = 0;
  RebuildIndexes(std::max<uint32_t>(kept, 1), full.data(), 0);
  if (used) FindIndexes16(used);
}

int RegenPalette(int silent) {
  ImageRec& im = Image;
  if (!ImageHasRows(&im) || im.ncolors == 0) return 0;
  ColorwayRec* ways = Colorways();
  // Asked first: a cancelled regeneration changes nothing at all.
  int merge = 1;
  if (!silent) {
    int answer;
    if (im.n_colorways > 0 && ways)
      answer = Confirm("?", MSX[290], nullptr);  // drop unused colours only (52) or cancel
    else
      answer = Confirm("?", MSX[290], MSX[288], MSX[289], MSX[41], nullptr);
    if (answer == 0) return 0;
    merge = im.n_colorways > 0 && ways ? 0 : answer == 2;
  }
  // One colourway of plain RGB colours is made again from the palette.
  if (im.n_colorways == 1 && ways) {
    bool plain = true;
    for (int k = 0; k < ways[0].count && plain; ++k)
      plain = ways[0].colors && (ways[0].colors[k].flags & CHART_KIND_MASK) == 0;
    if (plain) {
      XPFFree(&im.colorways, XPF_FIELD_COLORWAYS, im.n_colorways);
      im.n_colorways = 0;
      ways = nullptr;
    }
  }
  if (im.n_colorways > 0 && ways) merge = 0;
  U_Reset();
  U_Start(U_IMAGE);
  im.state = IMG_STATE_MODIFIED;

  const uint32_t count = im.ncolors;
  std::vector<uint8_t> used(count, 0);
  bool moved = false;
  if (merge) {
    // Equal colours: the tree keeps the lowest index of each (filled from the
    // top down), so a colour whose own lookup gives a lower index repeats it.
    const bool was_open = LOPT_isopen() != nullptr;
    if (was_open) LOPT_close();
    // The tree's index words hold 16 bits: above that the lookup goes through
    // a map of colour words.
    std::vector<uint32_t> first(count);
    if (count <= 0xFFFF) {
      LOPT_open();
      for (uint32_t i = count; i-- > 0;) LOPT_insert(static_cast<uint16_t>(i), im.colors[i].r, im.colors[i].g, im.colors[i].b);
      for (uint32_t i = 0; i < count; ++i) first[i] = LOPT_search(im.colors[i].r, im.colors[i].g, im.colors[i].b);
      LOPT_close();
    } else {
      std::vector<uint64_t> keys(count);
      for (uint32_t i = 0; i < count; ++i) keys[i] = static_cast<uint64_t>(Word(im.colors[i])) << 32 | i;
      std::sort(keys.begin(), keys.end());
      for (size_t k = 0; k < keys.size(); ++k) {
        const bool same = k > 0 && (keys[k] >> 32) == (keys[k - 1] >> 32);
        first[keys[k] & 0xFFFFFFFFu] = same ? first[keys[k - 1] & 0xFFFFFFFFu] : static_cast<uint32_t>(keys[k]);
      }
    }
    if (was_open) LOPT_open();
    std::vector<uint32_t> map(count);
    uint32_t next = 0;
    bool duplicates = false;
    for (uint32_t i = 0; i < count; ++i) {
      if (first[i] < i) {
        map[i] = map[first[i]];
        duplicates = true;
      } else {
        map[i] = next++;
      }
    }
    if (duplicates) {
      MoveIndexes16(291, map.data(), used.data());
      im.ncolors = next;
      moved = true;
    }
  }
  if (!moved) FindIndexes16(used.data());
  const uint32_t now = im.ncolors;
  uint32_t in_use = 0;
  for (uint32_t i = 0; i < now; ++i) in_use += used[i] != 0;
  if (in_use < now && in_use > 0) {
    std::vector<uint32_t> map(now);
    uint32_t next = 0;
    for (uint32_t i = 0; i < now; ++i) map[i] = used[i] ? next++ : kDropped;
    MoveIndexes16(290, map.data(), nullptr);
    im.ncolors = next;
  }
  // The smallest class that holds the colours, every sub-line brought to it.
  SetImageCompression(GetBestRLEsize(im.ncolors), 1);
  ISL_fixdepth(1);
  for (int w = 0; im.colorways && w < im.n_colorways; ++w) {
    ColorwayRec& way = Colorways()[w];
    if (way.count > im.ncolors) {
      way.count = static_cast<uint16_t>(im.ncolors);
      if (way.colors && im.ncolors > 0) {
        auto* shrunk = static_cast<ChartEntry*>(std::realloc(way.colors, sizeof(ChartEntry) * im.ncolors));
        if (shrunk) way.colors = shrunk;
      }
    }
  }
  SetColormap(CMAP_REBUILD);
  Dw.color = 0;
  SetGraphicContext(1);
  DisplayImage(0);
  return 1;
}

void AllocColorModels() {
  FreeColorModels();
  const uint32_t count = Image.ncolors;
  ColorModel = static_cast<ColorModelEntry*>(std::calloc(std::max<uint32_t>(count, 1), sizeof(ColorModelEntry)));
  if (!ColorModel) malloc_fatal_error("calloc", static_cast<long>(count * sizeof(ColorModelEntry)));
  for (uint32_t i = 0; i < count; ++i) {
    const float r = Image.colors[i].r / 255.0f, g = Image.colors[i].g / 255.0f, b = Image.colors[i].b / 255.0f;
    ColorModelEntry& m = ColorModel[i];
    rgb_to_hsv(r, g, b, &m.hue, &m.saturation, &m.value);
    m.luminance = 0.3f * r + 0.59f * g + 0.11f * b;
  }
}

void FreeColorModels() {
  std::free(ColorModel);
  ColorModel = nullptr;
}

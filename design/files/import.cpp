// Importing foreign image files (TIFF, PNG, JPEG and the library's other
// readable formats) as the edited image: indexed sources keep their colours,
// CMYK and multi-channel sources become layered images, RGB sources are
// reduced with the octree or stored as full colour. Keeps the name of the
// last imported source (ZK_ImportedName), which Save As proposes.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "design/imagestore/storefile.h"
#include "design/areas/areas.h"
#include "design/charts/chartentry.h"
#include "design/charts/charts.h"
#include "design/colors/colors.h"
#include "design/files/files.h"
#include "design/files/files_services.h"
#include "design/files/import_internal.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/imagestore/undo.h"
#include "design/shell/shell.h"
#include "msgcat/msgcat.h"

char ZK_ImportedName[GL_IMAGE_PATH_SIZE];

namespace {

struct Limits {
  uint32_t colors;
  int levels;
};

Limits LimitsOf(int kind) {
  switch (kind) {
    case 20: return {256, 0};
    case 21: return {4000, 0};
    case 22: return {64000, 40};
    case 23: return {0x200000, 128};
    default: return {0x1000000, 256};
  }
}

struct ZefCloser {
  void operator()(ZefFile* f) const { ZEF_Close(f); }
};
using ZefHandle = std::unique_ptr<ZefFile, ZefCloser>;

// Display value of each byte of a full-colour import with L levels: the
// value of the level its layer stores for it (the nearest one), so that
// pixels of one level combination always show one colour, within half a
// level step of their source.
void ToneTable(int levels, uint8_t* t) {
  const int steps = levels - 1;
  for (int i = 0; i < 256; ++i) {
    const int level = q_int_tone[1][255 - i];
    t[i] = static_cast<uint8_t>(255 - (level * 255 + steps / 2) / steps);
  }
}

void SetLayer(int L, const char* name, int r, int g, int b, int levels) {
  Q_SetColor(L, r, g, b);
  Q_SetLevels(L, levels);
  std::snprintf(Image.layers[L].name, sizeof Image.layers[L].name, "%s", name);
}

// The source's colourways as the image's (one 100-byte colour per entry).
void TakeColorways(const ZefImageInfo& h) {
  if (h.colorways <= 0 || !h.colorway_table) return;
  const int entries = h.layers > 0 ? h.layers : h.colors;
  if (entries <= 0 || entries > 0xFFFF) return;
  auto* ways = static_cast<ColorwayRec*>(std::calloc(static_cast<size_t>(h.colorways), sizeof(ColorwayRec)));
  if (!ways) return;
  int n = 0;
  for (int w = 0; w < h.colorways; ++w) {
    const ZefColorway& src = h.colorway_table[w];
    ColorwayRec& dst = ways[n];
    dst.colors = static_cast<ChartEntry*>(std::calloc(static_cast<size_t>(entries), sizeof(ChartEntry)));
    if (!dst.colors) break;
    std::snprintf(dst.name, sizeof dst.name, "%.*s", static_cast<int>(sizeof dst.name - 1), src.name);
    dst.count = static_cast<uint16_t>(entries);
    for (int i = 0; src.colors && i < entries; ++i) {
      const ZefColorwayColor& c = src.colors[i];
      ChartEntry& e = dst.colors[i];
      e.red = c.red;
      e.green = c.green;
      e.blue = c.blue;
      e.flags = c.kind & 7;
      std::memcpy(e.name, c.name, sizeof e.name);
      e.name[sizeof e.name - 1] = 0;
      std::memcpy(e.data.bytes, c.data, sizeof c.data);
    }
    ++n;
  }
  Image.colorways = ways;
  Image.n_colorways = static_cast<int16_t>(n);
}

// The octree pass over every row of an RGB source: 0 with the palette built
// (OCT tree left for the row pass), ZEF_STOPPED, or -1 (errno set).
int OctreePass(ZefFile* f, uint32_t limit) {
  const ZefImageInfo& h = *f->info;
  if (!OCT_init(static_cast<int>(limit), 0)) {
    errno = ZEF_ERR_USAGE;
    return -1;
  }
  std::vector<uint8_t> rgb(static_cast<size_t>(h.width) * 3);
  Progress(reinterpret_cast<intptr_t>(MSX[348]), h.height);
  int result = 0;
  for (int y = 0; y < h.height; ++y) {
    if (ZEF_ReadRGBLine(f, y, rgb.data()) != 0) {
      result = -1;
      break;
    }
    // Runs of one colour go in at once.
    for (int x = 0; x < h.width;) {
      const uint8_t* p = rgb.data() + 3 * static_cast<size_t>(x);
      int run = 1;
      while (x + run < h.width && std::memcmp(p, p + 3 * run, 3) == 0) ++run;
      OCT_append_colors(p, static_cast<uint32_t>(run));
      x += run;
    }
    if (Progress(2, y + 1)) {
      result = ZEF_STOPPED;
      break;
    }
  }
  const int number = errno;
  Progress(0, 0);
  errno = number;
  if (result != 0) OCT_free();
  return result;
}

struct Source {
  bool indexed = false;  // read with ZEF_ReadIndexLine
  bool layered = false;  // CMYK or multi-channel, read with ZEF_ReadMultiChannel
  bool octree = false;   // RGB reduced to a palette
  bool fullcolor = false;
};

// Builds the image record's head, palette and layers for the source (the
// open design already freed); the line store is allocated by the caller.
void BuildRecord(const ZefImageInfo& h, const Source& s, const Limits& lim, const uint8_t* lut, int lut_n) {
  ImageRec& im = Image;
  im.width = h.width;
  im.height = h.height;
  im.repeat_width = h.repeat_width;
  im.repeat_height = h.repeat_height;
  im.brick_shift = h.brick_shift;
  im.drop_shift = h.drop_shift;
  im.resolution = h.resolution < 1.0 ? 10.0 : h.resolution;
  im.mask_mode = 0;
  std::vector<ColorEntry> palette;
  if (s.octree) {
    im.ncolors = static_cast<uint32_t>(lut_n);
    im.image_type = IMG_TYPE_UNKNOWN;
    palette.resize(static_cast<size_t>(lut_n));
    for (int i = 0; i < lut_n; ++i) palette[i] = {0, lut[3 * i], lut[3 * i + 1], lut[3 * i + 2]};
    NewAllocColormap(palette.data());
    return;
  }
  if (s.fullcolor) {
    im.ncolors = 1;
    im.image_type = IMG_TYPE_FULLCOLOR;
    Q_Alloc(4);
    SetLayer(0, "Fabric", 255, 255, 255, 2);
    SetLayer(1, "Cyan", 0, 255, 255, lim.levels);
    SetLayer(2, "Magenta", 255, 0, 255, lim.levels);
    SetLayer(3, "Yellow", 255, 255, 0, lim.levels);
    im.combinations = static_cast<uint8_t*>(calloc_m(1, 4));
    palette.push_back({0, 255, 255, 255});
    NewAllocColormap(palette.data());
    return;
  }
  im.overlay_mode = 1;
  if (s.layered) {
    const int n = h.layers;
    Q_Alloc(n);
    if (h.format == ZEF_FORMAT_CMYK && n == 5) {
      im.image_type = IMG_TYPE_CMYK;
      SetLayer(0, "Fabric", 255, 255, 255, 2);
      SetLayer(1, "Cyan", 0, 255, 255, 256);
      SetLayer(2, "Magenta", 255, 0, 255, 256);
      SetLayer(3, "Yellow", 255, 255, 0, 256);
      SetLayer(4, "Black", 0, 0, 0, 256);
      for (int L = 0; L < n; ++L) {
        LayerRec& r = im.layers[L];
        r.opacity = 0;
        for (int i = 0; i < r.levels; ++i) r.position[i] = r.density[i] = static_cast<uint8_t>(i * 255 / r.levels);
        Q_SetTones(L);
      }
    } else {
      im.image_type = IMG_TYPE_LAYERED;
      SetLayer(0, "Fabric", 255, 255, 255, 2);
      for (int L = 1; L < n; ++L) {
        char name[40];
        std::snprintf(name, sizeof name, "Channel %d", L);
        SetLayer(L, name, 0, 0, 0, 256);
      }
    }
    im.ncolors = 1;
    im.combinations = static_cast<uint8_t*>(calloc_m(1, static_cast<size_t>(n)));
    palette.push_back({0, 255, 255, 255});
    NewAllocColormap(palette.data());
    return;
  }
  // Indexed source, maybe with layers (per-colour levels).
  im.ncolors = static_cast<uint32_t>(h.colors);
  im.image_type = IMG_TYPE_UNKNOWN;
  palette.resize(static_cast<size_t>(h.colors));
  for (int i = 0; i < h.colors; ++i)
    palette[i] = {0, h.color_table[4 * i + 1], h.color_table[4 * i + 2], h.color_table[4 * i + 3]};
  if (h.layers > 0 && h.layer_table) {
    const int n = h.layers;
    im.image_type = IMG_TYPE_LAYERED;
    Q_Alloc(n);
    im.combinations = static_cast<uint8_t*>(calloc_m(static_cast<size_t>(h.colors), static_cast<size_t>(n)));
    for (int L = 0; L < n; ++L) {
      const ZefLayerInfo& src = h.layer_table[L];
      LayerRec& r = im.layers[L];
      Q_SetColor(L, src.red, src.green, src.blue);
      Q_SetLevels(L, src.levels);
      r.opacity = src.opacity;
      std::memcpy(r.name, src.name, sizeof r.name);
      r.name[sizeof r.name - 1] = 0;
      std::memcpy(r.position, src.positions, sizeof r.position);
      std::memcpy(r.density, src.densities, sizeof r.density);
      Q_SetTones(L);
      for (int c = 0; c < h.colors; ++c)
        im.combinations[static_cast<size_t>(c) * n + L] =
            src.level_of_color ? std::min<uint8_t>(src.level_of_color[c], static_cast<uint8_t>(src.levels - 1)) : 0;
    }
  }
  NewAllocColormap(palette.data());
}

// Halves the layers with the most levels once the colours pass the warning
// level; false when no layer can give up levels (message 247 shown).
bool ReduceLevels(int* next_count) {
  static constexpr int kCounts[] = {256, 128, 64, 32, 16, 8};
  for (int count : kCounts) {
    if (count > *next_count) continue;
    bool any = false;
    for (int L = 0; L < Image.n_layers; ++L) {
      if (Image.layers[L].levels != count) continue;
      Q_ChangeLevels(L, count / 2);
      any = true;
    }
    if (any) {
      *next_count = count / 2;
      return true;
    }
  }
  Error(MSX[247]);
  return false;
}

// One entry of the full-colour import's cache of recent colours: the RGB
// word (never above 0xFFFFFF; the empty entry's key is none) and its colour.
struct RecentColor {
  uint32_t key = 0xFFFFFFFF;
  uint32_t index = 0;
};
constexpr size_t kRecentColors = size_t{1} << 16;

size_t RecentSlot(uint32_t key) { return ((key * 0x9E3779B1u) >> 16) & (kRecentColors - 1); }

int LevelSum() {
  int sum = 0;
  for (int L = 1; L < Image.n_layers; ++L) sum += Image.layers[L].levels;
  return sum;
}

// One RGB row of a full-colour import as colour numbers. With the colour
// table full and no larger class left, adding a colour compacts the table:
// the colours are renumbered, and those only this row used so far are
// dropped, or the layers lose levels. The numbers already given to this row
// are then stale, so the row starts again under the new numbering (and the
// new levels). A row that fills the table again without levels lost cannot
// fit at all: -1, the row not given.
int FullColourRow(const uint8_t* rgb, int width, uint8_t* t, std::vector<RecentColor>& recent, uint32_t* out) {
  bool started_again = false;
  uint32_t last_rgb = 0xFFFFFFFF, last = 0;
  for (int x = 0; x < width; ++x) {
    const uint8_t* p = rgb + 3 * static_cast<size_t>(x);
    const uint32_t key = Q_RGB(p[0], p[1], p[2]);
    if (key != last_rgb) {
      RecentColor& r = recent[RecentSlot(key)];
      if (r.key == key) {
        last = r.index;
      } else {
        const uint8_t q[4] = {0, q_int_tone[1][255 - p[0]], q_int_tone[2][255 - p[1]], q_int_tone[3][255 - p[2]]};
        int32_t found = -1;
        if (Image.ncolors < RLE_size->capacity) {
          last = h_addcolor(q, t[p[0]], t[p[1]], t[p[2]]);
        } else if ((found = quadri_h_search(q)) >= 0) {
          last = static_cast<uint32_t>(found);
        } else {
          // A new colour in a full table: room is made first, the class
          // grows or the colours are compacted, and what the cache holds
          // goes either way.
          const uint32_t capacity = RLE_size->capacity;
          const int levels = LevelSum();
          last = h_addcolor(q, t[p[0]], t[p[1]], t[p[2]]);
          std::fill(recent.begin(), recent.end(), RecentColor{});
          if (RLE_size->capacity <= capacity) {
            const bool fewer_levels = LevelSum() != levels;
            if (!fewer_levels && started_again) return -1;
            if (fewer_levels) ToneTable(Image.layers[1].levels, t);
            started_again = true;
            last_rgb = 0xFFFFFFFF;
            x = -1;
            continue;
          }
        }
        r = {key, last};
      }
      last_rgb = key;
    }
    out[x] = last;
  }
  return 0;
}

// The rows of the source into the line store: the rows read (a failed read
// leaves errno set and *failed 1; a stop leaves *failed 0).
int ReadRows(ZefFile* f, const Source& s, const Limits& lim, int* failed) {
  const ZefImageInfo& h = *f->info;
  const int width = h.width;
  std::vector<uint32_t> pixels(static_cast<size_t>(width));
  std::vector<uint8_t> bytes(static_cast<size_t>(width) * static_cast<size_t>(std::max(3, h.channels)));
  uint8_t t[256];
  if (s.fullcolor) ToneTable(lim.levels, t);
  // The colours met lately, by their RGB: a textile's rows repeat a few
  // thousand colours in a changing order, and most of them are found here
  // without a search of the palette's far larger hash table.
  std::vector<RecentColor> recent(s.fullcolor ? kRecentColors : 0);
  int next_count = 256;
  *failed = 0;
  Progress(reinterpret_cast<intptr_t>(MSX[349]), h.height);
  int y = 0;
  for (; y < h.height; ++y) {
    if (s.indexed) {
      if (ZEF_ReadIndexLine(f, y, pixels.data()) != 0) {
        *failed = 1;
        break;
      }
      const uint32_t top = Image.ncolors ? Image.ncolors - 1 : 0;
      for (uint32_t& v : pixels) v = std::min(v, top);
    } else if (s.layered) {
      if (ZEF_ReadMultiChannel(f, y, bytes.data()) != 0) {
        *failed = 1;
        break;
      }
      const int n = Image.n_layers;
      uint8_t q[imagestore::kLayerMax] = {}, prev[imagestore::kLayerMax];
      uint32_t last = 0;
      bool have_last = false;
      for (int x = 0; x < width; ++x) {
        const uint8_t* px = bytes.data() + static_cast<size_t>(x) * h.channels;
        for (int L = 1; L < n; ++L) q[L] = q_int_tone[L][px[L]];
        if (!have_last || std::memcmp(q, prev, static_cast<size_t>(n)) != 0) {
          last = h_addcolor(q, -1, -1, -1);
          std::memcpy(prev, q, static_cast<size_t>(n));
          have_last = true;
        }
        pixels[x] = last;
      }
    } else {
      if (ZEF_ReadRGBLine(f, y, bytes.data()) != 0) {
        *failed = 1;
        break;
      }
      if (s.octree) {
        uint32_t last_rgb = 0xFFFFFFFF, last = 0;
        for (int x = 0; x < width; ++x) {
          const uint8_t* p = bytes.data() + 3 * static_cast<size_t>(x);
          const uint32_t key = Q_RGB(p[0], p[1], p[2]);
          if (key != last_rgb) last = static_cast<uint32_t>(std::max(0, OCT_scan_tree(p)));
          last_rgb = key;
          pixels[x] = last;
        }
      } else if (FullColourRow(bytes.data(), width, t, recent, pixels.data()) != 0) {
        errno = ZEF_ERR_LIMIT;
        *failed = 1;
        break;
      }
    }
    ISL_store(y, -1, pixels.data());
    HeapBulkGrown();
    DisplayLine(y, nullptr);
    Loaded_lines = static_cast<uint32_t>(y) + 2;
    if (s.layered && Image.ncolors > MAXCOLORSWARNING) {
      if (!ReduceLevels(&next_count)) {
        ++y;
        break;
      }
      ZK_ColorTable(5);
      Q_Regen(y + 1);
      SetImageType(IMG_TYPE_LAYERED);
    }
    if (Progress(2, y + 1)) {
      ++y;
      break;
    }
  }
  const int number = errno;
  Progress(0, 0);
  errno = number;
  return y;
}

}  // namespace

int ZK_CheckImportHeader(const ZefImageInfo& h) {
  if (h.width < 1 || h.height < 1 || h.width > imagestore::kMaxImageSide || h.height > imagestore::kMaxImageSide)
    return ZEF_ERR_DAMAGED;
  if (h.colors < 0 || static_cast<uint32_t>(h.colors) > MAXCOLORSLIMIT) return ZEF_ERR_LIMIT;
  if (h.colors > 0 && !h.color_table) return ZEF_ERR_DAMAGED;
  if (h.layers < 0 || h.layers > imagestore::kLayerMax) return ZEF_ERR_LIMIT;
  const bool multi = h.format == ZEF_FORMAT_CMYK || h.format == ZEF_FORMAT_MULTICHANNEL;
  if (multi && h.colors == 0) {
    // One byte per layer per pixel, layer 0 (the paper) included.
    if (h.layers < 2 || h.channels != h.layers) return ZEF_ERR_DAMAGED;
  }
  if (h.layers > 0 && h.layer_table) {
    for (int L = 0; L < h.layers; ++L) {
      const int levels = h.layer_table[L].levels;
      if (levels < 1 || levels > 256) return ZEF_ERR_DAMAGED;
    }
  }
  if (h.colorways < 0 || h.colorways > 0x7FFF) return ZEF_ERR_LIMIT;
  return 0;
}

void ImportImage(const char* path, int kind) {
  char name[ZEF_DIALOG_PATH] = "";
  if (!path) {
    Menu(10);
    const int chosen = ZK_OpenFileDialog(MSX[345], name, ZK_OpenFolder, nullptr);
    Menu(11);
    if (!chosen) return;
    Area_End();
  } else if (std::snprintf(name, sizeof name, "%s", path) >= static_cast<int>(sizeof name)) {
    errno = ENAMETOOLONG;
    Error(nullptr);
    return;
  }
  const Limits lim = LimitsOf(kind);

  ZefHandle file(ZEF_Open(name, "r"));
  if (!file) {
    Error(nullptr);
    return;
  }
  const ZefImageInfo* h = file->info;
  if (const int bad = ZK_CheckImportHeader(*h)) {
    file.reset();
    errno = bad;
    Error(nullptr);
    return;
  }
  Source s;
  s.indexed = h->colors != 0;
  s.layered = !s.indexed && (h->format == ZEF_FORMAT_CMYK || h->format == ZEF_FORMAT_MULTICHANNEL);
  if (kind >= 20 && kind <= 23 && static_cast<uint32_t>(h->colors) > lim.colors) s.indexed = s.layered = false;
  const bool rgb = !s.indexed && !s.layered;
  s.octree = rgb && lim.colors < 4096;
  s.fullcolor = rgb && !s.octree;

  // The octree pass runs before the open design is given up: a stop or a
  // failure there leaves it as it was.
  std::vector<uint8_t> lut;
  int lut_n = 0;
  if (s.octree) {
    const int r = OctreePass(file.get(), lim.colors);
    if (r != 0) {
      const int number = r == ZEF_STOPPED ? ZEF_STOPPED : errno;
      file.reset();
      errno = number;
      Error(nullptr);
      return;
    }
    // Opened again for the pixels: the first opening's header goes with it,
    // so its size is kept to check that the file is still the one counted.
    const auto width = h->width, height = h->height;
    h = nullptr;
    file.reset(ZEF_Open(name, "r"));
    if (!file || ZK_CheckImportHeader(*file->info) != 0 || file->info->width != width ||
        file->info->height != height) {
      const int number = file ? ZEF_ERR_DAMAGED : errno;
      file.reset();
      OCT_free();
      errno = number;
      Error(nullptr);
      return;
    }
    h = file->info;
    lut.assign(3 * static_cast<size_t>(std::max(1, OCT_leaf_count())) + 3, 0);
    lut_n = std::max(1, OCT_compute_lut(lut.data()));
  }

  NewFreeImage();
  U_Reset();
  BuildRecord(*h, s, lim, lut.data(), lut_n);
  TakeColorways(*h);
  // An imported design has no file of its own until Save As gives it one:
  // saving must never write a native design over the source.
  Gl.image_path[0] = 0;
  std::snprintf(ZK_ImportedName, sizeof ZK_ImportedName, "%s", name);
  if (!getcwd(Gl.current_folder, sizeof Gl.current_folder)) Gl.current_folder[0] = 0;
  Loaded_lines = 1;
  AllocImage(nullptr, 1);
  if (Image.image_type == IMG_TYPE_LAYERED) SetColormap(160);

  int failed = 0;
  HeapBulkBegin();
  const int rows = ReadRows(file.get(), s, lim, &failed);
  HeapBulkEnd();
  const int number = failed ? errno : 0;
  Loaded_lines = 0;
  FillImage(rows, 1);
  file.reset();
  if (s.octree) OCT_free();
  if (failed) {
    errno = number;
    Error(nullptr);
  }
  if (!s.octree && !s.fullcolor) ZK_KeepGreyRamp();
  SetColormap(0x60);
  DisplayImage(2);
  AddToRecentFilesList(name);
  StatusBar(5);
  Image.state = IMG_STATE_MODIFIED;
}

void ZK_ProposeNativeName(const char* source, char* out, size_t size) {
  if (!size) return;
  out[0] = 0;
  const char* slash = std::strrchr(source, '/');
  const char* dot = std::strrchr(slash ? slash + 1 : source, '.');
  const size_t stem = dot ? static_cast<size_t>(dot - source) : std::strlen(source);
  if (stem + 5 > size) return;
  std::memcpy(out, source, stem);
  std::memcpy(out + stem, ".xpf", 5);
}

const char* ZK_DesignName() { return Gl.image_path[0] ? Gl.image_path : ZK_ImportedName; }

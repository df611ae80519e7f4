// Colourways in files of their own and from other designs: the swatch file
// (a strip of colour patches carrying every colourway of the image), the
// reading of another native file's colourways for an import window, and the
// copying of an imported colourway into the image's. No module state: each
// CwImportRec owns its table until CW_ImportFree.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "design/charts/charts.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"

namespace {

// A written file is kept only when every step worked; the writer is
// discarded otherwise, so that an earlier file of that name stays.
int write_swatches(XpfFile* f) {
  // Colourway 0 sets the strip: its colour count gives the number of patches and its colours fill
  // the file's table, while all colourways of the image are stored alongside. With 3 colours the
  // header says 48 by 50 pixels. The caller has already checked that colourway 0 exists and has
  // colours.
  const ColorwayRec& first = Image.colorways[0];
  const int n = first.count;
  XpfImageHeader h{};
  h.width = n * 16;
  h.height = 50;
  h.colors = static_cast<uint32_t>(n);
  h.size_class = static_cast<uint8_t>(ZEF_BestClass(n));
  // Ink layers count only while the image has no colour groups; with both, the strip is written as
  // an indexed file and the layer fields are left out.
  const bool layered = Image.layers && Image.n_layers > 0 && !(Image.color_groups && Image.n_color_groups > 0);
  h.image_type = layered ? IMG_TYPE_LAYERED : IMG_TYPE_INDEXED;
  std::vector<ColorEntry> table(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) table[i] = {0, first.colors[i].red, first.colors[i].green, first.colors[i].blue};
  if (XPFSetField(f, XPF_FIELD_HEADER, &h, 1) != 0 || XPFSetField(f, XPF_FIELD_COLORS, table.data(), n) != 0 ||
      XPFSetField(f, XPF_FIELD_COLORWAYS, Image.colorways, Image.n_colorways) != 0)
    return -1;
  if (layered) {
    std::vector<LayerRec> layers(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      LayerRec& l = layers[i];
      std::memset(&l, 0, sizeof l);
      l.r = table[i].r, l.g = table[i].g, l.b = table[i].b;
      // Each colour gets a layer of two levels, running from position and density 0, left by the
      // memset, to 1.
      l.levels = 2;
      l.position[1] = 1;
      l.density[1] = 1;
    }
    std::vector<uint8_t> combinations(static_cast<size_t>(n) * n, 0);
    if (XPFSetField(f, XPF_FIELD_LAYERS, layers.data(), n) != 0 ||
        XPFSetField(f, XPF_FIELD_COMBINATIONS, combinations.data(), 1) != 0)
      return -1;
  }
  std::vector<uint32_t> row(static_cast<size_t>(n) * 16);
  // One row serves all 50 lines: pixels 0 to 15 hold index 0, pixels 16 to 31 index 1, and so on
  // up to n - 1.
  for (size_t x = 0; x < row.size(); ++x) row[x] = static_cast<uint32_t>(x / 16);
  for (int y = 0; y < 50; ++y)
    if (XPFWriteLine(f, row.data()) != 0) return -1;
  return 0;
}

bool name_taken(const char* name) {
  for (int k = 0; k < Image.n_colorways; ++k)
    if (std::strcmp(Image.colorways[k].name, name) == 0) return true;
  return false;
}

}  // namespace

// Without a first colourway that has colours nothing is opened, and the call ends with
// ZEF_ERR_USAGE in errno. The file counts as written only once XPFClose has returned 0, so a
// failure at that last step is reported too.
int CW_WriteSwatchFile(const char* path) {
  if (!path || Image.n_colorways <= 0 || !Image.colorways || !Image.colorways[0].colors ||
      Image.colorways[0].count == 0) {
    errno = ZEF_ERR_USAGE;
    return -1;
  }
  XpfFile* f = XPFOpen(path, "w");
  if (!f) return -1;
  if (write_swatches(f) != 0) {
    // XPFDiscard may change errno, so the number of the failed step is carried across it for the
    // caller's message.
    const int number = errno;
    XPFDiscard(f);
    errno = number;
    return -1;
  }
  return XPFClose(f) == 0 ? 0 : -1;
}

// Proposes a name by cutting the extension and adding "_cw": "work/rose.xpf" gives "work/rose_cw".
// The dot is looked for after the last slash only, so "v1.2/rose" keeps its folder and gives
// "v1.2/rose_cw". A null path counts as empty.
void CW_SwatchName(const char* image_path, char* out, size_t size) {
  if (!out || size == 0) return;
  const char* path = image_path ? image_path : "";
  const char* slash = std::strrchr(path, '/');
  const char* dot = std::strrchr(slash ? slash + 1 : path, '.');
  const size_t stem = dot ? static_cast<size_t>(dot - path) : std::strlen(path);
  std::snprintf(out, size, "%.*s_cw", static_cast<int>(std::min(stem, size)), path);
}

// Returns 0, CW_IMPORT_TOO_MANY or an error number. The record is reset first without freeing
// anything, so one that still owns a table must go through CW_ImportFree before it is reused. On a
// failure the table stays null and there is nothing to free.
int CW_ImportRead(const char* path, CwImportRec* rec) {
  if (!path || !rec) return ZEF_ERR_USAGE;
  *rec = CwImportRec{};
  XpfFile* f = XPFOpen(path, "r");
  if (!f) return errno ? errno : ZEF_ERR_DAMAGED;
  rec->layered = XPFInquire(f, XPF_FIELD_LAYERS) > 1;
  // An image with colour groups keeps its colourways in field 28.
  const int field = XPFInquire(f, XPF_FIELD_GROUPS) > 0 ? XPF_FIELD_GROUP_COLORWAYS : XPF_FIELD_COLORWAYS;
  ColorwayRec* table = nullptr;
  const int n = XPFGetField(f, field, &table);
  if (n < 0) {
    const int number = errno ? errno : ZEF_ERR_DAMAGED;
    XPFClose(f);
    return number;
  }
  int result = 0;
  if (n > 0) {
    rec->table = table;
    rec->field = field;
    // Rows beyond CW_MAX are not offered, yet all keeps the full number read, because
    // CW_ImportFree must hand XPFFree the same count that XPFGetField returned.
    rec->count = std::min(n, CW_MAX);
    rec->all = n;
    for (int k = 0; k < rec->count; ++k) {
      // A name that fills its whole array in the file would have no end, so the last byte is
      // forced to zero before the name is used as a string.
      table[k].name[sizeof table[k].name - 1] = 0;
      rec->colours = std::max<int>(rec->colours, table[k].colors ? table[k].count : 0);
    }
  } else {
    // No colourways: the layer inks, or the colour table, as one colourway "# 1".
    XPFFree(&table, field, 0);
    std::vector<ChartEntry> colours;
    LayerRec* layers = nullptr;
    // Layers are taken only when there are at least two; with one or none the colour table is used
    // instead. A table above CW_IMPORT_PLAIN_MAX is refused as a whole, not cut.
    const int nl = XPFGetField(f, XPF_FIELD_LAYERS, &layers);
    if (nl < 0) {
      result = errno ? errno : ZEF_ERR_DAMAGED;
    } else if (nl > 1) {
      for (int L = 0; L < nl; ++L) {
        ChartEntry e{};
        e.red = layers[L].r, e.green = layers[L].g, e.blue = layers[L].b;
        colours.push_back(e);
      }
    } else {
      ColorEntry* palette = nullptr;
      const int nc = XPFGetField(f, XPF_FIELD_COLORS, &palette);
      if (nc <= 0) {
        result = errno ? errno : ZEF_ERR_DAMAGED;
      } else if (nc > CW_IMPORT_PLAIN_MAX) {
        result = CW_IMPORT_TOO_MANY;
      } else {
        for (int i = 0; i < nc; ++i) {
          ChartEntry e{};
          e.red = palette[i].r, e.green = palette[i].g, e.blue = palette[i].b;
          colours.push_back(e);
        }
      }
      std::free(palette);
    }
    XPFFree(&layers, XPF_FIELD_LAYERS, std::max(nl, 0));
    if (result == 0) {
      // This table is built here with calloc, not by the file library. Field 0 records that, and
      // CW_ImportFree then releases it with free.
      auto* one = static_cast<ColorwayRec*>(std::calloc(1, sizeof(ColorwayRec)));
      auto* entries = static_cast<ChartEntry*>(std::calloc(colours.size(), sizeof(ChartEntry)));
      if (!one || !entries) {
        std::free(one);
        std::free(entries);
        result = ENOMEM;
      } else {
        std::snprintf(one->name, sizeof one->name, "# 1");
        std::memcpy(entries, colours.data(), colours.size() * sizeof(ChartEntry));
        one->count = static_cast<uint16_t>(colours.size());
        one->colors = entries;
        rec->table = one;
        rec->field = 0;
        rec->count = rec->all = 1;
        rec->colours = one->count;
      }
    }
  }
  XPFClose(f);
  // At most 5 rows are shown at first; the import window recomputes this from its height when it
  // is resized.
  rec->rows = std::min(rec->count, 5);
  return result;
}

// The field tells who allocated the table: non-zero means XPFFree, 0 means the single colourway
// built by CW_ImportRead. The record is cleared afterwards, so a second call does nothing.
void CW_ImportFree(CwImportRec* rec) {
  if (!rec || !rec->table) return;
  if (rec->field) {
    XPFFree(&rec->table, rec->field, rec->all);
  } else {
    for (int k = 0; k < rec->count; ++k) std::free(rec->table[k].colors);
    std::free(rec->table);
    rec->table = nullptr;
  }
  *rec = CwImportRec{};
}

// Bounds check shared by the copying functions and the import window: a bad row or a row without
// colours counts 0, so loops limited by it never touch the table.
int CW_ImportColorCount(const CwImportRec* rec, int row) {
  if (!rec || !rec->table || row < 0 || row >= rec->count || !rec->table[row].colors) return 0;
  return rec->table[row].count;
}

// Copies colours pairwise and returns how many, 0 meaning that nothing changed. Entry 0 is skipped
// on whichever side is layered. From a layered source with 5 colours into a plain target with 6,
// entries 1 to 4 go to 0 to 3 and the result is 4.
int CW_ImportCopy(const CwImportRec* rec, int row, int target) {
  const int own = CW_ImportColorCount(rec, row);
  if (!Image.colorways || target < 0 || target >= Image.n_colorways) return 0;
  ColorwayRec& dst = Image.colorways[target];
  const int src_offset = rec->layered ? 1 : 0;
  const int dst_offset = Image.layers && Image.n_layers > 0 && !(Image.color_groups && Image.n_color_groups > 0) ? 1 : 0;
  const int target_colours = std::min<int>(dst.count, static_cast<int>(CW_ColorCount()));
  const int k = std::max(0, std::min(own - src_offset, target_colours - dst_offset));
  for (int i = 0; i < k; ++i) dst.colors[i + dst_offset] = rec->table[row].colors[i + src_offset];
  return k;
}

// Copies a run without the layer offset, from colour first of the row to colour current of the
// target, until either side ends. With 8 source colours, first 2, 10 target colours and current 6,
// it copies min(6, 4) = 4.
int CW_ImportCopyFrom(const CwImportRec* rec, int row, int first, int target, int current) {
  const int own = CW_ImportColorCount(rec, row);
  if (!Image.colorways || target < 0 || target >= Image.n_colorways || first < 0 || current < 0) return 0;
  ColorwayRec& dst = Image.colorways[target];
  const int target_colours = std::min<int>(dst.count, static_cast<int>(CW_ColorCount()));
  const int k = std::max(0, std::min(own - first, target_colours - current));
  for (int i = 0; i < k; ++i) dst.colors[current + i] = rec->table[row].colors[first + i];
  return k;
}

// Returns 0 when the base is free as it stands, j when "-j" had to be added, and -1 with out
// untouched when no candidate was free. The out buffer must be as large as ColorwayRec::name,
// since the whole array is copied.
int CW_UniqueName(const char* base, char* out) {
  char name[sizeof(ColorwayRec::name)];
  std::snprintf(name, sizeof name, "%s", base ? base : "");
  if (!name_taken(name)) {
    std::memcpy(out, name, sizeof name);
    return 0;
  }
  // The candidates all differ, so trying CW_MAX + 1 of them finds a free one as long as the image
  // holds no more than CW_MAX colourways.
  for (int j = 1; j <= CW_MAX + 1; ++j) {
    // The number always fits: the base is cut to leave room for it.
    char suffix[16];
    const int s = std::snprintf(suffix, sizeof suffix, "-%d", j);
    const int room = static_cast<int>(sizeof name) - 1 - s;
    std::snprintf(name, sizeof name, "%.*s%s", room, base ? base : "", suffix);
    if (!name_taken(name)) {
      std::memcpy(out, name, sizeof name);
      return j;
    }
  }
  return -1;
}

// Numbers the colourways from 1 in their present order: "Rose" gives "Rose1", "Rose2". Long text
// is cut so that the number stays whole, which keeps the names distinct.
void CW_NameAll(const char* text) {
  for (int k = 0; k < Image.n_colorways; ++k) {
    ColorwayRec& w = Image.colorways[k];
    char suffix[16];
    const int s = std::snprintf(suffix, sizeof suffix, "%d", k + 1);
    const int room = static_cast<int>(sizeof w.name) - 1 - s;
    std::snprintf(w.name, sizeof w.name, "%.*s%s", room, text ? text : "", suffix);
  }
}

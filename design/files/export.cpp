// Exporting the edited image in a foreign format (Save As with a name that
// does not end in ".xpf"): the header with colours, layers and colourways,
// then the stored rows, as many vertical copies as the format asks for. The
// target is replaced only by a whole file: a stop or a failure keeps the
// previous one.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "design/charts/chartentry.h"
#include "design/charts/charts.h"
#include "design/files/files.h"
#include "design/files/files_services.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/shell/shell.h"
#include "msgcat/msgcat.h"

namespace {

// What the header points to, kept until the file is closed.
struct HeaderData {
  // Four bytes for each colour, in the order work, red, green, blue.
  std::vector<uint8_t> colors;
  std::vector<ZefLayerInfo> layers;
  std::vector<ZefColorway> ways;
  // The colours pointers in ways lead into these inner vectors, so none may be resized once its
  // pointer is stored.
  std::vector<std::vector<ZefColorwayColor>> way_colors;
};

// Fills h with values and with pointers into d, so d must outlive every use of h. The layer and
// colourway fields are left untouched when the image has none.
void FillHeader(ZefImageInfo& h, HeaderData& d, int format, int option) {
  const ImageRec& im = Image;
  h.format = format;
  h.option = option;
  h.width = im.width;
  h.height = im.height;
  h.repeat_width = im.repeat_width;
  h.repeat_height = im.repeat_height;
  h.brick_shift = im.brick_shift;
  h.drop_shift = im.drop_shift;
  h.resolution = im.resolution;
  h.resolution_y = im.resolution;
  h.colors = static_cast<int32_t>(im.ncolors);
  h.repeat_view = im.repeat_view;
  h.mask_mode = im.mask_mode;
  h.image_type = im.image_type == IMG_TYPE_BILEVEL ? ZEF_TYPE_BILEVEL : ZEF_TYPE_INDEXED;
  // The four spare bytes keep the table from being empty, even with no colours.
  d.colors.resize(static_cast<size_t>(im.ncolors) * 4 + 4);
  for (uint32_t i = 0; i < im.ncolors; ++i) {
    const ColorEntry& c = im.colors[i];
    uint8_t* p = d.colors.data() + 4 * static_cast<size_t>(i);
    p[0] = c.work;
    p[1] = c.r;
    p[2] = c.g;
    p[3] = c.b;
  }
  h.color_table = d.colors.data();
  if (im.n_layers > 0 && im.layers) {
    d.layers.resize(static_cast<size_t>(im.n_layers));
    for (int L = 0; L < im.n_layers; ++L) {
      const LayerRec& r = im.layers[L];
      ZefLayerInfo& o = d.layers[static_cast<size_t>(L)];
      o = ZefLayerInfo{};
      // Clamped before narrowing to 16 bits: 0 levels become 1, and 300 become 256.
      o.levels = static_cast<uint16_t>(std::clamp<int>(r.levels, 1, 256));
      o.red = r.r;
      o.green = r.g;
      o.blue = r.b;
      std::memcpy(o.name, r.name, sizeof o.name);
      // The copy takes the whole field, which may hold no terminator, so the last byte is forced
      // to zero.
      o.name[sizeof o.name - 1] = 0;
      std::memcpy(o.positions, r.position, sizeof o.positions);
      std::memcpy(o.densities, r.density, sizeof o.densities);
      o.opacity = r.opacity;
    }
    h.layers = im.n_layers;
    h.layer_table = d.layers.data();
    h.combinations = im.combinations;
  }
  if (im.n_colorways > 0 && im.colorways) {
    const int n = im.n_colorways;
    d.ways.resize(static_cast<size_t>(n));
    d.way_colors.resize(static_cast<size_t>(n));
    // A colourway holds one colour for each layer in a layered image, otherwise one for each image
    // colour.
    const int entries = im.n_layers > 0 ? im.n_layers : static_cast<int>(im.ncolors);
    for (int w = 0; w < n; ++w) {
      const ColorwayRec& src = im.colorways[w];
      ZefColorway& o = d.ways[static_cast<size_t>(w)];
      std::memset(&o, 0, sizeof o);
      // The length is that of the source field, so o.name must be at least as large; the memset
      // has cleared whatever lies beyond it.
      std::memcpy(o.name, src.name, sizeof src.name);
      o.name[sizeof src.name - 1] = 0;
      auto& colors = d.way_colors[static_cast<size_t>(w)];
      // The full size is set before any entry is copied, so a short colourway keeps default
      // entries at its end: with 6 entries and a count of 4, the last two stay as created here.
      colors.assign(static_cast<size_t>(std::max(entries, 0)), ZefColorwayColor{});
      for (int i = 0; i < entries && i < src.count && src.colors; ++i) {
        const ChartEntry& e = src.colors[i];
        ZefColorwayColor& c = colors[static_cast<size_t>(i)];
        c.red = e.red;
        c.green = e.green;
        c.blue = e.blue;
        // The kind is the low three bits of the flags: 0x0A gives 2. It decides below how the data
        // is copied; kinds other than 1 and 2 leave it at its default.
        c.kind = e.flags & 7;
        std::memcpy(c.name, e.name, sizeof c.name);
        c.name[sizeof c.name - 1] = 0;
        if (c.kind == 2) {
          std::memcpy(c.data, e.data.bytes, 12);
        } else if (c.kind == 1) {
          // Only the low byte of each number is kept, so 300 would become 44.
          for (int k = 0; k < 3; ++k) c.data[k] = static_cast<uint8_t>(e.data.numbers[k] & 0xFF);
        }
      }
      o.colors = colors.data();
    }
    h.colorways = n;
    h.colorway_table = d.ways.data();
  }
}

// The stored sub-lines of row y joined in out; their bytes.
size_t JoinRow(int y, std::vector<uint8_t>& out) {
  size_t used = 0;
  for (int s = 0; s < Image.sublines; ++s) {
    ISL_convert(y, s);
    const size_t i = imagestore::SubIndex(&Image, y, s);
    const size_t bytes = static_cast<size_t>(imagestore::SubLength(&Image, i));
    // The buffer grows but does not shrink, and the caller reuses it from row to row. Bytes past
    // the returned count may belong to an earlier row.
    if (used + bytes > out.size()) out.resize(used + bytes);
    if (bytes) std::memcpy(out.data() + used, SubData(&Image, i), bytes);
    used += bytes;
  }
  return used;
}

}  // namespace

int ExportImage(const char* path, int format, int option) {
  if (!path || !ImageHasRows(&Image) || Image.width < 1 || Image.height < 1) {
    errno = ZEF_ERR_USAGE;
    Error(nullptr);
    return -1;
  }
  ZefFile* file = ZEF_Open(path, ZEF_WriteMode(format));
  if (!file) {
    Error(nullptr);
    return -1;
  }
  HeaderData data;
  FillHeader(*file->info, data, format, option);
  if (ZEF_WriteInfo(file) != 0) {
    ZEF_Discard(file);
    Error(nullptr);
    return -1;
  }
  // Cleared so that an old value is not taken for the cause when a write below fails without
  // setting errno.
  errno = 0;
  EXP_Cache(9);
  int copies = 1;
  // Read only after ZEF_WriteInfo has succeeded; copies_taken records in the header that the loop
  // below writes the repeats itself.
  if (file->info->copies > 1) {
    copies = file->info->copies;
    file->info->copies_taken = 1;
  }
  const int64_t rows = static_cast<int64_t>(Image.height) * copies;
  char title[160];
  std::snprintf(title, sizeof title, "%.*s", 64, MSX[340]);
  Progress(reinterpret_cast<intptr_t>(title), static_cast<intptr_t>(rows));
  std::vector<uint8_t> row(3 * static_cast<size_t>(Image.width) + 16);
  int result = 0;
  for (int64_t i = 0; i < rows; ++i) {
    // The modulo starts the image again for each copy: with a height of 200 and 3 copies, i = 450
    // reads row 50.
    JoinRow(static_cast<int>(i % Image.height), row);
    if (ZEF_WriteRLELine(file, row.data(), Image.rle_bits) != 0) {
      result = errno ? errno : ZEF_ERR_CODEC;
      break;
    }
    if (Progress(2, static_cast<intptr_t>(i + 1))) {
      result = ZEF_STOPPED;
      break;
    }
  }
  // The file is either discarded or closed, not both. A failed close also counts as a failed
  // export.
  if (result != 0) {
    ZEF_Discard(file);
  } else if (ZEF_Close(file) != 0) {
    result = errno ? errno : ZEF_ERR_CODEC;
  }
  Progress(0, 0);
  if (result != 0) {
    // Set again from result, since discarding the file or ending the progress display may have
    // changed errno before Error is called.
    errno = result;
    Error(nullptr);  // a stop (3000) shows nothing
    return -1;
  }
  return 0;
}

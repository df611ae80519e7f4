// Image record and allocation: the global Image and the area records, the
// building and release of the line store, the size class and the tables sized
// by it, the image type, and the whole-image passes over every sub-line.
// The record owns its line store (counted allocator), its colour-sized tables
// (display map and combinations in mapped memory, colour and protection
// tables on the heap) and the image-file fields, released through XPFFree.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "design/imagestore/codec_internal.h"
#include "design/imagestore/layers.h"
#include "design/base/modelevents.h"
#include "design/base/units.h"
#include "msgcat/msgcat.h"
#include "design/shell/shell.h"
#include "design/imagestore/undo.h"
#include "zef/zef.h"

using namespace imagestore;

static_assert(std::endian::native == std::endian::little,
              "stored records and sub-lines are little-endian and read in place");

// The head is the record's first 60 bytes, as the image-file library keeps it.
static_assert(offsetof(ImageRec, width) == offsetof(XpfImageHeader, width));
static_assert(offsetof(ImageRec, ncolors) == offsetof(XpfImageHeader, colors));
static_assert(offsetof(ImageRec, resolution) == offsetof(XpfImageHeader, resolution));
static_assert(offsetof(ImageRec, rle_bits) == offsetof(XpfImageHeader, size_class));
static_assert(offsetof(ImageRec, mask_mode) == offsetof(XpfImageHeader, mask_mode));
static_assert(offsetof(ImageRec, repeat_view) == offsetof(XpfImageHeader, repeat_view));
static_assert(offsetof(ImageRec, image_type) == offsetof(XpfImageHeader, image_type));
static_assert(offsetof(ImageRec, overlay_mode) == offsetof(XpfImageHeader, overlay_mode));
static_assert(offsetof(ImageRec, path) == kImageHeadBytes);
static_assert(sizeof(ImageExtraRec) == kImageExtraBytes + 4);
static_assert(sizeof(LayerRec) == XPF_LAYER_BYTES);

ImageRec Image;
ImageRec A[kAreaRecords];
int RLE_CHANGED = 0;

namespace {

// The base's unit conversions read the image's resolution from the record.
double ImageResolution() { return Image.resolution; }
// The comma expression installs the hook while this file's globals are initialised and then yields
// true; the bool exists only to give that assignment a place to run before main.
[[maybe_unused]] const bool units_read_image = (Units_ImageResolution = ImageResolution, true);

// A class of 0 passes because it means "not chosen yet": AllocImage then picks one from the colour
// count. Any other class must have a plain row in the class table. Width and height are each
// checked against the side limit.
bool valid_head(const ImageRec& im) {
  return im.width > 0 && im.height > 0 && im.width <= kMaxImageSide &&
         im.height <= kMaxImageSide && im.ncolors <= MAXCOLORSLIMIT &&
         (im.rle_bits == 0 || RLE_row(im.rle_bits, 0));
}

template <typename T>
T* counted_array(size_t count) {
  return static_cast<T*>(malloc_i(sizeof(T) * count));
}

// With a width of 2 * kSubLineWidth + 5 there are three sub-lines, of widths kSubLineWidth,
// kSubLineWidth and 5. An exact multiple leaves no remainder, and the last one stays full.
void fill_widths(uint16_t* widths, int width, int sublines) {
  for (int s = 0; s < sublines; ++s) widths[s] = kSubLineWidth;
  if (sublines > 0 && width % kSubLineWidth) widths[sublines - 1] = width % kSubLineWidth;
}

}  // namespace

// Builds an empty line store from the head fields the caller has already put in Image. An invalid
// head returns -1 before anything is changed; success returns 0. The order matters: the class is
// settled first, then the store is laid out, then SetImageCompression sizes the tables, and only
// then is the image type worked out from them.
int AllocImage(const char* path, int refill) {
  (void)path;  // the current image path belongs to the shell's global state
  if (!valid_head(Image)) return -1;
  mem_alloc();
  ImageRec& im = Image;
  // Any mask mode becomes 2, the value for which SetImageCompression marks the masked values as
  // protected.
  if (im.mask_mode) im.mask_mode = 2;
  // The repeat is never smaller than the image, so a head with a repeat of 0 repeats at the
  // image's own size.
  if (im.repeat_height < im.height) im.repeat_height = im.height;
  if (im.repeat_width < im.width) im.repeat_width = im.width;
  if (im.rle_bits == 0) im.rle_bits = static_cast<uint8_t>(GetBestRLEsize(im.ncolors));

  // Rounded up, so a width of kSubLineWidth + 1 gives two sub-lines, the second one pixel wide.
  im.sublines = static_cast<uint16_t>((im.width + kSubLineWidth - 1) / kSubLineWidth);
  const size_t rows = static_cast<size_t>(im.height);
  const size_t cells = rows * im.sublines;
  im.widths = counted_array<uint16_t>(im.sublines);
  fill_widths(im.widths, im.width, im.sublines);
  // One whole row of 32-bit values. The uncached reader decodes sub-line s at s * kSubLineWidth in
  // it, and the narrower last sub-line ends exactly at the image width.
  im.row_buffer_block = malloc_i(sizeof(uint32_t) * static_cast<size_t>(im.width));
  im.row_buffer = static_cast<uint32_t*>(im.row_buffer_block);
  im.lengths = counted_array<uint16_t>(cells);
  // The length words also carry flags, so clearing them makes each sub-line both empty and free of
  // the not-owned flag.
  std::memset(im.lengths, 0, sizeof(uint16_t) * cells);
  // Sparse: a design loaded into a block does not write it (SubPlaceBlock
  // adds its tables); every sub-line starts in the head's format.
  im.data = static_cast<uint8_t**>(malloc_sparse(sizeof(uint8_t*) * cells));
  im.format_base = RLE_FORMAT(im.rle_bits, im.mask_mode != 0);
  im.format_diffs = static_cast<uint8_t*>(malloc_sparse(cells));

  // The view starts afresh (magnification 1, origin not yet placed).
  ME_ImageChanged(ME_IMAGE_NEW_VIEW);

  SetImageCompression(im.rle_bits, refill);
  ME_SetColormap(48);
  im.state = IMG_STATE_MODIFIED;
  // A type already in the head is kept. Detection has to follow SetImageCompression, which has by
  // then sized the colour table and dropped a layer count that came without layer records.
  if (im.image_type == IMG_TYPE_UNKNOWN) im.image_type = static_cast<uint8_t>(DetectImageType(&im));
  SetImageType(im.image_type);
  ME_ImageChanged(ME_IMAGE_RESIZED);
  return 0;
}

// Makes b the image's class and fits every table sized by the class to it. A b of 0, or one
// without a class row, keeps the current class but still resizes and clears the tables, so ncolors
// must hold its final value before the call. refill is only handed on to h_realloc.
void SetImageCompression(int b, int refill) {
  ImageRec& im = Image;
  if (b != 0 && RLE_row(b, 0)) {
    im.rle_bits = static_cast<uint8_t>(b);
    RLE_size = ImageClassRow(&im);
    ME_ConvertMasks();
  }
  // Looked up again because the branch above may have been skipped; the sizes below all come from
  // this row.
  RLE_size = ImageClassRow(&im);
  const uint32_t capacity = RLE_size->capacity;
  // A class of 9 bits gives n = 256, and each table then has 256 + kColorSpare entries.
  const size_t n = size_t{1} << (RLE_size->bits - 1);
  const size_t entries = n + kColorSpare;

  if (im.extra) {
    // Noted before the realloc, after which the old pointer may no longer be used, not even to
    // learn whether a table existed.
    const bool had = im.extra->protection != nullptr;
    auto* table = static_cast<uint8_t*>(std::realloc(im.extra->protection, 2 * entries));
    if (!table) malloc_fatal_error("realloc", static_cast<long>(2 * entries));
    if (had) {
      // Flags of colours still in use are kept and the rest of the first half is cleared. The
      // minimum keeps the clearing inside the table when ncolors exceeds the entries of a smaller
      // class.
      const size_t from = std::min<size_t>(im.ncolors, entries);
      std::memset(table + from, 0, entries - from);
    } else {
      std::memset(table, 0, 2 * entries);
    }
    // Masked values are protected while the mask is shown protected (the masks
    // write mode of the drawing tools clears them again when it is chosen).
    const size_t mask_bit = RLE_size->mask_bit;
    // With a mask_bit of 256, bytes 256 to 511 stand for the masked values and take the flag, and
    // the bytes from 512 to the end are cleared.
    std::memset(table + mask_bit, im.mask_mode == 2 ? 1 : 0, mask_bit);
    std::memset(table + 2 * mask_bit, 0, 2 * entries - 2 * mask_bit);
    im.extra->protection = table;
  }
  im.display_map = static_cast<uint32_t*>(realloc_m(im.display_map, 2 * sizeof(uint32_t) * entries));
  auto* colors = static_cast<ColorEntry*>(std::realloc(im.colors, sizeof(ColorEntry) * entries));
  if (!colors) malloc_fatal_error("realloc", static_cast<long>(sizeof(ColorEntry) * entries));
  const size_t used = std::min<size_t>(im.ncolors, entries);
  std::memset(colors + used, 0, sizeof(ColorEntry) * (entries - used));
  im.colors = colors;

  if (im.n_layers >= 1 && !im.layers) {
    // The count must be 0 before SetImageType is called, because that function opens or closes the
    // layer side by the count, not by the type it is given.
    im.n_layers = 0;
    SetImageType(IMG_TYPE_INDEXED);
  }
  if (im.n_layers > 0) {
    h_realloc(refill);
    // With a capacity of 256 and 5 layers this is 1280 bytes. The product is formed in size_t so
    // that it cannot wrap in 32 bits.
    im.combinations = static_cast<uint8_t*>(
        realloc_m(im.combinations, static_cast<size_t>(capacity) * im.n_layers));
  }
  RLE_CHANGED = 0;
  if (im.mask_mode) ME_SetMaskColormap(0, static_cast<int>(im.ncolors));
}

// Only n_layers decides between h_open and h_close; the type is just stored. A caller that changes
// the number of layers must therefore do so before this call.
void SetImageType(int type) {
  Image.image_type = static_cast<uint8_t>(type);
  if (Image.n_layers > 0) {
    h_open();
    qselect();
  } else {
    h_close();
  }
  ME_SetGraphicContext(12);
}

// Works from the layers if there are any, else from the colour table, and changes nothing in the
// record. A record without layers and without colours counts as indexed.
int DetectImageType(const ImageRec* rec) {
  if (rec->n_layers <= 0 || !rec->layers) {
    const ColorEntry* c = rec->colors;
    if (!c) return IMG_TYPE_INDEXED;
    // Tested before the greys, since white and black would pass as greys too. The order counts:
    // black first and white second is reported as greys.
    if (rec->ncolors == 2 && c[0].r == 255 && c[0].g == 255 && c[0].b == 255 && c[1].r == 0 &&
        c[1].g == 0 && c[1].b == 0)
      return IMG_TYPE_BILEVEL;
    for (uint32_t i = 0; i < rec->ncolors; ++i)
      if (c[i].r != c[i].g || c[i].g != c[i].b) return IMG_TYPE_INDEXED;
    return IMG_TYPE_GREYS;
  }
  // Layer 0 is not compared; the other four must be cyan, magenta, yellow and black in that order.
  if (rec->n_layers != 5) return IMG_TYPE_LAYERED;
  static constexpr uint8_t inks[4][3] = {{0, 255, 255}, {255, 0, 255}, {255, 255, 0}, {0, 0, 0}};
  for (int k = 0; k < 4; ++k) {
    const LayerRec& l = rec->layers[k + 1];
    const int dr = l.r - inks[k][0], dg = l.g - inks[k][1], db = l.b - inks[k][2];
    // The squared distance must stay below 256, that is, less than 16 away in RGB. For cyan, (10,
    // 250, 245) gives 100 + 25 + 100 = 225 and passes, while (0, 255, 239) gives 256 and makes the
    // image an ordinary layered one.
    if (dr * dr + dg * dg + db * db >= 256) return IMG_TYPE_LAYERED;
  }
  return IMG_TYPE_CMYK;
}

// Replaces Image's colour table with one of exactly ncolors entries (at least one), without the
// spare entries SetImageCompression adds. A null source gives a zeroed table; otherwise source
// must hold ncolors entries. Image owns the returned table.
ColorEntry* NewAllocColormap(const ColorEntry* source) {
  const size_t bytes = sizeof(ColorEntry) * std::max<size_t>(Image.ncolors, 1);
  auto* table = static_cast<ColorEntry*>(std::calloc(1, bytes));
  if (!table) malloc_fatal_error("malloc", static_cast<long>(bytes));
  if (source) std::memcpy(table, source, sizeof(ColorEntry) * Image.ncolors);
  // Freed only after the copy, so source may be Image.colors itself.
  std::free(Image.colors);
  Image.colors = table;
  return table;
}

namespace {

// Releases everything the edited image owns and zeroes its record.
void free_image() {
  ImageRec& im = Image;
  // Mode 12 drops the cache without repacking, since the expanded values go with the line store.
  // It comes first because emptying the list looks up its slots by Image's height and sub-line
  // count, which the zeroing below wipes out.
  EXP_Cache(12);
  mem_free();
  h_close();
  if (im.extra) {
    XPFFree(&im.extra, XPF_FIELD_EXTRA, 1);  // with its protection table
  }
  XPFFree(&im.text_boxes, XPF_FIELD_TEXTBOXES, im.n_text_boxes);
  XPFFree(&im.colors, XPF_FIELD_COLORS, static_cast<int>(im.ncolors));
  XPFFree(&im.layers, XPF_FIELD_LAYERS, im.n_layers);
  XPFFree(&im.colorways, XPF_FIELD_COLORWAYS, im.n_colorways);
  XPFFree(&im.color_groups, XPF_FIELD_GROUPS, im.n_color_groups);
  XPFFree(&im.sep_block, XPF_FIELD_SEPARATION, 1);
  XPFFree(&im.outline, XPF_FIELD_OUTLINE, im.n_outline);
  // Both tables come from realloc_m, so they go back through free_m and not through XPFFree.
  if (im.combinations) free_m(im.combinations);
  if (im.display_map) free_m(im.display_map);
  UnmapImageFile(&im);
  // Done last, because the releases above read their counts from the record. The null pointers it
  // leaves let the reallocs in SetImageCompression start new tables for the next image.
  std::memset(static_cast<void*>(&im), 0, sizeof im);
}

}  // namespace

// Unlike IMG_Reset, leaves a record that again has an extra record and a small zeroed colour
// table. Its width and height are 0, so AllocImage refuses it until the head is filled in.
void NewFreeImage() {
  free_image();
  ImageRec& im = Image;
  im.extra = static_cast<ImageExtraRec*>(std::calloc(1, sizeof(ImageExtraRec)));
  im.colors = static_cast<ColorEntry*>(std::calloc(100, sizeof(ColorEntry)));
  if (!im.extra || !im.colors) malloc_fatal_error("malloc", sizeof(ImageExtraRec));
  // The zeroed record has no class yet, so the row is set directly to the smallest class.
  RLE_size = &RLE_sizes[kMinClass][0];

  ME_ImageChanged(ME_IMAGE_FREED);
  ClearCanvas(1);
  ME_CurrentColor(5, 0);
  ME_GraphicContext(5);
  ME_ColorTable(5);
}

// Only what Image owns is released; the area records are just zeroed, so anything they own must be
// released before this call.
void IMG_Reset() {
  free_image();
  for (ImageRec& area : A) std::memset(static_cast<void*>(&area), 0, sizeof area);
  RLE_CHANGED = 0;
}

// Counts the pixels of each colour index, reading every sub-line in whatever form it is in, so the
// cache need not be flushed first. A table passed in must hold ncolors counts and is cleared
// first; with null, one is allocated with malloc and passes to the caller, even when the image has
// no rows.
uint32_t* EnumerateIndexes(uint32_t* table) {
  ImageRec& im = Image;
  const uint32_t count = im.ncolors;
  if (!table) {
    table = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * std::max<uint32_t>(count, 1)));
    if (!table) malloc_fatal_error("malloc", static_cast<long>(sizeof(uint32_t) * count));
  }
  std::fill_n(table, count, 0u);
  if (!ImageHasRows(&im)) return table;
  Progress(reinterpret_cast<intptr_t>(MSX[291]), -static_cast<intptr_t>(im.height));
  auto add = [&](uint32_t value, const RleSizeClass* cls, uint32_t n) {
    const uint32_t index = value & cls->index_mask;
    // With an index_mask of 255, value 263 counts for colour 7. An index at or past ncolors is
    // left out, as it would land outside the table.
    if (index < count) table[index] += n;
  };
  for (int y = 0; y < im.height; ++y) {
    for (int s = 0; s < im.sublines; ++s) {
      const size_t i = SubIndex(&im, y, s);
      const uint8_t* d = SubData(&im, i);
      const int w = SubWidth(&im, s);
      const int length = d ? SubLength(&im, i) : 0;
      const RleSizeClass* cls = SubClassRow(&im, i);
      // The length alone tells the form: for a width of 100, 400 bytes are expanded values, 300
      // raw 24-bit, 200 raw 16-bit, and any other length is run-length data.
      if (length == 4 * w) {
        for (int k = 0; k < w; ++k) {
          uint32_t v;
          // Copied rather than read through a cast, so the data need not be aligned for 32-bit
          // access.
          std::memcpy(&v, d + 4 * k, sizeof v);
          add(v, cls, 1);
        }
      } else if (length == 3 * w) {
        for (int k = 0; k < w; ++k) add(load24(d + 3 * k), cls, 1);
      } else if (length == 2 * w) {
        for (int k = 0; k < w; ++k) add(load16(d + 2 * k), cls, 1);
      } else {
        ZEF_WalkRuns(d, length, static_cast<int>(cls->bits), cls->value_mask, w,
                     [&](uint32_t value, int run) { add(value, cls, static_cast<uint32_t>(run)); });
      }
    }
    Progress(2, y + 1);
  }
  Progress(0, 0);
  RLE_size = ImageClassRow(&im);
  return table;
}

// Renumbers every pixel through map and stores the image in the class that suits n colours. map
// needs an entry for each old colour; with a null map the substitution gets a count of 0.
void RebuildIndexes(uint32_t n, const uint32_t* map, int redisplay) {
  // Sub-lines the cache holds expanded go back to their stored form first:
  // the renumbering reads and rewrites stored sub-lines only.
  EXP_Cache(9);
  ImageRec& im = Image;
  // Taken before ncolors is overwritten, because map is indexed by the old colours.
  const uint32_t map_count = im.ncolors;
  const int variant = im.mask_mode != 0;
  Progress(reinterpret_cast<intptr_t>(MSX[290]), -static_cast<intptr_t>(im.height));
  // Set before SetImageCompression, which clears the colour and protection entries from ncolors
  // on.
  im.ncolors = n;
  const int b = GetBestRLEsize(n);
  SetImageCompression(b, 1);
  const RleSizeClass* dst = RLE_row(b, variant);
  for (int y = 0; ImageHasRows(&im) && y < im.height; ++y) {
    for (int s = 0; s < im.sublines; ++s) {
      const size_t i = SubIndex(&im, y, s);
      const int w = SubWidth(&im, s);
      // The head already names the new class here, so the old one is taken from the sub-line's own
      // format.
      const RleSizeClass* src = SubClassRow(&im, i);
      // The raw forms have a fixed size per pixel, while run-length output varies, so it gets the
      // full run buffer and is trimmed below.
      const int cap = dst->storage == RLE_STORE_RAW24   ? 3 * w
                      : dst->storage == RLE_STORE_RAW16 ? 2 * w
                                                        : kRunBuffer;
      auto* buf = static_cast<uint8_t*>(malloc_i(static_cast<size_t>(cap)));
      const int bytes = RLE_subst(SubData(&im, i), SubData(&im, i) ? SubLength(&im, i) : 0,
                                  static_cast<int>(src->bits), static_cast<int>(src->variant), buf,
                                  b, variant, map, map ? map_count : 0, w);
      // Must follow RLE_subst, which still reads the old data. The stale pointer is replaced a few
      // lines below.
      U_StoreImage(y, s, 1);  // saves the old sub-line and frees it
      if (bytes != cap) buf = static_cast<uint8_t*>(realloc_i(buf, static_cast<size_t>(cap), bytes));
      im.data[i] = buf;
      // The other flags are kept, but not-owned is cleared: the new block belongs to the line
      // store even if the old data did not.
      im.lengths[i] = static_cast<uint16_t>((im.lengths[i] & (kLengthFlags & ~kLengthNotOwned)) |
                                            (static_cast<uint16_t>(bytes) & kLengthMask));
      SubSetFormat(&im, i, static_cast<uint8_t>((SubFormat(&im, i) & ZEF_FORMAT_SPARE_BITS) | RLE_FORMAT(b, variant)));
    }
    Progress(2, y + 1);
  }
  Progress(0, 0);
  if (redisplay) DisplayImage(0);
}

// Sets all rows from first_row down to value 0, with a negative first_row meaning the top. The two
// possible sub-lines, full width and last, are encoded once and then copied. Nothing is saved for
// undo by a U_StoreImage call here, unlike in the span writers.
void FillImage(int first_row, int redraw) {
  ImageRec& im = Image;
  if (!ImageHasRows(&im)) return;
  const RleSizeClass* cls = RLE_size;
  const uint8_t format = RLE_FORMAT(cls->bits, cls->variant);
  uint8_t full[kRaw24Buffer];
  uint8_t tail[kRaw24Buffer];
  const int last_w = im.widths[im.sublines - 1];
  int full_bytes, tail_bytes;
  if (cls->storage == RLE_STORE_RUNS) {
    // RLE_Build counts in units of two bytes, hence the doubling.
    full_bytes = 2 * RLE_Build(&im, full, 0, kSubLineWidth);
    tail_bytes = 2 * RLE_Build(&im, tail, 0, last_w);
  } else {
    const int unit = cls->storage == RLE_STORE_RAW24 ? 3 : 2;
    std::memset(full, 0, sizeof full);
    std::memset(tail, 0, sizeof tail);
    full_bytes = unit * kSubLineWidth;
    tail_bytes = unit * last_w;
  }
  for (int y = std::max(first_row, 0); y < im.height; ++y) {
    for (int s = 0; s < im.sublines; ++s) {
      // In an image one sub-line wide, that sub-line is the last one and takes the tail form.
      const bool last = s == im.sublines - 1;
      const int bytes = last ? tail_bytes : full_bytes;
      // Each sub-line gets a block of its own, since later writes edit or replace sub-lines one by
      // one.
      auto* d = static_cast<uint8_t*>(malloc_i(static_cast<size_t>(bytes)));
      std::memcpy(d, last ? tail : full, static_cast<size_t>(bytes));
      ReplaceSubData(SubIndex(&im, y, s), d, bytes, format);
    }
    if (redraw) DisplayLine(y, nullptr);
  }
}

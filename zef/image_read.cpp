// Reading any image through ZEF_: the header of a native, TIFF, PNG or JPEG
// source into ZefImageInfo, and its rows as indices, RGB or channel bytes.
// Sequential sources are restarted from the top when a row behind them is
// asked for. State: the ZefState of each open image.
#include "zef/image_internal.h"
#include "zef/sublines.h"

#include <jerror.h>

using namespace zef;
using namespace zef::img;

namespace {


// Gives the sampled table entries to info.
void SetGreyTable(ZefState& st, int colors, bool white_first) {
  st.color_table.assign(static_cast<size_t>(colors) * 4, 0);
  for (int i = 0; i < colors; ++i) {
    int grey = colors > 1 ? i * 255 / (colors - 1) : 0;
    if (white_first) grey = 255 - grey;
    st.color_table[static_cast<size_t>(i) * 4 + 1] = static_cast<uint8_t>(grey);
    st.color_table[static_cast<size_t>(i) * 4 + 2] = static_cast<uint8_t>(grey);
    st.color_table[static_cast<size_t>(i) * 4 + 3] = static_cast<uint8_t>(grey);
  }
  st.info.colors = colors;
  st.info.color_table = st.color_table.data();
}

// 16-bit samples and left as it is (an index or a level) below.
uint32_t Sample(const uint8_t* row, int64_t i, int bits) {
  switch (bits) {
    case 8: return row[i];
    case 16: return row[i * 2 + 1];  // little-endian host order: the high byte
    case 1: return row[i >> 3] >> (7 - (i & 7)) & 1;
    case 2: return row[i >> 2] >> (6 - 2 * (i & 3)) & 3;
    case 4: return row[i >> 1] >> (4 - 4 * (i & 1)) & 15;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Native sources

int OpenNative(ZefState& st) {
  st.xpf = XPFOpen(st.path.c_str(), "r");
  if (!st.xpf) return -1;
  const XpfImageHeader& h = *st.xpf->header;
  ZefImageInfo& info = st.info;
  info.width = h.width;
  info.height = h.height;
  info.repeat_width = h.repeat_width;
  info.repeat_height = h.repeat_height;
  info.brick_shift = h.brick_shift;
  info.drop_shift = h.drop_shift;
  info.pivot_x = h.pivot_x;
  info.pivot_y = h.pivot_y;
  info.resolution = info.resolution_y = h.resolution;
  info.repeat_view = h.repeat_view;
  info.mask_mode = h.mask_mode;
  info.composition = h.overlay_mode;
  info.format = ZEF_FORMAT_XPF;
  info.image_type = ZEF_TYPE_INDEXED;
  XPFStripMask(st.xpf, 1);
  // Colour table: the header's colour count, as many entries as the file has.
  if (h.colors == 0) return Fail(ZEF_ERR_DAMAGED);  // pixels need colours
  // A layered file gives each colour's levels in field 24; without them it is
  // damaged (checked before anything is allocated for the colours it claims).
  const int layer_count = XPFInquire(st.xpf, XPF_FIELD_LAYERS);
  if (layer_count > 0 && XPFFieldBytes(st.xpf, XPF_FIELD_COMBINATIONS) != static_cast<int64_t>(h.colors) * layer_count)
    return Fail(ZEF_ERR_DAMAGED);
  void* block = nullptr;
  const int stored = XPFGetField(st.xpf, XPF_FIELD_COLORS, &block);
  if (stored < 0) return -1;
  if (stored == 0) return Fail(ZEF_ERR_DAMAGED);
  st.color_table.assign(static_cast<size_t>(h.colors) * 4, 0);
  std::memcpy(st.color_table.data(), block,
              std::min<size_t>(st.color_table.size(), static_cast<size_t>(stored) * 4));
  XPFFree(&block, XPF_FIELD_COLORS, stored);
  info.colors = static_cast<int32_t>(h.colors);
  info.color_table = st.color_table.data();
  // Layers with each colour's level.
  const int layers = XPFGetField(st.xpf, XPF_FIELD_LAYERS, &block);
  if (layers < 0) return -1;
  if (layers > 0) {
    std::vector<uint8_t> combinations(static_cast<size_t>(h.colors) * static_cast<size_t>(layers));
    const int64_t got = XPFLoadField(st.xpf, XPF_FIELD_COMBINATIONS, combinations.data(),
                                     static_cast<int64_t>(combinations.size()));
    if (got < 0) {
      XPFFree(&block, XPF_FIELD_LAYERS, layers);
      return -1;
    }
    st.layers.resize(static_cast<size_t>(layers));
    st.level_bytes.resize(static_cast<size_t>(layers));
    const uint8_t* rec = static_cast<const uint8_t*>(block);
    for (int l = 0; l < layers; ++l, rec += XPF_LAYER_BYTES) {
      ZefLayerInfo& li = st.layers[static_cast<size_t>(l)];
      li.red = rec[0];
      li.green = rec[1];
      li.blue = rec[2];
      li.levels = static_cast<uint16_t>(std::clamp<int>(static_cast<int16_t>(Get16(rec + 4)), 2, 256));
      std::memcpy(li.name, rec + 6, sizeof li.name);
      li.name[sizeof li.name - 1] = 0;
      std::memcpy(li.positions, rec + 86, 256);
      std::memcpy(li.densities, rec + 342, 256);
      li.opacity = static_cast<int8_t>(rec[598]);
      auto& levels = st.level_bytes[static_cast<size_t>(l)];
      levels.resize(h.colors);
      for (uint32_t c = 0; c < h.colors; ++c) levels[c] = combinations[static_cast<size_t>(c) * layers + l];
      li.level_of_color = levels.data();
    }
    XPFFree(&block, XPF_FIELD_LAYERS, layers);
    info.layers = layers;
    info.layer_table = st.layers.data();
  }
  // Colourways (those of a grouped image when it has groups).
  XpfColorGroup* groups = nullptr;
  const int group_count = XPFGetField(st.xpf, XPF_FIELD_GROUPS, &groups);
  if (group_count < 0) return -1;
  XPFFree(&groups, XPF_FIELD_GROUPS, group_count);
  XpfColorway* ways = nullptr;
  const int field = group_count > 0 ? XPF_FIELD_GROUP_COLORWAYS : XPF_FIELD_COLORWAYS;
  const int way_count = XPFGetField(st.xpf, field, &ways);
  if (way_count < 0) return -1;
  if (way_count > 0) {
    const int per_way = layers > 0 ? layers : info.colors;
    st.colorways.resize(static_cast<size_t>(way_count));
    st.colorway_colors.resize(static_cast<size_t>(way_count));
    for (int w = 0; w < way_count; ++w) {
      ZefColorway& out = st.colorways[static_cast<size_t>(w)];
      std::memcpy(out.name, ways[w].name, sizeof ways[w].name);
      auto& colors = st.colorway_colors[static_cast<size_t>(w)];
      colors.assign(static_cast<size_t>(per_way), ZefColorwayColor{});
      for (int c = 0; c < per_way && c < ways[w].count; ++c) {
        const ZefChartEntry& e = ways[w].colors[c];
        ZefColorwayColor& cc = colors[static_cast<size_t>(c)];
        cc.red = e.red;
        cc.green = e.green;
        cc.blue = e.blue;
        cc.kind = e.flags & 7;
        std::memcpy(cc.name, e.name, sizeof cc.name);
        cc.name[sizeof cc.name - 1] = 0;
        std::memcpy(cc.data, e.data, sizeof cc.data);
      }
      out.colors = colors.data();
    }
    info.colorways = way_count;
    info.colorway_table = st.colorways.data();
  }
  XPFFree(&ways, field, way_count);
  st.values.resize(static_cast<size_t>(h.width));
  return 0;
}

// The row's indices into out (the image's width of them), a damaged value
// showing as colour 0; out holds no defined values after a failure.
int ReadNativeIndices(ZefState& st, int row, uint32_t* out) {
  if (XPFReadLine(st.xpf, row, out) != 0) return -1;
  ZEF_ClampIndices(out, st.info.width, static_cast<uint32_t>(st.info.colors));
  return 0;
}

// ---------------------------------------------------------------------------
// TIFF sources

// How the rows of a TIFF are fetched.
enum TiffLayout {
  kTiffLines = 0,  // contiguous strips, one scanline at a time
  kTiffBands,      // tiles or separate planes, decoded a band at a time
  kTiffRgba,       // libtiff's RGBA conversion (YCbCr, JPEG, Lab, ...), 8-bit RGBA
};

// The colour of a sample stored multiplied by its alpha, as it was before:
// max is the sample's largest value. Fully transparent samples give 0.
uint32_t Unpremultiply(uint32_t value, uint32_t alpha, uint32_t max) {
  if (alpha == 0) return 0;
  if (alpha >= max) return value;
  return std::min(max, value * max / alpha);
}

// Checks the bytes of a buffer the reader is about to hold for a band.
int CheckBandBytes(int64_t bytes) {
  if (bytes <= 0) return Fail(ZEF_ERR_DAMAGED);
  if (bytes > ZEF_MAX_TIFF_BAND) return Fail(ZEF_ERR_LIMIT);
  return 0;
}

// Chooses the band of a tiled, planar-separate or converted TIFF: a strip or
// a row of tiles, and sizes its buffers.
int SetTiffBands(ZefState& st, uint16_t planar) {
  TIFF* t = st.tiff;
  const int64_t width = st.info.width;
  uint32_t band = 0;
  if (TIFFIsTiled(t)) {
    uint32_t tile_width = 0;
    if (!TIFFGetField(t, TIFFTAG_TILEWIDTH, &tile_width) || !TIFFGetField(t, TIFFTAG_TILELENGTH, &band) ||
        tile_width == 0 || band == 0)
      return Fail(ZEF_ERR_DAMAGED);
    if (st.tiff_layout == kTiffBands) {
      const int64_t tile_bytes = TIFFTileSize64(t);
      const int64_t row_bytes = planar == PLANARCONFIG_SEPARATE ? int64_t{tile_width} * (st.bits / 8)
                                                                : (int64_t{tile_width} * st.samples * st.bits + 7) / 8;
      if (CheckBandBytes(tile_bytes) != 0) return -1;
      if (tile_bytes < row_bytes * band) return Fail(ZEF_ERR_DAMAGED);
      st.piece.resize(static_cast<size_t>(tile_bytes));
    }
  } else {
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &band);
    if (band == 0) return Fail(ZEF_ERR_DAMAGED);
  }
  band = std::min<uint32_t>(band, static_cast<uint32_t>(st.info.height));
  if (st.tiff_layout == kTiffRgba) {
    // libtiff converts any run of rows: a strip too big to hold is given in
    // parts (each decoded from the strip's start).
    band = static_cast<uint32_t>(std::clamp<int64_t>(ZEF_MAX_TIFF_BAND / (width * 4), 1, band));
    if (CheckBandBytes(width * band * 4) != 0) return -1;
    st.raster.resize(static_cast<size_t>(width) * band);
  } else if (!TIFFIsTiled(t)) {
    // Separate planes in strips: one plane's strip at a time.
    const int64_t plane_bytes = width * (st.bits / 8) * band;
    if (CheckBandBytes(plane_bytes) != 0) return -1;
    st.piece.resize(static_cast<size_t>(plane_bytes));
  }
  if (CheckBandBytes(static_cast<int64_t>(st.scan.size()) * band) != 0) return -1;
  st.band.assign(st.scan.size() * band, 0);
  st.band_height = static_cast<int>(band);
  return 0;
}

// Decodes rows first to first + rows - 1 from tiles or separate planes into
// st.band, each row laid out as a contiguous scanline.
int LoadTiffBand(ZefState& st, int first, int rows) {
  TIFF* t = st.tiff;
  uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  const bool separate = planar == PLANARCONFIG_SEPARATE && st.samples > 1;
  const int planes = separate ? st.samples : 1;
  const size_t unit = static_cast<size_t>(st.bits / 8);  // bytes of a sample (separate planes: 8 or 16 bits)
  const size_t line = st.scan.size();
  const uint32_t width = static_cast<uint32_t>(st.info.width);
  uint32_t tile_width = width;
  if (TIFFIsTiled(t)) TIFFGetField(t, TIFFTAG_TILEWIDTH, &tile_width);
  for (uint32_t x0 = 0; x0 < width; x0 += tile_width) {
    const uint32_t across = std::min(tile_width, width - x0);
    for (int s = 0; s < planes; ++s) {
      // One tile, or one plane's strip, of `rows` rows from `first`.
      size_t piece_line;
      tmsize_t got;
      if (TIFFIsTiled(t)) {
        piece_line = separate ? tile_width * unit : (static_cast<size_t>(tile_width) * st.samples * st.bits + 7) / 8;
        const uint32_t tile = TIFFComputeTile(t, x0, static_cast<uint32_t>(first), 0, static_cast<uint16_t>(s));
        got = TIFFReadEncodedTile(t, tile, st.piece.data(), static_cast<tmsize_t>(st.piece.size()));
      } else {
        piece_line = width * unit;
        const uint32_t strip = TIFFComputeStrip(t, static_cast<uint32_t>(first), static_cast<uint16_t>(s));
        got = TIFFReadEncodedStrip(t, strip, st.piece.data(), static_cast<tmsize_t>(piece_line * rows));
      }
      if (got < 0 || static_cast<size_t>(got) < piece_line * static_cast<size_t>(rows)) return Fail(ZEF_ERR_DAMAGED);
      for (int r = 0; r < rows; ++r) {
        const uint8_t* from = st.piece.data() + piece_line * static_cast<size_t>(r);
        uint8_t* to = st.band.data() + line * static_cast<size_t>(r);
        if (!separate) {
          // Tile widths are multiples of 16 pixels: every tile starts on a byte.
          const size_t at = (static_cast<size_t>(x0) * st.samples * st.bits) / 8;
          const size_t bytes = std::min(line - at, (static_cast<size_t>(across) * st.samples * st.bits + 7) / 8);
          std::memcpy(to + at, from, bytes);
        } else {
          for (uint32_t x = 0; x < across; ++x)
            std::memcpy(to + ((static_cast<size_t>(x0) + x) * st.samples + s) * unit, from + x * unit, unit);
        }
      }
    }
  }
  return 0;
}

// Converts rows first to first + rows - 1 through libtiff's RGBA interface
// into st.band as R, G, B, A bytes, rows in the file's order.
int LoadRgbaBand(ZefState& st, int first, int rows) {
  TIFFRGBAImage image{};
  char message[1024] = "";
  if (!TIFFRGBAImageBegin(&image, st.tiff, 0, message)) return Fail(ZEF_ERR_DAMAGED);
  image.req_orientation = image.orientation;  // rows as stored, as the other layouts give them
  image.row_offset = first;
  image.col_offset = 0;
  const uint32_t width = static_cast<uint32_t>(st.info.width);
  const int ok = TIFFRGBAImageGet(&image, st.raster.data(), width, static_cast<uint32_t>(rows));
  TIFFRGBAImageEnd(&image);
  if (!ok) return Fail(ZEF_ERR_DAMAGED);
  const size_t line = st.scan.size();
  for (int r = 0; r < rows; ++r) {
    const uint32_t* from = st.raster.data() + static_cast<size_t>(r) * width;
    uint8_t* to = st.band.data() + line * static_cast<size_t>(r);
    for (uint32_t x = 0; x < width; ++x) {
      to[x * 4] = static_cast<uint8_t>(TIFFGetR(from[x]));
      to[x * 4 + 1] = static_cast<uint8_t>(TIFFGetG(from[x]));
      to[x * 4 + 2] = static_cast<uint8_t>(TIFFGetB(from[x]));
      to[x * 4 + 3] = static_cast<uint8_t>(TIFFGetA(from[x]));
    }
  }
  return 0;
}

int OpenTiff(ZefState& st) {
  SilenceTiff();
  const int fd = OpenSource(st.path.c_str());
  if (fd < 0) return -1;
  errno = 0;
  st.tiff = TIFFFdOpen(fd, st.path.c_str(), "r");  // TIFFClose closes fd
  // The file starts with a TIFF header (SniffFormat): one whose directory
  // cannot be read was cut short or damaged.
  if (!st.tiff) {
    const int number = errno;
    close(fd);
    return Fail(number == ENOENT || number == EACCES ? number : ZEF_ERR_DAMAGED);
  }
  TIFF* t = st.tiff;
  uint32_t width = 0, height = 0;
  uint16_t bits = 1, samples = 1, photometric = 0, planar = PLANARCONFIG_CONTIG, inkset = INKSET_CMYK;
  uint16_t sample_format = SAMPLEFORMAT_UINT, extra_count = 0;
  uint16_t* extra = nullptr;
  if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height) ||
      !TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric))
    return Fail(ZEF_ERR_DAMAGED);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(t, TIFFTAG_INKSET, &inkset);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &sample_format);
  TIFFGetFieldDefaulted(t, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
  if (CheckSize(width, height) != 0) return -1;
  // Unsigned integer samples of 1 to 16 bits only: float, signed and 32-bit
  // samples are refused.
  if (samples < 1 || samples > ZEF_MAX_CHANNELS || (sample_format != SAMPLEFORMAT_UINT && sample_format != SAMPLEFORMAT_VOID) ||
      (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16))
    return Fail(ZEF_ERR_FORMAT);
  if (extra_count > samples || (extra_count > 0 && !extra)) return Fail(ZEF_ERR_DAMAGED);
  const int colour_samples = samples - extra_count;
  // Separate planes are interleaved a byte sample at a time.
  const bool separate = planar == PLANARCONFIG_SEPARATE && samples > 1;
  const bool direct_layout = !separate || bits >= 8;
  ZefImageInfo& info = st.info;
  info.width = static_cast<int32_t>(width);
  info.height = static_cast<int32_t>(height);
  st.samples = samples;
  st.bits = bits;
  // Resolution tags, in pixels per millimetre.
  float xres = 0, yres = 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
  const double per_mm = unit == RESUNIT_CENTIMETER ? 0.1 : unit == RESUNIT_INCH ? 1 / 25.4 : 0;
  if (TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres) && std::isfinite(xres) && xres > 0) info.resolution = xres * per_mm;
  if (TIFFGetField(t, TIFFTAG_YRESOLUTION, &yres) && std::isfinite(yres) && yres > 0)
    info.resolution_y = yres * per_mm;
  info.format = ZEF_FORMAT_TIFF;
  // Associated alpha of grey and RGB pixels: their colour is given divided
  // by it again (alpha itself is not given).
  int alpha = -1;
  for (int e = 0; e < extra_count; ++e)
    if (extra[e] == EXTRASAMPLE_ASSOCALPHA) {
      alpha = colour_samples + e;
      break;
    }
  const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  if (photometric == PHOTOMETRIC_PALETTE && colour_samples == 1 && bits <= 8 && direct_layout) {
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (!TIFFGetField(t, TIFFTAG_COLORMAP, &red, &green, &blue)) return Fail(ZEF_ERR_DAMAGED);
    const int colors = 1 << bits;
    st.color_table.assign(static_cast<size_t>(colors) * 4, 0);
    for (int i = 0; i < colors; ++i) {
      st.color_table[static_cast<size_t>(i) * 4 + 1] = static_cast<uint8_t>(red[i] >> 8);
      st.color_table[static_cast<size_t>(i) * 4 + 2] = static_cast<uint8_t>(green[i] >> 8);
      st.color_table[static_cast<size_t>(i) * 4 + 3] = static_cast<uint8_t>(blue[i] >> 8);
    }
    info.colors = colors;
    info.color_table = st.color_table.data();
    info.image_type = ZEF_TYPE_INDEXED;
  } else if (grey && colour_samples == 1 && direct_layout) {
    // Grey, with or without extra samples (alpha or unspecified): grey levels.
    st.min_is_white = photometric == PHOTOMETRIC_MINISWHITE;
    SetGreyTable(st, bits == 16 ? 256 : 1 << bits, st.min_is_white);
    info.image_type = ZEF_TYPE_INDEXED;
    st.premultiplied = alpha;
  } else if (photometric == PHOTOMETRIC_RGB && colour_samples >= 3 && bits >= 8) {
    info.image_type = ZEF_TYPE_RGB;
    st.premultiplied = alpha;
  } else if (photometric == PHOTOMETRIC_SEPARATED && bits >= 8) {
    // CMYK (an ink set of four) or any number of ink channels.
    const bool cmyk = inkset == INKSET_CMYK && samples == 4;
    info.format = cmyk ? ZEF_FORMAT_CMYK : ZEF_FORMAT_MULTICHANNEL;
    info.layers = samples + 1;
    info.channels = samples + 1;
    info.image_type = ZEF_TYPE_CMYK;
  } else if (photometric == PHOTOMETRIC_MINISBLACK && extra_count == 0 && bits >= 8) {
    info.format = ZEF_FORMAT_MULTICHANNEL;  // ink channels stored as grey samples
    info.layers = samples + 1;
    info.channels = samples + 1;
    info.image_type = ZEF_TYPE_CMYK;
  } else {
    // Every other layout libtiff converts itself (YCbCr, JPEG-compressed,
    // CIE Lab, ...) comes as RGB through its RGBA interface.
    char message[1024] = "";
    if (!TIFFRGBAImageOK(t, message)) return Fail(ZEF_ERR_FORMAT);
    st.tiff_layout = kTiffRgba;
    // Alpha is asked for as associated, which libtiff passes on as stored;
    // only alpha that really is associated is divided out below.
    if (extra_count > 0 && alpha < 0) {
      std::vector<uint16_t> marked(extra, extra + extra_count);
      for (uint16_t& e : marked)
        if (e == EXTRASAMPLE_UNASSALPHA) e = EXTRASAMPLE_ASSOCALPHA;
      TIFFSetField(t, TIFFTAG_EXTRASAMPLES, extra_count, marked.data());
    }
    st.samples = 4;
    st.bits = 8;
    st.premultiplied = alpha >= 0 ? 3 : -1;
    info.image_type = ZEF_TYPE_RGB;
    st.scan.resize(static_cast<size_t>(width) * 4);
    return SetTiffBands(st, planar);
  }
  if (TIFFIsTiled(t) || separate) {
    st.tiff_layout = kTiffBands;
    st.scan.resize(static_cast<size_t>((static_cast<int64_t>(width) * samples * bits + 7) / 8));
    return SetTiffBands(st, planar);
  }
  const tmsize_t needed = static_cast<tmsize_t>((static_cast<int64_t>(width) * samples * bits + 7) / 8);
  const tmsize_t line = TIFFScanlineSize(t);
  if (line < needed) return Fail(ZEF_ERR_DAMAGED);
  st.scan.resize(static_cast<size_t>(line));
  return 0;
}

int ReadTiffRow(ZefState& st, int row) {
  if (st.tiff_layout == kTiffLines) {
    if (TIFFReadScanline(st.tiff, st.scan.data(), static_cast<uint32_t>(row), 0) < 0) return Fail(ZEF_ERR_DAMAGED);
    return 0;
  }
  const int first = row / st.band_height * st.band_height;
  if (first != st.band_first) {
    st.band_first = -1;  // until the band is whole
    const int rows = std::min(st.band_height, st.info.height - first);
    const int r = st.tiff_layout == kTiffRgba ? LoadRgbaBand(st, first, rows) : LoadTiffBand(st, first, rows);
    if (r != 0) return -1;
    st.band_first = first;
  }
  std::memcpy(st.scan.data(), st.band.data() + st.scan.size() * static_cast<size_t>(row - first), st.scan.size());
  return 0;
}

// ---------------------------------------------------------------------------
// PNG sources

int PngStart(ZefState& st) {
  st.stream = OpenSourceStream(st.path.c_str());
  if (!st.stream) return -1;
  uint8_t signature[8];
  if (std::fread(signature, 1, 8, st.stream) != 8 || png_sig_cmp(signature, 0, 8) != 0)
    return Fail(ZEF_ERR_FORMAT);
  st.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (!st.png) return Fail(ENOMEM);
  st.png_info = png_create_info_struct(st.png);
  if (!st.png_info) return Fail(ENOMEM);
  png_set_user_limits(st.png, ZEF_MAX_DIMENSION, ZEF_MAX_DIMENSION);
  // Ancillary chunks the reader has no use for (texts, profiles, palettes
  // of suggestions, Exif) are skipped unread: their length word may claim
  // 2 GiB in a file of a few hundred bytes, and libpng would take a buffer
  // of that size before finding the file short.
  static const png_byte kSkipped[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf";
  png_set_keep_unknown_chunks(st.png, PNG_HANDLE_CHUNK_NEVER, kSkipped, 6);
  png_set_keep_unknown_chunks(st.png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  if (setjmp(png_jmpbuf(st.png))) return Fail(ZEF_ERR_DAMAGED);
  png_init_io(st.png, st.stream);
  png_set_sig_bytes(st.png, 8);
  png_read_info(st.png, st.png_info);
  const int color_type = png_get_color_type(st.png, st.png_info);
  const int depth = png_get_bit_depth(st.png, st.png_info);
  if (depth == 16) png_set_strip_16(st.png);
  if (color_type & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(st.png);
  if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_packing(st.png);
  if (color_type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(st.png);
  st.interlaced = png_set_interlace_handling(st.png) > 1;
  png_read_update_info(st.png, st.png_info);
  return 0;
}

int OpenPng(ZefState& st) {
  if (PngStart(st) != 0) return -1;
  if (setjmp(png_jmpbuf(st.png))) return Fail(ZEF_ERR_DAMAGED);
  ZefImageInfo& info = st.info;
  const uint32_t width = png_get_image_width(st.png, st.png_info);
  const uint32_t height = png_get_image_height(st.png, st.png_info);
  if (CheckSize(width, height) != 0) return -1;
  info.width = static_cast<int32_t>(width);
  info.height = static_cast<int32_t>(height);
  info.format = ZEF_FORMAT_PNG;
  png_uint_32 xres = 0, yres = 0;
  int unit = 0;
  if (png_get_pHYs(st.png, st.png_info, &xres, &yres, &unit) && unit == PNG_RESOLUTION_METER) {
    info.resolution = xres / 1000.0;
    info.resolution_y = yres / 1000.0;
  }
  const int color_type = png_get_color_type(st.png, st.png_info);
  st.samples = png_get_channels(st.png, st.png_info);
  st.bits = 8;
  if (color_type == PNG_COLOR_TYPE_PALETTE) {
    png_colorp palette = nullptr;
    int count = 0;
    if (!png_get_PLTE(st.png, st.png_info, &palette, &count) || count < 1) return Fail(ZEF_ERR_DAMAGED);
    st.color_table.assign(static_cast<size_t>(count) * 4, 0);
    for (int i = 0; i < count; ++i) {
      st.color_table[static_cast<size_t>(i) * 4 + 1] = palette[i].red;
      st.color_table[static_cast<size_t>(i) * 4 + 2] = palette[i].green;
      st.color_table[static_cast<size_t>(i) * 4 + 3] = palette[i].blue;
    }
    info.colors = count;
    info.color_table = st.color_table.data();
    info.image_type = ZEF_TYPE_INDEXED;
  } else if (st.samples == 1) {
    SetGreyTable(st, 256, false);
    info.image_type = ZEF_TYPE_INDEXED;
  } else {
    info.image_type = ZEF_TYPE_RGB;
  }
  const size_t rowbytes = png_get_rowbytes(st.png, st.png_info);
  if (rowbytes < static_cast<size_t>(width) * st.samples) return Fail(ZEF_ERR_DAMAGED);
  if (st.interlaced && static_cast<int64_t>(rowbytes) * height > ZEF_MAX_WHOLE_DECODE) return Fail(ZEF_ERR_LIMIT);
  st.scan.resize(rowbytes);
  return 0;
}

int ReadPngRow(ZefState& st, int row) {
  if (setjmp(png_jmpbuf(st.png))) return Fail(ZEF_ERR_DAMAGED);
  const size_t rowbytes = st.scan.size();
  if (st.interlaced) {
    if (st.whole.empty()) {
      st.whole.resize(rowbytes * static_cast<size_t>(st.info.height));
      st.png_rows.resize(static_cast<size_t>(st.info.height));
      for (size_t y = 0; y < st.png_rows.size(); ++y) st.png_rows[y] = st.whole.data() + y * rowbytes;
      png_read_image(st.png, st.png_rows.data());
    }
    std::memcpy(st.scan.data(), st.whole.data() + static_cast<size_t>(row) * rowbytes, rowbytes);
    return 0;
  }
  png_read_row(st.png, st.scan.data(), nullptr);
  return 0;
}

// ---------------------------------------------------------------------------
// JPEG sources

// libjpeg reads on past the end of a cut file, warning and filling the rows
// it lacks with grey: those warnings are the file's damage, and leave like
// errors. Other warnings are kept quiet.
void JpegReadMessage(j_common_ptr info, int level) {
  const int code = info->err->msg_code;
  if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) JpegExit(info);
}

int OpenJpeg(ZefState& st) {
  st.stream = OpenSourceStream(st.path.c_str());
  if (!st.stream) return -1;
  st.jpeg_in.err = jpeg_std_error(&st.jpeg_error.manager);
  st.jpeg_error.manager.error_exit = JpegExit;
  st.jpeg_error.manager.emit_message = JpegReadMessage;
  st.jpeg_error.manager.output_message = JpegSilentOutput;
  if (setjmp(st.jpeg_error.jump)) return Fail(ZEF_ERR_DAMAGED);
  jpeg_create_decompress(&st.jpeg_in);
  st.jpeg_in_open = true;
  jpeg_stdio_src(&st.jpeg_in, st.stream);
  if (jpeg_read_header(&st.jpeg_in, TRUE) != JPEG_HEADER_OK) return Fail(ZEF_ERR_FORMAT);
  jpeg_decompress_struct& j = st.jpeg_in;
  if (j.jpeg_color_space == JCS_CMYK || j.jpeg_color_space == JCS_YCCK) return Fail(ZEF_ERR_FORMAT);
  if (CheckSize(j.image_width, j.image_height) != 0) return -1;
  const bool grey = j.jpeg_color_space == JCS_GRAYSCALE;
  j.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&j);
  ZefImageInfo& info = st.info;
  info.width = static_cast<int32_t>(j.output_width);
  info.height = static_cast<int32_t>(j.output_height);
  info.format = ZEF_FORMAT_JPEG;
  if (j.saw_JFIF_marker && j.X_density > 0 && j.Y_density > 0 && (j.density_unit == 1 || j.density_unit == 2)) {
    const double per_mm = j.density_unit == 1 ? 1 / 25.4 : 0.1;
    info.resolution = j.X_density * per_mm;
    info.resolution_y = j.Y_density * per_mm;
  }
  st.samples = j.output_components;
  st.bits = 8;
  if (grey) {
    SetGreyTable(st, 256, false);
    info.image_type = ZEF_TYPE_INDEXED;
  } else {
    info.image_type = ZEF_TYPE_RGB;
  }
  st.scan.resize(static_cast<size_t>(j.output_width) * j.output_components);
  return 0;
}

int ReadJpegRow(ZefState& st) {
  if (setjmp(st.jpeg_error.jump)) return Fail(ZEF_ERR_DAMAGED);
  JSAMPROW rows[1] = {st.scan.data()};
  if (jpeg_read_scanlines(&st.jpeg_in, rows, 1) != 1) return Fail(ZEF_ERR_DAMAGED);
  return 0;
}

// ---------------------------------------------------------------------------
// Reading rows

}  // namespace

namespace zef::img {

int OpenSource(ZefState& st) {
  switch (st.format) {
    case ZEF_FORMAT_XPF: return OpenNative(st);
    case ZEF_FORMAT_TIFF: return OpenTiff(st);
    case ZEF_FORMAT_PNG: return OpenPng(st);
    case ZEF_FORMAT_JPEG: return OpenJpeg(st);
  }
  return Fail(ZEF_ERR_FORMAT);
}

// Recognises the format by the file's first bytes.
int SniffFormat(const char* path) {
  uint8_t head[8] = {};
  FILE* f = OpenSourceStream(path);
  if (!f) return -1;
  const size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  if (n >= 4 && std::memcmp(head, "VXPF", 4) == 0) return ZEF_FORMAT_XPF;
  if (n >= 4 && (std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0 ||
                 std::memcmp(head, "II+\0", 4) == 0 || std::memcmp(head, "MM\0+", 4) == 0))
    return ZEF_FORMAT_TIFF;
  if (n >= 8 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0) return ZEF_FORMAT_PNG;
  if (n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return ZEF_FORMAT_JPEG;
  return Fail(ZEF_ERR_FORMAT);
}

// Brings the source to the given row: sequential formats restart from the top

}  // namespace zef::img

namespace {

// when the row lies behind them.
int SeekRow(ZefState& st, int row) {
  if (st.writing || st.header_only) return Fail(ZEF_ERR_USAGE);
  if (row < 0 || row >= st.info.height) return Fail(ZEF_ERR_USAGE);
  if (st.format == ZEF_FORMAT_XPF) return 0;
  if (st.format == ZEF_FORMAT_TIFF) {
    if (st.tiff_layout != kTiffLines) return 0;  // bands are decoded from their start
    // Compressed strips decode from their start: a row behind the last one
    // read, or in another strip, is reached from the start of its strip.
    if (row == st.next_row) return 0;
    uint32_t per_strip = 0;
    TIFFGetFieldDefaulted(st.tiff, TIFFTAG_ROWSPERSTRIP, &per_strip);
    const int rows = static_cast<int>(std::clamp<uint32_t>(per_strip, 1, static_cast<uint32_t>(st.info.height)));
    int from = st.next_row;
    if (row < st.next_row || row / rows != st.next_row / rows) from = row / rows * rows;
    for (int r = from; r < row; ++r)
      if (ReadTiffRow(st, r) != 0) return -1;
    return 0;
  }
  if (st.format == ZEF_FORMAT_PNG && st.interlaced) return 0;  // decoded whole
  if (row < st.next_row) {
    ZefImageInfo keep = st.info;
    st.CloseCodecs();
    st.jpeg_in = jpeg_decompress_struct{};
    st.next_row = 0;
    if (OpenSource(st) != 0) return -1;
    st.info = keep;
  }
  while (st.next_row < row) {
    const int r = st.format == ZEF_FORMAT_PNG ? ReadPngRow(st, st.next_row) : ReadJpegRow(st);
    if (r != 0) return -1;
    ++st.next_row;
  }
  return 0;
}

// Reads the row's source samples into st.scan (foreign formats).
int ReadScan(ZefState& st, int row) {
  if (SeekRow(st, row) != 0) return -1;
  int r = 0;
  switch (st.format) {
    case ZEF_FORMAT_TIFF: r = ReadTiffRow(st, row); break;
    case ZEF_FORMAT_PNG: r = ReadPngRow(st, row); break;
    case ZEF_FORMAT_JPEG: r = ReadJpegRow(st); break;
  }
  if (r != 0) return -1;
  st.next_row = row + 1;
  return 0;
}


// The index (palette entry or grey level) of pixel x of a foreign source's
// row: its first sample, divided by associated alpha when it has one.
uint32_t ScanIndex(const ZefState& st, int x) {
  const int64_t at = static_cast<int64_t>(x) * st.samples;
  const uint32_t v = Sample(st.scan.data(), at, st.bits);
  if (st.premultiplied < 0) return v;
  const uint32_t max = st.bits >= 8 ? 255 : (1u << st.bits) - 1;
  return Unpremultiply(v, Sample(st.scan.data(), at + st.premultiplied, st.bits), max);
}

}  // namespace

int ZEF_ReadIndexLine(ZefFile* file, int row, uint32_t* indices) {
  ZefState* st = StateOf(file);
  if (!st || !indices || st->info.colors == 0) return Fail(ZEF_ERR_USAGE);
  const int width = st->info.width;
  if (st->format == ZEF_FORMAT_XPF) {
    // Decoded straight into the caller's row.
    return SeekRow(*st, row) != 0 || ReadNativeIndices(*st, row, indices) != 0 ? -1 : 0;
  }
  if (ReadScan(*st, row) != 0) return -1;
  const uint32_t colors = static_cast<uint32_t>(st->info.colors);
  for (int x = 0; x < width; ++x) {
    const uint32_t v = ScanIndex(*st, x);
    indices[x] = v < colors ? v : 0;  // a palette shorter than its bit depth
  }
  return 0;
}

int ZEF_ReadMappedLine(ZefFile* file, int row, const int* cols, const int* first, int n, const uint32_t* map,
                       uint32_t* out) {
  ZefState* st = StateOf(file);
  if (!st || !out || st->info.colors <= 0 || st->format != ZEF_FORMAT_XPF) return Fail(ZEF_ERR_USAGE);
  if (SeekRow(*st, row) != 0) return -1;
  return XPFReadMappedLine(st->xpf, row, cols, first, n, map, static_cast<uint32_t>(st->info.colors), out) != 0
             ? -1
             : 0;
}

int ZEF_ReadRGBLine(ZefFile* file, int row, uint8_t* rgb) {
  ZefState* st = StateOf(file);
  if (!st || !rgb) return Fail(ZEF_ERR_USAGE);
  const int width = st->info.width;
  if (st->info.colors > 0) {
    // Through the colour table.
    const uint32_t colors = static_cast<uint32_t>(st->info.colors);
    if (st->format == ZEF_FORMAT_XPF) {
      if (SeekRow(*st, row) != 0 || ReadNativeIndices(*st, row, st->values.data()) != 0) return -1;
    } else if (ReadScan(*st, row) != 0) {
      return -1;
    }
    for (int x = 0; x < width; ++x) {
      uint32_t v = st->format == ZEF_FORMAT_XPF ? st->values[static_cast<size_t>(x)]
                                                 : ScanIndex(*st, x);
      if (v >= colors) v = 0;
      std::memcpy(rgb + static_cast<size_t>(x) * 3, st->info.color_table + v * 4 + 1, 3);
    }
    st->next_row = row + 1;
    return 0;
  }
  if (ReadScan(*st, row) != 0) return -1;
  const int n = st->samples;
  if (st->info.image_type == ZEF_TYPE_CMYK) {
    // Ink channels shown as their complement over white (first three inks).
    for (int x = 0; x < width; ++x) {
      int k = n >= 4 ? static_cast<int>(Sample(st->scan.data(), static_cast<int64_t>(x) * n + 3, st->bits)) : 0;
      for (int c = 0; c < 3; ++c) {
        const int ink = c < n ? static_cast<int>(Sample(st->scan.data(), static_cast<int64_t>(x) * n + c, st->bits)) : 0;
        rgb[static_cast<size_t>(x) * 3 + c] = static_cast<uint8_t>(std::max(0, 255 - ink - k));
      }
    }
    return 0;
  }
  // Direct colour: alpha is not given; colour stored multiplied by associated
  // alpha is divided by it again.
  if (st->bits == 8 && st->premultiplied < 0 && n >= 3) {
    // Bytes as they stand: the same values the general loop gives.
    const uint8_t* in = st->scan.data();
    if (n == 3) {
      std::memcpy(rgb, in, static_cast<size_t>(width) * 3);
    } else {
      for (int x = 0; x < width; ++x, in += n, rgb += 3) {
        rgb[0] = in[0];
        rgb[1] = in[1];
        rgb[2] = in[2];
      }
    }
    return 0;
  }
  for (int x = 0; x < width; ++x) {
    const int64_t at = static_cast<int64_t>(x) * n;
    const uint32_t alpha = st->premultiplied >= 0 ? Sample(st->scan.data(), at + st->premultiplied, st->bits) : 255;
    for (int c = 0; c < 3; ++c)
      rgb[static_cast<size_t>(x) * 3 + c] =
          static_cast<uint8_t>(Unpremultiply(Sample(st->scan.data(), at + c, st->bits), alpha, 255));
  }
  return 0;
}

int ZEF_ReadRGBLine(ZefFile* file, uint8_t* rgb) {
  ZefState* st = StateOf(file);
  if (!st) return Fail(ZEF_ERR_USAGE);
  return ZEF_ReadRGBLine(file, st->next_row, rgb);
}

int ZEF_ReadMultiChannel(ZefFile* file, int row, uint8_t* channels) {
  ZefState* st = StateOf(file);
  if (!st || !channels) return Fail(ZEF_ERR_USAGE);
  const int width = st->info.width;
  if (st->format == ZEF_FORMAT_XPF) {
    // A layered design: each layer's byte is the tone of the colour's level.
    const int layers = st->info.layers;
    if (layers < 1) return Fail(ZEF_ERR_USAGE);
    if (SeekRow(*st, row) != 0 || ReadNativeIndices(*st, row, st->values.data()) != 0) return -1;
    for (int x = 0; x < width; ++x) {
      const uint32_t v = st->values[static_cast<size_t>(x)];
      for (int l = 0; l < layers; ++l) {
        const ZefLayerInfo& li = st->layers[static_cast<size_t>(l)];
        channels[static_cast<size_t>(x) * layers + l] = li.positions[li.level_of_color[v]];
      }
    }
    return 0;
  }
  if (st->info.image_type != ZEF_TYPE_CMYK) return Fail(ZEF_ERR_USAGE);
  if (ReadScan(*st, row) != 0) return -1;
  const int n = st->samples;
  for (int x = 0; x < width; ++x) {
    uint8_t* out = channels + static_cast<size_t>(x) * (n + 1);
    out[0] = 0;
    for (int c = 0; c < n; ++c) out[1 + c] = static_cast<uint8_t>(Sample(st->scan.data(), static_cast<int64_t>(x) * n + c, st->bits));
  }
  return 0;
}

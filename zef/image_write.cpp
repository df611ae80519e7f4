// Writing any image through ZEF_: the header filled in by the program and
// its rows as stored runs, indices or RGB, into a native, TIFF, PNG or JPEG
// file. Foreign files are written under a temporary name beside the target
// and renamed over it by ZEF_Close when complete. State: the ZefState of each
// open image.
#include "zef/image_internal.h"
#include "zef/sublines.h"

using namespace zef;
using namespace zef::img;

namespace zef::img {

// ---------------------------------------------------------------------------
// Writing

int CreateTarget(ZefState& st) {
  // The mode is fixed when the file is created: a private image gets kPrivateMode from its first
  // byte, so no moment exists in which it lies there with document rights.
  return st.target.Create(st.path.c_str(),
                          st.private_file ? SafeFile::kPrivateMode : SafeFile::kDocumentMode);
}

// Opens the TIFF codec on the target and sets every tag before the first row; WriteOutRow then
// sends scanlines through st.tiff. Relies on ZEF_WriteInfo having settled bilevel and rgb_output.
int WriteTiffInfo(ZefState& st) {
  SilenceTiff();
  const ZefImageInfo& info = st.info;
  // Widened to 64 bits before multiplying, so large sizes do not overflow. The size is the
  // uncompressed one, at a byte a sample even for 1-bit rows, so it errs towards BigTIFF.
  const int64_t bytes = static_cast<int64_t>(info.width) * info.height * (st.rgb_output ? 3 : 1);
  // TIFFClose closes the descriptor it was given; the duplicate leaves the target's own one open
  // after the codec is done.
  const int fd = dup(st.target.Descriptor());
  if (fd < 0) return -1;
  st.tiff = TIFFFdOpen(fd, st.path.c_str(), bytes > ZEF_BIGTIFF_BYTES ? "w8" : "w");
  if (!st.tiff) {
    // A failed open takes no ownership of the duplicate, so it is closed here.
    close(fd);
    return Fail(ZEF_ERR_CODEC);
  }
  TIFF* t = st.tiff;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(info.width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(info.height));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, st.bilevel ? 1 : 8);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, st.rgb_output ? 3 : 1);
  // Group 4 codes only 1-bit rows; other rows take LZW for it.
  constexpr uint16_t kCompressions[] = {COMPRESSION_NONE, COMPRESSION_PACKBITS, COMPRESSION_LZW,
                                        COMPRESSION_ADOBE_DEFLATE, COMPRESSION_CCITTFAX4};
  // An option outside 0..4 falls back to 1, PackBits.
  int option = info.option >= 0 && info.option < 5 ? info.option : 1;
  if (option == 4 && !st.bilevel) option = 2;
  TIFFSetField(t, TIFFTAG_COMPRESSION, kCompressions[option]);
  if (st.bilevel) {
    // Under this photometric a set bit is black, which matches the row packers: they set a bit for
    // index 1, the black entry.
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  } else if (st.rgb_output) {
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  } else {
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
    // Entries past the image's colours stay zero, that is black. The three channels lie one after
    // another, 256 entries each.
    std::vector<uint16_t> map(3 * 256, 0);
    for (int i = 0; i < info.colors; ++i) {
      // A table entry is 4 bytes with red, green and blue at offsets 1 to 3. Multiplying by 257
      // spreads 8 bits over the full 16: 255 becomes 65535 and 128 becomes 32896.
      map[static_cast<size_t>(i)] = static_cast<uint16_t>(info.color_table[i * 4 + 1] * 257);
      map[256 + static_cast<size_t>(i)] = static_cast<uint16_t>(info.color_table[i * 4 + 2] * 257);
      map[512 + static_cast<size_t>(i)] = static_cast<uint16_t>(info.color_table[i * 4 + 3] * 257);
    }
    TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data() + 256, map.data() + 512);
  }
  if (info.resolution > 0) {
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    // The resolution is in pixels per millimetre and TIFF is told inches: 10 becomes 254. A
    // missing vertical resolution takes the horizontal one.
    TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(info.resolution * 25.4));
    TIFFSetField(t, TIFFTAG_YRESOLUTION,
                 static_cast<float>((info.resolution_y > 0 ? info.resolution_y : info.resolution) * 25.4));
  }
  // Must follow the width, depth, sample and compression tags, because libtiff derives the default
  // strip from them.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
  TIFFSetField(t, TIFFTAG_SOFTWARE, "Velmora");
  return 0;
}

// A stdio stream over the target's new file, for the codecs that write
// through one; 0 when opened.
int OpenStream(ZefState& st) {
  // The stream owns a duplicate, so closing the stream leaves the target's descriptor usable.
  const int fd = dup(st.target.Descriptor());
  if (fd < 0) return -1;
  st.stream = fdopen(fd, "wb");
  if (!st.stream) {
    close(fd);
    return -1;
  }
  return 0;
}

// Sets up the PNG structures in st, where they stay for the later row and end calls and also when
// this function fails halfway.
int WritePngInfo(ZefState& st) {
  if (OpenStream(st) != 0) return -1;
  // Sized before setjmp, so that no allocation can be cut short by a jump; at least one entry
  // keeps data() valid for an image without colours.
  st.palette.resize(static_cast<size_t>(std::max(st.info.colors, 1)));
  st.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (!st.png) return Fail(ENOMEM);
  st.png_info = png_create_info_struct(st.png);
  if (!st.png_info) return Fail(ENOMEM);
  // Errors raised by the libpng calls below land here. The jump target dies with this function, so
  // PngWriteRow and PngEnd each set their own.
  if (setjmp(png_jmpbuf(st.png))) return Fail(ZEF_ERR_CODEC);
  const ZefImageInfo& info = st.info;
  png_init_io(st.png, st.stream);
  constexpr int kLevels[] = {6, 1, 9};
  // Options 0, 1 and 2 mean zlib levels 6, 1 and 9; anything else takes level 6.
  png_set_compression_level(st.png, kLevels[info.option >= 0 && info.option < 3 ? info.option : 0]);
  png_set_IHDR(st.png, st.png_info, static_cast<uint32_t>(info.width), static_cast<uint32_t>(info.height), 8,
               st.rgb_output ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!st.rgb_output) {
    for (int i = 0; i < info.colors; ++i)
      st.palette[static_cast<size_t>(i)] = {info.color_table[i * 4 + 1], info.color_table[i * 4 + 2],
                                            info.color_table[i * 4 + 3]};
    // A palette image needs its PLTE before png_write_info writes the chunks that precede the
    // pixels.
    png_set_PLTE(st.png, st.png_info, st.palette.data(), info.colors);
  }
  if (info.resolution > 0) {
    const double y = info.resolution_y > 0 ? info.resolution_y : info.resolution;
    // PNG counts pixels per metre, so 10 per millimetre is stored as 10000.
    png_set_pHYs(st.png, st.png_info, static_cast<uint32_t>(std::lround(info.resolution * 1000)),
                 static_cast<uint32_t>(std::lround(y * 1000)), PNG_RESOLUTION_METER);
  }
  png_write_info(st.png, st.png_info);
  return 0;
}

int WriteJpegInfo(ZefState& st) {
  if (OpenStream(st) != 0) return -1;
  // The error manager and the jump target must be in place before jpeg_create_compress, which can
  // itself raise an error.
  st.jpeg_out.err = jpeg_std_error(&st.jpeg_error.manager);
  st.jpeg_error.manager.error_exit = JpegExit;
  st.jpeg_error.manager.emit_message = JpegSilent;
  st.jpeg_error.manager.output_message = JpegSilentOutput;
  if (setjmp(st.jpeg_error.jump)) return Fail(ZEF_ERR_CODEC);
  jpeg_create_compress(&st.jpeg_out);
  // Set only once creation has returned, so the flag stays clear when creation jumps out.
  st.jpeg_out_open = true;
  jpeg_stdio_dest(&st.jpeg_out, st.stream);
  jpeg_compress_struct& j = st.jpeg_out;
  // Checked before the sizes reach libjpeg, so an image too large for the format reports
  // ZEF_ERR_LIMIT and not a codec error.
  if (st.info.width > JPEG_MAX_DIMENSION || st.info.height > JPEG_MAX_DIMENSION) return Fail(ZEF_ERR_LIMIT);
  j.image_width = static_cast<JDIMENSION>(st.info.width);
  j.image_height = static_cast<JDIMENSION>(st.info.height);
  j.input_components = 3;
  j.in_color_space = JCS_RGB;
  // Reads in_color_space, so that is set first; it also resets quality and sampling, so those are
  // set after it.
  jpeg_set_defaults(&j);
  constexpr int kQuality[] = {95, 85, 70};
  const int option = st.info.option >= 0 && st.info.option < 3 ? st.info.option : 0;
  // TRUE holds the quantisation tables to 8-bit values, which baseline decoders require.
  jpeg_set_quality(&j, kQuality[option], TRUE);
  if (option == 0) {
    // High quality keeps full colour resolution: designs have sharp colour edges.
    for (int c = 0; c < j.num_components; ++c) j.comp_info[c].h_samp_factor = j.comp_info[c].v_samp_factor = 1;
  }
  if (st.info.resolution > 0) {
    const double y = st.info.resolution_y > 0 ? st.info.resolution_y : st.info.resolution;
    j.write_JFIF_header = TRUE;
    j.density_unit = 1;
    // JFIF densities are 16-bit and here per inch: 10 pixels per millimetre gives 254, while 3000
    // would give 76200 and is cut to 65535.
    j.X_density = static_cast<UINT16>(std::clamp<long>(std::lround(st.info.resolution * 25.4), 1, 65535));
    j.Y_density = static_cast<UINT16>(std::clamp<long>(std::lround(y * 25.4), 1, 65535));
  }
  jpeg_start_compress(&j, TRUE);
  return 0;
}

// Native files open by path through XPFOpen and not through st.target; the header is filled from
// the caller's info.
int WriteNativeInfo(ZefState& st) {
  st.xpf = XPFOpen(st.path.c_str(), st.private_file ? "wp" : "w");
  if (!st.xpf) return -1;
  const ZefImageInfo& info = st.info;
  XpfImageHeader h{};
  h.width = info.width;
  h.height = info.height;
  // A repeat smaller than the image, including an unset 0, is raised to the image size.
  h.repeat_width = std::max(info.repeat_width, info.width);
  h.repeat_height = std::max(info.repeat_height, info.height);
  h.brick_shift = info.brick_shift;
  h.drop_shift = info.drop_shift;
  h.pivot_x = info.pivot_x;
  h.pivot_y = info.pivot_y;
  h.colors = static_cast<uint32_t>(info.colors);
  h.resolution = info.resolution;
  // The smallest class whose capacity holds the colours: 300 colours need 2^9 = 512 entries and
  // give class 10. ZEF_WriteRLELine compares its rows with this class.
  h.size_class = static_cast<uint8_t>(ZEF_BestClass(info.colors));
  h.mask_mode = static_cast<uint8_t>(info.mask_mode ? 2 : 0);
  h.repeat_view = static_cast<uint8_t>(info.repeat_view);
  h.overlay_mode = static_cast<uint8_t>(info.composition);
  if (XPFSetField(st.xpf, XPF_FIELD_HEADER, &h, 1) != 0 ||
      XPFSetField(st.xpf, XPF_FIELD_COLORS, info.color_table, info.colors) != 0)
    return -1;
  // Three bytes a pixel is the largest packed form, with 16 bytes to spare.
  st.packed.resize(static_cast<size_t>(info.width) * 3 + 16);
  return 0;
}

// The row as indices from the program's stored form, its mask bit removed.

}  // namespace zef::img

namespace {

// Fills st.decoded with one plain index a pixel. The row must really cover the image width,
// because its byte length is found by walking it and is not passed in.
int DecodeStoredRow(ZefState& st, const void* row, int size_class) {
  if (!ZEF_ValidClass(size_class)) return Fail(ZEF_ERR_USAGE);
  const int width = st.info.width;
  const bool masked = st.info.mask_mode != 0;
  const ZefSizeClass cls = ZEF_SizeClass(size_class, masked, ZEF_MAX_COLORS);
  st.decoded.resize(static_cast<size_t>(width));
  const uint8_t* p = static_cast<const uint8_t*>(row);
  // Runs may cross sub-line boundaries: the words that fill the width, decoded
  // as one.
  const int64_t bytes = ZEF_RowBytes(&cls, p, width);
  // The storage depends on the mask as well as the class: class 17 is raw 16-bit when plain but
  // raw 24-bit when masked.
  if (cls.storage == ZEF_STORE_RUNS)
    ZEF_UnpackRuns32(p, static_cast<int>(bytes), size_class, st.decoded.data(), width);
  else if (cls.storage == ZEF_STORE_RAW16)
    ZEF_Expand16(p, static_cast<int>(bytes), st.decoded.data());
  else
    ZEF_Expand24(p, static_cast<int>(bytes), st.decoded.data());
  // In masked class 9 the mask bit is 256 and the index mask 255, so 261 becomes index 5. Plain
  // values pass whole.
  const uint32_t index_mask = masked ? cls.index_mask : 0xFFFFFFFFu;
  for (uint32_t& v : st.decoded) v &= index_mask;
  return 0;
}

// The codec calls that may leave through longjmp, each alone in its function
// so that no local lives across the jump.
int PngWriteRow(ZefState& st, const uint8_t* data) {
  if (setjmp(png_jmpbuf(st.png))) return Fail(ZEF_ERR_CODEC);
  png_write_row(st.png, data);
  return 0;
}

int JpegWriteRow(ZefState& st, const uint8_t* data) {
  if (setjmp(st.jpeg_error.jump)) return Fail(ZEF_ERR_CODEC);
  JSAMPROW rows[1] = {const_cast<uint8_t*>(data)};
  // libjpeg returns the number of rows it took; anything but 1 means the row was not accepted.
  return jpeg_write_scanlines(&st.jpeg_out, rows, 1) == 1 ? 0 : Fail(ZEF_ERR_CODEC);
}

int PngEnd(ZefState& st) {
  if (setjmp(png_jmpbuf(st.png))) return Fail(ZEF_ERR_CODEC);
  png_write_end(st.png, nullptr);
  return 0;
}

int JpegEnd(ZefState& st) {
  // Finishing raises an error when fewer rows than the declared height were written, so an
  // incomplete JPEG fails here.
  if (setjmp(st.jpeg_error.jump)) return Fail(ZEF_ERR_CODEC);
  jpeg_finish_compress(&st.jpeg_out);
  return 0;
}

// The common end of every foreign row. Rows go out top to bottom, and rows_written is both the
// count and the next TIFF row number.
int WriteOutRow(ZefState& st, const uint8_t* data) {
  // A surplus row is refused without marking the image failed, since the rows already written are
  // still good.
  if (st.rows_written >= st.info.height) return Fail(ZEF_ERR_USAGE);
  int r = 0;
  switch (st.format) {
    case ZEF_FORMAT_TIFF:
      // A full disk or a file size limit keeps its own errno so the user can be told; other
      // failures become a codec error.
      if (TIFFWriteScanline(st.tiff, const_cast<uint8_t*>(data), static_cast<uint32_t>(st.rows_written), 0) < 0)
        r = Fail(errno == ENOSPC || errno == EFBIG ? errno : ZEF_ERR_CODEC);
      break;
    case ZEF_FORMAT_PNG: r = PngWriteRow(st, data); break;
    case ZEF_FORMAT_JPEG: r = JpegWriteRow(st, data); break;
    default: r = Fail(ZEF_ERR_USAGE);
  }
  if (r != 0) {
    // Failure is sticky: CheckWriter refuses later rows, and the errno is kept because later calls
    // may overwrite it.
    st.failed = true;
    st.failed_errno = errno;
    return -1;
  }
  ++st.rows_written;
  return 0;
}

// Writes a row of indices (foreign targets): palette bytes or RGB through the
// colour table.
int WriteIndices(ZefState& st, const uint32_t* indices) {
  const int width = st.info.width;
  const uint32_t colors = static_cast<uint32_t>(st.info.colors);
  if (st.rgb_output) {
    st.out_row.resize(static_cast<size_t>(width) * 3);
    for (int x = 0; x < width; ++x) {
      // An index beyond the table reads as colour 0, so the lookup stays inside the table.
      const uint32_t v = indices[x] < colors ? indices[x] : 0;
      const uint8_t* e = colors ? st.info.color_table + v * 4 : nullptr;
      for (int c = 0; c < 3; ++c) st.out_row[static_cast<size_t>(x) * 3 + c] = e ? e[1 + c] : 0;
    }
  } else if (st.bilevel) {
    // Cleared for each row because the loop only sets bits. Width 10 takes 2 bytes, and pixel 9 is
    // bit 0x40 of the second.
    st.out_row.assign((static_cast<size_t>(width) + 7) / 8, 0);
    for (int x = 0; x < width; ++x)
      if (indices[x] == 1) st.out_row[static_cast<size_t>(x) >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  } else {
    st.out_row.resize(static_cast<size_t>(width));
    // The index fits a byte because ZEF_WriteInfo sends images with more than ZEF_MAX_PALETTE
    // colours down the RGB path.
    for (int x = 0; x < width; ++x) st.out_row[static_cast<size_t>(x)] = static_cast<uint8_t>(indices[x] < colors ? indices[x] : 0);
  }
  return WriteOutRow(st, st.out_row.data());
}

// Guards each row call: the image must be open for writing, its info written, and no earlier write
// failed.
int CheckWriter(ZefState* st) {
  if (!st || !st->writing) return Fail(ZEF_ERR_USAGE);
  if (!st->info_written || st->failed) return Fail(ZEF_ERR_USAGE);
  return 0;
}

}  // namespace

namespace zef::img {

int FinishForeign(ZefState& st) {
  int r = 0;
  switch (st.format) {
    case ZEF_FORMAT_TIFF:
      // Flushed separately because TIFFClose returns nothing, so a write error at that point would
      // go unseen.
      if (!TIFFFlush(st.tiff)) r = Fail(errno == ENOSPC || errno == EFBIG ? errno : ZEF_ERR_CODEC);
      TIFFClose(st.tiff);
      st.tiff = nullptr;
      break;
    case ZEF_FORMAT_PNG: r = PngEnd(st); break;
    case ZEF_FORMAT_JPEG: r = JpegEnd(st); break;
  }
  if (st.stream) {
    // Buffered bytes reach the file only now, so a full disk may first show here. The checks on r
    // keep the first error.
    if (std::fflush(st.stream) != 0 && r == 0) r = -1;
    if (ferror(st.stream) && r == 0) r = Fail(EIO);
  }
  return r;
}


}  // namespace zef::img

// May succeed once per image. Bad arguments return before anything is written and leave the image
// usable for another try; a failure inside a format writer marks it failed for good.
int ZEF_WriteInfo(ZefFile* file) {
  ZefState* st = StateOf(file);
  if (!st || !st->writing || st->info_written) return Fail(ZEF_ERR_USAGE);
  ZefImageInfo& info = st->info;
  if (CheckSize(info.width, info.height) != 0) return Fail(errno == ZEF_ERR_LIMIT ? ZEF_ERR_LIMIT : ZEF_ERR_USAGE);
  if (info.colors < 0 || static_cast<uint32_t>(info.colors) > ZEF_MAX_COLORS) return Fail(ZEF_ERR_LIMIT);
  if (info.colors > 0 && !info.color_table) return Fail(ZEF_ERR_USAGE);
  if (info.image_type == 0) info.image_type = info.colors > 0 ? ZEF_TYPE_INDEXED : ZEF_TYPE_RGB;
  // 1-bit rows only for a white and a black colour (index 1 prints).
  st->bilevel = info.image_type == ZEF_TYPE_BILEVEL && st->format == ZEF_FORMAT_TIFF && info.colors == 2 &&
                info.color_table[1] == 255 && info.color_table[2] == 255 && info.color_table[3] == 255 &&
                info.color_table[5] == 0 && info.color_table[6] == 0 && info.color_table[7] == 0;
  // Only after the bilevel flag is settled: a two-colour image that does not qualify is then
  // written as an ordinary indexed one.
  if (info.image_type == ZEF_TYPE_BILEVEL) info.image_type = ZEF_TYPE_INDEXED;
  st->rgb_output = info.image_type == ZEF_TYPE_RGB || info.colors == 0 || st->format == ZEF_FORMAT_JPEG ||
                   info.colors > ZEF_MAX_PALETTE;
  info.copies = 1;
  int r = -1;
  switch (st->format) {
    case ZEF_FORMAT_XPF:
      // Native files hold indices only, so they need a colour table.
      if (info.image_type == ZEF_TYPE_RGB || info.colors == 0) return Fail(ZEF_ERR_USAGE);
      r = WriteNativeInfo(*st);
      break;
    case ZEF_FORMAT_TIFF: r = WriteTiffInfo(*st); break;
    case ZEF_FORMAT_PNG: r = WritePngInfo(*st); break;
    case ZEF_FORMAT_JPEG: r = WriteJpegInfo(*st); break;
  }
  if (r != 0) {
    st->failed = true;
    st->failed_errno = errno;
    return -1;
  }
  st->info_written = true;
  return 0;
}

int ZEF_WriteRLELine(ZefFile* file, const void* row, int size_class) {
  ZefState* st = StateOf(file);
  if (CheckWriter(st) != 0 || !row) return Fail(errno ? errno : ZEF_ERR_USAGE);
  if (st->format == ZEF_FORMAT_XPF) {
    // Same class as the file: the packed writer re-splits it; else re-encode.
    if (size_class == st->xpf->header->size_class) {
      const ZefSizeClass cls = ZEF_SizeClass(size_class, st->info.mask_mode != 0, ZEF_MAX_COLORS);
      const int64_t bytes = ZEF_RowBytes(&cls, static_cast<const uint8_t*>(row), st->info.width);
      if (XPFWritePackedLine(st->xpf, row, static_cast<int>(std::min<int64_t>(bytes, 3 * st->info.width))) != 0) {
        st->failed = true;
        st->failed_errno = errno;
        return -1;
      }
    } else {
      if (DecodeStoredRow(*st, row, size_class) != 0) return -1;
      if (XPFWriteLine(st->xpf, st->decoded.data()) != 0) {
        st->failed = true;
        st->failed_errno = errno;
        return -1;
      }
    }
    // Native rows bypass WriteOutRow, so they are counted here.
    ++st->rows_written;
    return 0;
  }
  if (DecodeStoredRow(*st, row, size_class) != 0) return -1;
  return WriteIndices(*st, st->decoded.data());
}

int ZEF_WriteIndexLine(ZefFile* file, const uint16_t* indices) {
  ZefState* st = StateOf(file);
  if (CheckWriter(st) != 0 || !indices) return Fail(ZEF_ERR_USAGE);
  if (st->bilevel) {
    // 1-bit rows straight from the indices, eight pixels a byte.
    const int width = st->info.width;
    st->out_row.assign((static_cast<size_t>(width) + 7) / 8, 0);
    uint8_t* out = st->out_row.data();
    int x = 0;
    // Each comparison gives 0 or 1, placed from the top bit down: indices 1 0 1 0 0 0 0 1 make
    // 0xA1.
    for (; x + 8 <= width; x += 8) {
      const uint16_t* p = indices + x;
      out[x >> 3] = static_cast<uint8_t>(((p[0] == 1) << 7) | ((p[1] == 1) << 6) | ((p[2] == 1) << 5) |
                                         ((p[3] == 1) << 4) | ((p[4] == 1) << 3) | ((p[5] == 1) << 2) |
                                         ((p[6] == 1) << 1) | (p[7] == 1));
    }
    // The last width % 8 pixels; the unused low bits of the final byte stay 0.
    for (; x < width; ++x)
      if (indices[x] == 1) out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    return WriteOutRow(*st, out);
  }
  // The row widened eight indices a step: in memory they are the
  // little-endian 16-bit values of a raw sub-line (the library builds only
  // for little-endian machines).
  st->decoded.resize(static_cast<size_t>(st->info.width));
  ZEF_Expand16(reinterpret_cast<const uint8_t*>(indices), 2 * st->info.width, st->decoded.data());
  if (st->format == ZEF_FORMAT_XPF) {
    if (XPFWriteLine(st->xpf, st->decoded.data()) != 0) {
      st->failed = true;
      st->failed_errno = errno;
      return -1;
    }
    ++st->rows_written;
    return 0;
  }
  return WriteIndices(*st, st->decoded.data());
}

int ZEF_WriteRGBLine(ZefFile* file, const uint8_t* rgb) {
  ZefState* st = StateOf(file);
  // The native format is tested by itself because rgb_output is also set for a native image with
  // more than ZEF_MAX_PALETTE colours. The row must hold 3 bytes a pixel, written unchanged.
  if (CheckWriter(st) != 0 || !rgb || !st->rgb_output || st->format == ZEF_FORMAT_XPF) return Fail(ZEF_ERR_USAGE);
  return WriteOutRow(*st, rgb);
}

// The state of an open image behind ZefFile and the helpers that the reading
// (image_read.cpp), writing (image_write.cpp) and opening (image.cpp) parts of
// ZEF_ share. Not part of the library's interface.
#pragma once

#include <fcntl.h>

#include <cstdio>  // before jpeglib.h, which uses FILE

#include <jpeglib.h>
#include <png.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <string>
#include <vector>

#include "zef/zef_internal.h"

// ---------------------------------------------------------------------------
// The codec libraries are opened on first use (LoadCodecs, before a foreign
// file is opened or made), so that programs that only read and write native
// files never load them. Every call of theirs in this library goes through
// the table the loader fills.

#define ZEF_TIFF_CALLS(X) \
  X(TIFFClose) \
  X(TIFFComputeStrip) \
  X(TIFFComputeTile) \
  X(TIFFDefaultStripSize) \
  X(TIFFFdOpen) \
  X(TIFFFlush) \
  X(TIFFGetField) \
  X(TIFFGetFieldDefaulted) \
  X(TIFFIsTiled) \
  X(TIFFRGBAImageBegin) \
  X(TIFFRGBAImageEnd) \
  X(TIFFRGBAImageGet) \
  X(TIFFRGBAImageOK) \
  X(TIFFReadEncodedStrip) \
  X(TIFFReadEncodedTile) \
  X(TIFFReadScanline) \
  X(TIFFScanlineSize) \
  X(TIFFSetErrorHandler) \
  X(TIFFSetField) \
  X(TIFFSetWarningHandler) \
  X(TIFFTileSize64) \
  X(TIFFWriteScanline)

#define ZEF_PNG_CALLS(X) \
  X(png_create_info_struct) \
  X(png_create_read_struct) \
  X(png_create_write_struct) \
  X(png_destroy_read_struct) \
  X(png_destroy_write_struct) \
  X(png_get_PLTE) \
  X(png_get_bit_depth) \
  X(png_get_channels) \
  X(png_get_color_type) \
  X(png_get_image_height) \
  X(png_get_image_width) \
  X(png_get_pHYs) \
  X(png_get_rowbytes) \
  X(png_init_io) \
  X(png_longjmp) \
  X(png_read_image) \
  X(png_read_info) \
  X(png_read_row) \
  X(png_read_update_info) \
  X(png_set_IHDR) \
  X(png_set_PLTE) \
  X(png_set_compression_level) \
  X(png_set_expand_gray_1_2_4_to_8) \
  X(png_set_interlace_handling) \
  X(png_set_keep_unknown_chunks) \
  X(png_set_longjmp_fn) \
  X(png_set_pHYs) \
  X(png_set_packing) \
  X(png_set_sig_bytes) \
  X(png_set_strip_16) \
  X(png_set_strip_alpha) \
  X(png_set_user_limits) \
  X(png_sig_cmp) \
  X(png_write_end) \
  X(png_write_info) \
  X(png_write_row)

#define ZEF_JPEG_CALLS(X) \
  X(jpeg_CreateCompress) \
  X(jpeg_CreateDecompress) \
  X(jpeg_destroy_compress) \
  X(jpeg_destroy_decompress) \
  X(jpeg_finish_compress) \
  X(jpeg_read_header) \
  X(jpeg_read_scanlines) \
  X(jpeg_set_defaults) \
  X(jpeg_set_quality) \
  X(jpeg_start_compress) \
  X(jpeg_start_decompress) \
  X(jpeg_std_error) \
  X(jpeg_stdio_dest) \
  X(jpeg_stdio_src) \
  X(jpeg_write_scanlines)

namespace zef::img {

struct CodecCalls {
#define ZEF_CODEC_FIELD(f) decltype(&::f) f = nullptr;
  ZEF_TIFF_CALLS(ZEF_CODEC_FIELD)
  ZEF_PNG_CALLS(ZEF_CODEC_FIELD)
  ZEF_JPEG_CALLS(ZEF_CODEC_FIELD)
#undef ZEF_CODEC_FIELD
};
// The loaded calls; null until LoadCodecs succeeded.
extern const CodecCalls* Codecs;
// Opens libtiff, libpng and libjpeg once: 0, or ZEF_ERR_CODEC (errno set)
// when one of them or one of its calls is missing.
int LoadCodecs();

}  // namespace zef::img

// The loader itself names the libraries' own functions.
#ifndef ZEF_CODEC_LOADER
#define TIFFClose (zef::img::Codecs->TIFFClose)
#define TIFFComputeStrip (zef::img::Codecs->TIFFComputeStrip)
#define TIFFComputeTile (zef::img::Codecs->TIFFComputeTile)
#define TIFFDefaultStripSize (zef::img::Codecs->TIFFDefaultStripSize)
#define TIFFFdOpen (zef::img::Codecs->TIFFFdOpen)
#define TIFFFlush (zef::img::Codecs->TIFFFlush)
#define TIFFGetField (zef::img::Codecs->TIFFGetField)
#define TIFFGetFieldDefaulted (zef::img::Codecs->TIFFGetFieldDefaulted)
#define TIFFIsTiled (zef::img::Codecs->TIFFIsTiled)
#define TIFFRGBAImageBegin (zef::img::Codecs->TIFFRGBAImageBegin)
#define TIFFRGBAImageEnd (zef::img::Codecs->TIFFRGBAImageEnd)
#define TIFFRGBAImageGet (zef::img::Codecs->TIFFRGBAImageGet)
#define TIFFRGBAImageOK (zef::img::Codecs->TIFFRGBAImageOK)
#define TIFFReadEncodedStrip (zef::img::Codecs->TIFFReadEncodedStrip)
#define TIFFReadEncodedTile (zef::img::Codecs->TIFFReadEncodedTile)
#define TIFFReadScanline (zef::img::Codecs->TIFFReadScanline)
#define TIFFScanlineSize (zef::img::Codecs->TIFFScanlineSize)
#define TIFFSetErrorHandler (zef::img::Codecs->TIFFSetErrorHandler)
#define TIFFSetField (zef::img::Codecs->TIFFSetField)
#define TIFFSetWarningHandler (zef::img::Codecs->TIFFSetWarningHandler)
#define TIFFTileSize64 (zef::img::Codecs->TIFFTileSize64)
#define TIFFWriteScanline (zef::img::Codecs->TIFFWriteScanline)
#define jpeg_CreateCompress (zef::img::Codecs->jpeg_CreateCompress)
#define jpeg_CreateDecompress (zef::img::Codecs->jpeg_CreateDecompress)
#define jpeg_destroy_compress (zef::img::Codecs->jpeg_destroy_compress)
#define jpeg_destroy_decompress (zef::img::Codecs->jpeg_destroy_decompress)
#define jpeg_finish_compress (zef::img::Codecs->jpeg_finish_compress)
#define jpeg_read_header (zef::img::Codecs->jpeg_read_header)
#define jpeg_read_scanlines (zef::img::Codecs->jpeg_read_scanlines)
#define jpeg_set_defaults (zef::img::Codecs->jpeg_set_defaults)
#define jpeg_set_quality (zef::img::Codecs->jpeg_set_quality)
#define jpeg_start_compress (zef::img::Codecs->jpeg_start_compress)
#define jpeg_start_decompress (zef::img::Codecs->jpeg_start_decompress)
#define jpeg_std_error (zef::img::Codecs->jpeg_std_error)
#define jpeg_stdio_dest (zef::img::Codecs->jpeg_stdio_dest)
#define jpeg_stdio_src (zef::img::Codecs->jpeg_stdio_src)
#define jpeg_write_scanlines (zef::img::Codecs->jpeg_write_scanlines)
#define png_create_info_struct (zef::img::Codecs->png_create_info_struct)
#define png_create_read_struct (zef::img::Codecs->png_create_read_struct)
#define png_create_write_struct (zef::img::Codecs->png_create_write_struct)
#define png_destroy_read_struct (zef::img::Codecs->png_destroy_read_struct)
#define png_destroy_write_struct (zef::img::Codecs->png_destroy_write_struct)
#define png_get_PLTE (zef::img::Codecs->png_get_PLTE)
#define png_get_bit_depth (zef::img::Codecs->png_get_bit_depth)
#define png_get_channels (zef::img::Codecs->png_get_channels)
#define png_get_color_type (zef::img::Codecs->png_get_color_type)
#define png_get_image_height (zef::img::Codecs->png_get_image_height)
#define png_get_image_width (zef::img::Codecs->png_get_image_width)
#define png_get_pHYs (zef::img::Codecs->png_get_pHYs)
#define png_get_rowbytes (zef::img::Codecs->png_get_rowbytes)
#define png_init_io (zef::img::Codecs->png_init_io)
#define png_longjmp (zef::img::Codecs->png_longjmp)
#define png_read_image (zef::img::Codecs->png_read_image)
#define png_read_info (zef::img::Codecs->png_read_info)
#define png_read_row (zef::img::Codecs->png_read_row)
#define png_read_update_info (zef::img::Codecs->png_read_update_info)
#define png_set_IHDR (zef::img::Codecs->png_set_IHDR)
#define png_set_PLTE (zef::img::Codecs->png_set_PLTE)
#define png_set_compression_level (zef::img::Codecs->png_set_compression_level)
#define png_set_expand_gray_1_2_4_to_8 (zef::img::Codecs->png_set_expand_gray_1_2_4_to_8)
#define png_set_interlace_handling (zef::img::Codecs->png_set_interlace_handling)
#define png_set_keep_unknown_chunks (zef::img::Codecs->png_set_keep_unknown_chunks)
#define png_set_longjmp_fn (zef::img::Codecs->png_set_longjmp_fn)
#define png_set_pHYs (zef::img::Codecs->png_set_pHYs)
#define png_set_packing (zef::img::Codecs->png_set_packing)
#define png_set_sig_bytes (zef::img::Codecs->png_set_sig_bytes)
#define png_set_strip_16 (zef::img::Codecs->png_set_strip_16)
#define png_set_strip_alpha (zef::img::Codecs->png_set_strip_alpha)
#define png_set_user_limits (zef::img::Codecs->png_set_user_limits)
#define png_sig_cmp (zef::img::Codecs->png_sig_cmp)
#define png_write_end (zef::img::Codecs->png_write_end)
#define png_write_info (zef::img::Codecs->png_write_info)
#define png_write_row (zef::img::Codecs->png_write_row)
#endif

namespace zef::img {

// PNG and JPEG errors leave through longjmp; the handlers keep the jump here.
struct JpegError {
  jpeg_error_mgr manager;
  jmp_buf jump;
};

void JpegExit(j_common_ptr info);
void JpegSilent(j_common_ptr, int);
void JpegSilentOutput(j_common_ptr);
void PngError(png_structp png, png_const_charp);
void PngWarning(png_structp, png_const_charp);
void SilenceTiff();

}  // namespace zef::img

// ---------------------------------------------------------------------------
// State of an open image

struct ZefState {
  ZefImageInfo info{};
  bool writing = false;
  bool private_file = false;  // "wp": the new file gets exactly 0600
  bool header_only = false;
  int format = 0;
  std::string path;
  int next_row = 0;
  // Header tables owned here (info points into them).
  std::vector<uint8_t> color_table;
  std::vector<ZefLayerInfo> layers;
  std::vector<std::vector<uint8_t>> level_bytes;
  std::vector<ZefColorway> colorways;
  std::vector<std::vector<ZefColorwayColor>> colorway_colors;
  // Source layout (reading).
  int samples = 0;         // samples per pixel in the source rows
  int bits = 8;            // bits per sample
  bool min_is_white = false;
  bool interlaced = false;
  int premultiplied = -1;  // sample holding associated alpha, -1 when none
  // TIFF layouts read a band of rows at a time (tiles, separate planes, or
  // libtiff's RGBA conversion); contiguous strips are read line by line.
  int tiff_layout = 0;     // a TiffLayout of image_read.cpp
  int band_height = 0;     // rows of one band
  int band_first = -1;     // first row held in band, -1 before any
  std::vector<uint8_t> band;     // band_height rows of scan.size() bytes
  std::vector<uint8_t> piece;    // one decoded tile or plane strip
  std::vector<uint32_t> raster;  // one band from the RGBA interface
  std::vector<uint8_t> scan;     // one source row
  std::vector<uint8_t> whole;    // a whole decoded interlaced PNG
  std::vector<png_bytep> png_rows;
  std::vector<png_color> palette;
  std::vector<uint32_t> values;  // one row of indices (native sources)
  // Codecs.
  XpfFile* xpf = nullptr;
  TIFF* tiff = nullptr;
  FILE* stream = nullptr;
  png_structp png = nullptr;
  png_infop png_info = nullptr;
  jpeg_decompress_struct jpeg_in{};
  jpeg_compress_struct jpeg_out{};
  bool jpeg_in_open = false;
  bool jpeg_out_open = false;
  zef::img::JpegError jpeg_error{};
  // Writing.
  zef::SafeFile target;       // the temporary file and the final rename
  bool rgb_output = false; // rows are written as RGB (else palette indices)
  bool bilevel = false;    // TIFF rows of 1 bit a pixel, 1 black (ZEF_TYPE_BILEVEL)
  bool info_written = false;
  int rows_written = 0;
  bool failed = false;
  int failed_errno = 0;      // the error of the failed write
  std::vector<uint8_t> out_row;
  std::vector<uint32_t> decoded;
  std::vector<uint8_t> packed;  // native target: one row in stored form

  void CloseCodecs() {
    if (xpf) XPFClose(xpf);
    xpf = nullptr;
    if (tiff) TIFFClose(tiff);
    tiff = nullptr;
    if (png) {
      if (writing) png_destroy_write_struct(&png, &png_info);
      else png_destroy_read_struct(&png, &png_info, nullptr);
    }
    png = nullptr;
    if (jpeg_in_open) jpeg_destroy_decompress(&jpeg_in);
    if (jpeg_out_open) jpeg_destroy_compress(&jpeg_out);
    jpeg_in_open = jpeg_out_open = false;
    if (stream) std::fclose(stream);
    stream = nullptr;
  }
  ~ZefState() { CloseCodecs(); }
};

namespace zef::img {

ZefState* StateOf(ZefFile* file);
const char* FormatName(int format);
int CheckSize(int64_t width, int64_t height);

// Reading (image_read.cpp).
int OpenSource(ZefState& st);
int SniffFormat(const char* path);

// Writing (image_write.cpp).
int CreateTarget(ZefState& st);
int WriteTiffInfo(ZefState& st);
int WritePngInfo(ZefState& st);
int WriteJpegInfo(ZefState& st);
int WriteNativeInfo(ZefState& st);
int FinishForeign(ZefState& st);

}  // namespace zef::img

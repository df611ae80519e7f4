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

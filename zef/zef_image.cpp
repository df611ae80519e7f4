// Any image format through one handle: ZEF_Open reads the header of a native,
// TIFF, PNG or JPEG file into its ZefImageInfo and gives the rows line by
// line (image_read.cpp); opened for writing it takes the filled-in header and
// the rows and writes them in the format of the path (image_write.cpp). The
// ZefState owns the codec's objects, the header's tables and the temporary
// file of a write, which replaces the target only when ZEF_Close succeeds.
// The format table is a static of this file.
#include <memory>
#include <new>

#include "zef/image_internal.h"

using namespace zef;
using namespace zef::img;

namespace {

// ---------------------------------------------------------------------------
// The format table

constexpr ZefFormatRec MakeFormat(int32_t id, const char* name, const char* patterns,
                                  std::initializer_list<uint8_t> types, const char* compressions) {
  ZefFormatRec f{};
  f.id = id;
  f.flags = ZEF_CAN_READ | ZEF_CAN_WRITE;
  for (size_t i = 0; name[i] && i + 1 < sizeof f.name; ++i) f.name[i] = name[i];
  for (size_t i = 0; patterns[i] && i + 1 < sizeof f.patterns; ++i) f.patterns[i] = patterns[i];
  size_t k = 0;
  for (uint8_t t : types) f.types[k++] = t;
  for (size_t i = 0; compressions[i] && i + 1 < sizeof f.compressions; ++i) f.compressions[i] = compressions[i];
  return f;
}

// Exactly what this library reads and writes. TIFF reads palette, grey (with
// or without extra samples), RGB, CMYK and multi-channel images of unsigned
// 1- to 16-bit samples, in strips or tiles, contiguous or in separate planes;
// every other layout libtiff's RGBA interface converts (YCbCr, JPEG-compressed,
// CIE Lab, ...) reads as RGB. Refused: float, signed and 32-bit samples, and
// what libtiff cannot convert. PNG and JPEG read every colour type their
// libraries expand to 8-bit grey, palette or RGB (JPEG: no CMYK). Alpha is
// never given: pixels give their colour without it (see FORMAT.md).
const ZefFormatRec kFormats[] = {
    MakeFormat(ZEF_FORMAT_XPF, "Velmora design", "*.xpf", {ZEF_TYPE_INDEXED}, ""),
    MakeFormat(ZEF_FORMAT_TIFF, "TIFF", "*.tif|*.tiff", {ZEF_TYPE_INDEXED, ZEF_TYPE_RGB, ZEF_TYPE_BILEVEL},
               "None|PackBits|LZW|Deflate|Group 4"),
    MakeFormat(ZEF_FORMAT_PNG, "PNG", "*.png", {ZEF_TYPE_INDEXED, ZEF_TYPE_RGB}, "Default|Fast|Best"),
    MakeFormat(ZEF_FORMAT_JPEG, "JPEG", "*.jpg|*.jpeg", {ZEF_TYPE_RGB}, "High|Medium|Low"),
};

int FormatOfName(const std::string& name) {
  if (name == "xpf") return ZEF_FORMAT_XPF;
  if (name == "tif" || name == "tiff") return ZEF_FORMAT_TIFF;
  if (name == "png") return ZEF_FORMAT_PNG;
  if (name == "jpg" || name == "jpeg") return ZEF_FORMAT_JPEG;
  return 0;
}


}  // namespace

namespace zef::img {

const char* FormatName(int format) {
  for (const ZefFormatRec& f : kFormats)
    if (f.id == format) return f.name;
  return "";
}

void JpegExit(j_common_ptr info) { longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
void JpegSilent(j_common_ptr, int) {}
void JpegSilentOutput(j_common_ptr) {}
void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

void SilenceTiff() {
  static bool done = false;
  if (done) return;
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
  done = true;
}
int CheckSize(int64_t width, int64_t height) {
  if (width < 1 || height < 1) return Fail(ZEF_ERR_DAMAGED);
  if (width > ZEF_MAX_DIMENSION || height > ZEF_MAX_DIMENSION) return Fail(ZEF_ERR_LIMIT);
  return 0;
}

// Sample i of a packed row of bits-per-sample samples, scaled to 8 bits for

ZefState* StateOf(ZefFile* file) { return file && file->state ? file->state : nullptr; }

}  // namespace zef::img

// ---------------------------------------------------------------------------
// Interface

const ZefFormatRec* ZEF_FormatInfo(int* count) {
  if (count) *count = static_cast<int>(std::size(kFormats));
  return kFormats;
}

ZefFile* ZEF_Open(const char* path, const char* mode) {
  if (!path || !mode || !*path || std::strlen(path) >= ZEF_MAX_PATH) {
    Fail(ZEF_ERR_USAGE);
    return nullptr;
  }
  auto st = std::unique_ptr<ZefState>(new (std::nothrow) ZefState);
  if (!st) {
    Fail(ENOMEM);
    return nullptr;
  }
  st->path = path;
  if (mode[0] == 'w') {
    st->writing = true;
    const char* rest = mode + 1;
    if (*rest == 'p') {
      st->private_file = true;
      ++rest;
    }
    st->format = FormatOfName(rest[0] == ',' ? std::string(rest + 1) : Extension(path));
    if (!st->format || (rest[0] != 0 && rest[0] != ',')) {
      Fail(st->format ? ZEF_ERR_USAGE : ZEF_ERR_FORMAT);
      return nullptr;
    }
    st->info.format = st->format;
    st->info.copies = 1;
    std::snprintf(st->info.format_name, sizeof st->info.format_name, "%s", FormatName(st->format));
    // Native targets write through the container, which keeps its own
    // temporary file; foreign ones get theirs now.
    if (st->format != ZEF_FORMAT_XPF && (LoadCodecs() != 0 || CreateTarget(*st) != 0)) return nullptr;
  } else if ((mode[0] == 'r' || mode[0] == 'i') && mode[1] == 0) {
    st->header_only = mode[0] == 'i';
    st->format = SniffFormat(path);
    if (st->format < 0) return nullptr;
    if (st->format != ZEF_FORMAT_XPF && LoadCodecs() != 0) return nullptr;
    if (OpenSource(*st) != 0) return nullptr;
    std::snprintf(st->info.format_name, sizeof st->info.format_name, "%s", FormatName(st->format));
    if (st->info.repeat_width <= 0) st->info.repeat_width = st->info.width;
    if (st->info.repeat_height <= 0) st->info.repeat_height = st->info.height;
    if (st->info.resolution_y <= 0) st->info.resolution_y = st->info.resolution;
  } else {
    Fail(ZEF_ERR_USAGE);
    return nullptr;
  }
  auto* file = new (std::nothrow) ZefFile;
  if (!file) {
    Fail(ENOMEM);
    return nullptr;
  }
  file->state = st.release();
  file->info = &file->state->info;
  return file;
}

int ZEF_Close(ZefFile* file) {
  if (!file) return 0;
  ZefState* st = file->state;
  int result = 0;
  if (st && st->writing) {
    if (!st->info_written || st->failed) {
      result = Fail(st->failed ? (st->failed_errno ? st->failed_errno : ZEF_ERR_CODEC) : ZEF_ERR_USAGE);
    } else if (st->rows_written != st->info.height) {
      result = Fail(ZEF_ERR_CODEC);  // fewer rows than the header: no file
    } else if (st->format == ZEF_FORMAT_XPF) {
      result = XPFClose(st->xpf);
      st->xpf = nullptr;
    } else {
      result = FinishForeign(*st);
      if (result == 0) {
        st->CloseCodecs();
        result = st->target.Commit();
      }
    }
    if (st->xpf) {
      XPFDiscard(st->xpf);  // an unfinished native target is not made
      st->xpf = nullptr;
    }
  }
  const int saved = errno;
  delete st;
  delete file;
  errno = saved;
  return result;
}

void ZEF_Discard(ZefFile* file) {
  if (!file) return;
  const int saved = errno;
  if (file->state && file->state->writing) file->state->failed = true;
  (void)ZEF_Close(file);
  errno = saved;
}

int ZEF_SetImageType(ZefFile* file, int type) {
  ZefState* st = StateOf(file);
  if (!st || (type != ZEF_TYPE_INDEXED && type != ZEF_TYPE_RGB)) return Fail(ZEF_ERR_USAGE);
  st->info.image_type = type;
  return 0;
}

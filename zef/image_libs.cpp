// Opens the codec libraries of the foreign formats on first use and fills
// the call table that image_read.cpp, image_write.cpp and zef_image.cpp go
// through.
#define ZEF_CODEC_LOADER
#include <dlfcn.h>

#include <cerrno>
#include <mutex>

#include "zef/image_internal.h"

namespace zef::img {

const CodecCalls* Codecs = nullptr;

namespace {

// The libraries of the headers this library is built with: headers of
// another interface version stop the build here, not the first import.
static_assert(PNG_LIBPNG_VER_SONUM == 16, "libpng16.so.16 is opened: headers of another libpng");
static_assert(JPEG_LIB_VERSION == 62, "libjpeg.so.62 is opened: headers of another libjpeg interface");
#if !defined(TIFFLIB_MAJOR_VERSION) || TIFFLIB_MAJOR_VERSION != 4 || TIFFLIB_MINOR_VERSION < 5
#error "libtiff.so.6 is opened: headers of libtiff 4.5 or a later 4.x are needed"
#endif
constexpr const char* kTiff = "libtiff.so.6";
constexpr const char* kPng = "libpng16.so.16";
constexpr const char* kJpeg = "libjpeg.so.62";

const CodecCalls* Load() {
  static CodecCalls calls;
  void* tiff = dlopen(kTiff, RTLD_NOW | RTLD_LOCAL);
  void* png = dlopen(kPng, RTLD_NOW | RTLD_LOCAL);
  void* jpeg = dlopen(kJpeg, RTLD_NOW | RTLD_LOCAL);
  if (!tiff || !png || !jpeg) return nullptr;
#define ZEF_CODEC_LOOK(lib, f) \
  if (!(calls.f = reinterpret_cast<decltype(&::f)>(dlsym(lib, #f)))) return nullptr;
#define ZEF_LOOK_TIFF(f) ZEF_CODEC_LOOK(tiff, f)
#define ZEF_LOOK_PNG(f) ZEF_CODEC_LOOK(png, f)
#define ZEF_LOOK_JPEG(f) ZEF_CODEC_LOOK(jpeg, f)
  ZEF_TIFF_CALLS(ZEF_LOOK_TIFF)
  ZEF_PNG_CALLS(ZEF_LOOK_PNG)
  ZEF_JPEG_CALLS(ZEF_LOOK_JPEG)
#undef ZEF_LOOK_JPEG
#undef ZEF_LOOK_PNG
#undef ZEF_LOOK_TIFF
#undef ZEF_CODEC_LOOK
  return &calls;
}

}  // namespace

int LoadCodecs() {
  static std::once_flag once;
  std::call_once(once, [] { Codecs = Load(); });
  return Codecs ? 0 : Fail(ZEF_ERR_CODEC);
}

}  // namespace zef::img

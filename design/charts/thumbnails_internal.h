// Colourway thumbnails: the user's settings file "ThumbnailsPrefs", the
// formats offered, and the sampling and writing of one small RGB image per
// colourway. Shared by the chart core and the thumbnails dialog.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct ZefFormatRec;

namespace thumbs {

// Limits: sizes the user may ask for, and what the dialog's lists hold.
constexpr int kSizeMin = 16, kSizeMax = 1000;
constexpr int kFormatsMax = 30;       // formats offered
constexpr int kCompressionsMax = 9;   // names of one format, "Default" included
constexpr int kNameBytes = 256;       // base name and folder
constexpr int kCompressionSlots = 31;
constexpr double kResolution = 2.834645669;  // pixels per millimetre (72 dpi)

// The settings file, little-endian, read and written whole.
struct Prefs {
  int16_t width;    // largest width in pixels, 16..1000
  int16_t height;   // largest height
  char base[kNameBytes];
  char folder[kNameBytes];  // empty: the current folder
  uint8_t format;           // index into the offered formats
  uint8_t compression[kCompressionSlots];  // choice of each offered format
};
static_assert(sizeof(Prefs) == 548);

// One offered format: it writes RGB rows.
struct Format {
  const ZefFormatRec* rec;
  char extension[16];  // ".tif"
  int compressions;    // names in compression, "Default" first
  char compression[kCompressionsMax][32];
  const char* names[kCompressionsMax + 1];  // the names for a combo box, ended by none
};

// The formats of the image-file library that write RGB rows, at most
// kFormatsMax; their number.
int ListFormats(Format (&out)[kFormatsMax]);
void Defaults(Prefs* prefs);
// A number clamped to kSizeMin..kSizeMax.
int ClampSize(long value);
// Reads the settings from the bytes of the file over the defaults: 0 when
// they are a whole file, -1 (defaults kept) when not. Texts end inside their
// fields, sizes are clamped, indices past the offered lists become 0.
int ReadPrefs(std::span<const uint8_t> bytes, const Format* formats, int count, Prefs* prefs);
// The design's name for the base name: after the last '/' (else '\'), cut at
// its last '.'; "ImageName" without a path.
void BaseName(const char* path, char* out, size_t size);
// The thumbnail's size for the largest width and height: 0 with tw, th and
// the scale s; -1 when a side would be 0 pixels.
int Size(int width, int height, int largest_width, int largest_height, int* tw, int* th, double* s);
// The file of one colourway: "folder/base-name.ext" ("/" in the colourway's
// name becomes "_", a file name never starts with "."). 0, or -1 when it does
// not fit size bytes.
int FileName(const char* folder, const char* base, const char* colorway, const char* extension, char* out,
             size_t size);
// The colourway range after a choice: which 0 sets the first colourway (the
// last moves up to it when it lies before), 1 the last (the first moves down
// to it when it lies after).
void ChooseRange(int which, int value, int* first, int* last);
// Writes the thumbnails of colourways first..last: 0 when every file was
// written; else the errno of the first failure (files that failed are not
// left half written), with its path in failed.
int Save(const Prefs& prefs, const Format& format, int first, int last, char* failed, size_t failed_size);

}  // namespace thumbs

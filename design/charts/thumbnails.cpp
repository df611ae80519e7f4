// Colourway thumbnails: one small RGB image of the edited design per
// colourway, sampled nearest-neighbour once and mapped through each
// colourway's colour map. The settings are the user's "ThumbnailsPrefs".
// Keeps no state between calls; buffers are freed before Save returns.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "design/base/shellui.h"
#include "design/charts/charts.h"
#include "design/charts/thumbnails_internal.h"
#include "design/imagestore/imagestore.h"
#include "msgcat/msgcat.h"
#include "zef/zef.h"

namespace thumbs {

// Makes small RGB files from the design in the global Image. ListFormats comes first, because
// ReadPrefs checks the saved choices against its table and Save needs one entry of it. Save then
// gets the dimensions from Size, samples the design into one buffer of colour indices, and for
// each colourway builds a path with FileName and hands buffer and colour map to WriteOne. Failures
// travel as errno-style codes, and Fail shows them to the user.
int ListFormats(Format (&out)[kFormatsMax]) {
  int count = 0, n = 0;
  const ZefFormatRec* table = ZEF_FormatInfo(&count);
  for (int i = 0; i < count && n < kFormatsMax; ++i) {
    const ZefFormatRec& f = table[i];
    if (!(f.flags & ZEF_CAN_WRITE)) continue;
    // The type codes end at the first 0 or at the end of the field, so bytes behind that 0 are not
    // taken for a type.
    if (!std::memchr(f.types, ZEF_TYPE_RGB, strnlen(reinterpret_cast<const char*>(f.types), sizeof f.types))) continue;
    Format& o = out[n++];
    o = Format{};
    o.rec = &f;
    // The extension: the pattern list from its second character to the first '|'.
    const char* patterns = f.patterns;
    const size_t plen = strnlen(patterns, sizeof f.patterns);
    const size_t end = std::min(std::strcspn(patterns, "|"), plen);
    // For "*.tif|*.tiff" end is 5, and the 4 characters from the second one on give ".tif". A
    // pattern shorter than 2 characters leaves the extension empty.
    if (end > 1) std::snprintf(o.extension, sizeof o.extension, "%.*s", static_cast<int>(end - 1), patterns + 1);
    std::snprintf(o.compression[0], sizeof o.compression[0], "Default");
    o.compressions = 1;
    const char* p = f.compressions;
    const char* stop = p + strnlen(p, sizeof f.compressions);
    // Splits the names at each "|" and puts them behind "Default": "A|B" gives entries 1 and 2. At
    // most 8 names are taken, which leaves room for the ending null in names.
    while (p < stop && o.compressions < kCompressionsMax) {
      const char* bar = std::find(p, stop, '|');
      std::snprintf(o.compression[o.compressions++], sizeof o.compression[0], "%.*s", static_cast<int>(bar - p), p);
      // After the last name bar equals stop, so p passes stop and the loop ends.
      p = bar + 1;
    }
    // The pointers lead into this same Format, so a copy of it would still point at the texts of
    // the original.
    for (int c = 0; c < o.compressions; ++c) o.names[c] = o.compression[c];
    o.names[o.compressions] = nullptr;
  }
  return n;
}

// Everything but the sizes is zero: empty texts, the first offered format, and "Default" in each
// compression slot.
void Defaults(Prefs* prefs) {
  *prefs = Prefs{};
  prefs->width = kSizeMax;
  prefs->height = kSizeMax;
}

int ClampSize(long value) { return static_cast<int>(std::clamp<long>(value, kSizeMin, kSizeMax)); }

int ReadPrefs(std::span<const uint8_t> bytes, const Format* formats, int count, Prefs* prefs) {
  Defaults(prefs);
  if (bytes.size() != sizeof(Prefs)) return -1;
  std::memcpy(prefs, bytes.data(), sizeof(Prefs));
  prefs->width = static_cast<int16_t>(ClampSize(prefs->width));
  prefs->height = static_cast<int16_t>(ClampSize(prefs->height));
  prefs->base[kNameBytes - 1] = 0;
  prefs->folder[kNameBytes - 1] = 0;
  // With no formats offered the index is 0 all the same, so a caller has to test the count before
  // using formats[format].
  if (prefs->format >= count) prefs->format = 0;
  for (int i = 0; i < kCompressionSlots; ++i)
    if (i >= count || !formats || prefs->compression[i] >= formats[i].compressions) prefs->compression[i] = 0;
  return 0;
}

void BaseName(const char* path, char* out, size_t size) {
  if (!path || !path[0]) {
    std::snprintf(out, size, "ImageName");
    return;
  }
  const char* name = std::strrchr(path, '/');
  if (!name) name = std::strrchr(path, '\\');
  name = name ? name + 1 : path;
  // Searched only behind the folder part, so a dot in a folder's name does not cut anything. A
  // name whose only dot comes first, such as ".xpf", gives an empty base.
  const char* dot = std::strrchr(name, '.');
  const size_t n = dot ? static_cast<size_t>(dot - name) : std::strlen(name);
  std::snprintf(out, size, "%.*s", static_cast<int>(std::min<size_t>(n, kNameBytes - 1)), name);
}

// The scale is the number of design pixels per thumbnail pixel. Taking the larger of the two
// ratios makes both sides fit: 3000 x 1500 in 600 x 600 gives 5 and 2.5, so s is 5 and the result
// 600 x 300.
int Size(int width, int height, int largest_width, int largest_height, int* tw, int* th, double* s) {
  *tw = *th = 0;
  *s = 0;
  if (width < 1 || height < 1 || largest_width < 1 || largest_height < 1) return -1;
  *s = std::max(static_cast<double>(width) / largest_width, static_cast<double>(height) / largest_height);
  *tw = static_cast<int>(width / *s);
  *th = static_cast<int>(height / *s);
  return *tw > 0 && *th > 0 ? 0 : -1;
}

int FileName(const char* folder, const char* base, const char* colorway, const char* extension, char* out,
             size_t size) {
  std::string name = std::string(base) + "-" + colorway + extension;
  // Runs before the folder is put in front, so the folder keeps its slashes.
  std::replace(name.begin(), name.end(), '/', '_');
  if (name[0] == '.') name[0] = '_';
  const int n = std::snprintf(out, size, "%s%s%s", folder, folder[0] ? "/" : "", name.c_str());
  // snprintf returns the length it wanted to write, so n >= size means that the path was cut.
  return n >= 0 && static_cast<size_t>(n) < size ? 0 : -1;
}

void ChooseRange(int which, int value, int* first, int* last) {
  if (value < 0) return;
  if (which == 0) {
    *first = value;
    if (*last < value) *last = value;
  } else {
    *last = value;
    if (*first > value) *first = value;
  }
}

namespace {

// Writes one thumbnail of index rows through a colour map: 0, or the errno
// of the failure, with ends set when the file could not be begun (the
// saving ends) rather than a row failed (the next colourway goes on).
int WriteOne(const char* path, int option, const uint32_t* indices, int tw, int th, const uint32_t* map,
             size_t entries, int step_base, bool* ends) {
  *ends = true;
  ZefFile* file = ZEF_Open(path, "w");
  // The fallback code keeps a failure from being returned as 0, which means success.
  if (!file) return errno ? errno : ZEF_ERR_USAGE;
  ZefImageInfo& info = *file->info;
  info.width = tw;
  info.height = th;
  info.resolution = kResolution;
  info.resolution_y = kResolution;
  info.colors = 0;
  info.image_type = ZEF_TYPE_RGB;
  info.option = option;
  if (ZEF_WriteInfo(file) != 0) {
    // The code is read before ZEF_Discard, which may change errno.
    const int e = errno ? errno : ZEF_ERR_CODEC;
    ZEF_Discard(file);
    return e;
  }
  *ends = false;
  std::unique_ptr<uint8_t[]> rgb(new (std::nothrow) uint8_t[static_cast<size_t>(tw) * 3]);
  if (!rgb) {
    ZEF_Discard(file);
    return ENOMEM;
  }
  for (int y = 0; y < th; ++y) {
    const uint32_t* row = indices + static_cast<size_t>(y) * tw;
    uint8_t* p = rgb.get();
    for (int x = 0; x < tw; ++x, p += 3) {
      // An index past the map becomes black instead of reading beyond it. The lowest byte of a map
      // word is red: 0x00C08040 gives red 0x40, green 0x80 and blue 0xC0.
      const uint32_t word = row[x] < entries ? map[row[x]] : 0;
      p[0] = static_cast<uint8_t>(word);
      p[1] = static_cast<uint8_t>(word >> 8);
      p[2] = static_cast<uint8_t>(word >> 16);
    }
    if (ZEF_WriteRGBLine(file, rgb.get()) != 0) {
      const int e = errno ? errno : ZEF_ERR_CODEC;
      ZEF_Discard(file);
      return e;
    }
    Progress(2, step_base + y);
  }
  if (ZEF_Close(file) != 0) return errno ? errno : ZEF_ERR_CODEC;
  return 0;
}

// Error is given no text, so the code is put into errno just before the call. It is returned so
// that callers can report and leave in one statement.
int Fail(int e) {
  errno = e;
  Error(nullptr);
  return e;
}

}  // namespace

int Save(const Prefs& prefs, const Format& format, int first, int last, char* failed, size_t failed_size) {
  // Emptied first, so a failure that belongs to no file, such as lack of memory, leaves no path
  // here.
  if (failed_size) failed[0] = 0;
  int tw = 0, th = 0;
  double s = 0;
  // A thumbnail without pixels is reported rather than skipped.
  if (Size(Image.width, Image.height, prefs.width, prefs.height, &tw, &th, &s) != 0) return Fail(ZEF_ERR_LIMIT);
  // Without colourways last becomes -1, the loop below does not run, and the result is 0 with
  // nothing written.
  const int ways = Image.colorways ? std::min<int>(Image.n_colorways, CW_MAX) : 0;
  first = std::max(first, 0);
  last = std::min(last, ways - 1);
  const size_t entries = std::max<size_t>(CW_MapEntries(), 1);
  std::unique_ptr<uint32_t[]> indices(new (std::nothrow) uint32_t[static_cast<size_t>(tw) * th]);
  std::unique_ptr<uint32_t[]> line(new (std::nothrow) uint32_t[static_cast<size_t>(Image.width)]);
  std::unique_ptr<int[]> column(new (std::nothrow) int[static_cast<size_t>(tw)]);
  if (!indices || !line || !column) return Fail(ENOMEM);

  // The design sampled once: row trunc(y s), column trunc(x s), each value
  // brought back to its colour index (the mask bit taken off).
  const uint32_t mask = RLE_size ? RLE_size->index_mask : 0xFFFFFFFFu;
  // The total covers th steps for the sampling and th for each colourway. With th = 20 and the
  // range 1..2 that is 60: sampling takes steps 0 to 19, the files 20 to 39 and 40 to 59.
  Progress(reinterpret_cast<intptr_t>(MSX[340]), -static_cast<intptr_t>(th) * (std::max(last - first + 1, 0) + 1));
  // Worked out once for all rows. From 4000 to 1000 pixels the scale is 4 and the columns are 0,
  // 4, 8 up to 3996; the minimum keeps rounding from passing the last column.
  for (int x = 0; x < tw; ++x) column[x] = std::min(static_cast<int>(x * s), Image.width - 1);
  for (int y = 0; y < th; ++y) {
    EXP_LineRead(line.get(), std::min(static_cast<int>(y * s), Image.height - 1), 0, Image.width);
    uint32_t* out = indices.get() + static_cast<size_t>(y) * tw;
    for (int x = 0; x < tw; ++x) out[x] = line[column[x]] & mask;
    Progress(2, y);
  }
  line.reset();

  int result = 0;
  std::unique_ptr<uint32_t[]> own_map;
  const int comp = prefs.compression[std::min<int>(prefs.format, kCompressionSlots - 1)];
  // Choice 3 is the library's option 2, because "Default" takes up choice 0. Choices 0 and 1 both
  // give option 0.
  const int option = comp > 0 ? comp - 1 : 0;  // "Default": the format's first option
  for (int k = first; k <= last; ++k) {
    const ColorwayRec& way = Image.colorways[k];
    // The name may fill its field without an ending 0, hence the extra byte and the bounded copy.
    char name[sizeof way.name + 1];
    std::snprintf(name, sizeof name, "%.*s", static_cast<int>(strnlen(way.name, sizeof way.name)), way.name);
    char path[ZEF_MAX_PATH];
    if (FileName(prefs.folder, prefs.base, name, format.extension, path, sizeof path) != 0) {
      // The full path did not fit, so the folder is named instead.
      if (!result && failed_size) std::snprintf(failed, failed_size, "%s", prefs.folder);
      result = Fail(ENAMETOOLONG);
      break;
    }
    // The mode's own map unless it highlights the current colour.
    const uint32_t* map = CW_CmapState ? nullptr : CW_Cmaps[k];
    if (!map) {
      // Allocated once, when first needed, and used again for later colourways.
      if (!own_map) own_map.reset(new (std::nothrow) uint32_t[entries]);
      if (!own_map) {
        result = Fail(ENOMEM);
        break;
      }
      // Cleared each time, so that an entry CW_SetColormap leaves alone does not show the previous
      // colourway's colour.
      std::memset(own_map.get(), 0, entries * sizeof(uint32_t));
      const uint8_t state = CW_CmapState;
      CW_CmapState = 0;
      CW_SetColormap(k, own_map.get());
      CW_CmapState = state;
      map = own_map.get();
    }
    bool ends = false;
    const int e = WriteOne(path, option, indices.get(), tw, th, map, entries, (k - first + 1) * th, &ends);
    if (e == 0) continue;
    // A later file that fails is still shown to the user, but the earlier code and path stay.
    if (!result) {
      result = e;
      if (failed_size) std::snprintf(failed, failed_size, "%s", path);
    }
    Fail(e);
    if (ends) break;
  }
  // Both breaks out of the loop lead here, so the progress display begun above is also ended after
  // a failure.
  Progress(0, 0);
  return result;
}

}  // namespace thumbs

// Random bytes as one user's report texts ("DispoText", SETTINGS_FUZZ_DISPO)
// or thumbnail settings ("ThumbnailsPrefs"): whatever is read, every text
// ends inside its field, sizes stay in 16..1000 and the format and
// compression choices index the lists offered.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "design/charts/charts.h"
#include "design/charts/report_internal.h"
#include "design/charts/thumbnails_internal.h"

namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "settings fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::span<const uint8_t> bytes(data, size);
#ifdef SETTINGS_FUZZ_DISPO
  const int r = report::ReadTexts(bytes);
  Check(r == 0 || r == -1, "result");
  // strnlen gives the full field size when it finds no terminator, so the strict less-than proves
  // one lies inside.
  for (const auto& t : report::table.header) Check(strnlen(t, sizeof t) < sizeof t, "header text unended");
  for (const auto& t : report::table.box) {
    Check(strnlen(t, sizeof t) < sizeof t, "box text unended");
    // strlen relies on the check above having passed; the strict bound leaves room for the
    // terminator of the expanded text.
    Check(std::strlen(expandtext(t)) < report::kExpandBytes, "expansion past its buffer");
  }
  uint8_t back[report::kDispoBytes];
  report::TextBytes(back);
  // Only accepted texts must survive being written out and read again; after a refusal the table
  // need only hold ended texts.
  if (r == 0) Check(report::ReadTexts(back) == 0, "texts written are not read back");
#else
  static thumbs::Format formats[thumbs::kFormatsMax];
  // Runs once per process: initialising count also fills formats, which later inputs reuse.
  static const int count = thumbs::ListFormats(formats);
  thumbs::Prefs p;
  // The checks below run after a refusal too, so -1 must still leave p with usable values.
  const int r = thumbs::ReadPrefs(bytes, formats, count, &p);
  Check(r == 0 || r == -1, "result");
  Check(p.width >= thumbs::kSizeMin && p.width <= thumbs::kSizeMax, "width");
  Check(p.height >= thumbs::kSizeMin && p.height <= thumbs::kSizeMax, "height");
  Check(strnlen(p.base, sizeof p.base) < sizeof p.base, "base name unended");
  Check(strnlen(p.folder, sizeof p.folder) < sizeof p.folder, "folder unended");
  // With no formats listed, 0 is the one index accepted, though it is not below count.
  Check(p.format < count || (count == 0 && p.format == 0), "format index");
  for (int i = 0; i < count && i < thumbs::kCompressionSlots; ++i)
    Check(p.compression[i] < formats[i].compressions, "compression index");
#endif
  return 0;
}

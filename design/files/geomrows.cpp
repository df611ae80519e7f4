// Rows of a record in stored form for the whole-image writers, and the work
// file they write.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "design/files/files.h"
#include "design/files/geom_internal.h"
#include "design/shell/shell.h"

namespace geom {

// Reads the rows of an image record, either in its stored coding or as pixel values, and handles
// the work file that the whole-image writers fill. Open comes first: it settles the coding class,
// unit size and run convention on which Row, Values and RowPixels rely, and Close undoes its
// mapping. Failures travel in errno, which the file helpers keep intact across their own cleanup.
// SpanRowsMove and SpanRowsFinish write a picture line by line from top to bottom.
const RleSizeClass* ClassOf(const ImageRec* rec) {
  const RleSizeClass* cls = RLE_row(rec->rle_bits, rec->mask_mode != 0);
  // A depth that has no class row is treated as the smallest class, so callers get a usable row.
  return cls ? cls : RLE_row(imagestore::kMinClass, 0);
}

int Open(ImageRec* rec, Source* src) {
  *src = Source{};
  src->rec = rec;
  src->cls = ClassOf(rec);
  src->unit = UnitBytes(src->cls);
  if (rec == &Image) EXP_Cache(9);  // changes held expanded go back into the rows
  if (!ImageHasRows(rec) && !rec->map_base) {
    if (MapImageFile(rec) != 0 || !ImageHasRows(rec)) {
      errno = 12;
      return -1;
    }
    // Noted only when this call did the mapping, so Close leaves a mapping made elsewhere alone.
    src->mapped_here = true;
  }
  if (rec == &Image) ISL_fixdepth(0);  // every sub-line in the current class
  const uint8_t conv = rec->area.run_convention;
  src->old_runs = rec->map_base && conv >= 1 && conv <= 3;
  // Every sub-line must be in the head's stored form for direct reading.
  for (int y = 0; y < rec->height; ++y)
    for (int s = 0; s < rec->sublines; ++s) {
      int bytes = 0;
      const uint8_t* d = Sub(*src, y, s, &bytes);
      const size_t i = static_cast<size_t>(y) * rec->sublines + static_cast<size_t>(s);
      const bool same = !rec->format_diffs || (SubFormat(rec, i) & ZEF_FORMAT_CODING_BITS) ==
                                             RLE_FORMAT(src->cls->bits, src->cls->variant);
      // One sub-line that is absent, coded otherwise or of an impossible length rejects the whole
      // image before a writer starts.
      if (!d || !same || !ZEF_ValidSubLineBytes(bytes, rec->widths[s], src->cls->storage)) {
        Close(src);
        errno = ZEF_ERR_DAMAGED;
        return -1;
      }
    }
  return 0;
}

// Keeps a chosen point still on the screen: moving from px = 40 to nx = 10 adds 30 to pos_x. A
// point of (0, 0) means none was given, and the centre is kept instead: 100 growing to 160 adds
// -30.
void KeepPlace(ImageRec* rec, int px, int py, int nx, int ny, int w, int h, int W, int H) {
  if (px != 0 || py != 0) {
    rec->area.pos_x += px - nx;
    rec->area.pos_y += py - ny;
  } else {
    rec->area.pos_x += -(W - w) / 2;
    rec->area.pos_y += -(H - h) / 2;
  }
}

void Close(Source* src) {
  if (src->mapped_here) UnmapImageFile(src->rec);
  src->mapped_here = false;
}

namespace {

// Run words whose run bits hold the length itself, decoded (a run of length 0
// carries no pixel).
void DecodeOldRuns(const uint8_t* d, int bytes, int b, int w, uint32_t* out) {
  const uint32_t vmask = (1u << b) - 1;
  int x = 0;
  for (int k = 0; k + 1 < bytes && x < w; k += 2) {
    const uint32_t word = ZEF_Load16(d + k);
    // With b = 8 the word 0x0503 is 5 pixels of value 3. The length is clipped to the room left,
    // and pixels not covered become 0.
    const int n = std::min(static_cast<int>(word >> b), w - x);
    std::fill_n(out + x, n, word & vmask);
    x += n;
  }
  std::fill(out + x, out + w, 0u);
}

// The class row a stored sub-line is coded in.
const RleSizeClass* SubClass(const Source& src, size_t i) {
  if (!src.rec->format_diffs) return src.cls;
  const uint8_t f = SubFormat(src.rec, i);
  const RleSizeClass* c = RLE_row(ZEF_FormatClass(f), ZEF_FormatVariant(f));
  return c ? c : src.cls;
}

}  // namespace

int Row(const Source& src, int y, uint8_t* out) {
  const ImageRec* r = src.rec;
  const RleSizeClass* cls = src.cls;
  uint8_t* w = out;
  uint32_t values[imagestore::kSubLineWidth];
  for (int s = 0; s < r->sublines; ++s) {
    const size_t i = static_cast<size_t>(y) * r->sublines + static_cast<size_t>(s);
    const int sw = r->widths[s];
    const uint8_t* d = SubData(r, i);
    const int length = r->lengths[i] & imagestore::kLengthMask;
    const RleSizeClass* sc = SubClass(src, i);
    // A sub-line already in the target coding is copied as it stands. Old runs never are, because
    // their lengths count differently; they are decoded and packed anew.
    if (d && !src.old_runs && sc->bits == cls->bits && sc->variant == cls->variant &&
        ZEF_ValidSubLineBytes(length, sw, cls->storage)) {
      std::memcpy(w, d, static_cast<size_t>(length));
      w += length;
      continue;
    }
    if (src.old_runs && d && length <= 2 * sw && length % 2 == 0 && length != 2 * sw)
      DecodeOldRuns(d, length, static_cast<int>(sc->bits), sw, values);
    else
      ZEF_DecodeByLength(d, d ? length : 0, sc, sw, values);
    for (int k = 0; k < sw; ++k) values[k] = ZEF_MoveMask(values[k], sc, cls);
    w += ZEF_PackValues(cls, values, sw, w);
  }
  return static_cast<int>((w - out) / src.unit);
}

void Values(const Source& src, int y, uint32_t* out) {
  const ImageRec* r = src.rec;
  for (int s = 0; s < r->sublines; ++s) {
    const size_t i = static_cast<size_t>(y) * r->sublines + static_cast<size_t>(s);
    const int sw = r->widths[s];
    const uint8_t* d = SubData(r, i);
    const int length = r->lengths[i] & imagestore::kLengthMask;
    const RleSizeClass* sc = SubClass(src, i);
    // Each sub-line starts at a multiple of kSubLineWidth, so out needs room for that many full
    // ones.
    uint32_t* o = out + static_cast<size_t>(s) * imagestore::kSubLineWidth;
    if (src.old_runs && d && length % 2 == 0 && length < 2 * sw)
      DecodeOldRuns(d, length, static_cast<int>(sc->bits), sw, o);
    else
      ZEF_DecodeByLength(d, d ? length : 0, sc, sw, o);
    for (int k = 0; k < sw; ++k) o[k] = ZEF_MoveMask(o[k], sc, src.cls);
  }
}

int64_t RowPixels(const Source& src, const uint8_t* row, int units) {
  if (src.cls->storage != RLE_STORE_RUNS) return units;
  int64_t n = 0;
  // Here the run bits hold the length less one: with 8 value bits, 0x0403 counts 5 pixels.
  for (int k = 0; k < units; ++k) n += (ZEF_Load16(row + 2 * k) >> src.cls->bits) + 1;
  return n;
}

// Swaps whole units, which also mirrors runs, as a run is the same in both directions. The buffer
// limits a unit to 3 bytes.
void Reverse(uint8_t* row, int units, int unit) {
  for (int a = 0, b = units - 1; a < b; ++a, --b) {
    uint8_t t[3];
    std::memcpy(t, row + a * unit, unit);
    std::memcpy(row + a * unit, row + b * unit, unit);
    std::memcpy(row + b * unit, t, unit);
  }
}

XpfImageHeader Header(const ImageRec* rec) {
  XpfImageHeader h;
  // Relies on ImageRec beginning with the same layout as the file header.
  std::memcpy(&h, rec, sizeof h);
  return h;
}

XpfFile* OpenWork(const char* path, const XpfImageHeader& head) {
  XpfFile* file = XPFOpen(path, "w");
  if (!file) return nullptr;
  if (XPFSetField(file, XPF_FIELD_HEADER, &head, 1) != 0) {
    const int e = errno;
    XPFDiscard(file);
    errno = e;
    return nullptr;
  }
  return file;
}

int CloseWork(XpfFile** file) {
  XpfFile* f = *file;
  *file = nullptr;
  // A null file counts as success. The caller's pointer is already cleared, so a second call does
  // no harm.
  if (!f) return 0;
  return XPFClose(f) == 0 ? 0 : -1;
}

void Abandon(XpfFile* file) {
  const int e = errno;
  XPFDiscard(file);
  errno = e;
  Error(nullptr);
}

int AbandonStoppable(XpfFile* file) {
  // Read before Abandon, whose error report could change errno.
  const int status = errno == ZEF_STOPPED ? ZEF_STOPPED : 1;
  Abandon(file);
  return status;
}

ImageRec CutRecord(int left, int top, int width, int height) {
  ImageRec copy = Image;
  copy.width = width;
  copy.height = height;
  copy.pivot_x -= left;
  copy.pivot_y -= top;
  // A pivot of 50 with left = 20 becomes 30; one that falls outside the cut goes back to (0, 0).
  if (copy.pivot_x < 0 || copy.pivot_y < 0 || copy.pivot_x >= width || copy.pivot_y >= height)
    copy.pivot_x = copy.pivot_y = 0;
  copy.brick_shift = copy.drop_shift = 0;
  copy.repeat_view = 0;
  return copy;
}

bool Stopped(int step) {
  if (Progress(2, step) == 0) return false;
  // Lets AbandonStoppable tell a stop by the user from a real failure.
  errno = ZEF_STOPPED;
  return true;
}

int Fill(const RleSizeClass* cls, uint32_t value, int n, uint8_t* out) {
  if (n <= 0) return 0;
  return ZEF_BuildRuns(cls, value, n, out);
}

void SpanRowsMove(SpanRows* s, int row) {
  if (s->failed) return;
  row = std::min(row, s->height);
  // Going from row 2 to row 5 writes rows 2, 3 and 4 and leaves 5 filled with background. A
  // negative row means none is begun yet, and moving backwards does nothing.
  while (s->row < row) {
    if (s->row >= 0 && XPFWriteLine(s->file, s->values.data()) != 0) {
      s->failed = true;
      s->error = errno;
      return;
    }
    ++s->row;
    std::fill(s->values.begin(), s->values.end(), s->background);
  }
}

// Needed at the end, since the current row is written only when it is left.
void SpanRowsFinish(SpanRows* s) { SpanRowsMove(s, s->height); }

}  // namespace geom

// Undo and redo. Owns the two stacks L_Undo and L_Redo (record 0 the oldest,
// the step being recorded at index UndoCount until it is counted), the open
// file of a sub-line step and the step files in the suite's temporary folder.
// Step files are created exclusively (O_EXCL, mode 0600) and removed when
// their step is dropped or used; a colour-table copy is owned by its step.
//
// Step files are read back only after every record in them was checked
// against the image (row, sub-line, class, length, runs and colour indices),
// so that a damaged or foreign file changes nothing.
#include "design/imagestore/undo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "design/imagestore/codec_internal.h"
#include "design/imagestore/storefile.h"
#include "design/base/modelevents.h"
#include "platform/platform.h"
#include "design/base/base.h"
#include "msgcat/msgcat.h"

using namespace imagestore;

UndoRec L_Undo[kUndoRecords];
UndoRec L_Redo[kUndoRecords];
uint8_t UndoCount = 0;
uint8_t RedoCount = 0;
uint8_t UndoWholeImage = 1;
size_t U_MemoryBound = kUndoMemoryStep;

namespace {

int undo_fd = -1;  // the open file of the sub-line step being recorded (-1 while it is in memory)
int64_t memory_total = 0;  // bytes allocated by every step kept in memory

// The block a step recorded into, kept for the next step once that step was
// copied to a block of its own size or dropped: the next step records into
// memory already touched and grows no block of its own from nothing. At most
// kUndoMemoryStep bytes; not counted in memory_total while it waits.
uint8_t* spare = nullptr;
int64_t spare_capacity = 0;

// Keeps block (capacity bytes) as the spare when it is larger than the spare
// and within bounds; frees it otherwise.
void keep_spare(uint8_t* block, int64_t capacity) {
  if (block && capacity > spare_capacity && capacity <= static_cast<int64_t>(kUndoMemoryStep)) {
    std::free(spare);
    spare = block;
    spare_capacity = capacity;
    return;
  }
  std::free(block);
}

// Records gathered between U_BatchBegin and U_BatchEnd.
bool batching = false;
std::vector<uint8_t> batch;
int batch_records = 0;

// ---------------------------------------------------------------------------
// Files

// Creates a fresh temporary file of the given kind exclusively and copies its
// name into path; the open descriptor, or -1.
int create_temp(const char* kind, char* path, size_t size, int flags = O_WRONLY) {
  for (int tries = 0; tries < kTempNameTries; ++tries) {
    const char* name = OS_TempFile(kind);
    if (!name || std::strlen(name) >= size) return -1;
    const int fd = open(name, flags | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      std::memcpy(path, name, std::strlen(name) + 1);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

bool write_at(int fd, const void* buffer, size_t size, int64_t offset) {
  return offset >= 0 && OS_WriteAt(fd, buffer, size, static_cast<uint64_t>(offset)) == 1;
}

// Reads exactly size bytes at offset; false on a short read.
bool read_at(int fd, void* buffer, size_t size, int64_t offset) {
  return offset >= 0 && OS_ReadAt(fd, buffer, size, static_cast<uint64_t>(offset)) == 1;
}

void remove_file(UndoRec& r) {
  if (r.path[0]) unlink(r.path);
  r.path[0] = 0;
}

void free_memory(UndoRec& r) {
  keep_spare(r.memory, r.capacity);
  memory_total -= r.capacity;
  r.memory = nullptr;
  r.capacity = 0;
}

// Releases what a record owns and clears it.
void clear_record(UndoRec& r) {
  std::free(r.colors);
  free_memory(r);
  std::memset(&r, 0, sizeof r);
}

// Where the records of a sub-line step are read from: its memory or its file.
struct StepSource {
  int fd = -1;
  const uint8_t* memory = nullptr;
  int64_t size = 0;
};

bool source_read(const StepSource& src, void* buffer, size_t size, int64_t offset) {
  if (src.fd >= 0) return read_at(src.fd, buffer, size, offset);
  if (offset < 0 || offset > src.size || static_cast<int64_t>(size) > src.size - offset) return false;
  if (size) std::memcpy(buffer, src.memory + offset, size);
  return true;
}

// Appends size bytes at the end of the records of step rec: into its memory
// while the step and all steps in memory stay within their bounds, otherwise
// into its file (*fd; created, with the records so far, when the step leaves
// memory; kind names it). False when the bytes could not be kept; what was
// written of them is cut off again.
bool append_bytes(int* fd, UndoRec& rec, const char* kind, const void* data, size_t size) {
  const int64_t start = rec.bytes;
  if (*fd < 0 && !rec.path[0]) {
    const int64_t need = start + static_cast<int64_t>(size);
    if (need <= static_cast<int64_t>(U_MemoryBound)) {
      if (!rec.memory && spare && memory_total + spare_capacity <= static_cast<int64_t>(kUndoMemoryTotal)) {
        rec.memory = spare;
        rec.capacity = spare_capacity;
        memory_total += spare_capacity;
        spare = nullptr;
        spare_capacity = 0;
      }
      if (need <= rec.capacity) {
        std::memcpy(rec.memory + start, data, size);
        rec.bytes = need;
        return true;
      }
      const int64_t grown = std::min<int64_t>(std::max<int64_t>({need, 2 * rec.capacity, int64_t{1} << 16}),
                                              static_cast<int64_t>(U_MemoryBound));
      const int64_t more = grown - rec.capacity;
      if (memory_total + more <= static_cast<int64_t>(kUndoMemoryTotal)) {
        if (auto* m = static_cast<uint8_t*>(std::realloc(rec.memory, static_cast<size_t>(grown)))) {
          rec.memory = m;
          rec.capacity = grown;
          memory_total += more;
          std::memcpy(rec.memory + start, data, size);
          rec.bytes = need;
          return true;
        }
      }
    }
    // The step goes on in a file, the records so far first.
    *fd = create_temp(kind, rec.path, sizeof rec.path);
    if (*fd < 0) return false;
    if (start > 0 && !write_at(*fd, rec.memory, static_cast<size_t>(start), 0)) {
      // The file keeps nothing; the step stays in memory as it was.
      close(*fd);
      *fd = -1;
      remove_file(rec);
      return false;
    }
    free_memory(rec);
  }
  if (write_at(*fd, data, size, start)) {
    rec.bytes = start + static_cast<int64_t>(size);
    return true;
  }
  // What was written of it is cut off. Should that fail as well, a retry
  // writes the whole record over it at the same offset, and a step given up
  // is removed with its file.
  if (ftruncate(*fd, static_cast<off_t>(start)) != 0) return false;
  return false;
}

// A step kept in memory gives back what it allocated beyond its records: they
// move to a block of their own size and the larger block waits for the next
// step.
void shrink_memory(UndoRec& r) {
  if (!r.memory || r.capacity <= r.bytes || r.bytes <= 0) return;
  if (auto* m = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(r.bytes)))) {
    std::memcpy(m, r.memory, static_cast<size_t>(r.bytes));
    keep_spare(r.memory, r.capacity);
    memory_total -= r.capacity - r.bytes;
    r.memory = m;
    r.capacity = r.bytes;
  }
}

void drop_record(UndoRec& r) {
  remove_file(r);
  clear_record(r);
}

void drop_all(UndoRec* stack, uint8_t* count) {
  while (*count > 0) U_Free(stack, count);
}

// The counts that the toolbar's Undo and Redo buttons and the status bar
// show follow the two stacks.
void show_counts() {
  Gl.undo_steps = UndoCount;
  Gl.redo_steps = RedoCount;
}

void refresh_bars() {
  show_counts();
  ToolBar(6);
  StatusBar(6);
}

// ---------------------------------------------------------------------------
// Sub-line records

UndoLineHeader make_header(int row, int sub, int length, uint8_t format) {
  UndoLineHeader h;
  h.row_length = static_cast<uint32_t>(row) | (static_cast<uint32_t>(length) << 18);
  h.sub_format = static_cast<uint32_t>(sub) |
                 (static_cast<uint32_t>(RLE_FORMAT_CLASS(format)) << 8) |
                 (static_cast<uint32_t>(RLE_FORMAT_VARIANT(format)) << 14);
  return h;
}

struct LineRecord {
  int row, sub, length, b, variant;
};

LineRecord parse_header(const UndoLineHeader& h) {
  return {static_cast<int>(h.row_length & 0x3FFFF), static_cast<int>(h.sub_format & 0xFF),
          static_cast<int>(h.row_length >> 18), static_cast<int>((h.sub_format >> 8) & 0x3F),
          static_cast<int>((h.sub_format >> 14) & 1)};
}

// Writes one record at the end of the records of rec (see append_bytes);
// false when it could not be kept whole (what was written of it is cut off
// again).
bool append_record(int* fd, UndoRec& rec, const char* kind, int row, int sub, const uint8_t* data, int length,
                   uint8_t format) {
  const UndoLineHeader h = make_header(row, sub, length, format);
  uint8_t record[sizeof h + 4 * kSubLineWidth];
  if (length < 0 || static_cast<size_t>(length) > sizeof record - sizeof h) return false;
  // A step in memory with room for the record takes it as it is.
  const int64_t need = rec.bytes + static_cast<int64_t>(sizeof h) + length;
  if (*fd < 0 && !rec.path[0] && rec.memory && need <= rec.capacity && need <= static_cast<int64_t>(U_MemoryBound)) {
    std::memcpy(rec.memory + rec.bytes, &h, sizeof h);
    if (length) std::memcpy(rec.memory + rec.bytes + sizeof h, data, static_cast<size_t>(length));
    rec.bytes = need;
    return true;
  }
  std::memcpy(record, &h, sizeof h);
  if (length) std::memcpy(record + sizeof h, data, static_cast<size_t>(length));
  return append_bytes(fd, rec, kind, record, sizeof h + static_cast<size_t>(length));
}

// Whether a saved-in-this-step mark may have been set since the line store
// cleared_lengths (of cleared_cells sub-lines) was last cleared: the pen's
// records set none, and a stroke then skips the walk over every sub-line.
bool marks_set = true;
const uint16_t* cleared_lengths = nullptr;
size_t cleared_cells = 0;
// The sub-lines marked since that clear lie in marked_lo..marked_hi (none
// when marked_lo > marked_hi): a small shape's step clears only its rows.
size_t marked_lo = SIZE_MAX, marked_hi = 0;

// Clears the saved-in-this-step mark of every sub-line.
void clear_saved_marks() {
  if (!Image.lengths) return;
  const size_t cells = static_cast<size_t>(std::max(Image.height, 0)) * Image.sublines;
  const bool same_store = Image.lengths == cleared_lengths && cells == cleared_cells;
  if (!marks_set && same_store) return;
  size_t lo = 0, hi = cells;
  if (same_store && marked_lo <= marked_hi) {
    lo = marked_lo;
    hi = std::min(marked_hi + 1, cells);
  }
  marks_set = false;
  cleared_lengths = Image.lengths;
  cleared_cells = cells;
  marked_lo = SIZE_MAX;
  marked_hi = 0;
  for (size_t k = lo; k < hi; ++k) Image.lengths[k] &= static_cast<uint16_t>(~kLengthSaved);
}

// Abandons the open sub-line step: its file goes, nothing is counted. The
// marks go too, or the sub-lines saved so far would be skipped by the next
// step.
void abandon_step() {
  UndoRec& r = L_Undo[UndoCount];
  if (undo_fd >= 0) close(undo_fd);
  undo_fd = -1;
  drop_record(r);
  clear_saved_marks();
  batch.clear();
  batch_records = 0;
}

// Records a sub-line into the open step, dropping the oldest steps while the
// disk is too full for it; false when the step had to be abandoned.
bool record_line(int row, int sub, const uint8_t* data, int length, uint8_t format) {
  if (row >= kUndoMaxRow || sub >= kUndoMaxSub || length > static_cast<int>(kLengthMask)) {
    abandon_step();  // the record cannot name this sub-line
    return false;
  }
  if (batching) {
    const UndoLineHeader h = make_header(row, sub, length, format);
    const auto* hb = reinterpret_cast<const uint8_t*>(&h);
    batch.insert(batch.end(), hb, hb + sizeof h);
    if (length) batch.insert(batch.end(), data, data + length);
    ++batch_records;
    return true;
  }
  for (;;) {
    UndoRec& r = L_Undo[UndoCount];
    if (append_record(&undo_fd, r, "undo", row, sub, data, length, format)) {
      ++r.saved;
      return true;
    }
    if (UndoCount == 0) {
      abandon_step();
      return false;
    }
    U_Free(L_Undo, &UndoCount);  // the open record moves down with the others
  }
}

// A stored sub-line read back from a step file is installed only when it is
// a form the line store holds for that sub-line, read the same way by every
// reader: expanded 32-bit values, the raw form of its class at exactly the
// sub-line's width, or run-length words that fill exactly the width (a run
// form of 2 x width bytes then holds runs of one, which read alike as raw
// 16-bit values); every value inside its class and below the colour count.
bool stored_data_ok(const LineRecord& l, const uint8_t* data) {
  const RleSizeClass* cls = RLE_row(l.b, l.variant);
  if (!cls) return false;
  const int w = SubWidth(&Image, l.sub);
  const int n = l.length;
  if (n == 0) return true;  // a sub-line never filled
  const uint32_t limit = std::max<uint32_t>(Image.ncolors, 1);
  auto value_ok = [&](uint32_t v) {
    if (v > cls->value_mask) return false;
    if (!cls->variant && (v & cls->mask_bit)) return false;
    return (cls->variant ? (v & cls->index_mask) : v) < limit;
  };
  if (n == 4 * w) {
    for (int k = 0; k < w; ++k) {
      uint32_t v;
      std::memcpy(&v, data + 4 * k, sizeof v);
      if (!value_ok(v)) return false;
    }
    return true;
  }
  if (cls->storage == RLE_STORE_RAW24) {
    if (n != 3 * w) return false;
    for (int k = 0; k < w; ++k)
      if (!value_ok(load24(data + 3 * k))) return false;
    return true;
  }
  if (cls->storage == RLE_STORE_RAW16) {
    if (n != 2 * w) return false;
    for (int k = 0; k < w; ++k)
      if (!value_ok(load16(data + 2 * k))) return false;
    return true;
  }
  return ZEF_SubLineSound(data, n, w, cls, limit);
}

// Checks every record of a sub-line step file of size bytes; the file must
// end exactly after its last record.
bool lines_file_ok(const StepSource& src, int64_t size) {
  if (!ImageHasRows(&Image)) return false;
  std::vector<uint8_t> data(4 * kSubLineWidth);
  int64_t at = 0;
  while (at < size) {
    UndoLineHeader h;
    if (size - at < static_cast<int64_t>(sizeof h) || !source_read(src, &h, sizeof h, at)) return false;
    at += sizeof h;
    const LineRecord l = parse_header(h);
    if (h.sub_format >> 15) return false;
    if (l.row >= Image.height || l.sub >= Image.sublines) return false;
    if (l.length > 4 * SubWidth(&Image, l.sub) || size - at < l.length) return false;
    if (l.length && !source_read(src, data.data(), static_cast<size_t>(l.length), at)) return false;
    if (!stored_data_ok(l, data.data())) return false;
    at += l.length;
  }
  return true;
}

int64_t file_size(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// Exchanges the sub-lines of a checked step file with the image: each
// sub-line's present state goes into the record out (file out_fd, -1 for
// none; out_ok turns false when it could not be written), the saved one is
// installed. A sub-line recorded twice in one step (a pen's own copy beside
// the stored one) takes its first record, the state before the step's first
// change to it; later records hold newer states. Stops at a short read.
void exchange_lines(const StepSource& in, int64_t size, int* out_fd, const char* kind, UndoRec& out, bool& out_ok) {
  std::unordered_set<size_t> done;
  int64_t at = 0;
  while (at < size) {
    UndoLineHeader h;
    if (!source_read(in, &h, sizeof h, at)) break;
    at += sizeof h;
    const LineRecord l = parse_header(h);
    const size_t i = SubIndex(&Image, l.row, l.sub);
    if (!done.insert(i).second) {
      at += l.length;
      continue;
    }
    if (out_ok) {
      if (append_record(out_fd, out, kind, l.row, l.sub, SubData(&Image, i), SubLength(&Image, i),
                        SubFormat(&Image, i)))
        ++out.saved;
      else
        out_ok = false;
    }
    uint8_t* saved = nullptr;
    if (l.length) {
      saved = static_cast<uint8_t*>(malloc_i(static_cast<size_t>(l.length)));
      if (!source_read(in, saved, static_cast<size_t>(l.length), at)) {
        free_i(saved, static_cast<size_t>(l.length));
        break;
      }
    }
    at += l.length;
    ReplaceSubData(i, saved, l.length, RLE_FORMAT(l.b, l.variant));
    EXP_add(l.row, l.sub);
  }
}

// Moves a sub-line step the other way: from record from (its file is used
// up and removed) onto stack to at index *count, which counts it when its
// file could be written. kind names the new file ("undo" or "redo").
void swap_lines(UndoRec& from, UndoRec* to, uint8_t* count, const char* kind) {
  EXP_Cache(9);
  StepSource in;
  int64_t size = 0;
  if (from.path[0]) {
    in.fd = open(from.path, O_RDONLY | O_CLOEXEC);
    if (in.fd < 0) return;
    size = file_size(in.fd);
  } else {
    if (!from.memory) return;
    in.memory = from.memory;
    in.size = size = from.bytes;
  }
  if (size < 0 || !lines_file_ok(in, size)) {
    if (in.fd >= 0) close(in.fd);
    return;  // a damaged step changes nothing; the caller drops it
  }
  UndoRec& out = to[*count];
  clear_record(out);
  out.kind = U_LINES;
  int out_fd = -1;
  bool out_ok = true;
  exchange_lines(in, size, &out_fd, kind, out, out_ok);
  if (in.fd >= 0) close(in.fd);
  if (out_fd >= 0) close(out_fd);
  if (out_ok && out.saved > 0) {
    shrink_memory(out);
    ++*count;
  } else {
    drop_record(out);
  }
  DisplayImage(2);
}

// ---------------------------------------------------------------------------
// Combination steps

size_t combination_bytes() {
  return static_cast<size_t>(Image.ncolors) * static_cast<size_t>(std::max<int16_t>(Image.n_layers, 0));
}

// Writes the combination table into a new temporary file of the given kind
// as record r; false when it could not be written whole.
bool save_combinations(UndoRec& r, const char* kind) {
  clear_record(r);
  r.kind = U_COMBOS;
  if (Image.n_layers <= 0 || !Image.combinations) return false;
  const int fd = create_temp(kind, r.path, sizeof r.path);
  if (fd < 0) return false;
  const size_t bytes = combination_bytes();
  const bool ok = write_at(fd, Image.combinations, bytes, 0);
  close(fd);
  r.ncolors = Image.ncolors;
  r.n_layers = Image.n_layers;
  r.bytes = static_cast<int64_t>(bytes);
  if (!ok) drop_record(r);
  return ok;
}

// Reads a combination step back over the table: rows of the layer count the
// step was written with, no more than the table holds now. False when the
// step does not fit the image (another layer count) or cannot be read.
bool load_combinations(const UndoRec& r) {
  if (r.n_layers != Image.n_layers || Image.n_layers <= 0 || !Image.combinations) return false;
  const int fd = open(r.path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const int64_t size = file_size(fd);
  const size_t want = std::min<size_t>(combination_bytes(), static_cast<size_t>(std::max<int64_t>(size, 0)));
  const bool ok = size >= 0 && read_at(fd, Image.combinations, want, 0);
  close(fd);
  return ok;
}

}  // namespace

// ---------------------------------------------------------------------------

void U_Init() {
  if (undo_fd >= 0) close(undo_fd);
  undo_fd = -1;
  for (UndoRec& r : L_Undo) clear_record(r);
  for (UndoRec& r : L_Redo) clear_record(r);
  UndoCount = RedoCount = 0;
  show_counts();
}

void U_Free(UndoRec* stack, uint8_t* count) {
  if (*count == 0) return;
  drop_record(stack[0]);
  std::memmove(static_cast<void*>(stack), stack + 1, sizeof(UndoRec) * (kUndoRecords - 1));
  std::memset(static_cast<void*>(&stack[kUndoRecords - 1]), 0, sizeof(UndoRec));
  --*count;
  show_counts();
}

void U_Reset() {
  drop_all(L_Undo, &UndoCount);
  drop_all(L_Redo, &RedoCount);
}

void U_Start(int kind) {
  // A sub-line step still open is closed first, so that its file is not lost.
  if (L_Undo[UndoCount].kind == U_LINES) U_Stop();
  drop_all(L_Redo, &RedoCount);
  if (UndoCount >= kUndoSteps) U_Free(L_Undo, &UndoCount);
  UndoRec& r = L_Undo[UndoCount];
  clear_record(r);
  switch (kind) {
    case U_LINES:
      // The records are kept in memory until the step outgrows its bound;
      // a file is made then (or at once when the bound is 0).
      r.kind = U_LINES;
      undo_fd = -1;
      if (U_MemoryBound == 0) {
        undo_fd = create_temp("undo", r.path, sizeof r.path);
        if (undo_fd < 0) clear_record(r);
      }
      break;
    case U_COLORS: {
      const size_t bytes = sizeof(ColorEntry) * std::max<uint32_t>(Image.ncolors, 1);
      r.colors = static_cast<ColorEntry*>(std::malloc(bytes));
      if (!r.colors || !Image.colors) {
        clear_record(r);
        break;
      }
      std::memcpy(r.colors, Image.colors, sizeof(ColorEntry) * Image.ncolors);
      r.kind = U_COLORS;
      r.ncolors = Image.ncolors;
      ++UndoCount;
      show_counts();
      ToolBar(6);
      break;
    }
    case U_IMAGE:
      if (UndoWholeImage) U_Save();
      break;
    case U_COMBOS:
      if (save_combinations(r, "undo")) {
        ++UndoCount;
        refresh_bars();
      } else {
        clear_record(r);
      }
      break;
    default:
      break;
  }
}

namespace {

// Writes the whole design into the step file at path, with a progress bar;
// the design's own state (saved or modified) stays as it is: the snapshot is
// no save of the design. 0 when written; a failure is reported.
int write_snapshot(const char* path) {
  const ImageRec copy_of_image = Image;  // the values written are those of this moment
  Menu(10);
  char title[160];
  std::snprintf(title, sizeof title, "%.*s", 64, MSX[340]);
  Progress(reinterpret_cast<intptr_t>(title), -static_cast<intptr_t>(copy_of_image.height));
  EXP_Cache(9);
  const int result = SF_WriteDesign(path, "wp", &copy_of_image);
  const int number = errno;
  Progress(0, 0);
  Menu(11);
  if (result != 0) {
    errno = number;
    Error(nullptr);
    errno = number;
    return -1;
  }
  StatusBar(6);
  return 0;
}

// Makes the step file at path the design again, keeping the undo history.
// The design differs from its file on disk afterwards: it counts as modified.
void read_snapshot(const char* path) {
  Menu(10);
  if (SF_LoadDesign(path, 0, 0, 1) == 0) {
    StatusBar(5);
    Image.state = IMG_STATE_MODIFIED;
  }
  Menu(11);
}

}  // namespace

void U_Save() {
  if (L_Undo[UndoCount].kind == U_LINES) U_Stop();
  drop_all(L_Redo, &RedoCount);
  if (UndoCount >= kUndoSteps) U_Free(L_Undo, &UndoCount);
  UndoRec& r = L_Undo[UndoCount];
  clear_record(r);
  // The name is taken exclusively; the design is then written there as a
  // native file readable by its owner only.
  const int fd = create_temp("undo", r.path, sizeof r.path);
  if (fd >= 0) {
    close(fd);
    if (write_snapshot(r.path) == 0) {
      r.kind = U_IMAGE;
      ++UndoCount;
    } else {
      drop_record(r);
    }
  }
  refresh_bars();
}

namespace {
UStoreObserver store_observer = nullptr;
}  // namespace

void U_SetStoreObserver(UStoreObserver observer) { store_observer = observer; }

int U_StoreImage(int row, int sub, int release) {
  if (store_observer) store_observer(row, sub);
  if (!ImageHasRows(&Image) || row < 0 || row >= Image.height || sub < 0 || sub >= Image.sublines) return 1;
  const size_t i = SubIndex(&Image, row, sub);
  int result = 1;
  if (L_Undo[UndoCount].kind == U_LINES && !(Image.lengths[i] & kLengthSaved)) {
    if (record_line(row, sub, SubData(&Image, i), SubData(&Image, i) ? SubLength(&Image, i) : 0,
                    SubFormat(&Image, i))) {
      Image.lengths[i] |= kLengthSaved;
      marks_set = true;
      marked_lo = std::min(marked_lo, i);
      marked_hi = std::max(marked_hi, i);
    }
    else
      result = 0;
  }
  const uint16_t word = Image.lengths[i];
  if (release == 1 && SubData(&Image, i) && !(word & kLengthNotOwned)) {
    free_i(SubData(&Image, i), word & kLengthMask);
    Image.data[i] = nullptr;
  }
  return result;
}

int U_StoreACB(int row, int sub, const void* cells) {
  if (!ImageHasRows(&Image) || row < 0 || row >= Image.height || sub < 0 || sub >= Image.sublines) return 1;
  if (L_Undo[UndoCount].kind != U_LINES) return 1;
  uint8_t packed[kRaw24Buffer];
  const int bytes = RLE_packACB(packed, cells, SubWidth(&Image, sub));
  return record_line(row, sub, packed, bytes, RLE_FORMAT(RLE_size->bits, RLE_size->variant)) ? 1 : 0;
}

int U_CopyPacked(int row, int sub, uint8_t* out, uint8_t* format) {
  if (!ImageHasRows(&Image) || row < 0 || row >= Image.height || sub < 0 || sub >= Image.sublines) return -1;
  const size_t i = SubIndex(&Image, row, sub);
  const int length = SubData(&Image, i) ? SubLength(&Image, i) : 0;
  if (length == 4 * SubWidth(&Image, sub) || length > kRaw24Buffer) return -1;
  if (length) std::memcpy(out, SubData(&Image, i), static_cast<size_t>(length));
  *format = SubFormat(&Image, i);
  return length;
}

int U_StorePacked(int row, int sub, const uint8_t* data, int length, uint8_t format) {
  if (!ImageHasRows(&Image) || row < 0 || row >= Image.height || sub < 0 || sub >= Image.sublines) return 1;
  if (L_Undo[UndoCount].kind != U_LINES) return 1;
  return record_line(row, sub, data, length, format) ? 1 : 0;
}

void U_BatchBegin() {
  batch.clear();
  batch_records = 0;
  batching = true;
}

int U_BatchEnd() {
  batching = false;
  int result = 1;
  while (!batch.empty() && L_Undo[UndoCount].kind == U_LINES) {
    UndoRec& r = L_Undo[UndoCount];
    if (append_bytes(&undo_fd, r, "undo", batch.data(), batch.size())) {
      r.saved += batch_records;
      break;
    }
    // What was written of it is cut off; older steps make room, or the step
    // is given up.
    if (UndoCount == 0) {
      abandon_step();
      result = 0;
      break;
    }
    U_Free(L_Undo, &UndoCount);
  }
  batch.clear();
  batch_records = 0;
  if (batch.capacity() > (size_t{1} << 24)) std::vector<uint8_t>().swap(batch);
  return result;
}

void U_Stop() {
  UndoRec& r = L_Undo[UndoCount];
  if (r.kind == U_LINES) {
    if (undo_fd >= 0) close(undo_fd);
    undo_fd = -1;
    if (r.saved > 0) {
      shrink_memory(r);
      ++UndoCount;
    } else
      drop_record(r);  // nothing was saved: the empty file goes at once
    clear_saved_marks();
  }
  show_counts();
  if (UndoCount == 1) ToolBar(6);
  StatusBar(6);
  L_Undo[UndoCount].kind = U_NONE;
}

namespace {

// Restores a combination step and records the present table on the other
// stack, so that the step can be taken back.
void swap_combinations(const UndoRec& from, UndoRec* stack, uint8_t* count, const char* kind) {
  if (from.n_layers != Image.n_layers) return;  // the layers changed since: not restorable
  if (save_combinations(stack[*count], kind)) ++*count;
  if (load_combinations(from)) ME_SetColormap(224);
}

// Drops the step just used from the top of its stack.
void end_step(UndoRec* stack, uint8_t* count) {
  // A step whose own replay emptied the history (a reloaded image that had
  // to be converted) has nothing left to drop.
  if (*count > 0) {
    --*count;
    drop_record(stack[*count]);
  }
  refresh_bars();
  ME_AreasChanged(1);
}

}  // namespace

void Undo() {
  if (UndoCount == 0) return;
  if (L_Undo[UndoCount].kind == U_LINES) U_Stop();
  if (UndoCount == 0) return;
  UndoRec& r = L_Undo[UndoCount - 1];
  switch (r.kind) {
    case U_LINES:
      swap_lines(r, L_Redo, &RedoCount, "redo");
      break;
    case U_COLORS:
      drop_all(L_Redo, &RedoCount);
      if (r.colors && Image.colors) {
        // The copy may be shorter or longer than the table is now.
        const uint32_t n = std::min(r.ncolors, Image.ncolors);
        std::memcpy(Image.colors, r.colors, sizeof(ColorEntry) * n);
      }
      ME_SetColormap(96);
      ME_ColorTable(5);
      break;
    case U_IMAGE:
      drop_all(L_Redo, &RedoCount);
      read_snapshot(r.path);
      break;
    case U_COMBOS:
      swap_combinations(r, L_Redo, &RedoCount, "redo");
      break;
    default:
      break;
  }
  end_step(L_Undo, &UndoCount);
}

void Redo() {
  if (RedoCount == 0) return;
  if (L_Undo[UndoCount].kind == U_LINES) U_Stop();
  UndoRec& s = L_Redo[RedoCount - 1];
  switch (s.kind) {
    case U_LINES:
      swap_lines(s, L_Undo, &UndoCount, "undo");
      break;
    case U_COMBOS:
      swap_combinations(s, L_Undo, &UndoCount, "undo");
      break;
    default:
      break;
  }
  end_step(L_Redo, &RedoCount);
}

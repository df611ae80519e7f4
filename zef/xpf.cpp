// Native image files (".xpf", layout in FORMAT.md): the one reader and the one
// writer of the container. An open file is an XpfFile with its XpfState; the
// state owns the descriptor (reading) or the safe temporary file (writing),
// the directory, the line-length table and the row buffers. Field blocks
// handed out by XPFGetField belong to the caller (XPFFree releases them).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "zef/zef_internal.h"

using namespace zef;

namespace {

// ---------------------------------------------------------------------------
// Container layout

constexpr uint8_t kMagic[8] = {'V', 'X', 'P', 'F', '\r', '\n', 0x1A, '\n'};
constexpr uint16_t kVersion = 1;
constexpr int kHeaderBytes = 64;
constexpr int kEntryBytes = 32;
constexpr uint64_t kDirectoryOffset = kHeaderBytes;
// Room for a full directory is kept in front of the first block, whatever the number of fields, so
// blocks can be written while their entries are still being collected. CloseWriting fills the room
// in at the end.
constexpr uint64_t kFirstBlockOffset = kDirectoryOffset + ZEF_MAX_FIELDS * kEntryBytes;
constexpr int kSubLineAlign = 16;  // the first packed sub-line starts on a 16-byte boundary

// Decides how a field's block is sized and converted. kPlain, kHeader and kLineLengths take count
// times the record size, kCombinations takes its size from the colours and layers, and the others
// have a fixed part per record followed by data that the in-memory record reaches through a
// pointer.
enum class Kind { kPlain, kHeader, kCombinations, kExtra, kColorways, kGroups, kLineLengths };

struct FieldKind {
  int id;
  int record_bytes;  // stored bytes of the fixed part of one record
  Kind kind;
  int max_count;
};

// Every field the container knows, with the reason for its count ceiling.
constexpr FieldKind kFields[] = {
    {XPF_FIELD_HEADER, XPF_HEADER_BYTES, Kind::kHeader, 1},
    {XPF_FIELD_COLORS, XPF_COLOR_BYTES, Kind::kPlain, static_cast<int>(ZEF_MAX_COLORS) + 10},
    {XPF_FIELD_TEXTBOXES, XPF_TEXTBOX_BYTES, Kind::kPlain, 32767},  // i16 count
    {XPF_FIELD_OUTLINE, XPF_POINT_BYTES, Kind::kPlain, 32767},      // i16 count
    {XPF_FIELD_LINE_LENGTHS, 2, Kind::kLineLengths, ZEF_MAX_FIELD_RECORDS * 64},
    {XPF_FIELD_LAYERS, XPF_LAYER_BYTES, Kind::kPlain, ZEF_MAX_LAYERS},
    {XPF_FIELD_COLORWAYS, XPF_COLORWAY_BYTES, Kind::kColorways, ZEF_MAX_COLORWAYS},
    {XPF_FIELD_COMBINATIONS, 1, Kind::kCombinations, 1},
    {XPF_FIELD_EXTRA, XPF_EXTRA_BYTES, Kind::kExtra, 1},
    {XPF_FIELD_SEPARATION, XPF_SEPARATION_BYTES, Kind::kPlain, 1},
    {XPF_FIELD_GROUPS, XPF_GROUP_BYTES, Kind::kGroups, ZEF_MAX_GROUPS},
    {XPF_FIELD_GROUP_COLORWAYS, XPF_COLORWAY_BYTES, Kind::kColorways, ZEF_MAX_COLORWAYS},
};

// Returns nullptr for an id that is not in the table. CheckEntry and XPFSetField refuse such ids,
// so a field found in a directory has a kind.
const FieldKind* FindKind(int id) {
  for (const FieldKind& k : kFields)
    if (k.id == id) return &k;
  return nullptr;
}

// One directory entry in memory. Its stored form is 32 bytes: id at 0, record size at 4, count at
// 8, zeros at 12, offset at 16 and block size at 24.
struct DirEntry {
  uint32_t id = 0;
  uint32_t record_bytes = 0;
  uint32_t count = 0;
  uint64_t offset = 0;
  // Size of the whole block, which is more than count times record_bytes when records carry
  // variable data.
  uint64_t bytes = 0;
};

}  // namespace

struct XpfState {
  bool writing = false;
  bool prepared = false;  // XPFPrepare's writer: nothing taken while writing
  XpfImageHeader header{};
  bool have_header = false;
  std::vector<DirEntry> dir;
  int width = 0;
  int height = 0;
  int sublines = 0;
  int size_class = 0;
  bool masked = false;
  ZefSizeClass cls{};  // the header's class row
  // Affects the decoded pixels of a masked image; the packed readers still give the stored bytes.
  bool strip_mask = false;
  std::vector<uint32_t> row_values;     // XpfFile::row_buffer
  std::vector<uint8_t> row_bytes;       // one row in stored form
  std::vector<uint16_t> lengths;        // line-length table, height x sub-lines
  // File offset of the first packed sub-line; 0 in a file without rows.
  uint64_t first_offset = 0;
  // Sum of the sub-line lengths. The padding in front of the first sub-line is not part of it.
  uint64_t packed_bytes = 0;
  // Writing.
  SafeFile out;
  // Kept from the layers field because it sizes the combinations block.
  int layers = 0;
  bool layers_set = false;  // field 21 was given (also with no layers)
  int64_t written = 0;  // sub-lines written
  // Set by the first failed write and kept: later writes give the same error again, and closing
  // drops the temporary file.
  bool failed = false;
  int failed_errno = 0;
  // Reading.
  int fd = -1;
  uint64_t file_size = 0;
  std::vector<uint64_t> row_offsets;  // file offset of each row, and of the end
  int64_t cursor = 0;                 // next sub-line of XPFReadPackedSubLine
  // File offset of the sub-line at cursor; the two must move together.
  uint64_t cursor_offset = 0;
  std::vector<uint8_t> ahead;         // read-ahead window
  // File offset of ahead[0]; the window covers ahead.size() bytes from there.
  uint64_t ahead_offset = 0;

  // Only a reader has a descriptor here. A writer leaves fd at -1, and its file belongs to out.
  ~XpfState() {
    if (fd >= 0) close(fd);
  }
};

namespace {

constexpr size_t kReadAhead = 1 << 20;

// The pointer goes into st.dir, so it is valid only until another entry is added. A second entry
// with the same id is refused both on reading and in XPFSetField, so the first match is the only
// one.
const DirEntry* FindEntry(const XpfState& st, int id) {
  for (const DirEntry& e : st.dir)
    if (static_cast<int>(e.id) == id) return &e;
  return nullptr;
}

int64_t CapacityOf(int size_class) { return ZEF_SizeClass(size_class, 0, ZEF_MAX_COLORS).capacity; }

// Takes the geometry of a header that has been checked.
int AdoptHeader(XpfFile* file, const XpfImageHeader& header) {
  // All the checks come before the first assignment, so a refused header leaves the state as it
  // was.
  XpfState& st = *file->state;
  if (header.width < 1 || header.height < 1 || header.width > ZEF_MAX_DIMENSION ||
      header.height > ZEF_MAX_DIMENSION)
    return Fail(ZEF_ERR_LIMIT);
  // A bad class is the caller's mistake when writing but a damaged file when reading.
  if (header.size_class < ZEF_CLASS_MIN || header.size_class > ZEF_CLASS_MAX)
    return Fail(st.writing ? ZEF_ERR_USAGE : ZEF_ERR_DAMAGED);
  if (header.colors > ZEF_MAX_COLORS) return Fail(ZEF_ERR_LIMIT);
  st.header = header;
  st.have_header = true;
  st.width = header.width;
  st.height = header.height;
  st.sublines = ZEF_SubLines(header.width);
  st.size_class = header.size_class;
  st.masked = header.mask_mode != 0;
  st.cls = ZEF_SizeClass(st.size_class, st.masked, ZEF_MAX_COLORS);
  if (st.prepared) return 0;  // no row buffers: only packed sub-lines are written
  st.row_values.assign(static_cast<size_t>(st.width), 0);
  // Three bytes for each pixel, two for each sub-line and 16 more: a width of 1000 gives 3000
  // bytes before the sub-lines are counted. Both the row writers and ViewRow use this buffer, so
  // its content lasts only until the next row call.
  st.row_bytes.assign(static_cast<size_t>(st.width) * 3 + static_cast<size_t>(st.sublines) * 2 + 16, 0);
  // Both pointers lead into the state and end with it, so callers must not use them after
  // XPFClose.
  file->header = &st.header;
  file->row_buffer = st.row_values.data();
  return 0;
}

// ---------------------------------------------------------------------------
// Writing

int WriteFailed(XpfState& st) {
  st.failed = true;
  st.failed_errno = errno;
  return -1;
}

// Every call that adds to the file starts here. After one failed write the position in the file is
// no longer certain, so nothing more is accepted and the first error is repeated.
int CheckWritable(XpfFile* file) {
  if (!file || !file->state || !file->state->writing) return Fail(ZEF_ERR_USAGE);
  if (file->state->failed) return Fail(file->state->failed_errno);
  return 0;
}

// Appends one stored sub-line after checking it fits the next position.
int PutSubLine(XpfState& st, const uint8_t* data, int bytes) {
  const int64_t total = static_cast<int64_t>(st.height) * st.sublines;
  if (st.written >= total) return Fail(ZEF_ERR_USAGE);  // more rows than the header
  const int w = ZEF_SubLineWidth(st.width, static_cast<int>(st.written % st.sublines));
  // Refused before anything is written, so the writer is not marked as failed and the caller can
  // still give a correct sub-line.
  if (!ZEF_ValidSubLineBytes(bytes, w, st.cls.storage)) return Fail(ZEF_ERR_USAGE);
  if (st.written == 0) {
    const uint8_t zeros[kSubLineAlign] = {};
    // The outer remainder turns a full step of 16 into 0. Offset 100 gives 16 - 4 = 12 bytes of
    // padding and a start at 112; offset 96 gives 16 % 16 = 0.
    const uint64_t pad = (kSubLineAlign - st.out.Offset() % kSubLineAlign) % kSubLineAlign;
    if (st.out.Write(zeros, pad) != 0) return WriteFailed(st);
    st.first_offset = st.out.Offset();
    // A prepared writer keeps no table, as it must not take memory here; XPFFinish gets the
    // lengths from its caller instead.
    if (!st.prepared) st.lengths.assign(static_cast<size_t>(total), 0);
  }
  if (st.out.Write(data, static_cast<size_t>(bytes)) != 0) return WriteFailed(st);
  if (!st.prepared) st.lengths[static_cast<size_t>(st.written)] = static_cast<uint16_t>(bytes);
  // The counters move only after the write has succeeded, so they describe what is really in the
  // file.
  ++st.written;
  st.packed_bytes += static_cast<uint64_t>(bytes);
  return 0;
}

// Adds to entry.bytes on every call, so a field written in several pieces ends with the size of
// its whole block. With bytes = 0 nothing is written, and data may then be null.
int WriteRecordBytes(XpfState& st, DirEntry& entry, const void* data, size_t bytes) {
  if (bytes && st.out.Write(data, bytes) != 0) return WriteFailed(st);
  entry.bytes += bytes;
  return 0;
}

// The in-memory record contains a pointer, so it cannot be stored as it is. The stored form is put
// together at fixed offsets, and Unpack takes it apart at the same ones.
int SetExtra(XpfState& st, DirEntry& entry, const XpfExtraRec* extra) {
  uint8_t stored[XPF_EXTRA_BYTES] = {};
  std::memcpy(stored, extra, 32);  // the fields before the pointer keep their offsets
  // Bytes 32 to 35 stay zero; the stored record has no pointer, only this gap.
  std::memcpy(stored + 36, extra->layer_protection, sizeof extra->layer_protection);
  std::memcpy(stored + 36 + sizeof extra->layer_protection, extra->reserved, sizeof extra->reserved);
  if (WriteRecordBytes(st, entry, stored, sizeof stored) != 0) return -1;
  // Without a table the block ends after the fixed part. The reader tells the two forms apart by
  // the block's size alone.
  if (!extra->protection) return 0;
  // The length follows from the size class and not from the caller, so protection must point to at
  // least XPF_ProtectionBytes bytes.
  return WriteRecordBytes(st, entry, extra->protection,
                          static_cast<size_t>(XPF_ProtectionBytes(st.size_class)));
}

int SetColorways(XpfState& st, DirEntry& entry, const XpfColorway* ways, int count) {
  // Every record is checked before the first is written. A refusal halfway through would leave
  // bytes in the file that no directory entry covers.
  for (int i = 0; i < count; ++i) {
    if (ways[i].count > 0 && !ways[i].colors) return Fail(ZEF_ERR_USAGE);
  }
  for (int i = 0; i < count; ++i) {
    uint8_t stored[XPF_COLORWAY_BYTES] = {};
    std::memcpy(stored, ways[i].name, sizeof ways[i].name);
    // The count goes at byte 250, where Unpack looks for it. It also tells the reader where the
    // next record starts, because the colours follow their record directly.
    Put16(stored + 250, ways[i].count);
    if (WriteRecordBytes(st, entry, stored, sizeof stored) != 0 ||
        WriteRecordBytes(st, entry, ways[i].colors,
                         static_cast<size_t>(ways[i].count) * XPF_CHART_ENTRY_BYTES) != 0)
      return -1;
  }
  return 0;
}

int SetGroups(XpfState& st, DirEntry& entry, const XpfColorGroup* groups, int count) {
  for (int i = 0; i < count; ++i) {
    // The count is signed in memory, so negative values are refused before it is turned into a
    // size below.
    if (groups[i].count < 0 || groups[i].count > static_cast<int64_t>(ZEF_MAX_COLORS) ||
        (groups[i].count > 0 && !groups[i].members))
      return Fail(ZEF_ERR_USAGE);
  }
  for (int i = 0; i < count; ++i) {
    uint8_t stored[XPF_GROUP_BYTES] = {groups[i].red, groups[i].green, groups[i].blue, 0};
    // The count follows the three colour bytes and a zero byte. A group with 3 members then takes
    // XPF_GROUP_BYTES + 3 * 4 bytes, and the next group starts right behind it.
    Put32(stored + 4, static_cast<uint32_t>(groups[i].count));
    if (WriteRecordBytes(st, entry, stored, sizeof stored) != 0 ||
        WriteRecordBytes(st, entry, groups[i].members, static_cast<size_t>(groups[i].count) * 4) != 0)
      return -1;
  }
  return 0;
}

// The length source of an ordinary writer: context is its own XpfState, whose table PutSubLine
// filled.
int KeptLength(int64_t i, void* context) {
  return static_cast<const XpfState*>(context)->lengths[static_cast<size_t>(i)];
}

// Writes the line-length table (lengths from length_of), the directory and
// the header, and renames the file over the target. Takes no memory.
int CloseWriting(XpfFile* file, XpfLengthFunc length_of, void* context) {
  XpfState& st = *file->state;
  if (st.failed) {
    st.out.Abort();
    return Fail(st.failed_errno ? st.failed_errno : ZEF_ERR_CODEC);
  }
  const int64_t total = static_cast<int64_t>(st.height) * st.sublines;
  // Either no rows at all or every row: a file that holds only fields is accepted.
  if (st.written != 0 && st.written != total) {
    st.out.Abort();  // fewer rows than the header's height: not a complete file
    return Fail(ZEF_ERR_CODEC);
  }
  // The table comes behind the rows, because the lengths are complete only once the last sub-line
  // has been written.
  if (st.written != 0) {
    DirEntry entry;
    entry.id = XPF_FIELD_LINE_LENGTHS;
    entry.record_bytes = 2;
    entry.count = static_cast<uint32_t>(total);
    entry.offset = st.out.Offset();
    uint64_t sum = 0;
    uint8_t chunk[4096];
    for (int64_t i = 0; i < total;) {
      size_t used = 0;
      // The words go out in pieces of 4096 bytes, or 2048 words, so no buffer for the whole table
      // is needed. For 5000 sub-lines the writes hold 2048, 2048 and 904 words.
      for (; i < total && used < sizeof chunk; ++i, used += 2) {
        const int length = length_of(i, context);
        sum += static_cast<uint64_t>(length);
        Put16(chunk + used, static_cast<uint32_t>(length));
      }
      if (WriteRecordBytes(st, entry, chunk, used) != 0) {
        st.out.Abort();
        return -1;
      }
    }
    // This matters for XPFFinish, whose lengths come from outside: the reader finds rows by adding
    // up the table, so a wrong sum would make the file unreadable.
    if (sum != st.packed_bytes) {
      st.out.Abort();  // the lengths do not describe the sub-lines written
      return Fail(ZEF_ERR_USAGE);
    }
    st.dir.push_back(entry);  // room for it was kept (at most every field once)
  }
  uint8_t directory[ZEF_MAX_FIELDS * kEntryBytes] = {};
  // Checked before the loop, since directory has room for exactly ZEF_MAX_FIELDS entries.
  if (st.dir.size() > static_cast<size_t>(ZEF_MAX_FIELDS)) {
    st.out.Abort();
    return Fail(ZEF_ERR_USAGE);
  }
  for (size_t i = 0; i < st.dir.size(); ++i) {
    uint8_t* p = &directory[i * kEntryBytes];
    Put32(p, st.dir[i].id);
    Put32(p + 4, st.dir[i].record_bytes);
    Put32(p + 8, st.dir[i].count);
    Put32(p + 12, 0);
    Put64(p + 16, st.dir[i].offset);
    Put64(p + 24, st.dir[i].bytes);
  }
  if (st.out.Flush() != 0) {
    st.out.Abort();
    return -1;
  }
  uint8_t head[kHeaderBytes] = {};
  std::memcpy(head, kMagic, sizeof kMagic);
  Put16(head + 8, kVersion);
  Put16(head + 10, kHeaderBytes);
  Put16(head + 12, kEntryBytes);
  Put16(head + 14, static_cast<uint32_t>(st.dir.size()));
  Put64(head + 16, kDirectoryOffset);
  // OpenReading expects offset 0 when there are no packed bytes, and refuses the file otherwise.
  Put64(head + 24, st.written ? st.first_offset : 0);
  Put64(head + 32, st.packed_bytes);
  // The full length of the file. OpenReading compares it with the real size, which shows up a file
  // that was cut short.
  Put64(head + 40, st.out.Offset());
  // The directory and the header go into the room left at the start. Commit comes last, so the
  // target is replaced only when everything before it has succeeded.
  if ((!st.dir.empty() && st.out.WriteAt(directory, st.dir.size() * kEntryBytes, kDirectoryOffset) != 0) ||
      st.out.WriteAt(head, sizeof head, 0) != 0 || st.out.Commit() != 0) {
    st.out.Abort();
    return -1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Reading

// The bytes at offset where they can be read in place: in the read-ahead
// window (moved to offset when they are not in it yet), or, when they are
// more than the window holds, read into spare (room for bytes). nullptr on
// an error.
const uint8_t* ViewBytes(XpfState& st, uint64_t offset, size_t bytes, uint8_t* spare) {
  // Written as a subtraction because offset + bytes could wrap for values from a damaged file. The
  // pointer this function returns is good only until the next call, which may move the window.
  if (offset > st.file_size || bytes > st.file_size - offset) {
    Fail(ZEF_ERR_DAMAGED);
    return nullptr;
  }
  // The request must lie wholly inside the window. With a window of 500 bytes at 1000, a request
  // for 300 bytes at 1200 fits exactly, and one for 301 bytes moves the window.
  if (offset >= st.ahead_offset && offset - st.ahead_offset <= st.ahead.size() &&
      bytes <= st.ahead.size() - (offset - st.ahead_offset))
    return st.ahead.data() + (offset - st.ahead_offset);
  if (bytes >= kReadAhead) return ReadAt(st.fd, spare, bytes, offset) == 0 ? spare : nullptr;
  // Never less than bytes: the request is smaller than kReadAhead here, and the first check has
  // shown that the file holds it.
  const size_t take = static_cast<size_t>(std::min<uint64_t>(kReadAhead, st.file_size - offset));
  st.ahead.resize(take);
  st.ahead_offset = offset;
  if (ReadAt(st.fd, st.ahead.data(), take, offset) != 0) {
    // An emptied window cannot match a later request, so bytes from the failed read are not handed
    // out.
    st.ahead.clear();
    return nullptr;
  }
  return st.ahead.data();
}

// Copies bytes at offset through the read-ahead window.
int ReadBytes(XpfState& st, uint64_t offset, size_t bytes, void* out) {
  // The caller's buffer doubles as the spare room. A large read lands there directly, and the copy
  // below is then skipped.
  const uint8_t* at = ViewBytes(st, offset, bytes, static_cast<uint8_t*>(out));
  if (!at) return -1;
  if (at != out) std::memcpy(out, at, bytes);
  return 0;
}

// Checks the directory entry of a field against its kind (sizes that need the
// header or other fields are checked once those are known).
int CheckEntry(const XpfState& st, const DirEntry& e) {
  const FieldKind* kind = FindKind(static_cast<int>(e.id));
  if (!kind) return Fail(ZEF_ERR_DAMAGED);
  if (e.offset > st.file_size || e.bytes > st.file_size - e.offset) return Fail(ZEF_ERR_DAMAGED);
  // The writer leaves an empty field out of the directory, so a count of zero does not come from
  // it.
  if (e.count > static_cast<uint32_t>(kind->max_count) || e.count == 0) return Fail(ZEF_ERR_DAMAGED);
  if (e.record_bytes != static_cast<uint32_t>(kind->record_bytes)) return Fail(ZEF_ERR_DAMAGED);
  const uint64_t fixed = static_cast<uint64_t>(e.count) * e.record_bytes;
  // Kinds of fixed size must fill their block exactly: 600 line lengths of 2 bytes take 1200. For
  // the kinds with variable data only the lower limit is known here; OpenReading settles the extra
  // field, and Unpack the colorways and groups.
  switch (kind->kind) {
    case Kind::kPlain:
    case Kind::kHeader:
    case Kind::kLineLengths:
      return e.bytes == fixed ? 0 : Fail(ZEF_ERR_DAMAGED);
    case Kind::kColorways:
    case Kind::kGroups:
    case Kind::kExtra:
      return e.bytes >= fixed ? 0 : Fail(ZEF_ERR_DAMAGED);
    case Kind::kCombinations:
      // Its size depends on the header and the layers, so OpenReading checks it once both are
      // known.
      return 0;
  }
  return Fail(ZEF_ERR_DAMAGED);
}

// Checks every word of the line-length table (in host order) against its
// sub-line's width in the storage, and records where each row starts from
// offset on (offset ends past the last row). Every sub-line of a row but the
// last has the full width, so a row's words are checked without working out
// a width for each; the whole table is checked before the answer is given.
template <uint32_t kStorage>
bool CheckLengths(XpfState& st, uint64_t& offset) {
  const int count = st.sublines;
  if (count < 1) return false;  // words without a sub-line to hold them
  const int full = ZEF_SubLineWidth(st.width, 0);
  const int last = ZEF_SubLineWidth(st.width, count - 1);
  const uint16_t* words = st.lengths.data();
  bool valid = true;
  for (int y = 0; y < st.height; ++y, words += count) {
    // A running sum. With the first row at 4096 and rows of 100 and 80 bytes, the offsets are 4096
    // and 4196, and the end is 4276.
    st.row_offsets[static_cast<size_t>(y)] = offset;
    uint32_t row = 0;
    bool fits = true;
    for (int s = 0; s + 1 < count; ++s) {
      fits &= words[s] <= ZEF_LENGTH_MASK && ZEF_ValidSubLineBytes(words[s], full, kStorage);
      row += words[s];
    }
    fits &= words[count - 1] <= ZEF_LENGTH_MASK && ZEF_ValidSubLineBytes(words[count - 1], last, kStorage);
    row += words[count - 1];
    valid &= fits;
    offset += row;
  }
  // One entry more than there are rows, so the length of every row, the last included, is the next
  // offset minus its own.
  st.row_offsets[static_cast<size_t>(st.height)] = offset;
  return valid;
}

// Checks the whole structure before any pixel is read, and later calls rely on that. On failure it
// returns at once without cleaning up, because XPFOpen deletes the state and that closes the
// descriptor.
int OpenReading(XpfFile* file, const char* path) {
  XpfState& st = *file->state;
  st.fd = OpenSource(path);
  if (st.fd < 0) return -1;
  struct stat info;
  if (fstat(st.fd, &info) != 0) return -1;
  st.file_size = static_cast<uint64_t>(info.st_size);
  uint8_t head[kHeaderBytes];
  // Too short to hold the magic means another kind of file. With the right magic but fewer than 64
  // bytes it is one of ours cut short, so the check further down calls it damaged.
  if (st.file_size < sizeof kMagic) return Fail(ZEF_ERR_FORMAT);
  if (ReadAt(st.fd, head, std::min<uint64_t>(st.file_size, sizeof head), 0) != 0) return -1;
  if (std::memcmp(head, kMagic, sizeof kMagic) != 0) return Fail(ZEF_ERR_FORMAT);
  if (st.file_size < sizeof head) return Fail(ZEF_ERR_DAMAGED);
  if (Get16(head + 8) != kVersion) return Fail(ZEF_ERR_FORMAT);
  const int count = Get16(head + 14);
  const uint64_t dir_offset = Get64(head + 16);
  st.first_offset = Get64(head + 24);
  st.packed_bytes = Get64(head + 32);
  // The directory must lie wholly inside the file: 12 entries need 12 * 32 = 384 bytes from
  // dir_offset on. dir_offset is compared with the file size first, so the subtraction cannot
  // wrap.
  if (Get16(head + 10) != kHeaderBytes || Get16(head + 12) != kEntryBytes || count > ZEF_MAX_FIELDS ||
      Get64(head + 40) != st.file_size || dir_offset < kHeaderBytes || dir_offset > st.file_size ||
      static_cast<uint64_t>(count) * kEntryBytes > st.file_size - dir_offset)
    return Fail(ZEF_ERR_DAMAGED);
  std::vector<uint8_t> directory(static_cast<size_t>(count) * kEntryBytes);
  if (!directory.empty() && ReadAt(st.fd, directory.data(), directory.size(), dir_offset) != 0) return -1;
  for (int i = 0; i < count; ++i) {
    const uint8_t* p = &directory[static_cast<size_t>(i) * kEntryBytes];
    DirEntry e;
    e.id = Get32(p);
    e.record_bytes = Get32(p + 4);
    e.count = Get32(p + 8);
    // Bytes 12 to 15 are skipped; the writer stores zeros there.
    e.offset = Get64(p + 16);
    e.bytes = Get64(p + 24);
    if (FindEntry(st, static_cast<int>(e.id))) return Fail(ZEF_ERR_DAMAGED);  // duplicate
    if (CheckEntry(st, e) != 0) return -1;
    st.dir.push_back(e);
  }
  // The header decides every size below.
  const DirEntry* h = FindEntry(st, XPF_FIELD_HEADER);
  if (!h) return Fail(ZEF_ERR_DAMAGED);
  XpfImageHeader header;
  // Read straight into the structure. CheckEntry has made sure that the block is one record of
  // XPF_HEADER_BYTES inside the file.
  if (ReadAt(st.fd, &header, sizeof header, h->offset) != 0) return -1;
  if (AdoptHeader(file, header) != 0) return -1;
  if (const DirEntry* e = FindEntry(st, XPF_FIELD_EXTRA)) {
    // Just two sizes are possible, without the protection table or with exactly the one for this
    // size class. Unpack relies on this when it takes whatever follows the fixed part as the
    // table.
    if (e->bytes != XPF_EXTRA_BYTES &&
        e->bytes != XPF_EXTRA_BYTES + static_cast<uint64_t>(XPF_ProtectionBytes(st.size_class)))
      return Fail(ZEF_ERR_DAMAGED);
  }
  if (const DirEntry* e = FindEntry(st, XPF_FIELD_COMBINATIONS)) {
    const DirEntry* layers = FindEntry(st, XPF_FIELD_LAYERS);
    // One byte for each colour in each layer: 4 colours and 3 layers make 12 bytes. Without a
    // layers field the block must be empty.
    const uint64_t expected = static_cast<uint64_t>(st.header.colors) * (layers ? layers->count : 0);
    if (e->bytes != expected) return Fail(ZEF_ERR_DAMAGED);
  }
  // Rows: the line-length table must describe exactly the packed sub-lines.
  const DirEntry* table = FindEntry(st, XPF_FIELD_LINE_LENGTHS);
  // A file that holds only fields. lengths and row_offsets stay empty, which the row readers test
  // for.
  if (st.packed_bytes == 0) {
    if (table || st.first_offset != 0) return Fail(ZEF_ERR_DAMAGED);
    return 0;
  }
  const uint64_t total = static_cast<uint64_t>(st.height) * static_cast<uint64_t>(st.sublines);
  // The rows must start behind the room for the directory and end inside the file. The count is
  // compared with the geometry before the table is sized from it.
  if (!table || table->count != total || st.first_offset < kFirstBlockOffset ||
      st.first_offset > st.file_size || st.packed_bytes > st.file_size - st.first_offset)
    return Fail(ZEF_ERR_DAMAGED);
  // The stored words are read straight into the table and put in host order
  // in place (no second copy of the table).
  st.lengths.resize(static_cast<size_t>(total));
  static_assert(sizeof(uint16_t) == 2, "one stored length word per table entry");
  // The read's size is the table's own: the entry's byte count equals it
  // only because the directory check said so.
  if (ReadAt(st.fd, st.lengths.data(), st.lengths.size() * sizeof(uint16_t), table->offset) != 0) return -1;
  if constexpr (std::endian::native != std::endian::little) {
    for (uint16_t& word : st.lengths) word = Get16(reinterpret_cast<const uint8_t*>(&word));
  }
  st.row_offsets.resize(static_cast<size_t>(st.height) + 1);
  uint64_t offset = st.first_offset;
  // Stays false for a storage that the switch does not know, so such a file is refused.
  bool valid = false;
  switch (st.cls.storage) {
    case ZEF_STORE_RUNS:
      valid = CheckLengths<ZEF_STORE_RUNS>(st, offset);
      break;
    case ZEF_STORE_RAW16:
      valid = CheckLengths<ZEF_STORE_RAW16>(st, offset);
      break;
    case ZEF_STORE_RAW24:
      valid = CheckLengths<ZEF_STORE_RAW24>(st, offset);
      break;
  }
  if (!valid) return Fail(ZEF_ERR_DAMAGED);
  // CheckLengths has moved offset past the last row. Since packed_bytes was held against the file
  // size above, equality here means that every row lies inside the file.
  if (offset - st.first_offset != st.packed_bytes) return Fail(ZEF_ERR_DAMAGED);
  st.cursor_offset = st.first_offset;
  return 0;
}

// Writers are refused because they have no descriptor to read from and no row offsets.
int CheckReadable(XpfFile* file) {
  if (!file || !file->state || file->state->writing) return Fail(ZEF_ERR_USAGE);
  return 0;
}

// One row in stored form where it can be read in place (the read-ahead
// window, or st.row_bytes); nullptr on an error.
const uint8_t* ViewRow(XpfState& st, int row, int64_t* bytes) {
  if (row < 0 || row >= st.height) {
    Fail(ZEF_ERR_USAGE);
    return nullptr;
  }
  // The row number is valid, but nothing was stored for it. DecodeRow and XPFReadMappedLine
  // recognise this error and fill the row with the value for zero.
  if (st.row_offsets.empty()) {  // a file without rows
    Fail(ZEF_ERR_DAMAGED);
    return nullptr;
  }
  const uint64_t from = st.row_offsets[static_cast<size_t>(row)];
  *bytes = static_cast<int64_t>(st.row_offsets[static_cast<size_t>(row) + 1] - from);
  // The pointer is good only until the next row is viewed, as that can move the window or
  // overwrite row_bytes.
  return ViewBytes(st, from, static_cast<size_t>(*bytes), st.row_bytes.data());
}

// Reads one row in stored form into st.row_bytes; its byte length or -1.
int64_t ReadRow(XpfState& st, int row) {
  int64_t bytes = 0;
  const uint8_t* at = ViewRow(st, row, &bytes);
  if (!at) return -1;
  // A row too large for the window has already been read into row_bytes, and copying it onto
  // itself is skipped.
  if (at != st.row_bytes.data()) std::memcpy(st.row_bytes.data(), at, static_cast<size_t>(bytes));
  return bytes;
}

// Decodes a row's sub-lines into 32-bit or 16-bit values.
int DecodeRowTo(const uint8_t* p, const uint16_t* lengths, const ZefSizeClass* cls, int width, uint32_t* out) {
  return ZEF_DecodeRow(p, lengths, cls, width, out);
}
// The type of out selects the overload, so DecodeRow can be one template for both pixel sizes.
int DecodeRowTo(const uint8_t* p, const uint16_t* lengths, const ZefSizeClass* cls, int width, uint16_t* out) {
  return ZEF_DecodeRow16(p, lengths, cls, width, out);
}

// Decodes a row into out (width values); 0, or -1 when a sub-line is damaged
// (the values are then still filled: damaged runs cut, missing pixels 0).
template <typename Pixel>
int DecodeRow(XpfState& st, int row, Pixel* out) {
  int64_t row_bytes = 0;
  const uint8_t* p = ViewRow(st, row, &row_bytes);  // decoded in place, not copied first
  if (!p) {
    // Other errors, such as a row number out of range or a failed read, leave out untouched.
    if (errno == ZEF_ERR_DAMAGED) std::fill(out, out + st.width, Pixel{0});  // a row not there reads as zeros
    return -1;
  }
  // The table runs through all rows without a break: with 3 sub-lines to a row, the lengths of row
  // 2 start at index 6.
  const size_t base = static_cast<size_t>(row) * static_cast<size_t>(st.sublines);
  const int result = DecodeRowTo(p, &st.lengths[base], &st.cls, st.width, out);
  // Done before the result is looked at, so a damaged row that was partly decoded has its mask
  // bits removed as well.
  if (st.strip_mask && st.masked) {
    const Pixel keep = static_cast<Pixel>(st.cls.index_mask);
    for (int x = 0; x < st.width; ++x) out[x] &= keep;
  }
  return result == 0 ? 0 : Fail(ZEF_ERR_DAMAGED);
}

// Builds the in-memory form of a field from its stored block.
int Unpack(const DirEntry& e, std::unique_ptr<uint8_t, decltype(&std::free)>& block,
           void** out) {
  // Returns the number of records, or -1. The kind is not null, because only entries that passed
  // CheckEntry are in the directory. The stored block is freed by its holder unless it is released
  // to the caller.
  const FieldKind* kind = FindKind(static_cast<int>(e.id));
  const uint8_t* p = block.get();
  uint64_t left = e.bytes;
  switch (kind->kind) {
    case Kind::kExtra: {
      auto* extra = static_cast<XpfExtraRec*>(std::calloc(1, sizeof(XpfExtraRec)));
      if (!extra) return Fail(ENOMEM);
      std::memcpy(extra, p, 32);
      std::memcpy(extra->layer_protection, p + 36, sizeof extra->layer_protection);
      std::memcpy(extra->reserved, p + 36 + sizeof extra->layer_protection, sizeof extra->reserved);
      // The table's size is whatever is left of the block, which OpenReading has already matched
      // to the size class.
      if (e.bytes > XPF_EXTRA_BYTES) {
        const size_t table = static_cast<size_t>(e.bytes - XPF_EXTRA_BYTES);
        extra->protection = static_cast<uint8_t*>(std::malloc(table));
        if (!extra->protection) {
          std::free(extra);
          return Fail(ENOMEM);
        }
        std::memcpy(extra->protection, p + XPF_EXTRA_BYTES, table);
      }
      *out = extra;
      return 1;
    }
    case Kind::kColorways: {
      // Zeroed memory matters here: the records not yet filled have null pointers, so XPFFree can
      // release the array after a failure at any record.
      auto* ways = static_cast<XpfColorway*>(std::calloc(e.count, sizeof(XpfColorway)));
      if (!ways) return Fail(ENOMEM);
      uint32_t done = 0;
      for (uint32_t i = 0; i < e.count; ++i, ++done) {
        if (left < XPF_COLORWAY_BYTES) break;
        std::memcpy(ways[i].name, p, sizeof ways[i].name);
        // The stored name may fill its whole field, so the last byte is made the terminator.
        ways[i].name[sizeof ways[i].name - 1] = 0;
        ways[i].count = Get16(p + 250);
        const uint64_t colors = uint64_t{ways[i].count} * XPF_CHART_ENTRY_BYTES;
        p += XPF_COLORWAY_BYTES;
        left -= XPF_COLORWAY_BYTES;
        if (colors > left) {
          // Leaves a value that is not zero, so the check after the loop refuses the field. done
          // also stays below the count, since break skips its increment.
          left = UINT64_MAX;
          break;
        }
        if (colors) {
          ways[i].colors = static_cast<ZefChartEntry*>(std::malloc(static_cast<size_t>(colors)));
          if (!ways[i].colors) {
            void* all = ways;
            XPFFree(&all, static_cast<int>(e.id), static_cast<int>(e.count));
            return Fail(ENOMEM);
          }
          std::memcpy(ways[i].colors, p, static_cast<size_t>(colors));
        }
        p += colors;
        left -= colors;
      }
      if (left != 0 || done != e.count) {  // every record, and nothing after them
        // XPFFree sets the pointer it is given to null and wants a void**, hence the separate
        // variable.
        void* all = ways;
        XPFFree(&all, static_cast<int>(e.id), static_cast<int>(e.count));
        return Fail(ZEF_ERR_DAMAGED);
      }
      *out = ways;
      return static_cast<int>(e.count);
    }
    case Kind::kGroups: {
      auto* groups = static_cast<XpfColorGroup*>(std::calloc(e.count, sizeof(XpfColorGroup)));
      if (!groups) return Fail(ENOMEM);
      uint32_t done = 0;
      for (uint32_t i = 0; i < e.count; ++i, ++done) {
        if (left < XPF_GROUP_BYTES) break;
        groups[i].red = p[0];
        groups[i].green = p[1];
        groups[i].blue = p[2];
        const uint32_t members = Get32(p + 4);
        p += XPF_GROUP_BYTES;
        left -= XPF_GROUP_BYTES;
        // The product is worked out in 64 bits, where it cannot wrap, and compared with what is
        // left of the block before memory is taken for it.
        if (members > ZEF_MAX_COLORS || uint64_t{members} * 4 > left) {
          left = UINT64_MAX;
          break;
        }
        // Set only once the number has passed the check, so count agrees with the room that
        // members gets below.
        groups[i].count = static_cast<int32_t>(members);
        if (members) {
          groups[i].members = static_cast<uint32_t*>(std::malloc(members * 4u));
          if (!groups[i].members) {
            void* all = groups;
            XPFFree(&all, XPF_FIELD_GROUPS, static_cast<int>(e.count));
            return Fail(ENOMEM);
          }
          std::memcpy(groups[i].members, p, members * 4u);
        }
        p += members * 4u;
        left -= members * 4u;
      }
      if (left != 0 || done != e.count) {
        void* all = groups;
        XPFFree(&all, XPF_FIELD_GROUPS, static_cast<int>(e.count));
        return Fail(ZEF_ERR_DAMAGED);
      }
      *out = groups;
      return static_cast<int>(e.count);
    }
    // These kinds are used in the form in which they are stored, so the block itself goes to the
    // caller. Releasing it keeps the holder from freeing it on return.
    case Kind::kPlain:
    case Kind::kHeader:
    case Kind::kCombinations:
    case Kind::kLineLengths:
      *out = block.release();
      return static_cast<int>(e.count);
  }
  return Fail(ZEF_ERR_DAMAGED);
}

}  // namespace

// ---------------------------------------------------------------------------
// Interface

int64_t XPF_ProtectionBytes(int size_class) {
  if (size_class < ZEF_CLASS_MIN || size_class > ZEF_CLASS_MAX) return 0;
  // Two bytes for each place in the class and for 10 more: a capacity of 256 gives 2 * 266 = 532
  // bytes.
  return 2 * (CapacityOf(size_class) + 10);
}

// Mode "r" reads, "w" writes, and "wp" writes with the private file mode. A writer's result is
// known only when XPFClose returns, as the target is replaced there.
XpfFile* XPFOpen(const char* path, const char* mode) {
  if (!path || !mode ||
      (std::strcmp(mode, "r") != 0 && std::strcmp(mode, "w") != 0 && std::strcmp(mode, "wp") != 0)) {
    Fail(ZEF_ERR_USAGE);
    return nullptr;
  }
  auto file = std::make_unique<XpfFile>();
  file->state = new (std::nothrow) XpfState;
  if (!file->state) {
    Fail(ENOMEM);
    return nullptr;
  }
  if (mode[0] == 'w') {
    file->state->writing = true;
    // Holds the place of the header and the directory, so the first field starts at
    // kFirstBlockOffset. CloseWriting writes the real content over these zeros.
    const uint8_t zeros[kFirstBlockOffset] = {};
    const int final_mode = mode[1] == 'p' ? SafeFile::kPrivateMode : SafeFile::kDocumentMode;
    if (file->state->out.Create(path, final_mode) != 0 ||
        file->state->out.Write(zeros, sizeof zeros) != 0) {
      // Deleting the state closes files, which may change errno, so the caller's error is carried
      // across it. The state is deleted by hand because XpfFile does not own it.
      const int saved = errno;
      delete file->state;
      errno = saved;
      return nullptr;
    }
    return file.release();
  }
  if (OpenReading(file.get(), path) != 0) {
    const int saved = errno;
    delete file->state;
    errno = saved;
    return nullptr;
  }
  return file.release();
}

// Makes a writer that can be used for one file after another: XPFStart, the fields and sub-lines,
// then XPFFinish. The memory is taken here, so that a later save does not depend on getting any.
XpfFile* XPFPrepare() {
  auto file = std::make_unique<XpfFile>();
  file->state = new (std::nothrow) XpfState;
  if (!file->state) {
    Fail(ENOMEM);
    return nullptr;
  }
  XpfState& st = *file->state;
  st.writing = true;
  st.prepared = true;
  // Room for the 12 known fields and one more. Each field is stored at most once, so adding
  // entries later does not make the vector grow.
  st.dir.reserve(std::size(kFields) + 1);
  if (st.out.Reserve(ZEF_MAX_PATH) != 0) {
    const int saved = errno;
    delete file->state;
    errno = saved;
    return nullptr;
  }
  return file.release();
}

int XPFStart(XpfFile* file, const char* path) {
  if (!file || !file->state || !file->state->prepared || !path) return Fail(ZEF_ERR_USAGE);
  XpfState& st = *file->state;
  // Starting again without XPFFinish is allowed.
  st.out.Abort();  // a file left unfinished goes
  st.dir.clear();  // keeps its room
  // Everything that belongs to one file is reset. A value left over from the last one would do
  // harm: with written above 0, for example, XPFSetField would refuse every field.
  st.have_header = false;
  st.layers = 0;
  st.layers_set = false;
  st.written = 0;
  st.failed = false;
  st.failed_errno = 0;
  st.first_offset = 0;
  st.packed_bytes = 0;
  // They stay null for a prepared writer, since AdoptHeader returns before it sets them.
  file->header = nullptr;
  file->row_buffer = nullptr;
  const uint8_t zeros[kFirstBlockOffset] = {};
  if (st.out.Create(path, SafeFile::kDocumentMode) != 0 || st.out.Write(zeros, sizeof zeros) != 0) {
    st.out.Abort();
    return -1;
  }
  return 0;
}

// The object lives on and can be started again, whether this succeeds or fails. length_of is asked
// for each sub-line in file order, row after row, and must give the lengths that were written.
int XPFFinish(XpfFile* file, XpfLengthFunc length_of, void* context) {
  if (!file || !file->state || !file->state->prepared || !length_of || !file->state->out.IsOpen())
    return Fail(ZEF_ERR_USAGE);
  return CloseWriting(file, length_of, context);
}

// Drops an unfinished file and the object without touching the target. errno is kept, so this can
// be called while an error is being passed on.
void XPFDiscard(XpfFile* file) {
  if (!file) return;
  const int saved = errno;
  if (file->state) file->state->out.Abort();
  delete file->state;
  delete file;
  errno = saved;
}

// For an ordinary writer this completes the file, so the result must be checked. The object is
// gone afterwards in either case. A prepared writer is only released, because XPFFinish has that
// task.
int XPFClose(XpfFile* file) {
  if (!file) return 0;
  int result = 0;
  if (file->state && file->state->writing && !file->state->prepared)
    result = CloseWriting(file, KeptLength, file->state);
  const int saved = errno;
  delete file->state;
  delete file;
  errno = saved;
  return result;
}

int XPFSetField(XpfFile* file, int field, const void* data, int count) {
  if (CheckWritable(file) != 0) return -1;
  XpfState& st = *file->state;
  const FieldKind* kind = FindKind(field);
  // Fields must all be set before the first sub-line, and each only once. The line lengths are
  // refused because CloseWriting writes them itself.
  if (!kind || kind->kind == Kind::kLineLengths || st.written > 0 || FindEntry(st, field) || count < 0)
    return Fail(ZEF_ERR_USAGE);
  // Null data is accepted just for combinations in an image without layers, where the block is
  // empty.
  if (count > 0 && !data && !(kind->kind == Kind::kCombinations && st.layers == 0))
    return Fail(ZEF_ERR_USAGE);
  if (count > kind->max_count) return Fail(ZEF_ERR_LIMIT);
  if (field != XPF_FIELD_HEADER && !st.have_header) return Fail(ZEF_ERR_USAGE);
  // Noted before an empty layers field returns below, so that combinations can still follow when
  // there are no layers.
  if (field == XPF_FIELD_LAYERS) st.layers_set = true;
  if (kind->kind == Kind::kCombinations) {
    // The block is sized by the layer count: the layers come first.
    if (count > 1 || (data && !st.layers_set)) return Fail(ZEF_ERR_USAGE);
    if (st.layers > 0 && !data) return Fail(ZEF_ERR_USAGE);
    count = 1;  // one block, also when the image has no layers
  } else if (count == 0) {
    return 0;  // an empty field is an absent one
  }
  // Takes over the geometry first, so a header that is refused is not written.
  if (kind->kind == Kind::kHeader && AdoptHeader(file, *static_cast<const XpfImageHeader*>(data)) != 0)
    return -1;
  DirEntry entry;
  entry.id = static_cast<uint32_t>(field);
  entry.record_bytes = static_cast<uint32_t>(kind->record_bytes);
  entry.count = static_cast<uint32_t>(count);
  // Taken before the block is written, as it must point to the block's first byte.
  entry.offset = st.out.Offset();
  int result = 0;
  switch (kind->kind) {
    case Kind::kHeader:
    case Kind::kPlain:
      result = WriteRecordBytes(st, entry, data, static_cast<size_t>(count) * kind->record_bytes);
      break;
    case Kind::kCombinations:
      // With 5 colours and 2 layers this writes 10 bytes; without layers it writes none, but the
      // entry still goes into the directory.
      result = WriteRecordBytes(st, entry, data, static_cast<size_t>(st.header.colors) * st.layers);
      break;
    case Kind::kExtra:
      result = SetExtra(st, entry, static_cast<const XpfExtraRec*>(data));
      break;
    case Kind::kColorways:
      result = SetColorways(st, entry, static_cast<const XpfColorway*>(data), count);
      break;
    case Kind::kGroups:
      result = SetGroups(st, entry, static_cast<const XpfColorGroup*>(data), count);
      break;
    case Kind::kLineLengths:
      return Fail(ZEF_ERR_USAGE);
  }
  if (result != 0) return -1;
  if (field == XPF_FIELD_LAYERS) st.layers = count;
  // Added only after the whole block was written, so the directory does not list a field that
  // failed.
  st.dir.push_back(entry);
  return 0;
}

// Returns the number of records, 0 when the field is absent, or -1. When it is above 0, the caller
// must pass the same field and number to XPFFree.
int XPFGetField(XpfFile* file, int field, void** out) {
  if (CheckReadable(file) != 0 || !out) return Fail(ZEF_ERR_USAGE);
  XpfState& st = *file->state;
  const DirEntry* e = FindEntry(st, field);
  if (!e) return 0;
  std::unique_ptr<uint8_t, decltype(&std::free)> block(
      static_cast<uint8_t*>(std::malloc(static_cast<size_t>(e->bytes) + 1)), &std::free);
  if (!block) return Fail(ENOMEM);
  if (e->bytes && ReadAt(st.fd, block.get(), static_cast<size_t>(e->bytes), e->offset) != 0) return -1;
  return Unpack(*e, block, out);
}

// Reads a field into the caller's own memory. Unlike XPFGetField it returns bytes and not records,
// and 0 when the field is absent.
int64_t XPFLoadField(XpfFile* file, int field, void* buffer, int64_t capacity) {
  if (CheckReadable(file) != 0) return -1;
  XpfState& st = *file->state;
  const DirEntry* e = FindEntry(st, field);
  if (!e) return 0;
  const FieldKind* kind = FindKind(field);
  if (kind->kind != Kind::kPlain && kind->kind != Kind::kCombinations && kind->kind != Kind::kHeader)
    return Fail(ZEF_ERR_USAGE);  // records with pointers need XPFGetField
  // XPFFieldBytes gives the capacity needed. A buffer that is too small is refused as a whole and
  // not filled in part.
  if (capacity < 0 || e->bytes > static_cast<uint64_t>(capacity) || (e->bytes && !buffer))
    return Fail(ZEF_ERR_USAGE);
  if (e->bytes && ReadAt(st.fd, buffer, static_cast<size_t>(e->bytes), e->offset) != 0) return -1;
  return static_cast<int64_t>(e->bytes);
}

int64_t XPFFieldBytes(XpfFile* file, int field) {
  if (!file || !file->state) return 0;
  const DirEntry* e = FindEntry(*file->state, field);
  return e ? static_cast<int64_t>(e->bytes) : 0;
}

// On a writer this counts what has been set so far. Absent fields and a null file both give 0.
int XPFInquire(XpfFile* file, int field) {
  if (!file || !file->state) return 0;
  const DirEntry* e = FindEntry(*file->state, field);
  return e ? static_cast<int>(e->count) : 0;
}

// field and count must be those of the matching XPFGetField, because they decide which inner
// pointers are released. Null inner pointers do no harm, so Unpack can use this for records it
// filled only in part.
void XPFFree(void** block, int field, int count) {
  if (!block || !*block) return;
  if (field == XPF_FIELD_EXTRA) {
    std::free(static_cast<XpfExtraRec*>(*block)->protection);
  } else if (field == XPF_FIELD_COLORWAYS || field == XPF_FIELD_GROUP_COLORWAYS) {
    auto* ways = static_cast<XpfColorway*>(*block);
    for (int i = 0; i < count; ++i) std::free(ways[i].colors);
  } else if (field == XPF_FIELD_GROUPS) {
    auto* groups = static_cast<XpfColorGroup*>(*block);
    for (int i = 0; i < count; ++i) std::free(groups[i].members);
  }
  std::free(*block);
  *block = nullptr;
}

// The one way to write rows that a prepared writer accepts. The header must come first, as
// PutSubLine divides by its number of sub-lines.
int XPFWritePackedSubLine(XpfFile* file, const void* data, int bytes) {
  if (CheckWritable(file) != 0) return -1;
  if (!file->state->have_header || !data) return Fail(ZEF_ERR_USAGE);
  return PutSubLine(*file->state, static_cast<const uint8_t*>(data), bytes);
}

int XPFWritePackedLine(XpfFile* file, const void* data, int bytes) {
  if (CheckWritable(file) != 0) return -1;
  XpfState& st = *file->state;
  // A whole row can start only where the last one ended. have_header is tested before the
  // remainder is taken, since sublines is 0 until a header is set.
  if (st.prepared || !st.have_header || !data || bytes <= 0 || st.written % st.sublines != 0 ||
      st.written >= static_cast<int64_t>(st.height) * st.sublines)
    return Fail(ZEF_ERR_USAGE);
  std::vector<uint16_t> lengths(static_cast<size_t>(st.sublines));
  // Three bytes for each pixel is the most a row may take, so a width of 100 refuses 301 bytes
  // before the split fills row_bytes. The row is checked whole before its first sub-line is
  // written.
  if (bytes > 3 * st.width ||
      ZEF_SplitPackedRow(&st.cls, static_cast<const uint8_t*>(data), bytes, st.width, st.row_bytes.data(),
                         lengths.data()) != 0)
    return Fail(ZEF_ERR_USAGE);  // the data does not hold exactly one row
  const uint8_t* p = st.row_bytes.data();
  for (uint16_t length : lengths) {
    if (PutSubLine(st, p, length) != 0) return -1;
    p += length;
  }
  return 0;
}

int XPFWriteLine(XpfFile* file, const uint32_t* pixels) {
  if (CheckWritable(file) != 0) return -1;
  XpfState& st = *file->state;
  if (st.prepared || !st.have_header || !pixels || st.written % st.sublines != 0) return Fail(ZEF_ERR_USAGE);
  for (int s = 0; s < st.sublines; ++s) {
    // The last sub-line can be narrower than the others, but each starts a full ZEF_SUBLINE_WIDTH
    // after the one before it.
    const int w = ZEF_SubLineWidth(st.width, s);
    const int bytes = ZEF_PackValues(&st.cls, pixels + static_cast<size_t>(s) * ZEF_SUBLINE_WIDTH, w,
                                     st.row_bytes.data());
    // A failure here can leave part of a row in the file. CloseWriting then refuses the file,
    // because the number of sub-lines is not complete.
    if (PutSubLine(st, st.row_bytes.data(), bytes) != 0) return -1;
  }
  return 0;
}

// Reads the sub-lines in file order, one for each call. The buffer must have room for the stored
// length, which is also the result.
int XPFReadPackedSubLine(XpfFile* file, void* buffer, int expected) {
  if (CheckReadable(file) != 0 || !buffer) return Fail(ZEF_ERR_USAGE);
  XpfState& st = *file->state;
  if (st.cursor >= static_cast<int64_t>(st.lengths.size())) return Fail(ZEF_ERR_DAMAGED);
  const int bytes = st.lengths[static_cast<size_t>(st.cursor)];
  // With expected = 0 the length is not compared. After a mismatch the cursor stays where it is,
  // so the same sub-line can be asked for again.
  if (expected != 0 && expected != bytes) return Fail(ZEF_ERR_DAMAGED);
  if (ReadBytes(st, st.cursor_offset, static_cast<size_t>(bytes), buffer) != 0) return -1;
  st.cursor++;
  st.cursor_offset += static_cast<uint64_t>(bytes);
  return bytes;
}

// Rows can be read in any order, and the cursor of XPFReadPackedSubLine does not move. When the
// error is ZEF_ERR_DAMAGED, out has still been filled and can be shown.
int XPFReadLine(XpfFile* file, int row, uint32_t* out) {
  if (CheckReadable(file) != 0 || !out) return Fail(ZEF_ERR_USAGE);
  const int result = DecodeRow(*file->state, row, out);
  if (result != 0 && errno != ZEF_ERR_DAMAGED) return -1;
  return result;
}

int XPFReadLine16(XpfFile* file, int row, uint16_t* out) {
  if (CheckReadable(file) != 0 || !out) return Fail(ZEF_ERR_USAGE);
  const int result = DecodeRow(*file->state, row, out);
  if (result != 0 && errno != ZEF_ERR_DAMAGED) return -1;
  return result;
}

int XPFReadMappedLine(XpfFile* file, int row, const int* cols, const int* first, int n, const uint32_t* map,
                      uint32_t colors, uint32_t* out) {
  // colors must not be 0, as map[0] is used below for a row that is not there.
  if (CheckReadable(file) != 0 || !out || !map || colors == 0 || n < 0 || (n > 0 && (!cols || !first)))
    return Fail(ZEF_ERR_USAGE);
  XpfState& st = *file->state;
  int64_t row_bytes = 0;
  const uint8_t* p = ViewRow(st, row, &row_bytes);  // decoded in place, as DecodeRow does
  if (!p) {
    if (errno == ZEF_ERR_DAMAGED) std::fill(out, out + n, map[0]);  // a row not there reads as zeros
    return -1;
  }
  const size_t base = static_cast<size_t>(row) * static_cast<size_t>(st.sublines);
  // The decoder is told to strip the mask, because out receives mapped colours. Clearing the bits
  // afterwards, as DecodeRow does, would change the colours and not the indices.
  const int result = ZEF_DecodeRowMapped(p, &st.lengths[base], &st.cls, st.width, st.strip_mask && st.masked, cols,
                                         first, n, map, colors, out);
  return result == 0 ? 0 : Fail(ZEF_ERR_DAMAGED);
}

// Gives the row's sub-lines one after another in stored form, without their lengths. out needs
// room for the whole row; XPFLineLengths shows where each sub-line ends.
int XPFReadPackedLine(XpfFile* file, int row, void* out) {
  if (CheckReadable(file) != 0 || !out) return Fail(ZEF_ERR_USAGE);
  XpfState& st = *file->state;
  const int64_t bytes = ReadRow(st, row);
  if (bytes < 0) return -1;
  std::memcpy(out, st.row_bytes.data(), static_cast<size_t>(bytes));
  return static_cast<int>(bytes);
}

// Can be switched between rows, since the flag is looked at each time a row is decoded.
int XPFStripMask(XpfFile* file, int strip) {
  if (!file || !file->state) return Fail(ZEF_ERR_USAGE);
  file->state->strip_mask = strip != 0;
  return 0;
}

// The table stays the property of the file and is valid until XPFClose. It has height times
// sub-lines entries, or a null pointer and 0 in a file without rows.
int XPFLineLengths(XpfFile* file, const uint16_t** table, int64_t* count) {
  if (CheckReadable(file) != 0 || !table || !count) return Fail(ZEF_ERR_USAGE);
  const XpfState& st = *file->state;
  *table = st.lengths.empty() ? nullptr : st.lengths.data();
  *count = static_cast<int64_t>(st.lengths.size());
  return 0;
}

// Gives -1 also for a file without rows, where offset 0 would point at the file header.
int64_t XPFFirstSubLineOffset(XpfFile* file) {
  if (CheckReadable(file) != 0 || file->state->lengths.empty()) return -1;
  return static_cast<int64_t>(file->state->first_offset);
}

int XPFCopy(const char* from, const char* to, int (*callback)(int step)) {
  XpfFile* in = XPFOpen(from, "r");
  if (!in) return -1;
  XpfFile* out = XPFOpen(to, "w");
  if (!out) {
    const int saved = errno;
    XPFClose(in);
    errno = saved;
    return -1;
  }
  // Marking the target as failed makes XPFClose drop the temporary file and not complete it. With
  // number = 0 the errno of the failed call is passed on.
  auto fail = [&](int number) {
    if (number) errno = number;
    const int saved = errno;
    out->state->failed = true;  // the target stays as it was
    out->state->failed_errno = saved;
    XPFClose(out);
    XPFClose(in);
    errno = saved;
    return number == ZEF_STOPPED ? ZEF_STOPPED : -1;
  };
  // Header first, then every other field in the order the readers expect.
  constexpr int kOrder[] = {XPF_FIELD_HEADER, XPF_FIELD_COLORS, XPF_FIELD_EXTRA, XPF_FIELD_TEXTBOXES,
                            XPF_FIELD_LAYERS, XPF_FIELD_COMBINATIONS, XPF_FIELD_GROUPS,
                            XPF_FIELD_GROUP_COLORWAYS, XPF_FIELD_COLORWAYS, XPF_FIELD_OUTLINE,
                            XPF_FIELD_SEPARATION};
  // The line lengths are not in the list, because the target builds its own table from the
  // sub-lines it is given.
  for (int field : kOrder) {
    void* block = nullptr;
    const int n = XPFGetField(in, field, &block);
    if (n < 0) return fail(0);
    if (n == 0) continue;
    const int stored = XPFSetField(out, field, block, n);
    // Released before the result is looked at, so the block does not leak when storing it failed.
    XPFFree(&block, field, n);
    if (stored != 0) return fail(0);
  }
  XpfState& st = *in->state;
  if (!st.lengths.empty()) {
    for (int y = 0; y < st.height; ++y) {
      // The callback gets the row number before the row is copied and stops the work by returning
      // 0.
      if (callback && !callback(y)) return fail(ZEF_STOPPED);
      if (ReadRow(st, y) < 0) return fail(0);
      const uint8_t* p = st.row_bytes.data();
      for (int s = 0; s < st.sublines; ++s) {
        // The sub-lines are passed on in stored form, so the pixels are neither decoded nor packed
        // again. The lengths table is what divides the row.
        const int bytes = st.lengths[static_cast<size_t>(y) * st.sublines + s];
        if (XPFWritePackedSubLine(out, p, bytes) != 0) return fail(0);
        p += bytes;
      }
    }
  }
  XPFClose(in);
  // The copy counts as done only when this succeeds, since the target is replaced here.
  return XPFClose(out) == 0 ? 0 : -1;
}

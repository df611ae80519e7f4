// The separation output dialog's rules and the request window's list: what a
// press, a drag or a typed width does to the request being edited, how the
// request is completed and written, and the reading and cancelling of the
// request files of the spool folder.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "design/files/files.h"
#include "design/imagestore/imagestore.h"
#include "design/separations/mf_internal.h"
#include "design/separations/separations.h"
#include "design/separations/sp_internal.h"
#include "design/shell/shell.h"
#include "msgcat/msgcat.h"
#include "platform/platform.h"

// Edits the request in sep_data through the dialog state MF_dlg, and reads and deletes the request
// files of a spool folder. MF_Begin sets up both and comes first; presses, drags and typed widths
// then write straight into sep_data.layer, and MF_Send fills in the derived fields, stores, checks
// and starts the request. Each table row is a layer, with row 0 not editable; column 0 is the
// separate flag, column 2 the screen flag, and column j + 3 the spread against layer j.
MfDialog MF_dlg{};

namespace {

// The clamp keeps every loop inside the layer arrays, whatever MF_dlg.n holds.
int Rows() { return std::clamp(MF_dlg.n, 0, OUTPUT_LAYERS); }

// A layer has no spread against itself: in row 2, column 5 (j = 2) is refused.
bool IsSpread(int row, int column) {
  const int j = column - 3;
  return column >= 3 && j < Rows() && j != row;
}

// Any column but 0 gives the screen flag, so callers must first make sure that the column is 0 or
// 2.
uint8_t& Flag(int row, int column) {
  return column == 0 ? sep_data.layer[row].separate : sep_data.layer[row].screen;
}

}  // namespace

// MF_Send uses MF_dlg.format as an index into this list, so the filter and the order must match
// those of the list the user chose from.
int MF_Formats(const ZefFormatRec** out, int max) {
  int count = 0, n = 0;
  const ZefFormatRec* all = ZEF_FormatInfo(&count);
  for (int i = 0; all && i < count && n < std::min(max, MF_MAX_FORMATS); ++i)
    if (all[i].flags & ZEF_CAN_WRITE) out[n++] = &all[i];
  return n;
}

// Takes the first pattern without its "*.": "*.tif|*.tiff" gives "tif".
void MF_FirstExtension(const char* patterns, char* out, size_t size) {
  const char* p = patterns;
  if (std::strncmp(p, "*.", 2) == 0) p += 2;
  const size_t n = std::strcspn(p, "|,");
  std::snprintf(out, size, "%.*s", static_cast<int>(n), p);
}

int MF_TypeNames(const ZefFormatRec* f, char names[][32]) {
  int types = 0;
  while (types < 16 && f->types[types]) ++types;
  types = std::min(types, MF_MAX_CHOICES);
  int n = 0;
  // A single type leaves nothing to choose, so "Default" is dropped. Types 1 and 8 give three
  // names and type 8 alone gives one, so names needs room for MF_MAX_CHOICES + 1.
  if (types != 1) std::snprintf(names[n++], 32, "Default");
  for (int i = 0; i < types; ++i) std::snprintf(names[n++], 32, "Type %d", f->types[i]);
  return n;
}

int MF_CompressionNames(const ZefFormatRec* f, char names[][32]) {
  int n = 0;
  std::snprintf(names[n++], 32, "Default");
  const char* p = f->compressions;
  while (*p && n <= MF_MAX_CHOICES) {
    const size_t len = std::strcspn(p, "|");
    // A name is cut to 31 characters, but p moves on by its full length, so the rest is not taken
    // for another name.
    std::snprintf(names[n++], 32, "%.*s", static_cast<int>(std::min<size_t>(len, 31)), p);
    p += len;
    if (*p == '|') ++p;
  }
  return n;
}

void MF_Begin() {
  RecallData();
  MF_dlg.n = std::clamp<int>(Image.n_layers, 0, OUTPUT_LAYERS);
  MF_dlg.common = 1;
  MF_dlg.format = 0;
  // The index counts steps of 25, and MF_Send multiplies it back: 50 gives 2, while 60 also gives
  // 2 and would be sent as 50.
  MF_dlg.fade_index = std::clamp(sep_data.fade / 25, 0, 4);
  MF_dlg.dragging = false;
  std::snprintf(MF_dlg.folder, sizeof MF_dlg.folder, "%s", OS_GetPathName(OS_PATH_DOCUMENTS));
}

// Boxes count from 1, with n + 3 to a row from row 1 on. For n = 4, box 10 gives row 9 / 7 + 1 = 2
// and column 9 % 7 = 2. Past the last row the result is false, though row and column have been
// written.
bool MF_HitCell(int k, int n, int* row, int* column) {
  if (k < 1 || n < 2) return false;
  *row = (k - 1) / (n + 3) + 1;
  *column = (k - 1) % (n + 3);
  return *row < n;
}

bool MF_Press(int row, int column) {
  if (row < 1 || row >= Rows()) return false;
  int value;
  if (column == 0 || column == 2) {
    value = Flag(row, column) ? 0 : 1;
    Flag(row, column) = static_cast<uint8_t>(value);
  } else if (IsSpread(row, column)) {
    uint8_t& cell = sep_data.layer[row].spread[column - 3];
    // A set spread is switched off and an empty one gets the common width. The value is kept in
    // drag_value so that a drag paints it instead of flipping each cell.
    value = cell ? 0 : MF_dlg.common;
    cell = static_cast<uint8_t>(value);
  } else {
    return false;
  }
  MF_dlg.dragging = true;
  MF_dlg.drag_row = row;
  MF_dlg.drag_col = column;
  MF_dlg.drag_value = value;
  return true;
}

// Paints from the pressed cell to the current one. Cells painted earlier keep the value when the
// drag shrinks again.
bool MF_DragTo(int row, int column) {
  if (!MF_dlg.dragging || row < 1 || row >= Rows()) return false;
  const int r0 = std::min(row, MF_dlg.drag_row), r1 = std::max(row, MF_dlg.drag_row);
  if (MF_dlg.drag_col == 0 || MF_dlg.drag_col == 2) {
    if (column != MF_dlg.drag_col) return false;
    for (int r = r0; r <= r1; ++r) Flag(r, column) = static_cast<uint8_t>(MF_dlg.drag_value);
    return true;
  }
  if (column < 3 || column - 3 >= Rows()) return false;
  // A drag from row 1, column 5 to row 3, column 6 covers six cells, but IsSpread leaves out row
  // 2, column 5 and row 3, column 6, the layers' own cells.
  const int c0 = std::min(column, MF_dlg.drag_col), c1 = std::max(column, MF_dlg.drag_col);
  for (int r = r0; r <= r1; ++r)
    for (int c = c0; c <= c1; ++c)
      if (IsSpread(r, c)) sep_data.layer[r].spread[c - 3] = static_cast<uint8_t>(MF_dlg.drag_value);
  return true;
}

// Cells equal to the old common width follow the new one; others stay. Going from 1 to 3 turns 1,
// 0, 5 into 3, 0, 5. The width is at least 1, so empty cells never match.
void MF_SetCommon(int pixels) {
  const int width = std::clamp(pixels, 1, MF_MAX_WIDTH);
  for (int r = 1; r < Rows(); ++r)
    for (int j = 0; j < Rows(); ++j)
      if (j != r && sep_data.layer[r].spread[j] == MF_dlg.common) sep_data.layer[r].spread[j] = static_cast<uint8_t>(width);
  MF_dlg.common = width;
}

// Unlike the common width, 0 is allowed here and switches the spread off.
void MF_SetCell(int row, int j, int pixels) {
  if (row < 1 || row >= Rows() || j < 0 || j >= Rows() || j == row) return;
  sep_data.layer[row].spread[j] = static_cast<uint8_t>(std::clamp(pixels, 0, MF_MAX_WIDTH));
}

void MF_ToggleScreens() {
  for (int r = 1; r < Rows(); ++r) sep_data.layer[r].screen = sep_data.layer[r].screen ? 0 : 1;
}

void MF_SetScreens(const char* name) {
  for (int r = 1; r < Rows(); ++r)
    std::snprintf(sep_data.layer[r].screen_name, sizeof sep_data.layer[r].screen_name, "%s", name);
}

// The dot is sought in the file name only, so "/a.b/rose" becomes "/a.b/rose.xpf". False means the
// result did not fit and out holds a cut path.
bool MF_XpfPath(const char* path, char* out, size_t size) {
  const char* slash = std::strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  const char* dot = std::strrchr(name, '.');
  const size_t keep = dot ? static_cast<size_t>(dot - path) : std::strlen(path);
  return std::snprintf(out, size, "%.*s.xpf", static_cast<int>(keep), path) < static_cast<int>(size);
}

// The request names a file on disk, so the design must be unmodified and that file must exist as a
// regular native one.
bool MF_SendAllowed() {
  if (Image.state == IMG_STATE_MODIFIED || !Image.path[0] || !ZK_IsNativeName(Image.path)) return false;
  struct stat st{};
  return ::stat(Image.path, &st) == 0 && S_ISREG(st.st_mode);
}

// Returns 0 when started, 1 when the save did not succeed, -1 when the request is refused and -2
// when it could not be started.
int MF_Send(bool save, char* why, size_t why_size) {
  const int n = Rows();
  // The trap flag is derived anew: it is 1 when the layer has at least one spread against another
  // layer.
  for (int r = 1; r < n; ++r) {
    sep_data.layer[r].trap = 0;
    for (int j = 0; j < n; ++j)
      if (j != r && sep_data.layer[r].spread[j]) sep_data.layer[r].trap = 1;
  }
  sep_data.repeat_width = static_cast<uint32_t>(std::max(0, Image.repeat_width));
  sep_data.repeat_height = static_cast<uint32_t>(std::max(0, Image.repeat_height));
  sep_data.fade = static_cast<uint8_t>(std::clamp(MF_dlg.fade_index, 0, 4) * 25);
  StoreData();
  if (save) {
    // The design is saved as the native file the request names, so that
    // the daemon reads what the user sees.
    char target[sizeof Image.path];
    int r;
    if (Image.path[0] && MF_XpfPath(Image.path, target, sizeof target))
      r = SaveImage(target, SAVE_PLAIN);
    else
      r = SaveImage(nullptr, SAVE_AS);
    if (r != 0) return 1;
  } else if (!MF_SendAllowed()) {
    if (why && why_size) std::snprintf(why, why_size, "the design is changed or has no saved native file: save it first");
    return -1;
  }
  const char* path = Image.path;
  const char* name = std::strrchr(path, '/');
  if (!name) name = std::strrchr(path, '\\');
  name = name ? name + 1 : path;
  // A name that does not fit is refused rather than cut, since a cut name would denote another
  // file.
  const size_t name_len = std::strlen(name);
  if (name_len < sizeof sep_data.source_name) std::memcpy(sep_data.source_name, name, name_len + 1);
  if (name_len >= sizeof sep_data.source_name ||
      !MF_XpfPath(path, sep_data.source_path, sizeof sep_data.source_path)) {
    if (why && why_size) std::snprintf(why, why_size, "design path too long for a request");
    return -1;
  }
  const ZefFormatRec* formats[MF_MAX_FORMATS];
  const int nf = MF_Formats(formats, MF_MAX_FORMATS);
  if (nf > 0)
    MF_FirstExtension(formats[std::clamp(MF_dlg.format, 0, nf - 1)]->patterns, sep_data.extension,
                      sizeof sep_data.extension);
  std::snprintf(sep_data.output_folder, sizeof sep_data.output_folder, "%s", MF_dlg.folder);
  // Clears what an earlier request may have left, so this one starts without an old status.
  sep_data.status = 0;
  sep_data.status_text[0] = 0;
  if (MF_CheckRequest(&sep_data, why, why_size) != OUTPUT_OK) return -1;
  return MF_Start(&sep_data) == 0 ? 0 : -2;
}

// ---------------------------------------------------------------------------
// The request window's list

int MF_ReadRequestList(const char* spool, MfListEntry* out, int max) {
  int count = 0, n = 0;
  OsFileEntry* files = OS_ListDir(spool, "*.zko", &count, OS_LIST_FILES, OS_SORT_NAME);
  for (int i = 0; i < count && n < max; ++i) {
    MfListEntry& e = out[n];
    if (std::snprintf(e.path, sizeof e.path, "%s/%s", spool, files[i].name) >= static_cast<int>(sizeof e.path)) continue;
    FILE* f = std::fopen(e.path, "rb");
    if (!f) continue;
    // The extra byte makes a file that is too long show up as a larger count instead of passing
    // for one of exact size.
    uint8_t bytes[OUTPUT_REQUEST_BYTES + 1];
    const size_t got = std::fread(bytes, 1, sizeof bytes, f);
    std::fclose(f);
    // A file that cannot be read as a request is skipped without advancing n, so its entry is
    // reused for the next.
    if (MF_ReadRequest(bytes, got, &e.request) != OUTPUT_OK) continue;
    ++n;
  }
  OS_ListFree(files);
  return n;
}

int MF_DeleteRequest(const char* spool, const char* path) {
  const size_t len = std::strlen(spool);
  const char* name = path + len + 1;
  // Accepts only a *.zko file directly in the spool folder. The prefix is compared first, because
  // only a match shows that path reaches as far as path[len].
  if (std::strncmp(path, spool, len) != 0 || path[len] != '/' || std::strchr(name, '/') ||
      !OS_MatchName("*.zko", name))
    return -1;
  struct stat st{};
  // lstat does not follow a symbolic link, so a link fails the regular file test below. A file
  // already gone counts as deleted, here and at unlink.
  if (::lstat(path, &st) != 0) return errno == ENOENT ? 0 : -2;
  if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid()) return -1;
  if (::unlink(path) != 0) return errno == ENOENT ? 0 : -2;
  return 0;
}

void MF_RequestLine(const OutputRequest* r, bool selected, char* text, size_t size, uint32_t* fg, uint32_t* bg) {
  const char* status = r->status == OUTPUT_WAITING ? MSX[130] : r->status_text;
  std::snprintf(text, size, "%s: %s", r->source_name, status);
  *fg = r->status == OUTPUT_WAITING ? 0x808080 : 0;
  *bg = r->status == OUTPUT_SHOWN_RUNNING ? 0x0000FF : r->status == OUTPUT_FAILED ? 0xFF0000 : 0xFFFFFF;
  // Selection replaces both colours, so the state of a selected request shows only in its text.
  if (selected) {
    *fg = 0xFFFFFF;
    *bg = 0;
  }
}

// Without an installed window both calls do nothing and return 0.
int MF_output(int code) { return SP_Windows.output_dialog ? SP_Windows.output_dialog(code) : 0; }
int MF_status(int code) { return SP_Windows.request_window ? SP_Windows.request_window(code) : 0; }

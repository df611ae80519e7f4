// The file manager's rules: the type table, the current folder's file list
// (whole names, 64-bit sizes), sorting, selection by clicks and keys, the
// command buttons, the size texts and the places. Owns FM (the window's
// state); the window of the interface part draws it and feeds it events.
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "design/files/files.h"
#include "design/files/files_services.h"
#include "design/files/fman_internal.h"
#include "design/shell/shell.h"
#include "platform/oslist.h"

FileManState FM;
int (*FileMan_Window)() = nullptr;

namespace {

// Types known by extension alone; they carry neither the image nor the companion flag.
struct OtherType {
  const char* ext;
  const char* desc;
};
constexpr OtherType kOtherTypes[] = {
    {"gamut", "Velmora III Gamut file"},   {"efx", "Velmora III Raster file"},
    {"xcd", "Velmora III Color Chart"},    {"crv", "Velmora III Curve definition"},
    {"zip", "Zip archive data"},           {"pdf", "Acrobat document"},
    {"ttf", "TrueType font"},              {"doc", "Word document"},
    {"xls", "Excel document"},             {"rtf", "Rich Text Format document"},
    {"txt", "Plain Text document"},        {"dmg", "Disk Image File"},
    {"gif", "GIF Image format"},           {"pcd", "Kodak Photo CD Image"},
    {"z", "packed data"},                  {"Z", "compressed data"},
    {"ps", "PostScript file"},             {"eps", "Encapsulated PostScript"},
};

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t bar = text.find('|', start);
    const std::string item = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    // Empty items are dropped, so "a||b|" gives just "a" and "b".
    if (!item.empty()) out.push_back(item);
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return out;
}

// An entry beyond the table's limit, or with an empty or overlong extension, is left out silently.
// The extension's length is ORed into the low flag bits, which is why its size is bounded first.
void AddType(std::vector<FileTypeRec>& types, FileTypeRec t) {
  if (types.size() >= static_cast<size_t>(FM_TYPES_MAX) || t.ext.empty() || t.ext.size() > FT_EXT_LENGTH) return;
  t.flags |= static_cast<uint32_t>(t.ext.size());
  types.push_back(std::move(t));
}

// FM.filesel is derived from the flags, so it must be recounted after each change to them; the
// buttons and the delete progress rely on it.
void CountSelected() {
  int n = 0;
  for (const FileListEntry& f : FM.files) n += f.selected != 0;
  FM.filesel = n;
}

void ClearSelection() {
  for (FileListEntry& f : FM.files) f.selected = 0;
}

// The order of two files in the sort mode, before the direction.
int Compare(const FileListEntry& a, const FileListEntry& b) {
  switch (FM.sort_mode) {
    case FM_COL_NAME: return strcasecmp(a.name.c_str(), b.name.c_str());
    // Sizes are 64-bit, so they are compared: a difference might not fit the int result.
    case FM_COL_SIZE: return a.size < b.size ? -1 : a.size > b.size ? 1 : 0;
    case FM_COL_DATE: return a.time < b.time ? -1 : a.time > b.time ? 1 : 0;
    default: {
      // A type's position is its rank in the sorted table; files with no known type take 0xFFFF
      // and go last. Files of one type are ordered by name.
      const int pa = a.type ? a.type->position() : 0xFFFF, pb = b.type ? b.type->position() : 0xFFFF;
      if (pa != pb) return pa < pb ? -1 : 1;
      return strcasecmp(a.name.c_str(), b.name.c_str());
    }
  }
}

}  // namespace

// Emptying FM also drops the type table, so the next SetFtypes builds it again. FileMan_Window
// stays as installed.
void FM_Reset() {
  StopDisplayImageInfo();
  StartDisplayImageInfo(nullptr);
  FM = FileManState{};
  FM_Progress = FmProgressOps{};
}

int FM_BuildTypes(const std::vector<FmFormat>& formats) {
  std::vector<FileTypeRec> types;
  for (const FmFormat& f : formats) {
    const std::vector<std::string> companions = Split(f.companions);
    for (const std::string& c : companions) {
      FileTypeRec t;
      t.ext = c;
      t.flags = FT_COMPANION;
      AddType(types, t);
    }
    for (const std::string& p : Split(f.patterns)) {
      // Only patterns of the form "*.tif" yield an extension, here "tif"; "*" or "*." is passed
      // over.
      if (p.size() < 3 || p.compare(0, 2, "*.") != 0) continue;
      FileTypeRec t;
      t.ext = p.substr(2);
      t.desc = f.name;
      t.flags = FT_IMAGE;
      // Slots left empty mark the end for the loops that copy, move, rename and delete companions.
      for (size_t k = 0; k < companions.size() && k < FM_COMPANIONS_MAX; ++k) t.companions[k] = companions[k];
      AddType(types, t);
    }
  }
  for (const OtherType& o : kOtherTypes) {
    FileTypeRec t;
    t.ext = o.ext;
    t.desc = o.desc;
    AddType(types, t);
  }
  // The first entry keeps its place, and the stable sort keeps the given order among equal
  // descriptions.
  if (types.size() > 1)
    std::stable_sort(types.begin() + 1, types.end(), [](const FileTypeRec& a, const FileTypeRec& b) {
      return strcasecmp(a.desc.c_str(), b.desc.c_str()) < 0;
    });
  // The rank goes into the upper 16 bits, above flags and length, and can only be set once the
  // order is final: the entry at index 3 gets 3 << 16.
  for (size_t i = 0; i < types.size(); ++i) types[i].flags = (types[i].flags & 0xFFFF) | static_cast<uint32_t>(i) << 16;
  FM.types = std::move(types);
  FM.unknown = FileTypeRec{};
  FM.unknown.desc = " ";
  // The highest 16-bit position puts unknown files behind the known types.
  FM.unknown.flags = 0xFFFFu << 16;
  return static_cast<int>(FM.types.size());
}

int SetFtypes() {
  // The table is built once and then kept, which also keeps the pointers held by the file entries
  // valid.
  if (!FM.types.empty()) return static_cast<int>(FM.types.size());
  int n = 0;
  const ZefFormatRec* recs = ZEF_FormatInfo(&n);
  std::vector<FmFormat> formats;
  // The texts sit in fixed arrays that may be full to the last byte, so their length is bounded.
  // No companions are given for these formats.
  for (int i = 0; recs && i < n; ++i)
    formats.push_back({std::string(recs[i].name, strnlen(recs[i].name, sizeof recs[i].name)),
                       std::string(recs[i].patterns, strnlen(recs[i].patterns, sizeof recs[i].patterns)), ""});
  return FM_BuildTypes(formats);
}

// The first match in table order wins, ignoring case. For "a.gif" the extension takes 3 of 5
// characters, so the dot must be at index 1. The result is never null: FM.unknown stands in when
// nothing matches.
const FileTypeRec* FM_TypeOf(const std::string& name) {
  for (const FileTypeRec& t : FM.types) {
    const size_t e = t.ext.size();
    if (name.size() <= e || name[name.size() - e - 1] != '.') continue;
    if (strcasecmp(name.c_str() + name.size() - e, t.ext.c_str()) == 0) return &t;
  }
  return &FM.unknown;
}

int FM_ReadFolder() {
  SetFtypes();
  StartDisplayImageInfo(nullptr);
  // Scroll position, last clicked row and count belong to the old list, so they are cleared with
  // it. If the folder cannot be read, the list stays empty.
  FM.files.clear();
  FM.s_files = 0;
  FM.l_sel = -1;
  FM.filesel = 0;
  std::vector<OsDirItem> items;
  if (OS_ListItems(FM.cwd.c_str(), &items) != 0) return -1;
  for (OsDirItem& item : items) {
    if (item.name[0] == '.') continue;
    if (item.kind == OS_KIND_LINK) {
      // A link to a file is listed as the file it names.
      struct stat st;
      // stat follows the link, so links to folders and links leading nowhere are left out.
      if (stat((FM.cwd + "/" + item.name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      item.size = static_cast<uint64_t>(st.st_size);
      item.time = st.st_mtime;
    } else if (item.kind != OS_KIND_FILE) {
      continue;
    }
    FileListEntry f;
    f.name = std::move(item.name);
    f.size = item.size;
    f.time = item.time;
    f.type = FM_TypeOf(f.name);
    // Companions are not shown; the file operations take them along with their main file.
    if (f.type->flags & FT_COMPANION) continue;
    FM.files.push_back(std::move(f));
  }
  FM_SortFiles();
  return static_cast<int>(FM.files.size());
}

void FM_SortFiles() {
  const bool reverse = FM.sort_reverse != 0;
  std::stable_sort(FM.files.begin(), FM.files.end(), [reverse](const FileListEntry& a, const FileListEntry& b) {
    const int c = Compare(a, b);
    // Swapping the test, not negating it, keeps the order strict as the sort requires, and leaves
    // equal files in their order both ways.
    return reverse ? c > 0 : c < 0;
  });
  // The selected flags travel with their entries, but a row index no longer names the same file.
  FM.l_sel = -1;
  CountSelected();
}

void FM_ColumnClick(int id) {
  if (id != FM_COL_NAME && id != FM_COL_SIZE && id != FM_COL_DATE && id != FM_COL_TYPE) return;
  // A second click on the active column turns the direction; another column takes over the
  // direction in force.
  if (id == FM.sort_mode) FM.sort_reverse ^= 1;
  else FM.sort_mode = id;
  FM_SortFiles();
}

int FM_ColumnState(int id) {
  if (id != FM.sort_mode) return 0;
  return FM.sort_reverse ? 2 : 1;
}

int FM_ListClick(int row, bool shift, bool command, bool double_click) {
  const int n = static_cast<int>(FM.files.size());
  if (row < 0 || row >= n) return FM_CLICK_NONE;
  auto& files = FM.files;
  // The range runs from the last clicked row, which stays the anchor: with anchor 2, a shift click
  // on 5 selects 2 to 5, and one on 1 then selects 1 to 2. Without an anchor, shift only toggles
  // the row.
  if (shift && FM.l_sel >= 0 && FM.l_sel < n) {
    ClearSelection();
    const int a = std::min(FM.l_sel, row), b = std::max(FM.l_sel, row);
    for (int i = a; i <= b; ++i) files[i].selected = 1;
  } else if (shift || command) {
    files[row].selected ^= 1;
    FM.l_sel = row;
  } else if (row == FM.l_sel && files[row].selected) {
    // A click on the row already chosen leaves the selection alone, so a double click can start a
    // rename.
    return double_click ? FM_CLICK_RENAME : FM_CLICK_NONE;
  } else {
    ClearSelection();
    files[row].selected = 1;
    FM.l_sel = row;
  }
  CountSelected();
  return FM_CLICK_SELECTED;
}

bool FM_Key(int key, bool shift) {
  const int n = static_cast<int>(FM.files.size());
  switch (key) {
    case 524:  // Page Up
      FM.s_files = std::max(0, FM.s_files - FM_LIST_ROWS);
      return true;
    case 525: {  // Page Down
      int s = FM.s_files + FM_LIST_ROWS;
      // The last page is kept full: with one file more than fits, the view stops at row 1. A list
      // shorter than the page gives a negative value, raised to 0 below.
      if (s + FM_LIST_ROWS > n) s = n - FM_LIST_ROWS;
      FM.s_files = std::max(0, s);
      return true;
    }
    case 526:
    case 528: {
      int a = FM.l_sel;
      // With no row clicked yet, 528 begins at row 0, while 526 gives -1 and the key is refused.
      if (key == 528) a = a < 0 ? 0 : a + 1;
      else a = a < 0 ? -1 : a - 1;
      if (a < 0 || a >= n) return false;
      if (!shift) ClearSelection();
      FM.l_sel = a;
      FM.files[a].selected = 1;
      // The view scrolls just far enough to show the row; one step below the last visible row
      // moves it by one.
      if (a < FM.s_files) FM.s_files = a;
      if (a >= FM.s_files + FM_LIST_ROWS) FM.s_files = a - FM_LIST_ROWS + 1;
      CountSelected();
      return true;
    }
    default: return false;
  }
}

FmButtons FM_Buttons() {
  // The first three buttons need a selected file or a tree folder other than the root; the last
  // needs exactly one file and is off in the stand-alone manager.
  const bool some = FM.filesel > 0 || !FM.tree_root_selected;
  return {some, some, some, FM.filesel == 1 && !FM.stand_alone};
}

void FM_SizeText(uint64_t size, char* number, size_t n_size, char* unit, size_t u_size) {
  if (size < 1024) {
    std::snprintf(number, n_size, "%5d", static_cast<int>(size));
    std::snprintf(unit, u_size, " ");
    return;
  }
  static constexpr struct {
    uint64_t below;
    double divisor;
    const char* unit;
  } kSteps[] = {{1048576, 1024.0, "KB"}, {1073741824, 1048576.0, "MB"}, {UINT64_MAX, 1073741824.0, "GB"}};
  for (const auto& s : kSteps) {
    // The last step takes whatever is left, even the largest value. 1536 passes the first step and
    // gives "  1.5" with "KB".
    if (size < s.below || s.below == UINT64_MAX) {
      std::snprintf(number, n_size, "%5.1f", static_cast<double>(size) / s.divisor);
      std::snprintf(unit, u_size, "%s", s.unit);
      return;
    }
  }
}

int FM_PlaceOf(const OsDeviceEntry* devs, int count, const std::string& folder, std::string* rest) {
  std::string f = folder;
  std::replace(f.begin(), f.end(), '\\', '/');
  // A closing slash on both sides makes the prefix test match whole components, so "/mnt/ab" is
  // not taken as part of "/mnt/a".
  if (f.empty() || f.back() != '/') f += '/';
  struct Place {
    std::string path;
    int position;
  };
  std::vector<Place> sorted;
  for (int i = 0; devs && i < count && i < OS_DEVICES_MAX; ++i) {
    std::string p(devs[i].path, strnlen(devs[i].path, sizeof devs[i].path));
    if (p.empty()) continue;
    if (p.back() != '/') p += '/';
    // The position is held in bits 2 to 7 of the flags: 0x14 gives 5.
    sorted.push_back({p, (devs[i].flags >> 2) & 63});
  }
  // Longest path first, so that "/mnt/usb/" is found before "/", which would match as well.
  std::stable_sort(sorted.begin(), sorted.end(), [](const Place& a, const Place& b) { return a.path.size() > b.path.size(); });
  for (const Place& p : sorted) {
    if (f.compare(0, p.path.size(), p.path) != 0) continue;
    if (rest) {
      *rest = f.substr(p.path.size());
      if (!rest->empty() && rest->back() == '/') rest->pop_back();
    }
    return p.position;
  }
  // With no matching place the whole folder is the rest and the position is 0.
  if (rest) *rest = folder;
  return 0;
}

char* res2str(char* buffer, double resolution, int unit) {
  double v = unit == 5 ? resolution * 25.4 : resolution;
  const double frac = v - std::trunc(v);
  // Values within a thousandth of a whole number print as that number: 11.811 in unit 5 becomes
  // 299.9994 and shows as "300". The buffer must hold 32 bytes.
  if (frac > 0.999 || frac < 0.001) std::snprintf(buffer, 32, "%d", static_cast<int>(std::trunc(v + 0.5)));
  else std::snprintf(buffer, 32, "%.3f", v);
  return buffer;
}

char* dim2str(char* buffer, int pixels, int unit, double resolution) {
  // 300 pixels at resolution 10 give "30.000" in unit 2; unit 3 divides by 25.4 as well. Other
  // units, or a resolution not above 0, print the bare pixel count, which also avoids a division
  // by zero.
  if (unit == 2 && resolution > 0) std::snprintf(buffer, 32, "%.3f", pixels / resolution);
  else if (unit == 3 && resolution > 0) std::snprintf(buffer, 32, "%.3f", pixels / 25.4 / resolution);
  else std::snprintf(buffer, 32, "%d", pixels);
  return buffer;
}

int FileMan(int code) {
  if (code != 3) return 0;
  if (!FileMan_Window) {
    Error("The file manager needs the program's windows");
    return 0;
  }
  return FileMan_Window();
}

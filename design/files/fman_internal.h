// The file manager's core, shared by its window (the interface part) and the
// tests: the type table, the file list with whole names and 64-bit sizes, the
// selection, sort and button rules, the file operations with their progress,
// the places, and the preview thread with the image information.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "zef/zef.h"

// Control ids of the window that the rules name.
enum : int {
  FM_COL_NAME = 311, FM_COL_SIZE = 519, FM_COL_DATE = 520, FM_COL_TYPE = 187,
  FM_TREE_BAR = 517, FM_LIST_BAR = 518, FM_PLACES = 522, FM_PATH = 414,
  FM_NEW_FOLDER = 525, FM_COPY = 523, FM_MOVE = 524, FM_DELETE = 315, FM_LOAD = 24,
  FM_UNITS_LABEL = 527, FM_DIM_UNIT = 306, FM_RES_UNIT = 401,
};

// Limits of the window, each with its reason.
constexpr int FM_TYPES_MAX = 100;      // type table entries (library formats and built-in kinds)
constexpr int FM_COMPANIONS_MAX = 5;   // companion extensions of one format
constexpr int FM_TREE_ROWS_MAX = 2048; // visible tree rows kept
constexpr int FM_LIST_ROWS = 31;       // file rows shown
constexpr int FM_TREE_SHOWN = 20;      // tree rows shown
constexpr size_t FM_PATH_MAX = 1023;   // paths an operation builds; longer ones are refused
constexpr int FM_ICON_W = 276, FM_ICON_H = 246;  // the thumbnail

// Flag bits of FileTypeRec.
constexpr uint32_t FT_EXT_LENGTH = 0xFF;
constexpr uint32_t FT_COMPANION = 0x100;  // never listed
constexpr uint32_t FT_IMAGE = 0x200;      // known to the image-file library

struct FileTypeRec {
  std::string ext;           // without the dot, compared case-insensitively
  std::string desc;          // format name or description; " " for unknown
  std::string companions[FM_COMPANIONS_MAX];  // up to the first empty one
  uint32_t flags = 0;        // FT_* and bits 16-31 the position after sorting
  int position() const { return static_cast<int>(flags >> 16); }
};

// One file of the current folder: its whole name and size.
struct FileListEntry {
  std::string name;
  uint64_t size = 0;
  int64_t time = 0;
  const FileTypeRec* type = nullptr;
  uint8_t selected = 0;
};

// An image format as the type table takes it: name, patterns "*.a|*.b" and
// companion extensions "x|y" (may be empty).
struct FmFormat {
  std::string name;
  std::string patterns;
  std::string companions;
};

// The window's state (kept while the program runs).
struct FileManState {
  std::vector<FileTypeRec> types;   // built once
  FileTypeRec unknown;              // the type of files matching no entry
  std::string cwd;
  std::vector<FileListEntry> files;
  int s_files = 0;       // first shown file row
  int l_sel = -1;        // anchor row, -1 none
  int filesel = 0;       // selected files
  int sort_mode = FM_COL_TYPE;
  int sort_reverse = 0;
  int dim_unit = 0;      // 1 pixels, 2 millimetres, 3 inches
  int res_unit = 0;      // 4 pixels per millimetre, 5 dots per inch
  bool tree_root_selected = true;  // the selected tree node is the root
  int stand_alone = 0;
  // Operation progress.
  uint64_t progress_count = 0, progress_total = 0;
  std::string progress_msg;
};
extern FileManState FM;

// Brings the file manager's state back to that of a fresh start (type table
// included) and stops the preview.
void FM_Reset();

// ---------------------------------------------------------------------------
// Types, list and rules

// Builds the type table from the formats, then the built-in kinds; sorted by
// description (the first entry stays first). Returns the entry count.
int FM_BuildTypes(const std::vector<FmFormat>& formats);
// The type table from the image-file library's formats (first call only).
int SetFtypes();
// The type of a file name: the first entry whose ".ext" ends the name.
const FileTypeRec* FM_TypeOf(const std::string& name);
// Reads the current folder: regular files, whole names, 64-bit sizes,
// companions left out; sorted; nothing selected. -1 when it cannot be read.
int FM_ReadFolder();
// Sorts the list by the sort mode (selection flags kept, anchor reset).
void FM_SortFiles();
// A click on a column button: flips the direction of the current column, or
// makes another the sort column.
void FM_ColumnClick(int id);
// What a column button shows: 0 not sorting, 1 ascending, 2 descending.
int FM_ColumnState(int id);

// Results of a list click.
enum : int { FM_CLICK_NONE = 0, FM_CLICK_SELECTED = 1, FM_CLICK_RENAME = 2 };
// A primary click on list row (the shown row already added); modifiers as
// booleans; double: the toolkit's double-click test.
int FM_ListClick(int row, bool shift, bool command, bool double_click);
// Arrow keys (526 up, 528 down) and page keys (524, 525); true when the list
// changed.
bool FM_Key(int key, bool shift);
// The command buttons' enabled state.
struct FmButtons {
  bool copy, move, remove, load;
};
FmButtons FM_Buttons();
// The size column: number and unit ("%5d" and " ", or "%5.1f" and KB, MB, GB).
void FM_SizeText(uint64_t size, char* number, size_t n_size, char* unit, size_t u_size);

// Places: the longest path that begins the folder wins. *rest gets the rest
// of the folder after it; the entry's position (flags bits 2-7), or 0 with
// the whole folder when none matches.
int FM_PlaceOf(const OsDeviceEntry* devs, int count, const std::string& folder, std::string* rest);

// ---------------------------------------------------------------------------
// Operations (the folder tree and the selected files)

// Progress of an operation in the window: start, end, message, step and stop
// test (1 when the user stopped). Null entries do nothing.
struct FmProgressOps {
  void (*start)();
  void (*end)();
  void (*message)(const char* text);
  int (*step)();
};
extern FmProgressOps FM_Progress;

// The file copy of the window: 0 done, 1 stopped, -1 failed (errno set).
int _copy(const char* source, const char* target);

// One entry of a folder walk.
struct TreeEntry {
  std::string path;
  uint8_t kind;   // 1 folder, 0 file, 2 link
  uint64_t size;  // files only
};
// Lists the folder, its files and links, then each subfolder the same way,
// depth first; never follows a link; skips FIFOs, sockets and devices.
// -1 (errno ENAMETOOLONG) when a path passes FM_PATH_MAX.
int ListTree(const std::string& path, std::vector<TreeEntry>* list);

// Copy (1) or move (0) of the selected files into target (a folder).
// Non-zero when the list must be read again.
int MoveCopyFiles(const std::string& target, int copy);
// The current folder copied into target: 1 done or cancelled at a question,
// -1 failed, stopped or refused.
int CopyTree(const std::string& target, int overwrite_all);
// The current folder moved into target: 1 moved, 0 nothing done, -1 refused
// or failed (reported).
int MoveTree(const std::string& target);
// Deletes the selected files (and companions): 1 done, 0 cancelled.
int DeleteFiles();
// Deletes the current folder's tree (ask: the confirmations): 1 done, 0
// cancelled.
int DeleteTree(int ask);
// Renames list entry index (and its companions): 1 done, 0 refused or failed.
int RenameFile(int index, const std::string& new_name);
// A new folder in the current folder: 1 made, 0 refused or failed.
int FM_NewFolder(const std::string& name);

// ---------------------------------------------------------------------------
// Image information and the preview thread

// 0 idle, 1 running, 2 stop asked, 3 done.
extern std::atomic<int> D_State;
// The thumbnail's colour words 0x00BBGGRR (written by the thread).
extern std::atomic<uint32_t> Icon[FM_ICON_W * FM_ICON_H];

struct FmImageInfo {
  bool valid = false;
  double res_x = 0, res_y = 0;
  int width = 0, height = 0, repeat_width = 0, repeat_height = 0;
  int brick = 0, drop = 0, pair_a = 0, pair_b = 0;
  int colors = 0, layers = 0, colorways = 0;
};
extern FmImageInfo FM_Info;
// The colour bar: up to 276 boxes (x from 0, width, colour word).
struct FmBarBox {
  int x, width;
  uint32_t color;
};
extern std::vector<FmBarBox> FM_Bar;

// Shows a file of the current folder (path given whole), or clears with null.
void StartDisplayImageInfo(const char* path);
void StopDisplayImageInfo();
// The timer's hand-over: true when the thumbnail is to be drawn now.
bool FM_PreviewTick();
// The eight value texts of the information rows (empty when not shown).
void FM_InfoTexts(std::string out[8]);

char* res2str(char* buffer, double resolution, int unit);
char* dim2str(char* buffer, int pixels, int unit, double resolution);

// The window of the interface part: opens, runs until closed; null while no
// interface is installed.
extern int (*FileMan_Window)();

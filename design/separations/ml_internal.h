// Layered composition internals: limits applied to outside input, the
// kernel's random seed for tests, the composition window's rules and the
// order-file parser of the auto-mounter. Private to design/separations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ml {

// The largest image side the image store holds; every extent of the
// composition is computed in 64 bits and checked against it.
constexpr int64_t kMaxSide = int64_t{1} << 20;
// Levels of a flat "#N" entry.
constexpr int kMinLevels = 2;
constexpr int kMaxLevels = 256;
// Noise 0..8 (amplitude 8 x noise).
constexpr int kMaxNoise = 8;

}  // namespace ml

// Seed of the kernel's generator for the next run only (0: a fresh seed from
// the system, which every run takes otherwise). Tests fix it.
extern uint32_t ML_next_seed;

// The reading of one single-ink file's tone: an indexed file through its
// colour table (tone = curve[255 - luminance]), a direct-colour one through
// the curve (curve[luminance]). Luminance as the integer part of the weighted
// sum.
int ML_Luminance(int r, int g, int b);

// ---------------------------------------------------------------------------
// The customer order auto-mounter

namespace tn {

constexpr size_t kLineMax = 118;             // characters of an order line that are read
constexpr size_t kKeyLen = 8;                // order key
constexpr size_t kLayerLen = 8;              // layer name; its first five name the archive
constexpr size_t kArchiveLen = 5;
constexpr size_t kScreenLen = 3;             // screen code
constexpr size_t kColorwayLen = 3;           // colourway name
constexpr size_t kCodeLen = 4;               // colour code per layer
constexpr int kMaxLayers = 32;
constexpr int kMaxColorways = 32;
constexpr size_t kFolderMax = 31;            // colour folder name (a chart file of the chart folder)
constexpr size_t kOrderFileMax = 1u << 20;   // no order file comes near this
constexpr size_t kErrMax = 39;               // errmsg
constexpr size_t kHistoryLineMax = 99;
constexpr size_t kHistoryMax = 100;
constexpr uint64_t kLayerFileMax = uint64_t{1} << 34;  // unpacked size of one layer file

}  // namespace tn

struct TnColorway {
  std::string name;
  std::vector<int> codes;  // one per layer declared before it
};

// One order of an order file, as read: everything it asks for, every name
// already checked, or the reason it cannot be processed.
struct TnOrder {
  std::string key;
  double brick_mm = 0, drop_mm = 0;
  std::string folder;                    // colour folder, empty for none
  std::vector<std::string> layers;       // layer names as written
  std::vector<std::string> screens;      // screen code of each layer
  std::vector<TnColorway> colorways;
  std::string error;                     // non-empty: fails with this text
};

// A name from an order file may become part of a path: not empty, no "/",
// no "..", no control character or NUL, at most max characters.
bool TN_SafeName(std::string_view name, size_t max);
// The order file's bytes as orders (consecutive lines of one key). Empty
// lines are skipped. Never fails: a bad order carries its error.
std::vector<TnOrder> TN_ParseOrders(std::string_view bytes);

// Unpacks from the zip archive at zip_path into folder (which exists and is
// private) the regular files whose names, lower-cased, are in wanted; every
// other entry (folders, links, other names, "../" paths) is skipped. The
// number of files written, or -1 when the archive cannot be read.
int TN_Unzip(const char* zip_path, const char* folder, const std::vector<std::string>& wanted);

// The auto-mounter's state between ticks.
struct TnState {
  int processing = 0;
  std::vector<std::string> history;  // newest first, at most kHistoryMax lines
  int settle_ms = 3000;              // wait after an order is found
  std::vector<std::string> stuck;    // orders that could not be moved: left alone
};
extern TnState TN;
// Shows a text in the window's first (1) or second (2) line; set by the window.
extern void (*TN_ShowLine)(int line, const char* text);
// The interface part's window (Tarnello_ML_Window's codes); null while the
// interface part is not installed.
extern int (*TN_WindowHook)(int code, const char* text);
// Makes "inkjet" and its "done", "errors" and "source" in the Documents
// folder: 0, or -1 when one cannot be made.
int TN_MakeFolders();
// One timer tick: processes the first waiting order. 1 when one was
// processed, 0 when none was waiting (or one is being processed).
int TN_Tick();

// ---------------------------------------------------------------------------
// The composition window's rules

// Table columns: number, colour, file, curve, noise, screen, knock-out, use pivot.
enum : int { ML_COL_NUMBER, ML_COL_COLOR, ML_COL_FILE, ML_COL_CURVE, ML_COL_NOISE, ML_COL_SCREEN,
             ML_COL_KNOCKOUT, ML_COL_PIVOT, ML_COLUMNS };
inline constexpr int ML_ColumnWidths[ML_COLUMNS] = {25, 60, 145, 140, 50, 140, 24, 24};

// Window state beyond the records.
struct MlWindowState {
  int auto_mult = 0;  // a numbered series was added
  int col_mod = 0;    // the user chose a colour
};
extern MlWindowState ML_Win;

// The series pattern of a file name holding "_01.": the name up to "_01",
// "_??", then the name from the "." after "_01" on ("a.b_01.tif" gives
// "a.b_??.tif"). Empty when the name holds no "_01.".
std::string ML_SeriesPattern(std::string_view name);
// Adds the chosen file of folder: its whole numbered series (names of
// listing matching the pattern, in name order) when the name holds "_01."
// and no series was added while other files are listed, else the file
// alone; then reads the information of every new record. The number of
// files added; the list stops at ML_MAX_FILES.
int ML_AddChosen(const std::string& folder, const std::string& name, std::vector<std::string> listing);
// Removes file i (1..ML_nfiles-1); the later ones move up.
void ML_RemoveFile(int i);
// The file and column of a hit box (8 a row): file k / 8 + 1, column k % 8.
// 0 when the box is past the list.
int ML_CellOf(int box, int* column);
// Unless the user chose a colour: hues (i - 1) / (n - 1) at full saturation.
void ML_AutoColors();
// The flag of every file inverted (ML_COL_KNOCKOUT or ML_COL_PIVOT).
void ML_ToggleAll(int column);
// Noise (0..8), screen name or curve path (null: none) of file i, or of every
// file with i = 0.
void ML_SetNoise(int i, int noise);
void ML_SetScreen(int i, const char* name);
void ML_SetCurve(int i, const char* path);
// Rows that fit in a window of that height.
inline int ML_VisibleRows(int window_height) { return (window_height - 48 - 236) / 24; }

// The interface part's window (code 3 runs it: 1 accepted, 0 not); null
// while the interface part is not installed.
extern int (*ML_WindowHook)(int code);

// Loading, saving, importing and exporting the current chart: by name (a
// built-in chart or a file of the colour folder), through the chart chooser,
// and as text. The chooser's window belongs to the interface part, which
// installs ColorChart_ListWindow; its rules (the files offered, the name given
// back) are here.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "design/charts/charts.h"
#include "design/charts/charts_internal.h"
#include "design/files/files.h"
#include "design/shell/shell.h"
#include "design/shell/shellui.h"
#include "platform/platform.h"
#include "msgcat/msgcat.h"
#include "toolkit/xwctl.h"
#include "zef/zef.h"

int (*ColorChart_ListWindow)(const char* title, char* name, int save) = nullptr;
XwMenuItem M_Load[CHART_LOAD_MENU_SIZE];

namespace {

constexpr int kListMax = 127;  // names the chooser offers
constexpr int kMenuFiles = CHART_LOAD_MENU_SIZE - 3;  // records 2..98; the last ends the table

// The files of the load submenu (with extension) and their shown names.
char menu_files[kMenuFiles][40];
char menu_texts[kMenuFiles][40];
int menu_count = 0;

bool Contains(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }

// Reads the chart file of the colour folder named name; null with errno set.
ChartRec* ReadChartFile(const char* name) {
  std::string path = std::string(COLORS_DIRECTORY) + "/" + name;
  const char* p = path.c_str();
  if (Contains(p, ".ATL") || Contains(p, ".atl")) return ATL_Read(p);
  if (Contains(p, ".ACO") || Contains(p, ".aco")) return ACO_Read(p);
  if (!Contains(p, ".XCD") && !Contains(p, ".xcd")) path += ".xcd";
  return static_cast<ChartRec*>(XCD_Read(path.c_str()));
}

// The built-in chart of that name: 1 built, 0 out of memory, -1 not built in.
int BuiltIn(const char* name) {
  if (!*name || std::strcmp(name, "RGB Palette") == 0) return ColorChart_RGBPalette();
  if (std::strcmp(name, "RGB Extended") == 0) return ColorChart_RGBExtended();
  if (std::strcmp(name, "Brenvo RGB Test Page") == 0) return ColorChart_RGBTestPage();
  if (std::strcmp(name, "LCh Chart #1") == 0) return ColorChart_LChChart(1);
  if (std::strcmp(name, "LCh Chart #2") == 0) return ColorChart_LChChart(2);
  return -1;
}

void CopyCut(char* to, size_t size, const char* from) {
  const size_t n = strnlen(from, size - 1);
  std::memmove(to, from, n);
  to[n] = 0;
}

}  // namespace

int ColorChart_Load(const char* name, int append) {
  if (!ColorChart_Proceed()) return -1;
  char chosen[ZEF_DIALOG_PATH] = "";
  if (!name) {
    Menu(10);
    const int ok = ColorChart_List(MSX[278], chosen, 0);
    Menu(11);
    if (!ok) return -1;
    name = chosen;
  }
  const int built = BuiltIn(name);
  if (built == 0) {  // out of memory: the chart there is stays
    errno = ENOMEM;
    Error(nullptr);
    return -1;
  }
  if (built < 0) {
    ChartRec* block = ReadChartFile(name);
    if (block && !ColorChart_Take(block, append)) {
      std::free(block);
      block = nullptr;
      errno = ZEF_ERR_DAMAGED;  // counts or pages the chart cannot hold
    }
    if (!block && !ColorChart_RGBPalette()) {
      // A file that cannot be read gives the built-in palette in its place,
      // without a message (unsaved changes were confirmed above); only a
      // palette that finds no memory is reported.
      errno = ENOMEM;
      Error(nullptr);
      return -1;
    }
  }
  if (!append) {
    if (name != Cfg.chart_name) CopyCut(Cfg.chart_name, sizeof Cfg.chart_name, name);
    CopyCut(C_Name, sizeof C_Name, *name ? name : "RGB Palette");
    if (char* dot = std::strrchr(C_Name, '.')) *dot = 0;
  }
  C_Zoom = 1;
  C_ox = C_oy = 0;
  C_PageStart = 0;
  C_CurSel = -1;
  ChartEntry* e = ChartEntries(Chart);
  C_Current = e;
  for (int i = 0; i < Chart->count; ++i)
    if (charts::Kind(e[i]) >= 6) e[i].flags = static_cast<uint8_t>(e[i].flags & ~CHART_IN_USE);
  ColorChart_Resize();
  ColorChart(5);
  return 1;
}

int ColorChart_SaveAs(const char* path) {
  if (!Chart || !path) return 0;
  std::string full = path;
  if (!Contains(path, ".xcd") && !Contains(path, ".XCD")) full += ".xcd";
  if (XCD_Write(full.c_str(), Chart) != 0) {
    Error(nullptr);
    return 0;
  }
  C_Modified = 0;
  return 1;
}

int ColorChart_Save() {
  if (!Chart) return 0;
  char name[ZEF_DIALOG_PATH];
  std::string path;
  Menu(10);
  for (;;) {
    name[0] = 0;
    if (!ColorChart_List(MSX[277], name, 1)) {
      Menu(11);
      return 0;
    }
    path = std::string(COLORS_DIRECTORY) + "/" + name;
    if (OverWrite(path.c_str())) break;
  }
  Menu(11);
  // The chart is written into the user's colour folder only; the
  // installation's factory folder is never written.
  return ColorChart_SaveAs(path.c_str());
}

int ColorChart_List(const char* title, char* name, int save) {
  if (!ColorChart_ListWindow || !name) return 0;
  return ColorChart_ListWindow(title, name, save);
}

OsFileEntry* ColorChart_ListFiles(int save, int* count) {
  *count = 0;
  OsFileEntry* list = OS_ListDir(COLORS_DIRECTORY, save ? "*.xcd" : "*.xcd|*.atl|*.aco", count,
                                 OS_LIST_FILES, OS_SORT_NAME | OS_SORT_WHOLE);
  if (list && *count > kListMax) *count = kListMax;
  return list;
}

int ColorChart_ListResult(const char* typed, int save, char* name, size_t size) {
  if (!typed || !name || size == 0) return 0;
  // A name is a file of the colour folder: nothing that leaves it.
  if (!*typed || std::strchr(typed, '/') || std::strcmp(typed, ".") == 0 ||
      std::strcmp(typed, "..") == 0)
    return 0;
  std::string result = typed;
  if (save && !Contains(typed, ".xcd")) result += ".xcd";
  if (result.size() + 1 > size) return 0;
  std::memcpy(name, result.c_str(), result.size() + 1);
  return 1;
}

void ColorChart_ListOpen(ChartListState* state, int save) {
  *state = ChartListState{};
  state->save = save;
  state->last_row = -1;
  state->files = ColorChart_ListFiles(save, &state->count);
}

void ColorChart_ListClose(ChartListState* state) {
  state->files = OS_ListFree(state->files);
  state->count = 0;
}

int ColorChart_ListRow(ChartListState* state, int row) {
  if (row < 0 || row >= state->count) return 0;
  state->ok = 1;
  CopyCut(state->name, sizeof state->name, state->files[row].name);
  const int again = row == state->last_row;
  state->last_row = row;
  return again;
}

void ColorChart_ListTyped(ChartListState* state, const char* text) {
  CopyCut(state->name, sizeof state->name, text ? text : "");
  state->ok = state->name[0] != 0;
  state->last_row = -1;
}

void ColorChart_BuildLoadMenu() {
  // The built menu stays attached to the table's first record.
  void* built = M_Load[0].menu;
  const uint32_t built_flag = M_Load[0].flags & XM_BUILT;
  for (XwMenuItem& m : M_Load) m = XwMenuItem{};
  M_Load[0] = {"RGB Palette", built_flag, CHART_LOAD_MENU_ID, built};
  int count = 0;
  OsFileEntry* list = OS_ListDir(COLORS_DIRECTORY, "*.xcd|*.aco", &count, OS_LIST_FILES,
                                 OS_SORT_NAME | OS_SORT_WHOLE);
  menu_count = count < kMenuFiles ? count : kMenuFiles;
  if (list && menu_count > 0) {
    M_Load[1] = {"", 0, CHART_LOAD_MENU_ID + 1, nullptr};
    for (int k = 0; k < menu_count; ++k) {
      CopyCut(menu_files[k], sizeof menu_files[k], list[k].name);
      CopyCut(menu_texts[k], sizeof menu_texts[k], list[k].name);
      if (char* dot = std::strrchr(menu_texts[k], '.')) *dot = 0;
      M_Load[2 + k] = {menu_texts[k], 0, CHART_LOAD_MENU_ID + 2 + k, nullptr};
    }
  } else {
    menu_count = 0;
  }
  OS_ListFree(list);
}

int ColorChart_LoadMenuChoice(int id) {
  const int j = id - CHART_LOAD_MENU_ID;
  if (j == 0) return ColorChart_Load("RGB Palette", 0);
  if (j < 2 || j - 2 >= menu_count || !M_Load[j].text || !M_Load[j].text[0]) return 0;
  return ColorChart_Load(menu_files[j - 2], 0);
}

int ColorChart_ImportFile(const char* path, int type) {
  ChartRec header{};
  if (Chart) header = *Chart;
  ChartRec* block = nullptr;
  int bad_line = 0;
  const int result = ColorChart_ReadText(path, type, header, &block, &bad_line);
  if (result < 0) {
    Error(nullptr);  // the chart stays as it was
    return -1;
  }
  ChartRec* old = Chart;
  Chart = block;
  std::free(old);
  C_Name[0] = 0;
  C_PageStart = 0;
  C_CurSel = -1;
  C_Current = ChartEntries(Chart);
  C_NumPages = Chart->count / (Chart->columns * Chart->rows);  // the reader gives a grid
  C_Modified = 1;
  if (result == 0) Error(MSX[133]);
  ColorChart(5);
  return result;
}

void ColorChart_ImportData() {
  char path[ZEF_DIALOG_PATH] = "";
  static char folder[ZEF_DIALOG_PATH] = "";
  if (!ZK_OpenFileDialog(MSX[634], path, folder, "*")) return;
  // The file dialog has no typed filters: the type is chosen next from a
  // pop-up menu of the seven (none chosen: nothing is imported).
  static XwMenuItem types[CHART_TEXT_TYPES + 1] = {};
  if (!types[0].text)
    for (int k = 0; k < CHART_TEXT_TYPES; ++k) types[k] = {ChartTextTypes[k], 0, k + 1, nullptr};
  const int type = ShellUI_Get()->popup_menu(types) - 1;
  if (type < 0 || type >= CHART_TEXT_TYPES) return;
  std::string name = path;
  const size_t slash = name.rfind('/');
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (base.find('.') == std::string::npos) name += ".txt";
  else if (!base.empty() && base.back() == '.') name += "txt";
  ColorChart_ImportFile(name.c_str(), type);
}

void ColorChart_ExportData() {
  if (!Chart || !C_Name[0]) return;
  // The chart name up to its first ".", as a file of the current folder.
  std::string file = C_Name;
  const size_t slash = file.rfind('/');
  if (slash != std::string::npos) file.erase(0, slash + 1);
  const size_t dot = file.find('.');
  if (dot != std::string::npos) file.erase(dot);
  if (file.empty()) return;
  file += ".txt";
  if (ColorChart_WriteText(file.c_str(), C_Name, Chart) != 0) Error(nullptr);
}

// Tool options, the fill state and the drawing status line of the drawing
// tools: which option of each tool's table is marked, Tab and the pop-up that
// change it, the filled/outline state of the closed shapes, and the cursors
// of a rectangle's nine handles. The option tables are the shell's menus.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "design/drawing/drawing_internal.h"
#include "design/drawing/drawopts.h"
#include "design/shell/menus.h"
#include "design/shell/shell_services.h"
#include "design/shell/shellui.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"

// Changes which radio item of a tool's menu table is marked and the shared filled/outline flag,
// then repaints what shows them. A tool hands ShowDrawStatus its title, table and kind; null or 0
// there keeps the last value, so Tab and fill changes can refresh the line without knowing the
// tool. Title and table are kept as pointers and must outlive their use. Marks are written by
// DW_MarkOption, which also updates the menu and Pen_mode.
int CS_CORNER[10] = {};
int FillMode = 0;
XwMenuItem* DrawOptions = nullptr;

namespace {

const char* status_title = nullptr;
int status_mode = 0;

// Appends text lowered to the line.
void AppendLower(char* line, size_t size, const char* text) {
  size_t n = std::strlen(line);
  // Stops one byte short of size to leave room for the terminator, so long text is cut; a null
  // text adds nothing.
  for (const char* c = text ? text : ""; *c && n + 1 < size; ++c)
    line[n++] = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  line[n] = 0;
}

}  // namespace

void DW_OptionsReset() {
  FillMode = 0;
  DrawOptions = nullptr;
  status_title = nullptr;
  status_mode = 0;
}

void ZK_init_cursors() {
  static constexpr int kCursors[10] = {0, 14, 9, 15, 11, 7, 10, 12, 8, 13};
  std::memcpy(CS_CORNER, kCursors, sizeof CS_CORNER);
}

int DW_MarkedOption(const XwMenuItem* table) {
  if (!table) return 0;
  for (int i = 0; table[i].text; ++i)
    if ((table[i].flags & XM_RADIO_ITEM) && (table[i].flags & XM_CHECKED)) return static_cast<int>(table[i].id);
  return 0;
}

void DW_MarkOption(XwMenuItem* table, int id) {
  if (!table) return;
  for (int i = 0; table[i].text; ++i) {
    if (!(table[i].flags & XM_RADIO_ITEM)) continue;
    const uint32_t flags = table[i].id == id ? (table[i].flags | XM_CHECKED) : (table[i].flags & ~XM_CHECKED);
    // Only items whose mark changes reach the menu: moving from 141 to 142 sends two updates. An
    // id that is not in the table clears the mark.
    if (flags == table[i].flags) continue;
    table[i].flags = flags;
    ShellUI_Get()->menu_item(table, table[i].id, flags, nullptr);
  }
  if (table == Pen_opt) Pen_mode = DW_MarkedOption(Pen_opt);
}

int GetFillMode() {
  // Shade mode stores the filled state here, so shapes stay filled after another mode is chosen,
  // until SetFillMode changes it.
  if (Dw.settings.func == DW_MODE_SHADE) FillMode = 1;
  return FillMode + 1;
}

void SetFillMode(int value) {
  // 7 toggles, so 1 becomes 0; other values give filled when non-zero and outline for 0.
  FillMode = value == 7 ? !FillMode : (value != 0);
  if (Dw.settings.func == DW_MODE_SHADE) FillMode = 1;
  ToolBar(6);
  ShowDrawStatus(nullptr, nullptr, 0);
  ShellUI_Get()->set_event(DW_EVENT_FILL_MODE, -1);
}

int DW_StatusLine(char* line, size_t size) {
  if (!line || size == 0) return 0;
  line[0] = 0;
  if (!status_title) return 0;
  const XwMenuItem* marked = nullptr;
  for (int i = 0; DrawOptions && DrawOptions[i].text; ++i)
    if ((DrawOptions[i].flags & XM_RADIO_ITEM) && (DrawOptions[i].flags & XM_CHECKED)) marked = &DrawOptions[i];
  std::snprintf(line, size, "%s: ", status_title);
  AppendLower(line, size, marked ? marked->text : "");
  AppendLower(line, size, " ");
  if (status_mode == 2 && GetFillMode() == 2) AppendLower(line, size, MSX[496]);
  if (status_mode == 3 && GetPenMode()) AppendLower(line, size, MSX[622]);
  if (status_mode == 4 && GetReserveFillMode()) AppendLower(line, size, MSX[615]);
  if (const char* name = GetFunctionName()) {
    const size_t n = std::strlen(line);
    if (n + 1 < size) std::snprintf(line + n, size - n, " - %s", name);
  }
  return 1;
}

void ShowDrawStatus(const char* title, XwMenuItem* options, int kind) {
  if (ActFunc < DW_FUNC_PEN || ActFunc > DW_FUNC_FILL) return;
  if (title) status_title = title;
  if (options) DrawOptions = options;
  if (kind) status_mode = kind;
  // Static because StatusBar gets only the address, as an integer; the next call overwrites the
  // text.
  static char line[512];
  if (DW_StatusLine(line, sizeof line)) StatusBar(reinterpret_cast<intptr_t>(line));
}

void SetNextDrawOption() {
  if (!DrawOptions || !DrawOptions[0].text) return;
  int marked = -1, count = 0;
  for (int i = 0; DrawOptions[i].text; ++i, ++count)
    if ((DrawOptions[i].flags & XM_RADIO_ITEM) && (DrawOptions[i].flags & XM_CHECKED)) marked = i;
  int next = marked;
  for (int k = 0; k < count; ++k) {
    // Wraps past the end and steps over separators: with radio items at 0, 1 and 3 and 1 marked,
    // it tries 2, then takes 3. With nothing marked, -1 makes the search start at 0.
    next = (next + 1) % count;
    if (DrawOptions[next].flags & XM_RADIO_ITEM) break;
  }
  if (next >= 0) DW_MarkOption(DrawOptions, static_cast<int>(DrawOptions[next].id));
  ShowDrawStatus(nullptr, nullptr, 0);
}

void SelectDrawOption() {
  if (!DrawOptions) return;
  const int chosen = ShellUI_Get()->popup_menu(DrawOptions);
  if (chosen > 0) DW_MarkOption(DrawOptions, chosen);
}

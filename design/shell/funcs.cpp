// Function codes: the main loop, which runs the current function, and the
// menu handler, which runs short commands at once and hands the others to
// the loop. Both are driven by one table each.
#include <cstdlib>
#include <cstring>

#include "design/shell/shell_internal.h"
#include "design/areas/areas.h"
#include "design/charts/charts.h"
#include "design/colors/colors.h"
#include "design/dodazuvezoz/dodazuvezoz.h"
#include "design/drawing/drawing.h"
#include "design/files/files.h"
#include "design/files/files_services.h"
#include "design/imagestore/layers.h"
#include "design/imagestore/undo.h"
#include "design/printclient/printclient.h"
#include "design/separations/separations.h"
#include "design/shell/menus.h"
#include "design/shell/shell.h"
#include "design/shell/view.h"

// Dispatches numeric command codes to handlers through two tables searched by code range.
// MainMenuSelect takes a chosen code: it handles the ranges from 65000 up itself, runs a kMenu
// entry at once, and passes the rest to SetFunction. MainLoopStep runs the kLoop entry for
// ActFunc, and the entry's kind decides whether ActFunc stays, is cleared or goes back to
// RememberedFunction. Both sides share ActFunc and FuncParm, so a menu handler sets FuncParm
// before it calls SetFunction.
int32_t RememberedFunction = 0;
// Called with the code and a name before a handler runs; a return of 0 skips the handler. Null
// means that handlers run unasked.
int (*FUNC_Trace)(int code, const char* name) = nullptr;

// Code 0 has no entry in kLoop, so after a reset the loop waits for an event. The trace hook is
// dropped as well.
void FUNC_Reset() {
  ActFunc = 0;
  FuncParm = 0;
  RememberedFunction = 0;
  FUNC_Trace = nullptr;
}

// Choosing an active tool by its own code again, such as 127 while 127 runs, calls
// SelectDrawOption first. An option code such as 141 differs from its tool 127, so that call is
// skipped: the option is already chosen.
void SetDrawFunction(int code, int tool) {
  if (code == tool && ActFunc == tool) SelectDrawOption();
  SetFunction(tool, 1);
}

void ToolNotAvailable(const char* name) {
  SetFunction(127, 0);
  NotAvailable(name);
}

namespace {

// Codes 642 to 651 stand for entries 0 to 9, so 645 opens entry 3. An index outside the list or an
// empty entry leaves Gl.image_path alone.
void OpenRecent(int code) {
  const int n = code - 642;
  if (n < 0 || n >= RECENT_FILES || !RecentFilesList[n][0]) return;
  char path[RECENT_PATH_SIZE];
  // The whole slot is copied and its last byte forced to zero, so strlen stays inside the local
  // buffer even when the slot has no terminator.
  std::memcpy(path, RecentFilesList[n], sizeof path);
  path[sizeof path - 1] = 0;
  std::memcpy(Gl.image_path, path, std::strlen(path) + 1);
  LoadImage(path, 4, 0);
}

void Layers95(int) {
  if (Image.n_layers > 0) Q_Regen(0);
  else RegenPalette(0);
}

// The main loop's table.
const FuncEntry kLoop[] = {
    {14, 14, FUNC_ONESHOT, "Convto_bilevel", [](int) { Convto_bilevel(); }},
    {15, 15, FUNC_ONESHOT, "Convto_grays", [](int) { Convto_grays(); }},
    {16, 16, FUNC_ONESHOT, "Convto_color", [](int) { Convto_color(); }},
    {17, 17, FUNC_ONESHOT, "Convto_fullcolor", [](int) { Convto_fullcolor(); }},
    {18, 18, FUNC_ONESHOT, "Convto_cmyk", [](int) { Convto_cmyk(1); }},
    {19, 19, FUNC_ONESHOT, "DQ_Main", [](int) { DQ_Main(0); }},
    {20, 23, FUNC_ONESHOT, "ImportImage", [](int c) { ImportImage(nullptr, c); }},
    {24, 24, FUNC_ONESHOT, "LoadImage", [](int) { LoadImage(nullptr, 2, 0); }},
    {26, 26, FUNC_ONESHOT, "NewImage", [](int) { NewImage(); }},
    {27, 27, FUNC_ONESHOT, "ML_Main", [](int) { ML_Main(); }},
    {28, 28, FUNC_ONESHOT, "MF_Main", [](int) { MF_Main(); }},
    {33, 33, FUNC_ONESHOT, "CreateLines", [](int) { CreateLines(3); }},
    {35, 36, FUNC_ONESHOT, "Cut_Image", [](int c) { Cut_Image(c - 35); }},
    {37, 37, FUNC_ONESHOT, "Cut_Trim", [](int) { Cut_Trim(); }},
    {38, 38, FUNC_ONESHOT, "Cut_Mask", [](int) { Cut_Mask(); }},
    {39, 41, FUNC_ONESHOT, "Insert_Remove", [](int c) { Insert_Remove(1, c - 39); }},
    {42, 44, FUNC_ONESHOT, "Insert_Remove", [](int c) { Insert_Remove(0, c - 42); }},
    {51, 51, FUNC_ONESHOT, "ChangeResolution", [](int) { ChangeResolution(); }},
    {52, 52, FUNC_ONESHOT, "New_Origin", [](int) { New_Origin(); }},
    {55, 55, FUNC_ONESHOT, "MakeRepeat", [](int) { MakeRepeat(); }},
    {56, 56, FUNC_ONESHOT, "MakeRepeat_Raso", [](int) { MakeRepeat_Raso(); }},
    {57, 57, FUNC_ONESHOT, "Repeat", [](int) { Repeat(); }},
    {58, 58, FUNC_ONESHOT, "Rotate", [](int) { Rotate(); }},
    {59, 59, FUNC_ONESHOT, "Resize", [](int) { Resize(); }},
    {60, 60, FUNC_ONESHOT, "Mirror", [](int) { Mirror(); }},
    {61, 61, FUNC_ONESHOT, "CircularDistorsion", [](int) { CircularDistorsion(); }},
    {62, 62, FUNC_ONESHOT, "Frame", [](int) { Frame(); }},
    {63, 63, FUNC_ONESHOT, "Skeleton", [](int) { Skeleton(); }},
    {64, 64, FUNC_ONESHOT, "Matte", [](int) { Matte(); }},
    {83, 83, FUNC_ONESHOT, "PercentColor", [](int) { PercentColor(3); }},
    {84, 85, FUNC_TOOL, "col_change", [](int c) { col_change(c - 84); }},
    {86, 86, FUNC_TOOL, "col_manual_reduct", [](int) { col_manual_reduct(); }},
    {87, 87, FUNC_ONESHOT, "col_octree", [](int) { col_octree(); }},
    {88, 88, FUNC_TOOL, "col_group", [](int) { col_group(); }},
    {89, 89, FUNC_TOOL, "col_remove", [](int) { col_remove(); }},
    {90, 90, FUNC_COLORWAYS, "CW_Main", [](int) { CW_Main(3); }},
    {91, 91, FUNC_ONESHOT, "ColorFilters", [](int) { ColorFilters(); }},
    {93, 93, FUNC_TOOL, "col_swap", [](int) { col_swap(); }},
    {94, 94, FUNC_ONESHOT, "col_sort", [](int) { col_sort(); }},
    {95, 95, FUNC_ONESHOT, "Q_Regen", Layers95},
    {98, 98, FUNC_ONESHOT, "col_reduct", [](int) { col_reduct(); }},
    {99, 99, FUNC_ONESHOT, "LayerProperties", [](int) { LayerProperties(2); }},
    {102, 102, FUNC_ONESHOT, "Q_Clear_Selected", [](int) { Q_Clear_Selected(1); }},
    {103, 103, FUNC_ONESHOT, "ClearLayersOverlay", [](int) { ClearLayersOverlay(3); }},
    {104, 104, FUNC_ONESHOT, "Q_Remove_Selected", [](int) { Q_Remove_Selected(1); }},
    {105, 105, FUNC_ONESHOT, "MergeLayers", [](int) { MergeLayers(0); }},
    {106, 106, FUNC_RESUME, "SortLayers", [](int) { SortLayers(); }},
    {127, 127, FUNC_TOOL, "DwPen", [](int) { DwPen(); }},
    {128, 128, FUNC_TOOL, "DwLine", [](int) { DwLine(); }},
    {129, 129, FUNC_TOOL, "DwRect", [](int) { DwRect(); }},
    {130, 130, FUNC_TOOL, "DwPolygon", [](int) { DwPolygon(); }},
    {131, 131, FUNC_TOOL, "DwArc", [](int) { DwArc(); }},
    {132, 132, FUNC_TOOL, "DwCircle", [](int) { DwCircle(); }},
    {133, 133, FUNC_TOOL, "DwEllipse", [](int) { DwEllipse(); }},
    {134, 134, FUNC_TOOL, "DwCurve", [](int) { DwCurve(); }},
    {135, 135, FUNC_TOOL, "DwFill", [](int) { DwFill(); }},
    {136, 136, FUNC_TOOL, "Import_area", [](int) { Import_area(FuncParm); }},
    {177, 178, FUNC_TOOL, "Define_area", [](int c) { Define_area(c - 177); }},
    {181, 181, FUNC_TOOL, "Area_Manager", [](int) { Area_Manager(); }},
    {396, 396, FUNC_ONESHOT, "LayerProperties", [](int) { LayerProperties(3); }},
    {491, 491, FUNC_ONESHOT, "MergeLayers", [](int) { MergeLayers(1); }},
    {501, 501, FUNC_TOOL, "DwText", [](int) { DwText(); }},
    {533, 533, FUNC_ONESHOT, "FileMan", [](int) { FileMan(3); }},
    {642, 651, FUNC_ONESHOT, "LoadRecent", OpenRecent},
};

// A refusal leaves the current function as it was. The codes that come here, 20 to 24 and 642 to
// 651, are also in kLoop, where the import or load itself takes place.
void AskThenSet(int code) {
  if (Proceed()) SetFunction(code, 1);
}

// Checks the radio item whose id is code and unchecks the other radio items, up to the entry with
// null text that ends the table. A code that matches no radio item leaves them all unchecked.
void Radio(XwMenuItem* table, int code) {
  for (int p = 0; table[p].text; ++p) {
    if (!(table[p].flags & XM_RADIO_ITEM)) continue;
    const uint32_t flags = table[p].id == code ? (table[p].flags | XM_CHECKED)
                                               : (table[p].flags & ~XM_CHECKED);
    // The interface is told only about items whose flags change, so choosing the option that is
    // already marked sends no update.
    if (flags != table[p].flags) {
      table[p].flags = flags;
      ShellUI_Get()->menu_item(table, table[p].id, flags, nullptr);
    }
  }
}

void ClearRadio(XwMenuItem* table) {
  for (int p = 0; table[p].text; ++p)
    if (table[p].flags & XM_CHECKED) {
      table[p].flags &= ~XM_CHECKED;
      ShellUI_Get()->menu_item(table, table[p].id, table[p].flags, nullptr);
    }
}

// Marks the option in its tool's menu, then selects the tool. Code 150 falls in the run 149 to
// 151, so Rect_opt gets its mark on 150 and tool 129 is selected.
void ToolOption(int code) {
  struct Run {
    int first, last, tool;
    XwMenuItem* table;
  };
  // The runs have to cover each code that kMenu sends here, 141 to 171 and 307 to 309; a code
  // outside them does nothing.
  const Run runs[] = {{141, 143, 127, Pen_opt},    {144, 148, 128, Line_opt},
                      {149, 151, 129, Rect_opt},   {152, 157, 130, Poly_opt},
                      {307, 307, 130, Poly_opt},   {158, 160, 131, Arc_opt},
                      {161, 164, 132, Circle_opt}, {165, 166, 133, Ellipse_opt},
                      {167, 169, 134, Spline_opt}, {308, 309, 134, Spline_opt},
                      {170, 171, 135, Fill_opt}};
  for (const Run& r : runs)
    if (code >= r.first && code <= r.last) {
      Radio(r.table, code);
      SetDrawFunction(code, r.tool);
      return;
    }
}

// The popup's result is itself a function code; zero or a negative result changes nothing.
void PopupThenSet(int code) {
  XwMenuItem* table = code == 173 ? Cut_mode : code == 174 ? Insert_mode : Remove_mode;
  const int chosen = ShellUI_Get()->popup_menu(table);
  if (chosen > 0) SetFunction(chosen, 1);
}

// Sets the FuncParm that kLoop's entry 136 passes to Import_area. Image types 3 and 6 ask first:
// 66 gives 1 and another choice 0, in line with kMenu's entry for 65 and 66, which stores code -
// 65. Other types use 1 unasked.
void AreaLoad(int) {
  FuncParm = 1;
  if (Image.image_type == 3 || Image.image_type == 6) {
    const int chosen = ShellUI_Get()->popup_menu(M_Area_load_mode);
    if (chosen == 0) return;
    FuncParm = chosen == 66 ? 1 : 0;
  }
  SetFunction(136, 1);
}

// The first choice of 177 or 178 clears the menu's marks and starts the function. Choosing it
// again while it is active opens the popup, and the mode picked there is marked before the
// function is set again.
void AreaDefine(int code) {
  XwMenuItem* table = code == 177 ? M_Area_def_mode : M_Area_cut_mode;
  ClearRadio(table);
  if (ActFunc == code) {
    const int chosen = ShellUI_Get()->popup_menu(table);
    if (chosen == 0) return;
    Radio(table, chosen);
  }
  SetFunction(code, 1);
}

// Code 361 handles the active area, and 510 goes through the areas from 0 to Next_area - 1. The
// selection is dropped afterwards, and the bound is shown again only after the display update.
void Iconify(int code) {
  DisplayImage(0);
  if (code == 361) {
    Iconify_area(Active_area);
  } else {
    for (int i = 0; i < Next_area; ++i) Iconify_area(i);
  }
  Select_area(-1);
  Area_HideBound();
  UpdateDisplay(0);
  Area_ShowBound();
}

// With no extra record or a zero step there is no grid to toggle, so SetupGrid is called. The null
// test comes first because the product reads through extra. Otherwise only bit 0 of grid_flags
// flips.
void Grid(int) {
  if (!Image.extra || Image.extra->grid_step_x * Image.extra->grid_step_y == 0) {
    SetupGrid();
  } else {
    Image.extra->grid_flags ^= 1;
  }
  ToolBar(6);
}

void RepeatView(int) {
  Image.repeat_view = Image.repeat_view == 0 ? 2 : 0;
  ToolBar(6);
  UpdateRepeat();
  wdx_update();
}

// The preference bit is flipped before the layout call, and SetFullScreen receives 1 whichever way
// the flag went. The cast is needed because the exclusive or is computed as int.
void ToggleFlag(int code) {
  const uint16_t bit = code == 117 ? PREFS_RULERS : code == 118 ? PREFS_SCROLLBARS : PREFS_FULLSCREEN;
  Cfg.flags = static_cast<uint16_t>(Cfg.flags ^ bit);
  if (code == 119) SetFullScreen(1);
  else SetWindowsLayout();
}

// Some codes are in both tables: 127 to 135 only choose the tool here and draw from kLoop, while
// 57 to 60 do their work directly. Codes 0 and 120 have empty handlers so that MainMenuSelect
// stops at them instead of calling SetFunction. An entry above 676 also needs the limit in
// FUNC_MenuEntry raised.
const FuncEntry kMenu[] = {
    {0, 0, FUNC_IMMEDIATE, "nothing", [](int) {}},
    {11, 11, FUNC_IMMEDIATE, "ChangePreferences", [](int) { ChangePreferences(3); }},
    {20, 24, FUNC_IMMEDIATE, "Proceed", AskThenSet},
    {25, 25, FUNC_IMMEDIATE, "SaveImage", [](int) { SaveImage(nullptr, SAVE_AS); }},
    {29, 29, FUNC_IMMEDIATE, "PrintDialog", [](int) { PrintDialog(0, 0, 0, 0, 0); }},
    {31, 31, FUNC_IMMEDIATE, "ImageInfo", [](int) { ImageInfo(3); }},
    {32, 32, FUNC_IMMEDIATE, "End", [](int) { End(0); }},
    {34, 34, FUNC_IMMEDIATE, "Caleidoscopio", [](int) { Caleidoscopio(3); }},
    {45, 45, FUNC_IMMEDIATE, "ToggleMask", [](int) { ToggleMask(); }},
    {46, 48, FUNC_IMMEDIATE, "ModifyMask", [](int c) { ModifyMask(c - 46); ToolBar(6); }},
    {49, 49, FUNC_IMMEDIATE, "RecolorMask",
     [](int) { RecolorMask(Dw.settings.func == DW_MODE_MASK ? Cfg.mask_color_2 : Cfg.mask_color_1); }},
    {50, 50, FUNC_IMMEDIATE, "AssignPivot", [](int) { AssignPivot(); }},
    {53, 53, FUNC_IMMEDIATE, "SetupGrid", [](int) { SetupGrid(); }},
    {54, 54, FUNC_IMMEDIATE, "SetupRepeat", [](int) { SetupRepeat(); }},
    {57, 57, FUNC_IMMEDIATE, "Repeat", [](int) { Repeat(); }},
    {58, 58, FUNC_IMMEDIATE, "Rotate", [](int) { Rotate(); }},
    {59, 59, FUNC_IMMEDIATE, "Resize", [](int) { Resize(); }},
    {60, 60, FUNC_IMMEDIATE, "Mirror", [](int) { Mirror(); }},
    {65, 66, FUNC_IMMEDIATE, "Import_area", [](int c) { FuncParm = c - 65; SetFunction(136, 1); }},
    {67, 69, FUNC_IMMEDIATE, "Define_area", [](int c) { Radio(M_Area_def_mode, c); SetFunction(177, 1); }},
    {70, 72, FUNC_IMMEDIATE, "Define_area", [](int c) { Radio(M_Area_cut_mode, c); SetFunction(178, 1); }},
    {73, 74, FUNC_IMMEDIATE, "Remove_area", [](int c) { Remove_area(c - 73); }},
    {75, 75, FUNC_IMMEDIATE, "Place_area", [](int) { Place_area(Active_area); }},
    {76, 76, FUNC_IMMEDIATE, "Place_area",
     [](int) { for (int i = 0; i < Next_area; ++i) Place_area(i); }},
    {77, 77, FUNC_IMMEDIATE, "Place_background", [](int) { Place_background(Active_area); }},
    {78, 78, FUNC_IMMEDIATE, "Save_area", [](int) { Save_area(); }},
    {79, 79, FUNC_IMMEDIATE, "Duplicate_area", [](int) { Duplicate_area(1); }},
    {80, 80, FUNC_IMMEDIATE, "TraspTable", [](int) { TraspTable(7); }},
    {81, 81, FUNC_IMMEDIATE, "MoveToPivot", [](int) { MoveToPivot(); }},
    {82, 82, FUNC_IMMEDIATE, "Place_circular", [](int) { Place_circular(); }},
    {92, 92, FUNC_IMMEDIATE, "ColorTable_Import", [](int) { ColorTable_Import(); }},
    {107, 107, FUNC_IMMEDIATE, "CoordsPanel", [](int) { CoordsPanel(7, 0); }},
    {109, 109, FUNC_IMMEDIATE, "ColorChart", [](int) { ColorChart(7); }},
    {110, 110, FUNC_IMMEDIATE, "CurrentColor", [](int) { CurrentColor(7, 0); }},
    {111, 111, FUNC_IMMEDIATE, "Orient",
     [](int) { ShellUI_Get()->set_event(0, -1); if (Image.state) Orient(7); }},
    {112, 112, FUNC_IMMEDIATE, "RasterPanel", [](int) { RasterPanel(7); }},
    {113, 113, FUNC_IMMEDIATE, "ZK_ColorTable", [](int) { ZK_ColorTable(7); }},
    {114, 114, FUNC_IMMEDIATE, "GraphicContext", [](int) { GraphicContext(7); }},
    {115, 115, FUNC_IMMEDIATE, "RepeatFrame",
     [](int) { Gl.repeat_frame_on = !Gl.repeat_frame_on; UpdateDisplay(1); }},
    {116, 116, FUNC_IMMEDIATE, "PivotMark",
     [](int) { Gl.pivot_mark_on = !Gl.pivot_mark_on; UpdateDisplay(1); }},
    {117, 119, FUNC_IMMEDIATE, "SetWindowsLayout", ToggleFlag},
    {120, 120, FUNC_IMMEDIATE, "nothing", [](int) {}},
    {121, 121, FUNC_IMMEDIATE, "ChangeCmapDensity", [](int) { ChangeCmapDensity(); }},
    {122, 122, FUNC_IMMEDIATE, "ViewTextData", [](int) { ViewTextData(3, 1); }},
    {127, 135, FUNC_IMMEDIATE, "SetDrawFunction", [](int c) { SetDrawFunction(c, c); }},
    {136, 136, FUNC_IMMEDIATE, "Import_area", [](int) { FuncParm = 1; SetFunction(136, 1); }},
    {137, 137, FUNC_IMMEDIATE, "Undo", [](int) { Undo(); }},
    {138, 138, FUNC_IMMEDIATE, "Redo", [](int) { Redo(); }},
    {139, 139, FUNC_IMMEDIATE, "Grid", Grid},
    {140, 140, FUNC_IMMEDIATE, "UpdateRepeat", RepeatView},
    {141, 171, FUNC_IMMEDIATE, "ToolOption", ToolOption},
    {172, 172, FUNC_IMMEDIATE, "SetFillMode", [](int) { SetFillMode(7); }},
    {173, 175, FUNC_IMMEDIATE, "PopupMode", PopupThenSet},
    {176, 176, FUNC_IMMEDIATE, "Import_area", AreaLoad},
    {177, 178, FUNC_IMMEDIATE, "Define_area", AreaDefine},
    {179, 179, FUNC_IMMEDIATE, "TraspTable", [](int) { TraspTable(7); }},
    {307, 309, FUNC_IMMEDIATE, "ToolOption", ToolOption},
    {361, 361, FUNC_IMMEDIATE, "Iconify_area", Iconify},
    {487, 487, FUNC_IMMEDIATE, "ColorAtlas", [](int) { ColorAtlas(7); }},
    // The view menu's item opens the second view on a file, or closes it
    // when it is open.
    {500, 500, FUNC_IMMEDIATE, "View2ndImage", [](int) { View2ndImage(Gl.second_view_on ? 0 : 2); }},
    {510, 510, FUNC_IMMEDIATE, "Iconify_area", Iconify},
    {536, 539, FUNC_IMMEDIATE, "Q_SetOverlayMode", [](int c) { Q_SetOverlayMode(c); }},
    {561, 561, FUNC_IMMEDIATE, "ExecuteCalibrator", [](int) { ExecuteCalibrator("mon", "5", ""); }},
    {562, 562, FUNC_IMMEDIATE, "ExecuteCalibrator", [](int) { ExecuteCalibrator("mon", "9", ""); }},
    {563, 563, FUNC_IMMEDIATE, "ExecuteCalibrator", [](int) { ExecuteCalibrator("mon", "13", ""); }},
    {564, 564, FUNC_IMMEDIATE, "ExecuteApplication",
     [](int) { ExecuteApplication("VelmoraX Files Manager", "-fman", nullptr, nullptr); }},
    {565, 565, FUNC_IMMEDIATE, "ExecuteApplication",
     [](int) { ExecuteApplication("VelmoraX Print", nullptr, nullptr, nullptr); }},
    {567, 567, FUNC_IMMEDIATE, "LoadImage", [](int) { LoadImage(nullptr, 2, 1); }},
    {635, 635, FUNC_IMMEDIATE, "Q_SetOverlayMode", [](int c) { Q_SetOverlayMode(c); }},
    {642, 651, FUNC_IMMEDIATE, "Proceed", AskThenSet},
    {663, 663, FUNC_IMMEDIATE, "ConvertGamutFile", [](int) { ConvertGamutFile(); }},
    {664, 664, FUNC_IMMEDIATE, "Q_SetOverlayMode", [](int c) { Q_SetOverlayMode(c); }},
    {668, 676, FUNC_IMMEDIATE, "DodaZuvezoz",
     [](int c) { ShellUI_Get()->set_event(-1, c); DodaZuvezoz(783); }},
};

// Returns the first entry whose inclusive range holds the code, so ranges within one table must
// not overlap. The result points into a constant table, or is null when nothing matches.
template <size_t N>
const FuncEntry* Find(const FuncEntry (&table)[N], int code) {
  for (const FuncEntry& e : table)
    if (code >= e.first && code <= e.last) return &e;
  return nullptr;
}

// Returns 0 when the trace hook refused the code. MainLoopStep ignores the result, so a refused
// one-shot command is still cleared from ActFunc.
int Run(const FuncEntry* e, int code) {
  if (FUNC_Trace && !FUNC_Trace(code, e->name)) return 0;
  e->handler(code);
  return 1;
}

}  // namespace

const FuncEntry* FUNC_LoopEntry(int code) { return Find(kLoop, code); }
const FuncEntry* FUNC_MenuEntry(int code) {
  if (code < 0 || code > 676) return nullptr;
  return Find(kMenu, code);
}

// Tests the ranges from the top down, so each test needs only a lower bound. 65103 calls
// SetLanguage(3) and 65002 runs U_exec[2] if U_count is above 2. Below 65000 the menu table
// decides: 137 runs Undo at once, while 14 has no entry there and goes to SetFunction, for kLoop's
// Convto_bilevel.
void MainMenuSelect(int code) {
  if (code >= 65535 || code < 0) return;
  if (code >= 65200) {
    // The event carries the code and is set before the call, since DodaZuvezoz gets the same 783
    // for each code.
    ShellUI_Get()->set_event(-1, code);
    if (!FUNC_Trace || FUNC_Trace(code, "DodaZuvezoz")) DodaZuvezoz(783);
    return;
  }
  if (code >= 65100) {
    if (!FUNC_Trace || FUNC_Trace(code, "SetLanguage")) SetLanguage(code - 65100);
    return;
  }
  if (code >= 65000) {
    const int n = code - 65000;
    if (n < U_count && (!FUNC_Trace || FUNC_Trace(code, "ExecSysCmd"))) ExecSysCmd(U_exec[n]);
    return;
  }
  if (const FuncEntry* e = FUNC_MenuEntry(code)) {
    Run(e, code);
    return;
  }
  SetFunction(code, 1);
}

void MainLoopStep() {
  ToolBar(6);
  if (!Gl.dodazuvezoz_mode) StatusBar(0);
  // ActFunc is copied because a handler, or an event taken while it runs, may change it. Comparing
  // with the copy afterwards shows whether another function was chosen meanwhile.
  const int code = ActFunc;
  const FuncEntry* e = FUNC_LoopEntry(code);
  if (!e) {
    // Nothing can run for this code, as with 0, so events are taken until 1030 arrives and the
    // next pass reads ActFunc afresh.
    while (SH_WaitEvent() != 1030) {
    }
    return;
  }
  // SH_GW_Select advances this counter too for the events it grabs, so dragging a rectangle counts
  // as waiting.
  const uint32_t taken = SH_EventsTaken;
  Run(e, code);
  switch (e->kind) {
    case FUNC_ONESHOT:
      // A code chosen while the command ran is kept for the next pass.
      if (ActFunc == code) ActFunc = 0;
      RememberedFunction = 0;
      break;
    case FUNC_COLORWAYS:
      // Lets a FUNC_RESUME command come back here: when 106 follows 90, ActFunc returns to 90
      // after SortLayers. A one-shot command run in between resets the note to 0, and 106 then
      // ends idle.
      RememberedFunction = 90;
      break;
    case FUNC_RESUME:
      if (ActFunc == code) ActFunc = RememberedFunction;
      break;
    default:
      break;
  }
  // A tool that came back without waiting for anything would be run again
  // at once, for ever: the loop waits for the next event in its place.
  if ((e->kind == FUNC_TOOL || e->kind == FUNC_COLORWAYS) && ActFunc == code && SH_EventsTaken == taken)
    SH_WaitEvent();
}

// Never returns. Starting from ActFunc 0, the first pass waits for a command.
void MainLoop() {
  SH_SetCursor(2);
  ActFunc = 0;
  for (;;) MainLoopStep();
}

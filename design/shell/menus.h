// Menu bar, main toolbar and the menus built at run time (recent files, user
// utility commands), with the rules that show, enable and check their items
// by the image and the mode. The tables are the toolkit's static tables; the
// rules here only write their flags, and the interface table (shellui.h)
// passes each change on to the menus on the screen.
#pragma once

#include <cstdint>

#include "toolkit/xwctl.h"

// Title indexes of MainMenu.
enum : int {
  MNU_FILE = 0, MNU_FILE_DW, MNU_PROPERTIES, MNU_DRAW, MNU_DRAW_DW, MNU_EDIT, MNU_AREA,
  MNU_GRAY, MNU_COLOR, MNU_FULLCOLOR, MNU_LAYER, MNU_TOOLS, MNU_VIEW, MNU_UTILITIES,
  MNU_WAVEFORMS, MNU_TITLES,
};

extern XwMenuItem MainMenu[MNU_TITLES + 1];
extern XwMenuItem M_File[], M_FileDW[], M_Properties[], M_Draw[], M_DrawDW[], M_Edit[],
    M_Area[], M_Gray[], M_Color[], M_FullColor[], M_Layer[], M_Tools[], M_View[],
    M_Utilities[], M_Waveforms[];
extern XwMenuItem RecentFiles[], LoadMode[], Mask_options[], ImageMode[], Pen_opt[], Line_opt[],
    Rect_opt[], Poly_opt[], Arc_opt[], Circle_opt[], Ellipse_opt[], Spline_opt[], Fill_opt[],
    Cut_mode[], Insert_mode[], Remove_mode[], Repeat_mode[], M_Area_load_mode[],
    M_Area_def_mode[], M_Area_cut_mode[], M_Area_del_area[], M_Area_iconify_area[],
    M_Area_place_mode[], SubstMode[], ColorReduction[], FullColorReduction[], M_Layer_clear[],
    M_Layer_merge[], M_MonCal[], Windows[];

// The floating panels' pop-up menu (Windows): 123 hide and 124 dock offered
// while the panel floats, 125 float while it is docked; 126 close. The
// chosen code, 0 for none.
int WindowsMenu(int docked);

constexpr int MNU_TOOLBAR_RECORDS = 50;
extern XwToolbarItem TB_Main[MNU_TOOLBAR_RECORDS];

// User utility commands ("UtilityMenu.txt" of the user's folder).
constexpr int MNU_USER_COMMANDS = 12;  // room in M_Utilities
constexpr int MNU_LABEL_SIZE = 40;
constexpr int MNU_COMMAND_SIZE = 100;
extern char U_name[20][MNU_LABEL_SIZE];
extern char U_exec[20][MNU_COMMAND_SIZE];
extern int U_count;

// Reads the utility commands from the file's bytes into U_name / U_exec and
// appends their items (with a separator) to M_Utilities; returns the count.
// Lines longer than 99 characters are cut there, a label is cut to 39 and a
// command to 99 characters, lines beyond the room are left out.
int MNU_ParseUtilities(const char* bytes, long size);
// Forgets the user commands, the locks, the menu state and the toolbar's
// handler, as at start (the menu tables keep their items).
void MNU_Reset();

// Builds the menu bar for the current image and mode (table null), or updates
// one menu just before it opens.
void MainMenuInit(XwMenuItem* table);
// Fills RecentFiles from RecentFilesList (codes 642 + i).
void MNU_BuildRecentFiles();
// Fills TB_Main for the mode.
void MNU_BuildToolbar();
// The state of the main toolbar control with that code: 0 disabled, 1
// enabled, 2 enabled and pressed.
int MNU_ToolbarState(int code);
// Lock counters of the menu bar and the toolbar.
extern int MenuBar_locked, TB_locked, Menu_state;
// The click handler of the toolbar shown (MainMenuSelect for the main one).
extern void (*ToolbarHandler)(int code);
// Toolbar events: 0 while locked (the event is swallowed), else the handler
// runs and the code is returned.
int ToolbarSelect(int code);
// The toolbar a tool shows in place of the main one (SetToolbar), null while
// the main toolbar is shown; ToolBar(12) puts it (or the main one) on the
// main window.
extern XwToolbarItem* MNU_ShownToolbar;
// Writes the catalogue of language n into the user's folder for the next start.
void SetLanguage(int n);
// The catalogue suffix of language n, or null.
const char* MNU_LanguageSuffix(int n);

// Run-time global state of the design application (Gl). One record, in memory
// only, read and written directly by every subsystem from the user-interface
// thread. It starts zeroed; start-up (ZK_init_globals) then gives the tile
// grid 1 x 1 and the zoom 1:1, and opens the screener of the default screen.
//
// Fields up to and including the colour-search fields are the start-up block:
// start-up clears exactly that part. Fields after it are kept by the
// subsystems named in their comments.
#pragma once

#include <cstdint>

struct XwWindow;
struct EfxScreener;

// Characterisation handle of the colour library (0: none). The same alias as
// in colorlib/colorlib.h, repeated so that this header stays light.
using CcsHandle = int;

constexpr int GL_CURRENT_FOLDER_SIZE = 300;
// Widened from 80: a path cut short would name another file at the next Save.
constexpr int GL_IMAGE_PATH_SIZE = 1024;
constexpr int GL_SCREEN_NAME_SIZE = 80;
constexpr int GL_PROFILE_NAME_SIZE = 40;
constexpr int GL_SEARCH_NAME_SIZE = 128;  // "printer - profile" as the profile menu gives it
constexpr int GL_GAMUT_PATH_SIZE = 256;

struct GlobalsRec {
  // --- Windows (null while the window or panel does not exist).
  XwWindow* main_window;            // the application's main window; event 1030 goes to it
  XwWindow* canvas_window;          // the main view's canvas
  XwWindow* second_view_window;     // the second image view (the "image view window")
  XwWindow* status_bar_window;      // child of the main window made by StatusBar (3)
  XwWindow* coords_window;          // coordinates panel
  XwWindow* atlas_window;           // colour atlas
  XwWindow* chart_window;           // colour chart
  XwWindow* current_color_window;   // current-colour panel
  XwWindow* screen_panel_window;    // screen panel (the screen editor, raster panel)
  XwWindow* color_table_window;     // colour table panel
  XwWindow* graphic_context_window; // drawing-tool panel
  XwWindow* toolbar_window;         // result of the last SetToolbar
  XwWindow* transparency_window;    // transparency table of areas
  XwWindow* separations_window;     // separations layer list, docked at the left
  XwWindow* ruler_windows[2];       // horizontal, vertical
  XwWindow* scroll_bars[2];         // horizontal, vertical

  // --- View switches.
  uint8_t overlay_level;      // current overlay level of the canvas; 0 none
  uint8_t pivot_mark_on;      // pivot mark shown (the "marks toggle"); function code 116
  uint8_t repeat_frame_on;    // repeat tile frame shown; function code 115 and F13
  uint8_t film_display;       // film mode's screened preview replaces the image display
  uint8_t second_view_on;     // second view open
  uint8_t dodazuvezoz_mode;   // running in mode "dw"

  // --- Zoom and view geometry (image coordinates unless stated).
  uint8_t magnification;      // m, 1..16: canvas pixels per reduced pixel; 1 at start
  uint8_t reduction;          // r: every r-th image pixel is shown; 1 at start
  uint8_t largest_reduction;  // the reduction at which the extent fits the canvas
  int32_t origin_x;           // image point at the canvas's top left (may be negative)
  int32_t origin_y;
  int32_t extent_width;       // the image size, or the repeat size in repeat view 2+
  int32_t extent_height;

  int32_t picked_index;       // colour index (or layer) last picked: a click in the
                              //   image or in the colour table panel (event 1024)
  uint8_t* marks;             // one byte per colour for the overlap views: select mode
                              //   non-zero = marked; Sovrapp mode the layer to take away

  // --- Points of interactive input.
  int32_t reference_x;        // set by each first-button press in the view and by the
  int32_t reference_y;        //   rectangle editor; base of relative typed coordinates
  int32_t current_x;          // the typed point (GetCoords); also set to an area's
  int32_t current_y;          //   position when an area is placed
  int32_t pointer_x;          // the pointer, updated on pointer moves over the canvas
  int32_t pointer_y;

  EfxScreener* screener;      // of the current screen, opened without a geometry; read
                              //   by the span writers and the screen editor

  uint8_t undo_steps;         // 0..20, shown by the toolbar and the status bar
  uint8_t redo_steps;         // 0..20
  uint16_t tiles_across;      // colourway tile grid of the view (the view's divisors
  uint16_t tiles_down;        //   of SCRX and SCRY); 1 x 1 at start and outside that mode

  // Last known geometry of the main window (signed: a window may sit partly
  // off the screen's top left).
  int16_t main_x;
  int16_t main_y;
  int16_t main_width;
  int16_t main_height;

  char current_folder[GL_CURRENT_FOLDER_SIZE];  // folder of the current image (loading
                                                //   and saving store getcwd here)
  char image_path[GL_IMAGE_PATH_SIZE];          // current image file as given; the name
                                                //   for Save; empty when there is none
  char screen_name[GL_SCREEN_NAME_SIZE];        // current screen file; empty = no file

  uint8_t density_table[256];  // display density curve of the colour map (the "fade
                               //   table"): fade[v] = 255 - (255 - v) * density / 100
  uint8_t selection_view;      // the colour map shows the selected layers only (the
                               //   "selected-layers view flag"; SetColormap 0x400 sets it)
  uint8_t main_window_hidden;  // mode "tarn": no menu bar, progress goes to the
                               //   auto-mounter window

  CcsHandle display_profile;   // characterisation used to show colours; the image
                               //   print layout swaps in a printer profile meanwhile
  CcsHandle srgb;              // built-in "Generic sRGB", loaded once
  char display_profile_name[GL_PROFILE_NAME_SIZE];  // file in PROFILES_DIRECTORY, or
                                                    //   "Generic sRGB"; saved as its own file

  // Colour search of the chart editor and the colourways (the search colour
  // dialog): the profile typed RGB values are read through. Cleared whenever
  // the dialog opens.
  CcsHandle search_profile;                      // 0 none
  char search_profile_name[GL_SEARCH_NAME_SIZE];
  char search_gamut_path[GL_GAMUT_PATH_SIZE];
  // ---- end of the start-up block ----

  // --- Main frame layout (SetWindowsLayout).
  int32_t view_x;             // the canvas's rectangle inside the main window (the image
  int32_t view_y;             //   area); dialogs centre on it
  int32_t view_width;
  int32_t view_height;

  // --- Colour editing: display colour map.
  uint8_t highlight;          // highlight state of the display map: 0 off, 1 on
                              //   (ToggleColormapState)
  uint8_t* color_choice;      // one byte per colour index, 1 = chosen; owned by the
                              //   separation and film tools while they run; the colour
                              //   table panel marks these colours

  // --- Colour charts: soft-proof profile of the chart editor.
  CcsHandle proof_profile;    // 0 none
  char proof_profile_name[GL_SEARCH_NAME_SIZE];
  char proof_gamut_path[GL_GAMUT_PATH_SIZE];
};

extern GlobalsRec Gl;

// Gl as at the program's start: every field zero, no window, no screener.
// Frees nothing: the blocks Gl points to (marks, colour choice, screener)
// belong to the subsystems that made them, which free them first.
void GL_Reset();

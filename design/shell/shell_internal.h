// The shell's own services that no other subsystem calls: start-up and the
// crash end, the splash logo, the status bar fields, the preferences and
// image information windows' rules, the shell's commands and the companion
// programs. Other subsystems include shell_services.h only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "design/shell/shell_services.h"

struct ImageRec;

// ---------------------------------------------------------------------------
// Start-up

// The view's answer to an image-changed notice (ME_IMAGE_*).
void SH_ImageChanged(int what);

// Creates the shared and user folders, fills the folder names and copies
// new factory charts and screens into the user folders.
void CreateVelmoraDirectories();

// The factory charts ("/usr/lib/Velmora/.xcd") and screens (".efx") into
// user_folder.
void SH_RefreshAllFactoryFiles(const char* user_folder);

// Loads Gl.display_profile from Gl.display_profile_name (falls back to
// "Generic sRGB"), loads Gl.srgb once, and refreshes what shows profile colours.
void LoadDisplayProfile();
// Writes the 40 bytes of Gl.display_profile_name to "DisplayProfileName".
void SaveDisplayProfileName();
// Deletes this application's temporary files in the temporary folder: only
// the user's own, and none that a running instance still holds.
void RemoveTempFiles();

// The mode word and the file named on the command line ("Main", "fman",
// "dw", "tarn"; "sep" for the separation output request).
struct StartMode {
  char word[8];
  int session_flags;   // 1, or 5 in mode "tarn"
  const char* file;    // the last plain argument other than "YES", or null
};
StartMode SH_ChooseMode(int argc, char** argv);

// The end behind End (shellui.h); the crash end with mode != 0.
int SH_End(int mode);
// Routes SIGSEGV and SIGBUS to the crash end on an alternate stack; the
// crash save gets seconds before the process ends anyway.
void SH_InstallCrashHandlers(int seconds);
// Writes "<folder>/CRASHSAVE.xpf" through the normal safe save; 0 when saved.
int SH_CrashSave(const char* folder);

// The splash logo "Velmora.logo" of the folder holding the application
// bundle, as colour words 0x00BBGGRR, rows top down.
constexpr int LOGO_MAX_WIDTH = 512;
constexpr int LOGO_MAX_HEIGHT = 350;
struct LogoPicture {
  int width, height;
  uint32_t* pixels;  // malloc'd; SH_FreeLogo frees it
};
// 1 when bytes[0..size) hold a logo of at most 512 x 350 pixels whose magic
// reads 25436 in either byte order and whose colour table and pixels are all
// there; an index beyond the colour table shows black. 0 otherwise (out empty).
int SH_DecodeLogo(const uint8_t* bytes, size_t size, LogoPicture* out);
// The same for a file, and for the application's own logo file.
int SH_ReadLogoFile(const char* path, LogoPicture* out);
int SH_ReadLogo(LogoPicture* out);
void SH_FreeLogo(LogoPicture* picture);

// ---------------------------------------------------------------------------
// Status bar fields
//
// The kinds of the status bar's fields; SB_list holds them from left to
// right, ended by 0.
enum : int {
  SB_COLORS = 1,  // colour (or layer) count, with the colourways
  SB_OUTPUT = 2,  // waiting output requests
  SB_ZOOM = 3,    // magnification:reduction
  SB_UNDO = 4,    // undo/redo steps
  SB_FILE = 6,    // the current file
  SB_PRINT = 7,   // print jobs
};
// Icons of a field besides its kind's own.
enum : int { SB_ICON_NONE = 0, SB_ICON_DOTS = -1 };
extern const uint8_t SB_list[7];
// The counts of the last tick that changed them.
extern int32_t SB_nsep, SB_njobs;
struct StatusField {
  int kind;
  int icon;       // SB_ICON_NONE, SB_ICON_DOTS or the kind, whose icon it shows
  int clickable;  // 1 when SB_Click does something for it
  char text[160];
};
// The fields to draw, from right to left (the last kind of SB_list first),
// each only when its condition holds; at most max. The count.
int SB_Fields(StatusField* out, int max, int print_jobs, int waiting);
// The number of output requests ("*.zko") waiting in SPOOL_DIRECTORY.
int SB_CountWaiting();
// A tick's counts: 1 when either differs from the last (both are then kept
// and the bar is to be redrawn), else 0.
int SB_Tick(int waiting, int print_jobs);
// The click handler of a field: the print queue, the output requests or a
// whole-image undo step.
void SB_Click(int kind);
// What a click on a clickable field calls: SB_Click (tests watch it here).
extern void (*SB_OnClick)(int kind);
// The counts and the click handler back to their start values.
void SB_Reset();

// ---------------------------------------------------------------------------
// The user's own files

// Reads at most size bytes of the user's file name into buffer; the count read
// (0 for an empty file), or -1 when the file is missing or not safely the
// user's. Never reads past size.
long SH_ReadUserFile(const char* name, void* buffer, size_t size);

// ---------------------------------------------------------------------------
// Preferences

// DodaZuvezoz's layout (mode "dw", on 1): seven panels closed, no rulers,
// scroll bars shown. It lasts for the session only: SavePreferences writes the
// designer's own panels and bars in its place; on 0 puts them back in Cfg.
void SH_UseDodaZuvezozLayout(int on);
// 1 when Cfg is sane, 0 otherwise; also forces the NUL bytes at the ends of
// the chart name and the spare text.
int CheckPreferences();
// Bounds every count and text of Cfg that other code indexes or prints: the
// text-box count to 0..100, the texts NUL-terminated, draw memories with a bad
// used byte emptied, print layout values in their ranges.
void PrefsClamp();

// ---------------------------------------------------------------------------
// Function codes

// Selects a drawing tool: when code == tool and the tool is already current its
// option menu opens; then SetFunction (tool, 1).
void SetDrawFunction(int code, int tool);

// The function remembered by the main loop (90 after the colourways).
extern int32_t RememberedFunction;

// ---------------------------------------------------------------------------
// View geometry

// Canvas to image coordinates in place: v * r / m + origin, no snapping.
void _GetRealXY(int* x, int* y);


// ---------------------------------------------------------------------------
// Line sampling

// As ScaleLine, continuing across repeat tiles with the brick and drop shifts;
// an image of width 0 gives n zeros.
void ScaleLineRepeat(int y, int x, int n, int r, uint32_t* dst);
// As ScaleLineRepeat, writing as well the colour words of the values into
// colours, m words each: map[value & mask], grey past entries or without map
// (runs are mapped once and filled).
void ScaleLineRepeatColours(int y, int x, int n, int r, uint32_t* dst, const uint32_t* map, uint32_t entries,
                            uint32_t mask, int m, uint32_t* colours);

// As ScaleLine and ScaleLineRepeat with a fractional step (image pixels per
// output value).
void FloatScaleLine(int y, int x, int n, double step, uint32_t* dst);

// ---------------------------------------------------------------------------
// Measurement units (the conversions are the base's: design/base/units.h)
//
// Where a dialog's units widget places its parts (CreateUnitsWidget): a
// label with catalogue message 208, the length unit combo (item 306) and the
// resolution unit combo (item 401), each only when its width is not 0.
struct UnitsWidgetLayout {
  int label, label_x, label_y, label_width;
  int unit, unit_x, unit_width, unit_item;  // item: 0 pixels, 1 the physical unit
  int resolution, resolution_x, resolution_width, resolution_item;  // 0 ppm, 1 dpi
  int y;
};
UnitsWidgetLayout SH_UnitsWidgetLayout(int x, int y, int label_width, int unit_width,
                                       int resolution_width, int unit, int resolution_unit);

// The image information window's rules. One row: its label (a catalogue
// message, shown as "%s:"), its value and whether it shows grey.
struct ImageInfoRow {
  int label;
  int grey;
  char value[120];
};
// The rows for the shown record (the active area's when is_area, else the
// image's): 10, or 9 without the memory row for an area; 0 when max is too
// small. A type byte of 0 in the record becomes 1.
int SH_ImageInfoRows(ImageInfoRow* rows, int max, ImageRec* shown, int is_area, const char* name,
                     double memory, int length_unit, int resolution_unit);
// The active area, or null when none is active.
ImageRec* SH_ImageInfoArea();
// The name shown: the active area's, else the image path after its last "/"
// (else its last backslash, else whole).
const char* SH_ImageInfoName();
// The memory estimate of the image in bytes.
double SH_ImageMemory();
// The type's name (catalogue messages 219, 147, 64, 220, 221, 65 for types
// 1..6; other types as 1).
const char* SH_ImageTypeName(int type);
// The units the window opens with; remembered for the run.
extern int32_t ImageInfo_length_unit, ImageInfo_resolution_unit;
void SH_ImageInfoUnits(int* length_unit, int* resolution_unit);
// A control event of the window's units widget: 306 switches the length unit,
// 401 the resolution unit; 1 when the contents are to be drawn again.
int SH_ImageInfoControl(int item);
// The window's interface (set by the interface part); ImageInfo calls it.
extern int (*SH_ImageInfoWindow)(int op);
// The remembered units back to none (the window entry stays installed).
void II_Reset();

// ---------------------------------------------------------------------------
// Commands

// The preferences dialog: op 3 runs it modally; 0.
int ChangePreferences(int op);

// Mask and resolution commands.
void ChangeResolution();
void ToggleMask();
void ModifyMask(int op);  // 0..2
void RecolorMask(uint32_t colour);
// Grid setup dialog, coordinates panel (op 7 shows or hides it).
void SetupGrid();

void SetFullScreen(int on);
// Text boxes (3, 1: the image's; 3, 2: the default boxes of Cfg).
int ViewTextData(int op, int which);
// Second image view (2 toggles it).
int View2ndImage(int op);

// ---------------------------------------------------------------------------
// The preferences dialog's rules (ChangePreferences draws the dialog)

// The longest save reminder the dialog accepts, in minutes (a day).
constexpr int PD_MAX_MINUTES = 1440;
// The text of option button 541 (cursor: messages 428, 19, 285) or 542
// (previews: 285, 784, 298): the checked items' texts joined by ", ", or
// " . . ." when none is checked. Cut to size.
void PD_ButtonText(int button, char* out, size_t size);
// Whether check item 1, 3, 4, 5, 423 or 424 is checked (its Cfg.flags bit);
// -1 for any other item.
int PD_ItemChecked(int item);
// Toggles the item's bit; 1 when item is one of the six, else 0.
int PD_Toggle(int item);
// The unit combo's list for the units system: "pt", "mm" or "pt", "in".
const char* const* PD_UnitList();
// Control 420 and 306: indexes other than 0 and 1 are ignored.
void PD_SetUnitsSystem(int index);
void PD_SetUnit(int index);
// The reminder minutes typed: leading digits (blanks skipped), 0 without
// any, at most PD_MAX_MINUTES.
int PD_ReadMinutes(const char* text);
// The dialog's end: keeps the minutes and the undo choice (combo 137: 1
// records whole-image steps) and saves the preferences.
void PD_End(const char* minutes_text, int undo_choice);
// A display profile name usable as a file name in PROFILES_DIRECTORY: not
// empty, shorter than its field, no "/", not "." or "..".
int PD_ProfileNameOk(const char* name);
// The profile menu: "Generic sRGB" (code 11000), then the usable files of
// PROFILES_DIRECTORY ("*.gamut", "*.icc", "*.icm", "*.dcc") sorted by name
// (codes 11001 + i); at most max names. The count.
int PD_ProfileList(char (*names)[GL_PROFILE_NAME_SIZE], int max);
// Menu code 11000 + i: the display profile becomes names[i], stored and
// loaded at once; 1 when applied, 0 for a code outside the list.
int PD_ChooseProfile(int code, char (*names)[GL_PROFILE_NAME_SIZE], int count);
// The dialog's interface (set by the interface part); ChangePreferences (3)
// runs it.
extern int (*SH_PrefsDialogWindow)(int op);

// ---------------------------------------------------------------------------
// Companion programs

// Runs name.app's program of that name from the bundle folder in the
// background with the given arguments (null ones left out); the shell's status.
int ExecuteApplication(const char* name, const char* argument1, const char* argument2,
                       const char* argument3);

// Splits a command into at most max - 1 words kept in storage; argv ends
// with a null. The word count, 0 for an empty command, one that does not fit
// or one with an unbalanced quote.
int SH_SplitCommand(const char* command, char* storage, size_t size, const char** argv, int max);
// Writes the colour table text of the current image beside it: the image
// path cut at the last "." of its file name, then "_c.txt".
void TARN_print_rgb();
// The path TARN_print_rgb writes for an image path; 0 when there is none
// (empty path, or it does not fit size bytes).
int SH_ColorTableTextPath(const char* image_path, char* out, size_t size);
// Writes the splash logo file "Velmora.logo" of the bundle folder from the
// current image; images whose width, height or colour count do not fit 16
// bits are refused (nothing written). 1 written, 0 otherwise.
int SH_WriteLogo(const char* path);
void CreateLogoFromImage();

// Text boxes and their $-macros: the editor's state (the box records while
// the editor is open), the rules of clicks, drags and keys on the sheet of
// 80 x 25 cells, the expansion of macros and the old numeric macro codes.
// ViewTextData (shell_services.h) runs the editor; its window is the
// interface part's (SH_TextBoxEditorWindow).
#pragma once

#include <cstddef>
#include <cstdint>

#include "design/shell/prefs.h"

struct XwWindow;

constexpr int TB_MAX = 100;          // boxes of an image or of the preferences
constexpr int TB_COLUMNS = 80;
constexpr int TB_ROWS = 25;
constexpr int TB_STRING_MAX = 61;    // characters of a label or a text
constexpr size_t TB_EXPANDED = 256;  // room of an expanded text with its NUL

// Edit states of a box.
enum : uint32_t { TB_IDLE = 0, TB_EDIT_LABEL = 2, TB_EDIT_TEXT = 3 };

// One box while the editor is open.
struct TextBoxRec {
  XwWindow* window;  // the box's window inside the editor
  uint32_t expand;   // 1: the text is shown with its macros expanded
  uint32_t edit;     // TB_IDLE, TB_EDIT_LABEL, TB_EDIT_TEXT
  uint32_t cursor;   // insertion point in the string being edited
  TextBoxData part;  // what the image and the preferences keep
};

// The editor's state (valid between TB_Open and TB_Close).
extern TextBoxRec* TextBox;
extern int N_TextBoxes;
extern int CurrentEdit;  // -1 none
extern int EditMode;     // TB_EDIT_TEXT (image's boxes) or TB_EDIT_LABEL (defaults)
extern int CH_W, CH_H;   // cell size in pixels
extern int DimUnit, ResUnit;

// Replaces an old macro code 1..18 by its text; the code becomes 0.
void ConvertOldMacro(TextBoxData* part);

// The box's text with its macros expanded into out (size bytes, NUL always
// written; what does not fit is cut), or copied unchanged when the box does
// not expand or is being edited. Values come from Image and Gl.image_path;
// dates from the local time in the C library's locale, given in the suite's
// character set. Returns out.
char* ExpandMacro(const TextBoxRec* box, char* out, size_t size);
// The same for a text, with a fixed time (for tests); now < 0 reads the clock.
char* TB_ExpandText(const char* text, char* out, size_t size, long long now);

// Opens the editor's state: mode 1 the image's boxes (else the defaults of
// the preferences when it has none), 2 the default boxes. Counts are clamped
// to TB_MAX. The box count.
int TB_Open(int mode);
// A press on the sheet at window pixel (x, y) outside the boxes: every box
// stops editing and a new box starts at that cell; its number, -1 when 100
// boxes exist.
int TB_NewBox(int x, int y);
// A click without movement on a box: it alone is edited, the cursor at the
// end of the edited string.
void TB_StartEdit(int box);
// Moves a box to its start cell plus (dx, dy) pixels, by whole cells, kept on
// the sheet; 1 when the cell changed.
int TB_Drag(int box, int start_column, int start_row, int dx, int dy);
// A key for the box being edited (512 backspace, 513 tab, 514 return, 521
// delete, 527 left, 529 right, 32..255 characters); 1 when it changed.
int TB_Key(int key);
// Keeps the boxes with a label or a text, in order: mode 1 into the image's
// block (count set), mode 2 into the preferences' 100 boxes. The count kept.
int TB_Store(int mode);
void TB_Close();
// Closes the editor and puts its mode, cell size and units back to their start
// values (the window entry stays installed).
void TB_Reset();

// The editor's window (set by the interface part): runs it until it closes.
// Null: the editor opens and closes at once (the boxes are stored as read).
extern int (*SH_TextBoxEditorWindow)(int mode);

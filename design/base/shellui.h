// Interface services of the design application: message boxes, progress, the
// status bar, menus and toolbars, the display of the image, beeps and the
// program's end. Every subsystem of the design application calls these names;
// none of them calls the window toolkit for it.
//
// The calls are made here and answered by a table of interface operations.
// Without a window session the headless table answers (nothing is shown, a
// message box takes its last button, progress is never stopped); the program
// installs the toolkit's table once its window session is open
// (ShellUI_UseToolkit in design/shell/shellui_toolkit.h). Tests install a
// table of their own to watch and answer.
//
// The display of the image and the program's end are the shell's: the shell
// enters them in the headless table when it starts (ShellUI_Enter), and a
// table whose entry is empty takes the headless table's. Until then (the
// shell not started, or not linked, as in the image store's own tests) they
// show nothing and End returns 1.
#pragma once

#include <cstdint>

struct XwMenuItem;

// What the interface does for the calls below. An empty entry takes the
// headless table's.
struct ShellUiOps {
  // The modal message box: the kind's first character selects the icon, the
  // title may be null, buttons[0..count) are the labels from left to right.
  // Returns the 1-based number of the button pressed.
  int (*message_box)(const char* kind, const char* title, const char* message,
                     const char* const* buttons, int count);
  void (*beep)();
  int (*progress)(intptr_t op, intptr_t value);
  int (*status_bar)(intptr_t op);
  int (*menu)(int op);
  int (*tool_bar)(int op);
  // The display of the image (the shell's).
  int (*display_image)(int flags);
  void (*display_line)(int y, const uint32_t* values);
  void (*get_line)(int y, int x0, int x1);
  void (*clear_canvas)(int flag);
  void (*update_scroll_bars)();
  int (*rulers)(int code);
  int (*orient)(int op);
  // The end behind End (the shell's: the orderly end with mode 0, else the
  // crash end).
  int (*end)(int mode);
  // Takes the windows down and ends the window session (the last step of
  // End before the process exits).
  void (*end_session)(int code);
  // A menu item's flags (and text, when not null) changed in its table: the
  // menu on the screen follows.
  void (*menu_item)(XwMenuItem* table, intptr_t id, uint32_t flags, const char* text);
  // Waits for the next event of the application; its type (1030: the
  // function changed).
  int (*wait_event)();
  // Queues an application event (1030) for the main window.
  void (*post_event)(int type);
  // Shows a pop-up menu at the pointer; the chosen code, 0 for none.
  int (*popup_menu)(XwMenuItem* table);
  // Changes the current event record: its type (0 clears it) and its item
  // word; a negative value leaves the word as it is.
  void (*set_event)(int type, int item);
  // Starts timer id of the main window with that period in milliseconds, or
  // stops it (0); its ticks reach the main window's handler.
  void (*main_timer)(int id, int milliseconds);
  // Gets and discards the window events that are waiting.
  void (*drain_events)();
};

// Installs a table (null: the headless one); returns the one it replaces.
const ShellUiOps* ShellUI_Set(const ShellUiOps* ops);
// Enters the set entries of shell in the headless table: the shell's display
// and end, at start. Null takes them out again (the headless table as before
// any shell; without them the display shows nothing and End returns 1).
void ShellUI_Enter(const ShellUiOps* shell);
// The table in use, and the headless table (for tables that change a few
// entries and pass the rest on).
const ShellUiOps* ShellUI_Get();
const ShellUiOps* ShellUI_Headless();

// Open menu locks (Menu 10 and 11) of the headless table.
int ShellUI_HeadlessMenuLocks();
// The headless table in use again, the shell's entries taken out of it and the headless
// table's counts (menu locks, progress levels, posted events) cleared: the
// state at start-up.
void ShellUI_Reset();

// Message box: kind "!" warning, "?" request, "e" error, "i" information;
// the message; the button texts ended by a null (none: the two buttons of
// catalogue messages 52 and 41). Returns the number of buttons minus the
// 1-based number of the one pressed: the last button gives 0. The menus are
// locked while it is shown.
int Confirm(const char* kind, const char* message, ...);
// The same with the buttons as an array (count 0: the two default buttons).
int ConfirmList(const char* kind, const char* message, const char* const* buttons, int count);
// Tells the user that something failed: the message, or with null the text of
// the current errno (nothing for 0 and 3000). Shows nothing while the main
// window does not exist.
void Error(const char* message);

// The system alert sound.
void Beep();

// Progress (text, total) opens a level (negative total: no stop button);
// Progress (2, value) steps it and returns 1 on a stop request; Progress (0, 0)
// closes it.
int Progress(intptr_t op, intptr_t value);
int StatusBar(intptr_t op);
// 10 locks the menu bar and toolbars (nesting), 11 unlocks them.
int Menu(int op);
int ToolBar(int op);

// Display of the image
int DisplayImage(int flags);
void DisplayLine(int y, const uint32_t* values);
void _GetLine(int y, int x0, int x1);
void ClearCanvas(int flag);
void UpdateScrollBars();
int Rulers(int code);
int Orient(int op);

// Timer id of the main window (milliseconds 0 stops it).
void MainTimer(int id, int milliseconds);
// Throws away the window events that are waiting (a click meant for a box
// that has gone).
void DrainEvents();
// Queues an application event for the main window.
void PostEvent(int type);


// The end of the program. Mode 0 is the orderly end: it asks about an
// unsaved chart and image (a refusal returns 1 and everything goes on), stops
// the workers, saves the preferences and ends with status 0. Any other mode
// is the crash end: no questions, the image is saved as "CRASHSAVE.xpf" in
// the working folder instead of the preferences. Does not return otherwise.
// Returns 1 at once while the shell has not entered its end.
int End(int mode);

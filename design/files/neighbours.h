// Calls that image files make into the application shell, the toolkit and the
// foreign-format export, as those subsystems offer them. Where a subsystem is
// not in the build yet, design/files/minimal/ holds a minimal body for each
// call, one file per owner.
#pragma once

#include <cstdint>

// Application shell
// Message box: kind "!" warning, "?" request, "e" error, "i" information; the
// message; the button texts ended by a null. Returns the pressed button
// counted from the last (the last button 0).
int Confirm(const char* kind, const char* message, ...);
// 10 locks the menu bar and toolbars (nesting), 11 unlocks them.
int Menu(int op);
void AddToRecentFilesList(const char* path);

// The parts of the shell's global state and preferences that saving uses.
struct FilesShellState {
  int main_window_open;       // 0 before the main window exists
  char image_path[256];       // the current image path (the name for Save)
  char current_folder[300];   // the current folder
  char save_folder[256];      // the preferences' save-dialog folder
  char open_folder[256];      // the preferences' open-dialog folder
};
FilesShellState* FilesShell();

// Window toolkit and message catalogue
#include "msgcat.h"
#include "xw.h"

// Foreign formats (ExportImage)
#include "design/files/files_services.h"

// The file manager window of the interface part: its toolkit state, and the
// steps of its event loop for tests that drive it one event at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

struct XwWindow;

struct FmWindowState {
  XwWindow* window = nullptr;
  OsTreeNode* tree = nullptr;           // the root: the folder the window opened in
  std::vector<OsTreeNode*> rows;        // the visible tree rows, root first
  int s_tree = 0;                       // first shown tree row
  int32_t ltime = 0;                    // time of the last list click
  std::vector<std::string> place_names;
  std::vector<const char*> place_list;  // combo texts, null-terminated
  int last_percent = -1, last_bar = -1;
  bool stop_shown = false;
  bool closing = false;
  std::string chosen;                   // the file to load after closing
};
extern FmWindowState FMW;

// Builds and shows the window on the current folder (FM.cwd, else the
// process's); null when it cannot be made.
XwWindow* FMW_Open();
// One event of the window's loop; 1 when the window is to close.
int FMW_Handle(int type);
// Closes the window and loads the file chosen with Load.
void FMW_Close();
// The whole window: open, events until closed, close (FileMan's code 3).
int FileManWindowToolkit();

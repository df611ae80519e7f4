// What the minimal shell bodies record, for the tests of image files.
#pragma once

namespace files_minimal {
struct ConfirmRecord {
  char kind[4];
  char message[256];
  char button[4][64];
  int buttons;
};
extern ConfirmRecord last_confirm;  // the last message box
extern int confirm_calls;           // message boxes shown
extern int confirm_answer;          // what the next message box answers
extern int menu_locks;              // open menu locks
extern char recent[256];            // the last path put into the recent files
}  // namespace files_minimal

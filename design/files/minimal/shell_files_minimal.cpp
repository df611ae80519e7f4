// MINIMAL BODIES of the shell calls that image files make, standing in until
// the shell's message boxes, menus, recent files and global state land: the
// message box records what it was asked and answers from a script; the rest
// keep the least their callers rely on.
// Remove this file when the application shell lands.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "design/files/minimal/files_minimal.h"
#include "design/files/neighbours.h"

namespace files_minimal {
ConfirmRecord last_confirm;
int confirm_calls = 0;
int confirm_answer = 0;
int menu_locks = 0;
char recent[256];
}  // namespace files_minimal

int Confirm(const char* kind, const char* message, ...) {
  using namespace files_minimal;
  ConfirmRecord r{};
  std::snprintf(r.kind, sizeof r.kind, "%s", kind ? kind : "");
  std::snprintf(r.message, sizeof r.message, "%s", message ? message : "");
  va_list args;
  va_start(args, message);
  for (const char* b = va_arg(args, const char*); b && r.buttons < 4; b = va_arg(args, const char*))
    std::snprintf(r.button[r.buttons++], sizeof r.button[0], "%s", b);
  va_end(args);
  last_confirm = r;
  ++confirm_calls;
  return confirm_answer;
}

int Menu(int op) {
  if (op == 10) ++files_minimal::menu_locks;
  if (op == 11 && files_minimal::menu_locks > 0) --files_minimal::menu_locks;
  return 0;
}

void AddToRecentFilesList(const char* path) {
  std::snprintf(files_minimal::recent, sizeof files_minimal::recent, "%s", path ? path : "");
}

FilesShellState* FilesShell() {
  static FilesShellState state{};
  return &state;
}

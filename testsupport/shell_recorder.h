// The shell's interface services as the tests of image files see them: every
// message box is recorded and answered from a script; the rest is headless.
// Installed, with the change notices of every subsystem, for the whole test
// program when the program starts.
#pragma once

#include <cstdio>

#include "design/shell/shell.h"

namespace recorder {

struct ConfirmRecord {
  char kind[4];
  char message[256];
  char button[4][64];
  int buttons;
};
inline ConfirmRecord last_confirm;  // the last message box
inline int confirm_calls = 0;       // message boxes shown
inline int confirm_answer = 0;      // what the next Confirm returns (0: the last button)

inline int Box(const char* kind, const char*, const char* message, const char* const* buttons,
               int count) {
  ConfirmRecord r{};
  std::snprintf(r.kind, sizeof r.kind, "%s", kind);
  std::snprintf(r.message, sizeof r.message, "%s", message);
  for (int i = 0; i < count && i < 4; ++i) std::snprintf(r.button[r.buttons++], sizeof r.button[0], "%s", buttons[i]);
  last_confirm = r;
  ++confirm_calls;
  return count - confirm_answer;
}

inline ShellUiOps ops = [] {
  ShellUiOps o = *ShellUI_Headless();
  o.message_box = Box;
  return o;
}();
inline const bool installed = (ShellUI_Set(&ops), true);
// The change notices reach their owners, as after the application's start-up.
inline const bool notices_installed = (SH_InstallModelEvents(), true);
// So do the input services and the display (the shell's entries in the base).
inline const bool hooks_installed = (SH_InstallHooks(), true);

// Open menu locks.
inline int menu_locks() { return ShellUI_HeadlessMenuLocks(); }

// Error and the questions show nothing before the main window exists; the
// tests stand a window in for it (only its presence is looked at).
inline void SetMainWindow(bool open) {
  static char stand_in;
  Gl.main_window = open ? reinterpret_cast<XwWindow*>(&stand_in) : nullptr;
}

}  // namespace recorder

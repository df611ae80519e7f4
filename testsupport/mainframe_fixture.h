// The design application's main frame on the X display, for the display tests
// of the shell: one window session a test suite, opened as the program opens
// it, with the main window at (0, 0), 1000 x 700.
#pragma once

#include <cstdint>

// Xlib last: its macros would rename names in headers included after it.
#include <X11/Xlib.h>

namespace mainframe {

struct Options {
  int workers = 0;                  // the worker pool started as the program does (0: none)
  uint16_t flags = 0;               // preference flags added to the defaults (PREFS_*)
  void (*make_design)() = nullptr;  // makes the design the frame opens with
};

// Opens the session (GTK on X11), installs the toolkit's interface table,
// takes the preferences' defaults, makes the design, creates the main frame
// and waits until it is shown. Does nothing without DISPLAY.
void Open(const Options& options);
// Ends what Open started.
void Close();
// The X connection and the main frame's window: null and 0 until open.
Display* XDisplay();
Window FrameWindow();

}  // namespace mainframe

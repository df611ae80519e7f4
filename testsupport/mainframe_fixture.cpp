// The main frame on the X display for the display tests; see
// mainframe_fixture.h.
#include <cstdlib>

#include "design/base/base.h"
#include "design/shell/shell.h"
#include "design/shell/shellui_toolkit.h"
#include "platform/mt.h"
#include "toolkit/xw.h"

// Xlib last: its macros would rename names in the headers above.
#include "testsupport/mainframe_fixture.h"
#include "testsupport/xdisplay.h"

namespace mainframe {

namespace {

Display* display = nullptr;
Window window = 0;
bool workers_started = false;

}  // namespace

void Open(const Options& options) {
  if (!std::getenv("DISPLAY")) return;
  unsetenv("XW_BACKEND");
  setenv("GDK_BACKEND", "x11", 1);
  XwSession("Main", "Velmora III 9.84", 1);
  ShellUI_UseToolkit();
  if (options.workers > 0) {
    MT_StartWith(options.workers);
    workers_started = true;
  }
  PrefsDefaults();
  Cfg.main_x = Cfg.main_y = 0;
  Cfg.main_width = 1000;
  Cfg.main_height = 700;
  Cfg.flags |= options.flags;
  if (options.make_design) options.make_design();
  CreateMainFrame();
  display = XOpenDisplay(nullptr);
  window = testsupport::WaitForWindow(display, "Velmora III", 200, [] { return int{Gl.main_window->height}; });
}

void Close() {
  if (display) XCloseDisplay(display);
  display = nullptr;
  window = 0;
  if (W_Root) XwEndSession();
  if (workers_started) MT_End();
  workers_started = false;
}

Display* XDisplay() { return display; }
Window FrameWindow() { return window; }

}  // namespace mainframe

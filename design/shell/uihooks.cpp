// The shell's side of the base's interface services: its display and end,
// entered in ShellHooks, and the question before an image is thrown away.
#include <cstdio>

#include "design/imagestore/imagestore.h"
#include "design/shell/shell_services.h"
#include "design/shell/shellui.h"
#include "design/shell/view.h"
#include "msgcat/msgcat.h"

void SH_InstallHooks() {
  ShellHooks.display_image = SH_DisplayImage;
  ShellHooks.display_line = SH_DisplayLine;
  ShellHooks.get_line = SH_GetLine;
  ShellHooks.clear_canvas = SH_ClearCanvas;
  ShellHooks.update_scroll_bars = SH_UpdateScrollBars;
  ShellHooks.rulers = SH_Rulers;
  ShellHooks.end = SH_End;
}

int Proceed() {
  if (Image.state != IMG_STATE_MODIFIED) return 1;
  return Confirm("!", MSX[403], MSX[175], MSX[41], nullptr) == 1 ? 1 : 0;
}

void NotAvailable(const char* what) {
  char text[160];
  std::snprintf(text, sizeof text, "%.60s: not available in this version", what ? what : "");
  Confirm("i", text, MSX[250], nullptr);
}

// The shell's side of the base's interface and input services: its display
// and end, entered in the headless interface table, its event layer, point
// input, overlay and cursor, entered in ShellInput, and the question before
// an image is thrown away.
#include <cstdio>

#include "design/imagestore/imagestore.h"
#include "design/shell/shell_internal.h"
#include "design/shell/shell_services.h"
#include "design/shell/shellui.h"
#include "design/shell/view.h"
#include "msgcat/msgcat.h"

void SH_InstallHooks() {
  ShellUiOps shell{};
  shell.display_image = SH_DisplayImage;
  shell.display_line = SH_DisplayLine;
  shell.get_line = SH_GetLine;
  shell.clear_canvas = SH_ClearCanvas;
  shell.update_scroll_bars = SH_UpdateScrollBars;
  shell.rulers = SH_Rulers;
  shell.end = SH_End;
  ShellUI_Enter(&shell);
  ShellInput.wait_event = SH_WaitEvent;
  ShellInput.event_manager = SH_EventManager;
  ShellInput.update_mouse_position = SH_UpdateMousePosition;
  ShellInput.get_vertex = SH_GetVertex;
  ShellInput.get_region = SH_GetRegion;
  ShellInput.get_window = SH_GetWindow;
  ShellInput.gw_set_vertex = SH_GW_SetVertex;
  ShellInput.gw_move = SH_GW_Move;
  ShellInput.gw_draw = SH_GW_Draw;
  ShellInput.gw_select = SH_GW_Select;
  ShellInput.overlay = SH_Overlay;
  ShellInput.set_overlay_write_rect = SH_SetOverlayWriteRect;
  ShellInput.set_overlay_color = SH_SetOverlayColor;
  ShellInput.draw_polygon = SH_DrawPolygonDisplay;
  ShellInput.set_cursor = SH_SetCursor;
  ShellInput.set_cursor_marks = SH_SetCursorMarks;
  ShellInput.hide_window = SH_HideWindow;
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

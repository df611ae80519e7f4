// The toolkit's table of interface operations.
#include "design/shell/shellui_toolkit.h"

#include "design/shell/shellui.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

namespace {

int ToolkitBox(const char* kind, const char* title, const char* message, const char* const* b,
               int count) {
  const char* t = title ? title : "";
  switch (count) {
    case 1: return XwConfirm(kind, t, message, b[0], nullptr);
    case 2: return XwConfirm(kind, t, message, b[0], b[1], nullptr);
    case 3: return XwConfirm(kind, t, message, b[0], b[1], b[2], nullptr);
    default: return XwConfirm(kind, t, message, b[0], b[1], b[2], b[3], nullptr);
  }
}

void ToolkitBeep() { XwBeep(-1, 0); }

ShellUiOps toolkit_ops;

}  // namespace

void ShellUI_UseToolkit() {
  toolkit_ops = *ShellUI_Headless();
  toolkit_ops.message_box = ToolkitBox;
  toolkit_ops.beep = ToolkitBeep;
  ShellUI_Set(&toolkit_ops);
}

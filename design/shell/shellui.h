// Interface services of the design application. The table and the calls live
// in the design base; the shell adds the question before an image is thrown
// away and fills the base's entries for its display and end.
#pragma once

#include "design/base/shellinput.h"
#include "design/base/shellui.h"

// 1 to go on, 0 to stop: asks before an image modified since it was loaded or
// saved is thrown away.
int Proceed();

// Tells the user that a command or tool whose part is not in this version
// cannot be used: an information box naming it, with OK. The caller changes
// nothing and reports that nothing was done.
void NotAvailable(const char* what);

// Enters the shell's display of the image and its end in the headless
// interface table, and its input services in ShellInput. Start-up,
// the canvases and the toolkit's table call it; calling it again changes
// nothing.
void SH_InstallHooks();

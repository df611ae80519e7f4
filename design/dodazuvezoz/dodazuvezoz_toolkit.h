// DodaZuvezoz through the window toolkit: the mode window, the toolbar
// controls, the drop-size pop-up and the voltage window.
#pragma once

// Installs the toolkit's table for the mode (once, after the window session
// is open).
void DW_InstallToolkit();
// The voltage window: 3 opens, 4 and 778 close, 5, 6, 779 and 769 refresh,
// 7 toggles.
int VoltageDialog(int code);

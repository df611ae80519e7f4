// The area windows through the toolkit.
#pragma once

struct XwWindow;

// Installs the transparency panel, the grey strip, the substitution dialog
// and the icons window.
void ZK_InstallAreaWindows();
// The icons window while it is open, else null.
XwWindow* AreaIconsWindow();

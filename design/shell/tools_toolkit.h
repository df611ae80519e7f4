// The tools beside the design through the toolkit (second view, navigator,
// layer properties, text-box editor, resolution dialog). Each modal window is
// made, fed events and closed by the functions below, which the modal loop
// and the tests share.
#pragma once

struct XwWindow;
struct ShellUiOps;
struct LayerDialog;

// Installs the windows of these tools (the navigator into ops' orient entry).
void ShellTools_UseToolkit(ShellUiOps* ops);

// The navigator's window, null while it is closed.
XwWindow* NAV_Window();

// Layer properties: the window over the dialog's state; an event (its type,
// Inp holds it): 1 when the dialog is to close.
XwWindow* LPW_Create(LayerDialog* dialog);
int LPW_Event(int type);
void LPW_Close();
XwWindow* LPW_Window();

// The text-box editor for mode 1 (the image's boxes) or 2 (the defaults);
// TBW_Close stores nothing (ViewTextData stores).
XwWindow* TBW_Create(int mode);
int TBW_Event(int type);
void TBW_Close();
XwWindow* TBW_Window();

// The clear-overlap window over CO_State: an event gives 1 apply, 0 close,
// -1 go on.
XwWindow* COW_Create();
int COW_Event(int type);
void COW_Close();
XwWindow* COW_Window();

// The drawing dialogs through the toolkit.
#pragma once

struct XwWindow;

// Makes the drawing dialogs (pen setup, slider, colour popup) and the
// graphic-context panel answer through the toolkit.
void ZK_InstallDrawingDialogs();
void ZK_InstallGraphicContext();
// The frame table, skeleton and matte dialogs (ZK_InstallDrawingDialogs
// installs them too).
void ZK_InstallEffectDialogs();
void ZK_InstallFrameDialog();
// Called with the frame table window once it shows (a caller watching it).
extern void (*DW_FrameTableOpened)(XwWindow* dialog);
// Draws one shape sample of the pen-setup dialog into the current window.
void PenSetupDrawPen(int x, int y, int shape, double aspect, double angle);
// Called with the pen-setup window once it shows (a caller watching it).
extern void (*DW_PenSetupOpened)(XwWindow* dialog);

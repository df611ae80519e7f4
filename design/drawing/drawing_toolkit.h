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
// Called with a cell's edit field (a double click) once it shows.
extern void (*DW_FrameCellEditOpened)(XwWindow* box);
// Draws one shape sample of the pen-setup dialog into the current window.
void PenSetupDrawPen(int x, int y, int shape, double aspect, double angle);
// Called with the pen-setup window once it shows (a caller watching it).
extern void (*DW_PenSetupOpened)(XwWindow* dialog);

// The stripe generator's dialog and the kaleidoscope's window through the
// toolkit (ZK_InstallDrawingDialogs installs both).
void ZK_InstallStripes();
void ZK_InstallKaleidoscope();
// The open windows (null while closed), and callers told when each shows.
extern XwWindow* Stripes_Wid;
extern XwWindow* Kal_Wid;
extern void (*DW_StripesOpened)(XwWindow* dialog);
extern void (*DW_KaleidoscopeOpened)(XwWindow* window);

// The shading tool's toolbar and loop (ZK_InstallDrawingDialogs installs
// it), and callers told when its toolbar shows and after each OK (events
// queued before OK may be taken by the progress of the fill).
void ZK_InstallShading();
extern void (*DW_ShadingOpened)();
extern void (*DW_ShadingApplied)();
// The text tool's Fonts panel (ZK_InstallDrawingDialogs installs it), its
// window while open, and a caller told when it shows.
void ZK_InstallFontsPanel();
extern XwWindow* Fonts_Wid;
extern void (*DW_FontsOpened)(XwWindow* panel);

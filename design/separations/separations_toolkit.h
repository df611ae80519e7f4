// The separation tool's and film mode's windows through the toolkit: their
// toolbars, the docked layer list and the method windows.
#pragma once

// Fills the tool's interface entries; called at start-up.
void DQ_InstallToolkit();
// Fills the screen editor's, output dialog's and request window's entries;
// called at start-up.
void SP_InstallToolkit();
// The output dialog's and request window's entries (part of SP_InstallToolkit).
void MF_InstallToolkit();
// Fills the layered composition window's entry; called at start-up.
void ML_InstallToolkit();

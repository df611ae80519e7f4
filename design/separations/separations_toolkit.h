// The separation tool's and film mode's windows through the toolkit: their
// toolbars, the docked layer list and the method windows.
#pragma once

// Fills the tool's interface entries; called at start-up.
void DQ_InstallToolkit();
// Fills the layered composition window's entry; called at start-up.
void ML_InstallToolkit();

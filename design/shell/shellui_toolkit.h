// The interface services shown through the window toolkit: installed by the
// program once its window session is open.
#pragma once

// Message boxes and beeps through the toolkit; the rest of the table stays
// as it is until the display and the status bar are on the screen.
void ShellUI_UseToolkit();

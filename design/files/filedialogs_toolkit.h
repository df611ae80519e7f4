// File dialogs through the window toolkit's chooser.
#pragma once

#include "zef/zef.h"

// Installs the toolkit's file chooser as the image-file library's dialogs,
// and the new-image dialog (done once at start-up, after the window session
// is open).
void ZK_InstallFileDialogs();
// The handler it installs: runs the toolkit's chooser for a library dialog;
// a save takes the format whose name patterns match the chosen file.
int ZK_FileDialog(ZefDialogRequest* request);

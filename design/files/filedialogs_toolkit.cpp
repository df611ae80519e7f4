// The image-file library's dialogs answered by the toolkit's file chooser.
#include "design/files/filedialogs_toolkit.h"

#include "design/files/files.h"
#include "design/files/geomdialogs_toolkit.h"
#include "design/files/fman_internal.h"
#include "design/files/fman_toolkit.h"
#include "design/files/newimage.h"
#include "toolkit/xwctl.h"

// Runs the toolkit's chooser for a library dialog and hands its result back, 0 also standing for a
// null request. The installer registers this handler along with the new-image, file manager and
// geometry dialogs.
int ZK_FileDialog(ZefDialogRequest* request) {
  if (!request) return 0;
  const int chosen = XwFileChooser(request->kind, request->title, request->path, request->path_size,
                                   request->folder, request->folder_size, request->filter);
  // The format is matched against the chosen name, so a cancelled save skips it.
  if (chosen && request->kind == XW_CHOOSE_SAVE) ZK_ChooseSaveFormat(request);
  return chosen;
}

void ZK_InstallFileDialogs() {
  ZEF_SetDialogHandler(ZK_FileDialog);
  NewImage_Dialog = NewImageDialogToolkit;
  FileMan_Window = FileManWindowToolkit;
  ZK_InstallGeomDialogs();
}

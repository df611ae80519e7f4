// The whole-image commands' dialogs through the toolkit (interface part).
#pragma once

struct RotateState;
struct ResizeState;
struct RepeatState;
struct XwWindow;

// Called with each of these dialogs, and the new-image dialog, once it is
// shown (tests type into it).
extern void (*GeomDialogOpened)(XwWindow* dialog);

int RotateDialogToolkit(RotateState* state);
int ResizeDialogToolkit(ResizeState* state);
int RepeatDialogToolkit(RepeatState* state, bool mask_shown);
// The chosen mirror mode, 0 when the picker was closed.
int MirrorPickerToolkit(int* duplicate);
int SetupRepeatDialogToolkit();
int TrimChooserToolkit(int px, int py);
int CircularDialogToolkit(int* radius, int* number, double* angle);
int InsertSizeDialogToolkit(const char* title);
struct MakeRepeatState;
// The repeat-tile tool on the main toolbar: 1 when the tile was confirmed.
int MakeRepeatToolToolkit(MakeRepeatState* state);
// Installs these as the commands' dialogs (with the file dialogs).
void ZK_InstallGeomDialogs();

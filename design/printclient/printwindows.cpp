// The print client's commands as the shell's menus, status bar and
// preferences dialog call them: the print dialog, the print queue window and
// the printer setup window run through the window table that the interface
// library fills at start (PC_InstallToolkit); without it (no display) each
// command does nothing and reports that nothing was done. The gamut file
// conversion needs no window of its own and runs here.
// Owns PC_Windows.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "design/base/shellui.h"
#include "design/files/files.h"
#include "design/printclient/printwin.h"
#include "msgcat/msgcat.h"

PcWindowOps PC_Windows;

void PC_Reset() {
  PC_MenuReset();
  PC_ImageLayoutReset();
  PC_ChartLayoutReset();
  PC_CalibrationLayoutReset();
  PC_ServersReset();
  DrawLayout = nullptr;
}

void PrintDialog(int kind, int page, int sub_page, int gamma, int code_type) {
  if (PC_Windows.print_dialog) PC_Windows.print_dialog(kind, page, sub_page, gamma, code_type);
}

int ShowPrintQ(int op) { return PC_Windows.show_print_q ? PC_Windows.show_print_q(op) : 0; }

int PrinterSetup(int op) { return PC_Windows.printer_setup ? PC_Windows.printer_setup(op) : 0; }

int ConvertGamutFile_progress(int percent) { return Progress(2, percent) ? 0 : 1; }

namespace {

constexpr const char* kInvalidFile = "Formato archivio non valido";

// Puts the working folder back when the command ends.
struct KeepFolder {
  char path[PATH_MAX];
  bool ok;
  KeepFolder() { ok = getcwd(path, sizeof path) != nullptr; }
  ~KeepFolder() {
    if (ok && chdir(path) != 0) {
    }
  }
};

}  // namespace

void ConvertGamutFile() {
  KeepFolder folder_kept;
  char path[ZEF_DIALOG_PATH] = "", folder[ZEF_DIALOG_PATH] = "";
  if (!ZK_OpenFileDialog("Convert gamut file", path, folder, "*.gamut")) return;
  const CcsHandle h = CCS_Load(path);
  const bool gamut = h && strcmp(CCS_GetDefaultExtension(h), ".icc") != 0;
  if (h) CCS_Unload(h);
  char target[ZEF_DIALOG_PATH + 8];
  if (!gamut || !GC_TargetName(path, target, sizeof target)) {  // no ".gamut": no target to write
    Error(kInvalidFile);
    return;
  }
  struct stat st;
  if (lstat(target, &st) == 0 && Confirm("?", MSX[55], MSX[52], MSX[41], nullptr) == 0) return;
  Progress(reinterpret_cast<intptr_t>("Gamut file conversion"), 100);
  errno = 0;
  const int result = GC_Convert(path, target, ConvertGamutFile_progress);
  const int saved_errno = errno;
  Progress(0, 0);
  if (result == -1) Error(kInvalidFile);
  if (result == -2) {
    errno = saved_errno ? saved_errno : EIO;
    Error(nullptr);
  }
}

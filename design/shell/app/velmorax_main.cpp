// VelmoraX, the design application: chooses its mode from the program name
// and the command line, brings the application up and runs its main loop.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "design/shell/shell_internal.h"
#include "design/areas/areas_toolkit.h"
#include "design/charts/charts.h"
#include "design/charts/charts_toolkit.h"
#include "design/dodazuvezoz/dodazuvezoz_toolkit.h"
#include "design/drawing/drawing.h"
#include "design/drawing/drawing_toolkit.h"
#include "design/files/filedialogs_toolkit.h"
#include "design/files/files_services.h"
#include "design/imagestore/imagestore.h"
#include "design/printclient/printclient.h"
#include "design/printclient/printclient_toolkit.h"
#include "design/separations/separations.h"
#include "design/separations/separations_toolkit.h"
#include "platform/mt.h"
#include "design/shell/shell.h"
#include "design/shell/shellui_toolkit.h"
#include "platform/platform.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"
#include "zef/zef.h"

namespace {

// A catalogue the user chose (SetLanguage) lies in the user's own folder and
// wins over the installation's.
void LoadUserCatalogue() {
  constexpr size_t kMax = 65536;  // as much as SetLanguage copies
  auto* bytes = static_cast<unsigned char*>(std::malloc(kMax));
  if (!bytes) return;
  // Read through the owner and mode checks of the user's folder.
  const long got = SH_ReadUserFile("zk-msgs", bytes, kMax);
  if (got > 0 && MSG_LoadBytes(std::span<const unsigned char>(bytes, static_cast<size_t>(got))) != MSG_OK)
    MSG_SetLocale("Velmora");  // a damaged choice: the installation's catalogue again
  std::free(bytes);
}

}  // namespace

int main(int argc, char** argv) {
  const StartMode mode = SH_ChooseMode(argc, argv);
  MSG_SetLocale("Velmora");
  LoadUserCatalogue();
  // The image-file library's texts are catalogue slots 837 on.
  ZEF_SetLocale(MSX[837]);
  // A save past the file-size limit fails like any other save.
  OS_IgnoreFileSizeSignal();
  // "-sep": one separation output request for the design named after it,
  // then the end; nothing of the application comes up.
  if (std::strcmp(mode.word, "sep") == 0) MF_AutoStart(argc, argv);
  // The stand-alone file manager opens its own session and preferences.
  if (std::strcmp(mode.word, "fman") == 0) {
    FileManager(argc, argv);
    std::exit(0);
  }
  // A file named relative to the folder the program was started in: the
  // window session moves to the home folder, so the name is made whole now.
  char start_file[GL_IMAGE_PATH_SIZE] = "";
  if (mode.file && SH_StartFilePath(mode.file, start_file, sizeof start_file) != 0)
    std::fprintf(stderr, "VelmoraX: %s: the path is too long\n", mode.file);
  SH_InstallCrashHandlers(20);
  // Every window draws into its own image surface: GL is never used, and
  // leaving it off spares loading the GL drivers (most of the resident size
  // on a software-rendered display). A user's own choice stays.
  setenv("GDK_GL", "disable", 0);
  XwSession(mode.word, "Velmora III 9.84", mode.session_flags, argc, argv);
  SCREEN_WIDTH = XW_SCREENX;
  SCREEN_HEIGHT = XW_SCREENY;
  ShellUI_UseToolkit();
  ZK_InstallFileDialogs();
  ColorChart_UseToolkit();
  CW_UseToolkit();
  DW_InstallToolkit();
  ZK_InstallDrawingDialogs();
  ZK_InstallAreaWindows();
  PC_InstallToolkit();
  DQ_InstallToolkit();
  SP_InstallToolkit();
  ML_InstallToolkit();
  ZK_init_globals();
  ZK_init_cursors();
  MT_Start();
  CreateVelmoraDirectories();
  LoadPreferences();
  if (std::strcmp(mode.word, "dw") == 0) {
    Gl.dodazuvezoz_mode = 1;
    SH_UseDodaZuvezozLayout(1);
  }
  ColorChart_Load(Cfg.chart_name, 0);
  if (std::strcmp(mode.word, "tarn") == 0) Gl.main_window_hidden = 1;
  CreateMainFrame();
  Logo(3);
  OS_StartThread(StartPrintingSubsystem, nullptr);
  InitFreeType();
  GetDisplayProfileName();
  LoadDisplayProfile();
  // The auto-mounter runs until its window is closed; the end may be
  // cancelled, and then the application goes on as usual.
  if (std::strcmp(mode.word, "tarn") == 0) {
    Tarnello_ML_Window(3, nullptr);
    End(0);
  }
  if (start_file[0]) {
    char path[GL_IMAGE_PATH_SIZE];
    std::snprintf(path, sizeof path, "%s", start_file);
    char* cut = std::strrchr(path, '\\');
    if (!cut) cut = std::strrchr(path, '/');
    if (cut && cut != path) {
      *cut = 0;
      if (chdir(path) != 0) std::fprintf(stderr, "VelmoraX: cannot enter %s\n", path);
      *cut = '/';
    }
    Image.state = 0;
    LoadImage(path, 4, 0);
    if (Image.state != 0) {
      std::snprintf(Gl.image_path, sizeof Gl.image_path, "%s", start_file);
      Image.state = IMG_STATE_MODIFIED;
      StatusBar(5);
    }
  }
  RemoveTempFiles();
  MainLoop();
}

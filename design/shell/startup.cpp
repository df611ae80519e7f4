// Start-up pieces of the design application that need no window: the mode
// from the command line, the first values of the globals, the orderly end and
// the crash end with its save.
#include <signal.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "design/shell/shell_internal.h"
#include "design/base/modelevents.h"
#include "design/charts/charts.h"
#include "design/colors/colors.h"
#include "design/drawing/drawing.h"
#include "design/files/files.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/imagestore/undo.h"
#include "design/printclient/printclient.h"
#include "design/separations/separations.h"
#include "platform/mt.h"
#include "design/shell/shell.h"
#include "platform/platform.h"
#include "screens/efx.h"
#include "zef/zef.h"

StartMode SH_ChooseMode(int argc, char** argv) {
  StartMode m{};
  std::snprintf(m.word, sizeof m.word, "%s", "Main");
  m.session_flags = 1;
  const char* name = argc > 0 && argv[0] ? argv[0] : "";
  if (std::strstr(name, "VelmoraX Files Manager")) std::snprintf(m.word, sizeof m.word, "fman");
  if (std::strstr(name, "VelmoraDW")) std::snprintf(m.word, sizeof m.word, "dw");
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (!a) continue;
    if (std::strcmp(a, "-tarn") == 0) {
      std::snprintf(m.word, sizeof m.word, "tarn");
      m.session_flags = 5;
      break;
    }
    if (std::strcmp(a, "-fman") == 0) {
      std::snprintf(m.word, sizeof m.word, "fman");
      break;
    }
    if (std::strcmp(a, "-dw") == 0) {
      std::snprintf(m.word, sizeof m.word, "dw");
      break;
    }
    if (std::strcmp(a, "-sep") == 0) {
      std::snprintf(m.word, sizeof m.word, "sep");
      break;
    }
    if (a[0] != '-' && std::strcmp(a, "YES") != 0) m.file = a;
  }
  return m;
}

int SH_StartFilePath(const char* name, char* out, size_t size) {
  if (!out || size == 0) return -1;
  out[0] = 0;
  if (!name || !name[0]) return -1;
  char cwd[4096] = "";
  if (name[0] != '/' && !getcwd(cwd, sizeof cwd)) return -1;
  const int n = name[0] == '/' ? std::snprintf(out, size, "%s", name)
                               : std::snprintf(out, size, "%s/%s", std::strcmp(cwd, "/") ? cwd : "", name);
  if (n < 0 || static_cast<size_t>(n) >= size) {
    out[0] = 0;
    return -1;
  }
  return 0;
}

void SH_ImageChanged(int what) {
  switch (what) {
    case ME_IMAGE_NEW_VIEW:  // magnification 1, origin not yet placed
      ComputeImageExtension();
      ComputeDisplayOrigin(0);
      break;
    case ME_IMAGE_RESIZED:
      UpdateScrollBars();
      Rulers(5);
      break;
    case ME_IMAGE_FREED:
      Orient(4);
      break;
    default:
      break;
  }
}

void SH_InstallModelEvents() {
  ME_Reset();
  ModelEvents.image_changed = SH_ImageChanged;
  COL_InstallEvents();
  DW_InstallEvents();
  CW_InstallEvents();
  ZK_InstallFileEvents();
  // The areas are not built: their entry stays empty.
}

void ZK_init_globals() {
  SH_InstallHooks();
  SH_InstallModelEvents();
  // Start-up runs before any image is loaded; should one be there (a second
  // start-up in one process) its blocks go back first.
  if (ImageHasRows(&Image)) NewFreeImage();
  MAXCOLORSLIMIT = 16777216;
  MAXCOLORSWARNING = MAXCOLORSLIMIT - 380000;
  MAXCOLORSCRITICAL = MAXCOLORSLIMIT - 50000;
  mem_init();
  U_Init();
  std::snprintf(FT_AREA, SHELL_FOLDER_SIZE, "%s", OS_TempFile("area"));
  // The screener lies in the block cleared below: the current screen and the
  // screener an earlier call opened go first (a second call leaks nothing).
  SP_SetScreen(nullptr);
  std::memset(&Gl, 0, offsetof(GlobalsRec, view_x));
  Gl.tiles_across = 1;
  Gl.tiles_down = 1;
  Gl.magnification = 1;
  Gl.reduction = 1;

  // No image: the record empty with its settings block and a one-entry
  // colour table, both freed as NewFreeImage frees them.
  XPFFree(&Image.extra, XPF_FIELD_EXTRA, 1);
  XPFFree(&Image.colors, XPF_FIELD_COLORS, 0);
  std::memset(static_cast<void*>(&Image), 0, sizeof Image);
  Image.extra = static_cast<ImageExtraRec*>(std::calloc(1, sizeof(ImageExtraRec)));
  Image.colors = static_cast<ColorEntry*>(std::calloc(1, sizeof(ColorEntry)));
  if (!Image.extra || !Image.colors) malloc_fatal_error("malloc", sizeof(ImageExtraRec));

  std::memset(Q_ALL_SELECTED, 1, sizeof Q_ALL_SELECTED);
  std::free(Chart);
  Chart = nullptr;

  // The drawing state as at start (its blocks released), and the pen built
  // from the default settings.
  DW_Reset();
  GC_DrawPen(1);

  // The default screen, replaced by "Default.efx" when that loads, and its
  // screener for the span writers.
  SP_SetScreen(EFX_Create(nullptr, nullptr));
  load_efx("Default.efx");
}

// ---------------------------------------------------------------------------
// The end

namespace {

volatile sig_atomic_t crash_signal = 0;
volatile sig_atomic_t crash_entered = 0;

void Say(const char* text) {
  const ssize_t ignored = write(STDOUT_FILENO, text, std::strlen(text));
  (void)ignored;
}

void DefaultFaults() {
  signal(SIGBUS, SIG_DFL);
  signal(SIGSEGV, SIG_DFL);
}

// A second fault while the crash end runs: end at once, with that signal.
void OS_DoubleCrashHandler(int signal_number) {
  Say("OS_DoubleCrashHandler\n");
  DefaultFaults();
  raise(signal_number);
  _exit(128 + signal_number);
}

void OS_ErrorHandler(int signal_number) {
  if (crash_entered) OS_DoubleCrashHandler(signal_number);
  crash_entered = 1;
  crash_signal = signal_number;
  Say("OS_ErrorHandler\n");
  SH_End(-1);
}

}  // namespace

int SH_CrashSave(const char* folder) {
  if (Image.state == IMG_STATE_NONE) return -1;
  // Put together by hand: the crash end calls nothing that may take memory.
  static constexpr char kName[] = "/CRASHSAVE.xpf";
  char path[1200];
  const size_t n = std::strlen(folder);
  if (n + sizeof kName > sizeof path) return -1;
  std::memcpy(path, folder, n);
  std::memcpy(path + n, kName, sizeof kName);
  return SaveImage(path, SAVE_CRASH);
}

void SH_InstallCrashHandlers(int seconds) {
  static int installed_seconds = 0;
  installed_seconds = seconds;
  // The crash save's writer is made now: after a fault inside the allocator
  // the crash end could take no memory.
  ZK_PrepareCrashSave();
  // The handler runs on its own stack: a fault from a stack overflow still
  // reaches it.
  static char* stack = nullptr;
  if (!stack) {
    const size_t size = 256 * 1024;
    stack = static_cast<char*>(std::malloc(size));
    if (stack) {
      stack_t ss{};
      ss.ss_sp = stack;
      ss.ss_size = size;
      sigaltstack(&ss, nullptr);
    }
  }
  struct sigaction sa {};
  sa.sa_handler = [](int s) {
    // The deadline first: whatever the save does (it may wait for a lock the
    // faulting thread held), the process ends, and it ends with the fault.
    struct sigaction deadline {};
    deadline.sa_handler = [](int) {
      Say("OS_ErrorHandler: the crash end ran out of time\n");
      const int fault = crash_signal ? static_cast<int>(crash_signal) : SIGSEGV;
      DefaultFaults();
      raise(fault);
      _exit(128 + fault);
    };
    sigemptyset(&deadline.sa_mask);
    sigaction(SIGALRM, &deadline, nullptr);
    alarm(static_cast<unsigned>(installed_seconds > 0 ? installed_seconds : 20));
    OS_ErrorHandler(s);
  };
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_ONSTACK | SA_NODEFER;  // a second fault re-enters and is refused
  sigaction(SIGSEGV, &sa, nullptr);
  sigaction(SIGBUS, &sa, nullptr);
}

int SH_End(int mode) {
  if (mode == 0) {
    if (!ColorChart_Proceed() || !Proceed()) return 1;
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (mode == 0) {
    DefaultFaults();
  } else {
    struct sigaction sa {};
    sa.sa_handler = OS_DoubleCrashHandler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_ONSTACK | SA_NODEFER;
    sigaction(SIGSEGV, &sa, nullptr);
    sigaction(SIGBUS, &sa, nullptr);
  }
  // After a fault the worker threads are left as they are: one of them may
  // hold a lock the save would wait for.
  if (mode == 0 || !crash_signal) MT_End();
  if (mode == 0) {
    SavePreferences();
  } else {
    char cwd[1024];
    if (getcwd(cwd, sizeof cwd)) SH_CrashSave(cwd);
  }
  if (mode != 0 && crash_signal) {
    // The design is saved; the process ends with the fault that stopped it
    // (the window session goes with it).
    const int s = crash_signal;
    DefaultFaults();
    raise(s);
    _exit(128 + s);
  }
  ShellUI_Get()->end_session(mode);
  RemoveTempFiles();
  StopPrintingSubsystem(0);
  std::exit(0);
}

// The main window's inner size, set by the main frame.
int32_t TOPX = 0, TOPY = 0;

// The shell's folders, the temporary-file clean-up and the companion programs
// and utility commands it starts.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "design/shell/shell_internal.h"
#include "design/charts/charts.h"
#include "design/shell/shell.h"
#include "platform/platform.h"

void CreateVelmoraDirectories() {
  OS_SetAppPath("Velmora");
  char shared[400];
  std::snprintf(shared, sizeof shared, "%s", OS_GetPathName(OS_PATH_SHARED));
  char documents[400];  // room left for the folder names below
  std::snprintf(documents, sizeof documents, "%s", OS_GetPathName(OS_PATH_DOCUMENTS));
  char path[600];
  // "Velmora" with its spool and gamut folders, made as the print services
  // make them: sticky, so that nobody replaces another's files there.
  (void)OS_MakeSharedFolders();
  // An account without a Documents folder gets one: the user's charts,
  // screens and exports live there.
  OS_CreateDirectory(documents);
  std::snprintf(path, sizeof path, "%s/(Velmora)", documents);
  OS_CreateDirectory(path);
  char own[sizeof path];
  std::snprintf(own, sizeof own, "%s", path);
  std::snprintf(COLORS_DIRECTORY, sizeof COLORS_DIRECTORY, "%s/(Velmora)/Colors", documents);
  OS_CreateDirectory(COLORS_DIRECTORY);
  std::snprintf(RASTERS_DIRECTORY, sizeof RASTERS_DIRECTORY, "%s/(Velmora)/Rasters", documents);
  OS_CreateDirectory(RASTERS_DIRECTORY);
  std::snprintf(SPOOL_DIRECTORY, sizeof SPOOL_DIRECTORY, "%s/Velmora/spool", shared);
  std::snprintf(GAMUT_DIRECTORY, sizeof GAMUT_DIRECTORY, "%s/Velmora/gamut", shared);
  std::snprintf(PROFILES_DIRECTORY, sizeof PROFILES_DIRECTORY, "%s", GAMUT_DIRECTORY);
  SH_UserFolder();  // the user's own folder, 0700
  SH_RefreshAllFactoryFiles(own);
}

namespace {

const char* const kTempSuffixes[] = {".*.undo", ".*.redo", ".*.temp", ".*.area", ".*.dqsel",
                                     ".*.dqdens", ".*.dqcurve", ".*.mem", nullptr};

// Removes one temporary file when it is this user's and no running instance
// holds it: every instance keeps a shared lock on the files it uses, so a
// file that takes an exclusive lock at once is free.
void RemoveIfFree(int folder, const char* name) {
  const int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
      flock(fd, LOCK_EX | LOCK_NB) == 0)
    unlinkat(folder, name, 0);
  close(fd);
}

}  // namespace

void RemoveTempFiles() {
  const char* temp = OS_GetPathName(OS_PATH_TEMP);
  const int folder = open(temp, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  for (int k = 0; kTempSuffixes[k]; ++k) {
    int count = 0;
    OsFileEntry* list = OS_ListDir(temp, kTempSuffixes[k], &count, OS_LIST_FILES | OS_LIST_HIDDEN,
                                   OS_SORT_NONE);
    for (int i = 0; i < count; ++i)
      if (list[i].name[0] == '.' && std::strlen(list[i].name) < sizeof list[i].name - 1)
        RemoveIfFree(folder, list[i].name);
    OS_ListFree(list);
  }
  for (int k = 0; k < 32; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, ".CFCRV%02d", k);
    RemoveIfFree(folder, name);
  }
  close(folder);
}

// ---------------------------------------------------------------------------
// Companion programs and utility commands

namespace {

// Programs started here run on their own: nobody waits for them, so they are
// handed to the platform, which collects each when it ends (no zombie is left
// until the application ends). The pid, or -1.
int Detached(int pid) {
  if (pid > 0) OS_ForgetProcess(pid);
  return pid;
}

}  // namespace

int ExecuteApplication(const char* name, const char* argument1, const char* argument2,
                       const char* argument3) {
  if (!name || !*name || std::strchr(name, '/')) return -1;
  char program[1200];
  std::snprintf(program, sizeof program, "%s/%s.app/Contents/MacOS/%s",
                OS_GetPathName(OS_PATH_BUNDLE_FOLDER), name, name);
  const char* args[4] = {nullptr, nullptr, nullptr, nullptr};
  int n = 0;
  for (const char* a : {argument1, argument2, argument3})
    if (a) args[n++] = a;
  return Detached(OS_StartProcessV(program, args)) > 0 ? 0 : -1;
}

int ExecuteCalibrator(const char* mode, const char* argument2, const char* argument3) {
  char program[1200];
  std::snprintf(program, sizeof program,
                "%s/VelmoraX.app/Contents/Applications/VelmoraX Calibrator.app/Contents/MacOS/"
                "VelmoraX Calibrator",
                OS_GetPathName(OS_PATH_BUNDLE_FOLDER));
  const char* args[] = {mode ? mode : "", argument2 ? argument2 : "",
                        argument3 ? argument3 : "", nullptr};
  return Detached(OS_StartProcessV(program, args));
}

int SH_SplitCommand(const char* command, char* storage, size_t size, const char** argv, int max) {
  if (!command || !storage || size == 0 || max < 2) return 0;
  size_t out = 0;
  int argc = 0;
  const char* p = command;
  while (*p) {
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) break;
    if (argc >= max - 1) return 0;
    argv[argc++] = storage + out;
    char quote = 0;
    while (*p && (quote || (*p != ' ' && *p != '\t'))) {
      if (!quote && (*p == '"' || *p == '\'')) {
        quote = *p++;
        continue;
      }
      if (quote && *p == quote) {
        quote = 0;
        ++p;
        continue;
      }
      if (*p == '\\' && quote != '\'' && p[1]) ++p;
      if (out + 1 >= size) return 0;
      storage[out++] = *p++;
    }
    if (quote) return 0;  // unbalanced quote
    if (out + 1 >= size) return 0;
    storage[out++] = 0;
  }
  argv[argc] = nullptr;
  return argc;
}

void ExecSysCmd(const char* command) {
  if (!command || !*command) return;
  // Utility commands run in the user's Documents folder; the working folder
  // is the one before again afterwards.
  const int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (chdir(OS_GetPathName(OS_PATH_DOCUMENTS)) != 0) {
    // Stay where we are: the exports then land in the working folder.
  }
  if (std::strncmp(command, "$print_rgb", 10) == 0) {
    TARN_print_rgb();
  } else if (std::strncmp(command, "$export_chart_data", 18) == 0) {
    ColorChart_ExportData();
  } else if (std::strcmp(command, "$logo") == 0) {
    CreateLogoFromImage();
  } else if (access(command, X_OK) == 0) {
    // The whole text names the program (blanks and quotes in its folders
    // included); it starts with no arguments and no shell between.
    const char* none[] = {nullptr};
    Detached(OS_StartProcessV(command, none));
  } else {
    // Otherwise the words of the command: the program and its arguments,
    // still with no shell between the menu file and the system.
    char storage[1024];
    const char* argv[32];
    const int argc = SH_SplitCommand(command, storage, sizeof storage, argv, 32);
    if (argc >= 1) Detached(OS_StartProcessV(argv[0], argv + 1));
  }
  if (here >= 0) {
    if (fchdir(here) != 0) {
      // The folder went away meanwhile; nothing to go back to.
    }
    close(here);
  }
}

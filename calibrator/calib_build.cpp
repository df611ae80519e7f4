// Building the gamut from the sample table on a worker thread and saving it
// under its fixed name; the printer profile's sample file goes once the
// gamut is saved.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <chrono>
#include <thread>

#include "calibrator/calib.h"
#include "platform/platform.h"

// Turns the measured sample table into a saved gamut file. CAL_BuildBegin checks the samples,
// creates the gamut and starts a worker thread; the worker reports through the two atomics below,
// which the caller polls; CAL_BuildFinish joins the worker, saves the result and unloads the
// gamut. After a CAL_BuildBegin that returned 1, CAL_BuildFinish must run before the next begin:
// assigning a new thread over one that is still joinable ends the program.
std::atomic<int> BuildStatus{0};
std::atomic<int> BuildProgress{0};

namespace {

CcsHandle BuildGamut = 0;
std::thread BuildThread;
char SavedPath[1200];

// Runs on the worker thread. Its answer 0 is how a cancel set by CAL_BuildCancel reaches the
// library.
int BuildCalibrationCallback(int percent) {
  BuildProgress = percent;
  return BuildStatus == CAL_BUILD_CANCEL ? 0 : 1;
}

void BuildCalibrationThread(CcsHandle h) {
  // The status stored from this result ends the caller's polling. It replaces CAL_BUILD_CANCEL
  // too, so a cancel that comes too late, with the result already 1, still leaves CAL_BUILD_DONE
  // and the gamut is saved.
  const int r = CCS_BuildLabTable(h, BuildCalibrationCallback);
  // 0 means the library had no gamut to build: nothing worth saving.
  BuildStatus = r == 1 ? CAL_BUILD_DONE : r < 0 ? CAL_BUILD_CANCELLED : CAL_BUILD_FAILED;
}

bool IsDisplay(const char* printer) { return printer && std::strcmp(printer, "Monitor") == 0; }

}  // namespace

int CAL_DisplayName(char* out, size_t size, time_t when) {
  if (!out || size == 0) return 0;
  struct tm local;
  if (!localtime_r(&when, &local)) return 0;
  char name[51];
  if (std::strftime(name, sizeof name, "Display-%d%b%Y-%H%M", &local) == 0) return 0;
  // snprintf returns the length it wanted, so a cut name counts as a failure.
  return std::snprintf(out, size, "%s", name) < static_cast<int>(size);
}

int CAL_BuildBegin(int n, const char* printer, const char* profile) {
  SavedPath[0] = 0;
  BuildProgress = 0;
  // Set before the thread starts: set later, it could overwrite the end status of a quick worker.
  BuildStatus = CAL_BUILD_RUNNING;
  // 13 levels are the most that fit, with 2197 samples; 14 would need 2744.
  if (n < 2 || n * n * n > CAL_SAMPLES || !CAL_AllMeasured(n * n * n)) {
    BuildStatus = CAL_BUILD_FAILED;
    return 0;
  }
  BuildGamut = CCS_Create(n, 0, GamutData);
  if (!BuildGamut) {
    BuildStatus = CAL_BUILD_FAILED;
    return 0;
  }
  char info[160];
  std::snprintf(info, sizeof info, "Calibration for %s (%s)", printer ? printer : "",
                profile ? profile : "");
  CCS_SetInfo(BuildGamut, info);
  BuildThread = std::thread(BuildCalibrationThread, BuildGamut);
  return 1;
}

int CAL_BuildFinish(const char* printer, const char* profile, time_t when) {
  // After the join the status is final and nothing else uses the gamut handle.
  if (BuildThread.joinable()) BuildThread.join();
  int saved = 0;
  if (BuildStatus == CAL_BUILD_DONE && BuildGamut) {
    char path[1200] = {};
    bool ok;
    if (IsDisplay(printer)) {
      char name[64];
      const char* shared = OS_GetPathName(OS_PATH_SHARED);
      ok = *shared && CAL_DisplayName(name, sizeof name, when);
      if (ok) {
        const int k = std::snprintf(path, sizeof path, "%s/Velmora/gamut/%s%s", shared, name,
                                    CCS_GetDefaultExtension(BuildGamut));
        ok = k > 0 && static_cast<size_t>(k) < sizeof path;
      }
      if (ok) CAL_MakeGamutFolder(nullptr);
    } else {
      ok = CAL_ProfilePath(path, sizeof path, printer, profile, ".gamut");
      if (ok) CAL_MakeGamutFolder(printer);
    }
    if (ok && CCS_Save(BuildGamut, path) == 1) {
      saved = 1;
      std::snprintf(SavedPath, sizeof SavedPath, "%s", path);
      char temp[1200];
      if (!IsDisplay(printer) && CAL_ProfilePath(temp, sizeof temp, printer, profile, ".temp"))
        unlink(temp);
    }
  }
  if (BuildGamut) CCS_Unload(BuildGamut);
  BuildGamut = 0;
  return saved;
}

void CAL_BuildCancel() {
  // Only a running build is asked to stop; a finished one keeps its status.
  int expected = CAL_BUILD_RUNNING;
  BuildStatus.compare_exchange_strong(expected, CAL_BUILD_CANCEL);
}

const char* CAL_SavedPath() { return SavedPath; }

int CAL_BuildRun(const CalUi* ui, int n, const char* printer, const char* profile, time_t when) {
  if (!CAL_BuildBegin(n, printer, profile)) return 0;
  // A cancelled build is still waited for, because the worker runs until it stores its end status.
  while (BuildStatus == CAL_BUILD_RUNNING || BuildStatus == CAL_BUILD_CANCEL) {
    if (ui && ui->pause) {
      if (ui->pause(250)) CAL_BuildCancel();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  return CAL_BuildFinish(printer, profile, when);
}

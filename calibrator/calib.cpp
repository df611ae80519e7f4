// Calibration program core: the sample table, the argument table and the
// sample file with its resume rule.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "calibrator/calib.h"
#include "design/charts/spm/spm.h"
#include "platform/platform.h"

// Patch table shared by the whole program. An L of exactly 0 marks a patch as not yet measured,
// and the completeness check and the resume rule below both rest on that.
CalibrationSample GamutData[CAL_SAMPLES];
std::atomic<int> ColorToRead{0};

// All-zero bytes make every L read 0.0f, so the whole table counts as unmeasured.
void CAL_ClearSamples() { std::memset(GamutData, 0, sizeof GamutData); }

// Zeroes the table and the shared run state together. CAL_ClearSamples alone would leave
// ColorToRead and the progress values from an earlier run.
void CAL_Reset() {
  CAL_ClearSamples();
  ColorToRead = 0;
  ReadOX = ReadOY = 0;
  ReadSX = ReadSY = 0.0f;
  ReadStop = 0;
  ReadResult = 0;
  MonitorStart = 0;
  BuildStatus = 0;
  BuildProgress = 0;
}

// Sets up n levels for each of three channels, so 5 levels give 125 patches. An n out of range
// leaves the table untouched, with no report to the caller.
void CAL_FillGrid(int n) {
  if (n < 2 || n * n * n > CAL_SAMPLES) return;
  CCS_InitSamples(n, 0, GamutData);
}

// Returns 1 for a count of 0, as no patch is then missing.
int CAL_AllMeasured(int count) {
  if (count < 0 || count > CAL_SAMPLES) return 0;
  for (int i = 0; i < count; ++i)
    if (GamutData[i].L == 0.0f) return 0;
  return 1;
}

int CAL_StoreReading(int patch, int limit) {
  // The caller's limit may narrow the range of patches but not widen it past the table.
  if (limit > CAL_SAMPLES) limit = CAL_SAMPLES;
  if (patch < 0 || patch >= limit) return 0;
  float L, a, b;
  SPM_Get_Lab(&L, &a, &b);
  GamutData[patch].L = L;
  GamutData[patch].a = a;
  GamutData[patch].b = b;
  return 1;
}

// ---------------------------------------------------------------------------
// Arguments

int CAL_NameOk(const char* name) {
  if (!name || !*name) return 0;
  const size_t length = std::strlen(name);
  if (length > CAL_NAME_MAX) return 0;
  // The name becomes one component of a path, so it may hold no separator. The test for two dots
  // also turns down names such as "a..b"; a lone "." needs its own test below.
  if (std::strchr(name, '/') || std::strstr(name, "..")) return 0;
  if (std::strcmp(name, ".") == 0) return 0;
  return 1;
}

namespace {

struct ModeWord {
  const char* word;
  int mode;
};
// Compared in this order; the first match runs.
constexpr ModeWord kModes[] = {
    {"mon", CAL_MODE_MONITOR},     {"auto", CAL_MODE_AUTO},     {"SpectroScan", CAL_MODE_AUTO},
    {"manual", CAL_MODE_MANUAL},   {"Manual", CAL_MODE_MANUAL}, {"Stripes", CAL_MODE_STRIPES},
    {"montest", CAL_MODE_MONTEST},
};

}  // namespace

// The mode is written to the result only after its arguments pass, so a refused command line
// leaves the freshly reset record.
int CAL_ParseArgs(int argc, const char* const* argv, CalArgs* out) {
  if (!out) return CAL_MODE_NONE;
  *out = CalArgs{};
  if (argc < 2 || !argv || !argv[1]) return CAL_MODE_NONE;
  int mode = CAL_MODE_NONE;
  for (const ModeWord& m : kModes)
    if (std::strcmp(argv[1], m.word) == 0) {
      mode = m.mode;
      break;
    }
  const char* second = argc > 2 ? argv[2] : nullptr;
  const char* third = argc > 3 ? argv[3] : nullptr;
  switch (mode) {
    case CAL_MODE_MONITOR: {
      if (!second || !*second) return CAL_MODE_NONE;
      char* end = nullptr;
      // strtol sets errno on overflow but does not clear it on success, so an old error would
      // otherwise refuse a good number. The test of *end below refuses trailing text such as "5x".
      errno = 0;
      const long n = std::strtol(second, &end, 10);
      // n^3 patches must fit the sample table.
      if (errno || *end || n < 2 || n * n * n > CAL_SAMPLES) return CAL_MODE_NONE;
      out->levels = static_cast<int>(n);
      break;
    }
    case CAL_MODE_AUTO:
    case CAL_MODE_MANUAL:
    case CAL_MODE_STRIPES:
      if (!CAL_NameOk(second) || !CAL_NameOk(third)) return CAL_MODE_NONE;
      std::snprintf(out->printer, sizeof out->printer, "%s", second);
      std::snprintf(out->profile, sizeof out->profile, "%s", third);
      out->levels = CAL_PAGE_LEVELS;
      break;
    case CAL_MODE_MONTEST:
      break;
    default:
      return CAL_MODE_NONE;
  }
  out->mode = mode;
  return mode;
}

// ---------------------------------------------------------------------------
// Sample file

int CAL_ProfilePath(char* out, size_t size, const char* printer, const char* profile,
                    const char* extension) {
  if (!out || size == 0) return 0;
  out[0] = 0;
  if (!CAL_NameOk(printer) || !CAL_NameOk(profile)) return 0;
  const char* shared = OS_GetPathName(OS_PATH_SHARED);
  if (!*shared) return 0;
  const int n = std::snprintf(out, size, "%s/Velmora/gamut/%s/%s%s", shared, printer, profile,
                              extension ? extension : "");
  // A cut-off path could name a different file, so it is emptied and reported as a failure.
  if (n < 0 || static_cast<size_t>(n) >= size) {
    out[0] = 0;
    return 0;
  }
  return 1;
}

namespace {

// Creates the printer's gamut folder, and the shared folders above it as the
// print services make them.
void MakeFolders(const char* printer) {
  char path[1200];
  const char* shared = OS_GetPathName(OS_PATH_SHARED);
  if (!*shared) return;
  (void)OS_MakeSharedFolders();
  if (!printer) return;
  const int n = std::snprintf(path, sizeof path, "%s/Velmora/gamut/%s", shared, printer);
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) return;
  OS_CreateDirectory(path);
}

}  // namespace

void CAL_MakeGamutFolder(const char* printer) { MakeFolders(printer); }

int WriteGamutData(const char* printer, const char* profile, int n) {
  if (n < 2 || n * n * n > CAL_SAMPLES) return 0;
  char path[1200];
  if (!CAL_ProfilePath(path, sizeof path, printer, profile, ".temp")) return 0;
  MakeFolders(printer);
  // The table is written as its raw memory image: 5 levels make 125 records, or 3500 bytes. A
  // change to the struct would break reading of existing files, so it stops the build here.
  static_assert(sizeof(CalibrationSample) == 28, "sample file records are 28 bytes");
  return OS_ReplaceFile(path, GamutData, sizeof(CalibrationSample) * n * n * n, 0644);
}

// Returns the index of the first patch still to measure, or -1 when all are done. A bad n or a
// file that cannot be opened gives 0, which means starting from the first patch.
int ReadGamutData(const char* printer, const char* profile, int n) {
  if (n < 2 || n * n * n > CAL_SAMPLES) return 0;
  const int count = n * n * n;
  char path[1200];
  if (!CAL_ProfilePath(path, sizeof path, printer, profile, ".temp")) return 0;
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return 0;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return 0;
  }
  std::vector<CalibrationSample> stored(count);
  size_t got = 0;
  const size_t want = sizeof(CalibrationSample) * count;
  auto* bytes = reinterpret_cast<unsigned char*>(stored.data());
  // read may deliver less than asked, so it repeats until the table is full, the file ends or an
  // error occurs. Whatever arrived by then is still used.
  while (got < want) {
    const ssize_t r = read(fd, bytes + got, want - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  close(fd);
  // Whole records only; a value that is no L*a*b* reads as not measured.
  const int records = static_cast<int>(got / sizeof(CalibrationSample));
  for (int i = 0; i < records; ++i) {
    const CalibrationSample& s = stored[i];
    const bool sound = std::isfinite(s.L) && std::isfinite(s.a) && std::isfinite(s.b) &&
                       s.L > 0.0f && s.L <= 200.0f && std::fabs(s.a) <= 500.0f &&
                       std::fabs(s.b) <= 500.0f;
    // Only the measured values are taken from the file; the record's other fields stay as they are
    // in the table. Entries past the last whole record are not touched either, so the scan below
    // sees their present values.
    GamutData[i].L = sound ? s.L : 0.0f;
    GamutData[i].a = sound ? s.a : 0.0f;
    GamutData[i].b = sound ? s.b : 0.0f;
  }
  for (int i = 0; i < count; ++i)
    if (GamutData[i].L == 0.0f) return i;
  return -1;
}

// "Image File" driver: the device page as an RGB image file through the
// image-file library, in the format its name's extension chooses. The file
// lands in the printer's configured output folder (its port address) under
// the request's name, which must be a plain name; it is written by this
// service's account as a new file and renamed over any file of that name
// when complete.
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "printd/pd_driver_internal.h"
#include "printd/printd.h"
#include "zef/zef.h"

namespace {

constexpr int kLibraryError = 9;  // status 6, "Image library error while printing"

}  // namespace

int PD_ImageFilePath(char* out, size_t size) {
  // A plain name: no folder part.
  if (PR_OutputName(PD_Rq.output_path, sizeof PD_Rq.output_path) != PD_Rq.output_path) return 0;
  char name[sizeof PD_Rq.output_path + 8];
  snprintf(name, sizeof name, "%s", PD_Rq.output_path);
  if (PD_Rq.page_count > 1 && !PR_NumberedName(PD_Rq.output_path, PD_Rq.page, name, sizeof name)) return 0;
  char folder[sizeof PR_act.port_address + 1];
  snprintf(folder, sizeof folder, "%.*s", static_cast<int>(sizeof PR_act.port_address), PR_act.port_address);
  char real[PATH_MAX];
  struct stat st;
  if (!folder[0] || !realpath(folder, real) || stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
  return snprintf(out, size, "%s/%s", real, name) < static_cast<int>(size) ? 1 : 0;
}

int ImageFile(int op) {
  if (op == 1) {
    SetColorConversion(CV_RGB, Profile.gamma, Profile.contrast, Profile.max_density);
    PD_DriverOutput = 1;  // the file channel opens nothing: this driver writes the file
    return 0;
  }
  if (op != 2) return 0;
  P_Close();
  char path[PATH_MAX];
  if (!PD_ImageFilePath(path, sizeof path)) return kLibraryError;
  // The image-file library writes beside the target and renames over it
  // only when the file is complete: a failed or stopped print keeps any
  // earlier file of that name.
  ZefFile* f = ZEF_Open(path, "w");
  if (!f) return kLibraryError;
  f->info->width = Page.width;
  f->info->height = Page.lines;
  f->info->resolution = f->info->resolution_y = PR_Res / 25.4;
  f->info->colors = 0;
  f->info->color_table = nullptr;
  ZEF_SetImageType(f, ZEF_TYPE_RGB);
  bool ok = ZEF_WriteInfo(f) == 0;
  std::vector<uint8_t> rgb(3 * static_cast<size_t>(Page.width));
  pddrv::LineReader reader;
  for (int y = 0; ok && y < Page.lines; ++y) {
    const uint32_t* line = reader.Line(y);
    if (!line) break;
    const uint8_t* px = reinterpret_cast<const uint8_t*>(line);
    for (int x = 0; x < Page.width; ++x) std::memcpy(&rgb[3 * static_cast<size_t>(x)], px + 4 * x, 3);
    ok = ZEF_WriteRGBLine(f, rgb.data()) == 0;
    PD_SetProgress(nullptr, y, Page.lines);
  }
  if (reader.failed) {
    ZEF_Discard(f);
    return 4;
  }
  if (AbortPrint()) {
    ZEF_Discard(f);
    return 0;
  }
  if (!ok) {
    ZEF_Discard(f);
    return kLibraryError;
  }
  return ZEF_Close(f) == 0 ? 0 : kLibraryError;
}

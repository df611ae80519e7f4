// Geometric operations on the active area: rotation, resizing and mirroring
// through the whole-image writers, and tiling by the repeat writer. Each new
// file takes the place of the area's own through the reloader; the area keeps
// its position, colours, transparency and pivot.
#include <cerrno>
#include <cstdio>
#include <functional>
#include <unistd.h>

#include "design/areas/areas.h"
#include "design/areas/areas_internal.h"
#include "design/base/folders.h"
#include "design/base/shellui.h"
#include "design/files/files_services.h"
#include "platform/platform.h"
#include "zef/zef.h"

namespace {

// The frame of the writers that leave their result in the work file: the
// outline off, the writer, the work file renamed to a new temporary area file
// and reloaded, the outline back whatever the result.
int WorkFileTransform(const std::function<int(ImageRec*)>& writer) {
  if (Active_area < 0 || Active_area >= Next_area) return 1;
  ImageRec* a = GetActiveArea();
  Area_HideBound();
  int result = writer(a);
  if (result == 0) {
    char path[imagestore::kPathBytes];
    std::snprintf(path, sizeof path, "%s", OS_TempFile("area"));
    if (!path[0] || std::rename(FT_AREA, path) != 0) {
      const int e = errno;
      unlink(FT_AREA);
      errno = e ? e : ENAMETOOLONG;
      Error(nullptr);
      result = 1;
    } else {
      result = Reload_Area(path, 0);
      if (result != 0) unlink(path);
    }
  }
  Area_ShowBound();
  return result;
}

}  // namespace

int Rotate_Area(double radians) {
  return WorkFileTransform([radians](ImageRec* a) { return RotateImage(a, radians); });
}

int Resize_Area(int new_height, int new_width) {
  if (new_height < 1 || new_width < 1) {
    errno = ZEF_ERR_USAGE;
    Error(nullptr);
    return 1;
  }
  return WorkFileTransform([=](ImageRec* a) { return ResizeImage(a, new_height, new_width); });
}

int Mirror_Area(int mode) {
  return WorkFileTransform([mode](ImageRec* a) { return MirrorImage(a, mode); });
}

int Repeat_Area(int new_height, int new_width, int drop, int brick, int mask_option) {
  if (Active_area < 0 || Active_area >= Next_area) return 1;
  ImageRec* a = GetActiveArea();
  char path[imagestore::kPathBytes];
  std::snprintf(path, sizeof path, "%s", OS_TempFile("area"));
  if (!path[0]) {
    errno = ENAMETOOLONG;
    Error(nullptr);
    return 1;
  }
  if (RepeatWrite(a, path, new_height, new_width, drop, brick, mask_option, 1) != 0) return 1;
  Area_HideBound();
  const int result = Reload_Area(path, 0);
  if (result != 0) unlink(path);
  Area_ShowBound();
  return result;
}

// MINIMAL BODY of the resize writer, standing in until it lands: nothing is
// resampled and the caller is told so (ENOSYS), so that no caller believes
// the image was resized. Remove this file when the resize writer lands.
#include <cerrno>

#include "design/files/files.h"

int32_t Resize_Image(int32_t, int32_t) {
  errno = ENOSYS;
  return ENOSYS;
}

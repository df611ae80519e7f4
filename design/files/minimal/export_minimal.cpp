// MINIMAL BODY of the foreign-format export, standing in until importing and
// exporting land: it writes nothing and reports that it cannot.
// Remove this file when the export lands.
#include <cerrno>

#include "design/files/files.h"
#include "design/files/files_services.h"
#include "design/shell/shell.h"

int ExportImage(const char*, int, int) {
  errno = ZEF_ERR_USAGE;
  Error(nullptr);
  return -1;
}

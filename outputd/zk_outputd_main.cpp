// zk-outputd: processes one output request of the spool folder, then starts
// its successor, which takes the next request or ends at once. No arguments,
// no windows; it reports only through the request file.
#include <cstdio>
#include <cstdlib>

#include "outputd/outputd.h"
#include "platform/platform.h"
#include "msgcat/msgcat.h"

int main() {
  char message[200];
  if (!OS_CheckRoot(message, sizeof message)) {
    std::fprintf(stderr, "zk-outputd: %s\n", message);
    return 1;
  }
  char spool[600];
  if (MF_SpoolFolder(spool, sizeof spool) != 0) return 1;
  MSG_SetLocale("Velmora");
  ZEF_SetLocale(MSX[MSG_ZEF_FIRST]);
  OS_IgnoreFileSizeSignal();
  if (OD_Run(spool)) {
    char self[1024];
    std::snprintf(self, sizeof self, "%s/zk-outputd", OS_GetPathName(OS_PATH_EXECUTABLE));
    OS_StartProcess(self, static_cast<const char*>(nullptr));
  }
  return 0;
}

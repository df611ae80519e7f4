// Test helper: prints the standard folders as the platform layer sees them
// from wherever this program was copied to, and registers itself when asked.
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "register") == 0) return OS_SetAppPath(argv[2]) == 0 ? 0 : 1;
  if (argc > 1 && std::strcmp(argv[1], "echo") == 0) {
    // Copies standard input to standard output, upper-cased.
    int c;
    while ((c = std::getchar()) != EOF) std::putchar(c >= 'a' && c <= 'z' ? c - 32 : c);
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "user") == 0) {
    std::printf("%s\n", OS_GetUserName());
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "user-folders") == 0) {
    std::printf("%s\n%s\n", OS_GetPathName(OS_PATH_DOCUMENTS), OS_GetPathName(OS_PATH_DESKTOP));
    return 0;
  }
  std::printf("%s\n%s\n%s\n", OS_GetPathName(0), OS_GetPathName(7), OS_GetPathName(8));
  return 0;
}

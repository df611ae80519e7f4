// MINIMAL BODIES of toolkit calls, standing in until the window toolkit is
// built: the message box writes its message to standard error and answers
// with its first button; the catalogue is empty.
// Remove this file when the toolkit lands.
#include <cstdio>

#include "neighbours.h"

char MSX[1024][64];

int XwConfirm(const char* kind, const char* title, const char* message, ...) {
  std::fprintf(stderr, "[%s] %s: %s\n", kind ? kind : "", title ? title : "", message ? message : "");
  return 1;
}

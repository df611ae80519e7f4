// Test helper: loads the catalogue the way every program does at start and
// prints the messages named on the command line, one a line.
#include <cstdio>
#include <cstdlib>

#include "msgcat/msgcat.h"

int main(int argc, char** argv) {
  MSG_SetLocale("Velmora");
  for (int i = 1; i < argc; i++) {
    int n = atoi(argv[i]);
    if (n >= 0 && n < MSG_COUNT) printf("%s\n", MSX[n]);
  }
  return 0;
}

// MINIMAL BODIES of the commands of image files and geometric operations that the application
// shell's menus and main loop call, standing in until the subsystem lands:
// each command does nothing, so no image, file or setting changes, and a
// command that reports a result reports that nothing was done. Remove each
// body when its command lands.
#include "design/files/files_services.h"

int FileMan(int) { return 0; }
// The stand-alone file manager is not built yet: say so and end.
#include <cstdio>
void FileManager(int, char**) { std::fprintf(stderr, "VelmoraX: the file manager is not available in this build\n"); }

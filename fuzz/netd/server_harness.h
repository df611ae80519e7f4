// The print-queue server in process for the fuzz targets: its folders in a
// private root (VELMORA_ROOT) and one connection served from given bytes.
#pragma once

#include <cstddef>

// Makes the private root (a new folder named after prefix in /tmp, removed
// at exit) with the shared and spool folders, points the system print
// service at a socket that does not exist and starts the server in its
// sandbox. Ends the program when the server cannot start. The root.
const char* FuzzServerStart(const char* prefix);

// Serves one connection whose client sends bytes and then shuts its side;
// the replies are drained by a thread.
void FuzzServeConnection(const void* bytes, size_t size);

// The current screen of a program and the loader of named screen files from
// the user's and the installation's screens folders. Owns ScreenData.
#include <cstdio>

#include "platform/platform.h"
#include "screens/efx.h"

EfxScreen* ScreenData = nullptr;

int load_efx(const char* name) {
  if (!name || !name[0]) return 0;
  char path[1200];
  std::snprintf(path, sizeof path, "%s/(Velmora)/Rasters/%s", OS_GetPathName(OS_PATH_DOCUMENTS), name);
  EfxScreen* screen = EFX_Read(path);
  if (!screen) {
    char folder[600];
    if (OS_SystemPath("/usr/lib/Velmora/.efx", folder, sizeof folder)) {
      std::snprintf(path, sizeof path, "%s/%s", folder, name);
      screen = EFX_Read(path);
    }
  }
  if (!screen) return 0;
  EFX_Free(ScreenData);
  ScreenData = screen;
  return 1;
}

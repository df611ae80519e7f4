// MINIMAL BODIES of the recent-files list, standing in until the preferences
// land: the list is kept in memory only and no menu is rebuilt.
// Remove this file when the preferences are built.
#include <cstdio>
#include <cstring>

#include "design/shell/shell.h"

char RecentFilesList[RECENT_FILES][RECENT_PATH_SIZE];

void AddToRecentFilesList(const char* path) {
  if (!path || !*path || std::strlen(path) >= RECENT_PATH_SIZE) return;
  int found = RECENT_FILES - 1;
  for (int i = 0; i < RECENT_FILES; ++i)
    if (std::strcmp(RecentFilesList[i], path) == 0) found = i;
  std::memmove(RecentFilesList[1], RecentFilesList[0], static_cast<size_t>(found) * RECENT_PATH_SIZE);
  std::snprintf(RecentFilesList[0], RECENT_PATH_SIZE, "%s", path);
}

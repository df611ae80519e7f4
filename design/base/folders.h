// Folders of the design application and the temporary work file's name,
// filled once by the shell at start-up (empty until then) and read by every
// subsystem.
#pragma once

#include <cstddef>

// Room of each folder name below, with its NUL.
constexpr size_t SHELL_FOLDER_SIZE = 512;

// The user's screens folder, "%s/(Velmora)/Rasters" of the Documents folder.
extern char RASTERS_DIRECTORY[SHELL_FOLDER_SIZE];
// The user's colour-chart folder, "%s/(Velmora)/Colors" of the Documents folder.
extern char COLORS_DIRECTORY[SHELL_FOLDER_SIZE];
// Output requests, "%s/Velmora/spool" of the shared folder (made shared).
extern char SPOOL_DIRECTORY[SHELL_FOLDER_SIZE];
// Gamut files, "%s/Velmora/gamut" of the shared folder (made shared).
extern char GAMUT_DIRECTORY[SHELL_FOLDER_SIZE];
// Display profiles: the same text as GAMUT_DIRECTORY.
extern char PROFILES_DIRECTORY[SHELL_FOLDER_SIZE];
// Temporary native work file of kind "area" that the whole-image transforms
// write and the areas are made from; removed with the other temporary files.
extern char FT_AREA[SHELL_FOLDER_SIZE];

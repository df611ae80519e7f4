// MINIMAL BODIES of the shell's toolbar and screens folder, standing in until
// the main frame and the start-up of the shell are built: there is no toolbar
// to refresh and the screens folder is empty until start-up fills it.
// Remove each body when its own lands.

// The main toolbar (3 builds it); there is none yet.
int ToolBar(int) { return 0; }

// The screens folder ("Rasters" of the user's suite folder), made at start-up.
char RASTERS_DIRECTORY[512];

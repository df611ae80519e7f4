// The design application's global state and preferences; both start zeroed.
#include "design/shell/globals.h"
#include "design/shell/prefs.h"

GlobalsRec Gl;
PrefsRec Cfg;

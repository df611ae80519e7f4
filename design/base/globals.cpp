// The design application's global state and preferences; both start zeroed,
// and their resets bring them back to that.
#include "design/base/globals.h"

#include <cstring>

#include "design/base/prefs.h"

GlobalsRec Gl;
PrefsRec Cfg;

void GL_Reset() { std::memset(&Gl, 0, sizeof Gl); }

void Prefs_Reset() { std::memset(&Cfg, 0, sizeof Cfg); }

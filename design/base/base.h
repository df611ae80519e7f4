// The design application's base: what every subsystem of the application reads
// (the global state Gl, the preferences Cfg, the folder names, the repeat
// geometry and the interface services) and the change notices through which a
// lower layer tells a higher one of a change. It calls nothing above the
// foundation libraries.
#pragma once

#include "design/base/folders.h"
#include "design/base/globals.h"
#include "design/base/modelevents.h"
#include "design/base/prefs.h"
#include "design/base/repeatgeom.h"
#include "design/base/shellinput.h"
#include "design/base/shellui.h"
#include "design/base/units.h"

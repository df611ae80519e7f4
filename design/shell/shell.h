// The application shell's services to the other subsystems of the design
// application: its global state Gl and preferences Cfg, the core services
// (design/shell/shell_services.h), the interface services (message boxes,
// progress, status bar, menus, display; design/shell/shellui.h) and the
// worker pool (platform/mt.h).
#pragma once

#include "design/shell/globals.h"
#include "design/shell/prefs.h"
#include "design/shell/shell_services.h"
#include "design/shell/shellui.h"

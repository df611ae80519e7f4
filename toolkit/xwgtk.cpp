// GTK 3 backend on X11: placeholder until the native windows land; the
// session falls back to the headless backend.
#include "xw_internal.h"

static bool Open(int, char**) { return false; }

const XwBackend XwGtkBackend = {"gtk", Open, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr};

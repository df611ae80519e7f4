// MINIMAL BODY of what the span writers take from the shell (the global
// state's screener), standing in until the shell's global state is built.
// The drawing state, write function and pen buffers now come from the
// drawing subsystem. Remove this file when the shell's global state lands.
#include "spanwrite_neighbours.h"

GlobalState Gl = {nullptr};

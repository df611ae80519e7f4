// MINIMAL BODIES of the layered colour model's hash and selection calls,
// standing in until the layered model is built: no hash is kept.
// Remove this file when the layered model lands.
#include "layers.h"

void h_open() {}
void h_close() {}
void h_realloc(int) {}
void qselect() {}

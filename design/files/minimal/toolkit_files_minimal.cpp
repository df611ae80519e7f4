// MINIMAL BODY of the toolkit's alert sound, standing in until the toolkit
// lands. Remove this file when the toolkit lands.
#include "neighbours.h"

void XwBeep(int, int) {}

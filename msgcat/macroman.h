// Mac Roman texts of the suite and UTF-8 at the boundary to the system.
// Declared here for the message catalogue's library and the core libraries
// that use it; the toolkit's programs get the same functions through xw.h.
#pragma once

#include <cstddef>

// Writes at most size bytes with the NUL (whole characters only); returns the
// length written. Characters that Mac Roman lacks become "?".
size_t XwMacRomanToUtf8(const char* text, char* out, size_t size);
size_t XwUtf8ToMacRoman(const char* text, char* out, size_t size);

// The message catalogue: every text the suite shows its user is message n of
// MSX, loaded once at start from the catalogue file of the user's language
// ("zk-msgs" + suffix in the program's Resources/locales, ISO Latin-1, line k
// is message k) and converted to Mac Roman. Read-only after loading.
#pragma once

#include <span>
#include <string>
#include <vector>

// Limits of the catalogue, shared by the loader and the catalogue files.
constexpr int MSG_COUNT = 1024;      // slots of MSX; a file with more lines is refused
constexpr int MSG_SLOT_BYTES = 64;   // one slot: the text and its terminating zero
constexpr int MSG_LINE_MAX = 62;     // characters of one slot; a longer line runs on
constexpr int MSG_ZEF_FIRST = 837;   // slots from here on are the image-file library's

// The catalogue: slot n holds message n, NUL-terminated Mac Roman.
extern char MSX[MSG_COUNT][MSG_SLOT_BYTES];

// Results of MSG_LoadFile.
constexpr int MSG_OK = 0;
constexpr int MSG_NO_FILE = -1;    // the file cannot be opened
constexpr int MSG_OVERFLOW = -2;   // more than MSG_COUNT messages

// Loads the catalogue of the user's language into MSX. A missing file or an
// overflowing one is reported on standard output and ends the program with
// status -1. name is the program's name (kept for the callers; unused).
void MSG_SetLocale(const char* name);

// The user's preferred languages: LANGUAGE (colon-separated), then LC_ALL,
// LC_MESSAGES and LANG, each without codeset and modifier, followed by the
// bare language code of each of them.
std::vector<std::string> MSG_PreferredLanguages();

// The file suffix (".eng", ".ita", ...) of the first preferred language that
// has a catalogue; ".eng" when none has.
const char* MSG_LanguageSuffix(std::span<const std::string> languages);

// Fills MSX from a catalogue file. Slots the file does not reach read "# n"
// with their 1-based line number. Returns MSG_OK, MSG_NO_FILE or MSG_OVERFLOW
// (MSX then holds the first MSG_COUNT messages).
[[nodiscard]] int MSG_LoadFile(const char* path);

// Fills MSX from catalogue bytes already in memory (the file reader's core).
[[nodiscard]] int MSG_LoadBytes(std::span<const unsigned char> bytes);

// Message catalogue loader: chooses the user's language, reads the catalogue
// file of that language into MSX and converts it from ISO Latin-1 to Mac Roman.
// Owns MSX (module state, filled once at start, then read-only). Built as the
// msgcat library, which needs only the platform layer, so that core libraries
// and daemons show the user's texts without the toolkit.
#include "msgcat/msgcat.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/platform.h"
#include "msgcat/macroman.h"

char MSX[MSG_COUNT][MSG_SLOT_BYTES];

namespace {

// A catalogue of MSG_COUNT pieces of at most MSG_LINE_MAX characters and a
// CR LF each; a longer file cannot load without overflowing.
constexpr size_t MSG_FILE_MAX = size_t{MSG_COUNT} * (MSG_LINE_MAX + 2);

// Names of a language are compared exactly; each entry lists at most 9.
struct LanguageEntry {
  const char* suffix;
  const char* names[9];
};
constexpr LanguageEntry t_lang[] = {
    {".eng", {"en", "English"}},
    {".ita", {"it", "Italiano", "Italian"}},
    {".deu", {"de", "Deutsch", "German"}},
    {".fra", {"fr", "Francais", "French"}},
    {".spa", {"es", "Espanol", "Spanish"}},
    {".por", {"pt", "Portugues"}},
    {".slo", {"sl", "Slovenian"}},
};

bool IsLineEnd(unsigned char c) { return c == '\n' || c == '\r'; }

// "de_CH.UTF-8@euro" -> "de_CH"
std::string WithoutCodeset(std::string_view entry) {
  size_t cut = entry.find_first_of(".@");
  return std::string(entry.substr(0, cut));
}

}  // namespace

std::vector<std::string> MSG_PreferredLanguages() {
  std::vector<std::string> list;
  auto add = [&list](std::string_view entry) {
    std::string name = WithoutCodeset(entry);
    if (!name.empty()) list.push_back(std::move(name));
  };
  if (const char* language = getenv("LANGUAGE")) {
    std::string_view rest(language);
    while (!rest.empty()) {
      size_t colon = rest.find(':');
      add(rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* value = getenv(variable)) add(value);
  size_t given = list.size();
  for (size_t i = 0; i < given; i++) {
    std::string bare = list[i].substr(0, list[i].find('_'));
    if (!bare.empty()) list.push_back(std::move(bare));
  }
  return list;
}

const char* MSG_LanguageSuffix(std::span<const std::string> languages) {
  for (const std::string& wanted : languages)
    for (const LanguageEntry& entry : t_lang)
      for (const char* name : entry.names) {
        if (!name) break;
        if (wanted == name) return entry.suffix;
      }
  return t_lang[0].suffix;
}

int MSG_LoadBytes(std::span<const unsigned char> bytes) {
  memset(MSX, 0, sizeof MSX);
  size_t pos = 0;
  int k = 0;
  int result = MSG_OK;
  while (pos < bytes.size()) {
    if (k == MSG_COUNT) {
      result = MSG_OVERFLOW;
      break;
    }
    // One piece: up to MSG_LINE_MAX characters, ended by a line end.
    size_t start = pos;
    while (pos < bytes.size() && pos - start < size_t{MSG_LINE_MAX} && !IsLineEnd(bytes[pos]))
      pos++;
    // Latin-1 bytes are their own code points: through UTF-8 into Mac Roman
    // (characters Mac Roman lacks become "?"); never longer than the piece.
    char utf8[MSG_LINE_MAX * 2 + 1];
    size_t n = 0;
    for (size_t i = start; i < pos; i++) {
      unsigned char c = bytes[i];
      if (c < 0x80) {
        utf8[n++] = static_cast<char>(c);
      } else {
        utf8[n++] = static_cast<char>(0xC0 | (c >> 6));
        utf8[n++] = static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    utf8[n] = 0;
    XwUtf8ToMacRoman(utf8, MSX[k], sizeof MSX[k]);
    // The line end belongs to this piece, also after a full piece of
    // MSG_LINE_MAX characters; CR LF is one line end.
    if (pos < bytes.size() && IsLineEnd(bytes[pos])) {
      if (bytes[pos] == '\r' && pos + 1 < bytes.size() && bytes[pos + 1] == '\n') pos++;
      pos++;
    }
    k++;
  }
  for (int slot = k; slot < MSG_COUNT; slot++)
    snprintf(MSX[slot], sizeof MSX[slot], "# %d", slot + 1);
  return result;
}

int MSG_LoadFile(const char* path) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(fopen(path, "rb"), fclose);
  if (!file) return MSG_NO_FILE;
  // Read one byte past the largest loadable file, so that an oversized file
  // still overflows instead of being cut.
  std::vector<unsigned char> bytes(MSG_FILE_MAX + 1);
  size_t got = fread(bytes.data(), 1, bytes.size(), file.get());
  if (ferror(file.get())) return MSG_NO_FILE;
  bytes.resize(got);
  return MSG_LoadBytes(bytes);
}

void MSG_SetLocale(const char* /*name*/) {
  std::vector<std::string> languages = MSG_PreferredLanguages();
  std::string path = OS_GetPathName(OS_PATH_RESOURCES);
  path += "/locales/zk-msgs";
  path += MSG_LanguageSuffix(languages);
  int result = MSG_LoadFile(path.c_str());
  if (result == MSG_NO_FILE) {
    puts("Messages file not found");
    exit(-1);
  }
  if (result == MSG_OVERFLOW) {
    printf("ATTENZIONE: Limite messaggi superato (%d)\n", MSG_COUNT);
    puts("Modificare in libs/msg la define MAX_MESSAGES");
    puts("e ricompilare TUTTE le librerie e TUTTI i moduli");
    exit(-1);
  }
}

// The font registry of the text tool: the FreeType library handle, the
// families and styles of the outline fonts found in the font folders and
// through fontconfig (the system's fonts), merged where one family's name
// extends another's, and the face of the current family and style.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "design/drawing/drawing_internal.h"
#include "platform/platform.h"

// Builds a sorted list of font families from folders and the system, then opens one FreeType face
// from it. DW_BuildFontRegistry empties the list, passes the files it finds through AddFontFile
// and AddFont, and has OptimizeFontList sort and merge the result. LoadFont runs that build until
// one has found a family, then opens the face chosen by CurrentFont and CurrentStyle. Fonts and
// the styles of a family are realloc'd arrays, so pointers into them go stale when an entry is
// added.
FT_Library lib = nullptr;
FontFamilyRec* Fonts = nullptr;
int NumFonts = 0;
int CurrentFont = 0;
int CurrentStyle = 0;
FT_Face face = nullptr;

namespace {

// Stays false after a build that found no family, so the next LoadFont scans again.
bool loaded = false;
std::set<std::string> scanned_files;  // every font file looked at in this build

// A null text gives an empty string; a longer one is cut to N - 1 characters.
template <size_t N>
void Copy(char (&out)[N], const char* text) {
  std::snprintf(out, N, "%s", text ? text : "");
}

const char* StyleOf(FT_Face f) { return f->style_name && f->style_name[0] ? f->style_name : "Regular"; }

bool AppendStyle(FontFamilyRec& family, const char* style, const char* path, int index) {
  if (family.count >= DW_FONT_STYLES_MAX) return false;  // the first ones are kept
  auto* grown = static_cast<FontStyleRec*>(
      std::realloc(family.styles, sizeof(FontStyleRec) * static_cast<size_t>(family.count + 1)));
  // The old array is still valid when realloc fails, so family.styles is replaced after this
  // check.
  if (!grown) return false;
  family.styles = grown;
  FontStyleRec& s = family.styles[family.count++];
  std::memset(&s, 0, sizeof s);
  Copy(s.name, style);
  Copy(s.path, path);
  s.index = static_cast<uint16_t>(index);
  return true;
}

void FreeFamily(FontFamilyRec& family) {
  std::free(family.styles);
  family.styles = nullptr;
  family.count = 0;
}

// The style arrays go first, because the pointers to them live inside the Fonts block.
void ClearFonts() {
  for (int i = 0; i < NumFonts; ++i) FreeFamily(Fonts[i]);
  std::free(Fonts);
  Fonts = nullptr;
  NumFonts = 0;
  scanned_files.clear();
}

// Face 0 and the further faces of a collection file.
void AddFontFile(const char* path) {
  if (!lib || std::strlen(path) >= sizeof(FontStyleRec::path)) return;  // a cut path would name another file
  // The path is recorded before the file is opened, so a file that fails is not tried again until
  // ClearFonts, and one found both in a folder and through fontconfig under the same path is added
  // once.
  if (!scanned_files.insert(path).second) return;
  FT_Face f = nullptr;
  if (FT_New_Face(lib, path, 0, &f) != 0) return;
  if (!(f->face_flags & FT_FACE_FLAG_SCALABLE)) {
    FT_Done_Face(f);
    return;
  }
  // FreeType selects a Unicode charmap itself when the font has one; without it the face must
  // offer Apple Roman to be listed.
  if (!f->charmap && FT_Select_Charmap(f, FT_ENCODING_APPLE_ROMAN) != 0) {
    FT_Done_Face(f);
    return;
  }
  char family[sizeof(FontFamilyRec::name)];
  char style[sizeof(FontStyleRec::name)];
  Copy(family, f->family_name);
  Copy(style, StyleOf(f));
  if (f->family_name) AddFont(path, family, style, 0);
  FT_Done_Face(f);
  // Stops at the first index that does not open or whose style name equals the previous face's:
  // Regular, Bold, Bold adds faces 0 and 1 and ends at 2.
  for (int i = 1; i < 20; ++i) {
    if (FT_New_Face(lib, path, i, &f) != 0) break;
    char next[sizeof style];
    Copy(next, StyleOf(f));
    const bool repeated = std::strcmp(next, style) == 0;
    if (!repeated && f->family_name) {
      Copy(family, f->family_name);
      AddFont(path, family, next, i);
    }
    FT_Done_Face(f);
    if (repeated) break;
    Copy(style, next);
  }
}

// The fonts the system knows through fontconfig: every outline font file.
void AddSystemFonts() {
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
  FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
  FcFontSet* set = FcFontList(config, pattern, objects);
  std::vector<std::string> files;
  for (int i = 0; set && i < set->nfont; ++i) {
    FcChar8* file = nullptr;
    // The string belongs to the font set, so it is copied before the set is destroyed.
    if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch && file)
      files.emplace_back(reinterpret_cast<const char*>(file));
  }
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  FcConfigDestroy(config);
  // A fixed order matters because AppendStyle keeps the first styles once a family is full.
  std::sort(files.begin(), files.end());
  for (const std::string& f : files) AddFontFile(f.c_str());
}

// Closes the old face first, so a failure leaves face null. An index out of range is reset to 0 in
// the globals themselves.
bool OpenCurrent() {
  if (face) {
    FT_Done_Face(face);
    face = nullptr;
  }
  if (!lib || NumFonts <= 0) return false;
  if (CurrentFont < 0 || CurrentFont >= NumFonts) CurrentFont = 0;
  const FontFamilyRec& family = Fonts[CurrentFont];
  if (family.count <= 0) return false;
  if (CurrentStyle < 0 || CurrentStyle >= family.count) CurrentStyle = 0;
  const FontStyleRec& s = family.styles[CurrentStyle];
  if (FT_New_Face(lib, s.path, s.index, &face) != 0) {
    // The file went away or changed: no face rather than a wrong one.
    face = nullptr;
    return false;
  }
  if (!face->charmap) FT_Select_Charmap(face, FT_ENCODING_APPLE_ROMAN);
  return true;
}

}  // namespace

// Returns 0 when the library is open already or opens now, else FreeType's error code.
int InitFreeType() {
  if (lib) return 0;
  return FT_Init_FreeType(&lib);
}

int SortFonts(const void* a, const void* b) {
  return std::strcmp(static_cast<const FontFamilyRec*>(a)->name, static_cast<const FontFamilyRec*>(b)->name);
}

void AddFont(const char* path, const char* family, const char* style, int index) {
  if (!family || !path || !style) return;
  for (int i = 0; i < NumFonts; ++i) {
    if (std::strcmp(Fonts[i].name, family) == 0) {
      AppendStyle(Fonts[i], style, path, index);
      return;
    }
  }
  if (NumFonts >= DW_FONT_FAMILIES_MAX) return;
  auto* grown = static_cast<FontFamilyRec*>(std::realloc(Fonts, sizeof(FontFamilyRec) * static_cast<size_t>(NumFonts + 1)));
  if (!grown) return;
  Fonts = grown;
  FontFamilyRec& f = Fonts[NumFonts];
  std::memset(&f, 0, sizeof f);
  Copy(f.name, family);
  f.name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(f.name[0])));
  // NumFonts grows after the first style is stored, so a failed append leaves no family without
  // styles in the list.
  if (!AppendStyle(f, style, path, index)) return;
  ++NumFonts;
}

void AddFontsFromDir(const char* folder) {
  if (!folder || !folder[0]) return;
  // The names are read in full: a font file name is often longer than the
  // platform's folder listing keeps.
  std::error_code ec;
  std::vector<std::string> files;
  // A folder that cannot be opened sets ec and yields no files; subfolders are not entered.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec)) files.push_back(it->path().string());
  }
  std::sort(files.begin(), files.end());
  for (const std::string& f : files) AddFontFile(f.c_str());
}

// Byte order puts a name directly before the names that extend it, so comparing neighbours is
// enough. i stays put after a merge, so the next family is tested against the same a.
void OptimizeFontList() {
  if (NumFonts > 1) std::qsort(Fonts, static_cast<size_t>(NumFonts), sizeof(FontFamilyRec), SortFonts);
  for (int i = 1; i < NumFonts;) {
    FontFamilyRec& a = Fonts[i - 1];
    FontFamilyRec& b = Fonts[i];
    const size_t n = std::strlen(a.name), m = std::strlen(b.name);
    if (std::strncmp(a.name, b.name, n) != 0) {
      ++i;
      continue;
    }
    std::string rest;
    // Skips the shared name and one separator: "Arial" and "Arial Narrow" give n = 5 and "Narrow
    // ". A lone style takes that as its name, while several become "Narrow Bold" and so on; equal
    // names leave rest empty.
    if (m != n) rest = std::string(b.name + std::min(n + 1, m)) + " ";
    for (int k = 0; k < b.count; ++k) {
      const std::string name = (b.count == 1 && !rest.empty()) ? rest : rest + b.styles[k].name;
      AppendStyle(a, name.c_str(), b.styles[k].path, b.styles[k].index);
    }
    FreeFamily(b);
    // The move carries the styles pointers along, so b's own array has to be freed before it.
    std::memmove(&Fonts[i], &Fonts[i + 1], sizeof(FontFamilyRec) * static_cast<size_t>(NumFonts - i - 1));
    --NumFonts;
  }
}

void DW_FontFolders(std::vector<std::string>& out) {
  out.clear();
  out.emplace_back("/Library/Fonts");
  if (const char* home = std::getenv("HOME"); home && home[0]) out.push_back(std::string(home) + "/Library/Fonts");
  if (const char* docs = OS_GetPathName(OS_PATH_DOCUMENTS); docs && docs[0]) out.push_back(std::string(docs) + "/Velmora/Fonts");
}

int DW_BuildFontRegistry(const char* const* folders, int count, int system_fonts) {
  if (!lib) InitFreeType();
  if (face) {
    FT_Done_Face(face);
    face = nullptr;
  }
  ClearFonts();
  CurrentStyle = 0;
  // Folders come before the system fonts, so their styles take the limited places first.
  for (int i = 0; i < count; ++i) AddFontsFromDir(folders[i]);
  if (system_fonts) AddSystemFonts();
  OptimizeFontList();
  for (int i = 0; i < NumFonts; ++i)
    if (std::strcmp(Fonts[i].name, "Baskerville") == 0) {
      CurrentFont = i;
      break;
    }
  // Without a Baskerville family the earlier index is kept if it still fits the new list.
  if (CurrentFont >= NumFonts) CurrentFont = 0;
  loaded = NumFonts > 0;
  return NumFonts;
}

int LoadFont() {
  if (!loaded) {
    std::vector<std::string> folders;
    DW_FontFolders(folders);
    std::vector<const char*> names;
    // The pointers borrow from folders, which outlives the build call.
    for (const std::string& f : folders) names.push_back(f.c_str());
    DW_BuildFontRegistry(names.data(), static_cast<int>(names.size()), 1);
  }
  return OpenCurrent() ? 1 : 0;
}

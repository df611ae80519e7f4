// The shipped catalogue files: every message number the code uses has an
// English text, and the seven languages agree slot for slot (same slots
// filled, same printf conversions, within the loader's limits, Latin-1).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "msgcat/msgcat.h"
#include "testsupport/testsupport.h"

namespace fs = std::filesystem;

namespace {

const char* const kSuffixes[] = {".eng", ".ita", ".deu", ".fra", ".spa", ".por", ".slo"};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The lines of a catalogue file (LF line ends, as shipped).
std::vector<std::string> CatalogueLines(const char* suffix) {
  std::string text = ReadAll(fs::path(CATALOGUE_DIR) / (std::string("zk-msgs") + suffix));
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The printf conversions of a text, in order ("%d", "%%", "%s", ...).
std::vector<std::string> Conversions(const std::string& text) {
  static const std::regex conversion("%[-+ #0]*[0-9]*(\\.[0-9]+)?[a-zA-Z%]");
  std::vector<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), conversion); it != std::sregex_iterator(); ++it)
    found.push_back(it->str());
  return found;
}

bool IsSourceFile(const fs::path& path) {
  std::string ext = path.extension().string();
  return ext == ".cpp" || ext == ".h" || ext == ".cc" || ext == ".hpp";
}

}  // namespace

// Every use of a message number (MSX[n]) below root whose message has no
// English text, as "path: n".
std::vector<std::string> UsesWithoutText(const fs::path& root, const std::vector<std::string>& english) {
  static const std::regex use("\\bMSX\\s*\\[\\s*([0-9]+)\\s*\\]");
  std::vector<std::string> missing;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string name = it->path().filename().string();
    if (it->is_directory()) {
      // Build trees, version control and test fixtures (which fill MSX from
      // catalogues of their own) are not the suite's code.
      if (name.rfind("build", 0) == 0 || name[0] == '.' || name == "tests" ||
          fs::exists(it->path() / "CMakeCache.txt"))
        it.disable_recursion_pending();
      continue;
    }
    if (!IsSourceFile(it->path())) continue;
    std::string text = ReadAll(it->path());
    for (auto m = std::sregex_iterator(text.begin(), text.end(), use); m != std::sregex_iterator(); ++m) {
      unsigned long n = std::stoul((*m)[1].str().substr(0, 9));
      bool has_text = n < english.size() && n < size_t(MSG_COUNT) && !english[n].empty();
      if (!has_text) missing.push_back(it->path().string() + ": " + std::to_string(n));
    }
  }
  return missing;
}

TEST(CatalogueFiles, EveryMessageTheCodeUsesHasAnEnglishText) {
  std::vector<std::string> missing = UsesWithoutText(VELMORA_SOURCE_DIR, CatalogueLines(".eng"));
  for (const std::string& m : missing) ADD_FAILURE() << m << " has no text in zk-msgs.eng";
}

TEST(CatalogueFiles, TheCheckFindsMessagesWithoutText) {
  std::string root = testsupport::NewFolder("src");
  fs::create_directories(root + "/design/tests");
  testsupport::WriteFile(root + "/design/a.cpp",
                         "Confirm(MSX[ 52 ], MSX[2]);  // 2 is an unused slot\nError(MSX[1500]);\n");
  testsupport::WriteFile(root + "/design/b.h", "#define X MSX[41]\n");
  testsupport::WriteFile(root + "/design/notes.txt", "MSX[3]\n");           // not code
  testsupport::WriteFile(root + "/design/tests/t.cpp", "MSX[4];\n");        // a test fixture
  std::vector<std::string> missing = UsesWithoutText(root, CatalogueLines(".eng"));
  ASSERT_EQ(missing.size(), 2u);
  EXPECT_EQ(missing[0], root + "/design/a.cpp: 2");
  EXPECT_EQ(missing[1], root + "/design/a.cpp: 1500");
}

TEST(CatalogueFiles, LanguagesAgreeSlotForSlot) {
  std::vector<std::string> english = CatalogueLines(".eng");
  ASSERT_GT(english.size(), size_t(MSG_ZEF_FIRST)) << "the library's slots are part of the file";
  for (const char* suffix : kSuffixes) {
    SCOPED_TRACE(suffix);
    std::vector<std::string> lines = CatalogueLines(suffix);
    ASSERT_EQ(lines.size(), english.size());
    ASSERT_LE(lines.size(), size_t(MSG_COUNT));
    for (size_t n = 0; n < lines.size(); n++) {
      const std::string& text = lines[n];
      EXPECT_LE(text.size(), size_t(MSG_LINE_MAX)) << "message " << n << " runs into the next slot";
      EXPECT_EQ(text.empty(), english[n].empty()) << "message " << n;
      EXPECT_EQ(Conversions(text), Conversions(english[n])) << "message " << n;
      for (size_t i = 0; i < text.size(); i++) {
        auto c = static_cast<unsigned char>(text[i]);
        EXPECT_TRUE(c >= 0x20 && (c < 0x7F || c >= 0xA0)) << "message " << n << " byte " << i;
        // UTF-8 written by mistake: a lead byte followed by a continuation byte.
        bool utf8 = (c == 0xC2 || c == 0xC3 || c == 0xC5) && i + 1 < text.size() &&
                    (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80;
        EXPECT_FALSE(utf8) << "message " << n << " looks like UTF-8";
      }
    }
  }
}

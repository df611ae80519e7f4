// Message catalogue: language choice, the reading rules of the catalogue file
// (pieces of 62 characters, unfilled slots, the 1024-message limit, Latin-1 to
// Mac Roman), the start-up failures, and the shipped catalogue files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "msgcat/msgcat.h"
#include "platform/platform.h"
#include "testsupport/testsupport.h"

namespace fs = std::filesystem;

namespace {

struct EnvCase {
  const char* language;     // LANGUAGE, nullptr = unset
  const char* lc_all;
  const char* lc_messages;
  const char* lang;
  const char* suffix;
};

void SetOrUnset(const char* name, const char* value) {
  if (value) setenv(name, value, 1);
  else unsetenv(name);
}

void SetLanguageEnv(const EnvCase& c) {
  SetOrUnset("LANGUAGE", c.language);
  SetOrUnset("LC_ALL", c.lc_all);
  SetOrUnset("LC_MESSAGES", c.lc_messages);
  SetOrUnset("LANG", c.lang);
}

int LoadText(const std::string& text) {
  auto* p = reinterpret_cast<const unsigned char*>(text.data());
  return MSG_LoadBytes({p, text.size()});
}

std::string Lines(int count) {
  std::string text;
  for (int i = 0; i < count; i++) text += "m" + std::to_string(i) + "\n";
  return text;
}

}  // namespace

TEST(MessageLanguage, ChoiceFromTheEnvironment) {
  const EnvCase cases[] = {
      // Swiss German has no catalogue of its own; the next entry, French, wins
      // before the bare "de" that is tried only after every given entry.
      {"de_CH:fr", nullptr, nullptr, nullptr, ".fra"},
      {nullptr, nullptr, nullptr, nullptr, ".eng"},
      {nullptr, nullptr, nullptr, "it_IT.UTF-8", ".ita"},
      {nullptr, "C", nullptr, "de_DE.UTF-8", ".deu"},
      {"", nullptr, "es_ES.ISO-8859-1", "fr_FR", ".spa"},
      {"xx:pt_BR", nullptr, nullptr, "es_ES", ".por"},
      {nullptr, nullptr, nullptr, "sl_SI.UTF-8@latin", ".slo"},
      {"French", nullptr, nullptr, "it", ".fra"},
      {"en_GB:it", nullptr, nullptr, nullptr, ".ita"},
      {"C:POSIX", "C", "C", "C.UTF-8", ".eng"},
      {"::de::", nullptr, nullptr, nullptr, ".deu"},
  };
  for (const EnvCase& c : cases) {
    SetLanguageEnv(c);
    std::vector<std::string> languages = MSG_PreferredLanguages();
    EXPECT_STREQ(MSG_LanguageSuffix(languages), c.suffix)
        << "LANGUAGE=" << (c.language ? c.language : "-") << " LANG=" << (c.lang ? c.lang : "-");
  }
  SetLanguageEnv({nullptr, nullptr, nullptr, nullptr, nullptr});
}

TEST(MessageLanguage, ListKeepsOrderAndAddsBareCodes) {
  SetLanguageEnv({"de_CH.UTF-8:fr", nullptr, "pt_BR@x", "it_IT", nullptr});
  std::vector<std::string> expected = {"de_CH", "fr", "pt_BR", "it_IT", "de", "fr", "pt", "it"};
  EXPECT_EQ(MSG_PreferredLanguages(), expected);
  SetLanguageEnv({nullptr, nullptr, nullptr, nullptr, nullptr});
}

TEST(MessageFile, LinesBecomeSlotsAndUnfilledSlotsShowTheirLine) {
  ASSERT_EQ(LoadText("zero\n\ntwo\n"), MSG_OK);
  EXPECT_STREQ(MSX[0], "zero");
  EXPECT_STREQ(MSX[1], "");  // an empty line is an empty message
  EXPECT_STREQ(MSX[2], "two");
  EXPECT_STREQ(MSX[3], "# 4");
  EXPECT_STREQ(MSX[1023], "# 1024");

  ASSERT_EQ(LoadText(Lines(1000)), MSG_OK);
  EXPECT_STREQ(MSX[999], "m999");
  EXPECT_STREQ(MSX[1000], "# 1001");
  EXPECT_STREQ(MSX[1023], "# 1024");

  // A reload starts from a clean table.
  ASSERT_EQ(LoadText(""), MSG_OK);
  EXPECT_STREQ(MSX[0], "# 1");
}

TEST(MessageFile, LongLinesContinueInTheNextSlot) {
  std::string seventy(62, 'a');
  seventy += "bbbbbbbb";
  ASSERT_EQ(LoadText(seventy + "\nnext\n"), MSG_OK);
  EXPECT_EQ(std::string(MSX[0]), std::string(62, 'a'));
  EXPECT_STREQ(MSX[1], "bbbbbbbb");
  EXPECT_STREQ(MSX[2], "next");  // every later message one slot further on

  // A line of exactly 62 characters is one message: its line end does not
  // open an empty slot that would shift every later message.
  std::string full(62, 'c');
  ASSERT_EQ(LoadText(full + "\nafter\n"), MSG_OK);
  EXPECT_EQ(std::string(MSX[0]), full);
  EXPECT_STREQ(MSX[1], "after");

  // 124 characters: two full slots, still followed by the next line.
  ASSERT_EQ(LoadText(std::string(124, 'd') + "\nz"), MSG_OK);
  EXPECT_EQ(std::string(MSX[1]), std::string(62, 'd'));
  EXPECT_STREQ(MSX[2], "z");
}

TEST(MessageFile, LineEnds) {
  const struct {
    const char* text;
    const char* slot1;
    const char* slot2;
  } cases[] = {
      {"a\nb\nc", "b", "c"},
      {"a\rb\rc\r", "b", "c"},
      {"a\r\nb\r\nc\r\n", "b", "c"},   // CR LF is one line end
      {"a\n\rb\n", "", "b"},           // LF then CR: two line ends
      {"a\nb", "b", "# 3"},           // last line without its line end
  };
  for (const auto& c : cases) {
    ASSERT_EQ(LoadText(c.text), MSG_OK) << c.text;
    EXPECT_STREQ(MSX[0], "a");
    EXPECT_STREQ(MSX[1], c.slot1) << c.text;
    EXPECT_STREQ(MSX[2], c.slot2) << c.text;
  }
}

TEST(MessageFile, Latin1BecomesMacRoman) {
  // "Città, Größe, ñ × 2" in Latin-1.
  ASSERT_EQ(LoadText("Citt\xE0, Gr\xF6\xDF" "e, \xF1 \xD7 2\n"), MSG_OK);
  EXPECT_STREQ(MSX[0], "Citt\x88, Gr\x9A\xA7" "e, \x96 ? 2");
}

TEST(MessageFile, TheLimitIs1024Messages) {
  ASSERT_EQ(LoadText(Lines(1024)), MSG_OK);
  EXPECT_STREQ(MSX[1023], "m1023");
  EXPECT_EQ(LoadText(Lines(1025)), MSG_OVERFLOW);
  // A long last line that runs into a 1025th slot overflows too.
  EXPECT_EQ(LoadText(Lines(1023) + std::string(63, 'x')), MSG_OVERFLOW);
  EXPECT_EQ(LoadText(Lines(1023) + std::string(62, 'x') + "\n"), MSG_OK);
}

TEST(MessageFile, ReadsFilesAndRefusesMissingOrHugeOnes) {
  std::string folder = testsupport::NewFolder("cat");
  EXPECT_EQ(MSG_LoadFile((folder + "/none.eng").c_str()), MSG_NO_FILE);
  EXPECT_EQ(MSG_LoadFile(folder.c_str()), MSG_NO_FILE);  // a folder is no catalogue

  ASSERT_TRUE(testsupport::WriteFile(folder + "/a.eng", "one\ntwo\n"));
  ASSERT_EQ(MSG_LoadFile((folder + "/a.eng").c_str()), MSG_OK);
  EXPECT_STREQ(MSX[1], "two");

  // Far more than any catalogue can hold: refused as an overflow, read only
  // up to the size a full catalogue can have.
  ASSERT_TRUE(testsupport::WriteFile(folder + "/big.eng", std::string(1 << 20, '\n')));
  EXPECT_EQ(MSG_LoadFile((folder + "/big.eng").c_str()), MSG_OVERFLOW);
}

// Start-up through a program inside a bundle: Resources/locales is found
// beside the executable's folder, failures end the program with status -1.
class CatalogueStart : public ::testing::Test {
 protected:
  std::string bundle_;
  std::string program_;

  void SetUp() override {
    bundle_ = testsupport::NewFolder("Bundle") + "/VelmoraX.app/Contents";
    fs::create_directories(bundle_ + "/MacOS");
    program_ = bundle_ + "/MacOS/VelmoraX";
    fs::copy_file(MSGCAT_PROBE_PATH, program_);
  }

  void Catalogue(const std::string& suffix, const std::string& text) {
    fs::create_directories(bundle_ + "/Resources/locales");
    ASSERT_TRUE(testsupport::WriteFile(bundle_ + "/Resources/locales/zk-msgs" + suffix, text));
  }

  // Runs the program with the given message numbers; returns its output and
  // sets status to its exit status.
  std::string Run(std::vector<std::string> numbers, int* status) {
    std::vector<const char*> args;
    for (const std::string& n : numbers) args.push_back(n.c_str());
    args.push_back(nullptr);
    OsPipe* pipe = OS_StartPipeV(program_.c_str(), args.data());
    EXPECT_NE(pipe, nullptr);
    if (!pipe) return {};
    std::string out;
    char buffer[512];
    ssize_t got;
    while ((got = read(pipe->read_fd, buffer, sizeof buffer)) > 0) out.append(buffer, size_t(got));
    int pid = pipe->pid;
    OS_ClosePipe(pipe);
    int raw = OS_WaitProcess(pid);
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1000;
    return out;
  }
};

TEST_F(CatalogueStart, LoadsTheLanguageOfTheUser) {
  Catalogue(".eng", "zero\nOK\n");
  Catalogue(".fra", "z\xE9ro\nD'accord\n");
  int status = 0;
  SetLanguageEnv({"de_CH:fr", nullptr, nullptr, nullptr, nullptr});
  EXPECT_EQ(Run({"1", "0", "5"}, &status), "D'accord\nz\x8Ero\n# 6\n");
  EXPECT_EQ(status, 0);
  SetLanguageEnv({nullptr, nullptr, nullptr, "ja_JP.UTF-8", nullptr});
  EXPECT_EQ(Run({"1"}, &status), "OK\n");
  SetLanguageEnv({nullptr, nullptr, nullptr, nullptr, nullptr});
}

TEST_F(CatalogueStart, MissingFileEndsTheProgram) {
  int status = 0;
  EXPECT_EQ(Run({"1"}, &status), "Messages file not found\n");
  EXPECT_EQ(status, 255);
  // The chosen language's file is the only one looked for.
  Catalogue(".eng", "zero\n");
  SetLanguageEnv({"it", nullptr, nullptr, nullptr, nullptr});
  EXPECT_EQ(Run({"0"}, &status), "Messages file not found\n");
  EXPECT_EQ(status, 255);
  SetLanguageEnv({nullptr, nullptr, nullptr, nullptr, nullptr});
}

TEST_F(CatalogueStart, OverflowEndsTheProgram) {
  Catalogue(".eng", Lines(1025));
  int status = 0;
  EXPECT_EQ(Run({"0"}, &status),
            "ATTENZIONE: Limite messaggi superato (1024)\n"
            "Modificare in libs/msg la define MAX_MESSAGES\n"
            "e ricompilare TUTTE le librerie e TUTTI i moduli\n");
  EXPECT_EQ(status, 255);
}

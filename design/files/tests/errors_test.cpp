// Error texts by number, the overwrite question, and copy, move and diff.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "design/files/files.h"
#include "design/files/files_services.h"
#include "msgcat/macroman.h"
#include "msgcat/msgcat.h"
#include "testsupport/shell_recorder.h"
#include "testsupport/testsupport.h"

namespace {

// Drives the error reporter and the file helpers against a recorder that takes the place of the
// message box. SetUp gives chosen catalogue slots a text holding their own number, so an expected
// text tells which slot was used. Shown sets errno, calls Error and reads back what the recorder
// kept. The catalogue, errno and the recorder's answer, counter and last question are global state
// the tests share, so a test sets the answer before the call that asks. The file tests work in
// folders from NewFolder and read their results back from disk.
class Errors : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clearing the whole table first leaves the slots outside the list empty, so a lookup of an
    // unexpected slot cannot pass for a numbered message.
    std::memset(MSX, 0, sizeof MSX);
    for (int n : {45, 46, 47, 51, 54, 175, 41, 198, 250, 837, 838, 839, 840, 841, 842})
      std::snprintf(MSX[n], sizeof MSX[n], "message %d", n);
    // Error shows nothing without a main window, so the tests need one unless they switch it off
    // themselves.
    recorder::SetMainWindow(true);
    // OverWriteAsksOnlyForAnExistingFile compares this counter with 0 itself, not with an earlier
    // reading, so it has to start from 0.
    recorder::confirm_calls = 0;
  }
  void TearDown() override { std::memset(MSX, 0, sizeof MSX); }
  // The text Error shows for an error number, "" when it shows nothing.
  static std::string Shown(int number) {
    // The counter tells whether a box was shown; last_confirm alone cannot, since it still holds
    // the text of the previous box. A box with an empty text would also come back as "".
    const int before = recorder::confirm_calls;
    // Error(nullptr) takes its number from errno, so nothing that could change errno may come
    // between these two lines.
    errno = number;
    Error(nullptr);
    return recorder::confirm_calls == before ? "" : recorder::last_confirm.message;
  }
};

TEST_F(Errors, TextsByNumber) {
  // Numbers 3001 to 3005 map in order to slots 838 to 842, while 3000 and 0 stay silent. EISDIR
  // has no slot of its own and gives the system's text; 9999, unknown to both, ends at slot 51.
  const struct {
    int number;
    const char* text;
  } cases[] = {
      {12, "message 198"},  {13, "message 45"},    {2, "message 46"},    {28, "message 47"},
      {3001, "message 838"}, {3002, "message 839"}, {3003, "message 840"}, {3004, "message 841"},
      {3005, "message 842"}, {3000, ""},           {0, ""},              {EISDIR, strerror(EISDIR)},
      {9999, "message 51"},
  };
  for (const auto& c : cases) EXPECT_EQ(Shown(c.number), c.text) << c.number;
  // The recorder now holds the box of the last row, 9999: an error box with one button, whose text
  // is slot 250.
  EXPECT_STREQ(recorder::last_confirm.kind, "e");
  EXPECT_STREQ(recorder::last_confirm.button[0], "message 250");
  EXPECT_EQ(recorder::last_confirm.buttons, 1);
  // A given message is shown as it is; nothing before the main window exists.
  Error("Disk on fire");
  EXPECT_STREQ(recorder::last_confirm.message, "Disk on fire");
  // Without a main window the call counter does not move, so Shown gives "" for 28, which gave
  // "message 47" in the table above.
  recorder::SetMainWindow(false);
  EXPECT_EQ(Shown(28), "");
}

TEST_F(Errors, EmptyCatalogueSlotsFallBackToTheLibrarysText) {
  // A zero first byte makes the slot an empty string. Error 3002 would otherwise show "message
  // 839" from SetUp.
  MSX[839][0] = 0;
  EXPECT_EQ(Shown(ZEF_ERR_DAMAGED), ZEF_ErrorText(ZEF_ERR_DAMAGED));
}

// What a user sees for each of the image-file library's errors, through Error,
// with each shipped catalogue: the text that says what the library reported.
TEST_F(Errors, LibraryErrorTextsInEveryLanguage) {
  // The expected texts are UTF-8, the catalogues Mac Roman. The .slo row has plain s and c because
  // Mac Roman has no such letters with a caron.
  const struct {
    const char* suffix;
    const char* text[5];  // 3001 .. 3005, UTF-8
  } cases[] = {
      {".eng",
      {"File format not recognised",
       "The file is damaged or incomplete",
       "This operation is not possible with this file",
       "The image is too large or has too many colours",
       "The image data cannot be coded or does not match its header"}},
      {".ita",
      {"Formato del file non riconosciuto",
       "Il file è danneggiato o incompleto",
       "Operazione non possibile con questo file",
       "Immagine troppo grande o con troppi colori",
       "Dati immagine non codificabili o diversi dall'intestazione"}},
      {".deu",
      {"Dateiformat nicht erkannt",
       "Die Datei ist beschädigt oder unvollständig",
       "Dieser Vorgang ist mit dieser Datei nicht möglich",
       "Das Bild ist zu groß oder hat zu viele Farben",
       "Bilddaten nicht codierbar oder passen nicht zum Dateikopf"}},
      {".fra",
      {"Format de fichier non reconnu",
       "Le fichier est endommagé ou incomplet",
       "Opération impossible avec ce fichier",
       "Image trop grande ou trop de couleurs",
       "Données d'image non codables ou incohérentes avec l'en-tête"}},
      {".spa",
      {"Formato de archivo no reconocido",
       "El archivo está dañado o incompleto",
       "Operación no posible con este archivo",
       "La imagen es demasiado grande o tiene demasiados colores",
       "Datos de imagen no codificables o distintos de la cabecera"}},
      {".por",
      {"Formato de ficheiro não reconhecido",
       "O ficheiro está danificado ou incompleto",
       "Operação impossível com este ficheiro",
       "A imagem é demasiado grande ou tem cores a mais",
       "Dados da imagem não codificáveis ou diferentes do cabeçalho"}},
      {".slo",
      {"Oblika datoteke ni prepoznana",
       "Datoteka je poskodovana ali nepopolna",
       "Tega postopka s to datoteko ni mogoce izvesti",
       "Slika je prevelika ali ima prevec barv",
       "Podatkov slike ni mogoce kodirati ali ne ustrezajo glavi"}},
  };
  for (const auto& c : cases) {
    const std::string file = std::string(CATALOGUE_DIR) + "/zk-msgs" + c.suffix;
    // Loading replaces the texts of the catalogue before it. The test stops if this fails, as the
    // checks below would otherwise read the previous language.
    ASSERT_EQ(MSG_LoadFile(file.c_str()), MSG_OK) << file;
    for (int k = 0; k < 5; ++k) {
      // The library's codes are consecutive, so k = 1 gives 3002 and is compared with the second
      // text of the row.
      const int number = ZEF_ERR_FORMAT + k;
      const std::string shown = Shown(number);
      char utf8[256];
      // Both sides must be in the same encoding: an accented letter is one byte in Mac Roman and
      // two or more in UTF-8.
      XwMacRomanToUtf8(shown.c_str(), utf8, sizeof utf8);
      EXPECT_STREQ(utf8, c.text[k]) << c.suffix << " " << number;
    }
    // Stopping is not reported as an error, whichever catalogue is loaded.
    EXPECT_EQ(Shown(ZEF_STOPPED), "") << c.suffix;
  }
}

TEST_F(Errors, OverWriteAsksOnlyForAnExistingFile) {
  const std::string folder = testsupport::NewFolder("ow");
  EXPECT_EQ(OverWrite((folder + "/none").c_str()), 1);
  EXPECT_EQ(recorder::confirm_calls, 0);
  ASSERT_TRUE(testsupport::WriteFile(folder + "/there", "x"));
  // The recorder returns this value as the user's choice: 1 makes OverWrite return 1, 0 makes it
  // return 0.
  recorder::confirm_answer = 1;  // go on
  EXPECT_EQ(OverWrite((folder + "/there").c_str()), 1);
  EXPECT_STREQ(recorder::last_confirm.kind, "?");
  EXPECT_STREQ(recorder::last_confirm.message, "message 54");
  EXPECT_STREQ(recorder::last_confirm.button[0], "message 175");
  EXPECT_STREQ(recorder::last_confirm.button[1], "message 41");
  recorder::confirm_answer = 0;  // cancel
  EXPECT_EQ(OverWrite((folder + "/there").c_str()), 0);
}

TEST_F(Errors, CopyReplacesTheTargetOwnerOnly) {
  const std::string folder = testsupport::NewFolder("copy");
  std::string big(100000, 0);
  // The bytes run through all 256 values, zero included from i = 0 on, so a copy that treated the
  // data as text or stopped early would differ.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(testsupport::WriteFile(folder + "/a", big));
  ASSERT_TRUE(testsupport::WriteFile(folder + "/b", "old"));
  EXPECT_EQ(copy("Copying", (folder + "/a").c_str(), (folder + "/b").c_str()), 0);
  EXPECT_EQ(testsupport::ReadFile(folder + "/b"), big);
  struct stat st;
  ASSERT_EQ(stat((folder + "/b").c_str(), &st), 0);
  // The mask drops the file type bits of st_mode. What remains must be read and write for the
  // owner and nothing for anyone else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(diff((folder + "/a").c_str(), (folder + "/b").c_str()), 0);
  // A source that cannot be read leaves the target as it was.
  EXPECT_EQ(copy(nullptr, (folder + "/missing").c_str(), (folder + "/b").c_str()), 1);
  EXPECT_EQ(copy(nullptr, folder.c_str(), (folder + "/b").c_str()), 1);  // a folder
  EXPECT_EQ(testsupport::ReadFile(folder + "/b"), big);
  // Only a and b may remain as regular files; a temporary file left by one of the three copies
  // would make the count 3.
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) entries += e.is_regular_file();
  EXPECT_EQ(entries, 2);  // no temporary file left
}

TEST_F(Errors, MoveRenamesOrCopiesAcrossVolumes) {
  const std::string folder = testsupport::NewFolder("move");
  ASSERT_TRUE(testsupport::WriteFile(folder + "/a", "design"));
  ASSERT_TRUE(testsupport::WriteFile(folder + "/b", "older"));
  EXPECT_EQ(move(nullptr, (folder + "/a").c_str(), (folder + "/b").c_str()), 0);
  EXPECT_EQ(testsupport::ReadFile(folder + "/b"), "design");
  EXPECT_FALSE(std::filesystem::exists(folder + "/a"));
  // The first move took a away, so this one has no source. move answers -1 there, where copy
  // answers 1.
  EXPECT_EQ(move(nullptr, (folder + "/a").c_str(), (folder + "/c").c_str()), -1);
  // /dev/shm is another file system than the test folder when it is mounted.
  const std::string other = "/dev/shm/velmora-move-" + std::to_string(getpid());
  // The process number in the name keeps parallel runs apart. If the file cannot be written there,
  // the rest is skipped.
  if (!testsupport::WriteFile(other, "far away")) GTEST_SKIP() << "no second volume";
  // A rename cannot cross file systems, so here move has to copy the bytes and then delete the
  // source.
  EXPECT_EQ(move("Moving", other.c_str(), (folder + "/d").c_str()), 0);
  EXPECT_EQ(testsupport::ReadFile(folder + "/d"), "far away");
  EXPECT_FALSE(std::filesystem::exists(other));
}

TEST_F(Errors, DiffComparesSizeAndBytes) {
  const std::string folder = testsupport::NewFolder("diff");
  ASSERT_TRUE(testsupport::WriteFile(folder + "/a", std::string(20000, 'x')));
  ASSERT_TRUE(testsupport::WriteFile(folder + "/b", std::string(20000, 'x')));
  std::string c(20000, 'x');
  // The sizes stay equal and the difference is in the very last byte, so diff must read to the end
  // to find it.
  c[19999] = 'y';
  ASSERT_TRUE(testsupport::WriteFile(folder + "/c", c));
  ASSERT_TRUE(testsupport::WriteFile(folder + "/d", "x"));
  EXPECT_EQ(diff((folder + "/a").c_str(), (folder + "/b").c_str()), 0);
  EXPECT_EQ(diff((folder + "/a").c_str(), (folder + "/c").c_str()), 1);
  EXPECT_EQ(diff((folder + "/a").c_str(), (folder + "/d").c_str()), 1);
  // A file that cannot be opened counts as different, not as a separate error.
  EXPECT_EQ(diff((folder + "/a").c_str(), (folder + "/none").c_str()), 1);
}

}  // namespace

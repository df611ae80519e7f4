// Print-request record: byte-order conversion, id checks and spool files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

#include "printd/request.h"
#include "testsupport/testsupport.h"

namespace {

// Exercises the print-request record in memory first, through its byte-order and name helpers, and
// then as spool files written, read, updated and removed in the test's own folder. The tests start
// from one zero-filled record with known values, so whole records can be compared over PR_SIZE
// bytes and a status nobody set reads as PS_WAITING. The helpers return 1 or 0, and a failed call
// is followed where it matters by a read that shows what is left on disk.
PrintRequest Sample() {
  PrintRequest r{};
  r.order = 'I';
  r.dpi = 300;
  r.paper_width = 210;
  r.paper_height = 297;
  r.image_width = 100;
  r.image_height = 2;
  r.cell_width = 120;
  r.cell_height = -5;
  r.copies = 3;
  std::strcpy(r.id, "123456789012345");
  std::strcpy(r.job_name, "host:design.xpf");
  return r;
}

TEST(PrintRequest, ForeignOrderConvertsTheSevenWordsOnly) {
  PrintRequest native = Sample();
  PrintRequest foreign = native;
  foreign.order = 'M';
  // Swapping the fields by hand builds the foreign record; the -5 covers a negative value as well.
  for (int16_t* f : {&foreign.dpi, &foreign.paper_width, &foreign.paper_height,
                     &foreign.image_width, &foreign.image_height, &foreign.cell_width,
                     &foreign.cell_height})
    cv_short(f);
  // 300 is 0x012C and swaps to 0x2C01, 11265. Without this check a cv_short that did nothing could
  // go unnoticed, as the record would already hold native words.
  ASSERT_NE(foreign.dpi, 300);
  cv_request(&foreign);
  // Comparing the whole record also requires the order mark to be back at 'I', which is what makes
  // the second conversion harmless.
  EXPECT_EQ(std::memcmp(&foreign, &native, PR_SIZE), 0);
  // A native request is left alone, also when converted twice.
  cv_request(&foreign);
  EXPECT_EQ(std::memcmp(&foreign, &native, PR_SIZE), 0);
}

TEST(PrintRequest, LongWordReversal) {
  uint8_t w[4] = {1, 2, 3, 4};
  cv_long(w);
  EXPECT_EQ(w[0], 4);
  EXPECT_EQ(w[1], 3);
  EXPECT_EQ(w[2], 2);
  EXPECT_EQ(w[3], 1);
}

TEST(PrintRequest, RequestIdsAreFifteenDigits) {
  // Several bad ids have exactly 15 characters, so their length alone cannot reject them.
  struct Case {
    const char* text;
    int ok;
  } cases[] = {
      {"176543210000001", 1}, {"17654321000000", 0},   {"1765432100000012", 0},
      {"../../etc/passw", 0}, {"17654321000000/", 0},  {"*12", 0},
      {"", 0},                {"17654321000000a", 0},
  };
  for (const Case& c : cases) {
    char field[16] = {};
    // A 16-digit text fills the field and leaves no terminating zero, so the check must stop at
    // the size it is given.
    std::memcpy(field, c.text, std::min(std::strlen(c.text), sizeof field));
    EXPECT_EQ(PR_IsRequestId(field, sizeof field), c.ok) << c.text;
  }
}

TEST(PrintRequest, PageAndLockFileNames) {
  // The number goes in before the last dot, padded to two digits, or at the end when there is no
  // extension.
  struct Case {
    const char* path;
    int n;
    const char* expect;
  } pages[] = {
      {"/tmp/page.tif", 0, "/tmp/page#00.tif"},
      {"/tmp/page.tif", 1, "/tmp/page#01.tif"},
      {"/tmp/page", 1, "/tmp/page#01"},
      {"/var/tmp/Kalvion/.5F3A.prntemp", 12, "/var/tmp/Kalvion/.5F3A#12.prntemp"},
  };
  for (const Case& c : pages) {
    char out[64];
    ASSERT_EQ(PR_NumberedName(c.path, c.n, out, sizeof out), 1);
    EXPECT_STREQ(out, c.expect);
  }
  // The full name needs 17 bytes with its terminator; a short buffer must give 0, not a cut name.
  char small[8];
  EXPECT_EQ(PR_NumberedName("/tmp/page.tif", 1, small, sizeof small), 0);
  char lock[32];
  ASSERT_EQ(PR_LockFileName("HP 5000 (A0)", lock, sizeof lock), 1);
  EXPECT_STREQ(lock, "HP_5000__A0_");
  // Dots and slashes become underscores one for one, so a printer name cannot lead to another
  // folder.
  ASSERT_EQ(PR_LockFileName("../x/y", lock, sizeof lock), 1);
  EXPECT_STREQ(lock, "___x_y");
}

class SpoolFiles : public ::testing::Test {
 protected:
  void SetUp() override { dir = testsupport::NewFolder("spool"); }
  std::string dir;
};

TEST_F(SpoolFiles, StoredRecordReadsBackAndOnlyTheServiceWritesIt) {
  PrintRequest r = Sample();
  ASSERT_EQ(SPL_WriteRequest(dir.c_str(), r.id, &r, PR_SIZE), 1);
  std::string path = dir + "/" + r.id + ".spl";
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  PrintRequest back{};
  ASSERT_EQ(SPL_ReadRequest(path.c_str(), &back), 1);
  EXPECT_EQ(std::memcmp(&back, &r, PR_SIZE), 0);
  // No temporary file is left beside it.
  EXPECT_EQ(testsupport::ReadFile(dir + "/." + r.id + "." + std::to_string(getpid()) + ".new"), "");
  ASSERT_EQ(SPL_RemoveRequest(dir.c_str(), r.id), 1);
  EXPECT_EQ(SPL_RemoveRequest(dir.c_str(), r.id), 0);
}

TEST_F(SpoolFiles, StatusIsRewrittenInPlaceButNeverRecreated) {
  PrintRequest r = Sample();
  ASSERT_EQ(SPL_WriteRequest(dir.c_str(), r.id, &r, PR_SIZE), 1);
  std::string path = dir + "/" + r.id + ".spl";
  // The text is cut to 79 characters, and the caller's record is updated along with the file, as
  // the comparison below shows.
  ASSERT_EQ(SPL_SetStatus(path.c_str(), &r, PS_PRINTING, std::string(100, 'x').c_str()), 1);
  PrintRequest back{};
  ASSERT_EQ(SPL_ReadRequest(path.c_str(), &back), 1);
  EXPECT_EQ(back.status, PS_PRINTING);
  EXPECT_EQ(std::strlen(back.status_text), 79u);
  EXPECT_EQ(std::memcmp(&back, &r, PR_SIZE), 0);
  ASSERT_EQ(SPL_RemoveRequest(dir.c_str(), r.id), 1);  // cancelled by a client
  // Creating the file here would bring a cancelled request back.
  EXPECT_EQ(SPL_SetStatus(path.c_str(), &r, PS_WAITING, nullptr), 0);
  EXPECT_EQ(SPL_ReadRequest(path.c_str(), &back), 0);
}

TEST_F(SpoolFiles, ReaderIgnoresShortFilesFifosAndMissingFiles) {
  PrintRequest out{};
  ASSERT_TRUE(testsupport::WriteFile(dir + "/short.spl", std::string(PR_SIZE - 1, 'x')));
  EXPECT_EQ(SPL_ReadRequest((dir + "/short.spl").c_str(), &out), 0);
  // A plain blocking open of a FIFO without a writer would hang the test here.
  ASSERT_EQ(mkfifo((dir + "/fifo.spl").c_str(), 0600), 0);
  EXPECT_EQ(SPL_ReadRequest((dir + "/fifo.spl").c_str(), &out), 0);
  EXPECT_EQ(SPL_ReadRequest((dir + "/none.spl").c_str(), &out), 0);
  // The target has exactly the size of a record, so a size check alone would let the link through.
  ASSERT_TRUE(testsupport::WriteFile(dir + "/secret", std::string(PR_SIZE, 's')));
  ASSERT_EQ(symlink((dir + "/secret").c_str(), (dir + "/link.spl").c_str()), 0);
  EXPECT_EQ(SPL_ReadRequest((dir + "/link.spl").c_str(), &out), 0);
  ASSERT_EQ(mkdir((dir + "/folder.spl").c_str(), 0700), 0);
  EXPECT_EQ(SPL_ReadRequest((dir + "/folder.spl").c_str(), &out), 0);
}

TEST_F(SpoolFiles, BadIdOrMissingFolderStoresNothingAndKeepsTheOldFile) {
  PrintRequest r = Sample();
  EXPECT_EQ(SPL_WriteRequest(dir.c_str(), "../escape", &r, PR_SIZE), 0);
  EXPECT_EQ(SPL_WriteRequest((dir + "/missing").c_str(), r.id, &r, PR_SIZE), 0);
  ASSERT_EQ(SPL_WriteRequest(dir.c_str(), r.id, &r, PR_SIZE), 1);
  // The old file stays writable by its owner, so overwriting it in place would still work; the
  // expected 0 holds only if the writer needs to create a file in the folder.
  chmod(dir.c_str(), 0500);
  PrintRequest changed = r;
  changed.status = PS_PAUSED;
  if (geteuid() != 0) {  // root writes into read-only folders
    EXPECT_EQ(SPL_WriteRequest(dir.c_str(), r.id, &changed, PR_SIZE), 0);
    PrintRequest back{};
    ASSERT_EQ(SPL_ReadRequest((dir + "/" + r.id + ".spl").c_str(), &back), 1);
    EXPECT_EQ(back.status, PS_WAITING);
  }
  // Entries cannot be deleted from a folder without write permission, so it is restored for later
  // clean-up.
  chmod(dir.c_str(), 0700);
}

}  // namespace

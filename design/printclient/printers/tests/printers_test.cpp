// Printer table records, driver table, PrinterID rule, table file and new
// profile folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "design/printclient/printers/printers.h"
#include "testsupport/file_limit.h"
#include "testsupport/testsupport.h"

namespace {

// Every byte not set here is zero, the papers and reserved bytes included, so a test can store the
// record as raw bytes and compare it with memcmp. snprintf cuts a text that is too long and always
// ends it, so tests that need an unterminated field overwrite it with memset afterwards.
PrinterRec Make(const char* name, const char* driver, const char* mode, char port = 0) {
  PrinterRec p{};
  snprintf(p.name, sizeof p.name, "%s", name);
  snprintf(p.driver, sizeof p.driver, "%s", driver);
  snprintf(p.mode, sizeof p.mode, "%s", mode);
  p.port_type = port;
  return p;
}

std::string Id(const PrinterRec& p) {
  char id[PRINTER_ID_BYTES];
  GetPrinterID(&p, id);
  return id;
}

TEST(DriverTable, HoldsFifteenDriversWithTheirPresetCountsAndNullEndedLists) {
  const struct {
    const char* name;
    int presets;
    uint32_t mask, dpi;
  } want[] = {{"PostScript", 1, 2, 300},   {"HP-RTL", 12, 2, 300},     {"HP-PCL5", 3, 2, 300},
              {"EN-RTL", 12, 2, 300},      {"Epson ESC/P2", 8, 2, 360}, {"Canon BJ", 1, 0, 400},
              {"Canon BJC", 6, 2, 360},    {"Canon CLC", 1, 0, 400},    {"ColorPass", 1, 2, 400},
              {"TekPhaser", 2, 0, 300},    {"IRIS SmartJet", 4, 0, 300}, {"IRIS Realist", 3, 0, 300},
              {"Image File", 1, 1, 300},   {"MacOSX", 0, 0, 300},       {"Windows", 0, 0, 300}};
  // The row number is also the index into Drvs, so the order of the driver table is checked along
  // with its contents. ASSERT_STREQ leaves the test at the first wrong name, since the later
  // checks would then compare another driver.
  for (size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(want[i].name);
    ASSERT_STREQ(Drvs[i].name, want[i].name);
    // Presets end at the first empty name or at the last slot, whichever comes first. MacOSX and
    // Windows have an empty first slot and count 0.
    int n = 0;
    while (n < DRIVER_PRESETS && Drvs[i].presets[n].name[0]) ++n;
    EXPECT_EQ(n, want[i].presets);
    EXPECT_EQ(Drvs[i].port_mask, want[i].mask);
    EXPECT_EQ(Drvs[i].dpi, want[i].dpi);
    // A null in the last slot means that a walk to the end mark stays inside the array however
    // many entries are filled.
    EXPECT_EQ(Drvs[i].modes[19], nullptr);
    EXPECT_EQ(Drvs[i].halftones[5], nullptr);
  }
  EXPECT_EQ(Drvs[15].name, nullptr);
  const DriverPreset& e = PR_FindDriver("Epson ESC/P2")->presets[4];
  EXPECT_STREQ(e.name, "720 dpi, Error diffusion, Special paper");
  // Gamma is stored in hundredths, so 260 means 2.60, while quality and dot_size are indices into
  // the driver's own lists. Moving an entry within those lists would change what a stored preset
  // selects.
  EXPECT_EQ(e.gamma, 260);
  EXPECT_EQ(e.max_density, 67);
  EXPECT_EQ(e.quality, 1);
  EXPECT_EQ(e.dot_size, 1);
  EXPECT_STREQ(PR_FindDriver("HP-RTL")->halftones[1], "Error diffusion");
}

TEST(PrinterTemplates, CarryTheirPapersAndEndWithAZeroRecord) {
  EXPECT_STREQ(Prns[0].name, "Generic File Output");
  EXPECT_EQ(Prns[0].dpi, 254);
  EXPECT_STREQ(Prns[0].papers[4].name, "A0: 840x1188");
  EXPECT_EQ(Prns[9].papers[3].width, 420);  // XL papers then A2
  EXPECT_STREQ(Prns[19].papers[4].name, "Roll 60\" (1500)");
  // A stored height other than 0 is used as it is. The rule of width x 297 / 210 applies only to
  // height 0, so a roll needs its length written out.
  EXPECT_EQ(Prns[19].papers[4].height, 3500);
  EXPECT_STREQ(Prns[22].name, "Tektronix Phaser600");
  EXPECT_EQ(Prns[23].name[0], 0);
}

TEST(PrinterId, KeepsTheAllowedCharactersAndReplacesTheRest) {
  EXPECT_EQ(Id(Make("HP DesignJet 750C", "HP-RTL", "Standard")), "HP DesignJet 750C,HP-RTL-Standard");
  // The slash must go because the ID becomes a single folder name. An empty mode still leaves its
  // hyphen at the end.
  EXPECT_EQ(Id(Make("A/B (big)", "HP-RTL", "")), "A_B (big),HP-RTL-");
  EXPECT_EQ(Id(Make("Ann's: {x}[y]+.", "X", "m")), "Ann_s_ {x}[y]+.,X-m");
  // An unterminated name field never runs into the next field.
  PrinterRec p = Make("", "D", "M");
  // All 80 bytes are filled, so no null ends the name. The ID is expected to hold all 80
  // characters, whereas PR_CheckRecord would cut the same field to 79.
  std::memset(p.name, 'a', sizeof p.name);
  EXPECT_EQ(Id(p), std::string(80, 'a') + ",D-M");
}

TEST(PrinterTable, SavedFileHoldsTheMarkAndAllSixtyFourRecords) {
  std::vector<PrinterRec> list(PRINTER_LIST_RECORDS);
  list[0] = Make("Plotter", "HP-RTL", "Standard", 'F');
  std::string path = testsupport::NewFolder("table") + "/PrinterList";
  ASSERT_EQ(PR_SaveTable(path.c_str(), list.data()), 1);
  std::string bytes = testsupport::ReadFile(path);
  // 1 + 64 x 8768 = 561153. The literal keeps a changed record size from passing unnoticed, and
  // the assertion guards the reads of bytes below.
  ASSERT_EQ(bytes.size(), 561153u);
  EXPECT_EQ(bytes[0], 'I');
  EXPECT_EQ(std::memcmp(bytes.data() + 1, &list[0], sizeof(PrinterRec)), 0);
  // The 63 unused records are written too, as zeros from byte 8769 on, because a reader refuses a
  // file that is not whole.
  EXPECT_TRUE(std::all_of(bytes.begin() + 1 + 8768, bytes.end(), [](char c) { return c == 0; }));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The comparison is exact: under a umask of 022 a plain create with 0664 would give 0644 and
  // fail here.
  EXPECT_EQ(st.st_mode & 0777, 0664u);  // others may not write it
  std::vector<PrinterRec> back(PRINTER_LIST_RECORDS);
  EXPECT_EQ(PR_LoadTable(path.c_str(), back.data()), 1);
  EXPECT_STREQ(back[0].name, "Plotter");
}

TEST(PrinterTable, ShortUnmarkedOrMissingFilesAreEmptyTables) {
  std::string dir = testsupport::NewFolder("bad");
  std::vector<PrinterRec> list(PRINTER_LIST_RECORDS);
  list[0] = Make("P", "HP-RTL", "");
  std::string good(PRINTER_LIST_BYTES, 0);
  good[0] = 'I';
  std::memcpy(good.data() + 1, &list[0], sizeof(PrinterRec));
  const struct {
    const char* name;
    // Each case breaks one thing: "short" lacks just the last byte, and "mark" has the full size
    // but the wrong first byte.
    std::string bytes;
  } cases[] = {{"short", good.substr(0, good.size() - 1)}, {"mark", "M" + good.substr(1)}, {"empty", ""}};
  std::vector<PrinterRec> out(PRINTER_LIST_RECORDS);
  for (const auto& c : cases) {
    std::string path = dir + "/" + c.name;
    ASSERT_TRUE(testsupport::WriteFile(path, c.bytes));
    EXPECT_EQ(PR_LoadTable(path.c_str(), out.data()), 0) << c.name;
  }
  EXPECT_EQ(PR_LoadTable((dir + "/missing").c_str(), out.data()), 0);
  // The unbroken bytes must load one printer, which shows that the zeros above came from the
  // damage and not from the record.
  ASSERT_TRUE(testsupport::WriteFile(dir + "/good", good));
  EXPECT_EQ(PR_LoadTable((dir + "/good").c_str(), out.data()), 1);
}

TEST(PrinterTable, RecordsAreCheckedWhenRead) {
  std::vector<PrinterRec> list(PRINTER_LIST_RECORDS);
  list[0] = Make("A", "HP-RTL", "", 'F');
  std::memset(list[0].profile, 'p', sizeof list[0].profile);  // unterminated
  std::memset(list[0].papers[0].name, 'x', 40);
  // Index 200 lies beyond even the 150 paper slots, so the check must set it to 0.
  list[0].paper = 200;
  list[1] = Make("Bad", "HP-RTL", "", '?');  // unknown port type: dropped
  list[2] = Make("C", "HP-RTL", "", 'P');
  // For a 'P' port the address holds a small number, not text, and the check must leave that byte
  // unchanged.
  list[2].port_address[0] = 2;
  std::string bytes(PRINTER_LIST_BYTES, 0);
  bytes[0] = 'I';
  std::memcpy(bytes.data() + 1, list.data(), PRINTER_LIST_RECORDS * sizeof(PrinterRec));
  std::vector<PrinterRec> out(PRINTER_LIST_RECORDS);
  // Three records go in and '?' is refused, so "C" moves up from index 2 to 1 and slot 2 must read
  // as empty to end the table.
  ASSERT_EQ(PR_ParseTable({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, out.data()), 2);
  EXPECT_EQ(strnlen(out[0].profile, 40), 39u);
  EXPECT_EQ(strnlen(out[0].papers[0].name, 40), 39u);
  EXPECT_EQ(out[0].paper, 0);
  EXPECT_STREQ(out[1].name, "C");
  EXPECT_EQ(out[1].port_address[0], 2);
  EXPECT_EQ(out[2].name[0], 0);
}

// One printer's record read alone gives what reading the whole table gives:
// found wherever it stands, checked, passed over when refused, and the same
// answer for a printer the table does not hold, however the file is bad.
TEST(PrinterTable, OnePrinterIsFoundAsTheWholeTableWouldFindIt) {
  std::vector<PrinterRec> list(PRINTER_LIST_RECORDS);
  for (int i = 0; i < PRINTER_LIST_RECORDS; ++i)
    list[i] = Make(("Printer " + std::to_string(i)).c_str(), "HP-RTL", "", 'F');
  list[3] = Make("Twice", "HP-RTL", "", '?');  // refused: the next one of the name counts
  list[5] = Make("Twice", "Epson ESC/P2", "", 'N');
  std::memset(list[7].name, 'L', sizeof list[7].name);  // unterminated: cut to 79 characters
  list[PRINTER_LIST_RECORDS - 1] = Make("Last", "PostScript", "", 'C');
  // The unterminated profile shows whether the record found alone went through the same check as
  // one read with the table.
  std::memset(list[PRINTER_LIST_RECORDS - 1].profile, 'p', sizeof list[0].profile);
  std::string whole(PRINTER_LIST_BYTES, 0);
  whole[0] = 'I';
  std::memcpy(whole.data() + 1, list.data(), PRINTER_LIST_RECORDS * sizeof(PrinterRec));
  std::string ended = whole;  // an empty name ends the table before "Last"
  // Record 10 becomes empty, so "Printer 9" is still found, but "Last" at index 63 lies behind the
  // end of the table.
  std::memset(ended.data() + 1 + 10 * sizeof(PrinterRec), 0, sizeof(PrinterRec));
  // This keeps records 0 to 19 and 100 bytes of record 20. Those bytes include its whole 80-byte
  // name, so a reader going by the name alone would wrongly find "Printer 20".
  const std::string shorter = whole.substr(0, 1 + 20 * sizeof(PrinterRec) + 100);
  const std::string long_name(79, 'L');
  const struct {
    const char* file;
    std::string bytes;
    const char* name;
    int whole, found;
    const char* driver;
  } cases[] = {
      {"whole", whole, "Last", 1, 1, "PostScript"},
      {"whole", whole, "Printer 0", 1, 1, "HP-RTL"},
      {"whole", whole, "Twice", 1, 1, "Epson ESC/P2"},
      {"whole", whole, long_name.c_str(), 1, 1, "HP-RTL"},
      {"whole", whole, "Missing", 1, 0, nullptr},
      {"whole", whole, "Printer", 1, 0, nullptr},  // no prefix match
      {"ended", ended, "Last", 1, 0, nullptr},
      {"ended", ended, "Printer 9", 1, 1, "HP-RTL"},
      {"shorter", shorter, "Printer 19", 1, 0, nullptr},  // not a whole table
      {"shorter", shorter, "Printer 19", 0, 1, "HP-RTL"},  // its whole records count
      {"shorter", shorter, "Printer 20", 0, 0, nullptr},   // cut inside this one
      {"mark", "M" + whole.substr(1), "Printer 0", 0, 0, nullptr},
      {"empty", "", "Printer 0", 0, 0, nullptr},
  };
  const std::string dir = testsupport::NewFolder("find");
  for (const auto& c : cases) {
    const std::string path = dir + "/" + c.file;
    ASSERT_TRUE(testsupport::WriteFile(path, c.bytes));
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    PrinterRec got{};
    // The size counts the ending null, so "Printer" is compared over 8 bytes and differs from
    // "Printer 0" at the last one.
    EXPECT_EQ(PR_FindTableRecord(fd, c.name, std::strlen(c.name) + 1, c.whole, &got), c.found)
        << c.file << " " << c.name;
    close(fd);
    if (c.found != 1) continue;
    EXPECT_STREQ(got.name, c.name);
    EXPECT_STREQ(got.driver, c.driver);
    // The same record as the whole table's reader gives.
    std::vector<PrinterRec> all;
    // PR_LoadTable takes a shortened file for an empty table, so there is nothing to compare with
    // when whole is 0. The list then stays empty and the loop below does nothing.
    if (c.whole) {
      all.resize(PRINTER_LIST_RECORDS);
      const int n = PR_LoadTable(path.c_str(), all.data());
      all.resize(static_cast<size_t>(n));
    }
    for (const PrinterRec& r : all)
      if (std::strcmp(r.name, c.name) == 0) {
        EXPECT_EQ(std::memcmp(&r, &got, sizeof r), 0) << c.name;
        // Only the first record of the name counts, as in the search by descriptor.
        break;
      }
  }
  const int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  PrinterRec got{};
  // A directory opens but is no table, which gives 0. The invalid descriptor below cannot be read
  // at all, which gives -1.
  EXPECT_EQ(PR_FindTableRecord(dir_fd, "Printer 0", 10, 0, &got), 0);  // not a file
  close(dir_fd);
  EXPECT_EQ(PR_FindTableRecord(-1, "Printer 0", 10, 0, &got), -1);
}

TEST(ProfileFolders, NewPrinterGetsItsPresetsOnceInTableOrder) {
  std::string gamut = testsupport::NewFolder("gamut");
  PrinterRec p = Make("Jet", "HP-RTL", "Standard", 'F');
  const long now = 1700000000;
  ASSERT_EQ(PR_CreateProfileFolder(gamut.c_str(), &p, now), 1);
  std::string folder = gamut + "/Jet,HP-RTL-Standard";
  std::vector<std::pair<long, std::string>> files;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    struct stat st;
    stat(e.path().c_str(), &st);
    EXPECT_EQ(st.st_size, 72);
    EXPECT_EQ(st.st_mode & 0002, 0u);
    // Directory order is unspecified. With the time first in the pair, sorting brings back the
    // order of the driver's presets.
    files.emplace_back(st.st_mtime, e.path().filename().string());
  }
  ASSERT_EQ(files.size(), 12u);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files.front().first, now - 20);
  EXPECT_EQ(files.front().second, "Draft, Square matrix.cfg");
  // The twelve presets have k = 0 to 11, so the last time is now - 20 + 11 = now - 9.
  EXPECT_EQ(files.back().first, now - 9);
  EXPECT_EQ(files.back().second, "High quality, Fine dithering.cfg");
  // A second save leaves the folder alone.
  std::filesystem::remove(folder + "/Draft, Square matrix.cfg");
  // The folder exists, so the result is 0 and a preset that was deleted does not come back when
  // the printer is saved again.
  EXPECT_EQ(PR_CreateProfileFolder(gamut.c_str(), &p, now), 0);
  EXPECT_FALSE(std::filesystem::exists(folder + "/Draft, Square matrix.cfg"));
  // An unknown driver gets an empty folder.
  PrinterRec q = Make("Q", "Nothing", "");
  EXPECT_EQ(PR_CreateProfileFolder(gamut.c_str(), &q, now), 1);
  EXPECT_TRUE(std::filesystem::is_empty(gamut + "/Q,Nothing-"));
}

TEST(ProfileFolders, PresetsThatCannotBeWrittenWholeAreNotLeftShort) {
  // A device that takes only 40 bytes of a file: no preset is left cut short,
  // for a short settings file would be read back as a different preset.
  std::string gamut = testsupport::NewFolder("gamut");
  PrinterRec p = Make("Jet", "HP-RTL", "Standard", 'F');
  // A preset needs 72 bytes, so none fits in 40. The result is still 1, because it reports the
  // folder and not the presets.
  ASSERT_EQ(testsupport::WithFileSizeLimit(40, [&] { return PR_CreateProfileFolder(gamut.c_str(), &p, 1700000000); }), 1);
  for (const auto& e : std::filesystem::directory_iterator(gamut + "/Jet,HP-RTL-Standard"))
    ADD_FAILURE() << e.path() << " left with " << std::filesystem::file_size(e.path()) << " bytes";
}

TEST(SafeNames, RefuseSeparatorsDotsAndUnterminatedTexts) {
  EXPECT_EQ(PR_SafeName("Draft, Square matrix", 40), 1);
  for (const char* bad : {"", ".", "..", "../x", "a/b", "a\nb"}) EXPECT_EQ(PR_SafeName(bad, 40), 0) << bad;
  char full[4] = {'a', 'b', 'c', 'd'};
  // No null stands within the 4 bytes, so the text does not end inside its size and is refused
  // although each character is allowed.
  EXPECT_EQ(PR_SafeName(full, 4), 0);
}

TEST(PortSets, UnsetTypeBelongsToEverySet) {
  EXPECT_EQ(PR_PortIn(0, "H"), 1);
  EXPECT_EQ(PR_PortIn('X', "WXL"), 1);
  EXPECT_EQ(PR_PortIn('F', "WXLH"), 0);
}

}  // namespace

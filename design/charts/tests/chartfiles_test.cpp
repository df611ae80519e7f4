// Chart files: swatch files and text files written outside the project (by
// swatch_files.py, following the published layouts), spectral atlas files,
// native charts written and read back, the text export read back, and a
// table of damaged files that must be refused without touching the chart.
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <sstream>

#include "design/charts/tests/charts_testing.h"
#include "testsupport/file_limit.h"
#include "testsupport/testsupport.h"
#include "zef/zef.h"

using namespace chartstest;

namespace {

// Feeds the chart readers with swatch, atlas, native and text files, made by a Python script or
// built here byte by byte, and compares the resulting charts with entries worked out by hand.
// Charts returned by the readers belong to the caller and are released with free, mostly through
// Block. Loading, importing and exporting work on the globals Chart, C_Name, C_Modified and Cfg,
// so those tests set the state first and check it afterwards, together with the message boxes
// recorded in seen. Exports by ColorChart_ExportData go to the working folder, which is why some
// tests change into their own folder and back.
struct Free {
  // Not called for a null pointer, so a Block may take the result of a read that failed.
  void operator()(void* p) const { std::free(p); }
};
using Block = std::unique_ptr<ChartRec, Free>;

// One record of a spectral atlas page.
struct AtlCell {
  // Only the first ten bytes reach the record.
  std::string name;
  uint8_t r, g, b;
  float reflectance;  // the same at every wavelength
};

// Writes the header, then for each page a page header and its full set of records, named or not.
// The counts at bytes 100, 102 and 104 get a single byte each, so they must stay below 256. A
// header_pages of 0 or more replaces the true page count, which lets a header promise pages that
// the file does not hold.
std::string AtlFile(int rows, int columns, const std::vector<std::vector<AtlCell>>& pages,
                    int header_pages = -1) {
  std::string out(ATL_HEADER_BYTES, '\0');
  out[100] = static_cast<char>(header_pages >= 0 ? header_pages : static_cast<int>(pages.size()));
  out[102] = static_cast<char>(rows);
  out[104] = static_cast<char>(columns);
  for (const auto& page : pages) {
    // The filler is not zero, so a reader that began the cells too early would find data there
    // instead of blank records.
    out.append(ATL_PAGE_HEADER_BYTES, 'p');
    for (int c = 0; c < ATL_PAGE_CELLS; ++c) {
      std::string rec(ATL_RECORD_BYTES, '\0');
      // Cells are placed every 3rd position: named cells need not be packed.
      const int k = c / 3;
      // Position 0 holds cell 0, position 3 cell 1, position 6 cell 2, and the records between
      // stay zero. A page of 400 positions thus has room for 134 cells; more would be dropped
      // without notice.
      if (c % 3 == 0 && k < static_cast<int>(page.size())) {
        const AtlCell& cell = page[static_cast<size_t>(k)];
        rec[8] = static_cast<char>(cell.r);
        rec[9] = static_cast<char>(cell.g);
        rec[10] = static_cast<char>(cell.b);
        // The name field runs from byte 14 to byte 23, directly before the spectrum. A name of ten
        // characters fills it and leaves no ending zero.
        std::memcpy(&rec[14], cell.name.data(), std::min<size_t>(cell.name.size(), 10));
        // Sixteen floats in the machine's own byte order, from byte 24 to byte 87.
        for (int w = 0; w < 16; ++w) std::memcpy(&rec[24 + 4 * w], &cell.reflectance, 4);
      }
      out += rec;
    }
  }
  return out;
}

// Lists the bytes as decimal numbers, so that a failed comparison prints readably whatever the
// encoding. The loop variable is unsigned: 0xE9 comes out as 233, not as a negative number.
std::string Hex(std::string_view s) {
  std::string out;
  for (unsigned char c : s) out += std::to_string(c) + " ";
  return out;
}

class ChartFiles : public ChartsTest {
 protected:
  // The files made by the script, or skips when no Python 3 runs it.
  std::string Foreign() {
    const std::string folder = testsupport::NewFolder("foreign");
    const std::string script = std::string(CHARTS_TEST_SOURCES) + "/swatch_files.py";
    const int status = testsupport::RunProgram({"python3", script, folder});
    // 127 is the shell's usual status for a command not found. The empty string passes this on to
    // the test, because GTEST_SKIP returns from the function it stands in and so has to be called
    // in the test body.
    if (status == 127) return "";
    EXPECT_EQ(status, 0);
    return folder;
  }
};

}  // namespace

TEST_F(ChartFiles, SwatchFilesOfBothVersionsReadWithTheirColoursAndNames) {
  const std::string dir = Foreign();
  if (dir.empty()) GTEST_SKIP() << "python3 is missing";

  Block v1(ACO_Read((dir + "/v1.aco").c_str()));
  ASSERT_TRUE(v1);
  // Six, with the colour of the unsupported space counted: it keeps its place as a free cell, so
  // the colours after it do not move up. The count is not rounded up to the page of 128 cells
  // either.
  EXPECT_EQ(v1->count, 6);
  EXPECT_EQ(v1->columns, 16);
  EXPECT_EQ(v1->rows, 8);
  EXPECT_EQ(v1->window_width, 720);
  EXPECT_EQ(v1->window_height, 200);
  EXPECT_EQ(v1->flags, 0u);
  const ChartEntry* e = ChartEntries(v1.get());
  struct Want {
    uint8_t flags, r, g, b;
  };
  const Want want[6] = {{CHART_IN_USE, 255, 128, 0},
                        {CHART_IN_USE, 0, 0, 0},  // HSB brightness 0
                        {CHART_IN_USE, 255, 255, 255},  // CMYK without ink
                        {CHART_IN_USE | CHART_KIND_LAB, 0, 0, 0},
                        {0, 0, 0, 0},  // colour space 8: a free cell
                        {CHART_IN_USE, 0, 255, 0}};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    // The flags are compared whole. The Lab entry therefore must not carry CHART_DERIVED, and its
    // display colour is still black after the read.
    EXPECT_EQ(e[i].flags, want[i].flags);
    EXPECT_EQ(e[i].red, want[i].r);
    EXPECT_EQ(e[i].green, want[i].g);
    EXPECT_EQ(e[i].blue, want[i].b);
    EXPECT_EQ(e[i].name[0], 0) << "version 1 has no names";
  }
  EXPECT_FLOAT_EQ(e[3].data.lab[0], 50.0f);
  // As a signed 16-bit number 0xF830 is 63536 - 65536 = -2000, in hundredths -20. Read as unsigned
  // it would be far outside the range.
  EXPECT_FLOAT_EQ(e[3].data.lab[1], -20.0f) << "a* stored as 0xF830";
  EXPECT_FLOAT_EQ(e[3].data.lab[2], 30.0f);

  Block v2(ACO_Read((dir + "/v2.aco").c_str()));
  ASSERT_TRUE(v2);
  ASSERT_EQ(v2->count, 6);
  const char* names[6] = {"Orange", "Black", "Paper", "Sage|green", "Spot",
                          "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"};
  for (int i = 0; i < 6; ++i) EXPECT_STREQ(ChartEntries(v2.get())[i].name, names[i]);
  // The colour bytes of the first entry must be the same as in the version 1 file.
  EXPECT_EQ(std::memcmp(&ChartEntries(v2.get())[0].red, &e[0].red, 4), 0);

  // Section 2 cut inside the second name: the first name stays.
  Block cut(ACO_Read((dir + "/v2-cut.aco").c_str()));
  ASSERT_TRUE(cut);
  EXPECT_STREQ(ChartEntries(cut.get())[0].name, "Orange");
  EXPECT_STREQ(ChartEntries(cut.get())[1].name, "");
  // The last colour is complete although section 2 breaks off at the second name: damage to the
  // names costs no colours.
  EXPECT_EQ(ChartEntries(cut.get())[5].green, 255);

  // More names than colours: only the colours there are get names.
  Block extra(ACO_Read((dir + "/v2-extra-names.aco").c_str()));
  ASSERT_TRUE(extra);
  EXPECT_EQ(extra->count, 2);
  EXPECT_STREQ(ChartEntries(extra.get())[1].name, "Black");
  // Index 2 is one past the count, so the block has to hold one zeroed entry more than it reports.
  EXPECT_EQ(ChartEntries(extra.get())[2].name[0], 0) << "the spare entry stays zero";

  Block accent(ACO_Read((dir + "/v2-accent.aco").c_str()));
  ASSERT_TRUE(accent);
  // The accented letter stays the single byte 233; in UTF-8 it would take two.
  EXPECT_EQ(Hex(ChartEntries(accent.get())[0].name), Hex("Caf\xE9"));
}

TEST_F(ChartFiles, TextFilesOfEveryTypeImportWithTheirNamesAndColours) {
  const std::string dir = Foreign();
  if (dir.empty()) GTEST_SKIP() << "python3 is missing";
  struct Case {
    const char* file;
    int type;
    bool lab;
  };
  const Case cases[] = {{"comma-lab.txt", CHART_TEXT_COMMA_LAB, true},
                        {"semicolon-lab.txt", CHART_TEXT_SEMICOLON_LAB, true},
                        {"space-lab.txt", CHART_TEXT_SPACE_LAB, true},
                        {"comma-rgb.txt", CHART_TEXT_COMMA_RGB, false},
                        {"semicolon-rgb.txt", CHART_TEXT_SEMICOLON_RGB, false},
                        {"space-rgb.txt", CHART_TEXT_SPACE_RGB, false},
                        {"tab-lab.txt", CHART_TEXT_TAB_LAB, true}};
  // The caller's header sets the page size and window of the new chart; the entry count comes from
  // the lines, rounded up to whole pages.
  ChartRec header{};
  header.columns = 2;
  header.rows = 2;
  header.window_width = 90;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ChartRec* raw = nullptr;
    // Starts at -1 so that the 0 expected after a good read must have been written by the reader.
    int bad = -1;
    ASSERT_EQ(ColorChart_ReadText((dir + "/" + c.file).c_str(), c.type, header, &raw, &bad), 1);
    Block chart(raw);
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(chart->count, 4) << "three or four lines on pages of four";
    EXPECT_EQ(chart->window_width, 90) << "the header is kept";
    const ChartEntry* e = ChartEntries(chart.get());
    if (c.lab) {
      EXPECT_STREQ(e[0].name, "A1");
      // Masked, because an imported Lab entry also carries CHART_DERIVED. The RGB entry further
      // down is compared whole, since its colour is not derived.
      EXPECT_EQ(e[0].flags & (CHART_KIND_MASK | CHART_IN_USE), CHART_IN_USE | CHART_KIND_LAB);
      EXPECT_FLOAT_EQ(e[0].data.lab[1], -20.25f);
      EXPECT_FLOAT_EQ(e[1].data.lab[2], -5.5f);
      EXPECT_TRUE(e[0].flags & CHART_DERIVED) << "display colour derived on import";
      EXPECT_GT(e[1].red + e[1].green + e[1].blue, 3 * 150) << "L* 75 shows light";
      EXPECT_STREQ(e[2].name, "C3");
    } else {
      EXPECT_STREQ(e[1].name, "Teal");
      EXPECT_EQ(e[1].flags, CHART_IN_USE | CHART_KIND_RGB);
      EXPECT_EQ(e[1].red, 0);
      EXPECT_EQ(e[1].green, 128);
      EXPECT_EQ(e[1].blue, 128);
    }
    if (c.type == CHART_TEXT_TAB_LAB) {
      // The last line has no line end and no name.
      EXPECT_TRUE(e[3].flags & CHART_IN_USE);
      EXPECT_STREQ(e[3].name, "");
      EXPECT_FLOAT_EQ(e[3].data.lab[0], 60.0f);
    } else {
      EXPECT_EQ(e[3].flags, 0) << "the rest of the page is free";
    }
  }
}

TEST_F(ChartFiles, SpectralAtlasEntriesArePackedAcrossPages) {
  std::vector<AtlCell> first, second;
  for (int i = 0; i < 7; ++i)
    first.push_back({"P1-" + std::to_string(i), static_cast<uint8_t>(i), 2, 3, 10.0f * (i + 1)});
  for (int i = 0; i < 3; ++i) second.push_back({"P2-" + std::to_string(i), 9, 8, 7, 50.0f});
  second[2].name = "ABCDEFGHIJ";  // ten characters, no zero byte in the field
  const std::string path = folder_ + "/atlas.atl";
  ASSERT_TRUE(testsupport::WriteFile(path, AtlFile(5, 4, {first, second})));
  Block chart(ATL_Read(path.c_str()));
  ASSERT_TRUE(chart);
  // 7 + 3: the second page's entries follow at index 7 although a chart page has 20 cells, and the
  // count is not rounded up to 20.
  EXPECT_EQ(chart->count, 10);
  EXPECT_EQ(chart->rows, 5);
  EXPECT_EQ(chart->columns, 4);
  EXPECT_EQ(chart->window_width, 4 * 45);
  EXPECT_EQ(chart->window_height, 5 * 25);
  const ChartEntry* e = ChartEntries(chart.get());
  EXPECT_STREQ(e[6].name, "P1-6");
  EXPECT_EQ(e[6].red, 6);
  EXPECT_STREQ(e[7].name, "P2-0");
  EXPECT_STREQ(e[9].name, "ABCDEFGHIJ");
  for (int i = 0; i < 10; ++i) EXPECT_EQ(e[i].flags, CHART_IN_USE | CHART_KIND_LAB);
  float spectrum[16];
  // Entry 2 was built with 10 * (2 + 1) = 30 at every wavelength. The expected Lab comes from
  // SPT_to_Lab, so this checks how the spectrum is read, not the colorimetry.
  std::fill(std::begin(spectrum), std::end(spectrum), 30.0f);
  float L, a, b;
  SPT_to_Lab(spectrum, &L, &a, &b);
  EXPECT_FLOAT_EQ(e[2].data.lab[0], L);
  EXPECT_FLOAT_EQ(e[2].data.lab[1], a);
  // The spare zero entry after the ten in the count.
  EXPECT_EQ(e[10].flags, 0);
}

TEST_F(ChartFiles, NativeChartsAndTheTextExportComeBackAsWritten) {
  std::vector<ChartEntry> entries = {Rgb("Red", 255, 0, 0), Lab("Sky", 80.5f, -5.25f, -25.75f),
                                     Rgb("Free", 1, 2, 3), Lab("", 10, 0, 0)};
  // A free cell that still holds a name and colour: the native file must bring them back, the text
  // export must leave the entry out.
  entries[2].flags = 0;
  ChartEntry numbers{};
  numbers.flags = CHART_IN_USE | CHART_KIND_NUMBERS;
  std::snprintf(numbers.name, sizeof numbers.name, "N");
  numbers.data.numbers[0] = 300;
  numbers.data.numbers[1] = -1;
  numbers.data.numbers[2] = 7;
  entries.push_back(numbers);
  ChartEntry spectrum{};
  spectrum.flags = CHART_IN_USE | CHART_KIND_SPECTRUM;
  entries.push_back(spectrum);
  Block chart(MakeChart(3, 2, entries));
  // Sets flag bits of several kinds, the reserved one included, since the comparison after loading
  // covers the whole header.
  chart->flags = 3 | CHART_COLUMN_ORDER | CHART_RESERVED_FLAG | CHART_BACKGROUND;
  chart->background[1] = 200;

  const std::string path = folder_ + "/Spring.xcd";
  ASSERT_EQ(XCD_Write(path.c_str(), chart.get()), 0);
  // The name has no extension; loading finds Spring.xcd by itself. Success is 1 here, but 0 for
  // XCD_Write.
  ASSERT_EQ(ColorChart_Load("Spring", 0), 1);
  ASSERT_NE(Chart, nullptr);
  EXPECT_EQ(std::memcmp(Chart, chart.get(), ChartBytes(entries.size())), 0);
  EXPECT_STREQ(C_Name, "Spring");
  EXPECT_STREQ(Cfg.chart_name, "Spring");

  // The text export writes the entries in use that have a line form.
  std::snprintf(C_Name, sizeof C_Name, "Spring 2.0");
  char here[512];
  // The export writes to the working folder. The old one is kept and restored at once, because the
  // change would otherwise last for the rest of the process.
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(folder_.c_str()), 0);
  ColorChart_ExportData();
  ASSERT_EQ(chdir(here), 0);
  // The file name loses everything from the last dot, so "Spring 2.0" becomes "Spring 2.txt",
  // while the lines keep the full chart name. The free cell and the spectrum have no line, and the
  // numbers 300 and -1 are written without being limited to 0 to 255.
  EXPECT_EQ(testsupport::ReadFile(folder_ + "/Spring 2.txt"),
            "Spring 2.0;Red;255;0;0;RGB\r\n"
            "Spring 2.0;Sky;80.500000;-5.250000;-25.750000;LAB\r\n"
            "Spring 2.0;;10.000000;0.000000;0.000000;LAB\r\n"
            "Spring 2.0;N;300;-1;7;RGB\r\n");
  EXPECT_TRUE(seen.boxes.empty());

  // Its lines, less the chart field, import as "Code;L;a;b" with the same values.
  std::string lab_lines;
  std::istringstream lines(testsupport::ReadFile(folder_ + "/Spring 2.txt"));
  // Cuts each LAB line after its first semicolon: "Spring 2.0;Sky;80.500000;..." becomes
  // "Sky;80.500000;...". getline removes only the line feed, so the carriage return stays and the
  // added line feed restores the pair.
  for (std::string line; std::getline(lines, line);)
    if (line.find("LAB") != std::string::npos) lab_lines += line.substr(line.find(';') + 1) + "\n";
  ASSERT_TRUE(testsupport::WriteFile(folder_ + "/back.txt", lab_lines));
  ASSERT_EQ(ColorChart_ImportFile((folder_ + "/back.txt").c_str(), CHART_TEXT_SEMICOLON_LAB), 1);
  EXPECT_EQ(Chart->count, 6) << "the header of the chart before: pages of six";
  EXPECT_STREQ(ChartEntries(Chart)[0].name, "Sky");
  EXPECT_FLOAT_EQ(ChartEntries(Chart)[0].data.lab[2], -25.75f);
  // An empty name leaves two separators together, which count as one.
  EXPECT_STREQ(ChartEntries(Chart)[1].name, "10.000000");
  // Imported entries belong to no saved chart, so they count as unsaved and the old name is
  // cleared.
  EXPECT_EQ(C_Modified, 1);
  EXPECT_STREQ(C_Name, "");
}

TEST_F(ChartFiles, ExportOfAChartWithoutLineFormsCreatesAnEmptyFileAndFailuresAreReported) {
  ChartEntry spectrum{};
  spectrum.flags = CHART_IN_USE | CHART_KIND_SPECTRUM;
  SetChart(MakeChart(1, 1, {spectrum}));
  std::snprintf(C_Name, sizeof C_Name, "Spectra");
  char here[512];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(folder_.c_str()), 0);
  ColorChart_ExportData();
  EXPECT_TRUE(seen.boxes.empty());
  // A file that cannot be created is reported, not passed over.
  ASSERT_EQ(mkdir((folder_ + "/Locked.txt").c_str(), 0700), 0);
  // A folder already has the export's name. That stops the file from being created even for a user
  // whom permissions would not stop.
  std::snprintf(C_Name, sizeof C_Name, "Locked");
  ColorChart_ExportData();
  ASSERT_EQ(chdir(here), 0);
  struct stat info;
  ASSERT_EQ(stat((folder_ + "/Spectra.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 0);
  // The one box comes from the second export; the empty first one is no error.
  ASSERT_EQ(seen.boxes.size(), 1u);
  EXPECT_EQ(seen.boxes[0][0], 'e');
}

TEST_F(ChartFiles, TextExportThatFailsKeepsThePreviousFile) {
  ChartEntry red{};
  red.red = 255;
  red.flags = CHART_IN_USE | CHART_KIND_RGB;
  std::snprintf(red.name, sizeof red.name, "Red");
  Block one(MakeChart(1, 1, {red}));
  const std::string path = folder_ + "/export.txt";
  ASSERT_EQ(ColorChart_WriteText(path.c_str(), "First", one.get()), 0);
  const std::string before = testsupport::ReadFile(path);
  ASSERT_EQ(before, "First;Red;255;0;0;RGB\r\n");
  // The device fills up after a few bytes of the next export.
  Block many(MakeChart(4, 4, std::vector<ChartEntry>(16, red)));
  // One line of the new export is 24 bytes, so the limit of 8 is passed within the first of the 16
  // lines. The old text can only survive if the new one is not written over it in place.
  const int result = testsupport::WithFileSizeLimit(
      8, [&] { return ColorChart_WriteText(path.c_str(), "Second", many.get()); });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(testsupport::ReadFile(path), before);
}

TEST_F(ChartFiles, DamagedFilesAreRefused) {
  // Swatch files store their numbers with the high byte first.
  auto be16 = [](int v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 255)}; };
  // One colour takes ten bytes: the colour space, here 0 for RGB, and four values, of which the
  // first is full red.
  const std::string red = be16(0) + be16(65535) + be16(0) + be16(0) + be16(0);
  std::string spectral_nan = AtlFile(2, 2, {{{"X", 1, 2, 3, 10}}});
  const float nan = std::nanf("");
  // Puts the NaN over the first wavelength of the first cell, which AtlFile places at position 0
  // of the page.
  std::memcpy(&spectral_nan[ATL_HEADER_BYTES + ATL_PAGE_HEADER_BYTES + 24], &nan, 4);
  struct Case {
    const char* what;
    const char* name;
    std::string bytes;
  };
  // Most of these files have a believable start and break a later promise. The one with 65,535
  // colours would need 655,350 bytes of colour data but is only 14 bytes long, so the count has to
  // be held against the file's size.
  const std::vector<Case> cases = {
      {"swatch: two bytes", "a.aco", be16(1)},
      {"swatch: count beyond the colours", "b.aco", be16(1) + be16(5) + red + red},
      {"swatch: cut inside a colour", "c.aco", be16(1) + be16(2) + red + red.substr(0, 4)},
      {"swatch: 65535 colours in a tiny file", "d.aco", be16(1) + be16(65535) + red},
      {"atlas: short header", "a.atl", std::string(100, '\0')},
      {"atlas: more pages than the file holds", "b.atl", AtlFile(2, 2, {{{"X", 1, 2, 3, 10}}}, 3)},
      {"atlas: no rows", "c.atl", AtlFile(0, 2, {{{"X", 1, 2, 3, 10}}})},
      {"atlas: no columns", "d.atl", AtlFile(2, 0, {{{"X", 1, 2, 3, 10}}})},
      {"atlas: reflectance not a number", "e.atl", spectral_nan},
      {"atlas: cut inside a record", "f.atl", AtlFile(2, 2, {{{"X", 1, 2, 3, 10}}}).substr(0, 5000)},
      {"native: cut", "a.xcd", std::string("VXCD\r\n\x1a\n", 8) + std::string(20, '\0')},
  };
  // The built-in palette, entry by entry.
  const auto entries = [] {
    return Chart ? std::string(reinterpret_cast<const char*>(ChartEntries(Chart)),
                               sizeof(ChartEntry) * static_cast<size_t>(Chart->count))
                 : std::string();
  };
  ASSERT_EQ(ColorChart_Load("RGB Palette", 0), 1);
  const std::string palette = entries();
  // Without this, an empty palette would let the comparisons below succeed between two empty
  // strings.
  ASSERT_FALSE(palette.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(testsupport::WriteFile(folder_ + "/" + c.name, c.bytes));
    const std::string path = folder_ + "/" + c.name;
    // Cleared so that a code left by the case before cannot pass for this reader's own.
    errno = 0;
    if (path.find(".aco") != std::string::npos) EXPECT_EQ(ACO_Read(path.c_str()), nullptr);
    else if (path.find(".atl") != std::string::npos) EXPECT_EQ(ATL_Read(path.c_str()), nullptr);
    else EXPECT_EQ(XCD_Read(path.c_str()), nullptr);
    EXPECT_NE(errno, 0);
    // Loading it puts the built-in palette in the chart's place, without a
    // message: the unsaved changes were confirmed first. Replacing names
    // the chart after the file; appending keeps the old name.
    for (int append : {0, 1}) {
      SCOPED_TRACE(append ? "append" : "replace");
      // Each round starts from a chart that is clearly not the palette, so the entries found
      // afterwards must come from the load.
      SetChart(MakeChart(1, 1, {Rgb("Mine", 1, 2, 3)}));
      std::snprintf(C_Name, sizeof C_Name, "Mine");
      // The mark is what makes the load ask its question, the one box expected below.
      C_Modified = 1;
      seen = Seen{};
      // The load reports 1 although the file was refused, because a chart, the palette, is in
      // place.
      EXPECT_EQ(ColorChart_Load(c.name, append), 1);
      EXPECT_EQ(entries(), palette);
      EXPECT_EQ(seen.boxes.size(), 1u) << "the question only";
      std::string shown = c.name;
      // C_Name drops the extension, "a.aco" giving "a", while Cfg.chart_name keeps the name as it
      // was passed.
      shown.resize(shown.rfind('.'));
      EXPECT_EQ(std::string(C_Name), append ? "Mine" : shown);
      if (!append) {
        EXPECT_STREQ(Cfg.chart_name, c.name);
      }
      // With no unsaved changes the loads of the absent file below have nothing to ask, and no box
      // is expected there.
      C_Modified = 0;
    }
  }
  // A file that is not there at all: the same, at start-up as later.
  for (ChartRec* before : {static_cast<ChartRec*>(nullptr), MakeChart(1, 1, {Rgb("Mine", 1, 2, 3)})}) {
    SetChart(before);
    seen = Seen{};
    EXPECT_EQ(ColorChart_Load("Gone.xcd", 0), 1);
    EXPECT_EQ(entries(), palette);
    EXPECT_TRUE(seen.boxes.empty());
    EXPECT_STREQ(C_Name, "Gone");
  }
  EXPECT_EQ(ACO_Read((folder_ + "/missing.aco").c_str()), nullptr);
  // An absent file keeps the system's own code, which tells it apart from a damaged one.
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(ATL_Read(folder_.c_str()), nullptr) << "a folder";
}

TEST_F(ChartFiles, AnAtlasWithMoreEntriesThanAChartHoldsIsRefused) {
  // 164 full pages hold 65,600 named records.
  std::string full(ATL_HEADER_BYTES, '\0');
  // 164 does not fit a signed char and would come back as -92, so the reader has to take this byte
  // as unsigned.
  full[100] = static_cast<char>(164);
  full[102] = 20;
  full[104] = 20;
  std::string cell(ATL_RECORD_BYTES, '\0');
  // One byte of the name is enough to make a record count as an entry; its colour and spectrum
  // stay zero.
  cell[14] = 'C';
  std::string one_page(ATL_PAGE_HEADER_BYTES, '\0');
  for (int c = 0; c < ATL_PAGE_CELLS; ++c) one_page += cell;
  for (int p = 0; p < 164; ++p) full += one_page;
  const std::string path = folder_ + "/huge.atl";
  ASSERT_TRUE(testsupport::WriteFile(path, full));
  errno = 0;
  EXPECT_EQ(ATL_Read(path.c_str()), nullptr);
  // Too many entries count as damage in an atlas; the text reader reports ZEF_ERR_LIMIT for the
  // same excess.
  EXPECT_EQ(errno, ZEF_ERR_DAMAGED);
  // 163 pages (65,200 records) still fit.
  full.resize(full.size() - one_page.size());
  // The header has to follow the cut, or the file would be refused for promising a page it lacks.
  full[100] = static_cast<char>(163);
  ASSERT_TRUE(testsupport::WriteFile(path, full));
  Block chart(ATL_Read(path.c_str()));
  ASSERT_TRUE(chart);
  EXPECT_EQ(chart->count, 65200);
}

TEST_F(ChartFiles, MalformedTextLinesStopTheImportAndKeepTheLinesBefore) {
  // The long line is made before the table, which only points at it.
  const std::string long_name = std::string(40, 'n') + ",1,2,3";
  struct Case {
    const char* what;
    const char* text;
    int type;
    // The result is 1 for a complete read and 0 for one that stopped at a bad line. That line is
    // counted from 1, with 0 for none.
    int result, bad_line, entries_in_use;
    const char* last_name;
  };
  const Case cases[] = {
      {"two values", "A,1,2,3\nB,4,5\nC,1,1,1\n", CHART_TEXT_COMMA_RGB, 0, 2, 2, "B"},
      {"separators only", "A;1;2;3\r\n;;;\r\n", CHART_TEXT_SEMICOLON_LAB, 0, 2, 2, ""},
      {"not a number", "A 1 2 3\nB nan 1 1\n", CHART_TEXT_SPACE_LAB, 0, 2, 2, "B"},
      {"tab line with two values", "1\t2\n", CHART_TEXT_TAB_LAB, 0, 1, 1, ""},
      {"CR LF pairs make no empty entries", "A,1,2,3\r\n\r\nB,1,2,3\r\n", CHART_TEXT_COMMA_RGB, 1, 0, 2, "B"},
      {"long names are cut", long_name.c_str(), CHART_TEXT_COMMA_RGB, 1, 0, 1,
       "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"},
  };
  ChartRec header{};
  header.columns = 3;
  header.rows = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = folder_ + "/lines.txt";
    ASSERT_TRUE(testsupport::WriteFile(path, c.text));
    ChartRec* raw = nullptr;
    int bad = -1;
    EXPECT_EQ(ColorChart_ReadText(path.c_str(), c.type, header, &raw, &bad), c.result);
    // A read that stops with 0 still hands over a chart, so the block is owned before anything is
    // checked.
    Block chart(raw);
    ASSERT_TRUE(chart);
    EXPECT_EQ(bad, c.bad_line);
    int used = 0, last = -1;
    for (int i = 0; i < chart->count; ++i)
      if (ChartEntries(chart.get())[i].flags & CHART_IN_USE) ++used, last = i;
    EXPECT_EQ(used, c.entries_in_use);
    // Stops here when no entry is in use, since the index -1 would read before the first entry.
    ASSERT_GE(last, 0);
    EXPECT_STREQ(ChartEntries(chart.get())[last].name, c.last_name);
    if (c.result == 0) {
      // A failing line keeps none of its values as colour: "B,4,5" shows red 0, not 4.
      EXPECT_EQ(ChartEntries(chart.get())[last].red, 0) << "the failing line shows black";
    }
  }
  // Through the import: the message, and the chart holds what was read.
  ASSERT_TRUE(testsupport::WriteFile(folder_ + "/two.txt", "A,1,2,3\nB,4,5\n"));
  // An older chart is in place, so the entry "A" found below proves that the partial result
  // replaced it.
  SetChart(MakeChart(3, 1, {Rgb("Old", 1, 1, 1)}));
  EXPECT_EQ(ColorChart_ImportFile((folder_ + "/two.txt").c_str(), CHART_TEXT_COMMA_RGB), 0);
  EXPECT_EQ(seen.boxes, (std::vector<std::string>{"eBad line"}));
  EXPECT_STREQ(ChartEntries(Chart)[0].name, "A");
  EXPECT_EQ(C_Modified, 1);
}

TEST_F(ChartFiles, TextFilesThatCannotBeReadLeaveTheChartAlone) {
  ChartRec header{};
  header.columns = 1;
  header.rows = 1;
  std::string many;
  // One line more than a chart can hold, 8 bytes each; the resize below takes exactly one line off
  // again.
  for (int i = 0; i < 65536; ++i) many += "a 1 2 3\n";
  ASSERT_TRUE(testsupport::WriteFile(folder_ + "/many.txt", many));
  ChartRec* raw = nullptr;
  int bad = 0;
  EXPECT_EQ(ColorChart_ReadText((folder_ + "/many.txt").c_str(), CHART_TEXT_SPACE_RGB, header, &raw, &bad), -1);
  EXPECT_EQ(raw, nullptr);
  EXPECT_EQ(errno, ZEF_ERR_LIMIT);
  // 65,535 lines fit on pages of one, not on pages of two.
  many.resize(many.size() - 8);
  ASSERT_TRUE(testsupport::WriteFile(folder_ + "/many.txt", many));
  ASSERT_EQ(ColorChart_ReadText((folder_ + "/many.txt").c_str(), CHART_TEXT_SPACE_RGB, header, &raw, &bad), 1);
  EXPECT_EQ(raw->count, 65535);
  std::free(raw);
  // Pages of two round 65,535 lines up to 65,536 entries, one too many. The limit applies after
  // the rounding.
  header.columns = 2;
  EXPECT_EQ(ColorChart_ReadText((folder_ + "/many.txt").c_str(), CHART_TEXT_SPACE_RGB, header, &raw, &bad), -1);

  // The import takes its page size from this chart. Its pages of two are what makes many.txt fail
  // here, as in the read above; with pages of one the file would fit.
  SetChart(MakeChart(2, 1, {Rgb("Mine", 1, 2, 3)}));
  for (const std::string& path : {folder_ + "/none.txt", folder_ + "/many.txt", folder_}) {
    seen = Seen{};
    // An absent file, one with too many lines and a folder all give -1, one message and an
    // untouched chart, unlike a bad line, which gives 0 and replaces it.
    EXPECT_EQ(ColorChart_ImportFile(path.c_str(), CHART_TEXT_SPACE_LAB), -1);
    EXPECT_STREQ(ChartEntries(Chart)[0].name, "Mine");
    EXPECT_EQ(seen.boxes.size(), 1u);
  }
}

// The child's exit code tells what went wrong: 3 when the working folder cannot be read, 2 when
// the command does not return to it, 1 when the exported text differs.
TEST_F(ChartFiles, TheUtilityCommandExportsIntoTheDocumentsFolder) {
  // In this style the child process starts the program afresh and runs the test from its
  // beginning, instead of continuing from a fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string home = testsupport::NewFolder("home");
  // The child runs the test again up to here: the folder may be there.
  ASSERT_TRUE(mkdir((home + "/Documents").c_str(), 0700) == 0 || errno == EEXIST);
  // A child process of its own, so that the standard folders follow HOME.
  EXPECT_EXIT(
      {
        setenv("HOME", home.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DOCUMENTS_DIR");
        SetChart(MakeChart(1, 1, {Rgb("R", 1, 2, 3)}));
        std::snprintf(C_Name, sizeof C_Name, "Reds");
        char before[512];
        if (!getcwd(before, sizeof before)) std::exit(3);
        ExecSysCmd("$export_chart_data");
        char after[512];
        if (!getcwd(after, sizeof after) || std::strcmp(before, after) != 0) std::exit(2);
        std::exit(testsupport::ReadFile(home + "/Documents/Reds.txt") == "Reds;R;1;2;3;RGB\r\n" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

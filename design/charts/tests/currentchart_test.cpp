// The current chart: whole pages (also in the editor), finding and matching
// colours, naming, the question before changes are lost, loading by name in
// both modes and the conversion through a gamut file and an ICC profile.
#include <unistd.h>

#include <cmath>

#include "design/charts/tests/charts_testing.h"
#include "platform/platform.h"
#include "zef/zef.h"

using namespace chartstest;

namespace {

// The tests share global state: Chart is the chart under test, C_Current and C_CurSel point into
// it, and C_Modified decides whether a question comes before a load. The fixture's seen holds the
// answers that boxes and popups give and records what was shown.
class CurrentChart : public ChartsTest {};

// Entry i is named stem plus i and has the grey i, i, i, so a test can tell from a name or colour
// where an entry came from. Keep n at 256 or below if the greys are to stay distinct in a byte.
std::vector<ChartEntry> Numbered(int n, const char* stem) {
  std::vector<ChartEntry> v;
  for (int i = 0; i < n; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%d", stem, i);
    v.push_back(Rgb(name, i, i, i));
  }
  return v;
}

// Takes over the chart and frees it after writing, so pass a freshly made one, never the current
// Chart.
void WriteChart(const std::string& path, ChartRec* chart) {
  ASSERT_EQ(XCD_Write(path.c_str(), chart), 0);
  std::free(chart);
}

}  // namespace

// A page is columns times rows, here 3 x 4 = 12 cells. 13 entries need a second page, hence 24.
// The loop runs to index 24 itself, one past the count, because the block holds a zeroed spare
// entry there.
TEST_F(CurrentChart, ReallocKeepsWholePagesAndTheEditorOneSparePage) {
  SetChart(MakeChart(3, 4, Numbered(13, "e")));
  ASSERT_EQ(ColorChart_Realloc(0), 1);
  EXPECT_EQ(Chart->count, 24);
  EXPECT_EQ(C_NumPages, 2);
  for (int i = 13; i <= 24; ++i) {  // the new entries and the spare entry
    const ChartEntry zero{};
    EXPECT_EQ(std::memcmp(&ChartEntries(Chart)[i], &zero, sizeof zero), 0) << i;
  }
  // The editor: the last entry in use is 11, so one more page after page 0.
  SetChart(MakeChart(3, 4, Numbered(12, "e")));
  // The spare page is counted from the last entry in use, not from the count asked for: entry 11
  // lies on page 0, so 36 is cut to pages 0 and 1, 24 entries.
  C_EditMode = 1;
  ASSERT_EQ(ColorChart_Realloc(36), 1);
  EXPECT_EQ(Chart->count, 24) << "a count beyond the spare page is not granted";
  // Using entry 12 puts the last used entry on page 1, so the same call now grants page 2 as well:
  // 3 x 12 = 36.
  ChartEntries(Chart)[12] = Rgb("new", 1, 1, 1);
  ASSERT_EQ(ColorChart_Realloc(0), 1);
  EXPECT_EQ(Chart->count, 36);
  EXPECT_EQ(C_NumPages, 3);
  // Back to the ordinary rule, or the next case would be limited by the editor's spare page
  // instead of the entry limit.
  C_EditMode = 0;
  // Pages past the entry limit are refused and the chart stays.
  SetChart(MakeChart(64, 64, Numbered(1, "e")));
  // A page has 64 x 64 = 4096 cells, so 65535 rounds up to 16 pages or 65536 entries. The refusal
  // must come before the chart is touched, which the unchanged count of 1 shows.
  EXPECT_EQ(ColorChart_Realloc(65535), 0);
  EXPECT_EQ(Chart->count, 1);
}

TEST_F(CurrentChart, CurrentColourFollowsTheChartWhenItMoves) {
  SetChart(MakeChart(2, 2, Numbered(4, "e")));
  // C_Current points into the chart's own block. Growing from 4 to 4000 entries may move that
  // block, so the pointer has to be set again to the same index, or it would refer to freed
  // memory.
  C_Current = &ChartEntries(Chart)[3];
  ASSERT_EQ(ColorChart_Realloc(4000), 1);
  EXPECT_EQ(C_Current, &ChartEntries(Chart)[3]);
  EXPECT_STREQ(C_Current->name, "e3");
}

TEST_F(CurrentChart, FindColorSelectsTheEntryOfTheSameNameAndColour) {
  std::vector<ChartEntry> v = Numbered(8, "x");
  v[2] = Rgb("Rose", 200, 10, 10);
  // Differs from entry 2 by one step of red, so a search by name alone would stop at 2 instead of
  // 6.
  v[6] = Rgb("Rose", 201, 10, 10);
  v[7] = Lab("Sky", 80, -5, -20);
  SetChart(MakeChart(2, 2, v));
  ChartEntry want = Rgb("Rose", 201, 10, 10);
  ASSERT_EQ(ColorChart_FindColor(&want), 1);
  EXPECT_EQ(C_CurSel, 6);
  // C_PageStart is the index of the page's first entry: with 4 cells a page, entry 6 is on page 1,
  // which starts at 4.
  EXPECT_EQ(C_PageStart, 4) << "the page of the entry is shown";
  EXPECT_STREQ(C_Selected.name, "Rose");
  EXPECT_EQ(C_Selected.red, 201);
  ChartEntry sky = Lab("Sky", 80, -5, -20);
  sky.red = 99;  // L*a*b* entries compare their L*a*b*
  EXPECT_EQ(ColorChart_FindColor(&sky), 1);
  EXPECT_EQ(C_CurSel, 7);
  // The colour is that of entry 2, but an empty name matches nothing.
  ChartEntry unnamed = Rgb("", 200, 10, 10);
  EXPECT_EQ(ColorChart_FindColor(&unnamed), 0);
  ChartEntry other = Lab("Sky", 80, -5, -21);
  EXPECT_EQ(ColorChart_FindColor(&other), 0);
  // A free cell selected gives the selected colour without its name.
  ChartEntries(Chart)[1].flags = 0;
  ColorChart_SelectColor(1, 0);
  EXPECT_EQ(C_Selected.name[0], 0);
  ColorChart_SelectColor(-1, 0);
  EXPECT_EQ(C_CurSel, -1);
  ColorChart_SelectColor(500, 0);
  EXPECT_EQ(C_CurSel, -1) << "an index past the chart selects nothing";
}

TEST_F(CurrentChart, ReplaceComparesLikeWithLike) {
  // L*a*b* against the chart's L*a*b* entries, never the unused data of RGB ones.
  SetChart(MakeChart(4, 1, {Rgb("R", 255, 0, 0), Lab("Dark", 20, 0, 0), Lab("Mid", 55, 10, 10),
                            Rgb("W", 255, 255, 255)}));
  // In squared differences Mid is 25 + 4 + 1 = 30 away and Dark 900 + 144 + 81 = 1125. The
  // winner's name is written into the entry passed in.
  ChartEntry e = Lab("", 50, 12, 9);
  ColorChart_Replace(&e);
  EXPECT_STREQ(e.name, "Mid");
  // Equal distances: the first wins.
  SetChart(MakeChart(2, 1, {Lab("A", 40, 0, 0), Lab("B", 60, 0, 0)}));
  // Both entries are 10 away in L*, so only their order decides.
  e = Lab("", 50, 0, 0);
  ColorChart_Replace(&e);
  EXPECT_STREQ(e.name, "A");
  // A chart without L*a*b* entries: display colour against display colour.
  SetChart(MakeChart(3, 1, {Rgb("Black", 0, 0, 0), Rgb("Red", 250, 0, 0), Rgb("White", 255, 255, 255)}));
  e = Lab("", 53, 80, 67);  // sRGB red
  ColorChart_Replace(&e);
  EXPECT_STREQ(e.name, "Red");
  // RGB against display colours, L*a*b* entries derived first.
  SetChart(MakeChart(2, 1, {Rgb("Grey", 128, 128, 128), Lab("Lab white", 100, 0, 0)}));
  // The L*a*b* white displays as about 255 in each channel, some 5 away, while Grey is 122 away.
  // It can win only if its display colour is worked out before the comparison.
  e = Rgb("", 250, 250, 250);
  ColorChart_Replace(&e);
  EXPECT_STREQ(e.name, "Lab white");
  // The derived colour is kept in the chart's own entry, so a search for a match also changes the
  // flags of the chart it searches.
  EXPECT_TRUE(ChartEntries(Chart)[1].flags & CHART_DERIVED);
  // Free cells never win; no entry in use leaves the colour as it was.
  ChartEntries(Chart)[0].flags = 0;
  ChartEntries(Chart)[1].flags = 0;
  e = Rgb("Mine", 1, 2, 3);
  ColorChart_Replace(&e);
  EXPECT_STREQ(e.name, "Mine");
}

TEST_F(CurrentChart, UpdateNameProceedAndUpdateColors) {
  // The name is what follows the last slash or backslash, less the last extension only, so the
  // inner ".2024" stays. A null path keeps the old name.
  ColorChart_UpdateName("/a/b/Reds.2024.xcd");
  EXPECT_STREQ(C_Name, "Reds.2024");
  ColorChart_UpdateName("C:\\charts\\Blues.aco");
  EXPECT_STREQ(C_Name, "Blues");
  ColorChart_UpdateName(nullptr);
  EXPECT_STREQ(C_Name, "Blues");

  EXPECT_EQ(ColorChart_Proceed(), 1);
  EXPECT_TRUE(seen.boxes.empty()) << "nothing to lose: no question";
  // Proceed leaves C_Modified set even when the answer is to go on: the second call below asks
  // again, which makes two boxes.
  C_Modified = 1;
  seen.answer = 1;
  EXPECT_EQ(ColorChart_Proceed(), 1);
  seen.answer = 2;
  EXPECT_EQ(ColorChart_Proceed(), 0);
  EXPECT_EQ(seen.boxes, (std::vector<std::string>{"!Unsaved chart", "!Unsaved chart"}));
  // A refusal stops a load before anything changes.
  SetChart(MakeChart(1, 1, {Rgb("Mine", 1, 1, 1)}));
  // The answer is still 2 and C_Modified still 1 from above. A refused load returns -1, apart from
  // the 0 of a failure, and "Mine" must survive it.
  EXPECT_EQ(ColorChart_Load("RGB Extended", 1), -1);
  EXPECT_STREQ(ChartEntries(Chart)[0].name, "Mine");
  C_Modified = 0;

  SetChart(MakeChart(2, 1, {Lab("Sky", 80, -5, -20), Rgb("R", 255, 0, 0)}));
  // Set by hand as if the display colours had been worked out already. Clearing the flag makes the
  // next CW_ConvertColor compute them again instead of keeping stale ones.
  ChartEntries(Chart)[0].flags |= CHART_DERIVED;
  ChartEntries(Chart)[1].flags |= CHART_DERIVED;
  ColorChart_UpdateColors();
  EXPECT_FALSE(ChartEntries(Chart)[0].flags & CHART_DERIVED);
  EXPECT_FALSE(ChartEntries(Chart)[1].flags & CHART_DERIVED);
  CW_ConvertColor(&ChartEntries(Chart)[0]);
  EXPECT_TRUE(ChartEntries(Chart)[0].flags & CHART_DERIVED);
  EXPECT_GT(ChartEntries(Chart)[0].blue, ChartEntries(Chart)[0].red) << "a sky blue";
}

TEST_F(CurrentChart, LoadPicksTheReaderByTheNameAndAppendsOnFreshPages) {
  WriteChart(folder_ + "/Autumn.xcd", MakeChart(4, 3, Numbered(24, "a")));
  // An ".aco" and an ".atl" whose extension is not at the end of the name.
  const std::string aco = std::string("\x00\x01\x00\x01\x00\x00\xff\xff\x00\x00\x00\x00\x00\x00", 14);
  ASSERT_TRUE(testsupport::WriteFile(folder_ + "/Autumn.ACO", aco));
  std::string atl(ATL_HEADER_BYTES, '\0');
  atl[100] = 1, atl[102] = 2, atl[104] = 2;
  atl.append(ATL_PAGE_HEADER_BYTES + ATL_PAGE_CELLS * ATL_RECORD_BYTES, '\0');
  // Puts a letter 14 bytes into the first record, which the load below must return as the name of
  // entry 0.
  atl[ATL_HEADER_BYTES + ATL_PAGE_HEADER_BYTES + 14] = 'Q';
  ASSERT_TRUE(testsupport::WriteFile(folder_ + "/Swatches.atl.bak", atl));

  // Autumn.xcd and Autumn.ACO both exist. A name without an extension means the native chart, and
  // the extension of the other is recognised in capitals too.
  ASSERT_EQ(ColorChart_Load("Autumn", 0), 1);
  EXPECT_EQ(Chart->count, 24);
  EXPECT_STREQ(C_Name, "Autumn");
  ASSERT_EQ(ColorChart_Load("Autumn.ACO", 0), 1);
  EXPECT_EQ(Chart->columns, 16);
  EXPECT_EQ(ChartEntries(Chart)[0].red, 255);
  EXPECT_STREQ(C_Name, "Autumn");
  // The ".atl" inside the name picks the reader, while the chart's name loses only the last
  // extension, ".bak".
  ASSERT_EQ(ColorChart_Load("Swatches.atl.bak", 0), 1);
  EXPECT_STREQ(ChartEntries(Chart)[0].name, "Q");
  EXPECT_EQ(Chart->count, 4);
  EXPECT_STREQ(C_Name, "Swatches.atl");
  // After a plain load the current colour is the first entry of the new block, and the chart
  // counts as unmodified.
  EXPECT_EQ(C_Current, ChartEntries(Chart));
  EXPECT_EQ(C_Modified, 0);

  // 30 entries appended to 24 with 12 cells a page: 60 entries.
  WriteChart(folder_ + "/More.xcd", MakeChart(5, 6, Numbered(30, "m")));
  ASSERT_EQ(ColorChart_Load("Autumn", 0), 1);
  // The 24 entries fill two pages exactly, so the new ones start at 24. 24 + 30 = 54 rounds up to
  // five pages, which leaves 54 to 59 as free cells. The 5 x 6 layout of the appended file is
  // ignored.
  ASSERT_EQ(ColorChart_Load("More", 1), 1);
  EXPECT_EQ(Chart->count, 60);
  EXPECT_EQ(Chart->columns, 4) << "the chart keeps its header";
  EXPECT_STREQ(ChartEntries(Chart)[23].name, "a23");
  EXPECT_STREQ(ChartEntries(Chart)[24].name, "m0");
  EXPECT_STREQ(ChartEntries(Chart)[53].name, "m29");
  EXPECT_EQ(ChartEntries(Chart)[54].flags, 0);
  EXPECT_STREQ(C_Name, "Autumn");
  EXPECT_EQ(C_Modified, 1);
  // Appending marked the chart as modified; without this the next load would put its question and
  // the check for no boxes would fail.
  C_Modified = 0;

  // A built-in chart replaces the chart even when appending; the name stays.
  ASSERT_EQ(ColorChart_Load("RGB Extended", 1), 1);
  EXPECT_EQ(Chart->count, 15840);
  EXPECT_STREQ(C_Name, "Autumn");
  EXPECT_TRUE(seen.boxes.empty());
}

// A chart file that cannot be read gives the RGB palette in its place,
// silently, at start as later.
TEST_F(CurrentChart, AMissingChartGivesThePaletteAtStartAndLater) {
  // Loading has to work while there is no chart at all.
  ASSERT_EQ(Chart, nullptr);
  ASSERT_EQ(ColorChart_Load("Never saved", 0), 1);
  ASSERT_NE(Chart, nullptr);
  EXPECT_EQ(Chart->count, 306) << "the RGB palette";
  EXPECT_STREQ(C_Name, "Never saved");
  EXPECT_TRUE(seen.boxes.empty()) << "nothing to say at start";
  const uint8_t first_red = ChartEntries(Chart)[0].red;
  // Alters the palette in memory, so that the next load proves it builds the palette afresh and
  // does not just keep the chart. The cast wraps past 255, and the value differs all the same.
  ChartEntries(Chart)[0].red = static_cast<uint8_t>(first_red + 7);
  EXPECT_EQ(ColorChart_Load("Gone", 0), 1);
  EXPECT_EQ(Chart->count, 306);
  EXPECT_EQ(ChartEntries(Chart)[0].red, first_red);
  EXPECT_STREQ(C_Name, "Gone");
  EXPECT_TRUE(seen.boxes.empty());
  // Kinds 6 and 7 are not colours: such entries become free cells.
  ChartRec* odd = MakeChart(2, 1, {Rgb("a", 1, 1, 1), Rgb("b", 1, 1, 1)});
  ChartEntries(odd)[1].flags = CHART_IN_USE | 6;
  WriteChart(folder_ + "/Odd.xcd", odd);
  ASSERT_EQ(ColorChart_Load("Odd.xcd", 0), 1);
  EXPECT_FALSE(ChartEntries(Chart)[1].flags & CHART_IN_USE);
  EXPECT_TRUE(ChartEntries(Chart)[0].flags & CHART_IN_USE);
}

TEST_F(CurrentChart, SaveWritesOnlyIntoTheColourFolderAndReportsFailures) {
  SetChart(MakeChart(2, 1, {Rgb("a", 1, 2, 3)}));
  C_Modified = 1;
  // Stands in for the chooser window and passes a typed name through ColorChart_ListResult, which
  // checks it, adds the extension and fills the caller's buffer.
  ColorChart_ListWindow = [](const char*, char* name, int save) {
    return ColorChart_ListResult("Reds", save, name, 256);
  };
  ColorChart_Save();
  EXPECT_EQ(C_Modified, 0);
  auto* back = static_cast<ChartRec*>(XCD_Read((folder_ + "/Reds.xcd").c_str()));
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(ChartEntries(back)[0].name, "a");
  std::free(back);
  // The same name must not turn up in the installed chart folder, with or without its extension.
  EXPECT_NE(access((testsupport::Root() + "/usr/lib/Velmora/.xcd/Reds.xcd").c_str(), F_OK), 0);
  EXPECT_NE(access((testsupport::Root() + "/usr/lib/Velmora/.xcd/Reds").c_str(), F_OK), 0);
  // The name typed with its extension names the same file.
  char name[256];
  ASSERT_EQ(ColorChart_ListResult("Reds.xcd", 1, name, sizeof name), 1);
  EXPECT_STREQ(name, "Reds.xcd");
  // A name that leads out of the folder is refused, and so is an empty one, the latter for loading
  // as well.
  EXPECT_EQ(ColorChart_ListResult("../Reds", 1, name, sizeof name), 0);
  EXPECT_EQ(ColorChart_ListResult("", 0, name, sizeof name), 0);
  // A write that fails is reported and the chart stays modified.
  C_Modified = 1;
  // C_Modified may be cleared only after a successful write, otherwise the user could lose the
  // chart later without being asked.
  EXPECT_EQ(ColorChart_SaveAs((folder_ + "/no/such/folder/x").c_str()), 0);
  EXPECT_EQ(C_Modified, 1);
  ASSERT_FALSE(seen.boxes.empty());
  EXPECT_EQ(seen.boxes.back()[0], 'e');
  ColorChart_ListWindow = nullptr;
  C_Modified = 0;

  int count = 0;
  // The list belongs to the caller and goes back through OS_ListFree. A single file also shows
  // that the failed save left nothing in the folder.
  OsFileEntry* files = ColorChart_ListFiles(0, &count);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(files[0].name, "Reds.xcd");
  OS_ListFree(files);
}

TEST_F(CurrentChart, ConversionByAGamutFileAndAnIccProfileMatchesTheColourLibrary) {
  const std::string gamut = std::string(COLORLIB_TEST_DATA) + "/golden-v1.gamut";
  const std::string icc = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
  ASSERT_EQ(access(gamut.c_str(), R_OK), 0);
  // The file is copied under a name of its own because that name drives the renaming of entries;
  // renamed is what entry "12" must be called afterwards.
  struct Case {
    std::string source, copy;
    const char* renamed;
  };
  // Without a hyphen in the file name the entries keep their names. With one, the part before it
  // goes in front of the entry's name and the part after it follows in brackets.
  std::vector<Case> cases = {{gamut, folder_ + "/Proof.gamut", "12"},
                             {gamut, folder_ + "/Epson-Matte.gamut", "Epson12 (Matte)"}};
  // The ICC case runs only where the system has this profile installed; the gamut file is
  // required.
  if (access(icc.c_str(), R_OK) == 0) cases.push_back({icc, folder_ + "/Epson-Matte.icc", "Epson12 (Matte)"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.copy);
    ASSERT_TRUE(testsupport::WriteFile(c.copy, testsupport::ReadFile(c.source)));
    SetChart(MakeChart(3, 1, {Rgb("12", 200, 100, 50), Lab("Sky", 80, -5, -20),
                              Rgb(std::string(30, 'n').c_str(), 10, 20, 30)}));
    ChartEntries(Chart)[2].flags = 0;  // free cells of kind RGB are converted too
    C_Modified = 0;
    ASSERT_EQ(ColorChart_ConvertByProfile(c.copy.c_str()), 1);
    // The expected values come from the colour library directly, through the same file, so the
    // test holds no fixed numbers for any profile.
    const CcsHandle h = CCS_Load(c.copy.c_str());
    ASSERT_NE(h, 0);
    float L, a, b;
    CCS_rgb_to_lab(h, 200, 100, 50, &L, &a, &b);
    CCS_Unload(h);
    const ChartEntry* e = ChartEntries(Chart);
    EXPECT_EQ(e[0].flags & CHART_KIND_MASK, CHART_KIND_LAB);
    EXPECT_FALSE(e[0].flags & CHART_DERIVED);
    EXPECT_FLOAT_EQ(e[0].data.lab[0], L);
    EXPECT_FLOAT_EQ(e[0].data.lab[1], a);
    EXPECT_FLOAT_EQ(e[0].data.lab[2], b);
    EXPECT_STREQ(e[0].name, c.renamed);
    EXPECT_FLOAT_EQ(e[1].data.lab[0], 80.0f) << "L*a*b* entries are left alone";
    EXPECT_STREQ(e[1].name, "Sky");
    EXPECT_EQ(e[2].flags & CHART_KIND_MASK, CHART_KIND_LAB);
    // The long name would be 5 + 30 + 8 = 43 characters and is cut to 31 plus the closing zero; in
    // the case without a hyphen it keeps its 30.
    EXPECT_EQ(std::strlen(e[2].name), c.renamed[0] == 'E' ? 31u : 30u) << "cut to the field";
    EXPECT_EQ(C_Modified, 1);
  }
  SetChart(MakeChart(1, 1, {Rgb("x", 1, 2, 3)}));
  // A profile that cannot be loaded must leave the entries as they were, still of kind RGB.
  EXPECT_EQ(ColorChart_ConvertByProfile((folder_ + "/none.icc").c_str()), 0);
  EXPECT_EQ(ChartEntries(Chart)[0].flags & CHART_KIND_MASK, CHART_KIND_RGB);
}

TEST_F(CurrentChart, ChooserRulesEnableOkAndAcceptARowChosenTwice) {
  // The contents are no charts: the chooser goes by extension alone, leaves out the ".txt" and
  // sorts the other four by name.
  for (const char* f : {"B.xcd", "A.xcd", "C.atl", "D.aco", "E.txt"})
    ASSERT_TRUE(testsupport::WriteFile(folder_ + "/" + f, "x"));
  ChartListState s;
  ColorChart_ListOpen(&s, 0);
  ASSERT_EQ(s.count, 4);
  EXPECT_STREQ(s.files[0].name, "A.xcd");
  EXPECT_STREQ(s.files[2].name, "C.atl");
  EXPECT_EQ(s.ok, 0) << "OK disabled at first";
  // A row past the four files is ignored and does not enable OK.
  EXPECT_EQ(ColorChart_ListRow(&s, 9), 0);
  EXPECT_EQ(s.ok, 0);
  // The result says whether to accept: 0 for a first choice, 1 when the same row is chosen again
  // directly after.
  EXPECT_EQ(ColorChart_ListRow(&s, 1), 0);
  EXPECT_EQ(s.ok, 1);
  EXPECT_STREQ(s.name, "B.xcd");
  EXPECT_EQ(ColorChart_ListRow(&s, 1), 1) << "the same row again accepts";
  ColorChart_ListTyped(&s, "");
  EXPECT_EQ(s.ok, 0) << "an emptied box disables OK";
  // Typing must also forget the row chosen last, or the next choice of row 1 would count as its
  // second and close the chooser.
  ColorChart_ListTyped(&s, "Reds");
  EXPECT_EQ(s.ok, 1);
  EXPECT_EQ(ColorChart_ListRow(&s, 1), 0) << "typing breaks the pair of choices";
  ColorChart_ListClose(&s);
  EXPECT_EQ(s.files, nullptr);
  ColorChart_ListOpen(&s, 1);
  EXPECT_EQ(s.count, 2) << "saving offers native charts only";
  ColorChart_ListClose(&s);
}

namespace {
std::string dialog_answer;
int AnswerDialog(ZefDialogRequest* request) {
  if (dialog_answer.empty()) return 0;
  std::snprintf(request->path, static_cast<size_t>(request->path_size), "%s", dialog_answer.c_str());
  return 1;
}
}  // namespace

TEST_F(CurrentChart, ImportAndConversionCommandsTakeTheFileFromTheDialog) {
  ZEF_SetDialogHandler(AnswerDialog);
  ASSERT_TRUE(testsupport::WriteFile(folder_ + "/palette.txt", "Red,255,0,0\nBlue,0,0,255\n"));
  SetChart(MakeChart(2, 2, {Rgb("Mine", 1, 1, 1)}));
  // A name without an extension gets ".txt"; one ending in "." gets "txt".
  for (const std::string& chosen : {folder_ + "/palette", folder_ + "/palette."}) {
    dialog_answer = chosen;
    seen = Seen{};
    // Popup results count from 1, since 0 means that nothing was chosen; type t is therefore entry
    // 1 + t.
    seen.popup = 1 + CHART_TEXT_COMMA_RGB;  // the type's entry
    ColorChart_ImportData();
    ASSERT_EQ(seen.popups.size(), 1u);
    EXPECT_EQ(seen.popups[0].substr(0, 22), "Code,L,a,b|Code;L;a;b|");
    EXPECT_TRUE(seen.boxes.empty());
    // Blue at index 1 shows that the import fills the chart from entry 0, over "Mine", and does
    // not append.
    EXPECT_STREQ(ChartEntries(Chart)[1].name, "Blue");
    EXPECT_EQ(ChartEntries(Chart)[1].blue, 255);
  }
  // No type chosen: nothing imported; no file chosen: nothing either.
  SetChart(MakeChart(2, 2, {Rgb("Mine", 1, 1, 1)}));
  // The dialog still returns a file here, so it is the missing type alone that stops the import.
  seen.popup = 0;
  ColorChart_ImportData();
  EXPECT_STREQ(ChartEntries(Chart)[0].name, "Mine");
  dialog_answer.clear();
  ColorChart_ImportData();
  ColorChart_ConvertUsingProfile();
  EXPECT_STREQ(ChartEntries(Chart)[0].name, "Mine");

  dialog_answer = std::string(COLORLIB_TEST_DATA) + "/golden-v1.gamut";
  ColorChart_ConvertUsingProfile();
  EXPECT_EQ(ChartEntries(Chart)[0].flags & CHART_KIND_MASK, CHART_KIND_LAB);
  // The name rule again: "golden" before the hyphen, "v1" after it, with the extension dropped.
  EXPECT_STREQ(ChartEntries(Chart)[0].name, "goldenMine (v1)");
  ZEF_SetDialogHandler(nullptr);
  dialog_answer.clear();
}

TEST_F(CurrentChart, LoadSubmenuOffersNativeChartsAndSwatchesWithoutExtensions) {
  // The length is given because the bytes include zeros, at the first of which a plain C string
  // would end.
  const std::string aco = std::string("\x00\x01\x00\x01\x00\x00\x00\x00\xff\xff\x00\x00\x00\x00", 14);
  ASSERT_TRUE(testsupport::WriteFile(folder_ + "/Greens.aco", aco));
  WriteChart(folder_ + "/Autumn.xcd", MakeChart(2, 1, Numbered(2, "a")));
  ASSERT_TRUE(testsupport::WriteFile(folder_ + "/Atlas.atl", "x"));
  ColorChart_BuildLoadMenu();
  std::vector<std::string> texts;
  // The menu ends at an entry with a null text; an empty text is the separator, so the loop must
  // test the pointer and not the length.
  for (const XwMenuItem* m = M_Load; m->text; ++m) texts.push_back(m->text);
  EXPECT_EQ(texts, (std::vector<std::string>{"RGB Palette", "", "Autumn", "Greens"}));
  // An id is 10000 plus the index in the menu, which LoadMenuChoice turns back into an entry.
  // Index 3 is "Greens", and its file must be found although the text shows no extension.
  EXPECT_EQ(M_Load[3].id, 10003);
  ASSERT_EQ(ColorChart_LoadMenuChoice(10003), 1);
  EXPECT_EQ(ChartEntries(Chart)[0].green, 255) << "the swatch file, with its own extension";
  EXPECT_STREQ(C_Name, "Greens");
  ASSERT_EQ(ColorChart_LoadMenuChoice(10000), 1);
  EXPECT_EQ(Chart->count, 306);
  EXPECT_STREQ(C_Name, "RGB Palette");
  EXPECT_EQ(ColorChart_LoadMenuChoice(10001), 0) << "the separator";
  EXPECT_EQ(ColorChart_LoadMenuChoice(10050), 0);
  // An empty folder: the palette alone.
  std::remove((folder_ + "/Greens.aco").c_str());
  std::remove((folder_ + "/Autumn.xcd").c_str());
  // Atlas.atl is still in the folder but is not offered, so the separator goes too and the end
  // mark follows the palette directly.
  ColorChart_BuildLoadMenu();
  EXPECT_STREQ(M_Load[0].text, "RGB Palette");
  EXPECT_EQ(M_Load[1].text, nullptr);
}

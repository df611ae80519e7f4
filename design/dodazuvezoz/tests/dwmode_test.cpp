// The DodaZuvezoz mode's rules, headless: toolbar commands with a recording
// interface table, the waveform menu, the nozzle table and test image, and a
// whole session against the software board.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <set>
#include <string>

#include "design/dodazuvezoz/dodazuvezoz.h"
#include "design/dodazuvezoz/dwmode_internal.h"
#include "design/dodazuvezoz/hcc_internal.h"
#include "design/dodazuvezoz/tests/board_fixture.h"
#include "design/drawing/drawing.h"
#include "design/imagestore/imagestore.h"
#include "testsupport/layer_fixture.h"
#include "design/shell/shell.h"
#include "design/shell/view.h"
#include "platform/platform.h"
#include "testsupport/testsupport.h"
#include "toolkit/xwctl.h"

namespace {

// What the mode did to its window and controls.
struct Recorded {
  int window_open = 0;
  std::map<int, int> enabled;
  std::map<int, std::string> text;
  int combo = 0;
  int popup = -1;
  uint32_t well = 0xFFFFFFFF;
  int voltages = 0;
};
// The recorder is a global because the table below holds plain function pointers, and only a
// lambda without captures converts to one. Each test starts from a fresh copy made in SetUp.
Recorded rec;

// The entries are matched to the members of DwUiOps by position, so a new member there needs its
// lambda at the same place here.
const DwUiOps kRecording = {
    [] { rec.window_open = 1; },
    [] { rec.window_open = 0; },
    [](int id, int on) { rec.enabled[id] = on; },
    [](int id, const char* t) { rec.text[id] = t; },
    [](int id, char* b, int n) {
      // A box whose text was never recorded reports 0, so a command can tell a missing text from
      // an empty one.
      if (!rec.text.count(id)) return 0;
      std::snprintf(b, static_cast<size_t>(n), "%s", rec.text[id].c_str());
      return 1;
    },
    [](int) { return rec.combo; },
    [](uint32_t c) { rec.well = c; },
    [] { return rec.popup; },
    [](int code) { return rec.voltages = code; },
};

// The command code is not an argument of DodaZuvezoz: it travels in the shared event SH_Inp, which
// must be filled before the call.
int Command(int code) {
  SH_Inp->type = XE_CONTROL;
  SH_Inp->item = code;
  return DodaZuvezoz(XE_CONTROL);
}

class ModeTest : public BoardTest {
 protected:
  // The base class goes first, since it resets the connection and points the settings at the fake
  // board. The recorder is emptied before the table that writes to it is installed.
  void SetUp() override {
    BoardTest::SetUp();
    rec = Recorded{};
    DW_SetUi(&kRecording);
    DWM_Reset();
    Gl.dodazuvezoz_mode = 1;
    NewFreeImage();
  }
  // The connection and the board are shut down while the recording table is still installed; only
  // then is the table taken away and the drawing state reset.
  void TearDown() override {
    BoardTest::TearDown();
    DW_SetUi(nullptr);
    GL_Reset();
  }
};

}  // namespace

// The number is cut down to a multiple of 100 and then raised to at least 34. So 12345 gives 12300
// and 135 gives 100, while 99 is cut to 0 and comes back as 34. Text that is no number, negative
// values and huge ones end at 34 too.
TEST(DwRules, FrequencyRoundsDownToHundredsAndStaysAbove34) {
  const struct {
    const char* typed;
    int want;
  } cases[] = {{"12345", 12300}, {"20", 34}, {"34", 34}, {"99", 34}, {"135", 100},
               {"10000", 10000}, {"abc", 34}, {"-500", 34}, {"1e30", 34}};
  for (const auto& c : cases) EXPECT_EQ(DW_Frequency(c.typed), c.want) << c.typed;
}

// An entry of 0 means the nozzle has no dot; any other entry is the row of its dot. That is why
// both loops skip zeros: neighbouring empty entries would otherwise count as equal rows.
TEST(DwRules, NozzleTableHasItsDotsOn32Rows) {
  int dots = 0;
  std::set<int> rows;
  for (int i = 0; i < dw::kNozzles; ++i)
    if (KJ4layout[i]) {
      ++dots;
      rows.insert(KJ4layout[i]);
    }
  EXPECT_EQ(dots, 2656);
  EXPECT_EQ(rows.size(), 32u);
  EXPECT_EQ(*rows.begin(), 10);
  EXPECT_EQ(*rows.rbegin(), 406);
  const std::pair<int, int> first[] = {{0, 10}, {8, 28}, {12, 70}, {16, 10}, {20, 88}, {24, 28}, {28, 70}, {30, 82}};
  for (auto [n, r] : first) EXPECT_EQ(KJ4layout[n], r) << n;
  // Dots of one row never touch: two nozzles of a row are at least 5 apart.
  for (int i = 0; i < dw::kNozzles; ++i)
    for (int j = i + 1; j < std::min(i + 5, dw::kNozzles); ++j)
      if (KJ4layout[i]) {
        EXPECT_NE(KJ4layout[i], KJ4layout[j]) << i << " " << j;
      }
}

TEST_F(ModeTest, TestImageHas2656DotsOnTheMaskedBackground) {
  Command(dw::kTestImage);
  ASSERT_EQ(Image.width, 2774);
  ASSERT_EQ(Image.height, 416);
  EXPECT_EQ(Image.ncolors, 4u);
  EXPECT_EQ(Image.mask_mode, 2);
  EXPECT_EQ(Image.image_type, IMG_TYPE_INDEXED);
  EXPECT_EQ(Image.colors[2].work, 0x60);
  EXPECT_EQ(Image.colors[1].r, 0xC0);
  std::vector<uint32_t> row(2774);
  long unmasked = 0, other = 0;
  for (int y = 0; y < Image.height; ++y) {
    EXP_LineRead(row.data(), y, 0, Image.width);
    for (uint32_t v : row) {
      if (v == 0) ++unmasked;
      else if (v != RLE_size->mask_bit) ++other;
    }
  }
  // A dot covers 21 pixels: a 5 by 5 square without its corners, so 3 + 5 + 5 + 5 + 3. The total
  // of 55776 is reached only if no two dots overlap and none is cut off at an edge.
  EXPECT_EQ(unmasked, 2656L * 21);
  EXPECT_EQ(other, 0);
  // Nozzle 0's dot at row 10: columns 8..12 on row 10, 9..11 on row 8.
  EXP_LineRead(row.data(), 8, 0, 20);
  EXPECT_EQ(row[8], RLE_size->mask_bit);
  EXPECT_EQ(row[9], 0u);
  EXPECT_EQ(row[11], 0u);
  EXPECT_EQ(row[12], RLE_size->mask_bit);
}

TEST_F(ModeTest, ToolbarValuesFollowTheBoxes) {
  rec.text[dw::kFrequency] = "12345";
  Command(dw::kFrequency);
  EXPECT_EQ(fire_frequency, 12300);
  // The rounded value is written back, so the box shows the frequency in use and not what was
  // typed.
  EXPECT_EQ(rec.text[dw::kFrequency], "12300");
  rec.text[dw::kFrequency] = "20";
  Command(dw::kFrequency);
  EXPECT_EQ(fire_frequency, 34);
  rec.combo = 2;
  Command(dw::kMode);
  EXPECT_EQ(fire_mode, 2);
  rec.combo = 7;  // out of range: the last mode
  Command(dw::kMode);
  EXPECT_EQ(fire_mode, 2);
  Command(dw::kVoltages);
  EXPECT_EQ(rec.voltages, 7);
}

// The fixture's board is running, but nothing has connected to it. An image and a waveform file
// are provided so that neither of them is the reason why nothing is sent.
TEST_F(ModeTest, WithoutConnectionSendFiringAndWaveformsDoNothing) {
  layertest::NewLayered(8, 8, 2, 4);
  Image.state = IMG_STATE_MODIFIED;
  ASSERT_TRUE(testsupport::WriteFile(folder + "/Waveforms/a.wf", std::string(224, 'a')));
  Command(dw::kSendImage);
  Command(dw::kStartStop);
  Command(DW_WAVEFORM_CODE);
  EXPECT_EQ(dw_status, DW_NOT_CONNECTED);
  EXPECT_TRUE(board.Commands().empty());
  // The button's text was never written, so a refused start does not leave it reading "Stop".
  EXPECT_FALSE(rec.text.count(dw::kStartStop));
}

TEST_F(ModeTest, DropSizeSetsTheDrawingLevelAndTheWell) {
  layertest::NewLayered(8, 8, 2, 4);
  Image.state = IMG_STATE_MODIFIED;
  rec.popup = 2;
  Command(dw::kDropSize);
  // Choice 2 gives density 170, which is 255 * 2 / 3, and a well of grey 0x60 in all three
  // channels.
  EXPECT_EQ(Dw.settings.density, 170);
  EXPECT_EQ(rec.well, 0x606060u);
  rec.popup = -1;  // nothing chosen: nothing changes
  // The well is set to a value the command would overwrite, so a stray update after a cancelled
  // pop-up shows up.
  rec.well = 0;
  Command(dw::kDropSize);
  EXPECT_EQ(rec.well, 0u);
}

TEST_F(ModeTest, RefreshEnablesByBoardStateImageAndJob) {
  DodaZuvezoz(6);
  EXPECT_EQ(rec.enabled[dw::kSendImage], 0);
  EXPECT_EQ(rec.enabled[dw::kHeater], 0);
  EXPECT_EQ(rec.enabled[dw::kStartStop], 0);
  // The state is set by hand without a connection, so only the enabling rules are tested here. The
  // last line of the test sets it back, to match the sockets that were never opened.
  dw_status = DW_READY;
  DodaZuvezoz(6);
  EXPECT_EQ(rec.enabled[dw::kSendImage], 0);  // no image
  EXPECT_EQ(rec.enabled[dw::kHeater], 1);
  layertest::NewLayered(8, 8, 2, 4);
  Image.state = IMG_STATE_MODIFIED;
  job_loaded = 1;
  DodaZuvezoz(6);
  EXPECT_EQ(rec.enabled[dw::kSendImage], 1);
  EXPECT_EQ(rec.enabled[dw::kStartStop], 1);
  dw_status = DW_NOT_CONNECTED;
}

TEST(DwWaveforms, MenuListsWaveFilesByNameAndKeepsItsEntriesWhenNoneAreLeft) {
  const std::string waves = std::string(OS_GetPathName(OS_PATH_DOCUMENTS)) + "/(Velmora)/DodaZuvezoz/Waveforms";
  ASSERT_EQ(system(("rm -rf '" + waves + "'").c_str()), 0);
  // A null text ends the list. The "keep" entry shows whether a call that finds no wave files
  // leaves the menu alone.
  XwMenuItem menu[65] = {{"keep", 0, 5, nullptr}, {nullptr, 0, 0, nullptr}};
  DW_ListWaveforms(menu, 65200);  // no folder yet
  EXPECT_STREQ(menu[0].text, "keep");
  ASSERT_EQ(system(("mkdir -p '" + waves + "'").c_str()), 0);
  DW_ListWaveforms(menu, 65200);  // an empty folder
  EXPECT_STREQ(menu[0].text, "keep");
  for (const char* n : {"b.wf", "a.wf", "c.txt"}) ASSERT_TRUE(testsupport::WriteFile(waves + "/" + n, "x"));
  DW_ListWaveforms(menu, 65200);
  EXPECT_STREQ(menu[0].text, "a.wf");
  // An entry's code is the base plus its place in name order, so b.wf, the second, gets 65200 + 1.
  // The .txt file takes no place.
  EXPECT_EQ(menu[0].id, 65200);
  EXPECT_STREQ(menu[1].text, "b.wf");
  EXPECT_EQ(menu[1].id, 65201);
  EXPECT_EQ(menu[2].text, nullptr);
  // With both files gone the menu must stay as it was, because its entries point at the names from
  // the previous listing, and those must remain valid.
  for (const char* n : {"b.wf", "a.wf"}) std::remove((waves + "/" + n).c_str());
  DW_ListWaveforms(menu, 65200);
  EXPECT_STREQ(menu[1].text, "b.wf");  // still readable names
  EXPECT_EQ(dw_waveform_count, 2);
}

// A whole session: the mode opens and connects, a design is sent as a job,
// firing starts and stops, a waveform is chosen from the menu.
TEST_F(ModeTest, SessionAgainstTheBoard) {
  // The mode takes its folder and settings from the Documents folder.
  DW_SetFolder();
  // DW_SetFolder has replaced the fixture's temporary folder in dw_path, so the files below go
  // where the mode itself will look.
  const std::string home = dw_path;
  ASSERT_EQ(system(("mkdir -p '" + home + "/Waveforms'").c_str()), 0);
  ASSERT_TRUE(testsupport::WriteFile(home + "/board.cfg",
                                     "address 127.0.0.1\ncontrol_port " + std::to_string(board.control_port) +
                                         "\ndata_port " + std::to_string(board.data_port) +
                                         "\ntimeout_ms 3000\njob_timeout_ms 3000\n"));
  ASSERT_TRUE(testsupport::WriteFile(home + "/Waveforms/w1.wf", std::string(224, 'q')));
  // The length is given because the text holds a NUL that would otherwise end the string. The
  // remembered name stops at that NUL: "w0.wf" is used and the rest ignored, even though no such
  // file exists in Waveforms.
  ASSERT_TRUE(testsupport::WriteFile(home + "/.lastwf", std::string("w0.wf\0garbage", 13)));
  XwMenuItem menu[65] = {};
  // The menu is filled first so that DW_WAVEFORM_CODE, the code of its first entry, stands for
  // w1.wf when it is chosen near the end.
  DW_ListWaveforms(menu, DW_WAVEFORM_CODE);
  DodaZuvezoz(3);
  EXPECT_EQ(rec.window_open, 1);
  EXPECT_EQ(Cfg.win_check.width, 30);
  EXPECT_EQ(WaitWhile({DW_NOT_CONNECTED, DW_CONNECTING}), DW_READY) << Status();
  DodaZuvezoz(XE_TIMER);
  EXPECT_STREQ(cur_wf, "w0.wf");
  EXPECT_EQ(Status(), "Temperature: 31.5 - Waveform: w0.wf - Voltage offset: -0.3");

  layertest::NewLayered(16, 2558, 2, 4);
  Image.state = IMG_STATE_MODIFIED;
  rec.text[dw::kHeater] = "35";
  Command(dw::kHeater);
  Command(dw::kSendImage);
  // The state must already be DW_NOT_READY when the send command returns. Otherwise this wait
  // would end at once on the old DW_READY, before the job was loaded.
  EXPECT_EQ(WaitWhile({DW_NOT_READY}), DW_READY) << Status();
  EXPECT_EQ(job_loaded, 1);
  EXPECT_EQ(board.data.size(), 16u * 692);

  Command(dw::kStartStop);
  EXPECT_EQ(dw_status, DW_FIRING);
  EXPECT_EQ(rec.text[dw::kStartStop], "Stop");
  Command(dw::kStartStop);
  EXPECT_EQ(dw_status, DW_READY);
  EXPECT_EQ(rec.text[dw::kStartStop], "Start");

  Command(DW_WAVEFORM_CODE);
  EXPECT_STREQ(cur_wf, "w1.wf");
  const auto cmds = board.Commands();
  // In order: heater, the two commands of a job, firing, and waveform.
  for (uint32_t c : {4u, 13u, 9u, 98u, 7u})
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), c), cmds.end()) << c;

  DodaZuvezoz(XE_CLOSE);
  EXPECT_EQ(rec.window_open, 0);
  EXPECT_EQ(Gl.dodazuvezoz_mode, 0);
}

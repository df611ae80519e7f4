// The head-controller protocol and the board connection against the software
// board: bring-up with and without uploads, the window's commands, jobs, and
// boards that misbehave.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "design/dodazuvezoz/hcc_internal.h"
#include "design/dodazuvezoz/tests/board_fixture.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "testsupport/layer_fixture.h"
#include "testsupport/testsupport.h"

using Clock = std::chrono::steady_clock;

namespace {

// The checksum both uploads end with. Each line counts its characters plus the three bytes that
// frame it, 0x01, CR and LF, so "S1" adds 24 + 83 + 49 = 156. The characters are read as unsigned
// so that bytes above 127 add and do not subtract.
uint32_t Sum(const std::vector<std::string>& lines) {
  uint32_t sum = 0;
  for (const std::string& l : lines) {
    sum += 1 + 13 + 10;
    for (unsigned char c : l) sum += c;
  }
  return sum;
}

std::vector<std::string> WriteLines(const std::string& path, const std::string& first, int n,
                                    const char* stem) {
  std::vector<std::string> data;
  std::string text = first.empty() ? "" : first + "\r\n";
  for (int i = 0; i < n; ++i) {
    char line[80];
    std::snprintf(line, sizeof line, "%s%04d%08X", stem, i, i * 2654435761u);
    data.push_back(line);
    text += line;
    text += "\n";
  }
  EXPECT_TRUE(testsupport::WriteFile(path, text));
  return data;
}

}  // namespace

// --- byte layouts

TEST(HccLayout, SerialFrameOfTheVoltageCommand) {
  uint8_t frame[40];
  ASSERT_EQ(HCC_SerialFrame(19, nullptr, 2, frame, sizeof frame), 8);
  // Three 0xFE, a length, the command (19 is 0x13), the payload and a check byte. The length 4
  // counts the bytes after it. The check byte brings the sum from the length onwards to a multiple
  // of 256: 0x04 + 0x13 = 0x17, and 0x100 - 0x17 = 0xE9. A null payload is sent as zeros.
  const uint8_t want[] = {0xFE, 0xFE, 0xFE, 0x04, 0x13, 0x00, 0x00, 0xE9};
  EXPECT_EQ(0, std::memcmp(frame, want, 8));
  const uint8_t payload[] = {1, 2, 3};
  ASSERT_EQ(HCC_SerialFrame(7, payload, 3, frame, sizeof frame), 9);
  unsigned sum = 0;
  for (int i = 3; i < 9; ++i) sum += frame[i];
  EXPECT_EQ(sum % 256, 0u);
  // Three payload bytes need a frame of 9, one more than the room given, so nothing is built and
  // the length is 0.
  EXPECT_EQ(HCC_SerialFrame(7, payload, 3, frame, 8), 0);  // no room
  EXPECT_EQ(HCC_SerialFrame(7, nullptr, 100, frame, sizeof frame), 0);
}

TEST(HccLayout, EchoCheck) {
  const uint8_t sent[] = {0x01, 'S', '1', 0x0D, 0x0A};
  struct Case {
    uint8_t echo[5];
    int good;
  } cases[] = {
      {{0x01, 'S', '1', 0x0D, 0x0A}, 1},
      {{0x00, 'S', '1', 0x0D, 0x0A}, 1},  // the first byte only must not be 0xFF
      {{0xFF, 'S', '1', 0x0D, 0x0A}, 0},
      {{0x01, 'S', '2', 0x0D, 0x0A}, 0},
      {{0x01, 'S', '1', 0x0D, 0x00}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(HCC_EchoGood(sent, c.echo, 5), c.good);
}

TEST(HccLayout, JobLinePacksFourRowsPerByteAndTheLastTwoLow) {
  std::vector<uint8_t> drops(hcc::kJobRows);
  for (int r = 0; r < hcc::kJobRows; ++r) drops[r] = static_cast<uint8_t>((r * 7 + r / 3) % 4);
  uint8_t line[hcc::kJobLineBytes];
  // The line is filled with a nonzero pattern first, so a margin byte that the packer forgets to
  // clear is found.
  std::memset(line, 0xAA, sizeof line);
  HCC_PackColumn(drops.data(), line);
  for (int i = 0; i < 28; ++i) EXPECT_EQ(line[i], 0) << i;
  for (int i = 668; i < 692; ++i) EXPECT_EQ(line[i], 0) << i;
  // The 2558 rows fill bytes 28 to 666 four at a time, 2556 rows in all. The last two land in the
  // low half of byte 667, whose high half stays 0.
  EXPECT_EQ(line[667] & 0xF0, 0);
  for (int r = 0; r < hcc::kJobRows; ++r) ASSERT_EQ(FakeBoardDrop(line, r), drops[r]) << r;
  // Rows 0..3 in byte 28, the earlier row in the higher bits.
  const uint8_t first = static_cast<uint8_t>(drops[0] << 6 | drops[1] << 4 | drops[2] << 2 | drops[3]);
  // The first four drops of the pattern are 0, 3, 2 and 2, which makes this byte 0x3A.
  EXPECT_EQ(line[28], first);
}

// Only the low byte counts, as a signed number of tenths of a volt: 0xFD is -3 and gives -0.3, and
// 0x80 is -128, the lowest value, giving -12.8. The upper three bytes are ignored.
TEST(HccLayout, VoltageOffsetIsTheSignedLowByte) {
  EXPECT_DOUBLE_EQ(HCC_OffsetVolts(0x000000FD), -0.3);
  EXPECT_DOUBLE_EQ(HCC_OffsetVolts(0x12345605), 0.5);
  EXPECT_DOUBLE_EQ(HCC_OffsetVolts(0x80), -12.8);
}

// --- reading the board

TEST(HccPorts, ReplyInPiecesIsAssembledAndAShortOneFails) {
  // This test has no fixture, so it loads the default settings itself before it shortens the
  // time-out.
  HCC_DefaultSettings(&HCC_settings);
  HCC_settings.io_timeout_ms = 300;
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
  uint8_t sent[64];
  for (int i = 0; i < 64; ++i) sent[i] = static_cast<uint8_t>(i * 7);
  std::thread board([&] {
    // The pieces start at 0, 10 and 41 and hold 10, 31 and 23 bytes, together 64. The pauses
    // between them make the reader come back for more.
    for (int at : {0, 10, 41}) {
      const int n = at == 0 ? 10 : at == 10 ? 31 : 23;
      ASSERT_EQ(send(pair[1], sent + at, n, 0), n);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  uint8_t got[64] = {};
  EXPECT_EQ(ReadFromPort(pair[0], got, 64), 64);
  board.join();
  EXPECT_EQ(0, std::memcmp(got, sent, 64));
  // 30 bytes and silence: nothing within the time-out.
  ASSERT_EQ(send(pair[1], sent, 30, 0), 30);
  const auto start = Clock::now();
  EXPECT_EQ(ReadFromPort(pair[0], got, 64), 0);
  // The limit lies a little under the 300 ms time-out to leave room for timer rounding.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(250));
  // 30 bytes and the end of the connection: at once.
  ASSERT_EQ(send(pair[1], sent, 30, 0), 30);
  // Closing the other end must end the read without waiting. Even if the 30 bytes of the earlier
  // failed read were still queued, 60 would be short of the 64 asked for.
  close(pair[1]);
  EXPECT_EQ(ReadFromPort(pair[0], got, 64), 0);
  // Writing to a closed peer must come back as 0; a plain send would raise SIGPIPE and end the
  // test program.
  EXPECT_EQ(WriteToPort(pair[0], sent, 64), 0);
  close(pair[0]);
  EXPECT_EQ(ReadFromPort(-1, got, 64), 0);
}

// --- bring-up

TEST_F(BoardTest, RunningBoardConnectsWithVersionInfoTemperatureAndVoltages) {
  Connected();
  EXPECT_EQ(Status(), "Initialization done.");
  const std::vector<uint32_t> want = {15, 1, 3, 25};
  EXPECT_EQ(board.Commands(), want);
  EXPECT_DOUBLE_EQ(v_offset, -0.3);
  EXPECT_DOUBLE_EQ(cur_temp, 31.5);
  const double units[4] = {20.5, 19.5, 21.2, 18.8};
  // The voltages pass through a float, so the expected values are narrowed in the same way: 21.2
  // as a float is not equal to 21.2 as a double.
  for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(v_offset_unit[i], static_cast<double>(static_cast<float>(units[i])));
  // Command 25 announces the 8-byte frame and a 6-byte answer; the answer came
  // in two pieces.
  EXPECT_EQ(board.Word(3, 1), 8u);
  EXPECT_EQ(board.Word(3, 2), 12u);
  const std::vector<uint8_t> frame = {0xFE, 0xFE, 0xFE, 0x04, 0x13, 0x00, 0x00, 0xE9};
  EXPECT_EQ(board.serial_frame, frame);
  // Both sockets stay open after a successful bring-up, as the later commands and jobs use them.
  EXPECT_GE(cport, 0);
  EXPECT_GE(dport, 0);
}

TEST_F(BoardTest, CurrentBitstreamAndNotRunningUploadsTheFirmwareAndRestarts) {
  board.running = 0;
  const auto lines = WriteLines(folder + "/Firmware/dw_firmware.srec", "", 50, "S1");
  // The bitstream file is present, but the board already has that version, so command 42 must not
  // appear and only the firmware goes out with command 14.
  WriteLines(folder + "/Firmware/dw_bitstream.mcs", "!BSTRM_1_2_3_4", 10, "B");
  Connected();
  const auto cmds = board.Commands();
  EXPECT_EQ(std::count(cmds.begin(), cmds.end(), 42u), 0);
  ASSERT_EQ(std::count(cmds.begin(), cmds.end(), 14u), 1);
  const size_t k = static_cast<size_t>(std::find(cmds.begin(), cmds.end(), 14u) - cmds.begin());
  EXPECT_EQ(board.Word(k, 1), 50u);
  EXPECT_EQ(board.firmware_lines, lines);
  EXPECT_EQ(board.firmware_sum, Sum(lines));
  // The client closes the upload with its own sum, which must agree with the one the board added
  // up from the lines it received.
  EXPECT_EQ(board.firmware_end_word, Sum(lines));
  // One connection for the upload and a second one after the restart.
  EXPECT_EQ(board.control_connections, 2);
  // After the restart the board is asked again from the start.
  const std::vector<uint32_t> tail(cmds.end() - 4, cmds.end());
  EXPECT_EQ(tail, (std::vector<uint32_t>{15, 1, 3, 25}));
}

TEST_F(BoardTest, OldBitstreamIsUploadedLineByLineWithItsChecksum) {
  board.running = 0;
  board.version = 0x01000000;
  const auto lines = WriteLines(folder + "/Firmware/dw_bitstream.mcs", "!BSTRM_1_2_3_4", 1000, ":10");
  Connected();
  const auto cmds = board.Commands();
  ASSERT_EQ(std::count(cmds.begin(), cmds.end(), 42u), 1);
  const size_t k = static_cast<size_t>(std::find(cmds.begin(), cmds.end(), 42u) - cmds.begin());
  EXPECT_EQ(board.Word(k, 1), 0u);
  EXPECT_EQ(board.Word(k, 2), 0u);
  // The announced count covers the data lines alone; the header line is left out.
  EXPECT_EQ(board.Word(k, 3), 1000u);
  EXPECT_EQ(board.bitstream_lines, lines);
  EXPECT_EQ(board.bitstream_end_word, Sum(lines));
  EXPECT_EQ(std::count(cmds.begin(), cmds.end(), 14u), 0);  // the bitstream did it
}

TEST_F(BoardTest, LongLinesAreSentInPiecesOf119Characters) {
  board.running = 0;
  board.version = 1;
  const std::string longline(300, 'x');
  ASSERT_TRUE(testsupport::WriteFile(folder + "/Firmware/dw_bitstream.mcs", "!BSTRM_1_1_1_1\n" + longline + "\n"));
  Connected();
  // 300 characters make pieces of 119, 119 and 62, and the board receives each piece as a line of
  // its own.
  const std::vector<std::string> want = {std::string(119, 'x'), std::string(119, 'x'), std::string(62, 'x')};
  EXPECT_EQ(board.bitstream_lines, want);
}

// Boards that misbehave: each ends in a clear state and text within its
// time-outs, never in a hang.
struct Misbehaviour {
  const char* name;
  // Changes the board or the firmware folder before the connection is tried. It is a plain
  // function pointer, so the lambdas in the table can't capture anything and get both as
  // arguments.
  void (*arrange)(FakeBoard& b, const std::string& folder);
  int state;
  const char* status;
};

// GoogleTest finds this function by its name and argument types, and prints a failing case by its
// name where it would otherwise dump the bytes of the struct.
void PrintTo(const Misbehaviour& m, std::ostream* os) { *os << m.name; }

class Misbehaving : public BoardTest, public ::testing::WithParamInterface<Misbehaviour> {};

// The bring-up runs on the test's own thread, so a hang would block right here. The short waits
// are set before it starts, and both sockets must be closed again afterwards whichever way it
// failed.
TEST_P(Misbehaving, EndsWithAClearStatus) {
  const Misbehaviour& m = GetParam();
  Impatient();
  m.arrange(board, folder);
  const auto start = Clock::now();
  HCC_ConnectRun();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  EXPECT_EQ(dw_status, m.state) << Status();
  EXPECT_EQ(Status(), m.status);
  EXPECT_LT(took, 6000);
  EXPECT_LT(cport, 0);
  EXPECT_LT(dport, 0);
}

// The cases form two groups. A board that can't be reached or stops answering ends in
// DW_NOT_READY. A board that answers but is still not running when the upload rounds are used up
// ends in DW_ERROR, with the longer text.
INSTANTIATE_TEST_SUITE_P(
    Boards, Misbehaving,
    ::testing::Values(
        Misbehaviour{"NoBoard", [](FakeBoard& b, const std::string&) { b.Stop(); }, DW_NOT_READY,
                     "Initialization failed!"},
        Misbehaviour{"SilentAtOnce", [](FakeBoard& b, const std::string&) { b.silent_after = 0; },
                     DW_NOT_READY, "Initialization failed!"},
        Misbehaviour{"SilentAfterVersion", [](FakeBoard& b, const std::string&) { b.silent_after = 1; },
                     DW_NOT_READY, "Initialization failed!"},
        Misbehaviour{"WrongEcho",
                     [](FakeBoard& b, const std::string& f) {
                       b.running = 0;
                       b.version = 1;
                       b.bad_echo = 1;
                       WriteLines(f + "/Firmware/dw_bitstream.mcs", "!BSTRM_1_2_3_4", 20, "B");
                     },
                     DW_ERROR, "Initialization failed! The board does not start after its uploads."},
        Misbehaviour{"NeverRunning",
                     [](FakeBoard& b, const std::string& f) {
                       // The board takes the firmware but never reports that it runs, so the
                       // rounds run out although each upload succeeds.
                       b.running = 0;
                       b.run_after_upload = 0;
                       WriteLines(f + "/Firmware/dw_firmware.srec", "", 5, "S1");
                     },
                     DW_ERROR, "Initialization failed! The board does not start after its uploads."},
        Misbehaviour{"NoFiles",
                     [](FakeBoard& b, const std::string&) {
                       // The board needs a bitstream, but the fixture's Firmware folder is empty,
                       // so there is nothing to send.
                       b.running = 0;
                       b.version = 1;
                     },
                     DW_ERROR, "Initialization failed! The board does not start after its uploads."}),
    [](const ::testing::TestParamInfo<Misbehaviour>& i) { return std::string(i.param.name); });

TEST_F(BoardTest, UploadRoundsAreBounded) {
  board.running = 0;
  board.run_after_upload = 0;
  WriteLines(folder + "/Firmware/dw_firmware.srec", "", 3, "S1");
  // A board that never starts would otherwise be sent its firmware again and again. With a limit
  // of 2 exactly two uploads are made before the error.
  HCC_settings.max_upload_rounds = 2;
  HCC_ConnectRun();
  const auto cmds = board.Commands();
  EXPECT_EQ(std::count(cmds.begin(), cmds.end(), 14u), 2);
  EXPECT_EQ(dw_status, DW_ERROR);
}

TEST_F(BoardTest, BitstreamWithoutItsHeaderIsNotSent) {
  board.running = 0;
  board.version = 1;
  // The first line is where the file's version is read from. Without a valid header the file can't
  // be compared with the board's version and must not be sent.
  WriteLines(folder + "/Firmware/dw_bitstream.mcs", "not a header", 5, "B");
  HCC_settings.max_upload_rounds = 1;
  HCC_ConnectRun();
  const auto cmds = board.Commands();
  EXPECT_EQ(std::count(cmds.begin(), cmds.end(), 42u), 0);
}

TEST_F(BoardTest, ConnectDoesNothingWhileConnectedOrConnecting) {
  Connected();
  const size_t before = board.Commands().size();
  // A second bring-up on a ready connection must return without sending a command or changing the
  // state.
  HCC_ConnectRun();
  EXPECT_EQ(board.Commands().size(), before);
  EXPECT_EQ(dw_status, DW_READY);
}

// --- commands of the window

TEST_F(BoardTest, FiringModeTwoAtTenThousand) {
  Connected();
  // The number of commands so far is the index of the next one, so Word(k, n) reads word n of the
  // command sent below. The other tests use k in the same way.
  const size_t k = board.Commands().size();
  EXPECT_EQ(HCC_StartStopFiring(1, 10000, 2), 1);
  EXPECT_EQ(board.Word(k, 0), 98u);
  EXPECT_EQ(board.Word(k, 1), 1u);
  EXPECT_EQ(board.Word(k, 2), 10000u);
  EXPECT_EQ(board.Word(k, 3), 40u);
  // The three bytes are mode + 1, mode + 2 and mode + 3, lowest first in a little-endian word: 2,
  // 3, 4 for mode 2, and 1, 2, 3 for mode 0 below.
  EXPECT_EQ(board.Word(k, 4), 0x00040302u);  // bytes 16, 17, 18 = 2, 3, 4
  EXPECT_EQ(HCC_StartStopFiring(0, 10000, 0), 1);
  // Stopping sends 0 as the frequency, whatever the caller passes.
  EXPECT_EQ(board.Word(k + 1, 2), 0u);
  EXPECT_EQ(board.Word(k + 1, 3), 10u);
  EXPECT_EQ(board.Word(k + 1, 4), 0x00030201u);
}

TEST_F(BoardTest, FiringThatCannotBeSentIsAnError) {
  Connected();
  // The board goes away only after the connection is up, so the failure happens in the firing
  // command and not in the bring-up.
  board.silent_after = 0;
  board.Stop();
  EXPECT_EQ(HCC_StartStopFiring(1, 10000, 0), 0);
  EXPECT_EQ(dw_status, DW_ERROR);
  EXPECT_EQ(Status(), "Start/Stop Firing failed!");
}

TEST_F(BoardTest, HeaterAndTemperature) {
  Connected();
  const size_t k = board.Commands().size();
  EXPECT_EQ(HCC_SetHeaterTemperature(32), 1);
  EXPECT_EQ(board.Word(k, 0), 4u);
  // Temperatures travel as hundredths of a degree: 32 is sent as 3200, and 4025 is read back as
  // 40.25.
  EXPECT_EQ(board.Word(k, 1), 3200u);
  board.temperature = 4025;
  EXPECT_DOUBLE_EQ(HCC_GetTemperature(), 40.25);
  board.silent_after = 0;  // a board that stops answering gives 0 within the time-out
  board.Stop();
  Impatient();
  EXPECT_EQ(HCC_GetTemperature(), 0);
  EXPECT_EQ(HCC_SetHeaterTemperature(30), 0);
}

TEST_F(BoardTest, WaveformIsSentAndRememberedFromAfterTheLastBackslash) {
  Connected();
  std::string wave(224, 0);
  // The values wrap past 255 and the first byte is 0, so the waveform must be handled by its
  // length and not as text.
  for (int i = 0; i < 224; ++i) wave[i] = static_cast<char>(i * 3);
  // On Linux a backslash is an ordinary character in a file name, so this is one file in
  // Waveforms. The remembered name still starts after the backslash.
  const std::string path = folder + "/Waveforms/old\\fine.wf";
  // The four extra bytes lie past the 224 that make up a waveform and must not reach the board.
  ASSERT_TRUE(testsupport::WriteFile(path, wave + "tail"));
  const size_t k = board.Commands().size();
  EXPECT_EQ(HCC_DownloadWaveform(path.c_str()), 1);
  EXPECT_EQ(board.Word(k, 0), 7u);
  EXPECT_EQ(board.Word(k, 1), 224u);
  EXPECT_EQ(std::string(board.waveform.begin(), board.waveform.end()), wave);
  EXPECT_STREQ(cur_wf, "fine.wf");
  // The stored name includes its closing NUL: 7 characters and 1 byte.
  EXPECT_EQ(testsupport::ReadFile(folder + "/.lastwf"), std::string("fine.wf", 8));
  // A plain path: after its last "/".
  const std::string plain = folder + "/Waveforms/b.wf";
  ASSERT_TRUE(testsupport::WriteFile(plain, wave));
  EXPECT_EQ(HCC_DownloadWaveform(plain.c_str()), 1);
  EXPECT_STREQ(cur_wf, "b.wf");
}

TEST_F(BoardTest, ShortWaveformIsNotSent) {
  Connected();
  const std::string path = folder + "/Waveforms/short.wf";
  ASSERT_TRUE(testsupport::WriteFile(path, std::string(100, 'w')));
  const size_t k = board.Commands().size();
  EXPECT_EQ(HCC_DownloadWaveform(path.c_str()), 0);
  // The file's size is checked before anything is sent, so the board sees no command and the
  // current waveform stays unset.
  EXPECT_EQ(board.Commands().size(), k);
  EXPECT_EQ(cur_wf[0], 0);
}

// --- jobs

namespace {

// The level runs from 0 to 3 and changes along both axes, so swapped axes or shifted rows show up.
// At (1, 7) it is (5 + 21 + 1) % 4 = 3.
int Level(int x, int y) { return (x * 5 + y * 3 + y / 7) % 4; }

// A one-ink layered design of the head's height whose level at (x, y) is Level.
void PaintDesign(int width) {
  layertest::NewLayered(width, hcc::kJobRows, 2, 4);
  uint32_t index[4];
  for (int v = 0; v < 4; ++v) {
    uint8_t q[2] = {0, static_cast<uint8_t>(v)};
    // Pixels hold colour indexes, not levels, so each level's colour is registered first and the
    // index it gets is kept for painting.
    index[v] = Q_AddColor(q);
  }
  std::vector<uint32_t> row(static_cast<size_t>(width));
  for (int y = 0; y < hcc::kJobRows; ++y) {
    for (int x = 0; x < width; ++x) row[x] = index[Level(x, y)];
    EXP_LineWrite(row.data(), y, 0, width);
  }
  Image.state = IMG_STATE_MODIFIED;
}

}  // namespace

TEST_F(BoardTest, JobOfALayeredDesignSendsItsLevelsColumnByColumn) {
  Connected();
  constexpr int kWidth = 37;
  PaintDesign(kWidth);
  HccJob job;
  job.mode = 1;
  // Packing reads the global Image and fills the job; sending then works from the job alone.
  ASSERT_EQ(HCC_PackImage(&job), 1);
  EXPECT_EQ(job.test_image, 0);
  const size_t k = board.Commands().size();
  HCC_SendJob(job);
  EXPECT_EQ(dw_status, DW_READY) << Status();
  EXPECT_EQ(job_loaded, 1);
  EXPECT_EQ(board.Word(k, 0), 13u);
  EXPECT_EQ(board.Word(k, 1), 1u);
  const uint32_t want[10] = {9, kWidth, 600, 2, 10, 2, 1, 0x00030201, 0, 0};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(board.Word(k + 1, i), want[i]) << i;
  // The board's own thread writes this buffer, so its lock is held while the bytes are read
  // directly.
  std::lock_guard<std::mutex> held(board.lock);
  ASSERT_EQ(board.data.size(), static_cast<size_t>(kWidth) * 692);
  // Mismatches are counted and checked once: one expectation per drop would be 37 * 2558 = 94646
  // of them.
  int wrong = 0;
  for (int x = 0; x < kWidth; ++x) {
    // Columns follow one another without gaps, 692 bytes each, so column 2 starts at byte 1384.
    const uint8_t* line = board.data.data() + static_cast<size_t>(x) * 692;
    for (int i = 0; i < 28; ++i) wrong += line[i] != 0;
    for (int i = 668; i < 692; ++i) wrong += line[i] != 0;
    wrong += (line[667] & 0xF0) != 0;
    for (int y = 0; y < hcc::kJobRows; ++y) wrong += FakeBoardDrop(line, y) != Level(x, y);
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(BoardTest, OneColumnJobHasNoDivisionByZero) {
  Connected();
  PaintDesign(1);
  HccJob job;
  ASSERT_EQ(HCC_PackImage(&job), 1);
  HCC_SendJob(job);
  EXPECT_EQ(dw_status, DW_READY) << Status();
  EXPECT_EQ(board.data.size(), 692u);
}

TEST_F(BoardTest, TestImageJobSendsTheCommandButNoLines) {
  Connected();
  board.job_at_once = 1;
  // The job is filled by hand and never packed, so it holds no pixel data. The board is told only
  // the width and the command.
  HccJob job;
  job.width = 2774;
  job.test_image = 1;
  const size_t k = board.Commands().size();
  HCC_SendJob(job);
  EXPECT_EQ(dw_status, DW_READY) << Status();
  EXPECT_EQ(board.Word(k + 1, 0), 9u);
  EXPECT_EQ(board.Word(k + 1, 1), 2774u);
  EXPECT_TRUE(board.data.empty());
}

TEST_F(BoardTest, JobCommandThatGetsNoAnswerFails) {
  Connected();
  PaintDesign(4);
  HccJob job;
  ASSERT_EQ(HCC_PackImage(&job), 1);
  // Bring-up and packing are done by now, so the missing answer hits the first command of the job.
  board.silent_after = 0;
  Impatient();
  const auto start = Clock::now();
  HCC_SendJob(job);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(dw_status, DW_ERROR);
  EXPECT_EQ(Status(), "SendJob failed!");
  EXPECT_EQ(job_loaded, 0);
}

TEST_F(BoardTest, DisconnectMidJobAndSilentDataPortAreReported) {
  for (int silent = 0; silent < 2; ++silent) {
    SCOPED_TRACE(silent);
    // Drops the connection left by the previous pass; otherwise the next bring-up would find one
    // in place and do nothing.
    HCC_Shutdown();
    // In the first pass the board closes the data connection after three lines, 2076 bytes. In the
    // second it stays open and the board falls silent.
    board.close_data_after = silent ? -1 : 692 * 3;
    board.data_silent = silent;
    Connected();
    // 400 columns are 276800 bytes, far more than the board takes before it closes, so the break
    // comes in the middle of the job. For the silent board 4 columns are enough.
    PaintDesign(silent ? 4 : 400);
    HccJob job;
    ASSERT_EQ(HCC_PackImage(&job), 1);
    Impatient();
    const auto start = Clock::now();
    HCC_SendJob(job);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));
    EXPECT_EQ(dw_status, DW_ERROR);
    const std::string s = Status();
    // Both texts are accepted, because a lost connection may be noticed while lines are being
    // written or only while waiting for the confirmation.
    EXPECT_TRUE(s == "Image upload failed!" || s == "Image upload not confirmed by the board!") << s;
    EXPECT_EQ(job_loaded, 0);
  }
}

TEST_F(BoardTest, JobThreadRunsWhileTheWindowReadsTheState) {
  Connected();
  PaintDesign(64);
  // The job is on the heap because it is handed to the thread, which works on it while this
  // function goes on. The test does not delete it afterwards.
  auto* job = new HccJob;
  ASSERT_EQ(HCC_PackImage(job), 1);
  // Set before the thread starts: otherwise the polling loop could still see the old DW_READY and
  // finish before the job had begun.
  dw_status = DW_NOT_READY;
  ASSERT_EQ(HCC_StartThread(HCC_SendImage, job), 1);
  // The window polls the state and text while the thread writes them.
  std::string seen;
  while (dw_status == DW_NOT_READY) seen = Status();
  EXPECT_EQ(WaitWhile({DW_NOT_READY}), DW_READY) << Status();
  EXPECT_EQ(job_loaded, 1);
}

// Board connection and jobs: the connecting thread that brings the board up
// (bitstream and firmware uploads when it is not running), waveform, heater,
// temperature and firing commands, and the job thread that sends an image.
// Owns the shared board state (dw_status, the status text, the sockets, the
// measured numbers) and the control lock held around every exchange on the
// control connection.
//
// States: 0 not connected -> HCC_Connect -> 1 connecting -> 2 ready, or
// 3 (failed, "Initialization failed!") or -1 (board never runs after its
// uploads). 2 -> job thread -> 3 while sending -> 2 with job_loaded, or -1.
// 2 <-> 4 firing (the window). -1 also when a firing or job command fails.
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "design/dodazuvezoz/hcc_internal.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "platform/platform.h"

using namespace hcc;

// Shared by the connecting thread, the job thread and the window's commands, hence atomic.
// HCC_ConnectRun accepts values of 0 and below, so DW_ERROR may connect again directly, while a
// positive value turns the call away until HCC_Shutdown sets 0.
std::atomic<int> dw_status{DW_NOT_CONNECTED};
// -1 stands for no connection. HCC_ClosePort swaps -1 in before closing, so two threads closing
// the same port cannot close one descriptor twice.
std::atomic<int> cport{-1}, dport{-1};
std::atomic<double> v_offset{0}, cur_temp{0};
// Stays at 20.0 per unit until serial command 19 succeeds while connecting; each answer byte is
// then a signed offset in tenths.
std::atomic<double> v_offset_unit[4] = {20.0, 20.0, 20.0, 20.0};
// Set once the board has confirmed an image on the data connection; cleared by HCC_Shutdown.
std::atomic<int> job_loaded{0};
// Polled by Wait and before each image line. HCC_Shutdown raises it and lowers it again after the
// threads have ended, so that a later connection can run.
std::atomic<int> hcc_stop{0};
char dw_path[1024];
// Base name of the last waveform the board accepted; a refused or failed download leaves it
// unchanged.
char cur_wf[kWaveformNameBytes];

namespace {

std::mutex status_lock;
char s_status[kStatusBytes];

// Held around every exchange on the control connection: recursive (an upload
// holds it around its commands), and taken within the time-out or not at all.
struct ControlMutex {
  // Guards only the fields below and is held briefly; the control connection itself counts as
  // taken while depth is above 0.
  std::mutex m;
  std::condition_variable free;
  std::thread::id owner;
  // Number of nested ControlLock objects of the owner. An upload holds 1, and each Exchange inside
  // it raises this to 2 and back.
  int depth = 0;
};
ControlMutex control_lock;

// Scoped hold on control_lock. Construction can fail, so a caller must test held() before it
// touches the control connection.
struct ControlLock {
  bool taken = false;
  ControlLock() {
    std::unique_lock<std::mutex> l(control_lock.m);
    const auto me = std::this_thread::get_id();
    if (control_lock.depth > 0 && control_lock.owner == me) {
      ++control_lock.depth;
      taken = true;
      return;
    }
    // On a time-out taken stays false, and the destructor then leaves the depth of the real owner
    // alone.
    if (!control_lock.free.wait_for(l, std::chrono::milliseconds(HCC_settings.io_timeout_ms),
                                    [] { return control_lock.depth == 0; }))
      return;
    control_lock.owner = me;
    control_lock.depth = 1;
    taken = true;
  }
  ~ControlLock() {
    if (!taken) return;
    std::lock_guard<std::mutex> l(control_lock.m);
    if (--control_lock.depth == 0) {
      control_lock.owner = std::thread::id();
      // One waiter is enough, since only one thread can take the free lock.
      control_lock.free.notify_one();
    }
  }
  // A copy would lower the depth a second time in its destructor.
  ControlLock(const ControlLock&) = delete;
  ControlLock& operator=(const ControlLock&) = delete;
  bool held() const { return taken; }
};

std::mutex threads_lock;
std::vector<OsThread> threads;

// Sleeps in short steps so that closing the mode ends the wait; 0 when stopped.
int Wait(int milliseconds) {
  // The last step is cut to what remains: 120 ms is slept as 50, 50 and 20. The flag is tested
  // before each step, so a stop is noticed within about 50 ms.
  for (int waited = 0; waited < milliseconds; waited += 50) {
    if (hcc_stop) return 0;
    OS_Sleep(std::min(50, milliseconds - waited));
  }
  return hcc_stop ? 0 : 1;
}

// Sends one command and reads its reply packet under the control lock. The reply may be used only
// when this returns 1; if the lock was not taken, it has not been written at all.
int Exchange(std::initializer_list<uint32_t> words, HccPacket* reply) {
  ControlLock held;
  if (!held.held()) return 0;
  // Words not given go out as 0, and words past the eighth are dropped.
  uint32_t w[8] = {};
  int i = 0;
  for (uint32_t v : words)
    if (i < 8) w[i++] = v;
  return HCC2_SendBoardCmd(cport, std::span<const uint32_t, 8>(w, 8), reply);
}

// Reads the next line of an upload file, cut at 119 characters, without its
// line end; -1 at the end of the file.
int NextLine(FILE* f, char (&line)[kUploadLineChars + 1]) {
  // What does not fit stays in the file and comes back as the next line. CountLines reads through
  // this same function, so the count announced to the board matches the pieces sent.
  if (!std::fgets(line, sizeof line, f)) return -1;
  int n = static_cast<int>(std::strlen(line));
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
  // An empty line gives 0, which is distinct from the -1 at the end of the file and does not stop
  // a count.
  return n;
}

// Sends the lines of an open upload file (from its current place) and checks
// each echo; the sum of the bytes sent into *sum. 1 when every line went.
int SendLines(FILE* f, int count, const char* percent_format, uint32_t* sum) {
  char line[kUploadLineChars + 1];
  uint8_t sent[kUploadLineBytes], echo[kUploadLineBytes];
  // Starts below 0 so that 0% is shown too.
  int shown = -1;
  for (int i = 0; i < count; ++i) {
    const int n = NextLine(f, line);
    // The file ended before the announced count was reached.
    if (n < 0) return 0;
    // The framed line is n + 3 bytes long; the echo has the same length, and the checksum covers
    // the framing bytes as well.
    const int bytes = HCC_UploadLine(line, n, sent, sizeof sent);
    if (WriteToPort(cport, sent, bytes) != bytes) return 0;
    if (ReadFromPort(cport, echo, bytes) != bytes) return 0;
    if (!HCC_EchoGood(sent, echo, bytes)) return 0;
    *sum = HCC_Checksum(sent, bytes, *sum);
    const int percent = static_cast<int>(static_cast<int64_t>(i) * 100 / count);
    if (percent_format && percent != shown) {
      shown = percent;
      HCC_SetStatus(percent_format, percent);
    }
  }
  return 1;
}

// Counts the lines that follow; -1 past the cap.
int CountLines(FILE* f) {
  char line[kUploadLineChars + 1];
  int count = 0;
  while (NextLine(f, line) >= 0)
    if (++count > kMaxUploadLines) return -1;
  return count;
}

// A path that does not fit gives nullptr, as a missing file does, so a shortened path is not
// opened.
FILE* OpenFirmwareFile(const char* name) {
  char path[1200];
  if (std::snprintf(path, sizeof path, "%s/Firmware/%s", dw_path, name) >= static_cast<int>(sizeof path))
    return nullptr;
  return std::fopen(path, "r");
}

}  // namespace

// Text longer than the buffer is cut. The lock keeps HCC_GetStatus from copying a half-written
// text.
void HCC_SetStatus(const char* format, ...) {
  std::lock_guard<std::mutex> held(status_lock);
  va_list args;
  va_start(args, format);
  std::vsnprintf(s_status, sizeof s_status, format, args);
  va_end(args);
}

void HCC_GetStatus(char* out, size_t size) {
  // With no room, not even the terminating zero could be stored.
  if (!size) return;
  std::lock_guard<std::mutex> held(status_lock);
  std::snprintf(out, size, "%s", s_status);
}

// ---------------------------------------------------------------------------
// Uploads

int HCC2_UploadBitstream(uint32_t running_version) {
  // Nothing is uploaded for these two versions. Like a missing or bad file, this gives -1, and
  // HCC_ConnectRun then goes on to the firmware.
  if (running_version == 112513493u || running_version == 112513488u) return -1;
  FILE* f = OpenFirmwareFile("dw_bitstream.mcs");
  if (!f) {
    HCC_SetStatus("Can't open HCC firmware file!");
    return -1;
  }
  // Closes the file on each of the returns below.
  std::unique_ptr<FILE, int (*)(FILE*)> file(f, std::fclose);
  char header[kUploadLineChars + 1];
  unsigned a, b, c, d;
  // Only the shape of the header is checked; the four numbers themselves are not used.
  if (NextLine(f, header) < 0 || std::sscanf(header, "!BSTRM_%u_%u_%u_%u", &a, &b, &c, &d) != 4) {
    HCC_SetStatus("Bad HCC bitstream file!");
    return -1;
  }
  // Counts from the line after the header, since the header is not sent.
  const int count = CountLines(f);
  if (count < 0) {
    HCC_SetStatus("Bad HCC bitstream file!");
    return -1;
  }
  // Counting has used up the file. Going back and skipping the header puts SendLines at the first
  // counted line.
  std::rewind(f);
  NextLine(f, header);
  HCC_SetStatus("Uploading bitstream...");
  // Spans the start command, the lines and the end command, so that no other thread's packet lands
  // among the raw lines. The Exchange calls inside nest on it.
  ControlLock held;
  HccPacket reply;
  if (!held.held() || !Exchange({HCC_BITSTREAM_START, 0, 0, static_cast<uint32_t>(count)}, &reply) ||
      HCC_Word(reply, 0) != 1) {
    HCC_SetStatus("Bitstream upload failed!");
    return 0;
  }
  uint32_t sum = 0;
  if (!SendLines(f, count, "Uploading bitstream %d%%...", &sum)) {
    HCC_SetStatus("Bitstream upload failed!");
    return 0;
  }
  // Stays 0 when the end command gets no reply, which counts as failure and skips the restart
  // wait.
  uint32_t answer = 0;
  if (Exchange({HCC_BITSTREAM_END, sum}, &reply)) answer = HCC_Word(reply, 0);
  // The control lock is still held here, so commands from other threads time out while the board
  // restarts.
  if (answer != 0) Wait(HCC_settings.bitstream_restart_ms);
  HCC_SetStatus("Bitstream uploaded. Restarting...");
  return answer == 1 ? 1 : 0;
}

int HCC2_UploadFirmware() {
  FILE* f = OpenFirmwareFile("dw_firmware.srec");
  if (!f) {
    HCC_SetStatus("Can't open HCC firmware file!");
    return 0;
  }
  std::unique_ptr<FILE, int (*)(FILE*)> file(f, std::fclose);
  char first[kUploadLineChars + 1];
  // Checks only the first character of the first line before anything is sent.
  if (NextLine(f, first) < 0 || first[0] != 'S') return 0;
  HCC_SetStatus("Uploading firmware...");
  // There is no header to skip here: the first line is part of the data and of the count.
  std::rewind(f);
  const int count = CountLines(f);
  if (count < 0) return 0;
  std::rewind(f);
  ControlLock held;
  HccPacket reply;
  if (!held.held() || !Exchange({HCC_FIRMWARE_START, static_cast<uint32_t>(count)}, &reply) ||
      HCC_Word(reply, 0) != 1)
    return 0;
  uint32_t sum = 0;
  if (!SendLines(f, count, nullptr, &sum)) {
    HCC_SetStatus("Firmware upload failed!");
    return 0;
  }
  HCC_SetStatus("Firmware uploaded. Rebooting...");
  uint32_t answer = 0;
  if (Exchange({HCC_FIRMWARE_END, sum}, &reply)) answer = HCC_Word(reply, 0);
  // A nonzero answer is taken as a reboot. The old connection is dropped, and the next round of
  // HCC_ConnectRun opens a new one.
  if (answer != 0) {
    HCC_ClosePort(cport);
    Wait(HCC_settings.firmware_reboot_ms);
  }
  return answer == 1 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Connecting

namespace {

using Clock = std::chrono::steady_clock;

// Opens the control connection within the connect window; 1 when open.
int OpenControl(Clock::time_point start) {
  // The window is tested after a failed attempt and its pause, so at least one attempt is made
  // however short the window is.
  for (;;) {
    const int s = OpenPort(HCC_settings.address, HCC_settings.control_port);
    if (s >= 0) {
      cport = s;
      return 1;
    }
    if (!Wait(HCC_settings.retry_ms)) return 0;
    if (Clock::now() - start > std::chrono::milliseconds(HCC_settings.connect_window_ms)) {
      HCC_SetStatus("Cannot connect to HCC ControlPort!");
      return 0;
    }
  }
}

// Stores the state last, so that a thread which sees it also finds the ports closed and the text
// set.
void FailureEnd(int state, const char* text) {
  HCC_ClosePort(cport);
  HCC_ClosePort(dport);
  HCC_SetStatus("%s", text);
  dw_status = state;
}

}  // namespace

void HCC_ConnectRun() {
  int state = dw_status.load();
  // The exchange lets one caller through: of two threads that both read 0, the second finds
  // DW_CONNECTING and returns.
  if (state > 0 || !dw_status.compare_exchange_strong(state, DW_CONNECTING)) return;
  for (int round = 0;; ++round) {
    dw_status = DW_CONNECTING;
    HCC_SetStatus("Initializing...");
    // Drops the connection left from the round before the upload.
    HCC_ClosePort(cport);
    if (!OpenControl(Clock::now())) return FailureEnd(DW_NOT_READY, "Initialization failed!");
    HCC_SetStatus("Connected to HCC...");
    HccPacket reply;
    if (!Exchange({HCC_BITSTREAM_VERSION}, &reply)) return FailureEnd(DW_NOT_READY, "Initialization failed!");
    const uint32_t version = HCC_Word(reply, 0);
    HccPacket info{};
    HCC_SetWord(info, 0, HCC_GET_INFO);
    {
      // The scope ends before the uploads and the data connection, which take the lock for
      // themselves when needed.
      ControlLock held;
      if (!held.held() || WriteToPort(cport, info.bytes, kPacketBytes) != kPacketBytes) {
        HCC_SetStatus("HCC_GET_INFO write failed!");
        return FailureEnd(DW_NOT_READY, "Initialization failed!");
      }
      // The answer overwrites the request in the same packet.
      if (ReadFromPort(cport, info.bytes, kPacketBytes) != kPacketBytes) {
        HCC_SetStatus("HCC_GET_INFO read failed!");
        return FailureEnd(DW_NOT_READY, "Initialization failed!");
      }
    }
    // Word 2 is 0 while the board is not running.
    if (HCC_Word(info, 2) == 0) {
      // The board restarts after an upload: connect again. A board that never
      // reports running is given up after a few rounds.
      if (hcc_stop) return FailureEnd(DW_NOT_READY, "Initialization failed!");
      // With a limit of 3, rounds 0, 1 and 2 upload, and round 3 gives up if the board still does
      // not run.
      if (round >= HCC_settings.max_upload_rounds)
        return FailureEnd(DW_ERROR, "Initialization failed! The board does not start after its uploads.");
      // One kind of upload succeeds per round: after a good bitstream the board restarts and is
      // asked again, and the firmware goes only when the bitstream was skipped or failed.
      if (HCC2_UploadBitstream(version) != 1) HCC2_UploadFirmware();
      continue;
    }
    // Opened only once the board reports running.
    const int d = OpenPort(HCC_settings.address, HCC_settings.data_port);
    if (d < 0) {
      HCC_SetStatus("Cannot connect to HCC DataPort!");
      return FailureEnd(DW_NOT_READY, "Initialization failed!");
    }
    dport = d;
    v_offset = HCC_OffsetVolts(HCC_Word(info, 3));
    cur_temp = HCC_GetTemperature();
    uint8_t units[6] = {};
    // The null payload of length 2 goes out as two zero bytes. Of the six answer bytes the first
    // four are used: 0x05 gives 20.5 and 0xF6, which is -10, gives 19.0. On failure the earlier
    // values stay.
    if (HCC_SendSerialCmd(19, nullptr, 2, units, 6) == 1)
      for (int i = 0; i < 4; ++i)
        v_offset_unit[i] = static_cast<double>(static_cast<float>(20.0 + static_cast<int8_t>(units[i]) / 10.0));
    HCC_SetStatus("Initialization done.");
    // Set after the data port and the measured values, so that a thread which sees ready finds
    // them filled in.
    dw_status = DW_READY;
    return;
  }
}

void* HCC_Connect(void*) {
  HCC_ConnectRun();
  return nullptr;
}

// ---------------------------------------------------------------------------
// Commands of the window

int HCC_SendSerialCmd(int command, const uint8_t* payload, int length, uint8_t* answer, int answer_length) {
  // Six bytes surround the payload: three of 0xFE, the length, the command and the checksum.
  uint8_t frame[kSerialPayloadMax + 6];
  const int bytes = HCC_SerialFrame(command, payload, length, frame, sizeof frame);
  if (bytes == 0 || answer_length < 0 || answer_length > kSerialAnswerMax) return 0;
  // Covers the announcement, the raw frame and the raw answer, which must follow each other on the
  // connection.
  ControlLock held;
  HccPacket reply;
  if (!held.held() ||
      !Exchange({HCC_SERIAL, static_cast<uint32_t>(bytes), static_cast<uint32_t>(answer_length + 6)}, &reply))
    return 0;
  const int word = static_cast<int>(HCC_Word(reply, 0));
  // Any word but 1 goes back to the caller and the frame is not sent, so callers must compare with
  // 1 rather than test for nonzero.
  if (word != 1) return word;
  uint8_t back[kSerialAnswerMax + 7];
  if (WriteToPort(cport, frame, bytes) != bytes) return 0;
  // Six bytes come before the wanted ones and one after: for an answer of 6, 13 bytes are read and
  // bytes 6 to 11 are copied.
  if (ReadFromPort(cport, back, answer_length + 7) != answer_length + 7) return 0;
  std::memcpy(answer, back + 6, static_cast<size_t>(answer_length));
  return word;
}

// The board sends signed hundredths: 2534 becomes 25.34. A failed exchange gives 0, which cannot
// be told from a real 0 degrees.
double HCC_GetTemperature() {
  HccPacket reply;
  if (!Exchange({HCC_TEMPERATURE}, &reply)) return 0;
  return static_cast<int32_t>(HCC_Word(reply, 0)) / 100.0;
}

int HCC_SetHeaterTemperature(double degrees) {
  HccPacket reply;
  // Rejects NaN, infinities and negative values before the conversion to an unsigned number, where
  // they would be undefined.
  if (!std::isfinite(degrees) || degrees < 0 || degrees > 1000) return 0;
  // Hundredths are cut, not rounded: 45.678 is sent as 4567.
  if (!Exchange({HCC_HEATER, static_cast<uint32_t>(degrees * 100)}, &reply)) return 0;
  return static_cast<int>(HCC_Word(reply, 0));
}

int HCC_StartStopFiring(int on, int frequency, int mode) {
  // A mode outside the table falls back to entry 0.
  const HccFiringMode& m = HCC_FiringModes[mode >= 0 && mode < HCC_FIRING_MODES ? mode : 0];
  // One byte for each drop, the first lowest: {1, 2, 3} gives 0x030201.
  const uint32_t drops = m.drops[0] | m.drops[1] << 8 | m.drops[2] << 16;
  HccPacket reply;
  // Stopping sends the same command with a frequency of 0. Success leaves dw_status alone; the
  // change between 2 and 4 is not made here.
  if (!Exchange({HCC_FIRING, 1, on ? static_cast<uint32_t>(frequency) : 0u, m.clock, drops}, &reply)) {
    HCC_SetStatus("Start/Stop Firing failed!");
    dw_status = DW_ERROR;
    return 0;
  }
  return static_cast<int>(HCC_Word(reply, 0));
}

int HCC_DownloadWaveform(const char* path) {
  uint8_t wave[kWaveformBytes];
  FILE* f = std::fopen(path, "rb");
  if (!f) return 0;
  const size_t got = std::fread(wave, 1, sizeof wave, f);
  std::fclose(f);
  // A short file would send bytes the waveform never had.
  if (got != sizeof wave) {
    HCC_SetStatus("Waveform file too short!");
    return 0;
  }
  // Keeps the announcement, the raw waveform and its confirmation together on the control
  // connection.
  ControlLock held;
  HccPacket reply;
  if (!held.held() || !Exchange({HCC_WAVEFORM, kWaveformBytes}, &reply)) return 0;
  if (WriteToPort(cport, wave, kWaveformBytes) != kWaveformBytes) return 0;
  if (ReadFromPort(cport, reply.bytes, kPacketBytes) != kPacketBytes) return 0;
  const int result = static_cast<int>(HCC_Word(reply, 0));
  // The board refused the waveform, so the remembered name must stay as it was.
  if (result == 0) return 0;
  // Backslashes are tried first, so that a path such as C:\wf\a.bin also gives a.bin.
  const char* name = std::strrchr(path, '\\');
  if (!name) name = std::strrchr(path, '/');
  name = name ? name + 1 : path;
  std::snprintf(cur_wf, sizeof cur_wf, "%s", name);
  // The name replaces the one before only when written whole.
  char file[1200];
  // Failing to store the name does not change the result. The file includes the terminating zero.
  if (std::snprintf(file, sizeof file, "%s/.lastwf", dw_path) < static_cast<int>(sizeof file))
    OS_ReplaceFile(file, cur_wf, std::strlen(cur_wf) + 1, 0666, OS_SAFE_UMASK);
  return result;
}

// ---------------------------------------------------------------------------
// Jobs

int HCC_PackImage(HccJob* job) {
  // Returns 0 when there is no image to pack, before anything in the job is changed.
  if (Image.state == IMG_STATE_NONE || Image.width <= 0 || !ImageHasRows(&Image) || !RLE_size) return 0;
  job->width = Image.width;
  job->test_image = Image.width == static_cast<int>(kTestImageWidth) &&
                    Image.height == static_cast<int>(kTestImageHeight) &&
                    std::fabs(Image.resolution - kJobResolution) < 1e-9 && Image.ncolors == 4 &&
                    Image.mask_mode == 2;
  // Cleared before the early return, so that a test image carries no lines.
  job->lines.clear();
  if (job->test_image) return 1;
  if (Image.width > kMaxJobWidth) return 0;
  // HCC_SendJob refuses a job whose size differs from width times kJobLineBytes.
  job->lines.assign(static_cast<size_t>(Image.width) * kJobLineBytes, 0);
  constexpr int kBlock = 64;
  std::vector<uint32_t> values(static_cast<size_t>(kJobRows) * kBlock);
  uint8_t drops[kJobRows];
  const uint32_t mask = RLE_size->index_mask;
  const int layers = Image.n_layers;
  // Reads 64 columns at a time to bound the buffer: a width of 150 is read as 64, 64 and 22.
  for (int x0 = 0; x0 < Image.width; x0 += kBlock) {
    const int n = std::min(kBlock, Image.width - x0);
    EXP_RectRead(values.data(), 0, x0, kJobRows, n);
    for (int c = 0; c < n; ++c) {
      for (int y = 0; y < kJobRows; ++y) {
        // Rows in the buffer are n values apart, not kBlock. In a last block of 22 columns, row 2,
        // column 5 is at 49.
        const uint32_t index = values[static_cast<size_t>(y) * n + c] & mask;
        uint32_t level = 0;
        // Each colour has one entry per layer, and entry 1 is the drop size: with 2 layers, colour
        // 3 reads combinations[7]. An index past the colours prints nothing.
        if (layers >= 2 && Image.combinations) {
          if (index < Image.ncolors) level = Image.combinations[static_cast<size_t>(index) * layers + 1];
        } else {
          level = index;  // no ink layers: the colour index is the drop size
        }
        // HCC_PackColumn keeps two bits, so without the limit a level of 4 would turn into 0.
        drops[y] = static_cast<uint8_t>(std::min<uint32_t>(level, 3));
      }
      HCC_PackColumn(drops, job->lines.data() + static_cast<size_t>(x0 + c) * kJobLineBytes);
    }
  }
  return 1;
}

void HCC_SendJob(const HccJob& job) {
  const HccFiringMode& m = HCC_FiringModes[job.mode >= 0 && job.mode < HCC_FIRING_MODES ? job.mode : 0];
  {
    // Released before the image goes out on the data connection, so other commands can use the
    // control connection meanwhile.
    ControlLock held;
    HccPacket reply;
    if (held.held()) (void)Exchange({HCC_JOB_PREPARE, 1}, &reply);
    const uint32_t drops = m.drops[0] | m.drops[1] << 8 | m.drops[2] << 16;
    const uint32_t w[8] = {HCC_JOB, static_cast<uint32_t>(job.width), 600, 2, m.clock, 2, 1, drops};
    HccPacket p{};
    for (int i = 0; i < 8; ++i) HCC_SetWord(p, i, w[i]);
    dw_status = DW_NOT_READY;
    if (!held.held() || WriteToPort(cport, p.bytes, kPacketBytes) != kPacketBytes ||
        ReadFromPort(cport, reply.bytes, kPacketBytes) != kPacketBytes) {
      HCC_SetStatus("SendJob failed!");
      dw_status = DW_ERROR;
      return;
    }
  }
  if (!job.test_image) {
    const size_t need = static_cast<size_t>(job.width) * kJobLineBytes;
    // Guards the loop below from reading past the end of the lines.
    if (job.lines.size() != need) {
      HCC_SetStatus("SendJob failed!");
      dw_status = DW_ERROR;
      return;
    }
    int shown = -1;
    const int span = std::max(1, job.width - 1);
    for (int x = 0; x < job.width; ++x) {
      if (hcc_stop || WriteToPort(dport, job.lines.data() + static_cast<size_t>(x) * kJobLineBytes,
                                  kJobLineBytes) != kJobLineBytes) {
        HCC_SetStatus("Image upload failed!");
        dw_status = DW_ERROR;
        return;
      }
      const int percent = static_cast<int>(static_cast<int64_t>(x) * 100 / span);
      if (percent != shown) {
        shown = percent;
        HCC_SetStatus("Uploading image: %d%%...", percent);
      }
    }
  }
  HCC_SetStatus("Processing image...");
  HccPacket done;
  // Arrival of a whole packet is the confirmation; its contents are not examined. This wait has
  // its own time-out, apart from the one for ordinary exchanges.
  if (ReadFromPortTimed(dport, done.bytes, kPacketBytes, HCC_settings.job_timeout_ms) != kPacketBytes) {
    HCC_SetStatus("Image upload not confirmed by the board!");
    dw_status = DW_ERROR;
    return;
  }
  dw_status = DW_READY;
  job_loaded = 1;
}

// Takes ownership of the job, which must come from new, and frees it when sending ends.
void* HCC_SendImage(void* argument) {
  std::unique_ptr<HccJob> job(static_cast<HccJob*>(argument));
  HCC_SendJob(*job);
  return nullptr;
}

// ---------------------------------------------------------------------------
// Threads

namespace {

std::atomic<int> live_threads{0};

struct ThreadCall {
  void* (*function)(void*);
  void* argument;
};

// Frees the call record and lowers the count only after the function has returned, so
// HCC_ThreadsRunning includes threads still at work.
void* RunCounted(void* call) {
  std::unique_ptr<ThreadCall> c(static_cast<ThreadCall*>(call));
  c->function(c->argument);
  --live_threads;
  return nullptr;
}

}  // namespace

int HCC_StartThread(void* (*function)(void*), void* argument) {
  // Held until the handle is stored, so that HCC_Shutdown cannot take the list while a started
  // thread is missing from it.
  std::lock_guard<std::mutex> held(threads_lock);
  auto* call = new ThreadCall{function, argument};
  // Raised before the start, because the thread may finish and lower it before OS_StartThread
  // returns.
  ++live_threads;
  const OsThread t = OS_StartThread(RunCounted, call);
  if (t == -1) {
    --live_threads;
    delete call;
    return 0;
  }
  threads.push_back(t);
  return 1;
}

int HCC_ThreadsRunning() { return live_threads.load(); }

void HCC_Shutdown() {
  // Must come before the connections are shut down, or a woken thread could go on with retries.
  hcc_stop = 1;
  // Wakes a thread that waits on either connection; the sockets are closed
  // once it has ended.
  for (std::atomic<int>* port : {&cport, &dport})
    if (const int s = port->load(); s >= 0) shutdown(s, SHUT_RDWR);
  std::vector<OsThread> running;
  {
    std::lock_guard<std::mutex> held(threads_lock);
    // The handles are taken out under the lock and waited for without it, so a thread that starts
    // another cannot block the wait.
    running.swap(threads);
  }
  for (OsThread t : running) OS_WaitThread(t);
  HCC_ClosePort(cport);
  HCC_ClosePort(dport);
  // Lowered only after the waits; earlier, a thread still in Wait could miss the stop.
  hcc_stop = 0;
  dw_status = DW_NOT_CONNECTED;
  job_loaded = 0;
}

void HCC_Reset() {
  // Ends the threads first, since they write the values reset below.
  HCC_Shutdown();
  v_offset = 0;
  cur_temp = 0;
  for (auto& v : v_offset_unit) v = 20.0;
  job_loaded = 0;
  hcc_stop = 0;
  dw_path[0] = 0;
  cur_wf[0] = 0;
  {
    std::lock_guard<std::mutex> l(status_lock);
    s_status[0] = 0;
  }
  HCC_DefaultSettings(&HCC_settings);
  HCC_ResetPort();
}

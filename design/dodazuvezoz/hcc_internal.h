// Head-controller board: the wire protocol (64-byte packets on the control
// port, upload lines, serial frames to the head driver, job lines on the data
// port) and the board's connection state shared by the connecting thread, the
// job thread and the mode window. Private to design/dodazuvezoz (its tests and
// its fuzz target include it too).
//
// State shared between threads: dw_status and the numbers are atomics, the
// status text sits behind its own mutex, and every exchange on the one
// control connection holds the control lock (timed, so that a window command
// never waits longer than the time-out for a busy thread).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace hcc {

// Every ceiling applied to what the board or a file brings in.
constexpr int kPacketBytes = 64;          // every command and reply packet
constexpr int kPacketWords = 16;
constexpr int kCommandWords = 8;          // words a command fills (the rest are 0)
constexpr int kControlPort = 50001;
constexpr int kDataPort = 50000;
constexpr int kJobRows = 2558;            // rows of the head sent per image column
constexpr int kJobLineBytes = 692;        // bytes per image column on the data port
constexpr int kJobFirstByte = 28;         // bytes 0..27 of a job line are 0
constexpr int kJobLastRowsByte = 667;     // rows 2556 and 2557
constexpr int kWaveformBytes = 224;       // a waveform file sent as it is
constexpr int kWaveformNameBytes = 80;    // ".lastwf" read as up to 80 bytes (79 + NUL)
constexpr int kUploadLineChars = 119;     // file lines are read with at most 119 characters
constexpr int kUploadLineBytes = kUploadLineChars + 3;  // 0x01, the characters, CR LF
constexpr int kMaxUploadLines = 4 * 1024 * 1024;  // an upload file past this is refused
constexpr int kSerialPayloadMax = 32;     // driver commands carry a few bytes
constexpr int kSerialAnswerMax = 32;
constexpr int kStatusBytes = 160;         // the status text
constexpr int kMaxJobWidth = 1 << 20;     // columns of one job (692 bytes each)
constexpr uint32_t kTestImageWidth = 2774, kTestImageHeight = 416;
constexpr double kJobResolution = 23.62204724409449;  // 600 dots per inch in pixels per mm

// Command numbers.
enum : uint32_t {
  HCC_GET_INFO = 1, HCC_TEMPERATURE = 3, HCC_HEATER = 4, HCC_WAVEFORM = 7, HCC_JOB = 9,
  HCC_JOB_PREPARE = 13, HCC_FIRMWARE_START = 14, HCC_BITSTREAM_VERSION = 15, HCC_SERIAL = 25,
  HCC_FIRMWARE_END = 37, HCC_BITSTREAM_START = 42, HCC_BITSTREAM_END = 43, HCC_FIRING = 98,
};

}  // namespace hcc

// One command or reply: sixteen little-endian 32-bit words.
struct HccPacket {
  uint8_t bytes[hcc::kPacketBytes];
};
static_assert(sizeof(HccPacket) == 64);

uint32_t HCC_Word(const HccPacket& p, int i);
void HCC_SetWord(HccPacket& p, int i, uint32_t value);

// A firing mode of the toolbar: its name, clock word and three drop values.
struct HccFiringMode {
  const char* name;
  uint32_t clock;
  uint8_t drops[3];
};
constexpr int HCC_FIRING_MODES = 3;
extern const HccFiringMode HCC_FiringModes[HCC_FIRING_MODES];

// ---------------------------------------------------------------------------
// Settings: where the board is and how long each wait may last. Read from
// "board.cfg" of the DodaZuvezoz folder ("key value" lines); set before the
// connecting thread starts and only read afterwards.
struct HccSettings {
  char address[64];           // the board's IPv4 address
  int control_port;           // 50001
  int data_port;              // 50000
  int io_timeout_ms;          // every read and write on the control connection
  int connect_timeout_ms;     // one connection attempt
  int connect_window_ms;      // 30 s of attempts before giving up
  int retry_ms;               // 3 s between attempts
  int bitstream_restart_ms;   // 20 s while the board restarts after a bitstream
  int firmware_reboot_ms;     // 4 s while the board reboots after a firmware
  int job_timeout_ms;         // the board's answer after the job's lines
  int max_upload_rounds;      // uploads before a board that never runs is given up
};
extern HccSettings HCC_settings;
void HCC_DefaultSettings(HccSettings* s);
// Reads "<folder>/board.cfg" over the defaults; 1 when the file was read.
int HCC_LoadSettings(const char* folder);

// ---------------------------------------------------------------------------
// Connections (a socket, -1 when closed)

// A new TCP connection to the board's address and port, -1 on failure (the
// status text says why). Tests and the fuzz target may replace it.
int OpenPort(const char* address, int port);
extern int (*HCC_OpenPortHook)(const char* address, int port);
// The real connection back in the hook.
void HCC_ResetPort();
// count when every byte went out (or came in) within the time-out, else 0.
int WriteToPort(int socket, const void* bytes, int count);
int ReadFromPort(int socket, void* bytes, int count);
int ReadFromPortTimed(int socket, void* bytes, int count, int timeout_ms);
void HCC_ClosePort(std::atomic<int>& port);

// One command on the control connection: a packet of the eight words, and
// its 64-byte reply in *reply. 1 when both went through, 0 otherwise.
[[nodiscard]] int HCC2_SendBoardCmd(int socket, std::span<const uint32_t, 8> words, HccPacket* reply);

// ---------------------------------------------------------------------------
// Byte layouts

// The serial frame for a driver command into out (payload + 6 bytes); the
// frame's length, 0 when the payload is too long.
int HCC_SerialFrame(int command, const uint8_t* payload, int length, uint8_t* out, int out_size);
// One upload line for a text line (without its line end) into out; its length.
int HCC_UploadLine(const char* text, int length, uint8_t* out, int out_size);
// 1 when the board's echo of an upload line is good.
int HCC_EchoGood(const uint8_t* sent, const uint8_t* echo, int count);
// The 32-bit sum of the bytes.
uint32_t HCC_Checksum(const uint8_t* bytes, int count, uint32_t sum);
// Packs one column's drop sizes (kJobRows values, 0..3) into a job line.
void HCC_PackColumn(const uint8_t* drops, uint8_t* line);
// The signed tenths of a volt in the low byte of a word, in volts.
double HCC_OffsetVolts(uint32_t word);

// ---------------------------------------------------------------------------
// Board state shared with the mode window

enum : int { DW_NOT_CONNECTED = 0, DW_CONNECTING = 1, DW_READY = 2, DW_NOT_READY = 3,
             DW_FIRING = 4, DW_ERROR = -1 };
extern std::atomic<int> dw_status;
extern std::atomic<int> cport, dport;
extern std::atomic<double> v_offset, cur_temp;
extern std::atomic<double> v_offset_unit[4];
extern std::atomic<int> job_loaded;
// Set to make the board threads give up at their next wait (mode closed).
extern std::atomic<int> hcc_stop;

void HCC_SetStatus(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Copies the status text (cut to size - 1).
void HCC_GetStatus(char* out, size_t size);

// The DodaZuvezoz folder (set by the mode, or by tests) and the current
// waveform's name (window thread only).
extern char dw_path[1024];
extern char cur_wf[hcc::kWaveformNameBytes];

// ---------------------------------------------------------------------------
// Board operations

// The connecting thread's work; does nothing unless the state is 0 or below.
void HCC_ConnectRun();
void* HCC_Connect(void*);
int HCC2_UploadBitstream(uint32_t running_version);
int HCC2_UploadFirmware();
// Word 0 of the final reply, 0 on failure.
int HCC_DownloadWaveform(const char* path);
// Word 0 of the command-25 reply; the answer data into answer.
int HCC_SendSerialCmd(int command, const uint8_t* payload, int length, uint8_t* answer, int answer_length);
double HCC_GetTemperature();
int HCC_SetHeaterTemperature(double degrees);
int HCC_StartStopFiring(int on, int frequency, int mode);

// A job: the firing mode, the width and the packed lines (none for the
// built-in test image). Packed on the window thread, sent by the job thread.
struct HccJob {
  int width = 0;
  int mode = 0;
  int test_image = 0;
  std::vector<uint8_t> lines;  // width x kJobLineBytes
};
// Packs the edited image into job->lines; 0 when there is no image or it is
// too wide.
int HCC_PackImage(HccJob* job);
// Sends the job (command 13, command 9, the lines, the board's answer).
void HCC_SendJob(const HccJob& job);
// The job thread: takes the HccJob* (new) and deletes it.
void* HCC_SendImage(void* job);

// Starts a board thread (connecting or job) and remembers it.
int HCC_StartThread(void* (*function)(void*), void* argument);
// The board threads that have not ended yet.
int HCC_ThreadsRunning();
// Waits for the board threads started so far; closes both connections.
void HCC_Shutdown();
// Shuts the board threads down and puts the client's state, settings, folder,
// status text and connection hook back to their start values.
void HCC_Reset();

// The head-controller's files as the design application reads them: the
// first byte chooses the file ("board.cfg", the bitstream's ".mcs" lines, the
// firmware's ".srec" lines or a waveform), a 16-bit little-endian length and
// that many bytes become its content, and the rest plays the board as in
// hcc_reply_fuzzer (each connection one chunk): the settings are read, the
// board is brought up with the upload files, or the waveform is sent. The
// folders lie in a private root (VELMORA_ROOT) made at start.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "design/dodazuvezoz/hcc_internal.h"

namespace {

const uint8_t* chunk_data = nullptr;
size_t chunk_left = 0;
std::vector<int> board_ends;

int FuzzOpenPort(const char*, int) {
  if (chunk_left < 2) return -1;
  size_t n = chunk_data[0] | chunk_data[1] << 8;
  chunk_data += 2;
  chunk_left -= 2;
  if (n > chunk_left) n = chunk_left;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) return -1;
  if (n && send(pair[1], chunk_data, n, MSG_NOSIGNAL) < 0) {
    close(pair[0]);
    close(pair[1]);
    return -1;
  }
  chunk_data += n;
  chunk_left -= n;
  shutdown(pair[1], SHUT_WR);
  board_ends.push_back(pair[1]);
  return pair[0];
}

void Folder() {
  static bool made = false;
  if (made) return;
  made = true;
  char dir[] = "/tmp/hccfilesXXXXXX";
  if (!mkdtemp(dir)) abort();
  setenv("VELMORA_ROOT", dir, 1);
  std::snprintf(dw_path, sizeof dw_path, "%s/DodaZuvezoz", dir);
  const std::string base = dw_path;
  mkdir(base.c_str(), 0700);
  mkdir((base + "/Firmware").c_str(), 0700);
  mkdir((base + "/Waveforms").c_str(), 0700);
}

void Put(const std::string& path, const uint8_t* bytes, size_t n) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (n) std::fwrite(bytes, 1, n, f);
    std::fclose(f);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 16384) return 0;
  Folder();
  const int what = data[0] % 4;
  size_t file_bytes = static_cast<size_t>(data[1] | data[2] << 8);
  if (file_bytes > size - 3) file_bytes = size - 3;
  const uint8_t* file = data + 3;
  const std::string base = dw_path;
  static const char kMcs[] = "!BSTRM_1_2_3_4\n:10000000\n";
  static const char kSrec[] = "S00600004844521B\nS1130000\n";
  Put(base + "/Firmware/dw_bitstream.mcs", what == 1 ? file : reinterpret_cast<const uint8_t*>(kMcs),
      what == 1 ? file_bytes : sizeof kMcs - 1);
  Put(base + "/Firmware/dw_firmware.srec", what == 2 ? file : reinterpret_cast<const uint8_t*>(kSrec),
      what == 2 ? file_bytes : sizeof kSrec - 1);
  HCC_OpenPortHook = FuzzOpenPort;
  HCC_DefaultSettings(&HCC_settings);
  if (what == 0) {
    Put(base + "/board.cfg", file, file_bytes);
    HCC_LoadSettings(dw_path);
    return 0;
  }
  HCC_settings.io_timeout_ms = 2;
  HCC_settings.connect_window_ms = 0;
  HCC_settings.retry_ms = 0;
  HCC_settings.bitstream_restart_ms = 0;
  HCC_settings.firmware_reboot_ms = 0;
  HCC_settings.job_timeout_ms = 2;
  HCC_settings.max_upload_rounds = 2;
  chunk_data = file + file_bytes;
  chunk_left = size - 3 - file_bytes;
  dw_status = DW_NOT_CONNECTED;
  if (what == 3) {
    Put(base + "/Waveforms/w.wf", file, file_bytes);
    cport = FuzzOpenPort("", 0);
    dport = FuzzOpenPort("", 0);
    dw_status = DW_READY;
    HCC_DownloadWaveform((base + "/Waveforms/w.wf").c_str());
  } else {
    HCC_ConnectRun();
  }
  HCC_ClosePort(cport);
  HCC_ClosePort(dport);
  for (int s : board_ends) close(s);
  board_ends.clear();
  return 0;
}

// The head-controller's files as the design application reads them: the
// first byte chooses the file ("board.cfg", the bitstream's ".mcs" lines, the
// firmware's ".srec" lines or a waveform), a 16-bit little-endian length and
// that many bytes become its content, and the rest plays the board as in
// hcc_reply_fuzzer (each connection one chunk): the settings are read, the
// board is brought up with the upload files, or the waveform is sent. The
// folders lie in a private root (VELMORA_ROOT) made at start.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "design/dodazuvezoz/hcc_internal.h"
#include "fuzz/dodazuvezoz/board_player.h"
#include "testsupport/private_root.h"

namespace {

void Folder() {
  static bool made = false;
  if (made) return;
  made = true;
  std::string dir = PrivateRootTemplate("hccfiles");
  if (!mkdtemp(dir.data())) abort();
  setenv("VELMORA_ROOT", dir.c_str(), 1);
  std::snprintf(dw_path, sizeof dw_path, "%s/DodaZuvezoz", dir.c_str());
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
  HCC_OpenPortHook = BoardOpenPort;
  HCC_DefaultSettings(&HCC_settings);
  if (what == 0) {
    Put(base + "/board.cfg", file, file_bytes);
    HCC_LoadSettings(dw_path);
    return 0;
  }
  BoardFastSettings();
  BoardPlay(file + file_bytes, size - 3 - file_bytes);
  dw_status = DW_NOT_CONNECTED;
  if (what == 3) {
    Put(base + "/Waveforms/w.wf", file, file_bytes);
    cport = BoardOpenPort("", 0);
    dport = BoardOpenPort("", 0);
    dw_status = DW_READY;
    HCC_DownloadWaveform((base + "/Waveforms/w.wf").c_str());
  } else {
    HCC_ConnectRun();
  }
  BoardHangUp();
  return 0;
}

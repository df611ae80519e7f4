// Plays the board from the input: every connection the client opens is one
// end of a socket pair whose other end already holds the next chunk of the
// input (a 16-bit little-endian length and that many bytes) and is then shut
// for writing, so that every read ends. The first byte chooses what the
// client does: bring the board up (with an upload file of each kind in its
// folder), or, on a connection brought up from the input, send a job, a
// waveform, a serial command, or read the temperature.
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
  std::string dir = PrivateRootTemplate("hcc");
  if (!mkdtemp(dir.data())) abort();
  std::snprintf(dw_path, sizeof dw_path, "%s", dir.c_str());
  const std::string base = dir;
  mkdir((base + "/Firmware").c_str(), 0700);
  mkdir((base + "/Waveforms").c_str(), 0700);
  if (FILE* f = std::fopen((base + "/Firmware/dw_bitstream.mcs").c_str(), "w")) {
    std::fputs("!BSTRM_1_2_3_4\n:10000000\n:10001000\n", f);
    std::fclose(f);
  }
  if (FILE* f = std::fopen((base + "/Firmware/dw_firmware.srec").c_str(), "w")) {
    std::fputs("S00600004844521B\nS1130000\n", f);
    std::fclose(f);
  }
  if (FILE* f = std::fopen((base + "/Waveforms/w.wf").c_str(), "w")) {
    for (int i = 0; i < hcc::kWaveformBytes; ++i) std::fputc(i, f);
    std::fclose(f);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 16384) return 0;
  Folder();
  HCC_OpenPortHook = BoardOpenPort;
  HCC_DefaultSettings(&HCC_settings);
  BoardFastSettings();
  BoardPlay(data + 1, size - 1);
  dw_status = DW_NOT_CONNECTED;
  const int what = data[0] % 5;
  if (what == 0) {
    HCC_ConnectRun();
  } else {
    cport = BoardOpenPort("", 0);
    dport = BoardOpenPort("", 0);
    dw_status = DW_READY;
    uint8_t answer[hcc::kSerialAnswerMax];
    switch (what) {
      case 1: {
        HccJob job;
        job.width = 3;
        job.lines.assign(3 * hcc::kJobLineBytes, 0x55);
        HCC_SendJob(job);
        break;
      }
      case 2: HCC_DownloadWaveform((std::string(dw_path) + "/Waveforms/w.wf").c_str()); break;
      case 3: HCC_SendSerialCmd(19, nullptr, 2, answer, 6); break;
      case 4:
        HCC_GetTemperature();
        HCC_SetHeaterTemperature(30);
        HCC_StartStopFiring(1, 10000, 2);
        break;
    }
  }
  BoardHangUp();
  return 0;
}

// Feeds one input as the client side of a layout stream to the layout server
// (request, order mark, preset, characterisation size and bytes). The page
// file is always a small design written at start, so that the fuzzed request
// fields (grid, gaps, boxes, scale modes, cell sizes, caption template)
// reach the layout and the line raster; resolution and paper are kept small
// so that one input stays quick. Lines go to /dev/null.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "printd/printd.h"
#include "zef/zef.h"

namespace {
std::string g_root, g_page;
void RemoveFolder() {
  std::error_code ec;
  std::filesystem::remove_all(g_root, ec);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char templ[] = "/tmp/layout-fuzz-XXXXXX";
  if (!mkdtemp(templ)) std::abort();
  g_root = templ;
  std::atexit(RemoveFolder);
  setenv("VELMORA_ROOT", g_root.c_str(), 1);
  std::string temp = OS_GetPathName(OS_PATH_TEMP);
  std::filesystem::create_directories(temp);
  g_page = temp + "/page.xpf";
  uint8_t table[4 * 5] = {0, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 10, 20, 30, 0, 250, 250, 250};
  ZefFile* f = ZEF_Open(g_page.c_str(), "w,xpf");
  if (!f) std::abort();
  f->info->width = 37;
  f->info->height = 23;
  f->info->colors = 5;
  f->info->color_table = table;
  f->info->resolution = 4;
  f->info->brick_shift = 9;
  if (ZEF_WriteInfo(f) != 0) std::abort();
  std::vector<uint16_t> row(37);
  for (int y = 0; y < 23; ++y) {
    for (int x = 0; x < 37; ++x) row[x] = static_cast<uint16_t>((x + y) % 5);
    if (ZEF_WriteIndexLine(f, row.data()) != 0) std::abort();
  }
  if (ZEF_Close(f) != 0) std::abort();
  PD_IoTimeout = 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PD_Reset();  // each input starts from a fresh layout server
  std::vector<uint8_t> in(data, data + size);
  if (in.size() >= PR_SIZE) {
    PrintRequest rq;
    std::memcpy(&rq, in.data(), PR_SIZE);
    cv_request(&rq);
    rq.order = PR_ORDER_MARK;
    rq.dpi = static_cast<int16_t>(std::abs(rq.dpi % 100));
    rq.paper_width = static_cast<int16_t>(std::abs(rq.paper_width % 300));
    rq.paper_height = static_cast<int16_t>(std::abs(rq.paper_height % 300));
    snprintf(rq.page_path, sizeof rq.page_path, "%s", g_page.c_str());
    std::memcpy(in.data(), &rq, PR_SIZE);
  }
  int fd = memfd_create("stream", 0);
  if (fd < 0) return 0;
  if (!in.empty() && write(fd, in.data(), in.size()) != static_cast<ssize_t>(in.size())) {
    close(fd);
    return 0;
  }
  lseek(fd, 0, SEEK_SET);
  int out = open("/dev/null", O_WRONLY);
  CreateLayout(fd, out, 0);
  close(out);
  close(fd);
  return 0;
}

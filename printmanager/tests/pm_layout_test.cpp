// The printer manager's page layout, the rules of its window's controls and
// the reader of the preview server's answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

#include "msgcat/msgcat.h"
#include "printmanager/printmanager.h"
#include "testsupport/testsupport.h"

namespace {

class PmLayout : public ::testing::Test {
 protected:
  void SetUp() override { PM_Reset(); }
  void TearDown() override { PM_Reset(); }
  // An image of w x h pixels without a file.
  static void Image(int w, int h, double ppm) {
    PM_Image.loaded = 1;
    PM_Image.width = w;
    PM_Image.height = h;
    PM_Image.resolution = ppm;
    PM.cells[0] = 1;
  }
  static void Paper(int w, int h) {
    PM.paper_w = w;
    PM.paper_h = h;
  }
  static void NoExtras() {
    PM_Prefs.gap_x = PM_Prefs.gap_y = 0;
    PM_Prefs.boxes = PM_Prefs.caption_on = 0;
  }
};

TEST_F(PmLayout, PageGeometry) {
  // A4 in a frame of 259 x 341: 0.871 mm per pixel, the page 241 x 341.
  Paper(210, 297);
  PmGeometry g = PM_Layout(259, 341);
  EXPECT_NEAR(g.s, 0.871, 0.001);
  EXPECT_EQ(g.pw, 241);
  EXPECT_EQ(g.ph, 341);
  EXPECT_EQ(g.win_x, 504 + 9);
  EXPECT_EQ(g.valid, 0);  // no image

  // Roll paper 610 mm: the empty page is shown 862 mm high; with a fitted
  // 2 x 3 layout of 1000 x 500 pixels the image is 202 x 101 mm and the
  // page 610 x 303 mm.
  PM_Reset();
  NoExtras();
  Paper(610, 0);
  g = PM_Layout(259, 341);
  EXPECT_EQ(g.page_h, 862);
  Image(1000, 500, 0);
  PM_Prefs.size_mode = 1;
  PM_SetGrid(2, 3);
  g = PM_Layout(259, 341);
  EXPECT_EQ(PM_Image.image_w, 202);
  EXPECT_EQ(PM_Image.image_h, 101);
  EXPECT_EQ(g.page_w, 610);
  EXPECT_EQ(g.page_h, 303);
  EXPECT_EQ(PM.page_h, 303);
  EXPECT_EQ(g.cut_right + g.cut_bottom, 0);
  EXPECT_EQ(g.valid, 1);

  // Cells of 150 mm, two columns on 210 mm paper: cut to 105 mm, marked.
  PM_Reset();
  NoExtras();
  Paper(210, 297);
  Image(400, 400, 4);
  PM_SetGrid(2, 1);
  PM_Typed(14, "150");
  EXPECT_EQ(PM_Image.cell_h, 150);  // the height follows an empty one
  g = PM_Layout(259, 341);
  EXPECT_EQ(g.cell_w, 105);
  EXPECT_EQ(g.cut_right, 1);
  EXPECT_EQ(g.cut_bottom, 0);
  const PmCellRect c = PM_CellRect(g, 0, 1);
  EXPECT_EQ(c.x, g.step_x);
  EXPECT_EQ(c.cw, static_cast<int>(105 * g.kx));
  EXPECT_EQ(c.frame_color, 0u);  // a cell with a colourway
}

TEST_F(PmLayout, NoCellOfZeroOrLess) {
  // Gaps or boxes wider than the paper: nothing to draw, nothing to print.
  struct Case {
    const char* what;
    int gap, box, caption;
  } cases[] = {
      {"gaps wider than the paper", 250, 0, 0},
      {"boxes wider than the paper", 0, 200, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    PM_Reset();
    NoExtras();
    Paper(210, 297);
    Image(400, 400, 4);
    PM_Prefs.gap_x = PM_Prefs.gap_y = static_cast<int16_t>(k.gap);
    PM_Prefs.boxes = k.box > 0;
    PM_Prefs.box_width = PM_Prefs.box_height = static_cast<int16_t>(k.box);
    PM_SetGrid(2, 2);
    for (int mode : {0, 1}) {
      PM_Prefs.size_mode = static_cast<uint8_t>(mode);
      const PmGeometry g = PM_Layout(259, 341);
      EXPECT_EQ(g.valid, 0) << "size mode " << mode;
      PM.profiles = 1;
      EXPECT_EQ(PM_Buttons().print, 0);
    }
  }
}

TEST_F(PmLayout, RealSizeResolution) {
  // The image's resolution, else the printer's, else 300 dpi.
  NoExtras();
  Paper(400, 400);
  Image(600, 300, 0);
  PmGeometry g = PM_Layout(259, 341);
  EXPECT_EQ(g.image_w, 51);  // 600 px at 300 dpi = 50.8 mm
  EXPECT_EQ(g.valid, 1);
  PM_Image.resolution = 10;
  g = PM_Layout(259, 341);
  EXPECT_EQ(g.image_w, 60);
  EXPECT_EQ(g.image_h, 30);
}

TEST_F(PmLayout, QueueListAndRows) {
  EXPECT_EQ(PM_ListHeight(500), 180);
  EXPECT_EQ(PM_ListRows(500), 11);
  EXPECT_EQ(PM_ListHeight(389), 389 - 305 - 0);

  PrintRequest rq{};
  snprintf(rq.job_name, sizeof rq.job_name, "host:plot.tif");
  snprintf(rq.printer, sizeof rq.printer, "Plotter");
  rq.page_count = 3;
  rq.page = 1;
  rq.copies = 4;
  rq.copies_done = 1;
  char text[300];
  PM_Prefs.show_printer = 1;
  PM_RowText(&rq, text, sizeof text);
  EXPECT_EQ(std::string(text), std::string("host:plot #2 (2/4) on Plotter - ") + MSX[130]);
  rq.status = PS_PAUSED;
  PM_Prefs.show_printer = 0;
  rq.copies = 1;
  rq.page_count = 0;
  PM_RowText(&rq, text, sizeof text);
  EXPECT_EQ(std::string(text), std::string("host:plot - ") + MSX[131]);
  snprintf(rq.status_text, sizeof rq.status_text, "printing 40%%");
  PM_RowText(&rq, text, sizeof text);
  EXPECT_STREQ(text, "host:plot - printing 40%");
  // Texts that fill their fields end there.
  memset(rq.job_name, 'j', sizeof rq.job_name);
  memset(rq.status_text, 's', sizeof rq.status_text);
  PM_RowText(&rq, text, sizeof text);
  EXPECT_EQ(strlen(text), 80u + 3u + 80u);

  const uint32_t colours[] = {0xFFFFFF, 0xFFFFFF, 0x00FFFF, 0x00FFFF, 0x0000FF, 0xFFFFFF, 0x0000FF, 0xFFFFFF};
  for (int s = 0; s < 8; ++s) EXPECT_EQ(PM_RowColor(s), colours[s]) << s;
}

TEST_F(PmLayout, SelectionAndButtons) {
  PM.requests = 2;
  PM.servers = 1;
  for (int i = 0; i < 2; ++i) {
    snprintf(RQ_list[i].id, sizeof RQ_list[i].id, "00000000%07d", i);
    RQ_list[i].server = 0;
  }
  RQ_list[1].status = PS_FAILED;
  PM_ClickList(270 + 16 + 3, 500);
  EXPECT_EQ(PM_SelectedIndex(), 1);
  PmButtons b = PM_Buttons();
  EXPECT_EQ(b.remove, 1);
  EXPECT_EQ(b.resume, 1);
  EXPECT_EQ(b.pause, 0);
  PM_ClickList(270 + 3, 500);
  b = PM_Buttons();
  EXPECT_EQ(b.pause, 1);
  EXPECT_EQ(b.resume, 0);
  // A system job is removed (cancelled), never paused or resumed.
  RQ_list[0].id[0] = '*';
  memcpy(RQ_Selected, RQ_list[0].id, sizeof RQ_Selected);
  b = PM_Buttons();
  EXPECT_EQ(b.remove, 1);
  EXPECT_EQ(b.pause + b.resume, 0);
  // Below the last request: no selection, no buttons.
  PM_ClickList(270 + 5 * 16, 500);
  EXPECT_EQ(PM_SelectedIndex(), -1);
  b = PM_Buttons();
  EXPECT_EQ(b.pause + b.resume + b.remove, 0);
  // Above the list nothing changes; beyond the visible rows neither.
  PM_ClickList(270 + 3, 500);
  PM_ClickList(200, 500);
  EXPECT_EQ(PM_SelectedIndex(), 0);
  PM_ClickList(270 + 12 * 16 + 2, 500);
  EXPECT_EQ(PM_SelectedIndex(), 0);
}

TEST_F(PmLayout, TypedValues) {
  Image(2000, 1000, 4);
  PM_Typed(12, "100");
  EXPECT_EQ(PM_Image.image_h, 50);
  EXPECT_EQ(PM_Prefs.size_mode, 2);
  Image(3000, 1000, 4);
  PM_Typed(12, "101");
  EXPECT_EQ(PM_Image.image_h, 33);
  PM_Typed(13, "20");
  EXPECT_EQ(PM_Image.image_w, 60);

  struct Case {
    const char* typed;
    int copies;
  } copies[] = {{"3", 3}, {"0", 1}, {"-5", 1}, {"255", 255}, {"300", 255}, {"70000", 255}, {"x", 1}};
  for (const Case& c : copies) {
    PM_Typed(9, c.typed);
    EXPECT_EQ(PM_Prefs.copies, c.copies) << c.typed;
  }
  PM_Typed(10, "400");
  EXPECT_EQ(PM_Prefs.gap_x, 255);
  PM_Prefs.box_height = 0;
  PM_Typed(20, "12");
  EXPECT_EQ(PM_Prefs.box_height, 12);
  PM_Typed(14, "50");
  PM_Typed(14, "0");
  EXPECT_EQ(PM_Image.cell_h, 0);
}

TEST_F(PmLayout, GridAndCells) {
  // The chooser's answer is held to 6 x 6.
  PM_SetGrid(9, 7);
  EXPECT_EQ(PM_Image.columns, 6);
  EXPECT_EQ(PM_Image.rows, 6);
  char text[16];
  PM_LayoutText(text, sizeof text);
  EXPECT_STREQ(text, "6x6");
  for (int i = 0; i < 36; ++i) EXPECT_EQ(PM.cells[i], 1);

  // Without colourways: a single cell stays; in 2 x 2 a cell toggles.
  PM_Reset();
  Image(100, 100, 4);
  EXPECT_EQ(PM_CellClick(0, 0), 0);
  EXPECT_EQ(PM.cells[0], 1);
  PM_SetGrid(2, 2);
  EXPECT_EQ(PM_CellClick(3, 0), 1);
  EXPECT_EQ(PM.cells[3], 0);
  EXPECT_EQ(PM_CellClick(3, 0), 1);
  EXPECT_EQ(PM.cells[3], 1);
  EXPECT_EQ(PM_CellClick(4, 0), 0);

  // With three colourways: cells 0-2 get 1-3, the others keep theirs.
  PM_Reset();
  Image(100, 100, 4);
  PM_Image.colorways = 3;
  PM.cells[3] = 2;
  PM_SetGrid(2, 2);
  EXPECT_EQ(PM.cells[0], 1);
  EXPECT_EQ(PM.cells[2], 3);
  EXPECT_EQ(PM.cells[3], 2);
  EXPECT_EQ(PM_CellClick(1, 0), 1);
  EXPECT_EQ(PM.cells[1], 0);
  EXPECT_EQ(PM_CellClick(1, 4), 0);  // beyond the colourways
  EXPECT_EQ(PM_CellClick(1, 3), 1);
  EXPECT_EQ(PM.cells[1], 3);
}

// --- preview stream ---------------------------------------------------------

struct Memory {
  std::vector<uint8_t> bytes;
  size_t at = 0;
};
int ReadMemory(void* context, void* buffer, int n) {
  Memory* m = static_cast<Memory*>(context);
  if (n < 0 || m->bytes.size() - m->at < static_cast<size_t>(n)) return 0;
  memcpy(buffer, m->bytes.data() + m->at, static_cast<size_t>(n));
  m->at += static_cast<size_t>(n);
  return n;
}
Memory Answer(uint32_t width, uint32_t lines, size_t pixels_sent) {
  Memory m;
  m.bytes.resize(8);
  memcpy(m.bytes.data(), &width, 4);
  memcpy(m.bytes.data() + 4, &lines, 4);
  for (size_t i = 0; i < pixels_sent; ++i) {
    const uint32_t px = static_cast<uint32_t>(i);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&px);
    m.bytes.insert(m.bytes.end(), b, b + 4);
  }
  return m;
}

TEST_F(PmLayout, PreviewAnswerHeldToTheCanvas) {
  constexpr int X = 8, Y = 5;
  struct Case {
    const char* what;
    uint32_t width, lines;
    size_t sent;
    int result;
  } cases[] = {
      {"exact page", 8, 5, 40, 1},
      {"wider and longer than the canvas", 12, 9, 108, 1},
      {"width 0: white", 0, 17, 0, 1},
      {"broken off", 8, 5, 20, 0},
      {"narrower and shorter than the canvas", 5, 3, 15, 1},
      {"wider, broken off", 12, 9, 30, 0},
      {"narrower, broken off", 5, 5, 12, 0},
      {"broken off past the canvas", 8, 9, 50, 0},
      {"no lines", 8, 0, 0, 1},
      {"absurd width", 0x40000000u, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Memory m = Answer(c.width, c.lines, c.sent);
    std::vector<uint32_t> canvas(X * Y + 4, 0x12345678u);
    EXPECT_EQ(PM_ReadPreview(ReadMemory, &m, canvas.data(), X, Y), c.result);
    for (size_t i = X * Y; i < canvas.size(); ++i) EXPECT_EQ(canvas[i], 0x12345678u);  // never past the canvas
    for (int y = 0; y < Y; ++y)
      for (int x = 0; x < X; ++x) {
        const size_t sent_index = static_cast<size_t>(y) * c.width + x;
        const bool came = c.width && x < static_cast<int>(c.width) && y < static_cast<int>(c.lines) &&
                          sent_index < c.sent && (c.result || (static_cast<size_t>(y) + 1) * c.width <= c.sent);
        EXPECT_EQ(canvas[y * X + x], came ? static_cast<uint32_t>(sent_index) : 0xFFFFFFFFu) << x << "," << y;
      }
  }
}

TEST_F(PmLayout, CanvasMemoryIsWholeAndZeroOrRefused) {
  struct Case {
    int w, h;
    bool given;
  } cases[] = {
      {1, 1, true},          {1024, 512, true},  // one huge page exactly
      {1025, 513, true},     {3, 700001, true},  // past a huge-page boundary
      {4096, 4100, true},    // faulted in by threads while written
      {0, 5, false},         {5, 0, false},      {-1, 4, false},
      {INT32_MAX, INT32_MAX, false},  // no room
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    const PmCanvas canvas = PM_NewCanvas(c.w, c.h);
    ASSERT_EQ(canvas != nullptr, c.given);
    if (!canvas) continue;
    const size_t words = static_cast<size_t>(c.w) * static_cast<size_t>(c.h);
    // Written from the front at once, as rows arrive, then read back.
    for (size_t i = 0; i < words; ++i) {
      if (canvas[i] != 0) {
        ADD_FAILURE() << "word " << i << " is not zero";
        break;
      }
      canvas[i] = static_cast<uint32_t>(i * 2654435761u);
    }
    size_t kept = 0;
    for (size_t i = 0; i < words; ++i) kept += canvas[i] == static_cast<uint32_t>(i * 2654435761u);
    EXPECT_EQ(kept, words);
  }
  // A preview read into it gives what the same answer gives in any memory.
  constexpr int X = 8, Y = 5;
  Memory a = Answer(12, 3, 36), b = a;
  const PmCanvas canvas = PM_NewCanvas(X, Y);
  ASSERT_TRUE(canvas);
  std::vector<uint32_t> plain(X * Y, 0);
  EXPECT_EQ(PM_ReadPreview(ReadMemory, &a, canvas.get(), X, Y), 1);
  EXPECT_EQ(PM_ReadPreview(ReadMemory, &b, plain.data(), X, Y), 1);
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), canvas.get()));
}

TEST_F(PmLayout, SilentPreviewServerIsEndedAndReaped) {
  const std::string server = testsupport::NewFolder("srv") + "/silent";
  ASSERT_TRUE(testsupport::WriteFile(server, "#!/bin/sh\nexec sleep 60\n"));
  ASSERT_EQ(chmod(server.c_str(), 0755), 0);
  // A request to send: a printer with a paper and an image.
  PM_PrinterCount = 1;
  snprintf(PM_Printers[0].name, sizeof PM_Printers[0].name, "Plotter");
  snprintf(PM_Printers[0].papers[0].name, sizeof PM_Printers[0].papers[0].name, "A4");
  PM_Printers[0].papers[0].width = 210;
  PM_Printers[0].papers[0].height = 297;
  PM_ChoosePrinter(0);
  snprintf(PM.image_path, sizeof PM.image_path, "/somewhere/plot.tif");
  Image(100, 100, 4);
  PrintRequest rq;
  ASSERT_EQ(SendRequest(&rq), 1);
  PM_PreviewTimeoutMs = 300;
  std::vector<uint32_t> canvas(20 * 10, 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(BuildPreview(canvas.data(), 20, 10, 20, 10, server.c_str()), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  for (uint32_t px : canvas) EXPECT_EQ(px, 0xFFFFFFFFu);
  int status = 0;
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);  // no child left behind
  PM_PreviewTimeoutMs = 10000;
  EXPECT_EQ(BuildPreview(canvas.data(), 20, 10, 20, 10, "/nonexistent/zk-printd"), 0);
}

}  // namespace

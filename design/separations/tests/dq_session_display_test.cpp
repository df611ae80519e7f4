// The separation tool on a display with a 12-colour design: the question of
// the direct separation answered for separating, colours taken by a click in
// the image and in the colour table, a duplicated layer whose hue wheel is
// dragged in its window and whose density curve is edited, the preview, and
// done; colour groups made for a full-colour design; and film mode, whose
// screened preview is black and white over the chosen colours only and whose
// screened film is the screen engine's screening of their greys.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "design/base/globals.h"
#include "design/base/shellinput.h"
#include "design/base/shellui.h"
#include "design/colors/colors.h"
#include "design/drawing/tests/queued_steps.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/separations/dq_internal.h"
#include "design/separations/dqmethods.h"
#include "design/separations/film_internal.h"
#include "design/separations/separations.h"
#include "design/separations/separations_toolkit.h"
#include "design/shell/shell.h"
#include "design/shell/shell_services.h"
#include "design/shell/view.h"
#include "screens/efx.h"
#include "testsupport/store_fixture.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"
#include "zef/zef.h"

// Xlib last: its macros would rename names in the headers above.
#include "testsupport/mainframe_fixture.h"

namespace {

using queued::Send;
using queued::Step;

constexpr uint32_t kColours = 12;
constexpr int kW = 120, kH = 80;

// Twelve stripes of 10 columns, stripe i in the fully saturated hue 30 i.
void MakeDesign() {
  storetest::NewImage(kW, kH, kColours);
  for (uint32_t i = 0; i < kColours; ++i) {
    const uint32_t w = DQ_HsvWord(static_cast<float>(i) / 12.0f, 1, 1);
    Image.colors[i] = {0, static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w >> 16)};
  }
  std::vector<uint32_t> row(kW);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) row[x] = static_cast<uint32_t>(x / 10);
    ISL_store(y, -1, row.data());
  }
  Image.resolution = 10;
}

// The top-level windows open now; the one window opened since a snapshot.
std::vector<XwWindow*> TopLevel() {
  std::vector<XwWindow*> out;
  for (int i = 0; W_Root && i < W_Root->nchild; ++i)
    if (W_Root->children[i]) out.push_back(W_Root->children[i]);
  return out;
}
XwWindow* OpenedSince(const std::vector<XwWindow*>& before) {
  XwWindow* found = nullptr;
  for (XwWindow* w : TopLevel())
    if (std::find(before.begin(), before.end(), w) == before.end()) {
      if (found) return nullptr;
      found = w;
    }
  return found;
}

int LevelOf(uint32_t colour, int layer) {
  return Image.combinations[static_cast<size_t>(colour) * Image.n_layers + layer];
}

class SeparationSession : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    mainframe::Options o;
    o.make_design = MakeDesign;
    mainframe::Open(o);
    DQ_InstallToolkit();
  }
  static void TearDownTestSuite() { mainframe::Close(); }
  void SetUp() override {
    if (!mainframe::XDisplay()) GTEST_SKIP() << "no display";
    // Each test starts from the design as made, whatever ran before.
    Q_Free();
    XPFFree(&Image.color_groups, XPF_FIELD_GROUPS, Image.n_color_groups);
    Image.n_color_groups = 0;
    MakeDesign();
    ComputeImageExtension();
    ComputeDisplayOrigin(0);
    SetColormap(CMAP_NORMAL | CMAP_REBUILD);
    DisplayImage(1);
    queued::Open();
  }
  void TearDown() override {
    XwModalHook = nullptr;
    queued::Close();
  }
};

// The direct separation's question: its second button separates by hand.
// The tool's events are queued only then: the question's own loop would
// take events queued before it.
std::function<void()> after_question;
void AnswerSeparate(XwWindow* box) {
  XwCtlHit(XwFind(box, 10002));
  if (after_question) after_question();
  after_question = nullptr;
}

TEST_F(SeparationSession, ClicksWheelDensityPreviewAndDone) {
  XwWindow* main = Gl.main_window;
  ASSERT_NE(main, nullptr);
  ASSERT_NE(Gl.canvas_window, nullptr);
  XwModalHook = AnswerSeparate;
  auto pick = [main](int c) {
    Step([c] { Gl.picked_index = c; });
    Send(main, DQ_EV_COLOR_CLICK, c);
  };
  std::vector<uint32_t> first_list;
  int hue_after = -1, layers_seen = 0;
  bool wheel_window = false;
  std::vector<uint32_t> wheel_list;
  uint32_t preview_paper = 0, preview_2 = 0, preview_4 = 0;
  std::vector<XwWindow*> before_method;
  // Everything runs from steps queued after the question: the view takes its
  // place once the tool's toolbar and layer list are in.
  after_question = [&] { Step([&] {
    // A click on stripe 2 (a press and its release at the same point: a
    // region of fewer than three points), then colours 5 and 7 picked in the
    // colour table.
    int cx = 25, cy = 40;
    GetDisplayXY(&cx, &cy);
    Send(Gl.canvas_window, XE_PRESS1, 0, cx, cy, 0);
    Send(Gl.canvas_window, XE_RELEASE, 0, cx, cy, 0);
    pick(5);
    pick(7);
    Step([&] {
      for (const DqEntry& e : DQ_input) first_list.push_back(e.color);
    });
    Send(main, DQ_EV_TOOLBAR, DQ_CMD_DUPLICATE);
    Step([&] { before_method = TopLevel(); });
    Send(main, DQ_EV_TOOLBAR, DQ_CMD_METHOD0 + 1);
    // The wheel's window is open once the method's command has run: the hue
    // handle (at 0 degrees, 70 pixels right of the centre) is dragged round to
    // 240 degrees, which centres the wheel on the hue of colour 4.
    Step([&] {
      XwWindow* w = OpenedSince(before_method);
      wheel_window = w != nullptr && DQ_Method.open == 1;
      if (!w) {
        Send(main, DQ_EV_TOOLBAR, DQ_CMD_DONE);
        return;
      }
      const double a = 240 / 57.2957795132;
      const int tx = dqwheel::kCentre + static_cast<int>(std::lround(70 * std::cos(a)));
      const int ty = dqwheel::kCentre + static_cast<int>(std::lround(70 * std::sin(a)));
      Send(w, XE_PRESS1, 0, dqwheel::kCentre + 68, dqwheel::kCentre, 1);
      Send(w, XE_MOTION, 0, (dqwheel::kCentre + 68 + tx) / 2, dqwheel::kCentre - 50, 1);
      Send(w, XE_MOTION, 0, tx, ty, 1);
      Send(w, XE_RELEASE, 0, tx, ty, 0);
      Step([&] {
        hue_after = DQ_data[DQ_current].settings.wheel.hue;
        layers_seen = DQ_layers;
        for (const DqEntry& e : DQ_input) wheel_list.push_back(e.color);
      });
      // The density curve over the wheel's list: the editor's curve lifted to
      // full ink for every entry.
      Send(main, DQ_EV_TOOLBAR, DQ_CMD_DENSITY);
      Step([] {
        for (size_t k = 0; k < DQ_input.size(); ++k) DQ_output[k] = 255;
      });
      Send(main, DQ_EV_CURVE_EDITED, 0);
      Send(main, DQ_EV_TOOLBAR, DQ_CMD_PREVIEW);
      Step([&] {
        preview_paper = Image.display_map[0] & 0xFFFFFF;
        preview_2 = Image.display_map[2] & 0xFFFFFF;
        preview_4 = Image.display_map[4] & 0xFFFFFF;
      });
      Send(main, DQ_EV_TOOLBAR, DQ_CMD_DONE);
    });
  }); };
  ASSERT_EQ(DQ_Main(0), 1);
  XwModalHook = nullptr;

  EXPECT_EQ(first_list, (std::vector<uint32_t>{2, 5, 7}));
  EXPECT_TRUE(wheel_window);
  EXPECT_EQ(layers_seen, 2);
  EXPECT_EQ(hue_after, 240);
  EXPECT_EQ(wheel_list, (std::vector<uint32_t>{4}));
  ASSERT_EQ(Image.image_type, IMG_TYPE_LAYERED);
  ASSERT_EQ(Image.n_layers, 3);
  // The preview overprints the inks on white: colour 0 takes none, colour 2
  // the first layer's ink, colour 4 the wheel layer's.
  auto on_white = [](const LayerRec& l) { return Q_RGB(255 * l.r >> 8, 255 * l.g >> 8, 255 * l.b >> 8); };
  EXPECT_EQ(preview_paper, 0xFFFFFFu);
  EXPECT_EQ(preview_2, on_white(Image.layers[1]));
  EXPECT_EQ(preview_4, on_white(Image.layers[2]));
  // Every stripe's colour carries the levels of its old colour: the first
  // layer prints 2, 5 and 7, the wheel layer with its density curve 4.
  for (int x = 0; x < kW; x += 3) {
    const uint32_t old = static_cast<uint32_t>(x / 10);
    const uint32_t v = RLE_GetPixel(&Image, 40, x) & RLE_size->index_mask;
    ASSERT_LT(v, Image.ncolors);
    EXPECT_EQ(LevelOf(v, 1), old == 2 || old == 5 || old == 7) << x;
    EXPECT_EQ(LevelOf(v, 2), old == 4) << x;
  }
}

TEST_F(SeparationSession, ColourGroupsOfAFullColourDesign) {
  XwWindow* main = Gl.main_window;
  ASSERT_NE(main, nullptr);
  Image.image_type = IMG_TYPE_FULLCOLOR;
  const std::vector<uint32_t> pixels = storetest::StoredPixels();
  auto pick = [&](int c) {
    Step([c] { Gl.picked_index = c; });
    Send(main, DQ_EV_COLOR_CLICK, c);
  };
  bool groups_toolbar = false;
  Step([&] { groups_toolbar = XwGetToolbarItem(main, DQ_CMD_DONE) != nullptr; });
  pick(1);
  pick(3);
  Send(main, DQ_EV_TOOLBAR, DQ_CMD_DUPLICATE);
  pick(1);
  pick(8);
  Send(main, DQ_EV_TOOLBAR, DQ_CMD_DONE);
  ASSERT_EQ(DQ_Main(1), 1);
  EXPECT_TRUE(groups_toolbar);
  EXPECT_EQ(Image.image_type, IMG_TYPE_FULLCOLOR);
  EXPECT_EQ(Image.n_layers, 0);
  ASSERT_EQ(Image.n_color_groups, 2);
  ASSERT_EQ(Image.color_groups[0].count, 2);
  EXPECT_EQ(Image.color_groups[0].members[0], 1u);
  EXPECT_EQ(Image.color_groups[0].members[1], 3u);
  ASSERT_EQ(Image.color_groups[1].count, 2);
  EXPECT_EQ(Image.color_groups[1].members[0], 3u);
  EXPECT_EQ(Image.color_groups[1].members[1], 8u);
  EXPECT_EQ(storetest::StoredPixels(), pixels);
}


// The film's path, given by the save dialog.
std::string film_path;
int FilmChooser(ZefDialogRequest* r) {
  std::snprintf(r->path, static_cast<size_t>(r->path_size), "%s", film_path.c_str());
  r->format = ZEF_FORMAT_TIFF;
  r->option = 0;
  return 1;
}
// The question at the end of film mode: its first button ends it.
void AnswerEnd(XwWindow* box) { XwCtlHit(XwFind(box, 10001)); }
// A hidden window whose timer 1 runs a check.
XwWindow* ticker = nullptr;
std::function<void()> on_tick;
int Tick(int type) {
  if (type == XE_TIMER && Inp.detail == 1 && on_tick) on_tick();
  return 0;
}

TEST_F(SeparationSession, FilmModePreviewAndScreenedFilm) {
  XwWindow* main = Gl.main_window;
  ASSERT_NE(main, nullptr);
  char folder[] = "/tmp/dqfilmXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  film_path = std::string(folder) + "/film.tif";
  EfxScreen* kept_screen = ScreenData;
  EfxScreen params{};
  params.type = EFX_ROUND;
  params.ratio = 100;
  params.levels = 256;
  params.angle = 45;
  params.ruling = 30;
  params.resolution = params.resolution_y = 40;
  ScreenData = EFX_Create(&params, nullptr);
  ASSERT_NE(ScreenData, nullptr);
  ZEF_SetDialogHandler(FilmChooser);
  XwModalHook = AnswerEnd;

  auto pick = [main](int c) {
    Step([c] { Gl.picked_index = c; });
    Send(main, DQ_EV_COLOR_CLICK, c);
  };
  int shown = 0, stray = 0, not_bw = 0, black[kColours] = {};
  pick(2);
  pick(5);
  Send(main, DQ_EV_TOOLBAR, 312);  // the screened preview
  Step([&] {
    shown = Gl.film_display;
    for (int y = 0; y < SCRY; ++y)
      for (int x = 0; x < SCRX; ++x) {
        int ix = x, iy = y;
        GetRealXY(&ix, &iy);
        if (ix < 0 || iy < 0 || ix >= kW || iy >= kH || ix % 10 == 0 || ix % 10 == 9) continue;
        const uint32_t v = Canvas[0][static_cast<size_t>(y) * SCRX + x] & 0xFFFFFF;
        if (v != 0 && v != 0xFFFFFF) ++not_bw;
        if (v == 0) {
          ++black[ix / 10];
          if (ix / 10 != 2 && ix / 10 != 5) ++stray;
        }
      }
  });
  Send(main, DQ_EV_TOOLBAR, DQ_CMD_DONE);  // the film, screened as shown
  // The film's progress takes the events queued meanwhile: film mode is left
  // from a timer once the film is there (a finished film only appears under
  // its name), or after 20 seconds without it.
  int ticks = 0;
  on_tick = [&] {
    if (access(film_path.c_str(), F_OK) != 0 && ++ticks < 200) return;
    XwTimer(ticker, 1, 0);
    Send(main, DQ_EV_TOOLBAR, DQ_CMD_CANCEL);
  };
  ticker = XwCreate(-221, 0, 0, 10, 10, Tick);
  ASSERT_NE(ticker, nullptr);
  XwTimer(ticker, 1, 100);
  MF_Main();
  XwDestroy(ticker);
  ticker = nullptr;
  XwModalHook = nullptr;
  ZEF_SetDialogHandler(nullptr);

  EXPECT_LT(ticks, 200);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(not_bw, 0);
  EXPECT_EQ(stray, 0);
  EXPECT_GT(black[2], 0);
  EXPECT_GT(black[5], 0);
  EXPECT_EQ(Gl.film_display, 0);

  // The film: the engine's screening at 40 points per mm of the chosen
  // colours' greys (their luminance), every other colour white.
  ZefFile* f = ZEF_Open(film_path.c_str(), "r");
  ASSERT_NE(f, nullptr) << film_path;
  EXPECT_EQ(f->info->width, kW * 4);
  EXPECT_EQ(f->info->height, kH * 4);
  EfxGeometry g{};
  g.x_resolution = g.y_resolution = 10.0;
  g.width = kW;
  g.height = kH;
  g.index_bits = 17;
  EfxScreener* sc = EFX_Open(ScreenData, &g, nullptr, 0);
  ASSERT_NE(sc, nullptr);
  std::vector<uint32_t> tones(kW), film(static_cast<size_t>(kW) * 4);
  std::vector<uint16_t> out(static_cast<size_t>(kW) * 4 + 8);
  int differ = 0, dots = 0;
  for (int y = 0; y < g.height && y < f->info->height; ++y) {
    int source = 0;
    if (EFX_ValidLine(sc, y, &source))
      for (int x = 0; x < kW; ++x) {
        const int c = x / 10;
        const ColorEntry& e = Image.colors[c];
        tones[x] = c == 2 || c == 5 ? static_cast<uint32_t>(0.299001 * e.r + 0.586601 * e.g + 0.114401 * e.b) : 255;
      }
    std::fill(out.begin(), out.end(), uint16_t{0});
    EFX_RleApply(sc, y, tones.data(), out.data(), kW);
    ASSERT_EQ(ZEF_ReadIndexLine(f, y, film.data()), 0);
    for (int x = 0; x < kW * 4; ++x) {
      differ += film[x] != out[x];
      dots += film[x] != 0;
    }
  }
  EFX_Close(sc);
  ZEF_Close(f);
  EXPECT_EQ(differ, 0);
  EXPECT_GT(dots, 0);
  EFX_Free(ScreenData);
  ScreenData = kept_screen;
  std::remove(film_path.c_str());
  rmdir(folder);
}

}  // namespace

// The graphic-context panel's rules without a window: a recording stand-in
// for the panel's controls shows what is shown where, and Dw shows what each
// control event changed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "design/areas/areas.h"
#include "design/drawing/drawing_internal.h"
#include "design/drawing/gcpanel_internal.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "testsupport/layer_fixture.h"
#include "testsupport/store_fixture.h"
#include "design/shell/globals.h"
#include "design/shell/prefs.h"
#include "design/shell/shell_services.h"
#include "design/shell/view.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"

namespace {

struct Ctl {
  int shown = -1, enabled = -1, value = -1000, x = -1, y = -1, width = -1;
  std::string text;
  uint32_t colour = 0;
};
std::map<int, Ctl> ctl;
std::vector<int> list_ids;
int list_selected = -2;
int redraws = 0, pens_drawn = 0, popup_answer = -1, rotations = 0;
std::string size_text, angle_text;

int FakeOpen(int) { return 1; }
void FakeClose() {}
void FakeRedraw() { ++redraws; }
void FakeHide() {}
void FakeShow(int id, int show) { ctl[id].shown = show; }
void FakeEnable(int id, int enable) { ctl[id].enabled = enable; }
void FakeValue(int id, int v) { ctl[id].value = v; }
void FakeText(int id, const char* t) { ctl[id].text = t ? t : ""; }
void FakeList(int, const char* const* labels, int selected) {
  int n = 0;
  while (labels && labels[n]) ++n;
  list_ids.assign(F_ids, F_ids + n);
  list_selected = selected;
}
void FakeMove(int id, int x, int y, int w, int) {
  ctl[id].x = x;
  ctl[id].y = y;
  ctl[id].width = w;
}
void FakeColor(int id, const char* t, uint32_t c) {
  ctl[id].text = t;
  ctl[id].colour = c;
}
int ramp_count = -1;
void FakeRamp(const uint32_t* colours, int n) { ramp_count = colours ? n : 0; }
void FakePen(const uint32_t*, const char* s, const char* a) {
  ++pens_drawn;
  size_text = s ? s : "";
  angle_text = a ? a : "";
}
int FakePopup(const char* const*, int) { return popup_answer; }
int FakeRotate() {
  ++rotations;
  return 0;
}
const GCPanelUi kFake = {FakeOpen, FakeClose, FakeRedraw, FakeHide,  FakeShow,  FakeEnable, FakeValue, FakeText,
                         FakeList, FakeMove,  FakeColor,  FakeRamp,  FakePen,   FakePopup,  FakeRotate};

class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DW_Reset();
    FUNC_Reset();
    ctl.clear();
    list_ids.clear();
    redraws = pens_drawn = rotations = 0;
    popup_answer = -1;
    GCmode = 0;
    P_min = P_max = 0;
    std::memset(Cfg.draw_memories, 0, sizeof Cfg.draw_memories);
    SH_Inp->state = 0;
    Greys();
    GC_Ui = &kFake;
    GraphicContext(3);
  }
  void TearDown() override {
    GraphicContext(4);
    GC_Ui = nullptr;
    GC_mem = 0;
    SH_Inp->state = 0;
    DW_Reset();
    Image.n_colorways = 0;
  }
  void Greys() {
    storetest::NewImage(32, 32, 256);
    Image.image_type = IMG_TYPE_GREYS;
    Image.state = IMG_STATE_SAVED;
  }
  int PositionOf(int func) {
    for (int i = 0; i < GC_Count; ++i)
      if (F_ids[i] == func) return i;
    return -1;
  }
};

// The list offers the modes of the image type in the table's order; an
// indexed image with colourways loses texture and the four image filters.
TEST_F(PanelTest, WriteModeListFollowsTheImageType) {
  struct Case {
    int type, ways;
    std::vector<int> ids;
  };
  const Case cases[] = {
      {IMG_TYPE_BILEVEL, 0, {0, 1, 5, 255, 6, 7, 255, 12}},
      {IMG_TYPE_GREYS, 0, {0, 1, 2, 14, 15, 5, 255, 6, 7, 8, 9, 10, 11, 255, 12}},
      {IMG_TYPE_INDEXED, 0, {0, 1, 15, 5, 255, 6, 7, 8, 9, 10, 11, 255, 12}},
      {IMG_TYPE_INDEXED, 2, {0, 1, 5, 255, 6, 7, 255, 12}},
      {IMG_TYPE_FULLCOLOR, 0, {0, 1, 14, 15, 5, 255, 6, 7, 8, 9, 255, 12}},
      {IMG_TYPE_LAYERED, 0, {0, 1, 2, 3, 4, 13, 14, 15, 16, 5, 255, 6, 7, 8, 9, 255, 12}},
  };
  for (const Case& c : cases) {
    Image.image_type = static_cast<uint8_t>(c.type);
    Image.n_colorways = static_cast<int16_t>(c.ways);
    Dw.settings.func = DW_MODE_NOISE;
    GC_SetFuncList();
    EXPECT_EQ(list_ids, c.ids) << "type " << c.type << " ways " << c.ways;
    EXPECT_EQ(list_selected, PositionOf(DW_MODE_NOISE));
    EXPECT_EQ(std::string(GC_Labels[0]), MSX[380]);
  }
  // A mode the list does not show falls back to the normal mode.
  Image.image_type = IMG_TYPE_INDEXED;
  Image.n_colorways = 1;
  Dw.settings.func = DW_MODE_SMOOTH;
  GC_SetFuncList();
  EXPECT_EQ(Dw.settings.func, DW_MODE_NORMAL);
  EXPECT_EQ(list_selected, 0);
}

// Every control event changes its own setting and installs the result.
TEST_F(PanelTest, ControlEventsChangeTheirSettingAndInstallIt) {
  Dw.settings.func = DW_MODE_NOISE;
  GC_SetFuncList();
  const int before = redraws;
  GC_OnControl(GC_FUNCS, PositionOf(DW_MODE_CLEAN));
  EXPECT_EQ(Dw.settings.func, DW_MODE_CLEAN);
  EXPECT_EQ(PenDraw, P_conv);      // the clean mode is installed
  EXPECT_GT(redraws, before);      // and the panel redrawn by the install
  EXPECT_EQ(ctl[GC_CLEAN].shown, 1);
  EXPECT_EQ(ctl[GC_NOISE].shown, 0);
  GC_OnControl(GC_FUNCS, PositionOf(DW_MODE_NORMAL));
  EXPECT_EQ(Dw.settings.func, DW_MODE_NORMAL);
  EXPECT_NE(PenDraw, P_conv);

  // Each option control: its value, the memory deselected, the mode installed.
  struct Case {
    int id, chosen, want;
    int (*read)();
  };
  const Case cases[] = {
      {GC_TEXTURE, 1, 1, [] { return int{Dw.settings.texture}; }},
      {GC_RADIUS, 3, 4, [] { return int{Dw.settings.radius}; }},
      {GC_CLEAN, 2, 2, [] { return int{Dw.settings.clean}; }},
      {GC_MASKS, 2, 2, [] { return int{Dw.settings.masks}; }},
      {GC_NOISE, 5, 5, [] { return int{NoiseMode}; }},
      {GC_EDGE, 1, 1, [] { return int{EdgeMode}; }},
      {GC_OPS_FUNC, 3, 3, [] { return QOPS_func; }},
      {GC_RESERVE, 0, 1, [] { return int{Dw.settings.reserve}; }},
      {GC_RESERVE, 0, 0, [] { return int{Dw.settings.reserve}; }},
  };
  for (const Case& c : cases) {
    GC_mem = 5;
    const int installs = redraws;
    GC_OnControl(c.id, c.chosen);
    EXPECT_EQ(c.read(), c.want) << c.id;
    EXPECT_GT(redraws, installs) << c.id;
    if (c.id != GC_OPS_FUNC) {
      EXPECT_EQ(GC_mem, 0) << c.id;
    }
  }
  popup_answer = 2;
  GC_OnControl(GC_DOTS, 0);
  EXPECT_EQ(Dw.settings.spray_size, 3);
  EXPECT_EQ(ctl[GC_DOTS].text, "x3");
  popup_answer = -1;  // nothing chosen: unchanged
  GC_OnControl(GC_DOTS, 0);
  EXPECT_EQ(Dw.settings.spray_size, 3);
}

// The pressure targets: each with its range and the range edits placed for it.
TEST_F(PanelTest, PressureTargetsSetTheirRangeAndLayout) {
  struct Case {
    int id, target, lo, hi, x288, y288, x290, width, marker, hidden;
  };
  Dw.settings.func = DW_MODE_NORMAL;
  const Case cases[] = {
      {GC_P_SIZE, 2, 1, 250, 52, 45, 52, 45, GC_P_SIZE, GC_SIZE},
      {GC_P_SPRAY, 3, 0, 100, 279, 5, 314, 35, GC_P_SPRAY, GC_SPRAY},
      {GC_PATTERN, 6, 0, 100, 279, 30, 314, 35, GC_P_PATTERN, GC_PATTERN + GC_EDIT},
      {GC_P_SOFTNESS, 8, 0, 100, 279, 55, 314, 35, GC_P_SOFTNESS, GC_SOFTNESS},
      {GC_P_OPACITY, 4, 0, 100, 279, 80, 314, 35, GC_P_OPACITY, GC_OPACITY},
      {GC_P_DENSITY, 7, 0, 100, 279, 110, 314, 35, GC_P_DENSITY, GC_DENSITY},
  };
  for (const Case& c : cases) {
    GC_OnControl(c.id, 0);
    EXPECT_EQ(Dw.settings.pressure_target, c.target);
    EXPECT_EQ(P_min, c.lo);
    EXPECT_EQ(P_max, c.hi);
    EXPECT_EQ(Dw.settings.pressure_min, c.lo) << c.target;
    EXPECT_EQ(Dw.settings.pressure_max, c.hi) << c.target;
    EXPECT_EQ(ctl[GC_P_MIN].shown, 1);
    EXPECT_EQ(ctl[GC_P_MIN].x, c.x288);
    EXPECT_EQ(ctl[GC_P_MIN].y, c.y288);
    EXPECT_EQ(ctl[GC_P_MAX].x, c.x290);
    EXPECT_EQ(ctl[GC_P_MIN].width, c.width);
    EXPECT_EQ(ctl[c.marker].shown, 1) << c.target;
    EXPECT_EQ(ctl[c.hidden].shown, 0) << c.target;
  }
  // The size target empties the preview square: no pen is drawn.
  GC_OnControl(GC_P_SIZE, 0);
  EXPECT_EQ(ctl[GC_ASPECT].shown, 0);
  EXPECT_EQ(ctl[GC_MIN_LABEL].shown, 1);
  const int drawn = pens_drawn;
  GC_DrawPen(1);
  EXPECT_EQ(pens_drawn, drawn);
  // The radius in a filter mode: the list gives way to the range edits.
  Dw.settings.func = DW_MODE_SMOOTH;
  GC_OnControl(GC_P_RADIUS, 0);
  EXPECT_EQ(P_min, 1);
  EXPECT_EQ(P_max, 7);
  EXPECT_EQ(ctl[GC_RADIUS].shown, 0);
  EXPECT_EQ(ctl[GC_P_MIN].x, 197);
  EXPECT_EQ(ctl[GC_P_MAX].x, 245);
  EXPECT_EQ(ctl[GC_P_MIN].width, 48);
  // Off: the range edits go, the bars come back.
  GC_OnControl(GC_P_OFF, 0);
  EXPECT_EQ(Dw.settings.pressure_target, 0);
  EXPECT_EQ(ctl[GC_P_MIN].shown, 0);
  EXPECT_EQ(ctl[GC_SIZE].shown, 1);
  EXPECT_EQ(ctl[GC_RADIUS].shown, 1);
}

TEST_F(PanelTest, TypedPressureRangeStaysInTheTargetsRange) {
  GC_OnControl(GC_P_OPACITY, 0);
  GC_OnEditReturn(GC_P_MIN, 30);
  EXPECT_EQ(Dw.settings.pressure_min, 30);
  GC_OnEditReturn(GC_P_MAX, 20);  // the minimum follows down
  EXPECT_EQ(Dw.settings.pressure_max, 20);
  EXPECT_EQ(Dw.settings.pressure_min, 20);
  GC_OnEditReturn(GC_P_MIN, 60);  // the maximum follows up
  EXPECT_EQ(Dw.settings.pressure_max, 60);
  GC_OnEditReturn(GC_P_MAX, 300);  // outside 0..100: unchanged
  GC_OnEditReturn(GC_P_MIN, -5);
  EXPECT_EQ(Dw.settings.pressure_min, 60);
  EXPECT_EQ(Dw.settings.pressure_max, 60);
  GC_OnControl(GC_P_SIZE, 0);
  GC_OnEditReturn(GC_P_MIN, 0);  // below 1 pixel
  EXPECT_EQ(Dw.settings.pressure_min, 1);
  GC_OnEditReturn(GC_P_MAX, 250);
  EXPECT_EQ(Dw.settings.pressure_max, 250);
  EXPECT_EQ(ctl[GC_P_MAX].text, "250");
}

// Percentages typed and sliders dragged: stored bytes, shown percentages.
TEST_F(PanelTest, PercentagesSlidersAndBars) {
  GC_mem = 3;
  GC_OnEditReturn(GC_OPACITY + GC_EDIT, 50);
  EXPECT_EQ(Dw.settings.opacity, 128);
  EXPECT_EQ(ctl[GC_OPACITY].value, 128);
  EXPECT_EQ(ctl[GC_OPACITY + GC_EDIT].text, "50");
  EXPECT_EQ(GC_mem, 0);
  GC_OnEditReturn(GC_SPRAY + GC_EDIT, 400);  // limited to 255
  EXPECT_EQ(Dw.settings.spray, 255);
  GC_OnEditReturn(GC_SOFTNESS + GC_EDIT, 20);
  EXPECT_EQ(Dw.settings.softness, 51);
  // Dragging changes the value and its edit, nothing else yet.
  GC_mem = 3;
  GC_OnScroll(GC_PATTERN, 100, 1);
  EXPECT_EQ(Dw.settings.pattern, 100);
  EXPECT_EQ(ctl[GC_PATTERN + GC_EDIT].text, "39");
  EXPECT_EQ(GC_mem, 3);
  GC_OnScroll(GC_PATTERN, 102, 0);
  EXPECT_EQ(GC_mem, 0);
  GC_OnScroll(GC_ASPECT, 20, 0);
  EXPECT_DOUBLE_EQ(Dw.settings.aspect, 0.5);
  GC_OnScroll(GC_SIZE, 30, 0);
  EXPECT_EQ(Dw.settings.size, 30);
  EXPECT_EQ(Dw.pen.height, 30);  // the pen is rebuilt
  EXPECT_EQ(Dw.pen.width, 15);
  EXPECT_EQ(size_text, "15,30");
}

// The density of a bilevel image picks its colour.
TEST_F(PanelTest, DensityOfABilevelImagePicksTheColour) {
  Image.image_type = IMG_TYPE_BILEVEL;
  GC_OnEditReturn(GC_DENSITY + GC_EDIT, 60);
  EXPECT_EQ(Dw.settings.density, 153);
  EXPECT_EQ(Dw.color, 1u);
  GC_OnScroll(GC_DENSITY, 100, 0);
  EXPECT_EQ(Dw.color, 0u);
}

TEST_F(PanelTest, MemoriesStoreRecallAndRefuseBadOnes) {
  Dw.settings.size = 17;
  Dw.settings.func = DW_MODE_TEXTURE;
  Dw.settings.dash[0] = 3;
  Dw.settings.dash[1] = 2;
  Dw.settings.dash_on = 1;
  SH_Inp->state = XS_CONTROL;
  GC_OnControl(243, 0);  // stores memory 3
  SH_Inp->state = 0;
  EXPECT_EQ(GC_mem, 3);
  EXPECT_EQ(ctl[243].value, 1);
  EXPECT_EQ(ctl[241].value, 0);
  DrawSettings stored;
  std::memcpy(&stored, Cfg.draw_memories[2], sizeof stored);
  EXPECT_EQ(stored.used, 1);
  EXPECT_EQ(stored.size, 17);

  // Any change deselects; a recall brings everything back, dash mask too.
  GC_OnScroll(GC_SIZE, 40, 0);
  EXPECT_EQ(GC_mem, 0);
  Dw.settings.dash[0] = 0;
  GC_OnControl(243, 0);
  EXPECT_EQ(GC_mem, 3);
  EXPECT_EQ(Dw.settings.size, 17);
  EXPECT_EQ(Dw.settings.func, DW_MODE_TEXTURE);
  EXPECT_EQ(Dw.dash_period, 5);
  EXPECT_EQ(Dw.pen.width, 17);

  // A plain click on the selected memory changes nothing.
  Dw.settings.size = 9;
  GC_Memory(243);
  EXPECT_EQ(Dw.settings.size, 9);
  EXPECT_EQ(GC_mem, 3);

  // An empty memory deselects every button.
  GC_Memory(250);
  EXPECT_EQ(GC_mem, 0);
  for (int k = 241; k <= 256; ++k) EXPECT_EQ(ctl[k].value, 0) << k;

  // A memory whose mode the image type lacks falls back to normal, as does
  // one whose mode the table does not hold.
  Image.image_type = IMG_TYPE_BILEVEL;
  GC_Memory(243);
  EXPECT_EQ(Dw.settings.func, DW_MODE_NORMAL);
  EXPECT_EQ(Dw.settings.size, 17);
  DrawSettings unknown = stored;
  unknown.func = 99;
  unknown.size = 23;
  std::memcpy(Cfg.draw_memories[6], &unknown, sizeof unknown);
  GC_Memory(247);
  EXPECT_EQ(GC_mem, 7);
  EXPECT_EQ(Dw.settings.func, DW_MODE_NORMAL);
  EXPECT_EQ(Dw.settings.size, 23);

  // Memories from a damaged preferences file are not recalled.
  struct Bad {
    const char* what;
    void (*spoil)(DrawSettings&);
  };
  const Bad bad[] = {
      {"angle", [](DrawSettings& m) { m.angle = NAN; }},
      {"size", [](DrawSettings& m) { m.size = 0; }},
      {"aspect", [](DrawSettings& m) { m.aspect = 7.0; }},
      {"radius", [](DrawSettings& m) { m.radius = 9; }},
      {"used", [](DrawSettings& m) { m.used = 7; }},
  };
  for (const Bad& b : bad) {
    DrawSettings m = stored;
    b.spoil(m);
    std::memcpy(Cfg.draw_memories[5], &m, sizeof m);
    Dw.settings.size = 11;
    GC_Memory(0);
    GC_Memory(246);
    EXPECT_EQ(GC_mem, 0) << b.what;
    EXPECT_EQ(Dw.settings.size, 11) << b.what;
  }
}

// The pen preview against masks computed from the pen's geometry alone.
TEST_F(PanelTest, PreviewShowsThePen) {
  struct Case {
    int size;
    double aspect;
    int x0, y0, x1, y1;  // the black box, inclusive
  };
  const Case cases[] = {
      {30, 1.0, 25, 25, 54, 54},     // 30 x 30 centred on (39, 39) by its pixel (14, 14)
      {31, 0.5, 32, 24, 46, 54},     // 15 x 31, centre pixel (7, 15)
      {1, 1.0, 39, 39, 39, 39},
      {200, 1.5, 0, 20, 79, 59},     // 200 x 100 scaled by 2.5 to 80 x 40
      {160, 1.0, 0, 0, 79, 79},      // 160 x 160 scaled by 2
  };
  Dw.settings.shape = DW_PEN_RECTANGLE;
  for (const Case& c : cases) {
    Dw.settings.size = static_cast<uint16_t>(c.size);
    Dw.settings.aspect = c.aspect;
    GC_DrawPen(1);
    int wrong = 0;
    for (int y = 0; y < GC_PREVIEW; ++y)
      for (int x = 0; x < GC_PREVIEW; ++x) {
        const bool in = x >= c.x0 && x <= c.x1 && y >= c.y0 && y <= c.y1;
        wrong += GC_Preview[y * GC_PREVIEW + x] != (in ? 0u : 0xFFFFFFu);
      }
    EXPECT_EQ(wrong, 0) << "size " << c.size << " aspect " << c.aspect;
  }
  // A soft pen shows greys: 255 - coverage / 32, white at the edge.
  Dw.settings.size = 21;
  Dw.settings.aspect = 1.0;
  Dw.settings.shape = DW_PEN_ROUND;
  Dw.settings.softness = 128;
  GC_DrawPen(1);
  const uint32_t centre = GC_Preview[39 * GC_PREVIEW + 39];
  EXPECT_EQ(centre, (255u - (Dw.pen.shade[10 * 21 + 10] >> 5)) * 0x010101u);
  EXPECT_NE(GC_Preview[39 * GC_PREVIEW + 30], 0u);
  EXPECT_EQ(GC_Preview[39 * GC_PREVIEW + 28], 0xFFFFFFu);
  // An indexed image shows only black and white.
  Image.image_type = IMG_TYPE_INDEXED;
  GC_DrawPen(1);
  for (uint32_t p : GC_Preview) EXPECT_TRUE(p == 0 || p == 0xFFFFFFu);
  // Texts: the size, or width and height under an aspect; the angle in degrees.
  Dw.settings.softness = 0;
  Dw.settings.angle = 0.5;
  GC_DrawPen(1);
  EXPECT_EQ(size_text, "21");
  EXPECT_EQ(angle_text, "28");
}

TEST_F(PanelTest, PenRotateFollowsThePointerAroundThePreviewCentre) {
  EXPECT_DOUBLE_EQ(GC_PointerAngle(73, 47), M_PI / 2);
  EXPECT_DOUBLE_EQ(GC_PointerAngle(63, 57), 0.0);
  EXPECT_DOUBLE_EQ(GC_PointerAngle(53, 47), -M_PI / 2);
  Dw.settings.angle = 0.2;
  GC_RotateStart(73, 47);
  EXPECT_DOUBLE_EQ(Dw.settings.angle, 0.2);  // the press alone turns nothing
  GC_RotateMove(63, 57);
  EXPECT_DOUBLE_EQ(Dw.settings.angle, 0.2 - M_PI / 2);
  GC_RotateMove(63, 37);
  EXPECT_DOUBLE_EQ(Dw.settings.angle, 0.2 + M_PI / 2);
  EXPECT_EQ(angle_text, std::to_string(static_cast<int>(57.2957795132 * (0.2 + M_PI / 2))));
  // The click: option in the preview rotates, the reset icon straightens.
  GC_OnClick(50, 40, 1);
  EXPECT_EQ(rotations, 1);
  GC_OnClick(10, 90, 0);
  EXPECT_EQ(Dw.settings.angle, 0.0);
}

// The pen size typed while a tool runs reaches the pen, the bar and the preview.
TEST_F(PanelTest, TypedPenSizeReachesThePanel) {
  Dw.settings.shape = DW_PEN_RECTANGLE;
  Dw.settings.size = 7;
  const int keys[] = {'1', '2', '5'};
  for (int i = 0; i < 3; ++i) {
    SH_Inp->time = 1000 + 100 * i;
    EXPECT_EQ(ModifyDrawCursor(keys[i]), 1);
  }
  SH_Inp->time = 0;
  EXPECT_EQ(Dw.settings.size, 125);
  EXPECT_EQ(Dw.pen.width, 125);
  EXPECT_EQ(ctl[GC_SIZE].value, 80);
  EXPECT_EQ(size_text, "125");
  // 125 pixels are shown scaled to 80: the whole square is black.
  EXPECT_EQ(GC_Preview[0], 0u);
  EXPECT_EQ(GC_Preview[GC_PREVIEW * GC_PREVIEW - 1], 0u);
}

TEST_F(PanelTest, AreaModeHidesTheDrawingControls) {
  GC_SetMode(1);
  EXPECT_EQ(ctl[GC_FUNCS].shown, 0);
  EXPECT_EQ(ctl[GC_SIZE].shown, 0);
  EXPECT_EQ(ctl[GC_PRESSURE].enabled, 0);
  EXPECT_EQ(ctl[250].enabled, 0);
  EXPECT_EQ(ctl[GC_DENSITY].shown, 0);
  EXPECT_EQ(ctl[GC_SOFT_UNIT].text, "mm");
  EXPECT_EQ(ctl[GC_SOFTNESS].shown, 1);
  const int drawn = pens_drawn;
  GC_DrawPen(1);
  EXPECT_EQ(pens_drawn, drawn);
  EXPECT_EQ(ramp_count, 0);  // no ramp under the hidden slider
  GC_SetMode(0);
  EXPECT_EQ(ctl[GC_FUNCS].shown, 1);
  EXPECT_EQ(ctl[GC_SOFT_UNIT].text, "%");
  EXPECT_EQ(ctl[GC_DENSITY].shown, 1);  // greys show the ramp
  EXPECT_EQ(ramp_count, GC_RAMP);
  Dw.settings.func = DW_MODE_CLEAN;
  GC_UpdateFunc();
  EXPECT_EQ(ctl[GC_DENSITY].shown, 0);
  EXPECT_EQ(ramp_count, 0);
}

// With an active area the spray, pattern, softness and opacity controls edit
// the area's placing values; density and Dw's own values stay.
TEST_F(PanelTest, AreaModeEditsTheActiveArea) {
  ImageRec& a = A[0];
  a.area.spray = a.area.pattern = a.area.density = 255;
  a.area.softness = 0;
  Next_area = 1;
  Active_area = 0;
  const DrawSettings before = Dw.settings;
  GC_SetMode(1);
  GC_OnScroll(GC_OPACITY, 128, 0);
  GC_OnScroll(GC_SPRAY, 100, 0);
  GC_OnScroll(GC_PATTERN, 90, 0);
  GC_OnScroll(GC_SOFTNESS, 51, 0);
  EXPECT_EQ(a.area.density, 128);
  EXPECT_EQ(a.area.spray, 100);
  EXPECT_EQ(a.area.pattern, 90);
  EXPECT_EQ(a.area.softness, 51);
  EXPECT_EQ(Dw.settings.opacity, before.opacity);
  EXPECT_EQ(Dw.settings.spray, before.spray);
  EXPECT_EQ(Dw.settings.softness, before.softness);
  Active_area = -1;
  Next_area = 0;
  GC_SetMode(0);
  a = ImageRec{};
}

// Closed, the panel touches no control; the pen is still built.
TEST_F(PanelTest, ClosedPanelStillBuildsThePen) {
  GraphicContext(4);
  ctl.clear();
  Dw.settings.size = 12;
  Dw.settings.shape = DW_PEN_RECTANGLE;
  GC_DrawPen(1);
  GC_UpdateFunc();
  GC_UpdateValues();
  GC_UpdateColors();
  GC_SetFuncList();
  EXPECT_TRUE(ctl.empty());
  EXPECT_EQ(Dw.pen.width, 12);
  GraphicContext(7);  // toggles open again
  EXPECT_EQ(GC_Open, 1);
  EXPECT_EQ(Cfg.win_graphic_context.open, 1);
  EXPECT_EQ(Cfg.win_graphic_context.width, 515);
}

// Layered images: the colour box or ramp from the selected layers' tones.
TEST_F(PanelTest, LayeredColoursAndTheOpsLayers) {
  layertest::NewLayered(8, 8, 4, 5);
  Image.state = IMG_STATE_SAVED;
  std::memset(Dw.selected, 0, sizeof Dw.selected);
  Dw.selected[1] = Dw.selected[2] = 1;
  Dw.tones[1] = Dw.tones[2] = 51;
  GC_UpdateColors();
  EXPECT_EQ(Dw.settings.density, 51);
  EXPECT_EQ(ctl[GC_DENSITY].shown, 1);
  EXPECT_EQ(ctl[GC_COLOR].shown, 0);
  EXPECT_EQ(GC_Ramp[0], 0xFFFFFFu);
  Dw.tones[2] = 102;
  Dw.tones[3] = 255;
  GC_UpdateColors();
  EXPECT_EQ(ctl[GC_COLOR].shown, 1);
  EXPECT_EQ(ctl[GC_COLOR].text, "20,40,100");
  Dw.settings.func = DW_MODE_OPS;
  QOPS_res = 9;
  QOPS_op1 = 0;
  GC_UpdateColors();
  EXPECT_EQ(QOPS_res, 3);
  EXPECT_EQ(ctl[GC_OPS_RES].text, "3");
  EXPECT_EQ(ctl[GC_OPS_OP1].text, "S");
  Dw.settings.func = DW_MODE_NORMAL;
  GC_UpdateFunc();
  EXPECT_EQ(ctl[GC_RESERVE].shown, 1);
}

}  // namespace

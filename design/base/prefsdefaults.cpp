// The preferences' defaults and the screen size they are laid out for.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "design/base/prefs.h"

// Fills the global preferences record with its defaults; the window position uses the screen size
// at the time of the call.
int32_t SCREEN_WIDTH = 1280, SCREEN_HEIGHT = 1024;

void PrefsDefaults() {
  // Any field not assigned below stays zero.
  std::memset(&Cfg, 0, sizeof Cfg);
  Cfg.version = PREFS_VERSION;
  Cfg.flags = PREFS_DEFAULT_FLAGS;
  Cfg.main_width = 1000;
  Cfg.main_height = 700;
  // Centres the window: 1280 x 1024 gives (140, 162), and a screen narrower than 1000 gives a
  // negative x.
  Cfg.main_x = static_cast<int16_t>((SCREEN_WIDTH - 1000) / 2);
  Cfg.main_y = static_cast<int16_t>((SCREEN_HEIGHT - 700) / 2);
  Cfg.unit_in_system = 1;
  for (PrefsWindowRec* w : {&Cfg.win_coords, &Cfg.win_current_color, &Cfg.win_graphic_context}) {
    w->open = 1;
    w->flags = 1;
  }
  Cfg.win_atlas.flags = 2;
  Cfg.mask_color_2 = 0x00FF00FF;
  for (int i = 0; i < 256; ++i) {
    // Both curves run from 0 to 255, truncating: i = 128 gives 42 here, 64 in the tone curve.
    Cfg.pressure_curve[i] = static_cast<uint8_t>(255.0 * std::pow(i / 255.0, 2.6));
    Cfg.tone_curve[i] = static_cast<uint8_t>(255.0 * std::pow(i / 255.0, 2.0));
  }
  std::snprintf(Cfg.caption, sizeof Cfg.caption, "%s", "$n printed using Velmora III");
  Cfg.text_mm = 3;
  Cfg.caption_pos = 1;
  Cfg.box_flags = static_cast<uint8_t>((2 << PRINT_BOXES_POS_SHIFT) | (2 << PRINT_BOXES_LABEL_SHIFT));
  Cfg.box_w = 20.0;
  Cfg.box_h = 15.0;
  Cfg.gap_x = 2.0;
  Cfg.gap_y = 2.0;
}

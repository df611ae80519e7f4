// The rules of the three tonal selection methods of the separation tool, as
// plain functions over the palette and small state records: the hue wheel,
// the channel sliders and the colour-model plot. Their windows bind them.
// Private to design/separations.
#pragma once

#include <cstdint>
#include <vector>

#include "design/separations/dq_internal.h"

struct ColorEntry;
struct ColorModelEntry;

// A colour word 0x00BBGGRR of hsv_to_rgb (h, s, v), each component times 255
// truncated.
uint32_t DQ_HsvWord(float h, float s, float v);

// ---------------------------------------------------------------------------
// Hue wheel

namespace dqwheel {
constexpr int kCentre = 82;
}
// Angle (degrees clockwise, 0..359) and distance of a window point from the
// wheel's centre.
int DQ_WheelAngle(int x, int y);
double DQ_WheelDistance(int x, int y);
// The handle under a press: 0 none, 1 hue, 2 a width handle.
int DQ_WheelPick(const DqHueSettings& s, int x, int y);
// A drag of handle mode (1 hue, 2 width) to the window point.
void DQ_WheelDrag(DqHueSettings* s, int mode, int x, int y);
// The list over the palette (index order, tones 1..255), Cmap_AutoSep bytes
// into autosep (one per colour, may be null) and the pure hue as the ink.
void DQ_WheelList(const DqHueSettings& s, const ColorEntry* colors, const ColorModelEntry* model, uint32_t n,
                  std::vector<DqEntry>* list, uint8_t* autosep, uint8_t ink[3]);

// ---------------------------------------------------------------------------
// Channel sliders

namespace dqsliders {
constexpr int kPlanes = 14;
constexpr int kSliders = 8;
// The plane each slider weighs: R G B C M Y W K.
constexpr int kSliderPlane[kSliders] = {0, 4, 8, 6, 10, 2, 12, 13};
constexpr const char* kLabels[kSliders] = {"R", "G", "B", "C", "M", "Y", "W", "K"};
}  // namespace dqsliders
// The fourteen planes of a colour.
void DQ_Planes(int r, int g, int b, uint8_t planes[dqsliders::kPlanes]);
// Base colour word of plane i.
uint32_t DQ_PlaneColor(int i);
// The list (index order, tones 1..255) and the autosep bytes; planes holds
// kPlanes bytes per colour, colour by colour.
void DQ_SliderList(const DqSliderSettings& s, const uint8_t* planes, uint32_t n, std::vector<DqEntry>* list,
                   uint8_t* autosep);

// ---------------------------------------------------------------------------
// Colour-model plot

// Defaults of a first opening (colour groups: rectangles).
void DQ_PlotDefaults(DqPlotSettings* s, int groups);
// Trapezoids of a reference picked in the image.
void DQ_PlotPickDefaults(DqPlotSettings* s, int groups);
// H, S, V of the reference colour; offsets limited; the bar positions.
void DQ_PlotDerive(DqPlotSettings* s, DqPlotView* view);
// The selection: list (every selected colour, index order, with its tone
// also when 0) and autosep bytes.
void DQ_PlotList(const DqPlotSettings& s, int tone_mode, const ColorModelEntry* model, uint32_t n,
                 std::vector<DqEntry>* list, uint8_t* autosep);
// A drag of corner k (1..12) to window x.
void DQ_PlotDrag(DqPlotSettings* s, const DqPlotView& view, int k, int x, int groups);

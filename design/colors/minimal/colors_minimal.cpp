// MINIMAL BODIES of the colour editing calls the rest of the tree makes today,
// standing in until colour editing is built: the panels do not exist, and no
// curve file is read. Remove each body when its part of colour editing lands.
#include "design/colors/colors.h"

void CurrentColor(int, int) {}
void ZK_ColorTable(int) {}

// No curve is read: the caller keeps its own curve.
int CC_GetCurve(const char*, uint8_t*) { return 0; }

// No colour picker yet: every picking is cancelled and the colour stays.
int ColorPanel(ColorwayFunc, ChartEntry*) { return 0; }
// The keys of the event layer: no colour table panel, no protection table
// change and no highlight to toggle until those parts land.
int TonesProtection(int, int) { return 0; }
int FullColorTable(int) { return 0; }
void ColorTable_Scroll() {}

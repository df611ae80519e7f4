// MINIMAL BODIES of the colour editing calls not built yet: the colour picker,
// the tones protection dialog and the full colour table of full-colour
// images. Remove each body when its part of colour editing lands.
#include "design/colors/colors.h"

// No colour picker yet: every picking is cancelled and the colour stays.
int ColorPanel(ColorwayFunc, ChartEntry*) { return 0; }
// No tones protection dialog and no full colour table yet: the keys that open
// them change nothing.
int TonesProtection(int, int) { return 0; }
int FullColorTable(int) { return 0; }

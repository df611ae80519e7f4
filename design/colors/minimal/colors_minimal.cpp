// MINIMAL BODIES of the colour editing calls not built yet: the colour picker
// and the full colour table of full-colour images. Remove each body when its
// part of colour editing lands.
#include "design/colors/colors.h"

// No colour picker yet: every picking is cancelled and the colour stays.
int ColorPanel(ColorwayFunc, ChartEntry*) { return 0; }
// No full colour table yet: the key that opens it changes nothing.
int FullColorTable(int) { return 0; }

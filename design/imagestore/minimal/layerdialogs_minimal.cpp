// MINIMAL BODIES of the layer dialogs, standing in until they are built: no
// dialog opens and the layers stay as they are. Remove this file when the
// layer property dialogs land.
#include "design/imagestore/layers.h"

int LayerProperties(int) { return 0; }
int ClearLayersOverlay(int) { return 0; }

// Importing foreign images: what the importer's tests and the file manager
// share with it.
#pragma once

#include "design/base/globals.h"
#include "zef/zef.h"

// The source of the last import (shown and proposed by Save As with ".xpf");
// empty when the design was not imported.
extern char ZK_ImportedName[GL_IMAGE_PATH_SIZE];

// Checks a foreign header before the open design is given up: 0, or the
// library's error number (ZEF_ERR_DAMAGED, ZEF_ERR_LIMIT) for sizes, colour,
// layer and colourway counts, levels and channel bytes that cannot be taken.
int ZK_CheckImportHeader(const ZefImageInfo& header);

// The source's name with its extension replaced by ".xpf" (added when it has
// none) into out; "" when it does not fit.
void ZK_ProposeNativeName(const char* source, char* out, size_t size);

// A design detected as greys stays greys only with the 256 greys from white
// to black in order; any other is converted to greys (a loaded or imported
// design's last step).
void ZK_KeepGreyRamp();

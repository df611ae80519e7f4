// Moved into the design base; kept so that existing includes go on working.
#pragma once

#include "design/base/globals.h"

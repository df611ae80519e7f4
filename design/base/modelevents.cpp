// The table of change notices; see modelevents.h. Owns only the table itself.
#include "design/base/modelevents.h"

ModelEventsRec ModelEvents;

// Change notices: the table through which the image store and the other lower
// layers tell the subsystems above them of a change to the model (palette,
// colours appended or moved, image replaced or resized, graphic context,
// emergency save). Each owner fills its entries at start-up; an empty entry
// means its owner is not built, and a caller whose change would leave the
// owner's data wrong then refuses the change.
#pragma once

struct ModelEventsRec {
  int reserved = 0;  // entries are added by their owners
};

extern ModelEventsRec ModelEvents;

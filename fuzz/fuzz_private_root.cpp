// Linked into every fuzz target: the process runs below a private root
// (testsupport/private_root.h), whatever VELMORA_ROOT said. Set before any
// other initialiser reads the environment; removed when the process ends
// normally. A target that needs a root of its own sets VELMORA_ROOT again in
// its initialiser.
#include "testsupport/private_root.h"

namespace {

__attribute__((constructor(101))) void EnterPrivateRoot() { PrivateRootEnter("velmora-fuzz", false); }
__attribute__((destructor(101))) void LeavePrivateRoot() { PrivateRootLeave(); }

}  // namespace

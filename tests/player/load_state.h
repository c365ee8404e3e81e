// The player as a freshly loaded program has it, for tests that run the core
// more than once in one process.
#pragma once

#include "player/control.h"

namespace playertest {

// The shared state record, the control flags and PlayerLink at their
// load-time values: the control interface's own reset.
inline void ResetPlayerState() { ResetPlayerToLoadState(); }

}  // namespace playertest

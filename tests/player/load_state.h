// The player as a freshly loaded program has it, for tests that run the core
// more than once in one process.
#pragma once

#include "player/control.h"
#include "player/engine.h"
#include "player/state.h"

namespace playertest {

// The shared state record, the control flags and PlayerLink at their load-time values.
inline void ResetPlayerState() {
    player = PlayerState{};
    moduleLoaded = 0;
    musicPlaying = 0;
    mixerSetting = 1;
    PlayerLink = PlayerLinkRecord{};
}

}  // namespace playertest

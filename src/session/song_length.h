// The song's length by the player's own clock: music time from the start to
// the end that loops sets, capped; found by playing the module on a machine
// without a card, as fast as it goes.
#pragma once

#include <cstdint>
#include <optional>

#include "session/machine_setup.h"
#include "session/module_report.h"
#include "session/play_item.h"
#include "session/play_session.h"

namespace session {

struct SongLength {
    double seconds = 0;  // heard: from the start position on
    bool ended = false;  // the song came round (not the cap)
    bool reached = true; // the start position was reached
    double skippedSeconds = 0;  // before the start position
};

// nullopt when the module does not load (the loader's code in *loadError).
// With a start position, the length from there on.
std::optional<SongLength> MeasureSong(const PlayItem& item, unsigned loops, double capSeconds,
                                      const MachineOptions& machine,
                                      std::optional<StartPosition> start = std::nullopt, bool card = false,
                                      uint16_t* loadError = nullptr);

// The loader's code for the module on a machine so set up (0: it loads),
// found by loading it on one without a card.
uint16_t LoadErrorOf(const PlayItem& item, const MachineOptions& machine);

// The length as the module report takes it (from the song's start).
std::optional<PlayedLength> Played(const std::optional<SongLength>& length);

}  // namespace session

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
// With a start position, the length from there on. machine::RunStopped when
// the measuring stop (see SetMeasuringStop) asks for the end.
std::optional<SongLength> MeasureSong(const PlayItem& item, unsigned loops, double capSeconds,
                                      const MachineOptions& machine,
                                      std::optional<StartPosition> start = std::nullopt, bool card = false,
                                      uint16_t* loadError = nullptr);

// What the measuring runs poll (every pollQuantumNs of virtual time) to end
// at once: the process's stop signals; none, they run to their end.
void SetMeasuringStop(bool (*requested)());

// The loader's code for the module on a machine so set up (0: it loads),
// found by loading it on one without a card.
uint16_t LoadErrorOf(const PlayItem& item, const MachineOptions& machine);

// Where a module is heard from for a start position or a subsong (0: the
// song from order 0): the start's order is played from the first order of
// the song that holds it; a subsong alone is heard from its first order.
// nullopt for neither, or a subsong the module does not have.
std::optional<StartPosition> StartIn(const ModuleReport& report, std::optional<StartPosition> start,
                                     std::optional<unsigned> subsong);

// The length as the module report takes it (from the song's start).
std::optional<PlayedLength> Played(const std::optional<SongLength>& length);

}  // namespace session

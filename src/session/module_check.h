// What a front end says of a module file before it plays it, in the words
// `retrace play` uses: the line refusing it, or the warnings about what its
// header says and the effects it uses, and the note on its length where this
// player's differs from the trackers'.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "session/machine_setup.h"
#include "session/module_header.h"

namespace session {

struct ModuleCheck {
    std::string refusal;                // why it is not played; empty when it is
    std::vector<std::string> warnings;  // one line each, as `retrace play` says them after "warning: "
    std::string lengthNote;             // see LengthNote(); empty when none
    std::string description;            // Describe(): "name (tag, n channels, "title")"; empty when refused
    ModuleFileInfo info;                // title, tag, channels, song length
    // The song's length as `retrace play` plays it (one play, the default
    // cap): seconds, and whether it came round; none when it did not load.
    std::optional<double> seconds;
    bool ended = false;
};

// The file at path, named `shown` in every line, as `retrace play shown`
// checks it with loops and cap at their defaults (one play, 1800 s): its
// length is found by playing it on a machine without a card.
ModuleCheck CheckForPlay(const std::filesystem::path& path, const std::string& shown, const MachineOptions& machine);

}  // namespace session

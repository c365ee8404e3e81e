// What both front ends say of a module: its description, the line before it
// plays, the warnings about what its header says and the effects it uses,
// and why it did not load. Names from outside go through PrintableName.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "session/machine_setup.h"
#include "session/play_item.h"
#include "session/song_length.h"

namespace session {

// "name (tag, n channels, "title")"
std::string Describe(const PlayItem& item);
// The line before a play: Describe(), the orders and patterns, the subsong
// played (1 the song from order 0; none: the whole module), the length here
// and, where it differs, in trackers.
std::string Heading(const PlayItem& item, const std::optional<SongLength>& length,
                    std::optional<unsigned> subsong = std::nullopt);
// What the header says that the player will not, one line each (without the
// program's name and "warning: ").
std::vector<std::string> HeaderWarnings(const PlayItem& item);
// The effects the player ignores or plays otherwise, when worth a line.
std::optional<std::string> EffectsWarning(const PlayItem& item, const std::optional<SongLength>& length);
// One line for a module that did not load, by the loader's code.
std::string LoadFailure(const PlayItem& item, uint16_t code, const MachineOptions& options);

}  // namespace session

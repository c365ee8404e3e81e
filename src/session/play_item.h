// A module checked and ready to play, and the emulated PC it plays on.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "session/machine_setup.h"
#include "session/module_header.h"
#include "session/module_report.h"

namespace session {

// Where the module is, the bare name the player loads in its folder, and
// what its bytes say.
struct PlayItem {
    std::filesystem::path path;    // as given
    std::filesystem::path folder;  // absolute
    std::string name;
    ModuleFileInfo info;
    ModuleReport report;  // layout, samples, effects
    // The module's bytes when they are not a file as it is (unpacked, or
    // read from standard input): the player finds them under name.
    std::shared_ptr<const std::vector<uint8_t>> bytes;
};

// The emulated PC for a module: its folder as the current directory; with
// or without the card. A module under a tag of the M.K. layout that the
// player does not know reads as M.K. there.
std::unique_ptr<machine::Machine> MakePlayMachine(const PlayItem& item, const MachineOptions& options, bool card);

}  // namespace session

// The emulated PC of a run as a front end sets it up: its DOS current
// directory, environment and memory, and where its card sits.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "machine/machine.h"

namespace session {

constexpr uint32_t bytesPerKib = 1024;

struct MachineOptions {
    std::filesystem::path dataDir = ".";  // the DOS current directory
    // The machine's ULTRASND; nullopt: none in its environment.
    std::optional<std::string> ultrasnd;
    uint32_t heapBytes = machine::defaultHeapBytes;
    uint32_t conventionalBytes = machine::defaultConventionalBytes;
    // The card pans voice k as an Amiga places channel k (see Gf1Config).
    std::optional<unsigned> amigaPanPercent;
};

// Where the card sits: the port the player takes from ULTRASND when it is
// one of the card's jumper positions 210h-260h, else the factory 220h.
uint16_t MachineCardBase(const std::string& ultrasnd);
machine::MachineConfig MakeMachineConfig(const MachineOptions& options);
// One line when ULTRASND sends the player to a port where the machine's card
// does not sit (the run is then silent, as on a PC so set up); nullopt when
// the player finds the card.
std::optional<std::string> SilentCardWarning(const MachineOptions& options);

}  // namespace session

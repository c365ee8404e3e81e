// The emulated PC of a run as the command line sets it: one option group
// shared by every command.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "machine/machine.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace app {

constexpr uint32_t bytesPerKib = 1024;

struct MachineOptions {
    std::filesystem::path dataDir = ".";  // the DOS current directory
    // The machine's ULTRASND; nullopt: none in its environment.
    std::optional<std::string> ultrasnd;
    uint32_t heapBytes = machine::defaultHeapBytes;
    uint32_t conventionalBytes = machine::defaultConventionalBytes;
};

// Where the card sits: the port the player takes from ULTRASND when it is
// one of the card's jumper positions 210h-260h, else the factory 220h.
uint16_t MachineCardBase(const std::string& ultrasnd);
machine::MachineConfig MakeMachineConfig(const MachineOptions& options);
// One line when ULTRASND sends the player to a port where the machine's card
// does not sit (the run is then silent, as on a PC so set up); nullopt when
// the player finds the card.
std::optional<std::string> SilentCardWarning(const MachineOptions& options);

// --ultrasnd, --heap and --conventional-kib of one command.
class MachineOptionGroup {
public:
    void AddTo(CLI::App& command);
    // The options after the parse; ULTRASND inherited from this process's
    // environment unless --ultrasnd was given.
    MachineOptions Parsed() const;

    MachineOptions& Defaults() { return options_; }

private:
    MachineOptions options_;
    std::string ultrasnd_;
    CLI::Option* ultrasndOption_ = nullptr;
    uint32_t conventionalKib_ = machine::defaultConventionalBytes / bytesPerKib;
};

}  // namespace app

#include "app/machine_options.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>

#include "app/number_options.h"
#include "player/control.h"

namespace app {

namespace {

constexpr uint32_t mostHeapBytes = 16u << 20;
constexpr uint32_t mostConventionalKib = 640;
constexpr uint16_t lowestJumperPort = 0x210;
constexpr uint16_t highestJumperPort = 0x260;

}  // namespace

uint16_t MachineCardBase(const std::string& ultrasnd) {
    uint16_t port = CardBaseFromUltrasnd(ultrasnd.c_str(), machine::defaultCardBase);
    // The player's rule gives 200h + 16 x digit: 210h-260h are the jumpers.
    if (port < lowestJumperPort || port > highestJumperPort) return machine::defaultCardBase;
    return port;
}

std::optional<std::string> SilentCardWarning(const MachineOptions& options) {
    std::string value = options.ultrasnd.value_or("");
    uint16_t player = CardBaseFromUltrasnd(value.c_str(), machine::defaultCardBase);
    uint16_t card = MachineCardBase(value);
    if (player == card) return std::nullopt;
    char text[200];
    std::snprintf(text, sizeof text,
                  "retrace: warning: ULTRASND \"%s\" sends the player to port %Xh, where no card sits (the card "
                  "answers at %Xh; its jumpers are %Xh-%Xh): the run is silent",
                  value.c_str(), player, card, lowestJumperPort, highestJumperPort);
    return std::string(text);
}

machine::MachineConfig MakeMachineConfig(const MachineOptions& options) {
    machine::MachineConfig config;
    config.dos.currentDirectory = options.dataDir;
    config.dos.heapBytes = options.heapBytes;
    config.dos.conventionalBytes = options.conventionalBytes;
    if (options.ultrasnd) config.dos.environment["ULTRASND"] = *options.ultrasnd;
    config.cardBase = MachineCardBase(options.ultrasnd.value_or(""));
    return config;
}

void MachineOptionGroup::AddTo(CLI::App& command) {
    ultrasndOption_ =
        command.add_option("--ultrasnd", ultrasnd_, "The machine's ULTRASND (default: this shell's)")->type_name("VALUE");
    command.add_option("--heap", options_.heapBytes, "The program heap in bytes")
        ->type_name("BYTES")
        ->check(WholeNumberIn(0, mostHeapBytes, "bytes"))
        ->capture_default_str();
    command.add_option("--conventional-kib", conventionalKib_, "Conventional memory for DOS blocks, in KiB")
        ->type_name("N")
        ->check(WholeNumberIn(0, mostConventionalKib, "KiB"))
        ->capture_default_str();
}

MachineOptions MachineOptionGroup::Parsed() const {
    MachineOptions options = options_;
    if (ultrasndOption_ && ultrasndOption_->count() > 0) {
        options.ultrasnd = ultrasnd_;
    } else if (const char* inherited = std::getenv("ULTRASND")) {
        options.ultrasnd = std::string(inherited);
    }
    options.conventionalBytes = conventionalKib_ * bytesPerKib;
    return options;
}

}  // namespace app

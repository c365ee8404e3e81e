#include "session/machine_setup.h"

#include <cstdio>

#include "player/control.h"

namespace session {

namespace {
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
    config.card.amigaPanPercent = options.amigaPanPercent;
    return config;
}

}  // namespace session

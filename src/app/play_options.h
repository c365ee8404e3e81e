// What `retrace play` is asked to do.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "app/machine_options.h"
#include "app/output/audio_chain.h"

namespace app {

struct PlayOptions {
    std::vector<std::filesystem::path> files;  // played one after another
    unsigned loops = 1;         // plays of the song; 0: until the cap
    double capSeconds = 1800;   // music time per module at most
    double fadeSeconds = 0;     // fade-out before the cut (sound files)
    AudioOutputs audio;
    std::optional<std::filesystem::path> tickLog;
    MachineOptions machine;     // its dataDir is set for each module
};

}  // namespace app

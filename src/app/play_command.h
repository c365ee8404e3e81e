// `retrace play`: any module through the player and the emulated card, live
// (SDL2 audio, a status on the terminal) or rendered into sound files.
#pragma once

#include <memory>

#include "app/subcommand.h"

namespace app {

std::unique_ptr<Subcommand> AddPlayCommand(CLI::App& cli);

}  // namespace app

// `retrace demo`: the demo in a window, or headless into files.
#pragma once

#include <memory>

#include "app/subcommand.h"

namespace app {

std::unique_ptr<Subcommand> AddDemoCommand(CLI::App& cli);

}  // namespace app

// `retrace card-test`: the card layer's test sounds.
#pragma once

#include <memory>

#include "app/subcommand.h"

namespace app {

std::unique_ptr<Subcommand> AddCardTestCommand(CLI::App& cli);

}  // namespace app

// `retrace play` rendered: the modules one after another into the sound
// files and the tick log, as fast as the machine runs.
#pragma once

#include <vector>

#include "app/io.h"
#include "app/play_items.h"
#include "app/play_options.h"

namespace app {

// Returns the exit code.
int RenderModules(const std::vector<PlayItem>& items, const PlayOptions& options, const Io& io);

}  // namespace app

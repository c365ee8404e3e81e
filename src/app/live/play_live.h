// `retrace play` live: the modules through SDL2 audio, one after another,
// with a status and keys on the terminal.
#pragma once

#include <vector>

#include "app/io.h"
#include "app/play_items.h"
#include "app/play_options.h"

namespace app {

// Plays the modules and returns the exit code. On a terminal (stdin for the
// keys, stderr for the status): q or Esc quits, space pauses the machine,
// left and right go to the previous and next order position.
int RunPlayLive(const std::vector<PlayItem>& items, const PlayOptions& options, const Io& io);

}  // namespace app

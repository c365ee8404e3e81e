// `retrace play` live: the modules through SDL2 audio, one after another,
// with a status and keys on the terminal.
#pragma once

#include <string>
#include <vector>

#include "app/play_items.h"
#include "app/play_options.h"

namespace app {

// Plays the modules and returns the exit code. On a terminal (stdin for the
// keys, stderr for the status): q or Esc quits, space pauses the machine,
// left and right go to the previous and next order position.
int RunPlayLive(const std::vector<PlayItem>& items, const PlayOptions& options, const Io& io);

// What the status shows, as plain lines.
struct PlayStatus {
    std::string module;  // Describe()
    unsigned order = 0, songLength = 0, pattern = 0, row = 0, speed = 0, tempo = 0;
    double seconds = 0, totalSeconds = 0;
    bool paused = false;
    bool keys = true;              // the keys work: a line says which
    std::vector<unsigned> levels;  // per channel, 0 to 64
};
std::vector<std::string> StatusLines(const PlayStatus& status);

}  // namespace app

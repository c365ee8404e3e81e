// `retrace play` live: the modules through SDL2 audio, one after another,
// with a status and keys on the terminal.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "app/io.h"
#include "session/module_file.h"
#include "app/play_options.h"

namespace app {

// Plays the modules and returns the exit code. On a terminal (stdin for the
// keys, stderr for the status): q or Esc quits, space pauses the machine,
// left and right go to the previous and next order position (reached by
// playing the song from its start unheard), n and p to the next and previous
// file, + and - change the gain, 1-8 mute a channel and Shift+1-8 solo it.
int RunPlayLive(const std::vector<session::PlayItem>& items, const PlayOptions& options, const Io& io);

// The order position an arrow goes to from current: one back (0 stays), or
// one on; nullopt past the song's last position (the next file then).
std::optional<uint16_t> SeekOrder(uint16_t current, int step, unsigned songLength);

}  // namespace app

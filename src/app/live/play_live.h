// `retrace play` live: the modules through SDL2 audio, one after another,
// with a status and keys on the terminal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/play_items.h"
#include "app/play_options.h"

namespace app {

// Plays the modules and returns the exit code. On a terminal (stdin for the
// keys, stderr for the status): q or Esc quits, space pauses the machine,
// left and right go to the previous and next order position (reached by
// playing the song from its start unheard), n and p to the next and previous
// file, + and - change the gain, 1-8 mute a channel and Shift+1-8 solo it.
int RunPlayLive(const std::vector<PlayItem>& items, const PlayOptions& options, const Io& io);

// The order position an arrow goes to from current: one back (0 stays), or
// one on; nullopt past the song's last position (the next file then).
std::optional<uint16_t> SeekOrder(uint16_t current, int step, unsigned songLength);

struct ChannelMeter {
    float level = 0;     // the card voice's output, 0 to 1: 0 once a one-shot sample has ended
    unsigned vu = 0;     // the player's own level, 0 to 64
    bool muted = false;  // left out of the mix (by a mute, or another's solo)
    bool solo = false;
};

// What the status shows, as plain lines.
struct PlayStatus {
    std::string module;  // Describe()
    unsigned order = 0, songLength = 0, pattern = 0, row = 0, speed = 0, tempo = 0;
    double seconds = 0, totalSeconds = 0;  // totalSeconds at foreverSeconds: no end
    double gainDb = 0;
    bool paused = false;
    bool keys = true;              // the keys work: a line says which
    bool help = false;             // every key, explained
    std::vector<ChannelMeter> channels;
};
std::vector<std::string> StatusLines(const PlayStatus& status);

}  // namespace app

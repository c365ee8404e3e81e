// The status of `retrace play` live: a block of lines at the bottom of the
// terminal, redrawn in place.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace app {

struct ChannelMeter {
    float level = 0;     // the card voice's output, 0 to 1: 0 once a one-shot sample has ended
    unsigned vu = 0;     // the player's own level, 0 to 64
    bool muted = false;  // left out of the mix (by a mute, or another's solo)
    bool solo = false;
};

// What the status shows.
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
// As plain lines.
std::vector<std::string> StatusLines(const PlayStatus& status);


// A block of lines at the bottom of the terminal, redrawn in place; erased
// when it goes.
class StatusView {
public:
    explicit StatusView(std::ostream& out) : out_(out) {}
    ~StatusView() { Erase(); }
    StatusView(const StatusView&) = delete;
    StatusView& operator=(const StatusView&) = delete;

    // Lines cut to the terminal's width, so none wraps.
    void Show(const std::vector<std::string>& lines);
    void Erase();

private:
    // Back to the block's first line, cleared to the end of the screen.
    std::string Up() const;

    std::ostream& out_;
    size_t shown_ = 0;
};

}  // namespace app

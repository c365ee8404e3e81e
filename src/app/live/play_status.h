// The status of `retrace play` live: a block of lines at the bottom of the
// terminal, redrawn in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "session/module_report.h"

namespace app {

struct ChannelMeter {
    float level = 0;     // the card voice's output, 0 to 1: 0 once a one-shot sample has ended
    unsigned vu = 0;     // the player's own level, 0 to 64
    bool muted = false;  // left out of the mix (by a mute, or another's solo)
    bool solo = false;
};

// What shows below the position line: each channel's level, the pattern's
// rows around the current one, or the sample list.
enum class StatusPanel : uint8_t { meters, pattern, samples };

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
    StatusPanel panel = StatusPanel::meters;
    const session::ModuleReport* report = nullptr;  // for the pattern and sample panels
    std::vector<unsigned> playing;  // sample numbers the channels play
};
// As plain lines for a terminal this wide: the position line drops its least
// needed fields (pattern, speed, gain, tempo, mutes, row, ...) to fit, the
// bars shrink.
std::vector<std::string> StatusLines(const PlayStatus& status, size_t width = SIZE_MAX);


// A block of lines at the bottom of the terminal, redrawn in place; erased
// when it goes.
class StatusView {
public:
    explicit StatusView(std::ostream& out) : out_(out) {}
    ~StatusView() { Erase(); }
    StatusView(const StatusView&) = delete;
    StatusView& operator=(const StatusView&) = delete;

    // The terminal's width less a column (the cursor's), 80 when unknown.
    static size_t Width();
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

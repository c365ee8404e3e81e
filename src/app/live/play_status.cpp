#include "app/live/play_status.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "app/play_items.h"

namespace app {

namespace {
constexpr unsigned barCells = 32;
constexpr unsigned fullLevel = 64;
constexpr size_t defaultWidth = 80;
}  // namespace

unsigned TrackerTempo(unsigned ticksPerSecond) { return ticksPerSecond * 5u / 2u; }

std::vector<std::string> StatusLines(const PlayStatus& s) {
    std::vector<std::string> lines;
    lines.push_back(s.module);
    char text[160];
    std::snprintf(text, sizeof text, "order %3u/%u  pattern %3u  row %2u  speed %2u  tempo %3u  %s / %s%s", s.order,
                  s.songLength, s.pattern, s.row, s.speed, TrackerTempo(s.ticksPerSecond), ClockText(s.seconds).c_str(),
                  ClockText(s.totalSeconds).c_str(), s.paused ? "  [paused]" : "");
    lines.push_back(text);
    for (size_t k = 0; k < s.levels.size(); ++k) {
        unsigned level = std::min(s.levels[k], fullLevel);
        unsigned cells = (level * barCells + fullLevel / 2) / fullLevel;
        std::snprintf(text, sizeof text, "%2zu %2u |%s%s|", k + 1, level, std::string(cells, '#').c_str(),
                      std::string(barCells - cells, ' ').c_str());
        lines.push_back(text);
    }
    if (s.keys) lines.push_back("q quit   space pause   left/right order position");
    return lines;
}

void StatusView::Show(const std::vector<std::string>& lines) {
    size_t width = defaultWidth;
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) width = size.ws_col - 1u;
    std::string text = Up();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) text += '\n';
        text += lines[i].substr(0, width);
    }
    out_ << text << std::flush;
    shown_ = lines.size();
}

void StatusView::Erase() {
    if (shown_ == 0) return;
    out_ << Up() << std::flush;
    shown_ = 0;
}

std::string StatusView::Up() const {
    std::string text = "\r";
    if (shown_ > 1) text += "\033[" + std::to_string(shown_ - 1) + "A";
    if (shown_ > 0) text += "\033[J";
    return text;
}

}  // namespace app

#include "app/live/play_status.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/play_options.h"
#include "session/texts.h"

namespace app {

namespace {
constexpr unsigned barCells = 32;
constexpr unsigned fullLevel = 64;
constexpr size_t defaultWidth = 80;
}  // namespace

std::vector<std::string> StatusLines(const PlayStatus& s) {
    std::vector<std::string> lines;
    lines.push_back(s.module);
    char text[200];
    std::string total = s.totalSeconds >= foreverSeconds ? std::string("for ever") : session::ClockText(s.totalSeconds);
    char gain[32] = "";
    if (s.gainDb != 0) std::snprintf(gain, sizeof gain, "  gain %+.0f dB", s.gainDb);
    // Paused first, where a narrow terminal still shows it.
    std::snprintf(text, sizeof text, "%sorder %3u/%u  pattern %3u  row %2u  speed %2u  tempo %3u  %s / %s%s",
                  s.paused ? "paused  " : "", s.order, s.songLength, s.pattern, s.row, s.speed, s.tempo,
                  session::ClockText(s.seconds).c_str(), total.c_str(), gain);
    lines.push_back(text);
    for (size_t k = 0; k < s.channels.size(); ++k) {
        const ChannelMeter& c = s.channels[k];
        unsigned cells = static_cast<unsigned>(std::lround(std::clamp(c.level, 0.0f, 1.0f) * barCells));
        std::snprintf(text, sizeof text, "%2zu |%s%s| vu %2u%s", k + 1, std::string(cells, '#').c_str(),
                      std::string(barCells - cells, ' ').c_str(), std::min(c.vu, fullLevel),
                      c.solo ? "  solo" : c.muted ? "  muted" : "");
        lines.push_back(text);
    }
    if (s.help) {
        lines.push_back("q/Esc quit   space pause   left/right order position   n/p next/previous file");
        lines.push_back("+/- gain   1-8 mute a channel   Shift+1-8 solo   ? these keys");
    } else if (s.keys) {
        lines.push_back("q quit   space pause   left/right order   n/p file   ? keys");
    }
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

#include "app/live/play_status.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/play_options.h"
#include "session/module_report.h"
#include "session/texts.h"

namespace app {

namespace {
constexpr unsigned fullBarCells = 32;
constexpr unsigned fullLevel = 64;
constexpr size_t defaultWidth = 80;
}  // namespace

namespace {

// The position line's fields, most needed first; those that do not fit the
// width go, least needed first, and the rest keep their places.
std::string PositionLine(const PlayStatus& s, size_t width) {
    std::string total = s.totalSeconds >= foreverSeconds ? std::string("for ever") : session::ClockText(s.totalSeconds);
    char text[64];
    std::string mutes;
    bool solo = std::any_of(s.channels.begin(), s.channels.end(), [](const ChannelMeter& c) { return c.solo; });
    for (size_t k = 0; k < s.channels.size(); ++k) {
        if (solo ? s.channels[k].solo : s.channels[k].muted) mutes += (mutes.empty() ? "" : ",") + std::to_string(k + 1);
    }
    struct Field {
        unsigned place;  // left to right
        std::string text;
    };
    std::vector<Field> fields;  // most needed first
    auto add = [&fields](unsigned place, const std::string& text) {
        if (!text.empty()) fields.push_back({place, text});
    };
    add(0, s.paused ? "paused" : "");
    add(6, session::ClockText(s.seconds) + " / " + total);
    std::snprintf(text, sizeof text, "order %3u/%u", s.order, s.songLength);
    add(1, text);
    std::snprintf(text, sizeof text, "row %2u", s.row);
    add(3, text);
    add(8, mutes.empty() ? "" : (solo ? "solo " : "mute ") + mutes);
    std::snprintf(text, sizeof text, "tempo %3u", s.tempo);
    add(5, text);
    if (s.gainDb != 0) {
        std::snprintf(text, sizeof text, "gain %+.0f dB", s.gainDb);
        add(7, text);
    }
    std::snprintf(text, sizeof text, "speed %2u", s.speed);
    add(4, text);
    std::snprintf(text, sizeof text, "pattern %3u", s.pattern);
    add(2, text);
    for (size_t kept = fields.size(); kept > 0; --kept) {
        std::vector<Field> shown(fields.begin(), fields.begin() + static_cast<long>(kept));
        std::stable_sort(shown.begin(), shown.end(), [](const Field& a, const Field& b) { return a.place < b.place; });
        std::string line;
        for (const Field& f : shown) line += (line.empty() ? "" : "  ") + f.text;
        if (line.size() <= width || kept == 1) return line;
    }
    return "";
}

constexpr int rowsAround = 3;  // the pattern view: the rows before and after the current one

// The rows around the current one, a cell per channel as trackers show it,
// as many channels as the width takes (without the sample number first).
void AddPatternRows(const PlayStatus& s, size_t width, std::vector<std::string>& lines) {
    unsigned channels = s.report->header.channels;
    bool compact = 4 + channels * 11 > width;
    size_t cell = compact ? 8 : 11;
    size_t fit = std::max<size_t>(1, width > 4 ? (width - 4) / cell : 1);
    for (int r = static_cast<int>(s.row) - rowsAround; r <= static_cast<int>(s.row) + rowsAround; ++r) {
        if (r < 0 || r >= 64) {
            lines.emplace_back();
            continue;
        }
        char head[8];
        std::snprintf(head, sizeof head, "%02d%s", r, r == static_cast<int>(s.row) ? ">|" : " |");
        std::string line = head;
        for (unsigned k = 0; k < channels && k < fit; ++k) {
            line += session::CellText(*s.report, s.pattern, static_cast<unsigned>(r), k, compact) + (compact ? "|" : " |");
        }
        lines.push_back(line);
    }
}

// The sample table in columns: number, a mark on those playing, the name.
void AddSampleList(const PlayStatus& s, size_t width, std::vector<std::string>& lines) {
    constexpr size_t columnWidth = 28;
    const auto& samples = s.report->samples;
    size_t columns = std::max<size_t>(1, std::min<size_t>(width, 200) / columnWidth);
    size_t per = (samples.size() + columns - 1) / columns;
    for (size_t r = 0; r < per; ++r) {
        std::string line;
        for (size_t c = 0; c < columns; ++c) {
            size_t i = c * per + r;
            if (i >= samples.size()) break;
            bool playing = std::find(s.playing.begin(), s.playing.end(), samples[i].number) != s.playing.end();
            char text[64];
            std::string name = session::PrintableName(samples[i].name).substr(0, 22);
            std::snprintf(text, sizeof text, "%2u%c%-24s", samples[i].number, playing ? '*' : ' ', name.c_str());
            line += text;
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        lines.push_back(line);
    }
}

}  // namespace

std::vector<std::string> StatusLines(const PlayStatus& s, size_t width) {
    std::vector<std::string> lines;
    lines.push_back(s.module);
    char text[200];
    lines.push_back(PositionLine(s, width));
    // The bars shrink on a narrow terminal: "NN |bar| vu NN  muted".
    const unsigned barCells = static_cast<unsigned>(std::clamp<size_t>(width > 20 ? width - 20 : 8, 8, fullBarCells));
    if (s.report && s.panel == StatusPanel::pattern) AddPatternRows(s, width, lines);
    if (s.report && s.panel == StatusPanel::samples) AddSampleList(s, width, lines);
    for (size_t k = 0; k < s.channels.size() && (!s.report || s.panel == StatusPanel::meters); ++k) {
        const ChannelMeter& c = s.channels[k];
        unsigned cells = static_cast<unsigned>(std::lround(std::clamp(c.level, 0.0f, 1.0f) * barCells));
        std::snprintf(text, sizeof text, "%2zu |%s%s| vu %2u%s", k + 1, std::string(cells, '#').c_str(),
                      std::string(barCells - cells, ' ').c_str(), std::min(c.vu, fullLevel),
                      c.solo ? "  solo" : c.muted ? "  muted" : "");
        lines.push_back(text);
    }
    if (s.help) {
        lines.push_back("q/Esc quit   space pause   left/right order position   n/p next/previous file");
        lines.push_back("[/] 10 s back/on   down/up a minute back/on   </> (or ,/.) previous/next subsong");
        lines.push_back("+/- gain   1-8 mute a channel   s then 1-8 (or Shift+1-8) solo");
        lines.push_back("v levels, pattern or samples   ? these keys");
    } else if (s.keys) {
        lines.push_back("q quit   space pause   left/right order   n/p file   v view   ? keys");
    }
    return lines;
}

size_t StatusView::Width() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col - 1u;
    return defaultWidth;
}

void StatusView::Show(const std::vector<std::string>& lines) {
    size_t width = Width();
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

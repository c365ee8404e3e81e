#include "app/progress_bar.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace app {

namespace {
constexpr int barCells = 40;
constexpr auto redrawInterval = std::chrono::milliseconds(100);
}  // namespace

void ProgressBar::Update(machine::Nanoseconds now) {
    auto wall = std::chrono::steady_clock::now();
    if (drawn_ && wall - lastDraw_ < redrawInterval) return;
    lastDraw_ = wall;
    Draw(static_cast<double>(now) / machine::nsPerSecond);
}

void ProgressBar::Draw(double seconds) {
    double fraction = totalSeconds_ > 0 ? std::clamp(seconds / totalSeconds_, 0.0, 1.0) : 0.0;
    int filled = static_cast<int>(fraction * barCells + 0.5);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(barCells - filled), '.');
    char text[96];
    std::snprintf(text, sizeof text, "[%s] %6.1f / %.1f s", bar.c_str(), seconds, totalSeconds_);
    out_ << "\r" << label_ << (label_.empty() ? "" : " ") << text << std::flush;
    drawn_ = true;
}

void ProgressBar::Finish() {
    if (!drawn_) return;
    out_ << "\r\033[K" << std::flush;
    drawn_ = false;
}

}  // namespace app

// A progress bar on a terminal: virtual seconds done out of the expected total.
#pragma once

#include <chrono>
#include <ostream>
#include <string>

#include "machine/clock.h"

namespace app {

class ProgressBar {
public:
    // label: what the bar is of, before it ("pass 1/2").
    ProgressBar(std::ostream& out, double totalSeconds, std::string label = {})
        : out_(out), totalSeconds_(totalSeconds), label_(std::move(label)) {}
    // Redraws at most a few times per second of wall time.
    void Update(machine::Nanoseconds now);
    // Erases the bar.
    void Finish();

private:
    void Draw(double seconds);

    std::ostream& out_;
    double totalSeconds_;
    std::string label_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace app

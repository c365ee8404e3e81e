// A progress bar on a terminal: virtual seconds done out of the expected total.
#pragma once

#include <chrono>
#include <ostream>

#include "machine/clock.h"

namespace app {

class ProgressBar {
public:
    ProgressBar(std::ostream& out, double totalSeconds) : out_(out), totalSeconds_(totalSeconds) {}
    // Redraws at most a few times per second of wall time.
    void Update(machine::Nanoseconds now);
    // Erases the bar.
    void Finish();

private:
    void Draw(double seconds);

    std::ostream& out_;
    double totalSeconds_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace app

#include "session/fade_cut.h"

#include <cmath>

namespace session {

void FadeCut::WriteFrames(const int16_t* frames, size_t count, uint32_t rateHz) {
    if (rateHz == 0 || count == 0) return;
    // A new rate: the time so far, counted at the old rate, carries over.
    if (rateHz != rateHz_) {
        if (rateHz_ != 0) seconds_ += static_cast<double>(frames_) / rateHz_;
        frames_ = 0;
        rateHz_ = rateHz;
    }
    double start = static_cast<double>(frames_) / rateHz + seconds_;
    // Frames before the cut: those whose time start + i / rate is below it.
    double room = std::ceil((cutSeconds_ - start) * rateHz);
    size_t kept = room <= 0 ? 0 : room >= static_cast<double>(count) ? count : static_cast<size_t>(room);
    frames_ += count;
    if (kept == 0) return;
    double fadeFrom = cutSeconds_ - fadeSeconds_;
    if (fadeSeconds_ <= 0 || start + static_cast<double>(kept) / rateHz <= fadeFrom) {
        next_.WriteFrames(frames, kept, rateHz);
        return;
    }
    faded_.assign(frames, frames + 2 * kept);
    for (size_t i = 0; i < kept; ++i) {
        double t = start + static_cast<double>(i) / rateHz;
        if (t <= fadeFrom) continue;
        double gain = (cutSeconds_ - t) / fadeSeconds_;
        for (int c = 0; c < 2; ++c) {
            faded_[2 * i + c] = static_cast<int16_t>(std::lround(faded_[2 * i + c] * gain));
        }
    }
    next_.WriteFrames(faded_.data(), kept, rateHz);
}

}  // namespace session

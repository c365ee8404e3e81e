#include "machine/vga.h"

#include <algorithm>

namespace machine {

Vga::Vga() {
    for (size_t i = 0; i < textBytes; i += 2) {
        text_[i] = ' ';
        text_[i + 1] = 0x07;
    }
    nextStart_ = RetraceStart(0);
}

void Vga::SetMode(uint8_t mode, Nanoseconds now) {
    mode_ = mode;
    programSetMode_ = true;
    if (mode == mode13h) {
        timing_ = mode13hTiming;
        graphics_.fill(0);
    } else {
        timing_ = mode3Timing;
        for (size_t i = 0; i < textBytes; i += 2) {
            text_[i] = ' ';
            text_[i + 1] = 0x07;
        }
    }
    origin_ = now;
    framesDone_ = 0;
    nextStart_ = RetraceStart(0);
}

Nanoseconds Vga::FrameDotTime(int64_t frame, int64_t dot) const {
    // The first nanosecond at which the dot counter has reached this dot.
    int64_t dots = frame * timing_.dotsPerLine * timing_.linesPerFrame + dot;
    int64_t scaled = 0;
    if (!__builtin_mul_overflow(dots, nsPerSecond, &scaled) && scaled <= INT64_MAX - timing_.dotClockHz) {
        return origin_ + (scaled + timing_.dotClockHz - 1) / timing_.dotClockHz;  // 64 bits while it fits
    }
    __int128 wide = static_cast<__int128>(dots) * nsPerSecond;
    return origin_ + static_cast<Nanoseconds>((wide + timing_.dotClockHz - 1) / timing_.dotClockHz);
}

int64_t Vga::DotAt(Nanoseconds t) const {
    if (t < origin_) return -1;
    return MulDiv(t - origin_, timing_.dotClockHz, nsPerSecond);
}

bool Vga::InRetrace(Nanoseconds t) const {
    // Between the last retrace reached and the next one (where the clock is).
    if (framesDone_ > 0 && t >= lastStart_ && t < nextStart_) return t < lastEnd_;
    int64_t dot = DotAt(t);
    if (dot < 0) return false;
    int64_t frameDots = timing_.dotsPerLine * timing_.linesPerFrame;
    int64_t line = (dot % frameDots) / timing_.dotsPerLine;
    return line >= timing_.retraceStartLine && line < timing_.retraceStartLine + timing_.retraceLines;
}

Nanoseconds Vga::NextRetraceChange(Nanoseconds t) const {
    if (framesDone_ > 0 && t >= lastStart_ && t < nextStart_) return t < lastEnd_ ? lastEnd_ : nextStart_;
    int64_t frameDots = timing_.dotsPerLine * timing_.linesPerFrame;
    int64_t frame = std::max<int64_t>(DotAt(t), 0) / frameDots;
    int64_t startDot = timing_.retraceStartLine * timing_.dotsPerLine;
    int64_t endDot = startDot + timing_.retraceLines * timing_.dotsPerLine;
    for (int64_t f = frame;; ++f) {
        for (int64_t edge : {startDot, endDot}) {
            Nanoseconds when = FrameDotTime(f, edge);
            if (when > t) return when;
        }
    }
}

Nanoseconds Vga::RetraceStart(int64_t frame) const {
    return FrameDotTime(frame, timing_.retraceStartLine * timing_.dotsPerLine);
}

RetraceFrame Vga::Frame(Nanoseconds start) const {
    return {retraceCount_, start, mode_, mode_ == mode13h ? graphics_.data() : text_.data(),
            mode_ == mode13h ? graphicsBytes : textBytes};
}

void Vga::ReachTime(Nanoseconds t) {
    for (;;) {
        Nanoseconds start = NextRetraceStart();
        if (start > t) return;
        lastStart_ = start;
        lastEnd_ = FrameDotTime(framesDone_, (timing_.retraceStartLine + timing_.retraceLines) * timing_.dotsPerLine);
        ++framesDone_;
        nextStart_ = RetraceStart(framesDone_);
        if (!programSetMode_) continue;
        if (sink_) sink_(Frame(start));
        ++retraceCount_;
    }
}

}  // namespace machine

#include "app/output/audio/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "app/front_end_error.h"

namespace app {

struct LoudnessMeter::State {
    ebur128_state* meter = nullptr;
    ~State() { ebur128_destroy(&meter); }
};

LoudnessMeter::LoudnessMeter() = default;
LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::WriteFrames(const int16_t* frames, size_t count, uint32_t rateHz) {
    if (!state_) {
        state_ = std::make_unique<State>();
        state_->meter = ebur128_init(2, rateHz, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
        if (!state_->meter) {
            state_.reset();
            throw ResourceError("cannot measure the loudness: libebur128 cannot start");
        }
        rateHz_ = rateHz;
    } else if (rateHz != rateHz_) {
        throw FrontEndError("cannot measure the loudness: the sound's rate changed");
    }
    if (ebur128_add_frames_short(state_->meter, frames, count) != EBUR128_SUCCESS) {
        throw ResourceError("cannot measure the loudness: libebur128 failed");
    }
}

std::optional<double> LoudnessMeter::IntegratedLufs() const {
    double lufs = 0;
    if (!state_ || ebur128_loudness_global(state_->meter, &lufs) != EBUR128_SUCCESS || !std::isfinite(lufs)) {
        return std::nullopt;
    }
    return lufs;
}

double LoudnessMeter::TruePeakDb() const {
    double peak = 0;
    for (unsigned c = 0; state_ && c < 2; ++c) {
        double one = 0;
        if (ebur128_true_peak(state_->meter, c, &one) == EBUR128_SUCCESS) peak = std::max(peak, one);
    }
    return peak > 0 ? 20 * std::log10(peak) : -std::numeric_limits<double>::infinity();
}

LoudnessGain GainFor(const LoudnessMeter& meter, double targetLufs) {
    LoudnessGain gain;
    gain.measuredLufs = meter.IntegratedLufs();
    gain.truePeakDb = meter.TruePeakDb();
    if (!gain.measuredLufs) return gain;
    gain.gainDb = targetLufs - *gain.measuredLufs;
    // The written sound is rounded to 16 bits after the gain, which moves
    // its true peak by a few steps at most: the limit keeps 0.01 dB (about
    // 34 steps at -1 dBFS) below the ceiling.
    constexpr double roundingMarginDb = 0.01;
    if (gain.truePeakDb + gain.gainDb > truePeakCeilingDb - roundingMarginDb) {
        gain.gainDb = truePeakCeilingDb - roundingMarginDb - gain.truePeakDb;
        gain.peakLimited = true;
    }
    return gain;
}

std::string LoudnessText(const LoudnessGain& gain, double targetLufs) {
    char text[200];
    if (!gain.measuredLufs) {
        std::snprintf(text, sizeof text, "loudness: the sound is silent, written as it is");
        return text;
    }
    int n = std::snprintf(text, sizeof text, "loudness %.1f LUFS, true peak %.1f dBTP: gain %+.1f dB to %.1f LUFS",
                          *gain.measuredLufs, gain.truePeakDb, gain.gainDb, *gain.measuredLufs + gain.gainDb);
    if (gain.peakLimited && n > 0 && static_cast<size_t>(n) < sizeof text) {
        std::snprintf(text + n, sizeof text - static_cast<size_t>(n), " (not %.1f: the true peak stays at %.0f dBTP)",
                      targetLufs, truePeakCeilingDb);
    }
    return text;
}

}  // namespace app

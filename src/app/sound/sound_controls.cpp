#include "app/sound/sound_controls.h"

#include <algorithm>
#include <cmath>

namespace app {

void SoundControls::Set(SoundSettings settings) {
    settings.gainDb = std::clamp(settings.gainDb, -gainLimitDb, gainLimitDb);
    settings.widthPercent = std::clamp(settings.widthPercent, 0.0, widestPercent);
    settings_ = settings;
    gain_ = std::pow(10.0, settings.gainDb / 20);
    width_ = settings.widthPercent / 100;
    plain_ = settings.gainDb == 0 && settings.widthPercent == 100;
}

void SoundControls::WriteFrames(const int16_t* frames, size_t count, uint32_t rateHz) {
    samples_ += 2 * count;
    if (plain_) {
        next_.WriteFrames(frames, count, rateHz);
        return;
    }
    out_.resize(2 * count);
    auto clip = [this](double v) {
        long s = std::lround(v);
        if (s > 32767 || s < -32768) {
            ++clipped_;
            s = std::clamp(s, -32768L, 32767L);
        }
        return static_cast<int16_t>(s);
    };
    for (size_t i = 0; i < count; ++i) {
        double left = frames[2 * i], right = frames[2 * i + 1];
        double mid = (left + right) / 2, side = (left - right) / 2 * width_;
        out_[2 * i] = clip((mid + side) * gain_);
        out_[2 * i + 1] = clip((mid - side) * gain_);
    }
    next_.WriteFrames(out_.data(), count, rateHz);
}

}  // namespace app

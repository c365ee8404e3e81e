// The listener's controls over the card's sound, on the host side after the
// card (whose output stays what it is): gain in decibels and stereo width,
// with a count of the samples that gain pushed past 16 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/audio_sink.h"

namespace app {

struct SoundSettings {
    double gainDb = 0;
    // 0 mono, 100 as the card plays it, up to 200: the side signal
    // (left - right) / 2 scaled by widthPercent / 100.
    double widthPercent = 100;
};

constexpr double widestPercent = 200;
constexpr double gainLimitDb = 40;  // --gain and the live keys stay within +-40 dB

class SoundControls : public machine::AudioSink {
public:
    SoundControls(machine::AudioSink& next, SoundSettings settings) : next_(next) { Set(settings); }

    void WriteFrames(const int16_t* frames, size_t count, uint32_t rateHz) override;
    // At 0 dB and 100 % the frames go on as they are: as the next sink takes them.
    bool TakesDacWords() override { return plain_ && next_.TakesDacWords(); }

    // Takes effect from the next frames on.
    void Set(SoundSettings settings);
    const SoundSettings& Settings() const { return settings_; }
    // Samples (left and right counted apart) clipped to 16 bits so far.
    uint64_t Clipped() const { return clipped_; }
    uint64_t Samples() const { return samples_; }

private:
    machine::AudioSink& next_;
    SoundSettings settings_;
    bool plain_ = true;  // 0 dB at 100 %: the frames go on as they are
    double gain_ = 1, width_ = 1;
    uint64_t clipped_ = 0, samples_ = 0;
    std::vector<int16_t> out_;
};

}  // namespace app

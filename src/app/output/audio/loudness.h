// Loudness normalisation of a render's sound (--loudness): a first pass
// measures the sound files' sound (EBU R128 integrated loudness and true
// peak, libebur128), a second writes it with the one gain that brings it to
// the target without its true peak going above the ceiling.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "machine/audio_sink.h"

namespace app {

// Bounds of the --loudness target in LUFS, and the true-peak ceiling.
constexpr double quietestLoudness = -50;
constexpr double loudestLoudness = -5;
constexpr double truePeakCeilingDb = -1;

// Stereo 16-bit frames at one rate, as the audio chain's tap hands them.
class LoudnessMeter : public machine::AudioSink {
public:
    LoudnessMeter();
    ~LoudnessMeter() override;
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    // FrontEndError when libebur128 cannot start (or the rate changes).
    void WriteFrames(const int16_t* frames, size_t count, uint32_t rateHz) override;

    // Integrated loudness in LUFS; nullopt for silence (nothing above the
    // absolute gate) or no sound.
    std::optional<double> IntegratedLufs() const;
    // The highest true peak of either channel in dBTP (-inf for silence).
    double TruePeakDb() const;

private:
    struct State;  // libebur128's
    std::unique_ptr<State> state_;
    uint32_t rateHz_ = 0;
};

// The gain that takes the sound from measured to target, lowered where the
// true peak would go above the ceiling; 0 dB for silence.
struct LoudnessGain {
    double gainDb = 0;
    std::optional<double> measuredLufs;
    double truePeakDb = 0;
    bool peakLimited = false;  // the target is not reached: the peak set the gain
};
LoudnessGain GainFor(const LoudnessMeter& meter, double targetLufs);

// For messages: "loudness -18.3 LUFS, true peak -7.2 dBTP: gain +4.3 dB to
// -14.0 LUFS" (and why the target was not reached).
std::string LoudnessText(const LoudnessGain& gain, double targetLufs);

}  // namespace app

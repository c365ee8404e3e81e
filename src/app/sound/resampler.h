// Streaming sample-rate conversion of interleaved 16-bit audio, stereo
// unless said: the card's DAC filter for the ratios it has a table for
// (app/sound/dac_filter.h), libsoxr's high quality for any other. Used by
// the audio file writer and the live audio.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/sound/dac_filter.h"

namespace app {

class Resampler {
public:
    // Any pair of rates in Hz, both above 0 (std::invalid_argument otherwise;
    // std::runtime_error when libsoxr cannot be set up). Equal rates pass the
    // samples through unchanged.
    // channels: interleaved channels per frame (stereo unless said).
    // floats: the output comes as floats (the Process and Flush for them).
    Resampler(uint32_t inHz, uint32_t outHz, unsigned channels = 2, bool floats = false);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Feeds frames frames (channels × frames samples, interleaved: left then
    // right for stereo) and appends the interleaved output now available to
    // out. The output lags the input by the filter's delay until Flush.
    void Process(const int16_t* in, size_t frames, std::vector<int16_t>& out);
    // With floats: the same output before it is rounded to 16 bits (in
    // 16-bit units, 1.0 full scale): cheaper for the library, and ToSamples
    // rounds it to the same samples. std::logic_error for the other kind.
    void Process(const int16_t* in, size_t frames, std::vector<float>& out);
    // The same into out, which has room for room frames: returns the frames
    // made. Room for frames × OutRate() / InRate() + 1024 frames always holds
    // them; what does not fit otherwise stays in the filter for the next call.
    size_t Process(const int16_t* in, size_t frames, float* out, size_t room);
    // Appends what the filter still holds; the stream then ends (a later
    // Process starts a new one).
    void Flush(std::vector<int16_t>& out);
    void Flush(std::vector<float>& out);

    uint32_t InRate() const { return inHz_; }
    // The DAC filter's table when it resamples, else nullptr (libsoxr).
    const DacFilterTable* DacTable() const { return dac_.empty() ? nullptr : &dac_.front()->Table(); }
    uint32_t OutRate() const { return outHz_; }

private:
    void Open();
    template <typename Sample>
    void Drain(const int16_t* in, size_t frames, std::vector<Sample>& out);

    uint32_t inHz_;
    uint32_t outHz_;
    unsigned channels_;
    bool floats_;
    void* soxr_ = nullptr;  // soxr_t, kept out of this header
    // Or the DAC filter, one a channel, and its output before interleaving.
    std::vector<std::unique_ptr<DacFilter>> dac_;
    std::vector<int16_t> dacIn_;
    std::vector<int16_t> dacOut_[2];
    // Runs the DAC filters over frames (or to the stream's end) into
    // dacOut_[0], interleaved; returns the frames made.
    size_t DacRun(const int16_t* in, size_t frames, bool end);
};

// Rounds resampled samples (1.0 full scale) to 16 bits, to nearest (even on
// a tie) and clipped, as the library rounds them itself.
void ToSamples(const float* in, size_t count, int16_t* out);
// The same for a left and a right channel, interleaved into out.
void ToStereoSamples(const float* left, const float* right, size_t frames, int16_t* out);

}  // namespace app

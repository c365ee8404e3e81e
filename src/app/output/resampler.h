// Streaming sample-rate conversion of interleaved 16-bit audio, stereo
// unless said (libsoxr, high quality). Used by the audio file writer and the live audio.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace app {

class Resampler {
public:
    // Any pair of rates in Hz, both above 0 (std::invalid_argument otherwise;
    // std::runtime_error when libsoxr cannot be set up). Equal rates pass the
    // samples through unchanged.
    // channels: interleaved channels per frame (stereo unless said).
    Resampler(uint32_t inHz, uint32_t outHz, unsigned channels = 2);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Feeds frames frames (channels × frames samples, interleaved: left then
    // right for stereo) and appends the interleaved output now available to
    // out. The output lags the input by the filter's delay until Flush.
    void Process(const int16_t* in, size_t frames, std::vector<int16_t>& out);
    // Appends what the filter still holds; the stream then ends (a later
    // Process starts a new one).
    void Flush(std::vector<int16_t>& out);

    uint32_t InRate() const { return inHz_; }
    uint32_t OutRate() const { return outHz_; }

private:
    void Open();
    void Drain(const int16_t* in, size_t frames, std::vector<int16_t>& out);

    uint32_t inHz_;
    uint32_t outHz_;
    unsigned channels_;
    void* soxr_ = nullptr;  // soxr_t, kept out of this header
};

}  // namespace app

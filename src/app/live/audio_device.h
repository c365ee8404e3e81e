// Live audio: the card's output resampled to an SDL2 audio device's rate and
// queued on it.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/sound/resampler.h"
#include "machine/audio_sink.h"
#include "machine/clock.h"

namespace app {

class AudioDevice : public machine::AudioSink {
public:
    AudioDevice() = default;
    ~AudioDevice() override;
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    // Opens the default output device (48000 Hz stereo 16-bit, or the rate
    // the device gives) and starts it. false with the reason in *error.
    bool Open(std::string* error);
    bool IsOpen() const { return device_ != 0; }
    uint32_t DeviceRateHz() const { return static_cast<uint32_t>(spec_.freq); }

    void WriteFrames(const int16_t* frames, size_t count, uint32_t rateHz) override;
    // Hands the resampler's tail to the device (end of the run).
    void Finish();
    // Holds the device where it is (what is queued stays queued), or lets it play on.
    void Pause(bool paused);
    // Drops what is queued and not yet heard (a jump in the music).
    void Clear();

    // Frames the card has written since the last call.
    uint64_t TakeFramesWritten();
    // How far the queued audio and the device's own buffer reach ahead of
    // what is being heard.
    machine::Nanoseconds AheadNs() const;
    machine::Nanoseconds DeviceBufferNs() const;
    size_t QueuedBytes() const { return device_ ? SDL_GetQueuedAudioSize(device_) : 0; }

private:
    void Queue(const std::vector<int16_t>& samples);

    SDL_AudioDeviceID device_ = 0;
    SDL_AudioSpec spec_{};
    std::unique_ptr<Resampler> resampler_;
    std::vector<int16_t> out_;
    uint64_t framesWritten_ = 0;
};

}  // namespace app

#include "app/live/audio_device.h"

namespace app {

namespace {
constexpr int requestedRateHz = 48000;
constexpr int channels = 2;
constexpr int deviceBufferFrames = 1024;  // about 21 ms at 48 kHz: half the wake-ups of 512
constexpr size_t bytesPerFrame = channels * sizeof(int16_t);
}  // namespace

AudioDevice::~AudioDevice() {
    if (device_) SDL_CloseAudioDevice(device_);
}

bool AudioDevice::Open(std::string* error) {
    SDL_AudioSpec want{};
    want.freq = requestedRateHz;
    want.format = AUDIO_S16SYS;
    want.channels = channels;
    want.samples = deviceBufferFrames;
    want.callback = nullptr;  // fed with SDL_QueueAudio
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &spec_,
                                  SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (device_ == 0) {
        if (error) *error = SDL_GetError();
        return false;
    }
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void AudioDevice::Queue(const std::vector<int16_t>& samples) {
    if (device_ && !samples.empty()) {
        SDL_QueueAudio(device_, samples.data(), static_cast<Uint32>(samples.size() * sizeof(int16_t)));
    }
}

void AudioDevice::WriteFrames(const int16_t* frames, size_t count, uint32_t rateHz) {
    framesWritten_ += count;
    if (!device_ || count == 0 || rateHz == 0) return;
    out_.clear();
    if (!resampler_ || resampler_->InRate() != rateHz) {
        // The card's rate follows its active voices: finish the old stream first.
        if (resampler_) resampler_->Flush(out_);
        resampler_ = std::make_unique<Resampler>(rateHz, DeviceRateHz());
    }
    resampler_->Process(frames, count, out_);
    Queue(out_);
}

void AudioDevice::Finish() {
    if (!resampler_) return;
    out_.clear();
    resampler_->Flush(out_);
    Queue(out_);
}

void AudioDevice::Clear() {
    if (device_) SDL_ClearQueuedAudio(device_);
}

void AudioDevice::Pause(bool paused) {
    if (device_) SDL_PauseAudioDevice(device_, paused ? 1 : 0);
}

uint64_t AudioDevice::TakeFramesWritten() {
    uint64_t frames = framesWritten_;
    framesWritten_ = 0;
    return frames;
}

machine::Nanoseconds AudioDevice::AheadNs() const {
    if (!device_ || spec_.freq <= 0) return 0;
    uint64_t frames = QueuedBytes() / bytesPerFrame;
    return static_cast<machine::Nanoseconds>(frames * machine::nsPerSecond / static_cast<uint64_t>(spec_.freq)) +
           DeviceBufferNs();
}

machine::Nanoseconds AudioDevice::DeviceBufferNs() const {
    if (!device_ || spec_.freq <= 0) return 0;
    return static_cast<machine::Nanoseconds>(static_cast<uint64_t>(spec_.samples) * machine::nsPerSecond /
                                             static_cast<uint64_t>(spec_.freq));
}

}  // namespace app

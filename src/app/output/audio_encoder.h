// The encoder at the end of the audio chain: a WAV or FLAC file of 16-bit
// stereo at one rate (libsndfile), written under a temporary name and given
// its own only when complete. It takes the rate it is handed; resampling is
// the chain's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "app/output/output_file.h"

namespace app {

enum class AudioFormat { wav, flac };

// The sound-file formats, in the order their files are made and reported. A
// new format is a row here and its case in AudioEncoder::Start.
struct AudioFormatInfo {
    AudioFormat format;
    const char* name;   // of its option: --wav
    const char* title;  // for people: WAV
    // Written to a pipe or FIFO from start to end: libsndfile writes FLAC so;
    // a WAV file seeks back to give its sizes.
    bool streams;
};
inline constexpr AudioFormatInfo audioFormats[] = {
    {AudioFormat::wav, "wav", "WAV", false},
    {AudioFormat::flac, "flac", "FLAC", true},
};
constexpr size_t audioFormatCount = sizeof audioFormats / sizeof audioFormats[0];
constexpr bool InEnumOrder() {
    for (size_t i = 0; i < audioFormatCount; ++i) {
        if (static_cast<size_t>(audioFormats[i].format) != i) return false;
    }
    return true;
}
static_assert(InEnumOrder(), "audioFormats[i] is the format of value i");

class AudioEncoder {
public:
    // Creates the temporary file; FrontEndError when it cannot be.
    AudioEncoder(std::filesystem::path path, AudioFormat format);
    // Without Finish the temporary file is removed.
    ~AudioEncoder();
    AudioEncoder(const AudioEncoder&) = delete;
    AudioEncoder& operator=(const AudioEncoder&) = delete;

    // The file's rate, once, before the first frames; FrontEndError when the
    // encoder cannot start.
    void Start(uint32_t rateHz);
    bool Started() const { return file_ != nullptr || finished_; }
    // count interleaved stereo frames; FrontEndError when writing fails.
    void Write(const int16_t* frames, size_t count);
    // Completes the file and gives it its name; FrontEndError when that fails.
    void Finish();

    const std::filesystem::path& Path() const { return output_->Path(); }
    std::string Shown() const { return output_->Shown(); }
    uint32_t RateHz() const { return rateHz_; }
    uint64_t FramesWritten() const { return framesWritten_; }

private:
    AudioFormat format_;
    std::unique_ptr<OutputFile> output_;
    void* file_ = nullptr;  // SNDFILE*, kept out of this header
    uint32_t rateHz_ = 0;
    uint64_t framesWritten_ = 0;
    bool finished_ = false;
};

}  // namespace app

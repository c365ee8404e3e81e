// The card's sound as a WAV or FLAC file (16-bit stereo, libsndfile),
// resampled from the card's rate to the file's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/output/output_file.h"
#include "app/output/resampler.h"
#include "machine/audio_sink.h"

namespace app {

enum class AudioFormat { wav, flac };

struct AudioFileOptions {
    std::filesystem::path path;
    AudioFormat format = AudioFormat::wav;
    uint32_t rateHz = 48000;  // the file's rate
    // The card's own rate instead: the first rate the card hands over. Should
    // the card change its rate later, the rest is resampled to that one.
    bool nativeRate = false;
};

class AudioFileWriter : public machine::AudioSink {
public:
    // Creates the file under a temporary name in the same folder;
    // FrontEndError (a std::runtime_error) when it cannot be created.
    explicit AudioFileWriter(AudioFileOptions options);
    // Without Finish the temporary file is removed.
    ~AudioFileWriter() override;
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    void WriteFrames(const int16_t* frames, size_t count, uint32_t rateHz) override;
    // Writes what the resampler still holds, completes the file and gives it
    // its name; FrontEndError when writing failed.
    void Finish();

    // The file's rate; 0 while a native-rate file has seen no frames.
    uint32_t FileRateHz() const { return fileRateHz_; }
    uint64_t FramesWritten() const { return framesWritten_; }

private:
    void Open(uint32_t rateHz);
    void Write(const int16_t* frames, size_t count);
    void WritePending();

    AudioFileOptions options_;
    std::unique_ptr<OutputFile> output_;
    void* file_ = nullptr;  // SNDFILE*, kept out of this header
    uint32_t fileRateHz_ = 0;
    std::unique_ptr<Resampler> resampler_;
    std::vector<int16_t> pending_;  // resampled frames, interleaved
    uint64_t framesWritten_ = 0;
    bool finished_ = false;
};

}  // namespace app

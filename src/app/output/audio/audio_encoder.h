// The encoder at the end of the audio chain: a sound file of 16-bit stereo at
// one rate (libsndfile: WAV, FLAC, Ogg Vorbis, Opus, MP3), written under a
// temporary name and given its own only when complete, or into standard
// output (the path "-"). It takes the rate it is handed; resampling is the
// chain's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/output/audio/audio_format.h"
#include "app/output/output_file.h"

namespace app {

// Why the libsndfile at hand cannot write the format at this rate (tried
// for real, into memory); nullopt when it can.
std::optional<std::string> CannotEncode(AudioFormat format, uint32_t rateHz);

// What a sound file says of itself (WAV INFO, FLAC/Ogg/Opus comments, MP3
// ID3v2); empty fields are left out.
struct AudioTags {
    std::string title;
    std::string comment;
    std::string software;  // "retrace VERSION"
    std::string album;     // the module's file name
    std::string track;     // the track number ("2"), for one subsong
};

class AudioEncoder {
public:
    // Opens the output (see OutputFile: a temporary file, a device or FIFO
    // written through, or standard output); FrontEndError when it cannot be.
    AudioEncoder(std::filesystem::path path, AudioFormat format);
    // Without Finish the temporary file is removed.
    ~AudioEncoder();
    AudioEncoder(const AudioEncoder&) = delete;
    AudioEncoder& operator=(const AudioEncoder&) = delete;

    // The file's rate, once, before the first frames; FrontEndError when the
    // encoder cannot start.
    void Start(uint32_t rateHz);
    // Before Start.
    void SetTags(AudioTags tags) { tags_ = std::move(tags); }
    bool Started() const { return file_ != nullptr || finished_; }
    // count interleaved stereo frames; FrontEndError when writing fails.
    void Write(const int16_t* frames, size_t count);
    // Completes the file and gives it its name (or flushes standard output);
    // FrontEndError when that fails.
    void Finish();

    const std::filesystem::path& Path() const { return path_; }
    // For messages: the path, or "standard output".
    std::string Shown() const { return output_->Shown(); }
    uint32_t RateHz() const { return rateHz_; }
    uint64_t FramesWritten() const { return framesWritten_; }

    struct Io;  // libsndfile's virtual I/O onto the stream

private:
    std::filesystem::path path_;
    AudioFormat format_;
    std::unique_ptr<OutputFile> output_;
    std::unique_ptr<Io> io_;
    void* file_ = nullptr;  // SNDFILE*, kept out of this header
    AudioTags tags_;
    uint32_t rateHz_ = 0;
    uint64_t framesWritten_ = 0;
    bool finished_ = false;
};

}  // namespace app

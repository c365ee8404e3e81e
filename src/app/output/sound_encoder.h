// The sound file formats and their encoder: 16-bit stereo frames into WAV,
// FLAC, Ogg Vorbis, Opus or MP3 through libsndfile, into a file or a pipe.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace app {

enum class SoundFormat { wav, flac, ogg, opus, mp3 };

struct SoundFormatInfo {
    SoundFormat format;
    const char* name;       // as --format takes it; also the extension
    const char* title;      // for messages: "Ogg Vorbis"
    int sndfileFormat;      // major format and encoding
};

std::span<const SoundFormatInfo> SoundFormats();
const SoundFormatInfo& InfoOf(SoundFormat format);
// By name ("wav", "flac", "ogg", "opus", "mp3"; any letter case).
std::optional<SoundFormat> SoundFormatNamed(std::string_view name);
// By a path's extension (also ".oga" for Ogg Vorbis); nullopt for another.
std::optional<SoundFormat> SoundFormatOf(const std::filesystem::path& path);
// "wav, flac, ogg, opus, mp3"
std::string SoundFormatNames();

// Why the libsndfile at hand cannot write the format at this rate (tried
// for real, into nothing); nullopt when it can.
std::optional<std::string> CannotEncode(SoundFormat format, uint32_t rateHz);

class SoundEncoder {
public:
    // Encodes into stream, which stays the caller's. A stream that cannot
    // seek (a pipe) gets the file from start to end once: a WAV header's sizes
    // are then left at their largest. shown: the output's name for messages.
    // FrontEndError when the format cannot be written at this rate.
    SoundEncoder(std::FILE* stream, bool seekable, SoundFormat format, uint32_t rateHz, std::string shown);
    ~SoundEncoder();
    SoundEncoder(const SoundEncoder&) = delete;
    SoundEncoder& operator=(const SoundEncoder&) = delete;

    // Interleaved stereo; FrontEndError when writing fails.
    void Write(const int16_t* frames, size_t count);
    // Completes the encoding and flushes the stream; FrontEndError on failure.
    void Finish();

    uint32_t RateHz() const { return rateHz_; }
    uint64_t FramesWritten() const { return frames_; }

    struct Io;  // libsndfile's virtual I/O onto the stream

private:
    std::unique_ptr<Io> io_;
    void* file_ = nullptr;  // SNDFILE*
    SoundFormat format_;
    uint32_t rateHz_;
    std::string shown_;
    uint64_t frames_ = 0;
};

}  // namespace app

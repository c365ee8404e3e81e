// The sound-file formats: their names, extensions and options.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace app {

enum class AudioFormat { wav, flac, ogg, opus, mp3 };

// The sound-file formats, in the order their files are made and reported. A
// new format is a row here and its case in the encoder's libsndfile codes.
struct AudioFormatInfo {
    AudioFormat format;
    const char* name;   // as --format takes it, and the extension
    const char* title;  // for people: Ogg Vorbis
    bool ownOption;     // an option of its own: --wav
};
inline constexpr AudioFormatInfo audioFormats[] = {
    {AudioFormat::wav, "wav", "WAV", true},
    {AudioFormat::flac, "flac", "FLAC", true},
    {AudioFormat::ogg, "ogg", "Ogg Vorbis", false},
    {AudioFormat::opus, "opus", "Opus", false},
    {AudioFormat::mp3, "mp3", "MP3", false},
};
constexpr size_t audioFormatCount = sizeof audioFormats / sizeof audioFormats[0];
constexpr bool InEnumOrder() {
    for (size_t i = 0; i < audioFormatCount; ++i) {
        if (static_cast<size_t>(audioFormats[i].format) != i) return false;
    }
    return true;
}
static_assert(InEnumOrder(), "audioFormats[i] is the format of value i");

constexpr const AudioFormatInfo& InfoOf(AudioFormat format) { return audioFormats[static_cast<size_t>(format)]; }
// By name ("wav", "flac", "ogg", "opus", "mp3"; any letter case).
std::optional<AudioFormat> AudioFormatNamed(std::string_view name);
// By a path's extension (also ".oga" for Ogg Vorbis); nullopt for another.
std::optional<AudioFormat> AudioFormatOf(const std::filesystem::path& path);
// "wav, flac, ogg, opus, mp3"
std::string AudioFormatNames();
}  // namespace app

#include "app/output/audio/audio_format.h"

#include <cctype>

namespace app {

namespace {

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

}  // namespace

std::optional<AudioFormat> AudioFormatNamed(std::string_view name) {
    std::string lower = Lower(name);
    for (const AudioFormatInfo& info : audioFormats) {
        if (lower == info.name) return info.format;
    }
    return std::nullopt;
}

std::optional<AudioFormat> AudioFormatOf(const std::filesystem::path& path) {
    std::string extension = Lower(path.extension().string());
    if (extension.empty()) return std::nullopt;
    if (extension == ".oga") return AudioFormat::ogg;
    return AudioFormatNamed(extension.substr(1));
}

std::string AudioFormatNames() {
    std::string names;
    for (const AudioFormatInfo& info : audioFormats) names += std::string(names.empty() ? "" : ", ") + info.name;
    return names;
}

}  // namespace app

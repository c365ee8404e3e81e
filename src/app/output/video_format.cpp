#include "app/output/video_format.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace app {

namespace {

constexpr VideoFormat formats[] = {
    {VideoContainer::mp4, ".mp4", "mp4", "libx264", "aac", "H.264 + AAC"},
    {VideoContainer::webm, ".webm", "webm", "libvpx-vp9", "libopus", "VP9 + Opus"},
    {VideoContainer::mkv, ".mkv", "matroska", "libx264", "flac", "H.264 + FLAC"},
};

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::optional<int> Side(std::string_view text) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<VideoFormat> VideoFormatOf(const std::filesystem::path& path) {
    std::string extension = Lower(path.extension().string());
    for (const VideoFormat& format : formats) {
        if (extension == format.extension) return format;
    }
    return std::nullopt;
}

std::string VideoExtensions() {
    std::string text;
    constexpr size_t count = std::size(formats);
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) text += i + 1 == count ? " or " : ", ";
        text += formats[i].extension;
    }
    return text;
}

std::optional<VideoSize> ParseVideoSize(std::string_view text, std::string* error) {
    auto fail = [error](const std::string& reason) -> std::optional<VideoSize> {
        if (error) *error = reason;
        return std::nullopt;
    };
    size_t x = text.find_first_of("xX");
    if (x == std::string_view::npos) return fail("a size is WIDTHxHEIGHT, such as 1600x1200");
    std::optional<int> width = Side(text.substr(0, x));
    std::optional<int> height = Side(text.substr(x + 1));
    if (!width || !height) return fail("a size is WIDTHxHEIGHT, such as 1600x1200");
    if (*width < 2 || *height < 2 || *width > maxVideoSide || *height > maxVideoSide) {
        return fail("each side is 2 to " + std::to_string(maxVideoSide) + " pixels");
    }
    if (*width % 2 != 0 || *height % 2 != 0) return fail("both sides must be even");
    return VideoSize{*width, *height};
}

std::string VideoSizeText(VideoSize size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

}  // namespace app

// What a video file holds, chosen by its name: the container and the codecs
// in it, the picture sizes the command line takes, and what a video is made
// of (its options, the pictures handed to it).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace app {

enum class VideoContainer { mp4, webm, mkv };

struct VideoFormat {
    VideoContainer container;
    const char* extension;    // ".mp4"
    const char* muxer;        // libavformat's name
    const char* videoCodec;   // libavcodec's encoder
    const char* audioCodec;
    const char* description;  // for messages: "H.264 + AAC"
};

// The format of a file name's extension (in any letter case); nullopt for
// any other.
std::optional<VideoFormat> VideoFormatOf(const std::filesystem::path& path);
// ".mp4, .webm or .mkv"
std::string VideoExtensions();

struct VideoSize {
    int width = 0;
    int height = 0;
    bool operator==(const VideoSize&) const = default;
};

// Sizes are even (4:2:0 colour) and at most this on either side.
constexpr int maxVideoSide = 7680;
// "1600x1200" (or with X); nullopt with the reason in *error when it is not
// a size a video can have.
std::optional<VideoSize> ParseVideoSize(std::string_view text, std::string* error);
std::string VideoSizeText(VideoSize size);

// The demo's default: 5 x 6 pixels per VGA pixel, square and exactly 4:3.
constexpr VideoSize demoVideoSize{1600, 1200};
// Modules' videos.
constexpr VideoSize playVideoSize{1920, 1080};

// Quality on the scale of x264's quantiser: 0 best (lossless), 51 smallest.
constexpr int bestVideoQuality = 0;
constexpr int worstVideoQuality = 51;
constexpr int defaultVideoQuality = 20;

// A picture to encode: 0x00RRGGBB pixels, row after row, no padding.
struct RgbPicture {
    const uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
};

// A picture of palette indices, row after row: index i shows as palette[i]
// (256 entries, 0x00RRGGBB). Faster to encode than RGB: its colours are
// converted once per palette.
struct IndexedPicture {
    const uint8_t* indices = nullptr;
    int width = 0;
    int height = 0;
    const uint32_t* palette = nullptr;
};

struct VideoFileOptions {
    std::filesystem::path path;  // its extension chooses the format
    VideoSize size = demoVideoSize;
    int quality = defaultVideoQuality;
    // About how many pictures a second come: the encoder's rate control and
    // the spacing of key frames (one every few seconds).
    double pictureRateHz = 60;
    // Frames a second at a constant rate; 0: each picture is a frame of its
    // own from its own time on.
    int framesPerSecond = 0;
    std::string title;  // the container's
    // The container's too (encoder: MP4's encoder tag, elsewhere encoded_by,
    // as libavformat names itself the encoder there); empty: none.
    std::string comment, album, encoder;
    // Many pictures are one shown a few pictures before (animations): the
    // encoder then looks further back for them.
    bool repeats = false;
    uint32_t audioRateHz = 48000;  // of the sound given (stereo)
    // Asked while the end is encoded (a long hold of silence): true ends it
    // with FrontEndError. nullptr: never.
    bool (*stopRequested)() = nullptr;
};

// The scope video's frames a second unless asked otherwise, and its quality:
// thin lines on black look the same at a higher quantiser than the demo's
// pictures.
constexpr int scopeFramesPerSecond = 60;
constexpr int scopeVideoQuality = 26;

}  // namespace app

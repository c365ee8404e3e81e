// Video files read back through libavformat and libavcodec, as a player
// would: pictures converted to RGB by the colour tags in the stream, the
// sound after the encoder's delay is dropped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace apptest {

struct DecodedVideo {
    std::string videoCodec;
    std::string audioCodec;
    int width = 0;
    int height = 0;
    bool fullRange = false;
    bool bt709 = false;         // matrix, primaries and transfer
    bool squarePixels = false;
    bool bFrames = false;       // the stream says it reorders
    std::string profile;        // "High"
    std::string title;          // the container's
    double durationSeconds = 0;  // the container's
    double lastFrameSeconds = 0;  // the last frame's time
    int frames = 0;
    int audioRateHz = 0;
    double audioStartSeconds = 0;  // time of the first sample decoded
    std::vector<int16_t> audio;    // stereo, interleaved
    std::string error;             // empty when the file decoded
};

// Called for each decoded picture in order: its time and its pixels,
// 0x00RRGGBB, width x height.
using PictureCallback = std::function<void(double seconds, const std::vector<uint32_t>& rgb)>;

DecodedVideo DecodeVideoFile(const std::filesystem::path& path, const PictureCallback& onPicture);

// Mean absolute difference per channel, 0-255, of two pictures of one size.
double MeanAbsoluteDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b);
// A picture scaled by nearest neighbour: destination pixel x takes source
// pixel floor((x + 1/2) * sw / dw).
std::vector<uint32_t> ScaleNearest(const std::vector<uint32_t>& source, int sw, int sh, int dw, int dh);
// A picture as the video shows it: enlarged by whole pixels (ScaleNearest)
// and centred on black as app::YuvConverter::Place says.
std::vector<uint32_t> PlaceNearest(const std::vector<uint32_t>& source, int sw, int sh, int dw, int dh);
// Pearson correlation of two signals over the first n samples of both.
double Correlation(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t n, ptrdiff_t lag = 0);

}  // namespace apptest

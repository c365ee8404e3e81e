// Pictures into a video's planes: 4:2:0, BT.709 in limited range, enlarged
// by the largest whole number of video pixels per source pixel that fits on
// each side (nearest neighbour; a side larger than the video's is brought
// down to it) and centred on black. RGB pictures
// through libswscale; pictures of palette indices by a table of the
// palette's colours converted the same way, which is several times faster.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/output/video_format.h"

struct AVFrame;
struct SwsContext;

namespace app {

class YuvConverter {
public:
    YuvConverter();
    ~YuvConverter();
    YuvConverter(const YuvConverter&) = delete;
    YuvConverter& operator=(const YuvConverter&) = delete;

    // Into frame, a writable YUV420P frame of the video's size;
    // FrontEndError when libswscale cannot convert.
    void FromRgb(const RgbPicture& picture, AVFrame* frame);
    void FromIndexed(const IndexedPicture& picture, AVFrame* frame);

    // Where a source picture goes in a frame (even offsets and sizes).
    struct Placement {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    static Placement Place(int sourceWidth, int sourceHeight, int frameWidth, int frameHeight);

    // Video pixel x of width takes source pixel floor((x + 1/2) * source / width),
    // as libswscale's nearest neighbour does.
    static int SourceOf(int x, int source, int width) {
        return static_cast<int>((2 * int64_t{x} + 1) * source / (2 * int64_t{width}));
    }

private:
    struct Scaler;
    // Per source size (graphics, text): the newest first.
    std::unique_ptr<Scaler> scalers_[2];
    // Indexed pictures: the palette's colours as Y, U, V, and the map from
    // video pixels to source pixels.
    std::array<uint32_t, 256> palette_{};
    bool tableReady_ = false;
    uint8_t table_[3][256] = {};
    uint16_t lumaTwice_[256] = {};  // Y in both bytes
    int mapWidth_ = 0;   // of the source the map is for
    int mapHeight_ = 0;
    Placement placed_;
    std::vector<int> columns_;  // per video column
    std::vector<int> rows_;     // per video row
    std::vector<int> chromaColumns_;  // per colour sample
    std::vector<int> chromaRows_;
};

}  // namespace app

/*
 * Turns RGB or palette pictures into the three planes of a YUV 4:2:0 frame. Both paths take their
 * rectangle from Place, write the picture inside it and leave the rest to FillBorders. RGB goes
 * through libswscale contexts kept for two sets of sizes; indexed pictures go through a colour
 * table, rebuilt when the palette changes, and pixel maps, rebuilt when the sizes do. The calls
 * rewrite these caches, so two threads must not use one converter at once.
 */
#include "app/output/video/yuv_converter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <string>

#include "app/front_end_error.h"

namespace app {

namespace {

// RGB in full range into the video's BT.709 limited range.
void Bt709(SwsContext* context) {
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    // The 1 marks the source as full range, the first 0 the output as limited. Then come
    // brightness 0 and contrast and saturation 1.0 in 16.16 fixed point.
    sws_setColorspaceDetails(context, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
}

// 320 in 1600 gives 5 * 320 = 1600; 350 in 1080 gives 3 * 350 = 1050. Clearing the low bit keeps
// the side even, as halved chroma needs, so an odd result loses one pixel. source must not be 0,
// which would divide by zero.
int PlaceSide(int source, int frame) {
    int side = source <= frame ? frame / source * source : frame;
    return side & ~1;
}

// Black where the picture does not cover the frame.
void FillBorders(AVFrame* frame, const YuvConverter::Placement& p) {
    if (p.width == frame->width && p.height == frame->height) return;
    for (int c = 0; c < 3; ++c) {
        int shift = c == 0 ? 0 : 1;
        // Black in limited range is luma 16 with neutral chroma 128; zeros would show as a colour.
        uint8_t value = c == 0 ? 16 : 128;
        int w = frame->width >> shift, h = frame->height >> shift;
        int x0 = p.x >> shift, x1 = (p.x + p.width) >> shift, y0 = p.y >> shift, y1 = (p.y + p.height) >> shift;
        for (int y = 0; y < h; ++y) {
            uint8_t* row = frame->data[c] + static_cast<ptrdiff_t>(y) * frame->linesize[c];
            if (y < y0 || y >= y1) {
                std::memset(row, value, static_cast<size_t>(w));
            } else {
                std::memset(row, value, static_cast<size_t>(x0));
                std::memset(row + x1, value, static_cast<size_t>(w - x1));
            }
        }
    }
}

}  // namespace

YuvConverter::Placement YuvConverter::Place(int sourceWidth, int sourceHeight, int frameWidth, int frameHeight) {
    Placement p;
    p.width = PlaceSide(sourceWidth, frameWidth);
    p.height = PlaceSide(sourceHeight, frameHeight);
    // The division binds before the &, so the halved margin is rounded down to even: 1050 rows in
    // 1080 leave 30, half is 15, and the picture starts at row 14 with 16 rows below.
    p.x = (frameWidth - p.width) / 2 & ~1;
    p.y = (frameHeight - p.height) / 2 & ~1;
    return p;
}

struct YuvConverter::Scaler {
    int width = 0;  // from
    int height = 0;
    int toWidth = 0;
    int toHeight = 0;
    SwsContext* context = nullptr;
    ~Scaler() { sws_freeContext(context); }
};

// Defaulted here, where Scaler is complete, because unique_ptr must be able to delete it.
YuvConverter::YuvConverter() = default;
YuvConverter::~YuvConverter() = default;

void YuvConverter::FromRgb(const RgbPicture& picture, AVFrame* frame) {
    auto fits = [&](const std::unique_ptr<Scaler>& s) {
        return s && s->width == picture.width && s->height == picture.height && s->toWidth == frame->width &&
               s->toHeight == frame->height;
    };
    // Two sizes that alternate only trade places and rebuild nothing. With A, B held and C
    // arriving, the swap gives B, A and C then replaces B, the one used longer ago.
    if (!fits(scalers_[0])) std::swap(scalers_[0], scalers_[1]);
    Placement p = Place(picture.width, picture.height, frame->width, frame->height);
    if (!fits(scalers_[0])) {
        auto scaler = std::make_unique<Scaler>();
        scaler->width = picture.width;
        scaler->height = picture.height;
        scaler->toWidth = frame->width;
        scaler->toHeight = frame->height;
        // The target is the placed rectangle, not the whole frame. Comparing frame sizes in fits
        // is still enough, since Place depends on nothing else.
        scaler->context = sws_getContext(picture.width, picture.height, AV_PIX_FMT_0RGB32, p.width, p.height,
                                         AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
        if (!scaler->context) {
            throw FrontEndError("cannot scale a " + std::to_string(picture.width) + "x" +
                                std::to_string(picture.height) + " picture for the video");
        }
        Bt709(scaler->context);
        scalers_[0] = std::move(scaler);
    }
    const uint8_t* planes[1] = {reinterpret_cast<const uint8_t*>(picture.pixels)};
    const int strides[1] = {picture.width * 4};
    uint8_t* out[3];
    for (int c = 0; c < 3; ++c) {
        int shift = c == 0 ? 0 : 1;
        // Starts each plane at the rectangle's corner; the strides stay the frame's own, so the
        // scaled rows land inside the borders.
        out[c] = frame->data[c] + static_cast<ptrdiff_t>(p.y >> shift) * frame->linesize[c] + (p.x >> shift);
    }
    sws_scale(scalers_[0]->context, planes, strides, 0, picture.height, out, frame->linesize);
    FillBorders(frame, p);
}

void YuvConverter::FromIndexed(const IndexedPicture& picture, AVFrame* frame) {
    // Compared by value, so a caller may reuse one palette buffer. tableReady_ covers the first
    // call, when the zeroed palette_ would match an all-black palette with no table built.
    if (!tableReady_ || !std::equal(palette_.begin(), palette_.end(), picture.palette)) {
        // The palette is converted as a 256x1 picture, in 4:4:4 so that neighbouring entries do
        // not share chroma.
        SwsContext* toYuv = sws_getContext(256, 1, AV_PIX_FMT_0RGB32, 256, 1, AV_PIX_FMT_YUV444P, SWS_POINT, nullptr,
                                           nullptr, nullptr);
        if (!toYuv) throw FrontEndError("cannot convert a palette for the video");
        Bt709(toYuv);
        const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(picture.palette)};
        const int inStride[1] = {256 * 4};
        uint8_t* out[3] = {table_[0], table_[1], table_[2]};
        const int outStride[3] = {256, 256, 256};
        sws_scale(toYuv, in, inStride, 0, 1, out, outStride);
        sws_freeContext(toYuv);
        // Both bytes are equal (0x10 becomes 0x1010), so byte order does not matter when they are
        // copied out.
        for (int i = 0; i < 256; ++i) lumaTwice_[i] = static_cast<uint16_t>(table_[0][i] * 0x101);
        std::copy(picture.palette, picture.palette + 256, palette_.begin());
        tableReady_ = true;
    }
    Placement p = Place(picture.width, picture.height, frame->width, frame->height);
    // The maps hold positions within the rectangle; its offset is added when writing, so a change
    // of offset alone needs no rebuild.
    if (mapWidth_ != picture.width || mapHeight_ != picture.height || placed_.width != p.width ||
        placed_.height != p.height) {
        columns_.resize(static_cast<size_t>(p.width));
        rows_.resize(static_cast<size_t>(p.height));
        // For 320 to 1600, x = 4 gives 9 * 320 / 3200 = 0 and x = 5 gives 11 * 320 / 3200 = 1.
        for (int x = 0; x < p.width; ++x) columns_[x] = SourceOf(x, picture.width, p.width);
        for (int y = 0; y < p.height; ++y) rows_[y] = SourceOf(y, picture.height, p.height);
        chromaColumns_.resize(static_cast<size_t>(p.width / 2));
        chromaRows_.resize(static_cast<size_t>(p.height / 2));
        for (int x = 0; x < p.width / 2; ++x) chromaColumns_[x] = SourceOf(x, picture.width, p.width / 2);
        for (int y = 0; y < p.height / 2; ++y) chromaRows_[y] = SourceOf(y, picture.height, p.height / 2);
        mapWidth_ = picture.width;
        mapHeight_ = picture.height;
        placed_ = p;
    }
    const uint8_t* source = picture.indices;
    // Luma: a row that takes the same source row as the one before is a
    // copy; at twice the width each source pixel gives two samples at once.
    bool twice = p.width == 2 * picture.width;
    for (int y = 0; y < p.height; ++y) {
        uint8_t* out = frame->data[0] + static_cast<ptrdiff_t>(p.y + y) * frame->linesize[0] + p.x;
        // The copy reads the row just written to the frame, so rows must be filled from top to
        // bottom.
        if (y > 0 && rows_[y] == rows_[y - 1]) {
            std::memcpy(out, out - frame->linesize[0], static_cast<size_t>(p.width));
            continue;
        }
        const uint8_t* in = source + static_cast<ptrdiff_t>(rows_[y]) * picture.width;
        if (twice) {
            // memcpy writes the pair without requiring out to be aligned for 16 bits.
            for (int x = 0; x < picture.width; ++x) std::memcpy(out + 2 * x, &lumaTwice_[in[x]], 2);
        } else {
            for (int x = 0; x < p.width; ++x) out[x] = table_[0][in[columns_[x]]];
        }
    }
    // Colour: each sample takes the pixel under its own centre (at twice the
    // width: the source pixel itself).
    int chromaWidth = p.width / 2;
    for (int y = 0; y < p.height / 2; ++y) {
        for (int c = 1; c <= 2; ++c) {
            uint8_t* out = frame->data[c] + static_cast<ptrdiff_t>(p.y / 2 + y) * frame->linesize[c] + p.x / 2;
            if (y > 0 && chromaRows_[y] == chromaRows_[y - 1]) {
                std::memcpy(out, out - frame->linesize[c], static_cast<size_t>(chromaWidth));
                continue;
            }
            const uint8_t* in = source + static_cast<ptrdiff_t>(chromaRows_[y]) * picture.width;
            if (twice) {
                // At twice the width there are as many chroma samples as source pixels, so x needs
                // no map.
                for (int x = 0; x < chromaWidth; ++x) out[x] = table_[c][in[x]];
            } else {
                for (int x = 0; x < chromaWidth; ++x) out[x] = table_[c][in[chromaColumns_[x]]];
            }
        }
    }
    FillBorders(frame, p);
}

}  // namespace app

// The two ways into the video's planes agree: palette indices by table and
// the same picture in RGB through libswscale.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <random>
#include <vector>

#include "app/output/video/yuv_converter.h"
#include "machine/screen.h"

namespace {

AVFrame* Frame(int width, int height) {
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = width;
    f->height = height;
    av_frame_get_buffer(f, 0);
    return f;
}

// Runs of one colour, some as narrow as a pixel.
std::vector<uint8_t> Indices(int width, int height, std::mt19937& random) {
    std::vector<uint8_t> indices(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < indices.size();) {
        uint8_t colour = static_cast<uint8_t>(random());
        size_t run = 1 + random() % 9;
        for (size_t k = 0; k < run && i < indices.size(); ++k) indices[i++] = colour;
    }
    return indices;
}

int At(const AVFrame* f, int plane, int x, int y) { return f->data[plane][y * f->linesize[plane] + x]; }

TEST(YuvConverter, IndexedPicturesComeOutAsTheirRgbDoes) {
    struct Case {
        int sw, sh, dw, dh;
    };
    const Case cases[] = {{160, 90, 320, 180}, {320, 200, 1600, 1200}, {720, 400, 1600, 1200}, {320, 200, 320, 200},
                          {720, 400, 640, 400}};
    const machine::Rgb* palette = machine::DacPalette().data();
    std::mt19937 random(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " to " + std::to_string(c.dw) + "x" +
                     std::to_string(c.dh));
        std::vector<uint8_t> indices = Indices(c.sw, c.sh, random);
        std::vector<uint32_t> rgb(indices.size());
        for (size_t i = 0; i < indices.size(); ++i) rgb[i] = palette[indices[i]];

        app::YuvConverter converter;
        AVFrame* byTable = Frame(c.dw, c.dh);
        AVFrame* byScaler = Frame(c.dw, c.dh);
        // At twice the size each colour sample is one source pixel's.
        AVFrame* twice = Frame(2 * c.sw, 2 * c.sh);
        converter.FromIndexed({indices.data(), c.sw, c.sh, palette}, byTable);
        converter.FromRgb({rgb.data(), c.sw, c.sh}, byScaler);
        converter.FromRgb({rgb.data(), c.sw, c.sh}, twice);
        int luma = 0, colour = 0;
        for (int y = 0; y < c.dh; ++y) {
            for (int x = 0; x < c.dw; ++x) luma += std::abs(At(byTable, 0, x, y) - At(byScaler, 0, x, y)) > 1;
        }
        // Colour: the source pixel under the sample's centre.
        app::YuvConverter::Placement p = app::YuvConverter::Place(c.sw, c.sh, c.dw, c.dh);
        for (int y = 0; y < p.height / 2; ++y) {
            int sy = app::YuvConverter::SourceOf(y, c.sh, p.height / 2);
            for (int x = 0; x < p.width / 2; ++x) {
                int sx = app::YuvConverter::SourceOf(x, c.sw, p.width / 2);
                for (int plane = 1; plane <= 2; ++plane) {
                    colour += std::abs(At(byTable, plane, p.x / 2 + x, p.y / 2 + y) - At(twice, plane, sx, sy)) > 1;
                }
            }
        }
        EXPECT_EQ(luma, 0);
        EXPECT_EQ(colour, 0);
        av_frame_free(&byTable);
        av_frame_free(&byScaler);
        av_frame_free(&twice);
    }
}

TEST(YuvConverter, PicturesGoInByWholePixelsCentredOnBlack) {
    struct Case {
        int sw, sh, dw, dh;
        app::YuvConverter::Placement placed;
    };
    const Case cases[] = {
        {320, 200, 1600, 1200, {0, 0, 1600, 1200}},  // 5 x 6
        {720, 400, 1600, 1200, {80, 0, 1440, 1200}},  // the text screen: 2 x 3
        {720, 400, 1920, 1080, {240, 140, 1440, 800}},
        {720, 400, 640, 400, {0, 0, 640, 400}},       // narrower than the source: brought down
        {960, 540, 1920, 1080, {0, 0, 1920, 1080}},
    };
    const machine::Rgb* palette = machine::DacPalette().data();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " to " + std::to_string(c.dw) + "x" +
                     std::to_string(c.dh));
        app::YuvConverter::Placement p = app::YuvConverter::Place(c.sw, c.sh, c.dw, c.dh);
        EXPECT_EQ(p.x, c.placed.x);
        EXPECT_EQ(p.y, c.placed.y);
        EXPECT_EQ(p.width, c.placed.width);
        EXPECT_EQ(p.height, c.placed.height);
        // White, both ways in: black around it.
        std::vector<uint8_t> indices(static_cast<size_t>(c.sw) * c.sh, 15);
        std::vector<uint32_t> rgb(indices.size(), 0xFFFFFF);
        app::YuvConverter converter;
        AVFrame* frames[2] = {Frame(c.dw, c.dh), Frame(c.dw, c.dh)};
        converter.FromIndexed({indices.data(), c.sw, c.sh, palette}, frames[0]);
        converter.FromRgb({rgb.data(), c.sw, c.sh}, frames[1]);
        for (AVFrame* f : frames) {
            EXPECT_EQ(At(f, 0, c.dw / 2, c.dh / 2), 235);
            EXPECT_EQ(At(f, 0, p.x + p.width - 1, p.y + p.height - 1), 235);
            if (p.x > 0) {
                EXPECT_EQ(At(f, 0, p.x - 1, c.dh / 2), 16);
                EXPECT_EQ(At(f, 1, p.x / 2 - 1, c.dh / 4), 128);
            }
            if (p.y > 0) {
                EXPECT_EQ(At(f, 0, c.dw / 2, p.y - 1), 16);
            }
            av_frame_free(&f);
        }
    }
}

}  // namespace

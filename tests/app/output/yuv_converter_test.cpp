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
        for (int y = 0; y < c.dh / 2; ++y) {
            int sy = app::YuvConverter::SourceOf(y, c.sh, c.dh / 2);
            for (int x = 0; x < c.dw / 2; ++x) {
                int sx = app::YuvConverter::SourceOf(x, c.sw, c.dw / 2);
                for (int plane = 1; plane <= 2; ++plane) {
                    colour += std::abs(At(byTable, plane, x, y) - At(twice, plane, sx, sy)) > 1;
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

}  // namespace

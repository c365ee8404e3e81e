#include <gtest/gtest.h>

#include "app/output/video_format.h"

namespace {

TEST(VideoFormat, TheExtensionChoosesContainerAndCodecs) {
    struct Row {
        const char* name;
        bool known;
        const char* muxer;
        const char* video;
        const char* audio;
    };
    const Row rows[] = {
        {"demo.mp4", true, "mp4", "libx264", "aac"},   {"DEMO.MP4", true, "mp4", "libx264", "aac"},
        {"a/b.webm", true, "webm", "libvpx-vp9", "libopus"}, {"x.mkv", true, "matroska", "libx264", "flac"},
        {"x.avi", false, "", "", ""},                  {"mp4", false, "", "", ""},
        {"x.mp4.tmp", false, "", "", ""},
    };
    for (const Row& row : rows) {
        auto format = app::VideoFormatOf(row.name);
        ASSERT_EQ(format.has_value(), row.known) << row.name;
        if (!format) continue;
        EXPECT_STREQ(format->muxer, row.muxer) << row.name;
        EXPECT_STREQ(format->videoCodec, row.video) << row.name;
        EXPECT_STREQ(format->audioCodec, row.audio) << row.name;
    }
    EXPECT_EQ(app::VideoExtensions(), ".mp4, .webm or .mkv");
}

TEST(VideoFormat, SizesAreEvenAndBounded) {
    struct Row {
        const char* text;
        int width;  // 0: refused
        int height;
    };
    const Row rows[] = {
        {"1600x1200", 1600, 1200}, {"320X200", 320, 200}, {"2x2", 2, 2},  {"7680x4320", 7680, 4320},
        {"321x200", 0, 0},         {"0x0", 0, 0},         {"7682x2", 0, 0}, {"1600", 0, 0},
        {"1600x", 0, 0},           {"x1200", 0, 0},       {"16a0x1200", 0, 0}, {"-2x2", 0, 0},
        {"1600x1200x3", 0, 0},
    };
    for (const Row& row : rows) {
        std::string error;
        auto size = app::ParseVideoSize(row.text, &error);
        if (row.width == 0) {
            EXPECT_FALSE(size) << row.text;
            EXPECT_FALSE(error.empty()) << row.text;
        } else {
            ASSERT_TRUE(size) << row.text << ": " << error;
            EXPECT_EQ(*size, (app::VideoSize{row.width, row.height})) << row.text;
        }
    }
}

}  // namespace

// PNG pictures of either mode, at their own size or another.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "app/output/pictures/picture_files.h"
#include "app/output/video_decode.h"
#include "demo/script_model.h"
#include "machine/screen.h"

namespace {

namespace fs = std::filesystem;

struct Png {
    int width = 0;
    int height = 0;
    bool indexed = false;
    std::vector<uint32_t> pixels;
};

Png Read(const fs::path& path) {
    Png png;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << path << ": " << image.message;
        return png;
    }
    png.indexed = (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
    image.format = PNG_FORMAT_BGRA;
    png.width = static_cast<int>(image.width);
    png.height = static_cast<int>(image.height);
    png.pixels.resize(image.width * image.height);
    png_image_finish_read(&image, nullptr, png.pixels.data(), 0, nullptr);
    for (uint32_t& p : png.pixels) p &= 0xFFFFFF;
    return png;
}

TEST(PictureFiles, EitherModeAtItsOwnSizeOrScaledByWholePixels) {
    std::vector<uint8_t> graphics(machine::graphicsBytes);
    for (size_t i = 0; i < graphics.size(); ++i) graphics[i] = static_cast<uint8_t>((i % 320) / 20 + (i / 320) % 3);
    std::vector<uint8_t> text(machine::textBytes);
    for (size_t i = 0; i < text.size(); i += 2) {
        text[i] = static_cast<uint8_t>('A' + i / 2 % 26);
        text[i + 1] = static_cast<uint8_t>(0x07 + i / 160 % 8 * 0x10);
    }
    const machine::RetraceFrame frames[] = {{0, 0, machine::mode13h, graphics.data(), graphics.size()},
                                            {1, 0, machine::mode3, text.data(), text.size()}};
    struct Case {
        std::optional<app::VideoSize> size;
        int width[2];  // per frame
        int height[2];
    };
    const Case cases[] = {{std::nullopt, {320, 720}, {200, 400}},
                          {app::VideoSize{640, 400}, {640, 640}, {400, 400}},
                          {app::VideoSize{1600, 1200}, {1600, 1600}, {1200, 1200}}};
    for (const Case& c : cases) {
        script_model::TempDir dir;
        app::PictureFiles files(dir.path(), c.size);
        for (const auto& frame : frames) files.OnRetrace(frame);
        EXPECT_EQ(files.PicturesWritten(), 2u);
        for (int f = 0; f < 2; ++f) {
            SCOPED_TRACE(std::to_string(c.width[f]) + "x" + std::to_string(c.height[f]));
            Png png = Read(files.Filling() / app::PngName(frames[f].retrace));
            ASSERT_EQ(png.width, c.width[f]);
            ASSERT_EQ(png.height, c.height[f]);
            // The palette kept as one where nothing is scaled.
            EXPECT_EQ(png.indexed, f == 0 && !c.size);
            machine::PictureSize own = machine::ScreenSize(frames[f].mode);
            std::vector<uint32_t> screen(static_cast<size_t>(own.width) * own.height);
            machine::RenderScreen(frames[f], screen.data());
            EXPECT_EQ(png.pixels, apptest::ScaleNearest(screen, own.width, own.height, png.width, png.height));
        }
    }
}

TEST(PictureFiles, TheScreenLeftAtTheEndIsTheNextRetracesUnlessItIsTheLastWritten) {
    script_model::TempDir dir;
    app::PictureFiles files(dir.path());
    machine::Vga vga;
    vga.SetMode(machine::mode13h, 0);
    vga.Graphics()[0] = 15;
    vga.SetDisplaySink([&files](const machine::RetraceFrame& frame) { files.OnRetrace(frame); });
    vga.ReachTime(100'000'000);  // seven retraces, one picture
    EXPECT_EQ(files.PicturesWritten(), 1u);
    files.Finish(vga);
    EXPECT_EQ(files.PicturesWritten(), 1u);
    vga.SetMode(machine::mode3, 100'000'000);
    files.Finish(vga);
    EXPECT_EQ(files.PicturesWritten(), 2u);
    EXPECT_TRUE(fs::exists(dir.path() / app::PngName(vga.NextRetrace().retrace)));
}

}  // namespace

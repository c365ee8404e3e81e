#include "app/output/png/png_image.h"

#include <png.h>

#include <cstring>

#include "app/output/output_file.h"
#include "machine/screen.h"
#include "session/texts.h"

namespace app {

namespace {

void Write(const std::filesystem::path& path, png_image& image, const uint8_t* pixels, int stride,
           const uint8_t* colormap) {
    OutputFile file(path, Placing::atOnce);  // in the frames folder, which goes in place with the run
    int ok = png_image_write_to_stdio(&image, file.Stream(), 0, pixels, stride, colormap);
    if (!ok) {
        std::string message = image.message;
        png_image_free(&image);
        // libpng's simplified API tells its allocation failure by message only.
        if (message.find("memory") != std::string::npos) {
            throw ResourceError("not enough memory for the picture " + path.filename().string());
        }
        throw FrontEndError("cannot write " + session::PrintableName(path.string()) + ": " + message);
    }
    file.Commit();
}

}  // namespace

void WriteMode13hPng(const std::filesystem::path& path, const uint8_t* pixels) {
    const auto& palette = machine::DacPalette();
    uint8_t colormap[256 * 3];
    for (size_t i = 0; i < palette.size(); ++i) {
        colormap[3 * i] = static_cast<uint8_t>(palette[i] >> 16);
        colormap[3 * i + 1] = static_cast<uint8_t>(palette[i] >> 8);
        colormap[3 * i + 2] = static_cast<uint8_t>(palette[i]);
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = machine::graphicsWidth;
    image.height = machine::graphicsHeight;
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.flags = PNG_IMAGE_FLAG_FAST;
    image.colormap_entries = 256;
    Write(path, image, pixels, machine::graphicsWidth, colormap);
}

void WriteRgbPng(const std::filesystem::path& path, const uint8_t* rgb, int width, int height) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    image.flags = PNG_IMAGE_FLAG_FAST;
    Write(path, image, rgb, width * 3, nullptr);
}

}  // namespace app

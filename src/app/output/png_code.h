// The PNG code (libpng) seen from the program: a module of its own
// (retrace_png.so) loaded only by runs that write pictures.
#pragma once

#include <cstdint>
#include <filesystem>

namespace app {

// Each writes as output/png/png_image.h says.
struct PngCode {
    void (*writeMode13h)(const std::filesystem::path& path, const uint8_t* pixels);
    void (*writeRgb)(const std::filesystem::path& path, const uint8_t* rgb, int width, int height);
};

// The module's one entry point.
extern "C" const PngCode* retrace_png_code();

// The PNG code: linked in, or the module loaded once; FrontEndError when it
// cannot be loaded.
const PngCode& LoadPngCode();

}  // namespace app

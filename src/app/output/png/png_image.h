// PNG pictures of the emulated screen (libpng).
#pragma once

#include <cstdint>
#include <filesystem>

namespace app {

// Writes a 320 x 200 mode 13h picture (one palette index per pixel) with the
// VGA's default palette, as an indexed PNG: through a temporary file, renamed
// when complete. FrontEndError on failure.
void WriteMode13hPng(const std::filesystem::path& path, const uint8_t* pixels);

// Writes a picture of three bytes (R, G, B) per pixel, row after row, the
// same way.
void WriteRgbPng(const std::filesystem::path& path, const uint8_t* rgb, int width, int height);

}  // namespace app

// The VGA's picture: the video memory of either mode as RGB pixels, through
// the DAC's power-on palette and, in text mode, the 8x16 character generator.
#pragma once

#include <array>
#include <cstdint>

#include "machine/vga.h"

namespace machine {

using Rgb = uint32_t;  // 0x00RRGGBB

// The DAC's 256 entries at power-on, as a mode set leaves them: index 0
// black, 15 white.
const std::array<Rgb, 256>& DacPalette();

// Text mode 3: 80×25 cells of 9×16 dots.
constexpr int textCellWidth = 9;
constexpr int textCellHeight = 16;
constexpr int textPixelWidth = textColumns * textCellWidth;    // 720
constexpr int textPixelHeight = textRows * textCellHeight;     // 400
// The largest picture of any mode, for a buffer that takes either.
constexpr int maxScreenPixels = textPixelWidth * textPixelHeight;

struct PictureSize {
    int width = 0;
    int height = 0;
    bool operator==(const PictureSize&) const = default;
};

// Mode 13h: 320×200; any other mode shows as text mode 3: 720×400.
PictureSize ScreenSize(uint8_t mode);

// The picture of a retrace's screen: ScreenSize(frame.mode) pixels, rows top
// to bottom with no gap between them. A frame shorter than its mode's memory
// gives a black picture.
void RenderScreen(const RetraceFrame& frame, Rgb* pixels);
// The same from a mode and its memory (64000 bytes in mode 13h, else 4000
// bytes of character, attribute).
void RenderScreen(uint8_t mode, const uint8_t* memory, Rgb* pixels);

}  // namespace machine

// What the window shows of the VGA: mode 13h and text-mode pictures as RGB
// pixels, and where they sit in a window of any size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "app/live/console_font.h"

namespace app {

// Pixels are 0x00RRGGBB.
using Rgb = uint32_t;

// The VGA's 256-colour palette after a mode 13h set.
const std::array<Rgb, 256>& DefaultVgaPalette();
// The 16 colours of text-mode attributes.
const std::array<Rgb, 16>& TextPalette();

// Mode 13h: 320×200 pixels.
void RenderGraphics(const uint8_t* memory, Rgb* pixels);

// Text mode 3: 80×25 cells of 9×16 dots, 720×400 pixels. cells is 4000 bytes
// of character, attribute.
constexpr int textCellWidth = 9;
constexpr int textPixelWidth = 80 * textCellWidth;  // 720
constexpr int textPixelHeight = 25 * cellGlyphHeight;  // 400
void RenderText(const uint8_t* cells, const TextFont* font, Rgb* pixels);

struct Rect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    bool operator==(const Rect&) const = default;
};

// The largest 4:3 area of a w×h window, centred, the rest left black.
Rect Letterbox(int windowWidth, int windowHeight);

// The integer factor by which a picture of source pixels is first enlarged
// (nearest neighbour) before a smooth scale to target pixels: the smallest
// that reaches the target, so pixel edges stay sharp at any size.
int PrescaleFactor(int source, int target);

}  // namespace app

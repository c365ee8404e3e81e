// A picture drawn by the front end in the VGA's 16 text colours (indices into
// its palette; a picture may give the indices above them colours of its
// own), text in the VGA's own 8x16 font.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "machine/screen.h"

namespace app {

// The text colours, in their CGA order.
enum Colour : uint8_t {
    black, blue, green, cyan, red, magenta, brown, lightGrey,
    darkGrey, lightBlue, lightGreen, lightCyan, lightRed, lightMagenta, yellow, white,
};

class Canvas {
public:
    Canvas(int width, int height) : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height) {}

    int Width() const { return width_; }
    int Height() const { return height_; }
    const uint8_t* Pixels() const { return pixels_.data(); }
    uint8_t At(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }
    uint8_t* Row(int y) { return pixels_.data() + static_cast<size_t>(y) * width_; }
    // The colours' RGB (0x00RRGGBB), 256 entries.
    static const machine::Rgb* Palette() { return machine::DacPalette().data(); }

    // Everything outside the canvas is left out.
    void Fill(Colour colour);
    void FillRect(int x, int y, int w, int h, uint8_t colour);
    void Frame(int x, int y, int w, int h, uint8_t colour, int thickness = 1);  // an outline
    // Column x from row y0 to row y1, both included, either way round.
    void VerticalSpan(int x, int y0, int y1, Colour colour);
    // CP437 text from (x, y), the glyphs' dots only (each scale x scale
    // pixels); at most maxChars.
    void Text(int x, int y, std::string_view text, uint8_t colour, size_t maxChars = SIZE_MAX, int scale = 1);

private:
    int width_;
    int height_;
    std::vector<uint8_t> pixels_;
};

constexpr int glyphAdvance = 8;  // a character's width in pixels

}  // namespace app

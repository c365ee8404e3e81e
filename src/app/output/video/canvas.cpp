#include "app/output/video/canvas.h"

#include <algorithm>

#include "machine/vga_font.h"

namespace app {

void Canvas::Fill(Colour colour) { std::fill(pixels_.begin(), pixels_.end(), colour); }

void Canvas::FillRect(int x, int y, int w, int h, uint8_t colour) {
    int x0 = std::max(x, 0), x1 = std::min(x + w, width_);
    int y0 = std::max(y, 0), y1 = std::min(y + h, height_);
    for (int row = y0; row < y1; ++row) {
        uint8_t* line = pixels_.data() + static_cast<size_t>(row) * width_;
        std::fill(line + x0, line + std::max(x0, x1), colour);
    }
}

void Canvas::Frame(int x, int y, int w, int h, uint8_t colour, int thickness) {
    FillRect(x, y, w, thickness, colour);
    FillRect(x, y + h - thickness, w, thickness, colour);
    FillRect(x, y, thickness, h, colour);
    FillRect(x + w - thickness, y, thickness, h, colour);
}

void Canvas::VerticalSpan(int x, int y0, int y1, Colour colour) {
    if (x < 0 || x >= width_) return;
    if (y0 > y1) std::swap(y0, y1);
    y0 = std::max(y0, 0);
    y1 = std::min(y1, height_ - 1);
    for (int y = y0; y <= y1; ++y) pixels_[static_cast<size_t>(y) * width_ + x] = colour;
}

void Canvas::Text(int x, int y, std::string_view text, uint8_t colour, size_t maxChars, int scale) {
    size_t count = std::min(text.size(), maxChars);
    for (size_t i = 0; i < count; ++i, x += glyphAdvance * scale) {
        const uint8_t* rows = machine::vgaFont[static_cast<uint8_t>(text[i])];
        for (int r = 0; r < machine::glyphHeight; ++r) {
            if (rows[r] == 0) continue;
            for (int c = 0; c < machine::glyphWidth; ++c) {
                if (rows[r] & (0x80 >> c)) FillRect(x + c * scale, y + r * scale, scale, scale, colour);
            }
        }
    }
}

}  // namespace app

#include "app/live/screen.h"

#include <algorithm>

#include "machine/vga.h"

namespace app {

namespace {

// A 6-bit DAC value as an 8-bit one.
constexpr uint32_t Dac(int v) { return static_cast<uint32_t>((v * 255 + 31) / 63); }
constexpr Rgb DacRgb(int r, int g, int b) { return (Dac(r) << 16) | (Dac(g) << 8) | Dac(b); }

// The 16 colours in 6-bit DAC values (CGA order: brown has half green).
constexpr int cgaDac[16][3] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
    {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
};
// Entries 16-31: a grey ramp.
constexpr int greyDac[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
// Entries 32-247: three brightnesses × three saturations, 24 hues each. A
// ramp gives the five levels a hue's components step through, low to high.
constexpr int rampDac[9][5] = {
    {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
    {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
    {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
};
// The hue circle from blue through magenta, red, yellow, green and cyan:
// per hue, the ramp level of red, green and blue.
constexpr int hueLevels[24][3] = {
    {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
    {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
    {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4},
};

std::array<Rgb, 256> MakeVgaPalette() {
    std::array<Rgb, 256> palette{};  // 248-255 stay black
    for (int i = 0; i < 16; ++i) palette[i] = DacRgb(cgaDac[i][0], cgaDac[i][1], cgaDac[i][2]);
    for (int i = 0; i < 16; ++i) palette[16 + i] = DacRgb(greyDac[i], greyDac[i], greyDac[i]);
    for (int ramp = 0; ramp < 9; ++ramp) {
        const int* level = rampDac[ramp];
        for (int hue = 0; hue < 24; ++hue) {
            const int* h = hueLevels[hue];
            palette[32 + ramp * 24 + hue] = DacRgb(level[h[0]], level[h[1]], level[h[2]]);
        }
    }
    return palette;
}

std::array<Rgb, 16> MakeTextPalette() {
    std::array<Rgb, 16> palette{};
    for (int i = 0; i < 16; ++i) palette[i] = DacRgb(cgaDac[i][0], cgaDac[i][1], cgaDac[i][2]);
    return palette;
}

// Line-drawing characters: their ninth dot column repeats the eighth.
constexpr bool LineGraphics(uint8_t character) { return character >= 0xC0 && character <= 0xDF; }

}  // namespace

const std::array<Rgb, 256>& DefaultVgaPalette() {
    static const std::array<Rgb, 256> palette = MakeVgaPalette();
    return palette;
}

const std::array<Rgb, 16>& TextPalette() {
    static const std::array<Rgb, 16> palette = MakeTextPalette();
    return palette;
}

void RenderGraphics(const uint8_t* memory, Rgb* pixels) {
    const std::array<Rgb, 256>& palette = DefaultVgaPalette();
    for (size_t i = 0; i < machine::graphicsBytes; ++i) pixels[i] = palette[memory[i]];
}

void RenderText(const uint8_t* cells, const TextFont* font, Rgb* pixels) {
    const std::array<Rgb, 16>& palette = TextPalette();
    for (int row = 0; row < machine::textRows; ++row) {
        for (int column = 0; column < machine::textColumns; ++column) {
            const uint8_t* cell = cells + (row * machine::textColumns + column) * 2;
            uint8_t character = cell[0];
            uint8_t attribute = cell[1];
            Rgb foreground = palette[attribute & 0x0F];
            // Bit 7 is the blink bit at the BIOS's setting; shown steadily.
            Rgb background = palette[(attribute >> 4) & 0x07];
            bool ninth = LineGraphics(character);
            for (int y = 0; y < cellGlyphHeight; ++y) {
                uint8_t bits = font ? font->rows[character][y] : 0;
                Rgb* out = pixels + (row * cellGlyphHeight + y) * textPixelWidth + column * textCellWidth;
                for (int x = 0; x < cellGlyphWidth; ++x) out[x] = (bits & (0x80 >> x)) ? foreground : background;
                out[8] = (ninth && (bits & 0x01)) ? foreground : background;
            }
        }
    }
}

Rect Letterbox(int windowWidth, int windowHeight) {
    if (windowWidth <= 0 || windowHeight <= 0) return {};
    // Width-limited when the window is at least 4:3 tall, else height-limited.
    Rect r;
    if (static_cast<int64_t>(windowWidth) * 3 <= static_cast<int64_t>(windowHeight) * 4) {
        r.w = windowWidth;
        r.h = static_cast<int>(static_cast<int64_t>(windowWidth) * 3 / 4);
    } else {
        r.h = windowHeight;
        r.w = static_cast<int>(static_cast<int64_t>(windowHeight) * 4 / 3);
    }
    r.x = (windowWidth - r.w) / 2;
    r.y = (windowHeight - r.h) / 2;
    return r;
}

int PrescaleFactor(int source, int target) {
    if (source <= 0 || target <= source) return 1;
    return (target + source - 1) / source;
}

}  // namespace app

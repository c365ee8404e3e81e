#include "machine/screen.h"

#include <algorithm>

#include "machine/vga_font.h"

namespace machine {

namespace {

// A 6-bit DAC value as an 8-bit one.
constexpr uint32_t Dac(int v) { return static_cast<uint32_t>((v * 255 + 31) / 63); }
constexpr Rgb DacRgb(int r, int g, int b) { return (Dac(r) << 16) | (Dac(g) << 8) | Dac(b); }

// Entries 0-15: the 16 colours in 6-bit DAC values (CGA order: brown has
// half green). Text attributes pick from these.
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

constexpr std::array<Rgb, 256> MakeDacPalette() {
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

constexpr std::array<Rgb, 256> dacPalette = MakeDacPalette();

// Line-drawing codes: their ninth dot column repeats the eighth.
constexpr bool LineGraphics(uint8_t character) { return character >= 0xC0 && character <= 0xDF; }

void RenderGraphics(const uint8_t* memory, Rgb* pixels) {
    for (size_t i = 0; i < graphicsBytes; ++i) pixels[i] = dacPalette[memory[i]];
}

void RenderText(const uint8_t* cells, Rgb* pixels) {
    for (int row = 0; row < textRows; ++row) {
        for (int column = 0; column < textColumns; ++column) {
            const uint8_t* cell = cells + (row * textColumns + column) * 2;
            uint8_t character = cell[0];
            uint8_t attribute = cell[1];
            Rgb foreground = dacPalette[attribute & 0x0F];
            // Bit 7 is the blink bit at the BIOS's setting; shown steadily.
            Rgb background = dacPalette[(attribute >> 4) & 0x07];
            unsigned ninth = LineGraphics(character) ? 0x01 : 0x00;
            const uint8_t* glyph = vgaFont[character];
            Rgb* out = pixels + row * textCellHeight * textPixelWidth + column * textCellWidth;
            for (int y = 0; y < textCellHeight; ++y, out += textPixelWidth) {
                // Nine dots, the leftmost at bit 8.
                unsigned dots = (glyph[y] << 1) | (glyph[y] & ninth);
                for (int x = 0; x < textCellWidth; ++x) out[x] = (dots >> (8 - x)) & 1 ? foreground : background;
            }
        }
    }
}

size_t ScreenBytes(uint8_t mode) { return mode == mode13h ? graphicsBytes : textBytes; }

}  // namespace

const std::array<Rgb, 256>& DacPalette() { return dacPalette; }

PictureSize ScreenSize(uint8_t mode) {
    if (mode == mode13h) return {graphicsWidth, graphicsHeight};
    return {textPixelWidth, textPixelHeight};
}

void RenderScreen(const RetraceFrame& frame, Rgb* pixels) {
    if (frame.size < ScreenBytes(frame.mode)) {
        PictureSize size = ScreenSize(frame.mode);
        std::fill_n(pixels, static_cast<size_t>(size.width) * size.height, Rgb{0});
        return;
    }
    RenderScreen(frame.mode, frame.memory, pixels);
}

void RenderScreen(uint8_t mode, const uint8_t* memory, Rgb* pixels) {
    if (mode == mode13h) {
        RenderGraphics(memory, pixels);
    } else {
        RenderText(memory, pixels);
    }
}

}  // namespace machine

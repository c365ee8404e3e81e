// The window's pictures: text cells and mode 13h pixels as RGB, and the 4:3
// area of windows of any size.
#include <gtest/gtest.h>

#include <vector>

#include "app/live/screen.h"
#include "machine/vga.h"

namespace {

using app::Rect;
using app::Rgb;

constexpr Rgb black = 0x000000;
constexpr Rgb blue = 0x0000AA;
constexpr Rgb brown = 0xAA5500;
constexpr Rgb white = 0xFFFFFF;
constexpr Rgb lightGrey = 0xAAAAAA;

class TextScreen : public ::testing::Test {
protected:
    TextScreen() : cells(machine::textBytes), pixels(app::textPixelWidth * app::textPixelHeight) {
        // 'A': a left and a right edge dot on every row. 'x': dot 7 only on
        // row 8. C4h (─): the full row 8.
        font.rows['A'].fill(0x81);
        font.rows['x'][8] = 0x01;
        font.rows[0xC4][8] = 0xFF;
        for (size_t i = 0; i < cells.size(); i += 2) {
            cells[i] = ' ';
            cells[i + 1] = 0x07;
        }
    }
    void Put(int row, int column, uint8_t character, uint8_t attribute) {
        cells[(row * 80 + column) * 2] = character;
        cells[(row * 80 + column) * 2 + 1] = attribute;
    }
    Rgb At(int row, int column, int x, int y) const {
        return pixels[(row * 16 + y) * app::textPixelWidth + column * 9 + x];
    }
    void Render() { app::RenderText(cells.data(), &font, pixels.data()); }

    app::TextFont font;
    std::vector<uint8_t> cells;
    std::vector<Rgb> pixels;
};

TEST_F(TextScreen, AttributeGivesForegroundOnBackground) {
    struct Case {
        uint8_t attribute;
        Rgb foreground;
        Rgb background;
    };
    // Bit 7 blinks at the BIOS setting: it does not brighten the background.
    for (Case c : {Case{0x1F, white, blue}, Case{0x07, lightGrey, black}, Case{0x61, blue, brown},
                   Case{0x9F, white, blue}}) {
        Put(0, 0, 'A', c.attribute);
        Put(24, 79, 'A', c.attribute);
        Render();
        for (auto [row, column] : {std::pair{0, 0}, std::pair{24, 79}}) {
            for (int y = 0; y < 16; ++y) {
                EXPECT_EQ(At(row, column, 0, y), c.foreground) << std::hex << int{c.attribute};
                EXPECT_EQ(At(row, column, 1, y), c.background);
                EXPECT_EQ(At(row, column, 7, y), c.foreground);
                EXPECT_EQ(At(row, column, 8, y), c.background) << "the ninth column is blank";
            }
        }
    }
    // The cells around keep their own colours.
    EXPECT_EQ(At(0, 1, 0, 0), black);
    EXPECT_EQ(At(1, 0, 0, 0), black);
}

TEST_F(TextScreen, LineGraphicsFillTheNinthColumn) {
    Put(3, 10, 0xC4, 0x1F);
    Put(3, 11, 'x', 0x1F);
    Render();
    EXPECT_EQ(At(3, 10, 7, 8), white);
    EXPECT_EQ(At(3, 10, 8, 8), white) << "─ joins its neighbour";
    EXPECT_EQ(At(3, 10, 8, 7), blue);
    EXPECT_EQ(At(3, 11, 7, 8), white);
    EXPECT_EQ(At(3, 11, 8, 8), blue) << "a letter keeps the gap";
}

TEST_F(TextScreen, WithoutAFontOnlyColours) {
    Put(0, 0, 'A', 0x1F);
    app::RenderText(cells.data(), nullptr, pixels.data());
    EXPECT_EQ(At(0, 0, 0, 0), blue);
}

TEST(Graphics, DefaultPalette) {
    struct Case {
        uint8_t index;
        Rgb rgb;
    };
    std::vector<uint8_t> memory(machine::graphicsBytes);
    std::vector<Rgb> pixels(machine::graphicsBytes);
    const Case cases[] = {
        {0, black}, {15, white}, {1, blue}, {6, brown}, {8, 0x555555}, {16, black}, {31, white},
        {32, 0x0000FF}, {40, 0xFF0000}, {44, 0xFFFF00}, {48, 0x00FF00}, {52, 0x00FFFF}, {104, 0x000071}, {248, black}, {255, black},
    };
    for (size_t i = 0; i < std::size(cases); ++i) memory[i * 321] = cases[i].index;
    app::RenderGraphics(memory.data(), pixels.data());
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(pixels[i * 321], cases[i].rgb) << int{cases[i].index};
    }
    EXPECT_EQ(pixels[63999], black);
}

TEST(Layout, LetterboxKeepsFourByThree) {
    struct Case {
        int w;
        int h;
        Rect view;
    };
    for (Case c : {Case{960, 720, {0, 0, 960, 720}}, Case{1920, 1080, {240, 0, 1440, 1080}},
                   Case{800, 800, {0, 100, 800, 600}}, Case{1001, 600, {100, 0, 800, 600}},
                   Case{321, 240, {0, 0, 320, 240}}, Case{0, 0, {}}, Case{640, 0, {}}}) {
        EXPECT_EQ(app::Letterbox(c.w, c.h), c.view) << c.w << "x" << c.h;
    }
}

TEST(Layout, PrescaleReachesTheTarget) {
    struct Case {
        int source;
        int target;
        int factor;
    };
    for (Case c : {Case{320, 960, 3}, Case{200, 720, 4}, Case{720, 960, 2}, Case{400, 720, 2}, Case{320, 320, 1},
                   Case{320, 100, 1}, Case{320, 0, 1}, Case{200, 1080, 6}}) {
        EXPECT_EQ(app::PrescaleFactor(c.source, c.target), c.factor) << c.source << " to " << c.target;
    }
}

}  // namespace

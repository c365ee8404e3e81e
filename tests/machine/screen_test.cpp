// The VGA's picture: the power-on palette, text cells through the character
// generator, and the embedded glyph table itself.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "machine/screen.h"
#include "machine/vga_font.h"

namespace {

using machine::Rgb;

constexpr Rgb black = 0x000000;
constexpr Rgb blue = 0x0000AA;
constexpr Rgb brown = 0xAA5500;
constexpr Rgb white = 0xFFFFFF;
constexpr Rgb lightGrey = 0xAAAAAA;
constexpr Rgb unwritten = 0xFF000000;  // no colour has a top byte

std::vector<Rgb> Render(uint8_t mode, const std::vector<uint8_t>& memory) {
    std::vector<Rgb> pixels(machine::maxScreenPixels, unwritten);
    machine::RenderScreen(machine::RetraceFrame{0, 0, mode, memory.data(), memory.size()}, pixels.data());
    return pixels;
}

TEST(Screen, SizeOfEachMode) {
    struct Case {
        uint8_t mode;
        machine::PictureSize size;
    };
    for (Case c : {Case{machine::mode13h, {320, 200}}, Case{machine::mode3, {720, 400}}}) {
        EXPECT_EQ(machine::ScreenSize(c.mode), c.size) << int{c.mode};
    }
}

TEST(Screen, ShortFrameIsBlack) {
    for (uint8_t mode : {machine::mode13h, machine::mode3}) {
        std::vector<Rgb> pixels = Render(mode, std::vector<uint8_t>(10, 0x0F));
        machine::PictureSize size = machine::ScreenSize(mode);
        size_t area = static_cast<size_t>(size.width) * size.height;
        for (size_t i = 0; i < area; ++i) ASSERT_EQ(pixels[i], black) << int{mode} << " pixel " << i;
    }
}

TEST(Screen, GraphicsThroughThePowerOnPalette) {
    struct Case {
        uint8_t index;
        Rgb rgb;
    };
    const Case cases[] = {
        {0, black}, {15, white}, {1, blue}, {6, brown}, {8, 0x555555}, {16, black}, {31, white},
        {32, 0x0000FF}, {40, 0xFF0000}, {44, 0xFFFF00}, {48, 0x00FF00}, {52, 0x00FFFF}, {104, 0x000071}, {248, black}, {255, black},
    };
    std::vector<uint8_t> memory(machine::graphicsBytes);
    for (size_t i = 0; i < std::size(cases); ++i) memory[i * 321] = cases[i].index;
    std::vector<Rgb> pixels = Render(machine::mode13h, memory);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(pixels[i * 321], cases[i].rgb) << int{cases[i].index};
        EXPECT_EQ(machine::DacPalette()[cases[i].index], cases[i].rgb) << int{cases[i].index};
    }
    EXPECT_EQ(pixels[63999], black);
    EXPECT_EQ(pixels[64000], unwritten) << "a 13h picture is 64000 pixels";
}

class TextScreen : public ::testing::Test {
protected:
    TextScreen() : cells(machine::textBytes) {
        for (size_t i = 0; i < cells.size(); i += 2) {
            cells[i] = ' ';
            cells[i + 1] = 0x07;
        }
    }
    void Put(int row, int column, uint8_t character, uint8_t attribute) {
        cells[(row * 80 + column) * 2] = character;
        cells[(row * 80 + column) * 2 + 1] = attribute;
    }
    Rgb At(int row, int column, int x, int y) const { return pixels[(row * 16 + y) * 720 + column * 9 + x]; }
    void Show() { pixels = Render(machine::mode3, cells); }

    std::vector<uint8_t> cells;
    std::vector<Rgb> pixels;
};

// Glyphs whose dots any VGA font shares, over the 9×16 cell.
struct Shape {
    uint8_t character;
    const char* what;
    bool (*dot)(int x, int y);
};
const Shape shapes[] = {
    {0xDB, "full block", [](int, int) { return true; }},
    {' ', "space", [](int, int) { return false; }},
    {0xDD, "left half, line graphics ending blank", [](int x, int) { return x < 4; }},
    {0xDE, "right half, the ninth column repeating the eighth", [](int x, int) { return x >= 4; }},
    {0xC4, "horizontal line joining its neighbours", [](int, int y) { return y == 7; }},
    {0xB1, "checkerboard, no line graphics: the ninth column blank", [](int x, int y) { return x < 8 && (x + y) % 2 == 1; }},
};

TEST_F(TextScreen, CellsShowTheirGlyphInTheirAttribute) {
    struct Colours {
        uint8_t attribute;
        Rgb foreground;
        Rgb background;
    };
    // Bit 7 blinks at the BIOS setting: it does not brighten the background.
    for (Colours c : {Colours{0x1F, white, blue}, Colours{0x07, lightGrey, black}, Colours{0x61, blue, brown},
                      Colours{0x9F, white, blue}}) {
        for (const Shape& shape : shapes) {
            Put(0, 0, shape.character, c.attribute);
            Put(24, 79, shape.character, c.attribute);
            Show();
            int wrong = 0;
            std::string first;
            for (auto [row, column] : {std::pair{0, 0}, std::pair{24, 79}}) {
                for (int y = 0; y < 16; ++y) {
                    for (int x = 0; x < 9; ++x) {
                        Rgb expected = shape.dot(x, y) ? c.foreground : c.background;
                        if (At(row, column, x, y) == expected) continue;
                        if (wrong++ == 0) first = "cell " + std::to_string(row) + "," + std::to_string(column) +
                                                  " dot " + std::to_string(x) + "," + std::to_string(y);
                    }
                }
            }
            EXPECT_EQ(wrong, 0) << shape.what << " in " << std::hex << int{c.attribute} << ", first at " << first;
        }
    }
}

TEST_F(TextScreen, CellsKeepToTheirPlace) {
    Put(5, 5, 0xDB, 0x1F);
    Show();
    EXPECT_EQ(At(5, 5, 0, 0), white);
    EXPECT_EQ(At(5, 5, 8, 15), white);
    EXPECT_EQ(At(5, 4, 8, 0), black);
    EXPECT_EQ(At(5, 6, 0, 0), black);
    EXPECT_EQ(At(4, 5, 0, 15), black);
    EXPECT_EQ(At(6, 5, 0, 0), black);
    EXPECT_EQ(pixels[720 * 400 - 1], black);
}

TEST(VgaFont, EveryCharacterOfTheFarewellLineHasItsOwnGlyph) {
    auto same = [](uint8_t a, uint8_t b) { return std::memcmp(machine::vgaFont[a], machine::vgaFont[b], 16) == 0; };
    auto blank = [&](uint8_t c) { return same(c, 0); };
    EXPECT_TRUE(blank(' ')) << "byte 0 and the space are both blank";
    // Printable ASCII: all drawn, no two alike (a wrong mapping or the
    // fallback would repeat one).
    for (int a = 0x21; a < 0x7F; ++a) {
        EXPECT_FALSE(blank(a)) << char(a);
        for (int b = a + 1; b < 0x7F; ++b) EXPECT_FALSE(same(a, b)) << char(a) << " " << char(b);
    }
    // The farewell line's accented letters carry their accents.
    for (auto [accented, plain] : {std::pair<uint8_t, uint8_t>{0x82, 'e'}, {0xA0, 'a'}, {0x81, 'u'}}) {
        EXPECT_FALSE(blank(accented)) << std::hex << int{accented};
        EXPECT_FALSE(same(accented, plain)) << std::hex << int{accented};
        EXPECT_FALSE(same(accented, '?')) << std::hex << int{accented};
    }
}

}  // namespace

// Console fonts for the VGA font table: PSF1 and PSF2 parsing, their Unicode
// tables, and the CP437 glyphs taken from them.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "session/cp437.h"
#include "psf_font.h"

namespace {

using psf::CodePageFont;
using PsfFont = psf::Font;

std::optional<PsfFont> ParsePsfFont(const std::vector<uint8_t>& bytes, std::string* error) {
    return psf::ParseFont(bytes, error);
}

std::optional<CodePageFont> BuildCp437Font(const PsfFont& font) {
    std::array<char32_t, 256> codePoints{};
    for (int byte = 0; byte < 256; ++byte) codePoints[byte] = session::Cp437ToUnicode(static_cast<uint8_t>(byte));
    return psf::BuildCodePageFont(font, codePoints);
}

constexpr const char* consoleFont = "/usr/share/consolefonts/default8x16.psf.gz";

void Put16(std::vector<uint8_t>& bytes, uint16_t v) {
    bytes.push_back(v & 0xFF);
    bytes.push_back(v >> 8);
}

void Put32(std::vector<uint8_t>& bytes, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back((v >> (8 * i)) & 0xFF);
}

// A PSF1 font of 256 8×16 glyphs; glyph g is filled with the byte g.
std::vector<uint8_t> Psf1(uint8_t mode, const std::vector<std::vector<uint16_t>>& table) {
    std::vector<uint8_t> bytes = {0x36, 0x04, mode, 16};
    for (int g = 0; g < 256; ++g) bytes.insert(bytes.end(), 16, static_cast<uint8_t>(g));
    for (const auto& entry : table) {
        for (uint16_t v : entry) Put16(bytes, v);
        Put16(bytes, 0xFFFF);
    }
    return bytes;
}

// A PSF2 font of count glyphs of width×height; glyph g filled with the byte g.
std::vector<uint8_t> Psf2(uint32_t count, uint32_t width, uint32_t height, const std::string& table) {
    std::vector<uint8_t> bytes = {0x72, 0xB5, 0x4A, 0x86};
    uint32_t rowBytes = (width + 7) / 8;
    Put32(bytes, 0);                      // version
    Put32(bytes, 32);                     // header size
    Put32(bytes, table.empty() ? 0 : 1);  // flags: Unicode table
    Put32(bytes, count);
    Put32(bytes, rowBytes * height);
    Put32(bytes, height);
    Put32(bytes, width);
    for (uint32_t g = 0; g < count; ++g) bytes.insert(bytes.end(), rowBytes * height, static_cast<uint8_t>(g));
    bytes.insert(bytes.end(), table.begin(), table.end());
    return bytes;
}

TEST(PsfFont, Psf1TableMapsCodePointsAndSkipsSequences) {
    // Glyph 0: U+0041, then the sequence A + combining acute; glyph 1: U+00E9
    // and U+0065; glyph 2: none.
    std::vector<uint8_t> bytes = Psf1(0x02 | 0x04, {{0x0041, 0xFFFE, 0x0041, 0x0301}, {0x00E9, 0x0065}, {}});
    std::string error;
    std::optional<PsfFont> font = ParsePsfFont(bytes, &error);
    ASSERT_TRUE(font) << error;
    EXPECT_EQ(font->GlyphCount(), 256u);
    EXPECT_EQ(font->GlyphFor(U'A'), 0u);
    EXPECT_EQ(font->GlyphFor(U'\u00E9'), 1u);
    EXPECT_EQ(font->GlyphFor(U'e'), 1u);
    EXPECT_FALSE(font->GlyphFor(0x0301)) << "a code point inside a sequence is no glyph of its own";
    EXPECT_EQ(font->Glyph(1)[0], 1);
}

TEST(PsfFont, Psf2TableIsUtf8) {
    // Glyph 0: 'A'; glyph 1: é (2 bytes) and ─ (3 bytes); glyph 2: sequence only.
    std::string table = "A\xFF\xC3\xA9\xE2\x94\x80\xFF\xFE" "e\xCC\x81\xFF";
    std::optional<PsfFont> font = ParsePsfFont(Psf2(3, 8, 16, table), nullptr);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->width, 8);
    EXPECT_EQ(font->height, 16);
    EXPECT_EQ(font->GlyphFor(U'A'), 0u);
    EXPECT_EQ(font->GlyphFor(U'\u00E9'), 1u);
    EXPECT_EQ(font->GlyphFor(U'\u2500'), 1u);
    EXPECT_FALSE(font->GlyphFor(U'e'));
}

TEST(PsfFont, MalformedFilesAreRefused) {
    std::vector<uint8_t> shortGlyphs = Psf1(0x00, {});
    shortGlyphs.resize(shortGlyphs.size() - 1);
    std::vector<uint8_t> wrongCharSize = Psf2(4, 8, 16, "");
    wrongCharSize[20] = 15;  // 15 bytes a glyph for 16 rows of 1 byte
    std::vector<uint8_t> shortPsf2 = Psf2(4, 8, 16, "");
    shortPsf2.resize(shortPsf2.size() - 16);
    std::vector<uint8_t> badUtf8 = Psf2(1, 8, 16, "\xC3\xFF");
    std::vector<uint8_t> hugeHeader = Psf2(1, 8, 16, "");
    hugeHeader[8] = 0xFF;  // header size past the end
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    for (const Case& c : {Case{"empty", {}}, Case{"no magic", {'P', 'S', 'F', '2', 0, 0}},
                          Case{"PSF1 header only", {0x36, 0x04, 0x00}}, Case{"PSF1 glyphs cut", shortGlyphs},
                          Case{"PSF2 glyph size", wrongCharSize}, Case{"PSF2 glyphs cut", shortPsf2},
                          Case{"PSF2 table not UTF-8", badUtf8}, Case{"PSF2 header size", hugeHeader},
                          Case{"PSF2 zero width", Psf2(1, 0, 16, "")}}) {
        std::string error;
        EXPECT_FALSE(ParsePsfFont(c.bytes, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

TEST(Cp437Font, TakesGlyphsThroughTheUnicodeTable) {
    // The font's glyph for U+00E9 sits at 3, for 'A' at 5, '?' at 7.
    std::vector<std::vector<uint16_t>> table(256);
    table[3] = {0x00E9};
    table[5] = {'A'};
    table[7] = {'?'};
    std::optional<PsfFont> font = ParsePsfFont(Psf1(0x02, table), nullptr);
    ASSERT_TRUE(font);
    std::optional<CodePageFont> text = BuildCp437Font(*font);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->rows[0x82][0], 3) << "CP437 82h is é";
    EXPECT_EQ(text->rows['A'][15], 5);
    EXPECT_EQ(text->rows['B'][0], 7) << "no glyph: the question mark";
    EXPECT_EQ(text->rows[0][0], 0) << "byte 0 is blank";
    EXPECT_EQ(text->missing, 255 - 3);  // all but é, A and ?
}

TEST(Cp437Font, OnlyEightBySixteen) {
    EXPECT_FALSE(BuildCp437Font(*ParsePsfFont(Psf2(256, 8, 14, ""), nullptr)));
    EXPECT_FALSE(BuildCp437Font(*ParsePsfFont(Psf2(256, 9, 16, ""), nullptr)));
    // Without a table the glyphs are in CP437 order.
    std::optional<CodePageFont> text = BuildCp437Font(*ParsePsfFont(Psf2(256, 8, 16, ""), nullptr));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->rows[0xC4][0], 0xC4);
    EXPECT_EQ(text->missing, 0);
}

TEST(Cp437Font, ConsoleFontHasEveryByte) {
    if (!std::filesystem::exists(consoleFont)) GTEST_SKIP() << consoleFont << " is not installed";
    std::string error;
    std::optional<PsfFont> font = psf::LoadFont(consoleFont, &error);
    ASSERT_TRUE(font) << error;
    ASSERT_FALSE(font->unicode.empty());
    // The letters, the accented letters of the farewell line and the box
    // drawing have glyphs of their own.
    for (uint8_t byte : {uint8_t{'A'}, uint8_t{0x82}, uint8_t{0xA0}, uint8_t{0x81}, uint8_t{0xB3}, uint8_t{0xC4},
                         uint8_t{0xC9}, uint8_t{0xCD}, uint8_t{0xDB}}) {
        EXPECT_TRUE(font->GlyphFor(session::Cp437ToUnicode(byte))) << std::hex << int{byte};
    }
    std::optional<CodePageFont> text = BuildCp437Font(*font);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->missing, 0);
    EXPECT_NE(text->rows[0x82], text->rows['e']) << "é has its accent";
    EXPECT_NE(text->rows['A'], text->rows['B']);
    for (int y = 0; y < 16; ++y) EXPECT_EQ(text->rows[0xDB][y], 0xFF) << "the full block, row " << y;
    // ─ runs through the whole cell width.
    bool line = false;
    for (int y = 0; y < 16; ++y) line = line || text->rows[0xC4][y] == 0xFF;
    EXPECT_TRUE(line);
}

TEST(Cp437Font, MissingFileSaysSo) {
    std::string error;
    EXPECT_FALSE(psf::LoadFont("/nonexistent/font.psf.gz", &error));
    EXPECT_NE(error.find("/nonexistent/font.psf.gz"), std::string::npos);
}

}  // namespace

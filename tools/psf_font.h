// Linux console PSF fonts (PSF1 or PSF2, plain or gzip-compressed) and the
// 8x16 glyphs of a code page taken from them through their Unicode tables.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace psf {

struct Font {
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;           // (width + 7) / 8
    size_t bytesPerGlyph = 0;
    std::vector<uint8_t> glyphs;   // glyph count × bytesPerGlyph, rows top to bottom, MSB leftmost
    std::unordered_map<char32_t, uint32_t> unicode;  // code point → glyph index

    size_t GlyphCount() const { return bytesPerGlyph ? glyphs.size() / bytesPerGlyph : 0; }
    const uint8_t* Glyph(uint32_t index) const { return glyphs.data() + index * bytesPerGlyph; }
    std::optional<uint32_t> GlyphFor(char32_t codePoint) const;
};

// Parses the bytes of a PSF font (already decompressed). nullopt with a
// reason in *error when they are not a well-formed font.
std::optional<Font> ParseFont(const std::vector<uint8_t>& bytes, std::string* error);
// Reads and parses a font file, gzip-compressed or not.
std::optional<Font> LoadFont(const std::string& path, std::string* error);

constexpr int cellWidth = 8;
constexpr int cellHeight = 16;

// The 8×16 glyph of every byte of a code page: 16 rows, bit 7 the leftmost dot.
struct CodePageFont {
    std::array<std::array<uint8_t, cellHeight>, 256> rows{};
    // Bytes whose code point the font has no glyph for (drawn as U+FFFD or '?').
    int missing = 0;
};

// The glyphs of the code page whose byte b shows codePoints[b], from an 8×16
// font; nullopt when the font has another size. A byte of code point 0 stays
// blank.
std::optional<CodePageFont> BuildCodePageFont(const Font& font, const std::array<char32_t, 256>& codePoints);

}  // namespace psf

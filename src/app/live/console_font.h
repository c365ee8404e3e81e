// The text screen's font: a Linux console PSF font (PSF1 or PSF2, plain or
// gzip-compressed) and the 256 CP437 glyphs taken from it through its Unicode
// table.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace app {

struct PsfFont {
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
std::optional<PsfFont> ParsePsfFont(const std::vector<uint8_t>& bytes, std::string* error);
// Reads and parses a font file, gzip-compressed or not.
std::optional<PsfFont> LoadPsfFont(const std::string& path, std::string* error);

constexpr int cellGlyphWidth = 8;
constexpr int cellGlyphHeight = 16;

// The 8×16 glyph of every CP437 byte: 16 rows, bit 7 the leftmost pixel.
struct TextFont {
    std::array<std::array<uint8_t, cellGlyphHeight>, 256> rows{};
    // Bytes whose code point the font has no glyph for (drawn as U+FFFD or '?').
    int missing = 0;
};

// The CP437 glyphs of an 8×16 font; nullopt when the font has another size.
std::optional<TextFont> BuildCp437Font(const PsfFont& font);

// The console font the text screen uses: the first 8×16 font of the usual
// console-data places that loads; nullopt with the reasons in *error.
std::optional<TextFont> LoadConsoleFont(std::string* error);

}  // namespace app

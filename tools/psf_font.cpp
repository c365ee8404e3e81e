#include "psf_font.h"

#include <zlib.h>

#include <cstring>

namespace psf {

namespace {

namespace psf1 {
constexpr uint8_t magic[2] = {0x36, 0x04};
constexpr size_t headerBytes = 4;
constexpr uint8_t mode512 = 0x01;
constexpr uint8_t modeHasTable = 0x02;
constexpr uint8_t modeHasSequences = 0x04;
constexpr uint16_t separator = 0xFFFF;
constexpr uint16_t startSequence = 0xFFFE;
}  // namespace psf1

namespace psf2 {
constexpr uint8_t magic[4] = {0x72, 0xB5, 0x4A, 0x86};
constexpr size_t headerBytes = 32;
constexpr uint32_t flagHasTable = 0x01;
constexpr uint8_t separator = 0xFF;
constexpr uint8_t startSequence = 0xFE;
}  // namespace psf2

// safety: bounds against malformed files.
constexpr int maxGlyphSide = 64;
constexpr uint32_t maxGlyphs = 65536;
constexpr size_t maxFileBytes = 8 << 20;

uint32_t Le32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

std::optional<Font> Fail(std::string* error, const char* reason) {
    if (error) *error = reason;
    return std::nullopt;
}

// Decodes one UTF-8 sequence at p (below end); nullopt when malformed.
std::optional<char32_t> DecodeUtf8(const uint8_t*& p, const uint8_t* end) {
    uint8_t lead = *p++;
    int more = 0;
    char32_t c = 0;
    if (lead < 0x80) return lead;
    if ((lead & 0xE0) == 0xC0) {
        more = 1;
        c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        more = 2;
        c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        more = 3;
        c = lead & 0x07;
    } else {
        return std::nullopt;
    }
    for (int i = 0; i < more; ++i) {
        if (p == end || (*p & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (*p++ & 0x3F);
    }
    return c;
}

std::optional<Font> ParsePsf1(const std::vector<uint8_t>& bytes, std::string* error) {
    if (bytes.size() < psf1::headerBytes) return Fail(error, "PSF1 header cut short");
    uint8_t mode = bytes[2];
    Font font;
    font.width = 8;
    font.height = bytes[3];
    font.bytesPerRow = 1;
    font.bytesPerGlyph = font.height;
    if (font.height == 0 || font.height > maxGlyphSide) return Fail(error, "PSF1 glyph height out of range");
    size_t count = (mode & psf1::mode512) ? 512 : 256;
    size_t glyphEnd = psf1::headerBytes + count * font.bytesPerGlyph;
    if (bytes.size() < glyphEnd) return Fail(error, "PSF1 glyphs cut short");
    font.glyphs.assign(bytes.begin() + psf1::headerBytes, bytes.begin() + glyphEnd);
    if (!(mode & (psf1::modeHasTable | psf1::modeHasSequences))) return font;

    // Per glyph: 16-bit code points, then sequences each led by FFFEh, ended by FFFFh.
    uint32_t glyph = 0;
    bool inSequence = false;
    for (size_t at = glyphEnd; at + 1 < bytes.size() && glyph < count; at += 2) {
        uint16_t value = bytes[at] | (bytes[at + 1] << 8);
        if (value == psf1::separator) {
            ++glyph;
            inSequence = false;
        } else if (value == psf1::startSequence) {
            inSequence = true;
        } else if (!inSequence) {
            font.unicode.emplace(value, glyph);
        }
    }
    return font;
}

std::optional<Font> ParsePsf2(const std::vector<uint8_t>& bytes, std::string* error) {
    if (bytes.size() < psf2::headerBytes) return Fail(error, "PSF2 header cut short");
    const uint8_t* h = bytes.data();
    uint32_t headerSize = Le32(h + 8);
    uint32_t flags = Le32(h + 12);
    uint32_t count = Le32(h + 16);
    uint32_t charSize = Le32(h + 20);
    uint32_t height = Le32(h + 24);
    uint32_t width = Le32(h + 28);
    if (width == 0 || width > maxGlyphSide || height == 0 || height > maxGlyphSide) {
        return Fail(error, "PSF2 glyph size out of range");
    }
    if (count == 0 || count > maxGlyphs) return Fail(error, "PSF2 glyph count out of range");
    Font font;
    font.width = static_cast<int>(width);
    font.height = static_cast<int>(height);
    font.bytesPerRow = (font.width + 7) / 8;
    font.bytesPerGlyph = static_cast<size_t>(font.bytesPerRow) * font.height;
    if (charSize != font.bytesPerGlyph) return Fail(error, "PSF2 glyph size does not match its rows");
    if (headerSize < psf2::headerBytes || headerSize > bytes.size()) return Fail(error, "PSF2 header size out of range");
    size_t glyphEnd = headerSize + static_cast<size_t>(count) * charSize;
    if (bytes.size() < glyphEnd) return Fail(error, "PSF2 glyphs cut short");
    font.glyphs.assign(bytes.begin() + headerSize, bytes.begin() + glyphEnd);
    if (!(flags & psf2::flagHasTable)) return font;

    // Per glyph: UTF-8 code points, then sequences each led by FEh, ended by FFh.
    uint32_t glyph = 0;
    bool inSequence = false;
    const uint8_t* p = bytes.data() + glyphEnd;
    const uint8_t* end = bytes.data() + bytes.size();
    while (p < end && glyph < count) {
        if (*p == psf2::separator) {
            ++p;
            ++glyph;
            inSequence = false;
        } else if (*p == psf2::startSequence) {
            ++p;
            inSequence = true;
        } else {
            std::optional<char32_t> c = DecodeUtf8(p, end);
            if (!c) return Fail(error, "PSF2 Unicode table is not UTF-8");
            if (!inSequence) font.unicode.emplace(*c, glyph);
        }
    }
    return font;
}

}  // namespace

std::optional<uint32_t> Font::GlyphFor(char32_t codePoint) const {
    auto it = unicode.find(codePoint);
    if (it == unicode.end()) return std::nullopt;
    return it->second;
}

std::optional<Font> ParseFont(const std::vector<uint8_t>& bytes, std::string* error) {
    if (bytes.size() >= 2 && std::memcmp(bytes.data(), psf1::magic, 2) == 0) return ParsePsf1(bytes, error);
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), psf2::magic, 4) == 0) return ParsePsf2(bytes, error);
    return Fail(error, "not a PSF font");
}

std::optional<Font> LoadFont(const std::string& path, std::string* error) {
    // gzread reads files that are not compressed as they are.
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file) {
        if (error) *error = path + ": cannot open";
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[16384];
    int got = 0;
    while ((got = gzread(file, chunk, sizeof chunk)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (bytes.size() > maxFileBytes) break;
    }
    gzclose(file);
    if (got < 0) {
        if (error) *error = path + ": cannot read";
        return std::nullopt;
    }
    if (bytes.size() > maxFileBytes) {
        if (error) *error = path + ": too large for a console font";
        return std::nullopt;
    }
    std::string reason;
    std::optional<Font> font = ParseFont(bytes, &reason);
    if (!font && error) *error = path + ": " + reason;
    return font;
}

std::optional<CodePageFont> BuildCodePageFont(const Font& font, const std::array<char32_t, 256>& codePoints) {
    if (font.width != cellWidth || font.height != cellHeight || font.GlyphCount() == 0) return std::nullopt;
    CodePageFont page;
    std::optional<uint32_t> fallback = font.GlyphFor(0xFFFD);
    if (!fallback) fallback = font.GlyphFor(U'?');
    for (int byte = 0; byte < 256; ++byte) {
        if (codePoints[byte] == 0) continue;
        std::optional<uint32_t> glyph = font.GlyphFor(codePoints[byte]);
        // Without a Unicode table the font is taken to be in code page order.
        if (!glyph && font.unicode.empty() && static_cast<size_t>(byte) < font.GlyphCount()) glyph = byte;
        if (!glyph) {
            ++page.missing;
            glyph = fallback;
        }
        if (!glyph) continue;
        std::memcpy(page.rows[byte].data(), font.Glyph(*glyph), cellHeight);
    }
    return page;
}

}  // namespace psf

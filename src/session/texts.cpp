/*
 * Formats music time as a clock and makes names from outside fit to show or to put in JSON. Both
 * name functions walk the text through ForEachCharacter, which splits it into valid UTF-8
 * characters and stray bytes. They differ in what they do with valid characters: PrintableName
 * spells out the controls, Utf8Name keeps them.
 */
#include "session/texts.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace session {

namespace {

// The length of the valid UTF-8 sequence at text[at] and its code point; 0
// when the byte there begins none (overlong forms and surrogates included).
size_t Utf8Sequence(std::string_view text, size_t at, char32_t& code) {
    // Where char is signed, a byte such as 0xE2 would be negative and pass the < 0x80 test, hence
    // the cast.
    auto byte = [&text](size_t i) { return static_cast<uint8_t>(text[i]); };
    uint8_t first = byte(at);
    size_t length = first < 0x80 ? 1 : (first & 0xE0) == 0xC0 ? 2 : (first & 0xF0) == 0xE0 ? 3 : (first & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || at + length > text.size()) return 0;
    // Both tables are indexed by sequence length. The bytes C3 A9 have length 2: C3 & 1F is 3, and
    // 3 << 6 | 29 gives E9. The bytes C0 80 decode to 0, below the shortest value 0x80 for two
    // bytes, and are refused.
    constexpr char32_t leadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    constexpr char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    code = first & leadMask[length];
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        code = code << 6 | (byte(at + i) & 0x3F);
    }
    if (code < shortest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

// Calls visit(piece, code) for each character of text in turn, and
// visit(byte, nullopt) for each byte that begins no valid UTF-8 sequence.
template <typename Visit>
void ForEachCharacter(std::string_view text, Visit visit) {
    for (size_t at = 0; at < text.size();) {
        char32_t code = 0;
        size_t length = Utf8Sequence(text, at, code);
        if (length == 0) {
            // Only one byte is passed over, so a good character right after a broken lead byte
            // survives: E2 41 gives the stray byte E2, then A.
            visit(text.substr(at, 1), std::nullopt);
            ++at;
        } else {
            visit(text.substr(at, length), std::optional<char32_t>(code));
            at += length;
        }
    }
}

// format must take exactly one unsigned value, and its result must fit 15 characters; longer text
// would be cut off.
std::string Hex(const char* format, unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// How a C0 control or DEL is shown.
std::string ControlText(uint8_t c) {
    switch (c) {
    case 0x1B: return "\\e";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    case '\a': return "\\a";
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '\v': return "\\v";
    default: return Hex("\\x%02x", c);
    }
}

// C1 controls can act on a terminal as escape sequences do, and the bidirectional controls can
// reorder the text shown around them.
bool ShownAsCode(char32_t code) {
    bool c1 = code >= 0x80 && code <= 0x9F;
    bool bidi = (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
    return c1 || bidi;
}

}  // namespace

std::string ClockText(double seconds) {
    // Written as a negation so that NaN becomes 0 too, not just negative times.
    if (!(seconds > 0)) seconds = 0;
    // Rounding comes before the split into minutes and seconds, so 59.96 becomes 600 tenths and
    // shows as 1:00.0, not 0:60.0.
    long tenths = std::lround(seconds * 10);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld.%ld", tenths / 600, tenths / 10 % 60, tenths % 10);
    return text;
}

std::string PrintableName(std::string_view name) {
    std::string shown;
    shown.reserve(name.size());
    ForEachCharacter(name, [&shown](std::string_view piece, std::optional<char32_t> code) {
        if (!code) {
            shown += Hex("\\x%02x", static_cast<uint8_t>(piece[0]));
        } else if (*code < 0x20 || *code == 0x7F) {
            shown += ControlText(static_cast<uint8_t>(*code));
        } else if (ShownAsCode(*code)) {
            shown += Hex("\\u%04x", static_cast<unsigned>(*code));
        } else {
            shown += piece;
        }
    });
    return shown;
}

std::string Utf8Name(std::string_view name) {
    std::string valid;
    valid.reserve(name.size());
    ForEachCharacter(name, [&valid](std::string_view piece, std::optional<char32_t> code) {
        valid += code ? std::string(piece) : Hex("\\x%02x", static_cast<uint8_t>(piece[0]));
    });
    return valid;
}

}  // namespace session

// CP437 and ISO-8859-1 to UTF-8, for text that leaves the emulated PC or a
// module; UTF-8 back to CP437 for the PC's font.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace session {

// The Unicode code point of a CP437 byte (control bytes as their glyphs,
// except that 0 stays 0).
char32_t Cp437ToUnicode(uint8_t byte);
std::string Cp437ToUtf8(std::string_view text);
// Each byte as the ISO-8859-1 character of its value (controls kept as they
// are, for PrintableName to show).
std::string Latin1ToUtf8(std::string_view text);
// The CP437 byte of each character of UTF-8 text, for the PC's font; bytes
// that are not UTF-8 and characters CP437 lacks as '?'.
std::string Utf8ToCp437(std::string_view text);

}  // namespace session

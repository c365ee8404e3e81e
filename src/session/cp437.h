// CP437 to UTF-8, for text that leaves the emulated PC.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace session {

// The Unicode code point of a CP437 byte (control bytes as their glyphs,
// except that 0 stays 0).
char32_t Cp437ToUnicode(uint8_t byte);
std::string Cp437ToUtf8(std::string_view text);

}  // namespace session

#include "session/mod_fields.h"

#include "session/cp437.h"

namespace session {

unsigned WordAt(const uint8_t* bytes, size_t size, size_t at) {
    return at + 1 < size ? (unsigned{bytes[at]} << 8 | bytes[at + 1]) : 0;
}

std::string TextAt(const uint8_t* bytes, size_t size, size_t at, size_t count) {
    std::string text;
    for (size_t i = at; i < at + count && i < size && bytes[i] != 0; ++i) text += static_cast<char>(bytes[i]);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return Latin1ToUtf8(text);
}

std::string QuotedTag(const uint8_t* bytes) {
    std::string text = "\"";
    for (size_t i = 0; i < tagBytes; ++i) text += PrintableAscii(bytes[i]) ? static_cast<char>(bytes[i]) : '?';
    return text + "\"";
}

}  // namespace session

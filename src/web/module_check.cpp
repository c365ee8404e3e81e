#include "web/module_check.h"

#include <cstring>

#include "player/control.h"
#include "player/mod_format.h"

namespace web {

namespace {

constexpr size_t titleBytes = 20;

bool Printable(uint8_t c) { return c >= 0x20 && c <= 0x7E; }

std::string Text(const uint8_t* bytes, size_t at, size_t count, size_t size) {
    std::string text;
    for (size_t i = at; i < at + count && i < size && bytes[i] != 0; ++i) {
        text += Printable(bytes[i]) ? static_cast<char>(bytes[i]) : '?';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

const FormatTag* KnownTag(const uint8_t* bytes, size_t size) {
    if (size < formatTagAt + 4u) return nullptr;
    for (const FormatTag& known : formatTags) {
        if (std::memcmp(bytes + formatTagAt, known.tag, 4) == 0) return &known;
    }
    return nullptr;
}

// Why an untagged file does not look like a 15-sample module; empty when it does.
std::string Doubt(const uint8_t* bytes, size_t size) {
    std::string doubt;
    auto add = [&doubt](const std::string& why) { doubt += (doubt.empty() ? "" : "; ") + why; };
    if (size >= formatTagAt + 4u) {
        bool text = true;
        for (size_t i = formatTagAt; i < formatTagAt + 4u; ++i) text = text && Printable(bytes[i]);
        if (text) {
            add("its bytes at 1080 read \"" + Text(bytes, formatTagAt, 4, size) + "\", a tag the player does not know");
        }
    }
    unsigned songLength = bytes[orderTableAt15 - 2u];
    if (songLength == 0 || songLength > orderCount) add("a song length of " + std::to_string(songLength));
    return doubt;
}

}  // namespace

ModuleCheck CheckModule(const std::string& name, const uint8_t* bytes, size_t size) {
    ModuleCheck check;
    if (name.size() > ::longestModuleName) {
        check.refusal = "a file name of " + std::to_string(name.size()) + " characters, more than the player's " +
                        std::to_string(::longestModuleName) + ": " + name.substr(0, 60) + "...";
        return check;
    }
    if (name.find('\\') != std::string::npos) {
        check.refusal = name + ": a backslash in the file name, which the player reads as a folder";
        return check;
    }
    if (size < header15Bytes) {
        check.refusal = name + ": " + std::to_string(size) + " bytes, too short to be a module (at least " +
                        std::to_string(header15Bytes) + ")";
        return check;
    }
    check.title = Text(bytes, 0, titleBytes, size);
    if (const FormatTag* known = KnownTag(bytes, size)) {
        check.tag = std::string(known->tag, 4);
        check.channels = known->channelCount;
        check.songLength = bytes[orderTableAt31 - 2u];
        return check;
    }
    check.songLength = bytes[orderTableAt15 - 2u];
    std::string doubt = Doubt(bytes, size);
    if (!doubt.empty()) {
        check.warning = name + " has no tag the player knows and does not look like a 15-sample module (" + doubt +
                        "); it plays as one";
    }
    return check;
}

}  // namespace web

// What the player page says of a file before the player loads it, read with
// the loader's own MOD layout and tags (player/mod_format.h), in the words
// `retrace play` uses: why it is refused, or why it may not play as meant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace web {

struct ModuleCheck {
    std::string refusal;  // why it is not played; empty when it is
    std::string warning;  // empty when the player's reading looks right
    std::string title;    // printable characters of the song's name
    std::string tag;      // one of the known tags; empty for the 15-sample layout
    unsigned channels = 4;
    unsigned songLength = 0;  // order positions, as stored
};

ModuleCheck CheckModule(const std::string& name, const uint8_t* bytes, size_t size);

}  // namespace web

// The character generator's font: the 8x16 glyph of every CP437 code. The
// table is generated at build time from a console font (tools/make_vga_font).
#pragma once

#include <cstdint>

namespace machine {

constexpr int glyphWidth = 8;
constexpr int glyphHeight = 16;

// Per code, its rows top to bottom; bit 7 is the leftmost dot.
extern const uint8_t vgaFont[256][glyphHeight];

}  // namespace machine

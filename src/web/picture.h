// The screen as the page takes it: the machine's picture of either mode as
// RGBA bytes for the canvas, and the screen's CRC-32 at every retrace as the
// frame log gives it (with whether the retrace shows anything new).
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/screen.h"
#include "machine/screen_changes.h"

namespace web {

// Writes the picture of the frame's screen into rgba (room for
// machine::maxScreenPixels pixels) and returns its size.
machine::PictureSize ScreenRgba(const machine::RetraceFrame& frame, uint8_t* rgba);

// The CRC-32 of the screen's memory (64000 bytes in mode 13h, the 4000 of
// the text screen in mode 3) at a retrace; worked out again only when the
// screen has changed.
class ScreenCrc {
public:
    uint32_t At(const machine::RetraceFrame& frame);
    // Whether the latest retrace changed the screen.
    bool Changed() const { return changed_; }

private:
    machine::ScreenChanges changes_;
    uint32_t crc_ = 0;
    bool changed_ = false;
};

}  // namespace web

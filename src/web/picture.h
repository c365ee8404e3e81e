// The screen as the page takes it: the machine's picture of either mode as
// RGBA bytes for the canvas, whether a retrace shows anything new, and the
// screen's CRC-32 at every retrace as the frame log gives it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/screen.h"

namespace web {

// Writes the picture of the frame's screen into rgba (room for
// machine::maxScreenPixels pixels) and returns its size.
machine::PictureSize ScreenRgba(const machine::RetraceFrame& frame, uint8_t* rgba);

// Whether a retrace shows a screen other than the one before it (another
// mode or other bytes); the first one always does.
class ScreenChanges {
public:
    bool Update(const machine::RetraceFrame& frame);

private:
    uint8_t mode_ = 0;
    std::vector<uint8_t> last_;
};

// The CRC-32 of the screen's memory (64000 bytes in mode 13h, the 4000 of
// the text screen in mode 3) at a retrace; worked out again only when the
// screen has changed.
class ScreenCrc {
public:
    uint32_t At(const machine::RetraceFrame& frame);
    // Whether the latest retrace changed the screen.
    bool Changed() const { return changed_; }

private:
    ScreenChanges changes_;
    uint32_t crc_ = 0;
    bool changed_ = false;
};

}  // namespace web

// The screen as the page's canvas takes it: the machine's picture of either
// mode as RGBA bytes, and whether a retrace shows anything new.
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

}  // namespace web
